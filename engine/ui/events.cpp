/*
 * Finds which UI graphic lies under the pointer and turns mouse input into press, drag, drop and
 * click calls on handler objects. A raycaster keeps a flattened copy of its canvas tree and walks
 * it to list hits topmost first; the event system sorts the raycasters and joins their lists, so
 * the first result is the object on top. Process drives Press, Move and Release, which share
 * data_, whose position must still hold the previous point when the delta is taken.
 */
#include <algorithm>

#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace bd {
namespace {

// Enabled systems in the order they were enabled: the last is current, and disabling it hands the
// role back to the one before.
std::vector<EventSystem*>& LiveSystems() {
  static std::vector<EventSystem*> systems;
  return systems;
}

}  // namespace

// Sibling indexes from the root down, for lexicographic comparison: {0, 1, 5} sorts before {0, 2},
// and a parent, being a prefix of its child's key, sorts before the child. That matches the
// parents-first draw order.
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

// Flattens the tree parents first. Each entry stores where its subtree ends, so a walk can jump
// over it: for a root with children A and B, where A has one child, the entries are root, A,
// child, B and A's end is 3.
void GraphicRaycaster::Rebuild(const Canvas& c) const {
  entries_.clear();
  groups_.clear();
  graphics_.clear();
  struct Rec {
    static void Go(Object* o, const GraphicRaycaster& r, const Canvas& root) {
      const size_t at = r.entries_.size();
      Entry en{o, nullptr, 0, 0, 0, 0, 0};
      // The root's own canvas is not recorded as nested; otherwise an overrideSorting flag on it
      // would make the walk skip everything.
      if (o != root.object()) en.nested = o->GetComponent<Canvas>();
      en.groups = uint32_t(r.groups_.size());
      en.graphics = uint32_t(r.graphics_.size());
      for (auto& comp : o->components()) {
        if (auto* g = ComponentCast<const CanvasGroup>(comp.get())) r.groups_.push_back(g);
        if (auto* g = ComponentCast<Graphic>(comp.get())) r.graphics_.push_back(g);
      }
      en.groupsEnd = uint32_t(r.groups_.size());
      en.graphicsEnd = uint32_t(r.graphics_.size());
      r.entries_.push_back(en);
      for (auto& ch : o->children()) Go(ch.get(), r, root);
      // Written through the index, since the recursive calls may have reallocated entries_.
      r.entries_[at].end = uint32_t(r.entries_.size());
    }
  };
  Rec::Go(c.object(), *this, c);
}

void GraphicRaycaster::Raycast(const PointerEventData& e,
                               std::vector<RaycastResult>& results) const {
  const Canvas* c = canvas();
  if (!c || !isActiveAndEnabled() || !c->isActiveAndEnabled()) return;
  const ui_detail::ListKey key = ui_detail::CurrentListKey(c->object()->scene());
  // The lists hold raw pointers, so they are rebuilt before use whenever the key or the canvas
  // differs from the last build.
  if (key != key_ || builtFor_ != c) {
    key_ = key;
    builtFor_ = c;
    Rebuild(*c);
  }
  const Camera* cam = c->eventCamera();
  Vec3 rayDir{0, 0, 1};
  if (cam) rayDir = cam->ScreenPointToRay(e.position).direction;
  hits_.clear();
  blockingEnds_.clear();
  int depth = 0;
  // The walk in draw order over the cached list: inactive subtrees and nested canvases that
  // sort on their own are skipped whole; blockingEnds_ holds the subtree ends of the canvas
  // groups on the current path that stop blocking.
  for (uint32_t i = 0; i < entries_.size();) {
    while (!blockingEnds_.empty() && blockingEnds_.back() <= i) blockingEnds_.pop_back();
    const Entry& en = entries_[i];
    Object* o = en.object;
    if (!o->activeInHierarchy() ||
        (en.nested && en.nested->enabled() && en.nested->overrideSorting)) {
      i = en.end;
      continue;
    }
    for (uint32_t k = en.groups; k < en.groupsEnd; ++k)
      if (groups_[k]->enabled() && !groups_[k]->blocksRaycasts) {
        // One push per object is enough. Subtrees nest, so the innermost end is on top of the
        // stack and the loop above can pop from the back: with ends 9 and then 5, entry 5 drops
        // the inner group and the outer one holds until 9.
        blockingEnds_.push_back(en.end);
        break;
      }
    for (uint32_t k = en.graphics; k < en.graphicsEnd; ++k) {
      Graphic* g = graphics_[k];
      if (!g->isActiveAndEnabled()) continue;
      // Counted before the target and group tests, so depth is the place in draw order among the
      // active graphics walked, hit or not.
      g->depth = depth++;
      if (!g->raycastTarget || !blockingEnds_.empty()) continue;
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
      hits_.push_back(std::move(r));
    }
    ++i;
  }
  // The walk is bottom-up in draw order; the topmost comes first.
  results.insert(results.end(), hits_.rbegin(), hits_.rend());
  hits_.clear();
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

// Appends to results without clearing them. Hits are grouped by raycaster, topmost canvas first,
// so a graphic's depth only orders it within its own group.
void EventSystem::RaycastAll(const PointerEventData& e, std::vector<RaycastResult>& results) const {
  Scene* scene = object() ? object()->scene() : nullptr;
  if (!scene) return;
  const UISystem* ui = scene->engine() ? scene->engine()->Get<UISystem>() : nullptr;
  if (!ui) {
    // Without the module: a search of the scene, ordered by scene path.
    struct Entry {
      const GraphicRaycaster* r;
      int order;
      std::vector<int> key;
    };
    std::vector<Entry> list;
    for (GraphicRaycaster* r : scene->FindObjectsOfType<GraphicRaycaster>()) {
      const Canvas* c = r->canvas();
      if (!r->isActiveAndEnabled() || !c) continue;
      list.push_back({r, c->effectiveSortingOrder(), ui_internal::OrderKey(r->object())});
    }
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
      if (a.order != b.order) return a.order > b.order;
      return a.key > b.key;
    });
    for (const Entry& en : list) en.r->Raycast(e, results);
    return;
  }
  // The module's list is in scene order already: an object's rank is its place in it (several
  // raycasters on one object share it).
  order_.clear();
  const std::vector<GraphicRaycaster*>& all = ui->RaycastersInOrder();
  int rank = -1;
  const Object* last = nullptr;
  for (GraphicRaycaster* r : all) {
    // Rank advances before the active check. Gaps do no harm, as ranks are only compared:
    // raycasters on objects A, A, B get 0, 0, 1.
    if (r->object() != last) ++rank;
    last = r->object();
    if (!r->object()->activeInHierarchy() || !r->isActiveAndEnabled()) continue;
    const Canvas* c = r->canvas();
    if (!c) continue;
    order_.push_back({r, c->effectiveSortingOrder(), rank});
  }
  // Topmost canvas first: the highest sorting order, then the one drawn last.
  std::stable_sort(order_.begin(), order_.end(), [](const Ranked& a, const Ranked& b) {
    if (a.order != b.order) return a.order > b.order;
    return a.rank > b.rank;
  });
  for (const Ranked& en : order_) en.r->Raycast(e, results);
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vec2 screenPoint) const {
  PointerEventData e;
  e.position = e.pressPosition = screenPoint;
  std::vector<RaycastResult> out;
  RaycastAll(e, out);
  return out;
}

// Stores the topmost object at pos and its camera. Callers that need the delta must take it first,
// since position is overwritten here.
void EventSystem::UpdateCurrent(Vec2 pos) {
  data_.position = pos;
  std::vector<RaycastResult>& hits = hits_;
  hits.clear();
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
  hits.clear();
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
  // An object that handles only clicks still becomes the pressed object, so it takes part in the
  // drag-cancel check and is offered the pointer-up.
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
  // A held pointer that rests is looked up again only when it moves (or is released).
  if (data_.delta != Vec2(0, 0)) UpdateCurrent(pos);
  Object* drag = data_.pointerDrag.get();
  if (!drag) return;
  // The distance is measured from the press point, not the last move: with a threshold of 10, a
  // press at (100, 100) starts dragging at (106, 108).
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
  // pointerDrag is read again because handlers may have just run and changed it.
  if (data_.dragging && data_.delta != Vec2(0, 0))
    if (Object* d = data_.pointerDrag.get())
      Dispatch<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(data_); });
}

// The order is what handlers see: pointer-up, then click, then drop, then end-drag, with the press
// and drag refs cleared only after all of them have run.
void EventSystem::Release(Vec2 pos) {
  data_.delta = pos - data_.position;
  UpdateCurrent(pos);
  Object* press = data_.pointerPress.get();
  Dispatch<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data_); });
  Object* clickNow = FindHandler<IPointerClickHandler>(data_.pointerEnter.get());
  // A click needs the release point to resolve to the same handler as the press did. A drag that
  // cancelled the press has already cleared clickTarget_.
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

// A press and release within one frame run Press and then Release with no Move between. Release
// needs down_, so a button-up whose press was not seen here is ignored.
void EventSystem::Process(const Input& input) {
  const Vec2 pos = input.mousePosition();
  if (input.GetMouseButtonDown()) Press(pos);
  if (down_ && !input.GetMouseButtonDown()) Move(pos);
  if (input.GetMouseButtonUp() && down_) Release(pos);
  // Hovering: the object under a resting pointer is looked up again only when it moves.
  if (!down_ && !input.GetMouseButtonUp() && !input.GetMouseButtonDown()) {
    data_.delta = pos - data_.position;
    // hovered_ forces the first lookup even when the pointer has not moved from the initial
    // position.
    if (data_.delta != Vec2(0, 0) || !hovered_) UpdateCurrent(pos);
    hovered_ = true;
  }
}

}  // namespace bd
