// The ragdoll puppet: builds limb bodies and joints from a skeleton, drives them towards the
// animated pose in the physics step, and maps them back onto the bones after the animators.
//
// Poses: every limb body sits at a fixed offset from its bone (its centre of mass in the middle
// of the segment, its +y along it), so a body's target is its bone's animated world pose times
// that offset, and a bone's physical pose is its body's pose times the inverse offset.
// Pins and muscles work on velocities: each step they remove a share of the remaining pose error,
// which stays stable at any strength up to one (a pin of one follows the animation like a moved
// kinematic body, still stopped by joints and contacts).
#include "engine/anim/ragdoll.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"
#include "engine/physics/ragdoll_joints.h"
#include "engine/platform/platform.h"
#include "engine/scene/object.h"

namespace bd {

// ---- Skeleton and limb layout ---------------------------------------------------------------

namespace {

enum BoneId {
  kHips,
  kSpine,
  kChest,
  kNeck,
  kHead,
  kUpperArmL,
  kLowerArmL,
  kHandL,
  kUpperArmR,
  kLowerArmR,
  kHandR,
  kUpperLegL,
  kLowerLegL,
  kFootL,
  kUpperLegR,
  kLowerLegR,
  kFootR,
  kBoneCount
};

// Parents come before their children.
constexpr const char* kBoneNames[kBoneCount] = {
    "Hips",       "Spine",  "Chest",      "Neck",       "Head",   "UpperArm_L",
    "LowerArm_L", "Hand_L", "UpperArm_R", "LowerArm_R", "Hand_R", "UpperLeg_L",
    "LowerLeg_L", "Foot_L", "UpperLeg_R", "LowerLeg_R", "Foot_R"};

enum class Shape { kBox, kCapsule, kSphere };

// Which way a joint's main bend goes, seen from the rest pose: the limb's far end moves towards
// the character's front (hips, spine, shoulders, elbows) or its back (knees).
enum class Bend { kFwd, kBack };

struct LimbSpec {
  BoneId bone;
  BoneId to;   // the segment runs from `bone` to this bone
  int parent;  // index into kLimbs of the limb it hangs from ("up"), -1 for the pelvis
  Shape shape;
  float share;   // of the total mass
  float radius;  // metres for an adult (legs 0.8 m): capsules, spheres, the hips' sides
  float extend;  // metres the segment reaches past `to` (hands, feet)
  Bend bend;
  Vec3 lower, upper;  // degrees: main bend, twist, side swing
};

// The pelvis is first: pelvis() is limb 0. Shares add up to one. Columns as in LimbSpec.
using S = Shape;
using B = Bend;
// clang-format off
constexpr LimbSpec kLimbs[] = {
  {kHips,      kSpine,     -1, S::kBox,     .15f,  .07f,  0,    B::kFwd,  {}, {}},
  {kSpine,     kChest,     0,  S::kCapsule, .14f,  .09f,  0,    B::kFwd,  {-25, -20, -20}, {45, 20, 20}},
  {kChest,     kNeck,      1,  S::kBox,     .20f,  .09f,  0,    B::kFwd,  {-20, -20, -15}, {35, 20, 15}},
  {kHead,      kHead,      2,  S::kSphere,  .08f,  .11f,  0,    B::kFwd,  {-40, -50, -30}, {50, 50, 30}},
  {kUpperArmL, kLowerArmL, 2,  S::kCapsule, .03f,  .045f, 0,    B::kFwd,  {-45, -45, -80}, {90, 45, 80}},
  {kLowerArmL, kHandL,     4,  S::kCapsule, .025f, .04f,  .08f, B::kFwd,  {-2, -60, -3}, {140, 60, 3}},
  {kUpperArmR, kLowerArmR, 2,  S::kCapsule, .03f,  .045f, 0,    B::kFwd,  {-45, -45, -80}, {90, 45, 80}},
  {kLowerArmR, kHandR,     6,  S::kCapsule, .025f, .04f,  .08f, B::kFwd,  {-2, -60, -3}, {140, 60, 3}},
  {kUpperLegL, kLowerLegL, 0,  S::kCapsule, .10f,  .07f,  0,    B::kFwd,  {-20, -30, -35}, {100, 30, 35}},
  {kLowerLegL, kFootL,     8,  S::kCapsule, .06f,  .055f, .02f, B::kBack, {-2, -5, -3}, {140, 5, 3}},
  {kUpperLegR, kLowerLegR, 0,  S::kCapsule, .10f,  .07f,  0,    B::kFwd,  {-20, -30, -35}, {100, 30, 35}},
  {kLowerLegR, kFootR,     10, S::kCapsule, .06f,  .055f, .02f, B::kBack, {-2, -5, -3}, {140, 5, 3}},
};
// clang-format on
constexpr int kLimbCount = static_cast<int>(std::size(kLimbs));
constexpr const char* kContainerName = "RagdollLimbs";
// A limp body slower than this everywhere (m/s, rad/s) for kStillTime seconds is put to sleep.
constexpr float kStillSpeed = 0.2f, kStillSpin = 1.5f, kStillTime = 0.5f;

Vec3 Normalized(const Vec3& v, const Vec3& fallback) {
  const float l = glm::length(v);
  return l > 1e-6f ? v / l : fallback;
}

// The rotation vector (axis × radians) of q, the short way round.
Vec3 RotationVector(Quat q) {
  if (q.w < 0) q = -q;
  const float s = std::sqrt(std::max(0.f, 1 - q.w * q.w));
  if (s < 1e-6f) return Vec3(q.x, q.y, q.z) * 2.f;
  const float angle = 2 * std::acos(std::clamp(q.w, -1.f, 1.f));
  return Vec3(q.x, q.y, q.z) / s * angle;
}

// A rotation whose +y is `y` and whose +z is as near `z` as it can be.
Quat Frame(const Vec3& y, const Vec3& z, const Vec3& zFallback) {
  Vec3 f = z - y * glm::dot(z, y);
  if (glm::length(f) < 0.3f) f = zFallback - y * glm::dot(zFallback, y);
  return math::LookRotation(Normalized(f, math::kForward), y);
}

float Clamp01(float v) {
  return std::clamp(v, 0.f, 1.f);
}

}  // namespace

struct RagdollPuppet::Bone {
  Ref<Transform> t;
  int parent = -1;  // index into bones_, or -1 when the parent is outside the skeleton
  int limb = -1;    // the limb moving this bone, or -1
  Vec3 animPos{0};  // the animated local pose
  Quat animRot{1, 0, 0, 0};
  Vec3 worldPos{0};  // the animated world pose
  Quat worldRot{1, 0, 0, 0};
  bool written = false;  // the local pose below is what WriteBones left on the bone
  Vec3 writtenPos{0};
  Quat writtenRot{1, 0, 0, 0};
};

struct RagdollPuppet::Limb {
  int bone = 0;     // index into bones_
  int parent = -1;  // index into limbs_
  Ref<Rigidbody> body;
  Vec3 offPos{0};  // the body's pose in its bone's frame
  Quat offRot{1, 0, 0, 0};
  float mass = 1;
};

// ---- Lifecycle -------------------------------------------------------------------------------

RagdollPuppet::RagdollPuppet() = default;

RagdollPuppet::RagdollPuppet(const RagdollPuppet& o)
    : Component(o),
      character(o.character),
      layer(o.layer),
      totalMass(o.totalMass),
      mappingWeight(o.mappingWeight),
      pinWeight(o.pinWeight),
      muscleWeight(o.muscleWeight),
      pinStrength(o.pinStrength),
      muscleStrength(o.muscleStrength),
      getUpDuration(o.getUpDuration),
      getUpWeight(o.getUpWeight),
      rootFollowsPelvis(o.rootFollowsPelvis) {}

RagdollPuppet::~RagdollPuppet() = default;

void RagdollPuppet::Awake() {
  Build();
}

void RagdollPuppet::OnEnable() {
  if (Engine* e = engine())
    if (auto* s = e->Get<RagdollSystem>()) s->Enlist(this);
}

void RagdollPuppet::OnDisable() {
  if (Engine* e = engine())
    if (auto* s = e->Get<RagdollSystem>()) s->Delist(this);
}

void RagdollPuppet::OnDestroy() {
  DestroyLimbs();
}

bool RagdollPuppet::Usable() const {
  return !limbs_.empty() && character && container_;
}

void RagdollPuppet::DestroyLimbs() {
  // The container is usually going already, destroyed with the puppet's object (children first).
  if (Object* c = container_.get(); c && c->scene() && !c->destroyQueued()) c->scene()->Destroy(c);
  container_.reset();
  limbs_.clear();
  bones_.clear();
  snapped_ = false;
}

bool RagdollPuppet::Build() {
  const std::string who = "RagdollPuppet on \"" + (object() ? object()->Path() : "?") + "\"";
  auto fail = [&](const std::string& why) {
    Log(who + ": " + why);
    return false;
  };
  Engine* e = engine();
  PhysicsWorld* world = PhysicsWorld::Of(e);
  if (!world || !e->Get<RagdollSystem>()) return fail("call InstallRagdoll(engine) first");
  if (!character)
    return fail("set `character` to the character root (the object with the Animator)");
  Transform& root = *character;
  if (transform().IsChildOf(&root))
    return fail("the puppet must not sit on its character or inside it; put it on a sibling");
  const int limbLayer = Layers::NameToLayer(layer);
  if (limbLayer < 0) return fail("no physics layer named \"" + layer + "\"");

  DestroyLimbs();
  // A copy of a built puppet brings the old limbs along; they are replaced.
  for (auto& child : object()->children())
    if (child->name() == kContainerName && !child->destroyQueued())
      object()->scene()->Destroy(child.get());

  std::vector<Bone> bones(kBoneCount);
  for (int i = 0; i < kBoneCount; ++i) {
    Object* o = root.object()->FindDeep(kBoneNames[i]);
    if (!o)
      return fail(std::string("no bone named \"") + kBoneNames[i] + "\" below \"" +
                  root.object()->Path() + "\"");
    bones[i].t = Ref<Transform>(&o->transform());
  }
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* p = bones[i].t->parent();
    for (int j = 0; j < i; ++j)
      if (bones[j].t.get() == p) bones[i].parent = j;
    if (bones[i].parent < 0 && i != kHips)
      return fail(std::string("bone \"") + kBoneNames[i] + "\" is not below its skeleton parent");
    Transform& t = *bones[i].t;
    bones[i].animPos = t.localPosition();
    bones[i].animRot = t.localRotation();
    bones[i].worldPos = t.position();
    bones[i].worldRot = t.rotation();
  }

  auto P = [&](int b) { return bones[b].worldPos; };
  const Vec3 up = root.up(), fwd = root.forward(), right = root.right();
  const float legLength =
      glm::length(P(kUpperLegL) - P(kLowerLegL)) + glm::length(P(kLowerLegL) - P(kFootL));
  const float k = std::clamp(legLength / 0.8f, 0.2f, 5.f);  // sizes are for adult legs of 0.8 m

  Scene& scene = *object()->scene();
  LayerMatrix::Ignore(limbLayer, limbLayer);
  Object* container = scene.CreateObject(kContainerName, object());
  container->transform().SetLocalPosition(Vec3(0));
  container->transform().SetLocalRotation(Quat(1, 0, 0, 0));
  container->transform().SetLocalScale(Vec3(1));

  std::vector<Limb> limbs(kLimbCount);
  for (int i = 0; i < kLimbCount; ++i) {
    const LimbSpec& s = kLimbs[i];
    Limb& limb = limbs[i];
    limb.bone = s.bone;
    limb.parent = s.parent;
    limb.mass = std::max(0.01f, totalMass * s.share);
    bones[s.bone].limb = i;
    const float r = s.radius * k;

    // The segment and the shape's pose in the world.
    Vec3 from = P(s.bone), to = P(s.to);
    Vec3 size(0);
    if (s.bone == kHips) {
      from = (P(kUpperLegL) + P(kUpperLegR)) * 0.5f;
      size.x = glm::length(P(kUpperLegL) - P(kUpperLegR)) + 2 * r;
    } else if (s.bone == kChest) {
      size.x = std::max(glm::length(P(kUpperArmL) - P(kUpperArmR)) - 0.04f * k, 0.2f * k);
    } else if (s.bone == kHead) {
      const Vec3 d = Normalized(P(kHead) - P(kNeck), up);
      from = P(kHead);
      to = from + d * (2 * r);
    }
    const Vec3 dir = Normalized(to - from, s.bone == kHips ? up : -up);
    to += dir * (s.extend * k);
    float length = glm::length(to - from);
    if (s.shape == Shape::kBox) length = std::max(length, 0.1f * k);
    const Vec3 centre = (from + to) * 0.5f;
    const Quat rot = Frame(dir, fwd, up);

    Object* o = scene.CreateObject(kBoneNames[s.bone], container);
    o->SetLayer(limbLayer);
    o->transform().SetPositionAndRotation(centre, rot);
    auto* body = o->AddComponent<Rigidbody>();
    body->mass = limb.mass;
    body->drag = 0.05f;
    body->angularDrag = 2.0f;
    limb.body = Ref<Rigidbody>(body);
    switch (s.shape) {
      case Shape::kBox:
        o->AddComponent<BoxCollider>()->size = Vec3(size.x, length, 0.2f * k);
        break;
      case Shape::kCapsule: {
        auto* c = o->AddComponent<CapsuleCollider>();
        c->radius = r;
        c->height = std::max(length + r, 2 * r);
        c->direction = 1;
        break;
      }
      case Shape::kSphere:
        o->AddComponent<SphereCollider>()->radius = r;
        break;
    }
    auto* mark = o->AddComponent<RagdollLimb>();
    mark->bone = kBoneNames[s.bone];
    mark->puppet = Ref<RagdollPuppet>(this);

    const Quat boneInv = math::Inverse(bones[s.bone].worldRot);
    limb.offPos = boneInv * (centre - P(s.bone));
    limb.offRot = boneInv * rot;
    if (s.bone == kHips) {
      bellyLocal_ = math::Inverse(rot) * fwd;
      headLocal_ = math::Inverse(rot) * up;
      pelvisHalfDepth_ = 0.1f * k;
    }

    if (s.parent >= 0) {
      // The joint sits at this limb's bone; its frame's x is the main bend axis, so that a
      // positive bend moves the segment's far end the way `bend` says.
      const Limb& parent = limbs[s.parent];
      Rigidbody* pb = parent.body.get();
      const Vec3 pivot = P(s.bone);
      const Vec3 d = Normalized(P(s.to) - pivot, s.bone == kHead ? up : dir);
      const Vec3 toward = s.bend == Bend::kFwd ? fwd : -fwd;
      Vec3 axis = glm::cross(d, toward);
      if (glm::length(axis) < 1e-3f) axis = right;
      axis = glm::normalize(axis);
      const Quat frame = math::LookRotation(glm::normalize(glm::cross(axis, d)), d);
      auto* j = o->AddComponent<LimbJoint>();
      j->connectedBody = Ref<Rigidbody>(pb);
      j->enableCollision = false;
      j->autoConnect = false;
      j->anchor = math::Inverse(rot) * (pivot - centre);
      j->frame = math::Inverse(rot) * frame;
      const Transform& pt = pb->transform();
      j->connectedAnchor = pt.InverseTransformPoint(pivot);
      j->connectedFrame = math::Inverse(pt.rotation()) * frame;
      j->lowerLimit = s.lower;
      j->upperLimit = s.upper;
    }
  }
  limbs_ = std::move(limbs);
  bones_ = std::move(bones);
  container_ = Ref<Object>(container);
  snapped_ = false;
  state_ = RagdollState::kAnimated;
  return true;
}

// ---- States ----------------------------------------------------------------------------------

void RagdollPuppet::GoLimp() {
  mappingWeight = 1;
  pinWeight = 0;
  muscleWeight = 0;
  state_ = RagdollState::kLimp;
  getUpEnd_ = nullptr;
  if (onLimp) {
    auto f = onLimp;  // the callback may replace itself or destroy the puppet
    f();
  }
}

void RagdollPuppet::GetUp(std::function<void(LyingPose)> begin, std::function<void()> end) {
  if (!Usable()) {
    Log("RagdollPuppet on \"" + object()->Path() + "\": GetUp without limbs (see Build)");
    return;
  }
  MoveRootToPelvis(true);
  state_ = RagdollState::kGettingUp;
  getUpTime_ = 0;
  getUpEnd_ = std::move(end);
  SetGetUpWeight(0);
  if (begin) begin(lyingPose());
}

void RagdollPuppet::SetGetUpWeight(float w) {
  pinWeight = w;
  muscleWeight = w;
}

// ---- Limbs -----------------------------------------------------------------------------------

bool RagdollPuppet::built() const {
  return !limbs_.empty();
}

int RagdollPuppet::limbCount() const {
  return static_cast<int>(limbs_.size());
}

Rigidbody* RagdollPuppet::limbBody(int index) const {
  if (index < 0 || index >= limbCount()) return nullptr;
  return limbs_[index].body.get();
}

Rigidbody* RagdollPuppet::LimbBody(std::string_view bone) const {
  for (const Limb& l : limbs_)
    if (kBoneNames[l.bone] == bone) return l.body.get();
  return nullptr;
}

std::vector<Rigidbody*> RagdollPuppet::limbBodies() const {
  std::vector<Rigidbody*> out;
  for (const Limb& l : limbs_)
    if (Rigidbody* b = l.body.get()) out.push_back(b);
  return out;
}

void RagdollPuppet::SetFrozen(bool frozen) {
  frozen_ = frozen;
  for (const Limb& l : limbs_) {
    Rigidbody* b = l.body.get();
    if (!b) continue;
    b->constraints = frozen ? kFreezeAll : kFreezeNone;
    if (frozen) {
      b->SetVelocity(Vec3(0));
      b->SetAngularVelocity(Vec3(0));
    }
  }
}

void RagdollPuppet::Hit(Rigidbody& limb, const Vec3& force, ForceMode mode) {
  const bool ours = std::any_of(limbs_.begin(), limbs_.end(),
                                [&](const Limb& l) { return l.body.get() == &limb; });
  if (!ours) {
    Log("RagdollPuppet on \"" + object()->Path() + "\": Hit on \"" + limb.object()->Path() +
        "\", which is not one of its limbs (find the puppet through the limb's RagdollLimb)");
    return;
  }
  Ref<Rigidbody> keep(&limb);
  GoLimp();
  if (keep) keep->AddForce(force, mode);
}

void RagdollPuppet::AddForce(const Vec3& force, ForceMode mode) {
  const bool byMass = mode == ForceMode::kForce || mode == ForceMode::kImpulse;
  float total = 0;
  for (const Limb& l : limbs_) total += l.mass;
  for (const Limb& l : limbs_)
    if (Rigidbody* b = l.body.get()) b->AddForce(byMass ? force * (l.mass / total) : force, mode);
}

void RagdollPuppet::SnapToAnimation() {
  for (const Limb& l : limbs_) {
    Rigidbody* b = l.body.get();
    if (!b) continue;
    const Bone& bone = bones_[l.bone];
    b->transform().SetPositionAndRotation(bone.worldPos + bone.worldRot * l.offPos,
                                          bone.worldRot * l.offRot);
    b->SetVelocity(Vec3(0));
    b->SetAngularVelocity(Vec3(0));
  }
  if (PhysicsWorld* w = PhysicsWorld::Of(engine())) w->SyncTransforms();
}

// ---- Pelvis and root -------------------------------------------------------------------------

LyingPose RagdollPuppet::lyingPose() const {
  const Rigidbody* p = pelvis();
  if (!p) return LyingPose::kSupine;
  const Vec3 belly = p->rotation() * bellyLocal_;
  return glm::dot(belly, math::kUp) < 0 ? LyingPose::kProne : LyingPose::kSupine;
}

void RagdollPuppet::MoveRootToPelvis(bool turn) {
  Rigidbody* p = pelvis();
  if (!p || !character) return;
  Transform& root = *character;
  const Vec3 at = p->position();
  Vec3 ground = at - math::kUp * pelvisHalfDepth_;
  const int limbLayer = Layers::NameToLayer(layer);
  const unsigned mask = Layers::kDefaultRaycastMask & ~(limbLayer >= 0 ? 1u << limbLayer : 0u);
  RaycastHit hit;
  if (PhysicsWorld* w = PhysicsWorld::Of(engine());
      w && w->Raycast(at, -math::kUp, &hit, 2, mask, QueryTriggers::kIgnore))
    ground = hit.point;
  root.SetPosition(ground);
  if (!turn) return;
  // Along the body towards the head; for a body sitting up, the way its belly faces.
  const Vec3 head = p->rotation() * headLocal_;
  Vec3 heading(head.x, 0, head.z);
  if (glm::length(heading) < 0.3f) {
    const Vec3 belly = p->rotation() * bellyLocal_;
    heading = Vec3(belly.x, 0, belly.z);
  }
  if (glm::length(heading) > 1e-3f)
    root.SetRotation(math::LookRotation(glm::normalize(heading), math::kUp));
}

// ---- The physics step: pins and muscles --------------------------------------------------------

void RagdollPuppet::FixedUpdate() {
  if (!Usable()) return;
  const float dt = engine()->clock().fixedDeltaTime();
  if (dt <= 0) return;
  if (frozen_) return;  // frozen limbs go nowhere: nothing to pin or turn
  const float pin = Clamp01(pinWeight * pinStrength);
  const float muscle = Clamp01(muscleWeight * muscleStrength);
  if (pin <= 0 && muscle <= 0) {
    // A limp body on the ground keeps rocking a little on its round limbs and never drops below
    // the physics' own sleep thresholds: once it has barely moved for a while, it is put to sleep
    // (a push or a contact wakes it again).
    bool still = true, asleep = true;
    for (const Limb& l : limbs_)
      if (const Rigidbody* b = l.body.get()) {
        asleep = asleep && b->IsSleeping();
        still = still && glm::length(b->velocity()) < kStillSpeed &&
                glm::length(b->angularVelocity()) < kStillSpin;
      }
    stillTime_ = still && !asleep ? stillTime_ + dt : 0;
    if (stillTime_ >= kStillTime) {
      stillTime_ = 0;
      for (const Limb& l : limbs_)
        if (Rigidbody* b = l.body.get()) b->Sleep();
    }
    return;
  }
  stillTime_ = 0;
  auto target = [&](const Limb& l) {
    const Bone& b = bones_[l.bone];
    return std::pair(b.worldPos + b.worldRot * l.offPos, b.worldRot * l.offRot);
  };
  if (muscle > 0) {
    // Each joint turns its child towards the animated angle relative to the parent as it is now;
    // the change is shared by mass so the pair's spin as a whole is left alone.
    for (const Limb& l : limbs_) {
      if (l.parent < 0) continue;
      const Limb& pl = limbs_[l.parent];
      Rigidbody *c = l.body.get(), *p = pl.body.get();
      if (!c || !p || (c->isKinematic && p->isKinematic)) continue;
      const Quat rel = math::Inverse(target(pl).second) * target(l).second;
      const Vec3 err = RotationVector((p->rotation() * rel) * math::Inverse(c->rotation()));
      const Vec3 wc = c->angularVelocity(), wp = p->angularVelocity();
      const Vec3 change = muscle * (err / dt - (wc - wp));
      const float sum = l.mass + pl.mass;
      c->SetAngularVelocity(wc + change * (pl.mass / sum));
      p->SetAngularVelocity(wp - change * (l.mass / sum));
    }
  }
  if (pin > 0) {
    for (const Limb& l : limbs_) {
      Rigidbody* b = l.body.get();
      if (!b) continue;
      const auto [pos, rot] = target(l);
      if (b->isKinematic) {
        // A kinematic limb is not simulated: it is carried onto the animated pose, pushing what
        // it meets on the way.
        b->MovePosition(pos);
        b->MoveRotation(rot);
        continue;
      }
      const Vec3 v = b->velocity();
      b->SetVelocity(v + pin * ((pos - b->position()) / dt - v));
      // Turns are pinned along the chain: the pelvis to its animated turn, every other limb to
      // its animated turn relative to its parent as the parent is now. Pinning each limb to its
      // own world turn would take every limb the shortest way on its own, and after a fall that
      // can wind a limb the long way round its joint, where the joint's limits trap it.
      const Vec3 w = b->angularVelocity();
      Vec3 err, follow(0);
      if (l.parent < 0) {
        err = RotationVector(rot * math::Inverse(b->rotation()));
      } else {
        const Limb& pl = limbs_[l.parent];
        Rigidbody* p = pl.body.get();
        if (!p) continue;
        const Quat rel = math::Inverse(target(pl).second) * rot;
        err = RotationVector((p->rotation() * rel) * math::Inverse(b->rotation()));
        follow = p->angularVelocity();
      }
      b->SetAngularVelocity(w + pin * (follow + err / dt - w));
    }
  }
}

// ---- After the animators: the animated pose and the mapping -----------------------------------

void RagdollPuppet::AfterAnimation(float dt) {
  if (!limbs_.empty() && !character) {
    // The character went: its limbs go with it.
    DestroyLimbs();
    return;
  }
  if (!Usable()) return;
  std::function<void()> finished;
  if (state_ == RagdollState::kGettingUp) {
    getUpTime_ += dt;
    const float u = getUpDuration > 0 ? Clamp01(getUpTime_ / getUpDuration) : 1.f;
    SetGetUpWeight(getUpWeight * (1 - (1 - u) * (1 - u)));  // eased out
    if (u >= 1) {
      state_ = RagdollState::kAnimated;
      finished = std::move(getUpEnd_);
      getUpEnd_ = nullptr;
    }
  }
  if (state_ == RagdollState::kLimp && rootFollowsPelvis) MoveRootToPelvis(false);
  ReadAnimatedPose();
  if (!snapped_) {
    snapped_ = true;
    SnapToAnimation();
  }
  WriteBones();
  if (finished) finished();
}

void RagdollPuppet::ReadAnimatedPose() {
  for (Bone& b : bones_) {
    Transform* t = b.t.get();
    if (!t) continue;
    // A bone no animator wrote this frame still holds the mapped pose: its animated pose is the
    // one read before.
    const Vec3 p = t->localPosition();
    const Quat q = t->localRotation();
    if (!b.written || p != b.writtenPos) b.animPos = p;
    if (!b.written || q != b.writtenRot) b.animRot = q;
    if (b.parent >= 0) {
      const Bone& pb = bones_[b.parent];
      b.worldPos = pb.worldPos + pb.worldRot * b.animPos;
      b.worldRot = pb.worldRot * b.animRot;
    } else if (Transform* parent = t->parent()) {
      b.worldPos = parent->TransformPoint(b.animPos);
      b.worldRot = parent->rotation() * b.animRot;
    } else {
      b.worldPos = b.animPos;
      b.worldRot = b.animRot;
    }
  }
}

void RagdollPuppet::WriteBones() {
  const float w = Clamp01(mappingWeight);
  for (Bone& b : bones_) {
    Transform* t = b.t.get();
    if (!t) continue;
    if (w <= 0 || b.limb < 0) {
      // Back to the animated pose where the mapping left its mark.
      if (b.written) {
        t->SetLocalPosition(b.animPos);
        t->SetLocalRotation(b.animRot);
        b.written = false;
      }
      continue;
    }
    const Limb& l = limbs_[b.limb];
    const Rigidbody* body = l.body.get();
    if (!body) continue;
    const Quat physRot = body->rotation() * math::Inverse(l.offRot);
    const Quat rot = math::Slerp(b.worldRot, physRot, w);
    if (b.parent < 0) {
      // The pelvis carries the whole skeleton: it alone takes the body's position.
      const Vec3 physPos = body->position() - physRot * l.offPos;
      t->SetPositionAndRotation(glm::mix(b.worldPos, physPos, w), rot);
    } else {
      t->SetLocalPosition(b.animPos);
      t->SetRotation(rot);
    }
    b.written = true;
    b.writtenPos = t->localPosition();
    b.writtenRot = t->localRotation();
  }
}

// ---- The module and registration --------------------------------------------------------------

void RagdollSystem::Enlist(RagdollPuppet* p) {
  for (auto& r : puppets_)
    if (r.get() == p) return;
  puppets_.emplace_back(p);
}

void RagdollSystem::Delist(RagdollPuppet* p) {
  std::erase_if(puppets_, [p](const Ref<RagdollPuppet>& r) { return !r || r.get() == p; });
}

void RagdollSystem::Animate(float dt) {
  const auto puppets = puppets_;  // callbacks may enlist, delist or destroy puppets
  for (const auto& r : puppets)
    if (RagdollPuppet* p = r.get(); p && p->isActiveAndEnabled()) p->AfterAnimation(dt);
  std::erase_if(puppets_, [](const Ref<RagdollPuppet>& r) { return !r; });
}

void InstallRagdoll(Engine& engine) {
  InstallPhysics(engine);
  InstallAnimation(engine);
  Registry& r = Registry::Get();
  r.Register<RagdollPuppet>("RagdollPuppet")
      .Field("character", &RagdollPuppet::character)
      .Field("layer", &RagdollPuppet::layer)
      .Field("totalMass", &RagdollPuppet::totalMass)
      .Field("mappingWeight", &RagdollPuppet::mappingWeight)
      .Field("pinWeight", &RagdollPuppet::pinWeight)
      .Field("muscleWeight", &RagdollPuppet::muscleWeight)
      .Field("pinStrength", &RagdollPuppet::pinStrength)
      .Field("muscleStrength", &RagdollPuppet::muscleStrength)
      .Field("getUpDuration", &RagdollPuppet::getUpDuration)
      .Field("getUpWeight", &RagdollPuppet::getUpWeight)
      .Field("rootFollowsPelvis", &RagdollPuppet::rootFollowsPelvis);
  r.Register<RagdollLimb>("RagdollLimb")
      .Field("bone", &RagdollLimb::bone)
      .Field("puppet", &RagdollLimb::puppet);
  r.Register<LimbJoint>("LimbJoint")
      .Inherits<Joint>()
      .Field("anchor", &LimbJoint::anchor)
      .Field("frame", &LimbJoint::frame)
      .Field("autoConnect", &LimbJoint::autoConnect)
      .Field("connectedAnchor", &LimbJoint::connectedAnchor)
      .Field("connectedFrame", &LimbJoint::connectedFrame)
      .Field("lowerLimit", &LimbJoint::lowerLimit)
      .Field("upperLimit", &LimbJoint::upperLimit);
  if (!engine.Get<RagdollSystem>()) engine.Add(std::make_unique<RagdollSystem>());
}

}  // namespace bd
