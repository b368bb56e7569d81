// A finger on the joystick for scripts and bots: each frame it presses, holds or releases the
// pointer so that a player walks to a target, the way a thumb would.
#pragma once

#include <string>

#include "engine/engine.h"

class JoystickSteerer {
 public:
  struct Goal {
    std::string target;  // an active object's name, or
    std::string tag;     // the nearest active object with this tag (never the player itself)
    std::string player;  // empty: the object steered by JoyStickDemoCharacterController
    float within = 1;    // metres on the ground plane
    float timeout = 20;  // seconds
  };
  enum Result { kFailed = -1, kSteering = 0, kArrived = 1 };

  // Called once before each frame with the seconds since the goal was set. Presses the
  // joystick low in the middle of the screen, holds the finger towards the target (turned into
  // the main camera's heading, as the steering turns it, easing in near the target so the player
  // does not overshoot) and, once the player stands within reach, releases: kArrived comes the
  // frame after the release. A press the joystick missed (play had not begun) is made again.
  Result Step(bd::Engine& engine, const Goal& goal, float elapsed, std::string& why);
  void Reset() { *this = JoystickSteerer{}; }

 private:
  Result Finish(bd::Engine& engine, Result r);
  int pressFrames_ = -1;  // frames since the press; -1: not pressed
  bd::Vec2 press_{0, 0};
  bd::Vec2 finger_{0, 0};
  bool arrived_ = false;
};
