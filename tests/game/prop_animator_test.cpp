// Props animate through the same Animator as the characters: the example controller
// "props/shake" wobbles a prop's "Body" child once per trigger and tells its AnimatorEvent at the
// clip's key events; a chain waiting on the end event survives an interrupted cross-fade
// through OnceOrAfter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "game/core/level_end.h"
#include "game/toolkit/character_events.h"
#include "game_fixture.h"

namespace {

constexpr float kDt = 1 / 60.0f;

// Counts the end key events the prop's animator delivers.
class EndEvents : public bd::Component {
 public:
  int count = 0;
  void OnAnimationEvent(const bd::AnimationEvent& e) override {
    if (e.function == "OnAnimatorKeyEvent" && e.intParameter == -1) ++count;
  }
};

class PropAnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(engine);
    const nlohmann::json j = nlohmann::json::parse(R"({
      "name": "Crate",
      "components": [{"type": "Animator", "controller": "props/shake"}, {"type": "AnimatorEvent"}],
      "children": [{"name": "Body", "position": [0, 0.5, 0]}]})");
    std::string error;
    auto proto = bd::Resources::Get().Build(j, "crate.json", error);
    ASSERT_TRUE(proto) << error;
    prop = engine.scene().Instantiate(*proto);
    animator = prop->GetComponent<bd::Animator>();
    events = prop->GetComponent<AnimatorEvent>();
    ends = prop->AddComponent<EndEvents>();
    body = &prop->Find("Body")->transform();
    Frames(1);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(kDt, false);
  }
  float Tilt() const {  // degrees about z, signed
    const float z = body->localEulerAngles().z;
    return z > 180 ? z - 360 : z;
  }

  bd::Engine engine;
  testing_game::LogRecorder log;
  bd::Object* prop = nullptr;
  bd::Animator* animator = nullptr;
  AnimatorEvent* events = nullptr;
  EndEvents* ends = nullptr;
  bd::Transform* body = nullptr;
};

TEST_F(PropAnimatorTest, ShakeWobblesTheBodyAndEndsOnce) {
  int starts = 0, marks = 0, exits = 0;
  events->RegistorEvent([&] { ++starts; }, [&] { ++marks; }, [&] { ++exits; });
  animator->SetTrigger("Shake");
  float widest = 0;
  for (int i = 0; i < 30; ++i) {
    Frames(1);
    widest = std::max(widest, std::abs(Tilt()));
  }
  EXPECT_GT(widest, 8) << "the body wobbles";
  EXPECT_NEAR(body->localPosition().y, 0.5f, 1e-4f) << "only the animated channels move";
  Frames(90);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(ends->count, 1) << "the clip does not loop";
  EXPECT_TRUE(animator->GetCurrentStateInfo(0).IsName("Still"));
  EXPECT_NEAR(Tilt(), 0, 0.01f);

  animator->SetTrigger("Shake");  // again: one more end
  Frames(60);
  EXPECT_EQ(ends->count, 2);
}

// Cut off mid-shake by a cross-fade, the end event never comes; the fallback (the clip's length)
// takes the waiting step instead, once, and nothing takes it again.
TEST_F(PropAnimatorTest, OnceOrAfterCoversAnInterruptedCrossFade) {
  int steps = 0;
  int stepFrame = -1;
  int frame = 0;
  events->RegistorExitEvent(OnceOrAfter(*prop, 0.6f, [&] {
    ++steps;
    stepFrame = frame;
  }));
  animator->SetTrigger("Shake");
  for (; frame < 12; ++frame) Frames(1);
  animator->CrossFadeInFixedTime("Still", 0.1f);
  for (; frame < 120; ++frame) Frames(1);
  EXPECT_EQ(ends->count, 0) << "the interrupted clip never reached its end";
  EXPECT_EQ(steps, 1);
  EXPECT_NEAR(stepFrame, 36, 2) << "at the fallback, 0.6 s after the chain began";
  EXPECT_NEAR(Tilt(), 0, 0.01f);
}

}  // namespace
