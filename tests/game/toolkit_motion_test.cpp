// The toolkit's moving parts: the tweened mover, key-event slots, face expressions, the follow
// driver and trigger areas.
#include <map>
#include <nlohmann/json.hpp>

#include "game/characters/characters.h"
#include "tests/game/toolkit_fixture.h"

namespace {

void ExpectNear(bd::Vec3 got, bd::Vec3 want, float eps = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

// The log line of a level 1 trigger. The tests use it as the sign of a pulse, so they need no
// vibration service of their own.
const std::string kPulse = "[VibratorManager]:Trigger1";

// ---- Mover ------------------------------------------------------------------------------------

struct MoverTest : ToolkitTest {
  // The parent stands at x = 1 so that world and local coordinates differ, and the item starts
  // tilted so that a move has something to straighten.
  void SetUp() override {
    ToolkitTest::SetUp();
    parent = Make("Parent");
    parent->transform().SetPosition({1, 0, 0});
    item = Make("Item", parent);
    item->transform().SetLocalEulerAngles({30, 60, 10});
    mover = item->AddComponent<MoveObject>();
  }
  // Writes into the same list that receives the log lines, so a test can compare the order of the
  // callback and the pulse.
  MoveObject::Callback Note(const std::string& what) {
    return [this, what] { lines.push_back(what); };
  }
  bd::Object* parent = nullptr;
  bd::Object* item = nullptr;
  MoveObject* mover = nullptr;
};

TEST_F(MoverTest, EachMoveStraightensTheItemAndArrivesWithItsCallbackThenThePulse) {
  struct Case {
    const char* name;
    std::function<void(MoveObject&, MoveObject::Callback)> start;
    bd::Vec3 localPos, scale;
  };
  const Case cases[] = {
      {"UpdatePos",
       [](MoveObject& m, auto cb) {
         // The leading true asks for a pulse on arrival; moves started with false leave no pulse
         // line. The target is given in world space, so {3, 1, 2} under a parent at {1, 0, 0}
         // becomes the local position {2, 1, 2}.
         m.UpdatePos(true, {3, 1, 2}, 0.5f, cb);
       },
       {2, 1, 2},
       {1, 1, 1}},
      {"UpdatPosByPath",
       [](MoveObject& m, auto cb) {
         m.UpdatPosByPath(true, 2, {3, 1, 2}, 0.5f, cb, 10);
       },
       {2, 1, 2},
       {1, 1, 1}},
      {"UpdateScale",
       [](MoveObject& m, auto cb) {
         m.UpdateScale(true, {2, 2, 2}, 0.5f, cb);
       },
       {0, 0, 0},
       {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item->transform().SetLocalPosition({0, 0, 0});
    item->transform().SetLocalScale({1, 1, 1});
    item->transform().SetLocalEulerAngles({30, 60, 10});
    lines.clear();
    c.start(*mover, Note("arrived"));
    // 0.5 s is 30 frames of 1/60 s. Nothing may have arrived after 29 and everything must have
    // after 31, which leaves a frame on either side for float rounding.
    Frames(29);
    EXPECT_TRUE(lines.empty());
    Frames(2);
    EXPECT_EQ(lines, (std::vector<std::string>{"arrived", kPulse}));
    ExpectNear(item->transform().localPosition(), c.localPos);
    ExpectNear(item->transform().localScale(), c.scale);
    // Picks out the two position moves, whose expected scale is 1; the rotation is not checked for
    // the scaling case. The absolute value is needed because a quaternion and its negative stand
    // for the same rotation.
    if (c.scale == bd::Vec3(1, 1, 1)) {
      EXPECT_NEAR(std::abs(glm::dot(item->transform().localRotation(), bd::math::kIdentity)), 1,
                  1e-5f);
    }
    Frames(30);
    EXPECT_EQ(lines.size(), 2u);  // once
  }
}

TEST_F(MoverTest, TheArcPeaksAtHalfItsHeightAtHalfTime) {
  mover->UpdatPosByPath(false, 2, {1, 0, 4}, 1.0f);
  // Half of the 60 frames. The way runs from local {0, 0, 0} to {0, 0, 4}, since the parent's x of
  // 1 is taken off the target, so z is 2, and a height argument of 2 gives y = 1.
  Frames(30);
  ExpectNear(item->transform().localPosition(), {0, 1, 2}, 2e-3f);
  EXPECT_EQ(mover->targetPos, bd::Vec3(0, 0, 4));
}

TEST_F(MoverTest, ASecondArcCancelsTheFirstWithoutItsArrivalAndStartsInMidAir) {
  mover->UpdatPosByPath(true, 3, {1, 0, 6}, 1.0f, Note("first"));
  Frames(20);
  const bd::Vec3 midAir = item->transform().localPosition();
  EXPECT_GT(midAir.y, 0.5f);
  // Replaces the first arc after 20 of its 60 frames. The item must go on from where it hangs: one
  // frame later it is still within 0.2 of that point.
  mover->UpdatPosByPath(true, 1, {5, 0, 0}, 0.5f, Note("second"));
  Frames(1);
  EXPECT_LT(glm::distance(item->transform().localPosition(), midAir), 0.2f);
  // Covers the 30 frames of the second arc and also the 40 that the first one had left, so a first
  // arc still running would have reported its arrival by now.
  Frames(60);
  EXPECT_EQ(lines, (std::vector<std::string>{"second", kPulse}));
  ExpectNear(item->transform().localPosition(), {4, 0, 0});
}

TEST_F(MoverTest, PlacingAtOnceArrivesWithinTheCall) {
  mover->UpdatPosByPath(true, 3, {1, 0, 6}, 1.0f, Note("flight"));
  Frames(5);
  mover->UpdateWithOutTween(true, {0, 2, 0}, Note("placed"));  // a local position
  // No frame has run since the call, so both the callback and the pulse were made before it
  // returned.
  EXPECT_EQ(lines, (std::vector<std::string>{"placed", kPulse}));
  ExpectNear(item->transform().localPosition(), {0, 2, 0});
  EXPECT_EQ(item->transform().localRotation(), bd::math::kIdentity);
  // The cancelled flight had 55 frames to go; 70 are enough to show that it neither reports nor
  // moves the item away.
  Frames(70);
  EXPECT_EQ(lines.size(), 2u);  // the cancelled flight never lands
  ExpectNear(item->transform().localPosition(), {0, 2, 0});
}

TEST_F(MoverTest, SwitchedOffVibrationStillArrives) {
  VibratorManager::_vibratorEnable = false;
  mover->UpdatePos(true, {2, 0, 0}, 0.2f, Note("arrived"));
  // The move takes 12 frames, so it has ended by now. The pulse was asked for but is blocked by
  // the switch, and the callback must not depend on it.
  Frames(15);
  EXPECT_EQ(Count("arrived"), 1);
  EXPECT_EQ(Count(kPulse), 0);
}

TEST_F(MoverTest, ScaleAndMoveRunTogetherAndTheItemFollowsAMovingParent) {
  mover->UpdatPosByPath(false, 2, {1, 0, 4}, 1.0f, Note("moved"));
  mover->UpdateScale(false, {0.5f, 0.5f, 0.5f}, 0.5f, Note("shrunk"));
  Frames(10);
  // Replaces the earlier position move, whose "moved" is therefore missing from the result below.
  // The scale tween ends 20 frames from here and this move after 48, which fixes the order of the
  // two callbacks.
  mover->UpdatePos(false, {1, 0, 4}, 0.8f, Note("moved again"));  // leaves the scale tween alone
  for (int i = 0; i < 60; ++i) {
    // The parent slides to z = 5.9 during the move. The target was stored as local {0, 0, 4}, so
    // the item ends at world z = 9.9 and not at the 4 given in the call.
    parent->transform().SetPosition({1, 0, 0.1f * float(i)});
    Frames(1);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"shrunk", "moved again"}));
  ExpectNear(item->transform().localScale(), {0.5f, 0.5f, 0.5f});
  // The target was fixed in the parent's space at the call; the item rides along with it.
  ExpectNear(item->transform().position(), parent->transform().position() + bd::Vec3(0, 0, 4));
}

TEST_F(MoverTest, AnItemAtTheRootMovesInWorldSpace) {
  // The item keeps its world position as it leaves its parent. Without a parent there is nothing
  // to convert, so the target is used as given.
  item->transform().SetParent(nullptr, true);
  mover->UpdatePos(false, {-2, 3, 1}, 0.2f);
  Frames(15);
  ExpectNear(item->transform().position(), {-2, 3, 1});
}

// ---- Key events -------------------------------------------------------------------------------

struct KeyEventTest : ToolkitTest {
  void SetUp() override {
    ToolkitTest::SetUp();
    std::string err;
    // A clip of one second that loops. The integers 0, 1 and -1 select the start, mark and exit
    // slots, and 2 selects none. The "OnFootstep" event also carries a 1 and must not fire the
    // mark slot, as it names another function.
    auto clip = bd::AnimationAssets::ParseClip(nlohmann::json::parse(R"({
        "duration": 1, "loop": true, "curves": [], "events": [
          {"time": 0.1, "function": "OnAnimatorKeyEvent", "int": 0},
          {"time": 0.3, "function": "OnFootstep", "int": 1},
          {"time": 0.5, "function": "OnAnimatorKeyEvent", "int": 1},
          {"time": 0.7, "function": "OnAnimatorKeyEvent", "int": 2},
          {"time": 0.9, "function": "OnAnimatorKeyEvent", "int": -1}]})"),
                                               "toolkit/wave", "toolkit/wave", err);
    ASSERT_TRUE(clip) << err;
    bd::AnimationAssets::Get().Add(clip);
    auto controller = bd::AnimationAssets::Get().ParseController(
        nlohmann::json::parse(R"({"layers": [{"name": "Base", "default": "Wave",
            "states": [{"name": "Wave", "clip": "toolkit/wave"}]}]})"),
        "toolkit/wave", "toolkit/wave.json", err);
    ASSERT_TRUE(controller) << err;
    bd::Object* girl = Make("Girl");
    events = girl->AddComponent<AnimatorEvent>();
    girlEvents = girl->AddComponent<GirlAnimatorEvent>();
    // The controller is taken from the local pointer; both event components sit on the same object
    // as this Animator, so they hear the same clip events.
    girl->AddComponent<bd::Animator>()->controller = controller;
  }
  void TearDown() override {
    // The clip and the controller were added to a shared registry, which is emptied so that they
    // do not reach other tests.
    bd::AnimationAssets::Get().Clear();
    ToolkitTest::TearDown();
  }
  AnimatorEvent* events = nullptr;
  GirlAnimatorEvent* girlEvents = nullptr;
};

TEST_F(KeyEventTest, EachRegistrationFiresOnceAcrossLoops) {
  std::vector<std::string> got;
  auto note = [&](std::string s) { return [&got, s] { got.push_back(s); }; };
  events->RegistorEvent(note("start"), note("mark"), note("exit"));
  // The empty mark callback must be passed over quietly when its event arrives.
  girlEvents->RegistorEvent(note("girl start"), {}, note("girl exit"));
  Frames(150);  // two and a half passes of the clip
  // The clip passes each event time at least twice, yet a callback is listed once, because a slot
  // is emptied after it has fired. Where both components have a callback for an event, the one
  // added first is heard first.
  EXPECT_EQ(got, (std::vector<std::string>{"start", "girl start", "mark", "exit", "girl exit"}));
}

TEST_F(KeyEventTest, ACallbackLosesItsOwnSlotButKeepsAnother) {
  std::vector<std::string> got;
  events->RegistorStarEvent([&] {
    got.push_back("start");
    // The slot is cleared after its callback returns, so what the callback puts into its own slot
    // is wiped with it.
    events->RegistorStarEvent([&] { got.push_back("lost"); });
  });
  events->RegistorMarkEvent([&] {
    got.push_back("mark");
    // At this point the start slot is already empty and no longer being fired, so the new callback
    // stays. It runs on the second pass, at about 1.1 s.
    events->RegistorStarEvent([&] { got.push_back("next start"); });
  });
  events->RegistorExitEvent({});
  Frames(150);
  EXPECT_EQ(got, (std::vector<std::string>{"start", "mark", "next start"}));
}

TEST(AnimatorEventSlotsTest, IndicesSelectSlotsAndOthersDoNothing) {
  struct Case {
    int index;
    std::string fired;
  };
  // The cases run in order on one object. The last one repeats index 0 and gets nothing, because
  // the first case has already used that slot up.
  const Case cases[] = {{0, "start"}, {1, "mark"}, {-1, "exit"}, {2, ""}, {-2, ""}, {0, ""}};
  // Created without a scene object; the slots can be driven by calling OnAnimatorKeyEvent()
  // directly.
  AnimatorEvent e;
  std::string fired;
  e.RegistorEvent([&] { fired = "start"; }, [&] { fired = "mark"; }, [&] { fired = "exit"; });
  for (const Case& c : cases) {
    fired.clear();
    e.OnAnimatorKeyEvent(c.index);
    EXPECT_EQ(fired, c.fired) << c.index;
  }
  e.RegistorEvent([&] { fired = "start"; });  // the others empty
  fired.clear();
  e.OnAnimatorKeyEvent(1);
  e.OnAnimatorKeyEvent(-1);
  EXPECT_EQ(fired, "");
}

TEST_F(ToolkitTest, HandIkPinsBothHandsOnlyWhileAsked) {
  bd::Object* girl = Make("Girl");
  auto* animator = girl->AddComponent<bd::Animator>();
  auto* ik = girl->AddComponent<IKBehaviourScript>();
  bd::Object* r = Make("R");
  bd::Object* l = Make("L");
  r->transform().SetPosition({0.4f, 1, 0.3f});
  l->transform().SetPosition({-0.4f, 1.1f, 0.3f});
  ik->HandPointR = bd::Ref<bd::Transform>(&r->transform());
  ik->HandPointL = bd::Ref<bd::Transform>(&l->transform());
  using bd::AvatarIKGoal;
  // The last round leaves the pinning on, so the positions checked after the loop are those of an
  // active pass. Going through off in between shows that the weights are taken back and not merely
  // left unset.
  for (bool on : {true, false, true}) {
    ik->isIK = on;
    ik->OnAnimatorIK(*animator);
    EXPECT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::kRightHand), on ? 1 : 0);
    EXPECT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::kLeftHand), on ? 1 : 0);
  }
  ExpectNear(animator->GetIKPosition(AvatarIKGoal::kRightHand), {0.4f, 1, 0.3f});
  ExpectNear(animator->GetIKPosition(AvatarIKGoal::kLeftHand), {-0.4f, 1.1f, 0.3f});
  engine.scene().Destroy(l);  // a lost target releases both hands
  Frames(1);
  // isIK is still true here, so the weight of 0 comes from the destroyed left target alone. The
  // right hand is let go although its own target still exists.
  ik->OnAnimatorIK(*animator);
  EXPECT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::kRightHand), 0);
}

// ---- Face -------------------------------------------------------------------------------------

struct FaceTest : ToolkitTest {
  void SetUp() override {
    ToolkitTest::SetUp();
    bd::Object* head = Make("Face");
    renderer = head->AddComponent<bd::SkinnedMeshRenderer>();
    renderer->sharedMesh = game::BuildFaceMesh(game::FaceStyle{}, "toolkit_test_face");
    face = head->AddComponent<Level3GirlFace>();  // finds the renderer beside it
  }
  // Keeps only the shapes that are not 0, so comparing the result with an expected map also proves
  // that the others among the 34 are at 0.
  std::map<int, float> Weights() const {
    std::map<int, float> out;
    for (int i = 0; i < 34; ++i)
      if (float w = renderer->GetBlendShapeWeight(i); w != 0) out[i] = w;
    return out;
  }
  bd::SkinnedMeshRenderer* renderer = nullptr;
  Level3GirlFace* face = nullptr;
};

TEST_F(FaceTest, EachExpressionResetsEveryShapeAndEndsOnItsWeights) {
  using Show = std::function<void(Level3GirlFace&, float, Level3GirlFace::Callback)>;
  struct Case {
    const char* name;
    Show show;
    std::map<int, float> weights;
  };
  // Gives one weight to a list of shapes on top of an optional starting map. For ShowHate that
  // makes eight shapes at 100 beside shape 5 at 50.
  auto all = [](std::initializer_list<int> shapes, float w, std::map<int, float> m = {}) {
    for (int s : shapes) m[s] = w;
    return m;
  };
  const Case cases[] = {
      {"ShowAngle", [](auto& f, float d, auto cb) { f.ShowAngle(d, cb); },
       all({32, 10, 13, 25}, 100)},
      {"ShowFear", [](auto& f, float d, auto cb) { f.ShowFear(d, cb); }, all({32, 8, 9, 14}, 100)},
      {"ShowHate", [](auto& f, float d, auto cb) { f.ShowHate(d, cb); },
       all({6, 8, 9, 13, 14, 20, 31, 32}, 100, {{5, 50}})},
      {"ShowHapply", [](auto& f, float d, auto cb) { f.ShowHapply(d, cb); },
       all({3, 11, 14, 21, 22}, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every shape at 50, so one that an expression fails to reset shows up as an extra
    // entry in Weights().
    for (int i = 0; i < 34; ++i) renderer->SetBlendShapeWeight(i, 50);
    int done = 0;
    c.show(*face, 0.3f, [&] { ++done; });
    // 9 of 18 frames. An ease-out quadratic gives 1 - 0.5 * 0.5 = 0.75 at that point, so a shape
    // bound for 100 stands at 75 and one bound for 50 at 37.5.
    Frames(9);  // half way: the default ease has covered three quarters
    // Shape 32 is left out except for ShowHate. The other expressions that use it set it at once,
    // so it is not on the tween's curve half way.
    for (auto [shape, w] : c.weights)
      if (shape != 32 || std::string(c.name) == "ShowHate") {
        EXPECT_NEAR(renderer->GetBlendShapeWeight(shape), 0.75f * w, 0.5f) << shape;
      }
    Frames(12);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Weights(), c.weights);
  }
}

TEST_F(FaceTest, ALaterExpressionResetsAtOnceButDoesNotStopTheEarlierTweens) {
  face->ShowFear(0.3f);
  Frames(20);
  face->ShowHapply(0.3f);
  EXPECT_TRUE(Weights().empty());  // 8, 9, 14 and 32 back to 0 at the call
  Frames(20);
  EXPECT_EQ(Weights(),
            (std::map<int, float>{{3, 100}, {11, 100}, {14, 100}, {21, 100}, {22, 100}}));

  face->ShowAngle(0.4f);
  // Six of the 24 frames of the first expression have run when the second resets the face. The 30
  // frames after that let both sets of tweens finish.
  Frames(6);
  face->ShowHapply(0.2f);
  Frames(30);
  // Angry's tween kept writing after the reset and ended on its value; its instant shape did not
  // come back.
  std::map<int, float> w = Weights();
  EXPECT_EQ(w[10], 100);
  EXPECT_EQ(w[3], 100);
  EXPECT_EQ(w.count(32), 0u);
}

// ---- Follow driver ----------------------------------------------------------------------------

struct FollowTest : ToolkitTest {
  // The camera already has the y and z of its goal, {10, 5, -5}, and is 10 short in x. Its x
  // divided by 10 is therefore the part of the way covered.
  void SetUp() override {
    ToolkitTest::SetUp();
    target = Make("Target");
    target->transform().SetPosition({10, 0, 0});
    cam = Make("Camera");
    cam->transform().SetPosition({0, 5, -5});
    driver = cam->AddComponent<CameraFollowDriver>();
    driver->followTarget = bd::Ref<bd::Transform>(&target->transform());
    driver->followOffset = {0, 5, -5};
  }
  bd::Object* target = nullptr;
  bd::Object* cam = nullptr;
  CameraFollowDriver* driver = nullptr;
};

TEST_F(FollowTest, ThePartCoveredIsSpeedTimesStepTimeAtMostAll) {
  struct Case {
    CameraFollowMode mode;
    float speed, frame, covered;
  };
  // The part covered is speed times step time: 5 / 60 is 1/12. A physics step is 0.02 s, so a
  // frame of 0.04 s makes two steps, each covering a tenth of what is left: 1 - 0.9 * 0.9 = 0.19.
  // Speed 100 gives 2 in one step and is cut to 1.
  const Case cases[] = {
      {CameraFollowMode::EveryFrame, 5, 1 / 60.f, 1 / 12.f},
      {CameraFollowMode::EveryFrame, 15, 0.1f, 1},  // 1.5 clamped: lands on the point
      {CameraFollowMode::AfterFrame, 5, 1 / 60.f, 1 / 12.f},
      {CameraFollowMode::PhysicsStep, 5, 0.02f, 0.1f},
      {CameraFollowMode::PhysicsStep, 5, 0.04f, 0.19f},  // two steps of 0.1
      {CameraFollowMode::PhysicsStep, 100, 0.02f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " speed " << c.speed);
    // Each case must begin with the full distance of 10 again, since the camera keeps its place
    // from the case before.
    cam->transform().SetPosition({0, 5, -5});
    driver->followMode = c.mode;
    driver->followSpeed = c.speed;
    Frames(1, c.frame);
    ExpectNear(cam->transform().position(), {10 * c.covered, 5, -5}, 1e-4f);
  }
}

TEST_F(FollowTest, AfterTheFrameItKeepsUpWithATweenedTargetThatTheFrameUpdateTrailsByAStep) {
  // 1000 / 60 is far above 1, so a driver reaches its goal in each update. Any lag that remains
  // comes from when in the frame it runs, not from its speed.
  driver->followSpeed = 1000;
  auto* early = Make("Early")->AddComponent<CameraFollowDriver>();
  early->followTarget = driver->followTarget;
  early->followSpeed = 1000;
  driver->followMode = CameraFollowMode::AfterFrame;
  // The target goes from 10 to 16 in one second at an even pace, which is 0.1 per frame. The
  // driver left in its default mode runs before the tween moves the target, so it trails by
  // exactly that amount.
  bd::TweenEngine::Get().MoveX(target->transform(), 16, 1.0f).SetEase(bd::Ease::kLinear);
  Frames(30);
  EXPECT_NEAR(cam->transform().position().x, target->transform().position().x, 1e-4f);
  EXPECT_NEAR(early->transform().position().x, target->transform().position().x - 0.1f, 1e-3f);
}

TEST_F(FollowTest, TheOffsetIsTakenFromTheArrangementAndAnEmptyTargetHoldsStill) {
  cam->transform().SetPosition({1, 2, 3});
  target->transform().SetPosition({4, 0, 0});
  driver->GetFollowOffset();
  // Camera position minus target position: {1, 2, 3} - {4, 0, 0} = {-3, 2, 3}. The same call also
  // fills cameraTrans with the driver's own transform.
  EXPECT_EQ(driver->followOffset, bd::Vec3(-3, 2, 3));
  EXPECT_EQ(driver->cameraTrans.get(), &cam->transform());
  engine.scene().Destroy(target);
  Frames(3);
  ExpectNear(cam->transform().position(), {1, 2, 3});
}

// ---- Trigger area -----------------------------------------------------------------------------

TEST_F(ToolkitTest, AreaListenersHearEveryEnterStayAndExitInTheOrderAdded) {
  bd::Object* areaObj = Make("Area");
  // As a trigger the box reports contacts without stopping anything, so the ball falls in, through
  // and out again.
  areaObj->AddComponent<bd::BoxCollider>()->isTrigger = true;
  auto* area = areaObj->AddComponent<TriggerEventArea>();
  std::vector<std::string> got;
  int stays = 0;
  // The three listeners differ in name only, so the order of the entries in got is the order in
  // which they were called.
  for (const char* n : {"1", "2", "3"})
    area->enterEvent.Add([&got, n](bd::Collider&) { got.push_back(n); });
  bd::Collider* seen = nullptr;
  area->stayEvent.Add([&](bd::Collider& c) {
    ++stays;
    seen = &c;
  });
  area->exitEvent.Add([&](bd::Collider&) { got.push_back("exit"); });

  auto drop = [&](const char* name) {
    bd::Object* ball = Make(name);
    ball->transform().SetPosition({0, 3, 0});
    auto* col = ball->AddComponent<bd::SphereCollider>();
    ball->AddComponent<bd::Rigidbody>();
    return col;
  };
  bd::Collider* first = drop("Ball");
  // Long enough for the ball to pass right through the area, so the enter and exit events both
  // fall within this run.
  Frames(90);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "exit"}));
  EXPECT_GT(stays, 3);
  EXPECT_EQ(seen, first);
  drop("Ball2");
  Frames(90);
  // The second ball adds another three enters and one exit to the first four entries. Listeners
  // here stay registered after firing, unlike the key-event slots above, which are used up.
  EXPECT_EQ(got.size(), 8u);
}

}  // namespace
