// The engine modules the workloads run on, installed as the game installs them headless. Modules
// still being written are picked up as soon as their headers are on main.
#pragma once

#include "engine/engine.h"

#if __has_include("engine/physics/physics.h")
#include "engine/physics/physics.h"
#define BD_PEER_HAS_PHYSICS 1
#endif
#if __has_include("engine/tween/tween.h")
#include "engine/tween/tween.h"
#define BD_PEER_HAS_TWEEN 1
#endif
#if __has_include("engine/timer/timer.h")
#include "engine/timer/timer.h"
#define BD_PEER_HAS_TIMER 1
#endif

namespace bd::peer {

// The peer's viewport (its default window size); the level's screen ray depends on it.
inline constexpr float kScreenW = 1024;
inline constexpr float kScreenH = 600;

inline void InstallModules(Engine& e) {
#ifdef BD_PEER_HAS_PHYSICS
  InstallPhysics(e);
#endif
#ifdef BD_PEER_HAS_TWEEN
  InstallTweens(e);
#endif
#ifdef BD_PEER_HAS_TIMER
  InstallTimers(e);
#endif
  (void)e;
}

}  // namespace bd::peer
