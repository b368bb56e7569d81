// Level 11's cart: the speed the held finger asks of the follower, the pass count taken from the
// load's children, and a decided level that later contacts must not end again.
#include <gtest/gtest.h>

#include "engine/anim/anim.h"
#include "engine/physics/physics.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"
#include "game/levels/level11/level11_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using StateList = GameState::StateList;

namespace {

struct Level11Test : ::testing::Test {
  void SetUp() override {
    bd::PreferenceStore::Global().OpenInMemory();
    testing_game::InstallGame(engine);
    bd::Scene& s = engine.scene();
    bd::Object* trackObj = s.CreateObject("Track");
    track_ = trackObj->AddComponent<bd::SplinePath>();
    track_->SetPoints({{0, 0, 0}, {0, 0, 50}, {0, 0, 100}});
    piece = s.CreateObject("Piece");
    piece->SetActive(false);  // a template, as in the level: inactive from the start
    // NOTE: the collider goes first; removing an object whose Rigidbody was added before its
    // collider currently crashes in the physics world.
    piece->AddComponent<bd::BoxCollider>();
    piece->AddComponent<bd::Rigidbody>()->constraints = bd::kFreezeAll;
    MakeCart();
  }
  // A fresh cart at the start of the track, its components started.
  void MakeCart() {
    bd::Scene& s = engine.scene();
    if (cart) s.Destroy(cart);
    cart = s.CreateObject("Cart");
    follower = cart->AddComponent<bd::SplineFollower>();
    follower->spline = track_;
    follower->speed = 0;
    controller = cart->AddComponent<CarController>();
    car = cart->AddComponent<Car>();
    container = s.CreateObject("Container", cart);
    container->transform().SetLocalPosition({0, 1, 0});
    car->Container = &container->transform();
    car->Blue = car->Red = car->Purple = piece;
    Frame();  // the cart's components start
  }
  void Frame() { engine.Frame(1 / 60.f, false); }

  // A towel lying far from the cart, handed to the cart's trigger by hand.
  bd::Collider& Towel(TowelType type = TowelType::Red) {
    bd::Object* o = engine.scene().CreateObject("Towel", nullptr);
    o->transform().SetPosition({10, 0, 0});
    o->AddComponent<::Towel>()->towelType = type;
    return *o->AddComponent<bd::BoxCollider>();
  }
  bd::Collider& Visitor(bd::Ref<bd::SplineFollower>* walk = nullptr) {
    bd::Object* o = engine.scene().CreateObject("Visitor", nullptr);
    o->SetTag("People");
    o->transform().SetPosition({-10, 0, 0});
    auto* f = o->AddComponent<bd::SplineFollower>();
    f->speed = 2;
    if (walk) *walk = f;
    return *o->AddComponent<bd::CapsuleCollider>();
  }

  testing_game::LogRecorder log;
  bd::Engine engine;
  bd::SplinePath* track_ = nullptr;
  bd::Object* piece = nullptr;
  bd::Object* cart = nullptr;
  bd::Object* container = nullptr;
  bd::SplineFollower* follower = nullptr;
  CarController* controller = nullptr;
  Car* car = nullptr;
};

TEST_F(Level11Test, HeldFingerRampsTheSpeedAndLiftingItStopsDead) {
  bd::Input& in = engine.input();
  in.QueuePointerDown({375, 600});
  Frame();
  EXPECT_NEAR(controller->CarSpeed, 10 / 60.f, 1e-5f);
  for (int i = 0; i < 59; ++i) Frame();
  EXPECT_FLOAT_EQ(controller->CarSpeed, 8);  // top speed from 0.8 s on
  EXPECT_FLOAT_EQ(follower->speed, 8);
  in.QueuePointerUp({375, 600});
  Frame();
  EXPECT_EQ(controller->CarSpeed, 0);
  EXPECT_EQ(follower->speed, 0);
  const float parked = follower->distance();
  Frame();
  EXPECT_EQ(follower->distance(), parked);
  // The next press starts again from nothing.
  in.QueuePointerDown({375, 600});
  Frame();
  EXPECT_NEAR(controller->CarSpeed, 10 / 60.f, 1e-5f);
}

TEST_F(Level11Test, PassCountsEveryChildOfTheLoadAndStacksOneColumn) {
  struct Case {
    int ownChildren;  // children the load starts with
    int towelsToPass;
  };
  for (Case c : {Case{0, 29}, Case{3, 26}}) {
    SCOPED_TRACE(c.ownChildren);
    MakeCart();
    for (int i = 0; i < c.ownChildren; ++i) engine.scene().CreateObject("Own", container);
    GameState::GameWait();  // a new level opens the end-once guard
    GameState::GameStart();
    for (int i = 1; i < c.towelsToPass; ++i) car->OnTriggerEnter(Towel());
    EXPECT_EQ(GameState::CurrentState(), StateList::Start);
    EXPECT_TRUE(CarController::isPlay);
    car->OnTriggerEnter(Towel());
    EXPECT_EQ(GameState::CurrentState(), StateList::Pass);
    EXPECT_FALSE(CarController::isPlay);
    // Piece k sits 0.3 k above the load's origin.
    const bd::Vec3 base = container->transform().position();
    EXPECT_NEAR(car->obj->transform().position().y - base.y, 0.3f * (c.towelsToPass - 1), 1e-4f);
    EXPECT_EQ(car->heighNum, c.towelsToPass);
  }
}

TEST_F(Level11Test, HitThrowsTheLoadAndEndsTheLevelOnce) {
  GameState::GameWait();  // a new level opens the end-once guard
  GameState::GameStart();
  controller->CarSpeed = 8;  // driving
  car->OnTriggerEnter(Towel(TowelType::Blue));
  car->OnTriggerEnter(Towel(TowelType::Purple));
  bd::Ref<bd::SplineFollower> walk;
  car->OnTriggerEnter(Visitor(&walk));
  EXPECT_EQ(GameState::CurrentState(), StateList::Over);
  EXPECT_EQ(walk->speed, 0);
  for (auto& p : container->children())
    EXPECT_EQ(p->GetComponent<bd::Rigidbody>()->constraints, bd::kFreezeRotation);
  // The driver handles the failure and sets None; whatever the cart meets afterwards is ignored.
  GameState::GameNone();
  bd::Ref<bd::SplineFollower> other;
  car->OnTriggerEnter(Visitor(&other));
  car->OnTriggerEnter(Towel());
  EXPECT_EQ(GameState::CurrentState(), StateList::None);
  EXPECT_EQ(other->speed, 2);
  EXPECT_EQ(container->childCount(), 2);
  // And the cart no longer answers the finger.
  engine.input().QueuePointerDown({375, 600});
  Frame();
  EXPECT_EQ(follower->speed, 0);
}

TEST_F(Level11Test, AVisitorWalkingIntoTheStandingCartIsNoHitUntilTheCartDrivesOn) {
  GameState::GameStart();
  car->OnTriggerEnter(Towel());
  bd::Ref<bd::SplineFollower> walk;
  bd::Collider& visitor = Visitor(&walk);
  ASSERT_EQ(controller->CarSpeed, 0);
  car->OnTriggerEnter(visitor);
  car->OnTriggerStay(visitor);
  EXPECT_EQ(GameState::CurrentState(), StateList::Start);
  EXPECT_TRUE(CarController::isPlay);
  EXPECT_EQ(walk->speed, 2) << "the visitor walks on";
  // The finger goes down while the visitor is still in the cart's way: that is running into them.
  engine.input().QueuePointerDown({375, 600});
  Frame();
  ASSERT_GT(controller->CarSpeed, 0);
  car->OnTriggerStay(visitor);
  EXPECT_EQ(GameState::CurrentState(), StateList::Over);
  EXPECT_EQ(walk->speed, 0);
  EXPECT_FALSE(CarController::isPlay);
}

}  // namespace
