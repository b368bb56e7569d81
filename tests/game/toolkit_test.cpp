// The toolkit's countdown runs, object pool and screen, anchor and curve helpers.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/toolkit_fixture.h"

using Velk_UI::Scripts::Utils::PathUitils;

// Resets the helpers' caches, which otherwise live for the whole process.
struct TobrinToolkitCaches {
  // The tests that use these caches call this at both ends, so they neither see a value from an
  // earlier test nor leave one behind. It must name every cached item, since a size or flag it
  // missed would make results depend on the order of the tests.
  static void Reset() {
    // A zero size makes CanvasSize ask the scene again.
    TobrinToolkit::_canvasSize = {0, 0};
    // These two flags make the next Ratio and Language calls read the screen and the device
    // afresh.
    TobrinToolkit::_firstGetRatio = true;
    TobrinToolkit::_firstGetLanguage = true;
  }
};

namespace {

// The tolerance is absolute and applies to each axis on its own. The checks don't stop the test,
// so one failure still shows the other axes.
void ExpectNear(bd::Vec3 got, bd::Vec3 want, float eps = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

// ---- Countdown runs ---------------------------------------------------------------------------

struct TimerRunTest : ToolkitTest {
  // The base fixture is set up before Make is used. The scene object owns the component, so list
  // is only a borrowed pointer.
  void SetUp() override {
    ToolkitTest::SetUp();
    list = Make("Timers")->AddComponent<TimerCallback>();
  }
  // Frames of `step` scaled seconds (frames are capped at 0.1 s, so the time scale makes up
  // the rest).
  void Step(int n, float step) {
    // A step of 0.25 gives a time scale of 2.5, and 2.5 × 0.1 s makes 0.25 s per frame. The scale
    // stays in force after the call.
    engine.clock().SetTimeScale(step / 0.1f);
    Frames(n, 0.1f);
  }
  TimerCallback* list = nullptr;
};

// Progress is the elapsed time divided by the delay. With delay 0.5 and step 0.2 the run reports
// 0.2 / 0.5 = 0.4, then 0.8. At 0.6 s it fires and starts from 0, so the next report is 0.4 and
// not 0.6.
TEST_F(TimerRunTest, ProgressRestartsFromZeroAtEveryPeriod) {
  struct Case {
    float delay, step;
    std::vector<float> progress;  // reported after each frame
    std::vector<int> fires;       // frames (1-based) whose update fired
  };
  const Case cases[] = {
      {0.5f, 0.2f, {0.4f, 0.8f, 0, 0.4f, 0.8f, 0, 0.4f}, {3, 6}},  // the excess 0.1 s is dropped
      {1.0f, 0.25f, {0.25f, 0.5f, 0.75f, 0, 0.25f}, {4}},          // an exact period fires
      {0.1f, 0.2f, {0, 0, 0}, {1, 2, 3}},  // longer frames fire once each, never twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " step " << c.step);
    // Declared outside the loop because the callback reads it by reference to note the frame in
    // which it fired.
    int frame = 0;
    std::vector<float> progress;
    std::vector<int> fires;
    auto run = std::make_shared<TimerRun>("run", c.delay, [&] { fires.push_back(frame); });
    run->updateProgress = [&](float p) { progress.push_back(p); };
    list->Reigster(run);
    for (frame = 1; frame <= int(c.progress.size()); ++frame) Step(1, c.step);
    // The list shares ownership of the run, whose callbacks refer to locals of this loop pass. It
    // has to leave the list before those locals go out of scope.
    list->Remove(run);
    // A fatal check, since the loop below uses the same index for both vectors.
    ASSERT_EQ(progress.size(), c.progress.size());
    for (size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(progress[i], c.progress[i], 1e-5f);
    EXPECT_EQ(fires, c.fires);
  }
}

// Stop freezes the elapsed time and Play resumes from it, while Rest sets it back to zero without
// stopping the run.
TEST_F(TimerRunTest, StopKeepsTheTimeRestRestartsThePeriod) {
  int fired = 0;
  std::vector<float> progress;
  auto run = std::make_shared<TimerRun>("run", 0.5f, [&] { ++fired; });
  run->updateProgress = [&](float p) { progress.push_back(p); };
  list->Reigster(run);
  Step(2, 0.2f);  // 0.4 s
  run->Stop();
  EXPECT_FALSE(run->IsPlay());
  Step(3, 0.2f);  // nothing advances, nothing reports
  EXPECT_EQ(progress.size(), 2u);
  run->Play();
  // The 0.4 s gathered before Stop still counts, so a single 0.2 s step passes the 0.5 s delay.
  Step(1, 0.2f);  // 0.6 s: fires
  EXPECT_EQ(fired, 1);
  Step(2, 0.2f);  // 0.4 s into the next period
  // Without this call the next step would reach 0.6 s and fire a second time. After it, the same
  // step stands at 0.2 s, which is the 0.4 progress checked below.
  run->Rest();
  Step(1, 0.2f);
  EXPECT_EQ(fired, 1);
  EXPECT_NEAR(progress.back(), 0.4f, 1e-5f);

  TimerRun idle;  // the default run does not play
  EXPECT_FALSE(idle.IsPlay());
  bool called = false;
  idle.callBack = [&] { called = true; };
  // Called directly rather than through a list, so the run's own play state is all that can hold
  // the callback back.
  idle.UpdateTime(10);
  EXPECT_FALSE(called);
}

// With no delay any elapsed time completes the period. The time is then back at zero when progress
// is worked out, and 0 / 0 is not a number. A user of updateProgress has to expect that value from
// such a run.
TEST_F(TimerRunTest, AZeroPeriodFiresEveryFrameAndReportsNotANumber) {
  int fired = 0;
  float last = 0;
  auto run = std::make_shared<TimerRun>("zero", 0.0f, [&] { ++fired; });
  run->updateProgress = [&](float p) { last = p; };
  list->Reigster(run);
  Frames(3);
  EXPECT_EQ(fired, 3);
  // NaN compares unequal even to itself, so an equality check could not be used here.
  EXPECT_TRUE(std::isnan(last));
}

// Zero periods make every registered run fire on each frame, so the recorded order shows exactly
// which runs one pass over the list visited. The pass has to tolerate runs being removed and added
// while it is under way.
TEST_F(TimerRunTest, TheListHoldsEachRunOnceAndSurvivesChangesFromCallbacks) {
  std::vector<std::string> order;
  auto a = std::make_shared<TimerRun>("a", 0.0f, [&] { order.push_back("a"); });
  auto b = std::make_shared<TimerRun>("b", 0.0f, [&] { order.push_back("b"); });
  auto late = std::make_shared<TimerRun>("late", 0.0f, [&] { order.push_back("late"); });
  auto Ab = std::make_shared<TimerRun>("A", 0.0f, [&] { order.push_back("A"); });
  // "a" removes "b", which comes after it, and registers "late".
  a->callBack = [&] {
    order.push_back("a");
    // On the first frame "b" is still ahead in the pass and must not fire any more. On the second
    // it is already gone, and removing it again changes nothing.
    list->Remove(b);
    // Also called on both frames. The second call finds "late" already in the list, which is why
    // it shows up only once in the second order.
    list->Reigster(late);
  };
  list->Reigster(a);
  // The same run again: the list keeps one entry, so the three runs counted below are "a", "b" and
  // "A".
  list->Reigster(a);
  list->Reigster(b);
  list->Reigster(Ab);
  EXPECT_EQ(list->timerRuns.size(), 3u);
  Frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "A"}));  // "late" waits for the next frame
  order.clear();
  Frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "A", "late"}));

  // Two runs are left, "A" and then "late", so a removal that ignored case would show in both the
  // count and the front name.
  list->Remove("a");  // by exact name: "A" stays
  EXPECT_EQ(list->timerRuns.size(), 2u);
  EXPECT_EQ(list->timerRuns.front()->name, "A");
}

// The newest component takes over as the instance. When it is destroyed the instance becomes null
// and does not fall back to the older one, although that one still exists.
TEST_F(TimerRunTest, InstanceIsTheLastCreatedWhileItExists) {
  EXPECT_EQ(TimerCallback::Instance(), list);
  bd::Object* second = Make("Timers2");
  auto* other = second->AddComponent<TimerCallback>();
  EXPECT_EQ(TimerCallback::Instance(), other);
  engine.scene().DestroyImmediate(second);
  EXPECT_EQ(TimerCallback::Instance(), nullptr);
}

// ---- Object pool ------------------------------------------------------------------------------

struct PoolTest : ToolkitTest {
  // A pool manager from a template: "tapEffect" of `size` clones of Effect under Pool.
  PoolMananger* Load(int size, const std::string& extra = "") {
    // The extra text goes inside the "pools" array, right after the first entry, so it has to
    // begin with a comma. The template starts inactive, and its clones are placed under "Pool",
    // where the tests find them by index.
    nlohmann::json j = nlohmann::json::parse(R"({
      "name": "Level", "children": [
        {"name": "Effect", "active": false},
        {"name": "Pool"},
        {"name": "Manager", "components": [{"type": "PoolMananger", "parent": "Pool",
          "pools": [{"tag": "tapEffect", "template": "Effect", "size": )" +
                                             std::to_string(size) + "}" + extra + "]}]}]}");
    std::string error;
    // The prototype is kept in the fixture so that a test can instantiate the same level a second
    // time.
    proto = bd::Resources::Get().Build(j, "pool_test", error);
    // A fatal assertion cannot be used in a function that returns a value, so failure is reported
    // here and null is returned. Callers assert on the result before they use it.
    EXPECT_TRUE(proto) << error;
    if (!proto) return nullptr;
    root = engine.scene().Instantiate(*proto);
    return root->Find("Manager")->GetComponent<PoolMananger>();
  }
  std::unique_ptr<bd::Object> proto;
  bd::Object* root = nullptr;
};

// An active clone is never handed out again. With three clones, the fourth request finds all of
// them in use and gets null, and no message is logged for it.
TEST_F(PoolTest, SpawnsEachCloneOnceAndThenNothingWithoutALine) {
  PoolMananger* pm = Load(3);
  ASSERT_TRUE(pm);
  bd::Object* pool = root->Find("Pool");
  ASSERT_EQ(pool->childCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pool->child(i)->activeSelf());

  std::vector<bd::Object*> got;
  const bd::Quat turn = bd::math::Euler({0, 90, 0});
  for (int i = 0; i < 4; ++i) got.push_back(pm->SpawnFromPool("tapEffect", {1, 2, 3}, turn));
  EXPECT_EQ(got[0], pool->child(0));
  EXPECT_EQ(got[1], pool->child(1));
  EXPECT_EQ(got[2], pool->child(2));
  EXPECT_EQ(got[3], nullptr);
  EXPECT_TRUE(got[0]->activeSelf());
  ExpectNear(got[0]->transform().position(), {1, 2, 3});
  // For unit quaternions a dot product of 1 means the same orientation, which spares comparing
  // four components.
  EXPECT_NEAR(glm::dot(got[0]->transform().rotation(), turn), 1.0f, 1e-5f);
  EXPECT_TRUE(lines.empty());
}

// The queue goes from 0, 1, 2 to 1, 2, 0 after the first spawn and to 2, 0, 1 after the second.
// Clone 0 is free again but has to wait its turn.
TEST_F(PoolTest, TheSpawnedObjectGoesToTheBackOfItsQueue) {
  PoolMananger* pm = Load(3);
  ASSERT_TRUE(pm);
  bd::Object* first = pm->SpawnFromPool("tapEffect", {}, bd::math::kIdentity);
  first->SetActive(false);  // back in the pool, but behind the others
  EXPECT_EQ(pm->SpawnFromPool("tapEffect", {}, bd::math::kIdentity), root->Find("Pool")->child(1));
  // Despawning by tag switches off every clone of that pool but leaves the queue order alone, so
  // clone 2 is next.
  pm->DespawnToPool("tapEffect");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(root->Find("Pool")->child(i)->activeSelf());
  EXPECT_EQ(pm->SpawnFromPool("tapEffect", {}, bd::math::kIdentity), root->Find("Pool")->child(2));
}

// The whole list of logged lines is compared, so the wording, the order and the absence of further
// lines all matter. The two messages differ in the space before the tag.
TEST_F(PoolTest, UnknownTagsWarnInTheirOwnWords) {
  PoolMananger* pm = Load(1);
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->SpawnFromPool("confetti", {}, bd::math::kIdentity), nullptr);
  pm->DespawnToPool("confetti");
  EXPECT_EQ(lines, (std::vector<std::string>{"Pool with tag confetti doesn't exist!",
                                             "Pool with tagconfetti doesn't exist!"}));
}

TEST_F(PoolTest, DelayedDespawnWaitsInGameTime) {
  PoolMananger* pm = Load(2);
  ASSERT_TRUE(pm);
  bd::Object* fx = pm->SpawnFromPool("tapEffect", {}, bd::math::kIdentity);
  pm->DelayDespawn(fx, 0.5f);
  // Set after the despawn was requested, so the wait has to follow the clock as it runs. Measured
  // in real time, the 50 frames below would last 0.83 s and the object would already be off.
  engine.clock().SetTimeScale(0.5f);
  Frames(50);  // 0.42 s of game time
  EXPECT_TRUE(fx->activeSelf());
  // 62 frames in all make about 0.52 s of game time, just past the 0.5 s delay.
  Frames(12);
  EXPECT_FALSE(fx->activeSelf());
}

// The first entry for a tag wins. The second asks for five clones but none are built, so the queue
// and the children of "Pool" both stay at two.
TEST_F(PoolTest, TheFirstManagerIsTheInstanceAndADuplicateTagIsLeftOut) {
  PoolMananger* pm = Load(2, R"(, {"tag": "tapEffect", "template": "Effect", "size": 5})");
  ASSERT_TRUE(pm);
  EXPECT_EQ(PoolMananger::instance.get(), pm);
  EXPECT_EQ(pm->poolDictionary.at("tapEffect").size(), 2u);
  EXPECT_EQ(root->Find("Pool")->childCount(), 2);
  EXPECT_EQ(Count("PoolMananger: a second pool with tag tapEffect is left out"), 1);
  // A second manager builds its own pools but is not the instance.
  bd::Object* again = engine.scene().Instantiate(*proto);
  EXPECT_EQ(again->Find("Pool")->childCount(), 2);
  EXPECT_EQ(PoolMananger::instance.get(), pm);
}

// ---- Helpers ----------------------------------------------------------------------------------

TEST(PathUitilsTest, ArcPointsLeaveOutTheStartAndEndOnTheTarget) {
  struct Case {
    bd::Vec3 start, end;
    float height;
    int resolution;
    std::vector<bd::Vec3> points;
  };
  // Point i of n lies at t = i / n, counted from 1, and is raised above the straight line by 2t(1
  // - t) × height. For height 2 and t = 0.25 that is 2 × 0.1875 × 2 = 0.75. A resolution of zero
  // or less gives an empty path.
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 0}, 2, 4, {{0.5f, 0.75f, 0}, {1, 1, 0}, {1.5f, 0.75f, 0}, {2, 0, 0}}},
      {{0, 0, 0}, {2, 0, 0}, 2, 0, {}},
      {{0, 0, 0}, {2, 0, 0}, 2, -3, {}},
      {{1, 1, 1}, {3, 5, -1}, 4, 1, {{3, 5, -1}}},
      // The top sits height / 2 above the midpoint, at t = 0.5.
      {{0, 2, 0}, {0, 2, 4}, 3, 2, {{0, 3.5f, 2}, {0, 2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "resolution " << c.resolution);
    std::vector<bd::Vec3> got = PathUitils::GetPath(c.start, c.end, c.height, c.resolution);
    ASSERT_EQ(got.size(), c.points.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectNear(got[i], c.points[i]);
  }
  std::vector<bd::Vec3> ten = PathUitils::GetPath({0, 0, 0}, {4, 0, 2}, 2, 10);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.back(), bd::Vec3(4, 0, 2));  // exactly, not nearly
  // Index 4 is the fifth point, so t = 0.5: the midpoint raised by half the height.
  ExpectNear(ten[4], {2, 1, 1});
}

TEST_F(ToolkitTest, ScreenToAnchorPosMapsTheScreenOntoTheCanvasAroundItsCentre) {
  struct Case {
    bd::Vec2 screen, point, canvas, anchored;
  };
  // The result is (point / screen - 0.5) × canvas on each axis. For the point 1080, 480 on a 1080
  // × 1920 screen, x is 0.5 × 750 = 375 and y is (0.25 - 0.5) × 1333.33 = -333.3325.
  const Case cases[] = {
      {{750, 1334}, {375, 667}, {750, 1334}, {0, 0}},
      {{750, 1334}, {750, 1334}, {750, 1334}, {375, 667}},
      {{750, 1334}, {0, 0}, {750, 1334}, {-375, -667}},
      {{1080, 1920}, {540, 960}, {750, 1333.33f}, {0, 0}},
      {{1080, 1920}, {1080, 480}, {750, 1333.33f}, {375, -333.3325f}},
      {{1080, 2340}, {270, 2340}, {750, 1625}, {-187.5f, 812.5f}},
  };
  for (const Case& c : cases) {
    engine.SetScreenSize(c.screen);
    bd::Vec2 got = TobrinToolkit::ScreenToAnchorPos(c.point, c.canvas);
    EXPECT_NEAR(got.x, c.anchored.x, 1e-3f);
    EXPECT_NEAR(got.y, c.anchored.y, 1e-3f);
  }
}

// A zero answer is not cached, so asking before a canvas exists does no harm. The first real size
// is then kept, even when the screen changes.
TEST_F(ToolkitTest, CanvasSizeIsAskedOfTheSceneUntilACanvasAnswers) {
  TobrinToolkitCaches::Reset();
  engine.SetScreenSize({1080, 1920});
  EXPECT_EQ(TobrinToolkit::CanvasSize(), bd::Vec2(0, 0));
  bd::Canvas* canvas = TobrinToolkit::CreateSimpleStandardCanvas();
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->object()->name(), "StandardCanvas");
  // The scale is 1080 / 750 = 1.44, and 1920 / 1.44 gives the height of 1333.33.
  const bd::Vec2 size = TobrinToolkit::CanvasSize();  // scaled by width from 750 × 1334
  EXPECT_NEAR(size.x, 750, 1e-2f);
  EXPECT_NEAR(size.y, 1333.33f, 1e-2f);
  // Without a size argument the cached canvas size is used.
  bd::Vec2 corner = TobrinToolkit::ScreenToAnchorPos({1080, 1920});
  EXPECT_NEAR(corner.x, 375, 1e-2f);
  engine.SetScreenSize({750, 1334});
  // A fresh reading would give 1334 here, far enough from 1333.33 for the tolerance to tell them
  // apart.
  EXPECT_NEAR(TobrinToolkit::CanvasSize().y, 1333.33f, 1e-2f);  // cached from now on
  TobrinToolkitCaches::Reset();
}

TEST_F(ToolkitTest, WorldAndPointerConversionsGoThroughTheMainCamera) {
  bd::Object* cam = Make("Camera");
  cam->SetTag("MainCamera");
  cam->transform().SetPosition({0, 1, -10});
  bd::Camera* camera = cam->AddComponent<bd::Camera>();
  // A null camera stands for the main one, found by its tag. The point lies straight ahead of it
  // and so lands on the canvas centre.
  bd::Vec2 centre = TobrinToolkit::WorldToAnchorPos({0, 1, 5}, nullptr, bd::Vec2(750, 1334));
  EXPECT_NEAR(centre.x, 0, 1e-3f);
  EXPECT_NEAR(centre.y, 0, 1e-3f);
  bd::Vec3 right = camera->WorldToScreenPoint({2, 1, 0});
  EXPECT_NEAR(TobrinToolkit::WorldToAnchorPos({2, 1, 0}, camera, bd::Vec2(750, 1334)).x,
              right.x - 375, 1e-3f);

  // The move is only queued, so a frame has to run before the pointer is at the screen centre.
  engine.input().QueuePointerMove({375, 667});
  Frames(1);
  // The argument is the distance in front of the camera: from z = -10, 5 units ahead is z = -5.
  ExpectNear(TobrinToolkit::GetMouseWorldPoint(5), {0, 1, -5}, 1e-3f);
}

TEST_F(ToolkitTest, DeviceClassFollowsTheScreenRatio) {
  using T = DeviceInfo::DeviceType;
  struct Case {
    int w, h;
    T type;
  };
  // The class depends on height / width, but the special classes are bands with Normal between
  // them. 2.0 is AndroidNarrow, 2.1 Normal, 2.17 iPhoneX, 2.2 Normal again and 2.22 SuperNarrow. A
  // ratio of 1.35 still counts as iPad, while a square screen does not.
  const Case cases[] = {
      {720, 1280, T::Normal},       {1080, 2160, T::AndroidNarrow}, {1080, 2340, T::iPhoneX},
      {1080, 2400, T::SuperNarrow}, {1536, 2048, T::iPad},          {1000, 1800, T::Normal},
      {1000, 2100, T::Normal},      {1000, 2200, T::Normal},        {1000, 1000, T::Normal},
      {1000, 1350, T::iPad},        {750, 1334, T::Normal},
  };
  for (const Case& c : cases) {
    engine.SetScreenSize({float(c.w), float(c.h)});
    EXPECT_EQ(DeviceInfo::CurrentDevice(), c.type) << c.w << " x " << c.h;
  }
}

TEST_F(ToolkitTest, RatioAndLanguageAreReadOnce) {
  TobrinToolkitCaches::Reset();
  bd::Device().language = "zh";
  engine.SetScreenSize({1080, 2160});
  EXPECT_FLOAT_EQ(TobrinToolkit::Ratio(), 2.0f);
  EXPECT_EQ(TobrinToolkit::Language(), "zh");
  // This screen's ratio would be 1.78, so the 2.0 below can only come from the first reading.
  engine.SetScreenSize({750, 1334});
  bd::Device().language = "en";
  EXPECT_FLOAT_EQ(TobrinToolkit::Ratio(), 2.0f);
  EXPECT_EQ(TobrinToolkit::Language(), "zh");
  TobrinToolkitCaches::Reset();
}

TEST(TobrinToolkitTest, LevelIndexPlaysEveryLevelOnceThenLoops) {
  struct Case {
    int number, length, loopStart, index;
  };
  // Level numbers start at 1 and indexes at 0. Past the end, the index is loopStart + (number -
  // length - 1) % (length - loopStart). Level 24 of 13 looping from 3 gives 3 + 10 % 10 = 3. The
  // last two rows are the cases where that remainder would have nothing to divide by.
  const Case cases[] = {
      {1, 13, 3, 0},
      {13, 13, 3, 12},
      {14, 13, 3, 3},
      {15, 13, 3, 4},
      {23, 13, 3, 12},
      {24, 13, 3, 3},
      {14, 13, 0, 0},
      {27, 13, 0, 0},
      {14, 13, 13, 12},  // nothing to loop over:
                         // the last level stays
      {5, 0, 0, 0},      // no levels at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(TobrinToolkit::GetCurrentLevelIndex(c.number, c.length, c.loopStart), c.index)
        << c.number << " of " << c.length << " looping from " << c.loopStart;
}

TEST(TobrinToolkitTest, AnglesAbove180TurnNegative) {
  // 180 itself stays positive; only larger angles lose a full turn.
  const std::pair<float, float> cases[] = {{270, -90}, {180, 180}, {180.5f, -179.5f},
                                           {0, 0},     {360, 0},   {-30, -30}};
  for (auto [in, out] : cases) EXPECT_FLOAT_EQ(TobrinToolkit::FormatAngle(in), out) << in;
}

TEST(TobrinToolkitTest, MappingClampsThenScales) {
  struct Case {
    bd::Vec2 from, to;
    float v, want;
  };
  // The target range may run downwards: 3.5 is three quarters of the way from 2 to 4, and 10 -
  // 0.75 × 20 = -5.
  const Case cases[] = {
      {{0, 10}, {0, 100}, 5, 50},    {{0, 10}, {0, 100}, 20, 100}, {{0, 10}, {0, 100}, -5, 0},
      {{2, 4}, {10, -10}, 3.5f, -5}, {{-1, 1}, {0, 1}, 0, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(TobrinToolkit::GetFloatMapping(c.from, c.to, c.v), c.want) << c.v;
  // The middle point only pulls the curve. At t = 0.5 the weights are 1/4, 1/2 and 1/4, so y
  // reaches 1 and not 2.
  ExpectNear(TobrinToolkit::GetBezierPos(0.5f, {0, 0, 0}, {1, 2, 0}, {2, 0, 0}), {1, 1, 0});
}

TEST(TobrinToolkitTest, EasingCurves) {
  struct Case {
    float (*f)(float);
    float quarter, half;
  };
  // Both the sine and the cosine of 45 degrees, the angle the quarter-wave sine curves reach at t
  // = 0.5.
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {Easing::EaseInSine, 1 - std::cos(bd::math::kPi / 8), 1 - s},
      {Easing::EaseOutSine, std::sin(bd::math::kPi / 8), s},
      {Easing::EaseInOutSine, (1 - s) / 2, 0.5f},
      {Easing::EaseInQuad, 0.0625f, 0.25f},
      {Easing::EaseOutQuad, 0.4375f, 0.75f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.f(0), 0, 1e-6f);
    EXPECT_NEAR(c.f(0.25f), c.quarter, 1e-6f);
    EXPECT_NEAR(c.f(0.5f), c.half, 1e-6f);
    EXPECT_NEAR(c.f(1), 1, 1e-6f);
  }
}

TEST(TobrinToolkitTest, FilePathsListFilesBeforeSubdirectoriesByName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "toolkit_paths";
  // Clears what an interrupted earlier run may have left, which would add paths to the result.
  fs::remove_all(dir);
  fs::create_directories(dir / "b" / "deep");
  fs::create_directories(dir / "a");
  // Created out of order on purpose, so the expected order cannot come from the order of creation.
  for (const char* f : {"z.txt", "m.json", "a/2.txt", "a/1.txt", "b/deep/x", "b/y"})
    std::ofstream(dir / f) << "x";
  // An entry already in the vector shows that the helper appends and does not clear it.
  std::vector<std::string> paths{"kept"};
  TobrinToolkit::GetAllFilePath(dir.string(), paths);
  std::vector<std::string> want{"kept"};
  // The rule holds at every level: "b/y" comes before "b/deep/x" although "deep" sorts before "y".
  for (const char* f : {"m.json", "z.txt", "a/1.txt", "a/2.txt", "b/y", "b/deep/x"})
    want.push_back((dir / f).string());
  EXPECT_EQ(paths, want);
  // A directory that does not exist adds no paths and raises no error.
  TobrinToolkit::GetAllFilePath((dir / "missing").string(), paths);
  EXPECT_EQ(paths.size(), want.size());
  fs::remove_all(dir);
}

}  // namespace
