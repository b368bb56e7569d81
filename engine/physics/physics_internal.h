// Private to engine/physics (and its tests): the Bullet side of the physics world.
//
// Every enabled collider has a ColliderRec. A solid collider that belongs to a body is a child
// shape of the body's compound; a trigger, or a collider without a body, is a collision object of
// its own (a trigger on a body follows the body). Every Bullet collision object carries an ObjInfo
// as its user pointer and every leaf shape its ColliderRec, so contacts and query hits map back to
// colliders without looking anything up.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/physics/physics.h"

namespace bd::physics_detail {

inline btVector3 ToBt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
inline Vec3 FromBt(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline Quat FromBt(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(const Vec3& p, const Quat& q) {
  return btTransform(ToBt(q), ToBt(p));
}

struct ObjInfo {
  ColliderRec* single = nullptr;  // a static collider or a trigger: the collider itself
  BodyRec* body = nullptr;        // the body it is or belongs to
  unsigned layers = 0;            // layer bits of its colliders
  unsigned collides = 0;          // layers those collide with
  bool trigger = false;
  bool dynamic = false;  // a body moved by the simulation (not kinematic)
  bool empty = false;    // a body without solid colliders: in the world only to move
};

struct ColliderRec {
  WorldImpl* world = nullptr;
  Collider* collider = nullptr;
  uint64_t serial = 0;
  BodyRec* owner = nullptr;
  bool placed = false;  // in Bullet, as a compound child or as its own object
  bool awake = false;   // its own object moved or was added: active for the next step
  // What was built, to notice changes.
  ColliderShape desc;
  Vec3 scale{1, 1, 1};
  bool trigger = false;
  int layer = 0;
  uint32_t version = 0;
  // The scene's hierarchy version when the owner was last confirmed: only a change of parents
  // moves a collider under another body (bodies coming and going set ownersDirty).
  uint64_t ownerHierarchy = ~uint64_t(0);
  std::shared_ptr<const MeshShapeData> meshKeep;  // keeps desc.mesh alive
  std::unique_ptr<btTriangleMesh> mesh;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> object;  // static collider or trigger
  ObjInfo info;
  btTransform local = btTransform::getIdentity();  // pose relative to the owner body
};

// Motion state that only holds a pose: Bullet reads kinematic targets from it.
struct PoseState : btMotionState {
  btTransform pose = btTransform::getIdentity();
  void getWorldTransform(btTransform& t) const override { t = pose; }
  void setWorldTransform(const btTransform& t) override { pose = t; }
};

struct BodyRec {
  WorldImpl* world = nullptr;
  Rigidbody* rb = nullptr;
  uint64_t serial = 0;
  PoseState motion;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::vector<ColliderRec*> solids;    // children of the compound, by serial
  std::vector<ColliderRec*> triggers;  // trigger colliders following the body
  ObjInfo info;
  bool dirty = true;  // compound or filtering must be rebuilt
  bool inWorld = false;
  uint32_t version = 0;
  // Fields as last applied.
  float mass = -1, drag = -1, angularDrag = -1;
  bool useGravity = false, kinematic = false;
  int constraints = -1;
  Vec3 gravity{0, 0, 0};
  // Moves requested by MovePosition / MoveRotation for the next step.
  bool moveTarget = false, movedThisStep = false;
  btTransform target = btTransform::getIdentity();
  btVector3 preVelocity{0, 0, 0};
  btTransform lastWritten = btTransform::getIdentity();
};

struct JointRec {
  WorldImpl* world = nullptr;
  Joint* joint = nullptr;
  std::unique_ptr<btTypedConstraint> constraint;
  BodyRec* a = nullptr;
  BodyRec* b = nullptr;
};

enum class PairKind : uint8_t { kTrigger = 0, kContact = 1 };

struct PairKey {
  uint64_t a, b;  // collider serials, a < b
  PairKind kind;
  auto operator<=>(const PairKey&) const = default;
};

// One touching pair as of the last step, as seen from collider a (normals point from b to a).
struct Pair {
  Ref<Collider> a, b;
  std::vector<ContactPoint> points;
  float impulse = 0;
  bool seen = false;   // touching in the last step
  bool fresh = false;  // first seen in the last step
  bool dead = false;   // ended (exit sent); erased once no delivery is under way
  // Whether either side has a component taking this pair's events, as of the scene's
  // structure epoch (and the physics owners) it was asked at.
  uint64_t listenEpoch = 0;
  bool listens = false;
  bool listensStay = false;  // to its stay events
};

// The pair a manifold's points went to in an earlier step, by the manifold's index.
struct ManifoldPair {
  const btPersistentManifold* manifold = nullptr;
  PairKey key{0, 0, PairKind::kTrigger};
  Pair* pair = nullptr;
};

class WorldImpl {
 public:
  explicit WorldImpl(PhysicsWorld* owner);
  ~WorldImpl();

  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c);
  void AddJoint(Joint& j);
  void RemoveJoint(Joint& j);

  void Sync();
  void Step(float dt);
  // Applies a body's changed fields now (re-entering the world if filtering changed).
  void ApplyFields(BodyRec& b);
  void PrepareQuery();

  // The collider behind a contact or hit: the object's own collider, or the compound's child.
  static ColliderRec* Resolve(const btCollisionObject* o, int childIndex);
  static ColliderRec* Resolve(const btCollisionObjectWrapper* w, int childIndex);
  static bool AcceptObject(const btCollisionObject* o, unsigned mask, QueryTriggers triggers);
  static bool AcceptCollider(const ColliderRec* r, unsigned mask, QueryTriggers triggers);
  static Vec3 PreStepVelocity(const Rigidbody& rb);  // linear velocity before the last step

  PhysicsWorld* owner;
  float fixedDt = 0.02f;
  Vec3 gravity{0, -9.81f, 0};
  uint64_t steps = 0;

  // Declared in construction order; Bullet's world goes first on destruction.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::unique_ptr<btOverlapFilterCallback> filter;
  btEmptyShape emptyShape;

  std::vector<std::unique_ptr<BodyRec>> bodies;  // creation order
  std::vector<std::unique_ptr<ColliderRec>> colliders;
  std::vector<std::unique_ptr<JointRec>> joints;
  std::vector<ColliderRec*> awake;  // own objects to put back to sleep after the next step
  std::unordered_map<uint64_t, ColliderRec*> bySerial;
  std::map<PairKey, Pair> pairs;
  uint64_t nextSerial = 1;
  int delivering = 0;        // event deliveries under way (callbacks may nest)
  bool deadPending = false;  // pairs ended during a delivery, erased when it is over
  // Buffers of DeliverEvents, kept between steps.
  std::vector<std::pair<std::map<PairKey, Pair>::iterator, uint8_t>> eventScratch, markScratch;
  // CollectPairs' table lookups kept per manifold; valid while no pair was erased since.
  std::vector<ManifoldPair> manifoldPairs;
  uint64_t pairErasures = 0, manifoldErasures = 0;
  std::vector<std::pair<int, BodyRec*>> writeOrder;  // WriteBack's buffer, kept between steps
  bool ownersDirty = false;
  // Bullet's state was touched since the last step: a record came or went, or a pose, shape,
  // field or constraint was applied.
  bool changed = true;
  // The last simulated step started from an untouched world with nothing dynamic in it, so
  // Bullet's state is a fixed point: stepping again would change nothing but cost the solver's
  // set-up. Such steps only deliver the standing pairs again.
  bool settled = false;

 private:
  BodyRec* FindOwner(const Collider& c) const;
  void SyncCollider(ColliderRec& r);
  void SyncBody(BodyRec& b);
  void SyncJoint(JointRec& j);
  void Place(ColliderRec& r);
  void WakeForOneStep(ColliderRec& r);
  void Unplace(ColliderRec& r);
  void BuildShape(ColliderRec& r);
  void RebuildBody(BodyRec& b);
  void ApplyBodyFields(BodyRec& b);
  void AddOwnObject(ColliderRec& r);
  void PlaceTrigger(ColliderRec& r);
  btTransform ColliderWorldPose(const ColliderRec& r) const;
  btTransform LocalToBody(const ColliderRec& r) const;
  void DetachJointsOf(BodyRec& b);
  void WriteBack();
  void BreakJoints();
  void CollectPairs();
  void DeliverEvents();
  void ExitPairsOf(uint64_t serial);
};

}  // namespace bd::physics_detail
