// Small motion components for the game's UI: a gentle pulse for prompts, a pop for bubbles and
// the beat that holds a result panel back for a moment.
#pragma once

#include "engine/engine.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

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
  bool unscaled = false;  // runs through a slowed or stopped game (result panels)

  void OnEnable() override;
  void OnDisable() override;

 private:
  bd::TweenHandle tween_;
};

// Holds a result panel back for a beat after it is shown, so the player first sees why the
// level ended, then brings it in: the panel's CanvasGroup stays clear and ignores touches for
// `delay` seconds, then fades in over `fade` while `card` pops up from `from` of its size. It
// runs in unscaled time, so a slowed or stopped game still gets its panel.
class PanelBeat : public bd::Component {
 public:
  float delay = 0.8f;
  float fade = 0.25f;
  float from = 0.6f;
  bd::Ref<bd::Transform> card;

  void OnEnable() override;
  void OnDisable() override;
  // Whether the panel has arrived (visible and taking touches).
  bool arrived() const { return arrived_; }

 private:
  void Arrive();
  bd::TimerHandle timer_;
  bd::TweenHandle fadeTween_, popTween_;
  bool arrived_ = false;
};

void RegisterDecor();
