// Ray casts, box sweeps and overlaps. Each first brings Bullet up to date with the transforms, so a
// query sees objects moved earlier in the same frame.
#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace bd {
namespace {
using physics_detail::ColliderRec;
using physics_detail::FromBt;
using physics_detail::ToBt;
using physics_detail::WorldImpl;

// "Unlimited" rays and sweeps stop here: far beyond any level, short enough for float maths.
constexpr float kFar = 100000.0f;

// The record must be non-null with a live collider, since both are read here. The rigidbody field
// is null for a collider that belongs to no body.
RaycastHit MakeHit(const ColliderRec* r, const Vec3& point, const Vec3& normal, float distance) {
  RaycastHit h;
  h.point = point;
  h.normal = normal;
  h.distance = distance;
  h.collider = r->collider;
  h.rigidbody = r->collider->attachedRigidbody();
  return h;
}

// Keeps the nearest hit per collider; `closest` prunes Bullet's search to the nearest overall.
struct HitList {
  std::vector<std::pair<const ColliderRec*, RaycastHit>> hits;
  void Add(const ColliderRec* r, const RaycastHit& h) {
    // A compound or triangle mesh can report one collider several times, so a repeat updates its
    // entry instead of adding another: distances 5, then 3, leave one hit at 3. On a tie the first
    // stays.
    for (auto& [rec, old] : hits)
      if (rec == r) {
        if (h.distance < old.distance) old = h;
        return;
      }
    hits.emplace_back(r, h);
  }
  std::vector<RaycastHit> Sorted() {
    // Bullet reports hits in no useful order. Serials are unique, so equal distances fall back to
    // creation order and the same scene gives the same list.
    std::sort(hits.begin(), hits.end(), [](auto& x, auto& y) {
      if (x.second.distance != y.second.distance) return x.second.distance < y.second.distance;
      return x.first->serial < y.first->serial;
    });
    std::vector<RaycastHit> out;
    out.reserve(hits.size());
    for (auto& [r, h] : hits) out.push_back(h);
    return out;
  }
};

// Filtering takes two passes: needsCollision drops whole objects cheaply, then addSingleResult
// checks the single collider that was hit. Both are needed, because a body's layer bits are the
// union of its colliders' layers: with parts on layers 3 and 5, a mask for 3 lets the body
// through, but a hit on the part on 5 must still be dropped.
struct RayCallback : btCollisionWorld::RayResultCallback {
  unsigned mask;
  QueryTriggers triggers;
  bool closest;
  btVector3 from, to;
  float length;
  HitList list;
  RayCallback(unsigned m, QueryTriggers t, bool c, btVector3 f, btVector3 e, float len)
      : mask(m), triggers(t), closest(c), from(f), to(e), length(len) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return WorldImpl::AcceptObject(static_cast<btCollisionObject*>(proxy->m_clientObject), mask,
                                   triggers);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    // For a compound, Bullet passes the child's index in m_triangleIndex. For a real mesh it is a
    // triangle number, which Resolve ignores because the object is not a compound.
    const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    const ColliderRec* rec = WorldImpl::Resolve(r.m_collisionObject, child);
    // Returning the current fraction leaves the search range as it was, so a rejected collider
    // cannot hide an accepted one behind it.
    if (!WorldImpl::AcceptCollider(rec, mask, triggers)) return m_closestHitFraction;
    btVector3 n = normalInWorld
                      ? r.m_hitNormalLocal
                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    const float f = r.m_hitFraction;
    // The fraction runs from 0 to 1 along the segment, so 0.2 on a ray of length 50 gives a
    // distance of 10.
    list.Add(rec, MakeHit(rec, FromBt(from.lerp(to, f)), FromBt(n.normalized()), f * length));
    m_collisionObject = r.m_collisionObject;
    // Shrinking the fraction makes Bullet skip anything farther. A farther hit found earlier stays
    // in the list, so callers still take the front of Sorted(). Otherwise it stays at 1 and every
    // object along the ray is tested.
    if (closest) m_closestHitFraction = f;
    return closest ? f : btScalar(1);
  }
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
  unsigned mask;
  QueryTriggers triggers;
  float length;
  HitList list;
  SweepCallback(unsigned m, QueryTriggers t, float len) : mask(m), triggers(t), length(len) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return WorldImpl::AcceptObject(static_cast<btCollisionObject*>(proxy->m_clientObject), mask,
                                   triggers);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    const ColliderRec* rec = WorldImpl::Resolve(r.m_hitCollisionObject, child);
    if (!WorldImpl::AcceptCollider(rec, mask, triggers)) return 1;
    btVector3 n = normalInWorld
                      ? r.m_hitNormalLocal
                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Despite its name, m_hitPointLocal is in world space for sweeps. The distance is how far the
    // shape's centre travelled, not how far the point lies from the start: fraction 0.4 of length
    // 10 gives 4.
    list.Add(rec, MakeHit(rec, FromBt(r.m_hitPointLocal), FromBt(n.normalized()),
                          r.m_hitFraction * length));
    return 1;  // keep every hit
  }
};

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  unsigned mask;
  QueryTriggers triggers;
  const btCollisionObject* probe;
  std::vector<const ColliderRec*> found;
  OverlapCallback(unsigned m, QueryTriggers t, const btCollisionObject* p)
      : mask(m), triggers(t), probe(p) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return WorldImpl::AcceptObject(static_cast<btCollisionObject*>(proxy->m_clientObject), mask,
                                   triggers);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    // Bullet also reports points that are close but still apart; exact touching, at distance 0,
    // counts as overlap.
    if (cp.getDistance() > 0) return 0;
    // Bullet may put the probe on either side. The probe has no user data, so resolving the wrong
    // side would give null and lose the overlap.
    const bool probeFirst = w0->getCollisionObject() == probe;
    const ColliderRec* rec = probeFirst ? WorldImpl::Resolve(w1, i1) : WorldImpl::Resolve(w0, i0);
    if (!WorldImpl::AcceptCollider(rec, mask, triggers)) return 0;
    // One collider can yield several contact points but is listed once.
    if (std::find(found.begin(), found.end(), rec) == found.end()) found.push_back(rec);
    return 0;
  }
};

std::vector<Collider*> Overlap(WorldImpl& w, btCollisionShape& shape, const btTransform& pose,
                               unsigned mask, QueryTriggers triggers) {
  // Must run before the test, or colliders would be found at their old places. BoxCastAll relies
  // on this call too.
  w.PrepareQuery();
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  probe.setWorldTransform(pose);
  OverlapCallback cb(mask, triggers, &probe);
  w.world.contactTest(&probe, cb);
  std::sort(cb.found.begin(), cb.found.end(),
            [](auto* a, auto* b) { return a->serial < b->serial; });
  std::vector<Collider*> out;
  out.reserve(cb.found.size());
  for (auto* r : cb.found) out.push_back(r->collider);
  return out;
}

// Turns an origin and direction of any length into a segment: direction (0, 0, 2) with maxDistance
// 5 ends 5 units along z. On false the outputs are left unset and must not be used.
bool RayEnds(const Vec3& origin, const Vec3& direction, float maxDistance, btVector3& from,
             btVector3& to, float& length) {
  const float len = glm::length(direction);
  // Written as negated comparisons so that NaN fails as well as zero or negative values.
  if (!(len > 1e-12f) || !(maxDistance > 0)) return false;
  length = std::min(maxDistance, kFar);
  from = ToBt(origin);
  to = ToBt(origin + direction / len * length);
  return true;
}
}  // namespace

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit,
                           float maxDistance, unsigned layerMask, QueryTriggers triggers) {
  btVector3 from, to;
  float length;
  if (!RayEnds(origin, direction, maxDistance, from, to, length)) return false;
  impl_->PrepareQuery();
  RayCallback cb(layerMask, triggers, true, from, to, length);
  impl_->world.rayTest(from, to, cb);
  auto hits = cb.list.Sorted();
  if (hits.empty()) return false;
  // The caller may pass null to ask only whether something was hit; on a miss, *hit is left
  // untouched.
  if (hit) *hit = hits.front();
  return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vec3& origin, const Vec3& direction,
                                                 float maxDistance, unsigned layerMask,
                                                 QueryTriggers triggers) {
  btVector3 from, to;
  float length;
  if (!RayEnds(origin, direction, maxDistance, from, to, length)) return {};
  impl_->PrepareQuery();
  RayCallback cb(layerMask, triggers, false, from, to, length);
  impl_->world.rayTest(from, to, cb);
  return cb.list.Sorted();
}

std::vector<RaycastHit> PhysicsWorld::BoxCastAll(const Vec3& center, const Vec3& halfExtents,
                                                 const Vec3& direction, const Quat& orientation,
                                                 float maxDistance, unsigned layerMask,
                                                 QueryTriggers triggers) {
  btVector3 from, to;
  float length;
  if (!RayEnds(center, direction, maxDistance, from, to, length)) return {};
  btBoxShape box(ToBt(glm::abs(halfExtents)));
  const btQuaternion q = ToBt(orientation);
  // Colliders the box already overlaps count as hits at the start.
  std::vector<Collider*> start = Overlap(*impl_, box, btTransform(q, from), layerMask, triggers);
  // No PrepareQuery here: Overlap above has already synchronised the world.
  SweepCallback cb(layerMask, triggers, length);
  // Both poses share one rotation, so the box slides without turning.
  impl_->world.convexSweepTest(&box, btTransform(q, from), btTransform(q, to), cb);
  const Vec3 back = -glm::normalize(direction);
  // Distance 0 replaces any farther sweep hit on the same collider. With no single contact point
  // to give, the hit uses the box's centre and a normal facing back along the sweep. Overlap
  // returns only placed colliders, so the record is set.
  for (Collider* c : start) cb.list.Add(c->rec_.p, MakeHit(c->rec_.p, center, back, 0));
  return cb.list.Sorted();
}

bool PhysicsWorld::BoxCast(const Vec3& center, const Vec3& halfExtents, const Vec3& direction,
                           RaycastHit* hit, const Quat& orientation, float maxDistance,
                           unsigned layerMask, QueryTriggers triggers) {
  // Collects and sorts every hit before taking the first, so it costs as much as BoxCastAll. A
  // collider overlapped at the start wins with distance 0.
  auto hits =
      BoxCastAll(center, halfExtents, direction, orientation, maxDistance, layerMask, triggers);
  if (hits.empty()) return false;
  if (hit) *hit = hits.front();
  return true;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vec3& center, float radius,
                                                   unsigned layerMask, QueryTriggers triggers) {
  // A negative radius is treated as 0, a single point.
  btSphereShape sphere(std::max(radius, 0.0f));
  return Overlap(*impl_, sphere, btTransform(btQuaternion::getIdentity(), ToBt(center)), layerMask,
                 triggers);
}

std::vector<Collider*> PhysicsWorld::OverlapBox(const Vec3& center, const Vec3& halfExtents,
                                                const Quat& orientation, unsigned layerMask,
                                                QueryTriggers triggers) {
  // Negative half extents, as from a mirrored scale, give the same box as positive ones.
  btBoxShape box(ToBt(glm::abs(halfExtents)));
  return Overlap(*impl_, box, ToBt(center, orientation), layerMask, triggers);
}

}  // namespace bd
