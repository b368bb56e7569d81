#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/physics/physics.h"

namespace bd {
namespace {

std::vector<std::string> g_events;

// Records every physics and pointer callback as "object:Callback:other".
class EventRecorder : public Component {
 public:
  Collision lastCollision;
  void OnTriggerEnter(Collider& o) override { Add("TriggerEnter", o); }
  void OnTriggerStay(Collider& o) override { Add("TriggerStay", o); }
  void OnTriggerExit(Collider& o) override { Add("TriggerExit", o); }
  void OnCollisionEnter(const Collision& c) override { Add("CollisionEnter", *c.collider, &c); }
  void OnCollisionStay(const Collision& c) override { Add("CollisionStay", *c.collider, &c); }
  void OnCollisionExit(const Collision& c) override { Add("CollisionExit", *c.collider, &c); }
  void OnMouseDown() override { g_events.push_back(object()->name() + ":MouseDown"); }
  void OnMouseDrag() override { g_events.push_back(object()->name() + ":MouseDrag"); }
  void OnMouseUp() override { g_events.push_back(object()->name() + ":MouseUp"); }

 private:
  void Add(const char* what, Collider& other, const Collision* c = nullptr) {
    g_events.push_back(object()->name() + ":" + what + ":" + other.object()->name());
    if (c) lastCollision = *c;
  }
};

int Count(const std::string& event) {
  int n = 0;
  for (auto& e : g_events) n += e == event;
  return n;
}

class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsTest() {
    InstallPhysics(e);
    world = e.Get<PhysicsWorld>();
    g_events.clear();
  }
  Scene& scene() { return e.scene(); }
  // One frame of exactly one fixed step.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) e.Frame(0.02f, false);
  }
  Object* Box(const char* name, Vec3 pos, Vec3 size, bool body = false, int layer = 0) {
    Object* o = scene().CreateObject(name);
    o->SetLayer(layer);
    o->transform().SetPosition(pos);
    o->AddComponent<BoxCollider>()->size = size;
    if (body) o->AddComponent<Rigidbody>();
    return o;
  }
  Object* Ground() { return Box("Ground", {0, -0.5f, 0}, {20, 1, 20}); }

  Engine e;
  PhysicsWorld* world = nullptr;
};

// ---- Bodies ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, BodiesFallAndRestOnTheGroundAtTheirShapeHeight) {
  struct Case {
    const char* name;
    ColliderShape::Kind kind;
    Vec3 scale;
    float restY;  // centre height resting on the ground's top at y = 0
  } cases[] = {
      {"box", ColliderShape::kBox, {1, 1, 1}, 0.5f},
      {"scaled box", ColliderShape::kBox, {1, 3, 1}, 1.5f},
      {"sphere", ColliderShape::kSphere, {1, 1, 1}, 0.5f},
      {"scaled sphere", ColliderShape::kSphere, {2, 2, 2}, 1.0f},
      {"capsule", ColliderShape::kCapsule, {1, 1, 1}, 1.0f},  // height 2 standing up
  };
  Ground();
  std::vector<Object*> bodies;
  float x = -8;
  for (auto& c : cases) {
    Object* o = scene().CreateObject(c.name);
    o->transform().SetPosition({x += 3, 4, 0});
    o->transform().SetLocalScale(c.scale);
    if (c.kind == ColliderShape::kBox) o->AddComponent<BoxCollider>();
    if (c.kind == ColliderShape::kSphere) o->AddComponent<SphereCollider>();
    if (c.kind == ColliderShape::kCapsule) o->AddComponent<CapsuleCollider>();
    auto* rb = o->AddComponent<Rigidbody>();
    rb->constraints = kFreezeRotation;  // so the capsule stays upright
    bodies.push_back(o);
  }
  Step(150);
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Vec3 p = bodies[i]->transform().position();
    EXPECT_NEAR(p.y, cases[i].restY, 0.03f);
    EXPECT_NEAR(glm::length(bodies[i]->GetComponent<Rigidbody>()->velocity()), 0, 0.05f);
  }
}

TEST_F(PhysicsTest, FrozenAxesStayFrozenUntilReleased) {
  Object* o = Box("Block", {0, 5, 0}, {1, 1, 1}, true);
  auto* rb = o->GetComponent<Rigidbody>();
  rb->constraints = kFreezePositionY | kFreezeRotation;
  Step();
  for (int i = 0; i < 20; ++i) {
    rb->AddForce({10, 0, 0});
    rb->AddTorque({0, 0, 50});
    Step();
  }
  EXPECT_FLOAT_EQ(o->transform().position().y, 5);  // gravity holds no sway over a frozen axis
  EXPECT_GT(o->transform().position().x, 0.1f);     // the free axis moved
  EXPECT_NEAR(math::Angle(o->transform().rotation(), math::kIdentity), 0, 1e-3f);

  rb->constraints = kFreezeNone;
  rb->AddTorque({0, 0, 50});
  Step(10);
  EXPECT_LT(o->transform().position().y, 4.9f);
  EXPECT_GT(math::Angle(o->transform().rotation(), math::kIdentity), 1);
}

TEST_F(PhysicsTest, RelativeAndExplosionForcesPushTheRightWay) {
  Object* turned = Box("Turned", {0, 0, 0}, {1, 1, 1}, true);
  turned->transform().SetRotation(math::Euler(0, 90, 0));  // its forward is world +x
  Object* blast = Box("Blasted", {10, 0, 0}, {1, 1, 1}, true);
  Object* far = Box("Far", {20, 0, 0}, {1, 1, 1}, true);
  for (Object* o : {turned, blast, far}) o->GetComponent<Rigidbody>()->useGravity = false;
  Step();
  turned->GetComponent<Rigidbody>()->AddRelativeForce({0, 0, 2}, ForceMode::kVelocityChange);
  // From the left of "Blasted", lowered so it also lifts; "Far" is out of reach.
  for (Object* o : {blast, far})
    o->GetComponent<Rigidbody>()->AddExplosionForce(5, {8, 0, 0}, 4, 1, ForceMode::kImpulse);
  Vec3 v = turned->GetComponent<Rigidbody>()->velocity();
  EXPECT_NEAR(v.x, 2, 1e-4f);
  EXPECT_NEAR(v.z, 0, 1e-4f);
  Vec3 b = blast->GetComponent<Rigidbody>()->velocity();
  EXPECT_GT(b.x, 0);
  EXPECT_GT(b.y, 0);
  EXPECT_GT(b.x, b.y);
  EXPECT_EQ(far->GetComponent<Rigidbody>()->velocity(), Vec3(0));
  Step(5);
  EXPECT_GT(turned->transform().position().x, 0.15f);  // written back to the transform
}

TEST_F(PhysicsTest, ForceModesScaleByMassAndStepAsDocumented) {
  struct Case {
    ForceMode mode;
    float dv;  // velocity gained by a push of 10 on a body of mass 2 over one step
  } cases[] = {
      {ForceMode::kForce, 10 / 2.0f * 0.02f},
      {ForceMode::kAcceleration, 10 * 0.02f},
      {ForceMode::kImpulse, 10 / 2.0f},
      {ForceMode::kVelocityChange, 10},
  };
  for (auto& c : cases) {
    Object* o = Box("Pushed", {0, 0, 0}, {1, 1, 1}, true);
    auto* rb = o->GetComponent<Rigidbody>();
    rb->mass = 2;
    rb->useGravity = false;
    Step();
    rb->AddForce({10, 0, 0}, c.mode);
    Step();
    EXPECT_NEAR(rb->velocity().x, c.dv, 1e-4f) << static_cast<int>(c.mode);
    scene().DestroyImmediate(o);
  }
}

TEST_F(PhysicsTest, MovingTheTransformTeleportsTheBodyAndQueriesSeeItAtOnce) {
  Object* o = Box("Mover", {0, 0, 0}, {1, 1, 1}, true);
  o->GetComponent<Rigidbody>()->isKinematic = true;
  Step();
  o->transform().SetPosition({0, 0, 7});
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_EQ(hit.collider->object(), o);
  EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
  EXPECT_EQ(hit.rigidbody, o->GetComponent<Rigidbody>());
}

TEST_F(PhysicsTest, JointsHoldUntilDisabledOrBroken) {
  struct Case {
    const char* name;
    float breakForce;
    bool disable;
    bool holds;
  } cases[] = {
      {"unbreakable", kInfinity, false, true},
      {"released", kInfinity, true, false},
      {"too weak for the weight", 1, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Object* board = Box("Board", {0, 5, 0}, {2, 0.2f, 1}, true);
    auto* joint = board->AddComponent<FixedJoint>();
    joint->breakForce = c.breakForce;
    Step(10);
    if (c.disable) joint->SetEnabled(false);
    Step(20);
    EXPECT_EQ(board->transform().position().y > 4.99f, c.holds);
    EXPECT_EQ(board->GetComponent<FixedJoint>() != nullptr, c.holds || c.disable);
    scene().DestroyImmediate(board);
  }
}

// ---- Events ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, TriggerEntersOnceStaysEveryStepAndExitsOnce) {
  Object* zone = Box("Zone", {0, 0, 0}, {2, 2, 2});
  zone->GetComponent<BoxCollider>()->isTrigger = true;
  zone->AddComponent<EventRecorder>();
  Object* ball = scene().CreateObject("Ball");
  ball->transform().SetPosition({-3, 0, 0});
  ball->AddComponent<SphereCollider>()->radius = 0.25f;
  auto* rb = ball->AddComponent<Rigidbody>();
  rb->useGravity = false;
  rb->SetVelocity({5, 0, 0});  // 0.1 per step: crosses the 2.5-wide overlap band in ~25 steps
  ball->AddComponent<EventRecorder>();
  std::vector<size_t> perStep;
  for (int i = 0; i < 80; ++i) {
    Step();
    perStep.push_back(g_events.size());
  }
  EXPECT_EQ(Count("Zone:TriggerEnter:Ball"), 1);
  EXPECT_EQ(Count("Ball:TriggerEnter:Zone"), 1);
  EXPECT_EQ(Count("Zone:TriggerExit:Ball"), 1);
  EXPECT_EQ(Count("Ball:TriggerExit:Zone"), 1);
  const int stays = Count("Zone:TriggerStay:Ball");
  EXPECT_NEAR(stays, 24, 2);
  EXPECT_EQ(Count("Ball:TriggerStay:Zone"), stays);
  // Every step between enter and exit has exactly one stay per side, and the sequence is ordered.
  auto first = std::find(g_events.begin(), g_events.end(), "Zone:TriggerEnter:Ball");
  auto exit = std::find(g_events.begin(), g_events.end(), "Zone:TriggerExit:Ball");
  ASSERT_LT(first, exit);
  EXPECT_EQ(*(first + 1), "Ball:TriggerEnter:Zone");
  EXPECT_EQ(std::count(first, exit, std::string("Zone:TriggerStay:Ball")), stays);
  EXPECT_EQ(g_events.back(), "Ball:TriggerExit:Zone");
  // Steps inside the zone each add two events (one stay per side).
  int twoEventSteps = 0;
  for (size_t i = 1; i < perStep.size(); ++i) twoEventSteps += perStep[i] - perStep[i - 1] == 2;
  EXPECT_EQ(twoEventSteps, stays + 2);  // plus the enter step and the exit step
}

// Fast bodies of every shape leave a box trigger that slept while the world was idle.
TEST_F(PhysicsTest, FastBodiesLeaveAnIdleBoxTrigger) {
  struct Case {
    const char* shape;
    float speed;
    float yaw;
  };
  const Case cases[] = {{"sphere", 6, 0}, {"sphere", 12, 30}, {"box", 6, 0},
                        {"box", 12, 30},  {"capsule", 6, 0},  {"capsule", 12, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shape << " " << c.speed << " " << c.yaw);
    Object* ground = Ground();
    Object* zone = Box("Zone", {0, 0.5f, 0}, {1.5f, 1, 1.5f});
    zone->transform().SetLocalEulerAngles({0, c.yaw, 0});
    zone->GetComponent<BoxCollider>()->isTrigger = true;
    zone->AddComponent<EventRecorder>();
    Step(120);  // idle: the static colliders go to sleep
    Object* ring = scene().CreateObject("Ball");
    ring->transform().SetPosition({-4, 0.3f, 0});
    if (std::string(c.shape) == "sphere") ring->AddComponent<SphereCollider>()->radius = 0.3f;
    if (std::string(c.shape) == "box") ring->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
    if (std::string(c.shape) == "capsule") ring->AddComponent<CapsuleCollider>()->radius = 0.25f;
    auto* rb = ring->AddComponent<Rigidbody>();
    Step();
    rb->SetVelocity({c.speed, 0, 0});
    g_events.clear();
    Step(150);
    EXPECT_EQ(Count("Zone:TriggerEnter:Ball"), 1);
    EXPECT_EQ(Count("Zone:TriggerExit:Ball"), 1);
    EXPECT_GT(ring->transform().position().x, 2.0f);
    scene().DestroyImmediate(ring);
    scene().DestroyImmediate(zone);
    scene().DestroyImmediate(ground);
    Step();
  }
}

// With nothing dynamic in the world the step may rest, but a trigger moved after many idle steps
// must still see what it moves into, each step, and a kinematic body must come back to rest.
TEST_F(PhysicsTest, TriggersSeeMovesInAWorldWithoutDynamicBodies) {
  enum class Mover { kStaticTrigger, kKinematicTrigger, kKinematicSolid };
  for (Mover mover : {Mover::kStaticTrigger, Mover::kKinematicTrigger, Mover::kKinematicSolid}) {
    SCOPED_TRACE(int(mover));
    scene().DestroyAll();
    g_events.clear();
    Object* post = Box("Post", {0, 0, 0}, {1, 1, 1});
    Object* probe = Box("Probe", {5, 0, 0}, {1, 1, 1});
    post->GetComponent<BoxCollider>()->isTrigger = mover == Mover::kKinematicSolid;
    probe->GetComponent<BoxCollider>()->isTrigger = mover != Mover::kKinematicSolid;
    Rigidbody* rb = nullptr;
    if (mover != Mover::kStaticTrigger) {
      rb = probe->AddComponent<Rigidbody>();
      rb->isKinematic = true;
    }
    post->AddComponent<EventRecorder>();
    auto moveTo = [&](Vec3 p) {
      if (rb)
        rb->MovePosition(p);
      else
        probe->transform().SetPosition(p);
    };
    Step(20);
    EXPECT_TRUE(g_events.empty());
    moveTo({0.5f, 0, 0});
    Step(10);
    EXPECT_EQ(Count("Post:TriggerEnter:Probe"), 1);
    EXPECT_EQ(Count("Post:TriggerStay:Probe"), 9);
    if (rb) {
      EXPECT_EQ(rb->velocity(), Vec3(0, 0, 0));
    }
    moveTo({5, 0, 0});
    Step(10);
    EXPECT_EQ(Count("Post:TriggerExit:Probe"), 1);
    EXPECT_EQ(Count("Post:TriggerStay:Probe"), 9);
  }
}

// A body at rest falls asleep; its trigger and its contacts still stay every step, and a trigger
// or ground moved just clear by its transform (their bounds still touching) still ends them.
TEST_F(PhysicsTest, ASleepingBodyStaysUntilWhatItTouchesMovesAway) {
  Object* ground = Ground();
  Object* zone = Box("Zone", {0, 0.5f, 0}, {2, 1, 2});
  zone->GetComponent<BoxCollider>()->isTrigger = true;
  zone->AddComponent<EventRecorder>();
  Object* crate = Box("Crate", {0, 0.3f, 0}, {0.5f, 0.5f, 0.5f}, true);
  crate->AddComponent<EventRecorder>();
  auto* rb = crate->GetComponent<Rigidbody>();
  for (int i = 0; i < 500 && !rb->IsSleeping(); ++i) Step();
  ASSERT_TRUE(rb->IsSleeping());
  g_events.clear();
  Step(10);
  EXPECT_EQ(Count("Zone:TriggerStay:Crate"), 10);
  EXPECT_EQ(Count("Crate:CollisionStay:Ground"), 10);
  zone->transform().SetPosition({1.3f, 0.5f, 0});
  Step(2);
  EXPECT_EQ(Count("Zone:TriggerExit:Crate"), 1);
  EXPECT_EQ(Count("Zone:TriggerStay:Crate"), 10);
  ground->transform().SetPosition({0, -0.56f, 0});
  Step(2);
  EXPECT_EQ(Count("Crate:CollisionExit:Ground"), 1);
}

TEST_F(PhysicsTest, EndingAColliderSendsExitsAtOnceAndNothingAfter) {
  struct Case {
    const char* name;
    void (*end)(Object* ball, Scene& s);
  } cases[] = {
      {"collider disabled",
       [](Object* b, Scene&) { b->GetComponent<Collider>()->SetEnabled(false); }},
      {"object deactivated", [](Object* b, Scene&) { b->SetActive(false); }},
      {"object destroyed", [](Object* b, Scene& s) { s.Destroy(b); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_events.clear();
    Object* zone = Box("Zone", {0, 0, 0}, {2, 2, 2});
    zone->GetComponent<BoxCollider>()->isTrigger = true;
    zone->AddComponent<EventRecorder>();
    Object* ground = Box("Floor", {0, -2, 0}, {4, 1, 4});
    ground->AddComponent<EventRecorder>();
    Object* ball = Box("Ball", {0, 0, 0}, {0.5f, 3, 0.5f}, true);  // in the zone, on the floor
    ball->AddComponent<EventRecorder>();
    Step(30);
    ASSERT_EQ(Count("Zone:TriggerEnter:Ball"), 1);
    ASSERT_EQ(Count("Floor:CollisionEnter:Ball"), 1);
    ASSERT_GT(Count("Floor:CollisionStay:Ball"), 0);
    g_events.clear();
    c.end(ball, scene());
    Step();  // a destroyed object goes at the end of this frame
    EXPECT_EQ(Count("Zone:TriggerExit:Ball"), 1);
    EXPECT_EQ(Count("Floor:CollisionExit:Ball"), 1);
    // A destroyed object lives to the end of its frame, so that step may still report stays;
    // once the exits are out, nothing follows.
    const size_t afterExit = g_events.size();
    Step(5);
    EXPECT_EQ(g_events.size(), afterExit);
    auto firstExit = std::find_if(g_events.begin(), g_events.end(),
                                  [](auto& ev) { return ev.find("Exit") != std::string::npos; });
    for (auto it = firstExit; it != g_events.end(); ++it)
      EXPECT_NE(it->find("Exit"), std::string::npos) << *it;
    scene().DestroyAll();
  }
}

// Ends whatever enters its trigger, from inside the event.
class Crusher : public Component {
 public:
  bool destroy = false;
  void OnTriggerEnter(Collider& other) override {
    if (destroy)
      other.object()->scene()->DestroyImmediate(other.object());
    else
      other.SetEnabled(false);
  }
};

TEST_F(PhysicsTest, CallbacksMayEndOtherCollidersWhileEventsAreDelivered) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed in the callback" : "disabled in the callback");
    g_events.clear();
    Object* zone = Box("Zone", {0, 0, 0}, {4, 4, 4});
    zone->GetComponent<Collider>()->isTrigger = true;
    zone->AddComponent<EventRecorder>();
    zone->AddComponent<Crusher>()->destroy = destroy;
    zone->AddComponent<EventRecorder>();  // after the crusher: must not hear about the dead
    for (const char* name : {"A", "B", "C"}) {
      Object* o = Box(name, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, true);
      o->GetComponent<Rigidbody>()->useGravity = false;
      o->AddComponent<EventRecorder>();
    }
    Step(3);
    for (std::string n : {"A", "B", "C"}) {
      EXPECT_EQ(Count("Zone:TriggerEnter:" + n), 1) << n;  // the first recorder hears it
      EXPECT_EQ(Count("Zone:TriggerExit:" + n), 2) << n;   // both recorders hear the end
      EXPECT_EQ(Count("Zone:TriggerStay:" + n), 0) << n;
      EXPECT_EQ(Count(n + ":TriggerEnter:Zone"), 0) << n;  // ended before its side's turn
    }
    scene().DestroyAll();
  }
}

TEST_F(PhysicsTest, RemovingTheBodyLeavesAStaticCollider) {
  Object* o = Box("Crate", {0, 5, 0}, {1, 1, 1}, true);
  Step(10);
  const float y = o->transform().position().y;
  EXPECT_LT(y, 5);
  o->GetComponent<Rigidbody>()->SetEnabled(false);
  Step(10);
  EXPECT_EQ(o->transform().position().y, y);
  EXPECT_EQ(o->GetComponent<Collider>()->attachedRigidbody(), nullptr);
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 10, 0}, {0, -1, 0}, &hit));
  EXPECT_NEAR(hit.point.y, y + 0.5f, 1e-3f);
  o->GetComponent<Rigidbody>()->SetEnabled(true);  // and back: it falls again
  Step(10);
  EXPECT_LT(o->transform().position().y, y - 0.1f);
}

TEST_F(PhysicsTest, EndingAnObjectWorksWhicheverComponentCameFirst) {
  // Every order of body and collider, stepped or not, deactivated or destroyed.
  for (int bodyFirst = 0; bodyFirst < 2; ++bodyFirst)
    for (int stepped = 0; stepped < 2; ++stepped)
      for (int destroy = 0; destroy < 2; ++destroy) {
        SCOPED_TRACE(::testing::Message() << "bodyFirst " << bodyFirst << " stepped " << stepped
                                          << " destroy " << destroy);
        Object* o = scene().CreateObject("Crate");
        if (bodyFirst) o->AddComponent<Rigidbody>();
        o->AddComponent<BoxCollider>();
        if (!bodyFirst) o->AddComponent<Rigidbody>();
        if (stepped) Step(2);
        if (destroy)
          scene().Destroy(o);
        else
          o->SetActive(false);
        Step(2);
        if (!destroy) {
          o->SetActive(true);
          Step(2);
          EXPECT_NE(o->GetComponent<Collider>()->attachedRigidbody(), nullptr);
          scene().DestroyImmediate(o);
        }
      }
}

TEST_F(PhysicsTest, ContactsEnterStayAndExitWithTheirDetails) {
  Object* ground = Ground();
  ground->AddComponent<EventRecorder>();
  Object* crate = Box("Crate", {0, 2, 0}, {1, 1, 1}, true);
  auto* rec = crate->AddComponent<EventRecorder>();
  int enteredAt = -1;
  for (int i = 0; i < 60 && enteredAt < 0; ++i) {
    Step();
    if (Count("Crate:CollisionEnter:Ground")) enteredAt = i;
  }
  ASSERT_GE(enteredAt, 0);
  const Collision& hit = rec->lastCollision;
  EXPECT_EQ(hit.collider, ground->GetComponent<Collider>());
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_EQ(hit.thisCollider, crate->GetComponent<Collider>());
  ASSERT_FALSE(hit.contacts.empty());
  EXPECT_NEAR(hit.contacts[0].normal.y, 1, 1e-3f);  // from the ground towards the crate
  EXPECT_NEAR(hit.contacts[0].point.y, 0, 0.05f);
  EXPECT_LT(hit.relativeVelocity.y, -3);  // it was falling
  EXPECT_GT(hit.impulse.y, 0);
  EXPECT_EQ(Count("Ground:CollisionEnter:Crate"), 1);

  Step(20);
  EXPECT_EQ(Count("Crate:CollisionEnter:Ground"), 1);
  EXPECT_EQ(Count("Crate:CollisionStay:Ground"), 20);
  crate->transform().SetPosition({0, 5, 0});
  Step();
  EXPECT_EQ(Count("Crate:CollisionExit:Ground"), 1);
  EXPECT_EQ(Count("Ground:CollisionExit:Crate"), 1);
}

TEST_F(PhysicsTest, EventsReachTheBodyObjectOfAChildCollider) {
  Ground();
  Object* cart = scene().CreateObject("Cart");
  cart->transform().SetPosition({0, 2, 0});
  cart->AddComponent<Rigidbody>();
  cart->AddComponent<EventRecorder>();
  Object* wheel = scene().CreateObject("Wheel", cart);
  wheel->transform().SetLocalPosition({0, -0.5f, 0});
  wheel->AddComponent<SphereCollider>()->radius = 0.5f;
  wheel->AddComponent<EventRecorder>();
  Step(60);
  EXPECT_EQ(wheel->GetComponent<Collider>()->attachedRigidbody(), cart->GetComponent<Rigidbody>());
  EXPECT_EQ(Count("Wheel:CollisionEnter:Ground"), 1);
  EXPECT_EQ(Count("Cart:CollisionEnter:Ground"), 1);
  EXPECT_NEAR(cart->transform().position().y, 1, 0.03f);  // the child's sphere carries the body
}

// A type that takes its physics callbacks from the class it derives from still gets them; events
// are only skipped for types that leave every one of a kind as they are.
class InheritedRecorder final : public EventRecorder {};
class UpdateOnly final : public Component {
 public:
  int updates = 0;
  void Update() override { ++updates; }
};

TEST_F(PhysicsTest, InheritedCallbacksGetEventsBesideComponentsThatTakeNone) {
  Ground()->AddComponent<UpdateOnly>();
  Object* zone = Box("Zone", {0, 1, 0}, {2, 0.5f, 2});
  zone->GetComponent<BoxCollider>()->isTrigger = true;
  zone->AddComponent<UpdateOnly>();
  zone->AddComponent<InheritedRecorder>();
  Object* ball = scene().CreateObject("Ball");
  ball->transform().SetPosition({0, 2, 0});
  ball->AddComponent<SphereCollider>()->radius = 0.25f;
  ball->AddComponent<Rigidbody>();
  ball->AddComponent<UpdateOnly>();
  ball->AddComponent<InheritedRecorder>();
  Step(100);
  EXPECT_EQ(Count("Zone:TriggerEnter:Ball"), 1);
  EXPECT_EQ(Count("Zone:TriggerExit:Ball"), 1);
  EXPECT_EQ(Count("Ball:TriggerEnter:Zone"), 1);
  EXPECT_EQ(Count("Ball:CollisionEnter:Ground"), 1);
  EXPECT_GT(Count("Ball:CollisionStay:Ground"), 10);
  EXPECT_GT(zone->GetComponent<UpdateOnly>()->updates, 0);
}

// A static collider that keeps moving is looked at again when its parents change: put under a
// body, it joins the body and falls with it.
TEST_F(PhysicsTest, AMovingStaticColliderJoinsTheBodyItIsPutUnder) {
  Ground();
  Object* cart = Box("Cart", {5, 3, 0}, {1, 0.2f, 1}, true);
  cart->GetComponent<Rigidbody>()->useGravity = false;
  Object* crate = Box("Crate", {-5, 3, 0}, {0.5f, 0.5f, 0.5f});
  for (int i = 0; i < 5; ++i) {
    crate->transform().SetPosition({-5.f + i, 3, 0});
    Step();
  }
  EXPECT_EQ(crate->GetComponent<Collider>()->attachedRigidbody(), nullptr);
  crate->SetParent(cart, true);
  crate->transform().SetLocalPosition({0, -1, 0});
  cart->GetComponent<Rigidbody>()->useGravity = true;
  Step(150);
  EXPECT_EQ(crate->GetComponent<Collider>()->attachedRigidbody(), cart->GetComponent<Rigidbody>());
  // The crate hangs below the cart as a part of its body, so the cart rests on it.
  EXPECT_NEAR(cart->transform().position().y, 1.25f, 0.05f);
}

// Whether a pair reaches anyone is remembered between steps; every change of who would receive
// its events (a listener added, disabled, enabled or removed, a collider moved under a body that
// listens) is seen by the next step, while the pair stands.
TEST_F(PhysicsTest, ListenersThatAppearWhileAPairStandsGetItsNextEvents) {
  Ground();
  Object* block = Box("Block", {0, 0.5f, 0}, {1, 1, 1}, true);
  Object* zone = Box("Zone", {5, 0.5f, 0}, {2, 2, 2});
  zone->GetComponent<BoxCollider>()->isTrigger = true;
  Object* probe = scene().CreateObject("Probe");
  probe->transform().SetPosition({5, 0.5f, 0});
  probe->AddComponent<SphereCollider>()->radius = 0.25f;
  Step(30);  // both pairs stand; nobody listens
  EXPECT_TRUE(g_events.empty());

  auto* rec = block->AddComponent<EventRecorder>();
  Step();
  EXPECT_EQ(Count("Block:CollisionStay:Ground"), 1);
  rec->SetEnabled(false);
  Step(2);
  EXPECT_EQ(Count("Block:CollisionStay:Ground"), 1);
  rec->SetEnabled(true);
  Step();
  EXPECT_EQ(Count("Block:CollisionStay:Ground"), 2);
  block->SetActive(false);  // ends the pair: exit at once
  EXPECT_EQ(Count("Block:CollisionExit:Ground"), 1);
  block->SetActive(true);
  Step();
  EXPECT_EQ(Count("Block:CollisionEnter:Ground"), 1);  // the pair starts again, still heard
  scene().Destroy(rec);                                // gone at the end of the next frame
  Step();
  g_events.clear();
  Step(3);
  EXPECT_TRUE(g_events.empty());

  // The probe is a static collider inside the zone; put under a body that listens, the zone's
  // events about it reach that body's object.
  Object* carrier = scene().CreateObject("Carrier");
  carrier->transform().SetPosition({5, 0.5f, 0});
  carrier->AddComponent<Rigidbody>()->isKinematic = true;
  carrier->AddComponent<EventRecorder>();
  Step();
  EXPECT_EQ(Count("Carrier:TriggerStay:Zone"), 0);
  probe->SetParent(carrier, true);
  Step(2);
  EXPECT_EQ(probe->GetComponent<Collider>()->attachedRigidbody(),
            carrier->GetComponent<Rigidbody>());
  EXPECT_GE(Count("Carrier:TriggerEnter:Zone") + Count("Carrier:TriggerStay:Zone"), 2);
}

// Queries and steps push only what changed since the last push; a change made between a query
// and the step, or between two queries, is seen by whichever comes next.
TEST_F(PhysicsTest, ChangesBetweenAQueryAndTheStepAreSeenByWhatComesNext) {
  Object* wall = Box("Wall", {0, 0, 5}, {1, 1, 1});
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  wall->transform().SetPosition({0, 0, 8});
  ASSERT_TRUE(world->Raycast({0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
  Step();
  wall->transform().SetPosition({0, 0, 3});
  ASSERT_TRUE(world->Raycast({0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
  wall->GetComponent<BoxCollider>()->size = {1, 1, 3};  // a plain field, read at the next query
  ASSERT_TRUE(world->Raycast({0, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);

  // A body made kinematic and back between a query and the step falls as if never touched; one
  // left kinematic stays where it is.
  struct Case {
    const char* name;
    bool kinematicAtStep;
  } cases[] = {{"toggled back", false}, {"left kinematic", true}};
  float x = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* o = Box(c.name, {x += 3, 5, 0}, {1, 1, 1}, true);
    auto* rb = o->GetComponent<Rigidbody>();
    Step();
    world->Raycast({x, 10, 0}, {0, -1, 0});
    rb->isKinematic = true;
    world->Raycast({x, 10, 0}, {0, -1, 0});
    rb->isKinematic = c.kinematicAtStep;
    const float y0 = o->transform().position().y;
    Step(20);
    if (c.kinematicAtStep)
      EXPECT_FLOAT_EQ(o->transform().position().y, y0);
    else
      EXPECT_LT(o->transform().position().y, y0 - 0.5f);
  }
}

// The quick shape check the sync uses agrees with comparing whole shapes, field by field.
TEST(ColliderShapeCheck, HasShapeAgreesWithComparingShapes) {
  BoxCollider box;
  SphereCollider sphere;
  CapsuleCollider capsule;
  const Collider* all[] = {&box, &sphere, &capsule};
  std::vector<ColliderShape> shapes;
  for (const Collider* c : all) shapes.push_back(c->shape());
  ColliderShape moved = box.shape();
  moved.center.x = 1;
  shapes.push_back(moved);
  ColliderShape bigger = sphere.shape();
  bigger.radius = 2;
  shapes.push_back(bigger);
  ColliderShape odd = box.shape();
  odd.height = 3;  // a field a box leaves at its default
  shapes.push_back(odd);
  for (const Collider* c : all)
    for (const ColliderShape& s : shapes) EXPECT_EQ(c->HasShape(s), c->shape() == s);
}

TEST_F(PhysicsTest, ATriggerTurnedSolidStopsWhatFalls) {
  Object* hatch = Box("Hatch", {0, 0, 0}, {4, 0.5f, 4});
  hatch->GetComponent<BoxCollider>()->isTrigger = true;
  hatch->AddComponent<EventRecorder>();
  Object* ring = Box("Ring", {0, 2, 0}, {1, 1, 1}, true);
  Step(40);  // falls into the trigger
  EXPECT_EQ(Count("Hatch:TriggerEnter:Ring"), 1);
  ring->transform().SetPosition({0, 2, 0});
  hatch->GetComponent<BoxCollider>()->isTrigger = false;
  Step(80);
  EXPECT_NEAR(ring->transform().position().y, 0.75f, 0.03f);
  EXPECT_EQ(Count("Hatch:TriggerExit:Ring"), 1);
  EXPECT_EQ(Count("Hatch:CollisionEnter:Ring"), 1);
}

// ---- Layers and queries ----------------------------------------------------------------------

TEST_F(PhysicsTest, LayerNamesAndMatrixComeFromTheSettingsFile) {
  EXPECT_EQ(Layers::NameToLayer("Default"), 0);
  EXPECT_EQ(Layers::NameToLayer("Ignore Raycast"), 2);
  EXPECT_EQ(Layers::NameToLayer("Water"), 4);
  for (const char* name : {"TargetRaycast", "Ground", "IgnorePhysis", "CollectTarget"})
    EXPECT_GE(Layers::NameToLayer(name), 8) << name;
  const int ignore = Layers::NameToLayer("IgnorePhysis");
  for (int l = 0; l < 32; ++l) EXPECT_FALSE(LayerMatrix::Collides(ignore, l)) << l;
  EXPECT_TRUE(
      LayerMatrix::Collides(Layers::NameToLayer("CollectTarget"), Layers::NameToLayer("Ground")));
}

TEST_F(PhysicsTest, TheMatrixKeepsIgnorePhysisApart) {
  const int ignore = Layers::NameToLayer("IgnorePhysis");
  const int ground = Layers::NameToLayer("Ground");
  Box("Ground", {0, -0.5f, 0}, {20, 1, 20}, false, ground)->AddComponent<EventRecorder>();
  Object* zone = Box("Zone", {0, 1, 0}, {20, 1, 20});
  zone->GetComponent<Collider>()->isTrigger = true;
  zone->AddComponent<EventRecorder>();
  Object* litter = Box("Litter", {0, 3, 0}, {0.5f, 0.5f, 0.5f}, true, ignore);
  Object* bottle = Box("Bottle", {3, 3, 0}, {0.5f, 0.5f, 0.5f}, true, ground);
  Step(100);
  EXPECT_LT(litter->transform().position().y, -5);  // fell through everything
  EXPECT_NEAR(bottle->transform().position().y, 0.25f, 0.03f);
  for (auto& ev : g_events) EXPECT_EQ(ev.find("Litter"), std::string::npos) << ev;
  // Queries still find it when asked for its layer.
  litter->GetComponent<Rigidbody>()->isKinematic = true;
  litter->transform().SetPosition({0, 5, 0});
  EXPECT_EQ(world->OverlapSphere({0, 5, 0}, 1, 1u << ignore).size(), 1u);
}

TEST_F(PhysicsTest, RaysAndSweepsHonourMasksAndTriggers) {
  const int target = Layers::NameToLayer("TargetRaycast");
  const int ignoreRay = Layers::kIgnoreRaycast;
  // Along +z from the origin: a trigger, a box on "Ignore Raycast", a target, a default wall.
  Object* zone = Box("Zone", {0, 0, 2}, {1, 1, 1});
  zone->GetComponent<Collider>()->isTrigger = true;
  Box("Hidden", {0, 0, 4}, {1, 1, 1}, false, ignoreRay);
  Box("Target", {0, 0, 6}, {1, 1, 1}, false, target);
  Box("Wall", {0, 0, 8}, {1, 1, 1});
  struct Case {
    const char* name;
    unsigned mask;
    QueryTriggers triggers;
    float maxDistance;
    const char* first;  // nullptr: no hit
  } cases[] = {
      {"default mask hits the trigger", Layers::kDefaultRaycastMask, QueryTriggers::kCollide,
       kInfinity, "Zone"},
      {"ignoring triggers", Layers::kDefaultRaycastMask, QueryTriggers::kIgnore, kInfinity,
       "Target"},
      {"ignore-raycast layer on request", 1u << ignoreRay, QueryTriggers::kCollide, kInfinity,
       "Hidden"},
      {"one layer", 1u << target, QueryTriggers::kCollide, kInfinity, "Target"},
      {"all but default", ~1u, QueryTriggers::kCollide, kInfinity, "Hidden"},
      {"too short", 1u << target, QueryTriggers::kCollide, 5.4f, nullptr},
      {"long enough", 1u << target, QueryTriggers::kCollide, 5.6f, "Target"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastHit hit;
    bool got = world->Raycast({0, 0, 0}, {0, 0, 3}, &hit, c.maxDistance, c.mask, c.triggers);
    ASSERT_EQ(got, c.first != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.collider->object()->name(), c.first);
    EXPECT_NEAR(hit.normal.z, -1, 1e-4f);
    EXPECT_NEAR(hit.point.z, hit.distance, 1e-4f);
  }
  auto all = world->RaycastAll({0, 0, 0}, {0, 0, 1}, kInfinity, Layers::kAll);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].collider->object()->name(), "Zone");
  EXPECT_EQ(all[3].collider->object()->name(), "Wall");

  // A box swept down from above the row: only the masked layers, nearest first; one it starts in
  // counts at distance 0.
  auto names = [](const std::vector<RaycastHit>& hits) {
    std::string s;
    for (auto& h : hits) s += h.collider->object()->name() + " ";
    return s;
  };
  auto sweep = world->BoxCastAll({0, 3, 5}, {0.2f, 0.4f, 1.6f}, {0, -1, 0}, math::kIdentity, 4,
                                 (1u << target) | (1u << ignoreRay));
  EXPECT_EQ(names(sweep), "Hidden Target ");
  EXPECT_NEAR(sweep[0].distance, 2.1f, 0.02f);
  auto inside = world->BoxCastAll({0, 0.2f, 6}, {0.2f, 0.4f, 0.2f}, {0, -1, 0}, math::kIdentity, 4,
                                  1u << target);
  ASSERT_EQ(names(inside), "Target ");
  EXPECT_EQ(inside[0].distance, 0);
  auto tilted = world->BoxCastAll({0, 3, 5}, {0.2f, 0.4f, 1.6f}, {0, -1, 0}, math::Euler(0, 90, 0),
                                  4, (1u << target) | (1u << ignoreRay));
  EXPECT_EQ(names(tilted), "");  // turned across the row it passes between the boxes
}

TEST_F(PhysicsTest, OverlapsFindCollidersInCreationOrderIncludingBodyParts) {
  Box("A", {0, 0, 0}, {1, 1, 1});
  Object* b = Box("B", {1.2f, 0, 0}, {1, 1, 1}, true);
  b->GetComponent<Rigidbody>()->isKinematic = true;
  Object* part = Box("B.part", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
  part->SetParent(b);
  part->transform().SetLocalPosition({0, 0, 1});
  part->SetLayer(Layers::NameToLayer("Ground"));
  Box("Far", {5, 0, 0}, {1, 1, 1});
  auto names = [](const std::vector<Collider*>& cs) {
    std::string s;
    for (Collider* c : cs) s += c->object()->name() + " ";
    return s;
  };
  EXPECT_EQ(names(world->OverlapSphere({0.6f, 0, 0}, 0.5f)), "A B ");
  EXPECT_EQ(names(world->OverlapSphere({1.2f, 0, 1}, 0.3f)), "B.part ");
  EXPECT_EQ(names(world->OverlapSphere({0.6f, 0, 0.6f}, 2, 1u << Layers::NameToLayer("Ground"))),
            "B.part ");
  EXPECT_EQ(names(world->OverlapBox({3, 0, 0}, {0.4f, 0.4f, 0.4f}, math::kIdentity)), "");
  EXPECT_EQ(part->GetComponent<Collider>()->attachedRigidbody(), b->GetComponent<Rigidbody>());
  // Moved this frame, seen at once.
  b->transform().SetPosition({3, 0, 0});
  EXPECT_EQ(names(world->OverlapBox({3, 0, 0}, {0.4f, 0.4f, 0.4f}, math::kIdentity)), "B ");
}

// ---- Pointer ---------------------------------------------------------------------------------

TEST_F(PhysicsTest, PointerPressDragAndReleaseGoToTheNearestColliderPressed) {
  // The camera: every screen point looks along +z from (x / 100, y / 100, 0).
  world->screenRay = [](Vec2 s, Vec3& o, Vec3& d) {
    o = {s.x / 100, s.y / 100, 0};
    d = {0, 0, 1};
    return true;
  };
  Box("Glass", {0, 0, 2}, {1, 1, 1}, false, Layers::kIgnoreRaycast)->AddComponent<EventRecorder>();
  Box("Near", {0, 0, 5}, {1, 1, 1})->AddComponent<EventRecorder>();
  Box("Behind", {0, 0, 9}, {1, 1, 1})->AddComponent<EventRecorder>();
  Box("Aside", {3, 0, 5}, {1, 1, 1})->AddComponent<EventRecorder>();
  e.input().QueuePointerDown({0, 0});
  e.Frame(1 / 60.f, false);
  EXPECT_EQ(g_events, std::vector<std::string>{"Near:MouseDown"});
  e.input().QueuePointerMove({300, 0});  // now over "Aside": the drag stays with "Near"
  e.Frame(1 / 60.f, false);
  e.Frame(1 / 60.f, false);
  e.input().QueuePointerUp({300, 0});
  e.Frame(1 / 60.f, false);
  EXPECT_EQ(g_events, (std::vector<std::string>{"Near:MouseDown", "Near:MouseDrag",
                                                "Near:MouseDrag", "Near:MouseUp"}));
  g_events.clear();
  e.input().QueuePointerDown({300, 300});  // over nothing
  e.input().QueuePointerUp({300, 300});
  e.Frame(1 / 60.f, false);
  EXPECT_TRUE(g_events.empty());
}

// ---- Determinism -----------------------------------------------------------------------------

uint64_t RunPile(int steps) {
  Engine e;
  InstallPhysics(e);
  Scene& s = e.scene();
  Object* g = s.CreateObject("Ground");
  g->transform().SetPosition({0, -0.5f, 0});
  g->AddComponent<BoxCollider>()->size = {20, 1, 20};
  Random rnd(7);
  std::vector<Object*> bodies;
  for (int i = 0; i < 30; ++i) {
    Object* o = s.CreateObject("Body");
    o->transform().SetPosition({rnd.Range(-1.f, 1.f), 1 + i * 0.6f, rnd.Range(-1.f, 1.f)});
    o->transform().SetRotation(math::Euler(rnd.Range(0.f, 90.f), rnd.Range(0.f, 90.f), 0));
    if (i % 3 == 0)
      o->AddComponent<SphereCollider>()->radius = 0.3f;
    else
      o->AddComponent<BoxCollider>()->size = {0.6f, 0.4f, 0.8f};
    o->AddComponent<Rigidbody>()->mass = 1 + i % 4;
    bodies.push_back(o);
  }
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    h = (h ^ bits) * 1099511628211ull;
  };
  for (int i = 0; i < steps; ++i) {
    if (i == 50) bodies[5]->GetComponent<Rigidbody>()->AddExplosionForce(40, {0, 0, 0}, 10);
    e.Frame(0.02f, false);
  }
  for (Object* o : bodies) {
    Vec3 p = o->transform().position();
    Quat q = o->transform().rotation();
    for (float f : {p.x, p.y, p.z, q.w, q.x, q.y, q.z}) mix(f);
  }
  return h;
}

TEST(PhysicsDeterminism, ThePileEndsBitForBitTheSameTwice) {
  const uint64_t a = RunPile(200);
  const uint64_t b = RunPile(200);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, RunPile(199));  // the hash does see the motion
}

}  // namespace
}  // namespace bd
