// Level 7's intricate rules: how the chain's links follow, where a drop lands (also when the
// rescuer is level with the zone), that scans wait for the countdowns, the order in which girls
// hang on the chain, that a girl still carried at the pass walks to the stage on her own, and
// where a girl's label goes when over her head it would run under the level title.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/levels/level07/level07_controller.h"
#include "game/levels/level07/level07_girl.h"
#include "game/levels/level07/level07_snake.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

bool Near(bd::Vec3 a, bd::Vec3 b, float tolerance) {
  return glm::length(a - b) <= tolerance;
}

class Level7Test : public ::testing::Test {
 protected:
  void SetUp() override { testing_game::InstallGame(e); }
  void Frames(int n, float dt = 1 / 60.f) {
    for (int i = 0; i < n; ++i) e.Frame(dt, false);
  }
  void Seconds(float s) { Frames(static_cast<int>(std::lround(s * 60))); }

  // A leader with a chain whose link template stands one unit behind it.
  template <class Chain>
  Chain* Leader(int count, float scaleDecrease = 1) {
    bd::Object* leader = e.scene().CreateObject("Leader");
    leader->SetActive(false);
    bd::Object* link = e.scene().CreateObject("Link", leader);
    link->transform().SetLocalPosition({0, 0, -1});
    auto* chain = leader->AddComponent<Chain>();
    chain->childObject = &link->transform();
    chain->count = count;
    chain->scaleDecrease = scaleDecrease;
    leader->SetActive(true);
    Frames(1);
    return chain;
  }

  Level7FallGirl* Girl(const std::string& name, bd::Vec3 at) {
    bd::Object* g = e.scene().CreateObject(name, girls_);
    g->SetActive(false);
    g->SetTag("Target");
    g->transform().SetPosition(at);
    g->AddComponent<bd::SphereCollider>()->isTrigger = true;
    bd::Object* body = e.scene().CreateObject("Body", g);
    bd::Object* bob = e.scene().CreateObject("Bob", body);
    auto* girl = g->AddComponent<Level7FallGirl>();
    girl->girlTran = &body->transform();
    girl->mode = &bob->transform();
    g->SetActive(true);
    return girl;
  }

  // The rescuer at the origin with its chain and controller, a stage at `stageAt` and, when
  // asked, the level camera with its three poses (so play begins only after the intro).
  Level7Controller* Rescuer(const std::vector<Level7FallGirl*>& girls, bool intro,
                            bd::Vec3 stageAt = {0, 0, -10}) {
    bd::Object* modes = e.scene().CreateObject("Modes");
    e.scene().CreateObject("Model", modes)->SetActive(false);

    bd::Object* stage = e.scene().CreateObject("Stage");
    stage->SetActive(false);
    stage->transform().SetPosition(stageAt);
    bd::Object* center = e.scene().CreateObject("Center", stage);
    bd::Object* point = e.scene().CreateObject("Point", stage);
    point->SetActive(false);
    auto* around = stage->AddComponent<AroundStage>();
    around->center = &center->transform();
    around->perfab = point;
    stage->SetActive(true);

    bd::Object* rescuer = e.scene().CreateObject("Rescuer");
    rescuer->SetActive(false);
    bd::Object* link = e.scene().CreateObject("Link", rescuer);
    link->transform().SetLocalPosition({0, 0, -1});
    auto* snake = rescuer->AddComponent<Snake>();
    snake->childObject = &link->transform();
    snake->count = 0;
    auto* c = rescuer->AddComponent<Level7Controller>();
    c->modesTran = &modes->transform();
    for (Level7FallGirl* g : girls) c->level7FallGirls.emplace_back(g);
    c->aroundStage = around;
    if (intro) {
      auto pose = [&](const char* name, bd::Vec3 at) {
        bd::Object* o = e.scene().CreateObject(name);
        o->SetActive(false);
        o->transform().SetPosition(at);
        return o->AddComponent<bd::Camera>();
      };
      bd::Object* cam = e.scene().CreateObject("Camera");
      cam->SetActive(false);
      cam->AddComponent<bd::Camera>();
      auto* lc = cam->AddComponent<Level7Camera>();
      lc->target = &rescuer->transform();
      lc->startCamera = pose("Start", {0, 15, -9});
      lc->start2Camera = pose("Intro", {0, 9, 6});
      c->followCamera = pose("Play", {0, 10, -9});
      c->mainCamera = lc;
      cam->SetActive(true);
    }
    rescuer->SetActive(true);
    Frames(1);  // starts: the level waits for its tap
    return c;
  }

  void Tap() {
    e.input().QueuePointerDown({375, 600});
    Frames(1);
    e.input().QueuePointerUp({375, 600});
    Frames(1);
  }

  bd::Engine e;
  testing_game::LogRecorder log;
  bd::Object* girls_ = nullptr;
};

// ---- The chain --------------------------------------------------------------------------------

TEST_F(Level7Test, LinksLineUpBehindTheirPredecessorsFacingThem) {
  Snake* chain = Leader<Snake>(3);
  ASSERT_EQ(chain->childList.size(), 3u);
  bd::Transform& leader = chain->transform();
  // A walk to the right and then forward; afterwards every link is one unit behind the one ahead.
  for (int i = 0; i < 120; ++i) {
    leader.Translate({i < 60 ? 0.05f : 0.0f, 0, i < 60 ? 0.0f : 0.05f}, bd::Space::kWorld);
    Frames(1);
  }
  Frames(180);
  const bd::Transform* ahead = &leader;
  for (size_t i = 0; i < chain->childList.size(); ++i) {
    const bd::Transform* link = chain->childList[i].get();
    const bd::Vec3 gap = ahead->position() - link->position();
    EXPECT_NEAR(glm::length(gap), 1.0f, 0.02f) << "link " << i;
    EXPECT_GT(glm::dot(link->forward(), glm::normalize(gap)), 0.999f) << "link " << i;
    ahead = link;
  }
}

TEST_F(Level7Test, ALinkStraightAboveItsPredecessorTrailsAlongThePredecessorsFacing) {
  Snake* chain = Leader<Snake>(2);
  bd::Transform* first = chain->childList[0].get();
  bd::Transform* second = chain->childList[1].get();
  first->SetPositionAndRotation({3, 0, 3}, bd::math::Euler(0, 90, 0));
  second->SetPosition({3, 2, 3});
  chain->transform().SetPosition({4, 0, 3});
  Frames(1, 0.1f);  // a long frame snaps every link onto its target
  const bd::Vec3 p = second->position();
  ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_TRUE(Near(p, first->position() - first->forward(), 1e-3f))
      << p.x << " " << p.y << " " << p.z;
}

TEST_F(Level7Test, LinksShrinkTowardsTheTail) {
  Snake* chain = Leader<Snake>(4, 0.5f);
  Frames(1);
  const float want[] = {1, 7 / 8.f, 3 / 4.f, 5 / 8.f};
  ASSERT_EQ(chain->childList.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(chain->childList[i]->localScale().x, want[i], 1e-5f) << "link " << i;
}

TEST_F(Level7Test, AnEmptyChainGrowsAtOnceFromTheTemplatesPlace) {
  Snake* chain = Leader<Snake>(0);
  EXPECT_TRUE(chain->childList.empty());
  EXPECT_EQ(chain->GetFollowPointByIndex(0), nullptr);
  chain->transform().SetPosition({4, 0, 2});
  chain->AddPoint();
  ASSERT_EQ(chain->childList.size(), 1u);
  EXPECT_TRUE(Near(chain->childList[0]->position(), {4, 0, 1}, 1e-4f));
  chain->AddPoint();
  // A new link starts on the old tail; an index past the end gives the tail.
  EXPECT_TRUE(Near(chain->childList[1]->position(), chain->childList[0]->position(), 1e-4f));
  EXPECT_EQ(chain->GetFollowPointByIndex(7), chain->childList[1].get());
  chain->count = 1;
  Frames(2);
  EXPECT_EQ(chain->childList.size(), 1u);
}

TEST_F(Level7Test, FollowMovementWaitsInsideItsSpacingAndCopiesTheLeadersTurn) {
  FollowMovement* chain = Leader<FollowMovement>(1);
  bd::Transform* link = chain->childList[0].get();
  bd::Transform& leader = chain->transform();
  leader.SetRotation(bd::math::Euler(0, 30, 0));
  link->SetPosition(leader.position() - leader.forward() * 1.5f);  // 0.5 from its target
  Frames(1, 0.1f);
  EXPECT_TRUE(Near(link->position(), leader.position() - leader.forward() * 1.5f, 1e-4f));
  EXPECT_LT(bd::math::Angle(link->rotation(), leader.rotation()), 0.01f);
  leader.SetPosition({0, 0, 6});
  Frames(1, 0.1f);
  EXPECT_TRUE(Near(link->position(), leader.position() - leader.forward(), 1e-4f));
}

// ---- Drops ------------------------------------------------------------------------------------

TEST(Level7Drop, TheDropTargetLiesTowardsTheZoneAlongZOrOnTheZoneWhenLevelWithIt) {
  const struct {
    bd::Vec3 rescuer, zone, want;
  } cases[] = {
      {{1, 0, 0.5f}, {1.5f, 0, -1}, {1, 0, -1.5f}},   // zone behind: two units back
      {{-3, 0, 2}, {4, 0, 9}, {-3, 0, 4}},            // zone ahead, off to the side
      {{2, 0, -1}, {1.5f, 0, -1}, {1.5f, 0, -1}},     // level along z: the zone itself
      {{1.5f, 0, -1}, {1.5f, 0, -1}, {1.5f, 0, -1}},  // on the zone's origin
  };
  for (const auto& c : cases) {
    const bd::Vec3 got = Level7Controller::DropTarget(c.rescuer, c.zone);
    EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.z));
    EXPECT_TRUE(Near(got, c.want, 1e-5f)) << "rescuer z " << c.rescuer.z << ", zone z " << c.zone.z
                                          << ": got " << got.x << " " << got.z;
  }
  // Row `line` lies `line` units back; within it index k lies k units to the right.
  EXPECT_TRUE(Near(Level7Controller::GetRecivePos({1, 0, -1.5f}, 2, 3, 1), {4, 0, -3.5f}, 1e-5f));
}

// ---- The level --------------------------------------------------------------------------------

TEST_F(Level7Test, NoGirlIsTakenBeforeHerCountdownRuns) {
  girls_ = e.scene().CreateObject("Girls");
  Level7FallGirl* near = Girl("Near", {0.4f, 0, 0.4f});
  Level7Controller* c = Rescuer({near}, true);
  Tap();
  ASSERT_TRUE(GameState::IsStateStart());
  Seconds(3.0f);  // the intro takes 0.8 + 1.2 + 1.2 s
  EXPECT_FALSE(near->IsSave());
  EXPECT_TRUE(near->object()->CompareTag("Target"));
  EXPECT_EQ(log.Count("游戏开始"), 0);
  Seconds(0.6f);
  EXPECT_EQ(log.Count("游戏开始"), 1);
  EXPECT_TRUE(near->IsSave()) << "taken at the first scan of play";
  EXPECT_TRUE(near->object()->CompareTag("People"));
  EXPECT_GT(near->DieTime(), 29.0f);
  EXPECT_FALSE(c->_isPass);
}

TEST_F(Level7Test, TheNewestGirlTrailsNextToTheRescuerAndTheChainKeepsItsLengthAfterADrop) {
  girls_ = e.scene().CreateObject("Girls");
  Level7FallGirl* a = Girl("A", {0, 0, 0.5f});
  Level7FallGirl* b = Girl("B", {6, 0, 0});
  Level7FallGirl* late = Girl("Late", {-6, 0, 0});
  bd::Object* zone = e.scene().CreateObject("Zone");
  zone->SetTag("Finish");
  zone->transform().SetPosition({10, 0, -3});
  zone->AddComponent<bd::BoxCollider>()->isTrigger = true;
  Level7Controller* c = Rescuer({a, b, late}, false);
  Snake* snake = c->_snake.get();
  Tap();
  Seconds(0.3f);
  ASSERT_TRUE(a->IsSave());
  EXPECT_EQ(a->followTarget.get(), snake->GetFollowPointByIndex(0));

  c->transform().SetPosition({6, 0, 0.3f});
  Seconds(0.3f);
  ASSERT_TRUE(b->IsSave());
  EXPECT_EQ(b->followTarget.get(), snake->childList[0].get()) << "the newest, next to him";
  EXPECT_EQ(a->followTarget.get(), snake->childList[1].get()) << "the oldest, at the tail";

  // Level with the zone along z: both land on rows round the zone itself, A farther right.
  c->transform().SetPosition({10, 0, -3});
  Seconds(1.0f);
  EXPECT_EQ(c->line, 1);
  EXPECT_TRUE(c->_collectGirls.empty());
  EXPECT_TRUE(Near(b->transform().position(), {10, 0, -4}, 1e-3f));
  EXPECT_TRUE(Near(a->transform().position(), {11, 0, -4}, 1e-3f));
  EXPECT_EQ(snake->count, 2) << "drops keep the chain's links";

  c->transform().SetPosition({-6, 0, 0.3f});
  Seconds(0.3f);
  ASSERT_TRUE(late->IsSave());
  EXPECT_EQ(snake->count, 3);
  EXPECT_EQ(late->followTarget.get(), snake->childList[0].get());
}

TEST_F(Level7Test, AGirlStillCarriedAtThePassLetsGoAndWalksToHerStandPoint) {
  girls_ = e.scene().CreateObject("Girls");
  Level7FallGirl* carried = Girl("Carried", {0, 0, 0.5f});
  Level7FallGirl* lost = Girl("Lost", {0, 0, 20});
  Level7Controller* c = Rescuer({carried, lost}, false);
  Tap();
  Seconds(0.3f);
  ASSERT_TRUE(carried->IsSave());
  // The other girl's time runs out at once.
  lost->PlayGame(0.05f, [c] { c->CheakOver(); });
  Seconds(0.4f);
  ASSERT_TRUE(lost->IsDie());
  ASSERT_TRUE(c->_isPass);
  EXPECT_EQ(carried->followTarget.get(), nullptr);
  const bd::Vec3 point = c->aroundStage->GetPoints()[0]->position();
  Seconds(1.0f);
  // The stage turns on while she walks, so she ends a little off the point's current place.
  EXPECT_TRUE(Near(carried->transform().position(), point, 0.05f));
  Seconds(2.0f);
  EXPECT_EQ(log.Count("游戏胜利"), 1);
  EXPECT_TRUE(GameState::IsStatePass());
  Seconds(1.0f);
  EXPECT_EQ(log.Count("--->过关"), 1) << "the level ends once";
}

// ---- The label over her head ------------------------------------------------------------------

struct HudCase {
  const char* what;
  bd::Vec2 screen;
  bd::Vec2 viewport;  // where the camera sees her
  int side;           // 0 over her head, -1 to her left, +1 to her right
};

class Level7HudTable : public ::testing::TestWithParam<HudCase> {};

TEST_P(Level7HudTable, TheLabelStaysOverHerHeadOrDropsBesideHerNearTheTop) {
  const HudCase& c = GetParam();
  bd::Engine e;
  testing_game::InstallGame(e, c.screen);
  bd::Object* camObj = e.scene().CreateObject("Camera");
  camObj->SetTag("MainCamera");
  auto* cam = camObj->AddComponent<bd::Camera>();
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(e.scene());
  // The label as the level builds it: the countdown pill and the round sign left of it.
  bd::Object* label = e.scene().CreateObject("Label", canvas->object());
  auto* hud = label->AddComponent<bd::RectTransform>();
  hud->SetSizeDelta({10, 10});
  auto part = [&](const char* name, bd::Vec2 at, bd::Vec2 size) {
    auto* r = e.scene().CreateObject(name, label)->AddComponent<bd::RectTransform>();
    r->SetAnchoredPosition(at);
    r->SetSizeDelta(size);
  };
  part("Countdown", {22, 44}, {118, 54});
  part("Sos", {-56, 46}, {70, 70});

  bd::Object* g = e.scene().CreateObject("Girl");
  g->SetActive(false);
  bd::Object* body = e.scene().CreateObject("Body", g);
  auto* girl = g->AddComponent<Level7FallGirl>();
  girl->girlTran = &body->transform();
  girl->hud = hud;
  girl->hudHeight = 0.2f;
  g->transform().SetPosition(cam->ViewportToWorldPoint({c.viewport.x, c.viewport.y, 10}));
  g->SetActive(true);
  e.Frame(1 / 60.f, false);

  const float k = canvas->scaleFactor();
  const bd::Vec3 at = bd::rectutil::WorldToScreenPoint(canvas->eventCamera(), hud->position());
  const bd::Vec3 waist = cam->WorldToScreenPoint(body->transform().position());
  const bd::Vec3 head =
      cam->WorldToScreenPoint(body->transform().position() + bd::Vec3(0, 0.2f, 0));
  if (c.side == 0) {
    EXPECT_NEAR(at.x, head.x, 0.5f) << c.what;
    EXPECT_NEAR(at.y, head.y, 0.5f) << c.what;
    return;
  }
  EXPECT_NEAR(at.y, waist.y, 0.5f) << c.what;
  // The pill spans -91..81 canvas units around the label's point: its near edge keeps the gap
  // from her and the whole label stays on screen.
  const float left = at.x - 91 * k, right = at.x + 81 * k;
  if (c.side < 0)
    EXPECT_NEAR(right, waist.x - girl->sideGap * k, 0.5f) << c.what;
  else
    EXPECT_NEAR(left, waist.x + girl->sideGap * k, 0.5f) << c.what;
  EXPECT_GE(left, 0) << c.what;
  EXPECT_LE(right, c.screen.x) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Places, Level7HudTable,
    ::testing::Values(HudCase{"mid screen", {750, 1334}, {0.3f, 0.6f}, 0},
                      HudCase{"top left with room", {750, 1334}, {0.35f, 0.88f}, -1},
                      HudCase{"top right", {750, 1334}, {0.65f, 0.88f}, 1},
                      // Too near the left edge for the label to fit there: the inner side.
                      HudCase{"top left near the edge", {1080, 2400}, {0.2f, 0.9f}, 1},
                      HudCase{"tall, mid screen", {1080, 2400}, {0.7f, 0.7f}, 0}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ' || ch == ',') ch = '_';
      return n;
    });

}  // namespace
