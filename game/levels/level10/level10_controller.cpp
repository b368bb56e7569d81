/*
 * Runs a ring-sorting machine: button presses push rings out of a blue and a red stack, and check
 * points catch them and judge their colour. A tap goes through ButtonPress to RemoveSeal; a ring
 * leaving a check point's trigger is parked in a slot, recorded as right or wrong, and counted in
 * the shared num. LateUpdate reads that count: at four it opens the end gate, and at five or six
 * the end point passes or fails the level. The counters are static, so Initialized must reset them
 * before each play.
 */
#include "game/levels/level10/level10_controller.h"

#include <algorithm>

#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

// Where a button rests and where it sinks to when pressed (world height and depth).
constexpr float kButtonUpY = 4.80257f, kButtonUpZ = 17.12189f;
constexpr float kButtonDownY = 4.639461f, kButtonDownZ = 17.01881f;
constexpr float kClickLock = 1.2f;  // seconds between accepted presses

void Sink(bd::Transform& t, float y, float z, float seconds) {
  bd::TweenEngine::Get().MoveY(t, y, seconds);
  bd::TweenEngine::Get().MoveZ(t, z, seconds);
}

}  // namespace

// ---- Level10Controller ------------------------------------------------------------------------

void Level10Controller::Initialized() {
  // The collider counters start at 1, not 0, as they index the next point to open and opening
  // begins with the second one.
  Level10CheckPoint::num = 0;
  CheckController::BlueNum = CheckController::RedNum = 0;
  CheckController::buleColliderNum = CheckController::redColliderNum = 1;
  buleNum = redNum = 0;
  blueReleased = 0;
  isClick = true;
  isPlay = true;
}

void Level10Controller::Start() {
  Initialized();
  GameState::GameWait();
  if (CM1) CM1->SetActive(true);
  if (CM2) CM2->SetActive(false);
  BuleSwimRings.clear();
  RedSwimRings.clear();
  // Child order is release order: RemoveSeal walks these lists from index 0.
  if (BuleSwimRing)
    for (auto& c : BuleSwimRing->children()) BuleSwimRings.emplace_back(c.get());
  if (RedSwimRing)
    for (auto& c : RedSwimRing->children()) RedSwimRings.emplace_back(c.get());
  _spentTime = 0;
  _endPoint.reset();
  // Keeps the first object named "EndPoint" that carries a check point; one without the component
  // leaves the reference empty and the search goes on.
  engine()->scene().ForEachObject([this](bd::Object* o) {
    if (!_endPoint && o->name() == "EndPoint") _endPoint = o->GetComponent<Level10CheckPoint>();
  });
}

// True once every blue ring has been pushed, at least four rings are counted and no blue ring
// still moves. Rings that are gone or have no body count as still.
bool Level10Controller::BlueChuteSpent() const {
  if (BuleSwimRings.empty() || blueReleased < static_cast<int>(BuleSwimRings.size()) ||
      Level10CheckPoint::num < 4)
    return false;
  for (const auto& ring : BuleSwimRings) {
    const bd::Rigidbody* rb = ring ? ring->GetComponent<bd::Rigidbody>() : nullptr;
    if (rb && glm::length(rb->velocity()) > 0.05f) return false;  // may still reach the gate
  }
  return true;
}

void Level10Controller::Update() {
  bd::Input& in = engine()->input();
  StartOnFirstTap(engine(), levelItem.get());
  // The buttons answer in any game state, also over UI, as long as the machine runs.
  if (!isPlay) return;
  // The lock is renewed before the tap is read, so a press in the very frame it runs out is
  // accepted.
  time += engine()->clock().deltaTime();
  if (time > kClickLock) isClick = true;
  if (in.GetMouseButtonDown(0)) ButtonPress();
  // With every blue ring spent and the gate open, only a red ring could still reach the end
  // (a failure); rather than wait for ever for a press that can only lose, the level fails.
  _spentTime = BlueChuteSpent() ? _spentTime + engine()->clock().deltaTime() : 0;
  if (_spentTime >= spentGrace && isPlay) {
    bd::Log("Level 10: every blue ring is spent and the end gate is open; no pass is left");
    if (Level10CheckPoint* end = _endPoint.get())
      end->Fail();
    else
      isPlay = false;
  }
}

void Level10Controller::ButtonPress() {
  bd::RaycastHit hit;
  if (!RaycastPointer(engine(), hit)) return;
  bd::Object* button = hit.collider->object();
  if (!button->CompareTag("Button")) return;
  VibratorManager::Trigger(2);
  if (!isClick) return;  // too soon after the last accepted press: only the pulse
  isClick = false;
  VibratorManager::Trigger(2);
  bd::Transform& t = button->transform();
  Sink(t, kButtonDownY, kButtonDownZ, 0.3f);
  time = 0;
  bd::Ref<bd::Transform> pressed(&t);
  // Bound to this controller: a pending step never reaches into the next level.
  bd::TimerScheduler::Get().Once(*this, 0.3f, [pressed] {
    if (pressed) Sink(*pressed, kButtonUpY, kButtonUpZ, 0.3f);
  });

  bd::TweenEngine& tw = bd::TweenEngine::Get();
  const std::string& name = button->name();
  // The left button serves the red stack, the right one the blue.
  if (name == "LeftButton") {
    RemoveSeal("Red");
    if (LeftDoor) {
      // The door first turns to z 0, undoing the half turn the previous press left, and then on to
      // 180.
      tw.Rotate(*LeftDoor, {-28.337f, 0, 0}, 0.5f);
      bd::TimerScheduler::Get().Once(*this, 0.5f, [this] {
        if (LeftDoor) bd::TweenEngine::Get().Rotate(*LeftDoor, {-28.337f, 0, 180}, 0.5f);
      });
    }
  } else if (name == "RightButton") {
    RemoveSeal("Bule");
    if (RightDoor) {
      tw.Rotate(*RightDoor, {28.33f, -180, 0}, 0.5f);
      bd::TimerScheduler::Get().Once(*this, 0.5f, [this] {
        if (RightDoor) bd::TweenEngine::Get().Rotate(*RightDoor, {28.33f, -180, 180}, 0.5f);
      });
    }
  }
}

// Pushes the next ring of one stack along its own negative z axis, after clearing the drag that
// would hold it back. Any colorType other than "Bule" means red.
void Level10Controller::RemoveSeal(const std::string& colorType) {
  const bool blue = colorType == "Bule";
  auto& rings = blue ? BuleSwimRings : RedSwimRings;
  int& next = blue ? buleNum : redNum;
  if (next < static_cast<int>(rings.size()) && rings[next])
    if (auto* rb = rings[next]->GetComponent<bd::Rigidbody>()) {
      rb->drag = 0;
      rb->AddRelativeForce(bd::Vec3{0, 0, 1} * (blue ? -300.0f : -400.0f));
    }
  // Capped at the stack's size, so repeated pushes of the last ring don't raise it: with three
  // rings, presses give 1, 2, 3, 3.
  if (blue) blueReleased = std::max(blueReleased, std::min(next + 1, int(rings.size())));
  // From the fifth press on, the last ring of the stack is pushed again.
  if (++next == 4) next = 3;
}

// ---- CheckController ----------------------------------------------------------------------------

void CheckController::OpenBlueCollider() {
  if (buleColliderNum > 1) return;
  if (buleColliderNum < static_cast<int>(BulePoints.size()) && BulePoints[buleColliderNum])
    if (auto* c = BulePoints[buleColliderNum]->object()->GetComponent<bd::Collider>())
      c->SetEnabled(true);
  ++buleColliderNum;
}

void CheckController::OpenRedCollider() {
  if (redColliderNum > 1) return;
  if (redColliderNum < static_cast<int>(RedPoints.size()) && RedPoints[redColliderNum])
    if (auto* c = RedPoints[redColliderNum]->object()->GetComponent<bd::Collider>())
      c->SetEnabled(true);
  ++redColliderNum;
}

// Snaps the ring to its slot, then makes it heavy and strongly damped so that later rings hardly
// shift it.
void CheckController::Park(bd::Object& ring, const bd::Transform& slot) {
  ring.transform().SetPosition(slot.position());
  if (auto* rb = ring.GetComponent<bd::Rigidbody>()) {
    rb->drag = 100;
    rb->mass = 100;
  }
}

void CheckController::BlueRotateSelf(bd::Object& ring) {
  if (BlueNum > 1) return;  // the blue chute parks two rings; the end point parks the third
  if (BlueNum < static_cast<int>(BulePointRings.size()) && BulePointRings[BlueNum])
    Park(ring, *BulePointRings[BlueNum]);
  ++BlueNum;
}

// Rings beyond the last red slot stay where they are but still advance the count.
void CheckController::RedRotateSelf(bd::Object& ring) {
  if (RedNum < static_cast<int>(RedPointRings.size()) && RedPointRings[RedNum])
    Park(ring, *RedPointRings[RedNum]);
  ++RedNum;
}

// Takes all box colliders of the third blue point, as that object may carry more than one. Calling
// it again changes nothing.
void CheckController::OpenEndCollider() {
  if (BulePoints.size() < 3 || !BulePoints[2]) return;
  for (auto* box : BulePoints[2]->object()->GetComponents<bd::BoxCollider>()) box->SetEnabled(true);
}

// ---- Level10CheckPoint
// ----------------------------------------------------------------------------

void Level10CheckPoint::Start() {
  const bd::Object* parent = object()->parent();
  // The side comes from the parent's name alone: any parent but "BulePoints", or none, makes a red
  // point.
  ringColor = parent && parent->name() == "BulePoints" ? RingColor::Blue : RingColor::Red;
  Level10Controller::isPlay = true;
}

// Catches a ring once it has passed right through. The point opens its successor, turns solid so
// it no longer acts as a trigger, and parks the ring. The counters are shared by all points, while
// the slot lists belong to each.
void Level10CheckPoint::OnTriggerExit(bd::Collider& other) {
  bd::Object& ring = *other.object();
  if (ringColor == RingColor::Red) {
    Obj = &ring;
    OpenRedCollider();
    if (auto* own = object()->GetComponent<bd::Collider>()) own->isTrigger = false;
    RedRotateSelf(ring);
    if (ring.CompareTag("Red")) {
      // Both lists store whether the ring suits this side, not its colour, so HasWrong looks for a
      // false in either.
      IsRed.push_back(true);
    } else if (ring.CompareTag("Blue")) {
      IsRed.push_back(false);
      bd::Log("红色的错误");
    }
  } else {
    Obj = &ring;
    OpenBlueCollider();
    BlueRotateSelf(ring);
    if (object()->name() != "EndPoint") {
      if (auto* own = object()->GetComponent<bd::Collider>()) own->isTrigger = false;
    } else {
      // Remembered for LateUpdate, which parks this ring in the third slot when it settles the
      // result.
      LastObj = &ring;
      bd::Log("碰撞" + ring.name());
      auto colliders = object()->GetComponents<bd::Collider>();
      for (size_t i = 0; i < colliders.size() && i < 2; ++i) colliders[i]->isTrigger = false;
    }
    if (ring.CompareTag("Blue")) {
      IsBlue.push_back(true);
    } else if (ring.CompareTag("Red")) {
      IsBlue.push_back(false);
      bd::Log("蓝色的错误");
    }
  }
  // Counts untagged objects too, though they enter neither list.
  ++num;
}

bool Level10CheckPoint::HasWrong() const {
  for (bool b : IsBlue)
    if (!b) return true;
  for (bool b : IsRed)
    if (!b) return true;
  return false;
}

void Level10CheckPoint::BlueEndSelf(bd::Object& ring) {
  if (BulePointRings.size() > 2 && BulePointRings[2]) Park(ring, *BulePointRings[2]);
}

// Also reached from Level10Controller::Update when no pass is left. Clearing isPlay stops the
// buttons and every point's LateUpdate, so the loss is reported once.
void Level10CheckPoint::Fail() {
  if (Cry) Cry->SetActive(true);
  VibratorManager::Trigger(3);
  LevelEnd::Over("Level 10");
  bd::Log("失败");
  Level10Controller::isPlay = false;
}

void Level10CheckPoint::LateUpdate() {
  if (!Level10Controller::isPlay) return;
  // Four rings open the gate and a wrong one among them loses at once. This repeats each frame
  // while the count stays at four.
  if (num == 4) {
    OpenEndCollider();
    // Six is accepted beside five because two rings can be counted before this check runs.
    if (HasWrong()) Fail();
  } else if ((num == 5 || num == 6) && object()->name() == "EndPoint") {
    if (HasWrong()) {
      if (LastObj) BlueEndSelf(*LastObj);
      Fail();
      return;
    }
    bd::Log("检测" + (LastObj ? LastObj->name() : std::string()));
    if (LastObj) BlueEndSelf(*LastObj);
    VibratorManager::Trigger(3);
    if (Happy) Happy->SetActive(true);
    LevelEnd::Pass("Level 10");
    Level10Controller::isPlay = false;
  }
}

// Switches off its object's colliders on waking, so a point carrying this counts nothing until one
// of the Open methods enables it.
void Level10ColliderOff::Awake() {
  for (auto* c : object()->GetComponents<bd::Collider>()) c->SetEnabled(false);
}

void RegisterLevel10() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<Level10Controller>("Level10Controller")
      .Field("CM1", &Level10Controller::CM1)
      .Field("CM2", &Level10Controller::CM2)
      .Field("LeftDoor", &Level10Controller::LeftDoor)
      .Field("RightDoor", &Level10Controller::RightDoor)
      .Field("BuleSwimRing", &Level10Controller::BuleSwimRing)
      .Field("RedSwimRing", &Level10Controller::RedSwimRing)
      .Field("levelItem", &Level10Controller::levelItem)
      .Field("spentGrace", &Level10Controller::spentGrace);
  r.Register<CheckController>("CheckController")
      .Field("BulePoints", &CheckController::BulePoints)
      .Field("RedPoints", &CheckController::RedPoints)
      .Field("BulePointRings", &CheckController::BulePointRings)
      .Field("RedPointRings", &CheckController::RedPointRings);
  // Inherits brings in the point and slot lists registered for CheckController, which the check
  // point's own handlers index.
  r.Register<Level10CheckPoint>("Level10CheckPoint")
      .Inherits<CheckController>()
      .Field("Happy", &Level10CheckPoint::Happy)
      .Field("Cry", &Level10CheckPoint::Cry);
  r.Register<Level10ColliderOff>("Level10ColliderOff");
}
