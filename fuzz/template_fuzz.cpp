// Fuzz target: any bytes as a level template (or a character template nested in one) load or
// fail with one line; nothing throws, crashes, recurses without end or hangs.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/install.h"
#include "engine/platform/platform.h"
#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bd::Engine* engine = [] {
    bd::SetLogToStderr(false);
    auto* e = new bd::Engine;
    bd::RendererDesc desc;
    desc.headless = true;
    desc.width = 75;
    desc.height = 133;
    bd::InstallEngineModules(*e, desc);
    game::Install(*e);
    return e;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text, nullptr, true, /*ignore_comments=*/true);
  } catch (const nlohmann::json::exception&) {
    return 0;  // the reader's own errors: reported as one line by Resources
  }
  std::string error;
  std::unique_ptr<bd::Object> tree = bd::Resources::Get().Build(j, "fuzz.json", error);
  if (tree) {
    bd::Object* live = engine->scene().Instantiate(*tree);
    engine->Frame(1 / 60.0f, false);
    engine->scene().Destroy(live);
    engine->Frame(1 / 60.0f, false);
  }
  return 0;
}
