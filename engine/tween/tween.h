// engine/tween: the tween engine. Owns every running tween and sequence and advances them once a
// frame in the Animate step, by scaled time (or unscaled time for tweens that ask for it).
//
// Every tween has a target (an object, a component or a transform) that it looks up at each
// step; when the target is gone the tween ends quietly: no completion, no kill callback. Code
// keeps tweens as TweenHandle values (generational ids): a handle to a finished or killed tween
// reads as dead and every call on it does nothing, so "stop my old move" is always safe.
// The default ease is Ease::kOutQuad (kDefaultEase); punches, shakes and sequences default to
// linear, because their curve or their children already carry the motion.
// Depends on engine/scene (Transform, Ref) and engine/math. Not for: skeletal animation
// (engine/anim) or waiting for a time without animating anything (engine/timer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/math/math.h"
#include "engine/scene/ref.h"
#include "engine/scene/transform.h"

namespace bd {

// Easing curves, each mapping 0 → 0 and 1 → 1 (the back and elastic ones overshoot between).
enum class Ease {
  kLinear,
  kInQuad,
  kOutQuad,
  kInOutQuad,
  kInSine,
  kOutSine,
  kInOutSine,
  kInCubic,
  kOutCubic,
  kInOutCubic,
  kInBack,
  kOutBack,
  kInBounce,
  kOutBounce,
  kInOutBounce,
  kInElastic,
  kOutElastic,
};
inline constexpr Ease kDefaultEase = Ease::kOutQuad;

// The eased value of t (t is clamped to 0 … 1; the ends are exact).
float EaseValue(Ease ease, float t);

enum class LoopType {
  kRestart,      // every loop plays from the start value again
  kYoyo,         // odd loops play backwards
  kIncremental,  // every loop continues from where the previous one ended
};

enum class RotateMode {
  kFast,           // the shortest way to the end orientation; an exact half turn turns about
                   // the positive axis, so repeated half turns keep one direction
  kFastBeyond360,  // Euler angles interpolated as numbers: (0,0,720) turns twice
};

enum class PathType {
  kLinear,      // straight segments between the points
  kCatmullRom,  // a smooth curve through the points
};

struct PathOptions {
  PathType type = PathType::kLinear;
  int resolution = 10;        // samples per segment used to measure a curved path
  bool orientToPath = false;  // turn the transform to look along the path as it moves
  float lookAhead = 0.01f;    // how far ahead (as a fraction of the path) it looks
  Vec3 up = math::kUp;
};

using TweenCallback = std::function<void()>;

class TweenEngine;
struct TweenEngineImpl;

// A handle to a tween or a sequence. Cheap to copy; empty or stale handles do nothing.
// Options are chainable: tweens.LocalMove(t, p, 0.4f).SetEase(Ease::kLinear).OnComplete(f).
class TweenHandle {
 public:
  TweenHandle() = default;

  bool IsAlive() const;  // not killed, not finished (an auto-killed tween dies on completion)
  explicit operator bool() const { return IsAlive(); }
  bool IsPlaying() const;   // alive, not paused and not complete (a pending delay counts)
  bool IsComplete() const;  // reached its end (only observable with SetAutoKill(false))
  float Elapsed() const;    // seconds played after the delay, all loops together
  float Duration() const;   // one loop, without delay

  // Options. Delay, From and SetRelative only act before the tween has started.
  TweenHandle& SetEase(Ease ease);
  TweenHandle& SetDelay(float seconds);
  TweenHandle& SetLoops(int count, LoopType type = LoopType::kRestart);  // -1: forever
  TweenHandle& SetRelative(bool relative = true);  // the end value is an offset from the start
  TweenHandle& From();  // play from the given end value back to the current value
  TweenHandle& SetAutoKill(bool autoKill);  // false: stays, complete, until killed or restarted
  TweenHandle& SetId(std::string id);
  TweenHandle& SetUnscaled(bool unscaled = true);  // ignore the global time scale

  // Callbacks. OnUpdate runs after every step that writes the value (not during the delay).
  TweenHandle& OnStart(TweenCallback f);  // once, when the delay is over
  TweenHandle& OnUpdate(TweenCallback f);
  TweenHandle& OnComplete(TweenCallback f);
  TweenHandle& OnKill(TweenCallback f);  // killed or completed with auto kill; not on target loss

  void Pause();
  void Play();
  void Restart();   // back to the start values and the delay, playing
  void Complete();  // jump to the end, with OnUpdate and OnComplete (infinite loops: one loop)
  void Kill(bool complete = false);  // with complete, OnComplete runs first

  friend bool operator==(const TweenHandle& a, const TweenHandle& b) {
    return a.engine_ == b.engine_ && a.index_ == b.index_ && a.generation_ == b.generation_;
  }

 protected:
  friend class TweenEngine;
  friend class Sequence;
  friend struct TweenEngineImpl;
  TweenHandle(TweenEngine* engine, uint32_t index, uint32_t generation);
  TweenEngine* live() const;  // the engine if this handle still names a live tween

  Ref<TweenEngine> engine_;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;  // 0 is never used by a live tween
};

// A timeline of tweens and callbacks that plays as one tween. A tween added to a sequence is
// driven by it: set its options before adding it (its delay counts as part of its span, infinite
// loops count as one) and control it through the sequence. Loops of a sequence always restart:
// yoyo and incremental act like restart here. Callbacks on the timeline run in insertion order.
class Sequence : public TweenHandle {
 public:
  Sequence() = default;
  Sequence& Append(const TweenHandle& tween);  // after everything so far
  Sequence& Join(const TweenHandle& tween);    // at the start of the last appended or inserted
  Sequence& Insert(float time, const TweenHandle& tween);
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(TweenCallback f);
  Sequence& InsertCallback(float time, TweenCallback f);

 private:
  friend class TweenEngine;
  Sequence(const TweenHandle& h) : TweenHandle(h) {}
};

class TweenEngine : public EngineModule, public Tracked {
 public:
  TweenEngine();
  ~TweenEngine() override;

  // The tween engine of the live engine; asserts with the fix if it was not installed.
  static TweenEngine& Get();

  // Transform tweens; the target is the transform. Single-axis moves and scales leave the
  // other axes to whoever else sets them.
  TweenHandle Move(Transform& t, const Vec3& end, float duration);
  TweenHandle LocalMove(Transform& t, const Vec3& end, float duration);
  TweenHandle MoveX(Transform& t, float end, float duration);
  TweenHandle MoveY(Transform& t, float end, float duration);
  TweenHandle MoveZ(Transform& t, float end, float duration);
  TweenHandle LocalMoveX(Transform& t, float end, float duration);
  TweenHandle LocalMoveY(Transform& t, float end, float duration);
  TweenHandle LocalMoveZ(Transform& t, float end, float duration);
  // Rotations to Euler angles in degrees (relative: the angles are added to the current ones).
  TweenHandle Rotate(Transform& t, const Vec3& endEuler, float duration,
                     RotateMode mode = RotateMode::kFast);
  TweenHandle Rotate(Transform& t, const Quat& end, float duration);
  TweenHandle LocalRotate(Transform& t, const Vec3& endEuler, float duration,
                          RotateMode mode = RotateMode::kFast);
  TweenHandle LocalRotate(Transform& t, const Quat& end, float duration);
  TweenHandle Scale(Transform& t, const Vec3& end, float duration);  // local scale
  TweenHandle Scale(Transform& t, float uniform, float duration);
  TweenHandle ScaleX(Transform& t, float end, float duration);
  TweenHandle ScaleY(Transform& t, float end, float duration);
  TweenHandle ScaleZ(Transform& t, float end, float duration);
  // Hops along up `numJumps` times, each `power` high, landing exactly on `end`.
  TweenHandle Jump(Transform& t, const Vec3& end, float power, int numJumps, float duration);
  TweenHandle LocalJump(Transform& t, const Vec3& end, float power, int numJumps, float duration);
  // Through the points, starting where the transform is; constant speed along the path.
  TweenHandle Path(Transform& t, std::vector<Vec3> points, float duration, PathOptions o = {});
  TweenHandle LocalPath(Transform& t, std::vector<Vec3> points, float duration, PathOptions o = {});
  // Punches swing out by `punch` and settle back; shakes jump to random offsets of up to
  // `strength` (successive directions differ by up to `randomness` degrees from opposite),
  // `vibrato` times a second. Both end exactly where they started (local scale / position).
  TweenHandle PunchScale(Transform& t, const Vec3& punch, float duration, int vibrato = 10,
                         float elasticity = 1);
  TweenHandle ShakeScale(Transform& t, const Vec3& strength, float duration, int vibrato = 10,
                         float randomness = 90, bool fadeOut = true);
  TweenHandle ShakeScale(Transform& t, float strength, float duration, int vibrato = 10,
                         float randomness = 90, bool fadeOut = true);
  TweenHandle PunchPosition(Transform& t, const Vec3& punch, float duration, int vibrato = 10,
                            float elasticity = 1);
  TweenHandle ShakePosition(Transform& t, const Vec3& strength, float duration, int vibrato = 10,
                            float randomness = 90, bool fadeOut = true);

  // Values through a getter and a setter. The getter is read once, when the tween starts; the
  // setter is called only while `target` exists, so it may capture the target's raw pointer.
  TweenHandle To(Tracked& target, std::function<float()> get, std::function<void(float)> set,
                 float end, float duration);
  TweenHandle To(Tracked& target, std::function<Vec2()> get, std::function<void(Vec2)> set,
                 const Vec2& end, float duration);
  TweenHandle To(Tracked& target, std::function<Vec3()> get, std::function<void(Vec3)> set,
                 const Vec3& end, float duration);
  TweenHandle To(Tracked& target, std::function<Vec4()> get, std::function<void(Vec4)> set,
                 const Vec4& end, float duration);
  // A float from `from` to `to`, fed to `set` at every step.
  TweenHandle Value(Tracked& target, float from, float to, float duration,
                    std::function<void(float)> set);
  // Named plugs for other modules (UI images, materials, cameras, rect transforms).
  TweenHandle ColorTo(Tracked& target, std::function<Color()> get, std::function<void(Color)> set,
                      const Color& end, float duration);
  TweenHandle FillAmount(Tracked& target, std::function<float()> get,
                         std::function<void(float)> set, float end, float duration);  // 0 … 1
  TweenHandle AnchorPos(Tracked& target, std::function<Vec2()> get, std::function<void(Vec2)> set,
                        const Vec2& end, float duration);
  TweenHandle AnchorPosX(Tracked& target, std::function<Vec2()> get, std::function<void(Vec2)> set,
                         float end, float duration);
  TweenHandle AnchorPosY(Tracked& target, std::function<Vec2()> get, std::function<void(Vec2)> set,
                         float end, float duration);
  TweenHandle FieldOfView(Tracked& target, std::function<float()> get,
                          std::function<void(float)> set, float end, float duration);

  // An empty sequence; fill it before the next step.
  Sequence CreateSequence(Tracked& target);

  // Operations on the top-level tweens and sequences of one target (as passed at creation:
  // transform tweens belong to the transform). Each returns how many tweens it touched.
  int Kill(const Tracked& target, bool complete = false);
  int Complete(const Tracked& target);
  int Restart(const Tracked& target);
  int Pause(const Tracked& target);
  int Play(const Tracked& target);
  int PlayingCount(const Tracked& target) const;
  int KillById(std::string_view id, bool complete = false);
  int KillAll(bool complete = false);
  int aliveCount() const;  // tweens and sequences, children included

  // Advances every tween: scaled `dt`, and the clock's unscaled delta for unscaled tweens.
  // Tweens created during a step are first advanced by the next step.
  void Animate(float dt) override;
  void Step(float dt, float unscaledDt);

 private:
  friend class TweenHandle;
  friend class Sequence;
  friend struct TweenEngineImpl;
  std::unique_ptr<TweenEngineImpl> impl_;
};

// Adds the tween engine to `engine` unless it has one.
void InstallTweens(Engine& engine);

}  // namespace bd
