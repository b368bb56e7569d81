// engine/anim: animation clips and controllers, the Animator component (layers, states, blend
// trees, transitions, cross-fades, key events, two-bone hand and foot IK), and the spline path
// with its follower.
//
// Clips key local position, rotation and scale of bones, named by path from the animator's
// object; an animator writes only the channels its controller's clips animate. Everything is
// advanced in the Animate step of the frame, by scaled time: spline followers first, then the
// animators (sample, write the pose, IK), then each animator's key events are delivered to the
// components of its object. Key events and control points fire once per pass, in order, however
// far a frame jumps.
// The ragdoll puppet (ragdoll.h, included at the end) builds limb bodies on engine/physics.
// Depends on engine/scene, engine/assets, engine/math (and engine/physics for ragdolls). Not for:
// skinning or meshes. Clips may key blend-shape weights (faces blinking); the module that owns
// meshes reads and writes them through AnimatedBlendShapes(). An animator writes only the shapes
// its clips key, so a face's other shapes stay as the code set them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/fields.h"
#include "engine/engine.h"
#include "engine/math/math.h"
#include "engine/scene/component.h"

namespace bd {

// ---------------------------------------------------------------------------------------------
// Assets

// A key event of a clip, delivered through Component::OnAnimationEvent.
struct AnimationEvent {
  std::string function;  // which receiver the event is meant for; receivers test it
  int intParameter = 0;
  float floatParameter = 0;
  std::string stringParameter;
  float time = 0;  // seconds into the clip
};

enum class CurveProperty { kPosition, kRotation, kScale, kBlendShape };
enum class Interpolation { kLinear, kSmooth, kConstant };

// One animated property of one bone. Rotation keys are quaternions (authored as Euler degrees or
// as quaternions); consecutive keys are kept on the same hemisphere so slerp takes the short way.
struct AnimationCurve {
  std::string path;  // bone path from the animator's object; "" is the object itself
  CurveProperty property = CurveProperty::kPosition;
  std::string shape;  // kBlendShape: the blend shape's name on the mesh at `path`
  // kBlendShape: shapes of the same mesh that already do this one's work (eyes an expression
  // has closed, for a blink); the weight written is scaled by 1 - the largest of theirs / 100.
  std::vector<std::string> yieldTo;
  Interpolation interpolation = Interpolation::kLinear;
  std::vector<float> times;    // ascending
  std::vector<Vec3> vectors;   // position and scale keys
  std::vector<Quat> quats;     // rotation keys
  std::vector<Vec3> tangents;  // smooth vector keys: slope per second at each key
  // Smooth rotation keys: each key's squad control point, worked out once when the curve is
  // read (empty on a curve built by hand: sampling then works them out as it goes).
  std::vector<Quat> controls;
  // Rotation keys, per span: what the span's slerps work out before the fraction comes in (the
  // angle and its sine), once at read time. `inner` runs between the control points.
  struct Arc {
    Quat from{1, 0, 0, 0}, to{1, 0, 0, 0};
    float angle = 0, sinAngle = 0;
    bool linear = true;
    Quat At(float u) const;  // glm::slerp(from, to, u), to the bit
  };
  std::vector<Arc> outer, inner;

  Vec3 SampleVector(float t) const;
  Quat SampleRotation(float t) const;
};

// How animators reach blend-shape weights (0 … 100), which the renderer owns: `find` gives the
// index of the named shape on an object's mesh (-1: it has no such shape), once per binding;
// `get` reads a weight by that index; `set` writes every animated weight of one object's mesh
// in one go each frame, so the mesh is re-applied once (and not at all when nothing changed).
// Wired when the engine's modules are installed; unset, blend-shape curves are reported and
// left alone.
struct BlendShapeAccess {
  std::function<int(Object& o, const std::string& shape)> find;
  std::function<float(Object& o, int shape)> get;
  std::function<void(Object& o, const int* shapes, const float* weights, size_t count)> set;
  explicit operator bool() const { return find && get && set; }
};
BlendShapeAccess& AnimatedBlendShapes();

struct AnimationClip {
  std::string name;
  float duration = 1;  // seconds, > 0
  bool loop = false;
  std::vector<AnimationCurve> curves;
  std::vector<AnimationEvent> events;  // sorted by time
};

enum class ParameterType { kFloat, kInt, kBool, kTrigger };
enum class ConditionMode { kGreater, kLess, kEquals, kNotEqual, kIf, kIfNot };

struct AnimatorCondition {
  int parameter = -1;  // index into AnimatorController::parameters
  ConditionMode mode = ConditionMode::kIf;
  float threshold = 0;
};

struct AnimatorTransition {
  int to = -1;          // state index in the same layer
  float exitTime = -1;  // normalised; < 0 means no exit time
  float duration = 0;   // fraction of the source state's length, or seconds if fixed
  bool fixedDuration = false;
  float offset = 0;                  // normalised start time in the target state
  bool canTransitionToSelf = false;  // Any State transitions only
  std::vector<AnimatorCondition> conditions;
};

struct BlendChild {
  std::shared_ptr<const AnimationClip> clip;
  float threshold = 0;
};

struct AnimatorState {
  std::string name;
  std::shared_ptr<const AnimationClip> clip;  // a plain state
  int blendParameter = -1;                    // a 1D blend tree when >= 0
  std::vector<BlendChild> blend;              // ascending thresholds
  float speed = 1;
  int speedParameter = -1;  // a float parameter multiplying speed, or -1
  std::vector<AnimatorTransition> transitions;
};

struct AnimatorLayer {
  std::string name;
  float weight = 1;
  std::vector<std::string> mask;  // bone paths it overrides (each with its subtree); empty: all
  int defaultState = 0;
  // The default state starts at a point of its cycle of each animator's own, drawn from its
  // object's path and place, so characters sharing a controller do not move in step.
  bool scatterPhase = false;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> anyState;
};

struct AnimatorParameter {
  std::string name;
  int hash = 0;
  ParameterType type = ParameterType::kFloat;
  float defaultValue = 0;  // bools and triggers: 0 or 1
};

struct AnimatorController {
  std::string name;
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorLayer> layers;

  int FindParameter(std::string_view name) const;  // -1 when absent
  int FindState(int layer, std::string_view name) const;
};

// Loads clips (assets/clips/NAME.json) and controllers (assets/controllers/NAME.json) once and
// caches them by name. A failure logs one line naming the file and the JSON location and returns
// null; it is remembered, so the line is logged once. Unknown keys are errors.
//
// Clip:  {"duration": s (default: the last key or event), "loop": bool,
//         "curves": [{"path": "Hips/Spine", "property": "position" | "rotation" | "scale",
//                     "interpolation": "linear" | "smooth" | "constant",
//                     "keys": [{"t": s, "v": [x, y, z]}, …]},
//                    {"path": "Head/Face", "property": "blendShape", "shape": "EyeBlink_L",
//                     "yieldTo": ["EyesHappy"], "keys": [{"t": s, "v": weight 0 … 100}, …]}],
//         "events": [{"time": s, "function": "OnAnimatorKeyEvent", "int": 1, "float": 0,
//                     "string": ""}]}
//   Rotation values are Euler degrees [x, y, z] or a quaternion [x, y, z, w]; a scale value may
//   be one number. "smooth" is a Hermite curve with averaged slopes (flat at the end keys); on a
//   blend shape the slopes are kept monotone, so a weight never leaves the range of the two keys
//   around it (a long hold before a quick blink stays at its value).
// Controller:
//   {"parameters": [{"name": "Speed", "type": "float" | "int" | "bool" | "trigger",
//                    "default": 0}],
//    "layers": [{"name": "Base", "weight": 1, "mask": ["Hips/Spine/Arm_L"], "default": "Idle",
//                "scatterPhase": false,
//                "states": [{"name": "Idle", "clip": "girl/idle", "speed": 1,
//                            "speedParameter": "AnimSpeed", "transitions": [TRANSITION…]},
//                           {"name": "Walk", "blend": {"parameter": "Speed", "children": [
//                              {"clip": "girl/idle", "threshold": 0}, …]}}],
//                "anyState": [TRANSITION…]}]}
//   TRANSITION: {"to": "Walk", "conditions": [{"parameter": "Speed", "mode": "greater",
//                "threshold": 0.1}], "exitTime": 0.9, "duration": 0.25, "fixedDuration": false,
//                "offset": 0, "canTransitionToSelf": false (Any State only)}
//   Modes: "greater", "less", "equals", "notEqual" (numbers), "if", "ifNot" (bools; triggers
//   take "if", the default for both). A transition needs conditions or an exit time. An exit
//   time below 1 comes round once per pass; from 1 up it holds once reached. Duration is a
//   fraction of the source state's length unless fixed (seconds). Triggers a transition uses
//   are consumed when it is taken.
class AnimationAssets {
 public:
  static AnimationAssets& Get();
  std::shared_ptr<const AnimationClip> Clip(std::string_view name, std::string* error = nullptr);
  std::shared_ptr<const AnimatorController> Controller(std::string_view name,
                                                       std::string* error = nullptr);
  // Assets made in code (tests, tools) join the cache under their name.
  void Add(std::shared_ptr<const AnimationClip> clip);
  void Add(std::shared_ptr<const AnimatorController> controller);
  void Clear();
  // Parses every controller in the asset folder, and the clips they name, into the cache, so a
  // level's load finds them ready. Returns how many controllers were read.
  int Preload();

  // Parsers; `file` names the source in errors. Null and `error` set on failure.
  static std::shared_ptr<AnimationClip> ParseClip(const nlohmann::json& j, std::string name,
                                                  const std::string& file, std::string& error);
  std::shared_ptr<AnimatorController> ParseController(const nlohmann::json& j, std::string name,
                                                      const std::string& file, std::string& error);

 private:
  AnimationAssets() = default;
  struct Cache;
  std::shared_ptr<Cache> cache_;
  Cache& cache();
};

// Template field: a controller by name, loaded when the template loads (errors name the field).
using ControllerAsset = std::shared_ptr<const AnimatorController>;
template <>
struct FieldCodec<ControllerAsset> {
  static void Read(const nlohmann::json& j, ControllerAsset& v, LoadContext& ctx);
  static void Write(const ControllerAsset& v, nlohmann::json& j);
};

// ---------------------------------------------------------------------------------------------
// Animator

enum class AvatarIKGoal { kLeftFoot = 0, kRightFoot = 1, kLeftHand = 2, kRightHand = 3 };

struct AnimatorStateInfo {
  std::string name;          // empty when the layer has no state
  float normalizedTime = 0;  // grows past 1: the integer part counts completed passes
  float length = 0;          // seconds of one pass at speed 1
  float speed = 1;
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

class Animator;

// A component on an animator's object that wants to set IK goals from fresh transforms: it is
// called once per frame, after the pose is sampled and before the IK is solved.
class AnimatorIKReceiver {
 public:
  virtual ~AnimatorIKReceiver() = default;
  virtual void OnAnimatorIK(Animator& animator) = 0;
};

// Plays a controller on the bones below its object. The base layer poses the bones over their
// rest pose (as they stood when first animated); each layer above overrides, by its weight and
// within its mask, the bones its own clips animate. Key events of the states playing (both
// sides of a transition; the heaviest child of a blend tree; layers of weight 0 fire none) are
// delivered to every component of this object after the frame's pose and IK are done.
// The state is kept while the animator is disabled.
class Animator : public Component {
 public:
  // Fields.
  ControllerAsset controller;
  float speed = 1;  // playback speed of every layer; 0 pauses
  // IK chains (upper bone, middle bone, end bone), found by name among the descendants.
  std::vector<std::string> leftHandChain{"UpperArm_L", "LowerArm_L", "Hand_L"};
  std::vector<std::string> rightHandChain{"UpperArm_R", "LowerArm_R", "Hand_R"};
  std::vector<std::string> leftFootChain{"UpperLeg_L", "LowerLeg_L", "Foot_L"};
  std::vector<std::string> rightFootChain{"UpperLeg_R", "LowerLeg_R", "Foot_R"};

  Animator();
  Animator(const Animator& o);
  ~Animator() override;

  static int StringToHash(std::string_view name);  // the id parameters are also found by

  // Parameters. Unknown names log once and do nothing (getters answer 0 / false).
  void SetFloat(std::string_view name, float v);
  void SetFloat(int id, float v);
  void SetInt(std::string_view name, int v);
  void SetInt(int id, int v);
  void SetBool(std::string_view name, bool v);
  void SetBool(int id, bool v);
  void SetTrigger(std::string_view name);
  void SetTrigger(int id);
  void ResetTrigger(std::string_view name);
  void ResetTrigger(int id);
  float GetFloat(std::string_view name) const;
  float GetFloat(int id) const;
  int GetInteger(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  bool GetBool(int id) const;

  // Switches to a state at once. layer -1: the first layer that has the state. Without a time, a
  // state that is already playing keeps its time and another starts at 0.
  static constexpr float kKeepTime = -1e30f;
  void Play(std::string_view state, int layer = -1, float normalizedTime = kKeepTime);
  // Blends into a state over a fraction of the current state's length, or over seconds.
  void CrossFade(std::string_view state, float normalizedDuration, int layer = -1,
                 float normalizedTimeOffset = 0);
  void CrossFadeInFixedTime(std::string_view state, float seconds, int layer = -1,
                            float normalizedTimeOffset = 0);

  int layerCount() const;
  void SetLayerWeight(int layer, float weight);  // the base layer always weighs 1
  float GetLayerWeight(int layer) const;
  // During a transition the current state is its source and the next state its target.
  AnimatorStateInfo GetCurrentStateInfo(int layer) const;
  AnimatorStateInfo GetNextStateInfo(int layer) const;
  bool IsInTransition(int layer) const;
  bool HasState(int layer, std::string_view state) const;

  // IK goals in world space, with weights 0 … 1; they hold until changed.
  void SetIKPosition(AvatarIKGoal goal, const Vec3& position);
  void SetIKRotation(AvatarIKGoal goal, const Quat& rotation);
  void SetIKPositionWeight(AvatarIKGoal goal, float weight);
  void SetIKRotationWeight(AvatarIKGoal goal, float weight);
  Vec3 GetIKPosition(AvatarIKGoal goal) const;
  float GetIKPositionWeight(AvatarIKGoal goal) const;

  // Advances by dt seconds (times speed), writes the pose, solves IK and delivers key events.
  // The animation system calls it every frame; tests may call it directly.
  void Advance(float dt);
  // Re-reads the rest pose and bone bindings (after bones were added or renamed).
  void Rebind();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  struct Runtime;  // private state, see animator.cpp

 private:
  std::unique_ptr<Runtime> rt_;
};

// The analytic two-bone solver the animator uses, in world space. Turns upper and mid so that
// end reaches `target`, or points straight at it, fully stretched, when it is out of reach. The
// chain bends in the plane it bends in now (towards `hint` when it is straight); `weight` blends
// from the current rotations (0) to the solved ones (1). Bone lengths never change.
void SolveTwoBoneIK(Transform& upper, Transform& mid, Transform& end, const Vec3& target,
                    float weight, const Vec3& hint);

// ---------------------------------------------------------------------------------------------
// Spline path and follower

// A path through control points (local to its object): a centripetal Catmull-Rom curve through
// every point, measured by arc length. Positions along it are "percent" 0 … 1 of its length.
class SplinePath : public Component {
 public:
  std::vector<Vec3> points;  // local space
  bool closed = false;       // a loop back from the last point to the first

  // After editing `points` or `closed` directly, call Rebuild (the setters do it).
  void SetPoints(std::vector<Vec3> p);
  void SetPoint(int index, const Vec3& p);
  void Rebuild();

  int pointCount() const { return static_cast<int>(points.size()); }
  float length() const;                  // world units
  Vec3 Evaluate(float percent) const;    // world position
  Vec3 Tangent(float percent) const;     // world direction, normalised
  float PointPercent(int index) const;   // where control point `index` lies
  float PointDistance(int index) const;  // the same, in world units from the start
  Vec3 EvaluateAtDistance(float distance) const;
  Vec3 TangentAtDistance(float distance) const;
  // The percent of the point of the path nearest to `world` (sampled).
  float Project(const Vec3& world) const;

  struct Table;

 private:
  void EnsureTable() const;
  mutable std::shared_ptr<Table> table_;
  mutable uint32_t tableVersion_ = 0;
};

// A small multicast callback: targets are called in the order added; removing or adding targets
// from inside a call is safe (an added one is first called by the next invocation).
template <class... A>
class Multicast {
 public:
  using Fn = std::function<void(A...)>;
  int Add(Fn f) {
    targets_->push_back({++nextId_, std::move(f)});
    return nextId_;
  }
  void Remove(int id) {
    for (auto& t : *targets_)
      if (t.id == id) t.fn = nullptr;
    Compact();
  }
  void Clear() { targets_ = std::make_shared<std::vector<Entry>>(); }
  bool empty() const {
    for (auto& t : *targets_)
      if (t.fn) return false;
    return true;
  }
  void operator()(A... args) const {
    auto keep = targets_;  // a target may clear or replace the list
    const size_t n = keep->size();
    for (size_t i = 0; i < n && i < keep->size(); ++i) {
      Fn f = (*keep)[i].fn;
      if (f) f(args...);
    }
  }

 private:
  struct Entry {
    int id;
    Fn fn;
  };
  void Compact() {
    auto fresh = std::make_shared<std::vector<Entry>>();
    for (auto& t : *targets_)
      if (t.fn) fresh->push_back(t);
    targets_ = fresh;
  }
  std::shared_ptr<std::vector<Entry>> targets_ = std::make_shared<std::vector<Entry>>();
  int nextId_ = 0;
};

struct SplinePointEvent {
  int index = 0;      // which control point was passed
  float percent = 0;  // where it lies
  class SplineFollower* follower = nullptr;
};

enum class SplineWrap { kClamp = 0, kLoop = 1 };

// Moves its object along a path at `speed` world units per second (negative runs backwards) and
// reports every control point it passes, once per pass, in the order passed, at any speed.
// A receiver that sets the speed to 0 stops the follower on that point; one that calls
// SetPercent moves it there; either way the points after it in this frame are not reported.
class SplineFollower : public Component {
 public:
  Ref<SplinePath> spline;
  float speed = 1;
  SplineWrap wrap = SplineWrap::kClamp;
  bool orient = true;      // face along the path (world up as up)
  float startPercent = 0;  // where it starts
  bool follow = true;      // false: the follower holds still and reports nothing

  Multicast<const SplinePointEvent&> onControlPoint;

  SplineFollower() = default;
  SplineFollower(const SplineFollower& o);  // callbacks are not copied

  float percent() const;
  float distance() const { return distance_; }
  // Places the follower (and its object) at once; the point it lands on is reported when it
  // moves off it, the others it jumped over are not.
  void SetPercent(float p);
  void SetDistance(float d);

  void Advance(float dt);
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Place();
  float distance_ = 0;
  bool placed_ = false;
  bool fresh_ = true;    // the point under it has not been left yet
  bool jumped_ = false;  // set by SetPercent from inside a callback
};

// ---------------------------------------------------------------------------------------------
// The module

class AnimationSystem : public EngineModule {
 public:
  void Animate(float dt) override;

  // Components enlist while enabled; walks are over copies, so enlisting mid-frame is safe.
  void Enlist(Animator* a);
  void Delist(Animator* a);
  void Enlist(SplineFollower* f);
  void Delist(SplineFollower* f);

 private:
  std::vector<Ref<Animator>> animators_;
  std::vector<Ref<SplineFollower>> followers_;
  // The walks' copies, kept for their storage from frame to frame.
  std::vector<Ref<Animator>> animatorWalk_;
  std::vector<Ref<SplineFollower>> followerWalk_;
};

// Registers Animator, SplinePath and SplineFollower with their fields (once) and adds the
// module to the engine (once).
void InstallAnimation(Engine& engine);

}  // namespace bd

#include "engine/anim/ragdoll.h"  // the ragdoll puppet (on engine/physics)
