/*
 * Walks a player to a goal by queueing pointer events, so the real joystick and steering code do
 * the moving. Each Step finds player and target afresh, ends the run on failure or arrival, and
 * otherwise presses, checks that the joystick took the press, and moves the finger. pressFrames_
 * carries the state between calls: -1 means no finger is down, so each path that lifts the finger
 * also resets it.
 */
#include "game/input/steer.h"

#include <algorithm>
#include <cstdio>

#include "engine/render/render.h"
#include "game/core/level.h"
#include "game/input/joystick.h"

namespace {
std::string Fmt(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}
}  // namespace

// The finger is lifted before Reset, which clears both pressFrames_ and the position the release
// is sent from. The object is then ready for another goal.
JoystickSteerer::Result JoystickSteerer::Finish(bd::Engine& engine, Result r) {
  if (pressFrames_ >= 0) engine.input().QueuePointerUp(finger_);
  Reset();
  return r;
}

JoystickSteerer::Result JoystickSteerer::Step(bd::Engine& engine, const Goal& goal, float elapsed,
                                              std::string& why) {
  bd::Scene& scene = engine.scene();
  bd::Input& in = engine.input();
  // The current level's walker and joystick: during the frame a level is replaced, or with a
  // stale joystick left anywhere, the one pressed is the one that plays.
  LevelItem* level = CurrentLevelItem(scene);
  bd::Object* player = nullptr;
  if (!goal.player.empty()) {
    player = scene.Find(goal.player);
  } else if (level) {
    if (auto* walker = level->object()->GetComponentInChildren<JoyStickDemoCharacterController>())
      player = walker->object();
  } else if (auto* walker = scene.FindObjectOfType<JoyStickDemoCharacterController>()) {
    player = walker->object();
  }
  bd::Object* target = nullptr;
  if (goal.tag.empty()) {
    target = scene.Find(goal.target);
  } else if (player) {
    // Squared ground distances are enough to rank candidates; height is left out, as in the
    // arrival test.
    float best = 0;
    for (bd::Object* o : scene.FindGameObjectsWithTag(goal.tag)) {
      if (o == player) continue;
      const bd::Vec3 d = o->transform().position() - player->transform().position();
      const float d2 = d.x * d.x + d.z * d.z;
      if (!target || d2 < best) target = o, best = d2;
    }
    // None yet: tagged objects may appear later (spawned, switched on), so wait for one.
    if (!target && elapsed <= goal.timeout) {
      // Without the release the player would keep walking in the last direction while there is
      // nothing to walk to.
      if (pressFrames_ >= 0) {
        in.QueuePointerUp(finger_);
        pressFrames_ = -1;
      }
      return kSteering;
    }
  }
  if (!target || !player) {
    why = !player ? (goal.player.empty()
                         ? "no joystick-steered player in the scene; name it with by PLAYER"
                         : "no active object named \"" + goal.player + "\"")
          : goal.tag.empty()
              ? "no active object named \"" + goal.target + "\""
              : "no active object tagged " + goal.tag + " after " + Fmt(goal.timeout) + " s";
    return Finish(engine, kFailed);
  }
  // Arrived: the release went out with this frame's input.
  if (arrived_) return Finish(engine, kArrived);
  const bd::Vec3 to = target->transform().position() - player->transform().position();
  const float distance = glm::length(bd::Vec2(to.x, to.z));
  if (distance <= goal.within) {
    if (pressFrames_ < 0) return Finish(engine, kArrived);
    in.QueuePointerUp(finger_);
    pressFrames_ = -1;
    arrived_ = true;
    return kSteering;
  }
  // Tested before the search for the joystick, so waiting for a joystick that does not appear also
  // ends at the timeout.
  if (elapsed > goal.timeout) {
    char text[300];
    std::snprintf(text, sizeof text, "%s is still %.2f m from %s after %g s",
                  player->name().c_str(), distance, target->name().c_str(), goal.timeout);
    why = text;
    return Finish(engine, kFailed);
  }
  bd::RectTransform* levelUi = level ? level->uiRectTran.get() : nullptr;
  JoyStickPanel* stick = levelUi ? levelUi->object()->GetComponentInChildren<JoyStickPanel>()
                         : level ? nullptr
                                 : scene.FindObjectOfType<JoyStickPanel>();
  if (!stick) return kSteering;
  const bd::Vec2 screen = engine.screenSize();
  if (pressFrames_ < 0) {
    press_ = finger_ = {screen.x * 0.5f, screen.y * 0.25f};
    in.QueuePointerDown(press_);
    pressFrames_ = 0;
    return kSteering;
  }
  // The counter advances only while the joystick does not report the press. Two such frames are
  // allowed; on the third the finger is lifted, and the next Step presses again.
  if (!stick->_down && ++pressFrames_ > 2) {
    in.QueuePointerUp(finger_);
    pressFrames_ = -1;
    return kSteering;
  }
  const bd::Camera* cam = bd::Camera::main();
  // Turning by minus the heading brings the world direction into the camera's frame, where x is
  // sideways on the screen and z is up. The division by distance holds because the arrival test
  // above has already returned for a distance of 0, given a goal.within that is not negative.
  const float heading = cam ? cam->transform().localEulerAngles().y : 0.0f;
  const bd::Vec3 local =
      bd::math::Euler(0, -heading, 0) * bd::Vec3(to.x / distance, 0, to.z / distance);
  // Canvas units, within the knob's reach so the base stays where it was pressed.
  const float reach = std::clamp(distance * 25.0f, 15.0f, 45.0f);
  // Reach grows by 25 units a metre: 1 m gives 25, below 0.6 m it stays at 15, beyond 1.8 m at 45,
  // still under JoyStickPanel::Radius.
  bd::Vec2 canvas = stick->CanvasSize();
  if (canvas.x <= 0 || canvas.y <= 0) canvas = {750, 1334};
  // Canvas units become pixels axis by axis: on a 1500 pixel wide screen over a 750 unit canvas, a
  // reach of 45 moves the finger 90 pixels.
  finger_ = press_ + bd::Vec2(local.x * screen.x / canvas.x, local.z * screen.y / canvas.y) * reach;
  in.QueuePointerMove(finger_);
  return kSteering;
}
