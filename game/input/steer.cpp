#include "game/input/steer.h"

#include <algorithm>
#include <cstdio>

#include "engine/render/render.h"
#include "game/input/joystick.h"

JoystickSteerer::Result JoystickSteerer::Finish(bd::Engine& engine, Result r) {
  if (pressFrames_ >= 0) engine.input().QueuePointerUp(finger_);
  Reset();
  return r;
}

JoystickSteerer::Result JoystickSteerer::Step(bd::Engine& engine, const Goal& goal, float elapsed,
                                              std::string& why) {
  bd::Scene& scene = engine.scene();
  bd::Input& in = engine.input();
  bd::Object* target = scene.Find(goal.target);
  bd::Object* player = nullptr;
  if (!goal.player.empty()) {
    player = scene.Find(goal.player);
  } else if (auto* walker = scene.FindObjectOfType<JoyStickDemoCharacterController>()) {
    player = walker->object();
  }
  if (!target || !player) {
    why = !target               ? "no active object named \"" + goal.target + "\""
          : goal.player.empty() ? "no joystick-steered player in the scene; name it with by PLAYER"
                                : "no active object named \"" + goal.player + "\"";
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
  if (elapsed > goal.timeout) {
    char text[200];
    std::snprintf(text, sizeof text, "%s is still %.2f m from %s after %g s",
                  player->name().c_str(), distance, goal.target.c_str(), goal.timeout);
    why = text;
    return Finish(engine, kFailed);
  }
  JoyStickPanel* stick = scene.FindObjectOfType<JoyStickPanel>();
  if (!stick) return kSteering;
  const bd::Vec2 screen = engine.screenSize();
  if (pressFrames_ < 0) {
    press_ = finger_ = {screen.x * 0.5f, screen.y * 0.25f};
    in.QueuePointerDown(press_);
    pressFrames_ = 0;
    return kSteering;
  }
  if (!stick->_down && ++pressFrames_ > 2) {
    in.QueuePointerUp(finger_);
    pressFrames_ = -1;
    return kSteering;
  }
  const bd::Camera* cam = bd::Camera::main();
  const float heading = cam ? cam->transform().localEulerAngles().y : 0.0f;
  const bd::Vec3 local =
      bd::math::Euler(0, -heading, 0) * bd::Vec3(to.x / distance, 0, to.z / distance);
  // Canvas units, within the knob's reach so the base stays where it was pressed.
  const float reach = std::clamp(distance * 25.0f, 15.0f, 45.0f);
  bd::Vec2 canvas = stick->CanvasSize();
  if (canvas.x <= 0 || canvas.y <= 0) canvas = {750, 1334};
  finger_ = press_ + bd::Vec2(local.x * screen.x / canvas.x, local.z * screen.y / canvas.y) * reach;
  in.QueuePointerMove(finger_);
  return kSteering;
}
