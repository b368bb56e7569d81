// Render benchmarks: a beach scene in the game's look, drawn headless through the render module.
// `bd_bench --screenshot FILE` saves one frame of it instead of timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "engine/render/render.h"

namespace bd {
namespace {

// Builds one beach scene and uses it three ways: timed frames with drawing, timed frames without
// it, and a saved screenshot. BuildBeach places the meshes through Prop, whose outline flag also
// decides shadow casting, so ground, sea, towel and eyes have neither. The render module must be
// added to the engine before BuildBeach runs, because the UI panel is registered on it as an
// overlay.
Object* Prop(Engine& e, const char* name, MeshPtr mesh, MaterialPtr mat, Vec3 pos,
             Vec3 euler = {0, 0, 0}, bool outline = true) {
  Object* o = e.scene().CreateObject(name);
  o->transform().SetLocalPosition(pos);
  o->transform().SetLocalEulerAngles(euler);
  auto* mr = o->AddComponent<MeshRenderer>();
  mr->sharedMesh = std::move(mesh);
  mr->sharedMaterial = std::move(mat);
  mr->outline = outline;
  mr->castShadow = outline;
  return o;
}

// Sand, sea, a slide, beach toys, a big-headed character, confetti and a UI panel.
void BuildBeach(Engine& e, RenderModule& m) {
  Object* cam = e.scene().CreateObject("Camera");
  cam->SetTag("MainCamera");
  cam->transform().SetLocalPosition({0, 11, -12});
  // Pitched 40 degrees down from a height of 11, the view's centre meets the ground about 11 / tan
  // 40 = 13.1 ahead, near z = 1, among the props.
  cam->transform().SetLocalEulerAngles({40, 0, 0});
  cam->AddComponent<Camera>()->fieldOfView = 45;
  Object* sun = e.scene().CreateObject("Sun");
  sun->transform().SetLocalEulerAngles({55, -35, 0});
  sun->AddComponent<Light>();

  Prop(e, "Sand", primitives::Plane(40, 24, 1, 1), materials::Toon({0.98f, 0.87f, 0.64f, 1}),
       {0, 0, -4}, {0, 0, 0}, false);
  // The sea spans z 7 to 47 and the sand ends at z 8, so they overlap by 1; lying 0.06 lower, the
  // sea stays hidden under the sand there and leaves no gap.
  Prop(e, "Sea", primitives::Plane(60, 40, 90, 60), materials::Water(), {0, -0.06f, 27}, {}, false);
  Prop(e, "Towel", primitives::RoundedBox({2.2f, 0.05f, 3.2f}, 0.02f, 2),
       materials::Toon({0.2f, 0.7f, 1.0f, 1}), {-3, 0.03f, -2}, {0, 15, 0}, false);
  // The toys' y values are half their heights (here the radius, 0.6), which rests them on the sand
  // at y = 0. Change a size and its y together.
  Prop(e, "Ball", primitives::Sphere(0.6f), materials::Toon({1.0f, 0.3f, 0.35f, 1}, true),
       {-1, 0.6f, 1});
  Prop(e, "Bucket", primitives::Cylinder(0.45f, 0.8f), materials::Toon({1.0f, 0.8f, 0.1f, 1}),
       {2.5f, 0.4f, -1.5f});
  Prop(e, "Crate", primitives::RoundedBox({1.2f, 1.2f, 1.2f}, 0.2f),
       materials::Toon({0.55f, 0.85f, 0.35f, 1}), {3.5f, 0.6f, 2}, {0, 25, 0});
  Prop(e, "Ring", primitives::Torus(0.6f, 0.22f), materials::Toon({1.0f, 0.5f, 0.75f, 1}),
       {0.5f, 0.22f, 3.5f});
  primitives::TubeDesc tube;
  tube.radius = 0.7f;
  Prop(e, "SlideA", primitives::TubeSegment(tube, 4), materials::Toon({0.25f, 0.75f, 1, 1}),
       {-5, 1.2f, 0});
  Prop(e, "SlideB", primitives::TubeBend(tube, 2.5f, 90), materials::Toon({0.25f, 0.75f, 1, 1}),
       {-5, 1.2f, 4});
  // A character: a big head on a small body.
  Object* kid = Prop(e, "Body", primitives::Capsule(0.35f, 1.1f),
                     materials::Skin({1.0f, 0.78f, 0.62f, 1}), {1, 0.55f, -3});
  Object* head = Prop(e, "Head", primitives::Sphere(0.55f), materials::Skin({1.0f, 0.8f, 0.65f, 1}),
                      {0, 1.05f, 0});
  // The head's position is meant relative to the body: 0.55 + 1.05 puts its centre at height 1.6.
  head->SetParent(kid, false);
  for (float x : {-0.2f, 0.2f}) {
    // Offset (0.2, 0.1, -0.5) is about 0.55 long, the head's radius, so each eye sits on the
    // surface, on the side facing the camera.
    Object* eye = Prop(e, "Eye", primitives::Sphere(0.08f),
                       materials::Unlit({0.1f, 0.08f, 0.1f, 1}), {x, 0.1f, -0.5f}, {}, false);
    eye->SetParent(head, false);
  }
  Object* fx = e.scene().CreateObject("Confetti");
  fx->transform().SetLocalPosition({0, 3, 0});
  auto* ps = fx->AddComponent<ParticleSystem>();
  ParticleSettings& s = ps->settings();
  s.loop = false;
  s.emissionRate = 0;
  // With looping off and no steady emission, this burst of 120 at time 0 is all the confetti there
  // is. It lives 3 s, about 180 frames at 1/60 s.
  s.bursts = {{0, 120}};
  s.squares = true;
  s.startSpeed = {5, 9};
  s.startSize = {0.15f, 0.25f};
  s.lifetime = 3;
  s.gravity = {0, -7, 0};
  s.drag = 0.8f;
  s.coneAngle = 50;
  s.startRotation = {0, 360};
  s.angularVelocity = {-400, 400};
  s.startColors = {
      {1, 0.3f, 0.35f, 1}, {0.3f, 0.75f, 1, 1}, {1, 0.85f, 0.2f, 1}, {0.5f, 0.9f, 0.4f, 1}};
  s.seed = 3;
  ps->Play();

  m.AddOverlay([](Renderer& r) {
    const Vec2 screen = r.screenSize();
    // The layout is written for a screen 750 by 1334 and scaled by height alone. At 375 by 667, k
    // is 0.5 and the panel's left edge moves from 90 to 45; the side margins stay equal only at
    // that aspect ratio.
    const float k = screen.y / 1334.0f;
    Quad2D panel = Quad2D::FromRect({90 * k, 1090 * k, 570 * k, 170 * k});
    panel.sprite = r.BuiltinSprite("RoundedRect");
    panel.border = {40, 40, 40, 40};
    panel.borderScale = k;
    r.Submit2D(panel);
    TextStyle t;
    t.size = 72 * k;
    t.color = {1, 0.78f, 0.15f, 1};
    t.outlineWidth = 6 * k;
    t.shadowOffset = {0, -5 * k};
    r.SubmitText("LEVEL 3", t, {90 * k, 1090 * k, 570 * k, 170 * k});
    Quad2D bar = Quad2D::FromRect({150 * k, 1010 * k, 450 * k, 40 * k});
    bar.color = {1, 1, 1, 0.85f};
    r.Submit2D(bar);
    // The same rectangle goes in again over the pale track, filled to 65%: 292.5 of its 450 units.
    bar.color = {0.3f, 0.85f, 0.35f, 1};
    bar.fill = FillMethod::Horizontal;
    bar.fillAmount = 0.65f;
    r.Submit2D(bar);
  });
}

void BM_BeachFrame(benchmark::State& state) {
  Engine e;
  RendererDesc d;
  d.width = int(state.range(0));
  d.height = int(state.range(1));
  e.SetScreenSize({float(d.width), float(d.height)});
  auto* m = e.Add(std::make_unique<RenderModule>(d));
  BuildBeach(e, *m);
  // One drawn frame before the loop keeps first-use work out of the timing.
  e.Frame(1 / 60.0f, true);
  for (auto _ : state) e.Frame(1 / 60.0f, true);
  state.counters["draws"] = m->stats().drawCalls;
  state.counters["triangles"] = m->stats().triangles;
}
// The second size has four times the pixels of the first with the same scene, which shows how cost
// grows with resolution.
BENCHMARK(BM_BeachFrame)->Args({375, 667})->Args({750, 1334})->Unit(benchmark::kMillisecond);

// Builds the draw list without drawing: the cost a headless frame pays when nothing is shown.
void BM_BeachCollectOnly(benchmark::State& state) {
  Engine e;
  auto* m = e.Add(std::make_unique<RenderModule>());
  BuildBeach(e, *m);
  for (auto _ : state) e.Frame(1 / 60.0f, false);
  benchmark::DoNotOptimize(m->renderer().hasContext());
}
BENCHMARK(BM_BeachCollectOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bd

int main(int argc, char** argv) {
  // Stopping one short of the end guarantees a file name after the flag; a trailing --screenshot
  // falls through to the benchmarks. The scan comes before Initialize, so the library does not see
  // the flag when a file is saved.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      bd::Engine e;
      auto* m = e.Add(std::make_unique<bd::RenderModule>());
      bd::BuildBeach(e, *m);
      // Forty undrawn frames advance the scene by about 0.67 s, so the confetti has spread but is
      // well within its 3 s life when the picture is taken.
      for (int f = 0; f < 40; ++f) e.Frame(1 / 60.0f, false);
      return m->SaveScreenshot(argv[i + 1]) ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
