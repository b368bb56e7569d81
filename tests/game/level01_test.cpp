// Level 1's rules that are easy to get wrong: the random order, the order's completion, the
// eating chain's fallback, the squash when a slice covers a dirty one, and a cockroach track
// that must keep moving when its insect is taken mid-pause.
#include <gtest/gtest.h>

#include <set>

#include "engine/anim/anim.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/levels/level01/level01_controller.h"
#include "game_fixture.h"

namespace {

using FoodType = Food::FoodType;

class Level1Test : public ::testing::Test {
 protected:
  void SetUp() override { testing_game::InstallGame(e); }
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) e.Frame(1 / 60.f, false);
  }
  bd::Object* Make(const std::string& name, bd::Object* parent = nullptr, bd::Vec3 at = {0, 0, 0}) {
    bd::Object* o = e.scene().CreateObject(name, parent);
    o->transform().SetPosition(at);
    return o;
  }
  Food* Slice(const std::string& name, FoodType type, bd::Object* parent, float height = 0.2f) {
    auto* f = Make(name, parent)->AddComponent<Food>();
    f->foodType = type;
    f->height = height;
    return f;
  }
  bd::Engine e;
  testing_game::LogRecorder log;
};

TEST_F(Level1Test, EveryDrawnOrderIsShortInMenuOrderAndNeverEmpty) {
  std::set<size_t> sizes;
  for (uint64_t seed = 1; seed <= 2000; ++seed) {
    bd::Random random(seed);
    const auto menu = FoodMenuMessage::GetFoodInfoMenu(6, random);
    ASSERT_FALSE(menu.empty()) << "seed " << seed;
    ASSERT_LE(menu.size(), 4u) << "seed " << seed;
    sizes.insert(menu.size());
    int last = -1;
    for (const auto& info : menu) {
      const int index = FoodMenuMessage::ConvertFoodTypeToInt(info.foodType);
      EXPECT_GT(index, last) << "seed " << seed << ": lines follow the menu order, once each";
      last = index;
      // Every plate holds four slices, so any count the order can ask for can be served.
      EXPECT_TRUE(info.count == 1 || info.count == 2) << "seed " << seed;
    }
  }
  EXPECT_EQ(sizes, (std::set<size_t>{1, 2, 3, 4})) << "all order lengths occur";

  // The index table both ways, and what falls outside it.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(FoodMenuMessage::ConvertFoodTypeToInt(FoodMenuMessage::ConvertIntToFoodType(i)), i);
  for (int i : {-1, 6, 100})
    EXPECT_EQ(FoodMenuMessage::ConvertIntToFoodType(i), FoodType::BurgerTop);
  for (FoodType t : {FoodType::BurgerTop, FoodType::BurgerDown})
    EXPECT_EQ(FoodMenuMessage::ConvertFoodTypeToInt(t), -1);
}

TEST_F(Level1Test, TheOrderCompletesOnceAndExtraSlicesShowTheTick) {
  bd::Object* bubble = Make("Menu");
  bubble->SetActive(false);
  auto* menu = bubble->AddComponent<FoodMenuMessage>();
  menu->sprites = {"emoji/bacon", "emoji/cheese",  "emoji/meat",
                   "emoji/onion", "emoji/lettuce", "emoji/pepper"};
  std::vector<FoodItemUi*> lines;
  for (int i = 0; i < 4; ++i) {
    bd::Object* o = Make("Item" + std::to_string(i), bubble);
    auto* line = o->AddComponent<FoodItemUi>();
    line->image = Make("Icon", o)->AddComponent<bd::UIImage>();
    line->_text = Make("Count", o)->AddComponent<bd::Text>();
    line->okImage = Make("Ok", o)->AddComponent<bd::UIImage>();
    menu->foodItemUis.emplace_back(line);
    lines.push_back(line);
  }
  bubble->SetActive(true);
  int completed = 0;
  menu->RequestMenu([&] { ++completed; });
  const auto order = menu->_menu;
  for (size_t a = 0; a < lines.size(); ++a)
    EXPECT_EQ(lines[a]->object()->activeSelf(), a < order.size()) << "line " << a;

  // Not ordered: nothing changes. Then every line served, the first one once too often.
  FoodType unordered = FoodType::BurgerTop;
  for (int i = 0; i < 6; ++i) {
    const FoodType t = FoodMenuMessage::ConvertIntToFoodType(i);
    bool listed = false;
    for (const auto& info : order) listed |= info.foodType == t;
    if (!listed) unordered = t;
  }
  if (unordered != FoodType::BurgerTop) menu->FinshFood(unordered);
  EXPECT_EQ(menu->_menu[0].count, order[0].count);
  menu->FinshFood(order[0].foodType);
  EXPECT_EQ(lines[0]->okImage->enabled(), order[0].count == 1);
  if (order[0].count == 2) {
    EXPECT_EQ(lines[0]->_text->text, "1");
  }
  for (size_t a = 0; a < order.size(); ++a)
    for (int k = a == 0 ? 1 : 0; k < order[a].count; ++k) {
      EXPECT_EQ(completed, 0);
      menu->FinshFood(order[a].foodType);
    }
  EXPECT_EQ(completed, 1);
  menu->FinshFood(order[0].foodType);
  EXPECT_EQ(completed, 1) << "the order reports completion once";
  EXPECT_EQ(menu->_menu[0].count, -1);
  EXPECT_TRUE(lines[0]->okImage->enabled());
  EXPECT_FALSE(lines[0]->_text->enabled());
  Run(1.0f);
  EXPECT_TRUE(bubble->activeSelf()) << "the bubble lingers";
  Run(0.8f);
  EXPECT_FALSE(bubble->activeSelf()) << "then shrinks away";
}

// The eating chain: the pass hangs on the clip's exit event, so it must also come when the
// events never do, and only once when they do.
TEST_F(Level1Test, EatingEndsOnceWithOrWithoutTheClipsEvents) {
  for (bool events : {true, false}) {
    SCOPED_TRACE(events ? "events fire" : "no events");
    bd::Object* girlObj = Make("Girl");
    girlObj->SetActive(false);
    auto* slots = girlObj->AddComponent<AnimatorEvent>();
    auto* girl = girlObj->AddComponent<Level1Girl>();
    girl->hand = &Make("Hand", girlObj, {0, 1.5f, 0})->transform();
    bd::Object* happy = Make("Happy");
    happy->SetActive(false);
    girl->happlyEffect = happy;
    girlObj->SetActive(true);
    bd::Object* burgerObj = Make("Burger", nullptr, {0, 0, -2});
    auto* burger = burgerObj->AddComponent<Hamburger>();

    int done = 0;
    girl->EatHamburger(*burger, [&] { ++done; });
    if (events) {
      slots->OnAnimatorKeyEvent(0);
      Run(0.3f);
      EXPECT_EQ(burgerObj->parent()->name(), "BurgerHold");
      EXPECT_NEAR(glm::length(burgerObj->transform().localPosition()), 0.0f, 1e-4f);
      slots->OnAnimatorKeyEvent(1);
      EXPECT_FALSE(burgerObj->activeSelf());
      EXPECT_EQ(done, 0);
      slots->OnAnimatorKeyEvent(-1);
      EXPECT_EQ(done, 1);
    } else {
      Run(2.9f);
      EXPECT_EQ(done, 0) << "the fallback is no shorter than the clip";
      Run(0.2f);
      EXPECT_EQ(done, 1);
      EXPECT_FALSE(burgerObj->activeSelf()) << "the skipped steps ran first";
      EXPECT_EQ(burgerObj->parent()->name(), "BurgerHold");
    }
    Run(3.5f);
    slots->OnAnimatorKeyEvent(-1);
    EXPECT_EQ(done, 1) << "late events and fallbacks do nothing";
    Run(0.5f);
    EXPECT_TRUE(happy->activeSelf()) << "a clean burger makes her happy";
    e.scene().DestroyImmediate(girlObj);
    e.scene().DestroyImmediate(happy);
  }
}

// A slice landing on a dirty slice squashes its insects and contaminates the burger; a dirty
// slice that nothing covers yet does not.
TEST_F(Level1Test, OnlyACoveredDirtySliceContaminatesTheBurger) {
  for (bool covered : {true, false}) {
    SCOPED_TRACE(covered ? "covered" : "on top");
    bd::Object* burgerObj = Make("Burger");
    auto* burger = burgerObj->AddComponent<Hamburger>();
    burger->down = Slice("Down", FoodType::BurgerDown, burgerObj, 0.28f);
    burger->Show();
    Food* dirty = Slice("Bacon", FoodType::Bacon, burgerObj);
    bd::Object* insectObj = Make("Cockroach", dirty->object());
    auto* insect = insectObj->AddComponent<CockroachMode>();
    insect->mode = &Make("Body", insectObj)->transform();
    dirty->SetDirty(true, insect);
    dirty->SetDirty(true, insect);
    EXPECT_EQ(dirty->cockroachModes().size(), 1u);
    burger->AddFoodSlice(*dirty);
    Run(0.5f);
    if (covered) burger->AddFoodSlice(*Slice("Cheese", FoodType::Cheese, burgerObj));
    Run(0.7f);
    EXPECT_EQ(burger->IsHaveOther, covered);
    EXPECT_NEAR(insect->mode->localScale().y, covered ? 0.1f : 1.0f, 1e-3f);
    EXPECT_NEAR(burger->height, 0.28f + 0.2f + (covered ? 0.2f : 0.0f), 1e-5f);
    e.scene().DestroyImmediate(burgerObj);
  }
}

// Taking the insect while it pauses restarts its track at once, moving, with a new insect; the
// pause that was running cannot stop the new one later.
TEST_F(Level1Test, ATrackWhoseInsectIsTakenMidPauseKeepsMoving) {
  bd::Object* track = Make("Track");
  auto* path = track->AddComponent<bd::SplinePath>();
  path->SetPoints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  bd::Object* templates = Make("Templates");
  templates->SetActive(false);
  bd::Object* proto = Make("Cockroach", templates);
  proto->AddComponent<CockroachMode>();
  bd::Object* rider = Make("Rider", track);
  rider->SetActive(false);
  auto* follower = rider->AddComponent<bd::SplineFollower>();
  follower->spline = path;
  auto* spawner = rider->AddComponent<Cockroach>();
  spawner->splineController = follower;
  spawner->perfab = proto;
  spawner->speed = 1.0f;
  spawner->waitPoints.emplace_back(&Make("Wait", track, {1, 0, 0})->transform());
  spawner->waitPoints.emplace_back(&Make("Wait2", track, {3, 0, 0})->transform());
  rider->SetActive(true);
  Run(0.1f);
  ASSERT_TRUE(spawner->mode);
  CockroachMode* first = spawner->mode.get();

  for (int i = 0; i < 120 && !spawner->IsPausing(); ++i) Run(1 / 60.f);
  ASSERT_TRUE(spawner->IsPausing()) << "the insect pauses at the first wait point";
  EXPECT_NEAR(rider->transform().position().x, 1.0f, 0.05f);
  Run(0.5f);
  EXPECT_NEAR(rider->transform().position().x, 1.0f, 0.05f) << "held during the pause";

  first->PickUp();
  EXPECT_FALSE(spawner->IsPausing());
  ASSERT_TRUE(spawner->mode);
  EXPECT_NE(spawner->mode.get(), first);
  EXPECT_NE(first->object()->parent(), rider) << "the taken insect leaves the track";
  EXPECT_NEAR(rider->transform().position().x, 0.0f, 0.05f);
  EXPECT_FLOAT_EQ(follower->speed, 1.0f);

  // Past where the old pause would have ended: the new insect is well on its way.
  Run(0.9f);
  EXPECT_GT(rider->transform().position().x, 0.8f);
  Run(0.3f);
  EXPECT_TRUE(spawner->IsPausing()) << "and pauses at the wait point itself";
  Run(1.5f);
  EXPECT_GT(rider->transform().position().x, 1.1f) << "then goes on";
}

}  // namespace
