// The ragdoll puppet on the real girl (her template, clips and controller), in the situations
// Level 3 puts her in: lying frozen on a floating box that moves, thrown off it, limp, and
// getting up from the front and from the back.
#include <gtest/gtest.h>

#include <string>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "game_fixture.h"

namespace {

class Level3RagdollTrial : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_game::InstallGame(e);
    bd::Object* ground = e.scene().CreateObject("Ground");
    ground->transform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<bd::BoxCollider>()->size = {40, 1, 40};
  }

  // "Girl" > "Model" (the character) and "Puppet" (its ragdoll), playing `state`.
  bd::Object* Girl(bd::Object* parent, bd::Vec3 local, const char* state) {
    bd::Object* girl = e.scene().CreateObject("Girl", parent);
    girl->transform().SetLocalPosition(local);
    const bd::Object* proto = bd::Resources::Get().Load("characters/girl");
    EXPECT_TRUE(proto) << bd::Resources::Get().lastError();
    model = e.scene().Instantiate(*proto, girl);
    animator = model->GetComponent<bd::Animator>();
    animator->Play(state);
    bd::Object* p = e.scene().CreateObject("Puppet", girl);
    p->SetActive(false);
    puppet = p->AddComponent<bd::RagdollPuppet>();
    puppet->character = &model->transform();
    p->SetActive(true);
    EXPECT_TRUE(puppet->built());
    return girl;
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) e.Frame(0.02f, false);
  }
  bool Settle(int cap) {
    int still = 0;
    for (int i = 0; i < cap; ++i) {
      Step();
      bool rest = true;
      for (bd::Rigidbody* b : puppet->limbBodies())
        rest = rest && (b->IsSleeping() || glm::length(b->velocity()) < 0.05f);
      still = rest ? still + 1 : 0;
      if (still == 25) return true;
    }
    return false;
  }
  // What the level does when a girl is thrown: free the limbs where the animation has them, go
  // limp, and give every limb the same launch velocity.
  void Release(bd::Vec3 launch = bd::Vec3(0)) {
    puppet->SetFrozen(false);
    puppet->SnapToAnimation();
    puppet->GoLimp();
    puppet->AddForce(launch, bd::ForceMode::kVelocityChange);
  }
  bd::Vec3 Bone(const char* name) const { return model->FindDeep(name)->transform().position(); }

  bd::Engine e;
  bd::Object* model = nullptr;
  bd::Animator* animator = nullptr;
  bd::RagdollPuppet* puppet = nullptr;
};

TEST_F(Level3RagdollTrial, FrozenGirlRidesHerBoxThenFallsLimpWhereSheLay) {
  bd::Object* box = e.scene().CreateObject("Box");
  box->transform().SetPosition({0, 0.3f, 0});
  box->AddComponent<bd::BoxCollider>()->size = {1, 0.6f, 2.2f};
  auto* rb = box->AddComponent<bd::Rigidbody>();
  rb->constraints = bd::kFreezeAll;
  Girl(box, {0, 0.3f, -0.6f}, "Lying Supine");
  puppet->SetFrozen(true);
  Step(30);
  const bd::Vec3 pelvisOnBox = puppet->pelvis()->position() - box->transform().position();
  EXPECT_LT(pelvisOnBox.y, 0.45f) << "the limbs lie with the animation, not standing";
  EXPECT_LT(glm::distance(Bone("Hips"), puppet->pelvis()->position()), 0.15f);

  // Drifting (the spray pushes the box) and bobbing: the limbs ride along.
  for (int i = 1; i <= 60; ++i) {
    box->transform().SetPosition({i * 0.03f, 0.3f + 0.05f * std::sin(i * 0.3f), i * 0.01f});
    Step();
    const bd::Vec3 now = puppet->pelvis()->position() - box->transform().position();
    ASSERT_LT(glm::distance(now, pelvisOnBox), 0.03f) << "frame " << i;
    ASSERT_LT(glm::distance(puppet->LimbBody("Head")->position(), Bone("Head")), 0.2f);
  }

  // The fear animation changes the pose while she is still frozen; released, she starts from the
  // pose shown, not the one frozen at the start, and falls onto the box limp.
  animator->Play("lyingShaking");
  Step(10);
  const bd::Vec3 headShown = Bone("Head");
  Release();
  Step();
  EXPECT_LT(glm::distance(Bone("Head"), headShown), 0.12f) << "no jump when she goes limp";
  ASSERT_TRUE(Settle(600));
  EXPECT_EQ(puppet->state(), bd::RagdollState::kLimp);
  EXPECT_GT(puppet->pelvis()->position().y, 0.55f) << "she lies on the box's top";
}

TEST_F(Level3RagdollTrial, ThrownGirlLandsOnHerTargetAndComesToRest) {
  Girl(nullptr, {0, 0.6f, 0}, "Lying Supine");
  puppet->SetFrozen(true);
  Step(5);
  // A ballistic launch of 0.7 s to a point 3 m to the side.
  const bd::Vec3 from = puppet->pelvis()->position(), to(3, 0.1f, 1);
  const float t = 0.7f, g = 9.81f;
  const bd::Vec3 v((to.x - from.x) / t, (to.y - from.y + 0.5f * g * t * t) / t,
                   (to.z - from.z) / t);
  Release(v);
  Step(35);
  const bd::Vec3 p = puppet->pelvis()->position();
  EXPECT_LT(glm::distance(bd::Vec2(p.x, p.z), bd::Vec2(to.x, to.z)), 0.3f)
      << "the limp body flies as launched";
  ASSERT_TRUE(Settle(600)) << "it comes to rest after sliding on";
  const bd::Vec3 rest = puppet->pelvis()->position();
  EXPECT_LT(rest.y, 0.35f);
  EXPECT_LT(glm::distance(Bone("Hips"), rest), 0.15f) << "the bones show the limp body";
}

// However she came to lie, the pose read from the pelvis picks the get-up, and the get-up ends
// with her standing upright where she lay.
TEST_F(Level3RagdollTrial, GetsUpFromTheFrontAndFromTheBack) {
  const struct {
    const char* lying;
    bd::LyingPose pose;
    const char* getUp;
  } cases[] = {{"Lying Prone", bd::LyingPose::kProne, "Get Up Prone"},
               {"Lying Supine", bd::LyingPose::kSupine, "Get Up Supine"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lying);
    bd::Object* girl = Girl(nullptr, {1, 0, 2}, c.lying);
    Step(3);
    Release();
    ASSERT_TRUE(Settle(600));
    EXPECT_EQ(puppet->lyingPose(), c.pose);
    const bd::Vec3 lay = puppet->pelvis()->position();

    int began = 0, ended = 0;
    bd::LyingPose seen{};
    puppet->GetUp(
        [&](bd::LyingPose p) {
          ++began;
          seen = p;
          animator->CrossFadeInFixedTime(
              p == bd::LyingPose::kProne ? "Get Up Prone" : "Get Up Supine", 0);
        },
        [&] { ++ended; });
    EXPECT_EQ(began, 1);
    EXPECT_EQ(seen, c.pose);
    Step(30);
    EXPECT_EQ(ended, 1);
    Step(120);  // the get-up clip runs out into Idle
    EXPECT_FLOAT_EQ(puppet->pinWeight, 0.8f);
    const bd::Vec3 hips = Bone("Hips");
    EXPECT_GT(hips.y, 0.55f) << "standing";
    EXPECT_LT(glm::distance(bd::Vec2(hips.x, hips.z), bd::Vec2(lay.x, lay.z)), 1.0f);
    EXPECT_GT(Bone("Head").y, 1.0f);
    EXPECT_GT(model->transform().up().y, 0.99f) << "the root stands upright";
    e.scene().DestroyImmediate(girl);
  }
}

}  // namespace
