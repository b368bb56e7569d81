// Clip curves: sampling, and reading clips from JSON.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "anim/anim_internal.h"
#include "engine/anim/anim.h"

using nlohmann::json;

namespace bd {
namespace {

// Index i of the key span [times[i], times[i+1]] holding t, and the fraction into it.
// Callers handle t before the first and after the last key.
int FindSpan(const std::vector<float>& times, float t, float& u) {
  // The search finds the first key later than t, so where keys share a time the last of them opens
  // the span. With times 0, 1, 1, 2 and t = 1 it stops at index 3, which gives i = 2 and u = 0.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  int i = static_cast<int>(it - times.begin()) - 1;
  // Keeps both i and i + 1 valid indices. This needs at least two keys, since one key would put
  // the upper bound below the lower; the samplers return early for shorter curves.
  i = std::clamp(i, 0, static_cast<int>(times.size()) - 2);
  const float span = times[i + 1] - times[i];
  // A span of no length would divide by zero, so it counts as finished and u = 1 picks its later
  // key.
  u = span > 0 ? std::clamp((t - times[i]) / span, 0.f, 1.f) : 1.f;
  return i;
}

// Logarithm and exponential of unit quaternions, for the smooth (squad) rotation curves.
Quat QLog(const Quat& q) {
  // For a unit quaternion s is the sine and w the cosine of half the rotation angle, so the result
  // is the axis times that half angle, with w = 0. A quarter turn about z gives z = 0.785.
  const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  // Without a vector part there is no axis, and the division by s below would break down.
  if (s < 1e-7f) return Quat(0, 0, 0, 0);
  const float a = std::atan2(s, q.w) / s;
  return Quat(0, q.x * a, q.y * a, q.z * a);
}

// The inverse of QLog: the vector part's length is the half angle and its direction the axis. The
// w of the input is ignored.
Quat QExp(const Quat& q) {
  const float a = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (a < 1e-7f) return Quat(1, 0, 0, 0);
  const float s = std::sin(a) / a;
  return Quat(std::cos(a), q.x * s, q.y * s, q.z * s);
}

// The squad control point between neighbours, so that rotation speed is continuous at a key.
Quat Intermediate(const Quat& prev, const Quat& cur, const Quat& next) {
  // The conjugate is the inverse only for unit quaternions. Multiplying by it expresses both
  // neighbours relative to cur, which keeps the logarithms small and comparable.
  const Quat inv = glm::conjugate(cur);
  const Quat a = QLog(inv * next), b = QLog(inv * prev);
  // Evenly spaced neighbours on one axis cancel out and leave cur itself. With next 40° ahead and
  // prev 20° behind, the half angles are 20° and -10°, their sum times -0.25 is -2.5°, and the
  // control point lies 5° behind cur.
  const Quat sum(0, -(a.x + b.x) * 0.25f, -(a.y + b.y) * 0.25f, -(a.z + b.z) * 0.25f);
  return glm::normalize(cur * QExp(sum));
}

// The parts of glm::slerp(x, y, u) that do not depend on u.
AnimationCurve::Arc MakeArc(const Quat& x, const Quat& y) {
  AnimationCurve::Arc a;
  a.from = x;
  a.to = y;
  float cosTheta = glm::dot(x, y);
  // q and -q are the same rotation, so flipping one end selects the shorter arc. A dot product of
  // -0.5 becomes 0.5, an angle of 60° instead of 120°.
  if (cosTheta < 0) {
    a.to = -y;
    cosTheta = -cosTheta;
  }
  // Almost equal ends have a sine near 0, which At would divide by; it mixes the components
  // instead, and angle and sinAngle are not needed.
  a.linear = cosTheta > 1 - glm::epsilon<float>();
  if (!a.linear) {
    a.angle = std::acos(cosTheta);
    a.sinAngle = std::sin(a.angle);
  }
  return a;
}

}  // namespace

Quat AnimationCurve::Arc::At(float u) const {
  const Quat &x = from, &z = to;
  if (linear)
    return Quat(glm::mix(x.w, z.w, u), glm::mix(x.x, z.x, u), glm::mix(x.y, z.y, u),
                glm::mix(x.z, z.z, u));
  return (std::sin((1 - u) * angle) * x + std::sin(u * angle) * z) / sinAngle;
}

// Times outside the keys hold the first or last value, and a curve without keys gives zero. A
// smooth curve must have been through FinishCurve, which fills the tangents read here.
Vec3 AnimationCurve::SampleVector(float t) const {
  if (vectors.empty()) return Vec3(0);
  if (vectors.size() == 1 || t <= times.front()) return vectors.front();
  if (t >= times.back()) return vectors.back();
  float u = 0;
  const int i = FindSpan(times, t, u);
  const Vec3 &a = vectors[i], &b = vectors[i + 1];
  switch (interpolation) {
    case Interpolation::kConstant:
      // The earlier key holds through the whole span; only a fraction of 1 counts as having
      // reached the next one.
      return u >= 1 ? b : a;
    case Interpolation::kLinear:
      return a + (b - a) * u;
    case Interpolation::kSmooth: {
      // Cubic Hermite with slopes in units per second.
      const float h = times[i + 1] - times[i];
      // The slopes are per second while u runs from 0 to 1, hence the factor h on both tangents.
      // Halfway through a two-second span, a starting slope of 3 adds 0.125 * 2 * 3 = 0.75.
      const float u2 = u * u, u3 = u2 * u;
      return (2 * u3 - 3 * u2 + 1) * a + (u3 - 2 * u2 + u) * h * tangents[i] +
             (-2 * u3 + 3 * u2) * b + (u3 - u2) * h * tangents[i + 1];
    }
  }
  return a;
}

// Holds its ends as SampleVector does, but an empty curve gives the identity rotation.
Quat AnimationCurve::SampleRotation(float t) const {
  if (quats.empty()) return Quat(1, 0, 0, 0);
  if (quats.size() == 1 || t <= times.front()) return quats.front();
  if (t >= times.back()) return quats.back();
  float u = 0;
  const int i = FindSpan(times, t, u);
  const Quat &a = quats[i], &b = quats[i + 1];
  switch (interpolation) {
    case Interpolation::kConstant:
      return u >= 1 ? b : a;
    case Interpolation::kLinear:
      // The stored arcs save the acos and one sine per sample; a curve without them falls back to
      // glm::slerp. Only the sizes are compared, so after changing keys in place FinishCurve must
      // run again or the old arcs would still be used.
      return outer.size() + 1 == quats.size() ? outer[i].At(u) : glm::slerp(a, b, u);
    case Interpolation::kSmooth: {
      const int n = static_cast<int>(quats.size());
      // Flat ends, like the vector curves: the first and last keys ease in and out.
      Quat sa = a, sb = b;
      // FinishCurve stores one control point per key. Without them the same points are worked out
      // here from up to four keys, and a first or last key stays its own control point.
      if (controls.size() == quats.size()) {
        sa = controls[i];
        sb = controls[i + 1];
      } else {
        if (i > 0) sa = Intermediate(quats[i - 1], a, b);
        if (i + 2 < n) sb = Intermediate(a, b, quats[i + 2]);
      }
      const bool arcs = outer.size() + 1 == quats.size() && inner.size() == outer.size();
      const Quat o = arcs ? outer[i].At(u) : glm::slerp(a, b, u);
      const Quat in = arcs ? inner[i].At(u) : glm::slerp(sa, sb, u);
      // The weight 2u(1 - u) is 0 at both ends, so the curve passes exactly through its keys, and
      // peaks at 0.5 in the middle, where the control points pull hardest.
      return glm::slerp(o, in, 2 * u * (1 - u));
    }
  }
  return a;
}

namespace anim {

// Derives what the samplers read from the keys, so times, values, property and interpolation must
// be set first. Derived lists are cleared or reassigned before they are filled, which lets it run
// again on the same curve.
void FinishCurve(AnimationCurve& c) {
  // Keep rotations on one hemisphere so that each span takes the short way round.
  for (size_t i = 1; i < c.quats.size(); ++i)
    if (glm::dot(c.quats[i - 1], c.quats[i]) < 0) c.quats[i] = -c.quats[i];
  c.controls.clear();
  if (c.interpolation == Interpolation::kSmooth && c.quats.size() > 1) {
    // The end keys are their own control points (flat ends); the inner ones look both ways.
    c.controls = c.quats;
    for (size_t i = 1; i + 1 < c.quats.size(); ++i)
      c.controls[i] = Intermediate(c.quats[i - 1], c.quats[i], c.quats[i + 1]);
  }
  // The arcs come after the hemisphere pass and the control points because they copy both. Each
  // list holds one arc per span, one fewer than the keys, and the samplers test for exactly that
  // size.
  c.outer.clear();
  c.inner.clear();
  if (c.interpolation != Interpolation::kConstant)
    for (size_t i = 0; i + 1 < c.quats.size(); ++i)
      c.outer.push_back(MakeArc(c.quats[i], c.quats[i + 1]));
  if (!c.controls.empty())
    for (size_t i = 0; i + 1 < c.controls.size(); ++i)
      c.inner.push_back(MakeArc(c.controls[i], c.controls[i + 1]));
  // The first and last keys keep this zero slope, so a smooth curve eases in and out.
  c.tangents.assign(c.vectors.size(), Vec3(0));
  if (c.interpolation != Interpolation::kSmooth) return;
  for (size_t i = 1; i + 1 < c.vectors.size(); ++i) {
    // s0 and s1 are the average speeds of the spans before and after the key. Keys at the same
    // time have no speed, and zero stands in for a division by zero.
    const float h0 = c.times[i] - c.times[i - 1], h1 = c.times[i + 1] - c.times[i];
    const Vec3 s0 = h0 > 0 ? (c.vectors[i] - c.vectors[i - 1]) / h0 : Vec3(0);
    const Vec3 s1 = h1 > 0 ? (c.vectors[i + 1] - c.vectors[i]) / h1 : Vec3(0);
    if (c.property != CurveProperty::kBlendShape) {
      // The plain average of both speeds: 2 and 4 units per second give a slope of 3.
      c.tangents[i] = (s0 + s1) * 0.5f;
      continue;
    }
    // A weight must not overshoot: averaged slopes next to a short span (a blink after a long
    // hold) swing the long span far below zero. Flat at a peak or a hold; otherwise the
    // weighted harmonic mean of the two secants, which keeps every span monotone.
    if (s0.x * s1.x <= 0) continue;
    // The test above has ruled out zero slopes, so both divisions are defined. With h0 = 1, h1 =
    // 3, s0 = 1 and s1 = 3 the weights are 7 and 5 and the slope is 12 / (7 + 5/3), about 1.38,
    // where the average would be 2.
    const float w0 = 2 * h1 + h0, w1 = h1 + 2 * h0;
    c.tangents[i].x = (w0 + w1) / (w0 / s0.x + w1 / s1.x);
  }
}

// Makes a misspelt key an error instead of silently ignoring it. It does not demand that any
// allowed key is present; callers check that themselves.
bool CheckKeys(const json& j, LoadContext& ctx, std::initializer_list<const char*> allowed) {
  if (!j.is_object()) {
    ctx.Error("expected an object, got " + fields::TypeName(j));
    return false;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || it.key() == a;
    if (!ok) {
      std::string list;
      for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
      LoadScope s(ctx, it.key());
      ctx.Error("unknown key \"" + it.key() + "\" (known: " + list + ")");
      return false;
    }
  }
  return true;
}

}  // namespace anim

namespace {

// The property is settled before the keys because it decides what form each "v" takes. On failure
// c may be half filled, and ParseClip then drops it.
bool ReadCurve(const json& j, AnimationCurve& c, LoadContext& ctx) {
  if (!anim::CheckKeys(j, ctx, {"path", "property", "shape", "yieldTo", "interpolation", "keys"}))
    return false;
  if (j.contains("path")) {
    LoadScope s(ctx, "path");
    FieldCodec<std::string>::Read(j["path"], c.path, ctx);
  }
  {
    LoadScope s(ctx, "property");
    // json::value throws when the key exists with another type, so that case is caught first. A
    // missing property reads as an empty string and ends in the error below.
    if (j.contains("property") && !j["property"].is_string())
      return (ctx.Error("expected a string"), false);
    const std::string p = j.value("property", std::string());
    if (p == "position")
      c.property = CurveProperty::kPosition;
    else if (p == "rotation")
      c.property = CurveProperty::kRotation;
    else if (p == "scale")
      c.property = CurveProperty::kScale;
    else if (p == "blendShape")
      c.property = CurveProperty::kBlendShape;
    else
      ctx.Error("expected \"position\", \"rotation\", \"scale\" or \"blendShape\"");
  }
  // Both sides must agree: a blend-shape curve has a "shape" and other curves have none.
  if (!ctx.failed() && (c.property == CurveProperty::kBlendShape) != j.contains("shape")) {
    LoadScope s(ctx, "shape");
    ctx.Error(j.contains("shape") ? "only a \"blendShape\" curve names a shape"
                                  : "a \"blendShape\" curve needs the shape's name");
  }
  if (!ctx.failed() && j.contains("shape")) {
    LoadScope s(ctx, "shape");
    FieldCodec<std::string>::Read(j["shape"], c.shape, ctx);
    if (!ctx.failed() && c.shape.empty()) ctx.Error("expected a shape name");
  }
  if (!ctx.failed() && j.contains("yieldTo")) {
    LoadScope s(ctx, "yieldTo");
    if (c.property != CurveProperty::kBlendShape) {
      ctx.Error("only a \"blendShape\" curve yields to other shapes");
    } else {
      FieldCodec<std::vector<std::string>>::Read(j["yieldTo"], c.yieldTo, ctx);
      for (const std::string& y : c.yieldTo)
        if (!ctx.failed() && (y.empty() || y == c.shape))
          ctx.Error("expected the names of other shapes");
    }
  }
  if (j.contains("interpolation")) {
    LoadScope s(ctx, "interpolation");
    // A value that is not a string becomes an empty one and falls through to the error. Without
    // the key the curve keeps its default interpolation.
    const std::string p =
        j["interpolation"].is_string() ? j["interpolation"].get<std::string>() : std::string();
    if (p == "linear")
      c.interpolation = Interpolation::kLinear;
    else if (p == "smooth")
      c.interpolation = Interpolation::kSmooth;
    else if (p == "constant")
      c.interpolation = Interpolation::kConstant;
    else
      ctx.Error("expected \"linear\", \"smooth\" or \"constant\"");
  }
  if (ctx.failed()) return false;
  LoadScope ks(ctx, "keys");
  // Indexing a const json with an absent key is undefined, hence the contains test. The
  // conditional makes a temporary that the reference keeps alive, and a missing list becomes null,
  // which fails the array test.
  const json& keys = j.contains("keys") ? j["keys"] : json();
  if (!keys.is_array() || keys.empty()) {
    ctx.Error("expected a non-empty array of keys {\"t\": seconds, \"v\": value}");
    return false;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    LoadScope s(ctx, std::to_string(i));
    const json& k = keys[i];
    if (!anim::CheckKeys(k, ctx, {"t", "v"})) return false;
    float t = 0;
    {
      LoadScope ts(ctx, "t");
      if (!fields::ReadFloat(k.contains("t") ? k["t"] : json(), t, ctx)) return false;
      // FindSpan searches by bisection and needs sorted times. Equal times are allowed and make
      // the value jump.
      if (!c.times.empty() && t < c.times.back()) {
        ctx.Error("key times must not decrease");
        return false;
      }
    }
    c.times.push_back(t);
    LoadScope vs(ctx, "v");
    const json& v = k.contains("v") ? k["v"] : json();
    if (c.property == CurveProperty::kRotation) {
      float f[4] = {0, 0, 0, 1};
      if (v.is_array() && v.size() == 4) {
        if (!fields::ReadFloats(v, f, 4, ctx)) return false;
        Quat q(f[3], f[0], f[1], f[2]);  // authored as [x, y, z, w]
        // A quaternion of no length cannot be normalized. Other lengths are accepted and scaled to
        // 1, so [0, 0, 1, 1] is a quarter turn about z.
        if (glm::length(q) < 1e-6f) {
          ctx.Error("a quaternion key must not be zero");
          return false;
        }
        c.quats.push_back(glm::normalize(q));
      } else {
        if (!v.is_array() || v.size() != 3) {
          ctx.Error("expected Euler degrees [x, y, z] or a quaternion [x, y, z, w]");
          return false;
        }
        if (!fields::ReadFloats(v, f, 3, ctx)) return false;
        c.quats.push_back(math::Euler(Vec3(f[0], f[1], f[2])));
      }
    } else {
      Vec3 x(0);
      if (c.property == CurveProperty::kBlendShape) {
        if (!fields::ReadFloat(v, x.x, ctx)) return false;  // a weight, in x
        if (x.x < 0 || x.x > 100) {
          ctx.Error("a blend-shape weight runs from 0 to 100");
          return false;
        }
      } else if (c.property == CurveProperty::kScale && v.is_number()) {
        // A single number scales all three axes alike: 2 means (2, 2, 2).
        x = Vec3(v.get<float>());
      } else if (!fields::ReadFloats(v, &x.x, 3, ctx)) {
        return false;
      }
      c.vectors.push_back(x);
    }
  }
  anim::FinishCurve(c);
  return true;
}

// The event's time is not compared with the clip here, because the duration is known only after
// all curves and events are read.
bool ReadEvent(const json& j, AnimationEvent& e, LoadContext& ctx) {
  if (!anim::CheckKeys(j, ctx, {"time", "function", "int", "float", "string"})) return false;
  {
    LoadScope s(ctx, "time");
    if (!fields::ReadFloat(j.contains("time") ? j["time"] : json(), e.time, ctx)) return false;
  }
  {
    LoadScope s(ctx, "function");
    FieldCodec<std::string>::Read(j.contains("function") ? j["function"] : json(), e.function, ctx);
  }
  if (j.contains("int")) {
    LoadScope s(ctx, "int");
    FieldCodec<int>::Read(j["int"], e.intParameter, ctx);
  }
  if (j.contains("float")) {
    LoadScope s(ctx, "float");
    fields::ReadFloat(j["float"], e.floatParameter, ctx);
  }
  if (j.contains("string")) {
    LoadScope s(ctx, "string");
    FieldCodec<std::string>::Read(j["string"], e.stringParameter, ctx);
  }
  return !ctx.failed();
}

}  // namespace

// Builds the clip without storing it; Clip does the caching. On failure the result is null and
// error holds the message.
std::shared_ptr<AnimationClip> AnimationAssets::ParseClip(const json& j, std::string name,
                                                          const std::string& file,
                                                          std::string& error) {
  LoadContext ctx(file);
  auto clip = std::make_shared<AnimationClip>();
  clip->name = std::move(name);
  float lastTime = 0;
  if (anim::CheckKeys(j, ctx, {"duration", "loop", "curves", "events"})) {
    if (j.contains("loop")) {
      LoadScope s(ctx, "loop");
      FieldCodec<bool>::Read(j["loop"], clip->loop, ctx);
    }
    if (j.contains("curves") && !ctx.failed()) {
      LoadScope s(ctx, "curves");
      if (!j["curves"].is_array()) ctx.Error("expected an array of curves");
      for (size_t i = 0; !ctx.failed() && i < j["curves"].size(); ++i) {
        LoadScope cs(ctx, std::to_string(i));
        AnimationCurve c;
        if (ReadCurve(j["curves"][i], c, ctx)) {
          // ReadCurve accepts only curves with at least one key, so back() exists. It must be read
          // before c is moved away.
          lastTime = std::max(lastTime, c.times.back());
          clip->curves.push_back(std::move(c));
        }
      }
    }
    if (j.contains("events") && !ctx.failed()) {
      LoadScope s(ctx, "events");
      if (!j["events"].is_array()) ctx.Error("expected an array of events");
      for (size_t i = 0; !ctx.failed() && i < j["events"].size(); ++i) {
        LoadScope es(ctx, std::to_string(i));
        AnimationEvent e;
        if (ReadEvent(j["events"][i], e, ctx)) {
          lastTime = std::max(lastTime, e.time);
          clip->events.push_back(std::move(e));
        }
      }
    }
    // Without a "duration" the clip ends at its last key or event: curves up to 1.5 and an event
    // at 2 give 2. A given value replaces that, even a shorter one.
    clip->duration = lastTime;
    if (j.contains("duration") && !ctx.failed()) {
      LoadScope s(ctx, "duration");
      fields::ReadFloat(j["duration"], clip->duration, ctx);
    }
    // Written as a negation so that a NaN is rejected too.
    if (!ctx.failed() && !(clip->duration > 0)) {
      LoadScope s(ctx, "duration");
      ctx.Error("a clip needs a duration above 0 (give \"duration\" or keys after 0)");
    }
  }
  if (!ctx.failed()) {
    LoadScope s(ctx, "events");
    // Has to wait for the final duration. With a duration of 1, curve keys at 2 are accepted but
    // an event at 2 is an error.
    for (const AnimationEvent& e : clip->events)
      if (e.time < 0 || e.time > clip->duration)
        ctx.Error("event \"" + e.function + "\" lies outside 0 … duration");
  }
  if (ctx.failed()) {
    error = ctx.error();
    return nullptr;
  }
  // Orders events by time, and the stable sort keeps those at the same time in the order they were
  // written.
  std::stable_sort(
      clip->events.begin(), clip->events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  return clip;
}

}  // namespace bd
