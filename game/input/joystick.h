// The floating on-screen joystick and a ready-made steering component.
//
// JoyStickPanel is shown where the finger goes down; its knob follows the finger within Radius
// canvas units and the base creeps after a finger dragged further. Every frame it reports the
// knob's offset from the base centre (canvas units, measured before the knob is clamped) to its
// listeners, or (0, 0) while released. It is cloned on demand from the template "JoyStickPanel":
// a full-screen root with the base "JoyStickBack" and its knob "JoyStickBack/Stick", both
// anchored at the centre of their parents.
//
// JoyStickDemoCharacterController turns that offset into movement and turning of its object on
// the ground plane, relative to the main camera's heading.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/ui/ui.h"

class LevelItem;

class JoyStickPanel : public bd::Component {
 public:
  static constexpr float FollowSpeed = 5.0f;  // how fast the base follows a finger beyond Radius
  static constexpr float Radius = 50.0f;      // the knob's reach, canvas units

  std::optional<bd::Vec2> _canvasSize;
  bd::Ref<bd::RectTransform> _joyStickBackRect;
  bd::Ref<bd::RectTransform> _stickRect;
  bd::Ref<bd::RectTransform> _stickRectClone;  // transparent, tracks the finger
  bd::Vec3 _downPos{0, 0, 0};                  // screen pixels of the base centre
  bool _down = false;
  std::vector<std::function<void(bd::Vec2)>> _onJoyStickInput;

  JoyStickPanel() = default;
  // Listeners are code, not data: a copy starts with none.
  JoyStickPanel(const JoyStickPanel& o) : bd::Component(o) {}

  // A new joystick from the template, under `root`, else under the first canvas whose object
  // carries a UIRoot, else under a new standard canvas. Null when the template cannot load.
  static JoyStickPanel* GetJoyStickPanel(bool isVisible, bd::Transform* root = nullptr);

  JoyStickPanel* OnJoyStickInput(std::function<void(bd::Vec2)> action);
  void MouseDown();  // callers call it when the pointer goes down on the play area
  void MouseUp();
  void ClearAction();
  void ShowJoyStickRender();
  void HideJoyStickRender();
  void SetJoystickInvisible();  // keeps working, draws nothing
  bd::Vec2 CanvasSize();

  void Awake() override;
  void Update() override;

 private:
  bd::Vec2 AnchorOf(bd::Vec2 screenPos);
  void Report(bd::Vec2 input);
};

class JoyStickDemoCharacterController : public bd::Component {
 public:
  static constexpr float SpeedOffset = 0.07f;  // world units per second per canvas unit

  bd::Vec3 _moveDir{0, 0, 0};  // smoothed, length up to 50
  float _animSpeed = 0;
  float speed = 1;
  std::function<void(float)> animSpeedAction;  // gets _animSpeed every physics step
  bd::Ref<JoyStickPanel> _joyStickPanel;
  bd::Ref<LevelItem> _item;

  JoyStickDemoCharacterController() = default;
  JoyStickDemoCharacterController(const JoyStickDemoCharacterController& o)
      : bd::Component(o), speed(o.speed), _item(o._item) {}

  float GetAnimSpeed() const { return _animSpeed; }
  void OnJoyStickInput(bd::Vec2 inputDir);

  void Update() override;
  void FixedUpdate() override;
  void OnDisable() override;
};
