#include "game/core/game_state.h"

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
  return "None";
}

int Data::GetCurLevel() {
  return bd::PreferenceStore::Global().GetInt(CUR_LEVEL, INIT_LEVEL);
}

void Data::UpLevel() {
  int n = GetCurLevel();
  if (bindLevelAction) bindLevelAction(n + 1);
  bd::PreferenceStore::Global().SetInt(CUR_LEVEL, n + 1);
  if (bd::Events().IsOpen()) bd::Events().Emit({{"type", "counter"}, {"level", n + 1}});
}

}  // namespace Velk_UI::Scripts::Core
