// Level 8's tap lock: a taken tap closes it and it reopens 0.55 s later, also for a segment whose
// name gives no index.
#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/core/game_state.h"
#include "game/levels/level08/level08_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

TEST(Level8TapLock, ReopensAfterEveryTakenTapWhateverTheSegmentsName) {
  bd::Engine e;
  testing_game::InstallGame(e);
  testing_game::LogRecorder log;
  bd::Scene& s = e.scene();
  bd::Object* cam = s.CreateObject("Camera");
  cam->SetTag("MainCamera");
  cam->AddComponent<bd::Camera>();
  cam->transform().SetPosition({0, 0, -10});
  bd::Object* slide = s.CreateObject("RightPipe");
  // One segment straight ahead of the camera, at the screen's centre.
  bd::Object* seg = s.CreateObject("z002", slide);
  seg->SetTag("GirlPipe");
  seg->AddComponent<bd::BoxCollider>();
  auto* c = s.CreateObject("Controller")->AddComponent<Level8Controller>();
  c->rightPipe = slide;
  e.Frame(1 / 60.f, false);  // the controller's start: the level waits for its first tap

  auto tap = [&] {
    e.input().QueuePointerDown({375, 667});
    e.input().QueuePointerUp({375, 667});
    e.Frame(1 / 60.f, false);
  };
  // A mapped name counts its turn; then a name outside the six, then the mapped one again.
  const struct {
    const char* name;
    int counter;  // rightnumbers[0] once the lock has reopened
  } steps[] = {{"z002", 1}, {"Segment7", 1}, {"z002", 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    seg->SetName(step.name);
    tap();
    EXPECT_FALSE(c->isRotate) << "a taken tap closes the lock";
    for (int i = 0; i < 40; ++i) e.Frame(1 / 60.f, false);
    EXPECT_TRUE(c->isRotate) << "the lock reopens after 0.55 s";
    ASSERT_EQ(c->rightnumbers.size(), 1u);
    EXPECT_EQ(c->rightnumbers[0], step.counter);
  }
  EXPECT_EQ(log.Count("Level8Controller: segment \"Segment7\" is not z002 … z007; its turn does "
                      "not count"),
            1);
  Level8Controller::isPlay = false;
  GameState::CurrentState(GameState::StateList::None);
}

}  // namespace
