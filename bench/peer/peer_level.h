// The level workload: one short puzzle level built from templates/level.json.
#pragma once

#include "engine/engine.h"

namespace bd::peer {

// Instantiates the level in `engine` (set up by InstallModules), runs `frames` fixed frames and
// prints its RESULT line; returns the exit status.
int RunLevel(Engine& engine, long long frames);

}  // namespace bd::peer
