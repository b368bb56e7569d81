// engine/scene: scene objects, transforms, behaviour components and their lifecycle, Ref<T>
// handles, instantiate and clone, deferred destruction, lookups and the scene dump.
//
// The scene owns every object; code holds Ref<T>. Destroy() is deferred to the end of the frame
// and runs children first. Callbacks run in creation order; walks are safe when callbacks add or
// remove components (a component added during a walk is first seen in the next frame).
// Depends on engine/math and nlohmann-json. Not for: loading templates (engine/assets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/component.h"
#include "engine/scene/object.h"
#include "engine/scene/ref.h"
#include "engine/scene/registry.h"
#include "engine/scene/transform.h"

namespace bd {

class Scene {
 public:
  explicit Scene(Engine* engine = nullptr);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Engine* engine() const { return engine_; }

  // A new active object at the origin, under `parent` or at the root.
  Object* CreateObject(std::string name = "Object", Object* parent = nullptr);
  // Clones `original` (a live object or a template prototype) with references inside the copied
  // tree remapped to the copy. The clone keeps the original's local placement under `parent`.
  Object* Instantiate(const Object& original, Object* parent = nullptr);
  Object* Instantiate(const Object& original, const Vec3& position, const Quat& rotation,
                      Object* parent = nullptr);
  // Moves a detached tree (a prototype built by hand or by the loader) into the scene.
  Object* Adopt(std::unique_ptr<Object> tree, Object* parent = nullptr);

  void Destroy(Object* object);  // at the end of the frame
  void Destroy(Component* component);
  void DestroyImmediate(Object* object);
  void DestroyAll();

  const std::vector<std::unique_ptr<Object>>& roots() const { return roots_; }

  // Lookups among active objects, roots first, in scene order. Find takes a path ("a/b") from a
  // root, or a bare name matched anywhere.
  Object* Find(std::string_view pathOrName) const;
  Object* FindWithTag(std::string_view tag) const;
  std::vector<Object*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (auto& r : roots_)
      if (T* t = r->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (auto& r : roots_)
      for (T* t : r->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
  }
  // Visits every object in scene order (pre-order), inactive ones included.
  template <class F>
  void ForEachObject(F&& f) const {
    for (auto& r : roots_) Visit(r.get(), f);
  }

  // Frame steps, called by Engine::Frame in its fixed order.
  void RunStarts();
  void RunFixedUpdate();
  void RunUpdate();
  void RunLateUpdate();
  void FlushDestroyed();

  // The tree as JSON: names, tags, layers, active flags, world positions, component types.
  nlohmann::json Dump() const;
  size_t objectCount() const { return objectCount_; }
  // Changes whenever objects join the scene or move in its order (re-parented, sibling index
  // set); removals keep the order of the rest. Lists kept in scene order re-sort on a change.
  uint64_t hierarchyVersion() const { return hierarchyVersion_; }

 private:
  friend class Object;
  friend class Component;
  template <class F>
  static void Visit(Object* o, F&& f) {
    f(o);
    for (auto& c : o->children_) Visit(c.get(), f);
  }

  // Lifecycle plumbing used by Object and Component.
  void Enter(Object* tree);  // a tree joins the scene: stamp, list, then activate
  void OnComponentAdded(Component* c);
  void RefreshActive(Object* o, bool parentActive);
  void Activate(Component* c);
  void Deactivate(Component* c);
  void Unlist(Component* c);
  void FreeTree(Object* o);

  struct CallbackList {
    int slot;  // which of Component::slots_ this list uses
    std::vector<Component*> items;
    bool dirty = false;
    void Add(Component* c);
    void Remove(Component* c);
    void Compact();
  };

  Engine* engine_;
  std::vector<std::unique_ptr<Object>> roots_;
  CallbackList update_{0, {}, false}, late_{1, {}, false}, fixed_{2, {}, false};
  std::vector<Component*> pendingStart_;
  std::vector<Component*>* startBatch_ = nullptr;
  uint32_t startEpoch_ = 1;  // bumped by every start walk, so stale pending indices are known
  std::vector<Ref<Object>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  size_t objectCount_ = 0;
  uint64_t hierarchyVersion_ = 0;
  int walkDepth_ = 0;
};

// A detached deep copy of `original` (outside any scene), with references inside the copy
// remapped to the copy. The loader uses it for nested templates.
std::unique_ptr<Object> CloneTree(const Object& original);

template <class T>
T* Object::AddComponent() {
  auto c = std::make_unique<T>();
  Registry::Stamp(*c, Registry::Get().FindOrAdd<T>());
  return static_cast<T*>(AddComponent(std::move(c)));
}

}  // namespace bd
