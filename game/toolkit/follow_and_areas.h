// Two generic components for level templates: a camera (or any transform) that keeps a fixed
// world offset from a target and approaches it smoothly (CameraFollowDriver), and an area that
// turns its trigger volume's callbacks into public events so a behaviour elsewhere can listen to
// it (TriggerEventArea).
// Depends on engine/scene, engine/physics (trigger callbacks) and engine/anim (Multicast).
#pragma once

#include <cstdint>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/physics/physics.h"

enum class CameraFollowMode : int32_t {
  EveryFrame = 0,   // in the frame's updates
  PhysicsStep = 1,  // in every physics step
  AfterFrame = 2,   // after the frame's updates, tweens and animators: follows tweened targets
};

class CameraFollowDriver : public bd::Component {
 public:
  CameraFollowMode followMode = CameraFollowMode::EveryFrame;
  bd::Ref<bd::Transform> cameraTrans;  // empty: this object's transform
  bd::Ref<bd::Transform> followTarget;
  bd::Vec3 followOffset{0, 0, 0};  // wanted position of cameraTrans from the target, world space
  float followSpeed = 5;           // interpolation rate per second

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;

  // Takes the current arrangement as the offset.
  void GetFollowOffset();
  // Moves cameraTrans toward target + offset by followSpeed × the step's time, at most all the
  // way (slow frames land on the point, never past it).
  void FollowTarget();

 private:
  void FollowTarget(float dt);
};

class TriggerEventArea : public bd::Component {
 public:
  // Listeners are called in the order added, each with the other collider.
  class EnterAreaTriggerEvent : public bd::Multicast<bd::Collider&> {};
  class StayAreaTriggerEvent : public bd::Multicast<bd::Collider&> {};
  class ExitAreaTriggerEvent : public bd::Multicast<bd::Collider&> {};

  EnterAreaTriggerEvent enterEvent;
  StayAreaTriggerEvent stayEvent;  // every physics step while a collider stays
  ExitAreaTriggerEvent exitEvent;

  TriggerEventArea() = default;
  // A clone starts with no listeners: they were added for the original.
  TriggerEventArea(const TriggerEventArea& o) : bd::Component(o) {}

  void OnTriggerEnter(bd::Collider& other) override { enterEvent(other); }
  void OnTriggerStay(bd::Collider& other) override { stayEvent(other); }
  void OnTriggerExit(bd::Collider& other) override { exitEvent(other); }
};
