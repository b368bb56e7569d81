/*
 * Turns finger drags into a hand gliding over the sand, raises the sand beneath it, and ends the
 * level once enough has risen. Each frame SandHand casts its ray, brushes the sculpture, and then
 * has MoveInPlane sample the pointer and move its target. Level4Controller never talks to the
 * brush: it polls the sculpture's progress and isFish, drives the bar from them and runs the
 * ending once. Pointer steering and brushing work only while the game state is started and the
 * hand is open.
 */
#include "game/levels/level04/level04_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_vibrator.h"
#include "game/characters/characters.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

// ---- MoveInPlane ------------------------------------------------------------------------------

MoveInPlane::MoveInPlane(const MoveInPlane& o)
    : bd::Component(o),
      plane(o.plane),
      controlTarget(o.controlTarget),
      isDown(o.isDown),
      _downPos(o._downPos),
      limitLeftDown(o.limitLeftDown),
      limitRightUp(o.limitRightUp),
      speed(o.speed) {}

void MoveInPlane::Awake() {
  // The lambda holds this, so the copy constructor leaves sliderAction out; a copied one would go
  // on moving the source object's target.
  sliderAction = [this](bd::Vec2 v) { DragMove(v); };
  // Move works on localPosition, so the target has to be a child of the plane for the limits to be
  // measured in the plane's space.
  if (controlTarget && plane) controlTarget->SetParent(plane.get(), true);
}

void MoveInPlane::StayController() {
  const bd::Input& in = engine()->input();
  const bd::Vec2 pos = in.mousePosition();
  if (in.GetMouseButtonDown(0)) {
    isDown = true;
    _downPos = pos;
  }
  // The release frame sends a zero drag, which DragMove ignores, so movement made in that last
  // frame is dropped.
  if (in.GetMouseButtonUp(0)) {
    isDown = false;
    if (sliderAction) sliderAction({0, 0});
    return;
  }
  // A finger already down when sampling began (the press that started the level, seen by the
  // controller first) steers from where it is now.
  if (!isDown && in.GetMouseButton(0)) {
    isDown = true;
    _downPos = pos;
  }
  bd::Vec2 out{0, 0};
  if (isDown) {
    const bd::Vec2 screen = engine()->screenSize();
    const bd::Vec2 delta = pos - _downPos;
    // DragMove discards the length, so this scale affects only the direction and the 0.02 cut-off
    // below.
    const bd::Vec2 scaled{delta.x * screen.x / 750.0f, delta.y * screen.y / 1334.0f};
    if (glm::length(scaled) >= 0.02f) out = scaled;
    // Moving the reference point every frame makes delta the motion since the last sample; a
    // finger held still therefore stops the target.
    _downPos = pos;
  }
  if (sliderAction) sliderAction(out);
}

// Screen x becomes world x and screen y world z. Only the direction survives, so a fast drag moves
// the target no faster than a slow one.
void MoveInPlane::DragMove(bd::Vec2 value) {
  if (glm::length(value) <= 0.01f) return;
  const bd::Vec3 world{value.x, 0, value.y};
  bd::Vec3 dir = plane ? plane->InverseTransformDirection(world) : world;
  if (glm::length(dir) < 1e-6f) return;
  Move(glm::normalize(dir));
}

void MoveInPlane::Move(bd::Vec3 dir) {
  Move(dir, engine()->clock().deltaTime());
}

// With speed 4 and dt 0.02 a unit direction moves the target 0.08. Each axis is clamped by itself,
// so a target at one edge still slides along it. The lower limits must not exceed the upper ones,
// as std::clamp requires.
void MoveInPlane::Move(bd::Vec3 dir, float dt) {
  if (!controlTarget) return;
  const bd::Vec3 from = controlTarget->localPosition();
  bd::Vec3 p = from + dir * (dt * speed);
  p.x = std::clamp(p.x, limitLeftDown.x, limitRightUp.x);
  p.z = std::clamp(p.z, limitLeftDown.y, limitRightUp.y);
  p.y = from.y;
  controlTarget->SetLocalPosition(p);
}

// ---- SandHand ---------------------------------------------------------------------------------

void SandHand::Start() {
  if (sandEffect) sandEffect->object()->SetActive(false);
}

void SandHand::Update() {
  // The flag is rebuilt from false each frame, so any failed test below ends the brushing; the old
  // value is kept to detect the change.
  const bool wasBrushing = isBrushing;
  isBrushing = false;
  if (GameState::IsStateStart() && isOpen) {
    // The ray uses the previous frame's finger: the pointer is sampled after it.
    if (moveInPlane && moveInPlane->isDown && rayPoint) {
      const unsigned mask = bd::Layers::GetMask("Ground", "TargetRaycast");
      if (bd::Physics::Raycast(rayPoint->position(), {0, -1, 0}, &_hit, rayLength, mask)) {
        bd::Object* o = _hit.collider ? _hit.collider->object() : nullptr;
        // A hit without the Target tag only vibrates. Brushing needs both the tag and the
        // component on the object hit.
        if (o && !o->CompareTag("Target")) {
          VibratorManager::UpdateTrigger(1, 0.05f);
        } else if (o && o->GetComponent<VertexTransToPanel>()) {
          VibratorManager::UpdateTrigger(1, 0.04f);
          if (vertexTransToPanel) vertexTransToPanel->Brush(_hit.point, brushRadius);
          // Activated before the check further down, so that the first brushing frame already
          // reaches Play.
          if (sandEffect && !sandEffect->object()->activeSelf())
            sandEffect->object()->SetActive(true);
          isBrushing = true;
        }
      }
    }
    if (moveInPlane) moveInPlane->StayController();
  }
  // Sand flies only while the hand works the sculpture.
  if (sandEffect && sandEffect->object()->activeSelf() && isBrushing != wasBrushing) {
    if (isBrushing)
      sandEffect->Play();
    else
      sandEffect->Stop();
  }
  if (model) {
    const float dt = engine()->clock().deltaTime();
    // Resetting the phase starts every rocking from sine 0, without a jump. The model swings up to
    // 14 degrees either way.
    _rock = isBrushing ? _rock + dt * 18 : 0;
    const float target = isBrushing ? std::sin(_rock) * 14 : 0;
    bd::Vec3 e = model->localEulerAngles();
    // Brings the angle into a signed range: 350 becomes -10, so easing to 0 takes the short way
    // round.
    float z = e.z > 180 ? e.z - 360 : e.z;
    // The cap keeps a long frame from overshooting: from dt 0.05 on, the model lands exactly on
    // the target.
    z += (target - z) * std::min(1.0f, dt * 20);
    model->SetLocalEulerAngles({e.x, e.y, z});
    // The hand keeps its height; only its model rides over the sand that has risen under it.
    float lift = 0;
    if (vertexTransToPanel) {
      // When no sand is in reach the fallback makes the lift exactly 0. With the hand at 1.0,
      // clearance 0.2 and sand at 0.9, the lift is 0.1.
      const float handY = transform().position().y;
      const float top =
          vertexTransToPanel->SurfaceHeight(transform().position(), brushRadius, handY - clearance);
      lift = std::max(0.0f, top + clearance - handY);
    }
    _lift += (lift - _lift) * std::min(1.0f, dt * 10);
    bd::Vec3 p = model->localPosition();
    // Replaces the model's local y outright, so its resting height is 0 whatever was set before.
    model->SetLocalPosition({p.x, _lift, p.z});
  }
}

// ---- Level4Controller -------------------------------------------------------------------------

float Level4Controller::BarValue(float progress, float targetValue) {
  if (!(targetValue > 0)) return 1;
  // Truncated, not rounded: progress 0.5 of target 0.6 is 83.3 %, shown as 0.83. Automatic
  // recovery thus first starts at 0.91, since 0.90 is not above its limit.
  const float percent = std::trunc(progress / targetValue * 100);
  return std::clamp(percent / 100, 0.0f, 1.0f);
}

void Level4Controller::Start() {
  GameState::GameWait();
  if (mainAnmator) mainAnmator->Play("Idle");
  isPass = false;
  if (hand) hand->isOpen = true;
  if (sleepEffect) sleepEffect->object()->SetActive(true);
  if (thinkEffect) thinkEffect->SetActive(true);
  if (flag) flag->SetActive(false);
  SetFace(false);
  if (progressSlideUi) progressSlideUi->UpdateProgress(0);
}

void Level4Controller::Update() {
  // Stands ahead of the early return so that it also runs while the level is still waiting.
  StartOnFirstTap(engine(), levelItem.get());
  if (!GameState::IsStateStart() || isPass) return;
  VertexTransToPanel* sculpture = vertexTransToPanel.get();
  if (!sculpture) return;
  const float x = BarValue(sculpture->progress, sculpture->targetValue);
  // Past 90 % the rest rises by itself. Also at a full bar: progress can sit exactly on the
  // target, which is not yet past it.
  if (StartsAutoRecovery(x)) sculpture->RecoverAllPoint();
  if (progressSlideUi) progressSlideUi->UpdateProgress(x);
  if (!sculpture->isFish) return;
  // Set before anything else in the ending, so the early return above keeps it from running twice.
  isPass = true;
  // Progress may jump past the end in one frame: whatever is still flat rises now, so the pass
  // always shows the whole castle.
  sculpture->RecoverAllPoint();
  auto finish = OnceOrAfter(*this, 0.5f, [this] { Finish(); });
  // Without a bar to take the callback, finish is called directly and the level can still pass.
  if (progressSlideUi)
    progressSlideUi->UpdateProgress(1, finish);
  else
    finish();
}

void Level4Controller::Finish() {
  if (hand) hand->object()->SetActive(false);
  if (sleepEffect) sleepEffect->object()->SetActive(false);
  if (mainAnmator) mainAnmator->Play("Wake");
  if (thinkEffect) thinkEffect->SetActive(false);
  SetFace(true);
  if (flag) {
    flag->SetActive(true);
    bd::Transform& t = flag->transform();
    // The full scale must be read before shrinking, as it is the tween's goal; kOutBack swings
    // slightly past it and settles.
    const bd::Vec3 full = t.localScale();
    t.SetLocalScale(full * 0.01f);
    bd::TweenEngine::Get().Scale(t, full, 0.45f).SetEase(bd::Ease::kOutBack);
  }
  VibratorManager::Trigger(4);
  bd::TimerScheduler::Get().Once(*this, passDelay, [this] {
    // Sand still rising after the delay is snapped to its final shape before the level is reported
    // as passed.
    if (vertexTransToPanel) vertexTransToPanel->FinishNow();
    LevelEnd::Pass("Level4Controller");
  });
}

void Level4Controller::SetFace(bool awake) {
  if (!face) return;
  using namespace game::face;
  // Sleep and delight are exclusive: one group of weights goes to 100 while the other goes to 0.
  face->SetBlendShapeWeight(kEyesSleep, awake ? 0 : 100);
  for (int s : {kEyesHappy, kMouthSmile, kMouthOpen, kBlush, kBrowsRaise})
    face->SetBlendShapeWeight(s, awake ? 100 : 0);
}

// Registers the sculpture's mesh, material and component as well, so one call covers the level.
// Runtime state such as isDown, isBrushing and isPass is left out of the fields.
void RegisterLevel4() {
  RegisterSandSculpture();
  auto& r = bd::Registry::Get();
  r.Register<MoveInPlane>("MoveInPlane")
      .Field("plane", &MoveInPlane::plane)
      .Field("controlTarget", &MoveInPlane::controlTarget)
      .Field("limitLeftDown", &MoveInPlane::limitLeftDown)
      .Field("limitRightUp", &MoveInPlane::limitRightUp)
      .Field("speed", &MoveInPlane::speed);
  r.Register<SandHand>("SandHand")
      .Field("rayPoint", &SandHand::rayPoint)
      .Field("moveInPlane", &SandHand::moveInPlane)
      .Field("sandEffect", &SandHand::sandEffect)
      .Field("isOpen", &SandHand::isOpen)
      .Field("vertexTransToPanel", &SandHand::vertexTransToPanel)
      .Field("brushRadius", &SandHand::brushRadius)
      .Field("rayLength", &SandHand::rayLength)
      .Field("model", &SandHand::model)
      .Field("clearance", &SandHand::clearance);
  r.Register<Level4Controller>("Level4Controller")
      .Field("mainAnmator", &Level4Controller::mainAnmator)
      .Field("sleepEffect", &Level4Controller::sleepEffect)
      .Field("hand", &Level4Controller::hand)
      .Field("vertexTransToPanel", &Level4Controller::vertexTransToPanel)
      .Field("thinkEffect", &Level4Controller::thinkEffect)
      .Field("progressSlideUi", &Level4Controller::progressSlideUi)
      .Field("levelItem", &Level4Controller::levelItem)
      .Field("face", &Level4Controller::face)
      .Field("flag", &Level4Controller::flag)
      .Field("passDelay", &Level4Controller::passDelay);
}
