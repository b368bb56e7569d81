#include "engine/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/math/random_core.h"

namespace bd {
namespace math {

namespace {

// Below this length a vector has no usable direction.
constexpr float kTinyLength = 1e-12f;

// A unit axis perpendicular to the unit vector v, for half-turns: as close to up as possible so a
// half-turn of a level vector is a yaw, else as close to right.
Vec3 PerpendicularAxis(const Vec3& v) {
  Vec3 axis = ProjectOnPlane(kUp, v);
  if (glm::dot(axis, axis) < 1e-6f) axis = ProjectOnPlane(kRight, v);
  return glm::normalize(axis);
}

}  // namespace

// ---- Scalars ----

float Clamp(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
float Clamp01(float v) {
  return Clamp(v, 0.0f, 1.0f);
}
int ClampInt(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
float Lerp(float a, float b, float t) {
  return a + (b - a) * Clamp01(t);
}
float LerpUnclamped(float a, float b, float t) {
  return a + (b - a) * t;
}

float InverseLerp(float a, float b, float v) {
  if (a == b) return 0.0f;
  return Clamp01((v - a) / (b - a));
}

float MoveTowards(float current, float target, float maxDelta) {
  const float d = target - current;
  if (std::fabs(d) <= maxDelta) return target;
  return current + (d > 0 ? maxDelta : -maxDelta);
}

float Repeat(float t, float length) {
  if (!(length > 0.0f)) return 0.0f;
  float r = t - std::floor(t / length) * length;
  // A rounded quotient can leave r a hair outside the range, and r + length can round to length.
  if (r < 0.0f) r += length;
  return r >= length ? 0.0f : r;
}

float PingPong(float t, float length) {
  const float r = Repeat(t, length * 2.0f);
  return length - std::fabs(r - length);
}

float DeltaAngle(float current, float target) {
  float d = Repeat(target - current, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

float LerpAngle(float a, float b, float t) {
  return a + DeltaAngle(a, b) * Clamp01(t);
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
  return MoveTowards(current, current + DeltaAngle(current, target), maxDelta);
}

float SmoothStep(float from, float to, float t) {
  t = Clamp01(t);
  t = t * t * (3.0f - 2.0f * t);
  return from + (to - from) * t;
}

bool Approximately(float a, float b) {
  return std::fabs(a - b) <= kEpsilon * std::max({1.0f, std::fabs(a), std::fabs(b)});
}

// The spring is the usual closed-form approximation of a critically damped oscillator with
// angular frequency 2 / smoothTime; it is stable for any dt and never passes the target.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed) {
  if (!(dt > 0.0f)) return current;
  smoothTime = std::max(1e-4f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * dt;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float maxChange = maxSpeed * smoothTime;
  const float change = Clamp(current - target, -maxChange, maxChange);
  const float goal = current - change;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float out = goal + (change + temp) * decay;
  if ((target - current) * (out - target) > 0.0f) {
    out = target;
    velocity = 0.0f;
  }
  return out;
}

// ---- Vectors ----

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
  return a + (b - a) * Clamp01(t);
}
Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t) {
  return a + (b - a) * t;
}
Vec2 Lerp(const Vec2& a, const Vec2& b, float t) {
  return a + (b - a) * Clamp01(t);
}

Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDistance) {
  const Vec3 d = target - current;
  const float dist = glm::length(d);
  if (dist <= maxDistance || dist == 0.0f) return target;
  return current + d * (maxDistance / dist);
}

Vec3 SmoothDamp(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime, float dt,
                float maxSpeed) {
  if (!(dt > 0.0f)) return current;
  smoothTime = std::max(1e-4f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * dt;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const Vec3 change = ClampMagnitude(current - target, maxSpeed * smoothTime);
  const Vec3 goal = current - change;
  const Vec3 temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  Vec3 out = goal + (change + temp) * decay;
  if (glm::dot(target - current, out - target) > 0.0f) {
    out = target;
    velocity = Vec3(0.0f);
  }
  return out;
}

Vec3 Normalized(const Vec3& v) {
  const float len = glm::length(v);
  return len > kTinyLength ? v / len : Vec3(0.0f);
}

// atan2 of |cross| and dot keeps small angles exact where acos of a dot near 1 would not.
float Angle(const Vec3& from, const Vec3& to) {
  return std::atan2(glm::length(glm::cross(from, to)), glm::dot(from, to)) * kRad2Deg;
}

float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
  const float a = Angle(from, to);
  return glm::dot(axis, glm::cross(from, to)) < 0.0f ? -a : a;
}

float Angle(const Vec2& from, const Vec2& to) {
  return std::fabs(SignedAngle(from, to));
}

float SignedAngle(const Vec2& from, const Vec2& to) {
  const float cross = from.x * to.y - from.y * to.x;
  return std::atan2(cross, glm::dot(from, to)) * kRad2Deg;
}

Vec3 Project(const Vec3& v, const Vec3& onNormal) {
  const float sq = glm::dot(onNormal, onNormal);
  if (sq < kTinyLength * kTinyLength) return Vec3(0.0f);
  return onNormal * (glm::dot(v, onNormal) / sq);
}

Vec3 ProjectOnPlane(const Vec3& v, const Vec3& planeNormal) {
  return v - Project(v, planeNormal);
}
Vec3 Reflect(const Vec3& v, const Vec3& normal) {
  return v - 2.0f * glm::dot(v, normal) * normal;
}

Vec3 ClampMagnitude(const Vec3& v, float maxLength) {
  const float sq = glm::dot(v, v);
  if (sq <= maxLength * maxLength) return v;
  return v * (maxLength / std::sqrt(sq));
}

Vec3 Scale(const Vec3& a, const Vec3& b) {
  return a * b;
}

// ---- Quaternions ----

Quat AngleAxis(float degrees, const Vec3& axis) {
  const Vec3 n = Normalized(axis);
  if (n == Vec3(0.0f)) return kIdentity;
  const float half = degrees * kDeg2Rad * 0.5f;
  const float s = std::sin(half);
  return Quat(std::cos(half), n.x * s, n.y * s, n.z * s);
}

Quat Euler(const Vec3& degrees) {
  return AngleAxis(degrees.y, kUp) * AngleAxis(degrees.x, kRight) * AngleAxis(degrees.z, kForward);
}

Quat Euler(float x, float y, float z) {
  return Euler(Vec3(x, y, z));
}

// Reads the angles off the rotation matrix of Ry * Rx * Rz, whose entries are
//   m12 = -sin x,  m02 = sin y cos x,  m22 = cos y cos x,  m10 = cos x sin z,  m11 = cos x cos z.
// x is taken in [-90, 90] (then wrapped), which makes the answer unique away from gimbal lock.
// At x = ±90 only y - z (x = 90) or y + z (x = -90) is defined: z reads back 0 and y carries the
// whole turn about the vertical, so a pitched-straight-down camera reports its heading as y.
Vec3 EulerAngles(const Quat& quat) {
  const double w = quat.w, x = quat.x, y = quat.y, z = quat.z;
  const double n = w * w + x * x + y * y + z * z;
  if (n == 0.0) return Vec3(0.0f);
  const double s = 2.0 / n;  // tolerates a quaternion that has drifted from unit length
  const double m00 = 1.0 - s * (y * y + z * z);
  const double m02 = s * (x * z + w * y);
  const double m10 = s * (x * y + w * z);
  const double m11 = 1.0 - s * (x * x + z * z);
  const double m12 = s * (y * z - w * x);
  const double m20 = s * (x * z - w * y);
  const double m22 = 1.0 - s * (x * x + y * y);

  const double cosX = std::sqrt(m02 * m02 + m22 * m22);
  const double ex = std::atan2(-m12, cosX);
  double ey, ez;
  if (cosX > 1e-5) {
    ey = std::atan2(m02, m22);
    ez = std::atan2(m10, m11);
  } else {
    ey = std::atan2(-m20, m00);
    ez = 0.0;
  }
  constexpr double kToDeg = 180.0 / 3.14159265358979323846;
  return Vec3(Repeat(static_cast<float>(ex * kToDeg), 360.0f),
              Repeat(static_cast<float>(ey * kToDeg), 360.0f),
              Repeat(static_cast<float>(ez * kToDeg), 360.0f));
}

// For a forward parallel to up (or a zero up) there is no roll to keep, so the answer is the
// smallest turn from +z to forward: looking straight down keeps the top edge pointing along +z.
Quat LookRotation(const Vec3& forward, const Vec3& up) {
  const Vec3 f = Normalized(forward);
  if (f == Vec3(0.0f)) return kIdentity;
  const Vec3 r = glm::cross(up, f);
  const float rLen = glm::length(r);
  if (rLen < 1e-6f * std::max(1.0f, glm::length(up))) return FromToRotation(kForward, f);
  const Vec3 right = r / rLen;
  const Vec3 u = glm::cross(f, right);
  return Normalize(glm::quat_cast(glm::mat3(right, u, f)));
}

// A half-turn has no unique axis; it turns about the axis nearest to up (see PerpendicularAxis).
Quat FromToRotation(const Vec3& from, const Vec3& to) {
  const Vec3 a = Normalized(from);
  const Vec3 b = Normalized(to);
  if (a == Vec3(0.0f) || b == Vec3(0.0f)) return kIdentity;
  const float d = glm::dot(a, b);
  if (d < -1.0f + 1e-6f) {
    const Vec3 axis = PerpendicularAxis(a);
    return Quat(0.0f, axis.x, axis.y, axis.z);
  }
  const Vec3 c = glm::cross(a, b);
  return Normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

Quat SlerpUnclamped(const Quat& a, const Quat& b, float t) {
  Quat end = b;
  float cosTheta = glm::dot(a, b);
  if (cosTheta < 0.0f) {
    end = -b;
    cosTheta = -cosTheta;
  }
  if (cosTheta > 1.0f - 1e-6f) return Normalize(a + (end - a) * t);
  const float theta = std::acos(cosTheta);
  const float sinTheta = std::sin(theta);
  const float wa = std::sin((1.0f - t) * theta) / sinTheta;
  const float wb = std::sin(t * theta) / sinTheta;
  return Normalize(a * wa + end * wb);
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
  return SlerpUnclamped(a, b, Clamp01(t));
}

Quat Lerp(const Quat& a, const Quat& b, float t) {
  t = Clamp01(t);
  const Quat end = glm::dot(a, b) < 0.0f ? -b : b;
  return Normalize(a * (1.0f - t) + end * t);
}

Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  const float angle = Angle(from, to);
  if (angle == 0.0f) return to;
  return SlerpUnclamped(from, to, std::min(1.0f, maxDegrees / angle));
}

// From the relative rotation, with atan2 so that small angles stay exact.
float Angle(const Quat& a, const Quat& b) {
  const Quat r = glm::conjugate(a) * b;
  const float v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  return 2.0f * std::atan2(v, std::fabs(r.w)) * kRad2Deg;
}

Quat Inverse(const Quat& q) {
  return glm::inverse(q);
}

Quat Normalize(const Quat& q) {
  const float len = glm::length(q);
  if (len < kTinyLength) return kIdentity;
  return q / len;
}

// ---- Colours ----

Color Lerp(const Color& a, const Color& b, float t) {
  return a + (b - a) * Clamp01(t);
}

Color FromHex(uint32_t rgba) {
  return Color(static_cast<float>((rgba >> 24) & 0xFF) / 255.0f,
               static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
               static_cast<float>((rgba >> 8) & 0xFF) / 255.0f,
               static_cast<float>(rgba & 0xFF) / 255.0f);
}

Color HSVToRGB(float h, float s, float v) {
  const float hue = Repeat(h, 1.0f) * 6.0f;
  const int sector = std::min(5, static_cast<int>(hue));
  const float f = hue - static_cast<float>(sector);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0:
      return Color(v, t, p, 1.0f);
    case 1:
      return Color(q, v, p, 1.0f);
    case 2:
      return Color(p, v, t, 1.0f);
    case 3:
      return Color(p, q, v, 1.0f);
    case 4:
      return Color(t, p, v, 1.0f);
    default:
      return Color(v, p, q, 1.0f);
  }
}

// ---- Matrices ----

Mat4 TRS(const Vec3& position, const Quat& rotation, const Vec3& scale) {
  Mat4 m = glm::mat4_cast(Normalize(rotation));
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = Vec4(position, 1.0f);
  return m;
}

}  // namespace math

// ---- Random ----

void Random::Seed(uint64_t seed) {
  uint64_t sm = seed;
  const uint64_t a = math::detail::SplitMix64(sm);
  const uint64_t b = math::detail::SplitMix64(sm);
  // Two successive splitmix64 outputs are never both zero, so the state is valid.
  s_[0] = static_cast<uint32_t>(a);
  s_[1] = static_cast<uint32_t>(a >> 32);
  s_[2] = static_cast<uint32_t>(b);
  s_[3] = static_cast<uint32_t>(b >> 32);
}

uint32_t Random::NextU32() {
  return math::detail::Xoshiro128StarStar(s_);
}

// The top 24 bits fill a float's mantissa exactly, so every value is hit evenly and 1 never is.
float Random::Value() {
  return static_cast<float>(NextU32() >> 8) * (1.0f / 16777216.0f);
}

float Random::Range(float minInclusive, float maxInclusive) {
  const float t = static_cast<float>(NextU32() >> 8) * (1.0f / 16777215.0f);
  const float v = minInclusive + (maxInclusive - minInclusive) * t;
  // Rounding in the line above can step just past either bound.
  return math::Clamp(v, std::min(minInclusive, maxInclusive), std::max(minInclusive, maxInclusive));
}

// Multiply-and-shift with rejection of the short band: unbiased for every span up to 2^32 - 1.
int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  uint64_t m = static_cast<uint64_t>(NextU32()) * span;
  if (static_cast<uint32_t>(m) < span) {
    const uint32_t threshold = (0u - span) % span;
    while (static_cast<uint32_t>(m) < threshold) m = static_cast<uint64_t>(NextU32()) * span;
  }
  return static_cast<int>(static_cast<int64_t>(minInclusive) + static_cast<int64_t>(m >> 32));
}

Vec3 Random::InsideUnitSphere() {
  for (;;) {
    const Vec3 p(Value() * 2.0f - 1.0f, Value() * 2.0f - 1.0f, Value() * 2.0f - 1.0f);
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Vec2 Random::InsideUnitCircle() {
  for (;;) {
    const Vec2 p(Value() * 2.0f - 1.0f, Value() * 2.0f - 1.0f);
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Random& Random::Global() {
  static Random global;
  return global;
}

}  // namespace bd
