#include "engine/engine.h"

namespace bd {
namespace {
Engine* g_current = nullptr;
}

Engine::Engine() : scene_(std::make_unique<Scene>(this)) {
  previous_ = g_current;
  g_current = this;
}

Engine::~Engine() {
  // Objects go before the modules they may still call into from OnDestroy.
  scene_->DestroyAll();
  modules_.clear();
  if (g_current == this) g_current = previous_;
}

Engine* Engine::Current() {
  return g_current;
}

void Engine::Frame(float realDelta, bool draw) {
  // 0. Time: scaled and unscaled deltas for this frame.
  clock_.BeginFrame(realDelta);
  // 1. Input is sampled once, so every behaviour sees the same pointer and keys.
  input_.BeginFrame();
  // 2. Physics: for each fixed step due, the step callbacks, one step, then its events.
  const int steps = clock_.ConsumeFixedSteps();
  for (int i = 0; i < steps; ++i) {
    scene_->RunFixedUpdate();
    for (auto& m : modules_) m->FixedStep(clock_.fixedDeltaTime());
  }
  // 3. Pointer events on colliders and UI, against the world as the physics left it.
  for (auto& m : modules_) m->PointerEvents();
  // 4. Behaviours: pending starts first, then every-frame callbacks in creation order.
  scene_->RunStarts();
  scene_->RunUpdate();
  // 5. Tweens, timers and animators advance by scaled time.
  for (auto& m : modules_) m->Animate(clock_.deltaTime());
  // 6. After-frame callbacks see the frame's final placements; then drawing.
  scene_->RunLateUpdate();
  if (draw)
    for (auto& m : modules_) m->Render();
  // 7. Deferred destruction, children first, last so nothing in the frame sees a freed object.
  scene_->FlushDestroyed();
  for (auto& m : modules_) m->EndFrame();
}

}  // namespace bd
