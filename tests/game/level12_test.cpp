// Level 12: the judgement over the seating tables, the busy latch that keeps two blankets from
// running at once, the countdown broken off and started anew, the countdown display placed over
// its blanket on two screens, and a template that fills the tables afresh when it is created.
#include <gtest/gtest.h>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/levels/level12/level12_controller.h"
#include "game/toolkit/follow_and_areas.h"
#include "game/toolkit/tobrin_toolkit.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using Verdict = SeatsCase::Verdict;

namespace {

// ---- The judgement ------------------------------------------------------------------------

std::string TagOf(const std::string& blanket) {
  if (blanket.rfind("Pink", 0) == 0) return "PinkGirl";
  if (blanket.rfind("Blue", 0) == 0) return "BlueGirl";
  return "";
}

// Plays moves on the tables as the blankets and the man do: "-B1" picks the girl up from
// BlueBlanket_1, "+P3 PinkGirl" sets a pink girl down on PinkBlanket_3. Returns the verdict of
// every set-down.
struct Move {
  std::string blanket;
  std::string girl;  // empty: a pick-up
};
std::vector<Verdict> Play(const std::vector<Move>& moves) {
  std::vector<Verdict> out;
  for (const Move& m : moves) {
    const std::string tag = TagOf(m.blanket);
    if (m.girl.empty()) {
      SeatsCase::seatsDic[m.blanket] = false;
      SeatsCase::manBool = true;
      if (SeatsCase::Counts(tag)) --SeatsCase::isSeatNum;
    } else {
      SeatsCase::seatsDic[m.blanket] = true;
      SeatsCase::manBool = false;
      out.push_back(SeatsCase::Seated(m.blanket, tag, m.girl));
    }
  }
  return out;
}

const std::string P1 = "PinkBlanket_1", P2 = "PinkBlanket_2", P3 = "PinkBlanket_3";
const std::string B1 = "BlueBlanket_1", B2 = "BlueBlanket_2", B3 = "BlueBlanket_3";
const std::string G = "GreenBlanket";
const std::string Pink = "PinkGirl", Blue = "BlueGirl";

TEST(Level12Judgement, OnlyTheSixthCountingSetDownDecides) {
  struct Case {
    const char* what;
    std::vector<Move> moves;
    std::vector<Verdict> verdicts;
  };
  const Verdict N = Verdict::None, Pass = Verdict::Pass, Fail = Verdict::Fail;
  const Case cases[] = {
      {"five right carries pass at the last",
       {{B1, ""},
        {P3, Pink},
        {P1, ""},
        {B1, Blue},
        {B2, ""},
        {P1, Pink},
        {P2, ""},
        {B2, Blue},
        {G, ""},
        {P2, Pink}},
       {N, N, N, N, Pass}},
      {"the green girl onto the empty pink blanket fills six while two are wrong",
       {{G, ""}, {P3, Pink}},
       {Fail}},
      {"a girl set back on the green blanket leaves no wrong entry and decides nothing",
       {{G, ""},
        {G, Pink},
        {B1, ""},
        {P3, Pink},
        {P1, ""},
        {B1, Blue},
        {B2, ""},
        {P1, Pink},
        {P2, ""},
        {B2, Blue},
        {G, ""},
        {P2, Pink}},
       {N, N, N, N, N, Pass}},
      {"a wrong set-down made good again before the sixth still passes",
       {{B1, ""},
        {P3, Pink},
        {P3, ""},
        {B1, Pink},
        {B1, ""},
        {P3, Pink},
        {P1, ""},
        {B1, Blue},
        {B2, ""},
        {P1, Pink},
        {P2, ""},
        {B2, Blue},
        {G, ""},
        {P2, Pink}},
       {N, N, N, N, N, N, Pass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeatsCase::Init();
    EXPECT_EQ(Play(c.moves), c.verdicts);
    EXPECT_EQ(SeatsCase::isTrueDic.count(G), 0u);
  }
  // A right girl picked up leaves her blanket's entry right until another girl sits there.
  SeatsCase::Init();
  Play({{B3, ""}, {P3, Blue}});
  EXPECT_TRUE(SeatsCase::isTrueDic[B3]);
  Play({{B1, ""}, {B3, Pink}});
  EXPECT_FALSE(SeatsCase::isTrueDic[B3]);
}

// ---- Blankets and the man in a small scene -------------------------------------------------

struct Level12Scene : ::testing::Test {
  void SetUp() override {
    bd::PreferenceStore::Global().OpenInMemory();
    testing_game::InstallGame(engine);
    SeatsCase::Init();
    bd::Scene& s = engine.scene();
    bd::Object* manObj = s.CreateObject("Man");
    manObj->SetTag("Player");
    collider = manObj->AddComponent<bd::CapsuleCollider>();
    container = s.CreateObject("Container", manObj);
    man = manObj->AddComponent<Level12ManController>();
    man->Container = &container->transform();
    // Two blankets whose areas overlap, as neighbours laid too close would.
    a = Blanket("BlueBlanket_1", "BlueGirl", {0, 0, 0});
    b = Blanket("BlueBlanket_2", "BlueGirl", {0.5f, 0, 0});
    GameState::GameStart();
    Frame();
  }
  Level12SeatController* Blanket(const std::string& name, const std::string& tag, bd::Vec3 at) {
    bd::Scene& s = engine.scene();
    bd::Object* o = s.CreateObject(name);
    o->SetTag(tag);
    o->transform().SetPosition(at);
    // The test hands the area's enters and exits over itself, so the area has no volume.
    s.CreateObject("Area", o)->AddComponent<TriggerEventArea>();
    bd::Object* slot = s.CreateObject("Seat", o);
    bd::Object* girl = s.CreateObject("Girl", slot);
    girl->SetTag("PinkGirl");
    girl->AddComponent<bd::Animator>();
    bd::Object* stand = s.CreateObject("Stand", o);
    stand->transform().SetLocalPosition({1.2f, 0, 0});
    auto* seat = o->AddComponent<Level12SeatController>();
    seat->target = &stand->transform();
    return seat;
  }
  void Frame() { engine.Frame(1 / 60.f, false); }
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) Frame();
  }
  bool Carried(const Level12SeatController* seat) const {
    return seat->SeatedGirl() == nullptr && container->childCount() == 1;
  }

  testing_game::LogRecorder log;
  bd::Engine engine;
  bd::Object* container = nullptr;
  bd::Collider* collider = nullptr;
  Level12ManController* man = nullptr;
  Level12SeatController* a = nullptr;
  Level12SeatController* b = nullptr;
};

TEST_F(Level12Scene, StandingInTwoAreasRunsOneCountdownAndOneSequence) {
  a->OnEnter(*collider);
  b->OnEnter(*collider);
  EXPECT_TRUE(a->isPlay);
  EXPECT_FALSE(b->isPlay);  // the man's claim is taken
  Run(2.1f);
  EXPECT_TRUE(man->IsBusy());
  Run(0.8f + 0.6f);  // walk-in, turn, and the girl changes hands
  EXPECT_TRUE(Carried(a));
  // The first blanket lets go while the sequence runs: the second may not start.
  a->OnExit(*collider);
  b->OnEnter(*collider);
  EXPECT_FALSE(b->isPlay);
  Run(2.5f);
  EXPECT_NE(b->SeatedGirl(), nullptr);
  EXPECT_EQ(container->childCount(), 1);
  EXPECT_FALSE(SeatsCase::seatsDic["BlueBlanket_1"]);
  EXPECT_TRUE(SeatsCase::manBool);
  EXPECT_EQ(SeatsCase::isSeatNum, 4);
  // Free again, the second blanket counts from the start when the man walks on anew.
  EXPECT_FALSE(man->IsBusy());
  b->OnExit(*collider);
  b->OnEnter(*collider);
  EXPECT_TRUE(b->isPlay);
}

TEST_F(Level12Scene, LeavingDuringTheCountdownThrowsTheTimeAway) {
  a->OnEnter(*collider);
  Run(1.5f);
  a->OnExit(*collider);
  EXPECT_FALSE(a->isPlay);
  EXPECT_FLOAT_EQ(a->runTime, 2);
  a->OnEnter(*collider);
  Run(1.5f);  // 3 s on the blanket in all, but only 1.5 s of this visit
  EXPECT_FALSE(man->IsBusy());
  EXPECT_NE(a->SeatedGirl(), nullptr);
  Run(0.6f);
  EXPECT_TRUE(man->IsBusy());
}

TEST_F(Level12Scene, EmptyHandedOnAnEmptyBlanketTheCountdownEndsInNothing) {
  SeatsCase::seatsDic["BlueBlanket_1"] = false;
  a->SeatSlot()->child(0)->SetParent(nullptr);
  a->OnEnter(*collider);
  Run(2.2f);
  EXPECT_FALSE(a->isPlay);
  EXPECT_FALSE(man->IsBusy());
  EXPECT_FALSE(SeatsCase::manBool);
  // Only walking on anew starts it again.
  Run(1.0f);
  EXPECT_FALSE(a->isPlay);
}

// ---- The countdown display ------------------------------------------------------------------

TEST(Level12Display, SitsOverItsBlanketOnEveryScreen) {
  for (bd::Vec2 screen : {bd::Vec2{750, 1334}, bd::Vec2{1080, 2400}}) {
    SCOPED_TRACE(screen.x);
    bd::PreferenceStore::Global().OpenInMemory();
    bd::Engine engine;
    testing_game::InstallGame(engine, screen);
    bd::Scene& s = engine.scene();
    bd::Object* camObj = s.CreateObject("Camera");
    camObj->SetTag("MainCamera");
    camObj->transform().SetPosition({0, 10.2f, 6.2f});
    camObj->transform().SetLocalEulerAngles({45, 180, 0});
    auto* cam = camObj->AddComponent<bd::Camera>();
    bd::Object* blanket = s.CreateObject("Blanket");
    blanket->transform().SetPosition({1.8f, 0, -4});
    bd::Canvas* canvas = TobrinToolkit::CreateSimpleStandardCanvas();
    bd::Object* panel = s.CreateObject("Countdown", canvas->object());
    auto* rect = panel->AddComponent<bd::RectTransform>();
    auto* progress = panel->AddComponent<level12Progress>();
    progress->follow = &blanket->transform();
    engine.Frame(1 / 60.f, false);
    const bd::Vec3 want =
        cam->WorldToScreenPoint(blanket->transform().position() + progress->offset);
    const bd::Vec4 r = rect->screenRect();
    EXPECT_NEAR(r.x + r.z / 2, want.x, 1.0f);
    EXPECT_NEAR(r.y + r.w / 2, want.y, 1.0f);
  }
}

// ---- The template ---------------------------------------------------------------------------

TEST(Level12Template, FillsTheTablesAfreshAndMatchesThemWhateverTheSeed) {
  bd::PreferenceStore::Global().OpenInMemory();
  bd::Engine engine;
  testing_game::InstallGame(engine);
  const bd::Object* proto = bd::Resources::Get().Load("levels/level12");
  ASSERT_NE(proto, nullptr) << bd::Resources::Get().lastError();
  for (uint64_t seed : {1u, 2u, 7u}) {
    SCOPED_TRACE(seed);
    // Tables left over from a level played half-way.
    SeatsCase::seatsDic.clear();
    SeatsCase::isTrueDic = {{"PinkBlanket_3", true}};
    SeatsCase::manBool = true;
    SeatsCase::isSeatNum = 6;
    bd::Random::Global().Seed(seed);
    bd::Object* level = engine.scene().Instantiate(*proto);
    EXPECT_EQ(SeatsCase::seatsDic.size(), 7u);
    EXPECT_EQ(SeatsCase::isTrueDic.size(), 6u);
    EXPECT_FALSE(SeatsCase::isTrueDic["PinkBlanket_3"]);
    EXPECT_TRUE(SeatsCase::isTrueDic["BlueBlanket_3"]);
    EXPECT_FALSE(SeatsCase::manBool);
    EXPECT_EQ(SeatsCase::isSeatNum, 5);
    auto* controller = level->GetComponent<Level12Controller>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->CheckLayout(), "");
    engine.scene().DestroyImmediate(level);
  }
}

TEST(Level12Camera, NarrowScreensWidenTheViewAndWideOnesKeepIt) {
  EXPECT_FLOAT_EQ(Level12CameraFit::FitFieldOfView(50, 29.3f, 750.f / 1334), 50);
  EXPECT_FLOAT_EQ(Level12CameraFit::FitFieldOfView(50, 29.3f, 3.f / 4), 50);
  const float tall = Level12CameraFit::FitFieldOfView(50, 29.3f, 1080.f / 2400);
  EXPECT_GT(tall, 58);
  // The horizontal view it gives is the one asked for.
  const float h = glm::degrees(2 * std::atan(std::tan(glm::radians(tall) / 2) * 1080.f / 2400));
  EXPECT_NEAR(h, 29.3f, 0.01f);
}

}  // namespace
