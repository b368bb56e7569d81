/*
 * Holds the play state in one static and works out which level number to play. That number is a
 * base, either the run override or the stored value, plus this run's skips; UpLevel folds both
 * into the store and clears them.
 */
#include "game/core/game_state.h"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "engine/platform/platform.h"
#include "game/core/level_end.h"

namespace Velk_UI::Scripts::Core {

void GameState::CurrentState(StateList state) {
  currentState_ = state;
  if (bd::Events().IsOpen()) bd::Events().Emit({{"type", "state"}, {"to", Name(state)}});
}

void GameState::GameNone() {
  CurrentState(StateList::None);
}
void GameState::GameWait() {
  LevelEnd::Reset();  // a level waiting for its first tap has not ended
  CurrentState(StateList::Wait);
}
void GameState::GameStart() {
  CurrentState(StateList::Start);
}
void GameState::GamePass() {
  bd::Log("--->过关");
  CurrentState(StateList::Pass);
}
void GameState::GameOver() {
  CurrentState(StateList::Over);
}
void GameState::GameOver2() {
  CurrentState(StateList::Over2);
}
void GameState::GamePause() {
  CurrentState(StateList::Pause);
}
void GameState::GameLoading() {
  CurrentState(StateList::Loading);
}

const char* GameState::Name(StateList state) {
  switch (state) {
    case StateList::None:
      return "None";
    case StateList::Wait:
      return "Wait";
    case StateList::Start:
      return "Start";
    case StateList::Pass:
      return "Pass";
    case StateList::Over:
      return "Over";
    case StateList::Over2:
      return "Over2";
    case StateList::Pause:
      return "Pause";
    case StateList::Loading:
      return "Loading";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "None";
}

int Data::GetCurLevel() {
  const int base =
      playThisRun_ > 0 ? playThisRun_ : bd::PreferenceStore::Global().GetInt(CUR_LEVEL, INIT_LEVEL);
  // Summed in 64 bits, so skips on top of INT_MAX stop there instead of overflowing.
  const long long n = static_cast<long long>(base) + skippedThisRun_;
  return static_cast<int>(std::min<long long>(n, INT_MAX));
}

void Data::SkipLevelThisRun() {
  // Counted first, so the listener gets the number after the skip.
  ++skippedThisRun_;
  if (bindLevelAction) bindLevelAction(GetCurLevel());
}

void Data::UpLevel() {
  const int n = GetCurLevel();
  const int next = n == INT_MAX ? INIT_LEVEL : n + 1;
  // Cleared only after `n` is read, since `n` includes them: stored 5 with 2 skips gives 7, so 8
  // is stored. Left set, the skips would make the next read 10.
  skippedThisRun_ = 0;
  playThisRun_ = 0;
  if (bindLevelAction) bindLevelAction(next);
  bd::PreferenceStore::Global().SetInt(CUR_LEVEL, next);
  if (bd::Events().IsOpen()) bd::Events().Emit({{"type", "counter"}, {"level", next}});
}

}  // namespace Velk_UI::Scripts::Core
