// The spline path (centripetal Catmull-Rom through control points, measured by arc length) and
// the follower that rides it.
#include <algorithm>
#include <cmath>

#include "anim/anim_internal.h"
#include "engine/anim/anim.h"
#include "engine/platform/platform.h"
#include "engine/scene/object.h"

namespace bd {

namespace {

// Sets the fineness of the arc length table. An open path of 3 points has 2 segments, so it gets 2
// * 32 + 1 = 65 samples.
constexpr int kSamplesPerSegment = 32;

// The knots of the centripetal Catmull-Rom segment p1 -> p2 (t0 is 0). Centripetal knots never
// form cusps or loops inside a segment, even for uneven spacing.
struct Knots {
  float t0 = 0, t1 = 0, t2 = 0, t3 = 0;
};
// Each knot step is the square root of the distance between two points, so points 4 units apart
// get a step of 2. The floor of 1e-4 keeps the steps above zero for coincident points, because
// CatmullRom divides by their differences.
Knots KnotsOf(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  auto knot = [](const Vec3& a, const Vec3& b) {
    return std::max(std::sqrt(glm::length(b - a)), 1e-4f);
  };
  Knots k;
  k.t1 = k.t0 + knot(p0, p1);
  k.t2 = k.t1 + knot(p1, p2);
  k.t3 = k.t2 + knot(p2, p3);
  return k;
}

// A point of the segment p1 -> p2 (Barry and Goldman's form), u in 0 ... 1.
Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Knots& k,
                float u) {
  const float t0 = k.t0, t1 = k.t1, t2 = k.t2, t3 = k.t3;
  // Maps u onto the knot span of the middle segment. At u = 0, t equals t1 and the blends below
  // collapse to p1; at u = 1 they collapse to p2, so neighbouring segments meet exactly at the
  // control points.
  const float t = t1 + (t2 - t1) * u;
  const Vec3 a1 = ((t1 - t) * p0 + (t - t0) * p1) / (t1 - t0);
  const Vec3 a2 = ((t2 - t) * p1 + (t - t1) * p2) / (t2 - t1);
  const Vec3 a3 = ((t3 - t) * p2 + (t - t2) * p3) / (t3 - t2);
  const Vec3 b1 = ((t2 - t) * a1 + (t - t0) * a2) / (t2 - t0);
  const Vec3 b2 = ((t3 - t) * a2 + (t - t1) * a3) / (t3 - t1);
  return ((t2 - t) * b1 + (t - t1) * b2) / (t2 - t1);
}

}  // namespace

// Everything derived from the control points, built in one go by EnsureTable and then only read.
// sampleDistance and sampleParam run in parallel, and sampleDistance never decreases, which the
// binary search in AtDistance relies on.
struct SplinePath::Table {
  std::vector<Vec3> world;  // control points in world space
  int segments = 0;
  std::vector<float> pointDistance;   // arc length at each control point
  std::vector<float> sampleDistance;  // arc length at each sample
  std::vector<float> sampleParam;     // segment index + u at each sample
  float length = 0;
  bool closed = false;
  size_t sourceCount = 0;

  // Each segment's four points and knots, worked out once: followers evaluate the curve dozens
  // of times a frame.
  struct Segment {
    Vec3 p[4];
    Knots knots;
  };
  std::vector<Segment> segs;

  // Needs world, closed and segments to be set first. With fewer than two points segments is 0, so
  // the lambda below, which would index missing neighbours, is never called.
  void BuildSegments() {
    const int n = static_cast<int>(world.size());
    auto p = [&](int i) {
      // The double modulo also brings negative indices into range: with 4 points, i = -1 gives (-1
      // + 4) % 4 = 3, the last point.
      if (closed) return world[((i % n) + n) % n];
      if (i < 0) return 2.f * world[0] - world[1];  // reflected, so the ends start straight
      if (i >= n) return 2.f * world[n - 1] - world[n - 2];
      return world[i];
    };
    segs.resize(size_t(segments));
    for (int s = 0; s < segments; ++s) {
      Segment& g = segs[size_t(s)];
      for (int k = 0; k < 4; ++k) g.p[k] = p(s - 1 + k);
      g.knots = KnotsOf(g.p[0], g.p[1], g.p[2], g.p[3]);
    }
  }

  Vec3 At(int seg, float u) const {
    const Segment& g = segs[size_t(seg)];
    return CatmullRom(g.p[0], g.p[1], g.p[2], g.p[3], g.knots, u);
  }

  // Expects a distance already wrapped for closed paths, since it clamps to 0 ... length. A path
  // with no segments or no length answers with its first point.
  Vec3 AtDistance(float d) const {
    if (world.empty()) return Vec3(0);
    if (segments == 0 || length <= 0) return world.front();
    d = std::clamp(d, 0.f, length);
    auto it = std::upper_bound(sampleDistance.begin(), sampleDistance.end(), d);
    // upper_bound finds the first sample beyond d. The clamp keeps both i - 1 and i valid, also at
    // d = length, where the search returns the end.
    size_t i = std::clamp<size_t>(it - sampleDistance.begin(), 1, sampleDistance.size() - 1);
    const float d0 = sampleDistance[i - 1], d1 = sampleDistance[i];
    // Between two samples, find the parameter whose chord from the first sample is the
    // distance left (the table measures the curve by those chords), by bisection.
    const float p0 = sampleParam[i - 1], p1 = sampleParam[i];
    // A segment's last sample is stored as the start of the next, so the segment comes from the
    // earlier sample. For p0 = 1.96875 and p1 = 2 this gives segment 1 with u from 0.96875 to 1,
    // not segment 2.
    const int seg = std::min(static_cast<int>(p0 + 1e-4f), segments - 1);
    const float u0 = p0 - seg, u1 = p1 - seg;
    const Vec3 start = At(seg, u0);
    const float want = d - d0;
    if (d1 <= d0 || want <= 0) return start;
    float lo = u0, hi = u1;
    // Sixteen halvings of a 1/32 step narrow u to about 5e-7.
    for (int k = 0; k < 16; ++k) {
      const float mid = 0.5f * (lo + hi);
      if (glm::length(At(seg, mid) - start) < want)
        lo = mid;
      else
        hi = mid;
    }
    return At(seg, 0.5f * (lo + hi));
  }
};

void SplinePath::SetPoints(std::vector<Vec3> p) {
  points = std::move(p);
  Rebuild();
}

void SplinePath::SetPoint(int index, const Vec3& p) {
  if (index < 0 || index >= pointCount()) return;
  points[index] = p;
  Rebuild();
}

// Only drops the table; the next query builds it again. Code that changes coordinates in points
// directly must call this, because EnsureTable compares the number of points and not their values.
void SplinePath::Rebuild() {
  table_.reset();
}

// Runs at the start of the queries, so edits cost nothing until someone asks. The table holds
// world positions, so a new worldVersion of the transform also makes it stale.
void SplinePath::EnsureTable() const {
  const uint32_t version = object() ? transform().worldVersion() : 0;
  if (table_ && tableVersion_ == version && table_->sourceCount == points.size() &&
      table_->closed == closed)
    return;
  auto t = std::make_shared<Table>();
  // A loop needs at least three points; with fewer the path is treated as open.
  t->closed = closed && points.size() >= 3;
  t->sourceCount = points.size();
  for (const Vec3& p : points) t->world.push_back(object() ? transform().TransformPoint(p) : p);
  const int n = static_cast<int>(t->world.size());
  // A closed path has one more segment, from the last point back to the first: 4 points give 4
  // segments closed and 3 open.
  t->segments = n < 2 ? 0 : (t->closed ? n : n - 1);
  t->BuildSegments();
  t->pointDistance.assign(n, 0.f);
  float total = 0;
  Vec3 last = n ? t->world[0] : Vec3(0);
  t->sampleDistance.push_back(0);
  t->sampleParam.push_back(0);
  for (int s = 0; s < t->segments; ++s) {
    // Recorded before the segment is sampled, so it is the distance at the segment's start. An
    // open path's last point starts no segment and is filled in after the loop.
    t->pointDistance[s] = total;
    for (int k = 1; k <= kSamplesPerSegment; ++k) {
      const float u = static_cast<float>(k) / kSamplesPerSegment;
      const Vec3 p = t->At(s, u);
      total += glm::length(p - last);
      last = p;
      t->sampleDistance.push_back(total);
      t->sampleParam.push_back(s + u);
    }
  }
  if (!t->closed && n >= 2) t->pointDistance[n - 1] = total;
  t->length = total;
  table_ = std::move(t);
  tableVersion_ = version;
}

float SplinePath::length() const {
  EnsureTable();
  return table_->length;
}

Vec3 SplinePath::EvaluateAtDistance(float d) const {
  EnsureTable();
  if (table_->world.empty()) return object() ? transform().position() : Vec3(0);
  // Wraps in both directions: on a loop of length 10, d = -2 becomes -2 + 10 = 8, and d = 12
  // becomes 2.
  if (table_->closed && table_->length > 0) d = d - std::floor(d / table_->length) * table_->length;
  return table_->AtDistance(d);
}

Vec3 SplinePath::TangentAtDistance(float d) const {
  EnsureTable();
  const float len = table_->length;
  if (len <= 0) return object() ? transform().forward() : math::kForward;
  // The direction is the difference of two points a small step either side of d. The step is a
  // thousandth of the length, at most 0.01. At the ends of an open path the clamps make it
  // one-sided, while a closed path is left to wrap.
  const float h = std::min(len * 1e-3f, 0.01f);
  float a = d - h, b = d + h;
  if (!table_->closed) {
    a = std::clamp(a, 0.f, len);
    b = std::clamp(b, 0.f, len);
  }
  const Vec3 t = EvaluateAtDistance(b) - EvaluateAtDistance(a);
  const float l = glm::length(t);
  return l > 0 ? t / l : math::kForward;
}

Vec3 SplinePath::Evaluate(float percent) const {
  return EvaluateAtDistance(percent * length());
}
Vec3 SplinePath::Tangent(float percent) const {
  return TangentAtDistance(percent * length());
}

float SplinePath::PointDistance(int index) const {
  EnsureTable();
  if (index < 0 || index >= static_cast<int>(table_->pointDistance.size())) return 0;
  return table_->pointDistance[index];
}

float SplinePath::PointPercent(int index) const {
  const float len = length();
  return len > 0 ? PointDistance(index) / len : 0.f;
}

// Tests the table's samples only, so the answer is the nearest sample as a fraction of the length,
// not the exact nearest point. On a tie the earlier sample wins.
float SplinePath::Project(const Vec3& world) const {
  EnsureTable();
  const float len = table_->length;
  if (len <= 0) return 0;
  float best = 0, bestD = 1e30f;
  const int n = static_cast<int>(table_->sampleDistance.size());
  for (int i = 0; i < n; ++i) {
    const float d = table_->sampleDistance[i];
    const float e = glm::length(table_->AtDistance(d) - world);
    if (e < bestD) bestD = e, best = d;
  }
  return best / len;
}

// --- follower --------------------------------------------------------------------------------

SplineFollower::SplineFollower(const SplineFollower& o)
    : Component(o),
      spline(o.spline),
      speed(o.speed),
      wrap(o.wrap),
      orient(o.orient),
      startPercent(o.startPercent),
      follow(o.follow) {}

float SplineFollower::percent() const {
  const SplinePath* sp = spline.get();
  const float len = sp ? sp->length() : 0.f;
  return len > 0 ? distance_ / len : 0.f;
}

void SplineFollower::SetDistance(float d) {
  const SplinePath* sp = spline.get();
  const float len = sp ? sp->length() : 0.f;
  // A loop wraps and the other modes clamp: with length 10, d = 12 lands on 2 in a loop and on 10
  // otherwise.
  if (wrap == SplineWrap::kLoop && len > 0) d = d - std::floor(d / len) * len;
  distance_ = std::clamp(d, 0.f, std::max(len, 0.f));
  placed_ = true;
  fresh_ = true;
  // Tells a running Advance that a receiver moved the follower, so it must not overwrite the new
  // position.
  jumped_ = true;
  Place();
}

void SplineFollower::SetPercent(float p) {
  const SplinePath* sp = spline.get();
  const float len = sp ? sp->length() : 0.f;
  // A loop keeps its percent unclamped because SetDistance wraps it: 1.25 on a length of 10
  // becomes 12.5 and then 2.5.
  if (wrap != SplineWrap::kLoop) p = std::clamp(p, 0.f, 1.f);
  SetDistance(p * len);
}

void SplineFollower::Place() {
  const SplinePath* sp = spline.get();
  if (!sp || !object()) return;
  transform().SetPosition(sp->EvaluateAtDistance(distance_));
  if (orient) {
    Vec3 t = sp->TangentAtDistance(distance_);
    if (glm::length(t) > 0) transform().SetRotation(math::LookRotation(t, math::kUp));
  }
}

void SplineFollower::Start() {
  // A position set before Start is kept; startPercent is only the fallback.
  if (!placed_) SetPercent(startPercent);
}

void SplineFollower::OnEnable() {
  if (AnimationSystem* s = engine() ? engine()->Get<AnimationSystem>() : nullptr)
    s->Enlist(this);
  else
    Log("SplineFollower on \"" + object()->Path() + "\": call InstallAnimation(engine) first");
}

void SplineFollower::OnDisable() {
  if (AnimationSystem* s = engine() ? engine()->Get<AnimationSystem>() : nullptr) s->Delist(this);
}

void SplineFollower::Advance(float dt) {
  SplinePath* sp = spline.get();
  if (!follow || !sp) return;
  if (!placed_) SetPercent(startPercent);
  const float len = sp->length();
  const double delta = static_cast<double>(speed) * dt;
  if (len <= 0 || delta == 0) {
    // Placed even without movement, because the path itself may have moved.
    Place();
    return;
  }
  const bool loop = wrap == SplineWrap::kLoop;
  const double from = distance_;
  double to = from + delta;
  // Without a loop the travel ends at either end of the path, and later steps in that direction
  // take the branch below.
  if (!loop) to = std::clamp(to, 0.0, static_cast<double>(len));
  if (to == from) {
    Place();
    return;
  }
  std::vector<float> marks;
  for (int i = 0; i < sp->pointCount(); ++i) marks.push_back(sp->PointDistance(i));
  // Open loops end on their last point and start again on the first, so both are passed.
  const float period = loop ? len : 0.f;
  auto wrapped = [&](double d) {
    // In a loop, to may lie past the end: from 9.5 with a step of 1 on length 10 gives 10.5, which
    // is stored as 0.5.
    return static_cast<float>(loop ? d - std::floor(d / len) * len : d);
  };
  // A receiver may destroy this follower. The weak reference and the local stopped flag can still
  // be read afterwards, while the members cannot.
  Ref<SplineFollower> self(this);
  bool stopped = false;
  // Must come after the SetPercent above, which sets the flag too; from here on only a receiver
  // can raise it.
  jumped_ = false;
  anim::CrossMarks(marks, period, from, to, fresh_, [&](int index, double pos) {
    // The follower is moved onto the point before the event, so a receiver sees it there and a
    // stop leaves it there.
    distance_ = wrapped(pos);
    fresh_ = false;
    Place();
    SplinePointEvent e;
    e.index = index;
    e.percent = sp->PointPercent(index);
    e.follower = this;
    onControlPoint(e);
    if (!self) {
      stopped = true;
      return false;
    }
    // A receiver that stops the follower keeps it on this point; one that moved it wins.
    if (jumped_ || speed == 0) {
      stopped = true;
      return false;
    }
    return true;
  });
  if (!self || stopped) return;
  distance_ = wrapped(to);
  fresh_ = false;
  Place();
}

}  // namespace bd
