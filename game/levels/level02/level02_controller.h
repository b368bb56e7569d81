// Level 2, beach litter: visitors walk one after another to the drink machines, take a bottle,
// drink it, throw it on the sand and walk off the beach. The player steers the garbage truck with
// the joystick; litter that comes into its pickup area flies into its bed and counts, and the
// target count passes the level. Visitors bumped by the truck fall over and get up once it has
// gone. The level cannot fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/core/level.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets.h"

class BeverageMachine;

// An item with a body that can be switched between carried (kinematic, no collider) and free.
class CollectObj : public MoveObject {
 public:
  bd::Ref<bd::Rigidbody> myRigidBody;
  bd::Ref<bd::Collider> myCollider;

  void DisablePhysics();
  void EnablePhysics();
};

class Drink : public CollectObj {
 public:
  enum class DrinkType : int32_t { Orange = 0, Oocount = 1 };
  DrinkType drinkType = DrinkType::Orange;
  float height = 0.45f;  // stacking height in a machine
};

// A thrown-away bottle on the sand.
class Rubbish : public CollectObj {
 public:
  bool IsPick = false;  // lies on the sand and may be collected

  void Awake() override;
  // Frees the body to fall straight down onto the sand.
  void SetRigNotGo();
  // Flies into `target` (the truck's bed) on an arc and rests there as part of the load.
  void PickPut(bd::Transform& target, bd::Vec3 pos, float height, float duration,
               std::function<void()> callback);
};

// A stack of drinks, the last one on top.
class BaseProducer : public bd::Component {
 public:
  std::vector<bd::Ref<Drink>> drinks;
  bd::Ref<bd::Transform> targetTran;  // the stack is built under it
  bd::Vec3 _locaPos{0, 0, 0};

  virtual Drink* CreatCollectObj(const std::string& typeName);
  virtual Drink* RemoveTop();
  virtual Drink* GetTop();
  virtual std::string TypeName() const = 0;
  bool IsHaveAnyPick();
  int Count();  // drinks still in the stack

 protected:
  void Prune();  // drops entries whose drink is gone
};

// A drink machine: fills its stack up to maxCount, one drink every 0.5 s, and refills whenever a
// visitor has taken one, so a visitor sent to it is always served.
class BeverageMachine : public BaseProducer {
 public:
  Drink::DrinkType drinkType = Drink::DrinkType::Orange;
  int maxCount = 3;
  bd::Ref<bd::Transform> pickUpPoint;  // where visitors stand to take a drink
  std::shared_ptr<TimerRun> _timerRun;
  int promised = 0;  // visitors on their way here, not served yet
  int busy = 0;      // visitors on their way here or drinking here

  BeverageMachine() = default;
  // A clone makes its own production timer.
  BeverageMachine(const BeverageMachine& o)
      : BaseProducer(o), drinkType(o.drinkType), maxCount(o.maxCount), pickUpPoint(o.pickUpPoint) {}

  void Start() override;
  void OnDisable() override;
  std::string TypeName() const override;
  // Drinks not yet promised to a visitor on the way.
  int Spare() { return Count() - promised; }
  void Produce();
};

// Makes drinks from the templates of the level, by type name.
class CollectMananger : public bd::Component {
 public:
  static inline bd::Ref<CollectMananger> Instacne;

  std::vector<bd::Ref<Drink>> drinkTemplateList;
  std::map<std::string, bd::Ref<Drink>> baseCollectTemplateDict;
  bd::Ref<bd::Transform> poolTrans;

  void Awake() override;
  // A new hidden drink of that type with its physics off; null for an unknown type.
  Drink* GetObject(const std::string& typeName);
};

// The player's garbage truck. Steered by the JoyStickDemoCharacterController beside it; after
// each of its steps the truck is kept on the beach and out of everything solid.
class GarbageCollectionCar : public bd::Component {
 public:
  bd::Ref<TriggerEventArea> triggerEventArea;  // the pickup area
  bd::Ref<bd::Transform> collectPoint;         // the bed
  std::function<void(int)> collectAction;      // gets the new count
  int count = 0;
  int limit = 1 << 30;           // no litter is picked once this many are in or on their way
  bd::Vec3 randomArea{1, 1, 1};  // half extents of the landing spread in the bed
  bd::Ref<bd::Animator> animator;
  // The beach the truck may drive on (x, z of its centre), and its footprint: two circles of
  // bodyRadius, bodyHalfLength ahead of and behind its centre.
  bd::Vec2 boundsMin{-3.6f, -1.5f};
  bd::Vec2 boundsMax{3.6f, 8.5f};
  float bodyRadius = 0.65f;
  float bodyHalfLength = 0.45f;

  GarbageCollectionCar() = default;
  GarbageCollectionCar(const GarbageCollectionCar& o)
      : bd::Component(o),
        triggerEventArea(o.triggerEventArea),
        collectPoint(o.collectPoint),
        randomArea(o.randomArea),
        animator(o.animator),
        boundsMin(o.boundsMin),
        boundsMax(o.boundsMax),
        bodyRadius(o.bodyRadius),
        bodyHalfLength(o.bodyHalfLength) {}

  void Awake() override;
  void TriggerEnter(bd::Collider& collider);
  void Move(float speed);
  bd::Vec3 GetRandomCollectPos();
  // Pushes the truck out of every solid collider it overlaps and back inside the bounds.
  void Confine();
  int Picked() const { return _picked; }

 private:
  int _picked = 0;  // count plus litter in flight to the bed
  bool _atEdge = false;
  bd::Ref<bd::Object> _against;  // the solid pushing the truck back, if any
};

// How far a circle on the ground (x, z) must move to clear a solid's bounding box (min, max);
// zero when they do not meet.
bd::Vec2 SolidPush(const std::pair<bd::Vec3, bd::Vec3>& bounds, bd::Vec2 centre, float radius);

// The walking rule of the visitors: step along the facing and turn towards the target. Within
// slowRadius the step shrinks with how far the facing is off the target and never passes it,
// so a visitor near the target turns on the spot and arrives instead of circling it.
struct VisitorWalk {
  float turnRate = 10;   // per second
  float slowRadius = 1;  // metres
  float arriveRadius = 0.1f;

  // One frame: moves and turns the pose; returns the pace (0 … 1 of full speed) walked.
  float Step(bd::Vec3& position, bd::Quat& rotation, const bd::Vec3& target, float speed,
             float dt) const;
  bool Arrived(const bd::Vec3& position, const bd::Vec3& target) const;
};

// One beach visitor.
class BeachMan : public bd::Component {
 public:
  enum class BeachManState : int32_t { Idle = 0, MoveToPick = 1, Drink = 2, Move = 3 };

  bd::Ref<bd::Transform> startPoint, waitPoint, endPoint, throwPoint;
  bd::Ref<bd::Transform> handModel;  // children: the Oocount bottle, then the Orange one
  bd::Ref<bd::Transform> handBone;   // the hand handModel is carried in
  bd::Ref<bd::Transform> mode;       // the body model with the animator
  BeachManState state = BeachManState::Idle;
  bd::Vec3 targetPos{0, 0, 0};
  bd::Vec3 _pickDrinkPos{0, 0, 0};
  bd::Ref<BeverageMachine> _beverageMachine;
  bd::Ref<Drink> _drink;
  float speed = 2;
  VisitorWalk walk;
  bool _isMoving = false;
  bool _isDrinking = false;
  // Knocked over by the truck.
  float radis = 1;
  bd::Vec3 hitPoint{0, 0, 0};
  bool _isDown = false;
  bool _isWaitting = false;
  int falls = 0;

  BeachMan() = default;
  BeachMan(const BeachMan& o);

  void Awake() override;
  void Start() override;
  void Update() override;

  void MoveToStart();
  void GoToDrink(BeverageMachine* beverageMachine);
  void PickDrink(std::function<void()> callback);
  void ThrowDrink(std::function<void()> callback);
  void SetRubbish(Drink& drink);
  void MoveExit(std::function<void()> callback);
  bool IsArrive(float radius) const;
  bool CheakArea(bd::Vec3& pos);
  void PutDown(bd::Vec3 hit);
  void Up();
  bool IsDown() const { return _isDown; }
  bool IsDrinking() const { return _isDrinking; }

  // Seconds the clips take, for the fallbacks of the chains that wait on their end events.
  static constexpr float kDrinkClip = 2.2f;
  static constexpr float kFallClip = 0.9f;
  static constexpr float kGetUpClip = 1.6f;

 private:
  void TakeDrink();
  void SetSpeed(float v);
  bd::Ref<bd::Animator> _animator;
  bd::Ref<GirlAnimatorEvent> _girlAnimatorEvent;
  bool _gettingUp = false;
  int _posture = 0;  // counts falls and get-ups, so a late fallback of an old one does nothing
  bd::Vec3 _standCenter{0, 0.9f, 0};  // the capsule while standing
  float _standHeight = 1.8f;
  // The colliders tagged "Player" (the truck's), found at Start: CheakArea asks the physics only
  // when one of them may be within reach, which is seldom.
  std::vector<bd::Ref<bd::Collider>> _players;
};

class Level2Controller : public bd::Component {
 public:
  std::vector<bd::Ref<BeachMan>> beachMens;
  std::vector<bd::Ref<BeverageMachine>> beverageMachines;
  bd::Ref<GarbageCollectionCar> collectionCar;
  bd::Ref<CollectionProgressNum> collectionProgressNum;
  int targetCount = 5;
  bd::Ref<LevelItem> levelItem;
  bool _isPlay = false;
  int index = 0;
  bool _passing = false;

  // Sends the next visitor to a drink; set when the level starts.
  static inline std::function<void()> NextNoneAction;

  void Start() override;
  void Update() override;
  void Init();
  // A machine with a drink not yet promised and the fewest visitors at it, uniformly among
  // those; when no machine has a drink to spare, any of the least busy (they refill).
  BeverageMachine* GetRandomBeverageMachine();
  std::string CounterText(int count) const;
};

void RegisterLevel2();
