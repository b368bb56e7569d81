// The man of Level 12: joystick steering, and the pick-up and set-down sequences that end in
// the level's judgement.
#include <algorithm>

#include "engine/anim/anim.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/input/joystick.h"
#include "game/levels/level12/level12_controller.h"
#include "game/toolkit/character_events.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

constexpr float kMaxInput = 50;      // the joystick's reach: a full push
constexpr float kSettle = 0.5f;      // from crouching or kneeling to the girl changing hands
constexpr float kCarryReady = 1.0f;  // from crouching to walking on with her
constexpr float kDownRest = 2.0f;    // from setting her down to the joystick coming back

bd::Transform* UiRoot(const LevelItem* item) {
  return item && item->uiRectTran ? item->uiRectTran.get() : nullptr;
}

}  // namespace

// Without a panel he returns early, so _isMove stays false and FixedUpdate keeps him where he
// stands.
void Level12ManController::Start() {
  // Created under the level's own UI, so the joystick goes with the level.
  JoyStickPanel* panel = JoyStickPanel::GetJoyStickPanel(true, UiRoot(levelItem.get()));
  if (!panel) {
    bd::Log("Level12: the joystick could not be made");
    return;
  }
  _joyStickPanel = bd::Ref<JoyStickPanel>(panel);
  HideJoyStickPanel(false);
  OpenMove(true);
}

void Level12ManController::Update() {
  JoyStickPanel* stick = _joyStickPanel.get();
  if (!stick || !_joyOpen) return;
  if (!GameState::IsGameWait() && !GameState::IsStateStart()) return;
  // A press on a button (the settings) neither starts the level nor grabs the joystick.
  if (engine()->input().GetMouseButtonDown(0)) {
    const LevelItem* item = levelItem.get();
    if (!item || !item->IsRaycastUI()) stick->MouseDown();
  }
}

// Turns the joystick vector by the camera's yaw, so a push up the screen walks him away from the
// camera, and eases the result into _moveDir. It only steers and turns him; FixedUpdate does the
// moving.
void Level12ManController::OnJoyStickInput(bd::Vec2 input) {
  const float dt = engine()->clock().deltaTime();
  const bd::Camera* cam = bd::Camera::main();
  const float heading = cam ? cam->transform().localEulerAngles().y : 0.0f;
  const bd::Vec3 dir = bd::math::Euler(0, heading, 0) * bd::Vec3(input.x, 0, input.y);
  // The step is a share of the gap. At 0.02 s a frame it is 0.2, so a full push from rest gives a
  // length of 10 and a Speed of 10 / 50 = 0.2, then 18 and 0.36 on the next frame.
  _moveDir = bd::math::Lerp(_moveDir, dir, dt * 10);
  const float length = glm::length(_moveDir);
  SetSpeed(length / kMaxInput);
  if (length > 0.01f) {
    bd::Transform& t = transform();
    t.SetRotation(bd::math::Slerp(t.rotation(), bd::math::LookRotation(_moveDir), dt * 10));
  }
  if (length > kMaxInput) _moveDir = _moveDir / length * kMaxInput;
}

void Level12ManController::FixedUpdate() {
  // 0.05 is a twentieth of a full push, a _moveDir length of 2.5. _isMove is tested as well
  // because the walk-in sets _animSpeed to 0.5 while a tween moves him.
  if (_animSpeed <= 0.05f || !_isMove) return;
  bd::Transform& t = transform();
  // _moveDir is already in world axes, so the step must be too, whichever way he faces. A full
  // push covers 50 * 0.05 = 2.5 units a second at the default MoveSpeed.
  t.Translate(_moveDir * engine()->clock().fixedDeltaTime() * MoveSpeed, bd::Space::kWorld);
  // The sand ends somewhere: he stays where the camera sees him.
  bd::Vec3 p = t.position();
  p.x = std::clamp(p.x, bounds.x, bounds.y);
  p.z = std::clamp(p.z, bounds.z, bounds.w);
  t.SetPosition(p);
}

void Level12ManController::SetSpeed(float v) {
  _animSpeed = v;
  if (bd::Animator* a = _animator.get()) a->SetFloat("Speed", v);
}

void Level12ManController::OpenMove(bool isOpen) {
  _isMove = isOpen;
  if (!isOpen) SetSpeed(0);
}

void Level12ManController::HideJoyStickPanel(bool isHide) {
  JoyStickPanel* stick = _joyStickPanel.get();
  if (!stick) return;
  // The listener and _joyOpen have to be cleared together: if _joyOpen stayed set, the next
  // opening would return early and leave him without a listener.
  if (isHide) {
    _joyOpen = false;
    stick->_down = false;
    stick->HideJoyStickRender();
    stick->_onJoyStickInput.clear();
    return;
  }
  if (_joyOpen) return;  // one listener, however often it is opened
  _joyOpen = true;
  bd::Ref<Level12ManController> self(this);
  stick->OnJoyStickInput([self](bd::Vec2 v) {
    if (Level12ManController* m = self.get()) m->OnJoyStickInput(v);
  });
  // A finger held through the sequence takes the joystick with its next press, as at the start.
  stick->object()->SetActive(true);
}

// The first blanket to ask keeps the man until it releases him, and it may ask again and still get
// true. While he is busy every blanket is refused, the holder included.
bool Level12ManController::ClaimSeat(Level12SeatController* seat) {
  if (_busy || (_claim && _claim.get() != seat)) return false;
  _claim = bd::Ref<Level12SeatController>(seat);
  return true;
}

void Level12ManController::ReleaseSeat(Level12SeatController* seat) {
  if (_claim.get() == seat) _claim.reset();
}

std::string Level12ManController::GetBlanketTag(const Level12SeatController& seat) {
  return seat.object()->tag();
}

std::string Level12ManController::GetGirlTag(const Level12SeatController& seat) {
  const bd::Object* girl = seat.SeatedGirl();
  return girl ? girl->tag() : std::string();
}

// The shared opening of both sequences: latches the man, takes the joystick away, moves him to the
// target at his own height, then turns him to a yaw of -90 degrees. callBack runs after both
// tweens, 0.4 + 0.4 = 0.8 s by default, and has to see to clearing _busy itself. A null target
// makes him walk on the spot and still reach callBack.
void Level12ManController::MoveToTarget(bd::Transform* target, std::function<void()> callBack) {
  _busy = true;
  HideJoyStickPanel(true);
  OpenMove(false);
  _moveDir = {0, 0, 0};
  // Must follow OpenMove(false), which sets the speed to 0. The joystick listener is already gone,
  // so no input overwrites this value during the walk.
  SetSpeed(0.5f);
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  bd::Ref<Level12ManController> self(this);
  const bd::Vec3 to = target ? target->position() : transform().position();
  const float d = sequenceMove;
  tw.Move(transform(), {to.x, transform().position().y, to.z}, d).OnComplete([self, d, callBack] {
    Level12ManController* m = self.get();
    if (!m) return;
    bd::TweenEngine::Get()
        .Rotate(m->transform(), bd::Vec3(0, -90, 0), d)
        .OnComplete([self, callBack] {
          if (self && callBack) callBack();
        });
  });
}

void Level12ManController::BackToIdle() {
  if (bd::Animator* a = _animator.get()) a->CrossFadeInFixedTime("Idle", 0.25f, 0);
}

void Level12ManController::SetGirlState(bd::Transform* g, const char* state) {
  if (!g) return;
  if (auto* a = g->object()->GetComponent<bd::Animator>()) a->CrossFadeInFixedTime(state, 0.2f, 0);
}

// By default the girl changes hands 1.3 s after the call (0.8 s walk-in and turn, then kSettle)
// and the man is free at 1.8 s. Both timers start together, so kCarryReady must stay longer than
// kSettle, or he would walk off before he holds her.
void Level12ManController::CarryGirl(Level12SeatController& seat) {
  bd::Ref<Level12ManController> self(this);
  bd::Ref<Level12SeatController> from(&seat);
  MoveToTarget(seat.GetMoveTarget(), [self, from] {
    Level12ManController* m = self.get();
    Level12SeatController* s = from.get();
    if (!m || !s) return;
    m->SetSpeed(0);
    auto* seated = s->object()->GetComponentInChildren<bd::Animator>();
    m->girl = bd::Ref<bd::Transform>(seated ? &seated->transform() : nullptr);
    if (bd::Animator* a = m->_animator.get()) a->Play("Crouch", 0, 0);
    const std::string tag = GetBlanketTag(*s);
    bd::TimerScheduler& timers = bd::TimerScheduler::Get();
    timers.Once(*m, kSettle, [self, tag] {
      Level12ManController* m = self.get();
      bd::Transform* g = m ? m->girl.get() : nullptr;
      if (!g || !m->Container) return;
      g->SetParent(m->Container.get(), false);
      g->SetLocalPosition({0, 0, 0});
      g->SetRotation(bd::math::kIdentity);
      m->SetGirlState(g, "Held");
      // Taking her off a pink or blue blanket opens one of the six places, so a count of 5 becomes
      // 4. From the green one the count stays as it is.
      if (SeatsCase::Counts(tag)) --SeatsCase::isSeatNum;
      bd::Log("Level12: picked up a " + g->object()->tag());
    });
    timers.Once(*m, kCarryReady, [self] {
      Level12ManController* m = self.get();
      if (!m) return;
      if (bd::Animator* a = m->_animator.get()) a->SetLayerWeight(1, 1);
      m->BackToIdle();
      m->_busy = false;
      m->HideJoyStickPanel(false);
      m->_isMove = true;
    });
  });
}

// Runs the walk-in, then seats the girl and has the level judged kSettle later. With no verdict
// the man is free 0.8 + 0.5 + 2 = 3.3 s after the call, by default.
void Level12ManController::DownGirl(Level12SeatController& seat) {
  bd::Ref<Level12ManController> self(this);
  bd::Ref<Level12SeatController> onto(&seat);
  MoveToTarget(seat.GetMoveTarget(), [self, onto] {
    Level12ManController* m = self.get();
    if (!m || !onto) return;
    m->SetSpeed(0);
    if (bd::Animator* a = m->_animator.get()) {
      a->Play("Down", 0, 0);
      a->SetLayerWeight(1, 0);
    }
    bd::TimerScheduler::Get().Once(*m, kSettle, [self, onto] {
      Level12ManController* m = self.get();
      Level12SeatController* s = onto.get();
      if (!m || !s) return;
      bd::Transform* g = m->girl.get();
      bd::Object* slot = s->SeatSlot();
      if (g && slot) {
        g->SetParent(&slot->transform(), false);
        g->SetLocalPosition({0, 0, 0});
        g->SetRotation(bd::math::kIdentity);
        // SeatedGirl reads the slot's first child, so she has to come first for GetGirlTag below
        // and ShowVerdict to find her.
        g->object()->SetSiblingIndex(0);
        m->SetGirlState(g, "Sit");
      }
      m->girl.reset();
      // He still stands: _animSpeed is 0 and no listener can raise it until the joystick is back.
      m->_isMove = true;
      const std::string blanketTag = GetBlanketTag(*s);
      const std::string girlTag = GetGirlTag(*s);
      bd::Log("Level12: set a " + girlTag + " down on " + s->object()->name());
      const SeatsCase::Verdict verdict =
          SeatsCase::Seated(s->object()->name(), blanketTag, girlTag);
      if (verdict != SeatsCase::Verdict::None) {
        m->HideJoyStickPanel(true);
        m->_isMove = false;
        m->ShowVerdict(verdict);
        if (verdict == SeatsCase::Verdict::Pass) {
          LevelEnd::Pass("Level12ManController");
        } else {
          bd::Log("游戏失败");
          LevelEnd::Over("Level12ManController");
        }
        // Leaving here keeps _busy set, so ClaimSeat refuses every blanket from now on.
        return;
      }
      m->BackToIdle();
      bd::TimerScheduler::Get().Once(*m, kDownRest, [self] {
        Level12ManController* m = self.get();
        if (!m) return;
        m->_busy = false;
        m->HideJoyStickPanel(false);
      });
    });
  });
}

// Every girl cheers on a pass; on a failure those on a blanket of the wrong colour sulk.
void Level12ManController::ShowVerdict(SeatsCase::Verdict verdict) {
  VibratorManager::Trigger(verdict == SeatsCase::Verdict::Pass ? 4 : 3);
  bd::Object* root = levelItem ? levelItem->object() : nullptr;
  if (!root) return;
  for (auto* seat : root->GetComponentsInChildren<Level12SeatController>()) {
    bd::Object* g = seat->SeatedGirl();
    if (!g) continue;
    // A girl and a blanket of the same colour carry the same tag, so comparing tags is the whole
    // test.
    const bool right = g->CompareTag(seat->object()->tag());
    if (auto* face = g->GetComponentInChildren<Level3GirlFace>()) {
      if (verdict == SeatsCase::Verdict::Pass || right)
        face->ShowHapply(0.4f);
      else
        face->ShowAngle(0.4f);
    }
    if (auto* a = g->GetComponent<bd::Animator>())
      a->CrossFadeInFixedTime(verdict == SeatsCase::Verdict::Pass || right ? "Cheer" : "Sulk",
                              0.25f, 0);
  }
}
