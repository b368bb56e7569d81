#include <algorithm>

#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace bd {
namespace {

std::vector<EventSystem*>& LiveSystems() {
  static std::vector<EventSystem*> systems;
  return systems;
}

}  // namespace

std::vector<int> ui_internal::OrderKey(const Object* o) {
  std::vector<int> key;
  for (; o; o = o->parent()) key.push_back(o->siblingIndex());
  std::reverse(key.begin(), key.end());
  return key;
}

// --- GraphicRaycaster ------------------------------------------------------------------------

Canvas* GraphicRaycaster::canvas() const {
  return object() ? object()->GetComponent<Canvas>() : nullptr;
}

void GraphicRaycaster::Raycast(const PointerEventData& e,
                               std::vector<RaycastResult>& results) const {
  const Canvas* c = canvas();
  if (!c || !isActiveAndEnabled() || !c->isActiveAndEnabled()) return;
  const Camera* cam = c->eventCamera();
  Vec3 rayDir{0, 0, 1};
  if (cam) rayDir = cam->ScreenPointToRay(e.position).direction;
  std::vector<RaycastResult> hits;
  int depth = 0;
  // Canvas groups that stop blocking, on the walk's current path.
  int nonBlocking = 0;
  std::vector<bool> pushed;
  ui_internal::WalkCanvas(
      *c,
      [&](Object* o) {
        bool blocks = true;
        for (auto& comp : o->components()) {
          auto* g = dynamic_cast<const CanvasGroup*>(comp.get());
          if (g && g->enabled() && !g->blocksRaycasts) blocks = false;
        }
        pushed.push_back(!blocks);
        nonBlocking += blocks ? 0 : 1;
        for (auto& comp : o->components()) {
          auto* g = dynamic_cast<Graphic*>(comp.get());
          if (!g || !g->isActiveAndEnabled()) continue;
          g->depth = depth++;
          if (!g->raycastTarget || nonBlocking > 0) continue;
          if (ignoreReversedGraphics) {
            const Vec3 fwd = o->transform().rotation() * Vec3(0, 0, 1);
            if (glm::dot(fwd, rayDir) < 0) continue;
          }
          if (!g->HitTest(e.position, cam)) continue;
          RaycastResult r;
          r.gameObject = Ref<Object>(o);
          r.graphic = Ref<Graphic>(g);
          r.module = const_cast<GraphicRaycaster*>(this);
          r.sortingOrder = c->effectiveSortingOrder();
          r.depth = g->depth;
          r.screenPosition = e.position;
          if (const RectTransform* rt = g->rectTransform())
            rectutil::ScreenPointToWorldPointInRectangle(*rt, e.position, cam, r.worldPosition);
          hits.push_back(std::move(r));
        }
        return true;
      },
      [&](Object*) {
        nonBlocking -= pushed.back() ? 1 : 0;
        pushed.pop_back();
      });
  // The walk is bottom-up in draw order; the topmost comes first.
  std::reverse(hits.begin(), hits.end());
  results.insert(results.end(), hits.begin(), hits.end());
}

std::vector<RaycastResult> GraphicRaycaster::Raycast(Vec2 screenPoint) const {
  PointerEventData e;
  e.position = e.pressPosition = screenPoint;
  std::vector<RaycastResult> out;
  Raycast(e, out);
  return out;
}

// --- EventSystem -----------------------------------------------------------------------------

EventSystem* EventSystem::current() {
  auto& v = LiveSystems();
  return v.empty() ? nullptr : v.back();
}

void EventSystem::OnEnable() {
  LiveSystems().push_back(this);
}

void EventSystem::OnDisable() {
  auto& v = LiveSystems();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  down_ = false;
  data_ = PointerEventData{};
}

void EventSystem::RaycastAll(const PointerEventData& e, std::vector<RaycastResult>& results) const {
  Scene* scene = object() ? object()->scene() : nullptr;
  if (!scene) return;
  struct Entry {
    const GraphicRaycaster* r;
    int order;
    std::vector<int> key;
  };
  std::vector<Entry> list;
  const UISystem* ui = scene->engine() ? scene->engine()->Get<UISystem>() : nullptr;
  for (GraphicRaycaster* r : ui ? ui->Raycasters() : scene->FindObjectsOfType<GraphicRaycaster>()) {
    const Canvas* c = r->canvas();
    if (!r->isActiveAndEnabled() || !c) continue;
    list.push_back({r, c->effectiveSortingOrder(), ui_internal::OrderKey(r->object())});
  }
  // Topmost canvas first: the highest sorting order, then the one drawn last.
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
    if (a.order != b.order) return a.order > b.order;
    return a.key > b.key;
  });
  for (const Entry& en : list) en.r->Raycast(e, results);
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vec2 screenPoint) const {
  PointerEventData e;
  e.position = e.pressPosition = screenPoint;
  std::vector<RaycastResult> out;
  RaycastAll(e, out);
  return out;
}

void EventSystem::UpdateCurrent(Vec2 pos) {
  data_.position = pos;
  std::vector<RaycastResult> hits;
  RaycastAll(data_, hits);
  if (hits.empty()) {
    data_.pointerEnter.reset();
    data_.pointerCurrentRaycast.reset();
    data_.enterEventCamera = nullptr;
    return;
  }
  const RaycastResult& top = hits.front();
  data_.pointerEnter = top.gameObject;
  data_.pointerCurrentRaycast = top.gameObject;
  data_.currentWorldPosition = top.worldPosition;
  const Canvas* c = top.module ? top.module->canvas() : nullptr;
  data_.enterEventCamera = c ? c->eventCamera() : nullptr;
}

void EventSystem::Press(Vec2 pos) {
  UpdateCurrent(pos);
  data_.pressPosition = pos;
  data_.delta = {0, 0};
  data_.dragging = false;
  data_.used = false;
  data_.pressEventCamera = data_.enterEventCamera;
  down_ = true;
  Object* hit = data_.pointerEnter.get();
  Object* downTarget = FindHandler<IPointerDownHandler>(hit);
  Object* clickTarget = FindHandler<IPointerClickHandler>(hit);
  data_.pointerPress = Ref<Object>(downTarget ? downTarget : clickTarget);
  clickTarget_ = Ref<Object>(clickTarget);
  Object* dragTarget = FindHandler<IDragHandler>(hit);
  if (!dragTarget) dragTarget = FindHandler<IBeginDragHandler>(hit);
  data_.pointerDrag = Ref<Object>(dragTarget);
  dragEligible_ = dragTarget != nullptr;
  Dispatch<IPointerDownHandler>(downTarget,
                                [&](IPointerDownHandler& h) { h.OnPointerDown(data_); });
}

void EventSystem::Move(Vec2 pos) {
  data_.delta = pos - data_.position;
  UpdateCurrent(pos);
  Object* drag = data_.pointerDrag.get();
  if (!drag) return;
  if (!data_.dragging && dragEligible_ &&
      glm::distance(pos, data_.pressPosition) >= float(pixelDragThreshold)) {
    data_.dragging = true;
    Dispatch<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(data_); });
    // A drag on something other than the pressed object cancels the press and its click.
    if (Object* press = data_.pointerPress.get(); press && press != drag) {
      Dispatch<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data_); });
      data_.pointerPress.reset();
      clickTarget_.reset();
    }
  }
  if (data_.dragging && data_.delta != Vec2(0, 0))
    if (Object* d = data_.pointerDrag.get())
      Dispatch<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(data_); });
}

void EventSystem::Release(Vec2 pos) {
  data_.delta = pos - data_.position;
  UpdateCurrent(pos);
  Object* press = data_.pointerPress.get();
  Dispatch<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data_); });
  Object* clickNow = FindHandler<IPointerClickHandler>(data_.pointerEnter.get());
  if (Object* click = clickTarget_.get(); click && click == clickNow)
    Dispatch<IPointerClickHandler>(click,
                                   [&](IPointerClickHandler& h) { h.OnPointerClick(data_); });
  if (data_.dragging) {
    if (Object* drop = FindHandler<IDropHandler>(data_.pointerEnter.get()))
      Dispatch<IDropHandler>(drop, [&](IDropHandler& h) { h.OnDrop(data_); });
    if (Object* d = data_.pointerDrag.get())
      Dispatch<IEndDragHandler>(d, [&](IEndDragHandler& h) { h.OnEndDrag(data_); });
  }
  data_.pointerPress.reset();
  data_.pointerDrag.reset();
  clickTarget_.reset();
  data_.dragging = false;
  dragEligible_ = false;
  down_ = false;
}

void EventSystem::Process(const Input& input) {
  const Vec2 pos = input.mousePosition();
  if (input.GetMouseButtonDown()) Press(pos);
  if (down_ && !input.GetMouseButtonDown()) Move(pos);
  if (input.GetMouseButtonUp() && down_) Release(pos);
  // Hovering: the object under a resting pointer is looked up again only when it moves.
  if (!down_ && !input.GetMouseButtonUp() && !input.GetMouseButtonDown()) {
    data_.delta = pos - data_.position;
    if (data_.delta != Vec2(0, 0) || !hovered_) UpdateCurrent(pos);
    hovered_ = true;
  }
}

}  // namespace bd
