// Stateless helpers for the input, UI and level code: screen ↔ world ↔ canvas-anchored
// conversions, a fallback canvas, curve and mapping formulas, cached device facts (TobrinToolkit),
// the arc path for throws and jumps (PathUitils), the screen's aspect class (DeviceInfo) and five
// easing formulas (Easing).
//
// Screen positions are pixels with the origin at the bottom left; anchored positions are canvas
// units measured from the canvas centre. The screen is the live engine's screen (the device's
// when no engine runs).
// Depends on engine/render (cameras), engine/ui (canvases) and engine/platform (device facts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/math/math.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

class TobrinToolkit {
 public:
  // The device's system language, read once.
  static const std::string& Language();
  // Screen height ÷ width, read once.
  static float Ratio();
  // The size of the first canvas's rectangle in canvas units, asked of the scene until a canvas
  // at least 10 units wide answers; (0, 0) while there is none.
  static bd::Vec2 CanvasSize();
  // A new root "StandardCanvas": screen overlay, scaling from 750 × 1334, with a raycaster.
  static bd::Canvas* CreateSimpleStandardCanvas();

  // The anchored position (anchors at the canvas centre) of a screen point: the screen centre is
  // (0, 0) and the edges are ±canvasSize / 2. Without `canvasSize`, CanvasSize() is used.
  static bd::Vec2 ScreenToAnchorPos(bd::Vec2 screenPos,
                                    std::optional<bd::Vec2> canvasSize = std::nullopt);
  // The anchored position of a world point seen by `mainCamera` (the main camera when null).
  static bd::Vec2 WorldToAnchorPos(bd::Vec3 worldPos, const bd::Camera* mainCamera = nullptr,
                                   std::optional<bd::Vec2> canvasSize = std::nullopt);
  // The world point under the pointer, `offsetZ` in front of the camera.
  static bd::Vec3 GetMouseWorldPoint(float offsetZ, const bd::Camera* mainCamera = nullptr);

  // (1 − t)² · start + 2t(1 − t) · center + t² · end.
  static bd::Vec3 GetBezierPos(float t, bd::Vec3 start, bd::Vec3 center, bd::Vec3 end);
  // The 0-based template index for a 1-based level number: every level once, then a loop over
  // those from `loopStartIndex` on. A list with nothing to loop over keeps its last level.
  static int GetCurrentLevelIndex(int levelNumber, int levelLength, int loopStartIndex);
  // Degrees above 180 become negative: 270 → −90; 180 stays 180.
  static float FormatAngle(float value);
  // `originValue` clamped to originInterval (x … y), mapped linearly onto targetInterval.
  static float GetFloatMapping(bd::Vec2 originInterval, bd::Vec2 targetInterval, float originValue);
  // Appends the full path of every file in the directory (by name), then recurses into each
  // subdirectory (by name). A missing directory appends nothing.
  static void GetAllFilePath(const std::string& directoryPath, std::vector<std::string>& paths);

 private:
  friend struct TobrinToolkitCaches;  // tests reset the caches between cases
  static inline std::string _language;
  static inline bool _firstGetLanguage = true;
  static inline float _ratio = 0;
  static inline bool _firstGetRatio = true;
  static inline bd::Vec2 _canvasSize{0, 0};
};

namespace Velk_UI::Scripts::Utils {

class PathUitils {
 public:
  // `resolution` points on the quadratic arc from startPoint to endPoint whose control point is
  // raised by `height` (so the top is height / 2 above the midpoint): the start is left out and
  // the last point is endPoint. A resolution of 0 or less gives no points.
  static std::vector<bd::Vec3> GetPath(bd::Vec3 startPoint, bd::Vec3 endPoint, float height,
                                       int resolution);
  static bd::Vec3 GetBezierPoint(float t, bd::Vec3 start, bd::Vec3 center, bd::Vec3 end);
};

}  // namespace Velk_UI::Scripts::Utils

class DeviceInfo {
 public:
  enum class DeviceType : int32_t {
    iPad = 0,
    Normal = 1,
    AndroidNarrow = 2,
    iPhoneX = 3,
    SuperNarrow = 4,
  };
  // The class of the screen's height ÷ width; the exact bounds 1.8, 2.1 and 2.2 are Normal.
  static DeviceType CurrentDevice();
};

class Easing {
 public:
  static float EaseInSine(float t);
  static float EaseOutSine(float t);
  static float EaseInOutSine(float t);
  static float EaseInQuad(float t);
  static float EaseOutQuad(float t);
};
