// The game driver, the level loader and the root of every level template.
//
// GameManager loads the template for the stored level number, hands it the UI camera and the
// canvas, shows it with the main panel's tap prompt, and then polls GameState every frame: it
// shows the pass or failure panel, advances the counter, and on Loading replaces the template.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/core/mono_singleton.h"

class LevelItem;

namespace Velk_UI::Scripts::Core {

class LevelManager : public bd::Component {
 public:
  std::vector<std::string> levelNames;
  std::string _curReadName;
  bd::Ref<bd::Transform> readTran;
  bd::Ref<LevelItem> _levelItem;

  // Loads, places and returns the template for the current level number. A name without a
  // usable template is logged and skipped (the counter advances to the next entry); null when
  // no entry loads at all.
  LevelItem* LoadLevel();
  // Loads and clones one template by list index; null when it cannot.
  bd::Object* LoadLevelResouce(int index);
  void Clear();
};

class GameManager : public bd::Component {
 public:
  bd::Ref<LevelManager> levelManager;
  bd::Ref<bd::Camera> mainCamera;
  bd::Ref<bd::Canvas> canvas;
  bd::Ref<bd::Camera> uiCamera;
  bd::Ref<LevelItem> _curReadLevelItem;
  bool _isShowTapUi = false;
  GameState::StateList _stateList = GameState::StateList::None;
  bd::Ref<bd::ParticleEffect> contiEffect;

  void Awake() override;
  void Start() override;
  void Update() override;

  void LoadSence();
  void InitCamera(LevelItem* item);
  void PlayEffect();
};

class UIRoot : public MonoSingleton<UIRoot> {
 public:
  bd::Ref<bd::EventSystem> _es;
  std::vector<bd::Ref<bd::GraphicRaycaster>> _grs;
  bd::Ref<bd::Camera> uiCamera;

  bool IsRaycastUI() const;
};

}  // namespace Velk_UI::Scripts::Core

class LevelItem : public bd::Component {
 public:
  bd::Ref<bd::Camera> mainCamera;
  bd::Ref<bd::Camera> uiCamera;
  bd::Ref<bd::RectTransform> uiRectTran;
  // Where the "Tap to play" prompt sits for this level (its centre, canvas units above the
  // bottom), so it never covers what the level is played with; 0: the panel's own place.
  float tapPromptY = 0;

  void InitLevel(bd::Camera* uiCamera, bd::Canvas* canvas);
  void SetUiCamera(bd::Camera* uiCamera);
  void SetUiRoot(bd::RectTransform* rootPanel);
  // The level's own UI root: `uiRectTran`, or, for a level that brought none, a full-screen
  // "LevelUI" made under the canvas's "RootPanel" and kept as `uiRectTran`, so whatever is put
  // there (the joystick) goes when the level goes. Null before InitLevel has given a canvas.
  bd::RectTransform* GetUiRoot();
  void Show();
  bool IsRaycastUI() const;
  bd::Canvas* GetCanvas() const { return _canvas.get(); }
  // The frame the level was shown in: a press from that frame or before belongs to whatever
  // was on screen then (the panel button that loaded this level), not to this level.
  long long ShownFrame() const { return _shownFrame; }
  void OnDestroy() override;

 private:
  bd::Ref<bd::Canvas> _canvas;
  long long _shownFrame = -1;
};

// The level being played: the level manager's current template (during the frame a level is
// replaced, the new one). Null when no level manager holds one (showcases, bare tests).
LevelItem* CurrentLevelItem(const bd::Scene& scene);

// The first press on the play area while the level waits starts it, with a light pulse (what
// every level controller does each frame); true when it started the level this frame.
bool StartOnFirstTap(bd::Engine* engine, const LevelItem* item);

// Casts a ray from the main camera (the one tagged "MainCamera") through the pointer into the
// physics scene, as the tapping levels do; false when nothing is hit or nothing can cast.
bool RaycastPointer(bd::Engine* engine, bd::RaycastHit& hit);

// A debug component: A puts the game into Wait, space into Start.
class TestController : public bd::Component {
 public:
  bd::Ref<LevelItem> _levelItem;
  Velk_UI::Scripts::Core::GameState::StateList CurGameState =
      Velk_UI::Scripts::Core::GameState::StateList::None;
  void Awake() override;
  void Update() override;
};

// A scene-per-level loader kept for binding to controls; the game itself loads templates.
class LevelSenceManager : public bd::Component {
 public:
  std::vector<std::string> levelNames;
  std::string GetLevelName(int index) const;
  void LoadLevel(int index);
  void LoadLevel();
  void NextLoadLevel();
};
