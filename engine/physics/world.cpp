// The Bullet side of the physics world: records, synchronisation with transforms, the step, write
// back, and the per-step pair table that turns Bullet's manifolds into enter / stay / exit events.
#include <algorithm>
#include <cmath>
#include <optional>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>

#include "engine/physics/physics_internal.h"
#include "engine/platform/platform.h"

namespace bd::physics_detail {
namespace {

// Contacts this far apart still count as touching, so resting bodies do not flicker between
// enter and exit. Triggers need a real overlap.
constexpr float kContactSlop = 0.01f;

ObjInfo* InfoOf(const btCollisionObject* o) {
  return static_cast<ObjInfo*>(o->getUserPointer());
}

// Broadphase pairing: the layer matrix, no pair within one body, and solid pairs only where a
// dynamic body is involved (static and kinematic colliders never push each other). Pairs with a
// trigger are kept whatever moves, so a trigger moved by its transform still reports.
struct Filter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* a = InfoOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    auto* b = InfoOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;  // a query's temporary object
    if (a->empty || b->empty) return false;
    if (a->body && a->body == b->body) return false;
    if (!(a->layers & b->collides) || !(b->layers & a->collides)) return false;
    if (!a->trigger && !b->trigger) return a->dynamic || b->dynamic;
    return true;
  }
};

// Compound children on different layers: Bullet pairs whole objects, this filters the parts.
bool ChildPairFilter(const btCollisionShape* s0, const btCollisionShape* s1) {
  auto* a = static_cast<const ColliderRec*>(s0->getUserPointer());
  auto* b = static_cast<const ColliderRec*>(s1->getUserPointer());
  if (!a || !b) return true;
  return LayerMatrix::Collides(a->layer, b->layer);
}

float DampingFor(float drag, float dt) {
  // Bullet scales velocity by (1 - d)^dt per step; we want 1 / (1 + drag * dt).
  if (drag <= 0) return 0;
  float perStep = 1.0f / (1.0f + drag * dt);
  return std::clamp(1.0f - std::pow(perStep, 1.0f / dt), 0.0f, 1.0f);
}

bool Near(const btTransform& a, const btTransform& b) {
  return (a.getOrigin() - b.getOrigin()).length2() < 1e-12f &&
         std::abs(std::abs(a.getRotation().dot(b.getRotation())) - 1) < 1e-9f;
}

bool Same(const btTransform& a, const btTransform& b) {
  return a.getOrigin() == b.getOrigin() && a.getBasis() == b.getBasis();
}

bool IsPhysicsType(const TypeInfo* t) {
  static const TypeInfo* const types[] = {
      Registry::Get().FindOrAdd<Rigidbody>(),      Registry::Get().FindOrAdd<BoxCollider>(),
      Registry::Get().FindOrAdd<SphereCollider>(), Registry::Get().FindOrAdd<CapsuleCollider>(),
      Registry::Get().FindOrAdd<MeshCollider>(),   Registry::Get().FindOrAdd<FixedJoint>(),
      Registry::Get().FindOrAdd<HingeJoint>()};
  for (const TypeInfo* p : types)
    if (p == t) return true;
  return false;
}

int Depth(const Object* o) {
  int d = 0;
  for (; o->parent(); o = o->parent()) ++d;
  return d;
}

// Whether `c` takes events of a kind (kCbTrigger or kCbCollision): physics components never
// do, nor do types that leave those callbacks as they are.
bool Takes(const Component* c, uint8_t kind) {
  return c->enabled() && (c->callbackMask() & kind) && !IsPhysicsType(c->type());
}

// Whether SendTo would call anything on `o`.
bool Listens(const Object* o, uint8_t kind) {
  for (size_t i = 1; i < o->components().size(); ++i)
    if (Takes(o->components()[i].get(), kind)) return true;
  return false;
}

template <class F>
void SendTo(Object* o, uint8_t kind, F&& call) {
  // Index loop: a callback may add or remove components on this object. Skipping those that
  // would do nothing spares building a Collision for every resting body.
  for (size_t i = 1; i < o->components().size(); ++i) {
    Component* c = o->components()[i].get();
    if (Takes(c, kind)) call(*c);
  }
}

}  // namespace

WorldImpl::WorldImpl(PhysicsWorld* o) : owner(o) {
  filter = std::make_unique<Filter>();
  world.getPairCache()->setOverlapFilterCallback(filter.get());
  world.setGravity(ToBt(gravity));
  // Only active objects' bounds are recomputed each step; everything that moves otherwise (a
  // transform move, a write-back) updates its own.
  world.setForceUpdateAllAabbs(false);
  // Fixed iterations and no randomised order: the same inputs give the same steps.
  world.getSolverInfo().m_numIterations = 10;
  world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
  gCompoundChildShapePairCallback = &ChildPairFilter;
  gCompoundCompoundChildShapePairCallback = &ChildPairFilter;
  // Spheres against boxes by Bullet's closed-form test (the box's margin included, as GJK sees
  // it) instead of its default GJK with penetration search: the same contact, at a tenth of the
  // cost. Balls on the ground, walls and platforms are most of a level's pairs.
  static btSphereBoxCollisionAlgorithm::CreateFunc sphereBox, boxSphere;
  boxSphere.m_swapped = true;
  dispatcher.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &sphereBox);
  dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, &boxSphere);
}

WorldImpl::~WorldImpl() {
  // Components that outlive the world forget it; Bullet objects leave the world before it goes.
  for (auto& j : joints) {
    if (j->constraint) world.removeConstraint(j->constraint.get());
    j->joint->rec_.p = nullptr;
  }
  for (auto& c : colliders) {
    if (c->object && c->placed) world.removeCollisionObject(c->object.get());
    c->collider->rec_.p = nullptr;
  }
  for (auto& b : bodies) {
    if (b->inWorld) world.removeRigidBody(b->body.get());
    b->rb->rec_.p = nullptr;
  }
}

// ---- Records ---------------------------------------------------------------------------------

void WorldImpl::AddBody(Rigidbody& rb) {
  auto rec = std::make_unique<BodyRec>();
  BodyRec& b = *rec;
  b.world = this;
  b.rb = &rb;
  b.serial = nextSerial++;
  Transform& t = rb.transform();
  b.motion.pose = ToBt(t.position(), t.rotation());
  btRigidBody::btRigidBodyConstructionInfo ci(rb.mass, &b.motion, &emptyShape);
  b.body = std::make_unique<btRigidBody>(ci);
  b.body->setWorldTransform(b.motion.pose);
  b.body->setInterpolationWorldTransform(b.motion.pose);
  b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.body->setSleepingThresholds(0.2f, 0.2f);
  b.body->setUserPointer(&b.info);
  b.info.body = &b;
  b.version = t.worldVersion();
  b.lastWritten = b.motion.pose;
  b.body->setLinearVelocity(ToBt(rb.pendingVelocity_));
  b.body->setAngularVelocity(ToBt(rb.pendingAngular_));
  rb.rec_.p = &b;
  bodies.push_back(std::move(rec));
  // Colliders at and below this object may now belong to it.
  ownersDirty = true;
  changed = true;
  Component::BumpStructureEpoch();  // events about its colliders now reach its object
}

void WorldImpl::RemoveBody(Rigidbody& rb) {
  BodyRec* b = rb.rec_.p;
  if (!b) return;
  rb.pendingVelocity_ = FromBt(b->body->getLinearVelocity());
  rb.pendingAngular_ = FromBt(b->body->getAngularVelocity());
  DetachJointsOf(*b);
  if (b->inWorld) world.removeRigidBody(b->body.get());
  b->inWorld = false;
  for (ColliderRec* c : b->solids) {
    c->placed = false;
    c->owner = nullptr;
  }
  for (ColliderRec* c : b->triggers) {
    Unplace(*c);
    c->owner = nullptr;
  }
  // A collider owned since its creation but not placed on the body yet (no sync since) is in
  // neither list above; no collider may keep pointing at the record freed below.
  for (auto& c : colliders)
    if (c->owner == b) {
      Unplace(*c);
      c->owner = nullptr;
    }
  b->body->setCollisionShape(&emptyShape);
  rb.rec_.p = nullptr;
  auto it = std::find_if(bodies.begin(), bodies.end(), [b](auto& p) { return p.get() == b; });
  bodies.erase(it);
  ownersDirty = true;
  changed = true;
  Component::BumpStructureEpoch();  // events about its colliders now reach its object
}

void WorldImpl::AddCollider(Collider& c) {
  auto rec = std::make_unique<ColliderRec>();
  rec->world = this;
  rec->collider = &c;
  rec->serial = nextSerial++;
  c.rec_.p = rec.get();
  bySerial[rec->serial] = rec.get();
  rec->owner = FindOwner(c);
  colliders.push_back(std::move(rec));
  changed = true;
  // Placed at the next sync, which every step and query runs first.
}

void WorldImpl::RemoveCollider(Collider& c) {
  ColliderRec* r = c.rec_.p;
  if (!r) return;
  Unplace(*r);
  changed = true;
  if (r->owner) {
    auto& v = r->owner->solids;
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
    auto& t = r->owner->triggers;
    t.erase(std::remove(t.begin(), t.end(), r), t.end());
    // The compound must not keep a child shape that is about to be freed.
    RebuildBody(*r->owner);
  }
  const uint64_t serial = r->serial;
  bySerial.erase(serial);
  c.rec_.p = nullptr;
  std::unique_ptr<ColliderRec> doomed;
  auto it = std::find_if(colliders.begin(), colliders.end(), [r](auto& p) { return p.get() == r; });
  doomed = std::move(*it);
  colliders.erase(it);
  doomed.reset();
  // Last, with the world consistent again: callbacks may disable or destroy more colliders.
  ExitPairsOf(serial);
}

void WorldImpl::AddJoint(Joint& j) {
  auto rec = std::make_unique<JointRec>();
  rec->world = this;
  rec->joint = &j;
  j.rec_.p = rec.get();
  joints.push_back(std::move(rec));
  changed = true;
}

void WorldImpl::RemoveJoint(Joint& j) {
  JointRec* r = j.rec_.p;
  if (!r) return;
  if (r->constraint) world.removeConstraint(r->constraint.get());
  j.rec_.p = nullptr;
  changed = true;
  auto it = std::find_if(joints.begin(), joints.end(), [r](auto& p) { return p.get() == r; });
  joints.erase(it);
}

void WorldImpl::DetachJointsOf(BodyRec& b) {
  for (auto& j : joints) {
    if (j->constraint && (j->a == &b || j->b == &b)) {
      world.removeConstraint(j->constraint.get());
      j->constraint.reset();
      j->a = j->b = nullptr;
    }
  }
}

BodyRec* WorldImpl::FindOwner(const Collider& c) const {
  for (const Object* o = c.object(); o; o = o->parent())
    for (auto& comp : o->components())
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->rec_.p) return rb->rec_.p;
  return nullptr;
}

// ---- Shapes and placement --------------------------------------------------------------------

void WorldImpl::BuildShape(ColliderRec& r) {
  Collider& c = *r.collider;
  Transform& t = c.transform();
  r.desc = c.shape();
  r.meshKeep.reset();
  if (auto* mc = dynamic_cast<MeshCollider*>(&c)) r.meshKeep = mc->mesh_;
  r.scale = t.lossyScale();
  r.trigger = c.isTrigger;
  r.layer = c.object()->layer();
  r.version = t.worldVersion();
  const Vec3 s = glm::abs(r.scale);
  const ColliderShape& d = r.desc;
  r.mesh.reset();
  switch (d.kind) {
    case ColliderShape::kSphere:
      r.shape = std::make_unique<btSphereShape>(d.radius * std::max({s.x, s.y, s.z}));
      break;
    case ColliderShape::kCapsule: {
      const int axis = std::clamp(d.direction, 0, 2);
      const float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
      const float radius = d.radius * across;
      const float cylinder = std::max(0.0f, d.height * s[axis] - 2 * radius);
      if (axis == 0)
        r.shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
      else if (axis == 1)
        r.shape = std::make_unique<btCapsuleShape>(radius, cylinder);
      else
        r.shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
      break;
    }
    case ColliderShape::kMesh:
      if (d.mesh && !d.mesh->positions.empty()) {
        const auto& m = *d.mesh;
        if (d.convex || r.owner) {
          auto hull = std::make_unique<btConvexHullShape>();
          for (const Vec3& p : m.positions) hull->addPoint(ToBt(p * r.scale), false);
          hull->recalcLocalAabb();
          hull->setMargin(0.01f);
          r.shape = std::move(hull);
        } else {
          r.mesh = std::make_unique<btTriangleMesh>(true, false);
          for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            auto at = [&](size_t k) {
              uint32_t idx = m.indices[k];
              return idx < m.positions.size() ? ToBt(m.positions[idx] * r.scale)
                                              : btVector3(0, 0, 0);
            };
            r.mesh->addTriangle(at(i), at(i + 1), at(i + 2), false);
          }
          if (r.mesh->getNumTriangles() == 0) {
            r.mesh.reset();
            r.shape = std::make_unique<btBoxShape>(ToBt(0.5f * d.size * s));
          } else {
            r.shape = std::make_unique<btBvhTriangleMeshShape>(r.mesh.get(), true);
          }
        }
        break;
      }
      [[fallthrough]];  // no mesh: a box of `size`
    case ColliderShape::kBox:
      r.shape = std::make_unique<btBoxShape>(ToBt(0.5f * d.size * s));
      break;
  }
  r.shape->setUserPointer(&r);
}

btTransform WorldImpl::ColliderWorldPose(const ColliderRec& r) const {
  const Transform& t = r.collider->transform();
  return ToBt(t.TransformPoint(r.desc.center), t.rotation());
}

btTransform WorldImpl::LocalToBody(const ColliderRec& r) const {
  const Object* bo = r.owner->rb->object();
  if (r.collider->object() == bo)
    return btTransform(btQuaternion::getIdentity(), ToBt(r.desc.center * r.scale));
  const Transform& bt = bo->transform();
  btTransform body = ToBt(bt.position(), bt.rotation());
  return body.inverse() * ColliderWorldPose(r);
}

void WorldImpl::AddOwnObject(ColliderRec& r) {
  if (!r.object) r.object = std::make_unique<btCollisionObject>();
  btCollisionObject& o = *r.object;
  o.setCollisionShape(r.shape.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  o.setCollisionFlags(flags);
  r.info = ObjInfo{};
  r.info.single = &r;
  r.info.body = r.owner;
  r.info.layers = 1u << r.layer;
  r.info.collides = LayerMatrix::CollisionMask(r.layer);
  r.info.trigger = r.trigger;
  o.setUserPointer(&r.info);
  o.setWorldTransform(r.owner ? r.owner->body->getWorldTransform() * r.local
                              : ColliderWorldPose(r));
  world.addCollisionObject(&o);
  WakeForOneStep(r);
}

// Objects of their own (static colliders, triggers) sleep between their moves: Bullet then skips
// a pair when the other side sleeps too and keeps its contacts as they were, which is what it
// would find again with neither side moved, so a resting body costs no narrowphase. One that
// was added or moved is awake for the next step, so its pairs are computed again.
void WorldImpl::WakeForOneStep(ColliderRec& r) {
  if (r.awake) return;
  r.awake = true;
  r.object->setActivationState(ACTIVE_TAG);
  awake.push_back(&r);
}

void WorldImpl::Place(ColliderRec& r) {
  changed = true;
  BuildShape(r);
  if (r.owner) {
    r.local = LocalToBody(r);
    auto& list = r.trigger ? r.owner->triggers : r.owner->solids;
    if (std::find(list.begin(), list.end(), &r) == list.end()) {
      list.push_back(&r);
      std::sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->serial < y->serial; });
    }
    if (r.trigger) AddOwnObject(r);
    r.owner->dirty = true;  // compound, mass and filtering change
  } else {
    AddOwnObject(r);
  }
  r.placed = true;
}

void WorldImpl::Unplace(ColliderRec& r) {
  if (!r.placed) return;
  changed = true;
  if (r.awake) {
    r.awake = false;
    awake.erase(std::find(awake.begin(), awake.end(), &r));
  }
  if (r.object && r.object->getBroadphaseHandle()) world.removeCollisionObject(r.object.get());
  if (r.owner) {
    auto& v = r.trigger ? r.owner->triggers : r.owner->solids;
    v.erase(std::remove(v.begin(), v.end(), &r), v.end());
    if (!r.trigger) {
      if (r.owner->compound)
        r.owner->compound->removeChildShape(r.shape.get());
      else
        r.owner->body->setCollisionShape(&emptyShape);  // it was the body's shape itself
      r.owner->dirty = true;
    }
  }
  r.placed = false;
}

void WorldImpl::RebuildBody(BodyRec& b) {
  changed = true;
  if (b.inWorld) world.removeRigidBody(b.body.get());
  b.inWorld = false;
  b.info = ObjInfo{};
  b.info.body = &b;
  for (ColliderRec* c : b.solids) {
    b.info.layers |= 1u << c->layer;
    b.info.collides |= LayerMatrix::CollisionMask(c->layer);
  }
  b.info.empty = b.solids.empty();
  b.compound.reset();
  if (b.info.empty) {
    b.body->setCollisionShape(&emptyShape);
  } else if (b.solids.size() == 1 && Same(b.solids[0]->local, btTransform::getIdentity())) {
    // One collider at the body's origin: its shape is the body's, without a compound around it.
    b.body->setCollisionShape(b.solids[0]->shape.get());
  } else {
    b.compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.solids.size()));
    for (ColliderRec* c : b.solids) b.compound->addChildShape(c->local, c->shape.get());
    b.body->setCollisionShape(b.compound.get());
  }
  b.mass = -1;  // re-apply every field against the new shape
  ApplyBodyFields(b);
  world.addRigidBody(b.body.get());
  b.inWorld = true;
  b.dirty = false;
}

void WorldImpl::ApplyBodyFields(BodyRec& b) {
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  const bool massChanged = rb.mass != b.mass || rb.isKinematic != b.kinematic;
  if (massChanged) {
    changed = true;
    const bool wasKinematic = b.kinematic;
    b.kinematic = rb.isKinematic;
    b.info.dynamic = !rb.isKinematic;
    b.mass = rb.mass;
    if (rb.isKinematic) {
      body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      body.setMassProps(0, btVector3(0, 0, 0));
      body.setActivationState(DISABLE_DEACTIVATION);
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
      b.motion.pose = body.getWorldTransform();
    } else {
      body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      const float m = std::max(rb.mass, 1e-6f);
      btVector3 inertia(m, m, m);
      if (!b.info.empty) b.body->getCollisionShape()->calculateLocalInertia(m, inertia);
      body.setMassProps(m, inertia);
      body.updateInertiaTensor();
      if (wasKinematic) body.forceActivationState(ACTIVE_TAG);
    }
    // Which pairs Bullet keeps depends on kinematic; a body in the world must re-enter.
    if (b.inWorld && wasKinematic != b.kinematic) b.dirty = true;
    b.useGravity = !rb.useGravity;  // force the gravity below
  }
  if (rb.useGravity != b.useGravity || b.gravity != gravity) {
    changed = true;
    b.useGravity = rb.useGravity;
    b.gravity = gravity;
    body.setGravity(rb.useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
    body.activate();
  }
  if (rb.drag != b.drag || rb.angularDrag != b.angularDrag) {
    changed = true;
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    body.setDamping(DampingFor(rb.drag, fixedDt), DampingFor(rb.angularDrag, fixedDt));
  }
  if (rb.constraints != b.constraints) {
    changed = true;
    b.constraints = rb.constraints;
    const int k = rb.constraints;
    btVector3 lin((k & kFreezePositionX) ? 0 : 1, (k & kFreezePositionY) ? 0 : 1,
                  (k & kFreezePositionZ) ? 0 : 1);
    btVector3 ang((k & kFreezeRotationX) ? 0 : 1, (k & kFreezeRotationY) ? 0 : 1,
                  (k & kFreezeRotationZ) ? 0 : 1);
    body.setLinearFactor(lin);
    body.setAngularFactor(ang);
    // Bullet integrates the velocity as it is: frozen axes must start at rest.
    body.setLinearVelocity(body.getLinearVelocity() * lin);
    body.setAngularVelocity(body.getAngularVelocity() * ang);
    body.activate();
  }
}

// ---- Synchronisation -------------------------------------------------------------------------

void WorldImpl::SyncCollider(ColliderRec& r) {
  Collider& c = *r.collider;
  Transform& t = c.transform();
  const uint32_t v = t.worldVersion();
  bool rebuild = !r.placed || c.isTrigger != r.trigger || !c.HasShape(r.desc);
  if (!rebuild && v != r.version && t.lossyScale() != r.scale) rebuild = true;
  if (!rebuild && c.object()->layer() != r.layer) rebuild = true;  // filtering changes
  if (!rebuild && v != r.version && (!r.owner || r.collider->object() != r.owner->rb->object())) {
    // Moved: perhaps under another body, if its parents changed since the owner was confirmed.
    const Scene* scene = c.object()->scene();
    const uint64_t h = scene ? scene->hierarchyVersion() : ~uint64_t(0) - 1;
    if (h != r.ownerHierarchy || !scene) {
      if (FindOwner(c) != r.owner) rebuild = true;
      r.ownerHierarchy = h;
    }
  }
  if (rebuild) {
    Unplace(r);
    BodyRec* owner = FindOwner(c);
    if (r.owner && r.owner != owner) r.owner->dirty = true;
    if (r.owner != owner) Component::BumpStructureEpoch();
    r.owner = owner;
    Place(r);
    return;
  }
  if (v == r.version) return;
  r.version = v;
  changed = true;
  if (!r.owner) {
    r.object->setWorldTransform(ColliderWorldPose(r));
    world.updateSingleAabb(r.object.get());
    WakeForOneStep(r);
  } else {
    btTransform local = LocalToBody(r);
    if (Near(local, r.local)) return;
    r.local = local;
    if (!r.trigger && !r.owner->compound) {
      r.owner->dirty = true;  // off the body's origin now: it needs a compound
    } else if (!r.trigger && !r.owner->dirty) {
      btCompoundShape& cs = *r.owner->compound;
      for (int i = 0; i < cs.getNumChildShapes(); ++i)
        if (cs.getChildShape(i) == r.shape.get()) cs.updateChildTransform(i, local, true);
      if (r.owner->inWorld) world.updateSingleAabb(r.owner->body.get());
    }
  }
}

void WorldImpl::ApplyFields(BodyRec& b) {
  if (!b.dirty) ApplyBodyFields(b);
  if (b.dirty) RebuildBody(b);  // new shape, or a kinematic switch that changes pairing
}

void WorldImpl::SyncBody(BodyRec& b) {
  ApplyFields(b);
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  Transform& t = rb.transform();
  const uint32_t v = t.worldVersion();
  if (v != b.version) {
    // Moved by its transform: a teleport, without the velocity a sweep would give it.
    b.version = v;
    changed = true;
    btTransform pose = ToBt(t.position(), t.rotation());
    body.setWorldTransform(pose);
    body.setInterpolationWorldTransform(pose);
    b.motion.pose = pose;
    b.lastWritten = pose;
    if (!b.kinematic) body.activate();
    if (b.inWorld) world.updateSingleAabb(&body);
  }
  b.movedThisStep = false;
  if (b.moveTarget) {
    b.moveTarget = false;
    b.movedThisStep = true;
    changed = true;
    if (b.kinematic) {
      // Bullet derives the kinematic velocity from the pose change, so contacts feel the move.
      b.motion.pose = b.target;
      body.setWorldTransform(b.target);
    } else {
      body.setWorldTransform(b.target);
      body.setInterpolationWorldTransform(b.target);
      body.activate();
    }
    if (b.inWorld) world.updateSingleAabb(&body);
  }
  for (ColliderRec* c : b.triggers) {
    if (!c->object) continue;
    btTransform pose = body.getWorldTransform() * c->local;
    if (Same(pose, c->object->getWorldTransform())) continue;
    changed = true;
    c->object->setWorldTransform(pose);
    world.updateSingleAabb(c->object.get());
    WakeForOneStep(*c);
  }
}

void WorldImpl::SyncJoint(JointRec& j) {
  Joint& joint = *j.joint;
  if (j.constraint || joint.broken_) {
    // The connected body may have changed or gone.
    if (!j.constraint) return;
    BodyRec* want = joint.connectedBody ? joint.connectedBody->rec_.p : nullptr;
    if (want == j.b) return;
    world.removeConstraint(j.constraint.get());
    j.constraint.reset();
    changed = true;
  }
  auto* own = joint.object()->GetComponent<Rigidbody>();
  if (!own || !own->rec_.p || !own->rec_.p->inWorld) return;
  BodyRec* a = own->rec_.p;
  BodyRec* b = joint.connectedBody ? joint.connectedBody->rec_.p : nullptr;
  if (joint.connectedBody && (!b || !b->inWorld)) return;
  btRigidBody& ba = *a->body;
  btRigidBody& bb = b ? *b->body : btTypedConstraint::getFixedBody();
  const btTransform ta = ba.getWorldTransform();
  const btTransform tb = b ? bb.getWorldTransform() : btTransform::getIdentity();
  if (btTypedConstraint* own = joint.MakeConstraint(ba, bb)) {
    j.constraint.reset(own);
  } else if (auto* h = dynamic_cast<HingeJoint*>(&joint)) {
    const Transform& tr = joint.transform();
    btVector3 pivotA = ToBt(h->anchor * tr.lossyScale());
    btVector3 axisA = ToBt(glm::length(h->axis) > 0 ? glm::normalize(h->axis) : math::kRight);
    btVector3 worldPivot = ta * pivotA;
    btVector3 worldAxis = ta.getBasis() * axisA;
    btVector3 pivotB = tb.inverse() * worldPivot;
    btVector3 axisB = tb.getBasis().transpose() * worldAxis;
    auto c = std::make_unique<btHingeConstraint>(ba, bb, pivotA, pivotB, axisA, axisB, false);
    if (h->useLimits) c->setLimit(h->minAngle * math::kDeg2Rad, h->maxAngle * math::kDeg2Rad);
    j.constraint = std::move(c);
  } else {
    btTransform frameA = btTransform::getIdentity();
    btTransform frameB = tb.inverse() * ta;
    j.constraint = std::make_unique<btFixedConstraint>(ba, bb, frameA, frameB);
  }
  if (std::isfinite(joint.breakForce))
    j.constraint->setBreakingImpulseThreshold(joint.breakForce * fixedDt);
  world.addConstraint(j.constraint.get(), !joint.enableCollision);
  changed = true;
  j.a = a;
  j.b = b;
  ba.activate();
  if (b) bb.activate();
}

void WorldImpl::Sync() {
  if (ownersDirty) {
    ownersDirty = false;
    for (auto& c : colliders) {
      BodyRec* owner = FindOwner(*c->collider);
      if (owner == c->owner && c->placed) continue;
      Unplace(*c);
      if (c->owner) c->owner->dirty = true;
      if (c->owner != owner) Component::BumpStructureEpoch();
      c->owner = owner;
    }
  }
  // Index loops: nothing here calls back into game code, but records are stable either way.
  for (size_t i = 0; i < colliders.size(); ++i) {
    // Most colliders are as they were: that is checked here, without the full pass.
    ColliderRec& r = *colliders[i];
    const Collider& c = *r.collider;
    if (r.placed && c.isTrigger == r.trigger && c.transform().worldVersion() == r.version &&
        c.object()->layer() == r.layer && c.HasShape(r.desc))
      continue;
    SyncCollider(r);
  }
  for (size_t i = 0; i < bodies.size(); ++i) SyncBody(*bodies[i]);
  for (size_t i = 0; i < joints.size(); ++i) SyncJoint(*joints[i]);
}

void WorldImpl::PrepareQuery() {
  // Bounds are current: the step's write-back refreshes those of the bodies it moved.
  Sync();
}

// ---- The step --------------------------------------------------------------------------------

void WorldImpl::Step(float dt) {
  if (dt != fixedDt) {
    fixedDt = dt;
    for (auto& b : bodies) b->drag = -1;  // damping is per step length
  }
  Sync();
  bool dynamic = false;
  for (auto& b : bodies) {
    b->preVelocity = b->body->getLinearVelocity();
    dynamic = dynamic || !b->kinematic;
  }
  // Only bodies move themselves, and joints act on them. Without either, a step that follows a
  // step from the same untouched state finds the same pairs: the standing ones are delivered
  // again from Bullet's manifolds without simulating. The first step after any change always
  // runs, and so does the one after it, which settles a kinematic body's velocity back to rest.
  const bool quiet = !changed && !dynamic && joints.empty();
  changed = false;
  ++steps;
  if (!(quiet && settled)) {
    world.stepSimulation(dt, 0, dt);
    for (ColliderRec* r : awake) {
      r->object->setActivationState(ISLAND_SLEEPING);
      r->awake = false;
    }
    awake.clear();
    settled = quiet;
    BreakJoints();
    WriteBack();
  }
  CollectPairs();
  DeliverEvents();
}

void WorldImpl::BreakJoints() {
  for (size_t i = 0; i < joints.size(); ++i) {
    JointRec& j = *joints[i];
    if (!j.constraint || j.constraint->isEnabled()) continue;
    world.removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.joint->broken_ = true;
    if (Scene* s = j.joint->object()->scene()) s->Destroy(j.joint);
  }
}

void WorldImpl::WriteBack() {
  // Parents first, so a child body written after its parent keeps its own pose.
  std::vector<std::pair<int, BodyRec*>>& order = writeOrder;
  order.clear();
  for (auto& b : bodies) {
    if (b->kinematic ? !b->movedThisStep : !b->body->isActive()) continue;
    order.emplace_back(Depth(b->rb->object()), b.get());
  }
  // A stable insertion sort: the list is short and nearly always in order already.
  for (size_t i = 1; i < order.size(); ++i) {
    auto item = order[i];
    size_t j = i;
    for (; j > 0 && order[j - 1].first > item.first; --j) order[j] = order[j - 1];
    order[j] = item;
  }
  for (auto& [depth, b] : order) {
    const btTransform& pose = b->body->getWorldTransform();
    if (Same(pose, b->lastWritten)) continue;
    b->lastWritten = pose;
    Transform& t = b->rb->transform();
    t.SetPositionAndRotation(FromBt(pose.getOrigin()), FromBt(pose.getRotation()));
    b->version = t.worldVersion();
    // Bullet bounded the body before moving it; queries and the next step's pairing of sleeping
    // objects need the bounds where it is now.
    if (b->inWorld) world.updateSingleAabb(b->body.get());
    // Colliders on the body's own object moved with it; nothing to re-place.
    for (ColliderRec* c : b->solids)
      if (c->collider->object() == b->rb->object()) c->version = b->version;
  }
}

void WorldImpl::CollectPairs() {
  for (auto& [key, p] : pairs) p.seen = false;
  if (manifoldErasures != pairErasures) {
    manifoldPairs.clear();
    manifoldErasures = pairErasures;
  }
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const int count = m->getNumContacts();
    if (count == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    // Without a compound on either side every point names the same two colliders: they are
    // resolved, filtered and looked up once for the manifold.
    const bool fixedSides =
        !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound();
    PairKey lastKey{0, 0, PairKind::kTrigger};
    Pair* last = nullptr;
    ColliderRec* ra = nullptr;
    ColliderRec* rb = nullptr;
    bool trigger = false, swapped = false, valid = false;
    for (int k = 0; k < count; ++k) {
      const btManifoldPoint& pt = m->getContactPoint(k);
      if (k == 0 || !fixedSides) {
        ra = Resolve(o0, pt.m_index0);
        rb = Resolve(o1, pt.m_index1);
        valid = ra && rb && ra != rb && ra->placed && rb->placed &&
                LayerMatrix::Collides(ra->layer, rb->layer);
        if (valid) {
          trigger = ra->trigger || rb->trigger;
          // Seen from the lower serial; Bullet's normal points from body 1 to body 0.
          swapped = ra->serial > rb->serial;
          if (swapped) std::swap(ra, rb);
        }
      }
      if (!valid) {
        if (fixedSides) break;
        continue;
      }
      if (pt.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
      const PairKey key{ra->serial, rb->serial, trigger ? PairKind::kTrigger : PairKind::kContact};
      if (!last || key != lastKey) {
        // The manifold at this index named this pair last step too, and no pair was erased
        // since: the table's node is still the one it found.
        ManifoldPair* cached = fixedSides && size_t(i) < manifoldPairs.size() &&
                                       manifoldPairs[i].manifold == m && manifoldPairs[i].key == key
                                   ? &manifoldPairs[i]
                                   : nullptr;
        last = cached ? cached->pair : &pairs[key];
        lastKey = key;
        if (fixedSides && !cached) {
          if (manifoldPairs.size() <= size_t(i)) manifoldPairs.resize(i + 1);
          manifoldPairs[i] = {m, key, last};
        }
      }
      Pair& p = *last;
      if (!p.a) {
        p.a = Ref<Collider>(ra->collider);
        p.b = Ref<Collider>(rb->collider);
        p.fresh = true;
      }
      if (!p.seen) {
        p.seen = true;
        p.points.clear();
        p.impulse = 0;
      }
      if (!trigger) {
        ContactPoint cp;
        cp.point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
        cp.normal = FromBt(swapped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB);
        cp.separation = pt.getDistance();
        p.points.push_back(cp);
        p.impulse += pt.getAppliedImpulse();
      }
    }
  }
}

namespace {
enum class Phase { kEnter, kStay, kExit };
struct Event {
  PairKey key;
  Phase phase;
};

Rigidbody* BodyOf(Collider* c) {
  return c ? c->attachedRigidbody() : nullptr;
}

Collision MakeCollision(Collider* self, Collider* other, const Pair& p, bool flip,
                        const Vec3& selfVel, const Vec3& otherVel) {
  Collision c;
  c.collider = other;
  c.rigidbody = BodyOf(other);
  c.thisCollider = self;
  c.contacts = p.points;
  Vec3 sum{0, 0, 0};
  for (ContactPoint& cp : c.contacts) {
    if (flip) cp.normal = -cp.normal;
    sum += cp.normal;
  }
  if (!c.contacts.empty()) c.impulse = glm::normalize(sum) * p.impulse;
  c.relativeVelocity = selfVel - otherVel;
  return c;
}

Vec3 PreVelocity(Collider* c) {
  Rigidbody* rb = BodyOf(c);
  return rb ? WorldImpl::PreStepVelocity(*rb) : Vec3(0, 0, 0);
}

// Whether an event about `c` reaches any component: on its object or its body's object.
bool SideListens(const Collider* c, uint8_t kind) {
  if (Listens(c->object(), kind)) return true;
  const Rigidbody* rb = c->attachedRigidbody();
  return rb && rb->object() != c->object() && Listens(rb->object(), kind);
}

// Sends one pair event to both sides: each side's collider object, then its body's object when
// that is another object. `alive` is asked before each object so that a callback that ends the
// pair stops the rest.

template <class Alive>
void SendPair(PairKind kind, Phase phase, Pair& p, Alive&& alive) {
  // Most pairs are resting bodies that nobody listens to: they cost no more than this look,
  // and the answer is kept until a component, an object's place or a body owner changes.
  // Stay events go only to types that take them; the others' stay callbacks do nothing.
  const bool trigger = kind == PairKind::kTrigger;
  const uint8_t anyMask = trigger ? kCbTrigger : kCbCollision;
  const uint8_t stayMask = trigger ? kCbTriggerStay : kCbCollisionStay;
  const uint8_t mask = phase == Phase::kStay ? stayMask : anyMask;
  Collider* a = p.a.get();
  Collider* b = p.b.get();
  if (!a || !b) return;
  if (p.listenEpoch != Component::structureEpoch()) {
    p.listens = SideListens(a, anyMask) || SideListens(b, anyMask);
    p.listensStay = p.listens && (SideListens(a, stayMask) || SideListens(b, stayMask));
    p.listenEpoch = Component::structureEpoch();
  }
  if (!(phase == Phase::kStay ? p.listensStay : p.listens)) return;
  // Refs, not pointers: a callback may destroy either side outright.
  const Ref<Collider> sides[2] = {p.a, p.b};
  // Only collisions carry the relative velocity.
  const bool contact = kind == PairKind::kContact;
  const Vec3 vel[2] = {contact ? PreVelocity(sides[0].get()) : Vec3(0, 0, 0),
                       contact ? PreVelocity(sides[1].get()) : Vec3(0, 0, 0)};
  for (int s = 0; s < 2; ++s) {
    const Ref<Collider>& self = sides[s];
    const Ref<Collider>& other = sides[1 - s];
    if (!self || !other) return;
    Object* targets[2] = {self->object(), nullptr};
    if (Rigidbody* rb = BodyOf(self.get()); rb && rb->object() != targets[0])
      targets[1] = rb->object();
    Ref<Object> t1(targets[1]);
    for (int k = 0; k < 2; ++k) {
      Object* target = k == 0 ? self->object() : t1.get();
      if (!target || !alive() || !self || !other) continue;
      if (kind == PairKind::kTrigger) {
        Collider& o = *other;
        SendTo(target, mask, [&](Component& c) {
          if (!other || !alive()) return;
          if (phase == Phase::kEnter)
            c.OnTriggerEnter(o);
          else if (phase == Phase::kStay)
            c.OnTriggerStay(o);
          else
            c.OnTriggerExit(o);
        });
      } else {
        std::optional<Collision> made;
        SendTo(target, mask, [&](Component& c) {
          if (!other || !alive()) return;
          if (!made) {
            made = MakeCollision(self.get(), other.get(), p, s == 1, vel[s], vel[1 - s]);
            if (phase == Phase::kExit) made->contacts.clear();
          }
          const Collision& col = *made;
          if (phase == Phase::kEnter)
            c.OnCollisionEnter(col);
          else if (phase == Phase::kStay)
            c.OnCollisionStay(col);
          else
            c.OnCollisionExit(col);
        });
      }
    }
  }
}
}  // namespace

void WorldImpl::DeliverEvents() {
  if (pairs.empty()) return;  // nothing touches: nothing to send or erase
  // The order is fixed: triggers, then contacts; within each, enters, stays, exits; within those,
  // by the creation order of the two colliders (the table's key order). One walk of the table
  // sorts it into those six runs (a counting sort, stable in key order).
  using It = std::map<PairKey, Pair>::iterator;
  std::vector<std::pair<It, uint8_t>> events, marked;  // (pair, run) and then (pair, phase)
  events.swap(eventScratch);  // reuses the buffers; a nested delivery gets fresh ones
  marked.swap(markScratch);
  size_t start[7] = {0, 0, 0, 0, 0, 0, 0};
  bool ending = false;
  for (It it = pairs.begin(); it != pairs.end(); ++it) {
    Pair& p = it->second;
    const Phase phase = !p.seen ? Phase::kExit : p.fresh ? Phase::kEnter : Phase::kStay;
    const uint8_t run = uint8_t(int(it->first.kind) * 3 + int(phase));
    marked.emplace_back(it, run);
    ++start[run + 1];
    ending = ending || phase == Phase::kExit;
    p.fresh = false;
  }
  for (int r = 1; r < 7; ++r) start[r] += start[r - 1];
  events.resize(marked.size());
  for (auto& [it, run] : marked) events[start[run]++] = {it, uint8_t(run % 3)};
  // While delivering, ended pairs are only marked dead, so the iterators above stay valid.
  ++delivering;
  for (auto& [it, phaseIndex] : events) {
    Pair& p = it->second;
    const Phase phase = Phase(phaseIndex);
    if (p.dead) continue;  // ended by a callback, with its exit already sent
    if (phase == Phase::kExit) {
      p.dead = true;
      SendPair(it->first.kind, Phase::kExit, p, [] { return true; });
    } else {
      SendPair(it->first.kind, phase, p, [&p] { return !p.dead; });
    }
  }
  --delivering;
  if (ending || deadPending) {
    std::erase_if(pairs, [](auto& kv) { return kv.second.dead; });
    ++pairErasures;
  }
  deadPending = false;
  events.clear();
  marked.clear();
  eventScratch.swap(events);
  markScratch.swap(marked);
}

void WorldImpl::ExitPairsOf(uint64_t serial) {
  std::vector<std::map<PairKey, Pair>::iterator> ending;
  for (auto it = pairs.begin(); it != pairs.end(); ++it)
    if ((it->first.a == serial || it->first.b == serial) && !it->second.dead) ending.push_back(it);
  // Marked first, so callbacks below see every one of these pairs as ended.
  for (auto it : ending) it->second.dead = true;
  ++delivering;
  for (auto it : ending) SendPair(it->first.kind, Phase::kExit, it->second, [] { return true; });
  --delivering;
  if (delivering == 0) {
    std::erase_if(pairs, [](auto& kv) { return kv.second.dead; });
    ++pairErasures;
  } else
    deadPending = true;
}

// ---- Resolving hits --------------------------------------------------------------------------

Vec3 WorldImpl::PreStepVelocity(const Rigidbody& rb) {
  return rb.rec_.p ? FromBt(rb.rec_.p->preVelocity) : Vec3(0, 0, 0);
}

ColliderRec* WorldImpl::Resolve(const btCollisionObject* o, int childIndex) {
  ObjInfo* info = InfoOf(o);
  if (!info) return nullptr;
  if (info->single) return info->single;
  const btCollisionShape* s = o->getCollisionShape();
  if (!s->isCompound()) return static_cast<ColliderRec*>(s->getUserPointer());
  auto* cs = static_cast<const btCompoundShape*>(s);
  if (childIndex < 0 || childIndex >= cs->getNumChildShapes()) return nullptr;
  return static_cast<ColliderRec*>(cs->getChildShape(childIndex)->getUserPointer());
}

ColliderRec* WorldImpl::Resolve(const btCollisionObjectWrapper* w, int childIndex) {
  if (auto* r = static_cast<ColliderRec*>(w->getCollisionShape()->getUserPointer())) return r;
  return Resolve(w->getCollisionObject(), childIndex);
}

bool WorldImpl::AcceptObject(const btCollisionObject* o, unsigned mask, QueryTriggers triggers) {
  ObjInfo* info = InfoOf(o);
  if (!info || info->empty) return false;
  if (triggers == QueryTriggers::kIgnore && info->trigger) return false;
  return (info->layers & mask) != 0;
}

bool WorldImpl::AcceptCollider(const ColliderRec* r, unsigned mask, QueryTriggers triggers) {
  if (!r || !r->placed) return false;
  if (triggers == QueryTriggers::kIgnore && r->trigger) return false;
  return (mask & (1u << r->layer)) != 0;
}

}  // namespace bd::physics_detail
