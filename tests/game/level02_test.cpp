// Level 2's intricate rules: a visitor near his target arrives instead of circling it, the truck's
// footprint is pushed off solids the shortest way, machines are chosen so that every visitor is
// served and none shares a spot, machines refill, and the truck knocks over only visitors who are
// not drinking, who stay down while it is near and get up once it has gone.
#include <gtest/gtest.h>

#include "engine/assets/assets.h"
#include "game/core/game_state.h"
#include "game/levels/level02/level02_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

// Frames a walker needs to arrive, or -1 when it has not after `limit` frames.
int FramesToArrive(const VisitorWalk& walk, bd::Vec3 position, float headingDeg,
                   const bd::Vec3& target, int limit = 600) {
  bd::Quat rotation = bd::math::Euler(0, headingDeg, 0);
  for (int i = 0; i < limit; ++i) {
    if (walk.Arrived(position, target)) return i;
    walk.Step(position, rotation, target, 2, 1 / 60.f);
  }
  return walk.Arrived(position, target) ? limit : -1;
}

TEST(Level2Walk, NearTargetsAreReachedFromAnyHeading) {
  const VisitorWalk walk;
  struct Case {
    bd::Vec3 from;
    float heading;  // degrees; 0 faces +z
  } cases[] = {
      {{0.13f, 0, 0}, 0},  // just beside it, facing past it
      {{0.16f, 0, 0}, 0},     {{0.12f, 0, 0.02f}, 180},
      {{0, 0, -0.5f}, 180},  // behind, facing away
      {{3, 0, 2}, 90},       // far off, facing away
      {{-0.3f, 0, 0.3f}, 45},
  };
  for (const Case& c : cases) {
    const int frames = FramesToArrive(walk, c.from, c.heading, {0, 0, 0});
    EXPECT_GE(frames, 0) << "from (" << c.from.x << ", " << c.from.z << ") heading " << c.heading;
    EXPECT_LT(frames, 240) << "within 4 s";
  }
}

TEST(Level2Walk, AlwaysSteppingForwardCirclesANearTarget) {
  // The fault the slowing mends: stepping the full pace whatever the facing never arrives.
  VisitorWalk orbit;
  orbit.slowRadius = 0;
  EXPECT_EQ(FramesToArrive(orbit, {0.13f, 0, 0}, 0, {0, 0, 0}), -1);
}

TEST(Level2Walk, FarAwayWalksAtFullPaceAndNeverPassesTheTarget) {
  const VisitorWalk walk;
  bd::Vec3 p{0, 0, -5};
  bd::Quat q = bd::math::kIdentity;
  EXPECT_FLOAT_EQ(walk.Step(p, q, {0, 0, 0}, 2, 0.1f), 1);
  EXPECT_NEAR(p.z, -4.8f, 1e-5f);
  p = {0, 0, -0.05f};
  walk.Step(p, q, {0, 0, 0}, 2, 0.1f);  // a 0.2 m pace, 0.05 m left
  EXPECT_NEAR(p.z, 0, 1e-5f);
}

TEST(Level2Truck, SolidPushClearsTheFootprintTheShortestWay) {
  const std::pair<bd::Vec3, bd::Vec3> box{{-1, 0, -0.5f}, {1, 2, 0.5f}};
  struct Case {
    bd::Vec2 centre;
    bd::Vec2 push;
  } cases[] = {
      {{0, -2}, {0, 0}},            // clear of it
      {{0, -1.2f}, {0, 0}},         // touching at the radius: clear
      {{0, -1.0f}, {0, -0.2f}},     // overlapping its near face
      {{1.5f, 0}, {0.2f, 0}},       // its side
      {{0.2f, -0.4f}, {0, -0.8f}},  // centre inside: out through the nearest face
      {{0.9f, 0.3f}, {0.8f, 0}},
  };
  for (const Case& c : cases) {
    const bd::Vec2 push = SolidPush(box, c.centre, 0.7f);
    EXPECT_NEAR(push.x, c.push.x, 1e-5f) << c.centre.x << ", " << c.centre.y;
    EXPECT_NEAR(push.y, c.push.y, 1e-5f) << c.centre.x << ", " << c.centre.y;
  }
}

class Level2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(e);
    const bd::Object* proto = bd::Resources::Get().Load("levels/level02");
    ASSERT_TRUE(proto) << bd::Resources::Get().lastError();
    level = e.scene().Instantiate(*proto);
    controller = level->GetComponent<Level2Controller>();
    orange = level->Find("MachineOrange")->GetComponent<BeverageMachine>();
    coco = level->Find("MachineCoco")->GetComponent<BeverageMachine>();
    truck = level->Find("Truck");
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.Frame(1 / 60.f, false);
  }
  BeachMan* Visitor(int n) {
    return level->Find("Visitors/Visitor" + std::to_string(n))->GetComponent<BeachMan>();
  }
  void PlaceTruck(bd::Vec3 p) { truck->transform().SetPosition(p); }

  bd::Engine e;
  testing_game::LogRecorder log;
  bd::Object* level = nullptr;
  Level2Controller* controller = nullptr;
  BeverageMachine* orange = nullptr;
  BeverageMachine* coco = nullptr;
  bd::Object* truck = nullptr;
};

TEST_F(Level2Test, MachinesFillUpAndRefillAfterADrinkIsTaken) {
  Frames(120);
  EXPECT_EQ(orange->Count(), orange->maxCount);
  EXPECT_EQ(coco->Count(), coco->maxCount);
  for (int i = 0; i < orange->maxCount; ++i) ASSERT_TRUE(orange->RemoveTop());
  EXPECT_FALSE(orange->RemoveTop());
  Frames(31);  // one drink every half second
  EXPECT_EQ(orange->Count(), 1);
  Frames(120);
  EXPECT_EQ(orange->Count(), orange->maxCount) << "a machine keeps producing, up to its maximum";
}

TEST_F(Level2Test, VisitorsAreSentWhereADrinkIsSpareAndNobodyStands) {
  Frames(120);  // both machines full
  struct Case {
    int orangePromised, orangeBusy, cocoPromised, cocoBusy;
    BeverageMachine* only;  // null: either
  } cases[] = {
      {3, 3, 0, 0, coco},                         // every orange drink is promised
      {0, 1, 0, 0, coco},                         // someone stands at the orange machine
      {0, 0, 2, 2, orange},  {3, 3, 3, 2, coco},  // none to spare: the less busy one, it refills
      {0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    orange->promised = c.orangePromised, orange->busy = c.orangeBusy;
    coco->promised = c.cocoPromised, coco->busy = c.cocoBusy;
    int orangeDraws = 0;
    for (int i = 0; i < 200; ++i) orangeDraws += controller->GetRandomBeverageMachine() == orange;
    const int expected = c.only == orange ? 200 : c.only == coco ? 0 : -1;
    if (expected >= 0) {
      EXPECT_EQ(orangeDraws, expected) << c.orangePromised << c.orangeBusy << c.cocoPromised;
    } else {
      EXPECT_TRUE(orangeDraws > 50 && orangeDraws < 150) << orangeDraws;
    }
  }
}

TEST_F(Level2Test, ATargetAboveTheVisitorsIsRefusedWithALine) {
  controller->targetCount = 40;
  Frames(1);
  EXPECT_EQ(controller->targetCount, static_cast<int>(controller->beachMens.size()));
  EXPECT_EQ(
      log.Count("Level2Controller: targetCount 40 cannot be reached with 6 visitors; using 6"), 1);
}

TEST_F(Level2Test, ABumpedVisitorStaysDownWhileTheTruckIsNearAndGetsUpOnceItHasGone) {
  Frames(1);
  GameState::GameStart();
  Frames(60);  // the visitors are on their way to their places at the sides
  BeachMan* man = Visitor(6);
  const bd::Vec3 at = man->transform().position();
  PlaceTruck(at + bd::Vec3(-1.3f, 0, 0));
  Frames(2);
  ASSERT_TRUE(man->IsDown());
  EXPECT_EQ(man->falls, 1);
  // Past the fall, with the truck still within 1.5 m, he stays down.
  PlaceTruck(at + bd::Vec3(-1.6f, 0, 0.5f));
  Frames(120);
  EXPECT_TRUE(man->IsDown());
  PlaceTruck({-3, 0, -1});
  Frames(2);
  EXPECT_FALSE(man->IsDown());
  Frames(120);
  EXPECT_EQ(log.Count("Visitor6 is up again"), 1);
  EXPECT_EQ(man->radis, 0.3f);
  // Up again, only a truck that comes right up to him knocks him over.
  PlaceTruck(man->transform().position() + bd::Vec3(-1.3f, 0, 0));
  Frames(2);
  EXPECT_FALSE(man->IsDown());
  EXPECT_EQ(man->falls, 1);
}

TEST_F(Level2Test, ADrinkingVisitorIgnoresTheTruck) {
  Frames(1);
  GameState::GameStart();
  Frames(60);
  BeachMan* man = Visitor(5);
  man->_isDrinking = true;
  PlaceTruck(man->transform().position() + bd::Vec3(-1.2f, 0, 0));
  Frames(30);
  EXPECT_FALSE(man->IsDown());
  EXPECT_EQ(man->falls, 0);
}

}  // namespace
