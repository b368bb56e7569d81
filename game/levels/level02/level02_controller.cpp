#include "game/levels/level02/level02_controller.h"

#include <algorithm>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/input/joystick.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

// ---- CollectObj, Rubbish ----------------------------------------------------------------------

void CollectObj::DisablePhysics() {
  if (bd::Rigidbody* rb = myRigidBody.get()) rb->isKinematic = true;
  if (bd::Collider* c = myCollider.get()) c->SetEnabled(false);
}

void CollectObj::EnablePhysics() {
  if (bd::Rigidbody* rb = myRigidBody.get()) rb->isKinematic = false;
  if (bd::Collider* c = myCollider.get()) c->SetEnabled(true);
}

void Rubbish::Awake() {
  object()->SetTag("Target");
}

void Rubbish::SetRigNotGo() {
  bd::Rigidbody* rb = myRigidBody.get();
  if (!rb) return;
  rb->constraints = bd::kFreezePositionX | bd::kFreezePositionZ;
  rb->useGravity = true;
}

void Rubbish::PickPut(bd::Transform& target, bd::Vec3 pos, float height, float duration,
                      std::function<void()> callback) {
  object()->SetParent(target.object());
  IsPick = false;
  DisablePhysics();
  object()->SetLayer(bd::Layers::NameToLayer("IgnorePhysis"));
  UpdateScale(false, bd::Vec3(0.5f), duration);
  bd::Ref<Rubbish> self(this);
  UpdatPosByPath(
      true, height, pos, duration,
      [self, callback = std::move(callback)] {
        Rubbish* r = self.get();
        if (!r) return;
        // The load rides in the bed as placed: a loose body on a truck moved by its transform
        // would be shaken out of it.
        if (bd::Rigidbody* rb = r->myRigidBody.get()) rb->constraints = bd::kFreezeNone;
        // Part of the load now, no longer litter: whoever looks for litter passes it by.
        r->object()->SetTag("Untagged");
        r->object()->SetLayer(bd::Layers::NameToLayer("CollectTarget"));
        if (callback) callback();
        VibratorManager::Trigger(1);
      },
      10);
}

// ---- BaseProducer, BeverageMachine, CollectMananger --------------------------------------------

void BaseProducer::Prune() {
  drinks.erase(std::remove_if(drinks.begin(), drinks.end(), [](const auto& d) { return !d; }),
               drinks.end());
}

int BaseProducer::Count() {
  Prune();
  return static_cast<int>(drinks.size());
}

bool BaseProducer::IsHaveAnyPick() {
  return Count() > 0;
}

Drink* BaseProducer::CreatCollectObj(const std::string& typeName) {
  CollectMananger* manager = CollectMananger::Instacne.get();
  Drink* drink = manager ? manager->GetObject(typeName) : nullptr;
  if (!drink) return nullptr;
  drink->DisablePhysics();
  if (targetTran) drink->object()->SetParent(targetTran->object(), false);
  drink->object()->SetActive(true);
  _locaPos = bd::Vec3(0, drink->height * static_cast<float>(Count()), 0);
  drink->transform().SetLocalPosition(_locaPos);
  drink->transform().SetLocalRotation(bd::math::kIdentity);
  drinks.emplace_back(drink);
  return drink;
}

Drink* BaseProducer::RemoveTop() {
  Prune();
  if (drinks.empty()) return nullptr;
  Drink* top = drinks.back().get();
  drinks.pop_back();
  return top;
}

Drink* BaseProducer::GetTop() {
  Prune();
  return drinks.empty() ? nullptr : drinks.back().get();
}

void BeverageMachine::Start() {
  if (maxCount < 1) {
    bd::Log("BeverageMachine on \"" + object()->Path() + "\": maxCount " +
            std::to_string(maxCount) + " is below 1; it holds 1");
    maxCount = 1;
  }
  TimerCallback* timers = TimerCallback::Instance();
  if (!timers) {
    bd::Log("BeverageMachine on \"" + object()->Path() + "\": no TimerCallback in the scene");
    return;
  }
  bd::Ref<BeverageMachine> self(this);
  _timerRun = std::make_shared<TimerRun>("create" + TypeName(), 0.5f, [self] {
    if (BeverageMachine* m = self.get()) m->Produce();
  });
  timers->Reigster(_timerRun);
}

// A full machine waits instead of stopping for good: it refills as drinks are taken, so no
// visitor ever stands at an empty one.
void BeverageMachine::Produce() {
  if (Count() >= maxCount) return;
  CreatCollectObj(TypeName());
}

void BeverageMachine::OnDisable() {
  if (!_timerRun) return;
  if (TimerCallback* timers = TimerCallback::Instance()) timers->Remove(_timerRun);
  _timerRun.reset();
}

std::string BeverageMachine::TypeName() const {
  return drinkType == Drink::DrinkType::Oocount ? "Oocount" : "Orange";
}

void CollectMananger::Awake() {
  Instacne = bd::Ref<CollectMananger>(this);
  baseCollectTemplateDict.clear();
  for (const auto& t : drinkTemplateList) {
    if (!t) continue;
    baseCollectTemplateDict[t->drinkType == Drink::DrinkType::Oocount ? "Oocount" : "Orange"] = t;
  }
}

Drink* CollectMananger::GetObject(const std::string& typeName) {
  auto it = baseCollectTemplateDict.find(typeName);
  if (it == baseCollectTemplateDict.end() || !it->second) return nullptr;
  bd::Object* parent = poolTrans ? poolTrans->object() : object();
  bd::Object* clone = engine()->scene().Instantiate(*it->second->object(), parent);
  clone->transform().SetLocalPosition({0, 0, 0});
  clone->transform().SetLocalRotation(bd::math::kIdentity);
  clone->SetActive(false);
  Drink* drink = clone->GetComponent<Drink>();
  if (drink) drink->DisablePhysics();
  return drink;
}

// ---- GarbageCollectionCar ---------------------------------------------------------------------

void GarbageCollectionCar::Awake() {
  if (!animator) animator = object()->GetComponentInChildren<bd::Animator>();
  bd::Ref<GarbageCollectionCar> self(this);
  if (TriggerEventArea* area = triggerEventArea.get()) {
    // Litter is taken when it comes in and also while it stays: a bottle that lands inside the
    // area, or one that was in it before it could be picked, goes into the bed at once.
    auto take = [self](bd::Collider& c) {
      if (GarbageCollectionCar* car = self.get()) car->TriggerEnter(c);
    };
    area->enterEvent.Add(take);
    area->stayEvent.Add(take);
  }
  if (auto* mover = object()->GetComponent<JoyStickDemoCharacterController>()) {
    // Called right after each of the mover's steps, so the truck never shows where it cannot be.
    mover->animSpeedAction = [self](float s) {
      if (GarbageCollectionCar* car = self.get()) {
        car->Move(s);
        car->Confine();
      }
    };
  }
}

void GarbageCollectionCar::TriggerEnter(bd::Collider& collider) {
  if (!GameState::IsStateStart()) return;
  bd::Object* o = collider.object();
  if (!o->CompareTag("Target")) return;
  Rubbish* rubbish = o->GetComponent<Rubbish>();
  if (!rubbish || !rubbish->IsPick || !collectPoint) return;
  if (_picked >= limit) return;
  ++_picked;
  VibratorManager::Trigger(1);
  bd::Ref<GarbageCollectionCar> self(this);
  rubbish->PickPut(*collectPoint, GetRandomCollectPos(), 1.2f, 0.5f, [self] {
    GarbageCollectionCar* car = self.get();
    if (!car) return;
    car->count += 1;
    if (car->collectAction) car->collectAction(car->count);
  });
}

void GarbageCollectionCar::Move(float speed) {
  if (bd::Animator* a = animator.get()) a->speed = std::clamp(speed, 0.0f, 1.0f);
}

bd::Vec3 GarbageCollectionCar::GetRandomCollectPos() {
  bd::Random& rng = bd::Random::Global();
  const bd::Vec3 local(rng.Range(-randomArea.x, randomArea.x),
                       rng.Range(-randomArea.y, randomArea.y),
                       rng.Range(-randomArea.z, randomArea.z));
  return collectPoint ? collectPoint->TransformPoint(local) : transform().TransformPoint(local);
}

void GarbageCollectionCar::Confine() {
  bd::Transform& t = transform();
  bd::Vec3 p = t.position();
  bd::Object* blocker = nullptr;
  if (bd::PhysicsWorld* world = bd::PhysicsWorld::Of(engine())) {
    const int ground = bd::Layers::NameToLayer("Ground");
    const unsigned mask =
        bd::Layers::kAll & ~bd::Layers::GetMask("Ground", "IgnorePhysis", "CollectTarget", "UI");
    bd::Vec3 forward = t.forward();
    forward.y = 0;
    forward = bd::math::Normalized(forward);
    const float reach = bodyRadius + 0.05f;
    // What the truck is pushed off: not the sand, not itself.
    const auto solid = [&](const bd::Collider* c) {
      const bd::Object* o = c->object();
      if (o->layer() == ground || o == object() || o->transform().IsChildOf(&t)) return false;
      // Areas are driven through, except the people standing or lying on the sand.
      if (c->isTrigger && !o->CompareTag("People")) return false;
      // Loose bodies (litter) are driven over and picked, not driven around.
      if (bd::Rigidbody* rb = c->attachedRigidbody(); rb && !rb->isKinematic) return false;
      return true;
    };
    // A few passes settle a truck wedged between two solids.
    for (int pass = 0; pass < 4; ++pass) {
      // One box around both probe spheres first: each query costs a penetration test against
      // the truck's own box, so one query replaces two, and the spheres are asked only when a
      // solid in the box would push the truck. The margin lies well beyond the contact tolerance.
      const bd::Vec3 front = p + forward * bodyHalfLength, back = p - forward * bodyHalfLength;
      const bd::Vec3 half = glm::abs(front - back) * 0.5f + bd::Vec3(reach + 0.1f);
      const bool pushed = [&] {
        for (bd::Collider* c :
             world->OverlapBox(bd::Vec3((front.x + back.x) * 0.5f, 0.6f, (front.z + back.z) * 0.5f),
                               half, bd::Quat(1, 0, 0, 0), mask, bd::QueryTriggers::kCollide)) {
          if (!solid(c)) continue;
          const auto bounds = c->bounds();
          if (SolidPush(bounds, {front.x, front.z}, bodyRadius) != bd::Vec2(0) ||
              SolidPush(bounds, {back.x, back.z}, bodyRadius) != bd::Vec2(0))
            return true;
        }
        return false;
      }();
      if (!pushed) break;
      bool moved = false;
      for (const float along : {bodyHalfLength, -bodyHalfLength}) {
        const bd::Vec3 at = p + forward * along;
        for (bd::Collider* c : world->OverlapSphere(bd::Vec3(at.x, 0.6f, at.z), reach, mask,
                                                    bd::QueryTriggers::kCollide)) {
          if (!solid(c)) continue;
          bd::Object* o = c->object();
          const bd::Vec2 off = SolidPush(c->bounds(), {at.x, at.z}, bodyRadius);
          if (off == bd::Vec2(0)) continue;
          blocker = o;
          p.x += off.x;
          p.z += off.y;
          moved = true;
        }
      }
      if (!moved) break;
    }
  }
  const bd::Vec3 inside(std::clamp(p.x, boundsMin.x, boundsMax.x), p.y,
                        std::clamp(p.z, boundsMin.y, boundsMax.y));
  // One line when the truck first meets the edge or a solid, not one every step it pushes.
  const bool atEdge = inside != p;
  if (atEdge && !_atEdge) bd::Log("Truck: at the edge of the beach");
  _atEdge = atEdge;
  if (blocker && !_against) bd::Log("Truck: against " + blocker->name());
  _against = blocker;
  if (inside != t.position()) t.SetPosition(inside);
}

bd::Vec2 SolidPush(const std::pair<bd::Vec3, bd::Vec3>& bounds, bd::Vec2 centre, float radius) {
  const auto& [lo, hi] = bounds;
  // The nearest point of the solid's footprint, and the circle pushed off it.
  const bd::Vec2 q(std::clamp(centre.x, lo.x, hi.x), std::clamp(centre.y, lo.z, hi.z));
  bd::Vec2 away = centre - q;
  float d = glm::length(away);
  if (d >= radius) return {0, 0};
  if (d < 1e-4f) {
    // The centre is inside the footprint: out along the shortest way.
    const float exits[4] = {centre.x - lo.x, hi.x - centre.x, centre.y - lo.z, hi.z - centre.y};
    const int k = static_cast<int>(std::min_element(exits, exits + 4) - exits);
    const bd::Vec2 dirs[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    return dirs[k] * (radius + exits[k]);
  }
  return away / d * (radius - d);
}

// ---- Level2Controller -------------------------------------------------------------------------

void Level2Controller::Start() {
  GameState::GameWait();
  _isPlay = false;
  _passing = false;
  index = 0;
  const int visitors = static_cast<int>(beachMens.size());
  if (targetCount < 1 || targetCount > visitors) {
    // Every visitor throws one bottle: a target above their number could never be reached.
    const int fixed = std::clamp(targetCount, 1, std::max(visitors, 1));
    bd::Log("Level2Controller: targetCount " + std::to_string(targetCount) +
            " cannot be reached with " + std::to_string(visitors) + " visitors; using " +
            std::to_string(fixed));
    targetCount = fixed;
  }
  if (collectionProgressNum) collectionProgressNum->UpdateText(CounterText(0));
  bd::Ref<Level2Controller> self(this);
  NextNoneAction = [self] {
    Level2Controller* c = self.get();
    if (!c || c->index >= static_cast<int>(c->beachMens.size())) return;
    BeachMan* man = c->beachMens[c->index].get();
    c->index += 1;
    if (man) man->GoToDrink(c->GetRandomBeverageMachine());
  };
}

void Level2Controller::Update() {
  StartOnFirstTap(engine(), levelItem.get());
  if (GameState::IsStateStart() && !_isPlay) {
    _isPlay = true;
    Init();
  }
}

std::string Level2Controller::CounterText(int count) const {
  return std::to_string(count) + "/" + std::to_string(targetCount);
}

void Level2Controller::Init() {
  bd::Ref<Level2Controller> self(this);
  if (GarbageCollectionCar* car = collectionCar.get()) {
    car->limit = targetCount;
    car->collectAction = [self](int count) {
      Level2Controller* c = self.get();
      if (!c) return;
      if (CollectionProgressNum* n = c->collectionProgressNum.get())
        n->UpdateText(c->CounterText(count));
      if (count < c->targetCount || c->_passing) return;
      c->_passing = true;
      VibratorManager::Trigger(3);
      bd::TimerScheduler::Get().Once(*c, 1.2f, [] { LevelEnd::Pass("Level2Controller"); });
    };
  }
  for (const auto& man : beachMens)
    if (man) man->MoveToStart();
  if (NextNoneAction) NextNoneAction();
}

BeverageMachine* Level2Controller::GetRandomBeverageMachine() {
  // Machines with a drink to spare first (all of them when none has one), and of those the ones
  // with the fewest visitors at them, so two visitors do not stand on one spot.
  std::vector<BeverageMachine*> machines;
  for (const auto& m : beverageMachines)
    if (m) machines.push_back(m.get());
  const bool anySpare = std::any_of(machines.begin(), machines.end(),
                                    [](BeverageMachine* m) { return m->Spare() > 0; });
  std::vector<BeverageMachine*> pool;
  int fewest = 1 << 30;
  for (BeverageMachine* m : machines) {
    if (anySpare && m->Spare() <= 0) continue;
    if (m->busy < fewest) pool.clear(), fewest = m->busy;
    if (m->busy == fewest) pool.push_back(m);
  }
  if (pool.empty()) return nullptr;
  return pool[bd::Random::Global().Range(0, static_cast<int>(pool.size()))];
}

// ---- Registration -----------------------------------------------------------------------------

void RegisterLevel2BeachMan();

void RegisterLevel2() {
  auto& r = bd::Registry::Get();
  r.Register<CollectObj>("CollectObj")
      .Inherits<MoveObject>()
      .Field("myRigidBody", &CollectObj::myRigidBody)
      .Field("myCollider", &CollectObj::myCollider);
  r.Register<Drink>("Drink")
      .Inherits<CollectObj>()
      .Field("drinkType", &Drink::drinkType)
      .Field("height", &Drink::height);
  r.Register<Rubbish>("Rubbish").Inherits<CollectObj>().Field("IsPick", &Rubbish::IsPick);
  r.Register<BaseProducer>("BaseProducer").Field("targetTran", &BaseProducer::targetTran);
  r.Register<BeverageMachine>("BeverageMachine")
      .Inherits<BaseProducer>()
      .Field("drinkType", &BeverageMachine::drinkType)
      .Field("maxCount", &BeverageMachine::maxCount)
      .Field("pickUpPoint", &BeverageMachine::pickUpPoint);
  r.Register<CollectMananger>("CollectMananger")
      .Field("drinkTemplateList", &CollectMananger::drinkTemplateList)
      .Field("poolTrans", &CollectMananger::poolTrans);
  r.Register<GarbageCollectionCar>("GarbageCollectionCar")
      .Field("triggerEventArea", &GarbageCollectionCar::triggerEventArea)
      .Field("collectPoint", &GarbageCollectionCar::collectPoint)
      .Field("randomArea", &GarbageCollectionCar::randomArea)
      .Field("animator", &GarbageCollectionCar::animator)
      .Field("boundsMin", &GarbageCollectionCar::boundsMin)
      .Field("boundsMax", &GarbageCollectionCar::boundsMax)
      .Field("bodyRadius", &GarbageCollectionCar::bodyRadius)
      .Field("bodyHalfLength", &GarbageCollectionCar::bodyHalfLength)
      .Field("count", &GarbageCollectionCar::count);
  r.Register<Level2Controller>("Level2Controller")
      .Field("beachMens", &Level2Controller::beachMens)
      .Field("beverageMachines", &Level2Controller::beverageMachines)
      .Field("collectionCar", &Level2Controller::collectionCar)
      .Field("collectionProgressNum", &Level2Controller::collectionProgressNum)
      .Field("targetCount", &Level2Controller::targetCount)
      .Field("levelItem", &Level2Controller::levelItem);
  RegisterLevel2BeachMan();
}
