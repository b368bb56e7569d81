// Level 3's rules on the real template: a box's push stays within reach and its time counts down
// over broken sprays, the platform collapses with or without its clip's end event, a girl gets up
// once however often she is told to, and the bar never passes full.
#include <gtest/gtest.h>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/core/level_end.h"
#include "game/levels/level03/level03_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

class Level3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(e);
    Load();
  }
  void Load() {
    if (level) e.scene().DestroyImmediate(level);
    const bd::Object* proto = bd::Resources::Get().Load("levels/level03");
    ASSERT_TRUE(proto) << bd::Resources::Get().lastError();
    level = e.scene().Instantiate(*proto);
    Frames(1);  // Start: the level waits for its first tap
    GameState::GameStart();
    controller = level->GetComponent<Level3GameController>();
    box = level->Find("Box1")->GetComponent<RunshBox>();
    platform = level->Find("Platform")->GetComponent<WoodenPlatform>();
    runsh = level->Find("Platform")->GetComponent<RunshWoodenPlatform>();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.Frame(1 / 60.f, false);
  }
  // One physics step's worth of water on the box, along the hose's line.
  void SprayBox(int steps) {
    for (int i = 0; i < steps; ++i) box->Rush({0, -0.05f, 1});
  }
  Level3GirlAnimatorControl* Girl(const char* path) {
    return level->Find(path)->GetComponent<Level3GirlAnimatorControl>();
  }

  bd::Engine e;
  testing_game::LogRecorder log;
  bd::Object* level = nullptr;
  Level3GameController* controller = nullptr;
  RunshBox* box = nullptr;
  WoodenPlatform* platform = nullptr;
  RunshWoodenPlatform* runsh = nullptr;
};

TEST_F(Level3Test, BoxDriftsNoFurtherThanItsLimitAndGoesOnlyWhenItsTimeIsSpent) {
  Level3GirlAnimatorControl* girl = Girl("Box1/Girl");
  ASSERT_EQ(girl->object()->parent(), box->object()) << "she rides her box";
  const bd::Vec3 home = box->transform().position();
  // Sprayed in bursts of 0.6 s with pauses: the time left adds up over the bursts.
  for (int burst = 0; burst < 3; ++burst) {
    SprayBox(30);
    Frames(10);
    EXPECT_FALSE(box->IsFinsh()) << "burst " << burst;
    EXPECT_LE(glm::length(box->Drift()), box->pushLimit + 1e-4f);
  }
  EXPECT_TRUE(box->IsFear());
  bd::Vec3 flat = box->transform().position() - home;
  flat.y = 0;
  EXPECT_NEAR(glm::length(flat), box->pushLimit, 0.01f) << "pushed to its limit, held there";
  EXPECT_NEAR(box->timer, 0.2f, 1e-3f);

  SprayBox(11);
  EXPECT_TRUE(box->IsFinsh());
  EXPECT_EQ(girl->object()->parent(), box->object()->parent()) << "thrown off her box";
  EXPECT_EQ(girl->GetBody()->puppet->state(), bd::RagdollState::kLimp);
  EXPECT_FALSE(box->object()->CompareTag("Target")) << "water on a thrown box does nothing";
  const float left = box->timer;
  SprayBox(10);
  EXPECT_EQ(box->timer, left);
}

TEST_F(Level3Test, PlatformCollapsesAtTheClipsEndOrAfterItsFallbackButOnlyOnce) {
  for (const bool withEvent : {true, false}) {
    SCOPED_TRACE(withEvent ? "end event" : "no end event");
    if (!withEvent) {
      Load();  // a fresh level whose platform animator never reaches the collapse's end
      platform->animator->SetEnabled(false);
    }
    ASSERT_TRUE(platform && platform->animator);
    const int boards = platform->BoardsLeft();
    ASSERT_EQ(boards, 5);
    int removed = 0, fallen = 0;
    for (int i = 0; i < boards; ++i) platform->RemoveBoard([&] { ++removed; }, [&] { ++fallen; });
    EXPECT_EQ(removed, boards);
    EXPECT_FALSE(platform->IsFall());
    // The last call starts the collapse; the drop waits for the clip to end.
    platform->RemoveBoard([&] { ++removed; }, [&] { ++fallen; });
    EXPECT_TRUE(platform->IsFall());
    platform->RemoveBoard([&] { ++removed; }, [&] { ++fallen; });  // fallen: nothing
    Frames(6);
    EXPECT_EQ(fallen, 0);
    Frames(60);  // 1.1 s: the clip (1 s at the collapse's speed of 1.2) is over
    EXPECT_EQ(fallen, withEvent ? 1 : 0);
    Frames(static_cast<int>(platform->collapseFallback * 60) - 50);
    EXPECT_EQ(fallen, 1);
    for (auto& b : platform->woodModes) {
      ASSERT_TRUE(b);
      EXPECT_FALSE(b->activeSelf()) << b->name();
    }
    for (auto& [name, copy] : platform->_dicTargetWood) EXPECT_TRUE(copy->activeSelf()) << name;
    Frames(120);
    EXPECT_EQ(fallen, 1);
    EXPECT_EQ(removed, boards);
  }
}

TEST_F(Level3Test, SprayedPlatformDropsItsGirlWhoGetsUpOnceAndTurnsAngry) {
  Level3GirlAnimatorControl* girl = runsh->girlAnimatorControl.get();
  ASSERT_TRUE(girl);
  bd::RagdollPuppet* puppet = girl->GetBody()->puppet.get();
  int getUps = 0;
  // Every spraying step of 0.02 s, until the platform has fallen and its girl lies limp.
  for (int i = 0; i < 400 && !runsh->IsOver(); ++i) {
    runsh->Runsh();
    Frames(1);
  }
  ASSERT_TRUE(runsh->IsOver());
  EXPECT_EQ(puppet->state(), bd::RagdollState::kLimp);
  for (int i = 0; i < 300 && !girl->IsAngle; ++i) {
    const bool was = puppet->state() == bd::RagdollState::kGettingUp;
    // Told again and again to stand up (as the box and platform used to): she gets up once.
    if (girl->IsStandUp()) girl->StandUp();
    Frames(1);
    if (!was && puppet->state() == bd::RagdollState::kGettingUp) ++getUps;
  }
  EXPECT_TRUE(girl->IsAngle);
  EXPECT_EQ(getUps, 1);
  EXPECT_EQ(log.Count("Over"), 1);
}

TEST_F(Level3Test, BarStaysWithinEmptyAndFullAndThePassComesOnce) {
  EXPECT_FLOAT_EQ(controller->targetTime, 2 + 2 + 0.5f * 5);
  SprayBox(200);  // far more than the box's time
  Frames(1);
  EXPECT_NEAR(controller->Progress(), 2 / 6.5f, 1e-4f) << "an overspent box counts as done";
  for (auto& g : controller->girlAnimatorControls) g->IsAngle = true;
  Frames(1);
  EXPECT_TRUE(controller->IsPass);
  Frames(60);
  EXPECT_TRUE(GameState::IsStatePass());
  EXPECT_EQ(log.Count("--->过关"), 1);
  for (auto& g : controller->girlAnimatorControls) g->IsAngle = false;
  Frames(60);
  EXPECT_EQ(log.Count("--->过关"), 1);
}

TEST_F(Level3Test, NoGirlsListedPassesOnTheFirstFrameOfPlay) {
  controller->girlAnimatorControls.clear();
  Frames(1);
  EXPECT_TRUE(controller->IsPass);
  Frames(40);
  EXPECT_TRUE(GameState::IsStatePass());
}

}  // namespace

// At the reference screen and a tall phone's, the girls' mood bubbles stay clear of the progress
// bar at the top, where the girls out on the sea are seen.
class Level3ViewTest : public ::testing::TestWithParam<bd::Vec2> {};

TEST_P(Level3ViewTest, MoodBubblesStayClearOfTheBar) {
  bd::Engine e;
  testing_game::LogRecorder log;
  testing_game::InstallGame(e, GetParam());
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(e.scene());
  const bd::Object* proto = bd::Resources::Get().Load("levels/level03");
  ASSERT_TRUE(proto) << bd::Resources::Get().lastError();
  bd::Object* level = e.scene().Instantiate(*proto);
  bd::Object* ui = level->Find("LevelUI");
  ui->SetParent(canvas->object(), false);
  level->Find("Camera")->SetActive(true);
  auto frames = [&e](int n) {
    for (int i = 0; i < n; ++i) e.Frame(1 / 60.f, false);
  };
  frames(1);
  GameState::GameStart();
  bd::Camera* cam = bd::Camera::main();
  ASSERT_TRUE(cam);

  auto bottomOf = [](bd::Object* o) {
    bd::Vec3 c[4];
    static_cast<bd::RectTransform&>(o->transform()).GetWorldCorners(c);
    return c[0].y;
  };
  auto topOf = [](bd::Object* o) {
    bd::Vec3 c[4];
    static_cast<bd::RectTransform&>(o->transform()).GetWorldCorners(c);
    return c[1].y;
  };
  // Asleep at the start, every girl shows her bubble.
  frames(2);
  const float barBottom = bottomOf(ui->Find("ProgressSlideUI"));
  for (const char* name : {"MoodBox1", "MoodBox2", "MoodPlatform"}) {
    bd::Object* tip = ui->Find(name);
    ASSERT_TRUE(tip->activeSelf()) << name;
    EXPECT_LT(topOf(tip), barBottom) << name << " is under the bar";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, Level3ViewTest,
                         ::testing::Values(bd::Vec2{750, 1334}, bd::Vec2{1080, 2400}));
