// Showcase behaviours for the toolkit's templates (assets/showcase/toolkit_*.json), which tests,
// screenshots and end-to-end scripts play as a whole scene. Each drives one toolkit component
// the way a level would and shows what happened in a label.
// Depends on the toolkit components, engine/ui (labels) and engine/timer.
#pragma once

#include <vector>

#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/toolkit/character_events.h"
#include "game/toolkit/follow_and_areas.h"
#include "game/toolkit/move_object.h"

// Flies `items` one by one on arcs onto the top of `stack`, every `interval` seconds. Item
// `redirectIndex` first heads for `decoy` and is turned to the stack mid-air, so its first arc
// never arrives (`decoyMarker` would show if it did). `label` counts the landed items.
class ToolkitMoverShowcase : public bd::Component {
 public:
  std::vector<bd::Ref<MoveObject>> items;
  bd::Ref<bd::Transform> stack;
  bd::Ref<bd::Transform> decoy;
  bd::Ref<bd::Object> decoyMarker;
  bd::Ref<bd::Text> label;
  float interval = 0.8f;
  float height = 3;
  float duration = 0.9f;
  float itemHeight = 0.3f;
  int redirectIndex = 2;
  float redirectAfter = 0.4f;  // seconds into the decoy arc

  void Start() override;

 private:
  void Launch();
  void Landed();
  int launched_ = 0;
  int landed_ = 0;
};

// Drops `bodies` (inactive at first) one by one, every `interval` seconds, through `area`, and
// counts the enter events in `label`; `pulse` swells at every enter.
class ToolkitTriggerShowcase : public bd::Component {
 public:
  bd::Ref<TriggerEventArea> area;
  std::vector<bd::Ref<bd::Object>> bodies;
  bd::Ref<bd::Text> label;
  bd::Ref<bd::Transform> pulse;
  float interval = 0.7f;

  void Start() override;

 private:
  int dropped_ = 0;
  int enters_ = 0;
};

// Runs `runner` round `points` (a loop taking `lapTime` seconds) and shows, in `gullGap` and
// `cameraGap`, how far each follower is from its wanted point (target + offset) at the start of
// every frame.
class ToolkitFollowShowcase : public bd::Component {
 public:
  bd::Ref<bd::Transform> runner;
  std::vector<bd::Vec3> points;  // local to the runner's parent
  float lapTime = 4;
  bd::Ref<CameraFollowDriver> gull;
  bd::Ref<CameraFollowDriver> camera;
  bd::Ref<bd::Text> gullGap;
  bd::Ref<bd::Text> cameraGap;

  void Start() override;
  void Update() override;
};

// Cycles `face` through its four expressions, one every `period` seconds, each shown over
// `duration`, and names the one showing in `label`.
class ToolkitFaceShowcase : public bd::Component {
 public:
  bd::Ref<Level3GirlFace> face;
  bd::Ref<bd::Text> label;
  float period = 1.6f;
  float duration = 0.4f;

  void Start() override;

 private:
  void Next();
  int next_ = 0;
};
