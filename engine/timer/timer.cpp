/*
 * Fires callbacks after set waits by advancing timer records once per step. A new timer waits in
 * `pending` and joins `active` at the start of the next Step, which advances the entries in order.
 * Handles name a record by index and generation, so a stale handle stops matching as soon as its
 * timer dies. Killing a timer only marks its record and queues the index; the slot is emptied and
 * offered for reuse at the end of Step, when the callbacks of that step have returned.
 */
#include "engine/timer/timer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace bd {
namespace {

// Frame deltas are floats; a 1 s wait at 1/60 s must fire on the 60th frame, not the 61st.
constexpr double kTimeEpsilon = 1e-5;

struct TimerRecord {
  uint32_t generation = 1;
  bool alive = false;
  Ref<Tracked> owner;
  double interval = 0;
  double elapsed = 0;
  int remaining = 1;  // firings left; -1 forever
  bool unscaled = false;
  std::function<void()> callback;
  std::function<void(float)> progress;
};

}  // namespace

struct TimerSchedulerImpl {
  explicit TimerSchedulerImpl(TimerScheduler* owner) : owner(owner) {}

  TimerScheduler* owner;
  std::deque<TimerRecord> records;  // a deque: records never move while callbacks run
  // All four hold indices into `records`. A live timer goes from pending to active; a dead one
  // goes from released to free.
  std::vector<uint32_t> free, released, active, pending;
  int alive = 0;

  bool Same(uint32_t index, uint32_t generation) const {
    return index < records.size() && records[index].alive &&
           records[index].generation == generation;
  }

  // Null when the scheduler is gone, or when the handle is empty, finished or cancelled, so
  // callers need a single test.
  static TimerSchedulerImpl* Of(const TimerHandle& h) {
    TimerScheduler* s = h.scheduler_.get();
    return s && s->impl_->Same(h.index_, h.generation_) ? s->impl_.get() : nullptr;
  }

  TimerHandle Create(Tracked& owner, double interval, int count, std::function<void()> callback,
                     TimerOptions options) {
    uint32_t index;
    if (!free.empty()) {
      index = free.back();
      free.pop_back();
    } else {
      index = uint32_t(records.size());
      records.emplace_back();
    }
    TimerRecord& r = records[index];
    r.alive = true;
    r.owner = Ref<Tracked>(&owner);
    // A negative, infinite or NaN wait becomes 0, which fires at the next step.
    r.interval = std::isfinite(interval) ? std::max(0.0, interval) : 0.0;
    r.elapsed = 0;
    // Any negative count means forever, and a count of 0 still fires once.
    r.remaining = count < 0 ? -1 : std::max(count, 1);
    r.unscaled = options.unscaled;
    r.callback = std::move(callback);
    r.progress = std::move(options.progress);
    pending.push_back(index);
    ++alive;
    return TimerHandle(this->owner, index, r.generation);
  }

  void Kill(uint32_t index) {
    TimerRecord& r = records[index];
    if (!r.alive) return;
    r.alive = false;
    // Bumping at death makes existing handles stale at once. The counter skips 0 on wrapping
    // because 0 is what an empty handle carries.
    if (++r.generation == 0) r.generation = 1;
    --alive;
    released.push_back(index);
  }

  // Calls a callback moved out of its record, so it may cancel or replace its own timer.
  template <class F, class... Args>
  void Call(uint32_t index, F TimerRecord::*which, Args... args) {
    const uint32_t generation = records[index].generation;
    F f = std::move(records[index].*which);
    if (f) f(args...);
    // The callback goes back for the next firing only if the same timer is still alive and nothing
    // new was stored in its place.
    if (Same(index, generation) && !(records[index].*which)) records[index].*which = std::move(f);
  }

  // One long step can fire several times. An endless timer with interval 0.5 and dt 1.2 fires at
  // elapsed 1.2 and 0.7, then keeps 0.2 for the next step.
  void Advance(uint32_t index, double dt) {
    TimerRecord& r = records[index];
    const uint32_t generation = r.generation;
    r.elapsed += dt;
    bool fired = false;
    while (Same(index, generation) && (r.interval <= 0 || r.elapsed >= r.interval - kTimeEpsilon)) {
      if (r.progress) {
        Call(index, &TimerRecord::progress, 1.0f);
        if (!Same(index, generation)) return;
      }
      if (!r.owner) {  // the progress callback may have destroyed it at once
        Kill(index);
        return;
      }
      fired = true;
      // An endless timer holds -1, so it skips the countdown and never reaches the 0 below.
      if (r.remaining > 0) --r.remaining;
      if (r.remaining == 0) {
        // Dead before the call, so the callback sees its timer as finished; the record stays
        // intact until the step ends.
        Kill(index);
        std::function<void()> f = std::move(r.callback);
        if (f) f();
        return;
      }
      Call(index, &TimerRecord::callback);
      if (!Same(index, generation)) return;
      if (r.interval <= 0) {
        // Leaving the loop limits a zero interval to one firing per step; its condition would
        // otherwise stay true forever.
        r.elapsed = 0;
        break;
      }
      // Subtracting rather than resetting avoids drift. The tolerance can leave a slightly
      // negative rest, which the clamp below hides from the progress callback.
      r.elapsed -= r.interval;
    }
    if (!fired && Same(index, generation) && r.progress) {
      const float f = r.interval > 0 ? float(std::clamp(r.elapsed / r.interval, 0.0, 1.0)) : 1;
      Call(index, &TimerRecord::progress, f);
    }
  }

  void Release() {
    for (uint32_t index : released) {
      TimerRecord& r = records[index];
      const uint32_t generation = r.generation;
      r = TimerRecord{};  // drops the callbacks now that none of them can be running
      // The generation outlives the reset. A timer killed at generation 1 leaves 2 in the slot, so
      // its old handle cannot match the next user.
      r.generation = generation;
      free.push_back(index);
    }
    released.clear();
  }
};

TimerHandle::TimerHandle(TimerScheduler* s, uint32_t index, uint32_t generation)
    : scheduler_(s), index_(index), generation_(generation) {}

bool TimerHandle::IsRunning() const {
  return TimerSchedulerImpl::Of(*this) != nullptr;
}

void TimerHandle::Cancel() {
  if (TimerSchedulerImpl* m = TimerSchedulerImpl::Of(*this)) m->Kill(index_);
}

TimerScheduler::TimerScheduler() : impl_(std::make_unique<TimerSchedulerImpl>(this)) {}
TimerScheduler::~TimerScheduler() = default;

TimerScheduler& TimerScheduler::Get() {
  Engine* engine = Engine::Current();
  TimerScheduler* s = engine ? engine->Get<TimerScheduler>() : nullptr;
  if (!s) {
    std::fprintf(stderr, "TimerScheduler::Get: no timer scheduler; call InstallTimers(engine)\n");
    std::abort();
  }
  return *s;
}

void InstallTimers(Engine& engine) {
  if (!engine.Get<TimerScheduler>()) engine.Add(std::make_unique<TimerScheduler>());
}

TimerHandle TimerScheduler::Once(Tracked& owner, float seconds, std::function<void()> callback,
                                 TimerOptions options) {
  return impl_->Create(owner, seconds, 1, std::move(callback), std::move(options));
}

TimerHandle TimerScheduler::Repeat(Tracked& owner, float interval, std::function<void()> callback,
                                   int count, TimerOptions options) {
  return impl_->Create(owner, interval, count, std::move(callback), std::move(options));
}

void TimerScheduler::Cancel(const TimerHandle& timer) {
  // Comparing schedulers keeps a handle from another scheduler from killing whichever timer has
  // the same index here.
  if (TimerSchedulerImpl::Of(timer) == impl_.get()) impl_->Kill(timer.index_);
}

// Both lists are scanned because a timer made since the last step began is only in `pending`. Dead
// entries may still be listed, so they are skipped and not counted.
int TimerScheduler::CancelAll(const Tracked& owner) {
  int count = 0;
  auto scan = [&](const std::vector<uint32_t>& list) {
    for (uint32_t i : list) {
      TimerRecord& r = impl_->records[i];
      if (r.alive && r.owner.get() == &owner) {
        impl_->Kill(i);
        ++count;
      }
    }
  };
  scan(impl_->active);
  scan(impl_->pending);
  return count;
}

bool TimerScheduler::IsRunning(const TimerHandle& timer) const {
  return TimerSchedulerImpl::Of(timer) == impl_.get();
}

int TimerScheduler::runningCount() const {
  return impl_->alive;
}

void TimerScheduler::Animate(float dt) {
  Step(dt, engine() ? engine()->clock().unscaledDeltaTime() : dt);
}

void TimerScheduler::Step(float dt, float unscaledDt) {
  TimerSchedulerImpl& m = *impl_;
  // Timers registered since the last step join behind the older ones (registration order);
  // those registered during this step wait in `pending` for the next one.
  for (uint32_t i : m.pending)
    if (m.records[i].alive) m.active.push_back(i);
  m.pending.clear();
  // Callbacks that create timers append to `pending`, so `active` keeps its size during the loop.
  const size_t n = m.active.size();
  for (size_t k = 0; k < n; ++k) {
    const uint32_t i = m.active[k];
    TimerRecord& r = m.records[i];
    if (!r.alive) continue;
    if (!r.owner) {
      m.Kill(i);
      continue;
    }
    m.Advance(i, r.unscaled ? unscaledDt : dt);
  }
  // Dead entries leave both lists before their slots can be handed out again.
  auto dead = [&m](uint32_t i) { return !m.records[i].alive; };
  std::erase_if(m.active, dead);
  // An index left in a list after its slot was reused would be advanced twice per step. Timers
  // made and cancelled within one step are only found here.
  std::erase_if(m.pending, dead);
  m.Release();
}

}  // namespace bd
