/*
 * Turns linear progress from 0 to 1 into an eased fraction. EaseValue pins both ends first and
 * then evaluates one curve without keeping any state. The back and elastic curves leave the 0 to 1
 * range on the way, so callers must cope with fractions below 0 or above 1.
 */
#include <cmath>

#include "engine/tween/tween.h"

namespace bd {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kBack = 1.70158f;  // the classic back overshoot (about 10 %)

// Four parabolas of equal steepness, each shifted to its own centre. For t = 0.5 the second
// applies: t becomes about -0.045, giving 0.016 + 0.75 = 0.766.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

}  // namespace

// The first test is written as !(t > 0) so that NaN also counts as the start.
float EaseValue(Ease ease, float t) {
  // The ends are pinned so that every tween lands exactly on its start and end values.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  switch (ease) {
    case Ease::kLinear:
      return t;
    case Ease::kInQuad:
      return t * t;
    case Ease::kOutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::kInOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
    case Ease::kInSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::kOutSine:
      return std::sin(t * kPi / 2);
    case Ease::kInOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::kInCubic:
      return t * t * t;
    case Ease::kOutCubic: {
      float u = 1 - t;
      return 1 - u * u * u;
    }
    case Ease::kInOutCubic: {
      if (t < 0.5f) return 4 * t * t * t;
      float u = 2 - 2 * t;
      return 1 - u * u * u / 2;
    }
    case Ease::kInBack:
      return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::kOutBack: {
      float u = t - 1;
      return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    }
    case Ease::kInBounce:
      return 1 - OutBounce(1 - t);
    case Ease::kOutBounce:
      return OutBounce(t);
    case Ease::kInOutBounce:
      return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    case Ease::kInElastic:
      return -std::exp2(10 * t - 10) * std::sin((10 * t - 10.75f) * (2 * kPi / 3));
    case Ease::kOutElastic:
      return std::exp2(-10 * t) * std::sin((10 * t - 0.75f) * (2 * kPi / 3)) + 1;
  }
  // Reached when ease holds none of the values above; the tween then runs linearly.
  return t;
}

}  // namespace bd
