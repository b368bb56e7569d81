// Level 5's rules on the level's own template: the gauge's zones, which way a push goes and how
// far, how a finished tilt is judged, and where the fall ends.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/assets/assets.h"
#include "engine/math/math.h"
#include "game/core/game_state.h"
#include "game/levels/level05/level05_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using StateList = Velk_UI::Scripts::Core::GameState::StateList;

namespace {

class Level5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(engine);
    Load();
  }
  void Load() {
    const bd::Object* proto = bd::Resources::Get().Load("levels/level05");
    ASSERT_NE(proto, nullptr);
    root = engine.scene().Instantiate(*proto);
    c = root->GetComponentInChildren<Level5GameController>(true);
    ASSERT_NE(c, nullptr);
    GameState::GameWait();
    Frames(1);  // set-up: the board goes under her feet
    board = c->waterPlatform.get();
    gauge = c->dashBoard.get();
  }
  // A fresh copy of the level, as the next load would give.
  void Reload() {
    engine.scene().Destroy(root);
    Frames(1);
    Load();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(1 / 60.f, false);
  }
  void Seconds(float s) { Frames(static_cast<int>(std::ceil(s * 60))); }
  // Play as it is at the end of the camera intro.
  void Play() {
    GameState::GameStart();
    c->BeginPlay();
  }

  testing_game::LogRecorder log;
  bd::Engine engine;
  bd::Object* root = nullptr;
  Level5GameController* c = nullptr;
  WaterPlatform* board = nullptr;
  DashBoard* gauge = nullptr;
};

TEST(Level5Rules, ZonesOfTheGaugeAndHowManyJetsRun) {
  const struct {
    float angle;
    AreaColor zone;
  } zones[] = {{0, AreaColor::Green},    {-19.9f, AreaColor::Green}, {20, AreaColor::Yellow},
               {-30, AreaColor::Yellow}, {44.9f, AreaColor::Yellow}, {-45, AreaColor::Red},
               {60, AreaColor::Red},     {-65, AreaColor::Red}};
  for (const auto& z : zones) EXPECT_EQ(DashBoard::Judge(z.angle, 20, 45), z.zone) << z.angle;

  // Of five jets at least the first and at most all run; the value is clamped to 0 … 0.8.
  const struct {
    float value;
    int shown;
  } jets[] = {{-1, 1}, {0, 1}, {0.25f, 2}, {0.5f, 3}, {0.75f, 4}, {0.8f, 5}, {1, 5}};
  for (const auto& j : jets) EXPECT_EQ(WaterPlatform::JetsShown(5, j.value), j.shown) << j.value;
}

TEST(Level5Rules, FallEndsBelowTheWaterBesideWhereSheStood) {
  // Her height stays the y axis: the end keeps her depth (z) and drops y under the water.
  const bd::Vec3 tilted{-std::sin(glm::radians(60.f)), std::cos(glm::radians(60.f)), 0};
  const struct {
    bd::Vec3 at, up, end;
  } cases[] = {{{0, 1.25f, 0}, tilted, {1.2f * tilted.x, -1.6f, 0}},
               {{2, 1, 5}, {0, 1, 0}, {2, -1.6f, 5}},
               {{-1, 3, -4}, {1, 0, 0}, {0.2f, -1.6f, -4}}};
  for (const auto& k : cases) {
    const bd::Vec3 end = SurferGirl::FallEndPoint(k.at, k.up);
    EXPECT_NEAR(end.x, k.end.x, 1e-4f);
    EXPECT_NEAR(end.y, k.end.y, 1e-4f);
    EXPECT_NEAR(end.z, k.end.z, 1e-4f);
  }
}

TEST_F(Level5Test, TemplateZonesNeverPassWithoutInputAndCanAlwaysBeLost) {
  // The first tilt (-30) must not be green, its swing on (60) must be red, and the pin must
  // reach 60 to show it.
  EXPECT_LT(gauge->greenArea, 30);
  EXPECT_LE(30, gauge->yellowArea);
  EXPECT_LT(gauge->yellowArea, 60);
  EXPECT_LE(60, gauge->maxValue);
  EXPECT_EQ(c->maxAngle, 60);
  // The gauge and buttons wait hidden until play begins.
  EXPECT_FALSE(gauge->object()->activeSelf());
  EXPECT_FALSE(c->leftBtn->object()->parent()->activeSelf());
}

TEST_F(Level5Test, PinFollowsTheBoardUpToItsClamp) {
  gauge->object()->SetActive(true);
  gauge->RotatePin(80);
  EXPECT_FLOAT_EQ(gauge->GetCurAngle(), gauge->maxValue);
  EXPECT_NEAR(bd::math::EulerAngles(gauge->pinRect->localRotation()).z, gauge->maxValue, 1e-3f);
  gauge->RotatePin(-10 - gauge->maxValue);
  EXPECT_FLOAT_EQ(gauge->GetCurAngle(), -10);
  EXPECT_EQ(gauge->GetAreaColor(), AreaColor::Green);
  EXPECT_NEAR(bd::math::EulerAngles(gauge->pinRect->localRotation()).z, 350, 1e-3f);
}

TEST_F(Level5Test, PushWithTheMotionGoesToTheExtremeAgainstItIsRandomAndRunsOutAtLevel) {
  Play();
  const struct {
    float moveAngle;
    bool right;
    float target;  // NAN: a random push to that side
    float mulit;
  } pushes[] = {{5, true, 60, 0.6f}, {-5, false, -60, 0.6f}, {-5, true, NAN, 1},
                {5, false, NAN, 1},  {0, true, NAN, 1},      {0, false, NAN, 1}};
  for (const auto& p : pushes) {
    SCOPED_TRACE(::testing::Message() << p.moveAngle << (p.right ? " right" : " left"));
    c->moveAngle = p.moveAngle;
    const int budget = c->tapCount;
    c->TapArea(p.right);
    EXPECT_FLOAT_EQ(board->_mulit, p.mulit);
    EXPECT_FLOAT_EQ(board->curValue, c->randomValue);
    if (std::isnan(p.target)) {
      EXPECT_EQ(c->tapCount, budget - 1);
      EXPECT_GE(std::fabs(c->randomValue), 20);
      EXPECT_LE(std::fabs(c->randomValue), 60);
      EXPECT_EQ(c->randomValue > 0, p.right);
    } else {
      EXPECT_EQ(c->tapCount, budget);
      EXPECT_FLOAT_EQ(c->randomValue, p.target);
    }
  }
  // Four random pushes so far; pushes 5 and 6 still aim 20 … 60 away, 7 … 15 anywhere up to 60,
  // and from the sixteenth on every random push aims at level.
  for (int push = 5; push <= 20; ++push) {
    SCOPED_TRACE(push);
    c->moveAngle = 0;
    c->TapArea(push % 2 == 0);
    const float a = std::fabs(c->randomValue);
    if (push <= 6) {
      EXPECT_GE(a, 20);
    } else if (push <= 15) {
      EXPECT_LE(a, 60);
    } else {
      EXPECT_EQ(c->randomValue, 0);
    }
  }
}

TEST_F(Level5Test, PushesCountOnlyWhilePlaying) {
  c->moveAngle = -5;
  c->TapArea(true);  // before play: nothing
  EXPECT_EQ(c->tapCount, 5);
  Play();
  EXPECT_FALSE(Level5GameController::TapScreenAction.empty());
  Level5GameController::TapScreenAction.Invoke(true);
  EXPECT_EQ(c->tapCount, 4);
  // A reloaded level must not inherit this one's subscriber.
  engine.scene().Destroy(root);
  Frames(1);
  EXPECT_TRUE(Level5GameController::TapScreenAction.empty());
}

TEST_F(Level5Test, FinishedTiltIsJudgedByTheGaugeZone) {
  const struct {
    float angle;  // where the tilt ends (the pin stands there too)
    StateList ends;
    float secondsToEnd;
  } cases[] = {
      {0.3f, StateList::Pass, 1.3f},  // level: the lift, then the pass
      {-12, StateList::Pass, 1.6f},   // green: a quick settle to level, then the pass
      {33, StateList::Over, 4.2f},    // yellow: swings on to +60, which is red
      {-50, StateList::Over, 2.4f},   // red: the fall
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.angle);
    Reload();
    Play();
    board->callBackAngle = nullptr;  // the test judges the end of this tilt itself
    board->ShakeBroad(k.angle);
    Seconds(std::fabs(k.angle) / 20 + 0.1f);
    ASSERT_NEAR(board->GetCurAngle(), k.angle, 0.01f);
    gauge->RotatePin(k.angle - gauge->curAngle);
    c->OnMoveToTargetAngle(board->GetCurAngle());
    Seconds(k.secondsToEnd);
    EXPECT_EQ(GameState::CurrentState(), k.ends);
    if (k.angle == 33) {
      EXPECT_EQ(log.Count("Tilt ends in red at 60.0"), 1);
    }
    if (k.ends == StateList::Over) {
      EXPECT_LT(c->surferGirl->transform().position().y, 0);
    }
  }
}

}  // namespace
