/*
 * Connects the main, pass and failure panels to their buttons and to the game state. Each Awake
 * runs the base step, looks up its buttons by child name and then binds the clicks. The main panel
 * also listens for vibration and level changes and slides its vibration button in and out, while
 * the result panels call GameLoading and hide themselves.
 */
#include "game/ui/panels.h"

#include "engine/platform/platform.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"

using Velk_UI::Scripts::Core::Data;
using Velk_UI::Scripts::Core::GameState;

namespace {
// Gives null when the child or its Button is missing; the binding code then skips that button, so
// a layout without it still loads.
bd::Button* FindButton(bd::Object* panel, const char* path) {
  bd::Object* o = panel->Find(path);
  return o ? o->GetComponent<bd::Button>() : nullptr;
}
}  // namespace

// --- MainPanel -------------------------------------------------------------------------------

void MainPanelComponents::Awake() {
  UIPanel::Awake();
  VibBtnBtn = bd::Ref<bd::Button>(FindButton(object(), "VibBtn"));
  SetBtnBtn = bd::Ref<bd::Button>(FindButton(object(), "SetBtn"));
  // Must follow the lookups, since a button reference that is still empty gets no listener. The
  // call is virtual and reaches the concrete panel's version.
  BindButtonEvent();
}

void MainPanel::Awake() {
  MainPanelComponents::Awake();
  if (VibratorManager::IsiPadOriPod()) {
    // Tablets have no vibration: the panel hides until the driver shows it again.
    object()->SetActive(false);
    return;
  }
  // The stored vibration setting is kept as it is at launch (the switch only inverts on a tap).
  // Static callback slots outlive the panel, so they hold it by Ref.
  bd::Ref<MainPanel> self(this);
  VibratorManager::BindEvent([self](bool on) {
    if (self) self->UpdateInfo(on);
  });
  // Starts folded away: the vibration button fades and slides out, and neither button reacts until
  // that slide ends. isShowBtn has to agree, so the first tap on the settings button opens it.
  UpdateBtnEnable(false);
  isShowBtn = false;
  Data::bindLevelAction = [self](int32_t level) {
    if (!self) return;
    if (bd::Text* t = self->levelTextText()) t->SetText("Level " + std::to_string(level));
  };
  // The callback above only covers later changes, so the current level is written once here.
  if (bd::Text* t = levelTextText()) t->SetText("Level " + std::to_string(Data::GetCurLevel()));
}

void MainPanel::LShow() {
  MainPanelComponents::LShow();
  if (Args.size() != 1) return;
  // The cast matches the exact type only, so a value passed as another integer type, such as
  // int64_t, is ignored.
  const int32_t* value = std::any_cast<int32_t>(&Args[0]);
  if (!value) return;  // the driver only passes integers
  bd::UIImage* tap = TapBtnImg();
  if (!tap) return;
  // 0 hides the tap prompt and 1 shows it; other values leave it as it was.
  if (*value == 0) tap->object()->SetActive(false);
  if (*value == 1) tap->object()->SetActive(true);
}

void MainPanel::PlaceTapPrompt(float y) {
  bd::UIImage* tap = TapBtnImg();
  auto* rect = tap ? tap->object()->GetComponent<bd::RectTransform>() : nullptr;
  if (!rect) return;
  // A negative _tapPromptY means the layout height has not been recorded. With a prompt laid out
  // at 300, a call with 450 moves it there and a later call with 0 brings it back to 300.
  if (_tapPromptY < 0) _tapPromptY = rect->anchoredPosition().y;
  rect->SetAnchoredPosition({rect->anchoredPosition().x, y > 0 ? y : _tapPromptY});
}

void MainPanel::BindButtonEvent() {
  if (bd::Button* b = VibBtnBtn.get()) b->AddListener([this] { OnVibBtnBtnClick(); });
  if (bd::Button* b = SetBtnBtn.get()) b->AddListener([this] { OnSetBtnBtnClick(); });
}

void MainPanel::UpdateInfo(bool isVibratorEnable) {
  // The cross marks vibration as off, so it is enabled exactly when the setting is not.
  if (bd::UIImage* cross = vcloseImg()) cross->SetEnabled(!isVibratorEnable);
}

void MainPanel::InteractableBtn(bool isOpen) {
  if (bd::Button* b = SetBtnBtn.get()) b->interactable = isOpen;
  if (bd::Button* b = VibBtnBtn.get()) b->interactable = isOpen;
}

void MainPanel::OnVibBtnBtnClick() {
  VibratorManager::Switch();
  VibratorManager::Trigger(1);
}

void MainPanel::OnSetBtnBtnClick() {
  VibratorManager::Trigger(1);
  isShowBtn = !isShowBtn;
  UpdateBtnEnable(isShowBtn);
}

void MainPanel::UpdateBtnEnable(bool isShow) {
  constexpr float kSlide = 0.4f;
  // Both buttons are locked during the slide, so a second tap cannot start an opposite slide over
  // the running one. The completion step unlocks them.
  InteractableBtn(false);
  bd::Button* vib = VibBtnBtn.get();
  bd::UIImage* vibImg = VibBtnImg();
  bd::UIImage* cross = vcloseImg();
  if (!vib) return;
  auto* rect = vib->object()->GetComponent<bd::RectTransform>();
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  // Only the alpha moves: the button stays white and the "off" cross stays red.
  auto fade = [&](bd::UIImage* img) {
    if (!img) return;
    bd::Color target = img->color;
    target.a = isShow ? 1.0f : 0.0f;
    tw.ColorTo(
        *img, [img] { return img->color; }, [img](bd::Color c) { img->color = c; }, target, kSlide);
  };
  // Opening needs the object active before its fade starts; closing deactivates it only on
  // completion, so the fade and slide remain visible.
  if (isShow) vib->object()->SetActive(true);
  fade(vibImg);
  fade(cross);
  if (!rect) return;
  bd::Ref<bd::Object> vibObj(vib->object());
  // The resting height is offsetY when folded and twice that when open: with an offsetY of −100
  // the button moves between −100 and −200.
  tw.AnchorPosY(
        *rect, [rect] { return rect->anchoredPosition(); },
        [rect](bd::Vec2 p) { rect->SetAnchoredPosition(p); }, isShow ? offsetY * 2 : offsetY,
        kSlide)
      .OnComplete([this, isShow, vibObj] {
        if (isShow) {
          InteractableBtn(true);
        } else {
          // Only the settings button is unlocked after closing, because the vibration button is
          // now hidden and stays locked until the next opening.
          if (vibObj) vibObj->SetActive(false);
          if (bd::Button* b = SetBtnBtn.get()) b->interactable = true;
        }
      });
}

// --- PassPanel and the failure panels --------------------------------------------------------

void PassPanelComponents::Awake() {
  UIPanel::Awake();
  NextButtonBtn = bd::Ref<bd::Button>(FindButton(object(), "NextButton"));
  BindButtonEvent();
}

void PassPanel::BindButtonEvent() {
  // Bound from Awake rather than on each showing, so opening the panel again does not add a second
  // listener and one tap acts once.
  if (bd::Button* b = NextButtonBtn.get()) b->AddListener([this] { OnNextButtonBtnClick(); });
}

void PassPanel::OnNextButtonBtnClick() {
  // Called before hiding, so whatever is chained to the panel's hide runs after GameLoading has
  // returned.
  GameState::GameLoading();
  bd::Log("Tap next level");
  HidePanel();
}

void FailPanelComponents::Awake() {
  UIPanel::Awake();
  RestButtonBtn = bd::Ref<bd::Button>(FindButton(object(), "RestButton"));
  BindButtonEvent();
}

void FailPanel::BindButtonEvent() {
  if (bd::Button* b = RestButtonBtn.get()) b->AddListener([this] { OnRestButtonBtnClick(); });
}

void FailPanel::OnRestButtonBtnClick() {
  GameState::GameLoading();
  HidePanel();
}

void FailPanel2Components::Awake() {
  UIPanel::Awake();
  // Uses the same child name as FailPanel, but the lookup starts at this panel's own object, so
  // each finds its own button.
  RestButtonBtn = bd::Ref<bd::Button>(FindButton(object(), "RestButton"));
  BindButtonEvent();
}

void FailPanel2::BindButtonEvent() {
  if (bd::Button* b = RestButtonBtn.get()) b->AddListener([this] { OnRestButtonBtnClick(); });
}

void FailPanel2::OnRestButtonBtnClick() {
  // Same order as in the other result panels: the state call first, then the hide.
  GameState::GameLoading();
  HidePanel();
}
