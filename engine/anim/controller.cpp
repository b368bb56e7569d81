// Controllers read from JSON, and the cache of clips and controllers.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "anim/anim_internal.h"
#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/platform/platform.h"

using nlohmann::json;

namespace bd {

// Returns the first match or -1. States and conditions store this index instead of the name, so
// parameters must not be reordered once they are read.
int AnimatorController::FindParameter(std::string_view n) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == n) return static_cast<int>(i);
  return -1;
}

// A layer out of range gives -1, the same answer as an unknown name.
int AnimatorController::FindState(int layer, std::string_view n) const {
  if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
  const auto& states = layers[layer].states;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return static_cast<int>(i);
  return -1;
}

// Clips and controllers are found by plain name, but failures share one map, so the folder prefix
// keeps a clip and a controller of the same name apart.
struct AnimationAssets::Cache {
  std::unordered_map<std::string, std::shared_ptr<const AnimationClip>> clips;
  std::unordered_map<std::string, std::shared_ptr<const AnimatorController>> controllers;
  std::unordered_map<std::string, std::string> failed;  // "clips/x" or "controllers/x" → error
};

AnimationAssets& AnimationAssets::Get() {
  static AnimationAssets assets;
  return assets;
}

// Created on first use, and again after Clear. A reference obtained here must not be kept across
// Clear, which may destroy the object.
AnimationAssets::Cache& AnimationAssets::cache() {
  if (!cache_) cache_ = std::make_shared<Cache>();
  return *cache_;
}

// Forgets failures along with the assets, so a corrected file is read again on its next lookup.
// Assets still held through a shared pointer elsewhere stay alive.
void AnimationAssets::Clear() {
  cache_.reset();
}

// Puts a clip in place under its own name, replacing an earlier one, and forgets a recorded
// failure of that name. The pointer must not be null.
void AnimationAssets::Add(std::shared_ptr<const AnimationClip> clip) {
  cache().failed.erase("clips/" + clip->name);
  // std::move is only a cast, so clip still owns its object when its name is read for the index.
  cache().clips[clip->name] = std::move(clip);
}

void AnimationAssets::Add(std::shared_ptr<const AnimatorController> c) {
  cache().failed.erase("controllers/" + c->name);
  cache().controllers[c->name] = std::move(c);
}

// Looks for a loaded clip, then a remembered failure, and only then reads the file, so a broken
// clip is read and logged once until Clear or Add. The name "run" stands for clips/run.json. On
// success error is left untouched.
std::shared_ptr<const AnimationClip> AnimationAssets::Clip(std::string_view name,
                                                           std::string* error) {
  Cache& c = cache();
  const std::string key(name);
  if (auto it = c.clips.find(key); it != c.clips.end()) return it->second;
  const std::string rel = "clips/" + key;
  if (auto it = c.failed.find(rel); it != c.failed.end()) {
    if (error) *error = it->second;
    return nullptr;
  }
  // Reading and parsing share err, and either one failing leaves clip null, so a single branch
  // below handles both.
  std::string err;
  std::shared_ptr<AnimationClip> clip;
  if (auto j = Resources::Get().ReadJson(rel + ".json", err))
    clip = ParseClip(*j, key, "assets/" + rel + ".json", err);
  if (!clip) {
    c.failed[rel] = err;
    Log(err);
    if (error) *error = err;
    return nullptr;
  }
  c.clips[key] = clip;
  return clip;
}

// Follows the same steps as Clip. Parsing calls Clip for every clip the controller names, which
// adds entries to this same cache while c is in use; c stays valid because the Cache object itself
// does not move.
std::shared_ptr<const AnimatorController> AnimationAssets::Controller(std::string_view name,
                                                                      std::string* error) {
  Cache& c = cache();
  const std::string key(name);
  if (auto it = c.controllers.find(key); it != c.controllers.end()) return it->second;
  const std::string rel = "controllers/" + key;
  if (auto it = c.failed.find(rel); it != c.failed.end()) {
    if (error) *error = it->second;
    return nullptr;
  }
  std::string err;
  std::shared_ptr<AnimatorController> ctl;
  if (auto j = Resources::Get().ReadJson(rel + ".json", err))
    ctl = ParseController(*j, key, "assets/" + rel + ".json", err);
  if (!ctl) {
    c.failed[rel] = err;
    Log(err);
    if (error) *error = err;
    return nullptr;
  }
  c.controllers[key] = ctl;
  return ctl;
}

// Loads the controllers under the folder and its subfolders ahead of use, and with them the clips
// they name. The result counts only those newly loaded by this call.
int AnimationAssets::Preload() {
  namespace fs = std::filesystem;
  const fs::path dir = Resources::Get().PathOf("controllers");
  std::error_code ec;
  std::vector<std::string> names;
  // The error_code forms report through ec instead of throwing. A missing folder leaves nothing to
  // walk and the result is 0; an error while stepping ends the walk, and the names found so far
  // are still loaded.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".json") continue;
    // Turns the path into the name that Controller expects: controllers/enemies/bat.json becomes
    // "enemies/bat", with forward slashes on every platform.
    fs::path rel = it->path().lexically_relative(dir);
    rel.replace_extension();
    names.push_back(rel.generic_string());
  }
  // Directory order is unspecified, so sorting gives the same load order, and the same order of
  // log lines, on each run.
  std::sort(names.begin(), names.end());
  int loaded = 0;
  Cache& c = cache();
  for (const std::string& name : names) {
    if (c.controllers.count(name)) continue;
    // A file that does not parse is left for its first real use, which reports it as before.
    std::string err;
    // Parsed here instead of through Controller, which would log and remember a failure. Clips the
    // file names still go through Clip, so a broken clip is logged and remembered already at this
    // point.
    std::shared_ptr<AnimatorController> ctl;
    if (auto j = Resources::Get().ReadJson("controllers/" + name + ".json", err))
      ctl = ParseController(*j, name, "assets/controllers/" + name + ".json", err);
    if (!ctl) continue;
    c.controllers[name] = std::move(ctl);
    ++loaded;
  }
  return loaded;
}

namespace {

// Reads `key` of object `j` with the codec of T when present.
template <class T>
void Opt(const json& j, const char* key, T& v, LoadContext& ctx) {
  // An absent key leaves v at its default. After an earlier error nothing more is read.
  if (ctx.failed() || !j.contains(key)) return;
  LoadScope s(ctx, key);
  FieldCodec<T>::Read(j[key], v, ctx);
}

// A value of the wrong type reads like a missing one. Callers turn the empty string into an error
// of their own, or into a default.
std::string Str(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Reads one controller in dependency order: parameters before layers, since states and conditions
// turn parameter names into indices as they are read. Errors are collected in the context instead
// of being returned, so loops test it before each element and ParseController tests it at the end.
class ControllerReader {
 public:
  ControllerReader(AnimationAssets& assets, AnimatorController& c, LoadContext& ctx)
      : assets_(assets), c_(c), ctx_(ctx) {}

  void Read(const json& j) {
    if (!anim::CheckKeys(j, ctx_, {"parameters", "layers"})) return;
    if (j.contains("parameters")) {
      LoadScope s(ctx_, "parameters");
      const json& ps = j["parameters"];
      if (!ps.is_array()) return ctx_.Error("expected an array of parameters");
      for (size_t i = 0; i < ps.size() && !ctx_.failed(); ++i) {
        LoadScope es(ctx_, std::to_string(i));
        ReadParameter(ps[i]);
      }
    }
    LoadScope s(ctx_, "layers");
    const json& ls = j.contains("layers") ? j["layers"] : json();
    if (!ls.is_array() || ls.empty()) return ctx_.Error("expected a non-empty array of layers");
    for (size_t i = 0; i < ls.size() && !ctx_.failed(); ++i) {
      LoadScope es(ctx_, std::to_string(i));
      ReadLayer(ls[i]);
    }
  }

 private:
  void ReadParameter(const json& j) {
    if (!anim::CheckKeys(j, ctx_, {"name", "type", "default"})) return;
    AnimatorParameter p;
    Opt(j, "name", p.name, ctx_);
    if (p.name.empty()) return ctx_.Error("a parameter needs a \"name\"");
    // FindParameter stops at the first match, so a second parameter of the same name could never
    // be reached.
    if (c_.FindParameter(p.name) >= 0) return ctx_.Error("parameter \"" + p.name + "\" twice");
    p.hash = Animator::StringToHash(p.name);
    const std::string t = Str(j, "type");
    if (t == "float")
      p.type = ParameterType::kFloat;
    else if (t == "int")
      p.type = ParameterType::kInt;
    else if (t == "bool")
      p.type = ParameterType::kBool;
    else if (t == "trigger")
      p.type = ParameterType::kTrigger;
    else {
      LoadScope s(ctx_, "type");
      return ctx_.Error("expected \"float\", \"int\", \"bool\" or \"trigger\"");
    }
    // Every default is kept as one float, with true as 1 and false as 0.
    if (j.contains("default")) {
      LoadScope d(ctx_, "default");
      const json& v = j["default"];
      if (v.is_boolean())
        p.defaultValue = v.get<bool>() ? 1.f : 0.f;
      else if (v.is_number())
        p.defaultValue = v.get<float>();
      else
        return ctx_.Error("expected a number or a boolean");
    }
    c_.parameters.push_back(std::move(p));
  }

  void ReadLayer(const json& j) {
    if (!anim::CheckKeys(
            j, ctx_, {"name", "weight", "mask", "default", "scatterPhase", "states", "anyState"}))
      return;
    AnimatorLayer layer;
    Opt(j, "name", layer.name, ctx_);
    Opt(j, "weight", layer.weight, ctx_);
    Opt(j, "mask", layer.mask, ctx_);
    Opt(j, "scatterPhase", layer.scatterPhase, ctx_);
    // A missing list becomes null and fails the array test below, as do the other lists read this
    // way.
    const json& ss = j.contains("states") ? j["states"] : json();
    {
      LoadScope s(ctx_, "states");
      if (!ss.is_array() || ss.empty()) return ctx_.Error("expected a non-empty array of states");
      // Names first, so that transitions can point at states further down.
      for (size_t i = 0; i < ss.size(); ++i) {
        LoadScope es(ctx_, std::to_string(i));
        AnimatorState st;
        if (!ss[i].is_object()) return ctx_.Error("expected a state object");
        Opt(ss[i], "name", st.name, ctx_);
        if (st.name.empty()) return ctx_.Error("a state needs a \"name\"");
        for (auto& other : layer.states)
          if (other.name == st.name) return ctx_.Error("state \"" + st.name + "\" twice");
        layer.states.push_back(std::move(st));
      }
      // The second pass fills in the states named by the first. The list no longer grows, so the
      // reference to layer.states[i] stays valid while ReadState runs.
      for (size_t i = 0; i < ss.size() && !ctx_.failed(); ++i) {
        LoadScope es(ctx_, std::to_string(i));
        ReadState(ss[i], layer, layer.states[i]);
      }
    }
    // Names can be resolved only now that the states are in. Without the key the layer keeps its
    // built-in default.
    if (j.contains("default") && !ctx_.failed()) {
      LoadScope s(ctx_, "default");
      layer.defaultState = StateIndex(layer, Str(j, "default"));
      if (layer.defaultState < 0) return;
    }
    if (j.contains("anyState") && !ctx_.failed()) {
      LoadScope s(ctx_, "anyState");
      ReadTransitions(j["anyState"], layer, layer.anyState, true);
    }
    c_.layers.push_back(std::move(layer));
  }

  // Reports the unknown name itself, so callers need only stop on -1 or test the context.
  int StateIndex(const AnimatorLayer& layer, const std::string& name) {
    for (size_t i = 0; i < layer.states.size(); ++i)
      if (layer.states[i].name == name) return static_cast<int>(i);
    ctx_.Error("no state named \"" + name + "\" in this layer");
    return -1;
  }

  // Resolves the name stored under key to an index, or reports an error and gives -1. Speeds and
  // blends ask for floatOnly; conditions accept any type.
  int Parameter(const json& j, const char* key, bool floatOnly) {
    LoadScope s(ctx_, key);
    const std::string name = Str(j, key);
    const int p = c_.FindParameter(name);
    if (p < 0) {
      ctx_.Error("no parameter named \"" + name + "\"");
    } else if (floatOnly && c_.parameters[p].type != ParameterType::kFloat) {
      ctx_.Error("parameter \"" + name + "\" must be a float");
      return -1;
    }
    return p;
  }

  // Loads the clip through the shared cache, so reading a controller also loads its clips. A clip
  // that fails makes the controller fail, with the clip's message as the reason.
  std::shared_ptr<const AnimationClip> ClipAt(const json& j, const char* key) {
    LoadScope s(ctx_, key);
    if (!j.contains(key) || !j[key].is_string()) {
      ctx_.Error("expected a clip name");
      return nullptr;
    }
    std::string err;
    auto clip = assets_.Clip(j[key].get<std::string>(), &err);
    if (!clip) ctx_.Error(err);
    return clip;
  }

  // The name was stored by the first pass in ReadLayer and is only allowed here, not read again.
  void ReadState(const json& j, AnimatorLayer& layer, AnimatorState& st) {
    if (!anim::CheckKeys(j, ctx_,
                         {"name", "clip", "blend", "speed", "speedParameter", "transitions"}))
      return;
    Opt(j, "speed", st.speed, ctx_);
    if (j.contains("speedParameter")) st.speedParameter = Parameter(j, "speedParameter", true);
    // The two tests are equal both when neither key is present and when both are, so one
    // comparison rejects either mistake.
    if (j.contains("clip") == j.contains("blend"))
      return ctx_.Error("a state plays either a \"clip\" or a \"blend\"");
    if (j.contains("clip")) {
      st.clip = ClipAt(j, "clip");
    } else {
      LoadScope s(ctx_, "blend");
      const json& b = j["blend"];
      if (!anim::CheckKeys(b, ctx_, {"parameter", "children"})) return;
      st.blendParameter = Parameter(b, "parameter", true);
      LoadScope cs(ctx_, "children");
      const json& ch = b.contains("children") ? b["children"] : json();
      if (!ch.is_array() || ch.empty()) return ctx_.Error("expected a non-empty array");
      for (size_t i = 0; i < ch.size() && !ctx_.failed(); ++i) {
        LoadScope es(ctx_, std::to_string(i));
        if (!anim::CheckKeys(ch[i], ctx_, {"clip", "threshold"})) return;
        BlendChild child;
        child.clip = ClipAt(ch[i], "clip");
        Opt(ch[i], "threshold", child.threshold, ctx_);
        // Each threshold must be strictly above the one before: 0, 0.5, 0.5 stops at the third
        // child.
        if (!st.blend.empty() && child.threshold <= st.blend.back().threshold)
          return ctx_.Error("thresholds must rise");
        st.blend.push_back(std::move(child));
      }
    }
    if (j.contains("transitions") && !ctx_.failed()) {
      LoadScope s(ctx_, "transitions");
      ReadTransitions(j["transitions"], layer, st.transitions, false);
    }
  }

  // Serves both a state's own transitions and the layer's "anyState" list. The layer must already
  // hold all its state names, since targets are stored as indices into it.
  void ReadTransitions(const json& j, const AnimatorLayer& layer,
                       std::vector<AnimatorTransition>& out, bool any) {
    if (!j.is_array()) return ctx_.Error("expected an array of transitions");
    for (size_t i = 0; i < j.size() && !ctx_.failed(); ++i) {
      LoadScope es(ctx_, std::to_string(i));
      const json& t = j[i];
      if (!anim::CheckKeys(t, ctx_,
                           {"to", "conditions", "exitTime", "duration", "fixedDuration", "offset",
                            "canTransitionToSelf"}))
        return;
      AnimatorTransition tr;
      {
        LoadScope s(ctx_, "to");
        // A missing "to" reads as an empty name, which no state can have, so it is reported as
        // unknown.
        tr.to = StateIndex(layer, Str(t, "to"));
      }
      Opt(t, "exitTime", tr.exitTime, ctx_);
      Opt(t, "duration", tr.duration, ctx_);
      Opt(t, "fixedDuration", tr.fixedDuration, ctx_);
      Opt(t, "offset", tr.offset, ctx_);
      // The key is accepted in both lists but takes effect only for "anyState"; elsewhere the
      // default stays.
      if (any) Opt(t, "canTransitionToSelf", tr.canTransitionToSelf, ctx_);
      if (t.contains("conditions") && !ctx_.failed()) {
        LoadScope s(ctx_, "conditions");
        const json& cs = t["conditions"];
        if (!cs.is_array()) return ctx_.Error("expected an array of conditions");
        for (size_t k = 0; k < cs.size() && !ctx_.failed(); ++k) {
          LoadScope ks(ctx_, std::to_string(k));
          ReadCondition(cs[k], tr);
        }
      }
      // Leaves before the next test, which would otherwise report a transition whose conditions
      // failed to read as having none.
      if (ctx_.failed()) return;
      // A negative exit time counts as none, and without conditions nothing would ever start the
      // transition. An exitTime of 0.9 alone is enough.
      if (tr.exitTime < 0 && tr.conditions.empty())
        return ctx_.Error("a transition needs an \"exitTime\" or \"conditions\"");
      out.push_back(std::move(tr));
    }
  }

  // Needs the parameter's type first, because that decides which modes are allowed and whether one
  // may be left out.
  void ReadCondition(const json& j, AnimatorTransition& tr) {
    if (!anim::CheckKeys(j, ctx_, {"parameter", "mode", "threshold"})) return;
    AnimatorCondition c;
    c.parameter = Parameter(j, "parameter", false);
    if (c.parameter < 0) return;
    const ParameterType type = c_.parameters[c.parameter].type;
    const bool logical = type == ParameterType::kBool || type == ParameterType::kTrigger;
    std::string mode = Str(j, "mode");
    // A bool or trigger without a mode means "if". A number has no such default, so its empty mode
    // matches nothing below and is an error.
    if (mode.empty()) mode = logical ? "if" : "";
    LoadScope s(ctx_, "mode");
    static const std::pair<const char*, ConditionMode> kModes[] = {
        {"greater", ConditionMode::kGreater}, {"less", ConditionMode::kLess},
        {"equals", ConditionMode::kEquals},   {"notEqual", ConditionMode::kNotEqual},
        {"if", ConditionMode::kIf},           {"ifNot", ConditionMode::kIfNot}};
    // Needed because c.mode already holds a default, which could not be told from a match.
    bool found = false;
    for (auto& [name, m] : kModes)
      if (mode == name) c.mode = m, found = true;
    if (!found)
      return ctx_.Error(
          "expected one of \"greater\", \"less\", \"equals\", \"notEqual\", \"if\", "
          "\"ifNot\"");
    const bool wantsLogical = c.mode == ConditionMode::kIf || c.mode == ConditionMode::kIfNot;
    // The mode must suit the type: a float with "if" and a bool with "greater" are both rejected.
    if (wantsLogical != logical)
      return ctx_.Error(logical ? "a bool or trigger takes \"if\" or \"ifNot\""
                                : "a number takes \"greater\", \"less\", \"equals\" or "
                                  "\"notEqual\"");
    if (type == ParameterType::kTrigger && c.mode == ConditionMode::kIfNot)
      return ctx_.Error("a trigger takes \"if\"");
    Opt(j, "threshold", c.threshold, ctx_);
    tr.conditions.push_back(c);
  }

  AnimationAssets& assets_;
  AnimatorController& c_;
  LoadContext& ctx_;
};

}  // namespace

// Hands back the controller without storing it; Controller and Preload put it in the cache. A
// failed read returns null with the message in error, and the partly filled controller is
// discarded.
std::shared_ptr<AnimatorController> AnimationAssets::ParseController(const json& j,
                                                                     std::string name,
                                                                     const std::string& file,
                                                                     std::string& error) {
  LoadContext ctx(file);
  auto c = std::make_shared<AnimatorController>();
  c->name = std::move(name);
  ControllerReader(*this, *c, ctx).Read(j);
  if (ctx.failed()) {
    error = ctx.error();
    return nullptr;
  }
  return c;
}

// Null clears the field. A name goes through the shared cache, so fields naming the same
// controller point to one object while it stays cached; a name that cannot be loaded leaves the
// field empty and reports the reason.
void FieldCodec<ControllerAsset>::Read(const json& j, ControllerAsset& v, LoadContext& ctx) {
  if (j.is_null()) {
    v.reset();
    return;
  }
  if (!j.is_string()) {
    ctx.Error("expected a controller name (string) or null, got " + fields::TypeName(j));
    return;
  }
  std::string err;
  v = AnimationAssets::Get().Controller(j.get<std::string>(), &err);
  if (!v) ctx.Error(err);
}

// Only the name is written, or null for an empty field, which is the form Read takes back.
void FieldCodec<ControllerAsset>::Write(const ControllerAsset& v, json& j) {
  j = v ? json(v->name) : json(nullptr);
}

}  // namespace bd
