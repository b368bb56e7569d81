// engine/install.h: every engine module installed in hook order, wired to each other: physics
// pointer rays from the main camera, the UI canvases drawn over the 3D cameras. The game, the
// benchmarks and tools start from here. Not for: unit tests that want a module or two.
#pragma once

#include "engine/engine.h"
#include "engine/render/render.h"

namespace bd {

// Physics, tweens, timers, animation, UI and the renderer (headless or in a window as `desc`
// says; the screen size follows it). Returns the render module.
RenderModule* InstallEngineModules(Engine& engine, const RendererDesc& desc);

// Lets animators key the blend shapes of mesh renderers (part of the above; tests that animate
// faces without a renderer call it alone).
void WireAnimatedBlendShapes();

}  // namespace bd
