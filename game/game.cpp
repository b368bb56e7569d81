/*
 * Connects the game to the engine: it registers component types under the names templates use,
 * instantiates a scene template and lists the solution scripts. Install comes first, since a
 * template can only be resolved against types and fields already in the registry. LoadScene then
 * resets the game state and builds the scene, with LoadGameScene as its fixed-name form. StateName
 * and Solutions only read, from GameState and from the assets folder.
 */
#include "game/game.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/assets/fields.h"
#include "game/audio/sound_vibrator.h"
#include "game/characters/characters.h"
#include "game/core/camera_fit.h"
#include "game/core/level.h"
#include "game/input/inputs.h"
#include "game/levels/level01/level01_controller.h"
#include "game/levels/level02/level02_controller.h"
#include "game/levels/level03/level03_controller.h"
#include "game/levels/level04/level04_controller.h"
#include "game/levels/level05/level05_controller.h"
#include "game/levels/level06/level06_controller.h"
#include "game/levels/level07/level07_controller.h"
#include "game/levels/level08/level08_controller.h"
#include "game/levels/level09/level09_controller.h"
#include "game/levels/level10/level10_controller.h"
#include "game/levels/level11/level11_controller.h"
#include "game/levels/level12/level12_controller.h"
#include "game/levels/level13/level13_controller.h"
#include "game/props/props.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/decor.h"
#include "game/ui/panels.h"

namespace game {
namespace {

using namespace Velk_UI::Scripts::Core;

// The strings are the keys that templates write, so renaming one means changing the templates too.
// Members without a Field line, such as GameManager's _curReadLevelItem and _stateList, are
// run-time state and get no template key here.
void RegisterCore() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<GameManager>("GameManager")
      .Field("levelManager", &GameManager::levelManager)
      .Field("mainCamera", &GameManager::mainCamera)
      .Field("canvas", &GameManager::canvas)
      .Field("uiCamera", &GameManager::uiCamera)
      .Field("contiEffect", &GameManager::contiEffect);
  r.Register<LevelManager>("LevelManager")
      .Field("levelNames", &LevelManager::levelNames)
      .Field("readTran", &LevelManager::readTran);
  r.Register<LevelItem>("LevelItem")
      .Field("mainCamera", &LevelItem::mainCamera)
      .Field("uiCamera", &LevelItem::uiCamera)
      .Field("uiRectTran", &LevelItem::uiRectTran)
      .Field("tapPromptY", &LevelItem::tapPromptY);
  r.Register<UIRoot>("UIRoot")
      .Field("_es", &UIRoot::_es)
      .Field("_grs", &UIRoot::_grs)
      .Field("uiCamera", &UIRoot::uiCamera);
  r.Register<TestController>("TestController");
  RegisterCameraFit();
  r.Register<LevelSenceManager>("LevelSenceManager")
      .Field("levelNames", &LevelSenceManager::levelNames);
}

void RegisterPanels() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<Nirv::UIManager>("UIManager");
  r.Register<Nirv::UIPanel>("UIPanel").Field("addToUIManager", &Nirv::UIPanel::addToUIManager);
  r.Register<Nirv::UIPanelIgnoreComponent>("UIPanelIgnoreComponent");
  r.Register<Nirv::UIPanelScriptNameSet>("UIPanelScriptNameSet")
      .Field("scriptName", &Nirv::UIPanelScriptNameSet::scriptName);
  // The panels below name Nirv::UIPanel as their base, and its own entry with addToUIManager is
  // made above them; offsetY is the one field added here.
  r.Register<MainPanel>("MainPanel")
      .Inherits<Nirv::UIPanel>()
      .Field("offsetY", &MainPanel::offsetY);
  r.Register<PassPanel>("PassPanel").Inherits<Nirv::UIPanel>();
  r.Register<FailPanel>("FailPanel").Inherits<Nirv::UIPanel>();
  r.Register<FailPanel2>("FailPanel2").Inherits<Nirv::UIPanel>();
}

}  // namespace

void Install(bd::Engine& engine) {
  // Level 3's girls fall as ragdolls.
  bd::InstallRagdoll(engine);
  InstallSoundVibrator(engine);
  InstallCharacters();
  InstallProps();
  RegisterCore();
  RegisterPanels();
  RegisterDecor();
  RegisterInputsAndWidgets();
  RegisterToolkit();
  RegisterLevel1();
  RegisterLevel2();
  RegisterLevel3();
  RegisterLevel4();
  RegisterLevel5();
  RegisterLevel6();
  RegisterLevel7();
  RegisterLevel12();
  RegisterLevel8();
  RegisterLevel9();
  RegisterLevel10();
  RegisterLevel11();
  RegisterLevel13();
}

bool LoadGameScene(bd::Engine& engine, std::string& error) {
  return LoadScene(engine, "scenes/game", error);
}

// A template that cannot be loaded fills `error` and returns before anything changes, so the state
// and the scene stay as they were.
bool LoadScene(bd::Engine& engine, const std::string& name, std::string& error) {
  const bd::Object* proto = bd::Resources::Get().Load(name);
  if (!proto) {
    error = bd::Resources::Get().lastError();
    return false;
  }
  // Reset before the instantiation, so that components starting up with the new scene do not see a
  // state left by the previous one, such as Pass.
  GameState::CurrentState(GameState::StateList::None);
  engine.scene().Instantiate(*proto);
  return true;
}

// CurrentState reads the state when called without an argument and sets it when given one, as
// LoadScene does.
std::string StateName() {
  return GameState::Name(GameState::CurrentState());
}

std::vector<Solution> Solutions() {
  // assets/solutions/levelNN_<what>.txt, in level order, then by name.
  std::vector<Solution> out;
  // With the error code passed in, a missing folder yields an empty range instead of an exception,
  // and the result is an empty list.
  std::error_code ec;
  const std::filesystem::path dir = bd::Resources::Get().PathOf("solutions");
  // The whole file name has to match: level07_tap.txt gives level 7, while level07.txt, lacking
  // the underscore part, is passed over. Being static, the pattern is compiled once.
  static const std::regex name(R"(level(\d+)_[A-Za-z0-9_]+\.txt)");
  for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::smatch m;
    std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name))
      out.push_back({std::stoi(m[1].str()), entry.path().string()});
  }
  // Levels compare as numbers, so level 2 comes before level 10 even when the names carry no
  // leading zero. Scripts of the same level are ordered by path, because directory iteration
  // promises no order.
  std::sort(out.begin(), out.end(), [](const Solution& a, const Solution& b) {
    return a.level != b.level ? a.level < b.level : a.script < b.script;
  });
  return out;
}

}  // namespace game
