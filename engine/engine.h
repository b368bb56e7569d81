// engine/engine.h: the Engine ties the modules together and owns the frame order.
//
// It owns the clock, the input, the scene and a list of modules (tweens, timers, physics,
// animation, UI, renderer, audio). Modules plug into fixed points of the frame through
// EngineModule's hooks, in the order they were added. Everything runs on one thread.
// Not for: the command line or the script player (app/).
#pragma once

#include <memory>
#include <vector>

#include "engine/input/input.h"
#include "engine/math/math.h"
#include "engine/scene/scene.h"
#include "engine/time/time.h"

namespace bd {

class Engine;

// A module of the engine; each hook is one step of Engine::Frame.
class EngineModule {
 public:
  virtual ~EngineModule() = default;
  // Physics: the physics-step callbacks have run; simulate one step and deliver its events.
  virtual void FixedStep(float dt) {}
  // Pointer-on-collider and UI pointer events, after physics, before behaviours.
  virtual void PointerEvents() {}
  // Tweens, timers, animators: advance by the scaled frame delta.
  virtual void Animate(float dt) {}
  // Drawing, after the after-frame callbacks. Only called when the frame is to be drawn.
  virtual void Render() {}
  // The frame is over and destroyed objects are gone.
  virtual void EndFrame() {}

  Engine* engine() const { return engine_; }

 private:
  friend class Engine;
  Engine* engine_ = nullptr;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine the game runs on (the last one created that still exists).
  static Engine* Current();

  Clock& clock() { return clock_; }
  Input& input() { return input_; }
  Scene& scene() { return *scene_; }
  Random& random() { return Random::Global(); }

  // Modules, in hook order. Add() returns the module for convenience.
  template <class T>
  T* Add(std::unique_ptr<T> module) {
    T* raw = module.get();
    raw->engine_ = this;
    modules_.push_back(std::move(module));
    return raw;
  }
  template <class T>
  T* Get() const {
    for (auto& m : modules_)
      if (auto* t = dynamic_cast<T*>(m.get())) return t;
    return nullptr;
  }

  // One frame of `realDelta` seconds (clamped by the clock). `draw` says whether Render runs.
  void Frame(float realDelta, bool draw = true);

  // Asks the app's loop to stop after this frame with the given exit code.
  void RequestQuit(int code) {
    quitRequested_ = true;
    quitCode_ = code;
  }
  bool quitRequested() const { return quitRequested_; }
  int quitCode() const { return quitCode_; }

  // Screen size in pixels, used by cameras and the UI scaler.
  Vec2 screenSize() const { return screenSize_; }
  void SetScreenSize(Vec2 size) { screenSize_ = size; }

 private:
  Clock clock_;
  Input input_;
  std::unique_ptr<Scene> scene_;
  std::vector<std::unique_ptr<EngineModule>> modules_;
  Vec2 screenSize_{750, 1334};
  Engine* previous_ = nullptr;
  bool quitRequested_ = false;
  int quitCode_ = 0;
};

}  // namespace bd
