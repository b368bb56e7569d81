// Physics step cost: 200 boxes and spheres dropped into a walled bin pile up on each other.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.h"
#include "engine/physics/physics.h"

namespace bd {
namespace {

// Times one 0.02 s physics step at a time on the heap that Pile's constructor builds. The
// benchmark loop steps a pile 250 times, then swaps in a new one with the clock paused, so long
// runs keep cycling through the fall and the settling. Each Pile owns its engine, and its world
// pointer belongs to that engine.
constexpr int kBodies = 200;
constexpr int kStepsPerPile = 250;  // 5 s: from free fall to a settled pile

struct Pile {
  Engine engine;
  PhysicsWorld* world = nullptr;
  Pile() {
    InstallPhysics(engine);
    world = engine.Get<PhysicsWorld>();
    Scene& s = engine.scene();
    auto wall = [&](Vec3 pos, Vec3 size) {
      Object* o = s.CreateObject("Wall");
      o->transform().SetPosition(pos);
      o->AddComponent<BoxCollider>()->size = size;
    };
    wall({0, -0.5f, 0}, {8, 1, 8});
    wall({-2.5f, 2, 0}, {1, 4, 6});
    wall({2.5f, 2, 0}, {1, 4, 6});
    wall({0, 2, -2.5f}, {6, 4, 1});
    wall({0, 2, 2.5f}, {6, 4, 1});
    // The fixed seed restarts the same sequence for each Pile, so rebuilds stay comparable.
    Random rnd(3);
    for (int i = 0; i < kBodies; ++i) {
      Object* o = s.CreateObject("Body");
      // Heights climb from 1 to 1 + 199 * 0.15 = 30.85, while x and z stay within 1.5, inside the
      // wall faces at 2.
      o->transform().SetPosition({rnd.Range(-1.5f, 1.5f), 1 + i * 0.15f, rnd.Range(-1.5f, 1.5f)});
      o->transform().SetRotation(math::Euler(rnd.Range(0.f, 90.f), rnd.Range(0.f, 90.f), 0));
      if (i % 2)
        o->AddComponent<SphereCollider>()->radius = 0.25f;
      else
        o->AddComponent<BoxCollider>()->size = {0.5f, 0.4f, 0.6f};
      o->AddComponent<Rigidbody>();
    }
  }
};

void BM_PhysicsStep200BodiesPilingUp(benchmark::State& state) {
  auto pile = std::make_unique<Pile>();
  int steps = 0;
  for (auto _ : state) {
    if (steps == kStepsPerPile) {
      state.PauseTiming();
      pile = std::make_unique<Pile>();
      steps = 0;
      state.ResumeTiming();
    }
    pile->world->FixedStep(0.02f);
    ++steps;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhysicsStep200BodiesPilingUp)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bd
