// Component: the base of every behaviour and data component attached to a scene object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/scene/ref.h"

namespace bd {

class Object;
class Transform;
class Engine;
class Collider;
struct Collision;
struct AnimationEvent;
struct TypeInfo;

// Which per-frame callbacks a component type overrides; computed at registration so the scene
// only walks the components that need each callback.
enum CallbackMask : uint8_t {
  kCbUpdate = 1,
  kCbLateUpdate = 2,
  kCbFixedUpdate = 4,
  kCbTrigger = 8,     // any of the trigger events
  kCbCollision = 16,  // any of the collision events
  // The stay events alone: standing pairs, sent every step, skip types that leave them be.
  kCbTriggerStay = 32,
  kCbCollisionStay = 64,
};

class Component : public Tracked {
 public:
  Component() = default;
  Component(const Component& other) : Tracked(other), enabled_(other.enabled_) {}
  Component& operator=(const Component&) = delete;
  ~Component() override = default;

  Object* object() const { return object_; }
  Transform& transform() const;
  Engine* engine() const;
  const TypeInfo* type() const { return type_; }
  // The callbacks its type overrides (CallbackMask bits); every bit when it has no type.
  uint8_t callbackMask() const { return type_ ? callbacks_ : uint8_t(0xff); }
  std::string_view typeName() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  bool started() const { return started_; }

  // Lifecycle, in the order of the engine frame (see engine/engine.h).
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDestroy() {}

  // Physics events, delivered after each step to components on the collider's object and on its
  // body's object.
  virtual void OnTriggerEnter(Collider& other) {}
  virtual void OnTriggerStay(Collider& other) {}
  virtual void OnTriggerExit(Collider& other) {}
  virtual void OnCollisionEnter(const Collision& c) {}
  virtual void OnCollisionStay(const Collision& c) {}
  virtual void OnCollisionExit(const Collision& c) {}
  // Pointer pressed, dragged or released on a collider of this object (ray from the main camera).
  virtual void OnMouseDown() {}
  virtual void OnMouseDrag() {}
  virtual void OnMouseUp() {}
  // Animation key events of an animator on this object.
  virtual void OnAnimationEvent(const AnimationEvent& e) {}

  // Bumped whenever a component is added, removed, enabled or disabled, or an object is
  // activated, deactivated, re-parented, added or destroyed: who would receive a callback may
  // have changed. Physics keeps per-pair answers to "does anyone listen" until it moves.
  static uint64_t structureEpoch() { return structureEpoch_; }
  static void BumpStructureEpoch() { ++structureEpoch_; }

  // True for data-only components that should never be enabled/disabled (Transform).
  virtual bool isTransform() const { return false; }

 private:
  friend class Object;
  friend class Scene;
  friend class Registry;
  friend class Cloner;
  Object* object_ = nullptr;
  const TypeInfo* type_ = nullptr;
  uint8_t callbacks_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
  bool destroyQueued_ = false;
  int32_t slots_[3] = {-1, -1, -1};  // positions in the scene's update, late and fixed lists
  int32_t pendingIndex_ = -1;        // position in the scene's pending-start list …
  uint32_t pendingEpoch_ = 0;        // … as of this start walk
  static inline uint64_t structureEpoch_ = 1;
};

}  // namespace bd
