/*
 * Turns the player's drag into a water jet that frees sleeping girls from two floating boxes and a
 * wooden platform, and passes the level once all of them are angry. WaterPipe aims the hose, casts
 * a ray to find where the stream lands and stretches a trigger volume to that length; what stays
 * in the volume and is tagged "Target" gets wet step by step. A box drifts, counts down and is
 * thrown, while the platform loses board after board and then collapses, and both then hand their
 * girl over to the physics. The controller reads the spraying time still left on these targets for
 * the progress bar, but takes the pass from the girls' mood. Spraying needs the started game
 * state, which the first tap brings about.
 */
#include "game/levels/level03/level03_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

constexpr float kHapticInterval = 0.05f;
constexpr float kBoardTime = 0.5f;  // spraying seconds per board, also in the progress

// Pushes and countdowns run from the trigger area's stay event, so they count physics steps rather
// than frames.
float FixedDt(bd::Component& c) {
  return c.engine()->clock().fixedDeltaTime();
}

// The launch velocity that carries a body from `from` to `to` in `seconds` under gravity.
constexpr float kBoxFlight = 0.8f;  // seconds a thrown box is in the air

// Solves to = from + v * t + g * t * t / 2 for v, so seconds must not be zero. For 4 m across at
// equal height in 0.8 s with gravity 9.81 that is 5 m/s across and about 3.92 m/s up. It allows
// for no drag.
bd::Vec3 Ballistic(bd::Engine* e, const bd::Vec3& from, const bd::Vec3& to, float seconds) {
  bd::PhysicsWorld* w = bd::PhysicsWorld::Of(e);
  const bd::Vec3 g = w ? w->gravity() : bd::Vec3(0, -9.81f, 0);
  return (to - from - 0.5f * g * seconds * seconds) / seconds;
}

}  // namespace

// ---- RunshBox ---------------------------------------------------------------------------------

void RunshBox::Awake() {
  _rigidbody = object()->GetComponent<bd::Rigidbody>();
  // Frozen so that the physics does not fight the position written in Update; KillTimer lifts this
  // for the throw.
  if (bd::Rigidbody* rb = _rigidbody.get()) rb->constraints = bd::kFreezeAll;
  // As a child of the box she rocks and drifts with it until the throw.
  if (Level3GirlAnimatorControl* g = girlAnimatorControl.get()) g->object()->SetParent(object());
  _home = transform().position();
}

void RunshBox::Update() {
  if (_isFinsh) return;
  // The box floats: it rocks on the swell around wherever the spray has pushed it. It is the only
  // writer of its own position until it is thrown.
  _time += engine()->clock().deltaTime();
  // The home x shifts the phase, so boxes at different x do not rock in step. One swing takes
  // about 3 s (2 pi / 2.1).
  const float bob = bobHeight * std::sin(_time * 2.1f + _home.x);
  transform().SetPosition(_home + _drift + bd::Vec3(0, bob, 0));
}

// One step of being wet. The push comes first because the countdown may throw the box, and the
// flight is worked out from where it then stands.
void RunshBox::Rush(const bd::Vec3& dir) {
  PushPostion(dir);
  KillTimer();
}

void RunshBox::PushPostion(const bd::Vec3& dir) {
  if (_isFinsh) return;
  bd::Vec3 flat(dir.x, 0, dir.z);
  // A jet pointing straight down has no sideways direction to normalize. The box then stays put,
  // but its countdown still runs.
  if (glm::length(flat) < 1e-4f) return;
  _drift += glm::normalize(flat) * pushSpeed * FixedDt(*this);
  // Scales the drift back onto the limit and keeps its direction: a drift of 0.6 with a limit of
  // 0.5 is multiplied by about 0.83.
  if (const float d = glm::length(_drift); d > pushLimit) _drift *= pushLimit / d;
  transform().SetPosition(_home + _drift);
  VibratorManager::UpdateTrigger(2, kHapticInterval);
}

void RunshBox::KillTimer() {
  if (_isFinsh) return;
  timer -= FixedDt(*this);
  // The girl takes fright at the first wet step only, well before the box goes.
  if (!_isFear) {
    _isFear = true;
    VibratorManager::UpdateTrigger(3, kHapticInterval);
    if (Level3GirlAnimatorControl* g = girlAnimatorControl.get()) g->ShowFear();
  }
  if (timer >= 0) return;
  // Set before the launch: Update stops writing the position, which would otherwise pull the box
  // back to its home on the next frame.
  _isFinsh = true;
  object()->SetTag("Untagged");  // water on a thrown box does nothing
  // Box and girl leave as bodies of their own: the box flies to its landing point, the girl goes
  // limp and is launched beside it. The physics alone moves them from here.
  const bd::Vec3 land = target ? target->position() : transform().position();
  if (Level3GirlAnimatorControl* g = girlAnimatorControl.get()) {
    // Detached before her body is opened, or she would be dragged along as a child of the flying
    // box.
    g->object()->SetParent(object()->parent());
    if (BodyCenter* b = g->GetBody()) {
      b->OpenAll();
      b->Hurt();
      b->Throw(land + girlLandOffset, 0.7f);
    }
  }
  if (bd::Rigidbody* rb = _rigidbody.get()) {
    // A frozen body would ignore the velocities set next.
    rb->constraints = bd::kFreezeNone;
    // Without a target, land is the box's own position, so it goes straight up and comes down on
    // the spot.
    rb->SetVelocity(Ballistic(engine(), transform().position(), land, kBoxFlight));
    rb->SetAngularVelocity({1.5f, 0, 2.5f});
    // Drag comes on only when the flight time is over, since Ballistic reckons without it and the
    // box would fall short.
    bd::TimerScheduler::Get().Once(*this, kBoxFlight,
                                   [body = bd::Ref<bd::Rigidbody>(rb), d = landDrag] {
                                     if (!body) return;
                                     body->drag = d;
                                     body->angularDrag = d;
                                   });
  }
}

// ---- WoodenPlatform ---------------------------------------------------------------------------

void WoodenPlatform::Awake() {
  woodModes.clear();
  _dicTargetWood.clear();
  if (bd::Transform* shown = woodModesTran.get()) {
    bd::Object* loose = targetTran ? targetTran->object() : nullptr;
    // Fixed boards and loose copies are paired by child index here but looked up by name in
    // ShowRealWood, so each copy needs the same name as its board, and no two boards may share
    // one. The copies stay hidden until their board goes.
    for (int i = 0; i < shown->object()->childCount(); ++i) {
      bd::Object* board = shown->object()->child(i);
      woodModes.emplace_back(board);
      board->SetActive(true);
      if (loose && i < loose->childCount()) {
        bd::Object* copy = loose->child(i);
        _dicTargetWood[copy->name()] = copy;
        copy->SetActive(false);
      }
    }
  }
  // The number of boards at the start, kept as the base for the shaking; killWoods itself shrinks.
  count = static_cast<int>(killWoods.size());
}

void WoodenPlatform::Update() {
  if (engine()->input().GetKeyDown("a")) RemoveBoard({}, {});
}

// Counts only the boards the spray has yet to knock off. Others in woodModes stay up until the
// collapse.
int WoodenPlatform::BoardsLeft() const {
  return static_cast<int>(killWoods.size());
}

// Each call knocks off the first board left in killWoods and runs removeAction. The call after the
// last board starts the collapse instead, and callBack runs when that ends. With three boards the
// fourth call brings the platform down, and later calls do nothing.
void WoodenPlatform::RemoveBoard(std::function<void()> removeAction,
                                 std::function<void()> callBack) {
  if (isFall) return;
  bd::Animator* a = animator.get();
  if (!killWoods.empty()) {
    bd::Ref<bd::Object> board = killWoods.front();
    killWoods.erase(killWoods.begin());
    if (board) ShowRealWood(board.get());
    VibratorManager::Trigger(3);
    // The platform shakes harder the more boards it has lost.
    const int left = static_cast<int>(killWoods.size());
    // With 4 boards at the start and 1 left this is 1 + 0.5 * 3 / 4 = 1.375, and it reaches 1.5
    // when the last one goes. The max keeps the division from meeting zero.
    shakingspeed =
        1 + 0.5f * static_cast<float>(count - left) / static_cast<float>(std::max(1, count));
    if (a) {
      a->SetFloat("RemoveBoard", shakingspeed - 1);
      a->speed = shakingspeed;
    }
    if (removeAction) removeAction();
    return;
  }
  VibratorManager::Trigger(4);
  // Set before any board drops, because ShowRealWood pushes more gently during the collapse.
  isFall = true;
  shakingspeed = 1.2f;
  // The collapse clip's end event drops the boards still standing and the chair; should the
  // event never come, the fallback does it once the clip would have ended.
  auto drop = OnceOrAfter(*this, collapseFallback, [this, callBack = std::move(callBack)] {
    // Boards knocked off earlier were deactivated by ShowRealWood, so this drops just the ones
    // still standing.
    for (auto& b : woodModes)
      if (b && b->activeSelf()) ShowRealWood(b.get());
    if (callBack) callBack();
  });
  if (a) {
    a->SetFloat("RemoveBoard", 1.2f);
    a->speed = shakingspeed;
    if (auto* ev = a->object()->GetComponent<GirlAnimatorEvent>()) ev->RegistorEvent({}, {}, drop);
  }
}

// Swaps a fixed board for its loose copy in the same pose and sends the copy flying. The board is
// hidden even when it has no copy; it then simply disappears.
void WoodenPlatform::ShowRealWood(bd::Object* target) {
  if (!target) return;
  const bd::Vec3 at = target->transform().position();
  const bd::Quat turn = target->transform().rotation();
  target->SetActive(false);
  auto it = _dicTargetWood.find(target->name());
  if (it == _dicTargetWood.end() || !it->second) return;
  bd::Object* copy = it->second.get();
  copy->transform().SetPositionAndRotation(at, turn);
  copy->SetActive(true);
  if (auto* rb = copy->GetComponent<bd::Rigidbody>()) {
    // Knocked off: away from the platform's middle and up, with a tumble.
    bd::Vec3 out = at - transform().position();
    out.y = 0;
    // A board right above or below the platform's origin has no outward direction, so it goes
    // along z.
    out = glm::length(out) > 1e-3f ? glm::normalize(out) : bd::Vec3(0, 0, 1);
    const float push = isFall ? 0.3f * boardPush : boardPush;
    // With boardPush 2 a board knocked off leaves at 2 outward and 1.6 upward; during the collapse
    // it is 0.6 and 0.48.
    rb->SetVelocity(out * push + bd::Vec3(0, push * 0.8f, 0));
    // The axis (out.z, 0, -out.x) lies level and square to the flight, so the board tips over in
    // the direction it flies; the 1 adds a little spin about the vertical.
    rb->SetAngularVelocity({out.z * 4, 1, -out.x * 4});
  }
}

// ---- RunshWoodenPlatform ----------------------------------------------------------------------

void RunshWoodenPlatform::Awake() {
  _woodenPlatform = object()->GetComponent<WoodenPlatform>();
  // The girl and her chair hang under shakeRoot, so they move with the shaking platform. The chair
  // is frozen until FallDown lets it go.
  bd::Object* root = shakeRoot ? shakeRoot->object() : nullptr;
  if (Level3GirlAnimatorControl* g = girlAnimatorControl.get(); g && root)
    g->object()->SetParent(root);
  if (bd::Rigidbody* chair = layChair.get()) {
    if (root) chair->object()->SetParent(root);
    chair->constraints = bd::kFreezeAll;
  }
}

// One step of water on the platform. It ignores water once the collapse has begun.
void RunshWoodenPlatform::Runsh() {
  WoodenPlatform* wp = _woodenPlatform.get();
  if (!wp || wp->IsFall()) return;
  SetFear();  // she wakes at the first splash, before any board goes
  VibratorManager::UpdateTrigger(2, kHapticInterval);
  timer -= FixedDt(*this);
  if (timer > 0) return;
  // The first board waits for the timer set in the template, later ones for kBoardTime each. With
  // three boards the collapse starts 1.5 s of spraying after the first one goes.
  timer = kBoardTime;
  wp->RemoveBoard([this] { SetFear(); }, [this] { FallDown(); });
}

void RunshWoodenPlatform::SetFear() {
  if (_isFear) return;
  _isFear = true;
  if (Level3GirlAnimatorControl* g = girlAnimatorControl.get()) g->ShowFear();
}

// Runs when the collapse has ended. The platform's collider is switched off first so it is not in
// the way of what falls, then girl and chair are moved out from under the shaking root before
// their bodies are freed.
void RunshWoodenPlatform::FallDown() {
  if (_isOver) return;
  _isOver = true;
  if (auto* c = object()->GetComponent<bd::Collider>()) c->SetEnabled(false);
  bd::Object* parent = object()->parent();
  if (Level3GirlAnimatorControl* g = girlAnimatorControl.get()) {
    g->object()->SetParent(parent);
    if (BodyCenter* b = g->GetBody()) {
      b->OpenAll();
      b->Hurt();
    }
  }
  if (bd::Rigidbody* chair = layChair.get()) {
    chair->object()->SetParent(parent);
    chair->constraints = bd::kFreezeNone;
    // A kick upward, so the chair jumps off instead of just dropping.
    chair->AddForce(bd::Vec3(0, 10, 0), bd::ForceMode::kImpulse);
  }
  // The girl gets up by herself once she has landed; this only marks the end of the platform.
  bd::TimerScheduler::Get().Once(*this, 1.2f, [] { bd::Log("Over"); });
}

// ---- WaterPipe --------------------------------------------------------------------------------

void WaterPipe::Start() {
  sliderAction = [this](bd::Vec2 d) { RotatePipe(d); };
  if (TriggerEventArea* area = triggerEventArea.get())
    _stayId = area->stayEvent.Add([this](bd::Collider& c) { OnStay(c); });
  // The template's own joint angles serve as a base that curAngle is added to. They must be read
  // before RotateX and RotateY run below, since those overwrite them.
  if (transX) _baseX = transX->localEulerAngles();
  if (transY) _baseY = transY->localEulerAngles();
  _reach = sprayLength;
  ShowWater(false);
  HitEffect(false);
  // Turning by zero puts the starting curAngle on the joints.
  RotateX(0);
  RotateY(0);
}

void WaterPipe::OnDisable() {
  // Both callbacks capture this, so they are dropped here. The id is zeroed as well, so a second
  // call removes nothing.
  sliderAction = nullptr;
  if (TriggerEventArea* area = triggerEventArea.get(); area && _stayId)
    area->stayEvent.Remove(_stayId);
  _stayId = 0;
}

void WaterPipe::ShowWater(bool show) {
  // RotatePipe calls this every frame; without the check the effect would be restarted each time.
  if (show == _waterShown) return;
  _waterShown = show;
  if (bd::ParticleEffect* w = waterEffect.get()) {
    if (show)
      w->Play();
    else
      w->Stop();  // the drops in the air still fall
  }
}

void WaterPipe::Update() {
  bd::Input& in = engine()->input();
  // Comes ahead of the state check below, which returns as long as the level has not started.
  StartOnFirstTap(engine(), levelItem.get());
  // The spray may still be on when the level passes. It is switched off once, since _waterShown is
  // false afterwards.
  if (GameState::IsStatePass() && _waterShown) {
    HitEffect(false);
    ShowWater(false);
  }
  if (!GameState::IsStateStart()) return;
  // Asking the UI is a ray through the canvas: only on the press that may start a spray.
  if (in.GetMouseButtonDown(0) && !(levelItem && levelItem->IsRaycastUI())) {
    isDown = true;
    // The drag is measured from here, so the press itself turns nothing.
    _downPos = in.mousePosition();
  }
  bd::Vec2 drag(0, 0);
  if (in.GetMouseButtonUp(0)) {
    isDown = false;
  } else if (isDown) {
    VibratorManager::UpdateTrigger(1, kHapticInterval);
    // Pixels to canvas units, so a drag across the screen turns the hose as far everywhere.
    const bd::Vec2 screen = engine()->screenSize();
    const bd::Vec2 pos = in.mousePosition();
    // On a screen 1500 pixels wide, a move of 30 pixels is 15 canvas units.
    drag = (pos - _downPos) *
           bd::Vec2(750.f / std::max(1.f, screen.x), 1334.f / std::max(1.f, screen.y));
    if (glm::length(drag) < 0.02f) drag = bd::Vec2(0, 0);
    _downPos = pos;
  }
  // Called with a zero drag too, since RotatePipe also switches the water and looks anew for what
  // the stream hits.
  if (sliderAction) sliderAction(drag);
}

// Turns first, so the ray in HitEffect follows this frame's aim.
void WaterPipe::RotatePipe(bd::Vec2 dir) {
  RotateX(dir.x * speed.x);
  RotateY(dir.y * speed.y);
  ShowWater(isDown);
  HitEffect(isDown);
}

void WaterPipe::RotateX(float value) {
  // Clamped to the limits; a hose already past one (set so in the template) may only come back.
  const float lo = std::min(limitAngleX.x, curAngle.x), hi = std::max(limitAngleX.y, curAngle.x);
  // With limits -30 to 30 and a start at 40, hi is 40: adding 5 stays at 40, while taking 5 off
  // gives 35, and 35 is then the new upper end.
  curAngle.x = std::clamp(curAngle.x + value, lo, hi);
  if (transX) transX->SetLocalEulerAngles(_baseX + bd::Vec3(0, curAngle.x, 0));
}

// The same rule for the second joint, which turns about its x axis instead of y.
void WaterPipe::RotateY(float value) {
  const float lo = std::min(limitAngleY.x, curAngle.y), hi = std::max(limitAngleY.y, curAngle.y);
  curAngle.y = std::clamp(curAngle.y + value, lo, hi);
  if (transY) transY->SetLocalEulerAngles(_baseY + bd::Vec3(curAngle.y, 0, 0));
}

// Finds where the stream lands and fits the splash, the drops and the wetting volume to it. When
// off, or when nothing is hit, the reach goes back to the full sprayLength.
void WaterPipe::HitEffect(bool isShow) {
  bd::ParticleEffect* splash = hitEffect.get();
  bd::RaycastHit hit;
  bool landed = false;
  if (isShow && rayPoint) {
    bd::PhysicsWorld* w = bd::PhysicsWorld::Of(engine());
    // The ray meets every layer but "Default". Triggers are ignored, so the hose's own volume
    // cannot stop it.
    const unsigned mask = ~(1u << bd::Layers::NameToLayer("Default"));
    landed = w && w->Raycast(rayPoint->position(), rayPoint->forward(), &hit, sprayLength, mask,
                             bd::QueryTriggers::kIgnore);
  }
  _reach = landed ? hit.distance : sprayLength;
  if (splash) {
    if (landed) {
      // Lays the splash flat on the surface with its up along the normal. A stream hitting square
      // on gives a zero cross product, so a fixed side axis takes its place.
      bd::Vec3 side = glm::cross(hit.normal, rayPoint->forward());
      if (glm::length(side) < 1e-3f) side = bd::Vec3(1, 0, 0);
      splash->transform().SetPositionAndRotation(
          hit.point,
          bd::math::LookRotation(glm::normalize(glm::cross(side, hit.normal)), hit.normal));
      // Started only when the stream begins to land, not on every frame it stays on something.
      if (!_hitShown) splash->Play();
    } else if (_hitShown) {
      splash->Stop();
    }
  }
  _hitShown = landed;
  // The stream ends where it lands, and so does the volume that wets what it reaches.
  if (bd::ParticleEffect* wfx = waterEffect.get()) {
    auto& s = wfx->settings();
    // Drops live just long enough to cover the reach: start speeds of 8 to 12 average 10, so a
    // reach of 5 gives 0.5 s. The floor of 1 avoids dividing by zero.
    const float v = std::max(1.f, 0.5f * (s.startSpeed.min + s.startSpeed.max));
    s.lifetime = bd::FloatRange(_reach / v);
  }
  if (TriggerEventArea* area = triggerEventArea.get())
    if (auto* box = area->object()->GetComponent<bd::BoxCollider>()) {
      // Reaches 0.4 past the landing point, so the volume overlaps the thing that was hit instead
      // of ending at its surface.
      const float length = _reach + 0.4f;
      // Changes under 5 cm are skipped, so the collider is not resized for every small shift. Its
      // centre sits at half the length, which keeps the near end at the hose.
      if (std::abs(box->size.z - length) > 0.05f) {
        box->size.z = length;
        box->center.z = length * 0.5f;
      }
    }
}

// The volume stays in place between sprays, so contact counts only while the button is held and
// the water runs.
void WaterPipe::OnStay(bd::Collider& collider) {
  if (isDown && _waterShown) RunshBoxToTarget(collider);
}

void WaterPipe::RunshBoxToTarget(bd::Collider& collider) {
  bd::Object* o = collider.object();
  // The tag also shuts out a box that has been thrown, because KillTimer clears it.
  if (!o->CompareTag("Target") || !rayPoint) return;
  if (auto* box = o->GetComponent<RunshBox>()) box->Rush(rayPoint->forward());
  if (auto* platform = o->GetComponent<RunshWoodenPlatform>()) platform->Runsh();
}

// ---- Level3GameController ---------------------------------------------------------------------

float Level3GameController::RunTime() const {
  // Seconds of spraying still needed. Boxes with 2 and 1.5 s left and four boards make 5.5. A
  // thrown box ends slightly below zero and counts as nothing, as does a missing target.
  float t = 0;
  for (const RunshBox* b : {runshBox1.get(), runshBox2.get()})
    if (b) t += std::max(0.f, b->timer);
  if (const WoodenPlatform* p = woodenPlatform.get())
    t += kBoardTime * static_cast<float>(p->BoardsLeft());
  return t;
}

float Level3GameController::Progress() const {
  // With nothing to spray the bar counts as full, and the division below is avoided.
  if (targetTime <= 0) return 1;
  // With 5.5 s at the start and 2.2 left this gives 0.6.
  return std::clamp((targetTime - runTime) / targetTime, 0.f, 1.f);
}

void Level3GameController::Start() {
  GameState::GameWait();
  IsPass = false;
  // Taken before any spraying, as the full amount Progress measures against.
  targetTime = runTime = RunTime();
  if (ProgressSlideUI* bar = progressSlideUi.get()) bar->UpdateProgress(0);
}

void Level3GameController::Update() {
  if (!GameState::IsStateStart() || IsPass) return;
  runTime = RunTime();
  ProgressSlideUI* bar = progressSlideUi.get();
  // Null entries count as angry, and an empty list does too, so either cannot hold up the pass.
  const bool allAngry = std::all_of(girlAnimatorControls.begin(), girlAnimatorControls.end(),
                                    [](const auto& g) { return !g || g->IsAngle; });
  if (!allAngry) {
    // The bar can be full before the level passes, as the girls may still need to land and get
    // angry.
    if (bar) bar->UpdateProgress(Progress());
    return;
  }
  // Set before the bar starts filling, so the pass is set up once and not on every frame of the
  // wait.
  IsPass = true;
  // The pass waits for the bar to fill; a fill cut short still passes once it would have ended.
  auto pass = OnceOrAfter(*this, 0.5f, [] { LevelEnd::Pass("Level3GameController"); });
  if (bar)
    bar->UpdateProgress(1, pass);
  else
    pass();
}

// ---- Registration -----------------------------------------------------------------------------

void RegisterLevel3() {
  auto& r = bd::Registry::Get();
  r.Register<Level3MoodTip>("Level3MoodTip")
      .Field("target", &Level3MoodTip::target)
      .Field("img", &Level3MoodTip::img)
      .Field("offset", &Level3MoodTip::offset)
      .Field("topGap", &Level3MoodTip::topGap)
      .Field("sideStep", &Level3MoodTip::sideStep);
  r.Register<BodyReceivingComponent>("BodyReceivingComponent");
  r.Register<BodyCenter>("BodyCenter")
      .Field("puppet", &BodyCenter::puppet)
      .Field("dummy", &BodyCenter::dummy)
      .Field("bip002Pelvis", &BodyCenter::bip002Pelvis)
      .Field("frozenSolid", &BodyCenter::frozenSolid);
  r.Register<Level3GirlAnimatorControl>("Level3GirlAnimatorControl")
      .Field("myAnimator", &Level3GirlAnimatorControl::myAnimator)
      .Field("head", &Level3GirlAnimatorControl::head)
      .Field("sleepParticle", &Level3GirlAnimatorControl::sleepParticle)
      .Field("sadEffect", &Level3GirlAnimatorControl::sadEffect)
      .Field("angleEffect", &Level3GirlAnimatorControl::angleEffect)
      .Field("moodTip", &Level3GirlAnimatorControl::moodTip)
      .Field("lyingState", &Level3GirlAnimatorControl::lyingState);
  r.Register<RunshBox>("RunshBox")
      .Field("girlAnimatorControl", &RunshBox::girlAnimatorControl)
      .Field("timer", &RunshBox::timer)
      .Field("target", &RunshBox::target)
      .Field("girlLandOffset", &RunshBox::girlLandOffset)
      .Field("landDrag", &RunshBox::landDrag)
      .Field("pushSpeed", &RunshBox::pushSpeed)
      .Field("pushLimit", &RunshBox::pushLimit)
      .Field("bobHeight", &RunshBox::bobHeight);
  r.Register<WoodenPlatform>("WoodenPlatform")
      .Field("woodModesTran", &WoodenPlatform::woodModesTran)
      .Field("targetTran", &WoodenPlatform::targetTran)
      .Field("killWoods", &WoodenPlatform::killWoods)
      .Field("animator", &WoodenPlatform::animator)
      .Field("collapseFallback", &WoodenPlatform::collapseFallback)
      .Field("boardPush", &WoodenPlatform::boardPush);
  r.Register<RunshWoodenPlatform>("RunshWoodenPlatform")
      .Field("girlAnimatorControl", &RunshWoodenPlatform::girlAnimatorControl)
      .Field("layChair", &RunshWoodenPlatform::layChair)
      .Field("shakeRoot", &RunshWoodenPlatform::shakeRoot)
      .Field("timer", &RunshWoodenPlatform::timer);
  r.Register<WaterPipe>("WaterPipe")
      .Field("transX", &WaterPipe::transX)
      .Field("transY", &WaterPipe::transY)
      .Field("rayPoint", &WaterPipe::rayPoint)
      .Field("waterEffect", &WaterPipe::waterEffect)
      .Field("hitEffect", &WaterPipe::hitEffect)
      .Field("triggerEventArea", &WaterPipe::triggerEventArea)
      .Field("levelItem", &WaterPipe::levelItem)
      .Field("limitAngleX", &WaterPipe::limitAngleX)
      .Field("limitAngleY", &WaterPipe::limitAngleY)
      .Field("curAngle", &WaterPipe::curAngle)
      .Field("speed", &WaterPipe::speed)
      .Field("sprayLength", &WaterPipe::sprayLength);
  // The pass waits for just the girls listed in girlAnimatorControls, while the two boxes and the
  // platform feed only the bar. A girl left out of the list would not be waited for.
  r.Register<Level3GameController>("Level3GameController")
      .Field("girlAnimatorControls", &Level3GameController::girlAnimatorControls)
      .Field("progressSlideUi", &Level3GameController::progressSlideUi)
      .Field("runshBox1", &Level3GameController::runshBox1)
      .Field("runshBox2", &Level3GameController::runshBox2)
      .Field("woodenPlatform", &Level3GameController::woodenPlatform);
}
