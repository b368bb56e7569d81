/*
 * Carries the level from the first tap to one of its two endings. Start() prepares the tips and
 * the countdown, Update() waits for the tap, and the intro camera move hands over to Begin(),
 * which opens play and schedules the sunbeds. From then on the countdown reaching zero (TimeUp)
 * and a burn reported by a seat (Fall) compete, and _isEnd lets just the first of them through.
 * Both stop the beds, take control from the man and send the camera back before any reaction or
 * result. RegisterLevel6() binds the level's types and fields to their names.
 */
#include "game/levels/level06/level06_controller.h"

#include <cmath>
#include <string>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"
#include "game/core/level_end.h"
#include "game/toolkit/character_events.h"
#include "game/toolkit/follow_and_areas.h"
#include "game/ui/widgets.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

// ---- Level6Camera -----------------------------------------------------------------------------

void Level6Camera::Awake() {
  _camera = object()->GetComponent<bd::Camera>();
  _fit = object()->GetComponent<CameraFit>();
  // End() returns to this pose and to the angle read below, so they have to be taken before the
  // first move changes them.
  _starPos = transform().position();
  _startRotate = transform().rotation();
  // The framed angle: the fit's once it has read the camera, else the camera's own.
  if (CameraFit* fit = _fit.get(); fit && fit->fieldOfView > 0)
    _fieldOfView = fit->fieldOfView;
  else if (bd::Camera* c = _camera.get())
    _fieldOfView = c->fieldOfView;
}

// Angle, rotation and position run side by side for moveTime, and the position tween alone carries
// callBack.
void Level6Camera::MoveTo(bd::Vec3 pos, bd::Quat rot, float fov, std::function<void()> callBack) {
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  // A move still under way would go on writing the same pose, so it is dropped before the new one
  // starts.
  tweens.Kill(transform());
  // The framed angle moves; the fit widens it for the screen every frame.
  if (CameraFit* fit = _fit.get()) {
    // The angle tween belongs to the fit, not to the transform, so it needs its own kill.
    tweens.Kill(*fit);
    tweens.FieldOfView(
        *fit, [fit] { return fit->fieldOfView; }, [fit](float v) { fit->fieldOfView = v; }, fov,
        moveTime);
  } else if (bd::Camera* c = _camera.get()) {
    tweens.Kill(*c);
    tweens.FieldOfView(
        *c, [c] { return c->fieldOfView; }, [c](float v) { c->fieldOfView = v; }, fov, moveTime);
  }
  tweens.Rotate(transform(), rot, moveTime);
  tweens.Move(transform(), pos, moveTime).OnComplete([callBack] {
    // Calling an empty std::function throws, hence the test.
    if (callBack) callBack();
  });
}

// Without a pose to go to, callBack runs inside this call, so the game still begins, just without
// the intro move.
void Level6Camera::Play(std::function<void()> callBack) {
  bd::Camera* pose = targetCamera.get();
  if (!pose) {
    if (callBack) callBack();
    return;
  }
  const bd::Transform& t = pose->transform();
  MoveTo(t.position(), t.rotation(), pose->fieldOfView, std::move(callBack));
}

void Level6Camera::End(std::function<void()> callBack) {
  // LateUpdate() writes x every frame while following and would fight the move back, so following
  // stops first.
  _isFollow = false;
  _target.reset();
  MoveTo(_starPos, _startRotate, _fieldOfView, std::move(callBack));
}

// The distance is measured at the moment of the call, so the camera must already stand in its play
// pose; Begin() calls this after the intro move. With the camera at x 3 and the man at x 1,
// offset.x is 2, and when he walks to x 4 the camera goes to x 6.
void Level6Camera::FollowPlayer(bd::Transform* target) {
  _target = target;
  if (!target) return;
  offset = transform().position() - target->position();
  _height = offset.y;
  _offsetForward = offset.z;
  _isFollow = true;
}

void Level6Camera::LateUpdate() {
  bd::Transform* t = _target.get();
  if (!_isFollow || !t) return;
  // Only x follows the man; height and depth stay as the camera has them.
  const bd::Vec3 p = transform().position();
  transform().SetPosition({t->position().x + offset.x, p.y, p.z});
}

// ---- ProgressUI -------------------------------------------------------------------------------

void ProgressUI::Init(int num) {
  UpdateProgress(0);
  UpdateText(num);
}

void ProgressUI::UpdateText(int num) {
  if (bd::Text* t = _textTips.get()) t->SetText(std::to_string(num));
}

void ProgressUI::UpdateProgress(float value) {
  if (bd::UIImage* f = fillImage.get()) f->SetFillAmount(value);
}

// ---- Level6Controller -------------------------------------------------------------------------

void Level6Controller::Start() {
  GameState::GameWait();
  // The negated tests also catch NaN, which fails every comparison. One bad value replaces all
  // three: 30, 3, 2 becomes 45, 0.4, 5. Update() divides by targetTime, so it must be above zero.
  if (!(targetTime > 0) || !(minDelay >= 0) || !(maxDelay >= minDelay)) {
    bd::Log(
        "Level6Controller: needs targetTime > 0 and 0 <= minDelay <= maxDelay; using 45, 0.4, 5");
    targetTime = 45;
    minDelay = 0.4f;
    maxDelay = 5;
  }
  if (ProgressUI* p = progressUi.get()) {
    // The numbers are set before hiding, so the bar is already right when Begin() shows it.
    p->Init(static_cast<int>(targetTime));
    p->object()->SetActive(false);
  }
  _isStart = true;
  _isEnd = false;
  isPlay = false;
  runTime = targetTime;
  tipsEmojiUis.clear();
  LevelItem* item = levelItem.get();
  bd::Object* proto = tipsEmojiUiPerfab.get();
  // Every seat entry adds one tip entry, null when none could be made, so both lists share the
  // same index.
  for (const auto& ref : level6LyingSeats) {
    Level6LyingSeat* seat = ref.get();
    TipsEmojiUi* tip = nullptr;
    if (seat && proto && item && item->uiRectTran) {
      bd::Object* made = engine()->scene().Instantiate(*proto, item->uiRectTran->object());
      made->SetActive(true);
      tip = made->GetComponent<TipsEmojiUi>();
      if (tip) {
        tip->BindTarget(&seat->transform(), item->mainCamera.get(), item->uiCamera.get());
        tip->Close();
      }
    }
    tipsEmojiUis.emplace_back(tip);
    // A seat without a tip gets null here, replacing whatever it held.
    if (seat) seat->tipsEmojiUi = tip;
  }
}

void Level6Controller::Update() {
  // _isStart is tested first, so once the tap has been taken StartOnFirstTap() is not called
  // again.
  if (_isStart && StartOnFirstTap(engine(), levelItem.get())) {
    _isStart = false;
    // The camera finishes later, so the callback goes through a Ref and does nothing if the
    // controller is gone by then.
    bd::Ref<Level6Controller> self(this);
    if (Level6Camera* cam = level6Camera.get()) {
      cam->Play([self] {
        if (Level6Controller* c = self.get()) c->Begin();
      });
    } else {
      Begin();
    }
  }
  // isPlay stays false during the intro move, so the move costs no countdown time.
  if (!GameState::IsStateStart() || !isPlay) return;
  runTime -= engine()->clock().deltaTime();
  if (ProgressUI* p = progressUi.get()) {
    // The bar fills while the number falls: with 45 s in total and 30 left it stands at 15 / 45, a
    // third. The cast cuts the fraction, so 29.9 shows 29 and the last second shows 0.
    p->UpdateProgress((targetTime - runTime) / targetTime);
    p->UpdateText(static_cast<int>(runTime));
  }
  // A frame step rarely lands on exactly zero, hence <=. TimeUp() clears isPlay, which keeps this
  // from running again.
  if (runTime <= 0) TimeUp();
}

void Level6Controller::Begin() {
  // A burn cannot come before this, but a stray camera callback after an ending must not
  // restart play.
  if (_isEnd) return;
  bd::Log("开始游戏");
  if (ControllerMan* man = controllerMan.get()) {
    if (Level6Camera* cam = level6Camera.get()) cam->FollowPlayer(&man->transform());
    man->OpenMove(true);
  }
  // Must be set before a bed can burn, because Fall() ignores reports while it is false.
  isPlay = true;
  if (ProgressUI* p = progressUi.get()) p->object()->SetActive(true);
  VibratorManager::Trigger(2);
  Play();
}

// Each bed draws its own delay, which keeps their cycles out of step: with the default range one
// may start after 0.6 s and another after 4.1 s. A burn comes back through Fall() with the seat
// that burnt.
void Level6Controller::Play() {
  bd::Ref<Level6Controller> self(this);
  for (const auto& ref : level6LyingSeats) {
    const float delay = bd::Random::Global().Range(minDelay, maxDelay);
    bd::Ref<Level6LyingSeat> seat = ref;
    bd::TimerScheduler::Get().Once(*this, delay, [self, seat] {
      Level6LyingSeat* s = seat.get();
      if (!s || !self) return;
      s->Play([self](Level6LyingSeat* burnt) {
        if (Level6Controller* c = self.get()) c->Fall(burnt);
      });
    });
  }
}

void Level6Controller::StopAll() {
  for (const auto& ref : level6LyingSeats)
    if (Level6LyingSeat* s = ref.get()) s->Over();
}

// Closes the level as won. _isEnd goes up first, so a burn reported from here on is ignored by
// Fall().
void Level6Controller::TimeUp() {
  if (_isEnd) return;
  _isEnd = true;
  isPlay = false;
  bd::Log("Level 6: time up");
  StopAll();
  if (ProgressUI* p = progressUi.get()) p->object()->SetActive(false);
  if (ControllerMan* man = controllerMan.get()) man->EndMove();
  bd::Ref<Level6Controller> self(this);
  // Runs once the camera is back. Win() gets no callback, so the pass waits for passDelay alone
  // and not for the reactions: with the defaults it comes 1.2 + 2 = 3.2 s after the countdown
  // ends.
  const auto timeUp = [self] {
    Level6Controller* c = self.get();
    if (!c) return;
    for (const auto& ref : c->level6LyingSeats)
      if (Level6LyingSeat* s = ref.get()) s->Win(nullptr);
    bd::TimerScheduler::Get().Once(*c, c->passDelay, [] { LevelEnd::Pass("level 6 time-up"); });
  };
  if (Level6Camera* cam = level6Camera.get())
    cam->End(timeUp);
  else
    timeUp();
}

// Closes the level as lost, in a chain of callbacks: the camera returns, the burnt girl plays her
// reaction, failDelay passes, and then LevelEnd::Over() is called.
void Level6Controller::Fall(Level6LyingSeat* lyingSeat) {
  // Only the first burn of a running countdown counts.
  if (_isEnd || !isPlay) return;
  _isEnd = true;
  isPlay = false;
  // This stops every listed bed, and the burnt one still gets its Fail() later.
  StopAll();
  if (ControllerMan* man = controllerMan.get()) man->EndMove();
  bd::Ref<Level6Controller> self(this);
  bd::Ref<Level6LyingSeat> seat(lyingSeat);
  const auto failed = [self, seat] {
    Level6Controller* c = self.get();
    if (!c) return;
    bd::Log("第一个进入");
    // The failure is timed from the end of the reaction, so a long reaction is not cut short by
    // failDelay.
    const auto over = [self] {
      Level6Controller* c2 = self.get();
      if (!c2) return;
      bd::Log("第二个进入");
      bd::TimerScheduler::Get().Once(*c2, c2->failDelay, [] {
        bd::Log("第三个进入");
        LevelEnd::Over("level 6 burn");
      });
    };
    // If the seat has gone during the camera move, the reaction is skipped but the level still
    // ends.
    if (Level6LyingSeat* s = seat.get())
      s->Fail(over);
    else
      over();
  };
  if (Level6Camera* cam = level6Camera.get())
    cam->End(failed);
  else
    failed();
}

// ---- Registration -----------------------------------------------------------------------------

void RegisterLevel6() {
  // The names are plain strings, so renaming a member does not rename its field. Members left out,
  // such as runTime and _starPos, get their values in Start() and Awake().
  auto& r = bd::Registry::Get();
  r.Register<Level6Girl>("Level6Girl")
      .Field("colorTarget", &Level6Girl::colorTarget)
      .Field("meshRenderer", &Level6Girl::meshRenderer)
      .Field("keyAmoness", &Level6Girl::keyAmoness)
      .Field("keyBmoness", &Level6Girl::keyBmoness)
      .Field("keyTargetColor", &Level6Girl::keyTargetColor)
      .Field("m1", &Level6Girl::m1)
      .Field("m2", &Level6Girl::m2)
      .Field("curValue", &Level6Girl::curValue);
  r.Register<Level6SmookingEffect>("Level6SmookingEffect")
      .Field("smokingEffects", &Level6SmookingEffect::smokingEffects)
      .Field("speedOffset", &Level6SmookingEffect::speedOffset);
  r.Register<Level6EmojiFx>("Level6EmojiFx").Field("sprite", &Level6EmojiFx::sprite);
  r.Register<ControllerMan>("ControllerMan")
      .Field("animator", &ControllerMan::animator)
      .Field("speed", &ControllerMan::speed)
      .Field("approachTime", &ControllerMan::approachTime)
      .Field("markFallback", &ControllerMan::markFallback)
      .Field("takeUpFallback", &ControllerMan::takeUpFallback)
      .Field("_item", &ControllerMan::_item)
      .Field("_isMove", &ControllerMan::_isMove);
  // Running state such as status and timer is registered here beside the settings.
  r.Register<Level6LyingSeat>("Level6LyingSeat")
      .Field("triggerEventArea", &Level6LyingSeat::triggerEventArea)
      .Field("smookingEffect", &Level6LyingSeat::smookingEffect)
      .Field("skin", &Level6LyingSeat::skin)
      .Field("headTran", &Level6LyingSeat::headTran)
      .Field("faceEffects", &Level6LyingSeat::faceEffects)
      .Field("sleepEffect", &Level6LyingSeat::sleepEffect)
      .Field("layingMode", &Level6LyingSeat::layingMode)
      .Field("areaEffectTran", &Level6LyingSeat::areaEffectTran)
      .Field("point1", &Level6LyingSeat::point1)
      .Field("point2", &Level6LyingSeat::point2)
      .Field("point3", &Level6LyingSeat::point3)
      .Field("pointOver", &Level6LyingSeat::pointOver)
      .Field("status", &Level6LyingSeat::status)
      .Field("timer", &Level6LyingSeat::timer)
      .Field("IsUp", &Level6LyingSeat::IsUp)
      .Field("headSpine", &Level6LyingSeat::headSpine)
      .Field("target", &Level6LyingSeat::target)
      .Field("girlMode", &Level6LyingSeat::girlMode)
      .Field("animator", &Level6LyingSeat::animator)
      .Field("jumpHeight", &Level6LyingSeat::jumpHeight)
      .Field("upHeight", &Level6LyingSeat::upHeight)
      .Field("downHeight", &Level6LyingSeat::downHeight)
      .Field("reactionFallback", &Level6LyingSeat::reactionFallback);
  r.Register<Level6Camera>("Level6Camera")
      .Field("targetCamera", &Level6Camera::targetCamera)
      .Field("moveTime", &Level6Camera::moveTime);
  r.Register<ProgressUI>("ProgressUI")
      .Field("fillImage", &ProgressUI::fillImage)
      .Field("_textTips", &ProgressUI::_textTips);
  // Start() checks targetTime, minDelay and maxDelay; passDelay and failDelay are used as given.
  r.Register<Level6Controller>("Level6Controller")
      .Field("level6Camera", &Level6Controller::level6Camera)
      .Field("controllerMan", &Level6Controller::controllerMan)
      .Field("progressUi", &Level6Controller::progressUi)
      .Field("level6LyingSeats", &Level6Controller::level6LyingSeats)
      .Field("targetTime", &Level6Controller::targetTime)
      .Field("minDelay", &Level6Controller::minDelay)
      .Field("maxDelay", &Level6Controller::maxDelay)
      .Field("passDelay", &Level6Controller::passDelay)
      .Field("failDelay", &Level6Controller::failDelay)
      .Field("tipsEmojiUiPerfab", &Level6Controller::tipsEmojiUiPerfab)
      .Field("levelItem", &Level6Controller::levelItem);
}
