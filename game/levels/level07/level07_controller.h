// Level 7, sea rescue: girls float in the sea, each with a limited time before she goes under.
// The player steers the rescuer with the joystick; every girl within reach is taken into a chain
// that trails behind him, and bringing him close to the drop zone on the beach flies the chain's
// girls there, in rows. When every girl is saved or lost the rescuer hops to the dance stage and
// the saved girls dance round him. The level cannot be lost.
#pragma once

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "game/core/camera_fit.h"
#include "game/core/level.h"
#include "game/input/joystick.h"

namespace bd {
class Animator;
}
class Level7FallGirl;
class AroundStage;
class Snake;
class TipsEmojiUi;

// The level camera: from its pose at load, an intro shot, then the play pose, after which it
// trails the rescuer at a fixed offset.
class Level7Camera : public bd::Component {
 public:
  using Callback = std::function<void()>;

  bd::Ref<bd::Transform> target;     // the rescuer
  bd::Vec3 offset{0, 0, 0};          // camera minus rescuer, fixed when play begins
  bd::Ref<bd::Camera> startCamera;   // posed: the pose at load
  bd::Ref<bd::Camera> start2Camera;  // posed: the intro shot
  bool _isFollow = false;

  void Awake() override;
  void LateUpdate() override;

  void StartMovie(Callback callBack);
  void CameraMove(const bd::Camera& targetCamera, float duration, Callback callBack);
  void PlayGame(const bd::Transform& playerTran, const bd::Camera& cameraTran, float duration,
                Callback callBack);

 private:
  bd::Ref<bd::Camera> _mainCamra;
  bd::Ref<CameraFit> _fit;  // beside the camera: keeps the sea's width on narrow screens
};

class Level7Controller : public bd::Component {
 public:
  bd::Ref<bd::Transform> modesTran;  // its children are the girl model templates
  std::vector<bd::Ref<Level7FallGirl>> level7FallGirls;
  std::vector<bd::Ref<bd::Object>> modes;
  bd::Ref<bd::Camera> followCamera;                    // posed: the play pose of the level camera
  std::vector<bd::Ref<Level7FallGirl>> _collectGirls;  // carried, in pick-up order
  bd::Ref<AroundStage> aroundStage;
  bd::Ref<Snake> _snake;
  bd::Ref<bd::Object> tipsEmojiUiPerfab;
  std::vector<bd::Ref<TipsEmojiUi>> tipsEmojiUis;
  float radis = 1;        // reach of the pick-up and drop scan
  float timer = 0;        // since the last scan
  bool _isPlay = false;   // the starting tap was taken
  bool _isBegin = false;  // the intro is over: countdowns run, scans run, the joystick is out
  bd::Ref<Level7Camera> mainCamera;
  bd::Ref<LevelItem> _item;
  int line = 0;                // drops made so far; row of the next drop
  bd::Ref<bd::Object> effect;  // on the rescuer, hidden at the pass
  bool _isPass = false;
  bd::Vec3 _moveDir{0, 0, 0};
  float _animSpeed = 0;
  float speed = 1;
  JoystickWalk walk;
  // The water the rescuer may swim in (world x and z, min and max), so he stays in the sea.
  bd::Vec2 swimX{-1e4f, 1e4f};
  bd::Vec2 swimZ{-1e4f, 1e4f};
  bd::Ref<JoyStickPanel> _joyStickPanel;

  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;

  void AddGirl(Level7FallGirl& girl);
  void UpdateFollowTran();
  void RecycleAll(bd::Vec3 target);
  static bd::Vec3 GetRecivePos(bd::Vec3 pos, int line, int index, float offset);
  // Where the chain is flown for a drop: two units from the rescuer towards the zone along world
  // z; the zone itself when the two share that coordinate.
  static bd::Vec3 DropTarget(bd::Vec3 rescuer, bd::Vec3 zone);
  bool IsCheakGirl() const;
  void CheakOver();
  void GamePass();
  void OnJoyStickInput(bd::Vec2 inputDir);
  // One pick-up and drop scan round the rescuer (every 0.2 s of play).
  void Scan();

 private:
  void Intro();
  void Begin();
  void Play();
  void Arrive();
  static int ModeIndex(size_t girl, size_t modeCount);

  bd::Ref<bd::Animator> _animator;
};

void RegisterLevel7();
