// Renderer: headless frames, camera conversions, 2D fills, blend shapes, particles, text layout.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/render/render.h"

namespace bd {
namespace {

Quat LookAlong(Vec3 forward) {
  return glm::quatLookAtLH(glm::normalize(forward), Vec3(0, 1, 0));
}

float Luma(Color c) {
  return (c.r + c.g + c.b) / 3.0f;
}

TEST(RenderFrame, SkyAndRedBoxHeadless) {
  RendererDesc desc;
  desc.width = 120;
  desc.height = 200;
  Renderer r(desc);
  CameraDesc cam;
  cam.position = {0, 0, -5};
  r.BeginFrame();
  r.AddCamera(cam);
  r.Submit(DrawItem{primitives::Box({1.5f, 1.5f, 1.5f}), materials::Toon({0.9f, 0.1f, 0.1f, 1}),
                    Mat4(1.0f), true, true});
  EXPECT_FALSE(r.hasContext()) << "building a frame must not touch the GPU";

  const Image img = r.ReadPixels();
  ASSERT_TRUE(r.hasContext()) << r.lastError;
  EXPECT_EQ(r.context()->kind(), ContextKind::Headless);
  ASSERT_EQ(img.width, 120);
  ASSERT_EQ(img.height, 200);

  // Near the top: the sky, light blue (blue leads, bright overall).
  const Color sky = img.AtScreen(60, 195);
  EXPECT_GT(sky.b, sky.r);
  EXPECT_GT(Luma(sky), 0.6f);
  // The box's projected centre is red.
  const Vec3 centre = cam.WorldToScreenPoint({0, 0, 0}, r.screenSize());
  const Color box = img.AtScreen(int(centre.x), int(centre.y));
  EXPECT_GT(box.r, 0.45f);
  EXPECT_GT(box.r, 2 * box.g);
  EXPECT_GT(box.r, 2 * box.b);
  // Sky, box, and its outline at least.
  EXPECT_GE(r.stats().drawCalls, 3);
  EXPECT_GE(r.stats().triangles, 12);
}

// A white square turned on black: asked-for samples smooth its edges (multisampled where the
// GPU gives samples, the edge pass where it draws single-sampled), while its inside and the
// background keep their exact colours and the frame keeps its way up; without samples the
// edges stay hard.
TEST(RenderFrame, EdgesAreSmoothedWhenSamplesAreAskedFor) {
  for (int samples : {4, 0}) {
    RendererDesc desc;
    desc.width = desc.height = 160;
    desc.msaaSamples = samples;
    Renderer r(desc);
    CameraDesc cam;
    cam.position = {0, 0, -5};
    cam.clear = ClearMode::SolidColor;
    cam.backgroundColor = {0, 0, 0, 1};
    r.BeginFrame();
    r.AddCamera(cam);
    const Mat4 model = glm::rotate(glm::translate(Mat4(1.0f), Vec3(0, 0.6f, 0)),
                                   glm::radians(20.0f), Vec3(0, 0, 1));
    r.Submit(DrawItem{primitives::Box({1, 1, 1}), materials::Unlit({1, 1, 1, 1}), model});
    const Image img = r.ReadPixels();
    ASSERT_FALSE(img.empty()) << r.lastError;
    int between = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const float l = Luma(img.AtScreen(x, y));
        between += l > 0.1f && l < 0.9f;
      }
    const Vec3 centre = cam.WorldToScreenPoint({0, 0.6f, 0}, r.screenSize());
    EXPECT_GT(centre.y, 80) << "the square sits above the middle";
    EXPECT_EQ(Luma(img.AtScreen(int(centre.x), int(centre.y))), 1.0f) << samples;
    EXPECT_EQ(Luma(img.AtScreen(int(centre.x), 10)), 0.0f) << samples;
    if (samples)
      EXPECT_GT(between, 60) << "the edges are smoothed";
    else
      EXPECT_EQ(between, 0) << "no samples, no smoothing";
  }
}

TEST(RenderCamera, ConversionsRoundTrip) {
  const Vec2 screen{750, 1334};
  struct Case {
    Vec3 position;
    Vec3 forward;
    float fov;
    Vec4 viewport;
  };
  const Case cameras[] = {
      {{0, 0, 0}, {0, 0, 1}, 60, {0, 0, 1, 1}},
      {{0, 10, -8}, {0, -1, 0.8f}, 45, {0, 0, 1, 1}},
      {{3, 2, 1}, {-1, -0.3f, 0.2f}, 70, {0.25f, 0.1f, 0.5f, 0.6f}},
  };
  const Vec3 points[] = {{0, 0, 6}, {1.5f, -0.5f, 9}, {-2, 1, 4}, {0.3f, 0.2f, 2}};
  for (const Case& c : cameras) {
    CameraDesc cam;
    cam.position = c.position;
    cam.rotation = LookAlong(c.forward);
    cam.fieldOfView = c.fov;
    cam.viewportRect = c.viewport;
    for (Vec3 local : points) {
      const Vec3 world = cam.position + cam.rotation * local;
      const Vec3 s = cam.WorldToScreenPoint(world, screen);
      EXPECT_NEAR(s.z, local.z, 1e-3f);
      const Ray ray = cam.ScreenPointToRay({s.x, s.y}, screen);
      const Vec3 toPoint = world - ray.origin;
      const float along = glm::dot(toPoint, ray.direction);
      EXPECT_GT(along, 0);
      EXPECT_LT(glm::length(toPoint - ray.direction * along), 1e-3f) << "ray misses the point";
      const Vec3 back = cam.ScreenToWorldPoint(s, screen);
      EXPECT_LT(glm::length(back - world), 1e-3f);
      const Vec3 again = cam.WorldToScreenPoint(back, screen);
      EXPECT_LT(glm::length(Vec2(again) - Vec2(s)), 1e-2f);
    }
  }
  // Handedness: ahead is the viewport centre, the camera's right is right of it, up is above.
  CameraDesc turned;
  turned.rotation = LookAlong({1, 0, 0});  // looking along +x, so its right is -z
  const Vec3 ahead = turned.WorldToViewportPoint({10, 0, 0}, screen);
  EXPECT_NEAR(ahead.x, 0.5f, 1e-4f);
  EXPECT_NEAR(ahead.y, 0.5f, 1e-4f);
  EXPECT_GT(turned.WorldToViewportPoint({10, 0, -1}, screen).x, 0.5f);
  EXPECT_GT(turned.WorldToViewportPoint({10, 1, 0}, screen).y, 0.5f);
}

TEST(Render2D, FilledQuadsCoverTheirFraction) {
  struct Case {
    FillMethod fill;
    float amount;
    int origin;
    float expected;
  };
  const Case cases[] = {
      {FillMethod::None, 1, 0, 1.0f},
      {FillMethod::Horizontal, 0.3f, 0, 0.3f},
      {FillMethod::Horizontal, 0.75f, 1, 0.75f},
      {FillMethod::Vertical, 0.5f, 0, 0.5f},
      {FillMethod::Radial360, 0.25f, 0, 0.25f},
      {FillMethod::Radial360, 0.6f, 2, 0.6f},
      {FillMethod::Radial360, 0, 0, 0.0f},
  };
  RendererDesc desc;
  desc.width = desc.height = 200;
  desc.msaaSamples = 0;
  Renderer r(desc);
  const Vec4 rect{20, 40, 160, 100};
  for (const Case& c : cases) {
    r.BeginFrame();
    Quad2D q = Quad2D::FromRect(rect);
    q.fill = c.fill;
    q.fillAmount = c.amount;
    q.fillOrigin = c.origin;
    r.Submit2D(q);
    const Image img = r.ReadPixels();
    ASSERT_FALSE(img.empty()) << r.lastError;
    int lit = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) lit += Luma(img.AtScreen(x, y)) > 0.5f;
    EXPECT_NEAR(float(lit) / (rect.z * rect.w), c.expected, 0.01f)
        << "fill " << int(c.fill) << " amount " << c.amount << " origin " << c.origin;
    if (c.fill == FillMethod::Radial360 && c.origin == 0 && c.amount == 0.25f) {
      // From the bottom, clockwise: the bottom-left quarter fills first.
      EXPECT_GT(Luma(img.AtScreen(60, 60)), 0.5f);
      EXPECT_LT(Luma(img.AtScreen(140, 60)), 0.5f);
    }
  }
}

TEST(RenderMesh, BlendShapesMoveByWeight) {
  MeshData m;
  m.SetPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  m.SetIndices({0, 2, 1});
  m.RecalculateNormals();
  EXPECT_NEAR(m.normals()[0].z, -1.0f, 1e-5f) << "clockwise seen from -z faces -z";
  const int smile = m.AddBlendShape({"Smile", {{0, 0, 0}, {0, 2, 0}, {0, 0, 0}}, {}, 0});
  const int wide = m.AddBlendShape({"Wide", {{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {}, 0});
  ASSERT_EQ(m.BlendShapeIndex("Smile"), smile);
  EXPECT_EQ(m.AddBlendShape({"Bad", {{0, 0, 0}}, {}, 0}), -1) << "wrong delta count";
  const uint64_t before = m.version();

  struct Case {
    float smile, wide;
    Vec3 v0, v1;
  };
  const Case cases[] = {
      {100, 0, {0, 0, 0}, {1, 2, 0}},
      {50, 0, {0, 0, 0}, {1, 1, 0}},
      {50, 100, {-1, 0, 0}, {2, 1, 0}},
      {0, 0, {0, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    m.SetBlendShapeWeight(smile, c.smile);
    m.SetBlendShapeWeight(wide, c.wide);
    EXPECT_LT(glm::length(m.positions()[0] - c.v0), 1e-5f);
    EXPECT_LT(glm::length(m.positions()[1] - c.v1), 1e-5f);
    EXPECT_GE(m.bounds().max.x, c.v1.x - 1e-5f);
  }
  EXPECT_GT(m.version(), before) << "weight changes must re-upload";
}

// Moving a few vertices and updating only around them leaves the mesh exactly as a whole
// recalculation would: every normal bit for bit, and the bounds also when a vertex leaves an
// edge of them (which the incremental widening cannot see).
TEST(RenderMesh, PositionsMovedMatchesTheWholeRecalculation) {
  const MeshPtr grid = primitives::Plane(2, 2, 9, 9);
  grid->SetIndices([&] {  // one degenerate triangle too: its corner counts twice
    std::vector<uint32_t> idx = grid->indices();
    idx.insert(idx.end(), {5, 5, 17});
    return idx;
  }());
  grid->RecalculateNormals();
  MeshData whole(*grid);
  const size_t n = grid->vertexCount();
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    std::vector<uint32_t> moved;
    for (int k = 0; k < 1 + round % 5; ++k) moved.push_back(next() % uint32_t(n));
    if (round == 20) moved.push_back(0);  // a corner of the bounds, moved inwards below
    for (uint32_t v : moved) {
      Vec3 p = grid->EditPositions()[v];
      p.y += float(next() % 1000) / 500.0f - 0.6f;
      if (round == 20 && v == 0) p.x += 0.5f;
      grid->EditPositions()[v] = p;
      whole.EditPositions()[v] = p;
    }
    const uint64_t version = grid->version();
    grid->PositionsMoved(moved);
    whole.RecalculateNormals();
    EXPECT_GT(grid->version(), version) << "the edit must reach the GPU";
    ASSERT_EQ(grid->positions(), whole.positions()) << "round " << round;
    ASSERT_EQ(grid->normals(), whole.normals()) << "round " << round;
    ASSERT_EQ(grid->bounds().min, whole.bounds().min) << "round " << round;
    ASSERT_EQ(grid->bounds().max, whole.bounds().max) << "round " << round;
  }
}

// A mesh edited after it was drawn is drawn in its new shape: the GPU copy follows the edit.
// Merged copies of a smooth mesh: each coarser than the last, its vertices on the true surface
// within the error it claims; meshes whose merge would spoil the shading get none.
TEST(RenderMesh, ClusteredCopiesStayOnTheSurface) {
  const MeshPtr ball = primitives::Sphere(0.5f, 40, 28);
  ball->BuildClusteredLods();
  ASSERT_TRUE(ball->hasLods());
  size_t triangles = ball->triangleCount();
  float error = 0;
  for (float tolerance : {0.02f, 0.04f, 0.08f, 1.0f}) {
    const MeshPtr* lod = ball->Lod(tolerance);
    if (!lod) continue;
    const MeshData& m = **lod;
    EXPECT_LE(m.triangleCount(), triangles);
    EXPECT_GE(m.silhouetteError, error);
    EXPECT_LE(m.silhouetteError, tolerance);
    triangles = m.triangleCount();
    error = m.silhouetteError;
    for (const Vec3& p : m.positions()) EXPECT_NEAR(glm::length(p), 0.5f, m.silhouetteError);
    for (size_t i = 0; i < m.vertexCount(); ++i)
      EXPECT_GT(glm::dot(m.normals()[i], glm::normalize(m.positions()[i])), 0.9f);
  }
  EXPECT_LT(triangles * 4, ball->triangleCount());

  const MeshPtr box = primitives::Cylinder(0.5f, 1, 200);  // hard rims between side and caps
  const MeshPtr blended = primitives::Sphere(0.5f, 40, 28);
  blended->AddBlendShape({"puff", std::vector<Vec3>(blended->vertexCount(), Vec3(0.1f)), {}});
  const MeshPtr small = primitives::Sphere(0.5f, 8, 6);
  for (const MeshPtr& m : {box, blended, small}) {
    m->BuildClusteredLods();
    EXPECT_FALSE(m->hasLods()) << m->triangleCount();
  }
}

// Rounded boxes: every vertex sits on the rounded surface with its true normal, the facets turn
// the normal by even steps (no edge spans much more than a diagonal step), and the silhouette error
// the far copies are picked by covers those steps.
TEST(RenderMesh, RoundedBoxFacetsAreEvenOnTheSurface) {
  struct Case {
    Vec3 size;
    float radius;
    int segments;
  } cases[] = {{{1, 1, 1}, 0.15f, 4},
               {{0.6f, 0.3f, 0.4f}, 0.15f, 4},
               {{2, 1, 1}, 0.3f, 1},
               {{1, 1, 1}, 0.2f, 7}};
  for (const Case& c : cases) {
    std::map<std::string, float> params{{"x", c.size.x},
                                        {"y", c.size.y},
                                        {"z", c.size.z},
                                        {"radius", c.radius},
                                        {"segments", float(c.segments)}};
    const MeshPtr m = primitives::ByName("RoundedBox", params);
    ASSERT_TRUE(m);
    const Vec3 inner = c.size * 0.5f - Vec3(c.radius);
    const int band = (c.segments + 1) / 2;
    const float step = 45.0f / float(band);
    for (size_t i = 0; i < m->vertexCount(); ++i) {
      const Vec3 p = m->positions()[i];
      const Vec3 d = p - glm::clamp(p, -inner, inner);
      EXPECT_NEAR(glm::length(d), c.radius, 1e-4f) << c.segments;
      EXPECT_GT(glm::dot(m->normals()[i], glm::normalize(d)), 0.9999f);
    }
    float widest = 0;
    const auto& idx = m->indices();
    for (size_t t = 0; t < idx.size(); t += 3) {
      for (int e = 0; e < 3; ++e) {
        const float dot =
            glm::dot(m->normals()[idx[t + size_t(e)]], m->normals()[idx[t + size_t((e + 1) % 3)]]);
        widest = std::max(widest, glm::degrees(std::acos(std::min(dot, 1.0f))));
      }
    }
    EXPECT_LE(widest, step * 1.6f) << c.segments;
    EXPECT_NEAR(m->silhouetteError, c.radius * (1 - std::cos(glm::radians(step * 0.5f))), 1e-5f);
    EXPECT_EQ(m->bounds().extents() * 2.0f, c.size);
  }
}

// Rings and limbs by name: a ring's steps and tube sides follow its parameters and its claimed
// error covers both; each far copy of a capsule is cheaper and claims the larger error it has.
TEST(RenderMesh, TorusAndCapsuleStepsMatchTheirClaimedError) {
  auto sag = [](float r, int n) { return r * (1 - std::cos(glm::pi<float>() / float(n))); };
  struct Case {
    std::map<std::string, float> params;
    int segments, sides;
  } cases[] = {{{{"radius", 0.5f}, {"tube", 0.15f}}, 32, 12},
               {{{"radius", 0.48f}, {"tube", 0.025f}}, 32, 8},
               {{{"radius", 0.12f}, {"tube", 0.03f}, {"segments", 20}, {"sides", 8}}, 20, 8},
               {{{"radius", 0.92f}, {"tube", 0.035f}, {"sides", 6}}, 32, 6}};
  for (const Case& c : cases) {
    const MeshPtr m = primitives::ByName("Torus", c.params);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->triangleCount(), size_t(c.segments * c.sides * 2)) << c.segments;
    const float r = c.params.at("radius"), tube = c.params.at("tube");
    EXPECT_NEAR(m->silhouetteError, std::max(sag(r + tube, c.segments), sag(tube, c.sides)), 1e-6f);
  }
  const std::map<std::string, float> limb{{"radius", 0.05f}, {"height", 0.35f}};
  const MeshPtr full = primitives::ByName("Capsule", limb);
  EXPECT_NEAR(full->silhouetteError, sag(0.05f, 20), 1e-6f);
  MeshPtr last = full;
  for (float detail : {0.6f, 0.4f, 0.25f}) {
    const MeshPtr copy = primitives::ByName("Capsule", limb, detail);
    EXPECT_LT(copy->triangleCount(), last->triangleCount()) << detail;
    EXPECT_GT(copy->silhouetteError, last->silhouetteError) << detail;
    for (const Vec3& p : copy->positions()) {
      const Vec3 axis(0, std::clamp(p.y, -0.125f, 0.125f), 0);
      EXPECT_NEAR(glm::length(p - axis), 0.05f, 1e-5f);
    }
    last = copy;
  }
}

TEST(RenderMesh, EditedVerticesAreDrawnWhereTheyMoved) {
  RendererDesc desc;
  desc.width = 160;
  desc.height = 120;
  Renderer r(desc);
  CameraDesc cam;
  cam.position = {0, 0, -6};
  const MeshPtr mesh = primitives::Box({1.2f, 1.2f, 1.2f});
  const MaterialPtr red = materials::Unlit({0.9f, 0.1f, 0.1f, 1});
  auto redAt = [&](Vec3 world) {
    r.BeginFrame();
    r.AddCamera(cam);
    r.Submit(DrawItem{mesh, red, Mat4(1.0f)});
    EXPECT_TRUE(r.Render()) << r.lastError;
    const Image img = r.ReadPixels();
    const Vec3 p = cam.WorldToScreenPoint(world, r.screenSize());
    const Color c = img.AtScreen(int(p.x), int(p.y));
    return c.r > 0.6f && c.g < 0.3f;
  };
  const Vec3 left{-1.5f, 0, 0}, right{1.5f, 0, 0};
  ASSERT_TRUE(redAt({0, 0, 0}));
  EXPECT_FALSE(redAt(right));

  for (Vec3& v : mesh->EditPositions()) v += right;
  mesh->RecalculateNormals();
  EXPECT_TRUE(redAt(right)) << "the edit must reach the GPU";
  EXPECT_FALSE(redAt({0, 0, 0}));

  mesh->SetPositions(std::vector<Vec3>(mesh->positions().size(), Vec3(0)));
  for (Vec3& v : mesh->EditPositions()) v = left;  // every vertex on one point: nothing drawn
  mesh->MarkDirty();
  EXPECT_FALSE(redAt(right));
  EXPECT_FALSE(redAt(left));
}

TEST(RenderParticles, BurstsRateStopAndSeed) {
  ParticleSettings s;
  s.loop = false;
  s.duration = 1;
  s.emissionRate = 20;
  s.bursts = {{0, 10}};
  s.lifetime = 0.5f;
  s.gravity = {0, -9.8f, 0};
  s.seed = 7;
  ParticleSimulation a(s), b(s);
  a.Update(1 / 60.0f);
  EXPECT_EQ(a.particleCount(), 10u) << "the burst at 0 fires on the first step";
  for (int i = 0; i < 59; ++i) a.Update(1 / 60.0f);
  EXPECT_FALSE(a.isPlaying()) << "a one-shot system stops after its duration";
  // Alive now: what was emitted in the last half second of the cycle, at 20 per second.
  EXPECT_NEAR(float(a.particleCount()), 10.0f, 1.5f);
  for (int i = 0; i < 60; ++i) b.Update(1 / 60.0f);
  ASSERT_EQ(a.particleCount(), b.particleCount());
  EXPECT_EQ(a.particles().back().position, b.particles().back().position) << "same seed, same run";
  for (int i = 0; i < 40; ++i) a.Update(1 / 60.0f);
  EXPECT_FALSE(a.isAlive());
}

TEST(RenderText, LayoutAlignsAndSkipsUnknownGlyphs) {
  TextStyle style;
  style.size = 40;
  const Vec4 rect{100, 100, 400, 200};
  const TextLayout centred = LayoutText("Beach", style, rect);
  ASSERT_EQ(centred.quads.size(), 5u);
  const float left = centred.quads.front().min.x, right = centred.quads.back().max.x;
  EXPECT_NEAR((left + right) * 0.5f, 300.0f, 4.0f);
  style.hAlign = HAlign::Left;
  EXPECT_NEAR(LayoutText("Beach", style, rect).quads.front().min.x, 100.0f, 4.0f);
  // A CJK character DejaVu lacks is skipped; a space takes room but no quad.
  const TextLayout mixed = LayoutText(
      "a \xE4\xB8\xAD"
      "b",
      style, rect);
  EXPECT_EQ(mixed.quads.size(), 2u);
  style.wrap = true;
  const float width = MeasureText("aaa aaa aaa", style).x + 1;
  EXPECT_EQ(LayoutText("aaa aaa aaa aaa aaa aaa", style, {0, 0, width, 300}).lines, 2);
}

// A template with a camera, a light, a red box and an inactive blue sphere in front of it.
constexpr const char* kSceneJson = R"({
  "name": "Root",
  "children": [
    {"name": "Cam", "tag": "MainCamera", "position": [0, 0, -5],
     "components": [{"type": "Camera", "fieldOfView": 50, "clearFlags": "Sky"}]},
    {"name": "Sun", "rotation": [50, -30, 0], "components": [{"type": "Light"}]},
    {"name": "Box", "components": [{"type": "MeshRenderer", "outline": true,
      "mesh": {"primitive": "Box", "x": 1.5, "y": 1.5, "z": 1.5},
      "material": {"shader": "Toon", "color": [0.9, 0.1, 0.1, 1]}}]},
    {"name": "Hidden", "active": false, "position": [0, 0, -2],
     "components": [{"type": "MeshRenderer", "mesh": "Sphere",
                     "material": {"shader": "Unlit", "color": [0, 0, 1, 1]}}]}
  ]
})";

TEST(RenderScene, TemplateDrawsThroughTheModule) {
  Engine engine;
  engine.SetScreenSize({120, 200});
  RendererDesc desc;
  desc.width = 120;
  desc.height = 200;
  RenderModule* module = engine.Add(std::make_unique<RenderModule>(desc));
  std::string error;
  auto proto = Resources::Get().Build(nlohmann::json::parse(kSceneJson), "scene.json", error);
  ASSERT_TRUE(proto) << error;
  Object* a = engine.scene().Instantiate(*proto);
  Object* b = engine.scene().Instantiate(*proto);
  b->SetActive(false);
  // NOTE: placed from code as well: clones of a template currently lose their children's local
  // placement (the scene's cloner overwrites it), which is not this module's to fix.
  a->Find("Cam")->transform().SetLocalPosition({0, 0, -5});
  engine.Frame(1 / 60.0f, false);
  EXPECT_FALSE(module->renderer().hasContext()) << "undrawn frames must not touch the GPU";

  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->object(), a->Find("Cam"));
  const Image img = module->Capture();
  ASSERT_FALSE(img.empty()) << module->renderer().lastError;
  const Vec3 centre = cam->WorldToScreenPoint({0, 0, 0});
  const Color box = img.AtScreen(int(centre.x), int(centre.y));
  EXPECT_GT(box.r, 2 * box.b) << "the inactive sphere must not be drawn";
  EXPECT_GT(box.r, 2 * box.g);

  // Editing one renderer's material leaves its clone and the template alone.
  auto* ra = a->Find("Box")->GetComponent<MeshRenderer>();
  auto* rb = b->Find("Box")->GetComponent<MeshRenderer>();
  ASSERT_EQ(ra->DrawnMaterial(0), rb->DrawnMaterial(0));
  ra->material()->SetMainColor({0, 1, 0, 1});
  EXPECT_EQ(rb->DrawnMaterial(0)->mainColor(), Color(0.9f, 0.1f, 0.1f, 1));
  EXPECT_EQ(ra->DrawnMaterial(0)->mainColor(), Color(0, 1, 0, 1));
  const Image green = module->Capture();
  EXPECT_GT(green.AtScreen(int(centre.x), int(centre.y)).g, 0.4f);
}

// Templates built apart that name the same primitive share one mesh; other parameters give
// another mesh, and a renderer that edits its mesh edits a copy of its own.
TEST(RenderScene, TemplatesSharePrimitivesAndEditCopies) {
  RegisterRenderComponents();
  auto build = [](const char* mesh) {
    std::string error;
    auto proto = Resources::Get().Build(nlohmann::json::parse(std::string(
                                                                  R"({"name": "R", "components": [
            {"type": "MeshRenderer", "mesh": )") + mesh + "}]}"),
                                        "mesh.json", error);
    EXPECT_TRUE(proto) << error;
    return proto;
  };
  auto meshOf = [](const std::unique_ptr<Object>& o) {
    return o->GetComponent<MeshRenderer>()->sharedMesh;
  };
  const auto a = build(R"({"primitive": "Box", "x": 2, "y": 1, "z": 1})");
  const auto b = build(R"({"primitive": "Box", "x": 2, "y": 1, "z": 1})");
  const auto wider = build(R"({"primitive": "Box", "x": 3, "y": 1, "z": 1})");
  const auto byName = build(R"("Sphere")");
  ASSERT_TRUE(a && b && wider && byName);
  EXPECT_EQ(meshOf(a), meshOf(b));
  EXPECT_EQ(meshOf(byName), meshOf(build(R"("Sphere")")));
  ASSERT_NE(meshOf(a), meshOf(wider));
  EXPECT_FLOAT_EQ(meshOf(wider)->bounds().extents().x, 1.5f);
  const MeshPtr shared = meshOf(a);
  const std::vector<Vec3> before = shared->positions();
  a->GetComponent<MeshRenderer>()->mesh()->SetPositions(std::vector<Vec3>(before.size()));
  EXPECT_EQ(meshOf(b)->positions(), before);
  EXPECT_NE(meshOf(a), shared);
}

TEST(RenderScene, BadRenderFieldsNameTheirPlace) {
  RegisterRenderComponents();
  const char* cases[][2] = {
      {R"({"type": "MeshRenderer", "mesh": "NoSuchMesh"})", "/components/0/mesh"},
      {R"({"type": "MeshRenderer", "material": {"shader": "Glass"}})", "/components/0/material"},
      {R"({"type": "Camera", "clearFlags": "Blue"})", "/components/0/clearFlags"},
      {R"({"type": "ParticleSystem", "startSpeed": [1, "fast"]})", "/components/0/startSpeed"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto j =
        nlohmann::json::parse(std::string(R"({"name": "X", "components": [)") + c[0] + "]}");
    EXPECT_FALSE(Resources::Get().Build(j, "bad.json", error)) << c[0];
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c[1]), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace bd
