/*
 * Maintains a tree in which parents own their children and objects own their components, while
 * parent_, object_ and transform_ are plain back pointers. Edits change this local state first and
 * then notify the scene if there is one, so an object can also be built and altered detached.
 * Changes to activity, parentage or the component list bump the structure epoch that listener
 * caches compare against. Reordering and re-parenting within a scene raise its hierarchyVersion_
 * instead or as well.
 */
#include "engine/scene/object.h"

#include <algorithm>

#include "engine/scene/scene.h"

namespace bd {

// --- Component -------------------------------------------------------------------------------

Transform& Component::transform() const {
  // Requires an attached component: unlike engine() below, it does not test object_ for null.
  return object_->transform();
}
Engine* Component::engine() const {
  return object_ ? object_->engine() : nullptr;
}
std::string_view Component::typeName() const {
  return type_ ? std::string_view(type_->name) : std::string_view("Component");
}
bool Component::isActiveAndEnabled() const {
  return enabled_ && object_ && object_->activeInHierarchy();
}
void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled || isTransform()) return;
  enabled_ = enabled;
  ++structureEpoch_;
  Scene* s = object_ ? object_->scene() : nullptr;
  // Without a scene, or under an inactive object, only the flag changes; there is no activation to
  // start or end now.
  if (!s || !object_->activeInHierarchy()) return;
  if (enabled)
    s->Activate(this);
  else
    s->Deactivate(this);
}

// --- Object ----------------------------------------------------------------------------------

Object::Object(std::string name) : name_(std::move(name)) {
  // Looked up once, when the first object is constructed, and reused for every later one.
  static const TypeInfo* const kTransform = Registry::Get().Find<Transform>();
  auto t = std::make_unique<Transform>();
  Registry::Stamp(*t, kTransform);
  SetTransform(std::move(t));
}

Object::~Object() {
  // Children and components go first so their Refs empty before ours.
  children_.clear();
  components_.clear();
}

Engine* Object::engine() const {
  return scene_ ? scene_->engine() : nullptr;
}

// Keeps the transform at components_[0], with transform_ pointing at it. The local placement is
// copied before the slot is overwritten, because that assignment destroys the old transform;
// pointers to it are dead afterwards.
void Object::SetTransform(std::unique_ptr<Transform> t, bool keepPlacement) {
  if (transform_ && keepPlacement) {
    t->localPosition_ = transform_->localPosition_;
    t->localRotation_ = transform_->localRotation_;
    t->localScale_ = transform_->localScale_;
  }
  t->object_ = this;
  transform_ = t.get();
  if (components_.empty())
    components_.push_back(std::move(t));
  else
    components_[0] = std::move(t);
  // Cleared first so that MarkDirty starts from a clean flag, whatever state the transform arrived
  // in.
  transform_->dirty_ = false;
  transform_->MarkDirty();
}

void Object::AttachComponent(Component* c) {
  c->object_ = this;
}

Component* Object::AddComponent(std::unique_ptr<Component> c) {
  if (auto* t = dynamic_cast<Transform*>(c.get())) {
    // Adding a transform kind replaces the object's transform (a RectTransform for UI).
    c.release();
    SetTransform(std::unique_ptr<Transform>(t), true);
    return t;
  }
  Component* raw = c.get();
  AttachComponent(raw);
  components_.push_back(std::move(c));
  Component::BumpStructureEpoch();
  // Called last, so the scene finds the component already owned by the object and pointing back to
  // it.
  if (scene_) scene_->OnComponentAdded(raw);
  return raw;
}

void Object::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Component::BumpStructureEpoch();
  // A root counts as having an active parent. Switching on a child of an inactive object passes
  // false, so activeSelf_ alone does not make it active.
  if (scene_) scene_->RefreshActive(this, parent_ ? parent_->activeInHierarchy_ : true);
}

Object* Object::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[index].get();
}

Object* Object::root() {
  Object* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

std::string Object::Path() const {
  return parent_ ? parent_->Path() + "/" + name_ : name_;
}

int Object::siblingIndex() const {
  // Roots are looked up in the scene's list. A detached root has no list, so its own children_
  // stands in; it cannot contain the object, and the result is 0.
  const auto& list = parent_ ? parent_->children_ : scene_ ? scene_->roots_ : children_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return 0;
}

void Object::SetSiblingIndex(int index) {
  if (!parent_ && !scene_) return;
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  int cur = siblingIndex();
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (cur == index) return;
  auto self = std::move(list[cur]);
  list.erase(list.begin() + cur);
  // The index is the final position, counted after removal: moving A to 2 in A B C D leaves B C D,
  // then gives B C A D. Out-of-range values were clamped to the ends.
  list.insert(list.begin() + index, std::move(self));
  if (scene_) ++scene_->hierarchyVersion_;
}

// Walks one path part at a time from this object. Empty parts and "." are skipped, so "/a//b"
// equals "a/b" and "" returns the object itself; ".." above the root gives null. Among children of
// the same name the first wins, with no backtracking.
Object* Object::Find(std::string_view path) const {
  const Object* o = this;
  while (!path.empty() && o) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      o = o->parent_;
      continue;
    }
    const Object* next = nullptr;
    for (auto& c : o->children_)
      if (c->name_ == part) {
        next = c.get();
        break;
      }
    o = next;
  }
  return const_cast<Object*>(o);
}

// Depth first: a child's whole subtree is searched before its next sibling, so a deep match can
// win over a shallower one. The object itself is not tested.
Object* Object::FindDeep(std::string_view name) const {
  for (auto& c : children_) {
    if (c->name_ == name) return c.get();
    if (Object* d = c->FindDeep(name)) return d;
  }
  return nullptr;
}

void Object::SetParent(Object* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  for (Object* p = newParent; p; p = p->parent_)
    if (p == this) return;                               // would make a cycle
  if (newParent && newParent->scene_ != scene_) return;  // trees never cross scenes
  Component::BumpStructureEpoch();

  // Read before relinking, since world values depend on the parent chain that is about to change.
  Vec3 wp = transform_->position();
  Quat wr = transform_->rotation();
  Vec3 ws = transform_->lossyScale();

  // Holds ownership between the two lists; erasing the entry without moving it out would destroy
  // this object.
  std::unique_ptr<Object> self;
  auto take = [&](std::vector<std::unique_ptr<Object>>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; });
    if (it != list.end()) {
      self = std::move(*it);
      list.erase(it);
    }
  };
  if (parent_)
    take(parent_->children_);
  else if (scene_)
    take(scene_->roots_);
  if (!self) return;  // a detached prototype root has no owner here to move from

  parent_ = newParent;
  if (newParent)
    newParent->children_.push_back(std::move(self));
  else
    scene_->roots_.push_back(std::move(self));
  if (scene_) ++scene_->hierarchyVersion_;

  // The world placement cached under the old parent is stale now, even when the local values are
  // kept as they are.
  transform_->dirty_ = false;
  transform_->MarkDirty();
  if (worldPositionStays) {
    transform_->SetPosition(wp);
    transform_->SetRotation(wr);
    Vec3 ps = newParent ? newParent->transform_->lossyScale() : Vec3(1);
    // Divides out the new parent's scale per axis: world scale 6 under a parent scaled 2 becomes
    // local 3. A zero parent axis cannot be divided out, so the world value is used as it is.
    auto d = [](float a, float b) { return b == 0 ? a : a / b; };
    transform_->SetLocalScale({d(ws.x, ps.x), d(ws.y, ps.y), d(ws.z, ps.z)});
  }
  // Comes after the placement is settled, so whatever the activity change triggers sees the object
  // in its final position.
  if (scene_) scene_->RefreshActive(this, newParent ? newParent->activeInHierarchy_ : true);
}

}  // namespace bd
