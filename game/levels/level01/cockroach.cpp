/*
 * Moves insects along spline tracks and hands them over when a slice is taken. Cockroach owns the
 * track: it listens for control points, pauses at the chosen ones and keeps one current insect as
 * its child. CockroachMode is that insect; it rides the track, follows the ground height in
 * LateUpdate, and on PickUp detaches itself and calls back into Rest, which rewinds the track and
 * makes the successor. After that the two no longer affect each other.
 */
#include "game/levels/level01/cockroach.h"

#include <cmath>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"

namespace {

// Control points nearer than this to a wait point's transform are that wait point.
constexpr float kWaitPointMatch = 0.05f;

}  // namespace

// ---- CockroachMode ------------------------------------------------------------------------------

void CockroachMode::Show() {
  object()->SetActive(true);
  UpdateSpeed(1);
}

void CockroachMode::UpdateSpeed(float value) {
  if (animator) animator->SetFloat("Speed", value);
}

void CockroachMode::PickUp() {
  if (_picked) return;
  // Set before anything else changes: it makes a second PickUp harmless, and it stops LateUpdate
  // from pulling the insect back to the ground while it is being moved onto a slice.
  _picked = true;
  UpdateSpeed(0);
  if (rigi) {
    rigi->constraints = bd::kFreezeAll;
    rigi->isKinematic = true;
  }
  if (collider) collider->SetEnabled(false);
  // Off the track first: the track jumps back to its start for the next insect, and this one
  // must stay where the slice is taken from.
  if (bd::Object* track = object()->parent()) object()->SetParent(track->parent(), true);
  if (_cockroach) _cockroach->Rest();
}

void CockroachMode::KillEffect() {
  if (mode) bd::TweenEngine::Get().ScaleY(*mode, 0.1f, 0.2f);
  VibratorManager::Trigger(2);
  if (effect1) {
    effect1->object()->SetActive(true);
    // A world rotation, so the splash faces the same way however the insect was turned when it was
    // squashed.
    effect1->transform().SetRotation(bd::math::LookRotation({0, 0, -1}, bd::math::kUp));
    effect1->Play();
  }
}

void CockroachMode::LateUpdate() {
  if (_picked) return;
  bd::Object* track = object()->parent();
  bd::PhysicsWorld* physics = bd::PhysicsWorld::Of(engine());
  if (!track || !physics) return;
  // The ray starts above the track, not above the insect, whose own height is what is being
  // corrected. Starting 0.6 up with a length of 3, it finds surfaces down to 2.4 below the track;
  // with no hit the height stays as it is.
  const bd::Vec3 from = track->transform().position() + bd::Vec3{0, 0.6f, 0};
  const unsigned mask = bd::Layers::GetMask("Ignore Raycast", "Ground");
  bd::RaycastHit hit;
  if (!physics->Raycast(from, {0, -1, 0}, &hit, 3.0f, mask, bd::QueryTriggers::kIgnore)) return;
  bd::Transform& t = transform();
  const bd::Vec3 world = t.position();
  const float target = hit.point.y + footLift;
  // Eased, so stepping off a stack reads as a quick climb rather than a jump.
  const float k = 1.0f - std::exp(-18.0f * engine()->clock().deltaTime());
  // The share k depends on the frame time, so the climb takes equally long at different frame
  // rates: about 0.26 of the gap per frame at 60 frames a second, about 0.45 at 30, which is what
  // two of the shorter steps add up to.
  const bd::Vec3 placed{world.x, world.y + (target - world.y) * k, world.z};
  t.SetPosition(placed);
}

// ---- Cockroach ----------------------------------------------------------------------------------

void Cockroach::Awake() {
  // The listener captures this, so the subscription is kept for OnDestroy to remove; otherwise the
  // follower could call into a destroyed track.
  if (splineController) {
    _subscription = splineController->onControlPoint.Add(
        [this](const bd::SplinePointEvent& e) { OnControlPointReached(e); });
    splineController->speed = speed;
  }
  mode = {};
}

void Cockroach::Start() {
  // Awake leaves mode empty, so this normally makes the first insect; the check avoids a second
  // one if Rest has already run.
  if (!mode) Rest();
}

void Cockroach::OnDestroy() {
  if (splineController && _subscription >= 0)
    splineController->onControlPoint.Remove(_subscription);
}

void Cockroach::Rest() {
  // The insect may have been taken during a pause. The pending timer is cancelled and the speed it
  // would have restored is set here, or the new insect would start on a standing track. Clearing
  // mode first lets go of the old insect even if no new one can be made.
  _pause.Cancel();
  mode = {};
  if (splineController) {
    splineController->speed = speed;
    splineController->SetPercent(0);
  }
  mode = CreatCockroach();
}

CockroachMode* Cockroach::CreatCockroach() {
  if (!perfab) {
    bd::Log("Level1: a cockroach track has no insect template");
    return nullptr;
  }
  bd::Object* clone = engine()->scene().Instantiate(*perfab, object());
  clone->transform().SetLocalPosition({0, 0, 0});
  clone->transform().SetLocalRotation(bd::math::kIdentity);
  clone->SetActive(true);
  auto* insect = clone->GetComponent<CockroachMode>();
  if (!insect) {
    bd::Log("Level1: the cockroach template has no CockroachMode");
    return nullptr;
  }
  insect->Init(this);
  insect->Show();
  return insect;
}

void Cockroach::OnControlPointReached(const bd::SplinePointEvent& moveEvent) {
  const bd::SplinePath* path = splineController ? splineController->spline.get() : nullptr;
  if (!path || moveEvent.index < 0 || moveEvent.index >= path->pointCount()) return;
  // Path points are stored in the path's own space, while wait points are compared by world
  // position. The match is by place, so a wait point has to sit on a control point to have an
  // effect.
  const bd::Vec3 point =
      path->transform().TransformPoint(path->points[static_cast<size_t>(moveEvent.index)]);
  bool isWaitPoint = false;
  for (const auto& w : waitPoints)
    if (w && glm::length(w->position() - point) < kWaitPointMatch) isWaitPoint = true;
  if (!isWaitPoint) return;
  splineController->speed = 0;
  if (mode) mode->UpdateSpeed(0);
  // A pause still running is replaced, so its timer cannot set the track moving in the middle of
  // this one. The timer looks up mode when it fires and so wakes the insect then on the track.
  _pause.Cancel();
  _pause = bd::TimerScheduler::Get().Once(*this, pauseTime, [this] {
    if (splineController) splineController->speed = speed;
    if (mode) mode->UpdateSpeed(1);
  });
}

void RegisterLevel1Cockroach() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<CockroachMode>("CockroachMode")
      .Field("rigi", &CockroachMode::rigi)
      .Field("collider", &CockroachMode::collider)
      .Field("animator", &CockroachMode::animator)
      .Field("mode", &CockroachMode::mode)
      .Field("effect1", &CockroachMode::effect1)
      .Field("footLift", &CockroachMode::footLift);
  r.Register<Cockroach>("Cockroach")
      .Field("splineController", &Cockroach::splineController)
      .Field("waitPoints", &Cockroach::waitPoints)
      .Field("perfab", &Cockroach::perfab)
      .Field("speed", &Cockroach::speed)
      .Field("pauseTime", &Cockroach::pauseTime);
}
