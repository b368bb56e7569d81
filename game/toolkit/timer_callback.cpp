#include "game/toolkit/timer_callback.h"

#include <algorithm>

TimerRun::TimerRun(std::string name, float delayTime, std::function<void()> callBack)
    : name(std::move(name)), delayTime(delayTime), callBack(std::move(callBack)), _isPlay(true) {}

void TimerRun::UpdateTime() {
  bd::Engine* e = bd::Engine::Current();
  UpdateTime(e ? e->clock().deltaTime() : 0.0f);
}

void TimerRun::UpdateTime(float deltaTime) {
  if (!_isPlay) return;
  _curTime += deltaTime;
  if (_curTime >= delayTime) {
    _curTime = 0;
    if (callBack) callBack();
  }
  // A period of 0 reports the quotient as it is (not a number), as callers of such runs expect.
  if (updateProgress) updateProgress(_curTime / delayTime);
}

void TimerCallback::Awake() {
  _instance = bd::Ref<TimerCallback>(this);
}

void TimerCallback::Reigster(std::shared_ptr<TimerRun> timerRun) {
  if (!timerRun) return;
  if (std::find(timerRuns.begin(), timerRuns.end(), timerRun) != timerRuns.end()) return;
  timerRuns.push_back(std::move(timerRun));
}

void TimerCallback::Remove(const std::shared_ptr<TimerRun>& timerRun) {
  auto it = std::find(timerRuns.begin(), timerRuns.end(), timerRun);
  if (it != timerRuns.end()) timerRuns.erase(it);
}

void TimerCallback::Remove(const std::string& name) {
  std::erase_if(timerRuns, [&](const std::shared_ptr<TimerRun>& r) { return r->name == name; });
}

void TimerCallback::LateUpdate() {
  // A callback may register or remove runs: walk a copy (which also keeps a run alive while its
  // own callback removes it) and skip runs that have left the list meanwhile.
  const std::vector<std::shared_ptr<TimerRun>> walk = timerRuns;
  for (const std::shared_ptr<TimerRun>& run : walk) {
    if (std::find(timerRuns.begin(), timerRuns.end(), run) == timerRuns.end()) continue;
    run->UpdateTime();
  }
}
