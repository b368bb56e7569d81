// Drag and swipe inputs that level templates put on their objects: drag a 3D object with the
// pointer, drag a UI element onto another to swap their places, and a per-frame swipe delta
// scaled to the 750 x 1334 reference screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/assets/fields.h"
#include "engine/engine.h"
#include "engine/ui/ui.h"

// Drags its object (which needs a collider) with the pointer, keeping its distance from the
// main camera and the grab offset. One object is dragged at a time; the drag reports 0 on pick
// up, 1 on every move and -1 on the drop through `dragObjectEvent`.
class DragObject : public bd::Component {
 public:
  // An event taking the drag state. Templates wire it to methods of components on other objects
  // ({"target": path, "component": type, "method": name}); code adds listeners.
  class DragObjectEvent {
   public:
    struct Call {
      bd::Ref<bd::Object> target;
      std::string component;  // registered type name
      std::string method;     // registered with RegisterMethod
    };
    std::vector<Call> calls;

    DragObjectEvent() = default;
    // Code listeners are not data: a copy keeps the wired calls only.
    DragObjectEvent(const DragObjectEvent& o) : calls(o.calls) {}
    DragObjectEvent& operator=(const DragObjectEvent& o) {
      calls = o.calls;
      listeners_.clear();
      return *this;
    }

    void AddListener(std::function<void(int)> f) { listeners_.push_back(std::move(f)); }
    void RemoveAllListeners() { listeners_.clear(); }
    // Wired calls first, in template order, then code listeners in the order added.
    void Invoke(int state) const;

    // Makes `T::method(int)` callable from templates as component `typeName`, method `name`.
    template <class T>
    static void RegisterMethod(const std::string& typeName, const std::string& name,
                               void (T::*method)(int)) {
      Methods().push_back({typeName, name, [method](bd::Component& c, int v) {
                             if (auto* t = dynamic_cast<T*>(&c)) (t->*method)(v);
                           }});
    }
    static bool HasMethod(const std::string& typeName, const std::string& name);

   private:
    struct Method {
      std::string type, name;
      std::function<void(bd::Component&, int)> call;
    };
    static std::vector<Method>& Methods();
    std::vector<std::function<void(int)>> listeners_;
  };

  static inline bool isDrag = false;
  static inline bd::Ref<bd::Object> pickUpObj;
  bd::Vec3 offset{0, 0, 0};  // screen point minus pointer at pick-up; z: depth from the camera
  DragObjectEvent dragObjectEvent;

  void OnMouseDown() override;
  void OnMouseDrag() override;
  void OnMouseUp() override;
};

// Drag a UI element over the canvas; dropped on another UI element the two swap places, dropped
// on nothing it returns home. Needs a scene object named "Canvas" to draw above the rest.
class DragUI : public bd::Component,
               public bd::IBeginDragHandler,
               public bd::IDragHandler,
               public bd::IEndDragHandler {
 public:
  bd::Ref<bd::Transform> myParent;    // home
  bd::Ref<bd::Transform> tempParent;  // "Canvas", while dragged
  bd::Ref<bd::CanvasGroup> cg;
  bd::Ref<bd::RectTransform> rt;
  bd::Vec3 mousPosition{0, 0, 0};  // the pointer on the element's plane

  void Awake() override;
  void OnBeginDrag(bd::PointerEventData& e) override;
  void OnDrag(bd::PointerEventData& e) override;
  void OnEndDrag(bd::PointerEventData& e) override;
};

// Reports the pointer's movement every frame while pressed, in reference-screen units
// (x × 750 / width, y × 1334 / height); (0, 0, 0) while released and in the pressed frame.
class SlideGesture : public bd::Component {
 public:
  bool _down = false;
  bd::Vec3 _downPos{0, 0, 0};  // pixels
  std::function<void(bd::Vec3)> OnSlide;

  SlideGesture() = default;
  SlideGesture(const SlideGesture& o) : bd::Component(o) {}

  void Update() override;
};

// Templates write the event as a list of calls.
namespace bd {
template <>
struct FieldCodec<DragObject::DragObjectEvent> {
  static void Read(const nlohmann::json& j, DragObject::DragObjectEvent& v, LoadContext& ctx);
  static void Write(const DragObject::DragObjectEvent& v, nlohmann::json& j);
  static void Remap(DragObject::DragObjectEvent& v, const RefRemap& m);
};
template <>
struct HasRefs<DragObject::DragObjectEvent> : std::true_type {};
}  // namespace bd
