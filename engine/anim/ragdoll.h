// engine/anim/ragdoll.h: the ragdoll puppet: a physical body per limb of an animated character,
// held together by limited joints, that follows the animation with adjustable strength and shows
// either the animation or the bodies on the bones.
//
// A RagdollPuppet builds its limbs from the bones of its character (found by name, see below)
// and then, every physics step, pulls each limb towards its animated pose (pin weight) and turns
// each joint towards its animated angle (muscle weight); every frame, right after the animators,
// it writes the bones between the animated pose and the bodies' pose (mapping weight). Its states
// (animated, limp, getting up) wrap the weight changes a fall and a get-up need.
// Depends on engine/physics (bodies, colliders, limb joints), engine/scene, engine/math. Not for:
// choosing get-up animations (the game picks them from LyingPose) or playing them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/scene/component.h"

namespace bd {

// Registers RagdollPuppet, RagdollLimb and LimbJoint (once), installs physics and animation, and
// adds the RagdollSystem module after the animation system (once).
void InstallRagdoll(Engine& engine);

enum class RagdollState {
  kAnimated,   // the bodies follow the animation by the weights as set
  kLimp,       // mapping 1, pin 0, muscle 0: the bones show a limp body; the root follows it;
               // once the body has barely moved for half a second, its limbs are put to sleep
  kGettingUp,  // pin and muscle rise from 0 to getUpWeight over getUpDuration
};

enum class LyingPose { kProne, kSupine };  // face down, face up

class RagdollPuppet;

// Marks a limb object the puppet made, so a ray or contact hit leads back to the puppet.
class RagdollLimb : public Component {
 public:
  std::string bone;  // the bone this limb moves
  Ref<RagdollPuppet> puppet;
};

// Skeleton: the character root (the object with the Animator) > "Hips" > "Spine" > "Chest" >
// "Neck" > "Head"; "Chest" > "UpperArm_L" > "LowerArm_L" > "Hand_L" (and _R); "Hips" >
// "UpperLeg_L" > "LowerLeg_L" > "Foot_L" (and _R). The bones must stand in a rest pose (upright,
// facing the root's +z, unscaled) when the limbs are built. Hips, Spine, Chest, Head and the
// upper and lower arms and legs get bodies (the lower arms and legs also carry hands and feet);
// Neck, hands and feet keep their animated local pose.
//
// The limbs are built as children of an object named "RagdollLimbs" under the puppet's object,
// which therefore must not be the character root or lie inside it (moving the root would carry
// the limbs along). They go on `layer`, which the puppet sets to collide not with itself, so one
// character's limbs never push each other (and two characters' limbs pass through each other).
//
// Get-up animations are expected to start lying, with the hips over the root's origin and the
// head towards the root's +z: GetUp puts the root on the ground under the pelvis, turned that way.
class RagdollPuppet : public Component {
 public:
  // Fields.
  Ref<Transform> character;  // the character root: the object with the Animator and the bones
  std::string layer = "Ragdoll";
  float totalMass = 50;     // kg, shared out over the limbs by fixed proportions
  float mappingWeight = 0;  // 0: the bones show the animation; 1: they show the bodies
  float pinWeight = 1;      // how strongly the bodies are pulled onto the animated pose; 0: limp
  float muscleWeight = 1;   // how strongly the joints turn towards the animated angles
  // At weight 1, the share of the pose error a pin (muscle) removes in one physics step.
  float pinStrength = 1;
  float muscleStrength = 0.5f;
  float getUpDuration = 0.5f;     // seconds for pin and muscle to rise when getting up
  float getUpWeight = 0.8f;       // where they end: one who has stood up stays slightly soft
  bool rootFollowsPelvis = true;  // while limp, the root stays on the ground under the pelvis

  RagdollPuppet();
  RagdollPuppet(const RagdollPuppet& o);  // fields only: a copy builds limbs of its own
  ~RagdollPuppet() override;

  // Builds the limbs from the bones as they stand now (Awake does it; later calls rebuild).
  // False, with one logged line naming the missing piece, when the character or a bone is
  // missing or the puppet sits inside its character.
  bool Build();
  bool built() const;

  // ---- States. Callbacks may destroy the puppet; they run after its own changes are done.
  RagdollState state() const { return state_; }
  // Turns limp at once (mapping 1, pin 0, muscle 0), ending a get-up, then calls onLimp.
  void GoLimp();
  // Puts the root under the pelvis (turned as the body lies), calls `begin` with how it lies so
  // the caller starts the get-up animation, then raises pin and muscle from 0 to getUpWeight
  // over getUpDuration (eased out) and calls `end`, and the puppet is animated again. Called while
  // getting up, it starts over; the previous `end` is dropped.
  void GetUp(std::function<void(LyingPose)> begin = nullptr, std::function<void()> end = nullptr);
  std::function<void()> onLimp;  // called by GoLimp

  // ---- Limbs.
  // Freezes (or frees) every position and rotation axis of every limb body; a puppet that goes
  // limp while frozen keeps its limbs where they are. Limb bodies made kinematic (by the game, for
  // a character that needs no simulating) are carried onto the animated pose while pinned, unless
  // frozen.
  void SetFrozen(bool frozen);
  int limbCount() const;
  Rigidbody* limbBody(int index) const;
  Rigidbody* LimbBody(std::string_view bone) const;  // null when that bone has no body
  std::vector<Rigidbody*> limbBodies() const;
  Rigidbody* pelvis() const { return limbBody(0); }  // the Hips body
  // Goes limp and pushes one limb (hit by something); `limb` must be one of this puppet's.
  void Hit(Rigidbody& limb, const Vec3& force, ForceMode mode = ForceMode::kForce);
  // Pushes every limb by its share of the mass (water on the whole body).
  void AddForce(const Vec3& force, ForceMode mode = ForceMode::kForce);
  // Places every limb on the animated pose, at rest (the first frame does this once).
  void SnapToAnimation();

  // ---- The pelvis and the root.
  // Face down when the belly side of the pelvis points below the horizon.
  LyingPose lyingPose() const;
  // Moves the root onto the ground under the pelvis (a ray down against everything but the
  // limbs; without ground, to the pelvis's height less its rest height), and with `turn` turns
  // it about world up so its +z runs along the body from the hips towards the head.
  void MoveRootToPelvis(bool turn);

  // ---- Called by the engine.
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void FixedUpdate() override;
  // After the animators: advances a get-up, lets the root follow, reads the animated pose and
  // writes the bones by the mapping weight.
  void AfterAnimation(float dt);

  struct Limb;
  struct Bone;

 private:
  void DestroyLimbs();
  void ReadAnimatedPose();
  void WriteBones();
  void SetGetUpWeight(float w);
  bool Usable() const;

  std::vector<Limb> limbs_;
  std::vector<Bone> bones_;
  Ref<Object> container_;
  RagdollState state_ = RagdollState::kAnimated;
  float getUpTime_ = 0;
  std::function<void()> getUpEnd_;
  bool snapped_ = false;  // the limbs were placed on the animated pose once
  bool frozen_ = false;   // SetFrozen(true): no pins or muscles until freed
  // The character's front and up at rest, in the pelvis body's frame.
  Vec3 bellyLocal_{0, 0, 1}, headLocal_{0, 1, 0};
  float pelvisHalfDepth_ = 0.1f;
  float stillTime_ = 0;  // seconds the limp body has barely moved  // metres from the pelvis body's
                         // centre to its back or belly
};

// The module: runs every enabled puppet's AfterAnimation in the Animate step, after the
// animation system (InstallRagdoll adds it after that).
class RagdollSystem : public EngineModule {
 public:
  void Animate(float dt) override;
  void Enlist(RagdollPuppet* p);
  void Delist(RagdollPuppet* p);

 private:
  std::vector<Ref<RagdollPuppet>> puppets_;
};

}  // namespace bd
