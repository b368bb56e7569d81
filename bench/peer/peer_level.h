// The level workload: one short puzzle level built from templates/level.json.
#pragma once

namespace bd::peer {

// Runs `frames` fixed frames of the level and prints its RESULT line; the exit status.
int RunLevel(long long frames);

}  // namespace bd::peer
