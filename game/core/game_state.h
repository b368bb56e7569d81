// The polled global play state and the persisted level counter.
//
// GameState is a plain shared value with no transition table and no notifications: level
// controllers, panels and the driver write it, everyone polls it. Every write is also put on the
// event stream. Data keeps the 1-based level number in the preference store under "CUR_LEVEL".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Velk_UI::Scripts::Core {

class GameState {
 public:
  enum class StateList : int32_t {
    None = 0,
    Wait = 1,
    Start = 2,
    Pass = 3,
    Over = 4,
    Over2 = 5,
    Pause = 6,
    Loading = 7,
  };

  // Every setter overwrites unconditionally, also with the value already held.
  static void GameNone();
  static void GameWait();
  static void GameStart();
  static void GamePass();  // logs "--->过关" on every call
  static void GameOver();
  static void GameOver2();
  static void GamePause();
  static void GameLoading();

  static StateList CurrentState() { return currentState_; }
  static void CurrentState(StateList state);

  static bool IsStateNone() { return currentState_ == StateList::None; }
  static bool IsGameWait() { return currentState_ == StateList::Wait; }
  static bool IsStateStart() { return currentState_ == StateList::Start; }
  static bool IsStatePass() { return currentState_ == StateList::Pass; }
  static bool IsStateOver() { return currentState_ == StateList::Over; }
  static bool IsStateOver2() { return currentState_ == StateList::Over2; }
  static bool IsStatePause() { return currentState_ == StateList::Pause; }
  static bool IsStateLoading() { return currentState_ == StateList::Loading; }

  static const char* Name(StateList state);

 private:
  static inline StateList currentState_ = StateList::None;
};

class Data {
 public:
  // The stored level number (1 when absent) plus the broken levels skipped this run. Not
  // clamped: the loader wraps it.
  static int GetCurLevel();
  // Tells bindLevelAction the new number (while GetCurLevel still reads the old one), then
  // stores it. After the largest number play starts again at 1, never at a negative label.
  static void UpLevel();
  // Moves past a level whose template cannot be used, for this run only: the store keeps the
  // player's number, so a bad file never costs a level for good.
  static void SkipLevelThisRun();
  static void ClearSkipsThisRun() { skippedThisRun_ = 0; }  // the loader starts each search here
  // Plays level `n` as if it were stored, without writing the store (the command line's
  // --level); the store changes when a level ends, as in normal play. 0 clears it.
  static void PlayLevelThisRun(int n) { playThisRun_ = n > 0 ? n : 0; }

  // A single slot: assigning replaces the previous listener.
  static inline std::function<void(int32_t)> bindLevelAction;

 private:
  static constexpr const char* CUR_LEVEL = "CUR_LEVEL";
  static constexpr int INIT_LEVEL = 1;
  static inline int skippedThisRun_ = 0;
  static inline int playThisRun_ = 0;
};

}  // namespace Velk_UI::Scripts::Core
