/*
 * Supplies what images and buttons need on top of layout: hit tests against the rect, the area a
 * sprite is drawn in, and a button's look and click. Pointer handlers set pressed_, Animate eases
 * the scale toward the matching target, and state changes end in ApplyTint, which writes the
 * colour to the graphic.
 */
#include <cmath>

#include "engine/ui/ui.h"

namespace bd {

// --- Graphic ---------------------------------------------------------------------------------

RectTransform* Graphic::rectTransform() const {
  return object() ? ComponentCast<RectTransform>(&object()->transform()) : nullptr;
}

Canvas* Graphic::canvas() const {
  return object() ? object()->GetComponentInParent<Canvas>() : nullptr;
}

bool Graphic::HitTest(Vec2 screenPoint, const Camera* camera) const {
  const RectTransform* rt = rectTransform();
  return rt && rectutil::RectangleContainsScreenPoint(*rt, screenPoint, camera);
}

// --- UIImage ---------------------------------------------------------------------------------

void UIImage::SetNativeSize() {
  const SpriteInfo* info = sprite.info();
  RectTransform* rt = rectTransform();
  if (!info || !rt) return;
  rt->SetSizeDelta(info->size);
  // With both anchors equal the parent's size no longer adds to the rect, so the size is exactly
  // sizeDelta.
  rt->SetAnchors(rt->anchorMin(), rt->anchorMin());
}

Vec4 UIImage::drawRect() const {
  const RectTransform* rt = rectTransform();
  if (!rt) return {0, 0, 0, 0};
  Vec4 r = rt->rect();
  const SpriteInfo* info = sprite.info();
  if (!preserveAspect || !info || info->size.x <= 0 || info->size.y <= 0 || r.z <= 0 || r.w <= 0)
    return r;
  // Shrinks one side to the sprite's aspect, keeping the pivot where it was.
  const float spriteAspect = info->size.x / info->size.y;
  const float rectAspect = r.z / r.w;
  const Vec2 pivot = rt->pivot();
  // For a 100x50 sprite in a 200x200 rect with a centred pivot, the height becomes 100 and y moves
  // from -100 to -50.
  if (spriteAspect > rectAspect) {
    const float h = r.z / spriteAspect;
    r.y += (r.w - h) * pivot.y;
    r.w = h;
  } else {
    const float w = r.w * spriteAspect;
    r.x += (r.z - w) * pivot.x;
    r.z = w;
  }
  return r;
}

// --- Button ----------------------------------------------------------------------------------

void UIEvent::Invoke() const {
  // A copy, so listeners added or removed by a listener take effect next time.
  const std::vector<Fn> fns = fns_;
  for (const Fn& f : fns)
    if (f) f();
}

// The click listeners, pressed state and current scale are not copied; a copy starts with their
// defaults.
Button::Button(const Button& o)
    : Component(o),
      interactable(o.interactable),
      targetGraphic(o.targetGraphic),
      normalColor(o.normalColor),
      pressedColor(o.pressedColor),
      disabledColor(o.disabledColor),
      pressedScale(o.pressedScale) {}

Graphic* Button::graphic() const {
  if (Graphic* g = targetGraphic.get()) return g;
  return object() ? object()->GetComponent<Graphic>() : nullptr;
}

bool Button::IsInteractable() const {
  return interactable && object() && EffectiveGroupState(*object()).interactable;
}

void Button::ApplyTint() const {
  if (Graphic* g = graphic())
    g->tint = !IsInteractable() ? disabledColor : pressed_ ? pressedColor : normalColor;
}

void Button::Animate(float dt) {
  // A button that stops being interactable while held lets go here, without waiting for the
  // pointer-up.
  if (pressed_ && !IsInteractable()) pressed_ = false;
  const float target = pressed_ ? pressedScale : 1.0f;
  // Eases in about 0.1 s: a quick squeeze on press and a spring back on release.
  const float k = 1 - std::exp(-dt * 30);
  visualScale_ += (target - visualScale_) * k;
  // The easing only approaches its target, so the last thousandth is snapped.
  if (std::abs(visualScale_ - target) < 1e-3f) visualScale_ = target;
  ApplyTint();
}

void Button::OnDisable() {
  pressed_ = false;
  visualScale_ = 1;
  ApplyTint();
}

void Button::OnPointerDown(PointerEventData&) {
  if (!IsInteractable()) return;
  pressed_ = true;
  ApplyTint();
}

void Button::OnPointerUp(PointerEventData&) {
  pressed_ = false;
  ApplyTint();
}

void Button::OnPointerClick(PointerEventData&) {
  // Checked again because the state may have changed since the press.
  if (!isActiveAndEnabled() || !IsInteractable()) return;
  onClick.Invoke();
}

}  // namespace bd
