// The Animator: parameters, per-layer state machines, pose blending, IK and key events.
//
// Per frame (Advance): every layer advances its state times and collects the key events they
// pass, then takes at most one transition; the pose is rebuilt from the rest pose up through the
// layers; the bones are written; IK receivers set goals and the goals are solved; last, the
// collected events are delivered, so a receiver that plays another state or destroys the object
// does so after this animator's frame is complete.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "anim/anim_internal.h"
#include "engine/anim/anim.h"
#include "engine/platform/platform.h"
#include "engine/scene/object.h"

namespace bd {

namespace {

// Playback position of one state in a layer. CollectEvents and TransitionReady look for marks
// between `prev` and `time`, so code that jumps to a new position sets the two equal, as
// StartTransition and Play do; otherwise the jump would count as played time and fire what lies
// between.
struct Slot {
  int state = -1;
  double time = 0;    // normalised, unbounded: the integer part counts passes
  double prev = 0;    // time before this frame's advance
  bool fresh = true;  // its start has not been played yet: events at `time` still fire
};

// While `inTransition`, `next` is blended over `cur`, or over the frozen pose, by `elapsed /
// duration`. `frozen` is true only during a transition. The frozen arrays are indexed by channel
// and can be shorter than the channel list when channels were added after the snapshot, so readers
// check the size.
struct LayerRt {
  Slot cur, next;
  bool inTransition = false;
  bool frozen = false;  // the transition starts from a still pose, not from `cur`
  float elapsed = 0, duration = 0;
  float weight = 1;
  // Non-zero where the layer's own states animated the channel when the snapshot was taken. A zero
  // lets the layers below show through instead of a stale copy of the rest pose.
  std::vector<uint8_t> frozenHas;
  std::vector<Vec3> frozenV;
  std::vector<Quat> frozenQ;
};

// One animated property of one bone. Its index in Runtime::channels is also the index into the
// pose arrays, the layer masks and the values of the binding maps, so channels are appended and
// not reordered.
struct Channel {
  Ref<Transform> bone;
  CurveProperty property;
  std::string shape;  // kBlendShape: its name; the weight travels in restV.x and v[c].x
  int shapeIndex = -1;
  // These are shape indices of the mesh, not channel indices: the shapes yielded to need not be
  // animated by this animator.
  std::vector<int> yields;  // kBlendShape: shapes of the same mesh this one yields to
  Vec3 restV{0};
  Quat restQ{1, 0, 0, 0};
  std::string path;
};

// The blend-shape channels of one mesh, written together.
struct ShapeGroup {
  Ref<Transform> bone;
  std::vector<int> channels;
};

// `resolved` records that the bone lookup has run, whether or not it succeeded. `bound` stays set
// after the weights fall to zero, which keeps Advance rebuilding the pose, so a controller-less
// chain returns to rest instead of staying where the last solve left it.
struct Goal {
  Vec3 position{0};
  Quat rotation{1, 0, 0, 0};
  float positionWeight = 0, rotationWeight = 0;
  Ref<Transform> bones[3];
  bool resolved = false, bound = false;
};

// Unclamped, so callers keep t within 0 … 1.
Vec3 Mix(const Vec3& a, const Vec3& b, float t) {
  return a + (b - a) * t;
}
Quat Mix(const Quat& a, const Quat& b, float t) {
  return glm::slerp(a, b, t);
}

// Normalised time to clip seconds. Using floor rather than truncation makes looping work backwards
// too: with a 4 s clip, 2.25 gives 1 s and -0.25 gives 3 s. A clip that does not loop holds its
// first or last instant outside 0 … 1.
double ClipTime(double normalized, const AnimationClip& clip) {
  if (clip.loop) return (normalized - std::floor(normalized)) * clip.duration;
  return std::clamp(normalized, 0.0, 1.0) * clip.duration;
}

}  // namespace

// One instance shared by all animators in the process. BindClip and WritePose test it before use
// and treat an unset one as having no shapes to drive.
BlendShapeAccess& AnimatedBlendShapes() {
  static BlendShapeAccess access;
  return access;
}

// Filled in two stages. EnsureInit sets `ctl`, `params` and `layers`, enough for parameters and
// state requests; EnsureBound then fills the masks, bindings and shape groups and extends
// `channels`, which sampling needs. Changing the controller clears `bound`, so the second stage
// runs again.
struct Animator::Runtime {
  ControllerAsset ctl;
  std::vector<float> params;
  std::vector<LayerRt> layers;
  bool bound = false;
  std::vector<Channel> channels;
  // Each inner vector must stay as long as `channels`, because BuildPose indexes it without a
  // check. EnsureBound rebuilds them and ChannelFor appends an entry per layer whenever it adds a
  // channel.
  std::vector<std::vector<uint8_t>> inMask;                             // [layer][channel]
  // Entry i of a map belongs to curve i of that clip. The keys are plain pointers, so the table is
  // cleared at each binding rather than carried over to another controller.
  std::unordered_map<const AnimationClip*, std::vector<int>> bindings;  // curve → channel or -1
  Goal goals[4];
  // Copies of the events passed during the layer updates, held back until Deliver runs at the end
  // of Advance.
  std::vector<AnimationEvent> pending;
  std::unordered_set<std::string> warned;
  AnimationSystem* system = nullptr;
  // Scratch poses, reused every frame.
  std::vector<Vec3> v, lv, tv, bv;
  std::vector<Quat> q, lq, tq, bq;
  std::vector<uint8_t> has;
  std::vector<ShapeGroup> shapeGroups;
  std::vector<int> shapeIndices;  // scratch for one group's write
  std::vector<float> shapeWeights;
  std::vector<float> marks;  // key event times of the clip being crossed
  // The object's components when last looked at, and those among them that take IK callbacks,
  // so the search runs again only when the components change.
  std::vector<Ref<Component>> seen;
  std::vector<Ref<Component>> ikReceivers;
};

namespace {

using Rt = Animator::Runtime;

std::string Who(const Animator& a) {
  return a.object() ? "Animator on \"" + a.object()->Path() + "\"" : "Animator";
}

// The set remembers message texts per animator, so a problem met again every frame is logged once,
// while a different name in the text still gets its own line.
void WarnOnce(const Animator& a, Rt& rt, const std::string& msg) {
  if (rt.warned.insert(msg).second) Log(Who(a) + ": " + msg);
}

// Blend weights of a 1D tree: the one or two children around the parameter value.
void BlendPair(const AnimatorState& st, float p, int& a, int& b, float& u) {
  // `a` and `b` are child indices and `u` is the share of `b`. With thresholds 0, 2 and 6 and p =
  // 3, the loop stops at i = 1 and gives a = 1, b = 2, u = (3 - 2) / (6 - 2) = 0.25. At or beyond
  // either end both indices name the end child and u is 0.
  const int n = static_cast<int>(st.blend.size());
  a = b = 0;
  u = 0;
  if (n == 0) return;
  if (p <= st.blend.front().threshold) return;
  if (p >= st.blend.back().threshold) {
    a = b = n - 1;
    return;
  }
  for (int i = 0; i + 1 < n; ++i)
    if (p < st.blend[i + 1].threshold) {
      // Reaching here means p is below the upper threshold and not below the lower one, so the
      // divisor is positive even when other children share a threshold.
      a = i, b = i + 1;
      u = (p - st.blend[i].threshold) / (st.blend[i + 1].threshold - st.blend[i].threshold);
      return;
    }
}

float BlendValue(const Rt& rt, const AnimatorState& st) {
  return st.blendParameter >= 0 ? rt.params[st.blendParameter] : 0.f;
}

float StateLength(const Rt& rt, const AnimatorState& st) {
  if (st.clip) return st.clip->duration;
  if (st.blend.empty()) return 0;
  int a, b;
  float u;
  BlendPair(st, BlendValue(rt, st), a, b, u);
  return st.blend[a].clip->duration * (1 - u) + st.blend[b].clip->duration * u;
}

// The clip whose key events a state fires: its own, or the heaviest child of its blend.
const AnimationClip* EventClip(const Rt& rt, const AnimatorState& st) {
  if (st.clip) return st.clip.get();
  if (st.blend.empty()) return nullptr;
  int a, b;
  float u;
  BlendPair(st, BlendValue(rt, st), a, b, u);
  // At exactly 0.5 the lower child wins. Taking events from a single clip keeps two blended walk
  // cycles, for example, from both reporting the same step.
  return st.blend[u > 0.5f ? b : a].clip.get();
}

// The parameter scales the state's own speed rather than replacing it; a negative product runs the
// state backwards.
float StateSpeed(const Rt& rt, const AnimatorState& st) {
  return st.speed * (st.speedParameter >= 0 ? rt.params[st.speedParameter] : 1.f);
}

// A mask entry covers the named path and everything below it. The test for '/' keeps the match on
// whole names: "Arm" covers "Arm/Hand" but not "Arm2". No entries at all means no restriction.
bool MaskCovers(const std::vector<std::string>& mask, const std::string& path) {
  if (mask.empty()) return true;
  for (const std::string& m : mask)
    if (m.empty() || path == m ||
        (path.size() > m.size() && path.compare(0, m.size(), m) == 0 && path[m.size()] == '/'))
      return true;
  return false;
}

}  // namespace

// --- set-up ----------------------------------------------------------------------------------

Animator::Animator() : rt_(std::make_unique<Runtime>()) {}

// The copy gets the settings but an empty runtime, so it starts with default parameters, in its
// layers' default states, and binds to its own bones rather than to those of the source.
Animator::Animator(const Animator& o)
    : Component(o),
      controller(o.controller),
      speed(o.speed),
      leftHandChain(o.leftHandChain),
      rightHandChain(o.rightHandChain),
      leftFootChain(o.leftFootChain),
      rightFootChain(o.rightFootChain),
      rt_(std::make_unique<Runtime>()) {}

Animator::~Animator() = default;

int Animator::StringToHash(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  // Reading the bytes as unsigned gives non-ASCII names the same hash whether or not plain char is
  // signed. The product wraps at 32 bits, and the result may be negative.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return static_cast<int>(h);
}

namespace {

// Parameters and layers for the current controller; bones are bound later, on first use.
bool EnsureInit(Animator& a, Rt& rt) {
  // Doubles as the check for a changed controller: assigning another one restarts parameters and
  // layers at the next use. Most entry points come through here, so they work before Awake.
  if (rt.ctl == a.controller) return rt.ctl != nullptr;
  rt.ctl = a.controller;
  rt.layers.clear();
  rt.params.clear();
  rt.bound = false;
  if (!rt.ctl) return false;
  // Parameters keep the order of the asset, because conditions, blends and speeds refer to them by
  // index.
  for (const AnimatorParameter& p : rt.ctl->parameters) rt.params.push_back(p.defaultValue);
  rt.layers.resize(rt.ctl->layers.size());
  for (size_t i = 0; i < rt.layers.size(); ++i) {
    rt.layers[i].weight = rt.ctl->layers[i].weight;
    rt.layers[i].cur.state = rt.ctl->layers[i].defaultState;
  }
  return true;
}

// Finds or creates the channel, so clips that animate the same property of a bone share one pose
// slot. The rest value is read at creation alone; a later call returns the existing channel and
// leaves its rest value, path and shape index as they were.
int ChannelFor(Rt& rt, Transform* bone, CurveProperty prop, const std::string& path,
               const std::string& shape = {}, int shapeIndex = -1, float restWeight = 0) {
  for (size_t i = 0; i < rt.channels.size(); ++i)
    if (rt.channels[i].bone.get() == bone && rt.channels[i].property == prop &&
        rt.channels[i].shape == shape)
      return static_cast<int>(i);
  Channel c;
  c.bone = Ref<Transform>(bone);
  c.property = prop;
  c.path = path;
  c.shape = shape;
  c.shapeIndex = shapeIndex;
  c.restV = prop == CurveProperty::kBlendShape ? Vec3(restWeight, 0, 0)
            : prop == CurveProperty::kScale    ? bone->localScale()
                                               : bone->localPosition();
  c.restQ = bone->localRotation();
  rt.channels.push_back(std::move(c));
  // Keeps the masks as long as the channel list. While EnsureBound runs, the mask rows already
  // exist, so channels made by BindClip pick up their entries here.
  for (size_t l = 0; l < rt.inMask.size(); ++l)
    rt.inMask[l].push_back(MaskCovers(rt.ctl->layers[l].mask, path));
  return static_cast<int>(rt.channels.size()) - 1;
}

void BindClip(Animator& a, Rt& rt, const AnimationClip* clip) {
  // A clip used by several states or blend children is bound once.
  if (!clip || rt.bindings.count(clip)) return;
  std::vector<int>& map = rt.bindings[clip];
  for (const AnimationCurve& c : clip->curves) {
    Transform* bone = c.path.empty() ? &a.transform() : a.transform().Find(c.path);
    if (!bone) {
      WarnOnce(a, rt,
               "clip \"" + clip->name + "\" animates \"" + c.path +
                   "\", which is not below this object");
      // The placeholder keeps later entries lined up with their curves; SampleClip skips negative
      // ones.
      map.push_back(-1);
      continue;
    }
    if (c.property == CurveProperty::kBlendShape) {
      const BlendShapeAccess& access = AnimatedBlendShapes();
      Object& mesh = *bone->object();
      const int index = access ? access.find(mesh, c.shape) : -1;
      if (index < 0) {
        WarnOnce(a, rt,
                 "clip \"" + clip->name + "\" keys the blend shape \"" + c.shape + "\" of \"" +
                     c.path + "\", which has no such shape");
        map.push_back(-1);
        continue;
      }
      const int ch =
          ChannelFor(rt, bone, c.property, c.path, c.shape, index, access.get(mesh, index));
      for (const std::string& y : c.yieldTo) {
        const int yi = access.find(mesh, y);
        // Yields gather across clips: if two clips key the same shape with different lists, the
        // channel gives way to the shapes of both. The duplicate check also covers a rebind, where
        // the channel still holds its earlier list.
        std::vector<int>& yields = rt.channels[ch].yields;
        if (yi < 0)
          WarnOnce(a, rt,
                   "clip \"" + clip->name + "\" yields to the blend shape \"" + y + "\" of \"" +
                       c.path + "\", which has no such shape");
        else if (std::find(yields.begin(), yields.end(), yi) == yields.end())
          yields.push_back(yi);
      }
      map.push_back(ch);
      continue;
    }
    map.push_back(ChannelFor(rt, bone, c.property, c.path));
  }
}

void EnsureBound(Animator& a, Rt& rt) {
  if (rt.bound || !rt.ctl) return;
  // Set first because binding is attempted once per controller or Rebind; curves that found no
  // bone stay unbound until then.
  rt.bound = true;
  // Rest values come from the bones as they stand now; a rebind keeps the first rest pose.
  rt.bindings.clear();
  // The rows must exist and cover the channels kept from an earlier binding before BindClip adds
  // new ones, or the entries would no longer line up with the channels.
  rt.inMask.assign(rt.ctl->layers.size(), {});
  for (size_t l = 0; l < rt.inMask.size(); ++l)
    for (const Channel& c : rt.channels)
      rt.inMask[l].push_back(MaskCovers(rt.ctl->layers[l].mask, c.path));
  for (const AnimatorLayer& layer : rt.ctl->layers)
    for (const AnimatorState& st : layer.states) {
      BindClip(a, rt, st.clip.get());
      for (const BlendChild& b : st.blend) BindClip(a, rt, b.clip.get());
    }
  // Groups are rebuilt from the whole channel list, one per mesh bone, so WritePose can hand over
  // a mesh's shapes in one call.
  rt.shapeGroups.clear();
  for (size_t c = 0; c < rt.channels.size(); ++c) {
    if (rt.channels[c].property != CurveProperty::kBlendShape) continue;
    auto g = std::find_if(rt.shapeGroups.begin(), rt.shapeGroups.end(), [&](const ShapeGroup& s) {
      return s.bone.get() == rt.channels[c].bone.get();
    });
    if (g == rt.shapeGroups.end())
      g = rt.shapeGroups.insert(g, ShapeGroup{rt.channels[c].bone, {}});
    g->channels.push_back(static_cast<int>(c));
  }
  // Scattered layers that have not played yet start at a phase of this animator's own: the
  // same object in the same place gets the same phase in every run.
  for (size_t l = 0; l < rt.layers.size(); ++l) {
    Slot& s = rt.layers[l].cur;
    // A slot that has moved, was started at an offset or is in a transition keeps its time, so a
    // rebind in mid-play does not make the pose jump.
    if (!rt.ctl->layers[l].scatterPhase || !s.fresh || s.time != 0 || rt.layers[l].inTransition)
      continue;
    const Vec3 p = a.transform().position();
    uint32_t h =
        static_cast<uint32_t>(Animator::StringToHash(a.object() ? a.object()->Path() : ""));
    for (float f : {p.x, p.y, p.z}) {
      // Rounding to whole millimetres keeps tiny float differences from changing the phase. The
      // loop below feeds the hash one byte at a time by shifting, which gives the same result on
      // either byte order.
      const auto mm = static_cast<int32_t>(std::lround(f * 1000));
      for (int b = 0; b < 4; ++b)
        h = (h ^ ((static_cast<uint32_t>(mm) >> (8 * b)) & 0xffu)) * 16777619u;
    }
    h ^= h >> 15, h *= 0x2c1b3c6du, h ^= h >> 12;
    // The top 24 bits over 2^24 give a phase from 0 up to but not including 1; a value of 0x400000
    // gives 0.25. Setting `prev` as well keeps the skipped part from firing events.
    s.time = s.prev = static_cast<double>(h >> 8) / double(1u << 24);
  }
}

// --- sampling --------------------------------------------------------------------------------

void SampleClip(Rt& rt, const AnimationClip& clip, double normalized, std::vector<Vec3>& v,
                std::vector<Quat>& q, std::vector<uint8_t>* has) {
  // Overwrites the channels this clip animates and leaves the rest alone, so the caller must fill
  // `v` and `q` with the fallback pose first. `has`, when given, is only added to, which lets two
  // clips mark the same array.
  const float t = static_cast<float>(ClipTime(normalized, clip));
  const std::vector<int>& map = rt.bindings[&clip];
  for (size_t i = 0; i < clip.curves.size() && i < map.size(); ++i) {
    const int ch = map[i];
    if (ch < 0) continue;
    const AnimationCurve& c = clip.curves[i];
    if (c.property == CurveProperty::kRotation)
      q[ch] = c.SampleRotation(t);
    else
      v[ch] = c.SampleVector(t);
    if (has) (*has)[ch] = 1;
  }
}

// Writes the state's pose over (v, q); channels it does not animate keep their values.
void SampleState(Rt& rt, const AnimatorState& st, double normalized, std::vector<Vec3>& v,
                 std::vector<Quat>& q, std::vector<uint8_t>* has) {
  if (st.clip) return SampleClip(rt, *st.clip, normalized, v, q, has);
  if (st.blend.empty()) return;
  int a, b;
  float u;
  BlendPair(st, BlendValue(rt, st), a, b, u);
  // With a single child in effect the second sample and the scratch copies are skipped.
  if (a == b || u <= 0) return SampleClip(rt, *st.blend[a].clip, normalized, v, q, has);
  // Both children over the same fallback, then mixed, so a bone only one child animates
  // blends against the fallback instead of popping.
  rt.bv = v;
  rt.bq = q;
  SampleClip(rt, *st.blend[a].clip, normalized, v, q, has);
  SampleClip(rt, *st.blend[b].clip, normalized, rt.bv, rt.bq, has);
  for (size_t c = 0; c < v.size(); ++c) {
    if (rt.channels[c].property == CurveProperty::kRotation)
      q[c] = Mix(q[c], rt.bq[c], u);
    else
      v[c] = Mix(v[c], rt.bv[c], u);
  }
}

// --- state machine ---------------------------------------------------------------------------

void CollectEvents(Rt& rt, const AnimatorState& st, const Slot& s) {
  // Event times are in clip seconds while slot times are normalised, so both ends are scaled by
  // the duration. In a looping 2 s clip, going from 0.9 to 1.1 covers 1.8 … 2.2 s, and an event at
  // 0.1 s is found at 2.1 s.
  const AnimationClip* clip = EventClip(rt, st);
  if (!clip || clip->events.empty()) return;
  std::vector<float>& marks = rt.marks;
  marks.clear();
  for (const AnimationEvent& e : clip->events) marks.push_back(e.time);
  const double d = clip->duration;
  // A period of zero makes each event of a non-looping clip lie on the line once, so it does not
  // fire again as the slot's time runs on past 1.
  anim::CrossMarks(marks, clip->loop ? clip->duration : 0.f, s.prev * d, s.time * d, s.fresh,
                   [&](int i, double) {
                     rt.pending.push_back(clip->events[i]);
                     return true;
                   });
}

// Moves a slot by dt seconds of playback: with a length of 2 s and speed 1, dt = 0.5 adds 0.25.
// Events are collected between the update of `time` and the clearing of `fresh`, as both the
// interval and the inclusive start are needed.
void AdvanceSlot(Rt& rt, int layer, Slot& s, float dt, bool events) {
  if (s.state < 0) return;
  const AnimatorState& st = rt.ctl->layers[layer].states[s.state];
  const float len = StateLength(rt, st);
  s.prev = s.time;
  // A state without length stays where it is, which avoids a division by zero.
  if (len > 0) s.time += dt * StateSpeed(rt, st) / len;
  if (events) CollectEvents(rt, st, s);
  // A frame that did not move, such as one with dt = 0, leaves the slot fresh, so an event right
  // at its start still fires on the first frame that does.
  if (s.time != s.prev) s.fresh = false;
}

// Parameters of every type are stored as float. Bools and triggers hold 0 or 1, and equality is an
// exact comparison, suited to ints rather than to computed floats.
bool ConditionHolds(const Rt& rt, const AnimatorCondition& c) {
  const float v = rt.params[c.parameter];
  switch (c.mode) {
    case ConditionMode::kGreater:
      return v > c.threshold;
    case ConditionMode::kLess:
      return v < c.threshold;
    case ConditionMode::kEquals:
      return v == c.threshold;
    case ConditionMode::kNotEqual:
      return v != c.threshold;
    case ConditionMode::kIf:
      return v != 0;
    case ConditionMode::kIfNot:
      return v == 0;
  }
  return false;
}

bool TransitionReady(const Rt& rt, const AnimatorTransition& tr, const Slot& s) {
  if (tr.exitTime >= 0) {
    // From 1 upwards the exit time is a total to reach: 2.5 means two and a half passes, and it
    // stays satisfied afterwards, so the conditions may become true later.
    if (tr.exitTime >= 1) {
      if (s.time < tr.exitTime) return false;
    } else {
      // Below one pass, the exit time comes round once per pass.
      bool crossed = false;
      // Satisfied only in a frame that passes the mark, so the conditions must hold in that same
      // frame. With an exit time of 0.75, moving from 1.7 to 1.8 passes 1.75 and counts; staying
      // at 1.8 does not. A false start flag keeps a mark met last frame from counting twice.
      anim::CrossMarks({tr.exitTime}, 1.f, s.prev, s.time, false, [&](int, double) {
        crossed = true;
        return false;
      });
      if (!crossed) return false;
    }
  }
  for (const AnimatorCondition& c : tr.conditions)
    if (!ConditionHolds(rt, c)) return false;
  return true;
}

// Snapshots the layer into its frozen arrays by mixing as BuildPose does, but over the rest pose.
// It reads `cur`, `next`, `elapsed` and any earlier snapshot, so it must run before
// StartTransition changes them. The channels must already be bound.
void Freeze(Rt& rt, int layer) {
  LayerRt& r = rt.layers[layer];
  const size_t n = rt.channels.size();
  // The still pose is what this layer shows now, over the rest pose; channels the layer does
  // not animate stay pass-through.
  std::vector<Vec3> v(n), tv;
  std::vector<Quat> q(n), tq;
  std::vector<uint8_t> has(n, 0);
  for (size_t c = 0; c < n; ++c) v[c] = rt.channels[c].restV, q[c] = rt.channels[c].restQ;
  tv = v;
  tq = q;
  const auto& states = rt.ctl->layers[layer].states;
  // A transition interrupted for a second time starts from the earlier snapshot, since `cur` is
  // not what the layer was showing.
  if (r.frozen) {
    for (size_t c = 0; c < n && c < r.frozenHas.size(); ++c)
      if (r.frozenHas[c]) v[c] = r.frozenV[c], q[c] = r.frozenQ[c], has[c] = 1;
  } else if (r.cur.state >= 0) {
    SampleState(rt, states[r.cur.state], r.cur.time, v, q, &has);
  }
  if (r.inTransition && r.next.state >= 0) {
    SampleState(rt, states[r.next.state], r.next.time, tv, tq, &has);
    const float t = r.duration > 0 ? std::clamp(r.elapsed / r.duration, 0.f, 1.f) : 1.f;
    for (size_t c = 0; c < n; ++c) {
      v[c] = Mix(v[c], tv[c], t);
      q[c] = Mix(q[c], tq[c], t);
    }
  }
  r.frozenV = std::move(v);
  r.frozenQ = std::move(q);
  r.frozenHas = std::move(has);
}

// Without a duration or a state to leave, this is a cut: `cur` is replaced at once. Otherwise the
// old state keeps playing under the new one, unless the layer has to freeze. `offset` is the
// normalised time at which the new state begins.
void StartTransition(Rt& rt, int layer, int to, float seconds, float offset) {
  LayerRt& r = rt.layers[layer];
  if (seconds <= 0 || r.cur.state < 0) {
    r.cur = Slot{to, offset, offset, true};
    r.inTransition = r.frozen = false;
    return;
  }
  if (r.inTransition || r.cur.state == to) {
    // Interrupted, or blending into itself: start from the pose the layer shows now.
    Freeze(rt, layer);
    // Must follow Freeze, which still needs the old `cur`. From here `cur` names the state that
    // was being entered; it is neither advanced nor sampled while the layer is frozen.
    if (r.inTransition) r.cur = r.next;
    r.frozen = true;
  } else {
    r.frozen = false;
  }
  r.next = Slot{to, offset, offset, true};
  r.inTransition = true;
  r.elapsed = 0;
  r.duration = seconds;
}

// Advances the slots, then looks for a transition. The search is skipped while one is running,
// including the frame in which it ends, so a layer starts at most one per frame. A state entered
// here first advances in the next frame.
void UpdateLayer(Rt& rt, int layer, float dt) {
  LayerRt& r = rt.layers[layer];
  const AnimatorLayer& def = rt.ctl->layers[layer];
  // A layer with no weight still keeps time and changes state, but its events stay silent because
  // its motion is not visible. Layer 0 counts as fully weighted whatever is stored.
  const bool events = layer == 0 || r.weight > 0;
  if (!r.frozen) AdvanceSlot(rt, layer, r.cur, dt, events);
  if (r.inTransition) {
    AdvanceSlot(rt, layer, r.next, dt, events);
    // The absolute value lets a transition finish even when a negative animator speed plays the
    // states backwards.
    r.elapsed += std::fabs(dt);
    if (r.elapsed >= r.duration) {
      // `next` moves over with its time, `prev` and `fresh` intact, so the incoming state
      // continues without a jump.
      r.cur = r.next;
      r.inTransition = r.frozen = false;
    }
    return;
  }
  if (r.cur.state < 0) return;
  // Any-state transitions are tried before the state's own, and within each list the first ready
  // one wins, so the order in the controller is the priority.
  const AnimatorTransition* take = nullptr;
  for (const AnimatorTransition& tr : def.anyState) {
    if (tr.to == r.cur.state && !tr.canTransitionToSelf) continue;
    if (TransitionReady(rt, tr, r.cur)) {
      take = &tr;
      break;
    }
  }
  if (!take)
    for (const AnimatorTransition& tr : def.states[r.cur.state].transitions)
      if (TransitionReady(rt, tr, r.cur)) {
        take = &tr;
        break;
      }
  if (!take) return;
  // Triggers are used up only by the transition that is taken; one that is set while nothing is
  // ready stays set for a later frame.
  for (const AnimatorCondition& c : take->conditions)
    if (rt.ctl->parameters[c.parameter].type == ParameterType::kTrigger) rt.params[c.parameter] = 0;
  // A relative duration is a fraction of the state being left: 0.25 of a 2 s state gives 0.5 s.
  const float seconds = take->fixedDuration
                            ? take->duration
                            : take->duration * StateLength(rt, def.states[r.cur.state]);
  StartTransition(rt, layer, take->to, seconds, take->offset);
}

// The pose of all layers over the rest pose, into rt.v / rt.q.
void BuildPose(Rt& rt) {
  const size_t n = rt.channels.size();
  rt.v.resize(n);
  rt.q.resize(n);
  for (size_t c = 0; c < n; ++c) {
    rt.v[c] = rt.channels[c].restV;
    rt.q[c] = rt.channels[c].restQ;
  }
  for (size_t l = 0; l < rt.layers.size(); ++l) {
    LayerRt& r = rt.layers[l];
    // Layer 0 is the base and ignores its weight. The clamp covers weights that came straight from
    // the asset without passing through SetLayerWeight.
    const float w = l == 0 ? 1.f : std::clamp(r.weight, 0.f, 1.f);
    if (w <= 0) continue;
    const auto& states = rt.ctl->layers[l].states;
    // Sampling over the result so far makes channels this layer does not animate pass through:
    // mixing them later blends a value with itself.
    rt.lv = rt.v;
    rt.lq = rt.q;
    if (r.frozen) {
      for (size_t c = 0; c < n && c < r.frozenHas.size(); ++c)
        if (r.frozenHas[c]) rt.lv[c] = r.frozenV[c], rt.lq[c] = r.frozenQ[c];
    } else if (r.cur.state >= 0) {
      SampleState(rt, states[r.cur.state], r.cur.time, rt.lv, rt.lq, nullptr);
    }
    if (r.inTransition && r.next.state >= 0) {
      // The incoming state gets the same fallback, not the outgoing pose, so a bone only the old
      // state animated fades back to the layers below.
      rt.tv = rt.v;
      rt.tq = rt.q;
      SampleState(rt, states[r.next.state], r.next.time, rt.tv, rt.tq, nullptr);
      const float t = r.duration > 0 ? std::clamp(r.elapsed / r.duration, 0.f, 1.f) : 1.f;
      for (size_t c = 0; c < n; ++c) {
        rt.lv[c] = Mix(rt.lv[c], rt.tv[c], t);
        rt.lq[c] = Mix(rt.lq[c], rt.tq[c], t);
      }
    }
    const std::vector<uint8_t>& mask = rt.inMask[l];
    for (size_t c = 0; c < n; ++c) {
      if (!mask[c]) continue;
      // The weight overrides rather than adds: with 2 from below, 4 from this layer and a weight
      // of 0.5 the channel becomes 3. The next layer then builds on that.
      rt.v[c] = Mix(rt.v[c], rt.lv[c], w);
      rt.q[c] = Mix(rt.q[c], rt.lq[c], w);
    }
  }
}

// Bones that no longer exist are skipped. Transforms are set only when the value differs, so a
// still pose causes no needless transform updates.
void WritePose(Rt& rt) {
  for (size_t c = 0; c < rt.channels.size(); ++c) {
    Transform* t = rt.channels[c].bone.get();
    if (!t) continue;
    switch (rt.channels[c].property) {
      case CurveProperty::kPosition:
        if (t->localPosition() != rt.v[c]) t->SetLocalPosition(rt.v[c]);
        break;
      case CurveProperty::kScale:
        if (t->localScale() != rt.v[c]) t->SetLocalScale(rt.v[c]);
        break;
      case CurveProperty::kRotation:
        if (t->localRotation() != rt.q[c]) t->SetLocalRotation(rt.q[c]);
        break;
      case CurveProperty::kBlendShape:
        break;  // below, a mesh at a time
    }
  }
  const BlendShapeAccess& access = AnimatedBlendShapes();
  if (!access) return;
  for (const ShapeGroup& g : rt.shapeGroups) {
    Transform* t = g.bone.get();
    if (!t) continue;
    Object& mesh = *t->object();
    rt.shapeIndices.clear();
    rt.shapeWeights.clear();
    for (int c : g.channels) {
      // Keys lie in 0 … 100 and smooth spans do not overshoot them; the clamp only takes the
      // rounding off a held 100.
      float w = std::clamp(rt.v[c].x, 0.f, 100.f);
      if (w != 0 && !rt.channels[c].yields.empty()) {
        // The strongest of the shapes yielded to decides, not their sum: a weight of 80 against a
        // strongest weight of 25 becomes 80 * (1 - 0.25) = 60, and against 100 it becomes 0. The
        // weights are read from the mesh before this group is written.
        float most = 0;
        for (int y : rt.channels[c].yields) most = std::max(most, access.get(mesh, y));
        w *= 1 - std::clamp(most / 100, 0.f, 1.f);
      }
      rt.shapeIndices.push_back(rt.channels[c].shapeIndex);
      rt.shapeWeights.push_back(w);
    }
    access.set(mesh, rt.shapeIndices.data(), rt.shapeWeights.data(), rt.shapeIndices.size());
  }
}

// --- IK --------------------------------------------------------------------------------------

const std::vector<std::string>& ChainOf(const Animator& a, int goal) {
  switch (static_cast<AvatarIKGoal>(goal)) {
    case AvatarIKGoal::kLeftFoot:
      return a.leftFootChain;
    case AvatarIKGoal::kRightFoot:
      return a.rightFootChain;
    case AvatarIKGoal::kLeftHand:
      return a.leftHandChain;
    case AvatarIKGoal::kRightHand:
      break;
  }
  return a.rightHandChain;
}

bool ResolveChain(Animator& a, Rt& rt, int goal) {
  Goal& g = rt.goals[goal];
  if (g.resolved) return g.bones[0] && g.bones[1] && g.bones[2];
  // Marked before the search, so a chain with a missing bone is not looked up again by name every
  // frame. Rebind clears the mark.
  g.resolved = true;
  const std::vector<std::string>& names = ChainOf(a, goal);
  if (names.size() != 3) {
    WarnOnce(a, rt, "an IK chain names three bones (upper, middle, end)");
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    Object* o = a.object()->FindDeep(names[i]);
    if (!o) {
      WarnOnce(a, rt, "IK: no bone named \"" + names[i] + "\" below this object");
      return false;
    }
    g.bones[i] = Ref<Transform>(&o->transform());
  }
  return true;
}

void SolveGoals(Animator& a, Rt& rt) {
  // Feet before hands: a hand goal is usually relative to a body the legs have placed.
  for (int goal = 0; goal < 4; ++goal) {
    Goal& g = rt.goals[goal];
    // Goals without weight stop before the lookup, so an object that leaves a chain unset gets no
    // warning for a limb it does not use.
    if (g.positionWeight <= 0 && g.rotationWeight <= 0) continue;
    if (!ResolveChain(a, rt, goal)) continue;
    Transform *upper = g.bones[0].get(), *mid = g.bones[1].get(), *end = g.bones[2].get();
    if (!upper || !mid || !end) continue;
    if (!g.bound) {
      // The chain is reset to its animated (or rest) rotation every frame before solving, so
      // a partial weight does not creep from frame to frame.
      g.bound = true;
      for (Transform* t : {upper, mid, end}) {
        const int ch = ChannelFor(rt, t, CurveProperty::kRotation, "");
        for (auto& m : rt.inMask) m[ch] = 0;
      }
    }
    const bool hand = goal >= 2;
    // The hint is a direction in the animator's own frame, turned to world space: elbows bend
    // backwards and knees forwards. Goal indices 2 and 3 must therefore stay the hands.
    const Vec3 hint = a.transform().TransformDirection(hand ? Vec3(0, 0, -1) : Vec3(0, 0, 1));
    if (g.positionWeight > 0)
      SolveTwoBoneIK(*upper, *mid, *end, g.position, std::min(g.positionWeight, 1.f), hint);
    // Comes after the position solve, because turning the upper bones also turns the end bone and
    // would undo a rotation set earlier.
    if (g.rotationWeight > 0)
      end->SetRotation(glm::slerp(end->rotation(), g.rotation, std::min(g.rotationWeight, 1.f)));
  }
}

// Receivers may destroy the animator or its components. `self` is tested before `a` is touched for
// the next event, and `rt` is not used after the swap.
void Deliver(Animator& a, Rt& rt) {
  if (rt.pending.empty()) return;
  // Moving the events out leaves `pending` empty for whatever is collected while receivers run,
  // and keeps this loop on a vector they cannot reach.
  std::vector<AnimationEvent> events;
  events.swap(rt.pending);
  Ref<Animator> self(&a);
  for (const AnimationEvent& e : events) {
    if (!self || !a.object()) return;
    // Rebuilt for each event, so a component added by one event's receiver gets the next event.
    // The weak entries skip a component removed by an earlier receiver.
    std::vector<Ref<Component>> receivers;
    for (auto& c : a.object()->components()) receivers.emplace_back(c.get());
    for (auto& r : receivers)
      if (Component* c = r.get()) c->OnAnimationEvent(e);
  }
}

}  // namespace

// --- frame -----------------------------------------------------------------------------------

void Animator::Advance(float dt) {
  Rt& rt = *rt_;
  const bool has = EnsureInit(*this, rt);
  // The animator's speed scales the whole step, so it affects transition progress as well as
  // playback.
  const float d = dt * speed;
  if (has) {
    EnsureBound(*this, rt);
    for (size_t l = 0; l < rt.layers.size(); ++l) UpdateLayer(rt, static_cast<int>(l), d);
  }
  // Checked before the receivers run, so it reflects the weights left from the previous frame. A
  // bound goal counts even without weight, because its chain still has to be put back.
  const bool ik = std::any_of(std::begin(rt.goals), std::end(rt.goals), [](const Goal& g) {
    return g.positionWeight > 0 || g.rotationWeight > 0 || g.bound;
  });
  if (has || ik) {
    if (has) {
      BuildPose(rt);
    } else {
      // No controller: the only channels are IK chains, reset to rest before solving.
      rt.v.resize(rt.channels.size());
      rt.q.resize(rt.channels.size());
      for (size_t c = 0; c < rt.channels.size(); ++c)
        rt.v[c] = rt.channels[c].restV, rt.q[c] = rt.channels[c].restQ;
    }
    WritePose(rt);
  }
  if (object()) {
    // Compares the remembered components one by one, in order, so a replacement that leaves the
    // count unchanged is noticed too. The dynamic casts run again only after a difference.
    const auto& comps = object()->components();
    bool same = rt.seen.size() == comps.size();
    for (size_t i = 0; same && i < comps.size(); ++i) same = rt.seen[i].get() == comps[i].get();
    if (!same) {
      rt.seen.clear();
      rt.ikReceivers.clear();
      for (auto& c : comps) {
        rt.seen.emplace_back(c.get());
        if (dynamic_cast<AnimatorIKReceiver*>(c.get())) rt.ikReceivers.emplace_back(c.get());
      }
    }
    if (!rt.ikReceivers.empty()) {
      // A copy: a receiver may add or remove components.
      const std::vector<Ref<Component>> receivers = rt.ikReceivers;
      for (auto& r : receivers)
        if (auto* c = r.get()) dynamic_cast<AnimatorIKReceiver*>(c)->OnAnimatorIK(*this);
    }
    SolveGoals(*this, rt);
  }
  Deliver(*this, rt);
}

// Only marks the work as due; bones are looked up again on the next Advance or fade. Parameters,
// current states and their times are kept. Use it after the hierarchy below this object has
// changed.
void Animator::Rebind() {
  rt_->bound = false;
  for (Goal& g : rt_->goals) g.resolved = false;
}

void Animator::Awake() {
  EnsureInit(*this, *rt_);
}

// The system found here is remembered, so that OnDisable leaves the same one this animator joined.
void Animator::OnEnable() {
  Engine* e = engine();
  rt_->system = e ? e->Get<AnimationSystem>() : nullptr;
  if (rt_->system)
    rt_->system->Enlist(this);
  else
    WarnOnce(*this, *rt_, "no animation system: call InstallAnimation(engine) first");
}

void Animator::OnDisable() {
  if (rt_->system) rt_->system->Delist(this);
  rt_->system = nullptr;
}

// --- parameters ------------------------------------------------------------------------------

namespace {

// Returns the parameter's index, or -1 after logging once; the callers then ignore the write or
// return a zero value. A parameter of another type is refused rather than converted.
int Param(Animator& a, Rt& rt, std::string_view name, int id, ParameterType type, const char* op) {
  if (!EnsureInit(a, rt)) {
    WarnOnce(a, rt, std::string(op) + " needs a controller");
    return -1;
  }
  const auto& ps = rt.ctl->parameters;
  for (size_t i = 0; i < ps.size(); ++i) {
    // An empty name selects the lookup by id, which is compared with the hash kept in the asset.
    // The overloads that take an id pass no name for this reason.
    if (name.empty() ? ps[i].hash != id : ps[i].name != name) continue;
    if (ps[i].type != type) {
      WarnOnce(a, rt, std::string(op) + ": parameter \"" + ps[i].name + "\" has another type");
      return -1;
    }
    return static_cast<int>(i);
  }
  std::string what = "with id ";
  if (name.empty()) {
    what += std::to_string(id);
  } else {
    what = "\"";
    what.append(name);
    what += "\"";
  }
  WarnOnce(a, rt,
           std::string(op) + ": no parameter " + what + " in controller \"" + rt.ctl->name + "\"");
  return -1;
}

}  // namespace

#define BD_PARAM(name, id, type, op) Param(*this, *rt_, name, id, ParameterType::type, op)

void Animator::SetFloat(std::string_view n, float v) {
  if (int i = BD_PARAM(n, 0, kFloat, "SetFloat"); i >= 0) rt_->params[i] = v;
}
void Animator::SetFloat(int id, float v) {
  if (int i = BD_PARAM({}, id, kFloat, "SetFloat"); i >= 0) rt_->params[i] = v;
}
void Animator::SetInt(std::string_view n, int v) {
  if (int i = BD_PARAM(n, 0, kInt, "SetInt"); i >= 0) rt_->params[i] = static_cast<float>(v);
}
void Animator::SetInt(int id, int v) {
  if (int i = BD_PARAM({}, id, kInt, "SetInt"); i >= 0) rt_->params[i] = static_cast<float>(v);
}
void Animator::SetBool(std::string_view n, bool v) {
  if (int i = BD_PARAM(n, 0, kBool, "SetBool"); i >= 0) rt_->params[i] = v ? 1.f : 0.f;
}
void Animator::SetBool(int id, bool v) {
  if (int i = BD_PARAM({}, id, kBool, "SetBool"); i >= 0) rt_->params[i] = v ? 1.f : 0.f;
}
// Stays set until a transition that tests it is taken, ResetTrigger clears it or the controller
// changes; it does not expire at the end of the frame.
void Animator::SetTrigger(std::string_view n) {
  if (int i = BD_PARAM(n, 0, kTrigger, "SetTrigger"); i >= 0) rt_->params[i] = 1;
}
void Animator::SetTrigger(int id) {
  if (int i = BD_PARAM({}, id, kTrigger, "SetTrigger"); i >= 0) rt_->params[i] = 1;
}
void Animator::ResetTrigger(std::string_view n) {
  if (int i = BD_PARAM(n, 0, kTrigger, "ResetTrigger"); i >= 0) rt_->params[i] = 0;
}
void Animator::ResetTrigger(int id) {
  if (int i = BD_PARAM({}, id, kTrigger, "ResetTrigger"); i >= 0) rt_->params[i] = 0;
}
// Getters may be the first use of the animator, which sets up parameters and may log, hence the
// cast away from const. A failed lookup reads as 0.
float Animator::GetFloat(std::string_view n) const {
  auto* self = const_cast<Animator*>(this);
  int i = Param(*self, *rt_, n, 0, ParameterType::kFloat, "GetFloat");
  return i >= 0 ? rt_->params[i] : 0.f;
}
float Animator::GetFloat(int id) const {
  auto* self = const_cast<Animator*>(this);
  int i = Param(*self, *rt_, {}, id, ParameterType::kFloat, "GetFloat");
  return i >= 0 ? rt_->params[i] : 0.f;
}
int Animator::GetInteger(std::string_view n) const {
  auto* self = const_cast<Animator*>(this);
  int i = Param(*self, *rt_, n, 0, ParameterType::kInt, "GetInteger");
  return i >= 0 ? static_cast<int>(rt_->params[i]) : 0;
}
bool Animator::GetBool(std::string_view n) const {
  auto* self = const_cast<Animator*>(this);
  int i = Param(*self, *rt_, n, 0, ParameterType::kBool, "GetBool");
  return i >= 0 && rt_->params[i] != 0;
}
bool Animator::GetBool(int id) const {
  auto* self = const_cast<Animator*>(this);
  int i = Param(*self, *rt_, {}, id, ParameterType::kBool, "GetBool");
  return i >= 0 && rt_->params[i] != 0;
}

#undef BD_PARAM

// --- states ----------------------------------------------------------------------------------

namespace {

// The layer and state for a request, or false after logging why not.
bool Locate(Animator& a, Rt& rt, std::string_view state, int& layer, int& index, const char* op) {
  // `layer` is both input and output: a negative value searches the layers from the first and is
  // replaced by the one where the state was found. A valid index limits the search to that layer.
  if (!EnsureInit(a, rt)) {
    WarnOnce(a, rt, std::string(op) + " needs a controller");
    return false;
  }
  const int n = static_cast<int>(rt.layers.size());
  if (layer >= n) {
    WarnOnce(a, rt, std::string(op) + ": no layer " + std::to_string(layer));
    return false;
  }
  for (int l = layer < 0 ? 0 : layer; l < (layer < 0 ? n : layer + 1); ++l) {
    index = rt.ctl->FindState(l, state);
    if (index >= 0) {
      layer = l;
      return true;
    }
  }
  WarnOnce(a, rt,
           std::string(op) + ": no state \"" + std::string(state) + "\" in controller \"" +
               rt.ctl->name + "\"");
  return false;
}

}  // namespace

// Cuts to the state and drops any transition. The bones change at the next Advance, where the slot
// is still fresh, so an event at the start position fires once time moves.
void Animator::Play(std::string_view state, int layer, float normalizedTime) {
  int index = -1;
  if (!Locate(*this, *rt_, state, layer, index, "Play")) return;
  LayerRt& r = rt_->layers[layer];
  if (normalizedTime == kKeepTime) {
    // Asking to keep the time of the state already playing leaves its clock alone and only ends a
    // transition away from it. For any other state there is no time to keep, so it starts at 0.
    if (r.cur.state == index) {
      r.inTransition = r.frozen = false;
      return;
    }
    normalizedTime = 0;
  }
  r.cur = Slot{index, normalizedTime, normalizedTime, true};
  r.inTransition = r.frozen = false;
}

void Animator::CrossFadeInFixedTime(std::string_view state, float seconds, int layer,
                                    float offset) {
  int index = -1;
  if (!Locate(*this, *rt_, state, layer, index, "CrossFade")) return;
  LayerRt& r = rt_->layers[layer];
  // A repeated request for the state being entered is ignored; otherwise a caller that asks every
  // frame would restart the fade each time and it would not finish.
  if (r.inTransition && r.next.state == index) return;
  // StartTransition may freeze the layer, which samples clips and so needs channels and bindings,
  // even if this call comes before the first Advance.
  EnsureBound(*this, *rt_);
  StartTransition(*rt_, layer, index, seconds, offset);
}

void Animator::CrossFade(std::string_view state, float normalizedDuration, int layer,
                         float offset) {
  int index = -1;
  if (!Locate(*this, *rt_, state, layer, index, "CrossFade")) return;
  const LayerRt& r = rt_->layers[layer];
  // The fraction refers to the state on its way in when a transition is running, otherwise to the
  // current one. With a 2 s state, 0.25 gives a fade of 0.5 s; with no state the length is 0 and
  // the call becomes a cut.
  const int from = r.inTransition ? r.next.state : r.cur.state;
  const float len = from >= 0 ? StateLength(*rt_, rt_->ctl->layers[layer].states[from]) : 0.f;
  CrossFadeInFixedTime(state, normalizedDuration * len, layer, offset);
}

// Initialises on demand and yields 0 without a controller, so the range checks in the methods
// below also guard their access to the layers and the controller.
int Animator::layerCount() const {
  EnsureInit(*const_cast<Animator*>(this), *rt_);
  return static_cast<int>(rt_->layers.size());
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (layer < 0 || layer >= layerCount()) {
    WarnOnce(*this, *rt_, "SetLayerWeight: no layer " + std::to_string(layer));
    return;
  }
  rt_->layers[layer].weight = std::clamp(weight, 0.f, 1.f);
}

// Reports 1 for the base layer whatever SetLayerWeight stored, matching what BuildPose uses.
float Animator::GetLayerWeight(int layer) const {
  if (layer < 0 || layer >= layerCount()) return 0;
  return layer == 0 ? 1.f : rt_->layers[layer].weight;
}

namespace {

AnimatorStateInfo Info(const Rt& rt, int layer, const Slot& s) {
  AnimatorStateInfo info;
  if (s.state < 0) return info;
  const AnimatorState& st = rt.ctl->layers[layer].states[s.state];
  info.name = st.name;
  // Passes are not removed: 2.25 means a quarter into the third pass.
  info.normalizedTime = static_cast<float>(s.time);
  // For a blend, both the length and the loop flag follow the current parameter value, so they can
  // change while the state plays.
  info.length = StateLength(rt, st);
  // The state's own speed, without its speed parameter or the animator's speed.
  info.speed = st.speed;
  const AnimationClip* clip = EventClip(rt, st);
  info.loop = clip && clip->loop;
  return info;
}

}  // namespace

AnimatorStateInfo Animator::GetCurrentStateInfo(int layer) const {
  if (layer < 0 || layer >= layerCount()) return {};
  return Info(*rt_, layer, rt_->layers[layer].cur);
}

AnimatorStateInfo Animator::GetNextStateInfo(int layer) const {
  if (layer < 0 || layer >= layerCount() || !rt_->layers[layer].inTransition) return {};
  return Info(*rt_, layer, rt_->layers[layer].next);
}

bool Animator::IsInTransition(int layer) const {
  return layer >= 0 && layer < layerCount() && rt_->layers[layer].inTransition;
}

bool Animator::HasState(int layer, std::string_view state) const {
  return layer >= 0 && layer < layerCount() && rt_->ctl->FindState(layer, state) >= 0;
}

// --- IK goals --------------------------------------------------------------------------------

void Animator::SetIKPosition(AvatarIKGoal goal, const Vec3& p) {
  // Goals persist from frame to frame, so a receiver has to set a weight back to 0 to release a
  // limb. A position set without a weight has no effect.
  rt_->goals[static_cast<int>(goal)].position = p;
}
void Animator::SetIKRotation(AvatarIKGoal goal, const Quat& q) {
  rt_->goals[static_cast<int>(goal)].rotation = q;
}
void Animator::SetIKPositionWeight(AvatarIKGoal goal, float w) {
  rt_->goals[static_cast<int>(goal)].positionWeight = std::clamp(w, 0.f, 1.f);
}
void Animator::SetIKRotationWeight(AvatarIKGoal goal, float w) {
  rt_->goals[static_cast<int>(goal)].rotationWeight = std::clamp(w, 0.f, 1.f);
}
Vec3 Animator::GetIKPosition(AvatarIKGoal goal) const {
  return rt_->goals[static_cast<int>(goal)].position;
}
float Animator::GetIKPositionWeight(AvatarIKGoal goal) const {
  return rt_->goals[static_cast<int>(goal)].positionWeight;
}

// --- the solver ------------------------------------------------------------------------------

void SolveTwoBoneIK(Transform& upper, Transform& mid, Transform& end, const Vec3& target,
                    float weight, const Vec3& hint) {
  // Positions are in world space, and the bone lengths are measured from them, so scale in the
  // hierarchy is already included.
  const Vec3 a = upper.position(), b = mid.position(), c = end.position();
  const float la = glm::length(b - a), lb = glm::length(c - b);
  const Vec3 toTarget = target - a;
  const float dist = glm::length(toTarget);
  // Leaves the chain untouched when a bone has no length or the target lies on the upper joint,
  // since the divisions below would have no meaningful result.
  if (la < 1e-6f || lb < 1e-6f || dist < 1e-6f || weight <= 0) return;
  const Vec3 dir = toTarget / dist;
  // Out of reach: the chain stretches straight at the target; too near: it folds as far as the
  // bone lengths allow.
  const float d = std::clamp(dist, std::fabs(la - lb) + 1e-5f, la + lb);
  // Bend in the plane the chain bends in now; a straight chain bends towards the hint.
  Vec3 bend = (b - a) - dir * glm::dot(b - a, dir);
  // Taking away the part along `dir` leaves a vector at right angles to it. The threshold scales
  // with the upper bone, so the test for a straight chain works at any model size.
  if (glm::length(bend) < 1e-4f * la) bend = hint - dir * glm::dot(hint, dir);
  if (glm::length(bend) < 1e-6f) {
    // The hint ran along the target direction, so any perpendicular will do. The second axis is
    // used when `dir` is close to vertical, where a cross product with the Y axis would shrink
    // towards zero.
    bend = glm::cross(dir, std::fabs(dir.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
  }
  bend = glm::normalize(bend);
  // Law of cosines for the angle at the upper joint. With both bones 1 long and d = 1, the cosine
  // is 0.5, so the middle joint goes 0.5 along `dir` and about 0.866 along `bend`. The clamps here
  // and under the root absorb rounding at full stretch.
  const float cosA = std::clamp((la * la + d * d - lb * lb) / (2 * la * d), -1.f, 1.f);
  const float sinA = std::sqrt(std::max(0.f, 1 - cosA * cosA));
  const Vec3 midGoal = a + dir * (cosA * la) + bend * (sinA * la);
  const Vec3 endGoal = a + dir * d;

  // Saved before either bone turns, as the starting point for a partial weight.
  const Quat upper0 = upper.localRotation(), mid0 = mid.localRotation();
  upper.SetRotation(math::FromToRotation(b - a, midGoal - a) * upper.rotation());
  // Read again because turning the upper bone has moved both joints; the second rotation must
  // start from where they are now.
  const Vec3 b2 = mid.position(), c2 = end.position();
  mid.SetRotation(math::FromToRotation(c2 - b2, endGoal - b2) * mid.rotation());
  // Blends the joint rotations rather than the target, so at half weight the end bone is generally
  // not halfway to the target. Local rotations are used so that the middle bone's blend does not
  // include the turn of the upper one.
  if (weight < 1) {
    upper.SetLocalRotation(glm::slerp(upper0, upper.localRotation(), weight));
    mid.SetLocalRotation(glm::slerp(mid0, mid.localRotation(), weight));
  }
}

}  // namespace bd
