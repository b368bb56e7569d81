#include "game/core/level.h"

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/platform/platform.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/ui/panels.h"

namespace Velk_UI::Scripts::Core {

// --- LevelManager ----------------------------------------------------------------------------

bd::Object* LevelManager::LoadLevelResouce(int index) {
  const int count = static_cast<int>(levelNames.size());
  if (count == 0) return nullptr;
  int i = std::clamp(index, 0, count - 1);
  bd::Log("-->Array" + std::to_string(i));
  _curReadName = "levels/" + levelNames[i];
  if (!bd::Resources::Get().Exists(_curReadName)) return nullptr;
  const bd::Object* proto = bd::Resources::Get().Load(_curReadName);
  if (!proto) return nullptr;
  return engine()->scene().Instantiate(*proto);
}

LevelItem* LevelManager::LoadLevel() {
  const int count = static_cast<int>(levelNames.size());
  if (count == 0) {
    bd::Log("LevelManager: the level list is empty; nothing to load");
    return nullptr;
  }
  // A name without a usable template is skipped like a played level, at most once per entry,
  // so a broken list ends in a clear line instead of a crash or an endless loop.
  Data::ClearSkipsThisRun();
  if (int n = Data::GetCurLevel(); n < 1) {
    // Only a hand-edited store holds such a number; play resumes at the first level.
    bd::Log("CUR_LEVEL " + std::to_string(n) + " is not a level number; starting at level 1");
    bd::PreferenceStore::Global().SetInt("CUR_LEVEL", 1);
    Data::PlayLevelThisRun(0);
  }
  for (int attempt = 0; attempt < count; ++attempt) {
    const int n = Data::GetCurLevel();
    const int index = (n - 1) % count;
    bd::Object* clone = LoadLevelResouce(index);
    LevelItem* item = clone ? clone->GetComponent<LevelItem>() : nullptr;
    if (item) {
      // Keeps its world placement under readTran, then sits at the world origin.
      if (readTran) clone->SetParent(readTran->object(), true);
      clone->transform().SetPosition({0, 0, 0});
      _levelItem = bd::Ref<LevelItem>(item);
      if (bd::Events().IsOpen())
        bd::Events().Emit({{"type", "level"},
                           {"number", n},
                           {"index", index},
                           {"name", levelNames[std::clamp(index, 0, count - 1)]}});
      return item;
    }
    if (clone) {
      bd::Log("Level template \"" + _curReadName + "\" has no LevelItem on its root; skipping it");
      engine()->scene().Destroy(clone);
    } else if (!bd::Resources::Get().Exists(_curReadName)) {
      bd::Log("Level template \"" + _curReadName + "\" is missing; skipping it");
    } else {
      // The broken file has already logged its name, place and reason.
      bd::Log("Level template \"" + _curReadName + "\" failed to load; skipping it for this run");
    }
    // Skipped in memory only: the player's stored number stays where it was.
    Data::SkipLevelThisRun();
  }
  bd::Log("LevelManager: no level template could be loaded");
  return nullptr;
}

void LevelManager::Clear() {
  if (LevelItem* item = _levelItem.get()) engine()->scene().Destroy(item->object());
  _levelItem.reset();
}

// --- GameManager -----------------------------------------------------------------------------

void GameManager::Awake() {
  // The publisher SDK's one-time setup has nothing to do in this build: no advertising or
  // analytics service is linked.
  engine()->clock().SetTargetFrameRate(60);
  engine()->input().multiTouchEnabled = false;
}

void GameManager::Start() {
  LoadSence();
}

void GameManager::LoadSence() {
  if (levelManager) levelManager->Clear();
  LevelItem* item = levelManager ? levelManager->LoadLevel() : nullptr;
  _curReadLevelItem = bd::Ref<LevelItem>(item);
  if (!item) {
    // Nothing can be played: say so and stop rather than spin on an empty scene.
    bd::Log("GameManager: no level to play; stopping");
    engine()->RequestQuit(2);
    return;
  }
  InitCamera(item);
  item->Show();
  GameState::GameWait();  // also opens the end-once guard for the new level
  MainPanel::ShowPanel(1);
  if (MainPanel* panel = MainPanel::Panel()) panel->PlaceTapPrompt(item->tapPromptY);
  _isShowTapUi = true;
}

void GameManager::InitCamera(LevelItem* item) {
  if (bd::Camera* cam = mainCamera.get()) cam->object()->SetActive(false);
  item->InitLevel(uiCamera.get(), canvas.get());
  mainCamera = item->mainCamera;
  if (bd::Camera* cam = mainCamera.get()) cam->object()->SetActive(true);
}

void GameManager::PlayEffect() {
  if (bd::ParticleEffect* fx = contiEffect.get()) {
    fx->object()->SetActive(true);
    fx->Play();
  }
}

void GameManager::Update() {
  bd::Input& in = engine()->input();
  if (in.GetKeyDown("q")) {
    // The debug pass key ends a level like any pass: once, so a press after the end is nothing.
    engine()->clock().SetTimeScale(1);
    LevelEnd::Pass("key q");
  }
  if (in.GetKeyDown("o")) engine()->clock().SetTimeScale(1);
  _stateList = GameState::CurrentState();
  switch (GameState::CurrentState()) {
    case GameState::StateList::Start:
      if (_isShowTapUi) {
        MainPanel::ShowPanel(0);
        _isShowTapUi = false;
      }
      break;
    case GameState::StateList::Pass:
      PlayEffect();
      Data::UpLevel();
      bd::Log("Game Pass");
      PassPanel::ShowPanel();
      GameState::CurrentState(GameState::StateList::None);
      break;
    case GameState::StateList::Over:
      Data::UpLevel();
      FailPanel::ShowPanel();
      GameState::CurrentState(GameState::StateList::None);
      break;
    case GameState::StateList::Over2:
      FailPanel2::ShowPanel();
      GameState::CurrentState(GameState::StateList::None);
      break;
    case GameState::StateList::Loading:
      LoadSence();
      break;
    default:
      break;
  }
}

// --- UIRoot ----------------------------------------------------------------------------------

bool UIRoot::IsRaycastUI() const {
  bd::EventSystem* es = _es.get();
  if (!es) return false;
  bd::Vec2 pointer = engine()->input().mousePosition();
  for (const auto& gr : _grs) {
    if (!gr) continue;
    if (!gr->Raycast(pointer).empty()) return true;
  }
  return false;
}

}  // namespace Velk_UI::Scripts::Core

using namespace Velk_UI::Scripts::Core;

// --- LevelItem -------------------------------------------------------------------------------

void LevelItem::InitLevel(bd::Camera* ui, bd::Canvas* canvas) {
  SetUiCamera(ui);
  GameState::GameStart();
  _canvas = bd::Ref<bd::Canvas>(canvas);
  bd::Object* root = canvas ? canvas->object()->Find("RootPanel") : nullptr;
  SetUiRoot(root ? root->GetComponent<bd::RectTransform>() : nullptr);
}

void LevelItem::SetUiCamera(bd::Camera* ui) {
  if (bd::Camera* cam = mainCamera.get(); cam && ui) cam->AddOverlay(ui);
  uiCamera = bd::Ref<bd::Camera>(ui);
}

void LevelItem::SetUiRoot(bd::RectTransform* rootPanel) {
  bd::RectTransform* rt = uiRectTran.get();
  if (!rt || !rootPanel) return;
  rt->object()->SetParent(rootPanel->object(), true);
  rt->SetLocalScale({1, 1, 1});
  rt->SetLocalPosition({0, 0, 0});
}

void LevelItem::Show() {
  _shownFrame = engine() ? engine()->clock().frameCount() : -1;
  object()->SetActive(true);
}

bool LevelItem::IsRaycastUI() const {
  if (!_canvas) return false;
  UIRoot* root = UIRoot::Instance();
  return root && root->IsRaycastUI();
}

bd::RectTransform* LevelItem::GetUiRoot() {
  if (bd::RectTransform* rt = uiRectTran.get()) return rt;
  bd::Canvas* canvas = _canvas.get();
  bd::Object* panel = canvas ? canvas->object()->Find("RootPanel") : nullptr;
  if (!panel) return nullptr;
  bd::Object* ui = object()->scene()->CreateObject("LevelUI", panel);
  ui->SetLayer(panel->layer());
  auto* rt = ui->AddComponent<bd::RectTransform>();
  rt->SetAnchors({0, 0}, {1, 1});
  rt->SetSizeDelta({0, 0});
  rt->SetAnchoredPosition({0, 0});
  uiRectTran = bd::Ref<bd::RectTransform>(rt);
  return rt;
}

LevelItem* CurrentLevelItem(const bd::Scene& scene) {
  auto* manager = scene.FindObjectOfType<Velk_UI::Scripts::Core::LevelManager>(true);
  return manager ? manager->_levelItem.get() : nullptr;
}

void LevelItem::OnDestroy() {
  // The level's UI lives under the game canvas, so it would outlive the level without this.
  if (bd::RectTransform* rt = uiRectTran.get()) rt->object()->scene()->Destroy(rt->object());
}

bool StartOnFirstTap(bd::Engine* engine, const LevelItem* item) {
  if (!engine || !GameState::IsGameWait() || !engine->input().GetMouseButtonDown(0)) return false;
  if (item && item->IsRaycastUI()) return false;
  if (item && engine->clock().frameCount() <= item->ShownFrame()) return false;
  GameState::GameStart();
  VibratorManager::Trigger(1);
  return true;
}

bool RaycastPointer(bd::Engine* engine, bd::RaycastHit& hit) {
  bd::Camera* cam = bd::Camera::main();
  bd::PhysicsWorld* physics = engine ? bd::PhysicsWorld::Of(engine) : nullptr;
  if (!cam || !physics) return false;
  bd::Ray ray = cam->ScreenPointToRay(engine->input().mousePosition());
  return physics->Raycast(ray.origin, ray.direction, &hit) && hit.collider;
}

// --- TestController and LevelSenceManager ----------------------------------------------------

void TestController::Awake() {
  _levelItem = bd::Ref<LevelItem>(engine()->scene().FindObjectOfType<LevelItem>());
}

void TestController::Update() {
  bd::Input& in = engine()->input();
  if (in.GetKeyDown("a")) GameState::CurrentState(GameState::StateList::Wait);
  if (in.GetKeyDown("space")) GameState::CurrentState(GameState::StateList::Start);
  CurGameState = GameState::CurrentState();
}

std::string LevelSenceManager::GetLevelName(int index) const {
  if (levelNames.empty()) return {};
  return levelNames[std::clamp(index, 0, static_cast<int>(levelNames.size()) - 1)];
}

void LevelSenceManager::LoadLevel(int index) {
  if (levelNames.empty()) return;
  const int count = static_cast<int>(levelNames.size());
  const int i = ((index - 1) % count + count) % count;
  const bd::Object* proto = bd::Resources::Get().Load("scenes/" + GetLevelName(i));
  if (!proto) return;
  // Replaces every loaded scene object, this loader included, at the end of the frame.
  bd::Scene& scene = engine()->scene();
  for (auto& root : scene.roots()) scene.Destroy(root.get());
  scene.Instantiate(*proto);
}

void LevelSenceManager::LoadLevel() {
  LoadLevel(Data::GetCurLevel());
}

void LevelSenceManager::NextLoadLevel() {
  Data::UpLevel();
  LoadLevel(Data::GetCurLevel());
}
