/*
 * Converts positions between screen, world and canvas, and supplies the formulas for curves, level
 * order, value mapping, screen shape and easing. World points first become pixels through a
 * camera, then pass through ScreenToAnchorPos, which falls back on CanvasSize when the caller
 * gives no size. Language, height-to-width ratio and canvas size sit in static members shared by
 * all callers and keep the first usable answer; the other results are worked out anew on each
 * call.
 */
#include "game/toolkit/tobrin_toolkit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"

namespace {

// The screen the game draws on: the live engine's, else the device's.
bd::Vec2 ScreenSize() {
  if (bd::Engine* e = bd::Engine::Current()) return e->screenSize();
  const bd::DeviceInfo& d = bd::Device();
  return {float(d.screenWidth), float(d.screenHeight)};
}

const bd::Camera* OrMain(const bd::Camera* camera) {
  return camera ? camera : bd::Camera::main();
}

}  // namespace

const std::string& TobrinToolkit::Language() {
  if (_firstGetLanguage) {
    _language = bd::Device().language;
    _firstGetLanguage = false;
  }
  return _language;
}

// The first answer is kept for good, so a later change of screen size does not show here, whereas
// DeviceInfo::CurrentDevice measures again on each call.
float TobrinToolkit::Ratio() {
  if (_firstGetRatio) {
    const bd::Vec2 s = ScreenSize();
    _ratio = s.y / s.x;
    _firstGetRatio = false;
  }
  return _ratio;
}

bd::Vec2 TobrinToolkit::CanvasSize() {
  // A width under 10 counts as not known yet, so the scene is searched again on each call until a
  // canvas is found. After that the stored size is returned even if the canvas is resized or
  // replaced.
  if (_canvasSize.x < 10) {
    bd::Engine* e = bd::Engine::Current();
    bd::Canvas* canvas = e ? e->scene().FindObjectOfType<bd::Canvas>() : nullptr;
    if (canvas) {
      // A canvas made this frame has not been laid out yet; size it for the screen first.
      if (canvas->isRootCanvas()) canvas->DriveRootRect();
      if (auto* rect = dynamic_cast<bd::RectTransform*>(&canvas->object()->transform()))
        _canvasSize = rect->size();
    }
  }
  return _canvasSize;
}

bd::Canvas* TobrinToolkit::CreateSimpleStandardCanvas() {
  bd::Engine* e = bd::Engine::Current();
  return e ? bd::CreateSimpleStandardCanvas(e->scene()) : nullptr;
}

bd::Vec2 TobrinToolkit::ScreenToAnchorPos(bd::Vec2 screenPos, std::optional<bd::Vec2> canvasSize) {
  const bd::Vec2 screen = ScreenSize();
  const bd::Vec2 s = canvasSize ? *canvasSize : CanvasSize();
  // Each axis becomes a signed share of the screen, then is scaled to the canvas. On a 1500 × 2668
  // screen with a 750 × 1334 canvas, pixel (1125, 667) gives (187.5, −333.5).
  return {(screenPos.x - screen.x * 0.5f) / screen.x * s.x,
          (screenPos.y - screen.y * 0.5f) / screen.y * s.y};
}

bd::Vec2 TobrinToolkit::WorldToAnchorPos(bd::Vec3 worldPos, const bd::Camera* mainCamera,
                                         std::optional<bd::Vec2> canvasSize) {
  const bd::Camera* camera = OrMain(mainCamera);
  // Without a camera the result is the canvas centre, which a caller cannot tell from a point
  // really seen there.
  if (!camera) return {0, 0};
  const bd::Vec3 p = camera->WorldToScreenPoint(worldPos);
  return ScreenToAnchorPos({p.x, p.y}, canvasSize);
}

bd::Vec3 TobrinToolkit::GetMouseWorldPoint(float offsetZ, const bd::Camera* mainCamera) {
  const bd::Camera* camera = OrMain(mainCamera);
  bd::Engine* e = bd::Engine::Current();
  if (!camera || !e) return {0, 0, 0};
  const bd::Vec2 pointer = e->input().mousePosition();
  return camera->ScreenToWorldPoint({pointer.x, pointer.y, offsetZ});
}

bd::Vec3 TobrinToolkit::GetBezierPos(float t, bd::Vec3 start, bd::Vec3 center, bd::Vec3 end) {
  const float u = 1 - t;
  // The weights add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25, so the curve is drawn towards
  // center without reaching it. t is not clamped.
  return u * u * start + 2 * t * u * center + t * t * end;
}

int TobrinToolkit::GetCurrentLevelIndex(int levelNumber, int levelLength, int loopStartIndex) {
  if (levelLength <= 0) return 0;
  if (levelNumber > levelLength) {
    // With 10 levels and a loop start of 3 the loop is 7 long: level 11 gives index 3, level 17
    // gives 9 and level 18 gives 3 again.
    const int loop = levelLength - loopStartIndex;
    if (loop <= 0) return levelLength - 1;
    return loopStartIndex + (levelNumber - levelLength - 1) % loop;
  }
  return (levelNumber - 1) % levelLength;
}

float TobrinToolkit::FormatAngle(float value) {
  // At most one turn is taken off, so the input should lie within 0 to 360; 350 becomes −10.
  return value > 180 ? value - 360 : value;
}

float TobrinToolkit::GetFloatMapping(bd::Vec2 originInterval, bd::Vec2 targetInterval,
                                     float originValue) {
  // The interval may run downwards, but std::clamp needs its bounds in order. The mapping below
  // keeps the given direction: 3 in (10, 0) onto (0, 100) gives 70.
  const float lo = std::min(originInterval.x, originInterval.y);
  const float hi = std::max(originInterval.x, originInterval.y);
  const float v = std::clamp(originValue, lo, hi);
  return targetInterval.x + (targetInterval.y - targetInterval.x) /
                                (originInterval.y - originInterval.x) * (v - originInterval.x);
}

void TobrinToolkit::GetAllFilePath(const std::string& directoryPath,
                                   std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  // With the error code, a directory that cannot be opened yields an empty loop instead of an
  // exception.
  std::error_code ec;
  std::vector<fs::path> files, dirs;
  for (const fs::directory_entry& entry : fs::directory_iterator(directoryPath, ec)) {
    if (entry.is_directory(ec))
      dirs.push_back(entry.path());
    else
      files.push_back(entry.path());
  }
  // The file system lists in no fixed order; by name keeps runs alike.
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const fs::path& f : files) paths.push_back(f.string());
  for (const fs::path& d : dirs) GetAllFilePath(d.string(), paths);
}

namespace Velk_UI::Scripts::Utils {

std::vector<bd::Vec3> PathUitils::GetPath(bd::Vec3 startPoint, bd::Vec3 endPoint, float height,
                                          int resolution) {
  std::vector<bd::Vec3> path;
  if (resolution <= 0) return path;
  // From (0, 0, 0) to (4, 0, 0) with height 2 the control point is (2, 2, 0); a resolution of 2
  // then gives (2, 1, 0) and (4, 0, 0).
  const bd::Vec3 control = (startPoint + endPoint) * 0.5f + bd::Vec3(0, 1, 0) * height;
  path.reserve(size_t(resolution));
  for (int i = 0; i < resolution; ++i)
    path.push_back(GetBezierPoint(float(i + 1) / float(resolution), startPoint, control, endPoint));
  return path;
}

bd::Vec3 PathUitils::GetBezierPoint(float t, bd::Vec3 start, bd::Vec3 center, bd::Vec3 end) {
  return TobrinToolkit::GetBezierPos(t, start, center, end);
}

}  // namespace Velk_UI::Scripts::Utils

DeviceInfo::DeviceType DeviceInfo::CurrentDevice() {
  const bd::Vec2 s = ScreenSize();
  // Single precision on purpose: 2100 / 1000 must equal the bound 2.1f exactly.
  const float r = s.y / s.x;
  // The bands leave out their bounds, and ratios outside them, such as 1.5 or a landscape screen,
  // end as Normal. 2048 × 1536 held upright gives 1.33, so iPad; 1125 × 2436 gives 2.17, so
  // iPhoneX.
  if (r > 1.3f && r < 1.4f) return DeviceType::iPad;
  if (r > 1.7f && r < 1.8f) return DeviceType::Normal;
  if (r > 1.8f && r < 2.1f) return DeviceType::AndroidNarrow;
  if (r > 2.1f && r < 2.2f) return DeviceType::iPhoneX;
  if (r > 2.2f) return DeviceType::SuperNarrow;
  return DeviceType::Normal;
}

// The easing formulas take t from 0 to 1 and do not clamp it. Halfway, this one has covered about
// 0.29 of the distance, and EaseOutSine about 0.71.
float Easing::EaseInSine(float t) {
  return 1 - std::cos(t * bd::math::kPi / 2);
}
float Easing::EaseOutSine(float t) {
  return std::sin(t * bd::math::kPi / 2);
}
float Easing::EaseInOutSine(float t) {
  return -(std::cos(bd::math::kPi * t) - 1) / 2;
}
float Easing::EaseInQuad(float t) {
  return t * t;
}
float Easing::EaseOutQuad(float t) {
  // EaseInQuad mirrored in both time and value: t = 0.5 gives 0.75 instead of 0.25.
  return 1 - (1 - t) * (1 - t);
}
