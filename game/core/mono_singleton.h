// MonoSingleton<T>: the one component of type T, found in the scene or created on an object
// named "TempObj" when there is none.
#pragma once

#include <mutex>

#include "engine/engine.h"

template <class T>
class MonoSingleton : public bd::Component {
 public:
  static T* Instance() {
    if (T* cached = _instance.get()) return cached;
    std::lock_guard<std::mutex> hold(_lock);
    bd::Engine* engine = bd::Engine::Current();
    if (!engine) return nullptr;
    T* found = engine->scene().template FindObjectOfType<T>();
    if (!found) found = engine->scene().CreateObject("TempObj")->template AddComponent<T>();
    _instance = bd::Ref<T>(found);
    return found;
  }

 protected:
  static inline bd::Ref<T> _instance;
  static inline std::mutex _lock;
};
