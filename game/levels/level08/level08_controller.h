// Level 8, slide pipes: taps turn the segments of two slides a quarter turn; when all twelve turn
// counts match their targets the girl and the man ride down and the level passes.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "game/core/level.h"

namespace bd {
class Animator;
class SplineFollower;
}  // namespace bd

class Level8Controller : public bd::Component {
 public:
  bd::Ref<bd::Object> leftPipe;   // the man's slide
  bd::Ref<bd::Object> rightPipe;  // the girl's slide
  std::vector<bd::Ref<bd::Transform>> leftPipes;
  std::vector<bd::Ref<bd::Transform>> rightPipes;
  std::vector<int> leftnumbers;
  std::vector<int> rightnumbers;
  bool isRotate = true;
  bool isJump = false;
  float _time = 0;
  bd::Ref<bd::Animator> _girlAnimator;
  bd::Ref<bd::Animator> _manAnimator;
  bd::Ref<bd::SplineFollower> _girlParent;
  bd::Ref<bd::SplineFollower> _manParent;
  bd::Ref<bd::Object> CM;
  bd::Ref<LevelItem> levelItem;
  static inline bool isPlay = false;

  static constexpr int kGirlTargets[6] = {2, 2, 0, 3, 2, 0};
  static constexpr int kManTargets[6] = {1, 2, 3, 1, 3, 2};

  void Start() override;
  void Update() override;
  void FixedUpdate() override;

  void Check(const std::string& player, int num);
  static int SegmentIndex(const std::string& name);  // "z002" → 0 … "z007" → 5, else -1

 private:
  void SegmentTap();
  bool Solved() const;
  void Finish();
  void Pulse(float yScale);  // both slides' parents tween their y scale
  static void Ride(bd::Animator* rider, bd::SplineFollower* carrier, float speed);
};

// Sets a pipe's local Euler angles to one of the four quarter turns (a layout helper).
class PipeState : public bd::Component {
 public:
  enum class State { state1 = 0, state2 = 1, state3 = 2, state4 = 3 };
  static void RandomState(bd::Transform& pipe, State state);
};

void RegisterLevel8();
