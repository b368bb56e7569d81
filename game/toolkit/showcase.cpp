/*
 * Each showcase is set going in Start and then driven by a timer, a looping tween or trigger
 * events, with private counters to remember how far it has come. Callbacks handed to another
 * object's tween or event hold a reference and test it, since they may outlive the showcase. Timer
 * callbacks use `this` directly, because the timer is started with the showcase as its owner.
 */
#include "game/toolkit/showcase.h"

#include <cstdio>
#include <string>

#include "engine/timer/timer.h"
#include "engine/tween/tween.h"

using bd::Vec3;

// ---- Mover ----------------------------------------------------------------------------------

void ToolkitMoverShowcase::Start() {
  if (label) label->SetText("0");
  bd::TimerScheduler::Get().Repeat(
      *this, interval, [this] { Launch(); }, int(items.size()));
}

void ToolkitMoverShowcase::Launch() {
  if (launched_ >= int(items.size()) || !stack) return;
  // Counted before the item is checked, so an empty entry still uses up its place in the stack.
  const int slot = launched_++;
  MoveObject* item = items[size_t(slot)].get();
  if (!item) return;
  // Movers fly in their parent's space: the stack becomes the parent first.
  item->transform().SetParent(stack.get(), true);
  // Slot 2 at the default itemHeight of 0.3 lies 0.6 up in the stack's own space, converted here
  // to the world position the move expects.
  const Vec3 top = stack->TransformPoint({0, itemHeight * float(slot), 0});
  bd::Ref<ToolkitMoverShowcase> self(this);
  auto landed = [self] {
    if (self) self->Landed();
  };
  if (slot != redirectIndex || !decoy) {
    item->UpdatPosByPath(true, height, top, duration, landed, 10);
    return;
  }
  bd::Ref<bd::Object> marker = decoyMarker;
  item->UpdatPosByPath(false, height, decoy->position(), duration, [marker] {
    if (marker) marker->SetActive(true);
  });
  bd::Ref<MoveObject> moving(item);
  bd::TimerScheduler::Get().Once(*this, redirectAfter, [=, this] {
    // Starting this arc stops the decoy arc without its arrival, so the marker stays hidden. That
    // needs redirectAfter below `duration`: with 0.4 and 0.9 the item lands about 1.3 s after
    // launch.
    if (moving) moving->UpdatPosByPath(true, height, top, duration, landed, 10);
  });
}

void ToolkitMoverShowcase::Landed() {
  ++landed_;
  if (label) label->SetText(std::to_string(landed_));
}

// ---- Trigger area ---------------------------------------------------------------------------

void ToolkitTriggerShowcase::Start() {
  if (label) label->SetText("0");
  if (area) {
    bd::Ref<ToolkitTriggerShowcase> self(this);
    area->enterEvent.Add([self](bd::Collider&) {
      if (!self) return;
      ToolkitTriggerShowcase& s = *self;
      ++s.enters_;
      if (s.label) s.label->SetText(std::to_string(s.enters_));
      if (s.pulse) {
        // Ends the previous punch first, so that quick enters do not run two on one transform.
        bd::TweenEngine::Get().Kill(*s.pulse, true);
        bd::TweenEngine::Get().PunchScale(*s.pulse, Vec3(0.25f), 0.35f);
      }
    });
  }
  bd::TimerScheduler::Get().Repeat(
      *this, interval,
      [this] {
        // The index advances even when the entry is empty, so a missing body costs one interval
        // and the next still drops.
        if (dropped_ < int(bodies.size()))
          if (bd::Object* body = bodies[size_t(dropped_++)].get()) body->SetActive(true);
      },
      int(bodies.size()));
}

// ---- Follow ---------------------------------------------------------------------------------

void ToolkitFollowShowcase::Start() {
  // A path needs a runner and at least one point.
  if (!runner || points.empty()) return;
  bd::PathOptions o;
  o.type = bd::PathType::kCatmullRom;
  // The curve passes through the points, the linear ease avoids slowing down at each lap's end,
  // and -1 loops without end.
  bd::TweenEngine::Get()
      .LocalPath(*runner, points, lapTime, o)
      .SetEase(bd::Ease::kLinear)
      .SetLoops(-1);
}

void ToolkitFollowShowcase::Update() {
  auto show = [](const bd::Ref<CameraFollowDriver>& d, const bd::Ref<bd::Text>& text) {
    // Checked every frame, as the driver, its transforms or the label may be missing.
    if (!d || !text || !d->cameraTrans || !d->followTarget) return;
    const Vec3 wanted = d->followTarget->position() + d->followOffset;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", glm::distance(d->cameraTrans->position(), wanted));
    text->SetText(buf);
  };
  show(gull, gullGap);
  show(camera, cameraGap);
}

// ---- Face -----------------------------------------------------------------------------------

void ToolkitFaceShowcase::Start() {
  // The first face comes from this direct call, the later ones from the timer.
  Next();
  bd::TimerScheduler::Get().Repeat(*this, period, [this] { Next(); });
}

void ToolkitFaceShowcase::Next() {
  if (!face) return;
  static const char* const kNames[] = {"Angry", "Fear", "Hate", "Happy"};
  // Calls 0 to 3 take the four faces in turn and the fifth, 4 % 4 = 0, starts over. kNames must
  // keep the order of the cases below, or the label names the wrong face.
  const int which = next_++ % 4;
  if (label) label->SetText(kNames[which]);
  switch (which) {
    case 0:
      face->ShowAngle(duration);
      break;
    case 1:
      face->ShowFear(duration);
      break;
    case 2:
      face->ShowHate(duration);
      break;
    default:
      face->ShowHapply(duration);
      break;
  }
}
