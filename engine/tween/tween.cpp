/*
 * Runs timed animations kept as slots in one pool, which handles address by index and generation.
 * New tweens wait in a pending list until Step moves them to the active list, advances them and
 * finally recycles the dead slots. Advance works off delay and elapsed time, Evaluate turns the
 * time into a loop number and an eased fraction, and the tween's driver applies that to the
 * target. Sequences place their children in time themselves, so Step passes children by. User
 * callbacks run in the middle of this and may kill the very tween being processed, so the
 * generation is checked again after them.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/tween/tween_internal.h"

namespace bd {
namespace {

// Frame deltas are floats; a tween of 0.2 s at 1/60 s must end on its 12th step, not its 13th.
constexpr double kTimeEpsilon = 1e-5;

using tween_detail::Axis;
using tween_detail::Channel;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pool.

TweenEngineImpl* TweenEngineImpl::Of(const TweenHandle& h) {
  // A handle resolves only while its engine exists and its slot still has the generation the
  // handle was made with; otherwise callers get null and do nothing.
  TweenEngine* e = h.engine_.get();
  if (!e || !e->impl_->Same(h.index_, h.generation_)) return nullptr;
  return e->impl_.get();
}

// Takes a slot and queues it; the target is not touched before the first step that starts the
// tween. The driver may be null, which is how sequences are created. A negative, infinite or NaN
// duration becomes 0.
TweenHandle TweenEngineImpl::Create(Tracked& target, std::unique_ptr<TweenDriver> driver,
                                    float duration) {
  uint32_t index;
  // The most recently freed slot is used first; its record was reset by Release but kept its
  // generation, so handles to the former tween do not match the new one.
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else {
    index = uint32_t(records.size());
    records.emplace_back();
  }
  TweenRecord& r = records[index];
  r.alive = true;
  r.target = Ref<Tracked>(&target);
  r.duration = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
  // Set before the handle is returned, so a later SetEase still overrides it.
  if (driver && driver->linearByDefault()) r.ease = Ease::kLinear;
  r.driver = std::move(driver);
  pending.push_back(index);
  ++alive;
  return TweenHandle(owner, index, r.generation);
}

// Resets dead slots and makes them available again. Step calls this last, once the lists no longer
// hold these indices.
void TweenEngineImpl::Release() {
  for (uint32_t index : released) {
    TweenRecord& r = records[index];
    // The generation must outlive the reset. If it began again at its default, an old handle could
    // match a later tween in the same slot.
    const uint32_t generation = r.generation;
    r = TweenRecord{};  // drops callbacks and drivers now that none of them can be running
    r.generation = generation;
    free.push_back(index);
  }
  released.clear();
}

// Marks the tween dead at once but leaves its driver, callbacks and sequence data in place until
// Release, because callers further up the stack may still hold references to them. A second kill
// of the same slot returns early, so the index is queued for release only once.
void TweenEngineImpl::KillNow(uint32_t index, bool callOnKill) {
  TweenRecord& r = records[index];
  if (!r.alive) return;
  r.alive = false;
  // Generation 0 is skipped on wrap-around because a sequence entry with generation 0 means a
  // callback, not a child.
  if (++r.generation == 0) r.generation = 1;  // stale handles now read as dead
  --alive;
  released.push_back(index);
  // Children die with their sequence, and without their onKill. As no user code runs here, the
  // entries cannot change during the loop.
  if (r.sequence) {
    for (const SequenceEntry& e : r.sequence->entries)
      if (e.generation != 0 && Same(e.child, e.generation)) KillNow(e.child, false);
  }
  // Comes last, so the callback already sees the tween as dead and its handles as stale.
  if (callOnKill && r.onKill) {
    TweenCallback f = std::move(r.onKill);
    f();
  }
}

// Runs one of the record's callbacks, chosen by member pointer. The result says whether the tween
// is still alive afterwards, also when no callback is set; on false the caller must stop working
// on this slot.
bool TweenEngineImpl::Call(uint32_t index, TweenCallback TweenRecord::*which) {
  TweenRecord& r = records[index];
  const uint32_t generation = r.generation;
  if (!(r.*which)) return Same(index, generation);
  // Moved out while it runs, so the callback may re-set or kill its own tween.
  TweenCallback f = std::move(r.*which);
  f();
  // The callback is put back only if the tween survived and the callback did not install a new one
  // in its place.
  if (!Same(index, generation)) return false;
  if (!(records[index].*which)) records[index].*which = std::move(f);
  return true;
}

// Does the work of the first step once: reads the start values, then calls onStart. Returns false
// if the tween died, either because its target is gone or because onStart killed it.
bool TweenEngineImpl::StartIfNeeded(uint32_t index) {
  TweenRecord& r = records[index];
  if (r.started) return true;
  // Set before any callback runs, so a nested call from onStart cannot capture the values a second
  // time.
  r.started = true;
  Tracked* t = r.target.get();
  if (!t) {
    KillNow(index, false);
    return false;
  }
  // Captured here and not in Create, so a delayed tween starts from the value its target has when
  // the delay is over. Sequences have no driver.
  if (r.driver) r.driver->Capture(*t, r.relative, r.from);
  return Call(index, &TweenRecord::onStart);
}

// Writes the state at time pos, counted over all loops. With a duration of 2 and a yoyo loop type,
// pos 3.5 gives 1.75 loops: loop 1, fraction 0.75, played backwards as 0.25.
void TweenEngineImpl::Evaluate(uint32_t index, double pos, bool atEnd) {
  TweenRecord& r = records[index];
  Tracked* t = r.target.get();
  if (!t) {
    KillNow(index, false);
    return;
  }
  // Must come before the driver is used, since a sequence has none.
  if (r.sequence) {
    EvaluateSequence(index, pos, atEnd);
    return;
  }
  // These defaults stand for a zero-length tween, which takes neither branch below and so avoids
  // the division by its duration.
  int loop = 0;
  float frac = 1;
  if (r.duration > 0 && !atEnd) {
    const double loops = pos / r.duration;
    loop = int(std::floor(loops));
    // Keeps a position at the very end inside the last loop. With duration 2, three loops and pos
    // 6, the floor gives 3, which is cut to 2, and the fraction becomes 1 instead of 0.
    if (!r.infinite()) loop = std::min(loop, std::max(r.loops, 1) - 1);
    frac = std::clamp(float(loops - loop), 0.0f, 1.0f);
  } else if (atEnd && r.duration > 0 && !r.infinite()) {
    // The last loop decides where a yoyo tween rests: with two loops it ends on loop 1, which runs
    // backwards, so it finishes on its start value.
    loop = std::max(r.loops, 1) - 1;
  }
  const bool backwards = r.loopType == LoopType::kYoyo && (loop & 1);
  // Progress is mirrored before easing, so the way back retraces the same curve in reverse.
  const float e = EaseValue(r.ease, backwards ? 1 - frac : frac);
  r.driver->Apply(*t, e, r.loopType == LoopType::kIncremental ? loop : 0);
}

// Moves a top-level tween on by dt. The order is delay, start, new value, onUpdate, then
// completion, and each stage can end the tween.
void TweenEngineImpl::Advance(uint32_t index, double dt) {
  TweenRecord& r = records[index];
  if (!r.target) {
    KillNow(index, false);
    return;
  }
  if (r.delayLeft > 0) {
    r.delayLeft -= float(dt);
    if (r.delayLeft > kTimeEpsilon) return;
    // Time left over from the delay goes into the tween. With 0.1 s of delay left and a step of
    // 0.25 s, the tween itself advances by 0.15 s.
    dt = std::max(0.0, -double(r.delayLeft));
    r.delayLeft = 0;
  }
  const uint32_t generation = r.generation;
  if (!r.started && !StartIfNeeded(index)) return;
  r.elapsed += dt;
  const bool done = !r.infinite() && r.elapsed >= r.span() - kTimeEpsilon;
  // Removes any overshoot, so elapsed rests exactly on the span.
  if (done) r.elapsed = r.span();
  Evaluate(index, r.elapsed, done);
  // Records never move (a deque that only grows), so `r` still names the slot: it is the same
  // tween while it is alive with the generation it had.
  if (!r.alive || r.generation != generation) return;
  // Called after the new value is applied, so the callback can read it from the target.
  if (r.onUpdate && !Call(index, &TweenRecord::onUpdate)) return;
  if (done) Finish(index);
}

// The flag is set before onComplete so that the callback sees the tween as complete. Without
// autoKill the tween stays in the pool, skipped by Step, until it is restarted or killed.
void TweenEngineImpl::Finish(uint32_t index) {
  records[index].complete = true;
  if (!Call(index, &TweenRecord::onComplete)) return;
  if (records[index].autoKill) KillNow(index, true);
}

// Jumps to the end in one call, dropping any delay. A tween that had not started still gets
// onStart, onUpdate and onComplete in that order; one that is already complete gets nothing.
void TweenEngineImpl::CompleteNow(uint32_t index) {
  TweenRecord& r = records[index];
  if (!r.alive || r.complete) return;
  const uint32_t generation = r.generation;
  r.delayLeft = 0;
  if (!StartIfNeeded(index)) return;
  r.elapsed = r.span();
  // A completed sequence jumps to its last loop instead of replaying the ones in between.
  if (r.sequence && !r.infinite()) r.sequence->loop = std::max(r.loops, 1) - 1;
  Evaluate(index, r.elapsed, true);
  // Evaluate may have killed the tween, through a lost target or a callback inside a sequence.
  if (!Same(index, generation)) return;
  if (!Call(index, &TweenRecord::onUpdate)) return;
  Finish(index);
}

// Puts the clock back and also lifts a pause. The started flag stays set, so the tween replays
// from the values first captured, and onStart does not run again.
void TweenEngineImpl::RestartNow(uint32_t index) {
  TweenRecord& r = records[index];
  if (!r.alive) return;
  r.elapsed = 0;
  r.delayLeft = r.delay;
  r.complete = false;
  r.paused = false;
  // Before the start nothing has been captured or written, so resetting the clock is enough.
  if (!r.started) return;
  if (r.sequence) {
    RewindSequence(index);
    if (Same(index, r.generation)) r.sequence->loop = 0;
  } else {
    // The start value is written at once, even if the delay has to run out again before the tween
    // moves.
    Evaluate(index, 0, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Sequences.

void TweenEngineImpl::EvaluateSequence(uint32_t index, double pos, bool atEnd) {
  // Turns a position over all loops into one inside the current loop. With a length of 2, pos 5
  // and no loop limit, that is loop 2 at local time 1.
  TweenRecord& r = records[index];
  SequenceData& s = *r.sequence;
  const uint32_t generation = r.generation;
  const double len = s.end;
  int loop = s.loop;
  double local = len;
  if (len > 0) {
    loop = int(std::floor(pos / len));
    if (!r.infinite()) loop = std::min(loop, std::max(r.loops, 1) - 1);
    // The loop number does not fall below the one already reached, so loops that were played are
    // not played again.
    loop = std::max(loop, s.loop);
    local = atEnd ? len : std::clamp(pos - double(loop) * len, 0.0, len);
  }
  // Loops passed in this step play to their end, then the children rewind in reverse order.
  while (s.loop < loop) {
    // Going to the full length first lets the remaining children finish and the remaining
    // callbacks fire before the loop is rewound.
    GotoSequenceLocal(index, len);
    if (!Same(index, generation)) return;
    RewindSequence(index);
    if (!Same(index, generation)) return;
    ++s.loop;
  }
  // The sequence's ease bends its local time, so an overshooting curve can leave the range. With a
  // length of 2, kInBack at the halfway point gives about -0.18, which GotoChild has to handle.
  const double eased = atEnd || len <= 0 ? len : EaseValue(r.ease, float(local / len)) * len;
  GotoSequenceLocal(index, eased);
}

// Brings every live entry to the given local time, in the order of insertion and not of start
// time. A callback entry fires once per loop, as soon as its time is reached.
void TweenEngineImpl::GotoSequenceLocal(uint32_t index, double local) {
  const uint32_t generation = records[index].generation;
  SequenceData& s = *records[index].sequence;
  // Indexed, not iterated: a callback may append to this very sequence.
  for (size_t i = 0; i < s.entries.size(); ++i) {
    SequenceEntry& e = s.entries[i];
    if (e.generation == 0) {
      if (e.fired || local < e.time - kTimeEpsilon) continue;
      // Marked before the call, so that a nested evaluation from inside the callback does not fire
      // it twice.
      e.fired = true;
      // Copied, because an append made by the callback may relocate the entry, and not moved out,
      // because the next loop needs it again.
      TweenCallback f = e.callback;
      if (f) f();
    } else {
      const uint32_t child = e.child;
      const double time = e.time;
      if (!Same(child, e.generation)) continue;
      // A child that has started is visited even when local time is before its entry, so that it
      // can return to its start values.
      if (local >= time - kTimeEpsilon || records[child].started) GotoChild(child, local - time);
    }
    if (!Same(index, generation)) return;
  }
}

// Puts the children back to their start values and arms the callback entries again, without
// calling any onUpdate. The reverse order matters when children share a target: after moves from 0
// to 5 and 5 to 9, it writes 5 and then 0, whereas forward order would leave the target at 5.
void TweenEngineImpl::RewindSequence(uint32_t index) {
  const uint32_t generation = records[index].generation;
  SequenceData& s = *records[index].sequence;
  for (SequenceEntry& e : s.entries) e.fired = false;
  for (size_t i = s.entries.size(); i-- > 0;) {
    const SequenceEntry& e = s.entries[i];
    if (e.generation == 0 || !Same(e.child, e.generation)) continue;
    const uint32_t child = e.child;
    TweenRecord& c = records[child];
    // A child that has not started has captured no values to return to.
    if (!c.started) continue;
    c.complete = false;
    c.elapsed = 0;
    if (c.sequence) {
      RewindSequence(child);
      if (Same(child, e.generation)) c.sequence->loop = 0;
    } else {
      Evaluate(child, 0, false);
    }
    if (!Same(index, generation)) return;
  }
}

// Sets a child to a time measured from its entry in the sequence. The child's own delay is
// subtracted here, so delayLeft plays no part.
void TweenEngineImpl::GotoChild(uint32_t index, double local) {
  TweenRecord& c = records[index];
  const uint32_t generation = c.generation;
  if (!c.target) {
    KillNow(index, false);
    return;
  }
  const double pos = local - c.delay;
  // Once the child is back at elapsed 0 and not complete, further calls write nothing, which
  // leaves the target to other entries.
  if (pos < 0) {
    // Before its start (an overshooting ease): back to the start values, quietly.
    if (c.started && (c.elapsed > 0 || c.complete)) {
      c.elapsed = 0;
      c.complete = false;
      Evaluate(index, 0, false);
    }
    return;
  }
  const double span = c.span();
  const bool done = pos >= span - kTimeEpsilon;
  if (done && c.complete) return;  // already resting at its end; later entries own the target
  if (!StartIfNeeded(index)) return;
  c.elapsed = done ? span : pos;
  // An eased sequence can swing back from a child's end; clearing the flag lets the child move
  // again and call onComplete when it next arrives.
  c.complete = false;
  Evaluate(index, c.elapsed, done);
  if (!Same(index, generation)) return;
  if (!Call(index, &TweenRecord::onUpdate)) return;
  if (!done) return;
  // Children are not auto-killed: a looping sequence plays them again.
  records[index].complete = true;
  Call(index, &TweenRecord::onComplete);
}

// ---------------------------------------------------------------------------------------------
// Handles.

TweenHandle::TweenHandle(TweenEngine* engine, uint32_t index, uint32_t generation)
    : engine_(engine), index_(index), generation_(generation) {}

TweenEngine* TweenHandle::live() const {
  TweenEngineImpl* m = TweenEngineImpl::Of(*this);
  return m ? m->owner : nullptr;
}

namespace {
// The common lookup behind the handle methods. Null for a dead handle turns setters into no-ops
// and makes getters return false or 0. Do not keep the pointer: after a Release the slot may serve
// another tween.
TweenRecord* RecordOf(const TweenHandle& h) {
  TweenEngineImpl* m = TweenEngineImpl::Of(h);
  return m ? &m->records[TweenEngineImpl::IndexOf(h)] : nullptr;
}
}  // namespace

bool TweenHandle::IsAlive() const {
  return RecordOf(*this) != nullptr;
}
// Also true while the delay runs and before the first step.
bool TweenHandle::IsPlaying() const {
  TweenRecord* r = RecordOf(*this);
  return r && !r->paused && !r->complete;
}
bool TweenHandle::IsComplete() const {
  TweenRecord* r = RecordOf(*this);
  return r && r->complete;
}
// Counts over all loops but leaves out the delay, so it can exceed Duration, which covers a single
// loop.
float TweenHandle::Elapsed() const {
  TweenRecord* r = RecordOf(*this);
  return r ? float(r->elapsed) : 0;
}
float TweenHandle::Duration() const {
  TweenRecord* r = RecordOf(*this);
  return r ? r->duration : 0;
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
  if (TweenRecord* r = RecordOf(*this)) r->ease = ease;
  return *this;
}
// Ignored after the start, when the delay has already been spent. Negative values become 0.
TweenHandle& TweenHandle::SetDelay(float seconds) {
  TweenRecord* r = RecordOf(*this);
  if (r && !r->started) r->delay = r->delayLeft = std::max(0.0f, seconds);
  return *this;
}
// Zero becomes 1 and anything below -1 becomes -1, so -5 is stored as -1.
TweenHandle& TweenHandle::SetLoops(int count, LoopType type) {
  if (TweenRecord* r = RecordOf(*this)) {
    r->loops = count == 0 ? 1 : std::max(count, -1);
    r->loopType = type;
  }
  return *this;
}
// Like From, this has an effect only before the start, because Capture reads both flags once.
TweenHandle& TweenHandle::SetRelative(bool relative) {
  TweenRecord* r = RecordOf(*this);
  if (r && !r->started) r->relative = relative;
  return *this;
}
TweenHandle& TweenHandle::From() {
  TweenRecord* r = RecordOf(*this);
  if (r && !r->started) r->from = true;
  return *this;
}
// Looked at when the tween finishes, so switching it on for a tween that is already complete does
// not remove it.
TweenHandle& TweenHandle::SetAutoKill(bool autoKill) {
  if (TweenRecord* r = RecordOf(*this)) r->autoKill = autoKill;
  return *this;
}
TweenHandle& TweenHandle::SetId(std::string id) {
  if (TweenRecord* r = RecordOf(*this)) r->id = std::move(id);
  return *this;
}
// Step reads this for top-level tweens only; a child runs on the time of its sequence.
TweenHandle& TweenHandle::SetUnscaled(bool unscaled) {
  if (TweenRecord* r = RecordOf(*this)) r->unscaled = unscaled;
  return *this;
}
TweenHandle& TweenHandle::OnStart(TweenCallback f) {
  if (TweenRecord* r = RecordOf(*this)) r->onStart = std::move(f);
  return *this;
}
TweenHandle& TweenHandle::OnUpdate(TweenCallback f) {
  if (TweenRecord* r = RecordOf(*this)) r->onUpdate = std::move(f);
  return *this;
}
TweenHandle& TweenHandle::OnComplete(TweenCallback f) {
  if (TweenRecord* r = RecordOf(*this)) r->onComplete = std::move(f);
  return *this;
}
// Not called when the tween ends because its target is gone, nor for children that die with their
// sequence.
TweenHandle& TweenHandle::OnKill(TweenCallback f) {
  if (TweenRecord* r = RecordOf(*this)) r->onKill = std::move(f);
  return *this;
}

// Time is held back by Step alone, and Step does not drive children, so pausing a child has no
// effect on its motion. Pause the sequence instead.
void TweenHandle::Pause() {
  if (TweenRecord* r = RecordOf(*this)) r->paused = true;
}
void TweenHandle::Play() {
  if (TweenRecord* r = RecordOf(*this)) r->paused = false;
}
void TweenHandle::Restart() {
  if (TweenEngineImpl* m = TweenEngineImpl::Of(*this)) m->RestartNow(index_);
}
void TweenHandle::Complete() {
  if (TweenEngineImpl* m = TweenEngineImpl::Of(*this)) m->CompleteNow(index_);
}
// With complete set, the end value is applied and the completion callbacks run first. Auto-kill
// may then have ended the tween already, hence the second check.
void TweenHandle::Kill(bool complete) {
  TweenEngineImpl* m = TweenEngineImpl::Of(*this);
  if (!m) return;
  if (complete) m->CompleteNow(index_);
  if (m->Same(index_, generation_)) m->KillNow(index_, true);
}

// ---------------------------------------------------------------------------------------------
// Sequence building.

Sequence& Sequence::Insert(float time, const TweenHandle& tween) {
  // Leaves the sequence unchanged if either handle is dead, the two belong to different engines,
  // the tween is the sequence itself, or it already has a parent.
  TweenEngineImpl* m = TweenEngineImpl::Of(*this);
  TweenEngineImpl* cm = TweenEngineImpl::Of(tween);
  if (!m || cm != m || tween == *this) return *this;
  TweenRecord& seq = m->records[index_];
  TweenRecord& child = m->records[tween.index_];
  if (!seq.sequence || child.parent != 0) return *this;
  // Stored as index plus one so that 0 can mean no parent; a sequence in slot 0 is recorded as 1.
  // From now on Step no longer drives the child directly.
  child.parent = index_ + 1;
  SequenceData& s = *seq.sequence;
  const double at = std::max(0.0f, time);
  s.entries.push_back({at, tween.index_, tween.generation_, {}, false});
  s.lastStart = at;
  // The child's delay and loops are read here once, so set them before inserting. A child placed
  // at 1 with a delay of 0.5 and a span of 2 extends the sequence to 3.5.
  s.end = std::max(s.end, at + child.delay + child.span());
  seq.duration = float(s.end);
  return *this;
}

Sequence& Sequence::Append(const TweenHandle& tween) {
  TweenRecord* r = RecordOf(*this);
  return r && r->sequence ? Insert(float(r->sequence->end), tween) : *this;
}

// Starts together with the tween inserted last. Intervals and callbacks do not change lastStart,
// so they may stand in between.
Sequence& Sequence::Join(const TweenHandle& tween) {
  TweenRecord* r = RecordOf(*this);
  return r && r->sequence ? Insert(float(r->sequence->lastStart), tween) : *this;
}

// Adds no entry and only moves the end: after an interval of 0.5 on a length of 2, the next Append
// starts at 2.5. At the tail it becomes a pause before the next loop.
Sequence& Sequence::AppendInterval(float seconds) {
  TweenRecord* r = RecordOf(*this);
  if (r && r->sequence) {
    r->sequence->end += std::max(0.0f, seconds);
    r->duration = float(r->sequence->end);
  }
  return *this;
}

Sequence& Sequence::AppendCallback(TweenCallback f) {
  TweenRecord* r = RecordOf(*this);
  return r && r->sequence ? InsertCallback(float(r->sequence->end), std::move(f)) : *this;
}

Sequence& Sequence::InsertCallback(float time, TweenCallback f) {
  TweenRecord* r = RecordOf(*this);
  if (r && r->sequence) {
    SequenceData& s = *r->sequence;
    const double at = std::max(0.0f, time);
    // Generation 0 marks the entry as a callback; the child index next to it is then unused.
    s.entries.push_back({at, 0, 0, std::move(f), false});
    s.end = std::max(s.end, at);
    r->duration = float(s.end);
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// The engine.

TweenEngine::TweenEngine() : impl_(std::make_unique<TweenEngineImpl>(this)) {}
// Defined here, where TweenEngineImpl is a complete type that unique_ptr can delete.
TweenEngine::~TweenEngine() = default;

// Requires a current engine with tweens installed, and aborts otherwise, so callers need not test
// the result.
TweenEngine& TweenEngine::Get() {
  Engine* engine = Engine::Current();
  TweenEngine* t = engine ? engine->Get<TweenEngine>() : nullptr;
  if (!t) {
    std::fprintf(stderr, "TweenEngine::Get: no tween engine; call InstallTweens(engine) first\n");
    std::abort();
  }
  return *t;
}

// Calling this again does nothing, so existing tweens are kept.
void InstallTweens(Engine& engine) {
  if (!engine.Get<TweenEngine>()) engine.Add(std::make_unique<TweenEngine>());
}

void TweenEngine::Animate(float dt) {
  // Without an engine there is no clock to ask, and both kinds of tween run on dt.
  Step(dt, engine() ? engine()->clock().unscaledDeltaTime() : dt);
}

// One frame of the whole pool: take in new tweens, advance the active ones, then drop and recycle
// the dead. Kills made between steps also have their slots recycled here.
void TweenEngine::Step(float dt, float unscaledDt) {
  TweenEngineImpl& m = *impl_;
  // A tween that joined a sequence counts as gone too, since its parent drives it.
  auto gone = [&m](uint32_t i) { return !m.records[i].alive || m.records[i].parent != 0; };
  // Tweens created since the last step join behind the older ones, so they run in creation
  // order; tweens created during this step wait in `pending` for the next one.
  for (uint32_t i : m.pending)
    if (!gone(i)) m.active.push_back(i);
  m.pending.clear();
  m.stepping = true;
  const size_t n = m.active.size();
  for (size_t k = 0; k < n; ++k) {
    const uint32_t i = m.active[k];
    const TweenRecord& r = m.records[i];
    // An earlier tween's callback may have killed, paused or re-parented this one during the same
    // step, so its state is read only when its turn comes.
    if (!r.alive || r.parent != 0 || r.paused || r.complete) continue;
    m.Advance(i, r.unscaled ? unscaledDt : dt);
  }
  m.stepping = false;
  // Dead entries leave both lists before their slots can be handed out again.
  std::erase_if(m.active, gone);
  // Only dead entries are dropped here; those that became children are filtered out when the next
  // step takes the list in.
  std::erase_if(m.pending, [&m](uint32_t i) { return !m.records[i].alive; });
  m.Release();
}

// Runs f on the live top-level tweens of one target, or of all targets for null, and returns how
// many it ran on. Children are left out because they are controlled through their sequence.
template <class F>
int TweenEngineImpl::ForTarget(const Tracked* target, F&& f) {
  // Collected first: the callbacks that f triggers may create or kill tweens.
  std::vector<std::pair<uint32_t, uint32_t>> hits;
  auto collect = [&](const std::vector<uint32_t>& list) {
    for (uint32_t i : list) {
      const TweenRecord& r = records[i];
      if (r.alive && r.parent == 0 && (!target || r.target.get() == target))
        hits.emplace_back(i, r.generation);
    }
  };
  collect(active);
  collect(pending);
  int count = 0;
  for (auto [i, generation] : hits) {
    // An earlier f may have killed this tween, even if it was alive when collected.
    if (!Same(i, generation)) continue;
    f(i);
    ++count;
  }
  return count;
}

int TweenEngine::Kill(const Tracked& target, bool complete) {
  TweenEngineImpl& m = *impl_;
  return m.ForTarget(&target, [&m, complete](uint32_t i) {
    const uint32_t generation = m.records[i].generation;
    if (complete) m.CompleteNow(i);
    if (m.Same(i, generation)) m.KillNow(i, true);
  });
}

// Tweens that rest completed in the pool are counted as well, although CompleteNow leaves them
// alone.
int TweenEngine::Complete(const Tracked& target) {
  TweenEngineImpl& m = *impl_;
  return m.ForTarget(&target, [&m](uint32_t i) { m.CompleteNow(i); });
}

// Reaches completed tweens only if they were kept by switching autoKill off; the others have left
// the pool.
int TweenEngine::Restart(const Tracked& target) {
  TweenEngineImpl& m = *impl_;
  return m.ForTarget(&target, [&m](uint32_t i) { m.RestartNow(i); });
}

int TweenEngine::Pause(const Tracked& target) {
  TweenEngineImpl& m = *impl_;
  return m.ForTarget(&target, [&m](uint32_t i) { m.records[i].paused = true; });
}

int TweenEngine::Play(const Tracked& target) {
  TweenEngineImpl& m = *impl_;
  return m.ForTarget(&target, [&m](uint32_t i) { m.records[i].paused = false; });
}

// Includes tweens still in their delay or waiting for their first step.
int TweenEngine::PlayingCount(const Tracked& target) const {
  int count = 0;
  auto scan = [&](const std::vector<uint32_t>& list) {
    for (uint32_t i : list) {
      const TweenRecord& r = impl_->records[i];
      if (r.alive && r.parent == 0 && !r.paused && !r.complete && r.target.get() == &target)
        ++count;
    }
  };
  scan(impl_->active);
  scan(impl_->pending);
  return count;
}

int TweenEngine::KillById(std::string_view id, bool complete) {
  TweenEngineImpl& m = *impl_;
  // Counted separately, because ForTarget would count every tween it visits, whatever its id.
  int count = 0;
  m.ForTarget(nullptr, [&](uint32_t i) {
    if (m.records[i].id != id) return;
    ++count;
    const uint32_t generation = m.records[i].generation;
    if (complete) m.CompleteNow(i);
    if (m.Same(i, generation)) m.KillNow(i, true);
  });
  return count;
}

int TweenEngine::KillAll(bool complete) {
  TweenEngineImpl& m = *impl_;
  return m.ForTarget(nullptr, [&m, complete](uint32_t i) {
    const uint32_t generation = m.records[i].generation;
    if (complete) m.CompleteNow(i);
    if (m.Same(i, generation)) m.KillNow(i, true);
  });
}

// Includes children as well as paused and completed tweens; KillNow lowers it at once, before the
// slot is recycled.
int TweenEngine::aliveCount() const {
  return impl_->alive;
}

// ---------------------------------------------------------------------------------------------
// Tween kinds.

TweenHandle TweenEngine::Move(Transform& t, const Vec3& end, float duration) {
  // As in the functions below, only the driver and the end value are chosen here; the start value
  // is read by Capture when the tween starts.
  return impl_->Create(t, tween_detail::MakeVec3(Channel::kPosition, end), duration);
}
TweenHandle TweenEngine::LocalMove(Transform& t, const Vec3& end, float duration) {
  return impl_->Create(t, tween_detail::MakeVec3(Channel::kLocalPosition, end), duration);
}
TweenHandle TweenEngine::MoveX(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kPosition, Axis::kX, end), duration);
}
TweenHandle TweenEngine::MoveY(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kPosition, Axis::kY, end), duration);
}
TweenHandle TweenEngine::MoveZ(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kPosition, Axis::kZ, end), duration);
}
TweenHandle TweenEngine::LocalMoveX(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kLocalPosition, Axis::kX, end), duration);
}
TweenHandle TweenEngine::LocalMoveY(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kLocalPosition, Axis::kY, end), duration);
}
TweenHandle TweenEngine::LocalMoveZ(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kLocalPosition, Axis::kZ, end), duration);
}
TweenHandle TweenEngine::Rotate(Transform& t, const Vec3& endEuler, float duration,
                                RotateMode mode) {
  // The first argument selects local space: false here, true in LocalRotate. The jump and path
  // drivers take the same flag.
  return impl_->Create(t, tween_detail::MakeRotate(false, endEuler, mode), duration);
}
TweenHandle TweenEngine::Rotate(Transform& t, const Quat& end, float duration) {
  return impl_->Create(t, tween_detail::MakeRotate(false, end), duration);
}
TweenHandle TweenEngine::LocalRotate(Transform& t, const Vec3& endEuler, float duration,
                                     RotateMode mode) {
  return impl_->Create(t, tween_detail::MakeRotate(true, endEuler, mode), duration);
}
TweenHandle TweenEngine::LocalRotate(Transform& t, const Quat& end, float duration) {
  return impl_->Create(t, tween_detail::MakeRotate(true, end), duration);
}
TweenHandle TweenEngine::Scale(Transform& t, const Vec3& end, float duration) {
  return impl_->Create(t, tween_detail::MakeVec3(Channel::kLocalScale, end), duration);
}
TweenHandle TweenEngine::Scale(Transform& t, float uniform, float duration) {
  return Scale(t, Vec3(uniform), duration);
}
TweenHandle TweenEngine::ScaleX(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kLocalScale, Axis::kX, end), duration);
}
TweenHandle TweenEngine::ScaleY(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kLocalScale, Axis::kY, end), duration);
}
TweenHandle TweenEngine::ScaleZ(Transform& t, float end, float duration) {
  return impl_->Create(t, tween_detail::MakeAxis(Channel::kLocalScale, Axis::kZ, end), duration);
}
TweenHandle TweenEngine::Jump(Transform& t, const Vec3& end, float power, int numJumps,
                              float duration) {
  return impl_->Create(t, tween_detail::MakeJump(false, end, power, numJumps), duration);
}
TweenHandle TweenEngine::LocalJump(Transform& t, const Vec3& end, float power, int numJumps,
                                   float duration) {
  return impl_->Create(t, tween_detail::MakeJump(true, end, power, numJumps), duration);
}
TweenHandle TweenEngine::Path(Transform& t, std::vector<Vec3> points, float duration,
                              PathOptions o) {
  return impl_->Create(t, tween_detail::MakePath(false, std::move(points), o), duration);
}
TweenHandle TweenEngine::LocalPath(Transform& t, std::vector<Vec3> points, float duration,
                                   PathOptions o) {
  return impl_->Create(t, tween_detail::MakePath(true, std::move(points), o), duration);
}
TweenHandle TweenEngine::PunchScale(Transform& t, const Vec3& punch, float duration, int vibrato,
                                    float elasticity) {
  return impl_->Create(t, tween_detail::MakePunch(Channel::kLocalScale, punch, vibrato, elasticity),
                       duration);
}
TweenHandle TweenEngine::ShakeScale(Transform& t, const Vec3& strength, float duration, int vibrato,
                                    float randomness, bool fadeOut) {
  // The driver gets the duration separately, because Apply receives only the eased fraction and
  // the loop number.
  return impl_->Create(t,
                       tween_detail::MakeShake(Channel::kLocalScale, strength, duration, vibrato,
                                               randomness, fadeOut),
                       duration);
}
TweenHandle TweenEngine::ShakeScale(Transform& t, float strength, float duration, int vibrato,
                                    float randomness, bool fadeOut) {
  return ShakeScale(t, Vec3(strength), duration, vibrato, randomness, fadeOut);
}
TweenHandle TweenEngine::PunchPosition(Transform& t, const Vec3& punch, float duration, int vibrato,
                                       float elasticity) {
  return impl_->Create(
      t, tween_detail::MakePunch(Channel::kLocalPosition, punch, vibrato, elasticity), duration);
}
TweenHandle TweenEngine::ShakePosition(Transform& t, const Vec3& strength, float duration,
                                       int vibrato, float randomness, bool fadeOut) {
  return impl_->Create(t,
                       tween_detail::MakeShake(Channel::kLocalPosition, strength, duration, vibrato,
                                               randomness, fadeOut),
                       duration);
}

// The value passes through get and set; target ties the tween to an object's lifetime. Once the
// target is gone the tween is killed before set would be called, and Kill(target) finds the tween
// by it.
TweenHandle TweenEngine::To(Tracked& target, std::function<float()> get,
                            std::function<void(float)> set, float end, float duration) {
  return impl_->Create(target, tween_detail::MakeValue<float>(std::move(get), std::move(set), end),
                       duration);
}
TweenHandle TweenEngine::To(Tracked& target, std::function<Vec2()> get,
                            std::function<void(Vec2)> set, const Vec2& end, float duration) {
  return impl_->Create(target, tween_detail::MakeValue<Vec2>(std::move(get), std::move(set), end),
                       duration);
}
TweenHandle TweenEngine::To(Tracked& target, std::function<Vec3()> get,
                            std::function<void(Vec3)> set, const Vec3& end, float duration) {
  return impl_->Create(target, tween_detail::MakeValue<Vec3>(std::move(get), std::move(set), end),
                       duration);
}
TweenHandle TweenEngine::To(Tracked& target, std::function<Vec4()> get,
                            std::function<void(Vec4)> set, const Vec4& end, float duration) {
  return impl_->Create(target, tween_detail::MakeValue<Vec4>(std::move(get), std::move(set), end),
                       duration);
}
// Both ends are given, so no getter is needed.
TweenHandle TweenEngine::Value(Tracked& target, float from, float to, float duration,
                               std::function<void(float)> set) {
  return impl_->Create(target, tween_detail::MakeFromTo(from, to, std::move(set)), duration);
}
TweenHandle TweenEngine::ColorTo(Tracked& target, std::function<Color()> get,
                                 std::function<void(Color)> set, const Color& end, float duration) {
  return To(target, std::move(get), std::move(set), end, duration);
}
TweenHandle TweenEngine::FillAmount(Tracked& target, std::function<float()> get,
                                    std::function<void(float)> set, float end, float duration) {
  // An end of 1.4 is cut to 1 here. The setter is wrapped as well, because an overshooting ease
  // can produce values beyond the end.
  return To(target, std::move(get), tween_detail::Clamped01(std::move(set)),
            std::clamp(end, 0.0f, 1.0f), duration);
}
TweenHandle TweenEngine::AnchorPos(Tracked& target, std::function<Vec2()> get,
                                   std::function<void(Vec2)> set, const Vec2& end, float duration) {
  return To(target, std::move(get), std::move(set), end, duration);
}
TweenHandle TweenEngine::AnchorPosX(Tracked& target, std::function<Vec2()> get,
                                    std::function<void(Vec2)> set, float end, float duration) {
  auto read = [get] { return get().x; };
  // Reads y afresh on every write, so a second tween can drive y at the same time without being
  // overwritten by an old value.
  auto write = [get, set](float v) { set(Vec2(v, get().y)); };
  return To(target, std::function<float()>(read), std::function<void(float)>(write), end, duration);
}
TweenHandle TweenEngine::AnchorPosY(Tracked& target, std::function<Vec2()> get,
                                    std::function<void(Vec2)> set, float end, float duration) {
  auto read = [get] { return get().y; };
  auto write = [get, set](float v) { set(Vec2(get().x, v)); };
  return To(target, std::function<float()>(read), std::function<void(float)>(write), end, duration);
}
TweenHandle TweenEngine::FieldOfView(Tracked& target, std::function<float()> get,
                                     std::function<void(float)> set, float end, float duration) {
  return To(target, std::move(get), std::move(set), end, duration);
}

Sequence TweenEngine::CreateSequence(Tracked& target) {
  // Starts empty, with no driver and a duration of 0; the insert and append calls make it longer.
  TweenHandle h = impl_->Create(target, nullptr, 0);
  TweenRecord& r = impl_->records[h.index_];
  r.sequence = std::make_unique<SequenceData>();
  // Children bring their own eases, so the sequence's time runs evenly unless SetEase asks for
  // something else.
  r.ease = Ease::kLinear;
  return Sequence(h);
}

}  // namespace bd
