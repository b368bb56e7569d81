#include "engine/ui/ui.h"

namespace bd {
namespace {

uint64_t g_structure = 1;
uint64_t g_stamps = 0;
// The parent stamp of a rect sized by its canvas from the screen (no real stamp is this big).
constexpr uint64_t kDriven = ~1ull;

uint64_t NextStamp() {
  return ++g_stamps;
}

Vec2 XY(const Vec3& v) {
  return {v.x, v.y};
}

}  // namespace

// Every rect below this one (through rect children only), parents first; this one is synced.
void RectTransform::SyncTree() const {
  for (auto& ch : object()->children())
    if (auto* rt = ComponentCast<const RectTransform>(&ch->transform())) {
      rt->SyncSelf(this);
      rt->SyncTree();
    }
}

namespace ui_detail {
uint64_t StructureVersion() {
  return g_structure;
}
StructureMark::StructureMark() {
  ++g_structure;
}
StructureMark::StructureMark(const StructureMark&) {
  ++g_structure;
}
StructureMark::~StructureMark() {
  ++g_structure;
}
ListKey CurrentListKey(const Scene* scene) {
  ListKey k;
  k.structure = g_structure;
  if (scene) {
    k.hierarchy = scene->hierarchyVersion();
    k.objects = scene->objectCount();
  }
  return k;
}
}  // namespace ui_detail

RectTransform::RectTransform(const RectTransform& o)
    : Transform(o),
      anchorMin_(o.anchorMin_),
      anchorMax_(o.anchorMax_),
      pivot_(o.pivot_),
      sizeDelta_(o.sizeDelta_) {
  // The copy takes the original's anchored position and is laid out again under whatever parent
  // it gets (its local placement is not relied on: cloning may reset it).
  o.Sync();
  anchored_ = o.anchored_;
  fromCopy_ = true;
}

const RectTransform* RectTransform::ParentRect() const {
  const Object* o = object();
  if (!o || !o->parent()) return nullptr;
  const Transform* pt = &o->parent()->transform();
  if (pt != cachedParentT_ || cachedParentAt_ != g_structure) {
    cachedParentT_ = pt;
    cachedParentRect_ = ComponentCast<const RectTransform>(const_cast<Transform*>(pt));
    cachedParentAt_ = g_structure;
  }
  return cachedParentRect_;
}

// A root canvas (overlay or camera) sizes and places its own rect from the screen.
const Canvas* RectTransform::DrivingCanvas() const {
  if (!object()) return nullptr;
  const Canvas* c = object()->GetComponent<Canvas>();
  if (!c || !c->isRootCanvas() || c->renderMode == RenderMode::kWorldSpace) return nullptr;
  return c;
}

void RectTransform::RefreshSelf(const RectTransform* p) const {
  if (const Canvas* c = DrivingCanvas()) {
    Engine* e = engine() ? engine() : Engine::Current();
    const Vec2 screen = e ? e->screenSize() : Vec2(750, 1334);
    const Vec2 s = screen / c->scaleFactor();
    if (s != size_ || layoutDirty_ || parentStamp_ != kDriven) stamp_ = NextStamp();
    size_ = s;
    parentStamp_ = kDriven;
    layoutDirty_ = false;
    return;
  }
  const uint64_t ps = p ? p->stamp_ : 0;
  if (!layoutDirty_ && ps == parentStamp_) return;
  const Vec2 s = (anchorMax_ - anchorMin_) * (p ? p->size_ : Vec2(0, 0)) + sizeDelta_;
  // Children lay out in this size and pivot: they only need to move when either changed.
  if (s != size_ || layoutDirty_ || parentStamp_ == ~0ull) stamp_ = NextStamp();
  size_ = s;
  parentStamp_ = ps;
  layoutDirty_ = false;
}

void RectTransform::Refresh() const {
  const RectTransform* p = ParentRect();
  if (p && !DrivingCanvas()) p->Refresh();
  RefreshSelf(p);
}

Vec2 RectTransform::size() const {
  Refresh();
  return size_;
}

Vec4 RectTransform::rect() const {
  Vec2 s = size();
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

Vec2 RectTransform::AnchorOffset(const RectTransform* p) const {
  if (!p) return {0, 0};
  const Vec2 ps = p->size_;
  const Vec2 pmin{-p->pivot_.x * ps.x, -p->pivot_.y * ps.y};
  Vec2 amin = pmin + anchorMin_ * ps;
  Vec2 amax = pmin + anchorMax_ * ps;
  return amin + (amax - amin) * pivot_;
}

bool RectTransform::NeedsLayout(const RectTransform* p) const {
  const Object* parentObj = object() ? object()->parent() : nullptr;
  return !synced_ || placementDirty_ || layoutDirty_ || parentObj != syncedParent_ ||
         syncedParentStamp_ != (p ? p->stamp_ : 0);
}

void RectTransform::SyncSelf(const RectTransform* p) const {
  auto* self = const_cast<RectTransform*>(this);
  const Object* parentObj = object() ? object()->parent() : nullptr;
  RefreshSelf(p);
  placementDirty_ = false;
  if (const Canvas* c = DrivingCanvas()) {
    c->DriveRootRect();
    anchored_ = XY(localPosition());
    syncedLocal_ = anchored_;
    syncedParent_ = parentObj;
    syncedOffset_ = {0, 0};
    syncedParentStamp_ = p ? p->stamp_ : 0;
    synced_ = true;
    return;
  }
  const Vec2 off = AnchorOffset(p);
  const Vec3 local = localPosition();
  const Vec2 cur = XY(local);
  if (!synced_) {
    // As loaded, the local xy holds the anchored position; a copy brought the original's.
    if (!fromCopy_) anchored_ = cur;
  } else if (parentObj != syncedParent_) {
    anchored_ = cur - off;  // re-parented: anchored in the new parent
  } else if (cur != syncedLocal_) {
    // Moved through the Transform API: read back against the layout it was placed in, so the
    // answer does not depend on when this sync runs.
    anchored_ = cur - syncedOffset_;
  }
  const Vec2 want = off + anchored_;
  if (want != cur) self->SetLocalPosition({want.x, want.y, local.z});
  syncedLocal_ = want;
  syncedParent_ = parentObj;
  syncedOffset_ = off;
  syncedParentStamp_ = p ? p->stamp_ : 0;
  synced_ = true;
  fromCopy_ = false;
}

void RectTransform::Sync() const {
  // The parent first: its placement and rect are what this one is laid out in.
  const RectTransform* p = ParentRect();
  if (p) p->Sync();
  SyncSelf(p);
}

Vec2 RectTransform::anchoredPosition() const {
  Sync();
  return anchored_;
}

void RectTransform::MoveKeepingAnchored(const std::function<void()>& change) {
  Sync();
  if (object()) SyncTree();
  change();
  layoutDirty_ = true;
  placementDirty_ = true;
  Sync();
  if (object()) SyncTree();
}

void RectTransform::SetAnchorMin(Vec2 v) {
  MoveKeepingAnchored([&] { anchorMin_ = v; });
}
void RectTransform::SetAnchorMax(Vec2 v) {
  MoveKeepingAnchored([&] { anchorMax_ = v; });
}
void RectTransform::SetAnchors(Vec2 min, Vec2 max) {
  MoveKeepingAnchored([&] {
    anchorMin_ = min;
    anchorMax_ = max;
  });
}
void RectTransform::SetPivot(Vec2 v) {
  MoveKeepingAnchored([&] { pivot_ = v; });
}
void RectTransform::SetSizeDelta(Vec2 v) {
  MoveKeepingAnchored([&] { sizeDelta_ = v; });
}
void RectTransform::SetAnchoredPosition(Vec2 v) {
  Sync();
  anchored_ = v;
  synced_ = true;
  const Vec2 off = AnchorOffset(ParentRect());
  const Vec3 local = localPosition();
  const Vec2 want = off + v;
  SetLocalPosition({want.x, want.y, local.z});
  syncedLocal_ = want;
  syncedOffset_ = off;
}

void RectTransform::SetSizeWithCurrentAnchors(bool horizontal, float s) {
  Vec2 ps{0, 0};
  if (const RectTransform* p = ParentRect()) ps = p->size();
  Vec2 d = sizeDelta_;
  if (horizontal)
    d.x = s - (anchorMax_.x - anchorMin_.x) * ps.x;
  else
    d.y = s - (anchorMax_.y - anchorMin_.y) * ps.y;
  SetSizeDelta(d);
}

void RectTransform::GetLocalCorners(Vec3 out[4]) const {
  Vec4 r = rect();
  out[0] = {r.x, r.y, 0};
  out[1] = {r.x, r.y + r.w, 0};
  out[2] = {r.x + r.z, r.y + r.w, 0};
  out[3] = {r.x + r.z, r.y, 0};
}

void RectTransform::GetWorldCorners(Vec3 out[4]) const {
  Sync();
  GetLocalCorners(out);
  for (int i = 0; i < 4; ++i) out[i] = TransformPoint(out[i]);
}

Canvas* RectTransform::canvas() const {
  return object() ? object()->GetComponentInParent<Canvas>() : nullptr;
}

Vec4 RectTransform::screenRect() const {
  Vec3 c[4];
  GetWorldCorners(c);
  const Canvas* cv = canvas();
  const Camera* cam = cv ? cv->eventCamera() : nullptr;
  Vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
  for (auto& w : c) {
    Vec2 s = XY(rectutil::WorldToScreenPoint(cam, w));
    lo = glm::min(lo, s);
    hi = glm::max(hi, s);
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

}  // namespace bd
