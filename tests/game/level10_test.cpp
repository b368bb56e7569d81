// Level 10's rules that need no machine: which ring a button press pushes, and when the check
// points judge what they recorded.
#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "game/core/game_state.h"
#include "game/levels/level10/level10_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

// Drives the level's components by direct calls: presses go in through RemoveSeal and ring
// passages through OnTriggerExit, without touch input or a real contact. Frames run between the
// calls, so that the stack is collected before the first press and a verdict has had its frame
// before it is read. Counters and flags are static and outlive a test, so SetUp resets them
// through Initialized before it starts the game state.
class Level10Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(e);
    Level10Controller::Initialized();
    GameState::GameStart();
  }
  bd::Object* Ring(const std::string& name, const std::string& tag, bd::Object* parent,
                   bd::Vec3 at) {
    bd::Object* ring = e.scene().CreateObject(name, parent);
    ring->SetTag(tag);
    ring->transform().SetPosition(at);
    auto* rb = ring->AddComponent<bd::Rigidbody>();
    rb->useGravity = false;
    rb->drag = 10000;  // held in its stack
    ring->AddComponent<bd::SphereCollider>();
    return ring;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.Frame(1 / 60.f, false);
  }
  bd::Engine e;
  testing_game::LogRecorder log;
};

TEST_F(Level10Test, PressesPushTheStackInOrderAndTheFifthPushesTheLastRingAgain) {
  bd::Object* stack = e.scene().CreateObject("BuleSwimRing");
  std::vector<bd::Object*> rings;
  // The rings stand 3 apart along x while the pushes go along -z, so a pushed ring keeps out of
  // its neighbours' way.
  for (int i = 0; i < 4; ++i)
    rings.push_back(Ring("Ring" + std::to_string(i), "Blue", stack, {3.0f * i, 0, 0}));
  auto* c = e.scene().CreateObject("Controller")->AddComponent<Level10Controller>();
  c->BuleSwimRing = stack;
  Frames(1);  // collects the stack
  ASSERT_EQ(c->BuleSwimRings.size(), 4u);

  // Per press: the index that moves next, and which rings move afterwards.
  const struct {
    // Press 3 pushes ring 2 and leaves the index at 3. It stays there, so presses 4 and 5 both
    // push ring 3 instead of running past the end of the stack.
    int nextAfter;
    std::vector<bool> moving;
  } steps[] = {{1, {true, false, false, false}},
               {2, {true, true, false, false}},
               {3, {true, true, true, false}},
               {3, {true, true, true, true}},
               {3, {true, true, true, true}}};
  float lastSpeed = 0;
  for (size_t s = 0; s < std::size(steps); ++s) {
    c->RemoveSeal("Bule");
    Frames(2);
    EXPECT_EQ(Level10Controller::buleNum, steps[s].nextAfter) << "press " << s + 1;
    for (int i = 0; i < 4; ++i) {
      auto* rb = rings[i]->GetComponent<bd::Rigidbody>();
      // Pushed along its own backward axis; a held ring stays put.
      EXPECT_EQ(rb->velocity().z < -0.5f, steps[s].moving[i]) << "press " << s + 1 << " ring " << i;
    }
    const float speed = -rings[3]->GetComponent<bd::Rigidbody>()->velocity().z;
    // The moving flags can't tell press 5 from press 4, as ring 3 is already under way. Without
    // another push its speed would not grow, so more than 1.5 times the reading after press 4
    // proves a second one.
    if (s == 4) {
      EXPECT_GT(speed, lastSpeed * 1.5f) << "the fifth press pushes ring 3 again";
    }
    lastSpeed = speed;
  }
  EXPECT_EQ(Level10Controller::redNum, 0);
}

TEST_F(Level10Test, AWrongRingFailsOnlyWhenTheFourthPassageIsCounted) {
  bd::Object* points = e.scene().CreateObject("RedPoints");
  bd::Object* cry = e.scene().CreateObject("Cry");
  cry->SetActive(false);
  auto* point = e.scene().CreateObject("Point0", points)->AddComponent<Level10CheckPoint>();
  point->Cry = cry;
  bd::Object* slots = e.scene().CreateObject("RedSlots");
  // Slots begin at z = 10 while the rings are made at the origin, so a ring's z shows whether it
  // was parked and where.
  for (int i = 0; i < 4; ++i) {
    bd::Object* slot = e.scene().CreateObject("Slot" + std::to_string(i), slots);
    slot->transform().SetPosition({0, 0, 10.0f + i});
    point->RedPointRings.emplace_back(&slot->transform());
  }
  Frames(1);
  bd::Object* blue = Ring("Wrong", "Blue", nullptr, {0, 0, 0});
  point->OnTriggerExit(*blue->GetComponent<bd::Collider>());
  EXPECT_EQ(log.Count("红色的错误"), 1);
  EXPECT_FLOAT_EQ(blue->transform().position().z, 10.0f);  // parked at the first slot
  // The blue ring was passage 1, so the state is checked after one, two and three passages, and
  // the last red ring makes the fourth.
  for (int i = 0; i < 3; ++i) {
    Frames(1);
    EXPECT_TRUE(GameState::IsStateStart()) << "after passage " << i + 1;
    bd::Object* red = Ring("Red" + std::to_string(i), "Red", nullptr, {0, 0, 0});
    point->OnTriggerExit(*red->GetComponent<bd::Collider>());
  }
  Frames(1);
  EXPECT_TRUE(GameState::IsStateOver());
  EXPECT_TRUE(cry->activeSelf());
  EXPECT_EQ(log.Count("失败"), 1);
  Frames(3);
  EXPECT_EQ(log.Count("失败"), 1) << "the level fails once";
}

TEST_F(Level10Test, InitializedResetsTheSharedCounters) {
  // Each value set here differs from the one expected after the reset. The two collider numbers go
  // back to 1, not 0.
  Level10CheckPoint::num = 5;
  CheckController::BlueNum = CheckController::RedNum = 2;
  CheckController::buleColliderNum = CheckController::redColliderNum = 2;
  Level10Controller::buleNum = Level10Controller::redNum = 3;
  Level10Controller::isClick = Level10Controller::isPlay = false;
  Level10Controller::Initialized();
  EXPECT_EQ(Level10CheckPoint::num, 0);
  EXPECT_EQ(CheckController::BlueNum + CheckController::RedNum, 0);
  EXPECT_EQ(CheckController::buleColliderNum, 1);
  EXPECT_EQ(CheckController::redColliderNum, 1);
  EXPECT_EQ(Level10Controller::buleNum + Level10Controller::redNum, 0);
  EXPECT_TRUE(Level10Controller::isClick);
  EXPECT_TRUE(Level10Controller::isPlay);
}

}  // namespace
