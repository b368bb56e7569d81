/*
 * Registers the UI component types for templates, keeps lists of canvases, buttons and raycasters
 * in scene order, and turns the active canvases into screen-space draw items. Components join a
 * list on waking and leave it in their destructor; a query sorts the list only when it gained a
 * member or the scene's hierarchy version moved. Draw calls BuildDrawList, which runs Layout first
 * so that rects are current, then walks the canvases in sorting order and hands back items that
 * Draw converts into renderer calls. The walks over the lists rely on nothing waking or being
 * freed meanwhile.
 */
#include <algorithm>
#include <array>

#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace bd {

// --- template fields -------------------------------------------------------------------------

namespace {

// Enumerations read as an index or as one of their lower-case names.
template <class E, size_t N>
FieldInfo NamedEnumField(std::string name, E (*get)(const Component&), void (*set)(Component&, E),
                         const std::array<const char*, N>& names) {
  FieldInfo f;
  f.name = std::move(name);
  // The setter and the names are captured by value, since the reader is stored in the FieldInfo
  // and outlives this call.
  f.read = [set, names](Component& c, const nlohmann::json& j, LoadContext& ctx) {
    // With three names, index 2 is taken, while 3 falls through to the error below.
    if (j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() < int(N)) {
      set(c, E(j.get<int>()));
      return;
    }
    if (j.is_string())
      for (size_t i = 0; i < N; ++i)
        if (j.get<std::string>() == names[i]) {
          set(c, E(int(i)));
          return;
        }
    // Reached only when nothing matched; the component keeps the value it had.
    std::string all;
    for (const char* n : names) all += std::string(all.empty() ? "" : ", ") + n;
    ctx.Error("expected one of " + all + " (or its index), got " + j.dump());
  };
  // Writes the name and not the index. The stored value must be below N, as it indexes the names
  // directly.
  f.write = [get, names](const Component& c, nlohmann::json& j) { j = names[size_t(get(c))]; };
  return f;
}

// Enum is passed explicitly because E cannot be deduced from lambdas, which then convert to plain
// function pointers as they capture nothing. The initializer_list serves only to count the names,
// so N follows the argument list.
#define BD_ENUM_FIELD(Type, Member, Enum, Name, ...)                                   \
  NamedEnumField<Enum>(                                                                \
      Name, [](const Component& c) { return static_cast<const Type&>(c).Member; },     \
      [](Component& c, Enum v) { static_cast<Type&>(c).Member = v; },                  \
      std::array<const char*, std::initializer_list<const char*>{__VA_ARGS__}.size()>{ \
          __VA_ARGS__})

}  // namespace

// Load-time writes go straight to the stored values: the tree is not assembled yet, so no
// layout can run (the first Sync lays the rect out under its real parent).
struct RectFields {
  static FieldInfo Vec2Field(std::string name, Vec2 RectTransform::*member) {
    FieldInfo f;
    f.name = std::move(name);
    f.read = [member](Component& c, const nlohmann::json& j, LoadContext& ctx) {
      auto& rt = static_cast<RectTransform&>(c);
      // Reads two floats starting at x, which relies on y lying directly behind it.
      fields::ReadFloats(j, &(rt.*member).x, 2, ctx);
      // Both flags are raised whether or not the read succeeded.
      rt.layoutDirty_ = true;
      rt.placementDirty_ = true;
    };
    f.write = [member](const Component& c, nlohmann::json& j) {
      const Vec2 v = static_cast<const RectTransform&>(c).*member;
      j = {v.x, v.y};
    };
    return f;
  }
  static FieldInfo Anchored() {
    FieldInfo f;
    f.name = "anchoredPosition";
    f.read = [](Component& c, const nlohmann::json& j, LoadContext& ctx) {
      auto& rt = static_cast<RectTransform&>(c);
      Vec2 v;
      // A failed read leaves the previous position and sync state untouched.
      if (!fields::ReadFloats(j, &v.x, 2, ctx)) return;
      // Unsynced, the local xy holds the anchored position.
      rt.anchored_ = v;
      rt.synced_ = false;
      rt.fromCopy_ = false;
      // Only x and y are replaced; the depth already set on the transform is carried over.
      const Vec3 p = rt.localPosition();
      rt.SetLocalPosition({v.x, v.y, p.z});
    };
    f.write = [](const Component& c, nlohmann::json& j) {
      const Vec2 v = static_cast<const RectTransform&>(c).anchoredPosition();
      j = {v.x, v.y};
    };
    return f;
  }
  static void Register() {
    TypeInfo* info =
        Registry::Get().Register<RectTransform>("RectTransform").Inherits<Transform>().info();
    // Fields already present mean an earlier call filled them in, and pushing again would list
    // each one twice.
    if (!info->fields.empty()) return;
    info->fields.push_back(Vec2Field("anchorMin", &RectTransform::anchorMin_));
    info->fields.push_back(Vec2Field("anchorMax", &RectTransform::anchorMax_));
    info->fields.push_back(Vec2Field("pivot", &RectTransform::pivot_));
    info->fields.push_back(Vec2Field("sizeDelta", &RectTransform::sizeDelta_));
    info->fields.push_back(Anchored());
  }
};

namespace {

void RegisterTypes() {
  // The flag is per process, so installing the UI into a second engine registers nothing again.
  static bool done = false;
  if (done) return;
  done = true;
  Registry& reg = Registry::Get();
  RectFields::Register();

  auto canvas = reg.Register<Canvas>("Canvas")
                    .Field("worldCamera", &Canvas::worldCamera)
                    .Field("planeDistance", &Canvas::planeDistance)
                    .Field("sortingOrder", &Canvas::sortingOrder)
                    .Field("overrideSorting", &Canvas::overrideSorting);
  // Added by hand because an enum member needs the name-or-index reader. The names must stand in
  // the enum's numeric order, since a name's position is cast to the value.
  canvas.info()->fields.push_back(
      BD_ENUM_FIELD(Canvas, renderMode, RenderMode, "renderMode", "overlay", "camera", "world"));

  auto scaler = reg.Register<CanvasScaler>("CanvasScaler")
                    .Field("referenceResolution", &CanvasScaler::referenceResolution)
                    .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
                    .Field("scaleFactor", &CanvasScaler::scaleFactor);
  scaler.info()->fields.push_back(
      BD_ENUM_FIELD(CanvasScaler, uiScaleMode, ScaleMode, "uiScaleMode", "constant", "scale"));

  reg.Register<CanvasGroup>("CanvasGroup")
      .Field("alpha", &CanvasGroup::alpha)
      .Field("interactable", &CanvasGroup::interactable)
      .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);

  reg.Register<SafeArea>("SafeArea");

  reg.Register<Graphic>("Graphic")
      .Field("color", &Graphic::color)
      .Field("raycastTarget", &Graphic::raycastTarget);

  auto image = reg.Register<UIImage>("Image")
                   .Inherits<Graphic>()
                   .Field("sprite", &UIImage::sprite)
                   .Field("fillOrigin", &UIImage::fillOrigin)
                   .Field("fillClockwise", &UIImage::fillClockwise)
                   .Field("fillAmount", &UIImage::fillAmount)
                   .Field("preserveAspect", &UIImage::preserveAspect);
  image.info()->fields.push_back(
      BD_ENUM_FIELD(UIImage, imageType, ImageType, "imageType", "simple", "sliced", "filled"));
  image.info()->fields.push_back(BD_ENUM_FIELD(UIImage, fillMethod, ImageFillMethod, "fillMethod",
                                               "horizontal", "vertical", "radial360"));

  auto text = reg.Register<Text>("Text")
                  .Inherits<Graphic>()
                  .Field("text", &Text::text)
                  .Field("fontSize", &Text::fontSize)
                  .Field("bold", &Text::bold)
                  .Field("wrap", &Text::wrap)
                  .Field("lineSpacing", &Text::lineSpacing)
                  .Field("outlineColor", &Text::outlineColor)
                  .Field("outlineWidth", &Text::outlineWidth)
                  .Field("shadowColor", &Text::shadowColor)
                  .Field("shadowOffset", &Text::shadowOffset);
  // Nine names, row by row from the top: Draw splits the value into row and column by dividing by
  // three, so this order and the enum's must agree.
  text.info()->fields.push_back(BD_ENUM_FIELD(
      Text, alignment, TextAnchor, "alignment", "upper_left", "upper_center", "upper_right",
      "middle_left", "middle_center", "middle_right", "lower_left", "lower_center", "lower_right"));

  reg.Register<Button>("Button")
      .Field("interactable", &Button::interactable)
      .Field("targetGraphic", &Button::targetGraphic)
      .Field("normalColor", &Button::normalColor)
      .Field("pressedColor", &Button::pressedColor)
      .Field("disabledColor", &Button::disabledColor)
      .Field("pressedScale", &Button::pressedScale);

  reg.Register<GraphicRaycaster>("GraphicRaycaster")
      .Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics);
  reg.Register<EventSystem>("EventSystem")
      .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
}

// p' = a·p + b: the press squeeze of the buttons on the current path.
struct Affine {
  // The defaults are the identity, which is where each canvas walk starts.
  float a = 1;
  Vec2 b{0, 0};
  Vec2 operator()(Vec2 p) const { return p * a + b; }
};

}  // namespace

// --- the module's lists ----------------------------------------------------------------------

// Listed on waking (the first activation, whether enabled or not) and dropped by the destructor,
// which every freed component passes through, so no list holds a dangling pointer.
void Canvas::Awake() {
  // Without an engine or an installed UISystem the canvas stays unlisted here; Seed picks it up at
  // the system's first ordered query.
  if (const UISystem* ui = engine() ? engine()->Get<UISystem>() : nullptr)
    ui->Track(this, ui->canvases_);
}
Canvas::~Canvas() {
  // The back pointer is null when the canvas was never listed or the system was destroyed first;
  // then there is no list to leave.
  if (listing_.ui) UISystem::Untrack(this, listing_.ui->canvases_);
}
void Button::Awake() {
  if (const UISystem* ui = engine() ? engine()->Get<UISystem>() : nullptr)
    ui->Track(this, ui->buttons_);
}
Button::~Button() {
  if (listing_.ui) UISystem::Untrack(this, listing_.ui->buttons_);
}
void GraphicRaycaster::Awake() {
  if (const UISystem* ui = engine() ? engine()->Get<UISystem>() : nullptr)
    ui->Track(this, ui->raycasters_);
}
GraphicRaycaster::~GraphicRaycaster() {
  if (listing_.ui) UISystem::Untrack(this, listing_.ui->raycasters_);
}

UISystem::~UISystem() {
  // Components may outlive the system. Clearing their back pointers keeps their destructors from
  // reaching into lists that are gone.
  for (Canvas* c : canvases_.items) c->listing_.ui = nullptr;
  for (Button* b : buttons_.items) b->listing_.ui = nullptr;
  for (GraphicRaycaster* r : raycasters_.items) r->listing_.ui = nullptr;
}

// Adding twice does nothing, so Awake and Seed may both report the same component. A new entry
// goes to the end and marks the list for sorting at the next query.
template <class T>
void UISystem::Track(T* c, List<T>& list) const {
  if (c->listing_.ui) return;
  c->listing_.ui = this;
  list.items.push_back(c);
  list.unsorted = true;
}

template <class T>
void UISystem::Untrack(T* c, List<T>& list) {
  // Erased in place: the others keep their scene order.
  auto it = std::find(list.items.begin(), list.items.end(), c);
  if (it != list.items.end()) list.items.erase(it);
  c->listing_.ui = nullptr;
}

// One sweep over the scene, run by the first ordered query, for components that woke before the
// system could list them. Those already listed are passed over by Track.
void UISystem::Seed() const {
  seeded_ = true;
  if (!engine()) return;
  engine()->scene().ForEachObject([this](Object* o) {
    for (auto& comp : o->components()) {
      if (auto* c = ComponentCast<Canvas>(comp.get())) Track(c, canvases_);
      if (auto* b = ComponentCast<Button>(comp.get())) Track(b, buttons_);
      if (auto* r = ComponentCast<GraphicRaycaster>(comp.get())) Track(r, raycasters_);
    }
  });
}

// Sorts in place and returns the list itself, not a copy: a component waking or being freed during
// a walk over the result changes the vector under the caller.
template <class T>
const std::vector<T*>& UISystem::Ordered(List<T>& list) const {
  if (!seeded_) Seed();
  if (!engine()) return list.items;
  const uint64_t version = engine()->scene().hierarchyVersion();
  // The order can change only through a new entry or a change in the hierarchy, so an unchanged
  // version makes the last sort still good. Removal keeps the order.
  if (!list.unsorted && list.sortedAt == version) return list.items;
  // Recorded before the size check, so a list of one or none also counts as sorted for this
  // version.
  list.unsorted = false;
  list.sortedAt = version;
  if (list.items.size() < 2) return list.items;
  // The key of a component: its object's place in the scene, then its place on the object,
  // negative so that an object's components sort before its children.
  std::vector<std::pair<std::vector<int>, T*>> keyed;
  keyed.reserve(list.items.size());
  for (T* c : list.items) {
    // If the object's key is {0, 2} and it has three components, the second one gets {0, 2, -2},
    // which sorts before a child's key beginning {0, 2, 0}.
    std::vector<int> key = ui_internal::OrderKey(c->object());
    const auto& comps = c->object()->components();
    for (size_t i = 0; i < comps.size(); ++i)
      if (comps[i].get() == c) key.push_back(int(i) - int(comps.size()));
    keyed.emplace_back(std::move(key), c);
  }
  // Vectors compare element by element, with a prefix before its extensions. The keys are built
  // once up front because each needs a look at the hierarchy.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) list.items[i] = keyed[i].second;
  return list.items;
}

// Returns a fresh vector, so components waking later do not disturb the caller's walk. Only the
// object's state is tested: a disabled component on an active object is included.
template <class T>
std::vector<T*> UISystem::Active(List<T>& list) const {
  std::vector<T*> out;
  for (T* c : Ordered(list))
    if (c->object()->activeInHierarchy()) out.push_back(c);
  return out;
}

std::vector<Canvas*> UISystem::Canvases() const {
  return Active(canvases_);
}
std::vector<Button*> UISystem::Buttons() const {
  return Active(buttons_);
}
std::vector<GraphicRaycaster*> UISystem::Raycasters() const {
  return Active(raycasters_);
}
// Unlike Raycasters, this gives the live list with inactive objects included and without a copy;
// the caller must filter, and must not hold it across changes to the list.
const std::vector<GraphicRaycaster*>& UISystem::RaycastersInOrder() const {
  return Ordered(raycasters_);
}

// --- UISystem --------------------------------------------------------------------------------

std::vector<Canvas*> UISystem::SortedCanvases() const {
  std::vector<Canvas*> out;
  if (!engine()) return out;
  // A nested canvas gets an entry of its own only when it overrides sorting.
  for (Canvas* c : Ordered(canvases_))
    if (c->object()->activeInHierarchy() && c->enabled() &&
        (c->isRootCanvas() || c->overrideSorting))
      out.push_back(c);
  // Scene order within one sorting order.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
    return a->effectiveSortingOrder() < b->effectiveSortingOrder();
  });
  return out;
}

// Flattens the canvas's tree into a parent-first list kept on the canvas, then walks that list.
// The tree is visited again only when the list key differs from the stored one.
void UISystem::LayoutCanvas(const Canvas& canvas) {
  Object* root = canvas.object();
  auto& list = canvas.layoutList_;
  const ui_detail::ListKey key = ui_detail::CurrentListKey(root->scene());
  if (key != canvas.layoutKey_) {
    canvas.layoutKey_ = key;
    list.clear();
    struct Rec {
      static void Go(Object* o, std::vector<Canvas::LayoutEntry>& out) {
        // Kept as an index, because the recursive calls grow the vector and may move its elements.
        const size_t at = out.size();
        auto* rt = ComponentCast<const RectTransform>(&o->transform());
        out.push_back({o, rt, rt ? rt->ParentRect() : nullptr, 0});
        for (auto& ch : o->children()) Go(ch.get(), out);
        // One past the last descendant. For a root with children A and C, where A has a child B,
        // the order is root, A, B, C; A's end is 3 and the root's is 4.
        out[at].end = uint32_t(out.size());
      }
    };
    Rec::Go(root, list);
  }
  // Parents come before their children, so each rect is laid out in an up-to-date parent. A
  // rect is synced only when its parent's rect or its own layout changed since its last sync
  // (a move through the Transform API alone is read back whenever it is next asked for).
  for (uint32_t i = 0; i < list.size();) {
    const Canvas::LayoutEntry& e = list[i];
    if (!e.object->activeInHierarchy()) {
      // Jumps over the whole subtree, as nothing below an inactive object is active.
      i = e.end;
      continue;
    }
    // The canvas's own rect, at index 0, is synced on every pass without asking NeedsLayout.
    if (e.rect && (i == 0 || e.rect->NeedsLayout(e.parent))) e.rect->SyncSelf(e.parent);
    ++i;
  }
}

void UISystem::Layout() {
  if (!engine()) return;
  // Index loop over the list as it stands: laying out rects wakes and frees nothing.
  const std::vector<Canvas*>& list = Ordered(canvases_);
  // Nested canvases are skipped because the root's list already covers every object below it.
  // Whether the canvas is enabled is not asked.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->object()->activeInHierarchy() && list[i]->isRootCanvas()) LayoutCanvas(*list[i]);
}

void UISystem::PointerEvents() {
  // Rects are brought up to date first, so that events are processed against the current layout.
  Layout();
  EventSystem* es = EventSystem::current();
  // The current event system is reached through a static, so it may belong to another engine's
  // scene; that one must not consume this engine's input.
  if (es && es->object() && es->object()->scene() == &engine()->scene())
    es->Process(engine()->input());
}

void UISystem::Animate(float) {
  // The step passed in is ignored in favour of unscaled time, so a change of time scale does not
  // slow the buttons' easing.
  const float dt = engine()->clock().unscaledDeltaTime();
  // Easing and tinting wake and free nothing, so the list stands through the walk.
  const std::vector<Button*>& list = Ordered(buttons_);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->isActiveAndEnabled()) list[i]->Animate(dt);
}

// Two stacks follow the walk: entering an object pushes its group alpha and squeeze, leaving pops
// them, so back() on entry is the parent's state.
std::vector<UIDrawItem> UISystem::BuildDrawList() {
  Layout();
  std::vector<UIDrawItem> items;
  for (Canvas* canvas : SortedCanvases()) {
    const Camera* cam = canvas->eventCamera();
    auto toScreen = [cam](Vec3 w) {
      Vec3 s = rectutil::WorldToScreenPoint(cam, w);
      return Vec2(s.x, s.y);
    };
    // The walk starts at the canvas's object, so the alpha of groups above it has to be fetched
    // separately.
    const Object* above = canvas->object()->parent();
    std::vector<float> alphas{above ? EffectiveGroupState(*above).alpha : 1.0f};
    std::vector<Affine> squeezes{Affine{}};
    ui_internal::WalkCanvas(
        *canvas,
        [&](Object* o) {
          // Groups multiply down the tree: 0.4 under 0.5 gives 0.2. A group that ignores its
          // parents starts over with its own 0.4.
          float alpha = alphas.back();
          for (auto& c : o->components())
            if (auto* g = ComponentCast<const CanvasGroup>(c.get()); g && g->enabled())
              alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
          // Pushed before any return, since the leaving callback pops both stacks unconditionally.
          alphas.push_back(alpha);
          Affine sq = squeezes.back();
          if (auto* b = o->GetComponent<Button>();
              b && b->isActiveAndEnabled() && b->visualScale() != 1) {
            if (auto centre = UIScreenCenter(o)) {
              // The button's centre as the buttons above it have already moved it, since the new
              // scaling is applied after theirs.
              const Vec2 c = sq(*centre);
              // Scales about c, which stays where it is. With no outer squeeze, a centre of (100,
              // 50) and a scale of 0.9, a is 0.9 and b is (10, 5), so x = 100 maps to 90 + 10 =
              // 100.
              sq = Affine{sq.a * b->visualScale(),
                          sq.b * b->visualScale() + c * (1 - b->visualScale())};
            }
          }
          squeezes.push_back(sq);
          auto* rt = ComponentCast<RectTransform>(&o->transform());
          // Nothing is drawn for this object, but the walk goes on: a group further down may
          // ignore its parents and be visible again.
          if (!rt || alpha <= 0) return true;
          for (auto& comp : o->components()) {
            auto* g = ComponentCast<Graphic>(comp.get());
            if (!g || !g->isActiveAndEnabled()) continue;
            UIDrawItem it;
            Vec4 r = rt->rect();
            if (auto* img = ComponentCast<UIImage>(g)) {
              r = img->drawRect();
              it.kind = UIDrawItem::Kind::kImage;
              it.sprite = img->sprite.info();
              it.imageType = img->imageType;
              it.fillMethod = img->fillMethod;
              it.fillOrigin = img->fillOrigin;
              it.fillClockwise = img->fillClockwise;
              it.fillAmount = math::Clamp01(img->fillAmount);
              // A filled image with nothing filled has no pixels to draw.
              if (it.imageType == ImageType::kFilled && it.fillAmount <= 0) continue;
            } else if (auto* t = ComponentCast<Text>(g)) {
              if (t->text.empty()) continue;
              it.kind = UIDrawItem::Kind::kText;
              // The item borrows the component, as it does the sprite info, so a draw list must be
              // used up before they are freed.
              it.text = t;
            } else {
              continue;
            }
            // The order runs along the left edge and back along the right, so corners 0 and 3 span
            // the rect's width; the scale below depends on that.
            const Vec3 local[4] = {
                {r.x, r.y, 0}, {r.x, r.y + r.w, 0}, {r.x + r.z, r.y + r.w, 0}, {r.x + r.z, r.y, 0}};
            // The squeeze comes after the projection because its centres are screen positions.
            for (int i = 0; i < 4; ++i) it.corners[i] = sq(toScreen(rt->TransformPoint(local[i])));
            it.color = g->color * g->tint;
            it.color.a *= alpha;
            // Kept apart from the colour because a text's outline and shadow have colours of their
            // own to fade.
            it.alpha = alpha;
            if (it.color.a <= 0) continue;
            const float w = glm::distance(it.corners[0], it.corners[3]);
            // Screen pixels per local unit: a rect 200 wide that spans 300 pixels gives 1.5, so a
            // font size of 20 is drawn at 30. A rect without width would divide by zero and takes
            // the canvas's factor instead.
            it.pixelScale = r.z > 0 ? w / r.z : canvas->scaleFactor();
            it.borderScale = it.pixelScale;
            items.push_back(it);
          }
          return true;
        },
        [&](Object*) {
          alphas.pop_back();
          squeezes.pop_back();
        });
  }
  return items;
}

void UISystem::Draw(Renderer& r) {
  SpriteLibrary& lib = SpriteLibrary::Get();
  for (const UIDrawItem& it : BuildDrawList()) {
    if (it.kind == UIDrawItem::Kind::kImage) {
      Quad2D q;
      // The corners are already in screen space and in the order set by BuildDrawList.
      for (int i = 0; i < 4; ++i) q.corners[size_t(i)] = it.corners[i];
      q.color = it.color;
      if (it.sprite) q.sprite = lib.RenderSprite(*it.sprite);
      if (it.imageType == ImageType::kFilled) {
        q.fill = it.fillMethod == ImageFillMethod::kHorizontal ? FillMethod::Horizontal
                 : it.fillMethod == ImageFillMethod::kVertical ? FillMethod::Vertical
                                                               : FillMethod::Radial360;
        q.fillAmount = it.fillAmount;
        q.fillOrigin = it.fillOrigin;
        q.fillClockwise = it.fillClockwise;
      } else if (it.imageType == ImageType::kSliced && it.sprite) {
        q.border = it.sprite->border;
        q.borderScale = it.borderScale;
      }
      r.Submit2D(q);
      continue;
    }
    const Text& t = *it.text;
    TextStyle st;
    st.font = t.bold ? Font::DefaultBold() : Font::DefaultRegular();
    st.size = t.fontSize * it.pixelScale;
    st.color = it.color;
    // Value 5, middle_right, gives column 2 and row 1: right-aligned and vertically centred.
    const int col = int(t.alignment) % 3, row = int(t.alignment) / 3;
    st.hAlign = col == 0 ? HAlign::Left : col == 1 ? HAlign::Center : HAlign::Right;
    st.vAlign = row == 0 ? VAlign::Top : row == 1 ? VAlign::Middle : VAlign::Bottom;
    st.wrap = t.wrap;
    st.lineSpacing = t.lineSpacing;
    // Outline and shadow sizes are in local units like the font size, so they take the same scale
    // to keep their proportions.
    st.outlineWidth = t.outlineWidth * it.pixelScale;
    st.outlineColor = t.outlineColor;
    // The main colour already holds the group alpha and the tint; the outline has to be faded by
    // both here or it would stay behind when the text fades out.
    st.outlineColor.a *= it.alpha * t.tint.a;
    st.shadowOffset = t.shadowOffset * it.pixelScale;
    st.shadowColor = t.shadowColor;
    st.shadowColor.a *= it.alpha * t.tint.a;
    // Text is laid out upright in the bounding box of its rect.
    Vec2 lo = it.corners[0], hi = it.corners[0];
    // Taking the minimum and maximum over all four corners keeps the size non-negative even for a
    // mirrored or rotated rect.
    for (const Vec2& c : it.corners) {
      lo = glm::min(lo, c);
      hi = glm::max(hi, c);
    }
    r.SubmitText(t.text, st, {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y});
  }
}

// May be called again for the same engine: the types are registered once and an existing UISystem
// is kept.
void InstallUI(Engine& engine) {
  RegisterTypes();
  if (!engine.Get<UISystem>()) engine.Add(std::make_unique<UISystem>());
}

}  // namespace bd
