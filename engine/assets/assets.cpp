/*
 * Builds detached object trees from JSON templates in the asset folder and keeps each finished
 * tree cached by name. Resources::Load looks in the cache and among the remembered failures, then
 * reads and parses the file and hands the JSON to Build, which runs a Loader over it. The Loader
 * recurses through children and calls back into Load for nested templates, cloning the cached tree
 * before changing it. Errors gather in a LoadContext that keeps the first one with its place in
 * the file, and the reading loops stop once it is set. References between objects are queued and
 * resolved last, when the whole tree exists.
 */
#include "engine/assets/assets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/platform/platform.h"
#include "engine/scene/layers.h"

using nlohmann::json;

namespace bd {

namespace {
constexpr long long kMaxFileSize = 16ll << 20;  // no asset comes near this

// A name quoted in an error line, with control bytes shown as escapes.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would be
    // negative and be escaped as control bytes.
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

// --- LoadContext -----------------------------------------------------------------------------

std::string LoadContext::Location() const {
  // Joins the keys of the open scopes into a path, such as "/children/0/position"; with no scope
  // open it is "/".
  std::string s;
  for (auto& p : pointer_) s += "/" + p;
  return s.empty() ? "/" : s;
}

void LoadContext::Error(const std::string& message) {
  // The first error wins, so a follow-up failure further out cannot hide the place where the
  // trouble began.
  if (error_.empty()) error_ = file_ + ": " + Location() + ": " + message;
}

// The location is taken now, because the scopes that make it up have closed by the time
// ResolveRefs runs.
void LoadContext::DeferRef(std::string path, std::function<std::string(Object*)> resolve) {
  pending_.push_back({std::move(path), Location(), std::move(resolve)});
}

// Paths are looked up from the root of the tree just built. Each Build has its own context, so a
// nested template's references are resolved against its own root before it is cloned. A resolve
// callback reports success with an empty string.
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
    // The JSON library has separate types for signed, unsigned and floating-point numbers; they
    // all end up here.
    default:
      return "a number";
  }
}

// On failure v keeps its old value and the error is in ctx. The readers below follow the same
// scheme of returning false with the error already reported.
bool ReadFloat(const json& j, float& v, LoadContext& ctx) {
  if (!j.is_number()) {
    ctx.Error("expected a number, got " + TypeName(j));
    return false;
  }
  // Beyond a float's range the value would silently become infinite.
  const double d = j.get<double>();
  // Checked as a double, before the conversion; 1e30 stays well below the largest float, about
  // 3.4e38.
  if (!std::isfinite(d) || std::fabs(d) > 1e30) {
    ctx.Error("number out of range");
    return false;
  }
  v = static_cast<float>(d);
  return true;
}

// Writes n consecutive floats, so callers that pass &p.x rely on x, y and z lying side by side.
// Elements before a bad one have already been written when it returns false.
bool ReadFloats(const json& j, float* out, int n, LoadContext& ctx) {
  if (!j.is_array() || static_cast<int>(j.size()) != n) {
    ctx.Error("expected an array of " + std::to_string(n) + " numbers, got " + TypeName(j));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    // Tested outside the scope, so a wrong type is reported for the array as a whole, while a
    // number out of range is reported with its index.
    if (!j[i].is_number()) {
      ctx.Error("expected an array of " + std::to_string(n) + " numbers");
      return false;
    }
    LoadScope s(ctx, std::to_string(i));
    if (!ReadFloat(j[i], out[i], ctx)) return false;
  }
  return true;
}

bool ReadColor(const json& j, Vec4& v, LoadContext& ctx) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      char* end = nullptr;
      unsigned long x = std::strtoul(s.c_str() + 1, &end, 16);
      // The parse must reach the end of the string, so "#12345G" is refused and not read as a
      // shorter number.
      if (end && *end == 0) {
        // Six digits carry no alpha, so full alpha is appended: "#102030" becomes 0x102030ff.
        if (s.size() == 7) x = (x << 8) | 0xff;
        v = math::FromHex(static_cast<uint32_t>(x));
        return true;
      }
    }
    ctx.Error("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got \"" + s + "\"");
    return false;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Alpha starts at 1, so an array of three components gives an opaque colour.
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) {
        ctx.Error("expected colour components as numbers");
        return false;
      }
      if (!ReadFloat(j[i], c[i], ctx)) return false;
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

// Turns one file's JSON into a tree. Each Build makes a new Loader, so depth_ counts the nesting
// within one file and starts again for a nested template.
class Loader {
 public:
  Loader(Resources& res, LoadContext& ctx) : res_(res), ctx_(ctx) {}

  std::unique_ptr<Object> BuildObject(const json& j) {
    // Children nest by recursion; a tree deeper than any scene needs is refused before the
    // stack runs out.
    if (depth_ >= kMaxDepth) {
      ctx_.Error("objects nested more than " + std::to_string(kMaxDepth) + " deep");
      return nullptr;
    }
    // Lowers the depth again on every way out, early returns included, so siblings do not add up.
    struct Deeper {
      int& d;
      explicit Deeper(int& depth) : d(depth) { ++d; }
      ~Deeper() { --d; }
    } deeper(depth_);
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
      // May re-enter Build for the nested file with a context of its own. A failure there comes
      // back as null and is reported here again, with the place in this file that asked for it.
      const Object* proto = res_.Load(t.get<std::string>());
      if (!proto) {
        const std::string& n = t.get<std::string>();
        ctx_.Error("nested template \"" + n + "\" " +
                   (res_.Exists(n) ? "failed to load: " + res_.lastError() : "is missing"));
        return nullptr;
      }
      // The cached tree is shared by everything that loads this template, so the overrides below
      // must go to a copy.
      o = CloneTree(*proto);
    } else {
      // A name of the wrong type is reported by ApplyOverrides below.
      const auto name = j.find("name");
      o = std::make_unique<Object>(name != j.end() && name->is_string() ? name->get<std::string>()
                                                                        : std::string("Object"));
    }
    ApplyOverrides(*o, j, true);
    // After an error the half-built tree is dropped here, so callers see either a complete object
    // or null.
    return ctx_.failed() ? nullptr : std::move(o);
  }

 private:
  // Applies the object keys of `j` to `o`. `top` allows "template", "children" and "set".
  void ApplyOverrides(Object& o, const json& j, bool top) {
    // The JSON library's default object type iterates its keys in alphabetical order, not in file
    // order. So "children" and "components" come before "set", which can therefore reach children
    // added by the same object.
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
        // A single number scales all three axes: 2 means {2, 2, 2}.
        if (v.is_number()) {
          float f = 1;
          if (fields::ReadFloat(v, f, ctx_)) o.transform().SetLocalScale({f, f, f});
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
      // A negative index means that no layer has this name.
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
    // With two components of one type from the template, the first two entries of that type
    // override them in order and a third adds a new one. Marking a component as claimed keeps the
    // second entry from landing on the first again.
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
      // The search stops at the old count, so an entry never matches a component that this same
      // list has just added.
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
        // Handled before the field lookup, so a registered field of this name would not be reached
        // from a template.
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
        // The field's own reader reports a bad value through ctx_, which ends the loop.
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
      // New children are appended after those that came with a nested template. BuildObject has
      // already recorded the error when it returns null.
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
      // The path starts at the object that holds "set", so it can reach into a nested template at
      // any depth.
      Object* target = o.Find(it.key());
      if (!target) {
        ctx_.Error("no child at path \"" + it.key() + "\"");
        return;
      }
      // Passing false makes "children" and "set" unknown keys here, so an override changes an
      // existing object but cannot add children to it.
      ApplyOverrides(*target, it.value(), false);
    }
  }

  // Only declared here; the definition has to follow TreeBuilder, which it calls.
  static void AttachChild(Object& parent, std::unique_ptr<Object> child);

  static constexpr int kMaxDepth = 64;
  Resources& res_;
  LoadContext& ctx_;
  int depth_ = 0;
};

}  // namespace

// Detached trees are assembled here, outside any scene, so no callbacks run while loading.
class TreeBuilder {
 public:
  static void Attach(Object& parent, std::unique_ptr<Object> child) {
    // The parent owns the child through its children_ list, and the child only points back.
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
  // An empty variable counts as unset and falls back to the built-in folder.
  root_ = env && *env ? env : BD_ASSET_DIR;
}

void Resources::SetRoot(std::string dir) {
  root_ = std::move(dir);
  // Cache keys are names relative to the root, so under a new root the old entries would stand for
  // other files.
  ClearCache();
}

// Destroys the cached trees, so pointers returned by Load must not be used afterwards. Forgetting
// the failures as well lets a corrected file load.
void Resources::ClearCache() {
  cache_.clear();
  failed_.clear();
}

std::string Resources::PathOf(std::string_view rel) const {
  return root_ + "/" + std::string(rel);
}

bool Resources::IsSafeName(std::string_view rel, std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (rel.empty()) return refuse("an empty name");
  // The path reaches the system as a C string, which would end at the NUL and name a different
  // file from the one checked.
  if (rel.find('\0') != std::string_view::npos) return refuse("a NUL byte in the name");
  if (rel.front() == '/' || rel.find('\\') != std::string_view::npos)
    return refuse("an absolute path or a backslash");
  for (size_t start = 0; start <= rel.size();) {
    // Walks the parts between slashes and compares each as a whole, so "a/../b" is refused but
    // "a..b" passes. Without a further slash, end is the name's length and the next start lies
    // past it, which ends the loop.
    const size_t end = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, end - start) == "..") return refuse("a \"..\" part");
    start = end + 1;
  }
  return true;
}

std::optional<std::string> Resources::ReadText(std::string_view rel, std::string* error) const {
  std::string why;
  if (!IsSafeName(rel, &why)) {
    if (error)
      *error = "resource name \"" + Printable(rel) + "\" refused: " + why +
               " (names stay inside the asset folder)";
    return std::nullopt;
  }
  const std::string path = PathOf(rel);
  auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    if (error) *error = path + ": " + reason;
    return std::nullopt;
  };
  struct stat st {};
  // Asking for the file's status first gives a precise reason; opening a folder as a stream can
  // succeed on some platforms and fail only on reading.
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("is a folder, not a file");
  if (st.st_size > kMaxFileSize) return fail("larger than 16 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot open: ") + std::strerror(errno));
  std::stringstream ss;
  // An empty file sets the fail bit on ss, not on in, so it is returned as an empty string and not
  // as an error.
  ss << in.rdbuf();
  if (in.bad()) return fail("cannot read");
  return ss.str();
}

std::optional<json> Resources::ReadJson(std::string_view rel, std::string& error) const {
  auto text = ReadText(rel, &error);
  if (!text) return std::nullopt;
  try {
    // The third argument makes the parser throw, which the handler below turns into a single error
    // line.
    return json::parse(*text, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::exception& e) {
    // Syntax errors and numbers no double can hold (1e400) alike.
    std::string_view what = e.what();
    // The library's messages begin with a bracketed exception name and number; only the text after
    // it is kept.
    if (const size_t cut = what.find("] "); cut != std::string_view::npos)
      what.remove_prefix(cut + 2);
    error = PathOf(rel) + ": " + std::string(what);
    return std::nullopt;
  }
}

bool Resources::Exists(std::string_view name) const {
  const std::string rel = std::string(name) + ".json";
  if (!IsSafeName(rel)) return false;
  // Anything at the path counts, so a folder or an unreadable file is reported as what it is.
  struct stat st {};
  return ::stat(PathOf(rel).c_str(), &st) == 0;
}

std::unique_ptr<Object> Resources::Build(const json& j, const std::string& file,
                                         std::string& error) {
  LoadContext ctx(file);
  Loader loader(*this, ctx);
  std::unique_ptr<Object> root = loader.BuildObject(j);
  // Runs only on a complete tree, since a reference may name an object that comes later in the
  // file.
  if (root && !ctx.failed()) ctx.ResolveRefs(root.get());
  if (ctx.failed()) {
    error = ctx.error();
    return nullptr;
  }
  return root;
}

// The returned tree belongs to the cache and stays valid until ClearCache or SetRoot. On null,
// lastError() tells why.
const Object* Resources::Load(std::string_view name) {
  std::string key(name);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second.get();
  // A failed name is not read again, so its error is logged once however often it is asked for;
  // lastError_ is set again because other loads may have changed it.
  if (auto it = failed_.find(key); it != failed_.end()) {
    lastError_ = it->second;
    return nullptr;
  }
  std::string error;
  std::string rel = key + ".json";
  std::unique_ptr<Object> tree;
  if (loading_.count(key)) {
    // A template that nests itself, directly or through others, would never finish loading.
    lastError_ = "assets/" + rel + ": includes itself through its nested templates";
    return nullptr;  // not cached: the outer load fails with its own line naming the place
  }
  // Must be in place before Build, which re-enters Load for nested templates. If a nests b and b
  // nests a, the inner request for a finds its key here and stops the recursion.
  loading_.insert(key);
  if (auto j = ReadJson(rel, error)) tree = Build(*j, "assets/" + rel, error);
  loading_.erase(key);
  if (!tree) {
    lastError_ = error;
    failed_[key] = error;
    Log(error);
    return nullptr;
  }
  // Taken before the move; the tree stays at the same address when its owner goes into the cache.
  const Object* raw = tree.get();
  cache_[key] = std::move(tree);
  return raw;
}

}  // namespace bd
