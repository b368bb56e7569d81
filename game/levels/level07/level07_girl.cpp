/*
 * Takes a girl from an empty model slot through her countdown to being lost or carried off, and
 * also builds the stage's turning ring of points and a lookup of templates by name. The countdown
 * runs while _isDie and _isSave are both false, which PlayGame sets up and a timeout or PickUp
 * ends. Movement is shared out: the chain and the flight move her own transform, sinking and
 * rising move girlTran, and LateUpdate bobs mode. Before a tween moves her own transform
 * followTarget must be empty, or LateUpdate keeps pulling her back to the link.
 */
#include "game/levels/level07/level07_girl.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anim.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/core/game_state.h"
#include "game/toolkit/character_events.h"
#include "game/toolkit/tobrin_toolkit.h"
#include "game/ui/widgets.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Utils::PathUitils;

namespace {
constexpr bd::Color kCountdownCalm{0.13f, 0.42f, 0.62f, 1};
constexpr bd::Color kCountdownUrgent{0.92f, 0.2f, 0.22f, 1};
// Compared with the rounded-up second on the label, so the urgent look starts when 10 appears,
// with between 9 and 10 seconds really left.
constexpr float kUrgentSeconds = 10;
}  // namespace

// ---- Level7FallGirl ---------------------------------------------------------------------------

void Level7FallGirl::CreateMode(const bd::Object& perfab) {
  bd::Transform* parent = mode.get();
  if (!parent) return;
  bd::Object* clone = engine()->scene().Instantiate(perfab, parent->object());
  clone->SetActive(true);
  clone->transform().SetLocalPosition({0, 0, 0});
  clone->transform().SetRotation(parent->rotation());
  _animator = clone->GetComponentInChildren<bd::Animator>(true);
  if (bd::Animator* a = _animator.get()) {
    level3GirlFace = a->object()->GetComponentInChildren<Level3GirlFace>(true);
    // Afloat and frightened: she treads water until someone comes.
    a->Play("Treading Water");
  }
  if (Level3GirlFace* face = level3GirlFace.get()) face->ShowFear(0.5f);
  // Holds Update off, so no time is lost before PlayGame clears the flag.
  _isDie = true;
  _isSave = false;
}

// Has to run before PlayGame, because it hides the countdown panel that PlayGame shows. The ring
// is shrunk to nothing here so that the pick-up can grow it to full size.
void Level7FallGirl::Start() {
  if (bd::Transform* ring = swimmingRingMode.get()) ring->SetLocalScale({0, 0, 0});
  HideAllEffect();
  ShowEffect(0, true);
  if (bd::Object* c = countdown.get()) c->SetActive(false);
  // Each girl bobs out of step with the others.
  _bobPhase = transform().position().x * 1.7f + transform().position().z * 0.9f;
}

void Level7FallGirl::PlayGame(float liveTime, Callback dieAction) {
  _isDie = false;
  _isSave = false;
  _dieTime = liveTime;
  _dieAction = std::move(dieAction);
  if (TipsEmojiUi* tip = tipsEmojiUi.get()) tip->Show();
  if (bd::Object* c = countdown.get()) c->SetActive(true);
}

void Level7FallGirl::Update() {
  // Time stands still while the game state is not started; it is not caught up afterwards.
  if (!GameState::IsStateStart() || _isDie || _isSave) return;
  _dieTime -= engine()->clock().deltaTime();
  if (bd::Text* text = countdownText.get()) {
    // Rounding up keeps 0 off the label until the time is really gone: 0.2 s left still shows 1.
    // The lower bound matters after a very long frame, where -1.4 would otherwise show as -1.
    const int seconds = std::max(0, static_cast<int>(std::ceil(_dieTime)));
    // Text, colour and punch change once per shown second, not once per frame. The initial -1
    // matches no shown value, so the first pass writes the label.
    if (seconds != _shownSeconds) {
      _shownSeconds = seconds;
      text->SetText(std::to_string(seconds));
      text->color = seconds <= kUrgentSeconds ? kCountdownUrgent : kCountdownCalm;
      if (seconds <= kUrgentSeconds && countdown)
        bd::TweenEngine::Get().PunchScale(countdown->transform(), bd::Vec3(0.25f), 0.3f);
    }
  }
  if (_dieTime <= 0) {
    // Set before Die, whose first act is the callback, so that a callback asking IsDie already
    // counts her as lost. It also keeps Die from running again next frame.
    _isDie = true;
    Die();
  }
}

void Level7FallGirl::Die() {
  if (_dieAction) _dieAction();
  if (TipsEmojiUi* tip = tipsEmojiUi.get()) tip->object()->SetActive(false);
  if (bd::Object* c = countdown.get()) c->SetActive(false);
  HideAllEffect();
  ShowEffect(2, true);
  object()->SetTag("People");
  bd::Transform* body = girlTran.get();
  if (!body) return;
  // The sinking outlasts this call by 1.2 s, so its end step holds references and checks each one
  // again before hiding her object and her label.
  bd::Ref<bd::Object> self(object());
  bd::Ref<bd::RectTransform> label = hud;
  bd::TweenEngine::Get().LocalMoveY(*body, -3, 1.2f).OnComplete([self, label] {
    if (bd::Object* o = self.get()) o->SetActive(false);
    if (bd::RectTransform* l = label.get()) l->object()->SetActive(false);
  });
}

void Level7FallGirl::PickUp(bd::Transform* followTran) {
  followTarget = followTran;
  // Stops the countdown for good, so a girl in the chain can no longer be lost.
  _isSave = true;
  if (TipsEmojiUi* tip = tipsEmojiUi.get()) tip->object()->SetActive(false);
  if (bd::Object* c = countdown.get()) c->SetActive(false);
  ShowSwimmingRingMode(0.4f, nullptr);
  ShowEffect(0, false);
  ShowEffect(1, true);
  bd::Transform* body = girlTran.get();
  if (!body) return;
  // The happy face waits until she has settled 1.3 below her resting height. The pick-up effect
  // goes 0.5 s after that, about 1.1 s after the pick-up. The timer is bound to this girl.
  bd::TweenEngine::Get()
      .LocalMoveY(*body, -1.3f, 0.6f)
      .SetEase(bd::Ease::kInBounce)
      .OnComplete([this] {
        CrossFade("Treading Water", 0.2f);
        if (Level3GirlFace* face = level3GirlFace.get()) face->ShowHapply(0.5f);
        bd::TimerScheduler::Get().Once(*this, 0.5f, [this] { ShowEffect(1, false); });
      });
}

void Level7FallGirl::RecycleGirl(bd::Vec3 target, float durtaion, Callback callBack) {
  // The path starts from where she is now, so she leaves the chain without a jump.
  std::vector<bd::Vec3> path = PathUitils::GetPath(transform().position(), target, 5, 10);
  followTarget.reset();
  if (bd::Transform* body = girlTran.get()) bd::TweenEngine::Get().LocalMoveY(*body, 0, 0.5f);
  // Besides removing the splash this stops the bobbing, since LateUpdate takes a hidden water
  // effect to mean she is out of the water.
  if (bd::Object* w = waterEffect.get()) w->SetActive(false);
  bd::PathOptions o;
  o.type = bd::PathType::kLinear;
  o.resolution = 10;
  bd::TweenEngine::Get()
      .Path(transform(), std::move(path), durtaion, o)
      .OnComplete([this, callBack = std::move(callBack)] {
        // The callback comes before the switch to Idle, so an animation it starts on her is
        // followed at once by the Idle cross-fade. MoveToTargetWin uses the opposite order.
        if (callBack) callBack();
        if (bd::Transform* ring = swimmingRingMode.get()) ring->object()->SetActive(false);
        CrossFade("Idle", 0.1f);
      });
}

void Level7FallGirl::MoveToTargetWin(bd::Vec3 target, float duration, Callback callBack) {
  if (bd::Animator* a = _animator.get()) a->Play("Walking");
  // The height difference is dropped so that she stays upright while walking. A target straight
  // above, below or on her gives no direction, and she then keeps her present facing.
  const bd::Vec3 way = bd::math::ProjectOnPlane(target - transform().position(), bd::math::kUp);
  if (glm::length(way) > 0.01f) transform().SetRotation(bd::math::LookRotation(way));
  bd::TweenEngine::Get()
      .Move(transform(), target, duration)
      .OnComplete([this, callBack = std::move(callBack)] {
        // Idle is requested first, so the callback can start another animation, such as Dance, and
        // have it last.
        CrossFade("Idle", 0.2f);
        if (callBack) callBack();
      });
}

void Level7FallGirl::Dance() {
  CrossFade("Dancing", 0.1f);
}

// Only frees her from the link and lifts her body back to height 0; ring and splash stay as they
// are, which is what LeaveChain adds.
void Level7FallGirl::Exit() {
  followTarget.reset();
  if (bd::Transform* body = girlTran.get()) bd::TweenEngine::Get().LocalMoveY(*body, 0, 0.5f);
}

void Level7FallGirl::LeaveChain() {
  Exit();
  if (bd::Object* w = waterEffect.get()) w->SetActive(false);
  if (bd::Transform* ring = swimmingRingMode.get()) ring->object()->SetActive(false);
}

void Level7FallGirl::ShowEffect(int index, bool isShow) {
  // With no effects the upper bound below would be -1, which std::clamp does not allow. Otherwise
  // an index past the end means the last effect: with two effects, index 2 shows number 1.
  if (faceEffects.empty()) return;
  const int i = std::clamp(index, 0, static_cast<int>(faceEffects.size()) - 1);
  if (bd::Object* fx = faceEffects[i].get()) fx->SetActive(isShow);
}

void Level7FallGirl::HideAllEffect() {
  for (auto& fx : faceEffects)
    if (bd::Object* o = fx.get()) o->SetActive(false);
}

void Level7FallGirl::ShowSwimmingRingMode(float duration, Callback callBack) {
  bd::Transform* ring = swimmingRingMode.get();
  if (!ring) return;
  auto tween =
      bd::TweenEngine::Get().Scale(*ring, bd::Vec3(1), duration).SetEase(bd::Ease::kInBounce);
  if (callBack) tween.OnComplete(std::move(callBack));
}

void Level7FallGirl::CrossFade(const char* state, float seconds) {
  if (bd::Animator* a = _animator.get()) a->CrossFadeInFixedTime(state, seconds);
}

void Level7FallGirl::LateUpdate() {
  // Each frame leaves 0.6 of the gap, so a gap of 1 shrinks to 0.6, then 0.36, then about 0.22.
  // The rotation is copied whole.
  if (bd::Transform* link = followTarget.get()) {
    // A fixed share of the gap each frame, so the chain stays springy at any speed.
    transform().SetPosition(bd::math::Lerp(transform().position(), link->position(), 0.4f));
    transform().SetRotation(link->rotation());
  }
  if (bd::Transform* m = mode.get()) {
    // A girl without a water effect counts as afloat. At the default speed of 2.2 radians per
    // second one bob takes about 2.9 s.
    const bool afloat = !waterEffect || waterEffect->activeSelf();
    const float t = static_cast<float>(engine()->clock().time());
    m->SetLocalPosition({0, afloat ? bobHeight * std::sin(t * bobSpeed + _bobPhase) : 0, 0});
  }
  PlaceHud();
}

// The label over her head sits where the main camera sees that point, or beside her when over
// her head it would reach the title band at the top of the screen.
void Level7FallGirl::PlaceHud() {
  bd::RectTransform* label = hud.get();
  const bd::Camera* cam = bd::Camera::main();
  if (!label || !cam) return;
  const bd::Transform* body = girlTran ? girlTran.get() : &transform();
  const bd::Vec3 head = cam->WorldToScreenPoint(body->position() + bd::Vec3(0, hudHeight, 0));
  auto* parent = dynamic_cast<bd::RectTransform*>(label->transform().parent());
  // A point behind the camera has no useful screen place, so the label stays where it was.
  if (!parent || head.z <= 0) return;
  const bd::Canvas* canvas = label->canvas();
  const float scale = canvas ? canvas->scaleFactor() : 1.0f;
  // Screen y grows upwards, and the division turns pixels into canvas units. With a screen 1920
  // high and the point at 1500, scale 1 gives 420, clear of a band of 275, but scale 2 gives 210,
  // inside it.
  const float fromTop = (cam->screenSize().y - head.y) / scale;
  // A little slack before moving back, so her bobbing never flips it every frame.
  _hudAside = _hudAside ? fromTop < titleBand + 20 : fromTop < titleBand;
  bd::Vec2 screen{head.x, head.y};
  if (_hudAside) {
    // The label's reach left and right of its point, from its parts.
    float left = 0, right = 0;
    for (const auto& child : label->object()->children())
      if (auto* r = dynamic_cast<const bd::RectTransform*>(&child->transform())) {
        // A part 100 wide centred at x 30 reaches 20 to the left and 80 to the right of the
        // label's point.
        left = std::max(left, r->sizeDelta().x * 0.5f - r->anchoredPosition().x);
        right = std::max(right, r->sizeDelta().x * 0.5f + r->anchoredPosition().x);
      }
    const bd::Vec3 waist = cam->WorldToScreenPoint(body->position());
    const float width = cam->screenSize().x / scale;
    const float x = waist.x / scale;
    const float margin = 8;
    // For x 300, a gap of 35 and a reach of 60 each way, the point goes to 205 on the left, with
    // the label's near edge at 265, or to 395 on the right, with it at 335.
    const float toLeft = x - sideGap - right;  // the label's point when left of her
    const float toRight = x + sideGap + left;
    const bool leftFits = toLeft - left >= margin;
    // If neither side fits, the outer one is still taken: left for x 300 on a canvas 1080 wide,
    // right for x 800.
    const bool rightFits = toRight + right <= width - margin;
    // The outer side when it fits, else the inner one.
    const bool goLeft = x < width * 0.5f ? leftFits || !rightFits : !(rightFits || !leftFits);
    screen = {(goLeft ? toLeft : toRight) * scale, waist.y};
  }
  const bd::Camera* projector =
      canvas && canvas->rootCanvas()->renderMode != bd::RenderMode::kScreenOverlay
          ? canvas->rootCanvas()->worldCamera.get()
          : nullptr;
  bd::Vec3 world;
  if (bd::rectutil::ScreenPointToWorldPointInRectangle(*parent, screen, projector, world))
    label->SetPosition(world);
}

// ---- AroundStage ------------------------------------------------------------------------------

void AroundStage::Start() {
  CreateRoundPoint(count);
  _isPlay = true;
}

void AroundStage::CreateRoundPoint(int n) {
  bd::Transform* c = center.get();
  bd::Object* proto = perfab.get();
  if (!c || !proto || n <= 0) return;
  // Points from an earlier call stay as they are; both loops below touch just the new ones.
  const size_t first = points.size();
  for (int i = 0; i < n; ++i) {
    bd::Object* p = engine()->scene().Instantiate(*proto, object());
    p->SetActive(true);
    points.emplace_back(&p->transform());
  }
  // Turning the centre a step before each point lays them out round the circle; after the last
  // step the centre is back where it began.
  for (size_t i = first; i < points.size(); ++i) {
    c->Rotate({0, 360.0f / static_cast<float>(n), 0}, bd::Space::kSelf);
    if (bd::Transform* p = points[i].get())
      p->SetLocalPosition(c->localPosition() + c->forward() * radis);
  }
  // Done only after all are placed, since a point already under the centre would be carried round
  // by the remaining steps.
  for (size_t i = first; i < points.size(); ++i)
    if (bd::Transform* p = points[i].get()) p->SetParent(c, true);
}

void AroundStage::Update() {
  if (!_isPlay) return;
  // Five degrees per second, so a full turn takes 72 s and carries the points with it.
  if (bd::Transform* c = center.get())
    c->Rotate({0, engine()->clock().deltaTime() * 5, 0}, bd::Space::kSelf);
}

bd::Vec3 AroundStage::GetCenterPos() const {
  return center ? center->position() : transform().position();
}

bd::Quat AroundStage::LookAtCenter(bd::Vec3 pos) const {
  return bd::math::LookRotation(GetCenterPos() - pos, bd::math::kUp);
}

// ---- RecourseTemplates ------------------------------------------------------------------------

void RecourseTemplates::Awake() {
  // The lookup is filled only here, so a template added or renamed later is not found under its
  // new name.
  _dic.clear();
  for (auto& t : templates) {
    bd::Object* o = t.get();
    if (!o) continue;
    if (!_dic.emplace(o->name(), t).second)
      bd::Log("RecourseTemplates: two templates are named \"" + o->name() +
              "\"; the first one is kept");
  }
}

bd::Object* RecourseTemplates::GetTargetByName(const std::string& name) const {
  auto it = _dic.find(name);
  return it == _dic.end() ? nullptr : it->second.get();
}
