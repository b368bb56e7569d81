// Transform: position, rotation and scale of a scene object, local to its parent. World values
// are cached and recomputed lazily when the object or an ancestor moved.
#pragma once

#include <cstdint>

#include "engine/math/math.h"
#include "engine/scene/component.h"

namespace bd {

enum class Space { kWorld, kSelf };

class Transform : public Component {
 public:
  Transform() = default;
  Transform(const Transform& o)
      : Component(o),
        localPosition_(o.localPosition_),
        localRotation_(o.localRotation_),
        localScale_(o.localScale_) {}

  bool isTransform() const override { return true; }

  Vec3 localPosition() const { return localPosition_; }
  void SetLocalPosition(const Vec3& p);
  Quat localRotation() const { return localRotation_; }
  void SetLocalRotation(const Quat& q);
  Vec3 localEulerAngles() const;
  void SetLocalEulerAngles(const Vec3& degrees);
  Vec3 localScale() const { return localScale_; }
  void SetLocalScale(const Vec3& s);

  Vec3 position() const;
  void SetPosition(const Vec3& p);
  Quat rotation() const;
  void SetRotation(const Quat& q);
  Vec3 eulerAngles() const;
  void SetEulerAngles(const Vec3& degrees);
  Vec3 lossyScale() const;
  void SetPositionAndRotation(const Vec3& p, const Quat& q);

  Vec3 forward() const;
  Vec3 right() const;
  Vec3 up() const;
  void SetForward(const Vec3& f);
  void SetUp(const Vec3& u);

  Mat4 localToWorldMatrix() const;
  Mat4 worldToLocalMatrix() const;
  Vec3 TransformPoint(const Vec3& p) const;
  Vec3 InverseTransformPoint(const Vec3& p) const;
  Vec3 TransformDirection(const Vec3& d) const;  // rotation only
  Vec3 InverseTransformDirection(const Vec3& d) const;
  Vec3 TransformVector(const Vec3& v) const;  // rotation and scale
  Vec3 InverseTransformVector(const Vec3& v) const;

  void Translate(const Vec3& delta, Space space = Space::kSelf);
  void Rotate(const Vec3& eulerDegrees, Space space = Space::kSelf);
  void RotateAround(const Vec3& point, const Vec3& axis, float degrees);
  void LookAt(const Vec3& target, const Vec3& up = math::kUp);

  // Hierarchy, through the owning object.
  Transform* parent() const;
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const;
  Transform* GetChild(int index) const;
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling();
  void SetAsLastSibling();
  bool IsChildOf(const Transform* ancestor) const;

  // Bumped whenever the world placement of this transform changes (also through an ancestor);
  // physics uses it to notice bodies moved by their transform.
  uint32_t worldVersion() const {
    // Reading the version settles the cached world values, so the next change bumps it again.
    if (dirty_) UpdateWorld();
    return version_;
  }

 private:
  friend class Object;
  friend class Scene;
  void MarkDirty();
  void UpdateWorld() const;

  Vec3 localPosition_{0, 0, 0};
  Quat localRotation_{1, 0, 0, 0};
  Vec3 localScale_{1, 1, 1};

  mutable Vec3 worldPosition_{0, 0, 0};
  mutable Quat worldRotation_{1, 0, 0, 0};
  mutable Vec3 worldScale_{1, 1, 1};
  mutable bool dirty_ = true;
  mutable uint32_t version_ = 1;
};

}  // namespace bd
