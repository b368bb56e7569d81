/*
 * Derives world position, rotation and scale from local values that are the only stored truth. A
 * setter writes a local value, then MarkDirty flags this transform and its descendants. A world
 * getter calls UpdateWorld, which settles the ancestors first and caches the result until the next
 * change. World-space setters convert their input into the parent's space and store it as local
 * values, so they follow the same path. Hierarchy calls go through the owning object and fall back
 * to null, zero or nothing when there is none.
 */
#include "engine/scene/transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/object.h"

namespace bd {
namespace {
// A zero divisor gives 0 on that axis instead of infinity or NaN. Dividing (2, 5, 3) by a
// flattened scale (1, 0, 1) gives (2, 0, 3).
Vec3 SafeDiv(const Vec3& a, const Vec3& b) {
  auto d = [](float x, float y) { return y == 0 ? 0.0f : x / y; };
  return {d(a.x, b.x), d(a.y, b.y), d(a.z, b.z)};
}
}  // namespace

void Transform::MarkDirty() {
  // Invariant: a dirty transform has only dirty descendants, so stopping here is safe.
  if (dirty_) return;
  dirty_ = true;
  // Counts changes from clean to dirty, so a descendant that stays dirty through several parent
  // moves is bumped once, until something reads it.
  ++version_;
  if (!object()) return;
  for (auto& ch : object()->children()) ch->transform().MarkDirty();
}

void Transform::UpdateWorld() const {
  if (!dirty_) return;
  const Transform* p = parent();
  if (p) {
    // The parent has to settle first because its cached fields are read directly below. This also
    // upholds the MarkDirty rule: a clean transform has only clean ancestors.
    p->UpdateWorld();
    worldScale_ = p->worldScale_ * localScale_;
    worldRotation_ = p->worldRotation_ * localRotation_;
    // Scale, then rotate, then translate. With an unrotated parent at (10, 0, 0) and scale 2, a
    // local (1, 0, 0) lands at (12, 0, 0).
    worldPosition_ = p->worldPosition_ + p->worldRotation_ * (p->worldScale_ * localPosition_);
  } else {
    worldScale_ = localScale_;
    worldRotation_ = localRotation_;
    worldPosition_ = localPosition_;
  }
  dirty_ = false;
}

void Transform::SetLocalPosition(const Vec3& p) {
  localPosition_ = p;
  dirty_ = false;  // force the cascade so descendants and version bump
  MarkDirty();
}
void Transform::SetLocalRotation(const Quat& q) {
  // Rotations are often built from products, so normalizing here keeps rounding from adding up
  // over many turns.
  localRotation_ = math::Normalize(q);
  dirty_ = false;
  MarkDirty();
}
void Transform::SetLocalScale(const Vec3& s) {
  localScale_ = s;
  dirty_ = false;
  MarkDirty();
}
Vec3 Transform::localEulerAngles() const {
  return math::EulerAngles(localRotation_);
}
void Transform::SetLocalEulerAngles(const Vec3& d) {
  SetLocalRotation(math::Euler(d));
}

Vec3 Transform::position() const {
  UpdateWorld();
  return worldPosition_;
}
Quat Transform::rotation() const {
  UpdateWorld();
  return worldRotation_;
}
Vec3 Transform::lossyScale() const {
  UpdateWorld();
  return worldScale_;
}
Vec3 Transform::eulerAngles() const {
  return math::EulerAngles(rotation());
}

void Transform::SetPosition(const Vec3& p) {
  const Transform* par = parent();
  SetLocalPosition(par ? par->InverseTransformPoint(p) : p);
}
void Transform::SetRotation(const Quat& q) {
  const Transform* par = parent();
  // World rotation is parent * local, so the parent's inverse goes on the left. Under a parent
  // turned 90 degrees about up, a wanted 120 about up is stored as 30.
  SetLocalRotation(par ? math::Inverse(par->rotation()) * q : q);
}
void Transform::SetEulerAngles(const Vec3& d) {
  SetRotation(math::Euler(d));
}
void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
  // Both local values first, then one pass over the children.
  const Transform* par = parent();
  localPosition_ = par ? par->InverseTransformPoint(p) : p;
  localRotation_ = math::Normalize(par ? math::Inverse(par->rotation()) * q : q);
  dirty_ = false;
  MarkDirty();
}

Vec3 Transform::forward() const {
  return rotation() * math::kForward;
}
Vec3 Transform::right() const {
  return rotation() * math::kRight;
}
Vec3 Transform::up() const {
  return rotation() * math::kUp;
}
void Transform::SetForward(const Vec3& f) {
  SetRotation(math::LookRotation(f, math::kUp));
}
// Starts from the world up axis, not from the current rotation, so an earlier heading is not kept.
void Transform::SetUp(const Vec3& u) {
  SetRotation(math::FromToRotation(math::kUp, u));
}

Mat4 Transform::localToWorldMatrix() const {
  UpdateWorld();
  return math::TRS(worldPosition_, worldRotation_, worldScale_);
}
Mat4 Transform::worldToLocalMatrix() const {
  return glm::inverse(localToWorldMatrix());
}

Vec3 Transform::TransformPoint(const Vec3& p) const {
  UpdateWorld();
  return worldPosition_ + worldRotation_ * (worldScale_ * p);
}
// Undoes TransformPoint in reverse order: translation, rotation, then scale.
Vec3 Transform::InverseTransformPoint(const Vec3& p) const {
  UpdateWorld();
  return SafeDiv(glm::inverse(worldRotation_) * (p - worldPosition_), worldScale_);
}
Vec3 Transform::TransformDirection(const Vec3& d) const {
  return rotation() * d;
}
Vec3 Transform::InverseTransformDirection(const Vec3& d) const {
  return glm::inverse(rotation()) * d;
}
Vec3 Transform::TransformVector(const Vec3& v) const {
  UpdateWorld();
  return worldRotation_ * (worldScale_ * v);
}
Vec3 Transform::InverseTransformVector(const Vec3& v) const {
  UpdateWorld();
  return SafeDiv(glm::inverse(worldRotation_) * v, worldScale_);
}

void Transform::Translate(const Vec3& delta, Space space) {
  // A self-space delta is rotated but not scaled, so its length in world units is the same for any
  // object scale.
  SetPosition(position() + (space == Space::kSelf ? TransformDirection(delta) : delta));
}
void Transform::Rotate(const Vec3& e, Space space) {
  if (space == Space::kSelf)
    SetLocalRotation(localRotation_ * math::Euler(e));
  else
    SetRotation(math::Euler(e) * rotation());
}
void Transform::RotateAround(const Vec3& point, const Vec3& axis, float degrees) {
  Quat q = math::AngleAxis(degrees, axis);
  // With the point at the origin, 180 degrees about up carries (1, 0, 0) to (-1, 0, 0). Moving
  // first leaves rotation() unchanged for the next line.
  SetPosition(point + q * (position() - point));
  SetRotation(q * rotation());
}
void Transform::LookAt(const Vec3& target, const Vec3& up) {
  Vec3 d = target - position();
  // A target within about 1e-6 units gives no usable direction, so the rotation stays as it was.
  if (glm::dot(d, d) > 1e-12f) SetRotation(math::LookRotation(d, up));
}

Transform* Transform::parent() const {
  Object* o = object();
  return o && o->parent() ? &o->parent()->transform() : nullptr;
}
void Transform::SetParent(Transform* p, bool stays) {
  if (object()) object()->SetParent(p ? p->object() : nullptr, stays);
}
int Transform::childCount() const {
  return object() ? object()->childCount() : 0;
}
Transform* Transform::GetChild(int i) const {
  Object* c = object() ? object()->child(i) : nullptr;
  return c ? &c->transform() : nullptr;
}
Transform* Transform::Find(std::string_view path) const {
  Object* c = object() ? object()->Find(path) : nullptr;
  return c ? &c->transform() : nullptr;
}
int Transform::GetSiblingIndex() const {
  return object() ? object()->siblingIndex() : 0;
}
void Transform::SetSiblingIndex(int i) {
  if (object()) object()->SetSiblingIndex(i);
}
void Transform::SetAsFirstSibling() {
  SetSiblingIndex(0);
}
void Transform::SetAsLastSibling() {
  SetSiblingIndex(1 << 30);
}
// A transform counts as a child of itself, and a null argument gives false.
bool Transform::IsChildOf(const Transform* a) const {
  for (const Transform* t = this; t; t = t->parent())
    if (t == a) return true;
  return false;
}

}  // namespace bd
