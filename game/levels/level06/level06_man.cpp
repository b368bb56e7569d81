/*
 * Walks the man by joystick and plays his half of turning a girl over. The stick's callback
 * smooths the direction and sets the animation speed, and FixedUpdate() moves him by that
 * direction. FlipTarget() takes control away, brings him to the bed through MoveToTarget(), starts
 * the pick-up clip and ends in FlipDone(), which gives control back. Three flags steer this:
 * _isMove allows walking, _isFlip bars a second flip, and _isEnd keeps control from coming back
 * after the level has ended.
 */
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"
#include "game/core/level_end.h"
#include "game/input/joystick.h"
#include "game/levels/level06/level06_controller.h"
#include "game/toolkit/character_events.h"

using Velk_UI::Scripts::Core::GameState;

void ControllerMan::Awake() {
  if (!animator) animator = object()->GetComponentInChildren<bd::Animator>();
  if (!_animatorEvent) _animatorEvent = object()->GetComponentInChildren<AnimatorEvent>();
}

void ControllerMan::Start() {
  // The stick lives on the level's own UI, so it goes with the level.
  LevelItem* item = _item.get();
  bd::Transform* root = item && item->uiRectTran ? item->uiRectTran.get() : nullptr;
  JoyStickPanel* panel = JoyStickPanel::GetJoyStickPanel(true, root);
  if (!panel) {
    bd::Log("ControllerMan: no joystick template; the man cannot walk");
    return;
  }
  // Stored first, because HideJoyStickPanel() does nothing without a panel.
  _joyStickPanel = panel;
  HideJoyStickPanel(false);
}

void ControllerMan::Update() {
  JoyStickPanel* panel = _joyStickPanel.get();
  if (!panel || !GameState::IsStateStart() || !engine()->input().GetMouseButtonDown(0)) return;
  LevelItem* item = _item.get();
  // A press on the UI does not start the stick; with no level item the UI test is skipped.
  if (!item || !item->IsRaycastUI()) panel->MouseDown();
}

void ControllerMan::SetSpeed(float v) {
  if (bd::Animator* a = animator.get()) a->SetFloat("Speed", v);
}

void ControllerMan::OpenMove(bool isOpen) {
  _isMove = isOpen;
  // Only the animator is zeroed; _animSpeed keeps its value, and FixedUpdate() stands still
  // because of _isMove.
  if (!isOpen) SetSpeed(0);
}

void ControllerMan::EndMove() {
  _isEnd = true;
  OpenMove(false);
  if (JoyStickPanel* panel = _joyStickPanel.get()) panel->ClearAction();
}

void ControllerMan::OnJoyStickInput(bd::Vec2 inputDir) {
  if (!_isMove) return;
  const float dt = engine()->clock().deltaTime();
  const bd::Camera* cam = bd::Camera::main();
  const float heading = cam ? cam->transform().localEulerAngles().y : 0.0f;
  // Turns the stick's direction by the camera's heading, so pushing up walks away from the viewer.
  const bd::Vec3 v = bd::math::Euler(0, heading, 0) * bd::Vec3(inputDir.x, 0, inputDir.y);
  // Closes a share of the gap per frame: at dt 0.02 the share is 0.2, so a push from 0 to 50 gives
  // 10, then 18.
  _moveDir = bd::math::Lerp(_moveDir, v, dt * 10);
  const float length = glm::length(_moveDir);
  const float m = length / 50;
  // Lengths up to 5 count as standing. Beyond that the value jumps to just over 0.6 and reaches
  // 1.5 at length 50.
  _animSpeed = m > 0.1f ? m + 0.5f : 0.0f;
  SetSpeed(_animSpeed);
  // A direction near zero has no heading to look along, so he keeps the one he has.
  if (length > 0.01f) {
    bd::Transform& t = transform();
    t.SetRotation(bd::math::Slerp(t.rotation(), bd::math::LookRotation(_moveDir), dt * 10));
  }
  // The cap sets his top pace: 50 * 0.07 = 3.5 units per second at speed 1.
  if (length > 50) _moveDir = _moveDir / length * 50.0f;
}

void ControllerMan::FixedUpdate() {
  if (_animSpeed <= 0.05f || !_isMove) return;
  const float step = engine()->clock().fixedDeltaTime();
  // _moveDir is already a world direction; in local space his own rotation would be applied on
  // top.
  transform().Translate(_moveDir * step * SpeedOffset * speed, bd::Space::kWorld);
}

void ControllerMan::HideJoyStickPanel(bool isHide) {
  JoyStickPanel* panel = _joyStickPanel.get();
  if (!panel) return;
  if (isHide) {
    panel->ClearAction();
    return;
  }
  bd::Ref<ControllerMan> self(this);
  panel->OnJoyStickInput([self](bd::Vec2 v) {
    if (ControllerMan* c = self.get()) c->OnJoyStickInput(v);
  });
  panel->object()->SetActive(true);
}

// Walks him to the spot, then turns him to its facing, 0.4 + 0.4 s by default before callBack. A
// missing spot still leads to callBack, so a flip cannot hang there.
void ControllerMan::MoveToTarget(bd::Transform* target, std::function<void()> callBack) {
  HideJoyStickPanel(true);
  OpenMove(false);
  // The walk that brought him here ends: no leftover drift once control comes back.
  _moveDir = {0, 0, 0};
  _animSpeed = 0.5f;
  SetSpeed(0.5f);
  if (!target) {
    if (callBack) callBack();
    return;
  }
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  tweens.Kill(transform());
  bd::Ref<ControllerMan> self(this);
  bd::Ref<bd::Transform> spot(target);
  tweens.Move(transform(), target->position(), approachTime).OnComplete([self, spot, callBack] {
    ControllerMan* c = self.get();
    bd::Transform* s = spot.get();
    if (!c) return;
    if (!s) {
      if (callBack) callBack();
      return;
    }
    bd::Vec3 facing = s->forward();
    // Dropping y keeps him upright. A spot facing straight up or down leaves no length to
    // normalize, so +z stands in.
    facing.y = 0;
    if (glm::length(facing) < 1e-4f) facing = {0, 0, 1};
    bd::TweenEngine::Get()
        .Rotate(c->transform(), bd::math::LookRotation(glm::normalize(facing)), c->approachTime)
        .OnComplete([callBack] {
          if (callBack) callBack();
        });
  });
}

void ControllerMan::FlipTarget(Level6LyingSeat* girl) {
  // A second bed reached during a flip is ignored until FlipDone() clears the flag.
  if (!girl || _isFlip) return;
  _isFlip = true;
  bd::Ref<ControllerMan> self(this);
  bd::Ref<Level6LyingSeat> seat(girl);
  MoveToTarget(girl->GetMoveTarget(), [self, seat] {
    ControllerMan* c = self.get();
    if (!c) return;
    c->_animSpeed = 0;
    c->SetSpeed(0);
    if (bd::Animator* a = c->animator.get()) a->SetTrigger("TakeUp");
    if (Level6LyingSeat* s = seat.get()) s->PlayLayingMode();
    // The pick-up clip's mark lifts the girl and its exit hands control back; an interrupted
    // clip never sends them, so each also comes after a fallback time.
    auto mark = OnceOrAfter(*c, c->markFallback, [seat] {
      if (Level6LyingSeat* s = seat.get()) s->DoFlipUpFinsh();
      VibratorManager::Trigger(1);
    });
    auto exit = OnceOrAfter(*c, c->takeUpFallback, [self, mark] {
      mark();  // never hand back control before the girl was lifted
      if (ControllerMan* m = self.get()) m->FlipDone();
    });
    // Without an event source the two fallback times alone carry the flip through, so control
    // returns 1.8 s after "TakeUp" by default.
    if (AnimatorEvent* ev = c->_animatorEvent.get()) {
      ev->RegistorEvent({}, mark, exit);
    }
  });
}

void ControllerMan::FlipDone() {
  // Cleared before the end test, so IsBusy() turns false after the level's end too.
  _isFlip = false;
  // After the countdown or a burn, the level keeps control: the stick stays cut off.
  if (_isEnd) {
    bd::Log("Level 6: flip done after the end; the man stays put");
    return;
  }
  // MoveToTarget() cut the stick off, so its callback has to be registered again.
  HideJoyStickPanel(false);
  _isMove = true;
}

void ControllerMan::OnDisable() {
  if (JoyStickPanel* panel = _joyStickPanel.get()) panel->ClearAction();
}

// The panel is requested under the level's UI, not under the man, so it is destroyed here
// explicitly.
void ControllerMan::OnDestroy() {
  if (JoyStickPanel* panel = _joyStickPanel.get())
    panel->object()->scene()->Destroy(panel->object());
}
