// The component registry: one TypeInfo per component type, with its name, how to create and
// clone it, which callbacks it overrides, and its field list. The field list drives template
// loading, cloning (reference remapping) and the scene dump, so each type lists its fields once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/component.h"

namespace bd {

class LoadContext;
class Object;

// Maps originals to their clones while a tree is copied; reference fields are rewritten through
// it so that references inside the copied tree point into the copy.
class RefRemap {
 public:
  virtual ~RefRemap() = default;
  virtual Object* MapObject(Object* original) const = 0;
  virtual Component* MapComponent(Component* original) const = 0;
};

struct FieldInfo {
  std::string name;
  // Reads the JSON value into the component; reports problems through the context.
  std::function<void(Component&, const nlohmann::json&, LoadContext&)> read;
  std::function<void(const Component&, nlohmann::json&)> write;
  // Null when the field holds no references.
  std::function<void(Component&, const RefRemap&)> remap;
};

struct TypeInfo {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  std::function<std::unique_ptr<Component>(const Component&)> clone;
  std::vector<FieldInfo> fields;
  const TypeInfo* base = nullptr;  // fields of the base type are inherited
  uint8_t callbacks = 0;
  // ComponentCast's answers for components of this type, by query kind: 0 not asked yet, 1 no,
  // 2 yes.
  mutable std::vector<uint8_t> isA;
  bool automatic = false;  // added for a type used from code only; a later Register names it

  const FieldInfo* FindField(std::string_view field) const;
  template <class F>
  void ForEachField(F&& f) const {
    if (base) base->ForEachField(f);
    for (const FieldInfo& fi : fields) f(fi);
  }
};

template <class T>
constexpr uint8_t CallbackMaskOf() {
  uint8_t m = 0;
  if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) m |= kCbUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>)
    m |= kCbLateUpdate;
  if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>)
    m |= kCbFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), void (Component::*)(Collider&)> ||
                !std::is_same_v<decltype(&T::OnTriggerStay), void (Component::*)(Collider&)> ||
                !std::is_same_v<decltype(&T::OnTriggerExit), void (Component::*)(Collider&)>)
    m |= kCbTrigger;
  using CollisionCb = void (Component::*)(const Collision&);
  if constexpr (!std::is_same_v<decltype(&T::OnCollisionEnter), CollisionCb> ||
                !std::is_same_v<decltype(&T::OnCollisionStay), CollisionCb> ||
                !std::is_same_v<decltype(&T::OnCollisionExit), CollisionCb>)
    m |= kCbCollision;
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerStay), void (Component::*)(Collider&)>)
    m |= kCbTriggerStay;
  if constexpr (!std::is_same_v<decltype(&T::OnCollisionStay), CollisionCb>) m |= kCbCollisionStay;
  return m;
}

// A small index per C++ type that components get asked to be (ComponentCast's cache slot).
int NewQueryKind();
template <class T>
int QueryKind() {
  static const int kind = NewQueryKind();
  return kind;
}

// `c` as a T, or null. The answer depends only on the component's type, so dynamic_cast runs once
// per registered type and T and is remembered: component lookups run in every frame's hot paths
// (physics events, UI), and a failing dynamic_cast walks the class tree comparing type names.
// Components without a registered type fall back to dynamic_cast.
template <class T>
T* ComponentCast(Component* c) {
  if constexpr (std::is_base_of_v<Component, T> &&
                !std::is_same_v<std::remove_cv_t<T>, Component>) {
    if (const TypeInfo* info = c->type()) {
      const size_t kind = static_cast<size_t>(QueryKind<std::remove_cv_t<T>>());
      if (info->isA.size() <= kind) info->isA.resize(kind + 1, 0);
      uint8_t& answer = info->isA[kind];
      if (answer == 0) answer = dynamic_cast<T*>(c) ? 2 : 1;
      return answer == 2 ? static_cast<T*>(c) : nullptr;
    }
  }
  return dynamic_cast<T*>(c);
}

template <class T>
class TypeBuilder;

class Registry {
 public:
  static Registry& Get();

  // Registers T under `name` (once; a second call returns the same builder target).
  template <class T>
  TypeBuilder<T> Register(std::string name);

  const TypeInfo* Find(std::string_view name) const;
  const TypeInfo* Find(std::type_index type) const;
  template <class T>
  const TypeInfo* Find() const {
    return Find(std::type_index(typeid(T)));
  }
  // Registered or, for a type used from code only, registered now with no fields.
  template <class T>
  const TypeInfo* FindOrAdd();

  std::vector<const TypeInfo*> All() const;

  // Sets up a freshly created component with its type's facts.
  static void Stamp(Component& c, const TypeInfo* info) {
    c.type_ = info;
    if (info) c.callbacks_ = info->callbacks;
  }

 private:
  TypeInfo* Add(std::string name, std::type_index type);
  void Rename(TypeInfo* info, std::string name);
  std::unordered_map<std::string, std::unique_ptr<TypeInfo>> byName_;
  std::unordered_map<std::type_index, TypeInfo*> byType_;
};

// Field declaration helper: Registry::Get().Register<Foo>("Foo").Field("speed", &Foo::speed);
// Field codecs for member types live in engine/assets/fields.h (include it where you register).
template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo* info) : info_(info) {}
  template <class B>
  TypeBuilder& Inherits() {
    info_->base = Registry::Get().FindOrAdd<B>();
    return *this;
  }
  template <class M>
  TypeBuilder& Field(std::string name, M T::*member);  // defined in engine/assets/fields.h
  TypeInfo* info() const { return info_; }

 private:
  TypeInfo* info_;
};

template <class T>
TypeBuilder<T> Registry::Register(std::string name) {
  static_assert(std::is_base_of_v<Component, T>);
  if (const TypeInfo* existing = Find<T>()) {
    TypeInfo* info = const_cast<TypeInfo*>(existing);
    if (info->automatic) Rename(info, std::move(name));
    return TypeBuilder<T>(info);
  }
  TypeInfo* info = Add(std::move(name), std::type_index(typeid(T)));
  if constexpr (std::is_default_constructible_v<T>) {
    info->create = [] { return std::unique_ptr<Component>(new T()); };
  }
  if constexpr (std::is_copy_constructible_v<T>) {
    info->clone = [](const Component& c) {
      return std::unique_ptr<Component>(new T(static_cast<const T&>(c)));
    };
  }
  info->callbacks = CallbackMaskOf<T>();
  return TypeBuilder<T>(info);
}

template <class T>
const TypeInfo* Registry::FindOrAdd() {
  if (const TypeInfo* t = Find<T>()) return t;
  TypeInfo* info = Register<T>(typeid(T).name()).info();
  info->automatic = true;
  return info;
}

}  // namespace bd
