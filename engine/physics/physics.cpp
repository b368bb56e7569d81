// Physics components, the PhysicsWorld module, the layer matrix and registration.
#include <array>
#include <cassert>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/physics/physics_internal.h"
#include "engine/platform/platform.h"

namespace bd {
using physics_detail::BodyRec;
using physics_detail::FromBt;
using physics_detail::ToBt;
using physics_detail::WorldImpl;

namespace {

// Gives the world of the component's engine, or null when there is none. The message is logged
// once per component type, so a scene with hundreds of box colliders gives one line and not
// hundreds.
physics_detail::WorldImpl* WorldFor(const Component& c) {
  PhysicsWorld* w = PhysicsWorld::Of(c.engine());
  if (!w) {
    static std::unordered_set<std::string> told;
    std::string type(c.typeName());
    if (told.insert(type).second)
      Log("physics: " + type + " on \"" + c.object()->Path() +
          "\" does nothing: call InstallPhysics(engine) before creating physics components");
  }
  return w ? w->impl() : nullptr;
}

}  // namespace

// ---- Rigidbody -------------------------------------------------------------------------------

namespace {
// The body with this frame's field changes applied, so a force right after releasing a frozen
// axis or switching off kinematic acts on the new settings; null when not in a world.
btRigidBody* Live(const Rigidbody& rb, physics_detail::BodyRec* rec) {
  if (!rec) return nullptr;
  // Fields go to the body before it is handed out, because callers read its linear and angular
  // factors straight away.
  rec->world->ApplyFields(*rec);
  return rb.isKinematic ? nullptr : rec->body.get();
}
}  // namespace

Rigidbody::~Rigidbody() {
  if (rec_.p) rec_.p->world->RemoveBody(*this);
}

void Rigidbody::OnEnable() {
  if (auto* w = WorldFor(*this)) w->AddBody(*this);
}
void Rigidbody::OnDisable() {
  if (rec_.p) rec_.p->world->RemoveBody(*this);
}

Vec3 Rigidbody::velocity() const {
  // Without a record there is no Bullet body to ask, so the getter returns what SetVelocity stored
  // last. Angular velocity works the same way through pendingAngular_.
  return rec_.p ? FromBt(rec_.p->body->getLinearVelocity()) : pendingVelocity_;
}
void Rigidbody::SetVelocity(const Vec3& v) {
  if (!rec_.p) {
    pendingVelocity_ = v;
    return;
  }
  btRigidBody* b = Live(*this, rec_.p);
  if (!b) return;
  // Bullet stores the given velocity as it is, so locked axes have to be masked out here: a factor
  // of (1, 0, 1) turns (2, 3, 4) into (2, 0, 4).
  b->setLinearVelocity(ToBt(v) * b->getLinearFactor());
  // Setting a velocity does not wake a sleeping body, and a sleeping body is not moved by the
  // step.
  b->activate();
}
Vec3 Rigidbody::angularVelocity() const {
  return rec_.p ? FromBt(rec_.p->body->getAngularVelocity()) : pendingAngular_;
}
void Rigidbody::SetAngularVelocity(const Vec3& w) {
  if (!rec_.p) {
    pendingAngular_ = w;
    return;
  }
  btRigidBody* b = Live(*this, rec_.p);
  if (!b) return;
  b->setAngularVelocity(ToBt(w) * b->getAngularFactor());
  b->activate();
}
Vec3 Rigidbody::position() const {
  return rec_.p ? FromBt(rec_.p->body->getWorldTransform().getOrigin()) : transform().position();
}
Quat Rigidbody::rotation() const {
  return rec_.p ? FromBt(rec_.p->body->getWorldTransform().getRotation()) : transform().rotation();
}

void Rigidbody::AddForce(const Vec3& f, ForceMode mode) {
  btRigidBody* live = Live(*this, rec_.p);
  if (!live) return;
  btRigidBody& b = *live;
  // Only the two modes that ignore mass use m. Bullet divides by mass, so multiplying first
  // cancels it: at mass 4, an acceleration of 3 becomes a force of 12 and again 3 per second. The
  // floor keeps m positive for a zero or negative mass field.
  const float m = std::max(mass, 1e-6f);
  btVector3 v = ToBt(f);
  // Everything becomes a velocity change now or a force over the next step.
  switch (mode) {
    case ForceMode::kForce:
      b.applyCentralForce(v);
      break;
    case ForceMode::kAcceleration:
      b.applyCentralForce(v * m);
      break;
    case ForceMode::kImpulse:
      b.applyCentralImpulse(v);
      break;
    case ForceMode::kVelocityChange:
      b.applyCentralImpulse(v * m);
      break;
  }
  b.activate();
}
void Rigidbody::AddRelativeForce(const Vec3& f, ForceMode mode) {
  // Turns f from the body's own axes into world axes, which AddForce expects.
  AddForce(rotation() * f, mode);
}
void Rigidbody::AddTorque(const Vec3& t, ForceMode mode) {
  btRigidBody* live = Live(*this, rec_.p);
  if (!live) return;
  btRigidBody& b = *live;
  btVector3 v = ToBt(t);
  // Acceleration and velocity change skip the inertia: the world inverse inertia undone.
  if (mode == ForceMode::kAcceleration || mode == ForceMode::kVelocityChange) {
    btMatrix3x3 inv = b.getInvInertiaTensorWorld();
    // With an inverse inertia of 0.5 about an axis, a wanted change of 3 becomes a torque of 6,
    // which Bullet scales back to 3. A singular tensor cannot be inverted, so v then goes through
    // unscaled.
    if (inv.determinant() != 0) v = inv.inverse() * v;
  }
  if (mode == ForceMode::kForce || mode == ForceMode::kAcceleration)
    b.applyTorque(v);
  else
    b.applyTorqueImpulse(v);
  b.activate();
}
void Rigidbody::AddRelativeTorque(const Vec3& t, ForceMode mode) {
  AddTorque(rotation() * t, mode);
}
void Rigidbody::AddForceAtPosition(const Vec3& f, const Vec3& p, ForceMode mode) {
  if (!rec_.p || isKinematic) return;
  AddForce(f, mode);
  // An off-centre push is the same push through the centre plus a torque of arm cross force: an
  // arm of (1, 0, 0) and a force of (0, 0, 2) give (0, -2, 0). A push through the centre gives no
  // torque.
  AddTorque(glm::cross(p - position(), f), mode);
}
void Rigidbody::AddExplosionForce(float force, const Vec3& at, float radius, float upwards,
                                  ForceMode mode) {
  if (!rec_.p || isKinematic) return;
  const Vec3 centre = position();
  const float distance = glm::length(centre - at);
  // A radius of zero or less means no limit and no falloff. Otherwise the strength drops linearly
  // with the distance to the body's origin, not to its surface: radius 10 and distance 4 leave 0.6
  // of the force. The distance is taken from the real centre, before the upwards shift.
  if (radius > 0 && distance > radius) return;
  const float falloff = radius > 0 ? 1 - distance / radius : 1;
  // The explosion seems to come from below its centre: bodies are thrown up as well as away.
  Vec3 dir = centre - (at - Vec3(0, upwards, 0));
  const float len = glm::length(dir);
  // A body exactly at the shifted centre has no direction to be thrown in, so it goes straight up.
  dir = len > 1e-6f ? dir / len : math::kUp;
  AddForce(dir * (force * falloff), mode);
}

void Rigidbody::MovePosition(const Vec3& p) {
  if (!rec_.p) return;
  BodyRec& r = *rec_.p;
  // The first move request starts from the body's current pose, so the half that is not set keeps
  // its value. While a target is pending it is reused, which lets MovePosition and MoveRotation
  // combine in either order; starting afresh each time would drop the earlier call.
  if (!r.moveTarget) r.target = r.body->getWorldTransform();
  r.target.setOrigin(ToBt(p));
  r.moveTarget = true;
}
void Rigidbody::MoveRotation(const Quat& q) {
  if (!rec_.p) return;
  BodyRec& r = *rec_.p;
  if (!r.moveTarget) r.target = r.body->getWorldTransform();
  r.target.setRotation(ToBt(q));
  r.moveTarget = true;
}

void Rigidbody::Sleep() {
  if (!rec_.p || isKinematic) return;
  btRigidBody& b = *rec_.p->body;
  // Cleared first so that the body does not resume its old motion when something wakes it.
  b.setLinearVelocity(btVector3(0, 0, 0));
  b.setAngularVelocity(btVector3(0, 0, 0));
  // The plain setter refuses to leave Bullet's states that disable deactivation or simulation; the
  // forced one does not.
  b.forceActivationState(ISLAND_SLEEPING);
}
void Rigidbody::WakeUp() {
  if (rec_.p && !isKinematic) rec_.p->body->activate(true);
}
bool Rigidbody::IsSleeping() const {
  return rec_.p && rec_.p->body->getActivationState() == ISLAND_SLEEPING;
}

// ---- Colliders -------------------------------------------------------------------------------

Collider::~Collider() {
  if (rec_.p) rec_.p->world->RemoveCollider(*this);
}
void Collider::OnEnable() {
  if (auto* w = WorldFor(*this)) w->AddCollider(*this);
}
void Collider::OnDisable() {
  if (rec_.p) rec_.p->world->RemoveCollider(*this);
}
// Answers from the recorded owner if there is one, then from a still valid "no body" result, and
// only then by walking up the hierarchy. A collider without a record gets null even below an
// active Rigidbody.
Rigidbody* Collider::attachedRigidbody() const {
  const physics_detail::ColliderRec* r = rec_.p;
  if (!r) return nullptr;
  if (r->owner) return r->owner->rb;
  // Placed on its own, with no body added or removed and no move (re-parenting included) since:
  // still without a body. Events and hits ask this for every static collider they name.
  if (r->placed && !r->world->ownersDirty && r->version == transform().worldVersion())
    return nullptr;
  // Not placed yet, or perhaps no longer alone: the body it will join.
  for (const Object* o = object(); o; o = o->parent())
    if (auto* rb = o->GetComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
  return nullptr;
}
Vec3 Collider::worldCenter() const {
  return transform().TransformPoint(center);
}
std::pair<Vec3, Vec3> Collider::bounds() const {
  auto* r = rec_.p;
  // Until the collider has been placed with a shape, the answer is a zero-size box at the world
  // origin, which callers should not take for a real position.
  if (!r || !r->placed || !r->shape) return {Vec3(0), Vec3(0)};
  // A solid collider on a body takes its pose from the body times its local offset. Triggers, and
  // colliders without a body, use their own collision object. A placed record must therefore have
  // an object of its own or an owner.
  btTransform pose = r->object && !(r->owner && !r->trigger)
                         ? r->object->getWorldTransform()
                         : r->owner->body->getWorldTransform() * r->local;
  btVector3 lo, hi;
  r->shape->getAabb(pose, lo, hi);
  return {FromBt(lo), FromBt(hi)};
}

ColliderShape BoxCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::kBox;
  s.center = center;
  s.size = size;
  return s;
}
// The fields shape() leaves at their defaults are compared too, so the answer is shape() == s.
bool BoxCollider::HasShape(const ColliderShape& s) const {
  // Built once, so a comparison constructs no ColliderShape. A field added to ColliderShape must
  // also be compared here and in SphereCollider::HasShape, or the answer stops matching shape() ==
  // s.
  static const ColliderShape kDefault;
  return s.kind == ColliderShape::kBox && s.center == center && s.size == size &&
         s.radius == kDefault.radius && s.height == kDefault.height &&
         s.direction == kDefault.direction && s.mesh == nullptr && s.convex == kDefault.convex;
}
bool SphereCollider::HasShape(const ColliderShape& s) const {
  static const ColliderShape kDefault;
  return s.kind == ColliderShape::kSphere && s.center == center && s.radius == radius &&
         s.size == kDefault.size && s.height == kDefault.height &&
         s.direction == kDefault.direction && s.mesh == nullptr && s.convex == kDefault.convex;
}
ColliderShape SphereCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::kSphere;
  s.center = center;
  s.radius = radius;
  return s;
}
ColliderShape CapsuleCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::kCapsule;
  s.center = center;
  s.radius = radius;
  s.height = height;
  s.direction = direction;
  return s;
}
void MeshCollider::SetMesh(std::vector<Vec3> positions, std::vector<uint32_t> indices) {
  // The new data is allocated while mesh_ still holds the old, so its address differs from the one
  // it replaces and a shape compared by mesh pointer shows the change. Editing the old data in
  // place would keep the pointer equal.
  auto m = std::make_shared<MeshShapeData>();
  m->positions = std::move(positions);
  m->indices = std::move(indices);
  mesh_ = std::move(m);
}
ColliderShape MeshCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::kMesh;
  s.center = center;
  s.size = size;
  // A plain pointer that does not keep the data alive: it is good only while mesh_, or another
  // shared owner, holds it.
  s.mesh = mesh_.get();
  s.convex = convex;
  return s;
}

// ---- Joints ----------------------------------------------------------------------------------

Joint::~Joint() {
  if (rec_.p) rec_.p->world->RemoveJoint(*this);
}
void Joint::OnEnable() {
  // A broken joint stays out of the world when its component is switched off and on again.
  if (broken_) return;
  if (auto* w = WorldFor(*this)) w->AddJoint(*this);
}
void Joint::OnDisable() {
  if (rec_.p) rec_.p->world->RemoveJoint(*this);
}

// ---- Events and hits -------------------------------------------------------------------------

Object* Collision::gameObject() const {
  return collider ? collider->object() : nullptr;
}
Transform* Collision::transform() const {
  return collider ? &collider->object()->transform() : nullptr;
}
Transform* RaycastHit::transform() const {
  return collider ? &collider->object()->transform() : nullptr;
}

// ---- Layer matrix ----------------------------------------------------------------------------

namespace {
// Bit b of row a says whether layers a and b collide. All bits start set, so every pair collides
// until told otherwise. Writers must change both rows of a pair to keep the matrix symmetric,
// since Collides reads only row a.
std::array<uint32_t, 32>& Rows() {
  static std::array<uint32_t, 32> rows = [] {
    std::array<uint32_t, 32> r;
    r.fill(0xffffffffu);
    return r;
  }();
  return rows;
}
bool ValidLayer(int l) {
  return l >= 0 && l < 32;
}
}  // namespace

bool LayerMatrix::Collides(int a, int b) {
  // The shift binds tighter than the mask, so this tests bit b of row a. An index outside 0 … 31
  // collides with nothing, and the check also keeps the shift and the array access in range.
  return ValidLayer(a) && ValidLayer(b) && (Rows()[a] >> b & 1u);
}
unsigned LayerMatrix::CollisionMask(int layer) {
  return ValidLayer(layer) ? Rows()[layer] : 0;
}
void LayerMatrix::Ignore(int a, int b, bool ignore) {
  if (!ValidLayer(a) || !ValidLayer(b)) return;
  if (ignore) {
    // Ignore(3, 5) clears bit 5 of row 3 and bit 3 of row 5. With a equal to b both lines touch
    // the same bit, and the layer stops colliding with itself.
    Rows()[a] &= ~(1u << b);
    Rows()[b] &= ~(1u << a);
  } else {
    Rows()[a] |= 1u << b;
    Rows()[b] |= 1u << a;
  }
}

namespace {
std::string& LayerLoadError() {
  static std::string error;
  return error;
}
}  // namespace

const std::string& LayerMatrix::LoadError() {
  return LayerLoadError();
}

// Names and rows are built in locals and stored only after the whole file has passed, so a failed
// load leaves the layers and the matrix as they were. The error text is cleared at the start and
// describes the latest load only.
bool LayerMatrix::Load(const std::string& path) {
  std::string error;
  LayerLoadError().clear();
  auto j = Resources::Get().ReadJson(path, error);
  auto fail = [&](const std::string& where, const std::string& what) {
    LayerLoadError() = "assets/" + path + ": " + where + ": " + what;
    Log(LayerLoadError());
    return false;
  };
  if (!j) {
    LayerLoadError() = error;
    Log(error);
    return false;
  }
  if (!j->is_object()) return fail("/", "expected an object with \"layers\" and \"ignore\"");
  for (auto& [key, value] : j->items())
    if (key != "layers" && key != "ignore") return fail("/" + key, "unknown key \"" + key + "\"");
  std::array<std::string, 32> names;
  // Starting from the current names lets a file list only some layers, and lets "ignore" refer to
  // names that were set before.
  for (int i = 0; i < 32; ++i) names[i] = Layers::LayerToName(i);
  if (j->contains("layers")) {
    const auto& l = (*j)["layers"];
    if (!l.is_object()) return fail("/layers", "expected an object of index: name");
    for (auto& [key, value] : l.items()) {
      int index = -1;
      try {
        size_t used = 0;
        index = std::stoi(key, &used);
        // stoi stops at the first character it cannot use, so "3x" would read as 3; one character
        // used out of two exposes it. Text that is no number, or too large, throws and leaves -1.
        // Both end in the same range error below.
        if (used != key.size()) index = -1;
      } catch (...) {
      }
      if (!ValidLayer(index)) return fail("/layers/" + key, "expected a layer index 0 … 31");
      if (!value.is_string()) return fail("/layers/" + key, "expected a name");
      names[index] = value.get<std::string>();
    }
  }
  std::array<uint32_t, 32> rows;
  rows.fill(0xffffffffu);
  // Looks a name up among the merged names, the lowest index winning when two layers share one.
  // "*" gives -2, and an empty string matches nothing, so unnamed layers cannot be picked by
  // accident.
  auto layerOf = [&](const nlohmann::json& v, int& out) {
    if (!v.is_string()) return false;
    const std::string n = v.get<std::string>();
    if (n == "*") {
      out = -2;
      return true;
    }
    for (int i = 0; i < 32; ++i)
      if (!n.empty() && names[i] == n) {
        out = i;
        return true;
      }
    return false;
  };
  if (j->contains("ignore")) {
    const auto& ig = (*j)["ignore"];
    if (!ig.is_array()) return fail("/ignore", "expected an array of [layer, layer] pairs");
    for (size_t k = 0; k < ig.size(); ++k) {
      const std::string where = "/ignore/" + std::to_string(k);
      const auto& pair = ig[k];
      int a = -1, b = -1;
      if (!pair.is_array() || pair.size() != 2)
        return fail(where, "expected a pair of layer names");
      // The wildcard is accepted only in second place, because a is used as a row index below and
      // must be a real layer.
      if (!layerOf(pair[0], a) || a == -2) return fail(where + "/0", "unknown layer name");
      if (!layerOf(pair[1], b)) return fail(where + "/1", "unknown layer name (or \"*\")");
      for (int o = 0; o < 32; ++o) {
        // With a named second layer one pass does the work. With "*" each layer is paired with a,
        // itself included, so row a ends as 0 and bit a is cleared in all rows.
        if (b != -2 && o != b) continue;
        rows[a] &= ~(1u << o);
        rows[o] &= ~(1u << a);
      }
    }
  }
  for (int i = 0; i < 32; ++i) Layers::SetName(i, names[i]);
  // This replaces the matrix whole: pairs changed earlier through Ignore are lost unless the file
  // lists them too.
  Rows() = rows;
  return true;
}

// ---- The module ------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<WorldImpl>(this)) {}
// Defined where WorldImpl is a complete type, which unique_ptr needs in order to delete it.
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::Of(Engine* engine) {
  return engine ? engine->Get<PhysicsWorld>() : nullptr;
}

void PhysicsWorld::FixedStep(float dt) {
  impl_->Step(dt);
}
void PhysicsWorld::SyncTransforms() {
  impl_->Sync();
}
uint64_t PhysicsWorld::stepCount() const {
  return impl_->steps;
}
Vec3 PhysicsWorld::gravity() const {
  return impl_->gravity;
}
void PhysicsWorld::SetGravity(const Vec3& g) {
  // The getter reads this copy while Bullet uses its own, so both must be set together.
  impl_->gravity = g;
  impl_->world.setGravity(ToBt(g));
}

// The object hit on press is remembered until release, so drag and up go to it even after the
// pointer has left it. The frame of the press sends down but no drag, and a press and release in
// one frame send both down and up.
void PhysicsWorld::PointerEvents() {
  Input& in = engine()->input();
  auto send = [](Object* o, void (Component::*fn)()) {
    Ref<Object> keep(o);
    // Handlers may destroy the object or change its component list, so the reference and the size
    // are checked again before each call. Component 0 is skipped.
    for (size_t i = 1; keep && i < o->components().size(); ++i) {
      Component* c = o->components()[i].get();
      if (c->isActiveAndEnabled()) (c->*fn)();
    }
  };
  if (in.GetMouseButtonDown(0)) {
    // Cleared before the ray is cast, so a press that hits nothing leaves no older target to
    // receive drags or the release.
    pressed_.reset();
    Vec3 origin, dir;
    RaycastHit hit;
    // An unset screenRay, or one that returns false for want of a camera, counts as a miss.
    if (screenRay && screenRay(in.mousePosition(), origin, dir) &&
        Raycast(origin, dir, &hit, kInfinity, Layers::kDefaultRaycastMask)) {
      pressed_ = Ref<Object>(hit.collider->object());
      send(pressed_.get(), &Component::OnMouseDown);
    }
  } else if (in.GetMouseButton(0) && pressed_) {
    send(pressed_.get(), &Component::OnMouseDrag);
  }
  if (in.GetMouseButtonUp(0)) {
    Ref<Object> was = pressed_;
    // Cleared before the handlers run; the local copy carries the target through the call.
    pressed_.reset();
    if (was) send(was.get(), &Component::OnMouseUp);
  }
}

PhysicsWorld& Physics::World() {
  // Requires a current engine with physics installed; the assert checks this only in builds that
  // keep asserts.
  PhysicsWorld* w = PhysicsWorld::Of(Engine::Current());
  assert(w && "no physics world: call InstallPhysics(engine) first");
  return *w;
}

bool Physics::ScreenPointToRay(Vec2 screen, Vec3& origin, Vec3& direction) {
  PhysicsWorld& w = World();
  return w.screenRay && w.screenRay(screen, origin, direction);
}

void InstallPhysics(Engine& engine) {
  // Registration and the layer file are handled once per process, while the world is added once
  // per engine. A second engine gets its own PhysicsWorld but shares the layer matrix, and a
  // repeated call for one engine changes nothing.
  static bool registered = false;
  if (!registered) {
    registered = true;
    Registry& r = Registry::Get();
    r.Register<Rigidbody>("Rigidbody")
        .Field("mass", &Rigidbody::mass)
        .Field("drag", &Rigidbody::drag)
        .Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useGravity", &Rigidbody::useGravity)
        .Field("isKinematic", &Rigidbody::isKinematic)
        .Field("constraints", &Rigidbody::constraints);
    r.Register<Collider>("Collider")
        .Field("isTrigger", &Collider::isTrigger)
        .Field("center", &Collider::center);
    r.Register<BoxCollider>("BoxCollider").Inherits<Collider>().Field("size", &BoxCollider::size);
    r.Register<SphereCollider>("SphereCollider")
        .Inherits<Collider>()
        .Field("radius", &SphereCollider::radius);
    r.Register<CapsuleCollider>("CapsuleCollider")
        .Inherits<Collider>()
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Field("direction", &CapsuleCollider::direction);
    r.Register<MeshCollider>("MeshCollider")
        .Inherits<Collider>()
        .Field("convex", &MeshCollider::convex)
        .Field("size", &MeshCollider::size);
    r.Register<Joint>("Joint")
        .Field("connectedBody", &Joint::connectedBody)
        .Field("breakForce", &Joint::breakForce)
        .Field("enableCollision", &Joint::enableCollision);
    r.Register<FixedJoint>("FixedJoint").Inherits<Joint>();
    r.Register<HingeJoint>("HingeJoint")
        .Inherits<Joint>()
        .Field("anchor", &HingeJoint::anchor)
        .Field("axis", &HingeJoint::axis)
        .Field("useLimits", &HingeJoint::useLimits)
        .Field("minAngle", &HingeJoint::minAngle)
        .Field("maxAngle", &HingeJoint::maxAngle);
    // The result is not checked: after a failure installation goes on with the rows unchanged, and
    // the reason stays readable through LoadError.
    LayerMatrix::Load();
  }
  if (!engine.Get<PhysicsWorld>()) engine.Add(std::make_unique<PhysicsWorld>());
}

}  // namespace bd
