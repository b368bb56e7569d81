// engine/physics/ragdoll_joints.h: the limb joint a ragdoll hangs together by: a ball joint with
// a limited range about each of three axes, on Bullet.
// Depends on engine/physics (physics.h). Not for: motors or pose matching (engine/anim's ragdoll
// puppet drives the limbs itself).
#pragma once

#include "engine/physics/physics.h"

namespace bd {

// Holds the anchor of this object's body on the connected body's anchor and lets the bodies turn
// within [lowerLimit, upperLimit] degrees about the axes of the joint frame, measured from the
// rest pose (the two frames lined up). The frame's axes: x the main bend, y the twist (along the
// limb), z the side swing; the twist range must lie within ±85° (the turn is measured as x, then
// y, then z angles, and y = ±90° is degenerate). A limit pair with lower > upper leaves that axis
// free. Field changes apply when the joint is next made (disable and enable it).
class LimbJoint : public Joint {
 public:
  Vec3 anchor{0, 0, 0};  // in this object's local space
  Quat frame{1, 0, 0, 0};
  // Where the anchor and the frame sit on the connected body (its local space); with
  // autoConnect they are taken from the bodies' poses when the joint is made.
  bool autoConnect = true;
  Vec3 connectedAnchor{0, 0, 0};
  Quat connectedFrame{1, 0, 0, 0};
  Vec3 lowerLimit{-45, -45, -45};
  Vec3 upperLimit{45, 45, 45};

 protected:
  btTypedConstraint* MakeConstraint(btRigidBody& own, btRigidBody& connected) override;
};

}  // namespace bd
