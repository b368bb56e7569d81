/*
 * A clip's key event is routed by its function name and int to one of three stored callbacks,
 * which is emptied once it has run. Faces change by zeroing the weights, setting some at once and
 * leaving the rest to tweens that write through the same renderer reference. The IK callback
 * rewrites both hands' weights on each call, so clearing isIK or losing a target releases the
 * hands at the next call.
 */
#include "game/toolkit/character_events.h"

#include "engine/tween/tween.h"

void AnimatorEventSlots::RegistorEvent(Callback start, Callback mark, Callback exit) {
  startCallBack = std::move(start);
  markCallBack = std::move(mark);
  exitCallBack = std::move(exit);
}

void AnimatorEventSlots::OnAnimatorKeyEvent(int index) {
  Callback* slot = index == 0    ? &startCallBack
                   : index == 1  ? &markCallBack
                   : index == -1 ? &exitCallBack
                                 : nullptr;
  // An int such as 2 selects no slot and leaves all three as they were.
  if (!slot) return;
  // Run a copy: the callback may replace the slot while it runs.
  if (Callback f = *slot) f();
  *slot = nullptr;
}

void AnimatorEventSlots::OnAnimationEvent(const bd::AnimationEvent& e) {
  if (e.function == "OnAnimatorKeyEvent") OnAnimatorKeyEvent(e.intParameter);
}

void Level3GirlFace::Awake() {
  if (!skinnedMeshRenderer)
    skinnedMeshRenderer =
        bd::Ref<bd::SkinnedMeshRenderer>(object()->GetComponent<bd::SkinnedMeshRenderer>());
}

void Level3GirlFace::SetWeights(std::initializer_list<int> shapes, float weight) {
  if (bd::SkinnedMeshRenderer* r = skinnedMeshRenderer.get())
    for (int i : shapes) r->SetBlendShapeWeight(i, weight);
}

void Level3GirlFace::Tween(std::vector<int> shapes, float to, float duration, Callback done) {
  // The face component is the tween's target, so the setter may hold it raw.
  bd::TweenHandle t = bd::TweenEngine::Get().Value(*this, 0, to, duration, [this, shapes](float x) {
    // Looked up again at each tween step, so a renderer that goes away mid-tween ends the writes.
    if (bd::SkinnedMeshRenderer* r = skinnedMeshRenderer.get())
      for (int i : shapes) r->SetBlendShapeWeight(i, x);
  });
  if (done) t.OnComplete(std::move(done));
}

void Level3GirlFace::RestAllBlendShapeWeight() {
  // With the default count of 34 this zeroes shapes 0 to 33; shapes from `count` up keep their
  // weight.
  if (bd::SkinnedMeshRenderer* r = skinnedMeshRenderer.get())
    for (int i = 0; i < count; ++i) r->SetBlendShapeWeight(i, 0);
}

void Level3GirlFace::ShowAngle(float durtaion, Callback callBack) {
  RestAllBlendShapeWeight();
  // Shape 32 jumps to full weight instead of tweening. It has to follow the reset, which would
  // zero it again.
  SetWeights({32}, 100);
  Tween({10, 13, 25}, 100, durtaion, std::move(callBack));
}

void Level3GirlFace::ShowFear(float duration, Callback callBack) {
  RestAllBlendShapeWeight();
  SetWeights({32}, 100);
  Tween({8, 9, 14}, 100, duration, std::move(callBack));
}

void Level3GirlFace::ShowHate(float duration, Callback callBack) {
  RestAllBlendShapeWeight();
  // Shape 5 needs its own tween because one call has a single end value. It gets no callback, so
  // callBack runs once, from the tween below.
  Tween({5}, 50, duration, {});
  Tween({6, 8, 9, 13, 14, 20, 31, 32}, 100, duration, std::move(callBack));
}

void Level3GirlFace::ShowHapply(float duration, Callback callBack) {
  RestAllBlendShapeWeight();
  Tween({3, 11, 14, 21, 22}, 100, duration, std::move(callBack));
}

void IKBehaviourScript::Awake() {
  _animator = bd::Ref<bd::Animator>(object()->GetComponent<bd::Animator>());
}

void IKBehaviourScript::OnAnimatorIK(bd::Animator& animator) {
  using bd::AvatarIKGoal;
  // One missing target is enough to release both hands.
  const bool pinned = isIK && HandPointR && HandPointL;
  const float w = pinned ? 1.0f : 0.0f;
  for (AvatarIKGoal goal : {AvatarIKGoal::kRightHand, AvatarIKGoal::kLeftHand}) {
    // Written before the early return, so that zeros replace the weights of an earlier pinned
    // call.
    animator.SetIKPositionWeight(goal, w);
    animator.SetIKRotationWeight(goal, w);
  }
  if (!pinned) return;
  animator.SetIKPosition(AvatarIKGoal::kRightHand, HandPointR->position());
  animator.SetIKRotation(AvatarIKGoal::kRightHand, HandPointR->rotation());
  animator.SetIKPosition(AvatarIKGoal::kLeftHand, HandPointL->position());
  animator.SetIKRotation(AvatarIKGoal::kLeftHand, HandPointL->rotation());
}
