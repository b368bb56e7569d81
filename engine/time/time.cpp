#include "engine/time/time.h"

#include <algorithm>

namespace bd {

void Clock::BeginFrame(float realDelta) {
  float dt = std::clamp(realDelta, 0.0f, kMaxDelta);
  unscaledDeltaTime_ = dt;
  unscaledTime_ += dt;
  deltaTime_ = dt * timeScale_;
  time_ += deltaTime_;
  accumulator_ += deltaTime_;
  ++frameCount_;
}

int Clock::ConsumeFixedSteps() {
  // A tiny tolerance keeps exact 1/60 frames from losing a step to rounding.
  int steps = 0;
  while (accumulator_ + 1e-7 >= fixedDeltaTime_) {
    accumulator_ -= fixedDeltaTime_;
    fixedTime_ += fixedDeltaTime_;
    ++steps;
  }
  return steps;
}

}  // namespace bd
