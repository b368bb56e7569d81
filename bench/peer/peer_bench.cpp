// bd_peer_bench: the side-by-side workloads, run headless on the engine with fixed 1/60 s frames.
//
//   bd_peer_bench startup               start, load a bare template, run one frame, quit
//   bd_peer_bench empty --frames=N      an empty scene ticking N frames
//   bd_peer_bench level --frames=N      one short puzzle level (templates/level.json)
//   bd_peer_bench spawn --reps=N        a 40-node template instantiated and destroyed N times,
//                                       from the cached prototype and re-loaded from disk
//
// Each mode prints one RESULT line with its per-frame or per-template figure and the counts that
// show the work done (physics steps, trigger enters and exits, ray hits, timer fires, resting
// height of the bodies). bench/compare-peer.sh runs it beside the peer engine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/peer/peer_level.h"
#include "bench/peer/peer_modules.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"

namespace bd::peer {
namespace {

constexpr float kFrameDelta = 1.0f / 60.0f;

using Clock = std::chrono::steady_clock;
double MicrosSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// "--name=value" among the arguments, else `fallback`.
long long IntArg(int argc, char** argv, std::string_view name, long long fallback) {
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.size() > name.size() + 1 && a.substr(0, name.size()) == name && a[name.size()] == '=')
      return std::atoll(std::string(a.substr(name.size() + 1)).c_str());
  }
  return fallback;
}

// The engine as the game sets it up headless: every module that exists, the peer's screen size.
struct Setup {
  Engine engine;
  Setup() {
    InstallModules(engine);
    // Modules read their settings from the game's asset folder above; the workloads' templates
    // live beside this file.
    Resources::Get().SetRoot(BD_PEER_TEMPLATE_DIR);
  }
};

Object* Spawn(Engine& e, std::string_view name) {
  const Object* proto = Resources::Get().Load(name);
  if (!proto) {
    std::fprintf(stderr, "bd_peer_bench: %s\n", Resources::Get().lastError().c_str());
    std::exit(2);
  }
  return e.scene().Instantiate(*proto);
}

long long PhysicsSteps(Engine& e) {
  return static_cast<long long>(PhysicsWorld::Of(&e)->stepCount());
}

int Startup() {
  Setup s;
  Spawn(s.engine, "startup");
  s.engine.Frame(kFrameDelta, false);
  std::printf("RESULT startup objects=%zu\n", s.engine.scene().objectCount());
  return 0;
}

int Empty(long long frames) {
  Setup s;
  Spawn(s.engine, "empty");
  auto t0 = Clock::now();
  for (long long f = 0; f < frames; ++f) s.engine.Frame(kFrameDelta, false);
  double us = MicrosSince(t0);
  std::printf("RESULT empty frames=%lld us_per_frame=%.2f physics_frames=%lld nodes=%zu\n", frames,
              us / frames, PhysicsSteps(s.engine), s.engine.scene().objectCount());
  return 0;
}

int CountTree(const Object& o) {
  int n = 1;
  for (auto& c : o.children()) n += CountTree(*c);
  return n;
}

int SpawnTemplates(long long reps) {
  Setup s;
  Object* holder = Spawn(s.engine, "empty");
  Scene& scene = s.engine.scene();
  Resources& res = Resources::Get();
  const Object* proto = res.Load("spawn_template");
  if (!proto) {
    std::fprintf(stderr, "bd_peer_bench: %s\n", res.lastError().c_str());
    return 2;
  }
  int nodes = 0;
  auto t0 = Clock::now();
  for (long long i = 0; i < reps; ++i) {
    Object* inst = scene.Instantiate(*proto, holder);
    if (i == 0) nodes = CountTree(*inst);
    scene.DestroyImmediate(inst);
  }
  double cached = MicrosSince(t0);
  auto t1 = Clock::now();
  for (long long i = 0; i < reps; ++i) {
    // Dropping the cache makes Load read and parse the file again, as a cold load would.
    res.ClearCache();
    const Object* fresh = res.Load("spawn_template");
    scene.DestroyImmediate(scene.Instantiate(*fresh, holder));
  }
  double loaded = MicrosSince(t1);
  std::printf(
      "RESULT spawn reps=%lld template_nodes=%d us_per_template_cached=%.2f "
      "us_per_template_load=%.2f\n",
      reps, nodes, cached / reps, loaded / reps);
  return 0;
}

int Usage() {
  std::fputs(
      "usage: bd_peer_bench startup | empty [--frames=N] | level [--frames=N] | spawn [--reps=N]\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace bd::peer

int main(int argc, char** argv) {
  using namespace bd::peer;
  if (argc < 2) return Usage();
  std::string_view mode = argv[1];
  if (mode == "startup") return Startup();
  if (mode == "empty") return Empty(IntArg(argc, argv, "--frames", 3000));
  if (mode == "spawn") return SpawnTemplates(IntArg(argc, argv, "--reps", 200));
  if (mode == "level") {
    Setup s;
    return RunLevel(s.engine, IntArg(argc, argv, "--frames", 3000));
  }
  return Usage();
}
