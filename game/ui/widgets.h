// In-level widgets that level templates put on their own UI: the off-screen tip that pins an
// emoji to the screen edge towards a character out of view, the fill bar with its percentage,
// the counter text, the level area's shrink on very narrow screens, and the pin that keeps a UI
// element over a point of the scene.
#pragma once

#include <functional>
#include <string>

#include "engine/engine.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

// Points to a target that walked out of view: while shown, a target outside the circle of
// radius 0.55 around the viewport centre pins the widget to the screen edge in its direction
// and shows the arrow `icon`, mirrored on the left half.
class TipsEmojiUi : public bd::Component {
 public:
  bd::Ref<bd::UIImage> img;  // the emoji picture
  bd::Ref<bd::Object> icon;  // the arrow, active only while pinned
  bd::Ref<bd::RectTransform> _rect;
  bool _isShow = false;
  bd::Ref<bd::Transform> target;
  bd::Ref<bd::Camera> _mainCamera;  // sees the target
  bd::Ref<bd::Camera> _uiCamera;    // the UI canvas's camera (unused by overlay canvases)
  bool _isInArea = false;           // pinned to the edge: the target is out of view
  bd::Vec3 angle{0, 0, 0};          // the icon's local rotation, Euler degrees

  void Awake() override;
  // Tracks after the behaviours have moved the target, so the tip never lags a frame.
  void LateUpdate() override;

  void BindTarget(bd::Transform* target, bd::Camera* mainCamera, bd::Camera* uiCamera);
  void SetSprite(const bd::SpriteRef& sprite);
  void Show();
  void Close();
};

// A fill bar with a percentage text.
class ProgressSlideUI : public bd::Component {
 public:
  bd::Ref<bd::UIImage> fillImg;  // drawn with a fill amount 0 … 1
  bd::Ref<bd::Text> numText;

  // Fills to `value` (0 … 1) over 0.2 s, showing "N%" at every step, then calls `callback`. A
  // new call cancels the running fill, and its callback never runs.
  void UpdateProgress(float value, std::function<void()> callback = nullptr);
};

// A counter text ("3/10").
class CollectionProgressNum : public bd::Component {
 public:
  bd::Ref<bd::Text> numText;
  void UpdateText(const std::string& value);
};

// Keeps a UI element over a point of the 3D scene as the main camera sees it, `offset` canvas
// units away, so a bubble stays by a head whatever the screen's shape. Runs after the frame's
// updates and animators, so it follows an animated bone without lag.
class ScreenPin : public bd::Component {
 public:
  bd::Ref<bd::Transform> target;
  bd::Vec2 offset{0, 0};  // canvas units
  void LateUpdate() override;
};

// Shrinks the child "ReadTran" to 0.95 on very narrow screens (iPhone X class and narrower).
class ScreenAdaptation : public bd::Component {
 public:
  void OnEnable() override;
};
