// Level 10, swim ring sorting: two buttons release blue and red swim rings into two chutes;
// check points along the chutes record each ring's colour, park it at a rest slot, and the end
// point of the blue chute passes or fails the level.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "game/core/level.h"

enum class RingColor { Blue = 0, Red = 1 };

class Level10Controller : public bd::Component {
 public:
  bd::Ref<bd::Object> CM1;
  bd::Ref<bd::Object> CM2;
  bd::Ref<bd::Transform> LeftDoor;
  bd::Ref<bd::Transform> RightDoor;
  bd::Ref<bd::Object> BuleSwimRing;
  bd::Ref<bd::Object> RedSwimRing;
  std::vector<bd::Ref<bd::Object>> BuleSwimRings;
  std::vector<bd::Ref<bd::Object>> RedSwimRings;
  float time = 0;
  bd::Ref<LevelItem> levelItem;

  // Shared with the check points; they outlive a level, so Initialized resets them.
  static inline int buleNum = 0;
  static inline int redNum = 0;
  static inline bool isClick = true;
  static inline bool isPlay = false;
  static inline int blueReleased = 0;  // distinct blue rings pushed out of their stack

  // Seconds every blue ring must lie still, with all of them released and the end gate open,
  // before the level counts as lost: no blue ring is left to pass the end gate.
  float spentGrace = 1.0f;

  void Start() override;
  void Update() override;

  static void Initialized();
  // "Bule" pushes the next blue ring out of its stack; any other value the next red one.
  void RemoveSeal(const std::string& colorType);
  // Every blue ring released and at rest, the end gate open, the level undecided.
  bool BlueChuteSpent() const;

 private:
  void ButtonPress();
  bd::Ref<class Level10CheckPoint> _endPoint;
  float _spentTime = 0;
};

// The base of the check points: the chute tables and the rest-slot logic they share.
class CheckController : public bd::Component {
 public:
  std::vector<bd::Ref<bd::Transform>> BulePoints;  // the third is the end point
  std::vector<bd::Ref<bd::Transform>> RedPoints;
  std::vector<bd::Ref<bd::Transform>> BulePointRings;
  std::vector<bd::Ref<bd::Transform>> RedPointRings;

  static inline int BlueNum = 0;
  static inline int RedNum = 0;
  static inline int buleColliderNum = 1;
  static inline int redColliderNum = 1;

  void OpenBlueCollider();
  void OpenRedCollider();
  void BlueRotateSelf(bd::Object& ring);
  void RedRotateSelf(bd::Object& ring);
  void OpenEndCollider();

 protected:
  // Moves a ring onto a slot and all but stops it there.
  static void Park(bd::Object& ring, const bd::Transform& slot);
};

class Level10CheckPoint : public CheckController {
 public:
  RingColor ringColor = RingColor::Blue;
  bd::Ref<bd::Object> Obj;
  bd::Ref<bd::Object> LastObj;
  std::vector<bool> IsBlue;
  std::vector<bool> IsRed;
  bd::Ref<bd::Object> Happy;
  bd::Ref<bd::Object> Cry;

  static inline int num = 0;  // rings that have left any check point

  void Start() override;
  void OnTriggerExit(bd::Collider& other) override;
  void LateUpdate() override;

  void BlueEndSelf(bd::Object& ring);
  // The failure: the crying face, a heavy pulse, GameOver, "失败"; the machine stops.
  void Fail();

 private:
  bool HasWrong() const;
};

// Template aid: switches the colliders of its object off as the level is created, for check
// points that open later.
class Level10ColliderOff : public bd::Component {
 public:
  void Awake() override;
};

void RegisterLevel10();
