// Pins the space and rotation conventions with hand-computed cases, and the scalar helpers and the
// random source at the edges where they usually break.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "engine/math/math.h"
#include "math/random_core.h"

namespace bd::math {
namespace {

const Vec3 kLeft{-1, 0, 0};
const Vec3 kDown{0, -1, 0};
const Vec3 kBack{0, 0, -1};

testing::AssertionResult Near(const Vec3& actual, const Vec3& expected, float tol = 1e-5f) {
  if (glm::length(actual - expected) <= tol) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != (" << expected.x
         << ", " << expected.y << ", " << expected.z << ")";
}

// Compares rotations by what they do to the axes, so q and -q match and no helper under test
// takes part.
testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float tol = 1e-5f) {
  for (const Vec3& v : {kRight, kUp, kForward}) {
    if (glm::length(a * v - b * v) > tol) {
      const Vec3 ea = EulerAngles(a), eb = EulerAngles(b);
      return testing::AssertionFailure() << "Euler (" << ea.x << ", " << ea.y << ", " << ea.z
                                         << ") != (" << eb.x << ", " << eb.y << ", " << eb.z << ")";
    }
  }
  return testing::AssertionSuccess();
}

// Distance between two angles on the circle, in degrees.
double CircleDistance(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d < 0) d += 360.0;
  return std::min(d, 360.0 - d);
}

// ---- Rotation conventions ----

TEST(MathRotation, EulerTurnsAxesTheAgreedWay) {
  struct Case {
    Vec3 euler, in, out;
  };
  // Several rows are only right when z is applied first, then x, then y.
  const Case cases[] = {
      {{0, 90, 0}, kForward, kRight},  // positive yaw turns forward to the right
      {{0, 90, 0}, kRight, kBack},
      {{90, 0, 0}, kUp, kForward},  // positive pitch tips the nose down
      {{90, 0, 0}, kForward, kDown},
      {{0, 0, 90}, kRight, kUp},
      {{90, 90, 0}, kForward, kDown},   // x before y
      {{90, 0, 90}, kRight, kForward},  // z before x
      {{0, 90, 90}, kRight, kUp},       // z before y
      {{90, 90, 90}, kUp, kForward},
      {{90, 90, 90}, kRight, kRight},
      {{0, -90, 0}, kForward, kLeft},
      {{0, 450, 0}, kForward, kRight},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(Euler(c.euler) * c.in, c.out))
        << "Euler(" << c.euler.x << ", " << c.euler.y << ", " << c.euler.z << ")";
  }
  EXPECT_TRUE(Near(AngleAxis(90, kUp) * kForward, kRight));
  EXPECT_TRUE(Near(AngleAxis(90, {0, 2, 0}) * kForward, kRight));  // the axis need not be unit
  EXPECT_TRUE(SameRotation(AngleAxis(90, Vec3(0)), kIdentity));
}

TEST(MathRotation, EulerComposesYawOfPitchOfRoll) {
  const Vec3 cases[] = {{30, 45, 60}, {-20, 170, 300}, {89, 10, -10}, {400, -30, 720.5f}};
  for (const Vec3& e : cases) {
    EXPECT_TRUE(SameRotation(Euler(e.x, e.y, e.z), AngleAxis(e.y, kUp) * AngleAxis(e.x, kRight) *
                                                       AngleAxis(e.z, kForward)));
  }
}

TEST(MathRotation, EulerAnglesReadBackWrappedAndCanonical) {
  struct Case {
    Vec3 in, out;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{10, 20, 30}, {10, 20, 30}},
      {{300, 45, 200}, {300, 45, 200}},
      {{45, 359.5f, 0.5f}, {45, 359.5f, 0.5f}},
      {{-90, 0, 0}, {270, 0, 0}},
      {{0, -30, 0}, {0, 330, 0}},
      {{0, 0, -45}, {0, 0, 315}},
      {{-10, -20, -30}, {350, 340, 330}},
      {{0, 735, 0}, {0, 15, 0}},
      {{100, 0, 0}, {80, 180, 180}},  // x past vertical reads back as the mirrored triple
      {{180, 0, 0}, {0, 180, 180}},
      // Gimbal lock: only y - z (x = 90) or y + z (x = 270) is defined; z reads back 0.
      {{90, 0, 0}, {90, 0, 0}},
      {{90, 30, 20}, {90, 10, 0}},
      {{90, 0, 30}, {90, 330, 0}},
      {{-90, 30, 20}, {270, 50, 0}},
  };
  for (const Case& c : cases) {
    const Vec3 r = EulerAngles(Euler(c.in));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(r[i], 0.0f);
      EXPECT_LT(r[i], 360.0f);
      EXPECT_LT(CircleDistance(r[i], c.out[i]), 1e-3)
          << "in (" << c.in.x << ", " << c.in.y << ", " << c.in.z << ") axis " << i << " read "
          << r[i];
    }
  }
}

TEST(MathRotation, EulerAnglesReproduceAnyRotation) {
  Random rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Every other draw sits within a hair of gimbal lock, where the read-back is most fragile.
    const float x =
        i % 2 ? rng.Range(-180.0f, 180.0f) : (i % 4 ? 90.0f : -90.0f) + rng.Range(-1e-3f, 1e-3f);
    const Quat q = AngleAxis(rng.Range(0.0f, 360.0f), kUp) * AngleAxis(x, kRight) *
                   AngleAxis(rng.Range(0.0f, 360.0f), kForward);
    const Vec3 e = EulerAngles(q);
    ASSERT_TRUE(e.x <= 90.0f || e.x >= 270.0f) << e.x;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(e[k] >= 0.0f && e[k] < 360.0f) << e[k];
    ASSERT_TRUE(SameRotation(Euler(e), q, 1e-4f)) << "x " << x;
  }
}

TEST(MathRotation, LookRotation) {
  struct Case {
    Vec3 forward, up, euler;
  };
  const Case cases[] = {
      {kForward, kUp, {0, 0, 0}},
      {kRight, kUp, {0, 90, 0}},
      {kLeft, kUp, {0, -90, 0}},
      {kBack, kUp, {0, 180, 0}},
      {{2, 0, 2}, kUp, {0, 45, 0}},
      {{0, -1, 1}, kUp, {45, 0, 0}},  // looking down is positive pitch
      {{0, 1, 1}, kUp, {-45, 0, 0}},
      {kForward, {1, 1, 0}, {0, 0, -45}},  // rolled so the top leans right
      {kForward, {0, 1, 1}, {0, 0, 0}},    // up is only a hint: its part along forward is dropped
      {kRight, kDown, {0, 90, 180}},
      {{0, -5, 0}, kForward, {90, 0, 0}},
      // Forward parallel to up: the smallest turn from +z, which is the limit of the row above.
      {kDown, kUp, {90, 0, 0}},
      {kUp, kUp, {-90, 0, 0}},
      {kRight, Vec3(0), {0, 90, 0}},
      {Vec3(0), kUp, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Quat q = LookRotation(c.forward, c.up);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
    EXPECT_TRUE(SameRotation(q, Euler(c.euler)))
        << "forward (" << c.forward.x << ", " << c.forward.y << ", " << c.forward.z << ") up ("
        << c.up.x << ", " << c.up.y << ", " << c.up.z << ")";
  }
}

TEST(MathRotation, FromToRotationIsTheSmallestTurn) {
  struct Case {
    Vec3 from, to, euler;
  };
  const Case cases[] = {
      {kForward, kRight, {0, 90, 0}},
      {{0, 0, 2}, {0, -3, 0}, {90, 0, 0}},
      {kRight, kUp, {0, 0, 90}},
      {kForward, kForward, {0, 0, 0}},
      // Half-turns: level vectors turn about the vertical, vertical ones about +x.
      {kForward, kBack, {0, 180, 0}},
      {kRight, kLeft, {0, 180, 0}},
      {kUp, kDown, {180, 0, 0}},
      {Vec3(0), kUp, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameRotation(FromToRotation(c.from, c.to), Euler(c.euler)))
        << "from (" << c.from.x << ", " << c.from.y << ", " << c.from.z << ") to (" << c.to.x
        << ", " << c.to.y << ", " << c.to.z << ")";
  }
  // Any pair: lands on the target direction and turns by exactly the angle between them.
  const Vec3 pairs[][2] = {
      {{1, 2, 3}, {-3, 0.5f, 2}}, {{1, 1, 0}, {-1, -1, 0}}, {{0, 1, 0}, {0, 1, 1e-3f}}};
  for (const auto& p : pairs) {
    const Quat q = FromToRotation(p[0], p[1]);
    EXPECT_TRUE(Near(q * glm::normalize(p[0]), glm::normalize(p[1])));
    const float turned = 2.0f * std::atan2(glm::length(Vec3(q.x, q.y, q.z)), std::fabs(q.w));
    EXPECT_NEAR(turned * kRad2Deg, Angle(p[0], p[1]), 1e-3f);
  }
}

TEST(MathRotation, SlerpAndLerpTakeTheShortWay) {
  const Quat a = Euler(0, 10, 0), b = Euler(0, 350, 0);  // their dot product is negative
  EXPECT_TRUE(SameRotation(Slerp(a, b, 0.5f), kIdentity));
  EXPECT_TRUE(SameRotation(Lerp(a, b, 0.5f), kIdentity));
  EXPECT_TRUE(SameRotation(Slerp(kIdentity, Euler(0, 90, 0), 0.5f), Euler(0, 45, 0)));
  EXPECT_TRUE(SameRotation(Slerp(kIdentity, Euler(0, 90, 0), 2.0f), Euler(0, 90, 0)));
  EXPECT_TRUE(SameRotation(SlerpUnclamped(kIdentity, Euler(0, 30, 0), 2.0f), Euler(0, 60, 0)));
}

TEST(MathRotation, RotateTowardsStepsWithoutOvershoot) {
  const Quat yaw90 = Euler(0, 90, 0);
  EXPECT_TRUE(SameRotation(RotateTowards(kIdentity, yaw90, 30), Euler(0, 30, 0)));
  EXPECT_TRUE(SameRotation(RotateTowards(kIdentity, yaw90, 90), yaw90));
  EXPECT_TRUE(SameRotation(RotateTowards(kIdentity, yaw90, 500), yaw90));
  EXPECT_TRUE(SameRotation(RotateTowards(kIdentity, -yaw90, 30), Euler(0, 30, 0)));
  EXPECT_TRUE(SameRotation(RotateTowards(Euler(0, 10, 0), Euler(0, 350, 0), 5), Euler(0, 5, 0)));

  const Quat target = Euler(80, 200, -40);
  Quat q = Euler(10, 20, 30);
  const float start = Angle(q, target);
  int steps = 0;
  for (float left = start; left > 0.0f; ++steps) {
    ASSERT_LT(steps, 100);
    q = RotateTowards(q, target, 7);
    const float now = Angle(q, target);
    ASSERT_NEAR(now, std::max(0.0f, left - 7.0f), 1e-2f);
    left = now;
  }
  EXPECT_EQ(steps, static_cast<int>(std::ceil(start / 7.0f)));
  EXPECT_TRUE(SameRotation(q, target));
}

TEST(MathRotation, AnglesBetweenRotationsAndVectors) {
  EXPECT_NEAR(Angle(kIdentity, Euler(0, 270, 0)), 90.0f, 1e-4f);
  EXPECT_NEAR(Angle(Euler(0, 30, 0), -Euler(0, 30, 0)), 0.0f, 1e-4f);  // same rotation
  EXPECT_NEAR(Angle(kIdentity, Euler(0, 0.01f, 0)), 0.01f, 1e-4f);     // small angles stay exact
  EXPECT_NEAR(Angle(kRight, Vec3(1, 1e-3f, 0)), std::atan(1e-3f) * kRad2Deg, 1e-5f);
  EXPECT_NEAR(Angle(kRight, kLeft), 180.0f, 1e-4f);
  EXPECT_EQ(Angle(Vec3(0), kUp), 0.0f);
}

TEST(MathRotation, SignedAngleFollowsTheRotationSense) {
  struct Case {
    Vec3 from, to, axis;
    float degrees;
  };
  const Case cases[] = {
      {kForward, kRight, kUp, 90},  // the same turn as a positive yaw
      {kRight, kForward, kUp, -90},         {kForward, kRight, kDown, -90},
      {kForward, kUp, kRight, -90},  // a positive pitch turns up to forward, forward to down
      {kUp, kForward, kRight, 90},          {{1, 0, 1}, {-1, 0, 1}, kUp, -90},
      {kForward, {1, 5, 1}, kUp, 78.9042f},  // the axis only picks the sign
      {kForward, kForward, kUp, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SignedAngle(c.from, c.to, c.axis), c.degrees, 1e-3f);
    if (c.degrees == 90 || c.degrees == -90) {
      EXPECT_TRUE(
          Near(AngleAxis(SignedAngle(c.from, c.to, c.axis), c.axis) * glm::normalize(c.from),
               glm::normalize(c.to)));
    }
  }
  EXPECT_NEAR(std::fabs(SignedAngle(kForward, kBack, kUp)), 180.0f, 1e-4f);
  EXPECT_NEAR(SignedAngle(Vec2(1, 0), Vec2(0, 1)), 90.0f, 1e-4f);  // counter-clockwise positive
  EXPECT_NEAR(SignedAngle(Vec2(1, 0), Vec2(0, -1)), -90.0f, 1e-4f);
  EXPECT_NEAR(Angle(Vec2(1, 0), Vec2(0, -1)), 90.0f, 1e-4f);
}

// ---- Scalars ----

TEST(MathScalar, AngleHelpersWrapAcross360) {
  struct Case {
    float a, b, delta;
  };
  const Case deltas[] = {{10, 350, -20}, {350, 10, 20}, {0, 180, 180}, {0, -180, 180},
                         {180, 0, 180},  {0, 540, 180}, {720, 30, 30}, {-10, 10, 20},
                         {0, -190, 170}, {0, 181, -179}};
  for (const Case& c : deltas)
    EXPECT_NEAR(DeltaAngle(c.a, c.b), c.delta, 1e-4f) << c.a << " " << c.b;

  struct Step {
    float a, b, t, out;
  };
  const Step lerps[] = {
      {350, 10, 0.5f, 0}, {10, 350, 0.25f, 5}, {0, 270, 0.5f, 315}, {350, 10, 2, 10}};
  for (const Step& s : lerps) {
    EXPECT_LT(CircleDistance(LerpAngle(s.a, s.b, s.t), s.out), 1e-4) << s.a << " " << s.b;
  }
  const Step moves[] = {{350, 10, 5, 355}, {350, 10, 30, 10}, {10, 350, 5, 5}, {0, 180, 90, 90}};
  for (const Step& s : moves) {
    EXPECT_LT(CircleDistance(MoveTowardsAngle(s.a, s.b, s.t), s.out), 1e-4) << s.a << " " << s.b;
  }
}

TEST(MathScalar, RepeatAndPingPongWithNegatives) {
  struct Case {
    float t, length, repeat, pingPong;
  };
  const Case cases[] = {
      {7, 3, 1, 1},           {-1, 3, 2, 1},          {-3, 3, 0, 3}, {3, 3, 0, 3},
      {4, 3, 1, 2},           {-4, 3, 2, 2},          {6, 3, 0, 0},  {7.5f, 3, 1.5f, 1.5f},
      {-7.5f, 3, 1.5f, 1.5f}, {-0.5f, 1, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Repeat(c.t, c.length), c.repeat, 1e-5f) << c.t << " " << c.length;
    EXPECT_NEAR(PingPong(c.t, c.length), c.pingPong, 1e-5f) << c.t << " " << c.length;
  }
  // A tiny negative rounds to length itself unless it is wrapped again.
  const Vec2 tiny[] = {{-1e-9f, 1}, {-1e-30f, 1}, {-1e-6f, 360}};
  for (const Vec2& c : tiny) {
    const float r = Repeat(c.x, c.y);
    EXPECT_TRUE(r >= 0.0f && r < c.y) << c.x << " -> " << r;
  }
  EXPECT_EQ(Repeat(5, 0), 0.0f);
}

TEST(MathScalar, InterpolationEdges) {
  struct Case {
    float a, b, v, t;
  };
  const Case inverse[] = {{2, 2, 5, 0},         {2, 2, 2, 0},   {0, 10, 5, 0.5f},
                          {10, 0, 2.5f, 0.75f}, {0, 10, -5, 0}, {0, 10, 15, 1}};
  for (const Case& c : inverse) EXPECT_FLOAT_EQ(InverseLerp(c.a, c.b, c.v), c.t);

  EXPECT_FLOAT_EQ(Lerp(0, 10, 1.5f), 10);
  EXPECT_FLOAT_EQ(Lerp(0, 10, -1), 0);
  EXPECT_FLOAT_EQ(LerpUnclamped(0, 10, 1.5f), 15);
  EXPECT_FLOAT_EQ(SmoothStep(0, 10, 0.25f), 1.5625f);
  EXPECT_FLOAT_EQ(SmoothStep(0, 10, 2), 10);
  EXPECT_FLOAT_EQ(MoveTowards(0, 10, 3), 3);
  EXPECT_FLOAT_EQ(MoveTowards(0, 10, 30), 10);
  EXPECT_FLOAT_EQ(MoveTowards(10, 0, 3), 7);
  EXPECT_TRUE(Near(MoveTowards(Vec3(0), Vec3(3, 4, 0), 2.5f), Vec3(1.5f, 2, 0)));
  EXPECT_TRUE(Near(MoveTowards(Vec3(0), Vec3(3, 4, 0), 6), Vec3(3, 4, 0)));

  EXPECT_TRUE(Approximately(1.0f, 1.0f + 1e-7f));
  EXPECT_TRUE(Approximately(1e6f, 1e6f + 1.0f));  // relative for large values
  EXPECT_FALSE(Approximately(0.0f, 1e-3f));
}

// A critically damped spring from rest covers 1 - 3 / e^2 of the way in one smooth time.
TEST(MathScalar, SmoothDampIsACriticallyDampedSpring) {
  for (float dt : {1.0f / 120, 1.0f / 60, 1.0f / 30}) {
    float x = 0, v = 0, highest = 0;
    const int steps = static_cast<int>(std::lround(0.3f / dt));
    for (int i = 0; i < steps; ++i) {
      const float next = SmoothDamp(x, 1, v, 0.3f, dt);
      ASSERT_GE(next, x);
      x = next;
    }
    EXPECT_NEAR(x, 1 - 3 * std::exp(-2.0f), 0.02f) << "dt " << dt;
    for (int i = 0; i < 20 * steps; ++i)
      highest = std::max(highest, x = SmoothDamp(x, 1, v, 0.3f, dt));
    EXPECT_LE(highest, 1.0f);
    EXPECT_NEAR(x, 1, 1e-4f);
  }

  // Thrown at the target: it stops there instead of passing it.
  float x = 0, v = 50;
  for (int i = 0; i < 60; ++i) {
    x = SmoothDamp(x, 1, v, 0.3f, 1.0f / 60);
    ASSERT_LE(x, 1.0f);
  }

  // The speed limit holds far from the target.
  x = 0, v = 0;
  for (int i = 0; i < 60; ++i) x = SmoothDamp(x, 100, v, 0.3f, 1.0f / 60, 2.0f);
  EXPECT_GT(x, 1.0f);
  EXPECT_LE(x, 2.0f * 1.05f);

  // A paused frame moves nothing.
  v = 3;
  EXPECT_EQ(SmoothDamp(0.5f, 1, v, 0.3f, 0), 0.5f);
  EXPECT_EQ(v, 3.0f);

  // The vector form follows the scalar one along the line to the target.
  Vec3 p(0), pv(0);
  float s = 0, sv = 0;
  const Vec3 dir = glm::normalize(Vec3(1, 2, -2));
  for (int i = 0; i < 30; ++i) {
    p = SmoothDamp(p, dir * 4.0f, pv, 0.25f, 1.0f / 60, 5.0f);
    s = SmoothDamp(s, 4.0f, sv, 0.25f, 1.0f / 60, 5.0f);
    ASSERT_TRUE(Near(p, dir * s, 1e-4f)) << i;
  }
}

// ---- Vectors, colours, matrices ----

TEST(MathVector, ProjectionsAndClamps) {
  EXPECT_TRUE(Near(Reflect({1, -1, 0}, kUp), {1, 1, 0}));
  EXPECT_TRUE(Near(Project({1, 2, 3}, {0, 2, 0}), {0, 2, 0}));  // the normal need not be unit
  EXPECT_TRUE(Near(ProjectOnPlane({1, 2, 3}, {0, 2, 0}), {1, 0, 3}));
  EXPECT_TRUE(Near(Project({1, 2, 3}, Vec3(0)), Vec3(0)));
  EXPECT_TRUE(Near(ClampMagnitude({3, 4, 0}, 2.5f), {1.5f, 2, 0}));
  EXPECT_TRUE(Near(ClampMagnitude({3, 4, 0}, 6), {3, 4, 0}));
  EXPECT_TRUE(Near(Normalized(Vec3(0)), Vec3(0)));
  EXPECT_TRUE(Near(Normalized({0, 0, 1e-3f}), kForward));
}

TEST(MathColor, HexAndHsv) {
  const Color c = FromHex(0xFF800040);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 128.0f / 255);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 64.0f / 255);

  struct Case {
    Vec3 hsv, rgb;
  };
  const Case cases[] = {{{0, 1, 1}, {1, 0, 0}},
                        {{1.0f / 3, 1, 1}, {0, 1, 0}},
                        {{2.0f / 3, 1, 1}, {0, 0, 1}},
                        {{1, 1, 1}, {1, 0, 0}},
                        {{1.0f / 12, 1, 1}, {1, 0.5f, 0}},
                        {{0.5f, 0.5f, 0.8f}, {0.4f, 0.8f, 0.8f}},
                        {{0.3f, 0, 0.5f}, {0.5f, 0.5f, 0.5f}}};
  for (const Case& k : cases) {
    const Color rgb = HSVToRGB(k.hsv.x, k.hsv.y, k.hsv.z);
    EXPECT_TRUE(Near(Vec3(rgb), k.rgb)) << k.hsv.x << " " << k.hsv.y << " " << k.hsv.z;
    EXPECT_EQ(rgb.a, 1.0f);
  }
}

TEST(MathMatrix, TrsScalesThenRotatesThenMoves) {
  const Mat4 m = TRS({1, 2, 3}, Euler(0, 90, 0), {2, 1, 1});
  EXPECT_TRUE(Near(Vec3(m * Vec4(1, 0, 0, 1)), {1, 2, 1}));  // (2, 0, 0) yawed to (0, 0, -2)
  EXPECT_TRUE(Near(Vec3(m * Vec4(0, 0, 1, 0)), kRight));     // directions ignore the position
}

// ---- Random ----

TEST(MathRandom, GeneratorsMatchTheirReferenceOutputs) {
  uint32_t s[4] = {1, 2, 3, 4};
  const uint32_t xoshiro[] = {11520, 0, 5927040, 70819200, 2031721883, 1637235492};
  for (uint32_t expected : xoshiro) EXPECT_EQ(detail::Xoshiro128StarStar(s), expected);

  uint64_t state = 0;
  EXPECT_EQ(detail::SplitMix64(state), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(detail::SplitMix64(state), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(detail::SplitMix64(state), 0x06C45D188009454Full);
}

TEST(MathRandom, DeterministicForASeed) {
  // The seed fills the state with two splitmix64 outputs, low word first. Changing this changes
  // every seeded run of the game, so update it only on purpose.
  Random golden(42);
  for (uint32_t expected : {1776835114u, 4165204688u, 17111135u, 2317295270u}) {
    EXPECT_EQ(golden.NextU32(), expected);
  }

  Random a(42), b(42), c(43);
  std::vector<uint32_t> first;
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const uint32_t x = a.NextU32();
    first.push_back(x);
    EXPECT_EQ(x, b.NextU32());
    differs |= x != c.NextU32();
  }
  EXPECT_TRUE(differs);
  a.Seed(42);
  for (uint32_t x : first) EXPECT_EQ(a.NextU32(), x);

  Random zero(0);  // seed 0 must not leave the generator stuck at zero
  uint32_t any = 0;
  for (int i = 0; i < 4; ++i) any |= zero.NextU32();
  EXPECT_NE(any, 0u);
}

TEST(MathRandom, RangesKeepTheirBounds) {
  Random rng(5);
  struct IntCase {
    int lo, hi;
  };
  const IntCase ints[] = {{0, 3}, {-2, 2}, {5, 6}, {-10, 0}};
  for (const IntCase& c : ints) {
    std::vector<int> seen(c.hi - c.lo, 0);
    for (int i = 0; i < 2000; ++i) {
      const int v = rng.Range(c.lo, c.hi);
      ASSERT_TRUE(v >= c.lo && v < c.hi) << v << " outside [" << c.lo << ", " << c.hi << ")";
      ++seen[v - c.lo];
    }
    for (int n : seen) EXPECT_GT(n, 0) << "[" << c.lo << ", " << c.hi << ")";
  }
  EXPECT_EQ(rng.Range(5, 5), 5);
  EXPECT_EQ(rng.Range(5, 4), 5);
  bool negative = false, positive = false;
  for (int i = 0; i < 100; ++i) {
    const int v = rng.Range(INT_MIN, INT_MAX);
    EXPECT_LT(v, INT_MAX);
    negative |= v < 0;
    positive |= v > 0;
  }
  EXPECT_TRUE(negative && positive);

  // Even spread: each of ten buckets within 5% of its share.
  int buckets[10] = {};
  for (int i = 0; i < 100000; ++i) ++buckets[rng.Range(0, 10)];
  for (int n : buckets) EXPECT_NEAR(n, 10000, 500);

  struct FloatCase {
    float lo, hi;
  };
  const FloatCase floats[] = {{-1, 1}, {2, 1}, {0.1f, 0.3f}, {3, 3}};
  for (const FloatCase& c : floats) {
    const float lo = std::min(c.lo, c.hi), hi = std::max(c.lo, c.hi);
    double sum = 0;
    for (int i = 0; i < 5000; ++i) {
      const float v = rng.Range(c.lo, c.hi);
      ASSERT_TRUE(v >= lo && v <= hi) << v << " outside [" << lo << ", " << hi << "]";
      sum += v;
    }
    EXPECT_NEAR(sum / 5000, (lo + hi) / 2, 0.02 * (hi - lo) + 1e-6);
  }
  for (int i = 0; i < 5000; ++i) {
    const float v = rng.Value();
    ASSERT_TRUE(v >= 0.0f && v < 1.0f) << v;
  }
}

TEST(MathRandom, InsideUnitShapesFillThem) {
  Random rng(9);
  Vec3 lo(1), hi(-1);
  for (int i = 0; i < 2000; ++i) {
    const Vec3 p = rng.InsideUnitSphere();
    ASSERT_LE(glm::length(p), 1.0f);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
    ASSERT_LE(glm::length(rng.InsideUnitCircle()), 1.0f);
  }
  EXPECT_TRUE(Near(lo, Vec3(-1), 0.2f));
  EXPECT_TRUE(Near(hi, Vec3(1), 0.2f));
}

}  // namespace
}  // namespace bd::math
