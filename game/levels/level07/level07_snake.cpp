/*
 * Keeps a row of cloned links matched to count and moves them so that each chases the one ahead.
 * Resize, called from AddPoint and LateUpdate, compares count with currChildCount and adds or
 * removes the difference at the tail, so childList stays in chain order. The links live in a group
 * of their own, which OnDestroy has to remove.
 */
#include "game/levels/level07/level07_snake.h"

#include <algorithm>

#include "engine/math/math.h"

namespace {
bd::Vec3 Level(bd::Vec3 v) {
  return bd::math::ProjectOnPlane(v, bd::math::kUp);
}
}  // namespace

void Snake::Start() {
  bd::Object* group = engine()->scene().CreateObject("Follow Child Group");
  childTransformParent = &group->transform();
  if (bd::Transform* t = childObject.get()) t->object()->SetActive(false);
  // If SpawnChild gives up for lack of a template, the two counts are still equal and Resize does
  // not try again every frame.
  currChildCount = count;
  childList.clear();
  SpawnChild(count);
}

void Snake::SpawnChild(int n) {
  bd::Transform* proto = childObject.get();
  bd::Transform* group = childTransformParent.get();
  if (count <= 0 || !proto || !group) return;
  for (int i = 0; i < n; ++i) {
    bd::Transform* last = childList.empty() ? nullptr : childList.back().get();
    // The first link starts where the template stands in the world (just behind the leader);
    // later ones start on the current tail and drift back into place.
    bd::Object* clone =
        engine()->scene().Instantiate(*proto->object(), last ? last->position() : proto->position(),
                                      last ? last->rotation() : proto->rotation(), group->object());
    if (last) clone->transform().SetLocalScale(bd::Vec3(1) * scaleDecrease);
    clone->SetActive(true);
    childList.emplace_back(&clone->transform());
  }
  currChildCount = GroupChildCount();
}

void Snake::DestroyChild(int n) {
  const int s = static_cast<int>(childList.size());
  // Removes at least one link and leaves at least one: of 5 links, n = 2 leaves 3, while n = 0 and
  // n = 5 do nothing. Emptying the chain is left to DestroyAllChild.
  if (!(s - n > 0 && s - n < s)) return;
  while (static_cast<int>(childList.size()) > s - n) {
    if (bd::Transform* t = childList.back().get()) engine()->scene().Destroy(t->object());
    childList.pop_back();
  }
  currChildCount = GroupChildCount();
}

void Snake::DestroyAllChild() {
  for (auto& link : childList)
    if (bd::Transform* t = link.get()) engine()->scene().Destroy(t->object());
  childList.clear();
}

int Snake::GroupChildCount() const {
  // Destroyed links are still children until the end of the frame; count the ones that stay.
  const bd::Transform* group = childTransformParent.get();
  if (!group) return 0;
  int n = 0;
  for (auto& c : group->object()->children())
    if (!c->destroyQueued()) ++n;
  return n;
}

void Snake::Resize() {
  // A negative count is ignored and the links stay.
  if (count < 0 || count == currChildCount) return;
  if (count == 0) {
    DestroyAllChild();
    currChildCount = 0;
  } else if (count < currChildCount) {
    DestroyChild(currChildCount - count);
  } else {
    SpawnChild(count - currChildCount);
  }
}

void Snake::AddPoint() {
  count += 1;
  // Resizing now, not in LateUpdate, lets the caller fetch the new link straight away.
  Resize();
}

bd::Transform* Snake::GetFollowPointByIndex(int index) const {
  if (childList.empty()) return nullptr;
  // A lowered count takes effect here before the links are gone: with count 3 and 5 links, index 4
  // gives link 2.
  const int last = std::min(count, static_cast<int>(childList.size())) - 1;
  return childList[std::clamp(index, 0, std::max(last, 0))].get();
}

bool Snake::Target(const bd::Transform& ahead, const bd::Transform& link, bd::Vec3& target,
                   bd::Quat& facing) const {
  bd::Vec3 dir = Level(ahead.position() - link.position());
  if (glm::length(dir) > 0) {
    // The direction is level, so the target lies at the predecessor's height. A link that is too
    // close is pushed back to the full distance.
    target = ahead.position() - glm::normalize(dir) * distance;
  } else {
    // Straight above or below: trail along the predecessor's facing instead.
    dir = ahead.forward();
    target = ahead.position() - dir * distance;
  }
  facing = bd::math::LookRotation(dir, bd::math::kUp);
  return true;
}

bool FollowMovement::Target(const bd::Transform& ahead, const bd::Transform& link, bd::Vec3& target,
                            bd::Quat& facing) const {
  target = ahead.position() - ahead.forward() * distance;
  facing = ahead.rotation();
  // Measured from the link to its wanted spot, not to the predecessor.
  return glm::length(target - link.position()) >= distance;
}

void Snake::Update() {
  // At 60 frames per second and speed 10 a link covers about a sixth of its gap per frame. The
  // clamp keeps a frame over 0.1 s from overshooting.
  const float t = bd::math::Clamp01(engine()->clock().deltaTime() * followSpeed);
  const bd::Transform* ahead = &transform();
  for (size_t i = 0; i < childList.size(); ++i) {
    bd::Transform* link = childList[i].get();
    if (!link) continue;
    bd::Vec3 target;
    bd::Quat facing;
    if (Target(*ahead, *link, target, facing))
      link->SetPosition(bd::math::Lerp(link->position(), target, t));
    link->SetRotation(bd::math::Slerp(link->rotation(), facing, t));
    if (count > 0) {
      // With count 4 and scaleDecrease 0.6, link 0 has scale 1 and link 3 has 0.7.
      const float f = 1 - static_cast<float>(i) / static_cast<float>(count);
      link->SetLocalScale(bd::Vec3(1) * (scaleDecrease + (1 - scaleDecrease) * f));
    }
    // Going front to back, each link aims at its predecessor's new place. A missing link is
    // skipped, and the next one follows the last link found.
    ahead = link;
  }
}

void Snake::LateUpdate() {
  Resize();
}

void Snake::OnDestroy() {
  if (bd::Transform* g = childTransformParent.get()) engine()->scene().Destroy(g->object());
}
