// engine/timer: the timer scheduler. Runs callbacks once or repeatedly after a time, advanced
// once a frame in the Animate step by scaled time (or unscaled time for timers that ask for it).
//
// Every timer is bound to an owner (an object or a component) and never fires, nor reports
// progress, once the owner is gone, so a late timer cannot touch what a level left behind.
// Timers fire in registration order. A timer registered inside a timer callback first advances
// in the next frame; cancelling inside a callback takes effect at once.
// Depends on engine/scene (Ref). Not for: animating values (engine/tween).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/engine.h"
#include "engine/scene/ref.h"

namespace bd {

struct TimerOptions {
  // Called every frame the timer runs with the elapsed fraction 0 … 1 of the current wait;
  // in a frame where the timer fires it is called with exactly 1 just before each firing.
  std::function<void(float)> progress = nullptr;
  bool unscaled = false;  // ignore the global time scale
};

class TimerScheduler;
struct TimerSchedulerImpl;

// A handle to a timer; empty, finished and cancelled handles read as not running.
class TimerHandle {
 public:
  TimerHandle() = default;
  bool IsRunning() const;
  explicit operator bool() const { return IsRunning(); }
  void Cancel();

 private:
  friend class TimerScheduler;
  friend struct TimerSchedulerImpl;
  TimerHandle(TimerScheduler* s, uint32_t index, uint32_t generation);
  Ref<TimerScheduler> scheduler_;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

class TimerScheduler : public EngineModule, public Tracked {
 public:
  TimerScheduler();
  ~TimerScheduler() override;

  // The scheduler of the live engine; asserts with the fix if it was not installed.
  static TimerScheduler& Get();

  // Calls `callback` once, `seconds` from now (a wait of 0 fires at the next step).
  TimerHandle Once(Tracked& owner, float seconds, std::function<void()> callback,
                   TimerOptions options = {});
  // Calls `callback` every `interval` seconds, `count` times (-1: until cancelled). Time left
  // over after a firing counts towards the next; an interval of 0 fires once a frame.
  TimerHandle Repeat(Tracked& owner, float interval, std::function<void()> callback, int count = -1,
                     TimerOptions options = {});
  void Cancel(const TimerHandle& timer);
  int CancelAll(const Tracked& owner);  // returns how many were cancelled
  bool IsRunning(const TimerHandle& timer) const;
  int runningCount() const;

  void Animate(float dt) override;
  void Step(float dt, float unscaledDt);

 private:
  friend class TimerHandle;
  friend struct TimerSchedulerImpl;
  std::unique_ptr<TimerSchedulerImpl> impl_;
};

// Adds the timer scheduler to `engine` unless it has one.
void InstallTimers(Engine& engine);

}  // namespace bd
