#include "engine/ui/ui.h"

namespace bd {
namespace {

const RectTransform* ParentRect(const Transform& t) {
  return dynamic_cast<const RectTransform*>(t.parent());
}

Vec2 XY(const Vec3& v) {
  return {v.x, v.y};
}

// A root canvas (overlay or camera) sizes and places its own rect from the screen.
const Canvas* DrivingCanvas(const RectTransform& rt) {
  if (!rt.object()) return nullptr;
  const Canvas* c = rt.object()->GetComponent<Canvas>();
  if (!c || !c->isRootCanvas() || c->renderMode == RenderMode::kWorldSpace) return nullptr;
  return c;
}

void SyncTree(const Object& o) {
  for (auto& ch : o.children())
    if (auto* rt = dynamic_cast<const RectTransform*>(&ch->transform())) {
      rt->Sync();
      SyncTree(*ch);
    }
}

}  // namespace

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

Vec2 RectTransform::size() const {
  if (const Canvas* c = DrivingCanvas(*this)) {
    Engine* e = engine() ? engine() : Engine::Current();
    Vec2 screen = e ? e->screenSize() : Vec2(750, 1334);
    return screen / c->scaleFactor();
  }
  Vec2 ps{0, 0};
  if (const RectTransform* p = ParentRect(*this)) ps = p->size();
  return (anchorMax_ - anchorMin_) * ps + sizeDelta_;
}

Vec4 RectTransform::rect() const {
  Vec2 s = size();
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

Vec2 RectTransform::AnchorOffset() const {
  const RectTransform* p = ParentRect(*this);
  if (!p) return {0, 0};
  Vec4 pr = p->rect();
  Vec2 pmin{pr.x, pr.y}, ps{pr.z, pr.w};
  Vec2 amin = pmin + anchorMin_ * ps;
  Vec2 amax = pmin + anchorMax_ * ps;
  return amin + (amax - amin) * pivot_;
}

void RectTransform::Sync() const {
  auto* self = const_cast<RectTransform*>(this);
  // The parent first: its placement and rect are what this one is laid out in.
  if (const RectTransform* p = ParentRect(*this)) p->Sync();
  if (const Canvas* c = DrivingCanvas(*this)) {
    c->DriveRootRect();
    anchored_ = XY(localPosition());
    syncedLocal_ = anchored_;
    syncedParent_ = object() ? object()->parent() : nullptr;
    synced_ = true;
    return;
  }
  const Object* parentObj = object() ? object()->parent() : nullptr;
  const Vec2 off = AnchorOffset();
  const Vec3 local = localPosition();
  const Vec2 cur = XY(local);
  if (!synced_) {
    // As loaded, the local xy holds the anchored position; a copy brought the original's.
    if (!fromCopy_) anchored_ = cur;
  } else if (cur != syncedLocal_ || parentObj != syncedParent_) {
    anchored_ = cur - off;  // moved through the Transform API or re-parented
  }
  const Vec2 want = off + anchored_;
  if (want != cur) self->SetLocalPosition({want.x, want.y, local.z});
  syncedLocal_ = want;
  syncedParent_ = parentObj;
  synced_ = true;
  fromCopy_ = false;
}

Vec2 RectTransform::anchoredPosition() const {
  Sync();
  return anchored_;
}

void RectTransform::MoveKeepingAnchored(const std::function<void()>& change) {
  Sync();
  if (object()) SyncTree(*object());
  change();
  Sync();
  if (object()) SyncTree(*object());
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
  const Vec2 off = AnchorOffset();
  const Vec3 local = localPosition();
  const Vec2 want = off + v;
  SetLocalPosition({want.x, want.y, local.z});
  syncedLocal_ = want;
}

void RectTransform::SetSizeWithCurrentAnchors(bool horizontal, float s) {
  Vec2 ps{0, 0};
  if (const RectTransform* p = ParentRect(*this)) ps = p->size();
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
