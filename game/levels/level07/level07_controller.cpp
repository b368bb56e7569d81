/*
 * Runs a rescue level: after the first tap the camera shows the scene and settles behind the
 * rescuer, then every girl's countdown starts. While play lasts, a periodic scan picks up girls in
 * reach, strings them behind him on the Snake, and sets them down in rows at the finish zone. Each
 * girl reports back through CheakOver, and once all are either saved or dead GamePass takes
 * control from the player and gathers the saved ones on the stage. Arrive turns them, starts the
 * dance and reports the pass. _isPlay, _isBegin and _isPass mark these stages in that order.
 */
#include "game/levels/level07/level07_controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/levels/level07/level07_girl.h"
#include "game/levels/level07/level07_snake.h"
#include "game/toolkit/tobrin_toolkit.h"
#include "game/ui/widgets.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;
using Velk_UI::Scripts::Utils::PathUitils;

namespace {
constexpr float kScanInterval = 0.2f;
constexpr float kDropDistance = 2;  // from the rescuer towards the zone
// Used both between successive rows and between girls within a row.
constexpr float kRowSpacing = 1;
}  // namespace

// ---- Level7Camera -----------------------------------------------------------------------------

void Level7Camera::Awake() {
  _mainCamra = object()->GetComponent<bd::Camera>();
  _fit = object()->GetComponent<CameraFit>();
  bd::Camera* cam = _mainCamra.get();
  const bd::Camera* pose = startCamera.get();
  if (!cam || !pose) return;
  // When a CameraFit is present the angle has to go through it, since it derives the camera's own
  // value and would overwrite one set directly.
  if (CameraFit* fit = _fit.get()) {
    fit->fieldOfView = pose->fieldOfView;
    fit->Apply();
  } else {
    cam->fieldOfView = pose->fieldOfView;
  }
  transform().SetPositionAndRotation(pose->transform().position(), pose->transform().rotation());
}

// Moves to the second shot in 0.8 s and holds it for 1.2 s before calling back. Without that shot
// the callback runs at once, so the level still starts.
void Level7Camera::StartMovie(Callback callBack) {
  const bd::Camera* shot = start2Camera.get();
  if (!shot) {
    if (callBack) callBack();
    return;
  }
  CameraMove(*shot, 0.8f, [this, callBack = std::move(callBack)] {
    bd::TimerScheduler::Get().Once(*this, 1.2f, callBack);
  });
}

void Level7Camera::CameraMove(const bd::Camera& targetCamera, float duration, Callback callBack) {
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  // The framed angle moves; a fit beside the camera widens it for the screen every frame.
  if (CameraFit* fit = _fit.get())
    tweens.FieldOfView(
        *fit, [fit] { return fit->fieldOfView; }, [fit](float v) { fit->fieldOfView = v; },
        targetCamera.fieldOfView, duration);
  else if (bd::Camera* cam = _mainCamra.get())
    tweens.FieldOfView(
        *cam, [cam] { return cam->fieldOfView; }, [cam](float v) { cam->fieldOfView = v; },
        targetCamera.fieldOfView, duration);
  // Angle, rotation and position run side by side for the same duration, and the callback hangs on
  // the position alone. It therefore fires even when there is neither a fit nor a camera
  // component.
  tweens.Rotate(transform(), targetCamera.transform().rotation(), duration);
  auto move = tweens.Move(transform(), targetCamera.transform().position(), duration);
  if (callBack) move.OnComplete(std::move(callBack));
}

void Level7Camera::PlayGame(const bd::Transform& playerTran, const bd::Camera& cameraTran,
                            float duration, Callback callBack) {
  // This replaces the registered offset with the distance in the authored framing. It is measured
  // from playerTran but later added to target, so the framing holds when both are the same body.
  offset = cameraTran.transform().position() - playerTran.position();
  CameraMove(cameraTran, duration, [this, callBack = std::move(callBack)] {
    // Following begins only after the move has ended; otherwise LateUpdate and the tween would
    // both write the camera position.
    _isFollow = true;
    if (callBack) callBack();
  });
}

void Level7Camera::LateUpdate() {
  const bd::Transform* t = target.get();
  if (!_isFollow || !t) return;
  const bd::Vec3 desired = offset + t->position();
  const float d = glm::length(desired - transform().position());
  const float k = d > 0.5f ? engine()->clock().deltaTime() : 0.4f;
  transform().SetPosition(bd::math::Lerp(transform().position(), desired, k));
}

// ---- Level7Controller: set-up -----------------------------------------------------------------

int Level7Controller::ModeIndex(size_t girl, size_t modeCount) {
  // Models are handed out in turn: five girls and three models give 0, 1, 2, 0, 1. The zero check
  // avoids a division by zero, but the 0 it returns is not a valid index into an empty list.
  return modeCount ? static_cast<int>(girl % modeCount) : 0;
}

// NOTE: the girls come before the rescuer in the template, so their model parents are live
// when the models are cloned here and the clones wake at once.
void Level7Controller::Awake() {
  modes.clear();
  if (bd::Transform* m = modesTran.get())
    for (auto& child : m->object()->children()) modes.emplace_back(child.get());
  for (size_t i = 0; i < level7FallGirls.size(); ++i) {
    Level7FallGirl* girl = level7FallGirls[i].get();
    bd::Object* model = modes.empty() ? nullptr : modes[ModeIndex(i, modes.size())].get();
    if (girl && model) girl->CreateMode(*model);
  }
  _snake = object()->GetComponent<Snake>();
  _collectGirls.clear();
  tipsEmojiUis.clear();
  _animator = object()->GetComponentInChildren<bd::Animator>(true);
  // The stage's own count is overridden with one place per girl, enough even if all of them are
  // saved.
  if (AroundStage* stage = aroundStage.get())
    stage->count = static_cast<int>(level7FallGirls.size());
}

void Level7Controller::Start() {
  GameState::GameWait();
  bd::Log(std::to_string(level7FallGirls.size()) + "--->");
  LevelItem* item = _item.get();
  bd::RectTransform* ui = item ? item->GetUiRoot() : nullptr;
  const bd::Object* proto = tipsEmojiUiPerfab.get();
  for (size_t i = 0; i < level7FallGirls.size(); ++i) {
    TipsEmojiUi* tip = nullptr;
    if (proto && ui)
      tip = engine()->scene().Instantiate(*proto, ui->object())->GetComponent<TipsEmojiUi>();
    if (tip) tip->Close();
    // An entry is added even when no tip could be made, because Begin pairs tips and girls by
    // index.
    tipsEmojiUis.emplace_back(tip);
  }
}

// ---- Level7Controller: the road of the level --------------------------------------------------

void Level7Controller::Update() {
  LevelItem* item = _item.get();
  // _isPlay latches on the first tap, so the opening cannot be started twice. With both cameras in
  // place the shot takes 2 s and the move behind the rescuer 1.2 s, so play begins about 3.2 s
  // after the tap.
  if (!_isPlay && StartOnFirstTap(engine(), item)) {
    _isPlay = true;
    if (Level7Camera* cam = mainCamera.get())
      cam->StartMovie([this] { Intro(); });
    else
      Begin();
  }
  if (!GameState::IsStateStart() || !_isBegin) return;
  // Scans wait for the countdowns: a girl is never taken before her time has begun to run.
  timer += engine()->clock().deltaTime();
  if (timer > kScanInterval) {
    // The remainder is dropped, so scans are at least 0.2 s apart and never bunch up after a slow
    // frame.
    timer = 0;
    Scan();
  }
  // The press is passed on by hand, and one that falls on the interface is left to the interface.
  JoyStickPanel* stick = _joyStickPanel.get();
  if (stick && !_isPass && engine()->input().GetMouseButtonDown(0) &&
      !(item && item->IsRaycastUI()))
    stick->MouseDown();
}

// Second half of the opening. If either the camera or its follow pose is absent, play starts
// straight away without following.
void Level7Controller::Intro() {
  Level7Camera* cam = mainCamera.get();
  bd::Camera* pose = followCamera.get();
  if (!cam || !pose) {
    Begin();
    return;
  }
  cam->PlayGame(transform(), *pose, 1.2f, [this] { Begin(); });
}

void Level7Controller::Begin() {
  LevelItem* item = _item.get();
  // Tips are bound before Play starts the countdowns, so each girl already has hers when her time
  // begins to run.
  for (size_t i = 0; i < tipsEmojiUis.size() && i < level7FallGirls.size(); ++i) {
    TipsEmojiUi* tip = tipsEmojiUis[i].get();
    Level7FallGirl* girl = level7FallGirls[i].get();
    if (!tip || !girl) continue;
    tip->BindTarget(&girl->transform(), item ? item->mainCamera.get() : nullptr,
                    item ? item->uiCamera.get() : nullptr);
    girl->tipsEmojiUi = tip;
  }
  bd::Log("游戏开始");
  Play();
  VibratorManager::Trigger(2);
}

void Level7Controller::Play() {
  for (size_t i = 0; i < level7FallGirls.size(); ++i) {
    Level7FallGirl* girl = level7FallGirls[i].get();
    if (!girl) continue;
    // The model's index adds whole seconds to a random 30 to 40. With three models, girl 4 uses
    // model 1 and gets 31 to 41 s.
    const float liveTime =
        bd::Random::Global().Range(30.0f, 40.0f) + static_cast<float>(ModeIndex(i, modes.size()));
    girl->PlayGame(liveTime, [this] { CheakOver(); });
  }
  bd::Log("---->>CCCC");
  // This opens the gate in Update, and comes after the loop so that no scan can meet a girl whose
  // PlayGame has not been called.
  _isBegin = true;
  bd::Ref<Level7Controller> self(this);
  if (JoyStickPanel* stick = JoyStickPanel::GetJoyStickPanel(true, nullptr)) {
    // The panel is obtained from a shared getter and not owned here, so its handler holds a Ref
    // instead of a bare pointer to the controller.
    stick->OnJoyStickInput([self](bd::Vec2 v) {
      if (Level7Controller* c = self.get()) c->OnJoyStickInput(v);
    });
    _joyStickPanel = stick;
  }
}

// ---- Walking ----------------------------------------------------------------------------------

void Level7Controller::OnJoyStickInput(bd::Vec2 inputDir) {
  // Direction and animation speed are kept in members because the movement itself happens in
  // FixedUpdate, which reads the same two values.
  walk.Steer(inputDir, engine()->clock().deltaTime(), transform(), _moveDir, _animSpeed);
  if (bd::Animator* a = _animator.get()) a->SetFloat("Speed", _animSpeed);
}

void Level7Controller::FixedUpdate() {
  // From the pass on, the hop to the stage owns the rescuer's position.
  if (_isPass) return;
  walk.Move(engine()->clock().fixedDeltaTime(), speed, transform(), _moveDir, _animSpeed);
  // Either order of a range's ends reads the same.
  const auto keep = [](float v, bd::Vec2 range) {
    // std::clamp is undefined when its lower bound exceeds its upper one, hence the sorting. With
    // a range of 8 to -8, an x of 9 becomes 8.
    return std::clamp(v, std::min(range.x, range.y), std::max(range.x, range.y));
  };
  const bd::Vec3 p = transform().position();
  const bd::Vec3 kept{keep(p.x, swimX), p.y, keep(p.z, swimZ)};
  // He is moved first and pulled back afterwards, with height left as it was. The comparison skips
  // the write while he is inside the area.
  if (kept != p) transform().SetPosition(kept);
}

// ---- Picking up and dropping ------------------------------------------------------------------

void Level7Controller::Scan() {
  bd::PhysicsWorld* world = bd::PhysicsWorld::Of(engine());
  if (!world) return;
  // One position serves the whole pass, although several girls and the zone may be found in it. If
  // the zone is listed before a girl, she joins the chain after the drop and waits for a later
  // scan.
  const bd::Vec3 here = transform().position();
  for (bd::Collider* c : world->OverlapSphere(here, std::max(radis, 0.0f))) {
    bd::Object* o = c ? c->object() : nullptr;
    if (!o) continue;
    if (o->CompareTag("Target")) {
      Level7FallGirl* girl = o->GetComponentInParent<Level7FallGirl>();
      if (!girl) continue;
      VibratorManager::Trigger(1);
      AddGirl(*girl);
      // The tag changes on the collider's own object, which is the one the next scan will test.
      o->SetTag("People");  // never taken twice
    } else if (o->CompareTag("Finish") && !_collectGirls.empty()) {
      // Each drop gets a new row. The check for an empty chain keeps line from growing while he
      // merely stands in the zone, since RecycleAll empties the list.
      line += 1;
      RecycleAll(DropTarget(here, o->transform().position()));
    }
  }
}

// Finds the spot for a drop: two units from the rescuer along z, on the zone's side, keeping his x
// and y. A rescuer at z = 3 and a zone at z = 10 give z = 5. The step has a fixed length, even
// when the zone is nearer than that.
bd::Vec3 Level7Controller::DropTarget(bd::Vec3 rescuer, bd::Vec3 zone) {
  const float dz = zone.z - rescuer.z;
  // Level with the zone along z there is no way to go: the girls land on the zone itself.
  if (std::abs(dz) < 1e-4f) return zone;
  return rescuer + bd::Vec3(0, 0, dz > 0 ? 1.0f : -1.0f) * kDropDistance;
}

void Level7Controller::AddGirl(Level7FallGirl& girl) {
  Snake* snake = _snake.get();
  // The chain grows before the girl is attached, so there is a link for her to take.
  if (snake) snake->AddPoint();
  _collectGirls.emplace_back(&girl);
  girl.PickUp(snake ? snake->GetFollowPointByIndex(0) : nullptr);
  // She is given link 0 at first, and this call then moves the earlier girls one link further
  // along.
  UpdateFollowTran();
}

void Level7Controller::UpdateFollowTran() {
  Snake* snake = _snake.get();
  if (!snake) return;
  const int n = static_cast<int>(_collectGirls.size());
  for (int i = 0; i < n; ++i)
    if (Level7FallGirl* girl = _collectGirls[i].get())
      girl->followTarget = snake->GetFollowPointByIndex(n - 1 - i);
}

bd::Vec3 Level7Controller::GetRecivePos(bd::Vec3 pos, int line, int index, float offset) {
  return pos - bd::math::kForward * (static_cast<float>(line) * offset) +
         bd::math::kRight * (static_cast<float>(index) * offset);
}

void Level7Controller::RecycleAll(bd::Vec3 target) {
  VibratorManager::Trigger(2);
  // The column is counted backwards like the links, so the newest girl gets column 0. Three girls
  // take columns 2, 1 and 0 of the current row.
  const int n = static_cast<int>(_collectGirls.size());
  for (int i = 0; i < n; ++i)
    if (Level7FallGirl* girl = _collectGirls[i].get())
      girl->RecycleGirl(GetRecivePos(target, line, n - 1 - i, kRowSpacing), 0.5f,
                        [this] { CheakOver(); });
  // The girls are forgotten here but still report through CheakOver, which looks at
  // level7FallGirls and not at this list.
  _collectGirls.clear();
}

// ---- The end ----------------------------------------------------------------------------------

bool Level7Controller::IsCheakGirl() const {
  // A dead girl counts as settled just as a saved one does, and empty slots are skipped, so a
  // missing girl cannot hold the level open.
  for (const auto& g : level7FallGirls)
    if (const Level7FallGirl* girl = g.get(); girl && !girl->IsDie() && !girl->IsSave())
      return false;
  return true;
}

void Level7Controller::CheakOver() {
  if (_isPass || !IsCheakGirl()) return;
  // Several girls may settle within these 0.2 s and each schedule a call. GamePass accepts the
  // first and ignores the rest.
  bd::TimerScheduler::Get().Once(*this, 0.2f, [this] { GamePass(); });
}

void Level7Controller::GamePass() {
  if (_isPass) return;
  // This is set before the tweens start, because FixedUpdate would otherwise keep moving and
  // clamping the rescuer during his hop.
  _isPass = true;
  if (JoyStickPanel* stick = _joyStickPanel.get()) stick->MouseUp();
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  AroundStage* stage = aroundStage.get();
  // Without a stage the path leads back to where he stands, so Arrive is still reached and the
  // level can end.
  const bd::Vec3 centre = stage ? stage->GetCenterPos() : transform().position();
  std::vector<bd::Vec3> path = PathUitils::GetPath(transform().position(), centre, 4, 10);
  if (bd::Animator* a = _animator.get()) {
    tweens.LocalMoveY(a->transform(), 0, 2);
    a->CrossFadeInFixedTime("Idle", 0.2f);
  }
  if (bd::Object* fx = effect.get()) fx->SetActive(false);
  bd::PathOptions o;
  o.type = bd::PathType::kLinear;
  o.resolution = 10;
  tweens.Path(transform(), std::move(path), 1.2f, o).OnComplete([this] { Arrive(); });
  // He lands facing the camera, with the dancers round him.
  tweens.Rotate(transform(), bd::math::Euler(0, 180, 0), 1.2f);

  // Counts saved girls only, so they fill neighbouring places. If girls 0 and 2 are saved and girl
  // 1 is dead, they get points 0 and 1. An empty point still uses up its number, and a girl beyond
  // the last point stays where she is.
  size_t j = 0;
  for (auto& g : level7FallGirls) {
    Level7FallGirl* girl = g.get();
    if (!girl || !girl->IsSave() || !stage) continue;
    // A girl still trailing the chain lets go of her link first, so the walk alone moves her.
    if (girl->followTarget) girl->LeaveChain();
    const auto& points = stage->GetPoints();
    if (j < points.size())
      if (bd::Transform* p = points[j].get()) girl->MoveToTargetWin(p->position(), 0.8f, nullptr);
    ++j;
  }
}

// Each saved girl turns to the centre for 0.4 s and then dances, while the rescuer's dance waits
// on a timer of the same length so that they begin together. Without a stage the girls neither
// turn nor dance, but the timers below still run.
void Level7Controller::Arrive() {
  VibratorManager::Trigger(4);
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  if (AroundStage* stage = aroundStage.get())
    for (auto& g : level7FallGirls) {
      Level7FallGirl* girl = g.get();
      if (!girl || !girl->IsSave()) continue;
      bd::Ref<Level7FallGirl> dancer(girl);
      tweens.Rotate(girl->transform(), stage->LookAtCenter(girl->transform().position()), 0.4f)
          .OnComplete([dancer] {
            if (Level7FallGirl* d = dancer.get()) d->Dance();
          });
    }
  bd::TimerScheduler::Get().Once(*this, 0.4f, [this] {
    if (bd::Animator* a = _animator.get()) a->CrossFadeInFixedTime("Dancing", 0.2f);
    // The pass is reported 1.2 s into the dance, which is about 2.8 s after GamePass took over.
    // The lambda captures nothing, so it does not depend on the controller's members.
    bd::TimerScheduler::Get().Once(*this, 1.2f, [] {
      bd::Log("游戏胜利");
      LevelEnd::Pass("Level7");
    });
  });
}

// ---- Registration -----------------------------------------------------------------------------

void RegisterLevel7() {
  // Ties the names used for authored data to the members they fill. The strings are separate from
  // the member names, so a member can be renamed without touching its string. Values such as
  // _isPass or followTarget are state of a running level and are not listed.
  auto& r = bd::Registry::Get();
  r.Register<Level7Controller>("Level7Controller")
      .Field("modesTran", &Level7Controller::modesTran)
      .Field("level7FallGirls", &Level7Controller::level7FallGirls)
      .Field("followCamera", &Level7Controller::followCamera)
      .Field("aroundStage", &Level7Controller::aroundStage)
      .Field("tipsEmojiUiPerfab", &Level7Controller::tipsEmojiUiPerfab)
      .Field("radis", &Level7Controller::radis)
      .Field("mainCamera", &Level7Controller::mainCamera)
      .Field("_item", &Level7Controller::_item)
      .Field("effect", &Level7Controller::effect)
      .Field("speed", &Level7Controller::speed)
      .Field("walk", &Level7Controller::walk)
      .Field("swimX", &Level7Controller::swimX)
      .Field("swimZ", &Level7Controller::swimZ)
      .Field("line", &Level7Controller::line);
  r.Register<Level7Camera>("Level7Camera")
      .Field("target", &Level7Camera::target)
      .Field("startCamera", &Level7Camera::startCamera)
      .Field("start2Camera", &Level7Camera::start2Camera)
      .Field("offset", &Level7Camera::offset);
  r.Register<Level7FallGirl>("Level7FallGirl")
      .Field("swimmingRingMode", &Level7FallGirl::swimmingRingMode)
      .Field("girlTran", &Level7FallGirl::girlTran)
      .Field("mode", &Level7FallGirl::mode)
      .Field("faceEffects", &Level7FallGirl::faceEffects)
      .Field("waterEffect", &Level7FallGirl::waterEffect)
      .Field("hud", &Level7FallGirl::hud)
      .Field("countdown", &Level7FallGirl::countdown)
      .Field("countdownText", &Level7FallGirl::countdownText)
      .Field("hudHeight", &Level7FallGirl::hudHeight)
      .Field("titleBand", &Level7FallGirl::titleBand)
      .Field("sideGap", &Level7FallGirl::sideGap)
      .Field("bobHeight", &Level7FallGirl::bobHeight)
      .Field("bobSpeed", &Level7FallGirl::bobSpeed);
  // The count given here is replaced in Level7Controller::Awake when this stage is the
  // controller's aroundStage.
  r.Register<AroundStage>("AroundStage")
      .Field("center", &AroundStage::center)
      .Field("perfab", &AroundStage::perfab)
      .Field("radis", &AroundStage::radis)
      .Field("count", &AroundStage::count);
  r.Register<RecourseTemplates>("RecourseTemplates")
      .Field("templates", &RecourseTemplates::templates);
  r.Register<Snake>("Snake")
      .Field("childObject", &Snake::childObject)
      .Field("count", &Snake::count)
      .Field("distance", &Snake::distance)
      .Field("followSpeed", &Snake::followSpeed)
      .Field("scaleDecrease", &Snake::scaleDecrease);
  // Takes its fields from Snake, so anything added to the Snake list above applies here too.
  r.Register<FollowMovement>("FollowMovement").Inherits<Snake>();
}
