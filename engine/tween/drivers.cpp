// The value drivers of the tween kinds: what each tween reads at its start and writes per step.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/tween/tween_internal.h"

namespace bd::tween_detail {
namespace {

// The cast is unchecked, so drivers that use it must be paired with a target that really is a
// Transform.
Transform& AsTransform(Tracked& target) {
  return static_cast<Transform&>(target);
}

Vec3 Read(Channel c, Tracked& target) {
  Transform& t = AsTransform(target);
  switch (c) {
    case Channel::kPosition:
      return t.position();
    case Channel::kLocalPosition:
      return t.localPosition();
    case Channel::kLocalScale:
      return t.localScale();
  }
  return {};
}

// Goes through the Transform setters so that cached world values of the target and its children
// are marked dirty. A world position is converted with the parent's placement at the time of this
// step.
void Write(Channel c, Tracked& target, const Vec3& v) {
  Transform& t = AsTransform(target);
  switch (c) {
    case Channel::kPosition:
      t.SetPosition(v);
      break;
    case Channel::kLocalPosition:
      t.SetLocalPosition(v);
      break;
    case Channel::kLocalScale:
      t.SetLocalScale(v);
      break;
  }
}

// How a LerpDriver reaches its value.
struct ChannelAccess {
  Channel channel;
  Vec3 Get(Tracked& t) const { return Read(channel, t); }
  void Set(Tracked& t, const Vec3& v) const { Write(channel, t, v); }
};

// One axis; the other two are read back at every step so other tweens may drive them.
struct AxisAccess {
  Channel channel;
  int axis;
  float Get(Tracked& t) const { return Read(channel, t)[axis]; }
  void Set(Tracked& t, float v) const {
    // Rereading the whole vector each step lets an x tween and a y tween run on one object without
    // either restoring the other's old value.
    Vec3 p = Read(channel, t);
    p[axis] = v;
    Write(channel, t, p);
  }
};

// The value lives behind the two functions and the target is ignored. Both must be set, since
// calling an empty std::function throws.
template <class T>
struct FunctionAccess {
  std::function<T()> get;
  std::function<void(T)> set;
  T Get(Tracked&) const { return get(); }
  void Set(Tracked&, const T& v) const { set(v); }
};

// Capture gets the given `from` here instead of a live reading, so the start does not depend on
// the current value.
struct FixedStartAccess {
  float from;
  std::function<void(float)> set;
  float Get(Tracked&) const { return from; }
  void Set(Tracked&, float v) const { set(v); }
};

// Access supplies Get and Set; T needs addition, subtraction, scaling by a float and Mix.
template <class T, class Access>
class LerpDriver final : public TweenDriver {
 public:
  LerpDriver(Access access, const T& end) : access_(std::move(access)), end_(end) {}
  void Capture(Tracked& target, bool relative, bool from) override {
    start_ = access_.Get(target);
    // The end becomes absolute before any swap. Start 2 with a relative end of 3 runs from 2 to 5,
    // or from 5 to 2 with `from`. Since end_ is overwritten, a second relative capture would add
    // the start again.
    if (relative) end_ = start_ + end_;
    if (from) std::swap(start_, end_);
  }
  void Apply(Tracked& target, float e, int loops) override {
    T v = Mix(start_, end_, e);
    // Each finished loop shifts the value by one full span: from 0 to 10 at e = 0.5 with 2 loops
    // gives 25.
    if (loops != 0) v = v + (end_ - start_) * float(loops);
    access_.Set(target, v);
  }

 private:
  Access access_;
  T start_{}, end_;
};

// Turns either by one angle about one axis, which Capture works out, or by mixing Euler angles
// when kFastBeyond360 is asked for with an Euler end.
class RotateDriver final : public TweenDriver {
 public:
  RotateDriver(bool local, const Vec3& endEuler, RotateMode mode)
      : local_(local), euler_(true), mode_(mode), endEuler_(endEuler) {}
  RotateDriver(bool local, const Quat& end)
      : local_(local), euler_(false), mode_(RotateMode::kFast), end_(end) {}

  void Capture(Tracked& target, bool relative, bool from) override {
    Transform& t = AsTransform(target);
    start_ = local_ ? t.localRotation() : t.rotation();
    startEuler_ = math::EulerAngles(start_);
    if (euler_) {
      if (relative) endEuler_ = startEuler_ + endEuler_;
      end_ = math::Euler(endEuler_);
    } else if (relative) {
      // Multiplying on the right applies the relative turn about the target's own axes, whereas
      // the Euler branch adds angles component by component.
      end_ = start_ * end_;
    }
    if (from) {
      std::swap(start_, end_);
      std::swap(startEuler_, endEuler_);
    }
    // The shortest turn from start to end, as an angle about a world-side axis.
    Quat d = end_ * math::Inverse(start_);
    Vec3 v(d.x, d.y, d.z);
    if (std::abs(d.w) < 1e-5f) {
      // A half turn either way is as short: turn about the positive axis, so that repeated
      // half turns (incremental loops, flips) keep turning the same way.
      const float big = std::abs(v.x) >= std::abs(v.y) && std::abs(v.x) >= std::abs(v.z) ? v.x
                        : std::abs(v.y) >= std::abs(v.z)                                 ? v.y
                                                                                         : v.z;
      if (big < 0) d = -d;
    } else if (d.w < 0) {
      // q and -q are the same rotation, but a negative w means the long way round. A turn of 270
      // degrees about up becomes 90 about down.
      d = -d;
    }
    v = Vec3(d.x, d.y, d.z);
    float s = glm::length(v);
    // The vector part has length sin(angle / 2) and w is cos(angle / 2). With w not negative, the
    // angle stays between 0 and 180 degrees, apart from the tiny tolerance above.
    angle_ = 2 * std::atan2(s, d.w) * math::kRad2Deg;
    // With almost no turn the vector part has no usable direction. Any axis will do then, and a
    // fixed one avoids dividing by zero.
    axis_ = s > 1e-7f ? v / s : math::kUp;
  }

  void Apply(Tracked& target, float e, int loops) override {
    Quat q;
    // Mixing angles keeps full turns: 0 to 720 degrees spins twice, while the shortest-turn path
    // would see no difference between start and end.
    if (euler_ && mode_ == RotateMode::kFastBeyond360) {
      Vec3 a = e >= 1 && loops == 0 ? endEuler_ : Mix(startEuler_, endEuler_, e);
      if (loops != 0) a += (endEuler_ - startEuler_) * float(loops);
      q = math::Euler(a);
    } else if (loops == 0 && e >= 1) {
      // Writing the stored end avoids leaving the rounding of an angle-axis product in the final
      // pose.
      q = end_;
    } else if (loops == 0 && e <= 0) {
      q = start_;
    } else {
      // The angle keeps growing over incremental loops: a 90 degree turn at e = 0.5 with 2 loops
      // stands at 225. The turn goes on the left because the axis was measured outside the start
      // rotation.
      q = math::AngleAxis(angle_ * (e + float(loops)), axis_) * start_;
    }
    Transform& t = AsTransform(target);
    if (local_)
      t.SetLocalRotation(q);
    else
      t.SetRotation(q);
  }

 private:
  bool local_, euler_;
  RotateMode mode_;
  Vec3 endEuler_{0}, startEuler_{0};
  Quat end_{1, 0, 0, 0}, start_{1, 0, 0, 0};
  Vec3 axis_{0, 1, 0};
  float angle_ = 0;
};

class JumpDriver final : public TweenDriver {
 public:
  JumpDriver(bool local, const Vec3& end, float power, int jumps)
      : channel_(local ? Channel::kLocalPosition : Channel::kPosition),
        end_(end),
        power_(power),
        jumps_(std::max(1, jumps)) {}
  void Capture(Tracked& target, bool relative, bool from) override {
    start_ = Read(channel_, target);
    if (relative) end_ += start_;
    if (from) std::swap(start_, end_);
  }
  void Apply(Tracked& target, float e, int loops) override {
    Vec3 p = Mix(start_, end_, e);
    if (loops != 0) p += (end_ - start_) * float(loops);
    // Each hop is a parabola 0 → power → 0; at e = 1 the last hop has landed.
    float x = e * float(jumps_);
    // The fraction of x is the progress within the current hop. With 2 jumps, e = 0.25 gives s =
    // 0.5, the top of the first hop, and e = 0.5 gives s = 0, on the ground between hops.
    float s = e >= 1 ? 0 : x - std::floor(x);
    // The factor 4 makes the peak equal to power_, since s * (1 - s) is at most 0.25. Height is
    // added along y of the chosen space, on top of the straight line.
    p.y += power_ * 4 * s * (1 - s);
    Write(channel_, target, p);
  }

 private:
  Channel channel_;
  Vec3 start_{0}, end_;
  float power_;
  int jumps_;
};

// The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes there. The
// slope at p1 is (p2 - p0) / 2, which the previous segment shares, so joints are smooth.
Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
  float t2 = t * t, t3 = t2 * t;
  return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                 (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

// ParamAt turns progress into a curve parameter u, and Point turns u into a position. The whole
// part of u picks the segment and the fraction is the place within it.
class PathDriver final : public TweenDriver {
 public:
  PathDriver(bool local, std::vector<Vec3> points, const PathOptions& o)
      : local_(local), options_(o), waypoints_(std::move(points)) {}

  void Capture(Tracked& target, bool relative, bool from) override {
    Vec3 start = Read(local_ ? Channel::kLocalPosition : Channel::kPosition, target);
    pts_.assign(1, start);
    // The current position is the first point, so n waypoints give n segments. Relative waypoints
    // are offsets from the start, not from each other. waypoints_ itself stays unchanged, so each
    // capture builds the path afresh.
    for (const Vec3& w : waypoints_) pts_.push_back(relative ? start + w : w);
    if (from) std::reverse(pts_.begin(), pts_.end());
    // Samples of (curve parameter, cumulative length) for constant speed along the path.
    const int segments = int(pts_.size()) - 1;
    // A straight segment needs only its end points for an exact length; a curve is measured in
    // short chords.
    const int per = options_.type == PathType::kLinear ? 1 : std::max(1, options_.resolution);
    params_.clear();
    lengths_.clear();
    Vec3 prev = pts_[0];
    float total = 0;
    // The upper bound is included so the table reaches the last point: 3 segments of 10 samples
    // give 31 entries, the first with length 0.
    for (int i = 0; i <= segments * per; ++i) {
      float u = float(i) / float(per);
      Vec3 p = Point(u);
      total += glm::length(p - prev);
      prev = p;
      params_.push_back(u);
      lengths_.push_back(total);
    }
  }

  void Apply(Tracked& target, float e, int loops) override {
    Vec3 p = e >= 1 ? pts_.back() : Point(ParamAt(e));
    Vec3 step = pts_.back() - pts_.front();
    // Incremental loops move the whole path by the distance between its ends, so the next round
    // begins where the last one stopped.
    if (loops != 0) p += step * float(loops);
    Transform& t = AsTransform(target);
    Write(local_ ? Channel::kLocalPosition : Channel::kPosition, target, p);
    if (!options_.orientToPath) return;
    float la = std::max(options_.lookAhead, 1e-4f);
    // Near the end there is nothing ahead to look at, so the last stretch of the path gives the
    // direction. With a look-ahead of 0.1 and e = 0.95, it compares progress 0.9 with 1.
    Vec3 dir = e + la <= 1 ? Point(ParamAt(e + la)) - Point(ParamAt(e))
                           : Point(ParamAt(1)) - Point(ParamAt(std::max(0.0f, 1 - la)));
    // Coinciding samples, as on repeated waypoints, give no direction; the target keeps its
    // rotation.
    if (glm::dot(dir, dir) < 1e-12f) return;
    Quat q = math::LookRotation(dir, options_.up);
    if (local_)
      t.SetLocalRotation(q);
    else
      t.SetRotation(q);
  }

 private:
  Vec3 Point(float u) const {
    const int segments = int(pts_.size()) - 1;
    if (segments <= 0) return pts_[0];
    // u = 2.25 gives segment 2 and fraction 0.25. At u = segments, the clamp picks the last
    // segment with fraction 1, which is the final point.
    int i = std::clamp(int(std::floor(u)), 0, segments - 1);
    float f = u - float(i);
    if (options_.type == PathType::kLinear) return Mix(pts_[i], pts_[i + 1], f);
    // The first and last segments lack an outer neighbour, so the end point is used twice.
    const Vec3& p0 = pts_[std::max(i - 1, 0)];
    const Vec3& p3 = pts_[std::min(i + 2, segments)];
    return CatmullRom(p0, pts_[i], pts_[i + 1], p3, f);
  }

  // Finds the sample pair around the wanted length and interpolates between them. With lengths 0,
  // 1, 4 and parameters 0, 1, 2, e = 0.5 wants length 2, a third of the way through the second
  // pair, giving 1.33.
  float ParamAt(float e) const {
    if (lengths_.size() < 2 || lengths_.back() <= 0) return params_.empty() ? 0 : params_.back();
    float want = std::clamp(e, 0.0f, 1.0f) * lengths_.back();
    auto it = std::lower_bound(lengths_.begin(), lengths_.end(), want);
    // At e = 0 the search returns index 0, and the clamp to 1 keeps i - 1 valid.
    size_t i = std::clamp<size_t>(it - lengths_.begin(), 1, lengths_.size() - 1);
    float a = lengths_[i - 1], b = lengths_[i];
    // Repeated points have equal lengths, which would otherwise divide by zero.
    float f = b > a ? (want - a) / (b - a) : 0;
    return params_[i - 1] + (params_[i] - params_[i - 1]) * f;
  }

  bool local_;
  PathOptions options_;
  std::vector<Vec3> waypoints_, pts_;
  std::vector<float> params_, lengths_;
};

class PunchDriver final : public TweenDriver {
 public:
  PunchDriver(Channel c, const Vec3& punch, int vibrato, float elasticity)
      : channel_(c), punch_(punch), vibrato_(std::max(1, vibrato)), elasticity_(elasticity) {}
  bool linearByDefault() const override { return true; }
  void Capture(Tracked& target, bool, bool) override { start_ = Read(channel_, target); }
  void Apply(Tracked& target, float e, int) override {
    // A decaying sine: out to the punch first, back through the start, settling at the start.
    float f = e >= 1 ? 0 : std::sin(2 * math::kPi * float(vibrato_) * e) * (1 - e);
    if (f < 0) f *= elasticity_;
    Write(channel_, target, start_ + punch_ * f);
  }

 private:
  Channel channel_;
  Vec3 punch_, start_{0};
  int vibrato_;
  float elasticity_;
};

class ShakeDriver final : public TweenDriver {
 public:
  ShakeDriver(Channel c, const Vec3& strength, float duration, int vibrato, float randomness,
              bool fadeOut)
      : channel_(c),
        strength_(strength),
        count_(std::max(2, int(std::lround(float(std::max(1, vibrato)) * duration)))),
        randomness_(randomness),
        fadeOut_(fadeOut) {}
  bool linearByDefault() const override { return true; }

  void Capture(Tracked& target, bool, bool) override {
    start_ = Read(channel_, target);
    // Offsets at `count_` evenly spaced keys; each points roughly opposite the one before.
    Random& rnd = Random::Global();
    // The first and last keys stay zero, so the motion leaves from and returns to the start
    // without a jump.
    keys_.assign(count_ + 1, Vec3(0));
    Vec3 dir = math::Normalized(rnd.InsideUnitSphere());
    // Separates a unit vector from a zero one, which a random point at the centre could yield.
    if (glm::dot(dir, dir) < 0.5f) dir = math::kRight;
    for (int i = 1; i < count_; ++i) {
      if (i > 1) {
        Vec3 side = glm::cross(dir, math::Normalized(rnd.InsideUnitSphere()));
        // The cross product vanishes when the random vector is parallel to dir, and the up axis
        // fails too if dir is vertical. kForward then serves as the turning axis.
        if (glm::dot(side, side) < 1e-6f) side = glm::cross(dir, math::kUp);
        if (glm::dot(side, side) < 1e-6f) side = math::kForward;
        float angle = rnd.Range(-randomness_, randomness_);
        // Randomness 0 gives a strict back-and-forth; larger values tilt each reversal by up to
        // that many degrees.
        dir = math::AngleAxis(angle, math::Normalized(side)) * -dir;
      }
      // With 5 intervals the keys fade through 0.8, 0.6, 0.4 and 0.2.
      float fade = fadeOut_ ? 1 - float(i) / float(count_) : 1;
      keys_[i] = strength_ * dir * fade;
    }
  }

  void Apply(Tracked& target, float e, int) override {
    if (e >= 1 || e <= 0) {
      Write(channel_, target, start_);
      return;
    }
    float x = e * float(count_);
    // Keeps i + 1 inside keys_ even if rounding lifts x to count_. At e = 0.5 with 5 intervals, x
    // is 2.5, halfway between keys 2 and 3.
    int i = std::min(int(x), count_ - 1);
    Write(channel_, target, start_ + Mix(keys_[i], keys_[i + 1], x - float(i)));
  }

 private:
  Channel channel_;
  Vec3 strength_, start_{0};
  int count_;
  float randomness_;
  bool fadeOut_;
  std::vector<Vec3> keys_;
};

}  // namespace

// Only the end is known here; the driver reads its start from the target when Capture runs.
std::unique_ptr<TweenDriver> MakeVec3(Channel channel, const Vec3& end) {
  return std::make_unique<LerpDriver<Vec3, ChannelAccess>>(ChannelAccess{channel}, end);
}

// The Axis value is used directly as a Vec3 index, so its enumerators must stay within 0 to 2 in
// x, y, z order.
std::unique_ptr<TweenDriver> MakeAxis(Channel channel, Axis axis, float end) {
  return std::make_unique<LerpDriver<float, AxisAccess>>(AxisAccess{channel, int(axis)}, end);
}

std::unique_ptr<TweenDriver> MakeRotate(bool local, const Vec3& endEuler, RotateMode mode) {
  return std::make_unique<RotateDriver>(local, endEuler, mode);
}

std::unique_ptr<TweenDriver> MakeRotate(bool local, const Quat& end) {
  return std::make_unique<RotateDriver>(local, end);
}

std::unique_ptr<TweenDriver> MakeJump(bool local, const Vec3& end, float power, int numJumps) {
  return std::make_unique<JumpDriver>(local, end, power, numJumps);
}

std::unique_ptr<TweenDriver> MakePath(bool local, std::vector<Vec3> points, const PathOptions& o) {
  return std::make_unique<PathDriver>(local, std::move(points), o);
}

std::unique_ptr<TweenDriver> MakePunch(Channel channel, const Vec3& punch, int vibrato,
                                       float elasticity) {
  return std::make_unique<PunchDriver>(channel, punch, vibrato, elasticity);
}

std::unique_ptr<TweenDriver> MakeShake(Channel channel, const Vec3& strength, float duration,
                                       int vibrato, float randomness, bool fadeOut) {
  return std::make_unique<ShakeDriver>(channel, strength, duration, vibrato, randomness, fadeOut);
}

template <class T>
std::unique_ptr<TweenDriver> MakeValue(std::function<T()> get, std::function<void(T)> set,
                                       const T& end) {
  return std::make_unique<LerpDriver<T, FunctionAccess<T>>>(
      FunctionAccess<T>{std::move(get), std::move(set)}, end);
}
// The template body is visible only in this source file, so each value type used elsewhere needs
// its own instantiation here or it will not link.
template std::unique_ptr<TweenDriver> MakeValue<float>(std::function<float()>,
                                                       std::function<void(float)>, const float&);
template std::unique_ptr<TweenDriver> MakeValue<Vec2>(std::function<Vec2()>,
                                                      std::function<void(Vec2)>, const Vec2&);
template std::unique_ptr<TweenDriver> MakeValue<Vec3>(std::function<Vec3()>,
                                                      std::function<void(Vec3)>, const Vec3&);
template std::unique_ptr<TweenDriver> MakeValue<Vec4>(std::function<Vec4()>,
                                                      std::function<void(Vec4)>, const Vec4&);

std::unique_ptr<TweenDriver> MakeFromTo(float from, float to, std::function<void(float)> set) {
  return std::make_unique<LerpDriver<float, FixedStartAccess>>(
      FixedStartAccess{from, std::move(set)}, to);
}

// Guards setters that accept only 0 to 1 from eased values outside that range: 1.1 arrives as 1.
// The returned function owns its copy of the setter.
std::function<void(float)> Clamped01(std::function<void(float)> set) {
  return [set = std::move(set)](float v) { set(std::clamp(v, 0.0f, 1.0f)); };
}

}  // namespace bd::tween_detail
