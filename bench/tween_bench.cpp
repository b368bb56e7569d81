// Per-frame cost of the tween engine with many tweens running.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine.h"
#include "engine/tween/tween.h"

namespace {

// 1,000 objects, each bobbing forever on a local move (the common case: a transform write and
// an ease per tween per frame). Measures one step of the tween engine.
void BM_TweenStep1000(benchmark::State& state) {
  bd::Engine engine;
  bd::InstallTweens(engine);
  bd::TweenEngine& tweens = *engine.Get<bd::TweenEngine>();
  for (int i = 0; i < 1000; ++i) {
    bd::Object* o = engine.scene().CreateObject("Bob");
    o->transform().SetLocalPosition(bd::Vec3(float(i), 0, 0));
    tweens.LocalMove(o->transform(), bd::Vec3(float(i), 1, 0), 1.2f)
        .SetLoops(-1, bd::LoopType::kYoyo)
        .SetEase(bd::Ease::kInOutSine);
  }
  for (auto _ : state) tweens.Step(1 / 60.0f, 1 / 60.0f);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TweenStep1000);

// The same through whole headless frames, with a churn of short tweens that finish and are
// replaced, so slot reuse and callbacks are part of the cost.
void BM_TweenFrame1000WithChurn(benchmark::State& state) {
  bd::Engine engine;
  bd::InstallTweens(engine);
  bd::TweenEngine& tweens = *engine.Get<bd::TweenEngine>();
  std::vector<bd::Object*> objects;
  for (int i = 0; i < 1000; ++i) objects.push_back(engine.scene().CreateObject("Item"));
  int next = 0;
  for (auto _ : state) {
    while (tweens.aliveCount() < 1000) {
      bd::Transform& t = objects[next++ % objects.size()]->transform();
      tweens.Scale(t, 1.5f, 0.25f).OnComplete([] {});
    }
    engine.Frame(1 / 60.0f, false);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TweenFrame1000WithChurn);

}  // namespace
