// The panel framework: full-screen UI panels under one UIManager, fetched, shown and hidden by
// their class alone. A panel is shown by activating its object; it can carry show arguments and
// a hide argument, and a caller can chain a callback that runs when the panel is next hidden.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/ui/ui.h"

namespace Nirv {

class UIPanel;

class UIManager : public bd::Component {
 public:
  std::vector<bd::Ref<UIPanel>> _panels;
  std::unordered_map<std::string, bd::Ref<UIPanel>> _panelDict;

  void Awake() override { Init(); }
  UIManager* Init();

  static UIManager* Instance();
  // The panel registered under T's class name; null (with a log line naming the class) when
  // there is none, so a missing panel never takes the game down.
  template <class T>
  static T* GetPanel() {
    return static_cast<T*>(Find(PanelName<T>()));
  }
  template <class T>
  static void ShowPanel() {
    if (T* p = GetPanel<T>()) p->Show({});
  }
  template <class T>
  static void HidePanel() {
    if (T* p = GetPanel<T>()) p->Hide({});
  }

  template <class T>
  static std::string PanelName() {
    const bd::TypeInfo* info = bd::Registry::Get().Find<T>();
    return info ? info->name : std::string();
  }
  static UIPanel* Find(const std::string& className);

 private:
  static inline bd::Ref<UIManager> _instance;
};

class UIPanel : public bd::Component {
 public:
  bool isShowIng = false;
  bool addToUIManager = true;
  bd::Ref<bd::RectTransform> panelRect;

  std::function<void(const std::any&)>& GetOnPanelHideAction() { return onHide_; }
  std::function<void()>& GetOnPanelShowAction() { return onShow_; }

  // The creation step; subclasses call it first.
  void Awake() override;

  UIPanel* Show(const std::vector<std::any>& args);
  UIPanel* Hide(const std::any& arg);
  virtual void LShow();
  virtual void LHide();
  virtual void BindButtonEvent() {}
  void InvokeHideAction();
  void InvokeShowAction();
  UIPanel* OnPanelShow(std::function<void()> callback);
  UIPanel* OnPanelHide(std::function<void(const std::any&)> callback);

 protected:
  std::vector<std::any> Args;
  std::any hideArg;

  // The component of kind C on the child at `path`, cached while it exists.
  template <class C>
  C* Child(bd::Ref<C>& cache, const char* path) {
    if (C* c = cache.get()) return c;
    bd::Object* o = object()->Find(path);
    cache = bd::Ref<C>(o ? o->GetComponent<C>() : nullptr);
    return cache.get();
  }

 private:
  void EmitPanel(bool shown);
  std::function<void(const std::any&)> onHide_;
  std::function<void()> onShow_;
};

// Marker interface and components of the framework; nothing reads them at run time.
class IUIPanelComponents {
 public:
  virtual ~IUIPanelComponents() = default;
};
class UIPanelIgnoreComponent : public bd::Component {};
class UIPanelScriptNameSet : public bd::Component {
 public:
  std::string scriptName;
};

// Static shortcuts of a concrete panel class P.
template <class P>
class PanelShortcuts {
 public:
  static P* Panel() { return UIManager::GetPanel<P>(); }
  template <class... A>
  static UIPanel* ShowPanel(A&&... args) {
    P* p = Panel();
    return p ? p->Show(std::vector<std::any>{std::any(std::forward<A>(args))...}) : nullptr;
  }
  static UIPanel* HidePanel(const std::any& arg = {}) {
    P* p = Panel();
    return p ? p->Hide(arg) : nullptr;
  }
};

}  // namespace Nirv
