// The game state, the level counter, level loading and the panel framework.
#include <gtest/gtest.h>

#include <any>
#include <climits>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/core/game_state.h"
#include "game/core/level.h"
#include "game/game.h"
#include "game/ui/panel.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::Data;
using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelManager;

namespace {

// GameState and Data are used through static calls, so what one test leaves there could reach the
// next. SetUp therefore opens an in-memory preference store and drops the listener before the game
// is installed.
struct FlowTest : ::testing::Test {
  void SetUp() override {
    bd::PreferenceStore::Global().OpenInMemory();
    Data::bindLevelAction = nullptr;
    testing_game::InstallGame(engine);
  }
  // Listeners set in the tests capture locals by reference, so one left bound would dangle once
  // the test body returns.
  void TearDown() override { Data::bindLevelAction = nullptr; }
  int Count(const std::string& line) const { return log.Count(line); }
  // Declared before the engine, so it is built first and destroyed last, and lines logged while
  // the engine shuts down still have a live vector to land in.
  testing_game::LogRecorder log;
  std::vector<std::string>& lines = log.lines;
  bd::Engine engine;
};

TEST_F(FlowTest, CounterStartsAtOneGrowsUnclampedAndTellsItsListenerFirst) {
  EXPECT_EQ(Data::GetCurLevel(), 1);
  std::vector<std::pair<int, int>> seen;  // (argument, GetCurLevel inside the callback)
  Data::bindLevelAction = [&](int n) { seen.emplace_back(n, Data::GetCurLevel()); };
  for (int i = 0; i < 13; ++i) Data::UpLevel();
  EXPECT_EQ(Data::GetCurLevel(), 14);
  ASSERT_EQ(seen.size(), 13u);
  // The first call passes 2 while GetCurLevel still returns 1, because the listener runs before
  // the counter moves.
  EXPECT_EQ(seen.front(), std::make_pair(2, 1));
  EXPECT_EQ(seen.back(), std::make_pair(14, 13));
  EXPECT_EQ(bd::PreferenceStore::Global().GetInt("CUR_LEVEL", 0), 14);
}

TEST_F(FlowTest, PassLogsOnEveryCallAndSettersOverwrite) {
  GameState::GamePass();
  GameState::GamePass();
  // Count matches whole lines, so 2 means one line per call, even when the state was already
  // passed.
  EXPECT_EQ(Count("--->过关"), 2);
  EXPECT_TRUE(GameState::IsStatePass());
  GameState::GameOver2();
  EXPECT_TRUE(GameState::IsStateOver2());
  GameState::GameWait();
  EXPECT_TRUE(GameState::IsGameWait());
  EXPECT_FALSE(GameState::IsStateStart());
}

TEST_F(FlowTest, LevelNumbersWrapOntoTheList) {
  // A loader with thirteen names of which only the last has a template.
  auto* lm = engine.scene().CreateObject("LevelManager")->AddComponent<LevelManager>();
  for (int i = 1; i <= 12; ++i) lm->levelNames.push_back("missing" + std::to_string(i));
  lm->levelNames.push_back("level13");
  // A number n starts at index (n - 1) % 13. Both 13 and 26 hit index 12 at once; 14 starts at
  // index 0 and needs twelve skips, ending at 26, and 27 likewise ends at 39. The repeated 14
  // after 27 shows that the skips of one load don't carry into the next.
  struct Case {
    int stored, loadedIndex, counterAfter;
  };
  // Missing templates are skipped by moving the level number to the next entry, for this run
  // only: the stored number stays the player's.
  const Case cases[] = {{13, 12, 13}, {26, 12, 26}, {14, 12, 26}, {27, 12, 39}, {14, 12, 26}};
  for (const Case& c : cases) {
    bd::PreferenceStore::Global().SetInt("CUR_LEVEL", c.stored);
    // The cases all load index 12, so without clearing, the count below would already be 2 in the
    // second case.
    lines.clear();
    LevelItem* item = lm->LoadLevel();
    ASSERT_TRUE(item) << c.stored;
    EXPECT_EQ(lm->_curReadName, "levels/level13");
    EXPECT_EQ(Count("-->Array" + std::to_string(c.loadedIndex)), 1) << c.stored;
    EXPECT_EQ(Data::GetCurLevel(), c.counterAfter) << c.stored;
    EXPECT_EQ(bd::PreferenceStore::Global().GetInt("CUR_LEVEL", 0), c.stored);
    engine.scene().DestroyImmediate(item->object());
  }
  // Passing the level that was shown stores the number after it.
  Data::UpLevel();
  // The last case stored 14 but showed 26, so the next number is 27, not 15.
  EXPECT_EQ(bd::PreferenceStore::Global().GetInt("CUR_LEVEL", 0), 27);
}

TEST_F(FlowTest, PassingAtTheLargestNumberStartsAgainAtOne) {
  bd::PreferenceStore::Global().SetInt("CUR_LEVEL", INT_MAX);
  // Starts at 0 so that a listener that is never called can't pass for one told 1.
  int told = 0;
  Data::bindLevelAction = [&](int n) { told = n; };
  Data::UpLevel();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Data::GetCurLevel(), 1);
}

TEST_F(FlowTest, AListWithNoLoadableEntrySaysSoAndStops) {
  auto* lm = engine.scene().CreateObject("LevelManager")->AddComponent<LevelManager>();
  lm->levelNames = {"nope_a", "nope_b"};
  EXPECT_EQ(lm->LoadLevel(), nullptr);
  EXPECT_EQ(Count("Level template \"levels/nope_a\" is missing; skipping it"), 1);
  EXPECT_EQ(Count("LevelManager: no level template could be loaded"), 1);
  // The counter goes from 1 to 2 past nope_a and to 3 past nope_b, then loading gives up instead
  // of wrapping round for ever.
  EXPECT_EQ(Data::GetCurLevel(), 3) << "each skipped entry moves the level number once";
  // The fallback of 0 comes back because the key was never written.
  EXPECT_EQ(bd::PreferenceStore::Global().GetInt("CUR_LEVEL", 0), 0) << "nothing is stored";
  lm->levelNames.clear();
  EXPECT_EQ(lm->LoadLevel(), nullptr);
  lm->Clear();  // nothing loaded: nothing happens
}

// Panels built in code under one manager.
class TestPanel : public Nirv::UIPanel, public Nirv::PanelShortcuts<TestPanel> {
 public:
  std::vector<std::any> args() const { return Args; }
};

struct PanelTest : FlowTest {
  void SetUp() override {
    FlowTest::SetUp();
    bd::Registry::Get().Register<TestPanel>("TestPanel").Inherits<Nirv::UIPanel>();
    root = engine.scene().CreateObject("Canvas");
    first = AddPanel("First", true);
    second = AddPanel("Second", false);
    hidden = AddPanel("Unlisted", true);
    hidden->addToUIManager = false;
    // Added last, so the panels exist and the unlisted one has opted out before the manager can
    // look for them.
    root->AddComponent<Nirv::UIManager>();
  }
  TestPanel* AddPanel(const char* name, bool active) {
    bd::Object* o = engine.scene().CreateObject(name, root);
    auto* p = o->AddComponent<TestPanel>();
    o->SetActive(active);
    return p;
  }
  // Plain pointers to objects created in the engine's scene; the fixture never deletes them.
  bd::Object* root = nullptr;
  TestPanel *first = nullptr, *second = nullptr, *hidden = nullptr;
};

TEST_F(PanelTest, TheLaterPanelOfAClassIsFetchedAndUnlistedOnesAreInitialisedOnly) {
  // Unlisted is created last, yet Second is fetched, because addToUIManager is false on Unlisted.
  EXPECT_EQ(TestPanel::Panel(), second);
  EXPECT_TRUE(first->isShowIng);
  EXPECT_FALSE(second->isShowIng);
  EXPECT_TRUE(hidden->isShowIng);
}

TEST_F(PanelTest, EmptyShowKeepsArgumentsAndHideCallbacksRunOnceUntilTheNextShow) {
  TestPanel::ShowPanel(7);
  // A call without arguments leaves the 7 from the previous call in place.
  TestPanel::ShowPanel();
  ASSERT_EQ(second->args().size(), 1u);
  EXPECT_EQ(std::any_cast<int>(second->args()[0]), 7);

  std::vector<int> got;
  // The callback has to be added after showing, since a later ShowPanel would clear it.
  TestPanel::ShowPanel()->OnPanelHide(
      [&](const std::any& a) { got.push_back(std::any_cast<int>(a)); });
  TestPanel::HidePanel(5);
  EXPECT_EQ(got, std::vector<int>{5});
  EXPECT_FALSE(second->object()->activeSelf());
  TestPanel::ShowPanel();
  TestPanel::HidePanel(6);
  EXPECT_EQ(got, std::vector<int>{5}) << "showing again clears the callback";
}

TEST_F(PanelTest, AnUnregisteredPanelIsReportedNotFatal) {
  // The class is registered as a component type, but no object carries it, so the manager has no
  // panel to return and callers get null.
  class Stray : public Nirv::UIPanel, public Nirv::PanelShortcuts<Stray> {};
  bd::Registry::Get().Register<Stray>("Stray");
  EXPECT_EQ(Stray::ShowPanel(), nullptr);
  EXPECT_EQ(Count("UIManager: no panel registered as Stray"), 1);
}

}  // namespace
