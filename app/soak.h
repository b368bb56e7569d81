// Soak play for long-run checks: level after level of random one-finger input (taps, holds,
// drags, a thumb on the joystick). A level the input did not end is ended with the debug pass
// key; then the shown panel's button loads the next one. Every level must end exactly once;
// memory and frame time are sampled into a CSV as it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/math/math.h"

namespace bd {

class SoakDriver {
 public:
  enum class Status { kRunning, kDone, kFailed };

  // `csvPath` empty: no samples written.
  SoakDriver(int levels, uint64_t seed, const std::string& csvPath);
  ~SoakDriver();
  SoakDriver(const SoakDriver&) = delete;
  SoakDriver& operator=(const SoakDriver&) = delete;

  // Called once before each frame with the wall-clock cost of the frame before.
  Status Step(Engine& engine, double lastFrameMs);
  const std::string& error() const { return error_; }
  int levelsDone() const { return levelsDone_; }

 private:
  enum class Phase { kWaitLevel, kPlay, kWaitEnd, kBeat };
  void OnEvent(const std::string& type, const std::string& to);
  void Gesture(Engine& engine);
  bool PressPanelButton(Engine& engine);
  void Sample(Engine& engine);
  Vec2 RandomPoint(Engine& engine);

  int levels_;
  Random rng_;
  std::FILE* csv_ = nullptr;
  int observer_ = 0;
  Phase phase_ = Phase::kWaitLevel;
  int levelsDone_ = 0;
  int endsThisLevel_ = 0;
  int loads_ = 0;
  long long frame_ = 0;
  long long phaseFrames_ = 0;    // frames left in the current phase (play, end wait, beat)
  long long gestureFrames_ = 0;  // frames left in the current gesture
  bool held_ = false;
  Vec2 from_{0, 0}, to_{0, 0};
  long long gestureLength_ = 1;
  bool joystick_ = false;
  std::vector<double> window_;  // frame times since the last sample
  double startWall_ = 0;
  std::string error_;
};

}  // namespace bd
