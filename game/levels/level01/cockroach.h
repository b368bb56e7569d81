// Level 1's cockroaches: each track is a Cockroach spawner riding a spline follower over the
// plates; the insect it carries (CockroachMode) pauses at the track's wait points, can be taken
// away with a slice, and is squashed when another slice lands on it. A track whose insect is
// taken starts again at once with a new one.
#pragma once

#include <vector>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"

class Cockroach;

// The insect. Its collider is tagged "NotGood" so the plates it crawls over list it.
class CockroachMode : public bd::Component {
 public:
  bd::Ref<bd::Rigidbody> rigi;
  bd::Ref<bd::Collider> collider;
  bd::Ref<bd::Animator> animator;       // float "Speed": 1 crawling, 0 standing
  bd::Ref<bd::Transform> mode;          // the body model flattened when squashed
  bd::Ref<bd::ParticleEffect> effect1;  // the splash
  bd::Ref<Cockroach> _cockroach;        // the track it came from
  float footLift = 0.01f;               // how high the body stands over what is below it

  void Init(Cockroach* cockroach) { _cockroach = cockroach; }
  void Show();
  void UpdateSpeed(float value);
  // Leaves the track for good: frozen, no collider, and the track starts a new insect.
  void PickUp();
  void KillEffect();
  bool IsPicked() const { return _picked; }

  // While it rides its track the insect keeps its feet on whatever lies below its path (plates,
  // slice stacks, the counter), so it climbs down as stacks shrink.
  void LateUpdate() override;

 private:
  bool _picked = false;
};

// One track: the spawner rides the follower and carries the current insect as a child.
class Cockroach : public bd::Component {
 public:
  bd::Ref<bd::SplineFollower> splineController;
  std::vector<bd::Ref<bd::Transform>> waitPoints;  // control points the insect pauses at
  bd::Ref<bd::Object> perfab;                      // the CockroachMode template
  bd::Ref<CockroachMode> mode;
  float speed = 0.2f;      // along the track, world units a second
  float pauseTime = 1.2f;  // seconds at each wait point

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void Rest();
  CockroachMode* CreatCockroach();
  void OnControlPointReached(const bd::SplinePointEvent& moveEvent);
  bool IsPausing() const { return _pause.IsRunning(); }

 private:
  // The pause belongs to the track, so taking the insect mid-pause cannot strand it.
  bd::TimerHandle _pause;
  int _subscription = -1;
};

void RegisterLevel1Cockroach();
