/*
 * Holding the finger raises CarSpeed, which is handed to the cart's spline follower each frame,
 * and Car reads the same CarSpeed to tell a moving cart from a standing one. A towel entering the
 * trigger becomes a piece under Container, whose child count decides the pass and also sets how
 * far FollowCamera backs off. Running into a visitor throws that load and ends the level. The
 * static isPlay joins the two halves: Start sets it, a pass or a hit clears it, and from then on
 * the cart stands and its triggers do nothing.
 */
#include "game/levels/level11/level11_controller.h"

#include <algorithm>

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

// ---- Towel ------------------------------------------------------------------------------------

void Towel::Awake() {
  object()->SetTag("Towel");
}

// ---- CarController ----------------------------------------------------------------------------

void CarController::Start() {
  // The flag is static, so after a pass or a hit it is still false when the next cart starts;
  // without this line a replay would never move.
  isPlay = true;
  Controller = &transform();
}

void CarController::SetFollowerSpeed(float s) {
  if (auto* f = object()->GetComponent<bd::SplineFollower>()) f->speed = s;
}

// The cart ignores the game state and UI under the finger: the press that starts the level also
// starts the cart, and a press held over a button drives it too.
void CarController::Update() {
  // A pass or hit only clears isPlay; the follower itself is stopped here, in the next Update.
  // CarSpeed keeps its last value, which is why the triggers test isPlay before they ask IsMoving.
  if (!isPlay) {
    SetFollowerSpeed(0);
    return;
  }
  bd::Input& in = engine()->input();
  if (in.GetMouseButton(0)) {
    // Scaling by the frame time keeps the ramp the same at any frame rate: a 0.02 s frame adds
    // 0.2, and the top speed of 8 is reached after 0.8 s of holding.
    CarSpeed = std::min(CarSpeed + kAcceleration * engine()->clock().deltaTime(), kTopSpeed);
    SetFollowerSpeed(CarSpeed);
  } else if (in.GetMouseButtonUp(0)) {
    // Release stops the cart at once instead of coasting, so the next press ramps up from zero
    // again.
    CarSpeed = 0;
    SetFollowerSpeed(0);
  }
}

// ---- Car --------------------------------------------------------------------------------------

void Car::OnTriggerEnter(bd::Collider& other) {
  // Once the level is decided the cart is parked for good; visitors who still walk into it, or a
  // towel met in the same step, must not end the level a second time.
  if (!CarController::isPlay || LevelEnd::HasEnded()) return;
  // Towels are taken whether or not the cart moves; only the visitor branch asks for speed.
  bd::Object* o = other.object();
  if (o->CompareTag("Towel")) {
    if (auto* towel = o->GetComponent<Towel>()) PickUp(*towel);
  } else if (o->CompareTag("People") && IsMoving()) {
    HitVisitor(*o);
  }
}

// Catches the visitor whose entry was ignored because the cart stood: once a press lifts CarSpeed
// above 0, the next stay event counts as the hit. HitVisitor clears isPlay, so the stay events
// that follow return here.
void Car::OnTriggerStay(bd::Collider& other) {
  if (!CarController::isPlay || !IsMoving()) return;
  bd::Object* o = other.object();
  if (o->CompareTag("People")) HitVisitor(*o);
}

// CarController has to sit on the same object as this trigger; without it the cart counts as
// standing and no visitor is ever hit.
bool Car::IsMoving() const {
  const CarController* c = object()->GetComponent<CarController>();
  return c && c->CarSpeed > 0;
}

// The order matters: LoadObj leaves the new piece in obj, GetPoint places it, and only then are
// the children counted, so the 29th towel passes the level as it lands. Pieces arrive one at a
// time, which lets the test be an exact match. Anything already under Container would count as
// well.
void Car::PickUp(Towel& towel) {
  towel.object()->SetActive(false);
  LoadObj(towel.towelType);
  GetPoint();
  VibratorManager::Trigger(1);
  if (Container && Container->object()->childCount() == kPassCount) {
    LevelEnd::Pass("Level 11");
    VibratorManager::Trigger(3);
    CarController::isPlay = false;
  }
}

// Parenting the clone to Container is what makes it count towards the pass, ride with the cart and
// come off in ThrowLoad. A towelType other than Red or Purple gives a blue piece. The clone is
// switched on explicitly, so a prototype kept inactive still yields a visible piece.
void Car::LoadObj(TowelType towelType) {
  bd::Object* proto = towelType == TowelType::Red      ? Red.get()
                      : towelType == TowelType::Purple ? Purple.get()
                                                       : Blue.get();
  if (!proto || !Container) return;
  bd::Object* clone = engine()->scene().Instantiate(*proto, Container->object());
  clone->SetActive(true);
  obj = clone;
}

// The column grows along world up from Container's position: with heighNum at 0 the first piece
// sits at the base, the fifth at 4 * 0.3 = 1.2 and the 29th at 8.4 above it. The count is raised
// after placing, so it is always the index of the next piece.
void Car::GetPoint() {
  if (!Container) return;
  Height = Container->position() + bd::Vec3{0, kPieceHeight * static_cast<float>(heighNum), 0};
  if (obj) {
    obj->transform().SetPosition(Height);
    obj->transform().SetLocalEulerAngles({0, -86.51f, 0});
  }
  heighNum += 1;
  pointNum = (pointNum + 1) % 3;
}

// The collider may lie above or below the visitor's model and its follower, so both are searched
// for in both directions. Either may be absent: the visitor then keeps its pose or its speed, but
// the level still fails.
void Car::HitVisitor(bd::Object& visitor) {
  auto* animator = visitor.GetComponentInChildren<bd::Animator>();
  if (!animator) animator = visitor.GetComponentInParent<bd::Animator>();
  if (animator) animator->Play("FallFlat");
  auto* follower = visitor.GetComponentInParent<bd::SplineFollower>();
  if (!follower) follower = visitor.GetComponentInChildren<bd::SplineFollower>();
  if (follower) follower->speed = 0;
  ThrowLoad();
  CarController::isPlay = false;
  LevelEnd::Over("Level 11");
  VibratorManager::Trigger(3);
}

// Every piece comes loose: free to fly but not to spin, pushed back off the cart, and blown from
// the world origin.
void Car::ThrowLoad() {
  if (!Container) return;
  for (auto& child : Container->object()->children()) {
    bd::Transform& t = child->transform();
    if (auto* rb = child->GetComponent<bd::Rigidbody>()) {
      // Assigning replaces the whole set of constraints, which releases any position axes the
      // piece had locked while stacked.
      rb->constraints = bd::kFreezeRotation;
      rb->AddExplosionForce(100, {0, 0, 0}, 0.2f);
    }
    // Each piece draws its own distance, so the column scatters instead of sliding off as a block:
    // a piece at local z 0 that draws 4 ends at 4 after half a second.
    const float z = t.localPosition().z + bd::Random::Global().Range(3.0f, 5.0f);
    bd::TweenEngine::Get().LocalMoveZ(t, z, 0.5f);
  }
}

// ---- FollowCamera -----------------------------------------------------------------------------

void FollowCamera::Start() {
  if (_cameraTrans) return;
  // The level's own camera, else whichever camera is the main one.
  if (auto* item = object()->GetComponentInParent<LevelItem>(); item && item->mainCamera)
    _cameraTrans = &item->mainCamera->transform();
  else if (bd::Object* cam = engine()->scene().FindWithTag("MainCamera"))
    _cameraTrans = &cam->transform();
}

// Running after the frame's updates lets the camera take the pose the mount has already moved to.
// The distance approaches its target by at most one step and is clamped there: with a target of
// 1.0, a pull of 0.96 and a step of 0.08, it becomes 1.0 and not 1.04, so it never swings around
// the target.
void FollowCamera::LateUpdate() {
  if (!_cameraTrans) return;
  const float pieces = load ? static_cast<float>(load->object()->childCount()) : 0;
  const float want = std::max(0.f, pullBackPerPiece) * pieces;
  const float step = pullSpeed * engine()->clock().deltaTime();
  _pulled = _pulled < want ? std::min(want, _pulled + step) : std::max(want, _pulled - step);
  const bd::Vec3 back = transform().rotation() * bd::Vec3{0, 0, -1};
  _cameraTrans->SetPositionAndRotation(transform().position() + back * _pulled,
                                       transform().rotation());
}

// ---- Level11Controller ------------------------------------------------------------------------

void Level11Controller::Start() {
  GameState::GameWait();
}

void Level11Controller::Update() {
  if (!StartOnFirstTap(engine(), levelItem.get())) return;
  engine()->clock().SetTimeScale(1);
}

// ---- Level11Walker ----------------------------------------------------------------------------

void Level11Walker::Start() {
  if (auto* a = object()->GetComponentInChildren<bd::Animator>()) {
    a->Play(state);
    a->speed = animSpeed;
  }
}

void RegisterLevel11() {
  auto& r = bd::Registry::Get();
  r.Register<Towel>("Towel")
      .Field("towelType", &Towel::towelType)
      .Field("height", &Towel::height)
      .Field("IsPick", &Towel::IsPick);
  r.Register<CarController>("CarController").Field("CarSpeed", &CarController::CarSpeed);
  r.Register<Car>("Car")
      .Field("Container", &Car::Container)
      .Field("Blue", &Car::Blue)
      .Field("Red", &Car::Red)
      .Field("Purple", &Car::Purple)
      .Field("PointA", &Car::PointA)
      .Field("PointB", &Car::PointB)
      .Field("PointC", &Car::PointC)
      .Field("heighNum", &Car::heighNum);
  r.Register<FollowCamera>("FollowCamera")
      .Field("_cameraTrans", &FollowCamera::_cameraTrans)
      .Field("load", &FollowCamera::load)
      .Field("pullBackPerPiece", &FollowCamera::pullBackPerPiece)
      .Field("pullSpeed", &FollowCamera::pullSpeed);
  r.Register<Level11Controller>("Level11Controller")
      .Field("levelItem", &Level11Controller::levelItem);
  r.Register<Level11Walker>("Level11Walker")
      .Field("state", &Level11Walker::state)
      .Field("animSpeed", &Level11Walker::animSpeed);
}
