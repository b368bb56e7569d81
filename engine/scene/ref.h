// Ref<T>: a handle to a scene object or component that reads as empty once its target is
// destroyed. Holding a Ref never keeps the target alive; the scene owns every object.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace bd {

// Shared between a tracked target and the Refs to it; flips to dead when the target is freed.
struct RefAnchor {
  bool alive = true;
};

// Base of everything a Ref can point to. Copying a Tracked never copies its identity.
class Tracked {
 public:
  Tracked() = default;
  Tracked(const Tracked&) {}
  Tracked& operator=(const Tracked&) { return *this; }
  virtual ~Tracked() {
    if (anchor_) anchor_->alive = false;
  }

  // Created on first use so that objects nobody refers to pay nothing.
  const std::shared_ptr<RefAnchor>& Anchor() const {
    if (!anchor_) anchor_ = std::make_shared<RefAnchor>();
    return anchor_;
  }

 private:
  mutable std::shared_ptr<RefAnchor> anchor_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : ptr_(target) {
    if (target) anchor_ = target->Anchor();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const { return anchor_ && anchor_->alive ? ptr_ : nullptr; }
  T* operator->() const {
    T* p = get();
    assert(p && "Ref is empty: its target was destroyed or never set; test it before use");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() {
    ptr_ = nullptr;
    anchor_.reset();
  }

  // The raw pointer as set, alive or not: only for remapping references during cloning.
  T* raw() const { return ptr_; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<RefAnchor> anchor_;
};

}  // namespace bd
