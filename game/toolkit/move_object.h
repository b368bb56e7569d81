// The base behaviour of every item the game flies from one place to another (burger slices,
// drinks, litter, towels): a straight move, a scale change, an instant placement and an arc move,
// each on the tween engine in the item's local space.
//
// Every move straightens the item (local rotation back to none) on the way, cancels the previous
// move of its kind without that move's arrival, and on arrival calls the caller's completion and
// then, when asked, gives a light haptic pulse. Position and scale tweens are independent, so an
// item may shrink while it flies. Derived items override a move to add their own arrival
// behaviour and then call the base move.
// Depends on engine/tween, game/toolkit/tobrin_toolkit.h (the arc) and game/audio (the pulse).
#pragma once

#include <functional>

#include "engine/engine.h"
#include "engine/tween/tween.h"

class MoveObject : public bd::Component {
 public:
  using Callback = std::function<void()>;

  bd::Vec3 targetPos{0, 0, 0};  // the last move's target, in the parent's space

  MoveObject() = default;
  // A clone starts still: tweens belong to the original's transform.
  MoveObject(const MoveObject& o) : bd::Component(o), targetPos(o.targetPos) {}

  // To world position `pos` over `duration` seconds with the tween engine's default ease.
  virtual void UpdatePos(bool vibrate, bd::Vec3 pos, float duration, Callback onComplete = {});
  // To local scale `targetScale` over `duration` seconds; leaves a running move alone.
  virtual void UpdateScale(bool vibrate, bd::Vec3 targetScale, float duration,
                           Callback onComplete = {});
  // To local position `pos` at once, arriving within the call.
  virtual void UpdateWithOutTween(bool vibrate, bd::Vec3 pos, Callback onComplete = {});
  // To world position `pos` over `duration` seconds along an arc `height` high (its top is
  // height / 2 above the midpoint, along the parent's up), through `resolution` points at an
  // even pace.
  virtual void UpdatPosByPath(bool vibrate, float height, bd::Vec3 pos, float duration,
                              Callback onComplete = {}, int resolution = 10);

 protected:
  // Stops the position and rotation tweens where they are, without their arrival.
  void StopMove();
  // `pos` in the parent's space (an item at the root moves in world space).
  bd::Vec3 ToParentSpace(bd::Vec3 pos) const;
  static Callback Arrival(bool vibrate, Callback onComplete);

  bd::TweenHandle _moveTween;
  bd::TweenHandle _rotateTween;
  bd::TweenHandle _sacleTween;
};
