// Every level ends once. The first pass or failure of a level template wins; later ones (late
// callbacks, bottles arriving after the target, a burn during the closing camera move) do nothing
// but log one line. The guard opens again whenever a level waits for its first tap.
//
// OnceOrAfter guards chains that wait on an animation key event: the step runs at the event or,
// should the event never come (an interrupted cross-fade), after a fallback time, never twice.
#pragma once

#include <functional>

#include "engine/scene/ref.h"

namespace Velk_UI::Scripts::Core {

class LevelEnd {
 public:
  // GamePass() / GameOver() unless this level has already ended; true when this call ended it.
  // `who` names the caller in the line logged for an ignored end.
  static bool Pass(const char* who = "level");
  static bool Over(const char* who = "level");
  static bool HasEnded() { return ended_; }
  // Opens the guard for a new level (GameState::GameWait calls it).
  static void Reset() { ended_ = false; }

 private:
  static inline bool ended_ = false;
};

}  // namespace Velk_UI::Scripts::Core

// Returns a trigger that runs `step` once: at the trigger's first call, or `fallbackSeconds` of
// scaled time from now, whichever comes first. The fallback timer is bound to `owner`, so it
// never fires after the owner is gone; pass a fallback no shorter than the clip it waits on.
std::function<void()> OnceOrAfter(bd::Tracked& owner, float fallbackSeconds,
                                  std::function<void()> step);
