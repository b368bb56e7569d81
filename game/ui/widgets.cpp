/*
 * Keeps in-level widgets in step with the scene and with the values the level reports. The two
 * widgets that follow a scene target do so in LateUpdate: they project the target through a
 * camera, turn the screen point into a world point on the parent's rect, and move there. The
 * others change only when called or enabled. References to other objects are tested before use, so
 * a widget with an unset one skips that step.
 */
#include "game/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "game/toolkit/tobrin_toolkit.h"

// --- TipsEmojiUi -----------------------------------------------------------------------------

void TipsEmojiUi::Awake() {
  _rect = bd::Ref<bd::RectTransform>(dynamic_cast<bd::RectTransform*>(&transform()));
}

// The target and main camera must be set for LateUpdate to do anything; the UI camera may be null.
void TipsEmojiUi::BindTarget(bd::Transform* t, bd::Camera* mainCamera, bd::Camera* uiCamera) {
  target = bd::Ref<bd::Transform>(t);
  _mainCamera = bd::Ref<bd::Camera>(mainCamera);
  _uiCamera = bd::Ref<bd::Camera>(uiCamera);
  object()->SetActive(false);
  if (bd::Object* i = icon.get()) i->SetActive(false);
}

void TipsEmojiUi::SetSprite(const bd::SpriteRef& sprite) {
  if (bd::UIImage* i = img.get()) i->SetSprite(sprite);
}

void TipsEmojiUi::Show() {
  if (_isShow) return;
  _isShow = true;
  object()->SetActive(true);
}

void TipsEmojiUi::Close() {
  if (!_isShow) return;
  _isShow = false;
  object()->SetActive(false);
}

void TipsEmojiUi::LateUpdate() {
  bd::Transform* t = target.get();
  bd::Camera* cam = _mainCamera.get();
  if (!_isShow || !t || !cam) return;
  const bd::Vec3 v = cam->WorldToViewportPoint(t->position());
  // The middle of a side lies 0.5 from the centre and a corner about 0.71, so a target is pinned
  // 0.05 past a side but already before it reaches a corner. At (1.4, 0.5) the distance is 0.9,
  // and the clamp below gives (0.99, 0.5).
  if (glm::length(bd::Vec2(v.x, v.y) - bd::Vec2(0.5f, 0.5f)) > 0.55f) {
    const bd::Vec2 c{std::clamp(v.x, 0.01f, 0.99f), std::clamp(v.y, 0.01f, 0.99f)};
    const bd::Vec3 own = transform().localEulerAngles();
    angle = {own.x, c.x > 0.5f ? 0.0f : 180.0f, own.z};
    // The viewport point through the UI camera; without one, the whole screen is the viewport.
    bd::Camera* ui = _uiCamera.get();
    const bd::Vec2 screen = engine()->screenSize();
    const bd::Vec2 point = ui ? bd::Vec2(ui->ViewportToScreenPoint({c.x, c.y, 0}))
                              : bd::Vec2(c.x * screen.x, c.y * screen.y);
    // NOTE: an overlay canvas lives in screen pixels, so it projects without a camera even when
    // the level hands over the UI camera; camera canvases project through it.
    const bd::Canvas* canvas = _rect ? _rect->canvas() : nullptr;
    const bd::Camera* projector =
        canvas && canvas->rootCanvas()->renderMode == bd::RenderMode::kScreenOverlay ? nullptr : ui;
    auto* parentRect = dynamic_cast<bd::RectTransform*>(transform().parent());
    bd::Vec3 world;
    // If the parent has no rect or the point misses its plane, the place and the pinned flag stay
    // as the last frame left them.
    if (parentRect &&
        bd::rectutil::ScreenPointToWorldPointInRectangle(*parentRect, point, projector, world)) {
      transform().SetPosition(world);
      _isInArea = true;
    }
  } else {
    _isInArea = false;
  }
  // Runs in both branches, so the arrow also goes away once the target is back inside the circle.
  if (bd::Object* i = icon.get()) {
    i->SetActive(_isInArea);
    i->transform().SetLocalEulerAngles(angle);
  }
}

// --- ProgressSlideUI -------------------------------------------------------------------------

void ProgressSlideUI::UpdateProgress(float value, std::function<void()> callback) {
  bd::UIImage* fill = fillImg.get();
  // Without a fill image nothing starts, and the callback is not called either.
  if (!fill) return;
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  tweens.Kill(*fill);
  // Worked out once from the target and cut, not rounded: 0.999 gives "99%". The text therefore
  // shows the final percentage from the first update, while the bar is still moving.
  const std::string shown = std::to_string(static_cast<int>(value * 100)) + "%";
  bd::Ref<bd::Text> text = numText;
  bd::TweenHandle tween = tweens.FillAmount(
      *fill, [fill] { return fill->fillAmount; }, [fill](float v) { fill->SetFillAmount(v); },
      value, 0.2f);
  tween.OnUpdate([text, shown] {
    if (bd::Text* t = text.get()) t->SetText(shown);
  });
  if (callback) tween.OnComplete(std::move(callback));
}

// --- CollectionProgressNum -------------------------------------------------------------------

void CollectionProgressNum::UpdateText(const std::string& value) {
  if (bd::Text* t = numText.get()) t->SetText(value);
}

// --- ScreenAdaptation ------------------------------------------------------------------------

void ScreenAdaptation::OnEnable() {
  using DeviceType = DeviceInfo::DeviceType;
  const DeviceType d = DeviceInfo::CurrentDevice();
  if (d != DeviceType::SuperNarrow && d != DeviceType::iPhoneX) return;
  // The scale is set, not multiplied, so enabling again leaves 0.95 and does not shrink further.
  if (bd::Object* read = object()->Find("ReadTran"))
    read->transform().SetLocalScale({0.95f, 0.95f, 0.95f});
}

// --- ScreenPin -------------------------------------------------------------------------------

void ScreenPin::LateUpdate() {
  bd::Camera* cam = bd::Camera::main();
  if (!cam || !target) return;
  const bd::Vec3 sp = cam->WorldToScreenPoint(target->position());
  if (sp.z <= 0) return;  // behind the camera: keep the last place
  auto* parentRect = dynamic_cast<bd::RectTransform*>(transform().parent());
  const bd::Canvas* canvas = parentRect ? parentRect->canvas() : nullptr;
  if (!canvas) return;
  const bd::Canvas* root = canvas->rootCanvas();
  const bd::Camera* projector =
      root->renderMode == bd::RenderMode::kScreenOverlay ? nullptr : root->worldCamera.get();
  // The offset is in canvas units and the projected point in pixels: at a scale factor of 0.5, an
  // offset of 40 moves the point 20 pixels.
  const bd::Vec2 screen = bd::Vec2(sp) + offset * canvas->scaleFactor();
  bd::Vec3 world;
  if (bd::rectutil::ScreenPointToWorldPointInRectangle(*parentRect, screen, projector, world))
    transform().SetPosition(world);
}
