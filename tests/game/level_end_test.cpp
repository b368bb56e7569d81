// The end-once guard and the event-or-fallback step that level chains use.
#include "game/core/level_end.h"

#include <gtest/gtest.h>

#include "engine/timer/timer.h"
#include "game/core/game_state.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

// Checks that the first reported end of a level is the one that counts, and that a waiting step is
// taken once whether its event or its timer comes first. Refused ends are counted by their log
// lines.
class LevelEndTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_game::InstallGame(engine); }
  bd::Engine engine;
  testing_game::LogRecorder log;
};

TEST_F(LevelEndTest, TheFirstEndWinsUntilTheNextLevelWaits) {
  struct Case {
    bool firstPass, secondPass;
  };
  for (Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    GameState::GameWait();
    GameState::GameStart();
    EXPECT_TRUE(c.firstPass ? LevelEnd::Pass("a") : LevelEnd::Over("a"));
    const auto ended = GameState::CurrentState();
    // With the state at None, a late end that got through would show even when both ends are a
    // pass.
    GameState::GameNone();  // the driver has handled it
    EXPECT_FALSE(c.secondPass ? LevelEnd::Pass("late") : LevelEnd::Over("late"));
    EXPECT_EQ(GameState::CurrentState(), GameState::StateList::None);
    EXPECT_EQ(ended, c.firstPass ? GameState::StateList::Pass : GameState::StateList::Over);
  }
  // Cases 2 and 3 report a late pass and case 1 a late failure.
  EXPECT_EQ(log.Count("LevelEnd: late passed after the level had ended; ignored"), 2);
  EXPECT_EQ(log.Count("LevelEnd: late failed after the level had ended; ignored"), 1);
}

TEST_F(LevelEndTest, OnceOrAfterRunsAtTheEventOrTheFallbackNeverTwice) {
  bd::Object& owner = *engine.scene().CreateObject("Owner");
  int byEvent = 0, byTimer = 0;
  auto early = OnceOrAfter(owner, 0.5f, [&] { ++byEvent; });
  auto late = OnceOrAfter(owner, 0.5f, [&] { ++byTimer; });
  early();
  // Sixty frames make 1 s, well past the 0.5 s delay: the fallback of late fires, while that of
  // early must not, its step being already taken.
  for (int i = 0; i < 60; ++i) engine.Frame(1 / 60.0f, false);
  late();  // the fallback already took the step
  early();
  EXPECT_EQ(byEvent, 1);
  EXPECT_EQ(byTimer, 1);
}

}  // namespace
