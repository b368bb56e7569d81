/*
 * Implements the type registry, tree cloning and the life of objects in a scene. A tree, new or
 * cloned, joins through Adopt, which stores it under its owner, lists its components by callback
 * and only then activates it. Activation runs Awake and OnEnable and queues the component for
 * RunStarts, and the update walks call only components that have started. Destroy merely queues;
 * FlushDestroyed runs the last callbacks and frees the memory. The callback lists and the start
 * queue hold raw pointers, so a component must be unlisted before it is freed, and the lists may
 * be compacted only between walks.
 */
#include "engine/scene/scene.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace bd {

// --- Registry --------------------------------------------------------------------------------

Registry& Registry::Get() {
  // Transform is registered through reg, because calling Get() here would re-enter the
  // initialization of r. The registry is never deleted, so TypeInfo pointers held by components
  // stay valid through program exit.
  static Registry* r = [] {
    auto* reg = new Registry();
    reg->Register<Transform>("Transform");
    return reg;
  }();
  return *r;
}

// Kinds count up from 0 in order of first use, so they index TypeInfo::isA directly. The order can
// differ between runs, so a kind must not be saved.
int NewQueryKind() {
  static int next = 0;
  return next++;
}

TypeInfo* Registry::Add(std::string name, std::type_index type) {
  auto info = std::make_unique<TypeInfo>();
  info->name = name;
  TypeInfo* raw = info.get();
  byName_[name] = std::move(info);
  byType_[type] = raw;
  return raw;
}

// Only the owning pointer moves to the new key. The TypeInfo keeps its address, so byType_ and
// components already stamped with it stay valid when a type used from code first is registered by
// name later.
void Registry::Rename(TypeInfo* info, std::string name) {
  auto it = byName_.find(info->name);
  if (it == byName_.end()) return;
  std::unique_ptr<TypeInfo> owned = std::move(it->second);
  byName_.erase(it);
  owned->name = name;
  owned->automatic = false;
  byName_[name] = std::move(owned);
}

const TypeInfo* Registry::Find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second.get();
}

const TypeInfo* Registry::Find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> Registry::All() const {
  std::vector<const TypeInfo*> out;
  for (auto& [k, v] : byName_) out.push_back(v.get());
  // The map has no defined order; sorting by name gives callers a repeatable list.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return out;
}

// A type's own fields are searched before its base's, so a field redeclared under the same name
// hides the inherited one.
const FieldInfo* TypeInfo::FindField(std::string_view field) const {
  for (const FieldInfo& f : fields)
    if (f.name == field) return &f;
  return base ? base->FindField(field) : nullptr;
}

// --- Cloning ---------------------------------------------------------------------------------

class Cloner final : public RefRemap {
 public:
  // Copies one object and, recursively, its children, recording each original with its copy.
  // References still point at the originals until RemapAll runs. No callbacks run here, because
  // the copy belongs to no scene.
  std::unique_ptr<Object> Copy(const Object& src) {
    // Without a default transform: the original's first component is its transform, copied below.
    std::unique_ptr<Object> o(new Object(src.name_, Object::NoTransform{}));
    o->tag_ = src.tag_;
    o->layer_ = src.layer_;
    // activeInHierarchy_ is not copied: it stays false until the tree enters a scene, and that
    // change from false to true is what makes RefreshActive activate the components.
    o->activeSelf_ = src.activeSelf_;
    objects_[const_cast<Object*>(&src)] = o.get();
    for (size_t i = 0; i < src.components_.size(); ++i) {
      Component* c = src.components_[i].get();
      const TypeInfo* info = c->type_;
      if (!info || !info->clone) {
        std::fprintf(stderr, "cannot clone component %s on \"%s\": its type has no copy\n",
                     info ? info->name.c_str() : "?", src.name_.c_str());
        // The object was built without a transform, so skipping this slot would leave transform_
        // null and move another component into index 0, which is reserved for the transform.
        if (i == 0) {  // the transform: a default one in its place
          auto t = std::make_unique<Transform>();
          Registry::Stamp(*t, Registry::Get().Find<Transform>());
          o->SetTransform(std::move(t));
        }
        continue;
      }
      std::unique_ptr<Component> nc = info->clone(*c);
      Registry::Stamp(*nc, info);
      components_.emplace_back(c, nc.get());
      if (i == 0) {
        o->SetTransform(std::unique_ptr<Transform>(static_cast<Transform*>(nc.release())));
      } else {
        // The copy constructor knows nothing of the new owner, so the back pointer is set here
        // before the component is stored.
        nc->object_ = o.get();
        o->components_.push_back(std::move(nc));
      }
    }
    for (auto& ch : src.children_) {
      auto copy = Copy(*ch);
      copy->parent_ = o.get();
      o->children_.push_back(std::move(copy));
    }
    return o;
  }

  // Must run after the whole tree is copied, since a field may refer to an object or component
  // that is copied later than its holder. ForEachField includes inherited fields.
  void RemapAll() {
    map_.reserve(components_.size());
    for (auto& [from, to] : components_) map_[from] = to;
    for (auto& entry : components_) {
      Component* to = entry.second;  // a plain name: clang does not capture structured bindings
      if (!to->type_) continue;
      to->type_->ForEachField([&](const FieldInfo& f) {
        if (f.remap) f.remap(*to, *this);
      });
    }
  }

  // A target outside the copied tree maps to itself, so a clone keeps pointing at the same shared
  // outside objects as its original.
  Object* MapObject(Object* original) const override {
    auto it = objects_.find(original);
    return it == objects_.end() ? original : it->second;
  }
  Component* MapComponent(Component* original) const override {
    auto it = map_.find(original);
    return it == map_.end() ? original : it->second;
  }

 private:
  std::unordered_map<Object*, Object*> objects_;
  std::vector<std::pair<Component*, Component*>> components_;
  std::unordered_map<Component*, Component*> map_;
};

std::unique_ptr<Object> CloneTree(const Object& original) {
  Cloner cloner;
  std::unique_ptr<Object> copy = cloner.Copy(original);
  cloner.RemapAll();
  return copy;
}

// --- Scene -----------------------------------------------------------------------------------

Scene::Scene(Engine* engine) : engine_(engine) {}

// Destroying the trees here, while all members are still alive, gives components their OnDisable
// and OnDestroy calls; letting roots_ destruct by itself would skip them.
Scene::~Scene() {
  DestroyAll();
}

Object* Scene::CreateObject(std::string name, Object* parent) {
  return Adopt(std::make_unique<Object>(std::move(name)), parent);
}

// Takes ownership of the tree. A parent from another scene is ignored and the tree becomes a root.
// The tree is linked to its parent before Enter, because Enter reads the parent's active state and
// callbacks may walk upwards.
Object* Scene::Adopt(std::unique_ptr<Object> tree, Object* parent) {
  if (parent && parent->scene_ != this) parent = nullptr;
  Object* raw = tree.get();
  raw->parent_ = parent;
  if (parent)
    parent->children_.push_back(std::move(tree));
  else
    roots_.push_back(std::move(tree));
  raw->transform_->dirty_ = false;
  raw->transform_->MarkDirty();
  Enter(raw);
  return raw;
}

// References are remapped before Adopt, so Awake and OnEnable in the copy already see their own
// tree.
Object* Scene::Instantiate(const Object& original, Object* parent) {
  Cloner cloner;
  std::unique_ptr<Object> copy = cloner.Copy(original);
  cloner.RemapAll();
  return Adopt(std::move(copy), parent);
}

Object* Scene::Instantiate(const Object& original, const Vec3& position, const Quat& rotation,
                           Object* parent) {
  Cloner cloner;
  std::unique_ptr<Object> copy = cloner.Copy(original);
  cloner.RemapAll();
  Object* o = copy.get();
  // Placed before it joins the scene so that creation callbacks already see the placement.
  Transform& t = copy->transform();
  // The wanted placement is in world space, but the fields are local, so the parent's transform is
  // taken out. With a parent turned 90 degrees about Y and a wanted rotation of 90 degrees about
  // Y, the local rotation becomes identity. The fields are written directly because Adopt marks
  // the transform dirty afterwards.
  if (parent) {
    t.localPosition_ = parent->transform().InverseTransformPoint(position);
    t.localRotation_ = math::Inverse(parent->transform().rotation()) * rotation;
  } else {
    t.localPosition_ = position;
    t.localRotation_ = rotation;
  }
  Adopt(std::move(copy), parent);
  return o;
}

void Scene::Enter(Object* tree) {
  ++hierarchyVersion_;
  Component::BumpStructureEpoch();
  // The whole tree is stamped and listed before anything is activated, so the first Awake can
  // already reach the scene from any object in it.
  Visit(tree, [&](Object* o) {
    o->scene_ = this;
    ++objectCount_;
    for (auto& c : o->components_) OnComponentAdded(c.get());
  });
  // OnComponentAdded activates nothing while the tree is not yet active in the hierarchy.
  RefreshActive(tree, tree->parent_ ? tree->parent_->activeInHierarchy_ : true);
}

void Scene::CallbackList::Add(Component* c) {
  c->slots_[slot] = static_cast<int32_t>(items.size());
  items.push_back(c);
}

// The entry is nulled rather than erased because a walk may be running over items by index. A
// negative slot means the component is not listed, so removing it twice does no harm.
void Scene::CallbackList::Remove(Component* c) {
  int32_t i = c->slots_[slot];
  if (i < 0) return;
  items[i] = nullptr;
  c->slots_[slot] = -1;
  dirty = true;
}

// Closes the gaps while keeping order, and rewrites each slot to match: [A, null, B] becomes [A,
// B] and B's slot goes from 2 to 1. It must not run during a walk, which relies on indices and
// length staying valid.
void Scene::CallbackList::Compact() {
  if (!dirty) return;
  size_t w = 0;
  for (Component* c : items) {
    if (!c) continue;
    c->slots_[slot] = static_cast<int32_t>(w);
    items[w++] = c;
  }
  items.resize(w);
  dirty = false;
}

// Components are listed even when inactive or disabled; the walks test that on each call, so
// toggling a component never touches these lists or its place in the order.
void Scene::OnComponentAdded(Component* c) {
  if (c->isTransform()) return;
  if (c->callbacks_ & kCbUpdate) update_.Add(c);
  if (c->callbacks_ & kCbLateUpdate) late_.Add(c);
  if (c->callbacks_ & kCbFixedUpdate) fixed_.Add(c);
  if (c->object_->activeInHierarchy_) Activate(c);
}

void Scene::Activate(Component* c) {
  if (c->isTransform()) return;
  // The flag is set before the call, so an Awake that leads back here does not run twice. Awake
  // runs even for a disabled component, as long as its object is active.
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
  }
  // Tested after Awake, which may have disabled the component, queued its destruction or
  // deactivated its object. enabledCalled_ pairs each OnEnable with one OnDisable.
  if (c->enabled_ && !c->enabledCalled_ && !c->destroyQueued_ && c->object_->activeInHierarchy_) {
    c->enabledCalled_ = true;
    c->OnEnable();
    // The stored index counts only if it was taken since the last start walk. A component queued
    // at index 3, disabled and enabled again before the walk still finds itself at
    // pendingStart_[3] and is not added twice; after the walk the epoch differs and the old index
    // is ignored.
    const bool pending = c->pendingEpoch_ == startEpoch_ && c->pendingIndex_ >= 0 &&
                         c->pendingIndex_ < static_cast<int32_t>(pendingStart_.size()) &&
                         pendingStart_[c->pendingIndex_] == c;
    if (!c->started_ && !pending) {  // once per walk, so an index names its only entry
      c->pendingIndex_ = static_cast<int32_t>(pendingStart_.size());
      c->pendingEpoch_ = startEpoch_;
      pendingStart_.push_back(c);
    }
  }
}

// A component waiting for Start stays in the queue; RunStarts skips it if it is still inactive by
// then.
void Scene::Deactivate(Component* c) {
  if (!c->enabledCalled_) return;
  c->enabledCalled_ = false;
  c->OnDisable();
}

// Stops where the state does not change, since everything below depends only on this object's
// state and its own flags. The flag is set before the callbacks so they see the new state, and
// parents are handled before children.
void Scene::RefreshActive(Object* o, bool parentActive) {
  bool now = parentActive && o->activeSelf_;
  if (now == o->activeInHierarchy_) return;
  o->activeInHierarchy_ = now;
  // Index loops: a callback may add components or children to this object.
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (now)
      Activate(c);
    else
      Deactivate(c);
    if (o->activeInHierarchy_ != now) return;  // a callback flipped the object again
  }
  // Passes the current flag rather than now, because a callback in one child may flip this object
  // before the next child is reached.
  for (size_t i = 0; i < o->children_.size(); ++i)
    RefreshActive(o->children_[i].get(), o->activeInHierarchy_);
}

void Scene::RunStarts() {
  // Components enabled during these Start calls start in the next frame.
  std::vector<Component*> batch;
  // Swapping leaves an empty queue for components enabled during the walk, and raising the epoch
  // invalidates indices that pointed into the old one. startBatch_ lets Unlist null entries of
  // this local batch if a Start call destroys components.
  batch.swap(pendingStart_);
  startBatch_ = &batch;
  ++startEpoch_;
  for (size_t i = 0; i < batch.size(); ++i) {
    Component* c = batch[i];
    // An inactive component is dropped unstarted and queued again by its next Activate. One that
    // was re-enabled during the walk can be both here and in the new queue; started_ keeps Start
    // from running twice.
    if (!c || c->started_ || !c->isActiveAndEnabled()) continue;
    c->started_ = true;
    c->Start();
  }
  startBatch_ = nullptr;
}

namespace {
template <class F>
void Walk(std::vector<Component*>& items, F call) {
  // Entries removed during the walk are nulled, never erased; entries appended are left for the
  // next frame.
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = items[i];
    if (c && c->started() && c->isActiveAndEnabled()) call(c);
  }
}
}  // namespace

void Scene::RunFixedUpdate() {
  Walk(fixed_.items, [](Component* c) { c->FixedUpdate(); });
}
void Scene::RunUpdate() {
  Walk(update_.items, [](Component* c) { c->Update(); });
}
void Scene::RunLateUpdate() {
  Walk(late_.items, [](Component* c) { c->LateUpdate(); });
}

// Queued as a Ref, so if the object is freed earlier, for example along with its parent, the entry
// simply reads as empty at the flush.
void Scene::Destroy(Object* o) {
  if (!o || o->destroyQueued_) return;
  o->destroyQueued_ = true;
  destroyObjects_.emplace_back(o);
}

void Scene::Destroy(Component* c) {
  if (!c || c->destroyQueued_) return;
  // An object cannot exist without its transform, so destroying the transform destroys the whole
  // object.
  if (c->isTransform()) {
    Destroy(c->object_);
    return;
  }
  c->destroyQueued_ = true;
  destroyComponents_.emplace_back(c);
}

void Scene::Unlist(Component* c) {
  update_.Remove(c);
  late_.Remove(c);
  fixed_.Remove(c);
  // The pending list is dropped from by index; only a component destroyed while the start walk
  // runs needs a scan of that walk's batch.
  if (c->pendingEpoch_ == startEpoch_ && c->pendingIndex_ >= 0 &&
      c->pendingIndex_ < static_cast<int32_t>(pendingStart_.size()) &&
      pendingStart_[c->pendingIndex_] == c)
    pendingStart_[c->pendingIndex_] = nullptr;
  if (startBatch_) std::replace(startBatch_->begin(), startBatch_->end(), c, (Component*)nullptr);
}

// Runs the final callbacks and drops the raw pointers, but releases no memory; DestroyImmediate
// does that afterwards. All components of an object are disabled before the first OnDestroy, and
// OnDestroy is called only for those whose Awake ran.
void Scene::FreeTree(Object* o) {
  // Children first: disable, then destroy callbacks, then unlist, so nothing runs on them again.
  for (size_t i = 0; i < o->children_.size(); ++i) FreeTree(o->children_[i].get());
  for (auto& c : o->components_) Deactivate(c.get());
  o->activeInHierarchy_ = false;
  for (auto& c : o->components_) {
    if (c->awoken_ && !c->isTransform()) c->OnDestroy();
    Unlist(c.get());
  }
  --objectCount_;
}

void Scene::DestroyImmediate(Object* o) {
  if (!o || o->scene_ != this) return;
  Component::BumpStructureEpoch();
  FreeTree(o);
  auto& list = o->parent_ ? o->parent_->children_ : roots_;
  // Searched only after FreeTree, whose callbacks may have changed the list. The object leaves the
  // list before doomed releases it at the end of the block.
  auto it = std::find_if(list.begin(), list.end(), [o](auto& p) { return p.get() == o; });
  if (it != list.end()) {
    std::unique_ptr<Object> doomed = std::move(*it);
    list.erase(it);
  }
}

void Scene::FlushDestroyed() {
  // Destroy callbacks may queue more; loop until nothing is left.
  while (!destroyObjects_.empty() || !destroyComponents_.empty()) {
    std::vector<Ref<Component>> comps;
    // The queue is swapped out because OnDisable and OnDestroy may call Destroy and grow it during
    // the loop. Components go before objects in each round.
    comps.swap(destroyComponents_);
    for (auto& r : comps) {
      Component* c = r.get();
      if (!c) continue;
      Object* o = c->object_;
      Deactivate(c);
      if (c->awoken_) c->OnDestroy();
      Unlist(c);
      auto& v = o->components_;
      auto it = std::find_if(v.begin(), v.end(), [c](auto& p) { return p.get() == c; });
      if (it != v.end()) v.erase(it);
      Component::BumpStructureEpoch();
    }
    std::vector<Ref<Object>> objs;
    objs.swap(destroyObjects_);
    for (auto& r : objs)
      if (Object* o = r.get()) DestroyImmediate(o);
  }
  update_.Compact();
  late_.Compact();
  fixed_.Compact();
}

// Rereads roots_ each time, so roots created by destroy callbacks are destroyed too. Like
// FlushDestroyed, it compacts the lists and so must not be called from within a walk.
void Scene::DestroyAll() {
  while (!roots_.empty()) DestroyImmediate(roots_.back().get());
  destroyObjects_.clear();
  destroyComponents_.clear();
  update_.Compact();
  late_.Compact();
  fixed_.Compact();
}

Object* Scene::Find(std::string_view path) const {
  // For "World/Enemies/Boss", roots named "World" are searched for "Enemies/Boss", and the next
  // matching root is tried if one has no active result. A name without a slash is matched at any
  // depth instead.
  if (path.find('/') != std::string_view::npos) {
    std::string_view first = path.substr(0, path.find('/'));
    for (auto& r : roots_)
      if (r->activeInHierarchy_ && r->name_ == first) {
        Object* o = r->Find(path.substr(first.size() + 1));
        if (o && o->activeInHierarchy_) return o;
      }
    return nullptr;
  }
  Object* found = nullptr;
  for (auto& r : roots_) {
    Visit(r.get(), [&](Object* o) {
      if (!found && o->activeInHierarchy_ && o->name_ == path) found = o;
    });
    if (found) break;
  }
  return found;
}

// The visit cannot stop early, so found guards the first match while the rest of the scene is
// still walked.
Object* Scene::FindWithTag(std::string_view tag) const {
  Object* found = nullptr;
  ForEachObject([&](Object* o) {
    if (!found && o->activeInHierarchy_ && o->tag_ == tag) found = o;
  });
  return found;
}

std::vector<Object*> Scene::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<Object*> out;
  ForEachObject([&](Object* o) {
    if (o->activeInHierarchy_ && o->tag_ == tag) out.push_back(o);
  });
  return out;
}

namespace {
nlohmann::json DumpObject(const Object& o) {
  nlohmann::json j;
  j["name"] = o.name();
  j["tag"] = o.tag();
  j["layer"] = o.layer();
  j["active"] = o.activeSelf();
  j["activeInHierarchy"] = o.activeInHierarchy();
  Vec3 p = o.transform().position();
  j["position"] = {p.x, p.y, p.z};
  // Created as an array explicitly, so that an object without further components dumps as []
  // rather than null.
  nlohmann::json comps = nlohmann::json::array();
  // Starts at 1 because component 0 is the transform, already represented by the position.
  for (size_t i = 1; i < o.components().size(); ++i)
    comps.push_back(std::string(o.components()[i]->typeName()));
  j["components"] = comps;
  nlohmann::json kids = nlohmann::json::array();
  for (auto& c : o.children()) kids.push_back(DumpObject(*c));
  j["children"] = kids;
  return j;
}
}  // namespace

nlohmann::json Scene::Dump() const {
  nlohmann::json out = nlohmann::json::array();
  for (auto& r : roots_) out.push_back(DumpObject(*r));
  return out;
}

}  // namespace bd
