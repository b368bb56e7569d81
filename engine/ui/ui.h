// engine/ui: the UI canvas. It owns rect transforms (anchors, pivot, anchored position, size),
// canvases and their scaler, graphics (UIImage with simple, sliced and filled drawing; Text with
// outline and shadow), buttons, canvas groups, the event system with one graphic raycaster per
// canvas (hit tests, pointer down/up/click, UI drag begin/drag/end/drop), the screen ↔
// rectangle conversions, and the sprite library (procedural shapes and the baked emoji atlas).
// Depends on engine/scene, engine/assets, engine/input and, for drawing only, engine/render.
// Not for: 3D picking on colliders (physics), layout groups or text input.
//
// Sections: enums · sprites · rect transform · canvas and scaler · canvas group · graphics ·
// button · events and raycasters · conversions · the UI module.
//
// Units: "canvas units" are the reference units of the canvas scaler (750 x 1334 by default);
// screen points are pixels with the origin at the bottom left. A screen-overlay canvas sits in a
// world whose x and y are screen pixels (its root is scaled by the scale factor), so its world
// corners are pixels. A screen-camera canvas sits `planeDistance` in front of its camera.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/fields.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/math/math.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"

namespace bd {

class Engine;
class Canvas;
class Graphic;
class GraphicRaycaster;
class EventSystem;
class UISystem;

namespace ui_detail {
// The UI module a canvas, button or raycaster is listed with once it wakes; a copy is unlisted.
struct Listing {
  const UISystem* ui = nullptr;
  Listing() = default;
  Listing(const Listing&) {}
  Listing& operator=(const Listing&) { return *this; }
};

// Bumped whenever a rect transform, canvas, canvas group or graphic is made, copied or freed:
// the cached walk lists of canvases and raycasters are rebuilt when it (or the scene's order or
// object count) changed since they were built.
uint64_t StructureVersion();
struct StructureMark {
  StructureMark();
  StructureMark(const StructureMark&);
  StructureMark& operator=(const StructureMark&) { return *this; }
  ~StructureMark();
};

// What a cached walk list was built against.
struct ListKey {
  uint64_t hierarchy = ~0ull, objects = ~0ull, structure = ~0ull;
  bool operator==(const ListKey&) const = default;
};
ListKey CurrentListKey(const Scene* scene);
}  // namespace ui_detail

// ---------------------------------------------------------------------------------------------
// Enums. In templates each reads as its index or as the lower-case name given beside it.

enum class RenderMode { kScreenOverlay, kScreenCamera, kWorldSpace };  // overlay, camera, world
enum class ScaleMode { kConstantPixelSize, kScaleWithScreenSize };     // constant, scale
enum class ImageType { kSimple, kSliced, kFilled };                    // simple, sliced, filled
enum class ImageFillMethod {
  kHorizontal,
  kVertical,
  kRadial360
};  // horizontal, vertical, radial360
// Where text sits in its rect: upper_left … lower_right.
enum class TextAnchor {
  kUpperLeft,
  kUpperCenter,
  kUpperRight,
  kMiddleLeft,
  kMiddleCenter,
  kMiddleRight,
  kLowerLeft,
  kLowerCenter,
  kLowerRight
};
// Horizontal fill origin: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial 360: 0 bottom,
// 1 right, 2 top, 3 left.

// ---------------------------------------------------------------------------------------------
// Sprites: named images in the UI atlases. "shape/…" are drawn at start-up (rounded_rect,
// circle, ring, gear, cross, soft_shadow, white); "emoji/…" come from the atlas baked at build
// time (assets/ui/emoji_atlas.png with its index emoji_atlas.json).

struct SpriteInfo {
  std::string name;
  Vec2 size{0, 0};             // pixels of the source image
  Vec4 border{0, 0, 0, 0};     // nine-slice borders in pixels: left, bottom, right, top
  int page = 0;                // which atlas image (internal)
  Vec4 pixelRect{0, 0, 0, 0};  // x, y (top-left origin), w, h inside its page
};

// A sprite by name, as templates write it ("emoji/angry"). Empty means no sprite (a plain
// rectangle of the image's colour). Resolved against the library on use.
struct SpriteRef {
  std::string name;
  SpriteRef() = default;
  SpriteRef(std::string n) : name(std::move(n)) {}
  SpriteRef(const char* n) : name(n) {}
  bool empty() const { return name.empty(); }
  const SpriteInfo* info() const;  // null when empty or unknown
  friend bool operator==(const SpriteRef& a, const SpriteRef& b) { return a.name == b.name; }
};

class SpriteLibrary {
 public:
  static SpriteLibrary& Get();
  const SpriteInfo* Find(std::string_view name);  // loads the library on first use
  std::vector<std::string> Names();
  // One atlas page (null when it cannot be read); sprites' pixelRects index into it.
  const bd::Image* Page(int page);
  int pageCount();
  // The sprite as the renderer draws it (its page uploaded once as a texture).
  Sprite RenderSprite(const SpriteInfo& info);
  // Reads every page and uploads it as a texture now (needs a current GPU context), so the first
  // frame that shows a sprite does not decode its page.
  void Preload();
  // Bumped when the library is (re)loaded, so drawing can drop cached textures.
  int version() const { return version_; }
  void Reload();

 private:
  SpriteLibrary() = default;
  void EnsureLoaded();
  struct PageData {
    bd::Image image;
    std::string pngPath;  // loaded lazily (only drawing needs the pixels)
    bool tried = false;
    TexturePtr texture;
  };
  bool loaded_ = false;
  int version_ = 0;
  std::vector<SpriteInfo> sprites_;
  std::vector<PageData> pages_;
};

// Templates name sprites by string; an unknown name is a load error naming the location.
template <>
struct FieldCodec<SpriteRef> {
  static void Read(const nlohmann::json& j, SpriteRef& v, LoadContext& ctx);
  static void Write(const SpriteRef& v, nlohmann::json& j);
};

// ---------------------------------------------------------------------------------------------
// RectTransform: a Transform with a rectangle laid out in its parent's rectangle.
//
// The anchors are fractions of the parent rect; the pivot is the fraction of this rect that
// sits at the anchored position, measured from the anchor reference point (the anchors blended
// by the pivot). size = (anchorMax − anchorMin) × parent size + sizeDelta. A parent that is not
// a RectTransform counts as a zero-size rect at its origin.
//
// The anchored position and the local position are two views of one placement: moving the
// object through the Transform API (SetPosition, SetLocalPosition, SetParent) changes the
// anchored position, and when the parent's rect changes the anchored position is kept. The
// local z is free. In a template write {"type": "RectTransform", "anchoredPosition": …} (it
// replaces the object's Transform; "position" still sets z).
class RectTransform : public Transform {
 public:
  RectTransform() = default;
  RectTransform(const RectTransform& o);

  Vec2 anchorMin() const { return anchorMin_; }
  Vec2 anchorMax() const { return anchorMax_; }
  Vec2 pivot() const { return pivot_; }
  Vec2 sizeDelta() const { return sizeDelta_; }
  Vec2 anchoredPosition() const;
  // Setters keep the anchored position (the rect moves with its anchors and pivot).
  void SetAnchorMin(Vec2 v);
  void SetAnchorMax(Vec2 v);
  void SetAnchors(Vec2 min, Vec2 max);
  void SetPivot(Vec2 v);
  void SetSizeDelta(Vec2 v);
  void SetAnchoredPosition(Vec2 v);
  void SetSizeWithCurrentAnchors(bool horizontal, float size);

  // The rect in local units relative to the pivot: x, y (bottom left), width, height.
  Vec4 rect() const;
  Vec2 size() const;
  // World corners: bottom-left, top-left, top-right, bottom-right (scale and rotation applied).
  void GetWorldCorners(Vec3 out[4]) const;
  void GetLocalCorners(Vec3 out[4]) const;
  // Screen-pixel bounding box of the world corners as the canvas shows them: x, y, w, h.
  Vec4 screenRect() const;
  // The canvas this rect draws in (the nearest Canvas at or above it), or null.
  Canvas* canvas() const;

  // Brings the local position in line with the anchored position (after external moves or a
  // change of the parent rect). Getters call it; the UI module calls it for every rect before
  // pointer events and before drawing.
  void Sync() const;

 private:
  friend struct RectFields;
  friend class UISystem;
  // The parent's rect transform, or null (cached against the parent's transform).
  const RectTransform* ParentRect() const;
  // The root canvas that sizes this rect from the screen, or null.
  const Canvas* DrivingCanvas() const;
  // Brings the cached size up to date; RefreshSelf assumes the parent's is.
  void Refresh() const;
  void RefreshSelf(const RectTransform* parent) const;
  // Local xy of the anchor reference point in the parent, from the parent's cached rect.
  Vec2 AnchorOffset(const RectTransform* parent) const;
  // Sync of this rect alone, its parent already synced.
  void SyncSelf(const RectTransform* parent) const;
  // Whether SyncSelf would move the rect or change what it lays out against (its parent's rect
  // changed, it was re-parented, its own layout changed, or it was never laid out).
  bool NeedsLayout(const RectTransform* parent) const;
  void SyncTree() const;
  void MoveKeepingAnchored(const std::function<void()>& change);

  Vec2 anchorMin_{0.5f, 0.5f};
  Vec2 anchorMax_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 sizeDelta_{100, 100};
  mutable Vec2 anchored_{0, 0};
  mutable bool synced_ = false;    // false: the local xy holds the anchored position as loaded
  mutable bool fromCopy_ = false;  // unsynced copy: anchored_ holds the original's
  mutable Vec2 syncedLocal_{0, 0};
  mutable const Object* syncedParent_ = nullptr;
  // The anchor offset the last sync placed the rect with: a move through the Transform API since
  // then is read back against it, whenever the next sync runs.
  mutable Vec2 syncedOffset_{0, 0};
  mutable uint64_t syncedParentStamp_ = ~0ull;  // the parent's stamp at the last sync
  mutable bool placementDirty_ = true;          // own anchors, pivot or size changed since

  // Cached layout. size_ is valid while layoutDirty_ is false and the parent's stamp is the one
  // it was computed against; stamp_ changes whenever size_ or the pivot changes, so children know
  // their anchor offsets moved.
  mutable Vec2 size_{0, 0};
  mutable uint64_t stamp_ = 0;
  mutable uint64_t parentStamp_ = ~0ull;
  mutable bool layoutDirty_ = true;
  mutable const Transform* cachedParentT_ = nullptr;
  mutable const RectTransform* cachedParentRect_ = nullptr;
  mutable uint64_t cachedParentAt_ = ~0ull;  // structure version of the cached parent lookup
  ui_detail::StructureMark mark_;
};

// ---------------------------------------------------------------------------------------------
// Canvas and scaler

class Canvas : public Component {
 public:
  RenderMode renderMode = RenderMode::kScreenOverlay;
  Ref<Camera> worldCamera;       // screen-camera: the camera; world space: the event camera
  float planeDistance = 10;      // screen-camera: distance in front of the camera, world units
  int sortingOrder = 0;          // higher draws later and is hit first
  bool overrideSorting = false;  // a nested canvas with its own sorting order

  bool isRootCanvas() const;
  Canvas* rootCanvas() const;
  // Pixels per canvas unit (the scaler's factor; 1 without a scaler).
  float scaleFactor() const;
  // The camera pointer events use for this canvas: null for overlay.
  const Camera* eventCamera() const;
  // The sorting order that counts for drawing and hits (a nested canvas inherits its root's
  // unless it overrides).
  int effectiveSortingOrder() const;
  // Places and sizes a root canvas's rect for the current screen (the UI module calls it).
  void DriveRootRect() const;

  void Awake() override;
  ~Canvas() override;

 private:
  friend class UISystem;
  ui_detail::Listing listing_;
  ui_detail::StructureMark mark_;
  // The rects under a root canvas in hierarchy order, each with the end of its subtree, for
  // the per-frame layout pass.
  struct LayoutEntry {
    Object* object;
    const RectTransform* rect;    // null for a plain transform
    const RectTransform* parent;  // the parent's rect transform, or null
    uint32_t end;
  };
  mutable std::vector<LayoutEntry> layoutList_;
  mutable ui_detail::ListKey layoutKey_;
  // What DriveRootRect last placed the rect for (screen, scale, its transform's version).
  mutable Vec3 drivenFor_{-1, -1, -1};
  mutable RenderMode drivenMode_ = RenderMode::kScreenOverlay;
  mutable uint32_t drivenVersion_ = 0;
};

class CanvasScaler : public Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::kScaleWithScreenSize;
  Vec2 referenceResolution{750, 1334};
  float matchWidthOrHeight = 0;  // 0 matches width, 1 height, blended in log space
  float scaleFactor = 1;         // constant pixel size

  float ComputeScaleFactor(Vec2 screen) const;

 private:
  float Compute(Vec2 screen) const;
  // The last answer and what it was computed from (log2 and exp2 per query add up).
  struct Memo {
    Vec2 screen{-1, -1}, reference{0, 0};
    ScaleMode mode = ScaleMode::kConstantPixelSize;
    float match = 0, result = 1;
  };
  mutable Memo memo_;
};

// Fades and gates a subtree. Nested groups multiply alpha and AND their flags, up to a group
// with ignoreParentGroups.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

 private:
  ui_detail::StructureMark mark_;
};
struct GroupState {
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};
GroupState EffectiveGroupState(const Object& o);

// Fits its rect to the screen less the device's safe-area insets (Device().safeArea), so what
// lies inside keeps clear of notches and rounded corners. For a full-screen rect directly under
// a root canvas; it sets the anchors to the whole parent and follows inset or screen changes.
class SafeArea : public Component {
 public:
  void Awake() override { Apply(); }
  void Update() override { Apply(); }
  void Apply();

 private:
  Vec4 applied_{-1, -1, -1, -1};  // the insets (canvas units) last applied
};

// ---------------------------------------------------------------------------------------------
// Graphics

class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;

  RectTransform* rectTransform() const;
  Canvas* canvas() const;
  // Colour multiplied in at draw time by a Button's press or disabled tint; not a field.
  Color tint{1, 1, 1, 1};
  // Whether a screen point hits this graphic (its rect, through `camera`; null for overlay).
  virtual bool HitTest(Vec2 screenPoint, const Camera* camera) const;
  // Its own depth in draw order inside its canvas (set by the raycaster and the draw walk).
  int depth = -1;

 private:
  ui_detail::StructureMark mark_;
};

class UIImage : public Graphic {
 public:
  SpriteRef sprite;
  ImageType imageType = ImageType::kSimple;
  ImageFillMethod fillMethod = ImageFillMethod::kRadial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
  float fillAmount = 1;  // 0 … 1
  bool preserveAspect = false;

  void SetFillAmount(float v) { fillAmount = math::Clamp01(v); }
  void SetSprite(SpriteRef s) { sprite = std::move(s); }
  // Sizes the rect to the sprite's pixel size (in canvas units).
  void SetNativeSize();
  // The rect actually drawn, after preserveAspect (local units: x, y, w, h).
  Vec4 drawRect() const;
};

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  std::string text;     // UTF-8
  float fontSize = 40;  // canvas units
  TextAnchor alignment = TextAnchor::kMiddleCenter;
  bool bold = true;
  bool wrap = false;
  float lineSpacing = 1;
  Color outlineColor{0.15f, 0.15f, 0.2f, 1};
  float outlineWidth = 0;  // canvas units; 0 for none
  Color shadowColor{0, 0, 0, 0.35f};
  Vec2 shadowOffset{0, 0};  // canvas units; zero for none

  void SetText(std::string s) { text = std::move(s); }
};

// ---------------------------------------------------------------------------------------------
// Button

// Callbacks called in the order added; a callback added while invoking is first called next
// time.
class UIEvent {
 public:
  using Fn = std::function<void()>;
  void AddListener(Fn f) { fns_.push_back(std::move(f)); }
  void RemoveAllListeners() { fns_.clear(); }
  size_t listenerCount() const { return fns_.size(); }
  void Invoke() const;

 private:
  std::vector<Fn> fns_;
};

// Pointer events, delivered to every enabled component on the receiving object that implements
// the interface. The receiver is the nearest object at or above the hit graphic with a handler
// of that kind (so a click on a button's label reaches the button).
struct PointerEventData {
  Vec2 position{0, 0};       // pixels, this frame
  Vec2 delta{0, 0};          // since the last frame
  Vec2 pressPosition{0, 0};  // where the press began
  bool dragging = false;
  Ref<Object> pointerEnter;           // the topmost UI object under the pointer now
  Ref<Object> pointerPress;           // the object that received the press (or the click handler)
  Ref<Object> pointerDrag;            // the object that receives drag events
  Ref<Object> pointerCurrentRaycast;  // same as pointerEnter, kept for readability
  Vec3 currentWorldPosition{0};       // where the current hit meets its graphic
  const Camera* pressEventCamera = nullptr;  // camera of the pressed canvas (null: overlay)
  const Camera* enterEventCamera = nullptr;
  bool used = false;
};
struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
struct IDropHandler {
  virtual ~IDropHandler() = default;
  virtual void OnDrop(PointerEventData& e) = 0;
};

// A click fires when the pointer is pressed and released over the button (its graphic or a
// child) while it is interactable. Pressed, its target graphic is tinted by pressedColor and
// the subtree is drawn slightly smaller; not interactable, by disabledColor.
class Button : public Component,
               public IPointerDownHandler,
               public IPointerUpHandler,
               public IPointerClickHandler {
 public:
  UIEvent onClick;
  bool interactable = true;
  Ref<Graphic> targetGraphic;  // null: the Graphic on this object
  Color normalColor{1, 1, 1, 1};
  Color pressedColor{0.8f, 0.8f, 0.8f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  float pressedScale = 0.92f;

  Button() = default;
  // The listeners are code, not data: a copy starts with none.
  Button(const Button& o);

  void AddListener(UIEvent::Fn f) { onClick.AddListener(std::move(f)); }
  bool IsInteractable() const;  // own flag and the canvas groups above
  bool pressed() const { return pressed_; }
  // The current draw scale of the subtree (eases towards pressedScale while pressed).
  float visualScale() const { return visualScale_; }
  void Animate(float unscaledDt);
  void OnDisable() override;

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerClick(PointerEventData& e) override;
  void Awake() override;
  ~Button() override;

 private:
  friend class UISystem;
  ui_detail::Listing listing_;
  Graphic* graphic() const;
  void ApplyTint() const;
  bool pressed_ = false;
  float visualScale_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Events and raycasters

struct RaycastResult {
  Ref<Object> gameObject;
  Ref<Graphic> graphic;
  GraphicRaycaster* module = nullptr;
  int sortingOrder = 0;
  int depth = 0;  // draw order inside the canvas; higher is on top
  Vec3 worldPosition{0};
  Vec2 screenPosition{0, 0};
};

// Finds the graphics of its canvas under a screen point, topmost first. A graphic counts when
// its object is active, it is enabled with raycastTarget set, no canvas group above it stops
// blocking, it faces the camera (ignoreReversedGraphics) and the point lies inside its rect.
class GraphicRaycaster : public Component {
 public:
  bool ignoreReversedGraphics = true;
  // Appends its hits to `results`, topmost first.
  void Raycast(const PointerEventData& e, std::vector<RaycastResult>& results) const;
  std::vector<RaycastResult> Raycast(Vec2 screenPoint) const;
  Canvas* canvas() const;
  void Awake() override;
  ~GraphicRaycaster() override;

 private:
  friend class UISystem;
  ui_detail::Listing listing_;
  // The canvas's objects in draw order (inactive ones included, each with the end of its
  // subtree), with their graphics and canvas groups, rebuilt when the tree changes.
  struct Entry {
    Object* object;
    const Canvas* nested;  // its own canvas, for an object below the raycaster's
    uint32_t end;          // one past its subtree
    uint32_t groups, groupsEnd;
    uint32_t graphics, graphicsEnd;
  };
  void Rebuild(const Canvas& canvas) const;
  mutable std::vector<Entry> entries_;
  mutable std::vector<const CanvasGroup*> groups_;
  mutable std::vector<Graphic*> graphics_;
  mutable const Canvas* builtFor_ = nullptr;
  mutable ui_detail::ListKey key_;
  // Scratch space of one raycast.
  mutable std::vector<uint32_t> blockingEnds_;
  mutable std::vector<RaycastResult> hits_;
};

// Turns the pointer into UI events once a frame (run by the UI module in the pointer-events
// step) and answers hit queries at any time. The scene needs one; the last enabled is current.
class EventSystem : public Component {
 public:
  int pixelDragThreshold = 10;

  static EventSystem* current();
  void OnEnable() override;
  void OnDisable() override;

  // Every active raycaster's hits at `e.position`, topmost first (higher sorting order first,
  // then later canvases first, then draw order).
  void RaycastAll(const PointerEventData& e, std::vector<RaycastResult>& results) const;
  std::vector<RaycastResult> RaycastAll(Vec2 screenPoint) const;
  bool IsPointerOverUI(Vec2 screenPoint) const { return !RaycastAll(screenPoint).empty(); }
  // The topmost UI object under the pointer as of this frame's events, or null.
  Object* currentUIObject() const { return data_.pointerEnter.get(); }
  const PointerEventData& pointerData() const { return data_; }

  // One frame of pointer input: press, drag, release in that order.
  void Process(const Input& input);

 private:
  void Press(Vec2 pos);
  void Move(Vec2 pos);
  void Release(Vec2 pos);
  void UpdateCurrent(Vec2 pos);
  // Raycasters in hit order and the hits of the last lookup, kept to reuse their storage.
  struct Ranked {
    const GraphicRaycaster* r;
    int order, rank;
  };
  mutable std::vector<Ranked> order_;
  std::vector<RaycastResult> hits_;
  PointerEventData data_;
  bool down_ = false;
  bool dragEligible_ = false;
  bool hovered_ = false;
  Ref<Object> clickTarget_;
};

// Walks up from `o` to the first object with an enabled component implementing H.
template <class H>
Object* FindHandler(Object* o) {
  for (; o; o = o->parent()) {
    if (!o->activeInHierarchy()) continue;
    for (auto& c : o->components())
      if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) return o;
  }
  return nullptr;
}
// Calls `f(handler)` on every enabled component of `o` implementing H; false when none.
template <class H, class F>
bool Dispatch(Object* o, F&& f) {
  if (!o) return false;
  bool any = false;
  std::vector<Ref<Component>> targets;
  for (auto& c : o->components())
    if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
  for (auto& r : targets)
    if (Component* c = r.get(); c && c->isActiveAndEnabled()) {
      f(*dynamic_cast<H*>(c));
      any = true;
    }
  return any;
}

// ---------------------------------------------------------------------------------------------
// Conversions. `camera` is the canvas's camera, or null for screen-overlay canvases.

namespace rectutil {
// The point where the screen point's ray meets the rect's plane, in the rect's local space.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Camera* camera, Vec2& localPoint);
bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Camera* camera, Vec3& worldPoint);
bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint,
                                  const Camera* camera);
// Pixels (z: distance in front of the camera). Null camera: the overlay world, x and y are
// already pixels.
Vec3 WorldToScreenPoint(const Camera* camera, Vec3 world);
}  // namespace rectutil

// The screen-pixel centre of a RectTransform's rect as its canvas shows it; nothing for an
// object without a RectTransform in a canvas.
std::optional<Vec2> UIScreenCenter(const Object* o);

// A new root "StandardCanvas": screen overlay, scaler at 750 x 1334, raycaster; also makes
// sure the scene has an event system.
Canvas* CreateSimpleStandardCanvas(Scene& scene);
EventSystem* EnsureEventSystem(Scene& scene);

// ---------------------------------------------------------------------------------------------
// The UI module

// One thing to draw, in screen pixels, in draw order (the 2D layer of the renderer).
struct UIDrawItem {
  enum class Kind { kImage, kText } kind = Kind::kImage;
  Vec2 corners[4];  // bottom-left, top-left, top-right, bottom-right
  Color color{1, 1, 1, 1};
  const SpriteInfo* sprite = nullptr;
  // Images.
  ImageType imageType = ImageType::kSimple;
  ImageFillMethod fillMethod = ImageFillMethod::kHorizontal;
  int fillOrigin = 0;
  bool fillClockwise = true;
  float fillAmount = 1;
  float borderScale = 1;  // screen pixels per sprite pixel for sliced borders
  // Texts.
  const Text* text = nullptr;
  float pixelScale = 1;  // screen pixels per canvas unit
  float alpha = 1;       // of the canvas groups above (already in `color`)
};

class UISystem : public EngineModule {
 public:
  void PointerEvents() override;
  void Animate(float dt) override;

  // Brings every canvas rect up to date with the screen.
  void Layout();
  // What the canvases draw this frame, in order: canvases by sorting order (then scene order),
  // each in hierarchy order. Skips inactive objects, disabled graphics and invisible alpha.
  std::vector<UIDrawItem> BuildDrawList();
  // Lays out and submits every canvas to `r` (images as sprite quads, texts through the
  // renderer's text layer). The render module calls it after the 3D cameras (an overlay hook),
  // so the canvases land over the scene.
  void Draw(Renderer& r);
  // Root and override-sorting canvases in draw order.
  std::vector<Canvas*> SortedCanvases() const;
  // The canvases, buttons and raycasters on active objects in scene order: what
  // Scene::FindObjectsOfType finds, from lists kept as they wake and are freed.
  std::vector<Canvas*> Canvases() const;
  std::vector<Button*> Buttons() const;
  std::vector<GraphicRaycaster*> Raycasters() const;
  // Every listed raycaster in scene order, active or not (no copy).
  const std::vector<GraphicRaycaster*>& RaycastersInOrder() const;

  UISystem() = default;
  UISystem(const UISystem&) = delete;
  UISystem& operator=(const UISystem&) = delete;
  ~UISystem() override;

 private:
  friend class Canvas;
  friend class Button;
  friend class GraphicRaycaster;
  // Components of one type, listed when they wake (enabled or not) and dropped when freed; the
  // walks skip those on inactive objects. Sorted into scene order when the scene's order or the
  // list changed since the last walk.
  template <class T>
  struct List {
    std::vector<T*> items;
    uint64_t sortedAt = 0;
    bool unsorted = false;
  };
  template <class T>
  void Track(T* c, List<T>& list) const;
  template <class T>
  static void Untrack(T* c, List<T>& list);
  template <class T>
  const std::vector<T*>& Ordered(List<T>& list) const;
  template <class T>
  std::vector<T*> Active(List<T>& list) const;
  // Lists what was in the scene before the module was added.
  void Seed() const;
  // Lays out the rects of one root canvas whose layout changed.
  static void LayoutCanvas(const Canvas& canvas);

  mutable List<Canvas> canvases_;
  mutable List<Button> buttons_;
  mutable List<GraphicRaycaster> raycasters_;
  mutable bool seeded_ = false;
};

// Registers RectTransform, Canvas, CanvasScaler, CanvasGroup, Image, Text, Button,
// GraphicRaycaster and EventSystem for templates (idempotent) and adds the UISystem.
void InstallUI(Engine& engine);

}  // namespace bd
