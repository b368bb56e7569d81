/*
 * Provides an on-screen joystick and a character that walks by it. The controller creates the
 * panel once the game is in Start and passes presses to it; the panel notices the release itself
 * and reports the knob's offset to its listeners every frame. The controller's listener hands that
 * offset to JoystickWalk::Steer, which updates the move direction and animation speed, and
 * FixedUpdate applies both through Move. The codec at the end reads and writes the walking figures
 * by way of one table of names and ranges.
 */
#include "game/input/joystick.h"

#include <cmath>
#include <cstdio>

#include "engine/assets/assets.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "game/core/level.h"
#include "game/toolkit/tobrin_toolkit.h"

namespace {

// The rect size of the nearest canvas on `o` or above it, laid out for the current screen.
bd::Vec2 CanvasSizeAbove(const bd::Object& o) {
  const bd::Canvas* canvas = o.GetComponentInParent<bd::Canvas>();
  if (!canvas) return {0, 0};
  // The rect is read just below, so a root canvas is laid out first; a nested one is read as it
  // stands.
  if (canvas->isRootCanvas()) canvas->DriveRootRect();
  auto* rect = dynamic_cast<bd::RectTransform*>(&canvas->transform());
  return rect ? rect->size() : bd::Vec2(0, 0);
}

bd::RectTransform* RectOf(bd::Object* o) {
  return o ? dynamic_cast<bd::RectTransform*>(&o->transform()) : nullptr;
}

// Every graphic of the tree turns transparent white.
void Clear(bd::Object& tree) {
  for (bd::Graphic* g : tree.GetComponentsInChildren<bd::Graphic>(true)) g->color = {1, 1, 1, 0};
}

}  // namespace

// --- JoyStickPanel ---------------------------------------------------------------------------

JoyStickPanel* JoyStickPanel::GetJoyStickPanel(bool isVisible, bd::Transform* root) {
  // The parent is chosen in order: the given root, the current level's UI root, the first canvas
  // whose object carries UIRoot, and last a newly made canvas. The result is null without an
  // engine, without a loadable template, or when the template has no JoyStickPanel on its top
  // object.
  bd::Engine* engine = bd::Engine::Current();
  if (!engine) return nullptr;
  bd::Scene& scene = engine->scene();
  bd::Object* parent = root ? root->object() : nullptr;
  if (!parent) {
    if (LevelItem* level = CurrentLevelItem(scene))
      if (bd::RectTransform* ui = level->GetUiRoot()) parent = ui->object();
  }
  if (!parent) {
    for (bd::Canvas* c : scene.FindObjectsOfType<bd::Canvas>())
      if (c->object()->GetComponent<Velk_UI::Scripts::Core::UIRoot>()) {
        parent = c->object();
        break;
      }
  }
  if (!parent) parent = TobrinToolkit::CreateSimpleStandardCanvas()->object();
  const bd::Object* proto = bd::Resources::Get().Load("JoyStickPanel");
  if (!proto) return nullptr;
  bd::Object* made = scene.Instantiate(*proto, parent);
  JoyStickPanel* panel = made->GetComponent<JoyStickPanel>();
  if (panel && !isVisible) panel->SetJoystickInvisible();
  return panel;
}

void JoyStickPanel::Awake() {
  bd::Object* back = object()->Find("JoyStickBack");
  _joyStickBackRect = bd::Ref<bd::RectTransform>(RectOf(back));
  bd::Object* stick = back ? back->Find("Stick") : nullptr;
  _stickRect = bd::Ref<bd::RectTransform>(RectOf(stick));
  if (stick) {
    // The knob is a child of the base, but its copy hangs directly under the panel, where the base
    // is placed too. Update can therefore put the copy at a canvas position and carry that over to
    // the knob. The copy is only a position helper, hence transparent.
    bd::Object* copy = object()->scene()->Instantiate(*stick, object());
    copy->SetName("StickClone");
    Clear(*copy);
    _stickRectClone = bd::Ref<bd::RectTransform>(RectOf(copy));
  }
  HideJoyStickRender();
}

JoyStickPanel* JoyStickPanel::OnJoyStickInput(std::function<void(bd::Vec2)> action) {
  _onJoyStickInput.push_back(std::move(action));
  return this;
}

bd::Vec2 JoyStickPanel::CanvasSize() {
  // Measured at the first use rather than in Awake and then kept, so later conversions skip the
  // canvas lookup.
  if (!_canvasSize) _canvasSize = CanvasSizeAbove(*object());
  return *_canvasSize;
}

bd::Vec2 JoyStickPanel::AnchorOf(bd::Vec2 screenPos) {
  return TobrinToolkit::ScreenToAnchorPos(screenPos, CanvasSize());
}

// Update does not look for presses itself. The owner calls this, which lets it turn down a press
// that lands on other UI. The base jumps to the pointer, so the joystick appears wherever the
// press is.
void JoyStickPanel::MouseDown() {
  const bd::Vec2 pointer = engine()->input().mousePosition();
  _down = true;
  _downPos = {pointer.x, pointer.y, 0};
  if (bd::RectTransform* back = _joyStickBackRect.get())
    back->SetAnchoredPosition(AnchorOf(pointer));
  ShowJoyStickRender();
}

void JoyStickPanel::MouseUp() {
  _down = false;
  HideJoyStickRender();
}

void JoyStickPanel::ClearAction() {
  _down = false;
  HideJoyStickRender();
  _onJoyStickInput.clear();
}

void JoyStickPanel::ShowJoyStickRender() {
  if (bd::RectTransform* back = _joyStickBackRect.get()) back->object()->SetActive(true);
  if (bd::RectTransform* copy = _stickRectClone.get()) copy->object()->SetActive(true);
}

void JoyStickPanel::HideJoyStickRender() {
  bd::RectTransform* back = _joyStickBackRect.get();
  if (!back) return;
  back->object()->SetActive(false);
  if (bd::RectTransform* copy = _stickRectClone.get()) copy->object()->SetActive(false);
}

void JoyStickPanel::SetJoystickInvisible() {
  // NOTE: the base's and the knob's decorations (ring, shadow, cap) fade with them, so an
  // invisible joystick draws nothing at all.
  if (bd::RectTransform* back = _joyStickBackRect.get()) Clear(*back->object());
}

void JoyStickPanel::Report(bd::Vec2 input) {
  // A listener may add or clear listeners; this report goes to those there were when it began.
  const auto listeners = _onJoyStickInput;
  for (const auto& f : listeners)
    if (f) f(input);
}

void JoyStickPanel::Update() {
  bd::Input& in = engine()->input();
  // Handled before the report, so the release frame already sends zero.
  if (in.GetMouseButtonUp(0)) {
    _down = false;
    HideJoyStickRender();
  }
  bd::RectTransform* back = _joyStickBackRect.get();
  bd::RectTransform* stick = _stickRect.get();
  bd::RectTransform* copy = _stickRectClone.get();
  if (!_down || !back || !stick || !copy) {
    // Zero is reported in each idle frame, not just once: Steer needs repeated calls to ease the
    // move direction down to a stop.
    Report({0, 0});
    return;
  }
  const bd::Vec2 pointer = in.mousePosition();
  // The base is placed again each frame because _downPos can drift, as below. The knob then takes
  // the copy's world position, and its anchored position, being relative to the base, is the
  // offset to report.
  back->SetAnchoredPosition(AnchorOf({_downPos.x, _downPos.y}));
  copy->SetAnchoredPosition(AnchorOf(pointer));
  stick->SetPosition(copy->position());
  const bd::Vec2 offset = stick->anchoredPosition();
  // Past Radius the knob is drawn on the rim and the base trails after the pointer. `offset` was
  // read before the clamp, so the full push is reported: with a Radius of 40, (60, 80) is drawn at
  // (24, 32) but reported as (60, 80). Steer does its own capping with maxInput.
  if (glm::length(offset) > Radius) {
    stick->SetAnchoredPosition(glm::normalize(offset) * Radius);
    _downPos =
        bd::math::Lerp(_downPos, bd::Vec3(pointer, 0), engine()->clock().deltaTime() * FollowSpeed);
  }
  Report(offset);
}

// --- JoyStickDemoCharacterController --------------------------------------------------------

void JoyStickDemoCharacterController::Update() {
  using Velk_UI::Scripts::Core::GameState;
  if (!GameState::IsStateStart()) return;
  bd::Log("AAAXCCC");
  // The panel is made in the first frame of Start. A press in that same frame does not reach it,
  // since presses are taken in the other branch.
  if (!_joyStickPanel) {
    // Under its own level's UI, so the joystick goes with the level that made it.
    LevelItem* item = _item.get();
    bd::RectTransform* ui = item ? item->GetUiRoot() : nullptr;
    JoyStickPanel* panel = JoyStickPanel::GetJoyStickPanel(true, ui);
    if (!panel) return;
    // The panel keeps this listener, so it holds a reference instead of `this`; once the
    // controller is gone, reports do nothing.
    bd::Ref<JoyStickDemoCharacterController> self(this);
    panel->OnJoyStickInput([self](bd::Vec2 v) {
      if (JoyStickDemoCharacterController* c = self.get()) c->OnJoyStickInput(v);
    });
    _joyStickPanel = bd::Ref<JoyStickPanel>(panel);
  } else if (engine()->input().GetMouseButtonDown(0)) {
    // NOTE: without a level root there is no UI to be over, so the press counts.
    LevelItem* item = _item.get();
    if (!item || !item->IsRaycastUI()) _joyStickPanel->MouseDown();
  }
}

void JoyStickDemoCharacterController::OnJoyStickInput(bd::Vec2 inputDir) {
  walk.Steer(inputDir, engine()->clock().deltaTime(), transform(), _moveDir, _animSpeed);
}

void JoyStickDemoCharacterController::FixedUpdate() {
  // There is no state check here: outside Start the character still moves for as long as the last
  // direction takes to fade.
  walk.Move(engine()->clock().fixedDeltaTime(), speed, transform(), _moveDir, _animSpeed);
  if (animSpeedAction) animSpeedAction(_animSpeed);
}

void JoyStickDemoCharacterController::OnDisable() {
  JoyStickPanel* panel = _joyStickPanel.get();
  // The panel may have gone before the controller, together with the UI it was made under.
  if (!panel) return;
  panel->_down = false;
  panel->HideJoyStickRender();
  panel->_onJoyStickInput.clear();
  panel->object()->SetActive(false);
}

// --- JoystickWalk ----------------------------------------------------------------------------

void JoystickWalk::Steer(bd::Vec2 input, float dt, bd::Transform& walker, bd::Vec3& moveDir,
                         float& animSpeed) const {
  const bd::Camera* cam = bd::Camera::main();
  // Input is turned by the camera's yaw, so pushing up walks away from the camera. At a yaw of 90,
  // input (0, 1) becomes the direction (1, 0, 0).
  const float heading = cam ? cam->transform().localEulerAngles().y : 0.0f;
  const bd::Vec3 dir = bd::math::Euler(0, heading, 0) * bd::Vec3(input.x, 0, input.y);
  // dt * smoothing is the share of the gap closed in this call: a smoothing of 5 at a dt of 0.02
  // moves a tenth of the way.
  moveDir = bd::math::Lerp(moveDir, dir, dt * smoothing);
  const float length = glm::length(moveDir);
  const float m = length / maxInput;
  // Taken from the length before the cap at the end, so it can pass 1 + animOffset: a length of
  // 150 with maxInput 100 and animOffset 0.2 gives 1.7. At or below the threshold it is exactly 0,
  // which also stops Move.
  animSpeed = m > animThreshold ? m + animOffset : 0.0f;
  // A direction close to zero has no usable heading, so the walker keeps its last facing.
  if (length > 0.01f)
    walker.SetRotation(
        bd::math::Slerp(walker.rotation(), bd::math::LookRotation(moveDir), dt * turnRate));
  if (length > maxInput) moveDir = moveDir / length * maxInput;
}

void JoystickWalk::Move(float step, float speed, bd::Transform& walker, const bd::Vec3& moveDir,
                        float animSpeed) const {
  // moveDir is not normalised, so a harder push walks faster, up to maxInput. Length 100, a step
  // of 0.02, speedOffset 0.01 and speed 5 give 0.1 units. It is applied in world space because
  // Steer has already turned it by the camera.
  if (animSpeed > moveThreshold)
    walker.Translate(moveDir * step * speedOffset * speed, bd::Space::kWorld);
}

namespace {

// Ties a template key to a JoystickWalk member and its permitted range; Read and Write both go
// through it, so a new figure needs a row below and a mention in Read's error text.
struct WalkFigure {
  const char* key;
  float JoystickWalk::*member;
  float lo, hi;
  bool loOpen;  // lo itself is refused
};

// Two figures refuse zero itself: maxInput is a divisor in Steer, and with a smoothing of 0 the
// move direction would never change.
constexpr WalkFigure kWalkFigures[] = {
    {"speedOffset", &JoystickWalk::speedOffset, 0, 10, false},
    {"smoothing", &JoystickWalk::smoothing, 0, 1000, true},
    {"turnRate", &JoystickWalk::turnRate, 0, 1000, false},
    {"maxInput", &JoystickWalk::maxInput, 0, 1000, true},
    {"animThreshold", &JoystickWalk::animThreshold, 0, 1, false},
    {"animOffset", &JoystickWalk::animOffset, 0, 10, false},
    {"moveThreshold", &JoystickWalk::moveThreshold, 0, 10, false},
};

}  // namespace

namespace bd {

void FieldCodec<JoystickWalk>::Read(const nlohmann::json& j, JoystickWalk& v, LoadContext& ctx) {
  if (!j.is_object()) {
    ctx.Error("expected an object of walking figures, got " + fields::TypeName(j));
    return;
  }
  // Keys that are absent leave the member at the value it had, so a template can list just the
  // figures it changes. An error stops the reading, with the figures before it already stored.
  for (const auto& [key, value] : j.items()) {
    LoadScope scope(ctx, key);
    const WalkFigure* figure = nullptr;
    for (const WalkFigure& f : kWalkFigures)
      if (key == f.key) figure = &f;
    if (!figure) {
      ctx.Error(
          "unknown walking figure (speedOffset, smoothing, turnRate, maxInput, animThreshold, "
          "animOffset, moveThreshold)");
      return;
    }
    float x = 0;
    if (!fields::ReadFloat(value, x, ctx)) return;
    // The finite test is needed because NaN compares false with both bounds and would slip
    // through. For example, maxInput 0 is refused as "0 is out of range (more than 0 … 1000)",
    // while speedOffset 0 is accepted.
    if (!std::isfinite(x) || x < figure->lo || x > figure->hi ||
        (figure->loOpen && x == figure->lo)) {
      char text[120];
      std::snprintf(text, sizeof text, "%g is out of range (%s%g … %g)", x,
                    figure->loOpen ? "more than " : "", figure->lo, figure->hi);
      ctx.Error(text);
      return;
    }
    v.*(figure->member) = x;
  }
}

void FieldCodec<JoystickWalk>::Write(const JoystickWalk& v, nlohmann::json& j) {
  j = nlohmann::json::object();
  // Each figure in the table is written, changed or not, so the output doesn't depend on the
  // defaults when read back.
  for (const WalkFigure& f : kWalkFigures) j[f.key] = v.*(f.member);
}

}  // namespace bd
