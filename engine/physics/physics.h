// engine/physics: rigid bodies, colliders, joints, layer collision matrix, queries (rays, box
// sweeps, overlaps) and trigger / contact / pointer events, on Bullet.
//
// Everything is a scene component; the PhysicsWorld module (InstallPhysics) owns the Bullet world,
// steps it at the engine's fixed step (0.02 s of scaled time) and writes dynamic bodies back to
// their transforms. Events are copied out of Bullet after each step and delivered in a fixed
// order (by collider creation order), never from inside Bullet. Queries first bring the world up
// to date with transforms moved since the last step.
// Bodies rotate about their object origin (no centre-of-mass shift for off-centre colliders).
// Depends on engine/scene, engine/assets (settings), engine/input and Bullet. Not for: cameras
// (the renderer sets PhysicsWorld::screenRay), character controllers or ragdoll blending.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/layers.h"
#include "engine/scene/scene.h"

class btRigidBody;
class btTypedConstraint;

namespace bd {

class Rigidbody;
class Collider;
class PhysicsWorld;
namespace physics_detail {
struct BodyRec;
struct ColliderRec;
struct JointRec;
class WorldImpl;
// A pointer to the component's Bullet-side record that a copy never shares: clones start empty
// and get their own record when enabled.
template <class T>
struct Slot {
  T* p = nullptr;
  Slot() = default;
  Slot(const Slot&) {}
  Slot& operator=(const Slot&) { return *this; }
};
}  // namespace physics_detail

// Registers the physics components and adds the PhysicsWorld module (idempotent). Loads the layer
// names and the collision matrix from assets/settings/layers.json.
void InstallPhysics(Engine& engine);

// ---- Bodies ----------------------------------------------------------------------------------

enum class ForceMode {
  kForce,           // newtons, spread over the next step
  kAcceleration,    // m/s², spread over the next step, mass ignored
  kImpulse,         // N·s, at once
  kVelocityChange,  // m/s, at once, mass ignored
};

// Per-axis freezing; combine with |. Frozen axes keep their value under forces and contacts, and
// may be set and released at any time.
enum RigidbodyConstraints : int {
  kFreezeNone = 0,
  kFreezePositionX = 2,
  kFreezePositionY = 4,
  kFreezePositionZ = 8,
  kFreezeRotationX = 16,
  kFreezeRotationY = 32,
  kFreezeRotationZ = 64,
  kFreezePosition = 14,
  kFreezeRotation = 112,
  kFreezeAll = 126,
};

// A rigid body: the colliders on its object and on child objects without a body of their own
// form its shape. Its origin is the object's origin. Field changes apply at the next step or query.
// Moving the object's transform moves (teleports) the body; a kinematic body moved that way, or by
// MovePosition, pushes dynamic bodies.
class Rigidbody : public Component {
 public:
  ~Rigidbody() override;

  float mass = 1;             // kg
  float drag = 0;             // linear damping per second: v /= 1 + drag·dt each step
  float angularDrag = 0.05f;  // the same for the angular velocity
  bool useGravity = true;
  bool isKinematic = false;       // moved only by its transform or MovePosition; never by forces
  int constraints = kFreezeNone;  // RigidbodyConstraints bits

  Vec3 velocity() const;
  void SetVelocity(const Vec3& v);
  Vec3 angularVelocity() const;  // radians per second, world axes
  void SetAngularVelocity(const Vec3& w);
  Vec3 position() const;  // the body's pose as the physics sees it
  Quat rotation() const;

  void AddForce(const Vec3& force, ForceMode mode = ForceMode::kForce);
  void AddRelativeForce(const Vec3& force, ForceMode mode = ForceMode::kForce);  // body axes
  void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::kForce);
  void AddRelativeTorque(const Vec3& torque, ForceMode mode = ForceMode::kForce);
  void AddForceAtPosition(const Vec3& force, const Vec3& worldPoint,
                          ForceMode mode = ForceMode::kForce);
  // Pushes away from `position` (lowered by `upwardsModifier` to lift bodies), falling off linearly
  // to nothing at `radius` from the body's centre; a radius of 0 pushes at full force anywhere.
  void AddExplosionForce(float force, const Vec3& position, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::kForce);

  // Moves the body in the next step; the transform follows after that step.
  void MovePosition(const Vec3& p);
  void MoveRotation(const Quat& q);

  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend class physics_detail::WorldImpl;
  physics_detail::Slot<physics_detail::BodyRec> rec_;
  Vec3 pendingVelocity_{0, 0, 0}, pendingAngular_{0, 0, 0};  // set before the body exists
};

// ---- Colliders -------------------------------------------------------------------------------

// What a collider's shape is, in its object's local space before scaling.
struct ColliderShape {
  enum Kind { kBox, kSphere, kCapsule, kMesh } kind = kBox;
  Vec3 center{0, 0, 0};
  Vec3 size{1, 1, 1};  // box, and the mesh collider without a mesh
  float radius = 0.5f;
  float height = 2;   // capsule: total height, caps included
  int direction = 1;  // capsule axis: 0 x, 1 y, 2 z
  const struct MeshShapeData* mesh = nullptr;
  bool convex = false;
  bool operator==(const ColliderShape&) const = default;
};

struct MeshShapeData {
  std::vector<Vec3> positions;
  std::vector<uint32_t> indices;  // triangles
};

// The base of every collider. A collider without a Rigidbody on its object or above it is static
// (it may still be moved by its transform). The transform's scale applies. Disabling it, or
// deactivating or destroying its object, ends its contacts and trigger overlaps with exit events
// delivered at once, and nothing is delivered for it after that.
class Collider : public Component {
 public:
  ~Collider() override;

  bool isTrigger = false;  // reports overlaps, pushes nothing; may change at run time
  Vec3 center{0, 0, 0};

  // The body this collider belongs to (the nearest active Rigidbody at or above it), or null.
  Rigidbody* attachedRigidbody() const;
  // World-space centre of the shape.
  Vec3 worldCenter() const;
  // World-space bounding box of the shape as the physics sees it (min, max); both zero when the
  // collider is not in the world.
  std::pair<Vec3, Vec3> bounds() const;

  virtual ColliderShape shape() const = 0;
  // Whether shape() would equal `s`; boxes and spheres answer without building one.
  virtual bool HasShape(const ColliderShape& s) const { return shape() == s; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend class physics_detail::WorldImpl;
  physics_detail::Slot<physics_detail::ColliderRec> rec_;
};

class BoxCollider : public Collider {
 public:
  Vec3 size{1, 1, 1};
  ColliderShape shape() const override;
  bool HasShape(const ColliderShape& s) const override;
};

class SphereCollider : public Collider {
 public:
  float radius = 0.5f;
  ColliderShape shape() const override;
  bool HasShape(const ColliderShape& s) const override;
};

class CapsuleCollider : public Collider {
 public:
  float radius = 0.5f;
  float height = 2;   // caps included
  int direction = 1;  // 0 x, 1 y, 2 z
  ColliderShape shape() const override;
};

// A triangle mesh given by code (SetMesh); static colliders use the triangles, colliders on a body
// (or with convex set) use their convex hull. Without a mesh it acts as a box of `size`.
class MeshCollider : public Collider {
 public:
  bool convex = false;
  Vec3 size{1, 1, 1};
  void SetMesh(std::vector<Vec3> positions, std::vector<uint32_t> indices);
  bool hasMesh() const { return mesh_ != nullptr; }
  ColliderShape shape() const override;

 private:
  friend class physics_detail::WorldImpl;
  std::shared_ptr<const MeshShapeData> mesh_;  // shared by clones; never edited in place
};

// ---- Joints ----------------------------------------------------------------------------------

// A constraint between this object's Rigidbody and `connectedBody` (or the world when empty).
// Disabling or destroying the joint releases it; when the force it carries exceeds breakForce it
// breaks: it releases and destroys itself.
class Joint : public Component {
 public:
  ~Joint() override;

  Ref<Rigidbody> connectedBody;
  float breakForce = std::numeric_limits<float>::infinity();  // newtons
  bool enableCollision = false;  // whether the two bodies still collide with each other
  bool broken() const { return broken_; }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  // A joint kind declared outside this header (engine/physics/ragdoll_joints.h) builds its own
  // constraint between this object's body and the connected one (Bullet's fixed body when there
  // is none); the world owns what it returns. Null: one of the kinds below.
  virtual btTypedConstraint* MakeConstraint(btRigidBody& own, btRigidBody& connected) {
    return nullptr;
  }

 private:
  friend class PhysicsWorld;
  friend class physics_detail::WorldImpl;
  physics_detail::Slot<physics_detail::JointRec> rec_;
  bool broken_ = false;
};

// Holds the two bodies in their relative pose at the moment the joint is made.
class FixedJoint : public Joint {};

// Lets the bodies turn about `axis` through `anchor` (both in this object's local space), within
// [minAngle, maxAngle] degrees when useLimits is set.
class HingeJoint : public Joint {
 public:
  Vec3 anchor{0, 0, 0};
  Vec3 axis{1, 0, 0};
  bool useLimits = false;
  float minAngle = -90;
  float maxAngle = 90;
};

// ---- Events and queries ----------------------------------------------------------------------
//
// Event rules, per pair of colliders and per step:
//  - Enter on the first step they touch, Stay on every later step they still do, Exit on the
//    first step they no longer do (or at once when one is disabled, deactivated or destroyed).
//  - A pair with a trigger reports trigger events whatever moves it (static, kinematic or
//    dynamic); two solids report contacts only when one is a dynamic body. Colliders of one body
//    never pair; the layer matrix applies to both kinds.
//  - Delivered after the step to the enabled components of each side's collider object, then of
//    its body's object when that is another object; the lower-created collider's side first.
//    Order: trigger enters, stays, exits, then contact enters, stays, exits, each by creation
//    order of the pair. A callback may disable or destroy colliders: their pairs end with exits
//    there and then, and nothing more is sent for them.

struct ContactPoint {
  Vec3 point;        // world space, midway between the two surfaces
  Vec3 normal;       // from the other collider towards this one
  float separation;  // negative when penetrating
};

// A contact as seen from one side: `collider` and `rigidbody` are the other side's.
struct Collision {
  Collider* collider = nullptr;        // the other collider
  Rigidbody* rigidbody = nullptr;      // its body, or null when static
  Collider* thisCollider = nullptr;    // ours (useful on a body with several colliders)
  std::vector<ContactPoint> contacts;  // empty on exit
  Vec3 relativeVelocity{0, 0, 0};      // our body's velocity minus the other's, before the step
  Vec3 impulse{0, 0, 0};               // total impulse applied to us this step
  Object* gameObject() const;
  Transform* transform() const;
};

struct RaycastHit {
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 0, 0};
  float distance = 0;
  Collider* collider = nullptr;  // valid until its object is destroyed; keep a Ref to hold on
  Rigidbody* rigidbody = nullptr;
  Transform* transform() const;
};

enum class QueryTriggers { kCollide, kIgnore };

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The layer collision matrix: 32 × 32, symmetric, all pairs colliding unless ignored. Loaded from
// assets/settings/layers.json by InstallPhysics; shared by every world.
class LayerMatrix {
 public:
  static bool Collides(int a, int b);
  static unsigned CollisionMask(int layer);  // the layers `layer` collides with
  static void Ignore(int a, int b, bool ignore = true);
  // Reads names and ignored pairs from the settings file (relative to the asset folder). On an
  // error, logs one line naming the file and the place, and keeps what it had.
  static bool Load(const std::string& relativePath = "settings/layers.json");
  // The line of the last failed Load, empty after a good one: the app stops on it, since every
  // template names its layers.
  static const std::string& LoadError();
};

// The physics module: one per engine.
class PhysicsWorld : public EngineModule {
 public:
  PhysicsWorld();
  ~PhysicsWorld() override;

  void FixedStep(float dt) override;
  void PointerEvents() override;

  Vec3 gravity() const;
  void SetGravity(const Vec3& g);

  // The main camera's ray through a screen point (pixels, origin bottom left), set by whoever owns
  // cameras. Pointer events need it; without it they do nothing.
  std::function<bool(Vec2 screen, Vec3& origin, Vec3& direction)> screenRay;

  // Queries. Directions need not be unit length. An unlimited distance is capped at 100 km.
  bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit = nullptr,
               float maxDistance = kInfinity, unsigned layerMask = Layers::kDefaultRaycastMask,
               QueryTriggers triggers = QueryTriggers::kCollide);
  std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& direction,
                                     float maxDistance = kInfinity,
                                     unsigned layerMask = Layers::kDefaultRaycastMask,
                                     QueryTriggers triggers = QueryTriggers::kCollide);
  // Sweeps a box along `direction`; every collider it touches, nearest first. Colliders already
  // overlapping the box at the start are hit at distance 0 with the start centre as the point.
  std::vector<RaycastHit> BoxCastAll(const Vec3& center, const Vec3& halfExtents,
                                     const Vec3& direction, const Quat& orientation,
                                     float maxDistance = kInfinity,
                                     unsigned layerMask = Layers::kDefaultRaycastMask,
                                     QueryTriggers triggers = QueryTriggers::kCollide);
  bool BoxCast(const Vec3& center, const Vec3& halfExtents, const Vec3& direction, RaycastHit* hit,
               const Quat& orientation, float maxDistance = kInfinity,
               unsigned layerMask = Layers::kDefaultRaycastMask,
               QueryTriggers triggers = QueryTriggers::kCollide);
  // Colliders overlapping the volume, in collider creation order.
  std::vector<Collider*> OverlapSphere(const Vec3& center, float radius,
                                       unsigned layerMask = Layers::kAll,
                                       QueryTriggers triggers = QueryTriggers::kCollide);
  std::vector<Collider*> OverlapBox(const Vec3& center, const Vec3& halfExtents,
                                    const Quat& orientation, unsigned layerMask = Layers::kAll,
                                    QueryTriggers triggers = QueryTriggers::kCollide);

  // Brings Bullet up to date with moved transforms and changed fields (queries do this first).
  void SyncTransforms();
  // Number of fixed steps taken so far.
  uint64_t stepCount() const;

  // The world of an engine, or null when InstallPhysics was not called.
  static PhysicsWorld* Of(Engine* engine);
  // The Bullet side, opaque outside engine/physics (physics_internal.h).
  physics_detail::WorldImpl* impl() const { return impl_.get(); }

 private:
  friend class Rigidbody;
  friend class Collider;
  friend class Joint;
  std::unique_ptr<physics_detail::WorldImpl> impl_;
  Ref<Object> pressed_;  // object the pointer went down on
};

// Shortcuts to the current engine's world, for game code.
namespace Physics {
PhysicsWorld& World();  // asserts when the current engine has no physics
inline bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit = nullptr,
                    float maxDistance = kInfinity, unsigned layerMask = Layers::kDefaultRaycastMask,
                    QueryTriggers triggers = QueryTriggers::kCollide) {
  return World().Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}
inline std::vector<Collider*> OverlapSphere(const Vec3& center, float radius,
                                            unsigned layerMask = Layers::kAll) {
  return World().OverlapSphere(center, radius, layerMask);
}
inline std::vector<RaycastHit> BoxCastAll(const Vec3& center, const Vec3& halfExtents,
                                          const Vec3& direction, const Quat& orientation,
                                          float maxDistance, unsigned layerMask) {
  return World().BoxCastAll(center, halfExtents, direction, orientation, maxDistance, layerMask);
}
// The main camera's ray through a screen point; false when no camera hook is set.
bool ScreenPointToRay(Vec2 screen, Vec3& origin, Vec3& direction);
}  // namespace Physics

}  // namespace bd
