#include "game/game.h"

#include <filesystem>

#include "engine/assets/assets.h"

namespace game {

void Install(bd::Engine&) {}

bool LoadGameScene(bd::Engine& engine, std::string& error) {
  const bd::Object* proto = bd::Resources::Get().Load("scenes/game");
  if (!proto) {
    error = bd::Resources::Get().lastError();
    return false;
  }
  engine.scene().Instantiate(*proto);
  return true;
}

std::string StateName() {
  return "None";
}

std::vector<Solution> Solutions() {
  return {};
}

}  // namespace game
