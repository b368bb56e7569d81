/*
 * Turns pointer input into dragged objects, swapped UI elements and swipe deltas. DragObject moves
 * its transform from the mouse callbacks and sends each phase through its event; its drag flag and
 * picked-up object are static, so the instances share one drag. The event finds wired methods by
 * name in a static table, which has to be filled through RegisterMethod before a template naming
 * them is read. DragUI works by reparenting between begin and end, and SlideGesture polls the
 * mouse each frame.
 */
#include "game/input/drag.h"

#include "engine/platform/platform.h"
#include "engine/render/render.h"

// --- DragObject ------------------------------------------------------------------------------

std::vector<DragObject::DragObjectEvent::Method>& DragObject::DragObjectEvent::Methods() {
  // A function-local static is built at first use, so methods can be registered from any place
  // without depending on the order of static initialisation.
  static std::vector<Method> methods;
  return methods;
}

bool DragObject::DragObjectEvent::HasMethod(const std::string& typeName, const std::string& name) {
  for (const Method& m : Methods())
    if (m.type == typeName && m.name == name) return true;
  return false;
}

void DragObject::DragObjectEvent::Invoke(int state) const {
  // Copies: a receiver may rewire the event or destroy its own object.
  const std::vector<Call> wired = calls;
  for (const Call& c : wired) {
    bd::Object* target = c.target.get();
    if (!target) continue;
    for (const Method& m : Methods()) {
      if (m.type != c.component || m.name != c.method) continue;
      for (auto& comp : target->components()) {
        // NOTE: the type's own name, not typeName(), which views a temporary string.
        const bd::TypeInfo* type = comp->type();
        // Disabled or inactive components are passed over and the search goes on to the next of
        // that type. The loop is left right after the call, because the receiver may have changed
        // the component list.
        if (type && type->name == c.component && comp->isActiveAndEnabled()) {
          m.call(*comp, state);
          break;
        }
      }
      // The first table entry for this type and method settles the call, so a method registered
      // twice still runs once.
      break;
    }
  }
  // Copied only now, so a listener added by a wired call still gets this state, while one added by
  // another listener waits for the next Invoke.
  const auto listeners = listeners_;
  for (const auto& f : listeners)
    if (f) f(state);
}

void DragObject::OnMouseDown() {
  if (isDrag) return;
  const bd::Camera* cam = bd::Camera::main();
  if (!cam) return;
  isDrag = true;
  const bd::Vec2 pointer = engine()->input().mousePosition();
  // The offset is kept in screen space, with the depth in z. An object at (400, 300, 12) grabbed
  // at (390, 310) gives (10, -10, 12); with the pointer at (500, 310) OnMouseDrag aims for (510,
  // 300, 12), so the object neither jumps nor changes depth.
  offset = cam->WorldToScreenPoint(transform().position()) - bd::Vec3(pointer, 0);
  pickUpObj = bd::Ref<bd::Object>(object());
  dragObjectEvent.Invoke(0);
}

void DragObject::OnMouseDrag() {
  // The flag is shared, so it only says that something is being dragged; pickUpObj tells whether
  // it is this object.
  if (!isDrag || pickUpObj.get() != object()) return;
  const bd::Camera* cam = bd::Camera::main();
  if (!cam) return;
  const bd::Vec2 pointer = engine()->input().mousePosition();
  transform().SetPosition(cam->ScreenToWorldPoint(bd::Vec3(pointer, 0) + offset));
  dragObjectEvent.Invoke(1);
}

void DragObject::OnMouseUp() {
  if (!isDrag) return;
  // Released before the event, so a receiver of -1 already sees no drag in progress and a new one
  // may begin.
  isDrag = false;
  pickUpObj.reset();
  dragObjectEvent.Invoke(-1);
}

namespace bd {

void FieldCodec<DragObject::DragObjectEvent>::Read(const nlohmann::json& j,
                                                   DragObject::DragObjectEvent& v,
                                                   LoadContext& ctx) {
  if (!j.is_array()) {
    ctx.Error("expected an array of {\"target\", \"component\", \"method\"}, got " +
              fields::TypeName(j));
    return;
  }
  v.calls.clear();
  // Sized first: the deferred target references point into the vector's storage.
  v.calls.resize(j.size());
  for (size_t i = 0; i < j.size() && !ctx.failed(); ++i) {
    LoadScope scope(ctx, std::to_string(i));
    const nlohmann::json& e = j[i];
    auto& call = v.calls[i];
    if (!e.is_object() || !e.contains("target") || !e.contains("component") ||
        !e.contains("method")) {
      ctx.Error("expected {\"target\", \"component\", \"method\"}");
      return;
    }
    FieldCodec<std::string>::Read(e["component"], call.component, ctx);
    FieldCodec<std::string>::Read(e["method"], call.method, ctx);
    if (ctx.failed()) return;
    // Checked while loading, so a misspelt name fails with its index in the list; Invoke would
    // just find no match and do nothing.
    if (!DragObject::DragObjectEvent::HasMethod(call.component, call.method)) {
      ctx.Error("no method \"" + call.method + "\" taking the drag state on \"" + call.component +
                "\"");
      return;
    }
    LoadScope target(ctx, "target");
    FieldCodec<Ref<Object>>::Read(e["target"], call.target, ctx);
  }
}

void FieldCodec<DragObject::DragObjectEvent>::Write(const DragObject::DragObjectEvent& v,
                                                    nlohmann::json& j) {
  j = nlohmann::json::array();
  for (const auto& c : v.calls) {
    nlohmann::json target;
    FieldCodec<Ref<Object>>::Write(c.target, target);
    j.push_back({{"target", target}, {"component", c.component}, {"method", c.method}});
  }
}

void FieldCodec<DragObject::DragObjectEvent>::Remap(DragObject::DragObjectEvent& v,
                                                    const RefRemap& m) {
  // Only the targets are object references; component and method are plain names and stay the
  // same.
  for (auto& c : v.calls) FieldCodec<Ref<Object>>::Remap(c.target, m);
}

}  // namespace bd

// --- DragUI ----------------------------------------------------------------------------------

void DragUI::Awake() {
  // Without an object named "Canvas" tempParent stays empty, and OnBeginDrag leaves the element
  // under its own parent.
  bd::Object* canvas = engine()->scene().Find("Canvas");
  tempParent = bd::Ref<bd::Transform>(canvas ? &canvas->transform() : nullptr);
  rt = bd::Ref<bd::RectTransform>(dynamic_cast<bd::RectTransform*>(&transform()));
  cg = bd::Ref<bd::CanvasGroup>(object()->AddComponent<bd::CanvasGroup>());
}

void DragUI::OnBeginDrag(bd::PointerEventData&) {
  // Recorded before the reparenting below, after which parent() would be the canvas rather than
  // the home.
  myParent = bd::Ref<bd::Transform>(transform().parent());
  // Not blocking, the element lets the drop find what lies under the pointer.
  if (bd::CanvasGroup* g = cg.get()) g->blocksRaycasts = false;
  if (bd::Transform* top = tempParent.get()) transform().SetParent(top, true);
}

void DragUI::OnDrag(bd::PointerEventData& e) {
  bd::RectTransform* r = rt.get();
  if (!r) return;
  // When the pointer cannot be projected onto the element's plane, the element stays where it last
  // was.
  if (bd::rectutil::ScreenPointToWorldPointInRectangle(*r, e.position, e.pressEventCamera,
                                                       mousPosition))
    transform().SetPosition(mousPosition);
}

void DragUI::OnEndDrag(bd::PointerEventData& e) {
  bd::Object* under = e.pointerCurrentRaycast.get();
  bd::Transform* home = myParent.get();
  if (under && under != object()) {
    bd::Log(under->name());
    bd::Transform& other = under->transform();
    // The dragged element takes the other's parent and local position first, since both are lost
    // once the other moves. Dropping an icon from slot A on one in slot B puts it in B at the
    // other's position, and the other in A at (0, 0, 0).
    transform().SetParent(other.parent(), false);
    transform().SetLocalPosition(other.localPosition());
    other.SetParent(home, false);
    other.SetLocalPosition({0, 0, 0});
    myParent = bd::Ref<bd::Transform>(transform().parent());
  } else if (home) {
    transform().SetParent(home, false);
    transform().SetLocalPosition({0, 0, 0});
  }
  if (bd::CanvasGroup* g = cg.get()) g->blocksRaycasts = true;
}

// --- SlideGesture ----------------------------------------------------------------------------

void SlideGesture::Update() {
  bd::Input& in = engine()->input();
  const bd::Vec2 pointer = in.mousePosition();
  const bd::Vec2 screen = engine()->screenSize();
  bd::Vec3 slide{0, 0, 0};
  if (in.GetMouseButtonDown(0)) {
    _down = true;
    _downPos = {pointer.x, pointer.y, 0};
  }
  if (in.GetMouseButtonUp(0)) {
    _down = false;
  } else if (_down) {
    const bd::Vec3 d = bd::Vec3(pointer, 0) - _downPos;
    // The delta is from the previous frame, as _downPos follows the pointer: 20 pixels on a screen
    // 1500 wide report 10. In the pressed frame _downPos was just set, so it is zero, and the
    // release frame skips this branch.
    slide = {d.x * 750 / screen.x, d.y * 1334 / screen.y, d.z};
    _downPos = {pointer.x, pointer.y, 0};
  }
  if (OnSlide) OnSlide(slide);
}
