// engine/time: the game clock. Scaled time advances by the frame delta times the global time
// scale; physics consumes fixed steps of scaled time. A delta is clamped so a stall never
// explodes the simulation. Depends on nothing. Not for: timers (engine/timer) or tweens.
#pragma once

namespace bd {

class Clock {
 public:
  static constexpr float kMaxDelta = 0.1f;

  // Starts a frame that took `realDelta` seconds of wall time (1/60 headless).
  void BeginFrame(float realDelta);
  // How many fixed steps are due this frame; each one advances fixedTime.
  int ConsumeFixedSteps();

  double time() const { return time_; }  // scaled seconds since start
  float deltaTime() const { return deltaTime_; }
  double unscaledTime() const { return unscaledTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  double fixedTime() const { return fixedTime_; }
  float fixedDeltaTime() const { return fixedDeltaTime_; }
  long long frameCount() const { return frameCount_; }
  float timeScale() const { return timeScale_; }
  void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
  void SetFixedDeltaTime(float dt) { fixedDeltaTime_ = dt > 0 ? dt : fixedDeltaTime_; }
  void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  int targetFrameRate() const { return targetFrameRate_; }

 private:
  double time_ = 0, unscaledTime_ = 0, fixedTime_ = 0;
  double accumulator_ = 0;
  float deltaTime_ = 0, unscaledDeltaTime_ = 0;
  float fixedDeltaTime_ = 0.02f;
  float timeScale_ = 1;
  int targetFrameRate_ = 60;
  long long frameCount_ = 0;
};

}  // namespace bd
