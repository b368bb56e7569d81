// Level 6, sunbeds: girls tan on a row of sunbeds, one side at a time. Left too long, a girl
// smokes, then burns, and the level fails. The player walks a man with the joystick into a
// sunbed's area; he steps to the bed and turns her over, which restarts her cycle on the other
// side. The level passes when the countdown runs out with nobody burnt.
//
// Level6Controller   the countdown, the start delays, the two endings
// Level6Camera       the intro and closing camera moves, and following the man along x
// ProgressUI         the countdown bar and its whole seconds
// Level6LyingSeat    one sunbed: the tanning cycle, the flip, the end reactions
// ControllerMan      the man: joystick walking and his half of the flip
// Level6Girl         the tan on every skin material of a girl
// Level6SmookingEffect  smoke of growing strength, one effect at a time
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

class TipsEmojiUi;
class TriggerEventArea;
class AnimatorEvent;
class GirlAnimatorEvent;
class Level3GirlFace;
class JoyStickPanel;
class Level6LyingSeat;

// ---- Skin tan and smoke -----------------------------------------------------------------------

// Writes the front ("A_Smoness") and back ("B_Smoness") tan and the tan colour on every skin
// material of the girl: the materials of every renderer under `meshRenderer`'s object (the
// girl's model) whose name contains m1 or m2.
class Level6Girl : public bd::Component {
 public:
  bd::Color colorTarget{0.78f, 0.36f, 0.2f, 1};
  bd::Ref<bd::Transform> meshRenderer;  // root of the girl's model; empty: this object
  std::string keyAmoness = "A_Smoness";
  std::string keyBmoness = "B_Smoness";
  std::string keyTargetColor = "TargetColor";
  std::string m1 = "girl_SkinRender";
  std::string m2 = "girlHead_SkinRender";
  float curValue = 0;
  bool _isUp = true;  // the reference side; never changes

  std::vector<bd::MaterialPtr> _materials;
  bd::TweenHandle backTween;

  Level6Girl() = default;
  Level6Girl(const Level6Girl& o);  // a clone collects its own materials

  void Awake() override;
  void Init();
  void UpdateAllColor(bool isUp, float value);
  void UpdateProgress(float value, bool isUp);
  void UpdateColorProgress(bd::Material& target, bool isUp, float value);
  void SetAllColor(bd::Color color);
  void SetColor(bd::Material& target, bd::Color targetColor);
  // The fade when she is turned: turning back to the reference side clears that side at once
  // and fades the other from its last value to 0 over 0.4 s.
  void BackColorSkin(bool isUp);
};

// One smoke effect and the start speed it rises to at full progress.
class ParticleSystemData {
 public:
  ParticleSystemData(bd::ParticleSystem* system, float offset);
  float startSpeed = 0;
  float maxSpeed = 0;
  bd::Ref<bd::ParticleSystem> particleSystem;
  float progressValue = 0;  // as given, unclamped
  bool IsPlay = false;

  void Play();
  void Hide();
  void UpdateEffectProgress(float progress);
};

class Level6SmookingEffect : public bd::Component {
 public:
  std::vector<bd::Ref<bd::ParticleSystem>> smokingEffects;  // weakest first
  float speedOffset = 2;                                    // start speed added at full progress
  std::vector<ParticleSystemData> _particleSystemDatas;
  int _data = -1;  // index of the selected effect; -1 before the first selection

  Level6SmookingEffect() = default;
  Level6SmookingEffect(const Level6SmookingEffect& o)
      : bd::Component(o), smokingEffects(o.smokingEffects), speedOffset(o.speedOffset) {}

  void Awake() override;
  void NextEffect(int index);   // hides the selected effect and selects another; does not play
  void PlayEffet(float value);  // plays the selected effect and sets its strength
  void UpdateProgress(float value) { PlayEffet(value); }
  ParticleSystemData* GetEffect(int index);
  void Hide();  // every effect stopped and hidden; the selection stays
};

// Draws the particles of the effect on its object with an emoji of the UI's sprite library
// (particle systems otherwise only know the renderer's own sprites).
class Level6EmojiFx : public bd::Component {
 public:
  std::string sprite;  // "emoji/<name>"
  void Awake() override;
};

// ---- The man ----------------------------------------------------------------------------------

class ControllerMan : public bd::Component {
 public:
  static constexpr float SpeedOffset = 0.07f;  // world units per second per canvas unit

  bd::Ref<bd::Animator> animator;  // empty: the first one below this object
  bd::Ref<AnimatorEvent> _animatorEvent;
  bd::Vec3 _moveDir{0, 0, 0};
  float _animSpeed = 0;
  float speed = 1;
  float approachTime = 0.4f;  // to the stand spot, and again to turn
  // Seconds after "TakeUp" when the clip's mark and exit events are taken as missed.
  float markFallback = 1.2f;
  float takeUpFallback = 1.8f;
  bd::Ref<LevelItem> _item;
  bool _isMove = false;
  bool _isEnd = false;   // the level has ended: nothing hands control back any more
  bool _isFlip = false;  // walking to a bed or turning a girl over
  bd::Ref<JoyStickPanel> _joyStickPanel;

  ControllerMan() = default;
  ControllerMan(const ControllerMan& o)
      : bd::Component(o),
        animator(o.animator),
        speed(o.speed),
        approachTime(o.approachTime),
        markFallback(o.markFallback),
        takeUpFallback(o.takeUpFallback),
        _item(o._item) {}

  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

  void OpenMove(bool isOpen);
  // Walking off for good: a flip under way still finishes, but control stays with the level.
  void EndMove();
  bool IsBusy() const { return _isFlip; }
  void MoveToTarget(bd::Transform* target, std::function<void()> callBack);
  void FlipTarget(Level6LyingSeat* girl);
  void HideJoyStickPanel(bool isHide);
  void OnJoyStickInput(bd::Vec2 inputDir);

 private:
  void SetSpeed(float v);
  void FlipDone();
};

// ---- The sunbed -------------------------------------------------------------------------------

class Level6LyingSeat : public bd::Component {
 public:
  using Callback = std::function<void()>;

  bd::Ref<TriggerEventArea> triggerEventArea;
  bd::Ref<Level6SmookingEffect> smookingEffect;
  bd::Ref<Level6Girl> skin;
  bd::Ref<bd::Transform> headTran;
  bd::Ref<TipsEmojiUi> tipsEmojiUi;
  std::vector<bd::Ref<bd::Object>> faceEffects;
  bd::Ref<bd::Object> sleepEffect;
  bd::Ref<bd::Object> curfaceEffect;
  bd::Ref<bd::Object> layingMode;
  bd::Ref<bd::Animator> _layingAnimator;
  std::function<void(Level6LyingSeat*)> failAction;
  bool _isOver = false;
  bd::Ref<ControllerMan> controllerMan;
  bd::Ref<bd::Transform> areaEffectTran;
  bool _isDown = false;
  float timer = 0;
  float point1 = 2;     // rest
  float point2 = 2;     // end of tanning, from the end of the rest
  float point3 = 3;     // end of the warning; the side's tan is full here
  float pointOver = 4;  // the burn
  int status = 0;       // 0 rest, 1 tanning, 2 warning, 3 burning, 4 burnt, -1 won
  bd::Ref<bd::Transform> headSpine;
  bool IsUp = true;
  bd::Ref<bd::Transform> target;
  bd::Ref<bd::Transform> girlMode;
  bd::Ref<bd::Animator> animator;
  float jumpHeight = 1.3f;        // girlMode's local y at the top of the flip
  float upHeight = 0.25f;         // and where she lands face up
  float downHeight = 0.05f;       // and face down
  float reactionFallback = 1.2f;  // an end reaction waits at most this long for its clip event

  Level6LyingSeat() = default;
  Level6LyingSeat(const Level6LyingSeat& o);

  void Awake() override;
  void Start() override;
  void Update() override;

  bd::Transform* GetMoveTarget() const { return target.get(); }
  bool IsFlipping() const { return _isFlipping; }

  void Play(std::function<void(Level6LyingSeat*)> failAction);
  // Stops the cycle for good; a girl in the air lands at once on her new side.
  void Over();
  void Win(Callback callBack);
  void Fail(Callback callBack);

  void OnEnter(bd::Collider& other);
  void EnterEffect();
  void UpdateProgress();
  void ChangeDir();
  void PlayLayingMode();
  void DoFlipUpFinsh();
  void HideAllFaceEffect();
  void ShowFaceEffect(int index);
  void NextSkin(int status);

 private:
  void SetTan(float value);
  void Land();     // the end of the flip: her new side, a fresh rest
  void LandNow();  // ends a flip in the air at once
  void AttachHeadMarker();
  // `callBack` at the girl's clip start event, or after reactionFallback, never twice.
  void OnReactionEvent(Callback step);
  bool _isFlipping = false;
  bd::TweenHandle _flipTween;
  bd::TweenHandle _areaTween;
};

// ---- Camera, countdown, controller ------------------------------------------------------------

class Level6Camera : public bd::Component {
 public:
  bd::Ref<bd::Camera> targetCamera;  // the play pose
  bd::Ref<bd::Camera> _camera;
  bd::Vec3 _starPos{0, 0, 0};
  bd::Quat _startRotate{1, 0, 0, 0};
  float _fieldOfView = 60;
  bd::Vec3 offset{0, 0, 0};
  float _height = 0;
  float _offsetForward = 0;
  bd::Ref<bd::Transform> _target;
  bool _isFollow = false;
  float moveTime = 1.2f;
  bd::Ref<CameraFit> _fit;  // beside the camera: keeps the beach's width on narrow screens

  void Awake() override;
  void LateUpdate() override;

  void Play(std::function<void()> callBack);
  void End(std::function<void()> callBack);
  void FollowPlayer(bd::Transform* target);

 private:
  void MoveTo(bd::Vec3 pos, bd::Quat rot, float fov, std::function<void()> callBack);
};

class ProgressUI : public bd::Component {
 public:
  bd::Ref<bd::UIImage> fillImage;
  bd::Ref<bd::Text> _textTips;

  void Init(int num);
  void UpdateText(int num);
  void UpdateProgress(float value);
};

class Level6Controller : public bd::Component {
 public:
  bd::Ref<Level6Camera> level6Camera;
  bd::Ref<ControllerMan> controllerMan;
  bd::Ref<ProgressUI> progressUi;
  std::vector<bd::Ref<Level6LyingSeat>> level6LyingSeats;
  float targetTime = 45;
  float runTime = 0;
  float minDelay = 0.4f;  // each sunbed starts after a random delay in [minDelay, maxDelay]
  float maxDelay = 5;
  float passDelay = 2;     // from the win reactions to the pass
  float failDelay = 1.2f;  // from the fail reaction to the failure
  bd::Ref<bd::Object> tipsEmojiUiPerfab;
  std::vector<bd::Ref<TipsEmojiUi>> tipsEmojiUis;
  bool isPlay = false;
  bool _isStart = false;
  bool _isEnd = false;  // the countdown ran out or a girl burnt: the ending is under way
  bd::Ref<LevelItem> levelItem;

  void Start() override;
  void Update() override;

  void Fall(Level6LyingSeat* lyingSeat);
  void Play();
  // The countdown's end: every sunbed stops at once, so nobody can burn during the camera move.
  void TimeUp();

 private:
  void Begin();
  void StopAll();
};

void RegisterLevel6();
