// Scene core: updating many behaviours, and instantiating and freeing a template.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/engine.h"

namespace {

class Spinner : public bd::Component {
 public:
  float angle = 0;
  void Update() override { angle += 1.0f; }
};

// One frame with 10,000 updating behaviours on 1,000 objects.
void BM_Update10000Behaviours(benchmark::State& state) {
  bd::Engine engine;
  for (int i = 0; i < 1000; ++i) {
    bd::Object* o = engine.scene().CreateObject("o");
    for (int k = 0; k < 10; ++k) o->AddComponent<Spinner>();
  }
  engine.Frame(1.0f / 60, false);  // runs the starts
  for (auto _ : state) engine.Frame(1.0f / 60, false);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Update10000Behaviours);

// A 200-object template (a root with 20 branches of 9 leaves, each leaf with a behaviour and a
// reference to its branch) instantiated and destroyed at the end of the frame.
void BM_Instantiate200ObjectTemplate(benchmark::State& state) {
  bd::Registry::Get().Register<Spinner>("BenchSpinner").Field("angle", &Spinner::angle);
  nlohmann::json root = {{"name", "Root"}, {"children", nlohmann::json::array()}};
  for (int b = 0; b < 20; ++b) {
    nlohmann::json branch = {{"name", std::string("B").append(std::to_string(b))},
                             {"position", {b, 0, 0}},
                             {"children", nlohmann::json::array()}};
    for (int l = 0; l < 9; ++l)
      branch["children"].push_back({{"name", std::string("L").append(std::to_string(l))},
                                    {"position", {0, l, 0}},
                                    {"components", {{{"type", "BenchSpinner"}, {"angle", l}}}}});
    root["children"].push_back(branch);
  }
  std::string error;
  auto proto = bd::Resources::Get().Build(root, "bench.json", error);
  if (!proto) {
    state.SkipWithError(error.c_str());
    return;
  }
  bd::Engine engine;
  for (auto _ : state) {
    bd::Object* copy = engine.scene().Instantiate(*proto);
    engine.scene().Destroy(copy);
    engine.scene().FlushDestroyed();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Instantiate200ObjectTemplate);

}  // namespace
