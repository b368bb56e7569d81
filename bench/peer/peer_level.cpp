#include "bench/peer/peer_level.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/peer/peer_modules.h"
#include "engine/assets/assets.h"
#include "engine/assets/fields.h"

namespace bd::peer {
namespace {

// What the level counts, for the RESULT line.
struct Counts {
  long long enters = 0, exits = 0, rayHits = 0, timerFires = 0;
} g_counts;

// A floor trigger: counts every collider that enters or leaves it.
class PeerTrigger : public Component {
 public:
  void OnTriggerEnter(Collider&) override { ++g_counts.enters; }
  void OnTriggerExit(Collider&) override { ++g_counts.exits; }
};

// A decoration bobbing up by one metre and swelling by half, both eased and repeating.
class PeerTweens : public Component {
 public:
  float riseTime = 1;
  float growTime = 1;
  void Start() override {
    TweenEngine& tweens = TweenEngine::Get();
    Vec3 p = transform().localPosition();
    tweens.LocalMove(transform(), p + Vec3(0, 1, 0), riseTime)
        .SetEase(Ease::kInOutSine)
        .SetLoops(-1, LoopType::kRestart);
    tweens.Scale(transform(), 1.5f, growTime)
        .SetEase(Ease::kOutBack)
        .SetLoops(-1, LoopType::kRestart);
  }
};

// The level's own behaviour: a ray from the camera through a screen point that sweeps left and
// right like a dragging finger, every frame; a one-shot 0.5 s timer, re-armed when it fires,
// that wakes one body and throws it up.
class PeerLevel : public Component {
 public:
  Ref<Camera> camera;
  std::vector<Ref<Rigidbody>> bodies;

  void Start() override { Arm(); }
  void Update() override {
    Vec2 size = engine()->screenSize();
    Vec2 point{size.x * (0.5f + 0.4f * std::sin(frame_ * 0.05f)), size.y * 0.4f};
    Ray ray = camera->ScreenPointToRay(point);
    if (PhysicsWorld::Of(engine())->Raycast(ray.origin, ray.direction, nullptr, 100.0f,
                                            Layers::kDefaultRaycastMask, QueryTriggers::kIgnore))
      ++g_counts.rayHits;
    ++frame_;
  }

 private:
  void Arm() {
    TimerScheduler::Get().Once(*this, 0.5f, [this] {
      long long n = ++g_counts.timerFires;
      Rigidbody* body = bodies[n % bodies.size()].get();
      if (body) {
        body->WakeUp();
        // The peer's z axis runs the other way, hence the sign of z.
        body->AddForce({std::sin(float(n)) * 2.0f, 5.0f, -std::cos(float(n)) * 2.0f},
                       ForceMode::kImpulse);
      }
      Arm();
    });
  }
  long long frame_ = 0;
};

void Register() {
  Registry& r = Registry::Get();
  r.Register<PeerTrigger>("PeerTrigger");
  r.Register<PeerTweens>("PeerTweens")
      .Field("riseTime", &PeerTweens::riseTime)
      .Field("growTime", &PeerTweens::growTime);
  r.Register<PeerLevel>("PeerLevel")
      .Field("camera", &PeerLevel::camera)
      .Field("bodies", &PeerLevel::bodies);
}

}  // namespace

int RunLevel(Engine& engine, long long frames) {
  Register();
  const Object* proto = Resources::Get().Load("level");
  if (!proto) {
    std::fprintf(stderr, "bd_peer_bench: %s\n", Resources::Get().lastError().c_str());
    return 2;
  }
  g_counts = {};
  Object* level = engine.scene().Instantiate(*proto);
  PeerLevel* behaviour = level->GetComponent<PeerLevel>();

  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  for (long long f = 0; f < frames; ++f) engine.Frame(1.0f / 60.0f, false);
  double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();

  int sleeping = 0;
  double ySum = 0;
  for (auto& b : behaviour->bodies) {
    if (b->IsSleeping()) ++sleeping;
    ySum += b->transform().position().y;
  }
  std::printf(
      "RESULT level frames=%lld us_per_frame=%.2f physics_frames=%llu nodes=%zu enters=%lld "
      "exits=%lld ray_hits=%lld timer_fires=%lld sleeping=%d mean_body_y=%.3f\n",
      frames, us / frames, (unsigned long long)PhysicsWorld::Of(&engine)->stepCount(),
      engine.scene().objectCount(), g_counts.enters, g_counts.exits, g_counts.rayHits,
      g_counts.timerFires, sleeping, ySum / behaviour->bodies.size());
  return 0;
}

}  // namespace bd::peer
