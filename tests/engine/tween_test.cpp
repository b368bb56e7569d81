/*
 * Checks tweens from their easing curves up to whole sequences: end values, loops, delays,
 * callbacks, kills and the death of a target. The fixture owns an engine with tweens installed,
 * plus one object carrying a component of plain values. Tests start a tween, usually advance it
 * with the fixture's fixed-step helper, then compare the target's fields, the handle's state and a
 * log of callbacks. Whole engine frames are used where the clock's time scale or the deferred
 * destruction of objects matters.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

using bd::Color;
using bd::Ease;
using bd::LoopType;
using bd::Quat;
using bd::TweenEngine;
using bd::TweenHandle;
using bd::Vec2;
using bd::Vec3;
using bd::Vec4;

// Stands in for UI images, materials and cameras: plain fields reached through getters/setters.
struct PaintValues {
  Color color{1, 0, 0, 1};
  float fill = 0;
  Vec2 anchored{10, 20};
  float fov = 60;
  float value = 0;
  Vec3 v3{0, 0, 0};
  bool operator==(const PaintValues&) const = default;
};
// Keeping the values in a base of their own lets a test copy, compare and reset them without
// touching the component part.
struct Paint : bd::Component, PaintValues {};

class TweenTest : public ::testing::Test {
 protected:
  TweenTest() {
    // The tween engine has to be installed before it can be looked up on the next line.
    bd::InstallTweens(e);
    tw = e.Get<TweenEngine>();
    obj = e.scene().CreateObject("Mover");
    paint = obj->AddComponent<Paint>();
  }

  bd::Transform& t() { return obj->transform(); }
  // Steps the tween engine directly in equal steps, so times are exact.
  void Step(float seconds, float step = 0.05f) {
    // Adding a half rounds to the nearest whole number of steps. Without it, a quotient such as
    // 0.15 / 0.05 that lands just under 3 would be cut to 2 and the test would stop a step early.
    for (int i = 0, n = int(seconds / step + 0.5f); i < n; ++i) tw->Step(step, step);
  }

  bd::Engine e;
  TweenEngine* tw = nullptr;
  bd::Object* obj = nullptr;
  Paint* paint = nullptr;
};

void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Same orientation (q and -q are the same rotation).
void ExpectSameRotation(const Quat& a, const Quat& b, float eps = 1e-5f) {
  // For unit quaternions the dot product is the cosine of half the angle between them, so the
  // default tolerance accepts a difference of about half a degree.
  EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, eps);
}

TEST(Ease, ValuesAtStartMiddleAndEnd) {
  struct Case {
    Ease ease;
    float half;  // hand-computed value at t = 0.5
  };
  // Each out curve mirrors its in curve, so their values at one half add up to 1, as with 0.25 and
  // 0.75 for the quadratic pair. The back and elastic curves leave the range 0 to 1 on the way, so
  // an eased value can't be assumed to stay inside it.
  const Case cases[] = {
      {Ease::kLinear, 0.5f},          {Ease::kInQuad, 0.25f},
      {Ease::kOutQuad, 0.75f},        {Ease::kInOutQuad, 0.5f},
      {Ease::kInSine, 0.29289322f},   // 1 - cos(pi/4)
      {Ease::kOutSine, 0.70710678f},  // sin(pi/4)
      {Ease::kInOutSine, 0.5f},       {Ease::kInCubic, 0.125f},
      {Ease::kOutCubic, 0.875f},      {Ease::kInOutCubic, 0.5f},
      {Ease::kInBack, -0.0876975f},  // 2.70158 / 8 - 1.70158 / 4
      {Ease::kOutBack, 1.0876975f},   {Ease::kInBounce, 0.234375f},
      {Ease::kOutBounce, 0.765625f},                                   // 7.5625 * (1/22)^2 + 0.75
      {Ease::kInOutBounce, 0.5f},     {Ease::kInElastic, -0.015625f},  // -2^-5 * sin(pi/6)
      {Ease::kOutElastic, 1.015625f},                                  // 2^-5 * sin(5pi/6) + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.ease));
    // The ends are compared exactly, because a tween that has to land on its end value can't
    // tolerate a rounding error here. Only the middle gets a tolerance.
    EXPECT_EQ(bd::EaseValue(c.ease, 0), 0.0f);
    EXPECT_EQ(bd::EaseValue(c.ease, 1), 1.0f);
    EXPECT_NEAR(bd::EaseValue(c.ease, 0.5f), c.half, 1e-6f);
  }
  EXPECT_EQ(bd::kDefaultEase, Ease::kOutQuad);
}

TEST_F(TweenTest, EveryKindReachesItsEndValueExactlyAtTheEnd) {
  // One row per kind of tween: how to start it over half a second, and what must hold once it is
  // done.
  struct Case {
    const char* name;
    std::function<TweenHandle(TweenEngine&, bd::Transform&, Paint&)> make;
    std::function<void(bd::Transform&, Paint&)> expectEnd;
  };
  // The loop below puts the transform back to this pose before each row. Single-axis rows rely on
  // it to show that the other two axes were left alone, and punches and shakes must come back to
  // it.
  const Vec3 p0(1, 2, 3), s0(1, 1, 1);
  const Quat r0 = bd::math::Euler(0, 30, 0);
  const Vec3 end(4, -1, 2.5f);
  const std::vector<Case> cases = {
      {"Move", [&](auto& w, auto& t, auto&) { return w.Move(t, end, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.position(), end); }},
      {"LocalMove", [&](auto& w, auto& t, auto&) { return w.LocalMove(t, end, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), end); }},
      {"MoveX", [&](auto& w, auto& t, auto&) { return w.MoveX(t, 7, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.position(), Vec3(7, 2, 3)); }},
      {"MoveY", [&](auto& w, auto& t, auto&) { return w.MoveY(t, 7, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.position(), Vec3(1, 7, 3)); }},
      {"MoveZ", [&](auto& w, auto& t, auto&) { return w.MoveZ(t, 7, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.position(), Vec3(1, 2, 7)); }},
      {"LocalMoveX", [&](auto& w, auto& t, auto&) { return w.LocalMoveX(t, -3, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), Vec3(-3, 2, 3)); }},
      {"LocalMoveY", [&](auto& w, auto& t, auto&) { return w.LocalMoveY(t, -3, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), Vec3(1, -3, 3)); }},
      {"LocalMoveZ", [&](auto& w, auto& t, auto&) { return w.LocalMoveZ(t, -3, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), Vec3(1, 2, -3)); }},
      {"RotateEuler", [&](auto& w, auto& t, auto&) { return w.Rotate(t, Vec3(10, 200, 5), 0.5f); },
       [&](auto& t, auto&) { ExpectSameRotation(t.rotation(), bd::math::Euler(10, 200, 5)); }},
      {"RotateQuat",
       [&](auto& w, auto& t, auto&) { return w.Rotate(t, bd::math::Euler(0, 0, 90), 0.5f); },
       [&](auto& t, auto&) { ExpectSameRotation(t.rotation(), bd::math::Euler(0, 0, 90)); }},
      {"LocalRotate",
       [&](auto& w, auto& t, auto&) { return w.LocalRotate(t, Vec3(0, -90, 0), 0.5f); },
       [&](auto& t, auto&) { ExpectSameRotation(t.localRotation(), bd::math::Euler(0, -90, 0)); }},
      {"LocalRotateBeyond360",
       [&](auto& w, auto& t, auto&) {
         // 750 is two full turns plus 30 degrees, so the tween ends in the orientation it started
         // from. Only the check made part of the way through shows that it turned at all.
         return w.LocalRotate(t, Vec3(0, 750, 0), 0.5f, bd::RotateMode::kFastBeyond360);
       },
       [&](auto& t, auto&) { ExpectSameRotation(t.localRotation(), bd::math::Euler(0, 30, 0)); }},
      {"Scale", [&](auto& w, auto& t, auto&) { return w.Scale(t, Vec3(2, 3, 4), 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), Vec3(2, 3, 4)); }},
      {"ScaleUniform", [&](auto& w, auto& t, auto&) { return w.Scale(t, 0.0f, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), Vec3(0)); }},
      {"ScaleX", [&](auto& w, auto& t, auto&) { return w.ScaleX(t, 2, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), Vec3(2, 1, 1)); }},
      {"ScaleY", [&](auto& w, auto& t, auto&) { return w.ScaleY(t, 0.1f, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), Vec3(1, 0.1f, 1)); }},
      {"ScaleZ", [&](auto& w, auto& t, auto&) { return w.ScaleZ(t, 5, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), Vec3(1, 1, 5)); }},
      {"Jump", [&](auto& w, auto& t, auto&) { return w.Jump(t, end, 1.2f, 3, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.position(), end); }},
      {"LocalJump", [&](auto& w, auto& t, auto&) { return w.LocalJump(t, end, 1.2f, 1, 0.5f); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), end); }},
      {"PathLinear",
       [&](auto& w, auto& t, auto&) {
         // The last waypoint is where the path ends. The start is the transform's current position
         // and isn't listed.
         return w.Path(t, {Vec3(0, 5, 0), end}, 0.5f);
       },
       [&](auto& t, auto&) { EXPECT_EQ(t.position(), end); }},
      {"LocalPathCurved",
       [&](auto& w, auto& t, auto&) {
         // Combines the curved path with orientation along it. The row checks only the end
         // position, and the loop resets the rotation for the next row.
         bd::PathOptions o;
         o.type = bd::PathType::kCatmullRom;
         o.orientToPath = true;
         return w.LocalPath(t, {Vec3(0, 5, 0), Vec3(3, 0, 0), end}, 0.5f, o);
       },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), end); }},
      {"PunchScale", [&](auto& w, auto& t, auto&) { return w.PunchScale(t, Vec3(0.5f), 0.5f, 4); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), s0); }},
      {"ShakeScale",
       [&](auto& w, auto& t, auto&) { return w.ShakeScale(t, 3.0f, 0.5f, 10, 90, true); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localScale(), s0); }},
      {"PunchPosition",
       [&](auto& w, auto& t, auto&) { return w.PunchPosition(t, Vec3(0, 1, 0), 0.5f, 4); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), p0); }},
      {"ShakePosition",
       [&](auto& w, auto& t, auto&) { return w.ShakePosition(t, Vec3(1), 0.5f, 20, 45, false); },
       [&](auto& t, auto&) { EXPECT_EQ(t.localPosition(), p0); }},
      {"ColorTo",
       [&](auto& w, auto&, Paint& p) {
         return w.ColorTo(
             p, [&p] { return p.color; }, [&p](Color c) { p.color = c; }, Color(0.2f, 1, 1, 0),
             0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.color, Color(0.2f, 1, 1, 0)); }},
      {"FillAmount",
       [&](auto& w, auto&, Paint& p) {
         return w.FillAmount(
             p, [&p] { return p.fill; }, [&p](float v) { p.fill = v; }, 0.7f, 0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.fill, 0.7f); }},
      {"AnchorPos",
       [&](auto& w, auto&, Paint& p) {
         return w.AnchorPos(
             p, [&p] { return p.anchored; }, [&p](Vec2 v) { p.anchored = v; }, Vec2(-150, 3), 0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.anchored, Vec2(-150, 3)); }},
      {"AnchorPosX",
       [&](auto& w, auto&, Paint& p) {
         // The accessors carry the whole vector although only x is animated, so y must come
         // through unchanged at 20.
         return w.AnchorPosX(
             p, [&p] { return p.anchored; }, [&p](Vec2 v) { p.anchored = v; }, -150, 0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.anchored, Vec2(-150, 20)); }},
      {"AnchorPosY",
       [&](auto& w, auto&, Paint& p) {
         return w.AnchorPosY(
             p, [&p] { return p.anchored; }, [&p](Vec2 v) { p.anchored = v; }, -150, 0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.anchored, Vec2(10, -150)); }},
      {"FieldOfView",
       [&](auto& w, auto&, Paint& p) {
         return w.FieldOfView(
             p, [&p] { return p.fov; }, [&p](float v) { p.fov = v; }, 35.5f, 0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.fov, 35.5f); }},
      {"ToVec3",
       [&](auto& w, auto&, Paint& p) {
         // The wrappers are spelled out to name the value type, since the same call is also used
         // with floats in another test.
         return w.To(p, std::function<Vec3()>([&p] { return p.v3; }),
                     std::function<void(Vec3)>([&p](Vec3 v) { p.v3 = v; }), Vec3(0.3f, 0.6f, 0.9f),
                     0.5f);
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.v3, Vec3(0.3f, 0.6f, 0.9f)); }},
      {"Value",
       [&](auto& w, auto&, Paint& p) {
         // The start value is passed in, so this kind needs a setter but no getter.
         return w.Value(p, 0, 0.8f, 0.5f, [&p](float v) { p.value = v; });
       },
       [&](auto&, Paint& p) { EXPECT_EQ(p.value, 0.8f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t().SetLocalPosition(p0);
    t().SetLocalRotation(r0);
    t().SetLocalScale(s0);
    // The cast assigns only the value part and leaves the component base, and so the tween's
    // target, as it is.
    static_cast<PaintValues&>(*paint) = PaintValues{};
    const PaintValues before = *paint;
    int completed = 0;
    // The completion counter is attached after creation, which works because the tween doesn't
    // advance until the first step below.
    TweenHandle h = c.make(*tw, t(), *paint).OnComplete([&] { ++completed; });
    Step(0.15f);
    // On the way something has moved, so the end check below is not vacuous.
    const bool moved = t().localPosition() != p0 || t().localScale() != s0 ||
                       t().localRotation() != r0 || !(*paint == before);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(h.IsPlaying());
    // Together with the 0.15 above this makes ten steps of 0.05, exactly the tween's length. The
    // last step must therefore complete it once, kill it and write the end value itself, since
    // most rows compare without a tolerance.
    Step(0.35f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(h.IsAlive());
    c.expectEnd(t(), *paint);
  }
}

TEST_F(TweenTest, KindsFollowTheirShapeOnTheWay) {
  // A single hop of power 2 is at its top half way, above the straight line.
  tw->LocalJump(t(), Vec3(4, 0, 0), 2, 1, 1).SetEase(Ease::kLinear);
  // Linear easing puts the ground position at x = 2 of 4, and the hop adds its full height of 2
  // there.
  Step(0.5f);
  ExpectNear(t().localPosition(), Vec3(2, 2, 0));
  // Finishes the jump, so that it can't overwrite the position set for the path below.
  Step(0.5f);
  // A linear path is walked at constant speed: half way along a 2 m path is its corner.
  t().SetLocalPosition(Vec3(0));
  tw->Path(t(), {Vec3(1, 0, 0), Vec3(1, 0, 1)}, 1).SetEase(Ease::kLinear);
  Step(0.5f);
  ExpectNear(t().position(), Vec3(1, 0, 0));
  // Walks the second leg to its end, so the path is finished before the rotation checks.
  Step(0.5f);
  // Beyond 360: a relative (0, 0, 720) turn is at 180 degrees after a quarter of the time.
  t().SetLocalRotation(bd::math::kIdentity);
  tw->LocalRotate(t(), Vec3(0, 0, 720), 1, bd::RotateMode::kFastBeyond360)
      .SetRelative()
      .SetEase(Ease::kLinear);
  // A quarter of 720 is 180 degrees. Taking the shortest way would give no motion, because 720
  // degrees is the same orientation as the start.
  Step(0.25f);
  ExpectSameRotation(t().localRotation(), bd::math::Euler(0, 0, 180));
  // Completes the two turns, which leaves the rotation at identity, the start that the next check
  // counts from.
  Step(0.75f);
  // The fast mode takes the shortest way: 350 degrees about y is 10 degrees backwards.
  tw->LocalRotate(t(), Vec3(0, 350, 0), 1).SetEase(Ease::kLinear);
  // Half of the 10 degree backward turn is -5. Going the long way round would give 175 instead.
  Step(0.5f);
  ExpectSameRotation(t().localRotation(), bd::math::Euler(0, -5, 0));
}

TEST_F(TweenTest, LoopModesOverTwoAndAHalfLoops) {
  struct Case {
    LoopType type;
    float at[4];  // x after 0.25, 1.25, 1.75 and 2.5 loops of a linear 0 → 1 move
    float final;  // after all three loops
  };
  // At 1.25 loops, restart is a quarter into a fresh pass, at 0.25. Yoyo is on its way back, at 1
  // - 0.25 = 0.75. Incremental has kept the first pass and adds to it, at 1.25. With three loops
  // yoyo finishes on a forward pass, hence its final 1.
  const Case cases[] = {
      {LoopType::kRestart, {0.25f, 0.25f, 0.75f, 0.5f}, 1},
      {LoopType::kYoyo, {0.25f, 0.75f, 0.25f, 0.5f}, 1},
      {LoopType::kIncremental, {0.25f, 1.25f, 1.75f, 2.5f}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    t().SetLocalPosition(Vec3(0));
    int completed = 0;
    TweenHandle h =
        tw->LocalMoveX(t(), 1, 1).SetEase(Ease::kLinear).SetLoops(3, c.type).OnComplete([&] {
          ++completed;
        });
    const float times[4] = {0.25f, 1.25f, 1.75f, 2.5f};
    float now = 0;
    for (int i = 0; i < 4; ++i) {
      // Steps only the distance from the previous sample: 1, 4, 2 and then 3 steps. Quarters are
      // exact in binary, so no drift builds up near a loop boundary.
      Step(times[i] - now, 0.25f);
      now = times[i];
      EXPECT_NEAR(t().localPosition().x, c.at[i], 1e-5f) << "at " << now;
    }
    EXPECT_EQ(completed, 0);
    // Two more steps bring the total to 3, where the last loop ends. Completion is reported once
    // for the whole tween, not once per loop.
    Step(0.5f, 0.25f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(h.IsAlive());
    EXPECT_NEAR(t().localPosition().x, c.final, 1e-5f);
  }
}

TEST_F(TweenTest, IncrementalRotationLoopsAddWholeTurns) {
  // Three incremental half turns: a turn and a half, ending upside down.
  tw->LocalRotate(t(), Vec3(0, 0, 180), 0.2f)
      .SetEase(Ease::kLinear)
      .SetLoops(3, LoopType::kIncremental);
  // 0.3 seconds is one and a half loops, so 1.5 * 180 = 270 degrees. At 0.6 seconds the total is
  // 540, the same orientation as 180.
  Step(0.3f);
  ExpectSameRotation(t().localRotation(), bd::math::Euler(0, 0, 270));
  Step(0.3f);
  ExpectSameRotation(t().localRotation(), bd::math::Euler(0, 0, 180));
  EXPECT_EQ(tw->aliveCount(), 0);
}

TEST_F(TweenTest, InfiniteYoyoKeepsGoingAndRestartGoesBackToTheStart) {
  TweenHandle h =
      tw->LocalMoveY(t(), 0.3f, 1.2f).SetEase(Ease::kLinear).SetLoops(-1, LoopType::kYoyo);
  // 12.3 / 1.2 is 10.25 loops. After an even number of loops the yoyo runs forward again, so y is
  // a quarter of 0.3.
  Step(12.3f);  // ten loops and a quarter
  EXPECT_TRUE(h.IsPlaying());
  EXPECT_NEAR(t().localPosition().y, 0.075f, 1e-4f);
  // Returns how many tweens it restarted and puts the start value back at once, without waiting
  // for a step.
  EXPECT_EQ(tw->Restart(t()), 1);
  EXPECT_EQ(t().localPosition().y, 0.0f);
  Step(0.6f);
  EXPECT_NEAR(t().localPosition().y, 0.15f, 1e-4f);
  h.Complete();  // an endless tween completes one loop
  EXPECT_EQ(t().localPosition().y, 0.3f);
  EXPECT_FALSE(h.IsAlive());
}

TEST_F(TweenTest, KillWithAndWithoutComplete) {
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    t().SetLocalPosition(Vec3(0));
    std::vector<std::string> log;
    TweenHandle h = tw->LocalMoveX(t(), 1, 1)
                        .SetEase(Ease::kLinear)
                        .OnComplete([&] { log.push_back("complete"); })
                        .OnKill([&] { log.push_back("kill"); });
    Step(0.5f);
    // Killing with completion jumps to the end value and reports completion before the kill.
    // Killing without it leaves x at the halfway point and reports only the kill.
    h.Kill(complete);
    EXPECT_FALSE(h.IsAlive());
    h.Kill(complete);  // a stale handle does nothing
    // Would carry x on to 1 if the killed tween were still being stepped.
    Step(0.5f);
    const std::vector<std::string> expected =
        complete ? std::vector<std::string>{"complete", "kill"} : std::vector<std::string>{"kill"};
    EXPECT_EQ(log, expected);
    EXPECT_NEAR(t().localPosition().x, complete ? 1.0f : 0.5f, 1e-5f);
  }
}

TEST_F(TweenTest, DestroyedTargetEndsItsTweensQuietly) {
  std::vector<std::string> log;
  // The setter writes through a raw pointer: it must never run once the component is gone.
  Paint* p = paint;
  // This tween's target is the component, while the next one's is the transform. Destroying the
  // object must end both.
  TweenHandle value = tw->To(*p, std::function<float()>([p] { return p->fill; }),
                             std::function<void(float)>([p](float v) { p->fill = v; }), 1.0f, 1)
                          .OnComplete([&] { log.push_back("value complete"); })
                          .OnKill([&] { log.push_back("value kill"); });
  TweenHandle move =
      tw->LocalMove(t(), Vec3(5), 1).OnComplete([&] { log.push_back("move complete"); });
  e.Frame(1 / 60.0f, false);
  e.scene().Destroy(obj);  // deferred to the end of the frame
  // The object is still there during this frame and goes at its end. The frame after it runs with
  // the target gone.
  e.Frame(1 / 60.0f, false);
  e.Frame(1 / 60.0f, false);
  EXPECT_FALSE(value.IsAlive());
  EXPECT_FALSE(move.IsAlive());
  move.SetEase(Ease::kLinear).Kill(true);  // stale: nothing happens
  // 70 frames exceed the one second both tweens would have needed, so an empty log shows that
  // neither completion nor kill is reported when a target dies.
  for (int i = 0; i < 70; ++i) e.Frame(1 / 60.0f, false);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tw->aliveCount(), 0);
}

TEST_F(TweenTest, OperationsOnAllTweensOfATarget) {
  bd::Object* other = e.scene().CreateObject("Other");
  int completed = 0;
  auto count = [&] { ++completed; };
  tw->LocalMove(t(), Vec3(1, 2, 3), 1).OnComplete(count);
  tw->Scale(t(), 2.0f, 1).OnComplete(count);
  TweenHandle keep = tw->LocalMove(other->transform(), Vec3(9), 1).OnComplete(count);
  Step(0.1f);
  EXPECT_EQ(tw->PlayingCount(t()), 2);
  // These calls return the number of tweens they affected. The one on the other object is never
  // counted.
  EXPECT_EQ(tw->Pause(t()), 2);
  EXPECT_EQ(tw->PlayingCount(t()), 0);
  EXPECT_EQ(tw->Play(t()), 2);

  EXPECT_EQ(tw->Complete(t()), 2);
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(t().localPosition(), Vec3(1, 2, 3));
  EXPECT_EQ(t().localScale(), Vec3(2));

  tw->LocalMove(t(), Vec3(0), 1).OnComplete(count);
  tw->Scale(t(), 1.0f, 1).OnComplete(count);
  // A plain kill doesn't complete, so the counter stays at 2 and the position stays at (1, 2, 3)
  // for the next tween to start from.
  EXPECT_EQ(tw->Kill(t()), 2);  // not yet stepped: still found and killed
  EXPECT_EQ(completed, 2);
  tw->LocalMove(t(), Vec3(0), 1).OnComplete(count);
  EXPECT_EQ(tw->Kill(t(), true), 1);
  EXPECT_EQ(completed, 3);
  EXPECT_EQ(t().localPosition(), Vec3(0));
  EXPECT_EQ(tw->PlayingCount(t()), 0);
  EXPECT_TRUE(keep.IsPlaying());

  tw->LocalMoveX(other->transform(), 1, 1).SetId("slide");
  // Matches only the tween given that id. The untagged one on the same object survives and is the
  // single tween left for the call below.
  EXPECT_EQ(tw->KillById("slide"), 1);
  EXPECT_EQ(tw->KillAll(), 1);
  EXPECT_EQ(tw->aliveCount(), 0);
  EXPECT_EQ(completed, 3);
}

TEST_F(TweenTest, DelayPostponesStartAndTheStartValueIsReadWhenItEnds) {
  bool started = false;
  // The start value is not captured here but when the delay runs out, so a move made while waiting
  // is respected.
  tw->LocalMoveX(t(), 10, 1).SetEase(Ease::kLinear).SetDelay(0.5f).OnStart([&] { started = true; });
  Step(0.25f);
  EXPECT_FALSE(started);
  EXPECT_EQ(t().localPosition().x, 0.0f);
  t().SetLocalPosition(Vec3(2, 0, 0));  // moved while waiting
  Step(0.25f);
  EXPECT_TRUE(started);
  // Half way from 2 to 10 is 6. Had the start been read at creation, x would be 5.
  Step(0.5f);
  EXPECT_NEAR(t().localPosition().x, 6.0f, 1e-4f);
  Step(0.5f);
  EXPECT_EQ(t().localPosition().x, 10.0f);
}

TEST_F(TweenTest, ScaledAndUnscaledTime) {
  bd::Object* other = e.scene().CreateObject("Other");
  TweenHandle scaled = tw->LocalMoveX(t(), 1, 0.5f);
  TweenHandle unscaled = tw->LocalMoveX(other->transform(), 1, 0.5f).SetUnscaled();
  e.clock().SetTimeScale(0);
  // Runs whole frames because the time scale lives on the engine's clock, which stepping the tween
  // engine directly would bypass. 30 frames are the 0.5 seconds the unscaled tween needs.
  for (int i = 0; i < 30; ++i) e.Frame(1 / 60.0f, false);
  EXPECT_TRUE(scaled.IsPlaying());
  EXPECT_EQ(t().localPosition().x, 0.0f);
  EXPECT_FALSE(unscaled.IsAlive());
  EXPECT_EQ(other->transform().localPosition().x, 1.0f);
  e.clock().SetTimeScale(2);
  // At scale 2 these 15 frames also amount to 0.5 seconds, enough for the scaled tween that stood
  // still until now.
  for (int i = 0; i < 15; ++i) e.Frame(1 / 60.0f, false);
  EXPECT_FALSE(scaled.IsAlive());
}

TEST_F(TweenTest, OptionsRelativeFromZeroLengthAndNoAutoKill) {
  t().SetLocalPosition(Vec3(2, 0, 0));
  // The end value is an offset from the start: 2 + 1 = 3.
  tw->LocalMoveX(t(), 1, 0.5f).SetRelative();
  Step(0.5f);
  EXPECT_EQ(t().localPosition().x, 3.0f);

  // Runs from the given value to the current one, so from 8 to 3. A tenth of the way, x is 8 - 0.5
  // = 7.5.
  tw->LocalMoveX(t(), 8, 0.5f).From().SetEase(Ease::kLinear);
  Step(0.05f);
  EXPECT_NEAR(t().localPosition().x, 7.5f, 1e-4f);
  Step(0.45f);
  EXPECT_EQ(t().localPosition().x, 3.0f);

  // A zero-length tween lands on its first step.
  TweenHandle snap = tw->LocalMoveY(t(), -0.2450534f, 0);
  Step(0.05f);
  EXPECT_EQ(t().localPosition().y, -0.2450534f);
  EXPECT_FALSE(snap.IsAlive());

  int completed = 0;
  // Without automatic killing the tween outlives its completion. It counts as complete rather than
  // playing, and its handle can still restart it.
  TweenHandle h = tw->Scale(t(), 3.0f, 0.2f).SetAutoKill(false).OnComplete([&] { ++completed; });
  Step(0.3f);
  EXPECT_TRUE(h.IsAlive());
  EXPECT_TRUE(h.IsComplete());
  EXPECT_EQ(tw->PlayingCount(t()), 0);
  // The scale returns to its start value of 1 immediately, and the next run completes a second
  // time.
  h.Restart();
  EXPECT_EQ(t().localScale(), Vec3(1));
  Step(0.2f);
  EXPECT_EQ(completed, 2);
  // A tween kept alive this way stays until it is killed explicitly.
  h.Kill();
  EXPECT_FALSE(h.IsAlive());
}

TEST_F(TweenTest, StaleHandleNeverTouchesTheTweenThatReusesItsSlot) {
  TweenHandle old = tw->LocalMoveX(t(), 1, 0.1f);
  Step(0.1f);
  // The rest of the test means nothing while the first tween is alive, so a failure stops here.
  ASSERT_FALSE(old.IsAlive());
  int killed = 0;
  TweenHandle fresh = tw->LocalMoveX(t(), 2, 1).OnKill([&] { ++killed; });
  // The old handle must be told apart from the new tween even if both name the same slot, so these
  // three calls have no effect.
  old.Kill();
  old.Pause();
  old.Complete();
  EXPECT_TRUE(fresh.IsPlaying());
  EXPECT_EQ(killed, 0);
  EXPECT_FALSE(old == fresh);
}

// Records the order of every callback; also creates and kills tweens from inside them.
TEST_F(TweenTest, CallbackOrderAndChangesMadeDuringAStep) {
  std::vector<std::string> log;
  bd::Object* other = e.scene().CreateObject("Other");
  auto note = [&](std::string s) { return [&log, s] { log.push_back(s); }; };
  // Declared before the completion callback that captures it by reference. It is assigned before
  // the first step, so the callback finds the real handle.
  TweenHandle victim;
  TweenHandle a = tw->LocalMoveX(t(), 1, 0.1f)
                      .OnStart(note("a start"))
                      .OnUpdate(note("a update"))
                      .OnKill(note("a kill"));
  a.OnComplete([&] {
    log.push_back("a complete");
    victim.Kill();  // later in this same step: it must not step again
    tw->LocalMoveX(t(), 0, 0.1f).OnStart(note("b start")).OnComplete(note("b complete"));
  });
  victim = tw->LocalMoveX(other->transform(), 5, 1).OnUpdate(note("victim update"));
  // Tweens step in creation order here, and the start callback comes before the first update.
  Step(0.05f);
  EXPECT_EQ(log, (std::vector<std::string>{"a start", "a update", "victim update"}));
  log.clear();
  // The first tween reaches its end and kills the second before its turn, so no victim update is
  // logged in this step.
  Step(0.05f);
  // b is created during the step: it starts in the next one.
  EXPECT_EQ(log, (std::vector<std::string>{"a update", "a complete", "a kill"}));
  log.clear();
  Step(0.1f);
  EXPECT_EQ(log, (std::vector<std::string>{"b start", "b complete"}));

  // A tween that kills itself from its own update callback ends there.
  log.clear();
  TweenHandle self;
  // The handle is captured by reference because it is assigned only after this callback has been
  // built.
  self = tw->LocalMoveX(t(), 3, 1).OnUpdate([&] {
    log.push_back("self update");
    self.Kill();
  });
  self.OnComplete(note("self complete"));
  // Covers four steps, yet only one update is logged, and no completion follows the kill.
  Step(0.2f);
  EXPECT_EQ(log, (std::vector<std::string>{"self update"}));
  EXPECT_EQ(tw->aliveCount(), 0);
}

TEST_F(TweenTest, SequencePlaysItsTimelineInOrder) {
  std::vector<std::string> log;
  auto note = [&](std::string s) { return [&log, s] { log.push_back(s); }; };
  bd::Sequence s = tw->CreateSequence(*obj);
  // The first move fills 0 to 0.2 and the joined scale starts with it, lasting until 0.4. The
  // second move waits for the longer of the two and fills 0.4 to 0.9. The interval then puts the
  // last callback at 1.0.
  s.AppendCallback(note("begin"))
      .Append(tw->LocalMoveY(t(), 1.3f, 0.2f).SetEase(Ease::kLinear).OnComplete(note("up")))
      .Join(tw->Scale(t(), 2.0f, 0.4f).OnComplete(note("scaled")))
      .Append(tw->LocalMoveY(t(), 0.25f, 0.5f).OnStart(note("down start")))
      .AppendInterval(0.1f)
      .AppendCallback(note("end"));
  s.OnComplete(note("sequence complete"));
  EXPECT_FLOAT_EQ(s.Duration(), 1.0f);
  Step(0.1f);
  EXPECT_NEAR(t().localPosition().y, 0.65f, 1e-4f);
  // Now at 0.4, where the scale ends and the second move begins. Both callbacks fall in the same
  // step and must appear in timeline order.
  Step(0.3f);
  EXPECT_EQ(t().localScale(), Vec3(2));
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "up", "scaled", "down start"}));
  Step(0.5f);
  EXPECT_EQ(t().localPosition().y, 0.25f);
  // The last timeline callback and the sequence's own completion share this step, and the callback
  // comes first.
  Step(0.1f);
  EXPECT_EQ(log.back(), "sequence complete");
  EXPECT_EQ(log[log.size() - 2], "end");
  EXPECT_FALSE(s.IsAlive());
  EXPECT_EQ(tw->aliveCount(), 0);  // its children went with it
}

TEST_F(TweenTest, SequenceLoopsRewindItsChildrenAndDiesWithItsTarget) {
  int ends = 0;
  bd::Sequence s = tw->CreateSequence(t());
  // One pass lasts 1 second: x goes from 0 to 1, then from 1 to 3, and then the callback counts
  // the pass.
  s.Append(tw->LocalMoveX(t(), 1, 0.5f).SetEase(Ease::kLinear))
      .Append(tw->LocalMoveX(t(), 3, 0.5f).SetEase(Ease::kLinear))
      .AppendCallback([&] { ++ends; });
  s.SetLoops(3);
  Step(1.25f);  // second loop, a quarter in: rewound to 0, then half of the first move
  EXPECT_NEAR(t().localPosition().x, 0.5f, 1e-4f);
  EXPECT_EQ(ends, 1);
  // Now 0.75 into the second pass, half way through the second move from 1 to 3, so x is 2.
  Step(0.5f);
  EXPECT_NEAR(t().localPosition().x, 2.0f, 1e-4f);
  e.scene().Destroy(obj);
  e.Frame(1 / 60.0f, false);  // flushed at the end of this frame
  // Two more seconds would have finished the remaining passes, so an unchanged count shows that
  // the sequence stopped with its target.
  Step(2);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(s.IsAlive());
  EXPECT_EQ(tw->aliveCount(), 0);
}

}  // namespace
