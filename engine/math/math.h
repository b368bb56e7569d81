// engine/math: vectors, quaternions, colours and the scalar helpers the game uses, on GLM.
//
// Conventions (pinned by tests/engine/math_test.cpp):
//  - Left-handed space: x right, y up, z forward. Units are metres.
//  - Euler angles are degrees applied about z, then x, then y (q = Ry * Rx * Rz); read back they
//    lie in [0, 360).
//  - Positive rotation about +y turns +z towards +x; LookRotation(f, up) maps +z to f.
//  - Colours are RGBA floats 0 … 1.
// Random draws come from xoshiro128** seeded through splitmix64 (engine/math/random_core.h,
// internal). Depends on GLM only. Not for: anything that knows about scene objects.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace bd {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;  // glm order: (w, x, y, z)
using Mat4 = glm::mat4;
using Color = glm::vec4;

namespace math {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;
inline constexpr float kEpsilon = 1e-5f;

inline constexpr Vec3 kRight{1, 0, 0};
inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline const Quat kIdentity{1, 0, 0, 0};

// Scalars.
float Clamp(float v, float lo, float hi);
float Clamp01(float v);
int ClampInt(int v, int lo, int hi);
float Lerp(float a, float b, float t);  // t clamped to 0 … 1
float LerpUnclamped(float a, float b, float t);
float InverseLerp(float a, float b, float v);  // clamped to 0 … 1; 0 when a == b
float MoveTowards(float current, float target, float maxDelta);
float Repeat(float t, float length);  // t wrapped into [0, length); 0 if length <= 0
float PingPong(float t, float length);
// The shortest signed difference in degrees, in (-180, 180].
float DeltaAngle(float current, float target);
float LerpAngle(float a, float b, float t);
float MoveTowardsAngle(float current, float target, float maxDelta);
float SmoothStep(float from, float to, float t);
bool Approximately(float a, float b);
// Critically damped spring towards target; velocity is carried between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed = 1e30f);

// Vectors.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t);  // t clamped
Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t);
Vec2 Lerp(const Vec2& a, const Vec2& b, float t);
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDistance);
Vec3 SmoothDamp(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime, float dt,
                float maxSpeed = 1e30f);
Vec3 Normalized(const Vec3& v);                 // zero vector stays zero
float Angle(const Vec3& from, const Vec3& to);  // degrees 0 … 180
// Degrees -180 … 180, positive when turning from towards to is a positive turn about axis
// (AngleAxis(SignedAngle(f, t, a), a) * f points along t for an axis perpendicular to both).
float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis);
float Angle(const Vec2& from, const Vec2& to);
float SignedAngle(const Vec2& from, const Vec2& to);  // counter-clockwise positive
Vec3 Project(const Vec3& v, const Vec3& onNormal);
Vec3 ProjectOnPlane(const Vec3& v, const Vec3& planeNormal);
Vec3 Reflect(const Vec3& v, const Vec3& normal);
Vec3 ClampMagnitude(const Vec3& v, float maxLength);
Vec3 Scale(const Vec3& a, const Vec3& b);

// Quaternions.
Quat Euler(const Vec3& degrees);  // Ry * Rx * Rz
Quat Euler(float x, float y, float z);
// Each in [0, 360), x read in [-90, 90] before wrapping. At x = ±90 (gimbal lock) z reads 0 and y
// carries the whole turn about the vertical.
Vec3 EulerAngles(const Quat& q);
Quat AngleAxis(float degrees, const Vec3& axis);
// +z goes to forward, +y as close to up as it can. Identity for a zero forward; for a forward
// parallel to up, FromToRotation(kForward, forward) (looking straight down, the top points to +z).
Quat LookRotation(const Vec3& forward, const Vec3& up = kUp);
// The smallest turn; identity for a zero vector. A half-turn goes about the axis perpendicular to
// from that is nearest to +y (a yaw for level vectors), else nearest to +x.
Quat FromToRotation(const Vec3& from, const Vec3& to);
Quat Slerp(const Quat& a, const Quat& b, float t);  // shortest way, t clamped
Quat SlerpUnclamped(const Quat& a, const Quat& b, float t);
Quat Lerp(const Quat& a, const Quat& b, float t);                        // normalised, shortest way
Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees);  // never past to
float Angle(const Quat& a, const Quat& b);                               // degrees 0 … 180
Quat Inverse(const Quat& q);
Quat Normalize(const Quat& q);

// Colours.
Color Lerp(const Color& a, const Color& b, float t);  // t clamped
Color FromHex(uint32_t rgba);                         // 0xRRGGBBAA
Color HSVToRGB(float h, float s, float v);            // h, s, v in 0 … 1

// Matrices.
Mat4 TRS(const Vec3& position, const Quat& rotation, const Vec3& scale);

}  // namespace math

// A small, fast, seedable random source (xoshiro128**). Every random draw of the game goes
// through one so that a run is reproducible for a seed.
class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint32_t NextU32();
  float Value();  // [0, 1)
  float Range(float minInclusive, float maxInclusive);
  int Range(int minInclusive, int maxExclusive);  // minInclusive when the range is empty
  Vec3 InsideUnitSphere();
  Vec2 InsideUnitCircle();

  // The process-wide source, seeded by --seed.
  static Random& Global();

 private:
  uint32_t s_[4];
};

}  // namespace bd
