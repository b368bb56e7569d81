// Screen facts the joystick and the widgets need: screen points to canvas-anchored positions,
// the size of the canvas above an element, and the screen's aspect class.
//
// NOTE: private stand-ins for the toolkit's screen helpers (ScreenToAnchorPos, DeviceInfo); the
// formulas are the same, so callers can switch to the toolkit's once it is on main.
#pragma once

#include "engine/engine.h"
#include "engine/ui/ui.h"

namespace widget_screen {

// The anchored position (canvas units from the canvas centre) of a screen point in pixels, for
// a canvas of `canvasSize` units on a screen of `screen` pixels.
inline bd::Vec2 ScreenToAnchorPos(bd::Vec2 screenPos, bd::Vec2 canvasSize, bd::Vec2 screen) {
  return {(screenPos.x - screen.x * 0.5f) / screen.x * canvasSize.x,
          (screenPos.y - screen.y * 0.5f) / screen.y * canvasSize.y};
}

// The rect size of the nearest canvas on `o` or above it; zero without one.
inline bd::Vec2 CanvasSizeAbove(const bd::Object& o) {
  const bd::Canvas* canvas = o.GetComponentInParent<bd::Canvas>();
  if (!canvas) return {0, 0};
  auto* rect = dynamic_cast<bd::RectTransform*>(&canvas->transform());
  return rect ? rect->size() : bd::Vec2(0, 0);
}

// The screen's aspect class by height / width (single precision, as the phone reports it).
enum class DeviceType : int32_t {
  iPad = 0,
  Normal = 1,
  AndroidNarrow = 2,
  iPhoneX = 3,
  SuperNarrow = 4
};

inline DeviceType DeviceOf(bd::Vec2 screen) {
  const float r = screen.y / screen.x;
  if (r > 1.3f && r < 1.4f) return DeviceType::iPad;
  if (r > 1.7f && r < 1.8f) return DeviceType::Normal;
  if (r > 1.8f && r < 2.1f) return DeviceType::AndroidNarrow;
  if (r > 2.1f && r < 2.2f) return DeviceType::iPhoneX;
  if (r > 2.2f) return DeviceType::SuperNarrow;
  return DeviceType::Normal;
}

}  // namespace widget_screen
