/*
 * Runs one sunbed: while she lies still a timer carries the girl from cool through tanning and
 * warning to burnt, and a turn by the player's man resets it. Update drives UpdateProgress only
 * while _isDown is set and _isOver is not. OnEnter passes the seat to the man, DoFlipUpFinsh then
 * lifts and spins her through chained tweens, and Land ends the turn by way of ChangeDir, which
 * swaps IsUp and restarts the cycle. Over stops the cycle for good, and Win or Fail then plays the
 * end reaction from the side she ended on.
 */
#include <algorithm>

#include "engine/platform/platform.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"
#include "game/core/level_end.h"
#include "game/levels/level06/level06_controller.h"
#include "game/toolkit/character_events.h"
#include "game/toolkit/follow_and_areas.h"
#include "game/ui/widgets.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

constexpr float kJumpTime = 0.2f;
constexpr float kSpinTime = 0.6f;  // a turn and a half, 0.2 s per half turn
constexpr float kLandTime = 0.5f;

}  // namespace

// Copies the set-up fields only. The timer, status, flags, fail callback and running tween are
// left out, so a clone starts its own cycle. A new set-up field must be added to this list, or
// clones will lose its value.
Level6LyingSeat::Level6LyingSeat(const Level6LyingSeat& o)
    : bd::Component(o),
      triggerEventArea(o.triggerEventArea),
      smookingEffect(o.smookingEffect),
      skin(o.skin),
      headTran(o.headTran),
      faceEffects(o.faceEffects),
      sleepEffect(o.sleepEffect),
      layingMode(o.layingMode),
      areaEffectTran(o.areaEffectTran),
      point1(o.point1),
      point2(o.point2),
      point3(o.point3),
      pointOver(o.pointOver),
      headSpine(o.headSpine),
      target(o.target),
      girlMode(o.girlMode),
      animator(o.animator),
      jumpHeight(o.jumpHeight),
      upHeight(o.upHeight),
      downHeight(o.downHeight),
      reactionFallback(o.reactionFallback) {}

void Level6LyingSeat::Awake() {
  // References already filled in are kept; the search through the children is only a fallback.
  if (!triggerEventArea)
    triggerEventArea = object()->GetComponentInChildren<TriggerEventArea>(true);
  if (bd::Object* bed = layingMode.get())
    _layingAnimator = bed->GetComponentInChildren<bd::Animator>(true);
  _isOver = false;
  // The phases must follow one another; other values would divide by nothing or never burn.
  if (!(point1 >= 0 && point2 > 0 && point3 > point2 && pointOver > point3)) {
    // The test is written as a negated "all hold", so a NaN in any phase also lands here, because
    // comparisons with NaN are false. All four values are replaced together to keep them
    // consistent with one another.
    bd::Log("Level6LyingSeat " + object()->name() +
            ": phases need 0 <= point1, 0 < point2 < point3 < pointOver; using 2, 2, 3, 4");
    point1 = 2;
    point2 = 2;
    point3 = 3;
    pointOver = 4;
  }
}

void Level6LyingSeat::Start() {
  if (TriggerEventArea* area = triggerEventArea.get()) {
    // The handler reaches the seat through a Ref and does nothing once that yields null.
    bd::Ref<Level6LyingSeat> self(this);
    area->enterEvent.Add([self](bd::Collider& other) {
      if (Level6LyingSeat* s = self.get()) s->OnEnter(other);
    });
  }
  IsUp = true;
}

void Level6LyingSeat::Update() {
  if (!GameState::IsStateStart()) return;
  // During a turn _isDown is false, so the timer stands still until she has landed.
  if (_isDown && !_isOver) UpdateProgress();
  // The effects above her head stay upright whatever her pose.
  if (bd::Transform* head = headTran.get()) {
    if (bd::Transform* parent = head->parent()) {
      head->SetPosition(parent->position() + bd::Vec3(0, 0.4f, 0));
      head->SetRotation(bd::Quat(1, 0, 0, 0));
    }
  }
}

// ---- The cycle --------------------------------------------------------------------------------

void Level6LyingSeat::Play(std::function<void(Level6LyingSeat*)> fail) {
  // A start delay that ends after the level has ended finds the bed stopped for good.
  if (_isOver) return;
  // The callback is kept until Over clears it, so it serves later cycles as well. Setting _isDown
  // is what lets Update start counting.
  failAction = std::move(fail);
  _isDown = true;
}

void Level6LyingSeat::Over() {
  // _isDown alone would not be enough: a girl still in the air would set it again on landing. Land
  // checks _isOver for that reason.
  _isDown = false;
  failAction = nullptr;
  _isOver = true;
  if (TipsEmojiUi* tip = tipsEmojiUi.get()) tip->Close();
}

// Tans the side that faces up at the moment, with 0 as untanned. The value is also stored in
// curValue, the starting point for the fade in BackColorSkin.
void Level6LyingSeat::SetTan(float value) {
  if (Level6Girl* g = skin.get()) {
    g->UpdateAllColor(IsUp, value);
    g->curValue = value;
  }
}

// Switches the smoke to another stage. The skin colour itself is changed by SetTan.
void Level6LyingSeat::NextSkin(int index) {
  if (Level6SmookingEffect* fx = smookingEffect.get()) fx->NextEffect(index);
}

void Level6LyingSeat::UpdateProgress() {
  // The timer restarts when status 0 ends but not between the later states, so point2, point3 and
  // pointOver are all measured from that one restart. With 2, 2, 3, 4 she is cool for 2 s, the
  // warning comes 2 s later, burning at 3 s and burnt at 4 s, which is 6 s after landing.
  timer += engine()->clock().deltaTime();
  Level6SmookingEffect* fx = smookingEffect.get();
  const auto smoke = [fx](float p) {
    if (fx) fx->PlayEffet(p);
  };
  switch (status) {
    case 0:
      // ChangeDir does not close the tip, so a warning left open from before a turn is taken down
      // here.
      if (TipsEmojiUi* tip = tipsEmojiUi.get()) tip->Close();
      if (timer >= point1) {
        status = 1;
        timer = 0;
        NextSkin(0);
        SetTan(0);
        smoke(0);
        ShowFaceEffect(1);
      }
      break;
    case 1:
      // Tan is measured against point3, not point2, so it rises evenly across states 1 and 2. With
      // 2 and 3 it is about 0.67 when the warning shows and 1 when burning starts.
      SetTan(timer / point3);
      smoke(timer / point2);
      if (timer >= point2) {
        if (TipsEmojiUi* tip = tipsEmojiUi.get()) tip->Show();
        // The timer is deliberately not cleared here, because the next state subtracts point2 from
        // it.
        status = 2;
        NextSkin(1);
        smoke(0);
        ShowFaceEffect(2);
        bd::Log("Level 6: sunbed " + object()->name() + " warning");
      }
      break;
    case 2:
      SetTan(timer / point3);
      // Smoke restarts from 0 for each stage. With point2 = 2 and point3 = 3, a timer of 2.5 gives
      // 0.5.
      smoke((timer - point2) / (point3 - point2));
      if (timer >= point3) {
        status = 3;
        NextSkin(2);
        ShowFaceEffect(3);
        VibratorManager::Trigger(3);
        bd::Log("Level 6: sunbed " + object()->name() + " burning");
      }
      break;
    case 3:
      // Tan is no longer updated, so the skin keeps its last value from state 2 while the smoke
      // alone grows.
      smoke((timer - point3) / (pointOver - point3));
      if (timer >= pointOver) {
        // The state changes before the callback runs. State 4 falls through to the default branch,
        // so one cycle reports a failure once.
        status = 4;
        bd::Log("Level 6: sunbed " + object()->name() + " burnt");
        if (failAction) failAction(this);
      }
      break;
    default:
      break;
  }
}

// ---- The flip ---------------------------------------------------------------------------------

void Level6LyingSeat::OnEnter(bd::Collider& other) {
  if (_isOver || _isFlipping || !other.object()->CompareTag("Player")) return;
  ControllerMan* man = other.object()->GetComponentInParent<ControllerMan>();
  // A man already busy with a bed finishes that one first.
  if (!man || man->IsBusy()) return;
  // Only the hand-over happens here. The girl leaves the bed when DoFlipUpFinsh is called, and the
  // cycle keeps running until then.
  controllerMan = man;
  VibratorManager::Trigger(1);
  bd::Log("Level 6: turning over " + object()->name());
  man->FlipTarget(this);
  EnterEffect();
}

void Level6LyingSeat::EnterEffect() {
  bd::Transform* t = areaEffectTran.get();
  if (!t) return;
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  // Any earlier pulse is stopped and the scale reset, so quick repeated entries do not start from
  // a half-grown area. The pulse takes 0.4 s up to 1.5 and 0.3 s back to 1.
  tweens.Kill(*t);
  t->SetLocalScale({1, 1, 1});
  bd::Ref<bd::Transform> ref(t);
  tweens.Scale(*t, bd::Vec3(1.5f), 0.4f).SetEase(bd::Ease::kOutBounce).OnComplete([ref] {
    if (bd::Transform* a = ref.get()) bd::TweenEngine::Get().Scale(*a, bd::Vec3(1), 0.3f);
  });
}

void Level6LyingSeat::PlayLayingMode() {
  if (bd::Animator* a = _layingAnimator.get()) a->Play("Shake", -1, 0);
}

// Starts the turn: 0.2 s up, 0.6 s of spin and 0.5 s down, 1.3 s in all. Each step is started from
// the completion of the one before and looks the seat and the model up again, giving up quietly if
// either is gone. IsUp keeps the old side throughout and changes only in Land.
void Level6LyingSeat::DoFlipUpFinsh() {
  bd::Transform* g = girlMode.get();
  if (_isFlipping || !g) return;
  // After the level has ended a late mark event lifts nobody.
  if (_isOver) {
    bd::Log("Level 6: " + object()->name() + " stays where she lies; the beds have stopped");
    return;
  }
  // The cycle is paused before the first tween starts, and _isFlipping makes OnEnter and a second
  // call here return early.
  _isDown = false;
  _isFlipping = true;
  bd::Ref<Level6LyingSeat> self(this);
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  tweens.Kill(*g);
  _flipTween =
      tweens.LocalMoveY(*g, jumpHeight, kJumpTime).SetEase(bd::Ease::kOutQuad).OnComplete([self] {
        Level6LyingSeat* s = self.get();
        bd::Transform* gm = s ? s->girlMode.get() : nullptr;
        if (!gm) return;
        // A turn and a half about her long axis, from the side she lies on.
        const float from = s->IsUp ? 0.0f : 180.0f;
        // Both runs cover 540 degrees and end on the opposite side: 0 to 540 is the same pose as
        // 180, and 180 to -360 is the same as 0. These match the angles LandNow sets directly.
        const float to = s->IsUp ? 540.0f : -360.0f;
        bd::Ref<bd::Transform> gref(gm);
        s->_flipTween =
            bd::TweenEngine::Get()
                .Value(*gm, from, to, kSpinTime,
                       [gref](float z) {
                         if (bd::Transform* t = gref.get()) t->SetLocalEulerAngles({0, 0, z});
                       })
                .SetEase(bd::Ease::kLinear)
                .OnComplete([self] {
                  Level6LyingSeat* s2 = self.get();
                  bd::Transform* g2 = s2 ? s2->girlMode.get() : nullptr;
                  if (!g2) return;
                  if (bd::Animator* a = s2->animator.get()) {
                    // The animator is told the new side now, ahead of IsUp, so the falling clip
                    // already suits the side she will land on.
                    a->SetBool("IsUp", !s2->IsUp);
                    a->Play("FallingDown", -1, 0);
                  }
                  s2->_flipTween =
                      bd::TweenEngine::Get()
                          .LocalMoveY(*g2, s2->IsUp ? s2->upHeight : s2->downHeight, kLandTime)
                          .OnComplete([self] {
                            if (Level6LyingSeat* s3 = self.get()) s3->Land();
                          });
                });
      });
}

void Level6LyingSeat::Land() {
  // Makes landing happen once per turn, whether the last tween or LandNow gets here first.
  if (!_isFlipping) return;
  _isFlipping = false;
  if (!_isOver) _isDown = true;
  ChangeDir();
  VibratorManager::Trigger(1);
}

// Finishes a turn in one step: stops the tweens bound to girlMode, sets the final angle and clip,
// then goes through the same Land as a normal turn. It does nothing when she is not in the air.
void Level6LyingSeat::LandNow() {
  if (!_isFlipping) return;
  // A girl still in the air lands at once, so an end reaction starts from her new side.
  if (bd::Transform* g = girlMode.get()) {
    bd::TweenEngine::Get().Kill(*g);
    g->SetLocalEulerAngles({0, 0, IsUp ? 180.0f : 0.0f});
    const bd::Vec3 p = g->localPosition();
    g->SetLocalPosition({p.x, IsUp ? downHeight : upHeight, p.z});
  }
  if (bd::Animator* a = animator.get()) {
    a->SetBool("IsUp", !IsUp);
    a->Play(IsUp ? "lyingFront" : "lyingUp", -1, 0);
  }
  // This comes last because everything above reads IsUp as the side she left, and Land toggles it.
  Land();
}

void Level6LyingSeat::ChangeDir() {
  timer = 0;
  // The skin is given the side she has just left, so this must run before IsUp is toggled.
  if (Level6Girl* g = skin.get()) g->BackColorSkin(IsUp);
  IsUp = !IsUp;
  if (Level6SmookingEffect* fx = smookingEffect.get()) fx->Hide();
  status = 0;
  ShowFaceEffect(0);
}

// ---- Face effects and end reactions -----------------------------------------------------------

void Level6LyingSeat::HideAllFaceEffect() {
  for (const auto& fx : faceEffects)
    if (bd::Object* o = fx.get()) o->SetActive(false);
}

void Level6LyingSeat::ShowFaceEffect(int index) {
  // An index past the end shows the last effect: with three entries, 3 becomes 2. The current
  // effect is switched off first, so asking for it again restarts it.
  if (faceEffects.empty()) return;
  if (bd::Object* cur = curfaceEffect.get()) cur->SetActive(false);
  index = std::clamp(index, 0, static_cast<int>(faceEffects.size()) - 1);
  bd::Object* next = faceEffects[static_cast<size_t>(index)].get();
  curfaceEffect = next;
  if (next) next->SetActive(true);
}

void Level6LyingSeat::AttachHeadMarker() {
  bd::Transform* head = headTran.get();
  bd::Transform* bone = headSpine.get();
  if (!head || !bone || !head->parent()) return;
  // The marker's parent is moved, not the marker, because Update places the marker relative to
  // that parent.
  head->parent()->SetParent(bone, true);
  head->SetLocalPosition({0, 0, 0});
}

void Level6LyingSeat::OnReactionEvent(Callback step) {
  // The step is wrapped before the animator is looked up, so the timed fallback still applies when
  // there is no animator or no GirlAnimatorEvent.
  auto once = OnceOrAfter(*this, reactionFallback, std::move(step));
  bd::Animator* a = animator.get();
  GirlAnimatorEvent* ev = a ? a->object()->GetComponent<GirlAnimatorEvent>() : nullptr;
  if (ev) ev->RegistorEvent(once, {}, {});
}

void Level6LyingSeat::Win(Callback callBack) {
  // Landing comes first because it goes through ChangeDir, which sets status to 0 and shows face
  // effect 0. The lines below would be undone if they ran earlier.
  LandNow();
  // No case matches -1, so the cycle stays idle even if landing has set _isDown again.
  status = -1;
  HideAllFaceEffect();
  if (Level6SmookingEffect* fx = smookingEffect.get()) fx->Hide();
  if (bd::Object* z = sleepEffect.get()) z->SetActive(false);
  // A girl lying face down has no reaction clip here, so the callback runs before Win returns.
  // Otherwise it waits for the reaction event, and callers must cope with both timings.
  if (!IsUp) {
    ShowFaceEffect(0);
    if (callBack) callBack();
    return;
  }
  AttachHeadMarker();
  bd::Animator* a = animator.get();
  if (a) {
    a->SetBool("IsWin", true);
    a->CrossFadeInFixedTime("lyingUp2", 0.2f);
    if (auto* face = a->object()->GetComponentInChildren<Level3GirlFace>()) face->ShowHapply(0.5f);
  }
  if (bd::Transform* g = girlMode.get()) bd::TweenEngine::Get().LocalMoveY(*g, upHeight, 0.5f);
  bd::Ref<Level6LyingSeat> self(this);
  OnReactionEvent([self, callBack] {
    if (Level6LyingSeat* s = self.get()) s->ShowFaceEffect(0);
    if (callBack) callBack();
  });
}

// Follows the same path as Win with the angry face and effect 2. A girl who is face down shows no
// face effect at all, and the callback runs at once.
void Level6LyingSeat::Fail(Callback callBack) {
  bd::Log("失败");
  LandNow();
  HideAllFaceEffect();
  if (Level6SmookingEffect* fx = smookingEffect.get()) fx->Hide();
  if (bd::Object* z = sleepEffect.get()) z->SetActive(false);
  if (!IsUp) {
    if (callBack) callBack();
    return;
  }
  AttachHeadMarker();
  bd::Animator* a = animator.get();
  if (a) {
    a->CrossFadeInFixedTime("lyingUp2", 0.2f);
    a->SetBool("IsWin", false);
    if (auto* face = a->object()->GetComponentInChildren<Level3GirlFace>()) face->ShowAngle(0.5f);
  }
  if (bd::Transform* g = girlMode.get()) bd::TweenEngine::Get().LocalMoveY(*g, upHeight, 0.5f);
  bd::Ref<Level6LyingSeat> self(this);
  // NOTE: the sulk waits for the clip's start event, or at most reactionFallback seconds.
  OnReactionEvent([self, callBack] {
    if (Level6LyingSeat* s = self.get()) s->ShowFaceEffect(2);
    if (callBack) callBack();
  });
}
