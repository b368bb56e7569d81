// Drivers of the input showcases (assets/showcase/input_*.json): they start play, bind the tip,
// feed the progress bar and the counter, and read out drags, so a screenshot or a script shows
// the inputs and widgets at work outside any level.
#pragma once

#include "engine/engine.h"
#include "engine/ui/ui.h"
#include "game/input/joystick.h"
#include "game/ui/widgets.h"

// Starts play, points the tip at `goal` (pinned at the screen edge while the goal is out of
// view), fills the bar with the way walked towards it, counts the metres walked, and lets the
// player's steering drive its animator's "Speed".
class InputShowcase : public bd::Component {
 public:
  bd::Ref<bd::Transform> player;
  bd::Ref<bd::Transform> goal;
  bd::Ref<bd::Camera> mainCamera;
  bd::Ref<TipsEmojiUi> tip;
  bd::Ref<ProgressSlideUI> progress;
  bd::Ref<CollectionProgressNum> counter;

  void Start() override;
  void Update() override;

 private:
  float startDistance_ = 0;
  float walked_ = 0;
  int shownPercent_ = -1;
  int shownMetres_ = -1;
  bd::Vec3 last_{0, 0, 0};
};

// Shows the drag state of a DragObject in a text, and on the drop whether `item` landed within
// `radius` of `zone`, as seen from the main camera (where its ray through the item meets the
// ground under `zone`).
class DragShowcaseReadout : public bd::Component {
 public:
  bd::Ref<bd::Text> text;
  bd::Ref<bd::Transform> item;  // the dragged object
  bd::Ref<bd::Transform> zone;
  float radius = 1;

  void OnDragState(int state);
};
