// Level 6's rules that need no template: the tanning phases, the flip and its tan, the end of
// the countdown stopping every bed, the man's hand-back after a flip, and the end reactions that
// do not wait for ever on a clip event.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/render.h"
#include "game/core/game_state.h"
#include "game/core/level_end.h"
#include "game/levels/level06/level06_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

// A sunbed without models: a girl of one skin and one swimwear material, three smoke effects
// and a stand spot; the default phases 2, 2, 3, 4.
struct Bed {
  Level6LyingSeat* seat = nullptr;
  bd::MaterialPtr skin, swim;
  std::vector<bd::ParticleSystem*> smoke;
  float Front() const { return skin->GetFloat("A_Smoness", -1); }
  float Back() const { return skin->GetFloat("B_Smoness", -1); }
};

class Level6Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(e);
    GameState::GameWait();
    GameState::GameStart();
  }

  Bed MakeBed(const std::string& name) {
    bd::Scene& s = e.scene();
    bd::Object* root = s.CreateObject(name);
    made_.push_back(root);
    root->SetActive(false);
    Bed b;
    bd::Object* girlMode = s.CreateObject("GirlMode", root);
    auto* body = s.CreateObject("Body", girlMode)->AddComponent<bd::MeshRenderer>();
    b.skin = std::make_shared<bd::Material>(bd::ShaderKind::Skin, "characters/skin_light");
    b.swim = std::make_shared<bd::Material>(bd::ShaderKind::ToonLit, "characters/swim_coral");
    body->sharedMaterials = {b.skin, b.swim};
    auto* girl = girlMode->AddComponent<Level6Girl>();
    girl->m1 = girl->m2 = "skin_";
    bd::Object* smokeRoot = s.CreateObject("Smoke", root);
    auto* fx = smokeRoot->AddComponent<Level6SmookingEffect>();
    for (int i = 0; i < 3; ++i) {
      bd::Object* o = s.CreateObject("Smoke" + std::to_string(i), smokeRoot);
      auto* ps = o->AddComponent<bd::ParticleSystem>();
      ps->settings().playOnAwake = false;
      ps->settings().startSpeed = {1.0f};
      o->SetActive(false);
      fx->smokingEffects.emplace_back(ps);
      b.smoke.push_back(ps);
    }
    b.seat = root->AddComponent<Level6LyingSeat>();
    b.seat->skin = girl;
    b.seat->smookingEffect = fx;
    b.seat->girlMode = &girlMode->transform();
    b.seat->target = &s.CreateObject("Stand", root)->transform();
    root->SetActive(true);
    Frames(1);  // the skin copies its materials
    b.skin = body->sharedMaterials[0];
    b.swim = body->sharedMaterials[1];
    return b;
  }

  bd::Object* Make(const std::string& name) {
    made_.push_back(e.scene().CreateObject(name));
    return made_.back();
  }
  // Everything made so far goes, so a table's next case starts on an empty scene.
  void Clear() {
    for (bd::Object* o : made_) e.scene().Destroy(o);
    made_.clear();
    Frames(1);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.Frame(1 / 60.f, false);
  }
  void Seconds(float s) { Frames(static_cast<int>(std::lround(s * 60))); }

  bd::Engine e;
  testing_game::LogRecorder log;
  std::vector<bd::Object*> made_;
};

TEST_F(Level6Test, ThePhasesFollowTheClockAndTheBurnIsReportedOnce) {
  Bed b = MakeBed("Bed");
  int burns = 0;
  b.seat->Play([&](Level6LyingSeat*) { ++burns; });
  // Seconds after the start: the phase, the smoke effect that plays, the front's tan.
  const struct {
    float at;
    int status;
    int smoking;  // -1: none
    float front;
  } steps[] = {{1.9f, 0, -1, 0.0f},     // resting
               {2.5f, 1, 0, 0.5f / 3},  // tanning towards full at 3 s after the rest
               {4.5f, 2, 1, 2.5f / 3},  // the warning
               {5.5f, 3, 2, 1.0f},      // burning: the side's tan is full
               {6.1f, 4, 2, 1.0f}};     // burnt
  float now = 0;
  for (const auto& s : steps) {
    Seconds(s.at - now);
    now = s.at;
    EXPECT_EQ(b.seat->status, s.status) << "at " << s.at;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(b.smoke[i]->object()->activeSelf(), i == s.smoking) << "at " << s.at << " fx " << i;
    EXPECT_NEAR(b.Front(), s.front, 0.03f) << "at " << s.at;
    EXPECT_EQ(burns, s.status == 4 ? 1 : 0) << "at " << s.at;
  }
  Seconds(2);
  EXPECT_EQ(burns, 1);
  EXPECT_EQ(b.Back(), 0);
  EXPECT_FALSE(b.swim->HasFloat("A_Smoness")) << "swimwear is not skin";
}

TEST_F(Level6Test, AFlipPausesTheCycleAndRestartsItOnTheOtherSide) {
  Bed b = MakeBed("Bed");
  b.seat->Play([](Level6LyingSeat*) {});
  Seconds(3.5f);  // 1.5 s into tanning the front
  ASSERT_EQ(b.seat->status, 1);
  b.seat->DoFlipUpFinsh();
  Seconds(1.0f);  // in the air: the cycle waits
  EXPECT_TRUE(b.seat->IsFlipping());
  EXPECT_EQ(b.seat->status, 1);
  Seconds(0.4f);  // landed
  EXPECT_FALSE(b.seat->IsFlipping());
  EXPECT_FALSE(b.seat->IsUp);
  EXPECT_EQ(b.seat->status, 0);
  EXPECT_NEAR(std::fmod(b.seat->girlMode->localEulerAngles().z + 360, 360), 180, 0.5f);
  for (auto* ps : b.smoke) EXPECT_FALSE(ps->object()->activeSelf());
  EXPECT_NEAR(b.Front(), 0.5f, 0.03f) << "face down, the front keeps its tan";

  Seconds(3.5f);  // rest again, then the back tans
  EXPECT_EQ(b.seat->status, 1);
  EXPECT_NEAR(b.Back(), 0.5f, 0.03f);
  EXPECT_NEAR(b.Front(), 0.5f, 0.03f);

  // Face up again: the front clears at once, the back fades out over 0.4 s.
  b.seat->DoFlipUpFinsh();
  Seconds(1.35f);
  EXPECT_TRUE(b.seat->IsUp);
  EXPECT_NEAR(std::fmod(b.seat->girlMode->localEulerAngles().z + 360, 360), 0, 0.5f);
  EXPECT_EQ(b.Front(), 0);
  EXPECT_GT(b.Back(), 0.05f);
  EXPECT_LT(b.Back(), 0.5f);
  Seconds(0.4f);
  EXPECT_NEAR(b.Back(), 0, 1e-4f);
}

TEST_F(Level6Test, TheCountdownsEndStopsEveryBedSoOnlyOneEndingComes) {
  // A girl due to burn 0.1 s after the countdown ends, and one due 0.1 s before it.
  for (const float burnAfterTimeUp : {0.1f, -0.1f}) {
    SCOPED_TRACE(burnAfterTimeUp);
    Clear();
    Bed a = MakeBed("A");
    Bed other = MakeBed("B");
    bd::Object* c = Make("Controller");
    c->SetActive(false);
    auto* ctl = c->AddComponent<Level6Controller>();
    // The closing camera move is the window in which a late burn would come.
    bd::Object* cam = Make("Camera");
    cam->AddComponent<bd::Camera>();
    ctl->level6Camera = cam->AddComponent<Level6Camera>();
    ctl->level6LyingSeats = {a.seat, other.seat};
    ctl->targetTime = 1;
    ctl->passDelay = 0.5f;
    ctl->minDelay = ctl->maxDelay = 5;  // the other bed never starts before the end
    c->SetActive(true);
    Frames(1);  // waits for the first tap
    e.input().QueuePointerDown({375, 600});
    e.input().QueuePointerUp({375, 600});
    Frames(1);  // no play pose to move to: play begins at once
    ASSERT_TRUE(ctl->isPlay);
    a.seat->Play([ctl](Level6LyingSeat* s) { ctl->Fall(s); });
    a.seat->status = 3;
    a.seat->timer = a.seat->pointOver - (ctl->runTime + burnAfterTimeUp);
    Seconds(5);  // past either ending's camera move, reactions and delays
    const bool passed = burnAfterTimeUp > 0;
    EXPECT_EQ(GameState::CurrentState(),
              passed ? GameState::StateList::Pass : GameState::StateList::Over);
    EXPECT_EQ(a.seat->status, passed ? -1 : 4);
    EXPECT_EQ(other.seat->status, passed ? -1 : 0);
    EXPECT_TRUE(a.seat->_isOver && other.seat->_isOver);
    EXPECT_EQ(log.Count("Level 6: sunbed A burnt"), passed ? 0 : 1);
    EXPECT_EQ(log.Count("LevelEnd: level 6 time-up passed after the level had ended; ignored"), 0);
    GameState::GameWait();
    GameState::GameStart();
  }
}

TEST_F(Level6Test, AFlipHandsControlBackUnlessTheLevelEndedMeanwhile) {
  // No pick-up clip on this man: the flip's steps come by their fallback times.
  for (const bool endDuringApproach : {false, true}) {
    SCOPED_TRACE(endDuringApproach);
    Clear();
    Bed b = MakeBed("Bed");
    b.seat->Play([](Level6LyingSeat*) {});
    auto* man = Make("Man")->AddComponent<ControllerMan>();
    Frames(1);
    man->OpenMove(true);
    man->FlipTarget(b.seat);
    EXPECT_TRUE(man->IsBusy());
    EXPECT_FALSE(man->_isMove) << "the approach takes the stick away";
    Seconds(0.3f);
    if (endDuringApproach) {
      b.seat->Over();
      man->EndMove();
    }
    Seconds(3);
    EXPECT_FALSE(man->IsBusy());
    EXPECT_EQ(man->_isMove, !endDuringApproach);
    EXPECT_EQ(b.seat->IsUp, endDuringApproach) << "turned over only while the level runs";
    EXPECT_NEAR(glm::length(man->transform().position() - b.seat->target->position()), 0, 1e-3f);
  }
  EXPECT_EQ(log.Count("Level 6: flip done after the end; the man stays put"), 1);
}

TEST_F(Level6Test, EndReactionsCallBackAtOnceFaceDownAndByTheFallbackFaceUp) {
  // No girl animator sends the clip's start event here.
  for (const bool faceUp : {true, false}) {
    for (const bool win : {true, false}) {
      SCOPED_TRACE(std::string(faceUp ? "face up " : "face down ") + (win ? "win" : "fail"));
      Bed b = MakeBed("Bed");
      b.seat->IsUp = faceUp;
      b.seat->Over();
      int called = 0;
      auto done = [&] { ++called; };
      win ? b.seat->Win(done) : b.seat->Fail(done);
      EXPECT_EQ(called, faceUp ? 0 : 1);
      Seconds(b.seat->reactionFallback - 0.1f);
      EXPECT_EQ(called, faceUp ? 0 : 1);
      Seconds(1);
      EXPECT_EQ(called, 1);
      Clear();
    }
  }
}

TEST_F(Level6Test, SmokeSwitchesEffectsAndSpeedsUpWithinItsRange) {
  Bed b = MakeBed("Bed");
  Level6SmookingEffect* fx = b.seat->smookingEffect.get();
  fx->NextEffect(0);
  fx->PlayEffet(0.5f);
  EXPECT_TRUE(b.smoke[0]->object()->activeSelf());
  EXPECT_NEAR(b.smoke[0]->settings().startSpeed.max, 2.0f, 1e-4f);  // 1 + 2 × 0.5
  fx->NextEffect(7);                                                // past the end: the strongest
  fx->PlayEffet(1.7f);
  EXPECT_FALSE(b.smoke[0]->object()->activeSelf());
  EXPECT_TRUE(b.smoke[2]->object()->activeSelf());
  EXPECT_NEAR(b.smoke[2]->settings().startSpeed.max, 3.0f, 1e-4f) << "clamped at full";
  EXPECT_FLOAT_EQ(fx->GetEffect(2)->progressValue, 1.7f);
  fx->Hide();
  for (auto* ps : b.smoke) EXPECT_FALSE(ps->object()->activeSelf());
  fx->PlayEffet(0);  // the selection stays
  EXPECT_TRUE(b.smoke[2]->object()->activeSelf());
}

}  // namespace
