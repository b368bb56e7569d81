// The engine as the game sets it up headless (kept in step with app/main.cpp): physics with the
// main camera's pointer ray, tweens, timers, animation, UI and the renderer, which touches no GPU
// while nothing is drawn.
#pragma once

#include <memory>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/install.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

namespace bd::peer {

// The peer's viewport (its default window size); the level's screen ray depends on it.
inline constexpr int kScreenW = 1024;
inline constexpr int kScreenH = 600;

inline void InstallModules(Engine& e) {
  RendererDesc desc;
  desc.headless = true;
  desc.width = kScreenW;
  desc.height = kScreenH;
  InstallEngineModules(e, desc);
}

}  // namespace bd::peer
