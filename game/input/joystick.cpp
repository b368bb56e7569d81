#include "game/input/joystick.h"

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
  bd::Engine* engine = bd::Engine::Current();
  if (!engine) return nullptr;
  bd::Scene& scene = engine->scene();
  bd::Object* parent = root ? root->object() : nullptr;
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
  if (!_canvasSize) _canvasSize = CanvasSizeAbove(*object());
  return *_canvasSize;
}

bd::Vec2 JoyStickPanel::AnchorOf(bd::Vec2 screenPos) {
  return TobrinToolkit::ScreenToAnchorPos(screenPos, CanvasSize());
}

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
  if (in.GetMouseButtonUp(0)) {
    _down = false;
    HideJoyStickRender();
  }
  bd::RectTransform* back = _joyStickBackRect.get();
  bd::RectTransform* stick = _stickRect.get();
  bd::RectTransform* copy = _stickRectClone.get();
  if (!_down || !back || !stick || !copy) {
    Report({0, 0});
    return;
  }
  const bd::Vec2 pointer = in.mousePosition();
  back->SetAnchoredPosition(AnchorOf({_downPos.x, _downPos.y}));
  copy->SetAnchoredPosition(AnchorOf(pointer));
  stick->SetPosition(copy->position());
  const bd::Vec2 offset = stick->anchoredPosition();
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
  if (!_joyStickPanel) {
    JoyStickPanel* panel = JoyStickPanel::GetJoyStickPanel(true, nullptr);
    if (!panel) return;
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
  const float dt = engine()->clock().deltaTime();
  const bd::Camera* cam = bd::Camera::main();
  const float heading = cam ? cam->transform().localEulerAngles().y : 0.0f;
  const bd::Vec3 dir = bd::math::Euler(0, heading, 0) * bd::Vec3(inputDir.x, 0, inputDir.y);
  _moveDir = bd::math::Lerp(_moveDir, dir, dt * 10);
  const float length = glm::length(_moveDir);
  const float m = length / 50;
  _animSpeed = m > 0.1f ? m + 0.5f : 0.0f;
  if (length > 0.01f) {
    bd::Transform& t = transform();
    t.SetRotation(bd::math::Slerp(t.rotation(), bd::math::LookRotation(_moveDir), dt * 10));
  }
  if (length > 50) _moveDir = _moveDir / length * 50.0f;
}

void JoyStickDemoCharacterController::FixedUpdate() {
  if (_animSpeed > 0.05f) {
    const float step = engine()->clock().fixedDeltaTime();
    transform().Translate(_moveDir * step * SpeedOffset * speed, bd::Space::kWorld);
  }
  if (animSpeedAction) animSpeedAction(_animSpeed);
}

void JoyStickDemoCharacterController::OnDisable() {
  JoyStickPanel* panel = _joyStickPanel.get();
  if (!panel) return;
  panel->_down = false;
  panel->HideJoyStickRender();
  panel->_onJoyStickInput.clear();
  panel->object()->SetActive(false);
}
