/*
 * The engine calls all three update methods, but only the one that matches followMode moves the
 * camera, so it moves once per step of the chosen kind.
 */
#include "game/toolkit/follow_and_areas.h"

void CameraFollowDriver::Awake() {
  if (!cameraTrans) cameraTrans = bd::Ref<bd::Transform>(&transform());
}

void CameraFollowDriver::Update() {
  if (followMode == CameraFollowMode::EveryFrame) FollowTarget();
}

void CameraFollowDriver::FixedUpdate() {
  if (followMode == CameraFollowMode::PhysicsStep) FollowTarget();
}

void CameraFollowDriver::LateUpdate() {
  if (followMode == CameraFollowMode::AfterFrame) FollowTarget();
}

void CameraFollowDriver::GetFollowOffset() {
  // Camera minus target: at x 5 and 2 the offset is 3, which FollowTarget later adds back to the
  // target.
  if (cameraTrans && followTarget)
    followOffset = cameraTrans->position() - followTarget->position();
}

void CameraFollowDriver::FollowTarget() {
  bd::Engine* e = engine();
  if (!e) return;
  const bd::Clock& clock = e->clock();
  // A physics step's time is the fixed step, not the frame's.
  FollowTarget(followMode == CameraFollowMode::PhysicsStep ? clock.fixedDeltaTime()
                                                           : clock.deltaTime());
}

void CameraFollowDriver::FollowTarget(float dt) {
  if (!cameraTrans || !followTarget) return;
  const bd::Vec3 goal = followTarget->position() + followOffset;
  // At followSpeed 5 a step of 0.02 s covers a tenth of the gap: 10 units shrink to 9.
  cameraTrans->SetPosition(bd::math::Lerp(cameraTrans->position(), goal, followSpeed * dt));
}
