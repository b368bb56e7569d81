#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"

namespace bd {
namespace {

using nlohmann::json;

json Parse(const char* text) {
  return json::parse(text, nullptr, true, /*comments=*/true);
}

// Every key event that reaches this component, as its int argument.
class EventLog : public Component {
 public:
  std::vector<int> ints;
  std::vector<std::string> functions;
  void OnAnimationEvent(const AnimationEvent& e) override {
    ints.push_back(e.intParameter);
    functions.push_back(e.function);
  }
};

struct AnimTest : ::testing::Test {
  void SetUp() override {
    InstallAnimation(engine);
    // Clips that hold the arm (and a second bone) at fixed places, so poses read as numbers.
    AddClip("t/x0", R"({"duration": 1, "loop": true, "curves": [
        {"path": "Arm", "property": "position", "keys": [{"t": 0, "v": [0, 0, 0]}]}]})");
    AddClip("t/x10", R"({"duration": 2, "loop": true, "curves": [
        {"path": "Arm", "property": "position", "keys": [{"t": 0, "v": [10, 0, 0]}]}]})");
    AddClip("t/hold", R"({"duration": 1, "loop": true, "curves": [
        {"path": "Arm", "property": "position", "keys": [{"t": 0, "v": [20, 0, 0]}]},
        {"path": "Other", "property": "position", "keys": [{"t": 0, "v": [7, 0, 0]}]}]})");
  }
  void TearDown() override { AnimationAssets::Get().Clear(); }

  static void AddClip(const char* name, const char* text) {
    std::string err;
    auto clip = AnimationAssets::ParseClip(Parse(text), name, name, err);
    ASSERT_TRUE(clip) << err;
    AnimationAssets::Get().Add(clip);
  }
  static ControllerAsset Controller(const char* text) {
    std::string err;
    auto c = AnimationAssets::Get().ParseController(Parse(text), "inline", "inline.json", err);
    EXPECT_TRUE(c) << err;
    return c;
  }
  // Puppet ─ Arm ─ Hand, and Other beside the arm.
  Animator* Puppet(ControllerAsset c) {
    Object* root = engine.scene().CreateObject("Puppet");
    arm = engine.scene().CreateObject("Arm", root);
    hand = engine.scene().CreateObject("Hand", arm);
    other = engine.scene().CreateObject("Other", root);
    other->transform().SetLocalPosition({0, 3, 0});
    auto* a = root->AddComponent<Animator>();
    a->controller = std::move(c);
    return a;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(1.0f / 60, false);
  }
  float ArmX() const { return arm->transform().localPosition().x; }

  Engine engine;
  Object *arm = nullptr, *hand = nullptr, *other = nullptr;
};

constexpr const char* kTwoStates = R"({
  "layers": [{"states": [{"name": "A", "clip": "t/x0"}, {"name": "B", "clip": "t/x10"}]}]})";

TEST_F(AnimTest, CrossFadeBlendsOverTheSourceLengthAndEndsInTheTarget) {
  Animator* a = Puppet(Controller(kTwoStates));
  Frames(1);
  EXPECT_EQ(ArmX(), 0);
  // 0.5 of A's one-second length: 30 frames.
  a->CrossFade("B", 0.5f);
  float last = 0;
  for (int i = 1; i <= 29; ++i) {
    Frames(1);
    ASSERT_TRUE(a->IsInTransition(0)) << "frame " << i;
    EXPECT_TRUE(a->GetCurrentStateInfo(0).IsName("A"));
    EXPECT_TRUE(a->GetNextStateInfo(0).IsName("B"));
    EXPECT_GT(ArmX(), last) << "frame " << i;
    EXPECT_NEAR(ArmX(), 10.f * i / 30, 1e-3) << "frame " << i;
    last = ArmX();
  }
  Frames(2);
  EXPECT_FALSE(a->IsInTransition(0));
  EXPECT_TRUE(a->GetCurrentStateInfo(0).IsName("B"));
  EXPECT_FLOAT_EQ(ArmX(), 10);

  // Interrupted halfway back, the blend goes on from the pose shown, without a jump.
  a->CrossFadeInFixedTime("A", 1.0f);
  Frames(30);
  const float shown = ArmX();
  EXPECT_NEAR(shown, 5, 0.1);
  a->CrossFadeInFixedTime("B", 1.0f);
  Frames(1);
  EXPECT_NEAR(ArmX(), shown, 0.2f);
  Frames(62);
  EXPECT_TRUE(a->GetCurrentStateInfo(0).IsName("B"));
  EXPECT_FLOAT_EQ(ArmX(), 10);
}

TEST_F(AnimTest, TriggersFireOnceAndWaitToBeConsumed) {
  // The fixture controller: Rest, a "Wave" trigger into Waving, back to Rest at its end.
  Animator* a = Puppet(AnimationAssets::Get().Controller("test/puppet"));
  ASSERT_TRUE(a->controller);
  int entries = 0;
  std::string was;
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      Frames(1);
      const std::string now = a->GetCurrentStateInfo(0).name;
      if (now == "Waving" && was != "Waving") ++entries;
      was = now;
    }
  };
  a->SetTrigger("Wave");
  run(150);
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(a->GetCurrentStateInfo(0).IsName("Rest"));

  a->SetTrigger("Wave");
  a->ResetTrigger("Wave");
  run(30);
  EXPECT_EQ(entries, 1);

  // Set while waving, where nothing consumes it: it fires once after the return to Rest.
  a->SetTrigger("Wave");
  run(20);
  a->SetTrigger("Wave");
  run(200);
  EXPECT_EQ(entries, 3);

  // From Any State: a trigger does not re-enter the state it led to.
  Animator* b = Puppet(Controller(R"({
    "parameters": [{"name": "Hit", "type": "trigger"}],
    "layers": [{"states": [{"name": "A", "clip": "t/x0"}, {"name": "Fall", "clip": "t/x10"}],
                "anyState": [{"to": "Fall", "conditions": [{"parameter": "Hit"}]}]}]})"));
  b->SetTrigger("Hit");
  Frames(1);
  const float t1 = b->GetCurrentStateInfo(0).normalizedTime;
  Frames(10);
  EXPECT_TRUE(b->GetCurrentStateInfo(0).IsName("Fall"));
  EXPECT_GT(b->GetCurrentStateInfo(0).normalizedTime, t1);  // not restarted
}

TEST_F(AnimTest, TransitionsWaitForTheirConditionsAndExitTimes) {
  struct Case {
    const char* transition;
    int setAt;  // frame at which the parameters are set
    std::function<void(Animator&)> set;
    int entered;  // frame B is first current, or -1
  };
  const Case cases[] = {
      {R"("conditions": [{"parameter": "F", "mode": "greater", "threshold": 0.5}])", 0,
       [](Animator& a) { a.SetFloat("F", 0.6f); }, 1},
      {R"("conditions": [{"parameter": "F", "mode": "greater", "threshold": 0.5}])", 0,
       [](Animator& a) { a.SetFloat("F", 0.5f); }, -1},
      {R"("conditions": [{"parameter": "F", "mode": "less", "threshold": -1}])", 30,
       [](Animator& a) { a.SetFloat("F", -2); }, 31},
      {R"("conditions": [{"parameter": "I", "mode": "equals", "threshold": 3}])", 0,
       [](Animator& a) { a.SetInt("I", 3); }, 1},
      {R"("conditions": [{"parameter": "I", "mode": "notEqual", "threshold": 0},
                         {"parameter": "B", "mode": "if"}])",
       0, [](Animator& a) { a.SetInt("I", 3); }, -1},
      {R"("conditions": [{"parameter": "B", "mode": "ifNot"}])", 0,
       [](Animator& a) { a.SetBool("B", true); }, -1},
      // Set after the exit point of the first pass: taken at the exit point of the second.
      {R"("exitTime": 0.75, "conditions": [{"parameter": "B"}])", 48,
       [](Animator& a) { a.SetBool("B", true); }, 105},
      {R"("exitTime": 2)", 0, [](Animator&) {}, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transition);
    const std::string json = std::string(R"({"parameters": [
        {"name": "F", "type": "float"}, {"name": "I", "type": "int"},
        {"name": "B", "type": "bool"}], "layers": [{"states": [
        {"name": "A", "clip": "t/x0", "transitions": [{"to": "B", )") +
                             c.transition + R"(}]}, {"name": "B", "clip": "t/x10"}]}]})";
    Animator* a = Puppet(Controller(json.c_str()));
    int entered = -1;
    for (int frame = 0; frame <= 150 && entered < 0; ++frame) {
      if (frame == c.setAt) c.set(*a);
      if (frame > 0) {
        Frames(1);
        if (a->GetCurrentStateInfo(0).IsName("B")) entered = frame;
      }
    }
    EXPECT_NEAR(entered, c.entered, c.entered > 1 ? 1 : 0);
    engine.scene().DestroyImmediate(a->object());
  }
}

TEST_F(AnimTest, KeyEventsReachEveryReceiverOncePerPassInOrder) {
  AddClip("t/once", R"({"duration": 1, "curves": [], "events": [
      {"time": 0, "function": "Start", "int": 0},
      {"time": 0.2, "function": "Mark", "int": 1},
      {"time": 0.2, "function": "Mark", "int": 2},
      {"time": 1, "function": "Exit", "int": -1}]})");
  struct Case {
    const char* state;
    float speed;
    int frames;
  };
  // Passes of one frame each, many keys skipped per frame, several loops per frame.
  const Case cases[] = {
      {"Wave", 1, 155}, {"Wave", 7.3f, 40}, {"Wave", 100, 5}, {"Once", 1, 100}, {"Once", 50, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " at speed " + std::to_string(c.speed));
    Animator* a = Puppet(Controller(R"({"layers": [{"states": [
        {"name": "Wave", "clip": "test/wave"}, {"name": "Once", "clip": "t/once"}]}]})"));
    auto* log1 = a->object()->AddComponent<EventLog>();
    auto* log2 = a->object()->AddComponent<EventLog>();
    a->speed = c.speed;
    a->Play(c.state, 0, 0);
    Frames(c.frames);
    const double played = c.speed * c.frames / 60.0;
    std::vector<int> expected;
    if (std::string(c.state) == "Wave") {
      // Keys at 0, 0.5 and 1 of every pass; the end of one pass comes before the next start.
      for (int k = 0; k <= played; ++k)
        for (auto [t, v] : {std::pair{0.0, 0}, {0.5, 1}, {1.0, -1}})
          if (k + t <= played) expected.push_back(v);
    } else {
      expected = {0, 1, 2, -1};
    }
    EXPECT_EQ(log1->ints, expected);
    EXPECT_EQ(log2->ints, expected);
    engine.scene().DestroyImmediate(a->object());
  }
}

TEST_F(AnimTest, LayersAndBlendTreesBlendByWeight) {
  Animator* a = Puppet(Controller(R"({
    "parameters": [{"name": "Speed", "type": "float"}],
    "layers": [
      {"name": "Base", "states": [{"name": "Move", "blend": {"parameter": "Speed", "children": [
          {"clip": "t/x0", "threshold": 0}, {"clip": "t/x10", "threshold": 1}]}}]},
      {"name": "Carry", "weight": 0, "mask": ["Arm"],
       "states": [{"name": "Hold", "clip": "t/hold"}]}]})"));
  struct Case {
    float speed, weight, armX;
  };
  const Case cases[] = {
      {0, 0, 0}, {0.25f, 0, 2.5f}, {1, 0.5f, 15}, {0.5f, 1, 20}, {2, 0.25f, 12.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + " weight " + std::to_string(c.weight));
    a->SetFloat("Speed", c.speed);
    a->SetLayerWeight(1, c.weight);
    Frames(1);
    EXPECT_NEAR(ArmX(), c.armX, 1e-4);
    // The carrying layer's mask keeps it off the other bone, which it also animates.
    EXPECT_EQ(other->transform().localPosition(), Vec3(0, 3, 0));
  }
  EXPECT_FLOAT_EQ(a->GetLayerWeight(0), 1);
}

// Shoulder ─ elbow ─ wrist with a slight bend, under a turned and moved body.
struct Arm {
  Object *body, *upper, *lower, *hand;
};
Arm MakeArm(Scene& scene) {
  Arm arm;
  arm.body = scene.CreateObject("Body");
  arm.body->transform().SetPosition({1, 2, 3});
  arm.body->transform().SetRotation(math::Euler(10, 30, 0));
  arm.upper = scene.CreateObject("UpperArm_R", arm.body);
  arm.upper->transform().SetLocalPosition({0.2f, 1, 0});
  arm.lower = scene.CreateObject("LowerArm_R", arm.upper);
  arm.lower->transform().SetLocalPosition({0.3f, 0, -0.02f});
  arm.hand = scene.CreateObject("Hand_R", arm.lower);
  arm.hand->transform().SetLocalPosition({0.25f, 0, 0});
  return arm;
}

TEST_F(AnimTest, TwoBoneIKReachesWhatItCanAndStretchesTowardTheRest) {
  Arm arm = MakeArm(engine.scene());
  Transform &u = arm.upper->transform(), &m = arm.lower->transform(), &h = arm.hand->transform();
  const Vec3 shoulder = u.position();
  const float la = glm::length(m.position() - shoulder),
              lb = glm::length(h.position() - m.position());
  const Vec3 hint = arm.body->transform().TransformDirection({0, 0, -1});
  const Vec3 offsets[] = {{0.2f, 0.3f, 0.1f}, {0.4f, -0.2f, -0.2f},
                          {0.05f, 0, 0.06f},  {0, -0.54f, 0},
                          {3, 1, 0},          {0, 5, -3}};
  for (const Vec3& off : offsets) {
    SCOPED_TRACE(testing::Message() << "offset " << off.x << " " << off.y << " " << off.z);
    const Vec3 target = shoulder + off;
    SolveTwoBoneIK(u, m, h, target, 1, hint);
    EXPECT_LT(glm::length(u.position() - shoulder), 1e-5);
    EXPECT_NEAR(glm::length(m.position() - u.position()), la, 1e-4);
    EXPECT_NEAR(glm::length(h.position() - m.position()), lb, 1e-4);
    if (glm::length(off) < la + lb) {
      EXPECT_LT(glm::length(h.position() - target), 1e-3);
    } else {
      // Fully stretched along the line to the target.
      const Vec3 dir = glm::normalize(off);
      EXPECT_LT(glm::length(h.position() - (shoulder + dir * (la + lb))), 1e-3);
      EXPECT_LT(glm::length(m.position() - (shoulder + dir * la)), 1e-3);
    }
  }

  // Through the animator's goals, solved every frame from the animated pose: a partial weight
  // settles instead of creeping toward the goal frame by frame.
  Arm second = MakeArm(engine.scene());
  auto* a = second.body->AddComponent<Animator>();
  const Vec3 goal = second.upper->transform().position() + Vec3(0.1f, 0.35f, 0.2f);
  a->SetIKPosition(AvatarIKGoal::kRightHand, goal);
  a->SetIKPositionWeight(AvatarIKGoal::kRightHand, 1);
  Frames(1);
  EXPECT_LT(glm::length(second.hand->transform().position() - goal), 1e-3);
  a->SetIKPositionWeight(AvatarIKGoal::kRightHand, 0.5f);
  Frames(1);
  const Vec3 half = second.hand->transform().position();
  EXPECT_GT(glm::length(half - goal), 0.05);
  Frames(5);
  EXPECT_LT(glm::length(second.hand->transform().position() - half), 1e-5);
}

TEST_F(AnimTest, SplineFollowerReportsEveryPointOncePerPassAndStaysOnThePath) {
  const std::vector<Vec3> points = {{0, 0, 0}, {2, 0, 1}, {3, 0, 4}, {1, 1, 5}, {-1, 0, 2}};
  struct Case {
    bool closed;
    SplineWrap wrap;
    float speed;
  };
  const Case cases[] = {{true, SplineWrap::kLoop, 0.7f},   {true, SplineWrap::kLoop, 9},
                        {true, SplineWrap::kLoop, 2500},   {false, SplineWrap::kLoop, 5},
                        {false, SplineWrap::kLoop, 1800},  {false, SplineWrap::kClamp, 8},
                        {false, SplineWrap::kClamp, 5000}, {true, SplineWrap::kLoop, -40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "closed " << c.closed << " wrap " << int(c.wrap) << " speed " << c.speed);
    Object* pathObj = engine.scene().CreateObject("Path");
    pathObj->transform().SetPosition({5, 0, -2});
    pathObj->transform().SetRotation(math::Euler(0, 45, 0));
    auto* path = pathObj->AddComponent<SplinePath>();
    path->closed = c.closed;
    path->SetPoints(points);
    auto* f = engine.scene().CreateObject("Rider")->AddComponent<SplineFollower>();
    f->spline = path;
    f->wrap = c.wrap;
    f->speed = c.speed;
    std::vector<int> seen;
    f->onControlPoint.Add([&](const SplinePointEvent& e) { seen.push_back(e.index); });
    const int frames = 240;
    Frames(frames);

    const float len = path->length();
    const int n = path->pointCount();
    const double travelled = std::fabs(c.speed) * frames / 60.0;
    // Each control point lies on the path where the path says it does.
    for (int i = 0; i < n; ++i)
      EXPECT_LT(glm::length(path->EvaluateAtDistance(path->PointDistance(i)) -
                            pathObj->transform().TransformPoint(points[i])),
                1e-4);
    // Points come in path order, each once per pass; the count matches the distance run.
    const int step = c.speed > 0 ? 1 : -1;
    for (size_t i = 1; i < seen.size(); ++i)
      ASSERT_EQ(seen[i], ((seen[i - 1] + step) % n + n) % n) << "event " << i;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);  // the start point is passed on leaving it
    size_t expected = 0;
    if (c.wrap == SplineWrap::kClamp) {
      expected = n;
    } else {
      // The start point, then every point position crossed; an open loop passes both of its
      // ends at the wrap.
      for (int i = 0; i < n; ++i) {
        double s = path->PointDistance(i);
        if (c.speed < 0) s = s == 0 ? 0 : len - s;
        for (double p = s; p <= travelled; p += len) ++expected;
      }
    }
    EXPECT_EQ(seen.size(), expected);
    // Where the follower stands is the path at the distance it has run.
    double at =
        c.wrap == SplineWrap::kClamp ? std::min<double>(travelled, len) : std::fmod(travelled, len);
    if (c.speed < 0) at = std::fmod(len - at, len);
    EXPECT_NEAR(f->distance(), at, 2e-3 * std::max(1.0, travelled / len));
    EXPECT_LT(glm::length(f->transform().position() - path->EvaluateAtDistance(f->distance())),
              1e-4);
    engine.scene().DestroyImmediate(pathObj);
    engine.scene().DestroyImmediate(f->object());
  }
}

TEST_F(AnimTest, SplineIsArcLengthParameterisedAndAReceiverCanStopOnAPoint) {
  auto* path = engine.scene().CreateObject("Path")->AddComponent<SplinePath>();
  path->SetPoints({{0, 0, 0}, {0.5f, 0, 0}, {4, 0, 3}, {4.2f, 0, 3.1f}, {8, 0, 0}});
  // Equal steps of distance are equal steps in space, however uneven the points are.
  const int steps = 400;
  float sum = 0, lo = 1e9f, hi = 0;
  for (int i = 1; i <= steps; ++i) {
    const float d =
        glm::length(path->Evaluate(float(i) / steps) - path->Evaluate(float(i - 1) / steps));
    sum += d, lo = std::min(lo, d), hi = std::max(hi, d);
  }
  EXPECT_NEAR(sum, path->length(), 1e-2);
  EXPECT_LT(hi / lo, 1.05f);

  auto* f = engine.scene().CreateObject("Rider")->AddComponent<SplineFollower>();
  f->spline = path;
  f->speed = 2;
  std::vector<int> seen;
  f->onControlPoint.Add([&](const SplinePointEvent& e) {
    seen.push_back(e.index);
    if (e.index == 2) f->speed = 0;  // wait here
  });
  Frames(600);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_LT(glm::length(f->transform().position() - Vec3(4, 0, 3)), 1e-4);
  f->speed = 2;
  Frames(600);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  f->SetPercent(0);
  Frames(1);
  EXPECT_EQ(seen.back(), 0);
}

// Rotation curves keep what their slerps and squad control points need from load; sampling
// through that must give what working it out at every sample gives, across every span, at the
// ends, for smooth and linear keys, and for spans short enough to blend linearly.
TEST_F(AnimTest, RotationsSampleTheSameFromWhatTheyStoredAtLoad) {
  std::string err;
  auto clip = AnimationAssets::ParseClip(Parse(R"({"duration": 2, "loop": false, "curves": [
      {"path": "Arm", "property": "rotation", "interpolation": "smooth", "keys": [
        {"t": 0, "v": [0, 0, 0]}, {"t": 0.4, "v": [0, 80, 0]}, {"t": 0.9, "v": [30, 170, 10]},
        {"t": 1.5, "v": [-20, 250, 0]}, {"t": 1.7, "v": [-20, 250, 0.001]},
        {"t": 2, "v": [0, 300, 45]}]},
      {"path": "Arm", "property": "rotation", "interpolation": "linear", "keys": [
        {"t": 0, "v": [0, 0, 0]}, {"t": 1, "v": [0, 0.0001, 0]}, {"t": 2, "v": [90, 200, 0]}]}
      ]})"),
                                         "t/rot", "t/rot", err);
  ASSERT_TRUE(clip) << err;
  for (const AnimationCurve& stored : clip->curves) {
    ASSERT_EQ(stored.outer.size() + 1, stored.quats.size());
    AnimationCurve fresh = stored;
    fresh.controls.clear();
    fresh.outer.clear();
    fresh.inner.clear();
    for (float t = -0.1f; t <= 2.1f; t += 0.01f) {
      const Quat a = stored.SampleRotation(t), b = fresh.SampleRotation(t);
      for (int i = 0; i < 4; ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << "t " << t;
    }
  }
}

TEST_F(AnimTest, AssetsLoadFromTemplatesAndBadOnesNameTheirPlace) {
  std::string err;
  auto tree = Resources::Get().Build(Parse(R"({"name": "Puppet", "components": [
      {"type": "Animator", "controller": "test/puppet"}],
      "children": [{"name": "Arm", "children": [{"name": "Hand"}]}]})"),
                                     "puppet.json", err);
  ASSERT_TRUE(tree) << err;
  Object* puppet = engine.scene().Instantiate(*tree);
  Frames(1);
  Object* armObj = puppet->Find("Arm");
  EXPECT_EQ(armObj->transform().localPosition(), Vec3(2, 0, 0));
  EXPECT_EQ(armObj->Find("Hand")->transform().localScale(), Vec3(1.5f));

  SetLogToStderr(false);
  struct Bad {
    const char* controller;
    const char* where;
  };
  const Bad bad[] = {
      {R"({"layers": [{"states": [{"name": "A", "clip": "t/x0",
           "transitions": [{"to": "Nope", "exitTime": 1}]}]}]})",
       "/layers/0/states/0/transitions/0/to: no state named \"Nope\""},
      {R"({"parameters": [{"name": "On", "type": "bool"}], "layers": [{"states": [
           {"name": "A", "clip": "t/x0", "transitions": [{"to": "A",
            "conditions": [{"parameter": "On", "mode": "greater"}]}]}]}]})",
       "/layers/0/states/0/transitions/0/conditions/0/mode: a bool or trigger"},
      {R"({"layers": [{"states": [{"name": "A", "clip": "test/missing"}]}]})",
       "/layers/0/states/0/clip: "},
      {R"({"layers": [{"states": [{"name": "A", "clip": "t/x0", "sped": 2}]}]})",
       "/layers/0/states/0/sped: unknown key"},
  };
  for (const Bad& b : bad) {
    std::string e;
    EXPECT_FALSE(AnimationAssets::Get().ParseController(Parse(b.controller), "x", "x.json", e));
    EXPECT_NE(e.find(std::string("x.json: ") + b.where), std::string::npos) << e;
  }
  std::string e;
  EXPECT_FALSE(AnimationAssets::ParseClip(
      Parse(
          R"({"curves": [{"path": "A", "property": "rotation", "keys": [{"t": 0, "v": [1, 2]}]}]})"),
      "c", "c.json", e));
  EXPECT_NE(e.find("c.json: /curves/0/keys/0/v: expected Euler degrees"), std::string::npos) << e;
  e.clear();
  EXPECT_FALSE(Resources::Get().Build(
      Parse(R"({"components": [{"type": "Animator", "controller": "test/missing"}]})"), "bad.json",
      e));
  EXPECT_NE(e.find("bad.json: /components/0/controller: "), std::string::npos) << e;
  EXPECT_NE(e.find("assets/controllers/test/missing.json"), std::string::npos) << e;
  SetLogToStderr(true);
}

// A stand-in for a face mesh: weights by index, reached by name through AnimatedBlendShapes.
class FakeFace : public Component {
 public:
  std::vector<std::string> names{"Blink", "Smile", "Happy"};
  std::vector<float> weights{0, 30, 0};
  int writes = 0;  // calls, each with every animated weight of the mesh
  float& operator[](const std::string& n) {
    return weights[std::find(names.begin(), names.end(), n) - names.begin()];
  }
};

struct BlendShapeTest : AnimTest {
  void SetUp() override {
    AnimTest::SetUp();
    kept = AnimatedBlendShapes();
    BlendShapeAccess& access = AnimatedBlendShapes();
    access.find = [](Object& o, const std::string& shape) {
      auto* f = o.GetComponent<FakeFace>();
      if (!f) return -1;
      const auto it = std::find(f->names.begin(), f->names.end(), shape);
      return it == f->names.end() ? -1 : int(it - f->names.begin());
    };
    access.get = [](Object& o, int i) { return o.GetComponent<FakeFace>()->weights[size_t(i)]; };
    access.set = [](Object& o, const int* shapes, const float* w, size_t n) {
      auto* f = o.GetComponent<FakeFace>();
      ++f->writes;
      for (size_t i = 0; i < n; ++i) f->weights[size_t(shapes[i])] = w[i];
    };
  }
  void TearDown() override {
    AnimatedBlendShapes() = kept;
    AnimTest::TearDown();
  }
  BlendShapeAccess kept;
};

TEST_F(BlendShapeTest, ClipsKeyBlendShapesAndCrossFadeThemLikeBones) {
  AddClip("t/blink", R"({"duration": 1, "loop": true, "curves": [
      {"path": "Other", "property": "blendShape", "shape": "Blink",
       "keys": [{"t": 0, "v": 0}, {"t": 0.5, "v": 100}, {"t": 1, "v": 0}]},
      {"path": "Other", "property": "blendShape", "shape": "Frown", "keys": [{"t": 0, "v": 50}]},
      {"path": "Other", "property": "blendShape", "shape": "Happy", "keys": [{"t": 0, "v": 10}]}]})");
  SetLogToStderr(false);
  std::vector<std::string> lines;
  const int sink = AddLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Animator* a = Puppet(Controller(R"({"layers": [{"states": [
      {"name": "Idle", "clip": "t/x0"}, {"name": "Blink", "clip": "t/blink"}]}]})"));
  auto* face = other->AddComponent<FakeFace>();
  Frames(1);
  EXPECT_EQ((*face)["Blink"], 0);
  a->Play("Blink");
  Frames(15);  // a quarter of the way: half closed
  EXPECT_NEAR((*face)["Blink"], 50, 2);
  EXPECT_FLOAT_EQ((*face)["Smile"], 30) << "a shape no clip keys is left alone";
  EXPECT_FLOAT_EQ((*face)["Happy"], 10);
  EXPECT_EQ(face->writes, 16) << "one write a frame carries both shapes of the mesh";
  // A shape the mesh does not have is reported once and skipped.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("keys the blend shape \"Frown\"") != std::string::npos;
                          }),
            1);
  // Back to a state without the curve: the weight fades to the rest it had when bound.
  a->CrossFade("Idle", 0.2f);
  Frames(30);
  EXPECT_NEAR((*face)["Blink"], 0, 1e-3f);
  RemoveLogSink(sink);
  SetLogToStderr(true);

  std::string e;
  const char* bad[][2] = {
      {R"({"curves": [{"path": "A", "property": "blendShape", "keys": [{"t": 0, "v": 1}]}]})",
       "c.json: /curves/0/shape: a \"blendShape\" curve needs the shape's name"},
      {R"({"curves": [{"path": "A", "property": "position", "shape": "Blink",
           "keys": [{"t": 0, "v": [0, 0, 0]}]}]})",
       "c.json: /curves/0/shape: only a \"blendShape\" curve names a shape"},
      {R"({"curves": [{"path": "A", "property": "blendShape", "shape": "Blink",
           "keys": [{"t": 0, "v": [1, 2, 3]}]}]})",
       "c.json: /curves/0/keys/0/v: "},
      // Weights are 0 … 100: a clip authored on another scale is refused, not drawn stretched.
      {R"({"curves": [{"path": "A", "property": "blendShape", "shape": "Blink",
           "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 150}]}]})",
       "c.json: /curves/0/keys/1/v: a blend-shape weight runs from 0 to 100"},
      {R"({"curves": [{"path": "A", "property": "blendShape", "shape": "Blink",
           "keys": [{"t": 0, "v": -1}]}]})",
       "c.json: /curves/0/keys/0/v: a blend-shape weight runs from 0 to 100"},
      {R"({"curves": [{"path": "A", "property": "position", "yieldTo": ["Happy"],
           "keys": [{"t": 0, "v": [0, 0, 0]}]}]})",
       "c.json: /curves/0/yieldTo: only a \"blendShape\" curve yields"},
      {R"({"curves": [{"path": "A", "property": "blendShape", "shape": "Blink",
           "yieldTo": ["Blink"], "keys": [{"t": 0, "v": 0}]}]})",
       "c.json: /curves/0/yieldTo: expected the names of other shapes"},
  };
  for (auto& b : bad) {
    e.clear();
    EXPECT_FALSE(AnimationAssets::ParseClip(Parse(b[0]), "c", "c.json", e));
    EXPECT_NE(e.find(b[1]), std::string::npos) << e;
  }
}

// An idle face layer over a body layer: a long hold, then a quick smooth blink. Between blinks
// the weight is exactly what it was (averaged slopes once swung it to -130 there, and every face
// stared with stretched eyes); the blink closes fully and opens again; a shape the expression
// closed makes the blink yield; shapes the layer does not key keep what the code set.
TEST_F(BlendShapeTest, AFaceLayerBlinksWithinRangeAndYieldsToTheExpression) {
  AddClip("t/idleblink", R"({"duration": 4, "loop": true, "curves": [
      {"path": "Other", "property": "blendShape", "shape": "Blink", "yieldTo": ["Happy"],
       "interpolation": "smooth",
       "keys": [{"t": 0, "v": 0}, {"t": 3.6, "v": 0}, {"t": 3.67, "v": 100},
                {"t": 3.71, "v": 100}, {"t": 3.8, "v": 0}, {"t": 4, "v": 0}]}]})");
  // The curve itself, before any clamping on the way to the mesh: no span leaves its keys.
  const AnimationCurve& curve = AnimationAssets::Get().Clip("t/idleblink")->curves[0];
  for (int i = 0; i <= 4000; ++i) {
    const float t = float(i) / 1000, w = curve.SampleVector(t).x;
    ASSERT_GE(w, 0) << t;
    ASSERT_LE(w, 100) << t;
    if (t <= 3.6f || t >= 3.8f) {
      ASSERT_EQ(w, 0) << t;
    }
  }
  Puppet(Controller(R"({"layers": [{"states": [{"name": "Idle", "clip": "t/hold"}]},
      {"name": "Face", "mask": ["Other"], "states": [{"name": "Blink", "clip": "t/idleblink"}]}]})"));
  auto* face = other->AddComponent<FakeFace>();
  struct Case {
    float happy;
    float peak;  // the most the blink shows
  };
  for (const Case c : {Case{0, 100}, Case{50, 50}, Case{100, 0}}) {
    SCOPED_TRACE(c.happy);
    (*face)["Happy"] = c.happy;
    float lo = 1e9f, hi = -1e9f, at3s = -1;
    int closedFrames = 0;
    for (int f = 0; f < 240; ++f) {  // one full cycle
      (*face)["Smile"] = 30;         // the expression, set by code every frame
      Frames(1);
      const float w = (*face)["Blink"];
      lo = std::min(lo, w), hi = std::max(hi, w);
      if (w >= c.peak - 1e-3f && c.peak > 0) ++closedFrames;
      if (f == 180) at3s = w;
      EXPECT_FLOAT_EQ((*face)["Smile"], 30);
      EXPECT_FLOAT_EQ((*face)["Happy"], c.happy);
    }
    EXPECT_GE(lo, 0);
    EXPECT_EQ(at3s, 0) << "between blinks the face is as the expression left it";
    EXPECT_NEAR(hi, c.peak, 1e-3f);
    if (c.peak > 0) {
      EXPECT_GE(closedFrames, 2) << "closed for a few frames, not one sample";
    }
    EXPECT_EQ((*face)["Blink"], 0) << "and open again";
  }
}

// Animators sharing a controller with a scattered layer start it at phases of their own, which
// the same objects in the same places get again in another run.
TEST_F(AnimTest, ScatteredLayersStartEachAnimatorAtItsOwnPhase) {
  const ControllerAsset ctl =
      Controller(R"({"layers": [{"states": [{"name": "Idle", "clip": "t/x0"}]},
      {"name": "Face", "scatterPhase": true, "states": [{"name": "Blink", "clip": "t/x10"}]}]})");
  auto phases = [&] {
    std::vector<float> out;
    std::vector<Object*> made;
    for (int i = 0; i < 4; ++i) {
      Animator* a = Puppet(ctl);
      a->transform().SetPosition({float(i) * 0.7f, 0, 2});
      made.push_back(a->object());
    }
    Frames(1);
    for (Object* o : made) {
      out.push_back(o->GetComponent<Animator>()->GetCurrentStateInfo(1).normalizedTime);
      EXPECT_EQ(o->GetComponent<Animator>()->GetCurrentStateInfo(0).normalizedTime, 1.0f / 60)
          << "only the scattered layer";
      engine.scene().DestroyImmediate(o);
    }
    return out;
  };
  const std::vector<float> first = phases();
  EXPECT_EQ(phases(), first);
  std::vector<float> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GT(sorted[i] - sorted[i - 1], 0.01f);
}

}  // namespace
}  // namespace bd
