// Internals of the tween engine: tween records, value drivers and the engine's pool. Reached by
// tests through the engine's private include path; not part of the module's API.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/tween/tween.h"

namespace bd {

// Writes a tween's value into its target. The engine owns timing, loops and easing; a driver
// only knows how to read the start value and write the value at an eased fraction.
class TweenDriver {
 public:
  virtual ~TweenDriver() = default;
  // Reads the start value (once, when the delay is over); applies relative and From.
  virtual void Capture(Tracked& target, bool relative, bool from) = 0;
  // Writes the value at eased fraction `e`; `loops` whole deltas are added (incremental loops).
  // `e` is exactly 1 at the end of a loop and exactly 0 at its start.
  virtual void Apply(Tracked& target, float e, int loops) = 0;
  // Punches and shakes carry their own curve and default to linear time.
  virtual bool linearByDefault() const { return false; }
};

namespace tween_detail {

enum class Axis { kX = 0, kY = 1, kZ = 2 };
enum class Channel { kPosition, kLocalPosition, kLocalScale };

std::unique_ptr<TweenDriver> MakeVec3(Channel channel, const Vec3& end);
std::unique_ptr<TweenDriver> MakeAxis(Channel channel, Axis axis, float end);
std::unique_ptr<TweenDriver> MakeRotate(bool local, const Vec3& endEuler, RotateMode mode);
std::unique_ptr<TweenDriver> MakeRotate(bool local, const Quat& end);
std::unique_ptr<TweenDriver> MakeJump(bool local, const Vec3& end, float power, int numJumps);
std::unique_ptr<TweenDriver> MakePath(bool local, std::vector<Vec3> points, const PathOptions& o);
std::unique_ptr<TweenDriver> MakePunch(Channel channel, const Vec3& punch, int vibrato,
                                       float elasticity);
std::unique_ptr<TweenDriver> MakeShake(Channel channel, const Vec3& strength, float duration,
                                       int vibrato, float randomness, bool fadeOut);
template <class T>
std::unique_ptr<TweenDriver> MakeValue(std::function<T()> get, std::function<void(T)> set,
                                       const T& end);
// A float with an explicit start; the start is fixed, so relative and From use it.
std::unique_ptr<TweenDriver> MakeFromTo(float from, float to, std::function<void(float)> set);
// Wraps a driver so the written value is clamped to 0 … 1 (fill amounts).
std::function<void(float)> Clamped01(std::function<void(float)> set);

// Interpolation that returns exactly `a` at 0 and exactly `b` at 1.
template <class T>
T Mix(const T& a, const T& b, float t) {
  return a * (1.0f - t) + b * t;
}

}  // namespace tween_detail

// One entry on a sequence's timeline: a child tween or a callback.
struct SequenceEntry {
  double time = 0;
  uint32_t child = 0;  // record index; meaningful when generation != 0
  uint32_t generation = 0;
  TweenCallback callback;
  bool fired = false;  // callbacks: already called in this loop
};

struct SequenceData {
  std::vector<SequenceEntry> entries;
  double end = 0;        // append cursor and length of one loop
  double lastStart = 0;  // where Join places the next tween
  int loop = 0;          // the loop being played
};

struct TweenRecord {
  uint32_t generation = 1;
  bool alive = false;
  Ref<Tracked> target;
  std::unique_ptr<TweenDriver> driver;  // empty for sequences
  std::unique_ptr<SequenceData> sequence;
  uint32_t parent = 0;  // 1 + index of the sequence driving it, 0 at top level
  double elapsed = 0;   // after the delay, over all loops
  float duration = 0;
  float delay = 0;
  float delayLeft = 0;
  int loops = 1;
  LoopType loopType = LoopType::kRestart;
  Ease ease = kDefaultEase;
  bool relative = false;
  bool from = false;
  bool autoKill = true;
  bool unscaled = false;
  bool paused = false;
  bool started = false;
  bool complete = false;
  std::string id;
  TweenCallback onStart, onUpdate, onComplete, onKill;

  // Length of all loops (one loop when infinite or zero-length).
  double span() const { return loops > 1 && duration > 0 ? double(duration) * loops : duration; }
  bool infinite() const { return loops < 0 && duration > 0; }
};

struct TweenEngineImpl {
  explicit TweenEngineImpl(TweenEngine* owner) : owner(owner) {}

  TweenEngine* owner;
  std::deque<TweenRecord> records;  // a deque: records never move while callbacks run
  std::vector<uint32_t> free;       // reusable slots
  std::vector<uint32_t> released;   // killed during or between steps; reused after a step
  std::vector<uint32_t> active;     // top-level tweens in creation order
  std::vector<uint32_t> pending;    // created since the last step began
  int alive = 0;
  bool stepping = false;

  // The engine a handle belongs to, if the handle still names a live tween.
  static TweenEngineImpl* Of(const TweenHandle& h);
  static uint32_t IndexOf(const TweenHandle& h) { return h.index_; }
  TweenHandle Create(Tracked& target, std::unique_ptr<TweenDriver> driver, float duration);
  bool Same(uint32_t index, uint32_t generation) const {
    return index < records.size() && records[index].alive &&
           records[index].generation == generation;
  }

  void Advance(uint32_t index, double dt);
  // Puts a tween at position `pos` (after its delay, all loops); `atEnd` pins the final value.
  void Evaluate(uint32_t index, double pos, bool atEnd);
  void EvaluateSequence(uint32_t index, double local, bool atEnd);
  void GotoSequenceLocal(uint32_t index, double local);
  void RewindSequence(uint32_t index);
  // Drives a child of a sequence to `local` seconds after its entry time.
  void GotoChild(uint32_t index, double local);
  bool StartIfNeeded(uint32_t index);  // capture and OnStart; false if the tween died
  void Finish(uint32_t index);         // OnComplete, then auto kill
  void CompleteNow(uint32_t index);
  void RestartNow(uint32_t index);
  void KillNow(uint32_t index, bool callOnKill);
  // Calls one of the record's callbacks; safe when it kills or re-sets the tween.
  bool Call(uint32_t index, TweenCallback TweenRecord::*which);
  template <class F>
  int ForTarget(const Tracked* target, F&& f);
  void Release();  // slots killed since the last release become reusable
};

}  // namespace bd
