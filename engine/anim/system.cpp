// The animation module: advances followers and animators in the Animate step, and registers
// the component types.
#include <algorithm>

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"

namespace bd {

namespace {

template <class T>
void Remove(std::vector<Ref<T>>& list, T* item) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [item](const Ref<T>& r) { return !r || r.get() == item; }),
             list.end());
}

template <class T>
void Add(std::vector<Ref<T>>& list, T* item) {
  for (auto& r : list)
    if (r.get() == item) return;
  list.emplace_back(item);
}

}  // namespace

void AnimationSystem::Enlist(Animator* a) {
  Add(animators_, a);
}
void AnimationSystem::Delist(Animator* a) {
  Remove(animators_, a);
}
void AnimationSystem::Enlist(SplineFollower* f) {
  Add(followers_, f);
}
void AnimationSystem::Delist(SplineFollower* f) {
  Remove(followers_, f);
}

void AnimationSystem::Animate(float dt) {
  // Followers first, so that an animator's IK targets carried by a follower are in place.
  // Walk copies: callbacks may enable, disable or destroy components.
  // The copies borrow last frame's storage (swapped out, so a nested walk gets its own).
  std::vector<Ref<SplineFollower>> followers;
  followers.swap(followerWalk_);
  followers.assign(followers_.begin(), followers_.end());
  for (const auto& f : followers)
    if (SplineFollower* p = f.get(); p && p->isActiveAndEnabled()) p->Advance(dt);
  followers.clear();
  followerWalk_.swap(followers);
  std::vector<Ref<Animator>> animators;
  animators.swap(animatorWalk_);
  animators.assign(animators_.begin(), animators_.end());
  for (const auto& a : animators)
    if (Animator* p = a.get(); p && p->isActiveAndEnabled()) p->Advance(dt);
  animators.clear();
  animatorWalk_.swap(animators);
  Remove<SplineFollower>(followers_, nullptr);
  Remove<Animator>(animators_, nullptr);
}

void InstallAnimation(Engine& engine) {
  Registry& r = Registry::Get();
  r.Register<Animator>("Animator")
      .Field("controller", &Animator::controller)
      .Field("speed", &Animator::speed)
      .Field("leftHandChain", &Animator::leftHandChain)
      .Field("rightHandChain", &Animator::rightHandChain)
      .Field("leftFootChain", &Animator::leftFootChain)
      .Field("rightFootChain", &Animator::rightFootChain);
  r.Register<SplinePath>("SplinePath")
      .Field("points", &SplinePath::points)
      .Field("closed", &SplinePath::closed);
  r.Register<SplineFollower>("SplineFollower")
      .Field("spline", &SplineFollower::spline)
      .Field("speed", &SplineFollower::speed)
      .Field("wrap", &SplineFollower::wrap)
      .Field("orient", &SplineFollower::orient)
      .Field("startPercent", &SplineFollower::startPercent)
      .Field("follow", &SplineFollower::follow);
  if (!engine.Get<AnimationSystem>()) engine.Add(std::make_unique<AnimationSystem>());
}

}  // namespace bd
