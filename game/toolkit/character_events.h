// Components on the animated characters of the levels: one-shot callbacks fired by the key
// events of animation clips (AnimatorEvent, GirlAnimatorEvent), blend-shape face expressions
// (Level3GirlFace) and both hands pinned to two targets through inverse kinematics
// (IKBehaviourScript).
//
// Key events reach a receiver when the clip calls "OnAnimatorKeyEvent" with an int parameter:
// 0 is the start slot, 1 the mark slot, -1 the exit slot. A slot empties as it fires, so each
// registration fires at most once. Face weights run 0 … 100.
// Depends on engine/anim (key events, IK), engine/render (blend shapes) and engine/tween.
#pragma once

#include <functional>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/render/render.h"

// The three callback slots both event receivers share.
class AnimatorEventSlots : public bd::Component {
 public:
  using Callback = std::function<void()>;

  Callback startCallBack;
  Callback markCallBack;
  Callback exitCallBack;

  AnimatorEventSlots() = default;
  // A clone starts with empty slots: callbacks belong to whoever registered them.
  AnimatorEventSlots(const AnimatorEventSlots& o) : bd::Component(o) {}

  // Replaces all three slots (an empty argument empties its slot).
  void RegistorEvent(Callback start = {}, Callback mark = {}, Callback exit = {});
  // Calls the slot `index` selects, if set, then empties it; other indices do nothing. A callback
  // that registers a new one for its own slot loses it to the emptying.
  void OnAnimatorKeyEvent(int index);

  void OnAnimationEvent(const bd::AnimationEvent& e) override;
};

class AnimatorEvent : public AnimatorEventSlots {
 public:
  void RegistorStarEvent(Callback start) { startCallBack = std::move(start); }
  void RegistorMarkEvent(Callback mark) { markCallBack = std::move(mark); }
  void RegistorExitEvent(Callback exit) { exitCallBack = std::move(exit); }
};

class GirlAnimatorEvent : public AnimatorEventSlots {};

// Four expressions on a face mesh of at least 34 blend shapes. Every Show… first zeroes every
// shape, then tweens its shapes from 0 with the tween engine's default ease and calls back when
// done. A later expression does not stop an earlier one's tweens: they write until they end.
class Level3GirlFace : public bd::Component {
 public:
  using Callback = std::function<void()>;

  bd::Ref<bd::SkinnedMeshRenderer> skinnedMeshRenderer;  // empty: the one on this object
  int count = 34;                                        // shapes zeroed by RestAllBlendShapeWeight

  void Awake() override;

  void ShowAngle(float durtaion, Callback callBack = {});
  void ShowFear(float duration, Callback callBack = {});
  void ShowHate(float duration, Callback callBack = {});
  void ShowHapply(float duration, Callback callBack = {});
  void RestAllBlendShapeWeight();

 private:
  void SetWeights(std::initializer_list<int> shapes, float weight);
  // Tweens x from 0 to `to` on `shapes`; `done` runs when it completes.
  void Tween(std::vector<int> shapes, float to, float duration, Callback done);
};

// Pins the right hand to HandPointR and the left hand to HandPointL while isIK holds; releases
// both hands (all weights 0) otherwise.
class IKBehaviourScript : public bd::Component, public bd::AnimatorIKReceiver {
 public:
  bd::Ref<bd::Transform> HandPointR;
  bd::Ref<bd::Transform> HandPointL;
  bool isIK = false;

  void Awake() override;
  void OnAnimatorIK(bd::Animator& animator) override;

 private:
  bd::Ref<bd::Animator> _animator;
};
