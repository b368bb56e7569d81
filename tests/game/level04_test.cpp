// Level 4's sand sculpture: what the bar shows, which vertices a brush raises, the automatic
// finish (also when progress lands exactly on the target or jumps past it in one frame), the
// hand's rectangle, and a template whose every vertex can be brushed.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/core/game_state.h"
#include "game/levels/level04/level04_controller.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using StateList = GameState::StateList;

namespace {

struct Level04Test : ::testing::Test {
  void SetUp() override {
    bd::PreferenceStore::Global().OpenInMemory();
    testing_game::InstallGame(engine);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(1 / 60.f, false);
  }
  // A sculpture of `n` vertices in a row along x, 0.5 apart, the k-th standing k * 0.3 high:
  // high ones can only be reached if distances ignore height.
  VertexTransToPanel* Sculpture(int n, float target = 0.6f) {
    auto mesh = std::make_shared<bd::MeshData>();
    std::vector<bd::Vec3> p;
    for (int i = 0; i < n; ++i) p.push_back({0.5f * float(i), 0, 0.3f * float(i)});
    mesh->SetPositions(p);
    bd::Object* o = engine.scene().CreateObject("Sculpture");
    o->AddComponent<bd::MeshRenderer>()->sharedMesh = mesh;
    auto* s = o->AddComponent<VertexTransToPanel>();
    s->targetValue = target;
    Frames(1);  // set-up
    return s;
  }
  bd::Engine engine;
  testing_game::LogRecorder log;
};

TEST(Level04Bar, ShowsWholePercentOfTheTargetNeverPastFullAndRecoversPast90) {
  const struct {
    float progress, target, bar;
    bool autoRecovery;
  } cases[] = {
      {0, 0.6f, 0, false},         {0.3f, 0.6f, 0.5f, false},   {0.54f, 0.6f, 0.9f, false},
      {0.546f, 0.6f, 0.91f, true}, {0.599f, 0.6f, 0.99f, true}, {0.6f, 0.6f, 1, true},
      {0.9f, 0.6f, 1, true},       {1, 0.6f, 1, true},          {0.5f, 0, 1, true},
  };
  for (const auto& c : cases) {
    const float bar = Level4Controller::BarValue(c.progress, c.target);
    EXPECT_NEAR(bar, c.bar, 1e-5f) << c.progress << " of " << c.target;
    EXPECT_EQ(Level4Controller::StartsAutoRecovery(bar), c.autoRecovery) << c.progress;
  }
}

TEST_F(Level04Test, FlattensStraightDownAndBrushingRaisesWhatStandsUnderTheHandAtAnyHeight) {
  VertexTransToPanel* s = Sculpture(10);
  const auto& flat = s->_deformingMesh->positions();
  ASSERT_EQ(flat.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(flat[i].x, 0.5f * i, 1e-5f) << "the footprint stays where it will rise";
    EXPECT_NEAR(flat[i].z, 0.3f * i * s->flatRelief, 1e-5f) << "pressed to a faint relief";
  }
  EXPECT_EQ(s->progress, 0);

  // Over vertex 9 (2.7 high) from the sand, a radius that reaches only it: it rises; a brush
  // over sand where nothing belongs raises nothing.
  s->Brush({4.5f, 0, 0}, 0.2f, 0.5f);
  s->Brush({20, 0, 0}, 0.2f, 0.5f);
  EXPECT_NEAR(s->_displacedVertices[9].value, 0.5f, 1e-5f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s->_displacedVertices[i].value, 0) << i;
  EXPECT_NEAR(s->_deformingMesh->positions()[9].z, glm::mix(2.7f * s->flatRelief, 2.7f, 0.5f),
              1e-4f);
  EXPECT_EQ(s->progress, 0) << "half risen is not recovered";
  s->Brush({4.5f, 0, 0}, 0.2f, 0.5f);
  EXPECT_TRUE(s->_displacedVertices[9].IsRecover());
  EXPECT_NEAR(s->progress, 0.1f, 1e-5f);

  // Six of ten is the target but not past it; the seventh latches the finish.
  s->Brush({1.0f, 0, 0}, 1.1f, 1);  // vertices 0 … 4
  EXPECT_NEAR(s->progress, 0.6f, 1e-5f);
  EXPECT_FALSE(s->isFish);
  s->Brush({2.5f, 0, 0}, 0.2f, 1);  // vertex 5
  EXPECT_NEAR(s->progress, 0.7f, 1e-5f);
  EXPECT_TRUE(s->isFish);
  EXPECT_FALSE(s->IsWhole());
}

TEST_F(Level04Test, AutomaticRecoveryRaisesEveryVertexWithinItsTimeAndStops) {
  VertexTransToPanel* s = Sculpture(8);
  s->autoRiseSpeed = 2;
  s->Brush({0, 0, 0}, 0.2f, 0.75f);  // vertex 0 part-way up
  s->RecoverAllPoint();
  Frames(31);  // 0.5 s and the frame that sees the last vertex home
  EXPECT_TRUE(s->IsWhole());
  EXPECT_FALSE(s->IsRecovering());
  EXPECT_EQ(s->progress, 1);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(s->_deformingMesh->positions()[i].z, 0.3f * i, 1e-5f) << i;
}

// The controller over a bare sculpture (no bar, no hand): progress placed by hand, then frames.
TEST_F(Level04Test, EveryPassShowsTheWholeSculptureEvenWhenProgressStopsOnTheTargetOrJumpsPastIt) {
  const struct {
    const char* what;
    float radius;  // brushed at once around vertex 0 for a full second
  } cases[] = {
      {"exactly on the target", 2.75f},      // six of ten: a full bar that is not past the target
      {"past the end in one frame", 3.75f},  // eight of ten, no frame in the 90 … 100 % band
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VertexTransToPanel* s = Sculpture(10);
    auto* ctl = engine.scene().CreateObject("Level")->AddComponent<Level4Controller>();
    ctl->vertexTransToPanel = s;
    Frames(1);  // the controller's start puts the level into Wait
    GameState::GameStart();
    s->Brush({0, 0, 0}, c.radius, 1);
    EXPECT_FALSE(s->IsWhole());
    int frames = 0;
    while (GameState::CurrentState() == StateList::Start && frames < 600) {
      Frames(1);
      ++frames;
    }
    EXPECT_EQ(GameState::CurrentState(), StateList::Pass);
    EXPECT_TRUE(s->IsWhole());
    EXPECT_GE(frames, 2 * 60) << "the girl wakes before the pass";
    engine.scene().Destroy(s->object());
    engine.scene().Destroy(ctl->object());
    Frames(1);
  }
}

TEST_F(Level04Test, TheHandStaysInsideItsRectangleAtItsHeightAndIgnoresTinyDrags) {
  bd::Object* plane = engine.scene().CreateObject("Plane");
  plane->transform().SetPosition({5, 0, 5});
  bd::Object* hand = engine.scene().CreateObject("Hand");
  hand->transform().SetPosition({5, 0.6f, 5});
  bd::Object* mover = engine.scene().CreateObject("Mover");
  mover->SetActive(false);  // fields first, as a template sets them, then it wakes
  auto* move = mover->AddComponent<MoveInPlane>();
  move->plane = &plane->transform();
  move->controlTarget = &hand->transform();
  move->limitLeftDown = {-1, -2};
  move->limitRightUp = {1, 2};
  mover->SetActive(true);
  Frames(1);
  ASSERT_EQ(hand->transform().parent(), &plane->transform());
  const struct {
    bd::Vec2 drag;
    bd::Vec3 after;
  } steps[] = {
      {{0.005f, 0.005f}, {0, 0.6f, 0}},  // below the threshold: no move
      {{100, 0}, {1, 0.6f, 0}},          // speed 4 for a second, stopped at x = 1
      {{0, -3}, {1, 0.6f, -2}},          // screen down is -z, stopped at z = -2
      {{-1, 1}, {1 - 4 / std::sqrt(2.0f), 0.6f, 4 / std::sqrt(2.0f) - 2}},
  };
  for (const auto& s : steps) {
    for (int i = 0; i < 60; ++i) move->DragMove(s.drag);  // a second of frames at 1/60 s
    const bd::Vec3 p = hand->transform().localPosition();
    EXPECT_NEAR(p.x, std::clamp(s.after.x, -1.0f, 1.0f), 1e-4f);
    EXPECT_NEAR(p.y, 0.6f, 1e-6f);
    EXPECT_NEAR(p.z, std::clamp(s.after.z, -2.0f, 2.0f), 1e-4f);
  }
}

// The shipped template: the castle is small enough to rewrite every frame, and every vertex
// stands under the target collider and within the brush's reach of the hand's rectangle, so the
// automatic finish can always be reached.
// Brushes anywhere over the castle, narrow and wide, also off its edge: exactly the vertices
// standing within the radius in the sand plane rise, the hand's height is the highest of them,
// and the mesh reads as if it had been recalculated whole.
TEST_F(Level04Test, BrushingTheCastleRaisesWhatAWholeScanWouldAndKeepsTheMeshWhole) {
  bd::Object* o = engine.scene().CreateObject("Castle");
  o->transform().SetLocalEulerAngles({-90, 30, 0});
  o->transform().SetPosition({0.4f, 0, -0.2f});
  o->AddComponent<bd::MeshRenderer>()->sharedMesh = BuildSandCastleMesh();
  auto* s = o->AddComponent<VertexTransToPanel>();
  Frames(1);
  ASSERT_GT(s->_allCount, 500);
  std::vector<float> expected(s->_displacedVertices.size(), 0);
  uint32_t seed = 11;
  auto next = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
  };
  for (int round = 0; round < 60; ++round) {
    const bd::Vec3 at{next(-2.2f, 2.2f), next(-0.5f, 2), next(-1.8f, 1.8f)};
    const float r = round % 3 == 0 ? next(0.5f, 1.2f) : next(0.05f, 0.3f);
    const bd::Vec3 local = o->transform().InverseTransformPoint(at);
    float top = -1e9f;
    for (size_t i = 0; i < expected.size(); ++i) {
      const bd::Vec3 d = s->_displacedVertices[i].targetPos() - local;
      if (d.x * d.x + d.y * d.y >= r * r) continue;
      top = std::max(top, s->_deformingMesh->positions()[i].z);
      if (expected[i] < 1) expected[i] += 0.3f;
    }
    const float height = s->SurfaceHeight(at, r, -50);
    if (top < -1e8f)
      EXPECT_EQ(height, -50) << "round " << round;
    else
      EXPECT_NEAR(height, o->transform().TransformPoint({local.x, local.y, top}).y, 1e-4f)
          << "round " << round;
    s->Brush(at, r, 0.3f);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_NEAR(s->_displacedVertices[i].value, expected[i], 1e-5f)
          << "vertex " << i << ", round " << round;
  }
  int risen = 0;
  for (float v : expected) risen += v >= 1;
  EXPECT_NEAR(s->progress, float(risen) / float(expected.size()), 1e-6f);
  bd::MeshData whole(*s->_deformingMesh);
  whole.RecalculateNormals();
  EXPECT_EQ(s->_deformingMesh->normals(), whole.normals());
  EXPECT_EQ(s->_deformingMesh->bounds().min, whole.bounds().min);
  EXPECT_EQ(s->_deformingMesh->bounds().max, whole.bounds().max);
}

TEST_F(Level04Test, EveryCastleVertexCanBeBrushedInTheTemplate) {
  const bd::Object* proto = bd::Resources::Get().Load("levels/level04");
  ASSERT_NE(proto, nullptr) << bd::Resources::Get().lastError();
  bd::Object* root = engine.scene().Instantiate(*proto);
  Frames(3);  // colliders are placed with the first physics step
  bd::Object* sculpture = root->Find("Sculpture");
  bd::Object* handObj = root->Find("HandPlane/Hand");
  ASSERT_TRUE(sculpture && handObj);
  auto* castle = sculpture->GetComponent<VertexTransToPanel>();
  auto* box = sculpture->GetComponent<bd::BoxCollider>();
  auto* mover = handObj->GetComponent<MoveInPlane>();
  auto* hand = handObj->GetComponent<SandHand>();
  ASSERT_TRUE(castle && box && mover && hand && mover->plane);
  ASSERT_GT(castle->_allCount, 500);
  EXPECT_LE(castle->_allCount, VertexTransToPanel::kMaxVertices);
  EXPECT_TRUE(sculpture->CompareTag("Target"));

  const auto [lo, hi] = box->bounds();
  const bd::Transform& plane = *mover->plane;
  const float r = hand->brushRadius;
  int outside = 0;
  for (const Vertex& v : castle->_displacedVertices) {
    const bd::Vec3 w = sculpture->transform().TransformPoint(v.targetPos());
    const bool underCollider = w.x > lo.x && w.x < hi.x && w.z > lo.z && w.z < hi.z;
    // The nearest point of the hand's rectangle to the vertex, in the plane.
    const bd::Vec3 l = plane.InverseTransformPoint(w);
    const float dx = l.x - std::clamp(l.x, mover->limitLeftDown.x, mover->limitRightUp.x);
    const float dz = l.z - std::clamp(l.z, mover->limitLeftDown.y, mover->limitRightUp.y);
    const bool reachable = dx * dx + dz * dz < r * r * 0.8f;
    if (!(underCollider && reachable) && outside++ < 3)
      ADD_FAILURE() << "vertex at " << w.x << ", " << w.y << ", " << w.z << " collider x " << lo.x
                    << " … " << hi.x << " z " << lo.z << " … " << hi.z;
  }
  EXPECT_EQ(outside, 0);
  // The hand's ray reaches the collider from its height.
  const float rayStart = hand->rayPoint->position().y;
  EXPECT_GT(rayStart, hi.y);
  EXPECT_LT(rayStart - hi.y, hand->rayLength);
}

}  // namespace
