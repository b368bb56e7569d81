// The limb joint on Bullet's six-axis constraint with springs: positions locked, angles limited.
#include "engine/physics/ragdoll_joints.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "engine/physics/physics_internal.h"

namespace bd {

using physics_detail::ToBt;

btTypedConstraint* LimbJoint::MakeConstraint(btRigidBody& own, btRigidBody& connected) {
  // Bullet measures the turn of its second body's frame in its first's: the connected body goes
  // first so the angles read as this limb's turn relative to its parent.
  const Vec3 s = transform().lossyScale();
  const btTransform inOwn = ToBt(anchor * s, glm::normalize(frame));
  btTransform inConnected;
  if (autoConnect) {
    inConnected = connected.getWorldTransform().inverse() * own.getWorldTransform() * inOwn;
  } else {
    const Vec3 cs = connectedBody ? connectedBody->transform().lossyScale() : Vec3(1);
    inConnected = ToBt(connectedAnchor * cs, glm::normalize(connectedFrame));
  }
  auto* c = new btGeneric6DofSpring2Constraint(connected, own, inConnected, inOwn, RO_XYZ);
  c->setLinearLowerLimit(btVector3(0, 0, 0));
  c->setLinearUpperLimit(btVector3(0, 0, 0));
  // This constraint reads a turn of its second body by +a about an axis as the angle -a: the
  // range is mirrored so the limits keep the sense of the turn.
  c->setAngularLowerLimit(ToBt(-upperLimit * math::kDeg2Rad));
  c->setAngularUpperLimit(ToBt(-lowerLimit * math::kDeg2Rad));
  // Limits that give way softly keep a limb lying at its limit trembling: it never sleeps.
  for (int axis = 3; axis < 6; ++axis) c->setParam(BT_CONSTRAINT_STOP_ERP, 0.8f, axis);
  return c;
}

}  // namespace bd
