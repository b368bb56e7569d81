// game/game.h: what the app needs from the game: its components, its scene, its state.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

namespace game {

// Registers every game component type with the engine's registry.
void Install(bd::Engine& engine);

// Instantiates the game scene (assets/scenes/game.json). False with a one-line error on failure.
bool LoadGameScene(bd::Engine& engine, std::string& error);
// Instantiates another template as the whole scene (a showcase or a benchmark scene).
bool LoadScene(bd::Engine& engine, const std::string& name, std::string& error);

// The current game state's name: "None", "Wait", "Start", "Pass", "Over", "Over2", "Pause",
// "Loading".
std::string StateName();

struct Solution {
  int level;           // 1-based level number
  std::string script;  // path of the solution script
};
// The solution scripts under assets/solutions, in play order, for --autoplay.
std::vector<Solution> Solutions();

}  // namespace game
