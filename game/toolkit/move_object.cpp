/*
 * A move stops the running position and rotation tweens, works out its goal in local space and
 * starts new tweens, whose handles are kept so that the next move can stop them. Scale has a
 * separate handle and never touches the other two. All four ways of moving end in the closure
 * Arrival builds, run by the tween or, for an instant placement, by the call itself.
 */
#include "game/toolkit/move_object.h"

#include "game/audio/sound_vibrator.h"
#include "game/toolkit/tobrin_toolkit.h"

using Velk_UI::Scripts::Utils::PathUitils;

MoveObject::Callback MoveObject::Arrival(bool vibrate, Callback onComplete) {
  // Holds no pointer to the item: the tween only completes while its transform exists.
  return [vibrate, onComplete = std::move(onComplete)] {
    if (onComplete) onComplete();
    if (vibrate) VibratorManager::Trigger(1);
  };
}

void MoveObject::StopMove() {
  _moveTween.Kill();
  _rotateTween.Kill();
}

bd::Vec3 MoveObject::ToParentSpace(bd::Vec3 pos) const {
  const bd::Transform* p = transform().parent();
  // With an unrotated, unscaled parent at x 2, world x 5 becomes 3.
  return p ? p->InverseTransformPoint(pos) : pos;
}

void MoveObject::UpdatePos(bool vibrate, bd::Vec3 pos, float duration, Callback onComplete) {
  StopMove();
  targetPos = ToParentSpace(pos);
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  _moveTween = tweens.LocalMove(transform(), targetPos, duration)
                   .OnComplete(Arrival(vibrate, std::move(onComplete)));
  _rotateTween = tweens.LocalRotate(transform(), bd::math::kIdentity, duration);
}

void MoveObject::UpdateScale(bool vibrate, bd::Vec3 targetScale, float duration,
                             Callback onComplete) {
  _sacleTween.Kill();
  _sacleTween = bd::TweenEngine::Get()
                    .Scale(transform(), targetScale, duration)
                    .OnComplete(Arrival(vibrate, std::move(onComplete)));
}

void MoveObject::UpdateWithOutTween(bool vibrate, bd::Vec3 pos, Callback onComplete) {
  StopMove();
  // Here `pos` is already local, so it is not converted as in the other moves.
  targetPos = pos;
  transform().SetLocalPosition(pos);
  transform().SetLocalRotation(bd::math::kIdentity);
  // Runs last, so the completion sees the item already in place.
  Arrival(vibrate, std::move(onComplete))();
}

void MoveObject::UpdatPosByPath(bool vibrate, float height, bd::Vec3 pos, float duration,
                                Callback onComplete, int resolution) {
  StopMove();
  targetPos = ToParentSpace(pos);
  // The arc starts at the item's present local position, where StopMove left it, so a redirect in
  // mid-air goes on without a jump.
  std::vector<bd::Vec3> path =
      PathUitils::GetPath(transform().localPosition(), targetPos, height, resolution);
  bd::PathOptions options;
  // The points already trace the arc, so straight segments between them are enough.
  options.type = bd::PathType::kLinear;
  options.resolution = 10;
  bd::TweenEngine& tweens = bd::TweenEngine::Get();
  _moveTween = tweens.LocalPath(transform(), std::move(path), duration, options)
                   .SetEase(bd::Ease::kLinear)
                   .OnComplete(Arrival(vibrate, std::move(onComplete)));
  _rotateTween = tweens.LocalRotate(transform(), bd::math::kIdentity, duration);
}
