/*
 * One shared flag lets the first Pass or Over through to GameState and turns later ones into a log
 * line. OnceOrAfter, independent of that flag, gives a timer and a returned trigger one shared
 * step to compete for.
 */
#include "game/core/level_end.h"

#include <memory>
#include <string>

#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "game/core/game_state.h"

namespace Velk_UI::Scripts::Core {

bool LevelEnd::Pass(const char* who) {
  if (ended_) {
    bd::Log(std::string("LevelEnd: ") + who + " passed after the level had ended; ignored");
    return false;
  }
  ended_ = true;
  GameState::GamePass();
  return true;
}

bool LevelEnd::Over(const char* who) {
  if (ended_) {
    bd::Log(std::string("LevelEnd: ") + who + " failed after the level had ended; ignored");
    return false;
  }
  ended_ = true;
  GameState::GameOver();
  return true;
}

}  // namespace Velk_UI::Scripts::Core

std::function<void()> OnceOrAfter(bd::Tracked& owner, float fallbackSeconds,
                                  std::function<void()> step) {
  // Shared between the trigger and the timer: whichever runs first takes the step.
  auto pending = std::make_shared<std::function<void()>>(std::move(step));
  auto fire = [pending] {
    if (!*pending) return;
    // Emptied before the call, so a step that fires its own trigger again finds nothing pending
    // and returns.
    auto run = std::move(*pending);
    *pending = nullptr;
    run();
  };
  bd::TimerHandle timer = bd::TimerScheduler::Get().Once(owner, fallbackSeconds, fire);
  return [fire, timer]() mutable {
    timer.Cancel();
    fire();
  };
}
