#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "physics/physics_internal.h"

namespace bd {
namespace {

const char* const kBones[] = {"Hips",       "Spine",      "Chest",      "Neck",       "Head",
                              "UpperArm_L", "LowerArm_L", "Hand_L",     "UpperArm_R", "LowerArm_R",
                              "Hand_R",     "UpperLeg_L", "LowerLeg_L", "Foot_L",     "UpperLeg_R",
                              "LowerLeg_R", "Foot_R"};

// A pose unlike the rest pose: bent forward, one arm down, one knee bent, the head turned.
const char* const kPoseClip = R"({"duration": 1, "loop": true, "curves": [
  {"path": "Hips/Spine", "property": "rotation", "keys": [{"t": 0, "v": [25, 0, 0]}]},
  {"path": "Hips/Spine/Chest/UpperArm_L", "property": "rotation",
   "keys": [{"t": 0, "v": [0, 0, 70]}]},
  {"path": "Hips/Spine/Chest/Neck/Head", "property": "rotation",
   "keys": [{"t": 0, "v": [0, 30, 0]}]},
  {"path": "Hips/UpperLeg_R", "property": "rotation", "keys": [{"t": 0, "v": [-30, 0, 0]}]},
  {"path": "Hips/UpperLeg_R/LowerLeg_R", "property": "rotation",
   "keys": [{"t": 0, "v": [40, 0, 0]}]}]})";

class RagdollTest : public ::testing::Test {
 protected:
  RagdollTest() {
    InstallRagdoll(e);
    world = e.Get<PhysicsWorld>();
    baseBodies = world->impl()->bodies.size();
    Object* ground = e.scene().CreateObject("Ground");
    ground->transform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {40, 1, 40};
  }
  ~RagdollTest() override { AnimationAssets::Get().Clear(); }

  // The fixture girl: "Girl" > "Character" (the skeleton) and "Puppet" (the ragdoll).
  Object* Girl(const Vec3& pos = Vec3(0), const Quat& rot = Quat(1, 0, 0, 0)) {
    const Object* proto = Resources::Get().Load("ragdoll/girl");
    EXPECT_TRUE(proto) << Resources::Get().lastError();
    if (!proto) return nullptr;
    Object* girl = e.scene().Instantiate(*proto, pos, rot);
    puppet = girl->Find("Puppet")->GetComponent<RagdollPuppet>();
    character = girl->Find("Character");
    return girl;
  }
  // A skeleton without a puppet: where the animation alone puts the bones.
  Object* Reference() {
    Object* ref = e.scene().Instantiate(*Resources::Get().Load("ragdoll/girl")->Find("Character"));
    return ref;
  }
  static void UsePose(Object* root) {
    std::string err;
    auto clip = AnimationAssets::ParseClip(nlohmann::json::parse(kPoseClip), "ragdoll/pose",
                                           "pose.json", err);
    ASSERT_TRUE(clip) << err;
    AnimationAssets::Get().Add(clip);
    auto ctl = AnimationAssets::Get().ParseController(
        nlohmann::json::parse(
            R"({"layers": [{"states": [{"name": "Pose", "clip": "ragdoll/pose"}]}]})"),
        "ragdoll/pose", "pose.json", err);
    ASSERT_TRUE(ctl) << err;
    root->AddComponent<Animator>()->controller = ctl;
  }
  // One frame of exactly one physics step.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) e.Frame(0.02f, false);
  }
  bool AtRest() const {
    for (Rigidbody* b : puppet->limbBodies())
      if (!b->IsSleeping() &&
          (glm::length(b->velocity()) > 0.05f || glm::length(b->angularVelocity()) > 0.3f))
        return false;
    return true;
  }
  // Steps until every limb has slept or barely moved for half a second; false after `cap` steps.
  bool Settle(int cap) {
    int still = 0;
    for (int i = 0; i < cap; ++i) {
      Step();
      still = AtRest() ? still + 1 : 0;
      if (still == 25) return true;
    }
    return false;
  }
  // The largest distance between a bone and the same bone of `ref`, placed at the same root.
  float PoseError(Object* ref) const {
    ref->transform().SetPositionAndRotation(character->transform().position(),
                                            character->transform().rotation());
    float worst = 0;
    for (const char* name : kBones)
      worst = std::max(worst, glm::distance(character->FindDeep(name)->transform().position(),
                                            ref->FindDeep(name)->transform().position()));
    return worst;
  }

  Engine e;
  PhysicsWorld* world = nullptr;
  size_t baseBodies = 0;
  RagdollPuppet* puppet = nullptr;
  Object* character = nullptr;
};

TEST_F(RagdollTest, LimpBodyFallsAndComesToRestOnTheGround) {
  Girl();
  ASSERT_TRUE(puppet->built());
  ASSERT_EQ(puppet->limbCount(), 12);
  Step();  // the animated (rest) pose: standing
  EXPECT_GT(puppet->pelvis()->position().y, 0.8f);

  int limp = 0;
  puppet->onLimp = [&] { ++limp; };
  puppet->Hit(*puppet->LimbBody("Chest"), {0, 0, 40}, ForceMode::kImpulse);
  EXPECT_EQ(limp, 1);
  EXPECT_EQ(puppet->state(), RagdollState::kLimp);
  ASSERT_TRUE(Settle(600)) << "the ragdoll never came to rest";

  EXPECT_LT(puppet->pelvis()->position().y, 0.3f) << "the body lies on the ground";
  for (Rigidbody* b : puppet->limbBodies()) {
    EXPECT_GT(b->position().y, 0.f) << b->object()->name() << " sank into the ground";
    EXPECT_LT(b->position().y, 0.45f) << b->object()->name() << " did not come down";
  }
  // The bones show the bodies, and the root lies under the pelvis.
  const Vec3 hips = character->FindDeep("Hips")->transform().position();
  EXPECT_LT(glm::distance(hips, puppet->pelvis()->position()), 0.15f);
  const Vec3 head = character->FindDeep("Head")->transform().position();
  EXPECT_LT(glm::distance(head, puppet->LimbBody("Head")->position()), 0.15f);
  const Vec3 root = character->transform().position();
  EXPECT_NEAR(root.x, puppet->pelvis()->position().x, 1e-3);
  EXPECT_NEAR(root.z, puppet->pelvis()->position().z, 1e-3);
  EXPECT_NEAR(root.y, 0, 0.01);
}

// Mapping 0 shows the animation exactly; mapping 1 with the pins and muscles raised by a get-up
// pulls the lying body back onto the animated pose, which differs from the rest pose, however the
// body fell.
TEST_F(RagdollTest, RaisedWeightsBlendTheBodyBackToTheAnimatedPose) {
  struct Fall {
    const char* limb;
    float heading;  // degrees about world up of the push
    float impulse;  // N·s
  };
  const Fall falls[] = {{"Chest", 0, 10},        {"Head", 45, 20},       {"Hips", 90, 30},
                        {"LowerLeg_L", 135, 40}, {"Chest", 180, 50},     {"Head", 225, 10},
                        {"Hips", 270, 20},       {"LowerLeg_L", 320, 30}};
  for (const Fall& f : falls) {
    SCOPED_TRACE(std::string(f.limb) + " pushed towards " + std::to_string(f.heading));
    Object* girl = Girl();
    UsePose(character);
    Object* ref = Reference();
    UsePose(ref);
    Step();
    const float a = f.heading * math::kDeg2Rad;
    puppet->Hit(*puppet->LimbBody(f.limb), Vec3(std::sin(a), 0.3f, std::cos(a)) * f.impulse,
                ForceMode::kImpulse);
    ASSERT_TRUE(Settle(600));
    const Vec3 lying = puppet->pelvis()->position();

    puppet->mappingWeight = 0;
    Step();
    EXPECT_LT(PoseError(ref), 1e-4f) << "mapping 0 leaves the bones on the animation";
    EXPECT_LT(glm::distance(puppet->pelvis()->position(), lying), 0.01f) << "the body lies still";
    puppet->mappingWeight = 1;
    Step();
    EXPECT_GT(PoseError(ref), 0.3f) << "mapping 1 puts the bones on the lying body";

    int began = 0, ended = 0;
    puppet->GetUp([&](LyingPose) { ++began; }, [&] { ++ended; });
    EXPECT_EQ(began, 1);
    EXPECT_EQ(puppet->state(), RagdollState::kGettingUp);
    Step(24);  // 0.48 s
    EXPECT_EQ(ended, 0);
    EXPECT_LT(puppet->pinWeight, 0.8f);
    Step(2);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(puppet->state(), RagdollState::kAnimated);
    EXPECT_FLOAT_EQ(puppet->pinWeight, 0.8f);
    EXPECT_FLOAT_EQ(puppet->muscleWeight, 0.8f);
    Step(50);
    EXPECT_EQ(ended, 1);
    EXPECT_LT(PoseError(ref), 0.03f) << "the body stands in the animated pose";
    for (const char* name : kBones)
      EXPECT_LT(math::Angle(character->FindDeep(name)->transform().rotation(),
                            ref->FindDeep(name)->transform().rotation()),
                5.f)
          << name << " is turned away from the animated pose";
    e.scene().DestroyImmediate(girl);
    e.scene().DestroyImmediate(ref);
  }
}

// How the body lies is read from the pelvis; getting up puts the root under it, along the body.
TEST_F(RagdollTest, LyingPoseAndRootFromThePelvis) {
  struct Case {
    const char* name;
    Vec3 euler;  // of the whole girl, laid down just above the ground
    LyingPose pose;
    Vec3 headward;
  };
  const Case cases[] = {
      {"face down, head to +z", {90, 0, 0}, LyingPose::kProne, {0, 0, 1}},
      {"face up, head to -z", {-90, 0, 0}, LyingPose::kSupine, {0, 0, -1}},
      {"face down, head to +x", {90, 90, 0}, LyingPose::kProne, {1, 0, 0}},
      {"face up, head to -x", {-90, 90, 0}, LyingPose::kSupine, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* girl = Girl({3, 0.2f, 2}, math::Euler(c.euler));
    puppet->GoLimp();
    Step(30);
    EXPECT_EQ(puppet->lyingPose(), c.pose);
    LyingPose seen = c.pose == LyingPose::kProne ? LyingPose::kSupine : LyingPose::kProne;
    puppet->GetUp([&](LyingPose p) { seen = p; });
    EXPECT_EQ(seen, c.pose);
    const Transform& root = character->transform();
    EXPECT_LT(glm::distance(root.forward(), c.headward), 0.15f);
    EXPECT_LT(glm::distance(root.up(), math::kUp), 1e-3f);
    const Vec3 pelvis = puppet->pelvis()->position();
    EXPECT_LT(glm::distance(root.position(), Vec3(pelvis.x, 0, pelvis.z)), 0.01f);
    e.scene().DestroyImmediate(girl);
  }
}

// Whether the whole girl or only her skeleton goes, no body or joint is left in the world.
TEST_F(RagdollTest, DestroyingTheCharacterRemovesEveryBody) {
  for (const char* what : {"Girl", "Character"}) {
    SCOPED_TRACE(what);
    Object* girl = Girl();
    const size_t joints = world->impl()->joints.size();
    Step();
    EXPECT_EQ(world->impl()->bodies.size(), baseBodies + 12);
    EXPECT_EQ(joints, 11u);
    puppet->GoLimp();
    Step(10);
    Ref<Object> keep(girl);
    e.scene().Destroy(std::string(what) == "Girl" ? girl : character);
    Step(2);
    EXPECT_EQ(world->impl()->bodies.size(), baseBodies);
    EXPECT_EQ(world->impl()->joints.size(), 0u);
    if (keep) e.scene().DestroyImmediate(keep.get());
    Step();
  }
}

}  // namespace
}  // namespace bd
