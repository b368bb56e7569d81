// Scene-wide repeating countdowns for level behaviours: TimerCallback advances its TimerRun list
// once a frame, after the frame's updates.
//
// A TimerRun fires every delayTime seconds of scaled game time while it plays and reports its
// progress every frame; it never stops by itself. One-shot and owner-bound waits elsewhere use
// the engine's timer scheduler instead.
// Depends on engine/scene and the engine clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

// A named repeating countdown. Held by shared pointer: the list keeps the run it advances, and
// its owner keeps the same run to stop, restart or remove it.
class TimerRun {
 public:
  std::string name;
  float delayTime = 0;  // seconds
  std::function<void()> callBack;
  std::function<void(float)> updateProgress;  // _curTime / delayTime, every frame it advances

  TimerRun() = default;                                                         // not playing
  TimerRun(std::string name, float delayTime, std::function<void()> callBack);  // playing

  void Play() { _isPlay = true; }
  void Stop() { _isPlay = false; }  // keeps the accumulated time
  bool IsPlay() const { return _isPlay; }
  void Rest() { _curTime = 0; }

  // Advances by the frame's scaled delta; at the end of a period the excess is dropped, then the
  // callback runs, then progress is reported.
  void UpdateTime();
  void UpdateTime(float deltaTime);

 private:
  float _curTime = 0;
  bool _isPlay = false;
};

class TimerCallback : public bd::Component {
 public:
  // The timer list created last (empty once it is destroyed).
  static TimerCallback* Instance() { return _instance.get(); }

  std::vector<std::shared_ptr<TimerRun>> timerRuns;

  TimerCallback() = default;
  // A clone starts with an empty list: runs belong to whoever registered them.
  TimerCallback(const TimerCallback& o) : bd::Component(o) {}

  void Reigster(std::shared_ptr<TimerRun> timerRun);  // once per run
  void Remove(const std::shared_ptr<TimerRun>& timerRun);
  void Remove(const std::string& name);  // every run of that exact name

  void Awake() override;
  // Advances the runs in list order. Runs registered from a callback first advance next frame;
  // runs removed from a callback are not advanced again, not even later in this walk.
  void LateUpdate() override;

 private:
  static inline bd::Ref<TimerCallback> _instance;
};
