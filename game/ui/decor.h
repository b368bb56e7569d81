// Small motion components for the game's UI: a gentle pulse for prompts and a spin for icons.
#pragma once

#include "engine/engine.h"
#include "engine/tween/tween.h"

// Breathes the object's scale between 1 and `scale` while it is active.
class PulseScale : public bd::Component {
 public:
  float scale = 1.08f;
  float period = 0.9f;  // seconds of one way

  void OnEnable() override;
  void OnDisable() override;

 private:
  bd::TweenHandle tween_;
};

// Pops the object in from `from` of its size with a small overshoot each time it is shown.
class PopIn : public bd::Component {
 public:
  float from = 0.6f;
  float duration = 0.35f;
  float delay = 0;

  void OnEnable() override;
  void OnDisable() override;

 private:
  bd::TweenHandle tween_;
};

void RegisterDecor();
