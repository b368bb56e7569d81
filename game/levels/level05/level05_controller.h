// Level 5, surfer balance: a surfer girl stands on a board held up by water jets. After the start
// tap and a camera intro the board tilts in timed rotations; taps on the left or right half of
// the screen (or the two arrow buttons) push the tilt. A gauge follows the tilt with a pin over
// green, yellow and red zones, and every finished tilt is judged: level passes, red throws the
// girl into the water, yellow swings the board on to its extreme, green lets it settle level.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/camera_fit.h"
#include "game/core/level.h"

class Level3GirlFace;

// ---- The surfer: balance pose, emoji effects, happy face and the fall -------------------------

class SurferGirl : public bd::Component {
 public:
  bd::Ref<bd::Transform> footRoot;  // under her feet; the board hangs here
  // 0: play start and yellow zone, 1: pass, 2: green zone, 3: fall.
  std::vector<bd::Ref<bd::ParticleEffect>> emojiEffects;
  int emjioIndex = -1;
  float waterHeight = 0;  // where the fall splashes
  bd::Ref<bd::ParticleEffect> splashEffect;

  void Awake() override;

  // The balance pose: 0 with the board at the negative extreme, 0.5 level, 1 at the positive one.
  void UpdateOffset(float value);
  void ShowEffect(int index);
  void Happly();
  void ShowHapply();
  // Jumps off along her own up direction and drops into the water.
  void Fall();
  // The end of the fall: 1.2 along her up from where she stands, then down to the sea floor,
  // keeping her height axis as y (pure function, so it is testable).
  static bd::Vec3 FallEndPoint(bd::Vec3 worldPosition, bd::Vec3 worldUp);

 private:
  bd::Ref<bd::Animator> _animator;
  bd::Ref<Level3GirlFace> _girlFace;
  int _hashOffsetValue = 0;
};

// Draws the particle effect on its object with a UI sprite (an emoji), which particle settings
// cannot name themselves.
class Level5EmojiSprite : public bd::Component {
 public:
  bd::SpriteRef sprite;
  void Awake() override;
};

// ---- The intro camera ---------------------------------------------------------------------------

struct CameraData {
  bd::Ref<bd::Transform> point;
  float fieldOfView = 60;
};

class Level5Camera : public bd::Component {
 public:
  std::vector<CameraData> cameraDatas;
  int index = 0;

  void Awake() override;
  // Moves to the next view (at once for view 0, in 0.8 s for the others); calls back when there.
  void NextData(std::function<void()> callBack);
  // View 0, then view 1 after 0.8 s, then view 2 a second after arriving; calls back at view 2.
  void ShowGameStart(std::function<void()> callBack);
  // Opens the view by `degrees` of field of view, so a fall off the board stays in the picture.
  void Widen(float degrees, float seconds);

 private:
  bd::Ref<bd::Camera> curCamera;
  bd::Ref<CameraFit> _fit;  // beside the camera: keeps the scene's width on narrow screens

  // The framed vertical angle: the fit's when there is one, else the camera's own.
  float FieldOfView() const;
  void SetFieldOfView(float fov);
  void TweenFieldOfView(float fov, float seconds);
};

// ---- The gauge ----------------------------------------------------------------------------------

enum class AreaColor { Green = 0, Yellow = 1, Red = 2 };

class DashBoard : public bd::Component {
 public:
  bd::Ref<bd::RectTransform> pinRect;
  float curAngle = 0;
  float greenArea = 20;  // outer limits in degrees of absolute angle
  float yellowArea = 45;
  float maxValue = 65;  // the pin's clamp

  void Awake() override;
  void Update() override;

  // Turns the pin by `value` degrees, clamped to ±maxValue, and judges its zone.
  void RotatePin(float value);
  void UpdateAreaState();
  // The zone of an absolute angle for the given limits.
  static AreaColor Judge(float angle, float greenArea, float yellowArea);
  AreaColor GetAreaColor() const { return _areaColor; }
  float GetCurAngle() const { return curAngle; }

 private:
  AreaColor _areaColor = AreaColor::Green;
};

// ---- The board on its water jets ----------------------------------------------------------------

class WaterPlatform : public bd::Component {
 public:
  bd::Ref<bd::Transform> leftFireTran;
  bd::Ref<bd::Transform> rightFireTran;
  std::vector<bd::Ref<bd::ParticleEffect>> leftWaterParticleSystems;
  std::vector<bd::Ref<bd::ParticleEffect>> rightWaterParticleSystems;
  float _mulit = 1;
  float curValue = 0.5f;
  bd::Vec3 movePos{0, 0, 0};
  std::function<void(float)> callBackAngle;

  void Awake() override;

  void BearPeople(SurferGirl& surferGirl);
  // The surfer's tilt: the signed angle from world up to her up about the world forward axis.
  float GetCurAngle() const;
  void ShowAngle(float value, float maxAngle, std::function<void(float)> callAction);
  void ShakeBroad(float targetAngle);
  // Shows the first (value + 0.2) × n jets of the list, at least a fifth and at most all.
  static void PutWater(const std::vector<bd::Ref<bd::ParticleEffect>>& effects, float value);
  // How many of n jets PutWater shows for a value.
  static int JetsShown(int n, float value);
  void PlayUpDown(bool isPlay);
  void Pass();
  void FallGirl();
  void SetSpeedMulit(float value) { _mulit = value; }
  void ShowLeft(float value) { PutWater(leftWaterParticleSystems, value); }
  void ShowRight(float value) { PutWater(rightWaterParticleSystems, value); }

  bool HasTarget() const { return static_cast<bool>(_target); }

 private:
  bd::Ref<SurferGirl> _surferGirl;
  bd::Ref<bd::Transform> _target;
  bd::TweenHandle _rotateTween;
  bd::TweenHandle _upDownTween;
};

// ---- Flow, input and rules ----------------------------------------------------------------------

// The screen-tap event shared by the class: true when the tap landed on the right half.
class Level5TapEvent {
 public:
  using Fn = std::function<void(bool)>;
  void Add(Fn f) { fns_.push_back(std::move(f)); }
  void Clear() { fns_.clear(); }
  bool empty() const { return fns_.empty(); }
  void Invoke(bool isRight) const;

 private:
  std::vector<Fn> fns_;
};

class Level5GameController : public bd::Component {
 public:
  bd::Ref<DashBoard> dashBoard;
  bd::Ref<SurferGirl> surferGirl;
  bd::Ref<WaterPlatform> waterPlatform;
  bd::Ref<Level5Camera> level5Camera;
  bd::Ref<bd::Button> leftBtn;
  bd::Ref<bd::Button> rightBtn;
  bd::Ref<LevelItem> levelItem;
  float maxAngle = 60;
  int tapCount = 5;
  float moveAngle = 10;
  float randomValue = 0;

  static inline Level5TapEvent TapScreenAction;

  void Start() override;
  void Update() override;
  void OnMouseDown() override;
  void OnDestroy() override;

  void TapArea(bool isRight);
  void OnMoveToTargetAngle(float f);
  static float GetRandAngle(int count, float min, float max);
  bool IsPlay() const { return _isPlay; }
  // Play begins: what the end of the camera intro runs.
  void BeginPlay();

 private:
  void TapStartGame();
  void ShowButtons(bool show);
  bool _isPlay = false;
  bool _isTap = false;
};

void RegisterLevel5();
