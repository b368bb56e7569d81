// The rescuer's trailing chain: clones of a link template that follow their leader one behind
// the other at a fixed spacing, smoothing position and rotation, optionally shrinking towards the
// tail. Snake pulls each link to the point `distance` behind its predecessor along the level
// line joining them; FollowMovement pulls it `distance` behind its predecessor's back, keeps it
// still inside that distance and copies the predecessor's rotation.
#pragma once

#include <vector>

#include "engine/engine.h"

class Snake : public bd::Component {
 public:
  bd::Ref<bd::Transform> childObject;  // the link template; hidden before the first frame
  int count = 5;                       // wanted number of links
  float distance = 1;                  // spacing between links, and between leader and link 0
  float followSpeed = 10;              // smoothing rate of position and rotation, per second
  float scaleDecrease = 1;             // scale of the tail end; 1 keeps every link full size
  int currChildCount = 0;
  std::vector<bd::Ref<bd::Transform>> childList;  // index 0 trails the leader
  bd::Ref<bd::Transform> childTransformParent;    // "Follow Child Group", at the scene root

  Snake() = default;
  // Links belong to the chain that made them: a copy starts without any.
  Snake(const Snake& o)
      : bd::Component(o),
        childObject(o.childObject),
        count(o.count),
        distance(o.distance),
        followSpeed(o.followSpeed),
        scaleDecrease(o.scaleDecrease) {}

  // Grows the chain by one link at once.
  void AddPoint();
  // The link at `index`; an index of `count` or more gives the last link. Null without links.
  bd::Transform* GetFollowPointByIndex(int index) const;
  void SpawnChild(int n);
  void DestroyChild(int n);
  void DestroyAllChild();

  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

 protected:
  // Where link i wants to be and which way it wants to face, given its predecessor (the leader
  // for link 0); false keeps the link's position this frame (it still turns).
  virtual bool Target(const bd::Transform& ahead, const bd::Transform& link, bd::Vec3& target,
                      bd::Quat& facing) const;

 private:
  void Resize();  // brings the list to `count`
  int GroupChildCount() const;
};

class FollowMovement : public Snake {
 protected:
  bool Target(const bd::Transform& ahead, const bd::Transform& link, bd::Vec3& target,
              bd::Quat& facing) const override;
};
