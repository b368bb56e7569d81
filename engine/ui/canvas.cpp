/*
 * Turns screen pixels into canvas space and back: it scales and places root canvases, resolves
 * inherited canvas and group settings, and maps screen points onto rectangles. Scale, camera and
 * render mode come from the outermost canvas, so a nested canvas follows its root. A null camera
 * stands for the overlay world, where world x and y are pixels, and the conversions share that
 * convention. Placement, scaler and safe area each remember their last inputs and skip work while
 * these are unchanged.
 */
#include <algorithm>
#include <cmath>

#include "engine/platform/platform.h"
#include "engine/ui/ui.h"

namespace bd {
namespace {

Vec2 ScreenSize() {
  Engine* e = Engine::Current();
  return e ? e->screenSize() : Vec2(750, 1334);
}

// Sets `isLine` for the overlay case, where a hit behind the origin counts too.
bool RayOf(Vec2 screenPoint, const Camera* camera, Vec3& origin, Vec3& dir, bool& isLine) {
  if (!camera) {
    // The overlay world: x and y are pixels, the view runs along +z.
    origin = {screenPoint.x, screenPoint.y, 0};
    dir = {0, 0, 1};
    isLine = true;
    return true;
  }
  Ray r = camera->desc().ScreenPointToRay(screenPoint, ScreenSize());
  origin = r.origin;
  dir = r.direction;
  isLine = false;
  return true;
}

}  // namespace

// --- Canvas ----------------------------------------------------------------------------------

bool Canvas::isRootCanvas() const {
  for (Object* p = object()->parent(); p; p = p->parent())
    if (p->GetComponent<Canvas>()) return false;
  return true;
}

Canvas* Canvas::rootCanvas() const {
  Canvas* root = const_cast<Canvas*>(this);
  for (Object* p = object()->parent(); p; p = p->parent())
    if (Canvas* c = p->GetComponent<Canvas>()) root = c;
  return root;
}

float Canvas::scaleFactor() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode == RenderMode::kWorldSpace) return 1;
  const CanvasScaler* s = root->object()->GetComponent<CanvasScaler>();
  if (!s || !s->enabled()) return 1;
  return s->ComputeScaleFactor(ScreenSize());
}

// Null means either an overlay root or a root without a camera; the conversions then treat world x
// and y as pixels.
const Camera* Canvas::eventCamera() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode == RenderMode::kScreenOverlay) return nullptr;
  return root->worldCamera.get();
}

// Climbs to the nearest ancestor canvas and asks it in turn, ending at one that overrides sorting
// or at the root.
int Canvas::effectiveSortingOrder() const {
  if (overrideSorting || isRootCanvas()) return sortingOrder;
  for (Object* p = object()->parent(); p; p = p->parent())
    if (Canvas* c = p->GetComponent<Canvas>()) return c->effectiveSortingOrder();
  return sortingOrder;
}

void Canvas::DriveRootRect() const {
  Transform& t = object()->transform();
  const Vec2 screen = ScreenSize();
  const float s = scaleFactor();
  // An overlay root on its own is placed by the screen and scale alone: nothing to do while
  // they and its transform are as it last left them.
  const bool memo = !t.parent() && (renderMode == RenderMode::kScreenOverlay || !worldCamera.get());
  const Vec3 key{screen.x, screen.y, s};
  if (memo && drivenFor_ == key && drivenMode_ == renderMode && drivenVersion_ == t.worldVersion())
    return;
  // With overlay pixels as world units, the middle of the screen is the canvas position: 750 x
  // 1334 gives (375, 667, 0).
  Vec3 pos{screen.x * 0.5f, screen.y * 0.5f, 0};
  Quat rot{1, 0, 0, 0};
  Vec3 scale{s, s, s};
  if (renderMode == RenderMode::kScreenCamera) {
    if (const Camera* camera = worldCamera.get()) {
      const CameraDesc cam = camera->desc();
      // Fills the camera's view at planeDistance: one screen pixel spans this many metres there.
      const Vec4 px = cam.PixelRect(screen);
      // The view's height at that distance, divided by its height in pixels: distance 100, a 90
      // degree view and 1000 pixels give 0.2.
      const float metresPerPixel =
          2 * planeDistance * std::tan(cam.fieldOfView * 0.5f * math::kDeg2Rad) / px.w;
      pos = cam.position + cam.forward() * planeDistance;
      rot = cam.rotation;
      scale = Vec3(metresPerPixel * s);
    }
  }
  // World placement: a root canvas may still sit under plain scene objects.
  if (const Transform* p = t.parent()) {
    const Vec3 ps = p->lossyScale();
    // The scale is written as a local one, so the parent's is divided out: 2 under a parent of 4
    // becomes 0.5. A zero parent axis leaves the value undivided, which avoids infinities.
    auto d = [](float a, float b) { return b == 0 ? a : a / b; };
    scale = {d(scale.x, ps.x), d(scale.y, ps.y), d(scale.z, ps.z)};
  }
  if (glm::distance(t.position(), pos) > 1e-4f) t.SetPosition(pos);
  // The absolute value is needed because q and -q are the same rotation.
  if (std::abs(glm::dot(t.rotation(), rot)) < 1 - 1e-6f) t.SetRotation(rot);
  if (t.localScale() != scale) t.SetLocalScale(scale);
  drivenFor_ = memo ? key : Vec3(-1, -1, -1);
  drivenMode_ = renderMode;
  // Read after the writes above, so that this function's own changes don't count as someone else
  // moving the transform.
  drivenVersion_ = t.worldVersion();
}

float CanvasScaler::ComputeScaleFactor(Vec2 screen) const {
  if (uiScaleMode == ScaleMode::kConstantPixelSize) return scaleFactor;
  Memo& m = memo_;
  // Every input that Compute reads must be part of this key, or a change to it would return the
  // old result.
  if (m.screen == screen && m.reference == referenceResolution && m.mode == uiScaleMode &&
      m.match == matchWidthOrHeight)
    return m.result;
  m.screen = screen;
  m.reference = referenceResolution;
  m.mode = uiScaleMode;
  m.match = matchWidthOrHeight;
  m.result = Compute(screen);
  return m.result;
}

float CanvasScaler::Compute(Vec2 screen) const {
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
    return 1;
  // Blended in log space so that matching halfway treats doubling and halving alike.
  const float lw = std::log2(screen.x / referenceResolution.x);
  const float lh = std::log2(screen.y / referenceResolution.y);
  const float m = math::Clamp01(matchWidthOrHeight);
  // Match 0 follows the width, 1 the height. Twice the reference width and half its height give
  // logs 1 and -1; at 0.5 they cancel to a scale of 1.
  return std::exp2(lw + (lh - lw) * m);
}

// Walks from the object to the top, multiplying alphas (0.5 inside 0.5 gives 0.25); one group that
// turns a flag off turns it off for everything below. Disabled groups are skipped, along with
// their ignoreParentGroups.
GroupState EffectiveGroupState(const Object& o) {
  GroupState s;
  for (const Object* p = &o; p; p = p->parent()) {
    bool stop = false;
    for (auto& c : p->components()) {
      auto* g = ComponentCast<const CanvasGroup>(c.get());
      if (!g || !g->enabled()) continue;
      s.alpha *= g->alpha;
      s.interactable = s.interactable && g->interactable;
      s.blocksRaycasts = s.blocksRaycasts && g->blocksRaycasts;
      stop = stop || g->ignoreParentGroups;
    }
    // Checked after the whole component list, so other groups on the same object still count.
    if (stop) break;
  }
  return s;
}

// --- conversions -----------------------------------------------------------------------------

namespace rectutil {

// Intersects with the rectangle's endless plane, so a hit may lie outside its edges. On false
// `worldPoint` is left unwritten.
bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Camera* camera, Vec3& worldPoint) {
  Vec3 origin, dir;
  bool isLine = false;
  if (!RayOf(screenPoint, camera, origin, dir, isLine)) return false;
  rect.Sync();
  const Vec3 normal = rect.rotation() * Vec3(0, 0, 1);
  const float denom = glm::dot(dir, normal);
  // The view runs along the plane, so there is no single hit and the division would blow up.
  if (std::abs(denom) < 1e-6f) return false;
  const float t = glm::dot(rect.position() - origin, normal) / denom;
  if (!isLine && t < 0) return false;
  worldPoint = origin + dir * t;
  return true;
}

bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Camera* camera, Vec2& localPoint) {
  Vec3 w;
  if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, w)) return false;
  const Vec3 l = rect.InverseTransformPoint(w);
  localPoint = {l.x, l.y};
  return true;
}

bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint,
                                  const Camera* camera) {
  Vec2 p;
  if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, p)) return false;
  const Vec4 r = rect.rect();
  // All four edges are inclusive, so a point on an edge shared by two rectangles is in both.
  return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.z && p.y <= r.y + r.w;
}

Vec3 WorldToScreenPoint(const Camera* camera, Vec3 world) {
  if (!camera) return {world.x, world.y, 0};
  return camera->desc().WorldToScreenPoint(world, ScreenSize());
}

}  // namespace rectutil

std::optional<Vec2> UIScreenCenter(const Object* o) {
  if (!o) return std::nullopt;
  auto* rt = ComponentCast<const RectTransform>(&o->transform());
  if (!rt) return std::nullopt;
  const Canvas* c = rt->canvas();
  if (!c) return std::nullopt;
  rt->Sync();
  const Vec4 r = rt->rect();
  // The middle of the rect, not the transform's origin: a rect starting at x 0 and 200 wide gives
  // local x 100.
  const Vec3 w = rt->TransformPoint({r.x + r.z * 0.5f, r.y + r.w * 0.5f, 0});
  const Vec3 s = rectutil::WorldToScreenPoint(c->eventCamera(), w);
  return Vec2(s.x, s.y);
}

EventSystem* EnsureEventSystem(Scene& scene) {
  if (EventSystem* es = scene.FindObjectOfType<EventSystem>()) return es;
  return scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
}

Canvas* CreateSimpleStandardCanvas(Scene& scene) {
  Object* o = scene.CreateObject("StandardCanvas");
  o->AddComponent<RectTransform>();
  Canvas* c = o->AddComponent<Canvas>();
  o->AddComponent<CanvasScaler>();
  o->AddComponent<GraphicRaycaster>();
  EnsureEventSystem(scene);
  return c;
}

}  // namespace bd

namespace bd {

void SafeArea::Apply() {
  auto* rect = ComponentCast<RectTransform>(&transform());
  if (!rect) return;
  const Canvas* canvas = rect->canvas();
  const float scale = canvas ? canvas->scaleFactor() : 1;
  // Written as a negation so that NaN is turned away along with zero and negative scales.
  if (!(scale > 0)) return;
  const SafeAreaInsets& px = Device().safeArea;
  const Vec4 in = Vec4(std::max(px.top, 0), std::max(px.bottom, 0), std::max(px.left, 0),
                       std::max(px.right, 0)) /
                  scale;
  // Insets are compared after scaling, so a new canvas scale triggers a new layout as well.
  if (in == applied_) return;
  applied_ = in;
  rect->SetAnchors({0, 0}, {1, 1});
  rect->SetPivot({0.5f, 0.5f});
  // With stretched anchors the size delta is the parent's size change. Top 88 and bottom 68 pixels
  // at scale 2 become 44 and 34: the height shrinks by 78 and the centre moves by -5, leaving
  // exactly 44 above and 34 below.
  rect->SetSizeDelta({-(in.z + in.w), -(in.x + in.y)});
  rect->SetAnchoredPosition({(in.z - in.w) * 0.5f, (in.y - in.x) * 0.5f});
}

}  // namespace bd
