// Level 12, seating the sunbathers: seven blankets (three pink, three blue, one green) and six
// girls. The player walks a man over the sand with the joystick; standing on a blanket for two
// seconds picks up the girl seated there or, while he carries one, sets her down on it. The
// first set-down that fills all six pink and blue blankets judges the level: a pass when every
// one holds a girl of its own colour, a failure otherwise.
//
// Only one blanket sequence runs at a time: the man holds a busy latch from the walk-in until
// the joystick comes back, and a blanket counts down only while it holds the man's one claim.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ui/ui.h"
#include "game/core/level.h"

namespace bd {
class Animator;
class Collider;
}  // namespace bd

class JoyStickPanel;
class TriggerEventArea;
class Level12ManController;

// The seating tables the whole level shares. They outlive the template, so every new template
// fills them afresh when it is created.
class SeatsCase : public bd::Component {
 public:
  enum class Verdict { None, Pass, Fail };

  static inline std::map<std::string, bool> seatsDic;   // blanket name → occupied
  static inline std::map<std::string, bool> isTrueDic;  // blanket name → right colour
  static inline bool manBool = false;                   // the man carries a girl
  static inline int isSeatNum = 5;                      // girls on pink or blue blankets

  static void Init();
  // Pink and blue blankets count towards the six; the green one never does.
  static bool Counts(const std::string& blanketTag);
  // After a girl has been set down on `blanket`: records whether she is right there and, once
  // six counting blankets are occupied, says whether the level passes or fails.
  static Verdict Seated(const std::string& blanket, const std::string& blanketTag,
                        const std::string& girlTag);

  void Awake() override;
};

// The countdown over one blanket: a ring that fills in two seconds around the seconds left. It
// lives on the level's UI and is placed every frame over its blanket's point on screen.
class level12Progress : public bd::Component {
 public:
  bd::Ref<bd::UIImage> fillImage;
  bd::Ref<bd::Text> _textTips;
  bd::Ref<bd::RectTransform> canvas;  // the display's rectangle; empty: this object's
  bd::Ref<bd::Transform> follow;      // the blanket it floats over
  bd::Vec3 offset{0, 2.3f, 0};        // world offset from the blanket, above the man's head

  void Init(int num);
  void UpdateProgress(float value);
  void UpdateText(int num);
  // Its anchored position for the current camera and canvas (centre anchors assumed).
  bd::Vec2 ScreenAnchor() const;

  void LateUpdate() override;
};

class Level12SeatController : public bd::Component {
 public:
  bd::Ref<TriggerEventArea> triggerEventArea;
  bd::Ref<bd::Transform> target;  // where the man stands to pick up or set down
  bd::Ref<level12Progress> progressUi;
  float targetTime = 2;
  float runTime = 2;
  bool isPlay = false;
  bd::Ref<Level12ManController> level12ManController;

  void Start() override;
  void Update() override;

  void OnEnter(bd::Collider& other);
  void OnExit(bd::Collider& other);
  void IsPlay(bool b);
  bd::Transform* GetMoveTarget() const { return target.get(); }
  // The seat slot (second child) and the girl seated on it (the slot's first child), or null.
  bd::Object* SeatSlot() const;
  bd::Object* SeatedGirl() const;

 private:
  void Finish();
};

class Level12ManController : public bd::Component {
 public:
  float MoveSpeed = 0.05f;  // world units per second per unit of _moveDir
  bd::Ref<bd::Animator> _animator;
  bd::Ref<bd::Transform> Container;  // the carry point
  bd::Ref<LevelItem> levelItem;
  bd::Vec4 bounds{-4.2f, 4.2f, -7.0f, 3.0f};  // walkable x min, x max, z min, z max
  float sequenceMove = 0.4f;                  // walk-in and turn, seconds each

  bd::Ref<JoyStickPanel> _joyStickPanel;
  bd::Vec3 _moveDir{0, 0, 0};
  float _animSpeed = 0;
  bool _isMove = false;
  bd::Ref<bd::Transform> girl;

  Level12ManController() = default;
  Level12ManController(const Level12ManController& o)
      : bd::Component(o),
        MoveSpeed(o.MoveSpeed),
        _animator(o._animator),
        Container(o.Container),
        levelItem(o.levelItem),
        bounds(o.bounds),
        sequenceMove(o.sequenceMove) {}

  void Start() override;
  void Update() override;
  void FixedUpdate() override;

  void OnJoyStickInput(bd::Vec2 input);
  void OpenMove(bool isOpen);
  void HideJoyStickPanel(bool isHide);
  void CarryGirl(Level12SeatController& seat);
  void DownGirl(Level12SeatController& seat);
  static std::string GetBlanketTag(const Level12SeatController& seat);
  static std::string GetGirlTag(const Level12SeatController& seat);

  // The busy latch: set from a sequence's walk-in until the joystick is back (or for good once
  // the level is decided). A blanket's countdown needs the man free and its own claim on him.
  bool IsBusy() const { return _busy; }
  bool ClaimSeat(Level12SeatController* seat);
  void ReleaseSeat(Level12SeatController* seat);
  bool HoldsClaim(const Level12SeatController* seat) const { return _claim.get() == seat; }

 private:
  void MoveToTarget(bd::Transform* target, std::function<void()> callBack);
  void SetSpeed(float v);
  void BackToIdle();
  void SetGirlState(bd::Transform* girl, const char* state);
  void ShowVerdict(SeatsCase::Verdict verdict);

  bool _busy = false;
  bool _joyOpen = false;
  bd::Ref<Level12SeatController> _claim;
};

// Sets the level up (checks the blankets against the seating tables, shuffles their places by
// the seed) and starts it on the first press on the play area.
class Level12Controller : public bd::Component {
 public:
  bd::Ref<LevelItem> levelItem;
  std::vector<bd::Ref<Level12SeatController>> seats;
  bool shuffle = true;  // deal the blankets over their places by the seed

  void Awake() override;
  void Start() override;
  void Update() override;

  // Text for a template whose blankets do not match the seating tables; empty when they do.
  std::string CheckLayout() const;
};

// Moves its object onto a bone of the character it belongs to when the level starts, keeping
// its local pose: a hat follows the head through every pose.
class Level12Attach : public bd::Component {
 public:
  std::string bone = "Head";
  void Start() override;
};

// The card under the level label that shows the seating rule in pictures (dotted pink hat to the
// round dotted blanket, striped blue cap to the striped towel). It stays through the wait for the
// first tap and shrinks away `linger` seconds after play begins, at once when the level is
// decided.
class Level12Hint : public bd::Component {
 public:
  float linger = 3;

  void Update() override;

 private:
  float _played = 0;
  bool _leaving = false;
};

void RegisterLevel12();
