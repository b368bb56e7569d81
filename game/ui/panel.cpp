/*
 * Keeps a table of UI panels by type name and runs their show and hide steps. Lookups go through
 * Instance, which finds and fills a manager on demand, and then through its table. Show and Hide
 * record state, call the virtual LShow or LHide, and report the change as an event.
 */
#include "game/ui/panel.h"

#include "engine/platform/platform.h"

namespace Nirv {

UIManager* UIManager::Init() {
  // While another manager is active, this one returns with its own lists untouched.
  if (UIManager* active = _instance.get(); active && active != this) return this;
  _instance = bd::Ref<UIManager>(this);
  _panels.clear();
  for (UIPanel* p : object()->GetComponentsInChildren<UIPanel>(true)) _panels.emplace_back(p);
  _panelDict.clear();
  for (auto& ref : _panels) {
    UIPanel* p = ref.get();
    // Two panels of one type share a key, so the later one wins. Panels that opt out stay in
    // _panels but cannot be found by name.
    if (p->addToUIManager) _panelDict[std::string(p->typeName())] = ref;
    p->isShowIng = p->object()->activeInHierarchy();
  }
  return this;
}

UIManager* UIManager::Instance() {
  if (UIManager* m = _instance.get()) return m;
  bd::Engine* e = bd::Engine::Current();
  UIManager* found = e ? e->scene().FindObjectOfType<UIManager>() : nullptr;
  // A lookup may come before the manager's Awake, so the table is filled here; Init clears both
  // lists first and can run again.
  return found ? found->Init() : nullptr;
}

UIPanel* UIManager::Find(const std::string& className) {
  UIManager* m = Instance();
  if (!m) {
    bd::Log("UIManager: no panel manager in the scene for " + className);
    return nullptr;
  }
  auto it = m->_panelDict.find(className);
  if (it == m->_panelDict.end() || !it->second) {
    bd::Log("UIManager: no panel registered as " + className);
    return nullptr;
  }
  return it->second.get();
}

void UIPanel::Awake() {
  panelRect = bd::Ref<bd::RectTransform>(object()->GetComponent<bd::RectTransform>());
  isShowIng = true;
}

UIPanel* UIPanel::Show(const std::vector<std::any>& args) {
  // Empty arguments leave those of the previous showing in place.
  if (!args.empty()) Args = args;
  // Both callbacks are dropped on each showing, so a caller must chain OnPanelHide after Show, not
  // before it.
  onHide_ = nullptr;
  onShow_ = nullptr;
  isShowIng = true;
  LShow();
  EmitPanel(true);
  return this;
}

UIPanel* UIPanel::Hide(const std::any& arg) {
  // Stored before LHide, which hands it to the hide callback.
  hideArg = arg;
  isShowIng = false;
  LHide();
  EmitPanel(false);
  return this;
}

void UIPanel::EmitPanel(bool shown) {
  if (bd::Events().IsOpen())
    bd::Events().Emit({{"type", "panel"}, {"name", std::string(typeName())}, {"shown", shown}});
}

void UIPanel::LShow() {
  object()->SetActive(true);
}

void UIPanel::LHide() {
  object()->SetActive(false);
  InvokeHideAction();
}

void UIPanel::InvokeHideAction() {
  if (onHide_) {
    auto callback = onHide_;  // the callback may chain a new one
    callback(hideArg);
  }
}

void UIPanel::InvokeShowAction() {
  if (onShow_) {
    auto callback = onShow_;
    callback();
  }
}

UIPanel* UIPanel::OnPanelShow(std::function<void()> callback) {
  onShow_ = std::move(callback);
  return this;
}

UIPanel* UIPanel::OnPanelHide(std::function<void(const std::any&)> callback) {
  onHide_ = std::move(callback);
  return this;
}

}  // namespace Nirv
