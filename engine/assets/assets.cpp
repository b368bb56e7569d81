#include "engine/assets/assets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/platform/platform.h"
#include "engine/scene/layers.h"

using nlohmann::json;

namespace bd {

// --- LoadContext -----------------------------------------------------------------------------

std::string LoadContext::Location() const {
  std::string s;
  for (auto& p : pointer_) s += "/" + p;
  return s.empty() ? "/" : s;
}

void LoadContext::Error(const std::string& message) {
  if (error_.empty()) error_ = file_ + ": " + Location() + ": " + message;
}

void LoadContext::DeferRef(std::string path, std::function<std::string(Object*)> resolve) {
  pending_.push_back({std::move(path), Location(), std::move(resolve)});
}

void LoadContext::ResolveRefs(Object* root) {
  for (auto& p : pending_) {
    if (failed()) return;
    Object* target = root->Find(p.path);
    std::string msg = target ? p.resolve(target) : "no object at path \"" + p.path + "\"";
    if (!msg.empty()) error_ = file_ + ": " + p.location + ": " + msg;
  }
  pending_.clear();
}

// --- field helpers ---------------------------------------------------------------------------

namespace fields {

std::string TypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

bool ReadFloat(const json& j, float& v, LoadContext& ctx) {
  if (!j.is_number()) {
    ctx.Error("expected a number, got " + TypeName(j));
    return false;
  }
  v = j.get<float>();
  return true;
}

bool ReadFloats(const json& j, float* out, int n, LoadContext& ctx) {
  if (!j.is_array() || static_cast<int>(j.size()) != n) {
    ctx.Error("expected an array of " + std::to_string(n) + " numbers, got " + TypeName(j));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (!j[i].is_number()) {
      ctx.Error("expected an array of " + std::to_string(n) + " numbers");
      return false;
    }
    out[i] = j[i].get<float>();
  }
  return true;
}

bool ReadColor(const json& j, Vec4& v, LoadContext& ctx) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      char* end = nullptr;
      unsigned long x = std::strtoul(s.c_str() + 1, &end, 16);
      if (end && *end == 0) {
        if (s.size() == 7) x = (x << 8) | 0xff;
        v = math::FromHex(static_cast<uint32_t>(x));
        return true;
      }
    }
    ctx.Error("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got \"" + s + "\"");
    return false;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) {
        ctx.Error("expected colour components as numbers");
        return false;
      }
      c[i] = j[i].get<float>();
    }
    v = {c[0], c[1], c[2], c[3]};
    return true;
  }
  ctx.Error("expected a colour ([r, g, b], [r, g, b, a] or \"#RRGGBB\"), got " + TypeName(j));
  return false;
}

}  // namespace fields

// --- loader ----------------------------------------------------------------------------------

namespace {

class Loader {
 public:
  Loader(Resources& res, LoadContext& ctx) : res_(res), ctx_(ctx) {}

  std::unique_ptr<Object> BuildObject(const json& j) {
    if (!j.is_object()) {
      ctx_.Error("expected an object, got " + fields::TypeName(j));
      return nullptr;
    }
    std::unique_ptr<Object> o;
    if (j.contains("template")) {
      LoadScope s(ctx_, "template");
      const json& t = j["template"];
      if (!t.is_string()) {
        ctx_.Error("expected a template name");
        return nullptr;
      }
      const Object* proto = res_.Load(t.get<std::string>());
      if (!proto) {
        ctx_.Error("nested template \"" + t.get<std::string>() + "\" failed to load");
        return nullptr;
      }
      o = CloneTree(*proto);
    } else {
      o = std::make_unique<Object>(j.value("name", std::string("Object")));
    }
    ApplyOverrides(*o, j, true);
    return ctx_.failed() ? nullptr : std::move(o);
  }

 private:
  // Applies the object keys of `j` to `o`. `top` allows "template", "children" and "set".
  void ApplyOverrides(Object& o, const json& j, bool top) {
    for (auto it = j.begin(); it != j.end() && !ctx_.failed(); ++it) {
      const std::string& key = it.key();
      const json& v = it.value();
      LoadScope s(ctx_, key);
      if (key == "template") continue;
      if (key == "name") {
        if (v.is_string())
          o.SetName(v.get<std::string>());
        else
          ctx_.Error("expected a string");
      } else if (key == "tag") {
        if (v.is_string())
          o.SetTag(v.get<std::string>());
        else
          ctx_.Error("expected a string");
      } else if (key == "layer") {
        ReadLayer(o, v);
      } else if (key == "active") {
        bool b = true;
        FieldCodec<bool>::Read(v, b, ctx_);
        o.SetActive(b);
      } else if (key == "position") {
        Vec3 p;
        if (fields::ReadFloats(v, &p.x, 3, ctx_)) o.transform().SetLocalPosition(p);
      } else if (key == "rotation") {
        Vec3 e;
        if (fields::ReadFloats(v, &e.x, 3, ctx_)) o.transform().SetLocalEulerAngles(e);
      } else if (key == "scale") {
        Vec3 sc;
        if (v.is_number()) {
          float f = v.get<float>();
          o.transform().SetLocalScale({f, f, f});
        } else if (fields::ReadFloats(v, &sc.x, 3, ctx_)) {
          o.transform().SetLocalScale(sc);
        }
      } else if (key == "components") {
        ReadComponents(o, v);
      } else if (key == "children" && top) {
        ReadChildren(o, v);
      } else if (key == "set" && top) {
        ReadSet(o, v);
      } else {
        ctx_.Error("unknown key \"" + key + "\"");
      }
    }
  }

  void ReadLayer(Object& o, const json& v) {
    if (v.is_number_integer() && v.get<int>() >= 0 && v.get<int>() < 32) {
      o.SetLayer(v.get<int>());
    } else if (v.is_string()) {
      int l = Layers::NameToLayer(v.get<std::string>());
      if (l < 0)
        ctx_.Error("unknown layer \"" + v.get<std::string>() + "\"");
      else
        o.SetLayer(l);
    } else {
      ctx_.Error("expected a layer index 0 … 31 or a layer name");
    }
  }

  void ReadComponents(Object& o, const json& v) {
    if (!v.is_array()) {
      ctx_.Error("expected an array of components");
      return;
    }
    // Components the object had before this list (from a nested template) are overridden by
    // entries of their type, one entry each, in order; any other entry adds a component.
    const size_t before = o.components().size();
    std::vector<bool> claimed(before, false);
    for (size_t i = 0; i < v.size() && !ctx_.failed(); ++i) {
      LoadScope s(ctx_, std::to_string(i));
      const json& c = v[i];
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
        ctx_.Error("expected an object with a \"type\" string");
        return;
      }
      std::string type = c["type"].get<std::string>();
      const TypeInfo* info = Registry::Get().Find(type);
      if (!info || !info->create) {
        LoadScope t(ctx_, "type");
        ctx_.Error("unknown component type \"" + type + "\"");
        return;
      }
      Component* target = nullptr;
      for (size_t k = 0; k < before && !target; ++k)
        if (!claimed[k] && o.components()[k]->type() == info) {
          claimed[k] = true;
          target = o.components()[k].get();
        }
      if (!target) {
        std::unique_ptr<Component> made = info->create();
        Registry::Stamp(*made, info);
        target = o.AddComponent(std::move(made));
      }
      for (auto it = c.begin(); it != c.end() && !ctx_.failed(); ++it) {
        if (it.key() == "type") continue;
        LoadScope f(ctx_, it.key());
        if (it.key() == "enabled") {  // a component that starts switched off
          bool on = true;
          FieldCodec<bool>::Read(it.value(), on, ctx_);
          target->SetEnabled(on);
          continue;
        }
        const FieldInfo* fi = info->FindField(it.key());
        if (!fi) {
          ctx_.Error("unknown field \"" + it.key() + "\" of " + type);
          return;
        }
        fi->read(*target, it.value(), ctx_);
      }
    }
  }

  void ReadChildren(Object& o, const json& v) {
    if (!v.is_array()) {
      ctx_.Error("expected an array of objects");
      return;
    }
    for (size_t i = 0; i < v.size() && !ctx_.failed(); ++i) {
      LoadScope s(ctx_, std::to_string(i));
      std::unique_ptr<Object> child = BuildObject(v[i]);
      if (!child) return;
      AttachChild(o, std::move(child));
    }
  }

  void ReadSet(Object& o, const json& v) {
    if (!v.is_object()) {
      ctx_.Error("expected an object mapping child paths to overrides");
      return;
    }
    for (auto it = v.begin(); it != v.end() && !ctx_.failed(); ++it) {
      LoadScope s(ctx_, it.key());
      Object* target = o.Find(it.key());
      if (!target) {
        ctx_.Error("no child at path \"" + it.key() + "\"");
        return;
      }
      ApplyOverrides(*target, it.value(), false);
    }
  }

  static void AttachChild(Object& parent, std::unique_ptr<Object> child);

  Resources& res_;
  LoadContext& ctx_;
};

}  // namespace

// Detached trees are assembled here, outside any scene, so no callbacks run while loading.
class TreeBuilder {
 public:
  static void Attach(Object& parent, std::unique_ptr<Object> child) {
    child->parent_ = &parent;
    child->transform().SetLocalPosition(child->transform().localPosition());
    parent.children_.push_back(std::move(child));
  }
};

void Loader::AttachChild(Object& parent, std::unique_ptr<Object> child) {
  TreeBuilder::Attach(parent, std::move(child));
}

Resources& Resources::Get() {
  static Resources r;
  return r;
}

Resources::Resources() {
  const char* env = std::getenv("BEACHDAY_ASSETS");
  root_ = env && *env ? env : BD_ASSET_DIR;
}

void Resources::SetRoot(std::string dir) {
  root_ = std::move(dir);
  ClearCache();
}

void Resources::ClearCache() {
  cache_.clear();
  failed_.clear();
}

std::string Resources::PathOf(std::string_view rel) const {
  return root_ + "/" + std::string(rel);
}

std::optional<std::string> Resources::ReadText(std::string_view rel) const {
  std::ifstream in(PathOf(rel), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<json> Resources::ReadJson(std::string_view rel, std::string& error) const {
  auto text = ReadText(rel);
  if (!text) {
    error = PathOf(rel) + ": cannot read the file";
    return std::nullopt;
  }
  try {
    return json::parse(*text, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    error = PathOf(rel) + ": " + e.what();
    return std::nullopt;
  }
}

bool Resources::Exists(std::string_view name) const {
  std::ifstream in(PathOf(std::string(name) + ".json"));
  return static_cast<bool>(in);
}

std::unique_ptr<Object> Resources::Build(const json& j, const std::string& file,
                                         std::string& error) {
  LoadContext ctx(file);
  Loader loader(*this, ctx);
  std::unique_ptr<Object> root = loader.BuildObject(j);
  if (root && !ctx.failed()) ctx.ResolveRefs(root.get());
  if (ctx.failed()) {
    error = ctx.error();
    return nullptr;
  }
  return root;
}

const Object* Resources::Load(std::string_view name) {
  std::string key(name);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second.get();
  if (auto it = failed_.find(key); it != failed_.end()) {
    lastError_ = it->second;
    return nullptr;
  }
  std::string error;
  std::string rel = key + ".json";
  std::unique_ptr<Object> tree;
  if (auto j = ReadJson(rel, error)) tree = Build(*j, "assets/" + rel, error);
  if (!tree) {
    lastError_ = error;
    failed_[key] = error;
    Log(error);
    return nullptr;
  }
  const Object* raw = tree.get();
  cache_[key] = std::move(tree);
  return raw;
}

}  // namespace bd
