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
// the ground plane, relative to the main camera's heading, by the rule in JoystickWalk, which
// every joystick-driven walker shares; each template sets its own "walk" figures.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/assets/fields.h"
#include "engine/engine.h"
#include "engine/ui/ui.h"

class LevelItem;

// How a walker follows the joystick. Each frame the stick's offset (canvas units), turned into
// the main camera's heading, pulls the move vector towards it; the walker turns to face it; the
// deflection gives the walk blend speed; each physics step the walker moves along it.
// In a template: "walk": {"turnRate": 8, "maxInput": 40, …}; unnamed figures keep the defaults.
struct JoystickWalk {
  float speedOffset = 0.07f;    // world units per second per canvas unit of the move vector
  float smoothing = 10;         // per second: how fast the move vector follows the stick
  float turnRate = 10;          // per second: how fast the walker turns to face it
  float maxInput = 50;          // the move vector's longest length, canvas units (full deflection)
  float animThreshold = 0.1f;   // deflection (0 … 1) below which the walk blend speed is 0
  float animOffset = 0.5f;      // added to the deflection above that
  float moveThreshold = 0.05f;  // blend speed at or below which the walker stands still

  // One frame of stick input: updates moveDir and animSpeed and turns `walker`.
  void Steer(bd::Vec2 input, float dt, bd::Transform& walker, bd::Vec3& moveDir,
             float& animSpeed) const;
  // One physics step of walking, `speed` times as fast as the figures say.
  void Move(float step, float speed, bd::Transform& walker, const bd::Vec3& moveDir,
            float animSpeed) const;
};

namespace bd {
template <>
struct FieldCodec<JoystickWalk> {
  static void Read(const nlohmann::json& j, JoystickWalk& v, LoadContext& ctx);
  static void Write(const JoystickWalk& v, nlohmann::json& j);
};
}  // namespace bd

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

  // A new joystick from the template, under `root`, else under the current level's own UI root
  // (so it goes with the level), else under the first canvas whose object carries a UIRoot,
  // else under a new standard canvas. Null when the template cannot load.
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
  bd::Vec3 _moveDir{0, 0, 0};  // smoothed, length up to walk.maxInput
  float _animSpeed = 0;
  float speed = 1;
  JoystickWalk walk;
  std::function<void(float)> animSpeedAction;  // gets _animSpeed every physics step
  bd::Ref<JoyStickPanel> _joyStickPanel;
  bd::Ref<LevelItem> _item;

  JoyStickDemoCharacterController() = default;
  JoyStickDemoCharacterController(const JoyStickDemoCharacterController& o)
      : bd::Component(o), speed(o.speed), walk(o.walk), _item(o._item) {}

  float GetAnimSpeed() const { return _animSpeed; }
  void OnJoyStickInput(bd::Vec2 inputDir);

  void Update() override;
  void FixedUpdate() override;
  void OnDisable() override;
};
