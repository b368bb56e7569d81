// The shared characters: their templates, clips and controllers load; their faces move for
// every expression the game shows; the clips the levels wait on fire their key events in order.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/install.h"
#include "engine/render/render.h"
#include "game/characters/characters.h"

namespace {

using namespace bd;

const char* const kCharacters[] = {
    "characters/girl",      "characters/man",       "characters/child",     "characters/visitor_a",
    "characters/visitor_b", "characters/visitor_c", "characters/visitor_d", "characters/visitor_e"};

const char* const kBones[] = {"Hips",       "Spine",      "Chest",      "Neck",       "Head",
                              "Face",       "UpperArm_L", "LowerArm_L", "Hand_L",     "UpperArm_R",
                              "LowerArm_R", "Hand_R",     "UpperLeg_L", "LowerLeg_L", "Foot_L",
                              "UpperLeg_R", "LowerLeg_R", "Foot_R"};

// Depth-first search by name below `o`.
const Object* FindByName(const Object& o, const std::string& name) {
  // The object itself is tested before its children, so the first match in parent-first order
  // wins; null means that no object in the tree has the name.
  if (o.name() == name) return &o;
  for (const auto& c : o.children())
    if (const Object* f = FindByName(*c, name)) return f;
  return nullptr;
}

class Characters : public ::testing::Test {
 protected:
  // Render components, animation and characters are installed before a test loads a template,
  // because the templates carry renderers and animators and name their controllers.
  void SetUp() override {
    RegisterRenderComponents();
    InstallAnimation(engine);
    game::InstallCharacters();
  }
  Engine engine;
};

TEST_F(Characters, TemplatesLoadWithTheSkeletonStandingOnTheOrigin) {
  for (const char* name : kCharacters) {
    SCOPED_TRACE(name);
    const Object* proto = Resources::Get().Load(name);
    ASSERT_NE(proto, nullptr) << Resources::Get().lastError();
    // Load yields a shared template, which is only read here; the checks run on an instance placed
    // in the scene.
    Object* c = engine.scene().Instantiate(*proto);
    auto* animator = c->GetComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    EXPECT_NE(animator->controller, nullptr);
    for (const char* bone : kBones) EXPECT_NE(FindByName(*c, bone), nullptr) << bone;
    const Object* faceObject = FindByName(*c, "Face");
    ASSERT_NE(faceObject, nullptr);
    auto* face = faceObject->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(face, nullptr);
    // Code addresses face shapes by number through game::face, so a mesh with more or fewer shapes
    // would no longer match those constants.
    EXPECT_EQ(face->sharedMesh->blendShapeCount(), game::face::kShapeCount);

    // Feet on the origin; adults about 1.6 m, the child about 1.1 m; the head about a third.
    Bounds all, head;
    // The first box is copied whole, so whatever a default Bounds holds never enters the union.
    bool first = true;
    for (MeshRenderer* r : c->GetComponentsInChildren<MeshRenderer>()) {
      const Bounds b = r->worldBounds();
      all.min = first ? b.min : glm::min(all.min, b.min);
      all.max = first ? b.max : glm::max(all.max, b.max);
      first = false;
    }
    const Bounds hb = FindByName(*c, "Head_Mesh")->GetComponent<MeshRenderer>()->worldBounds();
    // The child must be 1.04 to 1.16 tall and the others 1.55 to 1.75. For a figure of 1.65 the
    // head ratio asks for a head mesh taller than about 0.45.
    const bool child = std::string(name) == "characters/child";
    EXPECT_NEAR(all.min.y, 0.0f, 0.01f);
    EXPECT_NEAR(all.max.y, child ? 1.1f : 1.65f, child ? 0.06f : 0.1f);
    EXPECT_GT((hb.max.y - hb.min.y) / all.max.y, 0.27f);
    // Each instance is removed before the next is made, so the scene holds one character at a
    // time.
    engine.scene().DestroyImmediate(c);
  }
}

// The states the levels play or reach, by controller.
TEST_F(Characters, ControllersAndClipsLoadWithTheStatesTheLevelsName) {
  const std::vector<std::string> common = {
      "Idle",    "Walking",     "Dancing",  "Jump_Slide",   "ManJump",       "Treading Water",
      "Eat",     "Drink",       "FallFlat", "Get Up Prone", "Get Up Supine", "lyingShaking",
      "lieDown", "FallingDown", "lyingUp2", "Crouch",       "Down",          "TakeUp"};
  const std::vector<std::string> params = {"Speed",  "IsPass", "DrinkTrigger", "IsFall",     "Hit",
                                           "TakeUp", "IsUp",   "IsWin",        "CenterValue"};
  const std::string root = Resources::Get().root();
  int controllers = 0;
  // The folder is walked instead of a list of names, so a newly added controller file is checked
  // without touching this test.
  for (const auto& entry : std::filesystem::directory_iterator(root + "/controllers/characters")) {
    const std::string name = "characters/" + entry.path().stem().string();
    SCOPED_TRACE(name);
    std::string error;
    auto ctl = AnimationAssets::Get().Controller(name, &error);
    ASSERT_NE(ctl, nullptr) << error;
    ++controllers;
    for (const std::string& p : params) EXPECT_GE(ctl->FindParameter(p), 0) << p;
    for (const std::string& s : common) {
      // The sleeper is excused from Idle alone; it must still have the other common states.
      if (name == "characters/sleeper" && s == "Idle") continue;
      EXPECT_GE(ctl->FindState(0, s), 0) << s;
    }
    for (const auto& layer : ctl->layers)
      for (const auto& state : layer.states) {
        // A state needs a source of motion: either its own clip or a blend list, whose children
        // must each have resolved to a clip.
        EXPECT_TRUE(state.clip || !state.blend.empty()) << state.name;
        for (const auto& child : state.blend) EXPECT_NE(child.clip, nullptr) << state.name;
      }
  }
  // Without a minimum, an empty folder would let the loop above pass having checked nothing.
  EXPECT_GE(controllers, 4);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root + "/clips/characters")) {
    if (entry.path().extension() != ".json") continue;
    std::string name = std::filesystem::relative(entry.path(), root + "/clips").string();
    // Drops the five characters of ".json". The path is relative to the clips folder, so the name
    // keeps its "characters/" prefix, as the lookup needs.
    name = name.substr(0, name.size() - 5);
    std::string error;
    EXPECT_NE(AnimationAssets::Get().Clip(name, &error), nullptr) << name << ": " << error;
  }
}

// Each face family: every shape moves some vertex, and so does every expression the game shows.
TEST_F(Characters, EveryShapeAndExpressionMovesTheFace) {
  struct Expression {
    const char* name;
    std::vector<std::pair<int, float>> weights;
  };
  const Expression expressions[] = {
      {"anger", {{10, 100}, {13, 100}, {25, 100}, {32, 100}}},
      {"fear", {{8, 100}, {9, 100}, {14, 100}, {32, 100}}},
      {"disgust",
       {{5, 50},
        {6, 100},
        {8, 100},
        {9, 100},
        {13, 100},
        {14, 100},
        {20, 100},
        {31, 100},
        {32, 100}}},
      {"joy", {{3, 100}, {11, 100}, {14, 100}, {21, 100}, {22, 100}}},
  };
  // Returns the farthest distance that a single vertex has moved from its place in base. Both
  // meshes must have their vertices in the same order and number, since they are compared by
  // index.
  auto moved = [](const MeshData& m, const std::vector<Vec3>& base) {
    float most = 0;
    for (size_t i = 0; i < base.size(); ++i)
      most = std::max(most, glm::length(m.positions()[i] - base[i]));
    return most;
  };
  for (const char* mesh : {"characters/face_f", "characters/face_m", "characters/face_child"}) {
    SCOPED_TRACE(mesh);
    // This is a copy of the mesh, so the weights set below do not deform the one held by the asset
    // store.
    MeshData face = *RenderAssets::Get().FindMesh(mesh);
    const std::vector<Vec3> base = face.positions();
    ASSERT_EQ(face.blendShapeCount(), game::face::kShapeCount);
    for (int i = 0; i < face.blendShapeCount(); ++i) {
      face.SetBlendShapeWeight(i, 100);
      // A millimetre on a head of half a metre.
      EXPECT_GT(moved(face, base), 0.002f) << face.blendShape(i).name;
      // Back to zero before the next shape, so that each is measured alone and a dead shape cannot
      // pass on the movement of the one before.
      face.SetBlendShapeWeight(i, 0);
    }
    for (const Expression& e : expressions) {
      // The weights of an expression are applied together, so shapes that cancelled each other out
      // would show up here though each had passed alone above.
      for (auto [i, w] : e.weights) face.SetBlendShapeWeight(i, w);
      EXPECT_GT(moved(face, base), 0.01f) << e.name;
      for (auto [i, w] : e.weights) face.SetBlendShapeWeight(i, 0);
      // Allows for float rounding only: adding and removing the offsets may not leave the vertices
      // at bit-equal positions.
      EXPECT_LT(moved(face, base), 1e-5f) << e.name << " must leave no trace at weight 0";
    }
  }
}

// The distance from `p` to the triangle a b c.
float DistanceToTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  // Projects p onto the triangle's plane as q and tests q against the three edges. If it lies
  // inside, the answer is the distance to the plane; otherwise the nearest point is on an edge.
  // For corners (0,0,0), (1,0,0), (0,1,0) and p = (2,0,1), q = (2,0,0) is outside, the nearest
  // point is (1,0,0) and the result is about 1.41. The corners must span an area, since the normal
  // comes from their cross product.
  const Vec3 n = glm::normalize(glm::cross(b - a, c - a));
  const Vec3 q = p - n * glm::dot(p - a, n);
  const Vec3 corners[3] = {a, b, c};
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    const Vec3 e0 = corners[i], e1 = corners[(i + 1) % 3];
    // The normal comes from the same corner order, so a negative value means q is outside this
    // edge whichever way the triangle is wound.
    if (glm::dot(glm::cross(e1 - e0, q - e0), n) < 0) inside = false;
  }
  if (inside) return glm::length(p - q);
  float best = 1e9f;
  for (int i = 0; i < 3; ++i) {
    const Vec3 e0 = corners[i], e1 = corners[(i + 1) % 3];
    // t is the place along the edge; clamping it to 0..1 makes a point beyond either end measure
    // to the corner instead of to the endless line.
    const float t = glm::clamp(glm::dot(p - e0, e1 - e0) / glm::dot(e1 - e0, e1 - e0), 0.0f, 1.0f);
    best = std::min(best, glm::length(p - (e0 + (e1 - e0) * t)));
  }
  return best;
}

// Heads and hair are drawn from coarser copies as they get smaller on screen (the renderer takes
// the coarsest copy within 0.6 px, its outline within 1.5 px). The copy drawn never gets finer as
// the head shrinks, stays within the tolerance, keeps the head's size, and never drops below a
// head of 16 sides however small; each hair copy lies as close to the finest as it says.
TEST_F(Characters, HeadAndHairCopiesFollowTheirSizeOnScreenDownToAFloor) {
  for (const char* name : {"characters/head", "characters/hair_bangs", "characters/hair_bob",
                           "characters/hair_short", "characters/hair_kid"}) {
    SCOPED_TRACE(name);
    const MeshPtr finest = RenderAssets::Get().FindMesh(name);
    ASSERT_TRUE(finest && finest->hasLods());
    for (float tolerance : {0.6f, 1.5f}) {
      // Holds the triangle count of the previous, larger size; 0 means there is none yet. The
      // sizes must run from large to small for the comparison below to mean anything.
      size_t last = 0;
      // The mesh spans one unit, so its height on screen is its pixels per unit.
      for (float pixels : {2000.f, 600.f, 216.f, 120.f, 90.f, 60.f, 30.f, 12.f, 4.f}) {
        SCOPED_TRACE(testing::Message() << pixels << " px, " << tolerance << " px tolerance");
        // Turns the tolerance from pixels into mesh units: 0.6 px at 120 px per unit allows an
        // error of 0.005. A null result means that no coarser copy is close enough and the finest
        // mesh is drawn.
        const MeshPtr* copy = finest->Lod(tolerance / pixels);
        const MeshData& drawn = copy ? **copy : *finest;
        if (copy) {
          EXPECT_LE(drawn.silhouetteError * pixels, tolerance);
        }
        if (last) {
          EXPECT_LE(drawn.triangleCount(), last);
        }
        last = drawn.triangleCount();
        const Bounds a = drawn.bounds(), b = finest->bounds();
        // Adds up how far the two opposite corners of the box have shifted, and bounds the sum by
        // the errors both meshes declare, so a copy may lose detail but not shrink noticeably.
        EXPECT_NEAR(glm::length(a.max - b.max) + glm::length(a.min - b.min), 0,
                    4 * (drawn.silhouetteError + finest->silhouetteError));
      }
    }
    // A tolerance this large accepts the coarsest copy there is, which is the floor that even a
    // tiny head is drawn with.
    const MeshData& coarsest = **finest->Lod(1e9f);
    if (std::string(name) == "characters/head") {
      int equator = 0;
      // Counts the vertices lying on the plane y = 0, which on a ring round the head stands for
      // its number of sides.
      for (const Vec3& p : coarsest.positions()) equator += std::abs(p.y) < 1e-4f;
      EXPECT_GE(equator, 16);
      continue;
    }
    // Every point of the finest cap (the rolled-under lip aside) lies on each copy's surface
    // within the two meshes' errors.
    std::vector<const MeshData*> copies;
    // Sweeps the tolerance upwards in steps of 10 percent, about 120 in all, to collect the copies
    // Lod hands out. Neighbouring steps often give the same copy, so one is added only when it
    // differs from the last.
    for (float e = 1e-5f; e < 1; e *= 1.1f) {
      const MeshPtr* c = finest->Lod(e);
      if (c && (copies.empty() || copies.back() != c->get())) copies.push_back(c->get());
    }
    for (const MeshData* copy : copies) {
      float worst = 0;
      const auto& idx = copy->indices();
      const auto& q = copy->positions();
      for (const Vec3& p : finest->positions()) {
        if (glm::length(p) < 0.49f) continue;
        float d = 1e9f;
        // Indices come in threes, one triangle each. Each point is measured against the whole
        // copy, because the coarser mesh has no vertex-to-vertex match with the finest.
        for (size_t t = 0; t + 2 < idx.size(); t += 3)
          d = std::min(d, DistanceToTriangle(p, q[idx[t]], q[idx[t + 1]], q[idx[t + 2]]));
        worst = std::max(worst, d);
      }
      // Both errors count, since each mesh may stray from the ideal shape in opposite directions;
      // the last term absorbs rounding.
      EXPECT_LE(worst, copy->silhouetteError + finest->silhouetteError + 1e-4f)
          << copy->triangleCount() << " triangles";
    }
  }
}

// Records the key events an animator delivers to its object.
class KeyEventLog : public Component {
 public:
  std::vector<int> events;
  void OnAnimationEvent(const AnimationEvent& e) override {
    // Other animation events on the clip are left out, so the log can be compared directly with
    // the expected numbers.
    if (e.function == "OnAnimatorKeyEvent") events.push_back(e.intParameter);
  }
};

// The comparison is exact: a missing, repeated or reordered event fails. In most rows -1 comes
// last, while lyingUp2 fires only 0.
TEST_F(Characters, ClipsTheLevelsWaitOnFireTheirKeyEventsInOrder) {
  struct Case {
    const char* character;
    const char* state;
    std::vector<int> events;
  };
  const Case cases[] = {
      {"characters/girl", "Eat", {0, 1, -1}},
      {"characters/visitor_a", "Drink", {0, 1, -1}},
      {"characters/visitor_b", "Fall", {-1}},
      {"characters/visitor_b", "Get Up Prone", {0, -1}},
      {"characters/girl", "Get Up Supine", {0, -1}},
      {"characters/girl", "lyingUp2", {0}},
      {"characters/man", "TakeUp", {0, 1, -1}},
      {"characters/child", "Eat", {0, 1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.character) + " " + c.state);
    Object* o = engine.scene().Instantiate(*Resources::Get().Load(c.character));
    // The log must sit on the same object as the Animator and be added before the state starts, or
    // early events would be missed.
    auto* log = o->AddComponent<KeyEventLog>();
    auto* animator = o->GetComponent<Animator>();
    animator->SetBool("IsFall", true);  // a fallen visitor stays down
    engine.Frame(1 / 60.0f, false);
    animator->CrossFade(c.state, 0.2f);
    // 240 frames are 4 seconds, which must cover the 0.2 s blend and the clip to its last event.
    for (int i = 0; i < 60 * 4; ++i) engine.Frame(1 / 60.0f, false);
    EXPECT_EQ(log->events, c.events);
    engine.scene().DestroyImmediate(o);
  }
}

TEST_F(Characters, EatEndsHappyOrSadByIsPass) {
  for (bool pass : {true, false}) {
    Object* o = engine.scene().Instantiate(*Resources::Get().Load("characters/girl"));
    auto* animator = o->GetComponent<Animator>();
    engine.Frame(1 / 60.0f, false);
    animator->CrossFade("Eat", 0.2f);
    // IsPass is set once Eat is already starting, so the test covers the choice of the state that
    // follows and not the entry into Eat.
    animator->SetBool("IsPass", pass);
    for (int i = 0; i < 60 * 4; ++i) engine.Frame(1 / 60.0f, false);
    EXPECT_EQ(animator->GetCurrentStateInfo(0).name, pass ? "Happy" : "Sad");
    engine.scene().DestroyImmediate(o);
  }
}

// The idle face layer of every character kind, over the expressions the code sets: between
// blinks the face is exactly what the code made it; a blink closes both eyes fully and opens
// them again; a glance stays small; eyes an expression has closed, narrowed or opened wide do
// not blink, closed ones do not glance; no other shape is touched. Two of one kind in different
// places blink apart.
TEST_F(Characters, FacesBlinkAndGlanceOverTheExpressionsTheCodeSets) {
  using namespace game::face;
  // The access object is reached through a reference shared beyond this test, so a copy is taken
  // before wiring and put back on the last line.
  const BlendShapeAccess kept = AnimatedBlendShapes();
  WireAnimatedBlendShapes();
  // The four shapes the idle layer may move; the rest must keep exactly the weight set by the
  // code.
  auto idle = [](int s) {
    return s == kEyeBlinkL || s == kEyeBlinkR || s == kEyesLookLeft || s == kEyesLookRight;
  };
  struct Expression {
    const char* name;
    std::vector<int> shapes;  // at 100
    // Whether the idle layer may blink or glance over this expression. Anger, for example, holds
    // the eyes squinted, so it must not blink but may still glance.
    bool blinks, glances;
  };
  const Expression expressions[] = {
      {"neutral", {}, true, true},
      {"joy", {kEyesHappy, kMouthSmile, kMouthOpen, kBlush, kBrowsRaise}, false, false},
      {"anger", {kBrowsAngry, kEyesSquint, kMouthFrown, kBrowsKnit}, false, true},
      {"fear", {kBrowsInnerUp, kEyesWide, kMouthOpen, kBrowsKnit}, false, true},  // a stare
      {"sadness", {kEyesSad, kMouthFrown, kBrowsInnerUp}, true, true},
      {"asleep", {kEyesSleep}, false, false},
  };
  constexpr float kDt = 1 / 60.0f;
  for (const char* name : kCharacters)
    for (const Expression& e : expressions) {
      SCOPED_TRACE(std::string(name) + " " + e.name);
      Object* o = engine.scene().Instantiate(*Resources::Get().Load(name));
      auto* face = FindByName(*o, "Face")->GetComponent<SkinnedMeshRenderer>();
      std::vector<float> set(kShapeCount, 0.0f);
      // The inner assignment records the weight in set and passes the same 100 on to the face, so
      // the expected and the actual value start out equal.
      for (int s : e.shapes) face->SetBlendShapeWeight(s, set[size_t(s)] = 100);
      // Copied after the expression is set and before a frame runs, so it holds the face with no
      // idle movement in it.
      const std::vector<Vec3> asSet = face->sharedMesh->positions();
      float blink = 0, glance = 0;
      // The two frame numbers stay at -1 until the event is seen; between counts the frames at
      // rest.
      int closedAt = -1, reopenedAt = -1, between = 0;
      for (int f = 0; f < 6 * 60; ++f) {
        engine.Frame(kDt, false);
        bool rest = true;
        for (int s = 0; s < kShapeCount; ++s) {
          const float w = face->GetBlendShapeWeight(s);
          if (!idle(s)) {
            ASSERT_EQ(w, set[size_t(s)]) << ShapeName(s) << " at frame " << f;
            continue;
          }
          ASSERT_GE(w, 0) << ShapeName(s) << " at frame " << f;
          ASSERT_LE(w, 100) << ShapeName(s) << " at frame " << f;
          // A frame is at rest only if the four idle shapes are all exactly 0; the vertices are
          // compared with asSet on those frames alone.
          rest = rest && w == 0;
        }
        const float l = face->GetBlendShapeWeight(kEyeBlinkL);
        ASSERT_EQ(l, face->GetBlendShapeWeight(kEyeBlinkR)) << "both eyes at once";
        blink = std::max(blink, l);
        glance = std::max({glance, face->GetBlendShapeWeight(kEyesLookLeft),
                           face->GetBlendShapeWeight(kEyesLookRight)});
        if (l > 99.9f && closedAt < 0) closedAt = f;
        // Only the first full blink is timed: the first frame at 0 after the first closed one.
        // Later blinks change neither number.
        if (closedAt >= 0 && reopenedAt < 0 && l == 0) reopenedAt = f;
        if (rest) {
          ++between;
          ASSERT_EQ(face->sharedMesh->positions(), asSet) << "between blinks, at frame " << f;
        }
      }
      // More than 180 of the 360 frames must be at rest.
      EXPECT_GT(between, 3 * 60) << "a blink and a glance are moments, not the face at rest";
      if (e.blinks) {
        EXPECT_GE(closedAt, 0) << "the eyes close fully";
        // If the eyes never open again, reopenedAt is still -1 and fails here; the limit below
        // would let that pass. Closed at frame 100, they must be open by frame 114.
        EXPECT_GT(reopenedAt, closedAt) << "and open again";
        EXPECT_LT(reopenedAt - closedAt, 15) << "within a quarter second";
      } else {
        EXPECT_EQ(blink, 0);
      }
      if (e.glances)
        EXPECT_GT(glance, 20);
      else
        EXPECT_EQ(glance, 0);
      // Holds for each expression: a glance that happens peaks above 20 but never beyond 50, half
      // the full weight.
      EXPECT_LE(glance, 50);
      engine.scene().DestroyImmediate(o);
    }

  // A crowd of one kind does not blink in step.
  std::vector<int> firstBlink;
  std::vector<Object*> crowd;
  std::vector<SkinnedMeshRenderer*> faces;
  for (int i = 0; i < 3; ++i) {
    crowd.push_back(engine.scene().Instantiate(*Resources::Get().Load("characters/visitor_a")));
    // Same kind, different place: the position, 1.2 apart, is the difference given to the three.
    crowd.back()->transform().SetPosition({1.2f * float(i), 0, 0});
    faces.push_back(FindByName(*crowd.back(), "Face")->GetComponent<SkinnedMeshRenderer>());
    firstBlink.push_back(-1);
  }
  for (int f = 0; f < 6 * 60; ++f) {
    engine.Frame(kDt, false);
    // Records the first frame on which an eye is more than half closed, so one blink spread over
    // several frames gives one number.
    for (size_t i = 0; i < faces.size(); ++i)
      if (firstBlink[i] < 0 && faces[i]->GetBlendShapeWeight(kEyeBlinkL) > 50) firstBlink[i] = f;
  }
  for (size_t i = 0; i < crowd.size(); ++i) {
    EXPECT_GE(firstBlink[i], 0);
    // Each pair is compared once and must differ by more than 6 frames, a tenth of a second: first
    // blinks at 40 and 47 pass, 40 and 46 do not.
    for (size_t j = 0; j < i; ++j) EXPECT_GT(std::abs(firstBlink[i] - firstBlink[j]), 6);
    engine.scene().DestroyImmediate(crowd[i]);
  }
  AnimatedBlendShapes() = kept;
}

}  // namespace
