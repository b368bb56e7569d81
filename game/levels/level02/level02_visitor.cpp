// The beach visitors of Level 2: walking, fetching and drinking a drink, throwing the bottle, and
// falling over when the truck bumps them.
#include <algorithm>
#include <cmath>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/levels/level02/level02_controller.h"

namespace {

// Drops the height, so distances and directions below are measured on the ground. A marker set
// higher or lower than the visitor neither delays his arrival nor tilts his facing.
bd::Vec3 Flat(bd::Vec3 v) {
  v.y = 0;
  return v;
}

// A sphere around the collider's centre that holds its whole shape as the physics sees it; a
// negative value for shapes it does not know (meshes).
float EnclosingRadius(const bd::Collider& c) {
  // Sizes are in the collider's own space, so the world scale is applied here. Spheres and
  // capsules use the largest axis scale, which can make the result too big but not too small, as
  // the pre-check in CheakArea needs.
  const bd::ColliderShape s = c.shape();
  const bd::Vec3 scale = glm::abs(c.transform().lossyScale());
  const float most = std::max({scale.x, scale.y, scale.z});
  switch (s.kind) {
    case bd::ColliderShape::kBox:
      // Half the diagonal: a box of 2 x 1 x 4 at scale 1 gives 0.5 * sqrt(21), about 2.29.
      return 0.5f * glm::length(s.size * scale);
    case bd::ColliderShape::kSphere:
      return s.radius * most;
    case bd::ColliderShape::kCapsule:
      return std::max(s.radius, 0.5f * s.height) * most;
    default:
      return -1;
  }
}

}  // namespace

// ---- VisitorWalk ------------------------------------------------------------------------------

float VisitorWalk::Step(bd::Vec3& position, bd::Quat& rotation, const bd::Vec3& target, float speed,
                        float dt) const {
  // At speed 2 and dt 0.02 a full step is 0.04. Half a metre from the target, with the facing
  // still 60 degrees off after the turn, the step halves to 0.02 and the returned pace is 0.5,
  // which Update hands to the animator.
  const bd::Vec3 d = Flat(target - position);
  const float dist = glm::length(d);
  // Also guards the divisions by dist and by full below. On the target the pose stays as it is.
  if (dist < 1e-4f || speed <= 0 || dt <= 0) return 0;
  const bd::Vec3 toward = d / dist;
  // Closes a share of the remaining angle, not a fixed angle: at turnRate 10 a frame of 0.02 s
  // turns a fifth of what is left.
  rotation = bd::math::Slerp(rotation, bd::math::LookRotation(toward), turnRate * dt);
  const bd::Vec3 forward = bd::math::Normalized(Flat(rotation * bd::math::kForward));
  const float full = speed * dt;
  float step = full;
  // Farther out the full step is taken along the facing even when that points away from the
  // target, so he walks a curve instead of pivoting.
  if (dist < slowRadius) {
    // Near the target a walker facing away turns on the spot, and no step passes the target.
    step *= std::max(0.0f, glm::dot(forward, toward));
    step = std::min(step, dist);
  }
  position += forward * step;
  return step / full;
}

bool VisitorWalk::Arrived(const bd::Vec3& position, const bd::Vec3& target) const {
  return glm::length(Flat(target - position)) < arriveRadius;
}

// ---- BeachMan ---------------------------------------------------------------------------------

BeachMan::BeachMan(const BeachMan& o)
    : bd::Component(o),
      startPoint(o.startPoint),
      waitPoint(o.waitPoint),
      endPoint(o.endPoint),
      throwPoint(o.throwPoint),
      handModel(o.handModel),
      handBone(o.handBone),
      mode(o.mode),
      speed(o.speed),
      walk(o.walk),
      radis(o.radis) {}

// Takes the visitor to his start and looks up the parts the later steps rely on. Without a mode or
// an animator he still walks and drinks, since every use of them is checked.
void BeachMan::Awake() {
  if (startPoint) transform().SetPosition(startPoint->position());
  if (bd::Transform* m = mode.get()) {
    _animator = m->object()->GetComponent<bd::Animator>();
    _girlAnimatorEvent = m->object()->GetComponent<GirlAnimatorEvent>();
  }
  if (bd::Transform* hand = handModel.get()) {
    // Carried in the hand as authored: its local pose is its pose in the hand.
    if (handBone) hand->SetParent(handBone.get(), false);
    // Hidden until TakeDrink has brought a drink to the hand.
    hand->object()->SetActive(false);
  }
  // The standing shape is saved before a fall can lay the capsule down; Up restores these values.
  if (auto* capsule = object()->GetComponent<bd::CapsuleCollider>()) {
    _standCenter = capsule->center;
    _standHeight = capsule->height;
  }
  _isDrinking = false;
}

void BeachMan::Start() {
  SetSpeed(0);
  _players.clear();
  // The list is taken once, so the truck and its colliders must be in the scene by now for
  // CheakArea to notice them.
  for (bd::Object* o : engine()->scene().FindGameObjectsWithTag("Player"))
    for (bd::Collider* c : o->GetComponents<bd::Collider>()) _players.emplace_back(c);
}

void BeachMan::SetSpeed(float v) {
  if (bd::Animator* a = _animator.get()) a->SetFloat("Speed", v);
}

// Walks to waitPoint. Arriving in state Move only stops him, because Update takes a drink in
// MoveToPick alone.
void BeachMan::MoveToStart() {
  _isMoving = true;
  if (waitPoint) targetPos = waitPoint->position();
  state = BeachManState::Move;
}

// Claims a drink and a place at the machine. The promise is released in TakeDrink and the place in
// MoveExit, so a visitor sent here has to run through both or the machine goes on looking busier
// than it is.
void BeachMan::GoToDrink(BeverageMachine* beverageMachine) {
  if (!beverageMachine) return;
  _beverageMachine = beverageMachine;
  beverageMachine->promised += 1;
  beverageMachine->busy += 1;
  // The pickup position is kept beside targetPos. Update compares the two, so arriving at some
  // other target does not take a drink.
  _pickDrinkPos = targetPos = beverageMachine->pickUpPoint
                                  ? beverageMachine->pickUpPoint->position()
                                  : beverageMachine->transform().position();
  state = BeachManState::MoveToPick;
  // A visitor on the sand walks off when he is back on his feet.
  _isMoving = !_isDown && !_gettingUp;
}

bool BeachMan::IsArrive(float radius) const {
  return glm::length(Flat(targetPos - transform().position())) < radius;
}

// Reports whether something tagged "Player" is within radis and writes that object's position to
// pos, which is zero when the answer is no.
bool BeachMan::CheakArea(bd::Vec3& pos) {
  pos = bd::Vec3(0);
  bd::PhysicsWorld* world = bd::PhysicsWorld::Of(engine());
  if (!world) return false;
  const bd::Vec3 at = transform().position();
  // No truck within reach: the physics would find nothing tagged "Player" either.
  const bool near = std::any_of(_players.begin(), _players.end(), [&](const auto& ref) {
    const bd::Collider* c = ref.get();
    if (!c) return false;
    // With radis 1 and an enclosing radius of 1.2 the physics is asked once the collider's centre
    // is within 2.3 m. A shape of unknown size counts as near, which costs a query but misses
    // nothing.
    const float r = EnclosingRadius(*c);
    // A margin well beyond the physics' contact tolerance.
    return r < 0 || glm::length(c->worldCenter() - at) <= radis + r + 0.1f;
  });
  if (!near) return false;
  for (bd::Collider* c : world->OverlapSphere(at, radis)) {
    if (!c->object()->CompareTag("Player")) continue;
    pos = c->object()->transform().position();
    return true;
  }
  return false;
}

// The truck is checked before walking, so a visitor who is hit or lying returns without a step.
// Within reach a lying visitor stays down, a drinking one carries on and any other falls. Out of
// reach Up is tried every frame, and it may refuse while the fall is still playing.
void BeachMan::Update() {
  bd::Vec3 truck;
  if (CheakArea(truck)) {
    if (_isDown) return;
    if (!_isDrinking) {
      VibratorManager::Trigger(2);
      _isDown = true;
      // Widens the reach from the default 1, or from 0.3 after an earlier fall. The truck must
      // back off farther than where it hit him, so he does not flicker between falling and rising
      // at the edge.
      radis = 1.5f;
      PutDown(truck);
      return;
    }
  } else if (_isDown) {
    Up();
    if (_isDown) return;
  }

  const float dt = engine()->clock().deltaTime();
  if (_isMoving) {
    bd::Vec3 p = transform().position();
    bd::Quat q = transform().rotation();
    const float pace = walk.Step(p, q, targetPos, speed, dt);
    transform().SetPositionAndRotation(p, q);
    SetSpeed(pace);
  } else {
    SetSpeed(0);
  }
  // Tested even when he stands still: if the machine was empty on arrival, this tries TakeDrink
  // again on the next frame.
  if (IsArrive(walk.arriveRadius)) {
    _isMoving = false;
    if (state == BeachManState::MoveToPick && glm::length(Flat(targetPos - _pickDrinkPos)) < 0.1f)
      TakeDrink();
  }
}

void BeachMan::TakeDrink() {
  BeverageMachine* machine = _beverageMachine.get();
  Drink* drink = machine ? machine->RemoveTop() : nullptr;
  // The machine refills every half second: he waits at it for the next drink.
  if (!drink) return;
  // Released only once a drink is in hand, so a visitor waiting at an empty machine keeps his
  // claim.
  machine->promised = std::max(0, machine->promised - 1);
  // From here until MoveExit has turned him round, Update does not let the truck knock him over,
  // so the drinking chain is not cut by a fall.
  _isDrinking = true;
  state = BeachManState::Drink;
  state = BeachManState::Idle;
  _drink = drink;
  drink->DisablePhysics();
  if (handModel) drink->object()->SetParent(handModel->object());
  const bd::Vec3 hand = handModel ? handModel->position() : transform().position();
  // The callbacks run later, when the visitor may be gone, so they hold a Ref and check it instead
  // of capturing this.
  bd::Ref<BeachMan> self(this);
  drink->UpdatePos(false, hand, 0.5f, [self] {
    BeachMan* man = self.get();
    if (!man) return;
    // The next visitor is sent 1.2 s after the drink reaches the hand, not when this one has left,
    // so visits overlap. The check matters because calling an empty std::function throws.
    bd::TimerScheduler::Get().Once(*man, 1.2f, [] {
      if (Level2Controller::NextNoneAction) Level2Controller::NextNoneAction();
    });
    if (bd::Transform* hand = man->handModel.get()) {
      hand->object()->SetActive(true);
      const bool coconut = man->_drink && man->_drink->drinkType == Drink::DrinkType::Oocount;
      if (bd::Object* oocount = hand->object()->child(0)) oocount->SetActive(coconut);
      if (bd::Object* orange = hand->object()->child(1)) orange->SetActive(!coconut);
    }
    // The hand model stands in for the real drink from now on; ThrowDrink swaps them back.
    if (Drink* d = man->_drink.get()) d->object()->SetActive(false);
    man->PickDrink([self] {
      if (BeachMan* m = self.get())
        m->MoveExit([self] {
          if (BeachMan* m2 = self.get()) m2->_isDrinking = false;
        });
    });
  });
}

// Plays the drink clip and goes on at its end event, or after 2.5 s (2.2 + 0.3) if none comes. The
// callback follows directly after the throw starts, so he turns to leave while the bottle is still
// in the air.
void BeachMan::PickDrink(std::function<void()> callback) {
  if (bd::Animator* a = _animator.get()) a->SetTrigger("DrinkTrigger");
  bd::Ref<BeachMan> self(this);
  auto done = OnceOrAfter(*this, kDrinkClip + 0.3f, [self, callback = std::move(callback)] {
    BeachMan* man = self.get();
    if (!man) return;
    man->ThrowDrink({});
    if (callback) callback();
  });
  if (GirlAnimatorEvent* ev = _girlAnimatorEvent.get()) ev->RegistorEvent({}, {}, done);
}

void BeachMan::ThrowDrink(std::function<void()> callback) {
  Drink* drink = _drink.get();
  // With nothing to throw or nowhere to throw it the callback still runs, so whoever waits on it
  // is not left hanging.
  if (!drink || !throwPoint) {
    if (callback) callback();
    return;
  }
  // The bottle takes over at the hand model's place in the same call, so the swap does not show as
  // a jump.
  if (handModel) {
    drink->transform().SetPosition(handModel->position());
    handModel->object()->SetActive(false);
  }
  drink->object()->SetActive(true);
  // Moved out of the hand, or it would follow his arm and his walk.
  drink->object()->SetParent(throwPoint->object()->parent());
  drink->UpdateScale(false, bd::Vec3(1.5f), 0.4f);
  drink->DisablePhysics();
  bd::Ref<BeachMan> self(this);
  bd::Ref<Drink> thrown(drink);
  drink->UpdatPosByPath(
      true, 1.5f, throwPoint->position(), 0.4f,
      [self, thrown, callback = std::move(callback)] {
        BeachMan* man = self.get();
        Drink* d = thrown.get();
        // It becomes litter on landing, not before, so it cannot be collected in flight.
        if (man && d) man->SetRubbish(*d);
        if (callback) callback();
      },
      10);
}

// Turns the landed drink into litter on the same object. The body and collider are handed over
// before the physics calls that work on them, and IsPick is set last, once the bottle is free to
// fall.
void BeachMan::SetRubbish(Drink& drink) {
  drink.SetEnabled(false);
  Rubbish* rubbish = drink.object()->AddComponent<Rubbish>();
  rubbish->myRigidBody = drink.myRigidBody;
  rubbish->myCollider = drink.myCollider;
  rubbish->EnablePhysics();
  rubbish->SetRigNotGo();
  rubbish->IsPick = true;
}

void BeachMan::MoveExit(std::function<void()> callback) {
  state = BeachManState::Move;
  // His place is free as soon as he turns to leave, which lets GetRandomBeverageMachine count this
  // machine as less busy before he is off the beach.
  if (BeverageMachine* m = _beverageMachine.get()) m->busy = std::max(0, m->busy - 1);
  if (endPoint) targetPos = endPoint->position();
  const bd::Vec3 d = Flat(targetPos - transform().position());
  bd::Ref<BeachMan> self(this);
  auto walkOff = [self, callback = std::move(callback)] {
    if (BeachMan* man = self.get()) {
      // If he is on the sand or rising he stays put, and the last step of Up sets him walking to
      // the target set here.
      man->_isMoving = !man->_isDown && !man->_gettingUp;
      if (callback) callback();
    }
  };
  // Already at the end point there is no direction to face, and normalizing a zero vector would
  // give a broken rotation.
  if (glm::length(d) < 1e-4f) {
    walkOff();
    return;
  }
  bd::TweenEngine::Get()
      .LocalRotate(transform(), bd::math::LookRotation(glm::normalize(d)), 0.5f)
      .OnComplete(walkOff);
}

void BeachMan::PutDown(bd::Vec3 hit) {
  hitPoint = hit;
  bd::Log(object()->name() + " falls over");
  _isMoving = false;
  _gettingUp = false;
  ++falls;
  const int posture = ++_posture;
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  // Stops a lift left over from an earlier rise, which would work against the sinking started
  // below.
  if (bd::Transform* m = mode.get()) tweens.Kill(*m);
  // Keeps Up from acting until the fall has played out, at the latest after about 1.1 s, however
  // soon the truck leaves.
  _isWaitting = true;
  const bd::Vec3 away = Flat(transform().position() - hit);
  bd::Ref<BeachMan> self(this);
  // Lying, he covers the sand in front of his feet, away from the truck: the truck drives round
  // him, not over him. The footprint is laid once he has turned his back to it.
  auto lie = [self, posture] {
    BeachMan* man = self.get();
    if (!man || man->_posture != posture) return;
    if (auto* capsule = man->object()->GetComponent<bd::CapsuleCollider>()) {
      // Laid along the local z axis: centre 0.8 and height 1.8 cover -0.1 to 1.7 ahead of his
      // feet.
      capsule->direction = 2;
      capsule->center = bd::Vec3(0, 0.25f, 0.8f);
      capsule->height = 1.8f;
    }
  };
  // When both stand on the same spot there is no direction away from the truck, so he lies down
  // facing as he was.
  if (glm::length(away) > 1e-4f)
    tweens.Rotate(transform(), bd::math::LookRotation(glm::normalize(away)), 0.2f).OnComplete(lie);
  else
    lie();
  SetSpeed(0);
  if (bd::Animator* a = _animator.get()) {
    a->SetBool("IsFall", true);
    a->SetTrigger("Hit");
  }
  auto fallen = OnceOrAfter(*this, kFallClip + 0.2f, [self, posture] {
    if (BeachMan* man = self.get(); man && man->_posture == posture) man->_isWaitting = false;
  });
  if (GirlAnimatorEvent* ev = _girlAnimatorEvent.get()) ev->RegistorEvent({}, {}, fallen);
  if (bd::Transform* m = mode.get()) tweens.LocalMoveY(*m, -0.15f, 0.3f);
}

void BeachMan::Up() {
  if (!_isDown || _isWaitting) return;
  // Once up, only a truck that comes right up to him knocks him over again. Set here rather than
  // whenever the truck is out of reach while he lies: a truck that backs off during the fall and
  // comes back still keeps him down.
  radis = 0.3f;
  _isDown = false;
  _gettingUp = true;
  // Makes any callback left from the fall return early, such as one that would lay the capsule
  // down again.
  const int posture = ++_posture;
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  if (bd::Transform* m = mode.get()) tweens.Kill(*m);
  if (bd::Animator* a = _animator.get()) a->SetBool("IsFall", false);
  bd::Ref<BeachMan> self(this);
  auto rise = OnceOrAfter(*this, 0.4f, [self, posture] {
    BeachMan* man = self.get();
    if (!man || man->_posture != posture) return;
    if (bd::Transform* m = man->mode.get()) bd::TweenEngine::Get().LocalMoveY(*m, 0, 0.3f);
  });
  // Ends the rise, at the latest after 2 s (1.6 + 0.4). _isDown is already false by then, so the
  // truck can knock him over again midway; PutDown then raises _posture and both callbacks here do
  // nothing.
  auto stood = OnceOrAfter(*this, kGetUpClip + 0.4f, [self, posture] {
    BeachMan* man = self.get();
    if (!man || man->_posture != posture) return;
    man->_gettingUp = false;
    // He heads for whatever targetPos holds now, including a machine given by GoToDrink while he
    // lay.
    man->_isMoving = true;
    bd::Log(man->object()->name() + " is up again");
    if (auto* capsule = man->object()->GetComponent<bd::CapsuleCollider>()) {
      capsule->direction = 1;
      capsule->center = man->_standCenter;
      capsule->height = man->_standHeight;
    }
  });
  if (GirlAnimatorEvent* ev = _girlAnimatorEvent.get()) ev->RegistorEvent(rise, {}, stood);
}

void RegisterLevel2BeachMan() {
  auto& r = bd::Registry::Get();
  r.Register<BeachMan>("BeachMan")
      .Field("startPoint", &BeachMan::startPoint)
      .Field("waitPoint", &BeachMan::waitPoint)
      .Field("endPoint", &BeachMan::endPoint)
      .Field("throwPoint", &BeachMan::throwPoint)
      .Field("handModel", &BeachMan::handModel)
      .Field("handBone", &BeachMan::handBone)
      .Field("mode", &BeachMan::mode)
      .Field("speed", &BeachMan::speed)
      .Field("radis", &BeachMan::radis)
      .Field("state", &BeachMan::state)
      .Field("falls", &BeachMan::falls);
}
