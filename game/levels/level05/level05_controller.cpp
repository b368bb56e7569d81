/*
 * Runs one round of a balancing game as a loop of timed tilts. The controller waits for the first
 * tap, plays the camera intro, then asks the platform to tilt the surfer; when a tilt ends, its
 * measured angle comes back to OnMoveToTargetAngle, which starts another tilt or ends the round.
 * Board and surfer share one transform, the surfer's, so BearPeople has to run before a tilt, bob
 * or angle reading means anything. Each frame the controller turns the gauge pin by however far
 * the board has moved, and both the judging of tilts and the effect of a tap read that result.
 */
#include "game/levels/level05/level05_controller.h"

#include <cmath>
#include <cstdio>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/toolkit/toolkit.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

// Shared by the path, the tumble and the splash timing, which have to stay in step. The board's
// flight in FallGirl has its own 1.2, so changing this value alone separates the two motions.
constexpr float kFallSeconds = 1.2f;
constexpr float kFallDepth = 1.6f;  // how far below the water the fall ends

std::string Degrees(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

// ---- SurferGirl -------------------------------------------------------------------------------

void SurferGirl::Awake() {
  _animator = bd::Ref<bd::Animator>(object()->GetComponentInChildren<bd::Animator>(true));
  _girlFace = bd::Ref<Level3GirlFace>(object()->GetComponentInChildren<Level3GirlFace>(true));
  _hashOffsetValue = bd::Animator::StringToHash("CenterValue");
  UpdateOffset(0.5f);
}

void SurferGirl::UpdateOffset(float value) {
  if (_animator) _animator->SetFloat(_hashOffsetValue, value);
}

// Update calls this on every frame in which the board moves, so an unchanged index returns early
// and the running effect is not restarted. An index outside the list, such as -1, hides every
// effect and is still remembered.
void SurferGirl::ShowEffect(int index) {
  if (index == emjioIndex) return;
  for (auto& e : emojiEffects)
    if (e) e->object()->SetActive(false);
  if (index >= 0 && index < static_cast<int>(emojiEffects.size()) && emojiEffects[index]) {
    emojiEffects[index]->object()->SetActive(true);
    emojiEffects[index]->Play();
  }
  emjioIndex = index;
}

void SurferGirl::Happly() {
  ShowHapply();
}

void SurferGirl::ShowHapply() {
  if (_girlFace) _girlFace->ShowHapply(0.5f);
  ShowEffect(1);
}

// The sideways offset comes from her lean: upright she drops straight down, while a lean of 30
// degrees carries her 0.6 to the side (1.2 × sin 30°). The height is measured from a water level
// of zero, so Fall adds waterHeight to it.
bd::Vec3 SurferGirl::FallEndPoint(bd::Vec3 worldPosition, bd::Vec3 worldUp) {
  const bd::Vec3 s = worldPosition + worldUp * 1.2f;
  return {s.x, -kFallDepth, s.z};
}

void SurferGirl::Fall() {
  ShowEffect(3);
  bd::Transform& t = transform();
  const bd::Vec3 start = t.position();
  bd::Vec3 end = FallEndPoint(start, t.up());
  end.y += waterHeight;
  auto path = Velk_UI::Scripts::Utils::PathUitils::GetPath(start, end, 1.2f, 10);
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  // The platform's tilt and bob tweens drive this same transform and would compete with the path,
  // so they are removed before the fall begins.
  tw.Kill(t);
  tw.Path(t, path, kFallSeconds);
  // She tumbles on head first towards the side she falls to, so she dives in beside the board.
  const float roll = t.localEulerAngles().z;
  // Holds whether a negative roll is reported as -30 or as 330: both give -1, while a roll of 30
  // gives 1. An exactly level surfer falls to the -1 side.
  const float side = (roll > 0 && roll < 180) ? 1.0f : -1.0f;
  tw.LocalRotate(t, bd::Vec3{0, 0, side * 150.0f}, kFallSeconds);
  // The splash goes off where the path first meets the water, as she reaches it; her scream
  // goes under with her.
  float total = 0, wet = -1;
  bd::Vec3 prev = start;
  for (const bd::Vec3& p : path) {
    const float seg = glm::length(p - prev);
    // Only the first downward crossing counts, and the distance to it is interpolated within the
    // segment. A segment of length 4 from 1 above the water to 1 below it adds 4 × 1 / 2 = 2 to
    // the distance already covered.
    if (wet < 0 && p.y <= waterHeight && prev.y > waterHeight)
      wet = total + seg * (prev.y - waterHeight) / std::fmax(prev.y - p.y, 1e-4f);
    total += seg;
    prev = p;
  }
  // The share of the path covered becomes the same share of the fall time: water met at 3 of 4
  // units gives 1.2 × 3 / 4 = 0.9 s. A path that never crosses the surface from above uses half
  // the fall time.
  const float at = total > 0 && wet >= 0 ? kFallSeconds * wet / total : kFallSeconds * 0.5f;
  bd::Ref<bd::ParticleEffect> splash = splashEffect;
  const bd::Vec3 where{end.x, waterHeight + 0.05f, end.z};
  // The emoji is hidden even when no splash effect is assigned. The splash is placed at the end
  // point's x and z, slightly above the surface, rather than at the interpolated crossing.
  bd::TimerScheduler::Get().Once(*this, at, [this, splash, where] {
    ShowEffect(-1);
    if (!splash) return;
    splash->transform().SetPosition(where);
    splash->object()->SetActive(true);
    splash->Play();
  });
}

void Level5EmojiSprite::Awake() {
  auto* ps = object()->GetComponent<bd::ParticleEffect>();
  const bd::SpriteInfo* info = sprite.info();
  if (ps && info) ps->settings().sprite = bd::SpriteLibrary::Get().RenderSprite(*info);
}

// ---- Level5Camera -----------------------------------------------------------------------------

void Level5Camera::Awake() {
  // The camera and fit references have to be filled before NextData, which sets the field of view
  // through them. Resetting the index afterwards makes the intro begin at view 0 again instead of
  // view 1.
  curCamera = bd::Ref<bd::Camera>(object()->GetComponent<bd::Camera>());
  _fit = bd::Ref<CameraFit>(object()->GetComponent<CameraFit>());
  NextData(nullptr);
  index = 0;
}

float Level5Camera::FieldOfView() const {
  if (const CameraFit* fit = _fit.get()) return fit->fieldOfView;
  return curCamera ? curCamera->fieldOfView : 0;
}

// With a fit present the angle goes through it and is applied at once, since the fit owns the
// framed angle and a value written to the camera alone would be replaced.
void Level5Camera::SetFieldOfView(float fov) {
  if (CameraFit* fit = _fit.get()) {
    fit->fieldOfView = fov;
    fit->Apply();
  } else if (bd::Camera* cam = curCamera.get()) {
    cam->fieldOfView = fov;
  }
}

void Level5Camera::TweenFieldOfView(float fov, float seconds) {
  // The framed angle moves; a fit beside the camera widens it for the screen every frame.
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  if (CameraFit* fit = _fit.get())
    tw.FieldOfView(
        *fit, [fit] { return fit->fieldOfView; }, [fit](float v) { fit->fieldOfView = v; }, fov,
        seconds);
  else if (bd::Camera* cam = curCamera.get())
    tw.FieldOfView(
        *cam, [cam] { return cam->fieldOfView; }, [cam](float v) { cam->fieldOfView = v; }, fov,
        seconds);
}

// The index advances on every call, even when there is no view to show. A view past the end of the
// list or without a point returns without calling back, so whoever waits on the callback depends
// on the views being filled in.
void Level5Camera::NextData(std::function<void()> callBack) {
  const int n = static_cast<int>(cameraDatas.size());
  const int i = index++;
  if (i >= n || !cameraDatas[i].point) return;
  const CameraData& view = cameraDatas[i];
  bd::Transform& t = transform();
  if (i == 0) {
    t.SetPositionAndRotation(view.point->position(), view.point->rotation());
    SetFieldOfView(view.fieldOfView);
    if (callBack) callBack();
    return;
  }
  TweenFieldOfView(view.fieldOfView, 0.8f);
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  tw.Rotate(t, view.point->rotation(), 0.8f);
  // Move, turn and zoom all last 0.8 s; the callback hangs on the move alone so that it runs once.
  auto move = tw.Move(t, view.point->position(), 0.8f);
  if (callBack) move.OnComplete(std::move(callBack));
}

// With three usable views, the callback comes about 3.4 s after the call: 0.8 s on view 0, 0.8 s
// moving to view 1, 1 s resting there and 0.8 s moving to view 2. BeginPlay is what waits at the
// end of this chain.
void Level5Camera::ShowGameStart(std::function<void()> callBack) {
  NextData(nullptr);
  bd::TimerScheduler::Get().Once(*this, 0.8f, [this, callBack] {
    NextData([this, callBack] {
      bd::TimerScheduler::Get().Once(*this, 1.0f, [this, callBack] { NextData(callBack); });
    });
  });
}

// The widening is relative to the angle at the moment of the call, so repeated calls add up: 40
// widened by 22 goes to 62.
void Level5Camera::Widen(float degrees, float seconds) {
  TweenFieldOfView(FieldOfView() + degrees, seconds);
}

// ---- DashBoard --------------------------------------------------------------------------------

void DashBoard::Awake() {
  curAngle = 0;
}

// The keys turn the pin by 4 degrees per second. During play the controller measures the board
// against the pin, so it turns the pin back and counts the nudge as part of that frame's movement.
void DashBoard::Update() {
  bd::Input& in = engine()->input();
  const float dt = engine()->clock().deltaTime();
  if (in.GetKey("r")) RotatePin(4 * dt);
  if (in.GetKey("t")) RotatePin(-4 * dt);
}

void DashBoard::RotatePin(float value) {
  float a = curAngle + value;
  // The turn is shortened along with the angle, so the drawn pin and curAngle stay together. With
  // the pin at 60 and a limit of 65, a turn of 10 becomes a turn of 5.
  if (std::fabs(a) > maxValue) {
    a = std::copysign(maxValue, a);
    value = a - curAngle;
  }
  curAngle = a;
  if (pinRect) pinRect->Rotate(bd::Vec3{0, 0, value});
  UpdateAreaState();
}

// Limits belong to the outer zone: with 20 and 45, an angle of 19.9 is green, 20 is yellow and 45
// is red. The sign is ignored, so -30 is yellow as well.
AreaColor DashBoard::Judge(float angle, float green, float yellow) {
  const float x = std::fabs(angle);
  if (x < green) return AreaColor::Green;
  if (x < yellow) return AreaColor::Yellow;
  return AreaColor::Red;
}

void DashBoard::UpdateAreaState() {
  _areaColor = Judge(curAngle, greenArea, yellowArea);
}

// ---- WaterPlatform ----------------------------------------------------------------------------

void WaterPlatform::Awake() {
  leftWaterParticleSystems.clear();
  rightWaterParticleSystems.clear();
  if (!leftFireTran || !rightFireTran) return;
  // The left side's child count sets the length of both lists. A child without a particle effect
  // leaves an empty entry, which keeps the lists equally long and is skipped by PutWater.
  const int n = leftFireTran->childCount();
  for (int i = 0; i < n; ++i) {
    bd::Transform* l = leftFireTran->GetChild(i);
    bd::Transform* r = rightFireTran->GetChild(i);
    leftWaterParticleSystems.emplace_back(l ? l->object()->GetComponent<bd::ParticleEffect>()
                                            : nullptr);
    rightWaterParticleSystems.emplace_back(r ? r->object()->GetComponent<bd::ParticleEffect>()
                                             : nullptr);
  }
}

void WaterPlatform::BearPeople(SurferGirl& surferGirl) {
  _surferGirl = bd::Ref<SurferGirl>(&surferGirl);
  if (bd::Transform* foot = surferGirl.footRoot.get()) {
    // The board is moved to her feet before it is attached there, so from then on turning or
    // lifting the surfer carries it along.
    transform().SetPosition(foot->position());
    transform().SetParent(foot, true);
  }
  _target = bd::Ref<bd::Transform>(&surferGirl.transform());
  movePos = _target->position();
}

float WaterPlatform::GetCurAngle() const {
  if (!_target) return 0;
  return bd::math::SignedAngle(bd::math::kUp, _target->up(), bd::math::kForward);
}

// The jets switch at once to match the angle aimed for, while the board is still on its way. For
// -30 with a maximum of 60, r is 0.25, so the left side gets 0.75 and the right 0.25; with ten
// jets a side that shows 9 and 4. The new callback replaces the previous one, so only the latest
// request is answered.
void WaterPlatform::ShowAngle(float value, float maxAngle, std::function<void(float)> callAction) {
  curValue = value;
  ShakeBroad(value);
  const float r = (value + maxAngle) * 0.5f / maxAngle;
  PutWater(leftWaterParticleSystems, 1 - r);
  PutWater(rightWaterParticleSystems, r);
  callBackAngle = std::move(callAction);
}

// A new tilt replaces the one in progress and starts from wherever the board is now. Without a
// target nothing moves and the callback does not run.
void WaterPlatform::ShakeBroad(float targetAngle) {
  _rotateTween.Kill();
  if (!_target) return;
  const float from = GetCurAngle();
  if (targetAngle > from)
    bd::Log("Board tilts right");
  else if (targetAngle < from)
    bd::Log("Board tilts left");
  // _mulit scales the time, not the speed: at 1 the board turns 20 degrees per second, and smaller
  // values are faster. From -30 to -60 takes 1.5 s at 1 and 0.9 s at 0.6. The value persists until
  // it is set again, so it has to be set before ShowAngle.
  const float seconds = std::fabs(targetAngle - from) / 20.0f * _mulit;
  _rotateTween = bd::TweenEngine::Get()
                     .LocalRotate(*_target, bd::Vec3{0, 0, targetAngle}, seconds)
                     .OnComplete([this] {
                       // Reports the angle measured at the end, not the one requested.
                       if (callBackAngle) callBackAngle(GetCurAngle());
                     });
}

// The count is rounded down: with ten jets, 0 shows two, 0.25 shows four, and 0.8 or more shows
// all. With fewer than five jets, a value of 0 shows none.
int WaterPlatform::JetsShown(int n, float value) {
  value = std::fmin(std::fmax(value, 0.0f), 0.8f);
  return static_cast<int>((value + 0.2f) * static_cast<float>(n));
}

void WaterPlatform::PutWater(const std::vector<bd::Ref<bd::ParticleEffect>>& effects, float value) {
  const int c = JetsShown(static_cast<int>(effects.size()), value);
  for (int i = 0; i < static_cast<int>(effects.size()); ++i) {
    bd::ParticleEffect* jet = effects[i].get();
    if (!jet) continue;
    const bool show = i < c;
    if (jet->object()->activeSelf() != show) jet->object()->SetActive(show);
  }
}

// Starting again restarts an existing bob rather than adding a second tween on the same height.
// The motion rises 0.3 in 1.2 s and returns in the same time, until it is stopped.
void WaterPlatform::PlayUpDown(bool isPlay) {
  if (!isPlay) {
    _upDownTween.Kill();
    return;
  }
  if (_upDownTween) {
    _upDownTween.Restart();
    return;
  }
  if (!_target) return;
  _upDownTween = bd::TweenEngine::Get()
                     .LocalMoveY(*_target, movePos.y + 0.3f, 1.2f)
                     .SetLoops(-1, bd::LoopType::kYoyo);
}

void WaterPlatform::Pass() {
  if (_surferGirl) _surferGirl->Happly();
  // The bob also drives her height, so it has to stop before the final lift.
  PlayUpDown(false);
  if (!_target) {
    LevelEnd::Pass("WaterPlatform");
    return;
  }
  bd::Transform& t = *_target;
  bd::TweenEngine::Get().MoveY(t, t.position().y + 0.5f, 1.2f).OnComplete([this] {
    // Dropping the target makes later tilts do nothing and angle readings return 0 once the level
    // has been reported as passed.
    _target.reset();
    LevelEnd::Pass("WaterPlatform");
  });
}

void WaterPlatform::FallGirl() {
  bd::Transform& self = transform();
  // Everything in world space: the board flies off along its own up direction.
  const bd::Vec3 end = self.position() + self.up() * 2.0f;
  if (_surferGirl) _surferGirl->Fall();
  // Off the surfer, but kept inside the level so it goes when the level goes.
  bd::Transform* levelRoot = _target ? _target->parent() : nullptr;
  // If the board stayed attached to her feet, her tumble would drag it along and spoil its own
  // flight.
  self.SetParent(levelRoot, true);
  PlayUpDown(false);
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  // The board takes 1.2 s to fly off and 1 s to drop, so the end is reported after 2.2 s, once her
  // 1.2 s fall has finished.
  tw.Move(self, end, 1.2f).OnComplete([this] {
    bd::TweenEngine::Get().MoveY(transform(), -10.0f, 1.0f).OnComplete([this] {
      _target.reset();
      LevelEnd::Over("WaterPlatform");
    });
  });
}

// ---- Level5TapEvent ---------------------------------------------------------------------------

void Level5TapEvent::Invoke(bool isRight) const {
  // A copy: a subscriber may clear the event while it runs.
  const auto fns = fns_;
  // A handler added during the loop waits for the next tap. Empty functions are skipped because
  // calling one throws.
  for (const auto& f : fns)
    if (f) f(isRight);
}

// ---- Level5GameController ---------------------------------------------------------------------

void Level5GameController::Start() {
  // Statics outlive a level: the end guard and the tap event start afresh with every load.
  LevelEnd::Reset();
  TapScreenAction.Clear();
  // Gives the platform its target; until this has run, a tilt would neither move nor be judged.
  if (waterPlatform && surferGirl) waterPlatform->BearPeople(*surferGirl);
  // The listeners are attached before play, yet a press does nothing until then because TapArea
  // checks _isPlay.
  if (leftBtn) leftBtn->AddListener([this] { TapArea(false); });
  if (rightBtn) rightBtn->AddListener([this] { TapArea(true); });
  ShowButtons(false);
  if (dashBoard) dashBoard->object()->SetActive(false);
  _isTap = false;
  _isPlay = false;
}

// Shows or hides the left button's parent, and with it whatever else that parent holds. The right
// button follows only if it sits under the same parent; without a parent, the left button alone is
// switched.
void Level5GameController::ShowButtons(bool show) {
  if (!leftBtn) return;
  bd::Object* bar = leftBtn->object()->parent();
  (bar ? bar : leftBtn->object())->SetActive(show);
}

void Level5GameController::Update() {
  if (!_isTap && StartOnFirstTap(engine(), levelItem.get())) {
    // Set before the intro starts, so further taps during it cannot start it again.
    _isTap = true;
    TapStartGame();
  }
  if (!GameState::IsStateStart() || !_isPlay || !waterPlatform || !dashBoard) return;
  const float board = waterPlatform->GetCurAngle();
  // The pin was brought to the board's angle at the last movement, so the difference is how far
  // the board has turned since. Its sign is the direction of motion, which TapArea uses to tell a
  // push with the tilt from one against it.
  moveAngle = board - dashBoard->curAngle;
  // A NaN would slip past the clamp in RotatePin and stay in curAngle, making every later
  // difference NaN and every zone red.
  if (moveAngle == 0 || std::isnan(moveAngle)) return;
  dashBoard->RotatePin(moveAngle);
  // Maps the board's range onto 0 to 1: with a maximum of 60, an angle of 30 gives 90 × 0.5 / 60 =
  // 0.75.
  if (surferGirl) surferGirl->UpdateOffset((board + maxAngle) * 0.5f / maxAngle);
  switch (dashBoard->GetAreaColor()) {
    case AreaColor::Yellow:
      if (surferGirl) surferGirl->ShowEffect(0);
      break;
    case AreaColor::Green:
      if (surferGirl) surferGirl->ShowEffect(2);
      break;
    // Red keeps the effect already showing; the fall brings its own.
    case AreaColor::Red:
      break;
  }
}

void Level5GameController::TapStartGame() {
  auto begin = [this] { BeginPlay(); };
  if (level5Camera)
    level5Camera->ShowGameStart(begin);
  else
    begin();
}

void Level5GameController::BeginPlay() {
  if (dashBoard) dashBoard->object()->SetActive(true);
  // Each call adds another handler, so this should run once per load or a single tap would push
  // more than once.
  TapScreenAction.Add([this](bool isRight) { TapArea(isRight); });
  ShowButtons(true);
  // Untouched, this opening loses with the default limits: -30 is reached in 1.5 s and judged
  // yellow, which swings the board to -60 in another 1.35 s, and that is red.
  if (waterPlatform) waterPlatform->ShowAngle(-30, 60, [this](float f) { OnMoveToTargetAngle(f); });
  if (waterPlatform) waterPlatform->PlayUpDown(true);
  if (surferGirl) surferGirl->ShowEffect(0);
  // Nothing has moved yet: a tap before the first measured motion is a push from standing.
  moveAngle = 0;
  _isPlay = true;
  VibratorManager::Trigger(2);
  bd::Log("Surfer balance: play");
}

void Level5GameController::OnMouseDown() {
  bd::Input& in = engine()->input();
  bd::Camera* cam = bd::Camera::main();
  if (!cam) return;
  const bd::Vec2 p = in.mousePosition();
  const float viewportX = cam->ScreenToViewportPoint(bd::Vec3{p.x, p.y, 0}).x;
  const bd::Ray ray = cam->ScreenPointToRay(p);
  // The touch effect appears for taps on buttons and before play as well. It sits two units along
  // the tap's ray, turned back towards the viewer, and returns to the pool after 0.6 s.
  if (PoolMananger* pool = PoolMananger::instance.get()) {
    const bd::Vec3 at = ray.origin + ray.direction * 2.0f;
    if (bd::Object* fx = pool->SpawnFromPool("tapEffect", at, bd::Quat{1, 0, 0, 0})) {
      fx->transform().SetForward(-ray.direction);
      if (auto* ps = fx->GetComponent<bd::ParticleEffect>()) ps->Play();
      pool->DelayDespawn(fx, 0.6f);
    }
  }
  // A tap on a button is that button's push alone; the screen halves answer only off the UI.
  if (levelItem && levelItem->IsRaycastUI()) return;
  // The exact middle of the screen counts as left. Before play the event has no handlers, so
  // nothing is pushed.
  if (!TapScreenAction.empty()) TapScreenAction.Invoke(viewportX > 0.5f);
}

void Level5GameController::OnDestroy() {
  // The event is static and its handler captures this controller, so leaving it in place would let
  // a later tap call into a destroyed object.
  TapScreenAction.Clear();
}

// A negative count lowers the bottom of the range to 0. Draws otherwise start at 20, the default
// edge of green, so a spent budget is what lets a push aim inside the green zone.
float Level5GameController::GetRandAngle(int count, float min, float max) {
  return bd::Random::Global().Range(count < 0 ? 0.0f : min, max);
}

void Level5GameController::TapArea(bool isRight) {
  if (!_isPlay || !waterPlatform) return;
  VibratorManager::Trigger(1);
  // Pushing the way the board already moves sends it to the full 60 in 0.6 of the usual time,
  // which ends in red unless another push interrupts it. A board at rest counts as pushed against,
  // whichever side is tapped.
  if (isRight && moveAngle > 0) {
    randomValue = 60;
    waterPlatform->_mulit = 0.6f;
    bd::Log("Push with the tilt: right");
  } else if (!isRight && moveAngle < 0) {
    randomValue = -60;
    waterPlatform->_mulit = 0.6f;
    bd::Log("Push with the tilt: left");
  } else {
    // The budget is read before it is reduced. Starting from 5, the first six of these pushes draw
    // from 20 to 60 and later ones from 0 to 60; the sixteenth brings the budget to -11, and from
    // then on the target is level. Pushes with the tilt cost nothing.
    randomValue = GetRandAngle(tapCount, 20, 60);
    --tapCount;
    if (!isRight) randomValue = -randomValue;
    if (tapCount < -10) randomValue = 0;
    waterPlatform->_mulit = 1;
    bd::Log(std::string("Push against the tilt: ") + (isRight ? "right" : "left") + " to " +
            Degrees(randomValue) + ", budget " + std::to_string(tapCount));
  }
  waterPlatform->ShowAngle(randomValue, 60, [this](float f) { OnMoveToTargetAngle(f); });
}

// Each tilt that runs to its end arrives here, and the yellow and green cases pass this method on
// again, so the loop goes on until the board is level or red. Clearing _isPlay stops both the taps
// and the per-frame gauge.
void Level5GameController::OnMoveToTargetAngle(float f) {
  if (!waterPlatform) return;
  // Level is tested before the zones because it also lies in green, where the board would be sent
  // to 0 again instead of passing.
  if (std::fabs(f) < 0.5f) {
    bd::Log("Tilt ends level");
    VibratorManager::Trigger(4);
    waterPlatform->Pass();
    ShowButtons(true);
    _isPlay = false;
    return;
  }
  // The zone is the one stored when the pin last turned, not one worked out from f. Without a
  // gauge the tilt counts as red.
  const AreaColor zone = dashBoard ? dashBoard->GetAreaColor() : AreaColor::Red;
  switch (zone) {
    case AreaColor::Red:
      bd::Log("Tilt ends in red at " + Degrees(f));
      VibratorManager::Trigger(3);
      waterPlatform->FallGirl();
      if (level5Camera) level5Camera->Widen(22, 0.5f);
      _isPlay = false;
      ShowButtons(false);
      break;
    case AreaColor::Yellow:
      bd::Log("Tilt ends in yellow at " + Degrees(f));
      // The swing carries on to the side it is already on: from 30 to 60 takes 30 / 20 × 0.9 =
      // 1.35 s, during which a tap can still turn it back.
      waterPlatform->_mulit = 0.9f;
      waterPlatform->ShowAngle(f >= 0 ? maxAngle : -maxAngle, maxAngle,
                               [this](float a) { OnMoveToTargetAngle(a); });
      break;
    case AreaColor::Green:
      bd::Log("Tilt ends in green at " + Degrees(f));
      // Settling is quick, 0.225 s from 15 degrees, and its end comes back here as level. A tap in
      // that short time still interrupts it.
      waterPlatform->_mulit = 0.3f;
      waterPlatform->ShowAngle(0, maxAngle, [this](float a) { OnMoveToTargetAngle(a); });
      break;
  }
}

// ---- Registration -----------------------------------------------------------------------------

namespace bd {

// A camera view in a template: {"point": "CameraViews/View0", "fieldOfView": 40}.
template <>
struct FieldCodec<CameraData> {
  // A key that is absent leaves its member unchanged, so a view without an angle keeps the default
  // of 60. An unknown key is an error, and reading stops at the first failure.
  static void Read(const nlohmann::json& j, CameraData& v, LoadContext& ctx) {
    if (!j.is_object()) {
      ctx.Error("expected a camera view {\"point\", \"fieldOfView\"}, got " + fields::TypeName(j));
      return;
    }
    for (const auto& [key, value] : j.items()) {
      LoadScope scope(ctx, key);
      if (key == "point")
        FieldCodec<Ref<Transform>>::Read(value, v.point, ctx);
      else if (key == "fieldOfView")
        FieldCodec<float>::Read(value, v.fieldOfView, ctx);
      else
        ctx.Error("unknown camera view field; a view has \"point\" and \"fieldOfView\"");
      if (ctx.failed()) return;
    }
  }
  static void Write(const CameraData& v, nlohmann::json& j) {
    nlohmann::json p;
    FieldCodec<Ref<Transform>>::Write(v.point, p);
    j = {{"point", p}, {"fieldOfView", v.fieldOfView}};
  }
  // The point is the only reference in a view; a new reference member would have to be remapped
  // here too.
  static void Remap(CameraData& v, const RefRemap& m) {
    FieldCodec<Ref<Transform>>::Remap(v.point, m);
  }
};
template <>
struct HasRefs<CameraData> : std::true_type {};

}  // namespace bd

// The quoted names are the keys under which level data sets these members, so renaming one means
// changing the data as well. Members not listed, such as moveAngle or _mulit, are run-time state.
void RegisterLevel5() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<SurferGirl>("SurferGirl")
      .Field("footRoot", &SurferGirl::footRoot)
      .Field("emojiEffects", &SurferGirl::emojiEffects)
      .Field("waterHeight", &SurferGirl::waterHeight)
      .Field("splashEffect", &SurferGirl::splashEffect);
  r.Register<Level5EmojiSprite>("Level5EmojiSprite").Field("sprite", &Level5EmojiSprite::sprite);
  r.Register<Level5Camera>("Level5Camera").Field("cameraDatas", &Level5Camera::cameraDatas);
  r.Register<DashBoard>("DashBoard")
      .Field("pinRect", &DashBoard::pinRect)
      .Field("greenArea", &DashBoard::greenArea)
      .Field("yellowArea", &DashBoard::yellowArea)
      .Field("maxValue", &DashBoard::maxValue);
  r.Register<WaterPlatform>("WaterPlatform")
      .Field("leftFireTran", &WaterPlatform::leftFireTran)
      .Field("rightFireTran", &WaterPlatform::rightFireTran);
  r.Register<Level5GameController>("Level5GameController")
      .Field("dashBoard", &Level5GameController::dashBoard)
      .Field("surferGirl", &Level5GameController::surferGirl)
      .Field("waterPlatform", &Level5GameController::waterPlatform)
      .Field("level5Camera", &Level5GameController::level5Camera)
      .Field("leftBtn", &Level5GameController::leftBtn)
      .Field("rightBtn", &Level5GameController::rightBtn)
      .Field("levelItem", &Level5GameController::levelItem)
      .Field("maxAngle", &Level5GameController::maxAngle)
      .Field("tapCount", &Level5GameController::tapCount);
}
