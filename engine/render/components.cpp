// Scene components of the renderer, their template fields, named render assets, and the render
// module that collects the active scene into the draw list.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/assets/fields.h"
#include "engine/render/render.h"

namespace bd {

// ---------------------------------------------------------------------------------------------
// Enabled components, in the order they were enabled: the module draws from these lists instead
// of walking the whole scene every frame.

namespace {

// Each component type T has its own list, a function-local static that is built on first call and
// shared by all engines in the process. It holds raw pointers and owns nothing, so a component has
// to leave it before its memory goes.
template <class T>
std::vector<T*>& Live() {
  static std::vector<T*> list;
  return list;
}
// Adding a pointer that is already present does nothing, so enabling twice never makes a component
// draw twice and it keeps its first place in the order.
template <class T>
void Enlist(T* c) {
  auto& v = Live<T>();
  if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}
// Removing an absent pointer is harmless. That lets the components call this both from OnDisable
// and again from their destructors. The order of the remaining entries is kept.
template <class T>
void Delist(T* c) {
  auto& v = Live<T>();
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
}
// The live components of one engine (tests run several engines, one after another).
template <class T>
std::vector<T*> LiveIn(Engine* e) {
  // The result is a separate vector, so a caller can enable or disable components while looping
  // over it without invalidating its iterators. It doesn't keep the components alive, though.
  std::vector<T*> out;
  for (T* c : Live<T>())
    if (c->engine() == e && c->isActiveAndEnabled()) out.push_back(c);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Named render assets.

RenderAssets& RenderAssets::Get() {
  // The instance is allocated once and never deleted, so references to it stay valid even while
  // other static objects are destroyed at exit.
  static RenderAssets* a = new RenderAssets();
  return *a;
}

RenderAssets::RenderAssets() = default;

TextureAtlas& RenderAssets::Atlas() const {
  // Drawn on first use: meshes and materials alone never pay for the atlas's pages.
  if (!atlas_) {
    // The built-in sprites go in as the atlas is made. AddSprite and FindSprite both come through
    // here, so these five names are present before any other sprite is added or looked up.
    atlas_ = std::make_unique<TextureAtlas>(1024, 2);
    atlas_->Add("White", Image(8, 8, {1, 1, 1, 1}));
    atlas_->Add("SoftDisc", sprites::SoftDisc(64));
    atlas_->Add("Circle", sprites::Circle(128));
    atlas_->Add("Ring", sprites::Ring(128, 14));
    atlas_->Add("RoundedRect", sprites::RoundedRect(128, 128, 36));
  }
  return *atlas_;
}

// A repeated name replaces the table entry only: renderers that already hold the earlier mesh keep
// it. A null mesh is stored too, and FindMesh then returns that null instead of trying a
// primitive.
void RenderAssets::AddMesh(const std::string& name, MeshPtr mesh) {
  // Coarser copies of big smooth meshes, for far views and outline hulls, built at load.
  if (mesh && !mesh->hasLods()) mesh->BuildClusteredLods();
  meshes_[name] = std::move(mesh);
}

// A registered mesh hides a primitive with the same name. Otherwise the name is built as a
// primitive with no parameters, and the result is null when neither source knows it.
MeshPtr RenderAssets::FindMesh(std::string_view name) const {
  if (auto it = meshes_.find(name); it != meshes_.end()) return it->second;
  return Primitive(name);
}

// Builds each distinct name and parameter set once and hands the same shared mesh to later
// callers. To change such a mesh for one renderer, go through MeshRenderer::mesh(), which copies
// it first.
MeshPtr RenderAssets::Primitive(std::string_view name,
                                const std::map<std::string, float>& params) const {
  // The key spells every parameter exactly (the float's bits), in the map's sorted order.
  std::string key(name);
  for (const auto& [k, v] : params) {
    // Copying the bits avoids rounding in the text form. A parameter "r" of 0.5 on name "N" gives
    // the key "N|r=1056964608", and two floats that differ only in the last bit get separate
    // meshes.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    key += '|' + k + '=' + std::to_string(bits);
  }
  if (auto it = primitives_.find(key); it != primitives_.end()) return it->second;
  MeshPtr mesh = primitives::ByName(name, params);
  // An unknown name returns before the cache is written, so failures are not remembered and a
  // later call asks the generator again.
  if (!mesh) return mesh;
  // Coarser copies for far views, built now so nothing is built while the level shows.
  if (mesh->silhouetteError > 0) {
    std::vector<MeshPtr> lods;
    size_t triangles = mesh->triangleCount();
    for (float detail : {0.6f, 0.4f, 0.25f}) {
      MeshPtr lod = primitives::ByName(name, params, detail);
      // A level is kept only if it has at most four fifths of the triangles of the last kept one.
      // From 1000 triangles, a copy with 700 passes (3500 against 4000), and a next one with 600
      // is dropped (3000 against 2800).
      if (!lod || lod->triangleCount() * 5 > triangles * 4) continue;
      // The comparison base moves only when a level is kept, so a dropped level doesn't make the
      // next one harder to accept.
      triangles = lod->triangleCount();
      lods.push_back(std::move(lod));
    }
    mesh->SetLods(std::move(lods));
  }
  // The key is moved only here, after the lookup above has finished with it. The cache and the
  // caller then share the same mesh.
  primitives_.emplace(std::move(key), mesh);
  return mesh;
}

// Replacing a name affects later lookups only, since renderers hold their own pointers to the
// material they were given.
void RenderAssets::AddMaterial(const std::string& name, MaterialPtr material) {
  materials_[name] = std::move(material);
}

// Returns the registered object itself, not a copy, so editing it changes everything that shares
// it. An unknown name gives null.
MaterialPtr RenderAssets::FindMaterial(std::string_view name) const {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second;
}

Sprite RenderAssets::AddSprite(const std::string& name, const Image& image) {
  return Atlas().Add(name, image);
}

Sprite RenderAssets::FindSprite(std::string_view name) const {
  return Atlas().Find(std::string(name));
}

// ---------------------------------------------------------------------------------------------
// Field codecs for render types.

template <>
struct FieldCodec<MeshPtr> {
  // Accepts null, a name, or an object with "primitive" and numeric parameters. A malformed object
  // or parameter leaves the field as it was, while an unknown name reports an error and leaves the
  // field null.
  static void Read(const nlohmann::json& j, MeshPtr& v, LoadContext& ctx) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    if (j.is_string()) {
      // The lookup covers registered meshes and then default primitives, so a plain string can
      // name either.
      v = RenderAssets::Get().FindMesh(j.get<std::string>());
      if (!v) ctx.Error("unknown mesh \"" + j.get<std::string>() + "\"");
      return;
    }
    if (!j.is_object() || !j.contains("primitive") || !j["primitive"].is_string()) {
      ctx.Error("expected a mesh name or {\"primitive\": NAME, parameters…}, got " +
                fields::TypeName(j));
      return;
    }
    // The map sorts the parameters by key, so the order in which a template lists them doesn't
    // matter to the primitive cache.
    std::map<std::string, float> params;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "primitive") continue;
      LoadScope scope(ctx, it.key());
      float f = 0;
      if (it->is_boolean()) {
        // Primitive parameters are all floats, so a JSON true becomes 1 and false becomes 0.
        f = it->get<bool>() ? 1.0f : 0.0f;
      } else if (!fields::ReadFloat(*it, f, ctx)) {
        return;
      }
      params[it.key()] = f;
    }
    const std::string name = j["primitive"].get<std::string>();
    v = RenderAssets::Get().Primitive(name, params);
    if (!v) ctx.Error("unknown primitive \"" + name + "\"");
  }
  static void Write(const MeshPtr& v, nlohmann::json& j) {
    j = v ? nlohmann::json(v->name) : nlohmann::json(nullptr);
  }
};

template <>
struct FieldCodec<MaterialPtr> {
  // The object form is assembled in a local material and assigned to the field at the very end, so
  // any error on the way leaves the field's previous value in place.
  static void Read(const nlohmann::json& j, MaterialPtr& v, LoadContext& ctx) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    if (j.is_string()) {
      const std::string name = j.get<std::string>();
      // A registered material wins over a shader of the same name and is shared. A shader name
      // makes a new material on every read, so two fields naming the same shader can be edited
      // independently.
      if (MaterialPtr m = RenderAssets::Get().FindMaterial(name)) {
        v = m;
      } else if (auto kind = ShaderKindFromName(name)) {
        v = std::make_shared<Material>(*kind, name);
      } else {
        ctx.Error("unknown material or shader \"" + name + "\"");
      }
      return;
    }
    if (!j.is_object()) {
      ctx.Error("expected a material name or object, got " + fields::TypeName(j));
      return;
    }
    auto m = std::make_shared<Material>();
    // The base is applied before the loop because it overwrites the whole material. Applied later,
    // it would wipe out keys that had already been read.
    if (j.contains("base")) {
      LoadScope scope(ctx, "base");
      const auto& b = j["base"];
      // Only registered materials can serve as a base. The contents are copied from it, so the
      // overrides below never reach the registered material.
      MaterialPtr base =
          b.is_string() ? RenderAssets::Get().FindMaterial(b.get<std::string>()) : nullptr;
      if (!base) {
        ctx.Error("unknown base material " + b.dump());
        return;
      }
      *m = *base;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      LoadScope scope(ctx, key);
      // Already applied above. It has to be skipped here or it would fall through to the unknown
      // key error.
      if (key == "base") continue;
      if (key == "shader") {
        auto kind = it->is_string() ? ShaderKindFromName(it->get<std::string>()) : std::nullopt;
        if (!kind) return ctx.Error("unknown shader " + it->dump());
        m->shader = *kind;
      } else if (key == "name") {
        if (!it->is_string()) return ctx.Error("expected a string");
        m->name = it->get<std::string>();
      } else if (key == "color") {
        Vec4 c;
        if (!fields::ReadColor(*it, c, ctx)) return;
        m->SetMainColor(c);
      } else if (key == "colors" || key == "floats") {
        // Both maps share one loop. The inner scope is keyed by the entry's name, so a bad value
        // is reported against that entry and not just the map.
        if (!it->is_object()) return ctx.Error("expected an object of named values");
        for (auto p = it->begin(); p != it->end(); ++p) {
          LoadScope inner(ctx, p.key());
          if (key == "colors") {
            Vec4 c;
            if (!fields::ReadColor(*p, c, ctx)) return;
            m->SetColor(p.key(), c);
          } else {
            float f = 0;
            if (!fields::ReadFloat(*p, f, ctx)) return;
            m->SetFloat(p.key(), f);
          }
        }
      } else {
        return ctx.Error("unknown material key (use shader, name, base, color, colors, floats)");
      }
    }
    // A name copied from the base counts as a name, so the shader's name is used only when neither
    // the object nor its base supplied one.
    if (m->name.empty()) m->name = std::string(ShaderKindName(m->shader));
    v = m;
  }
  // Writes the full set of colours and floats with the shader, without any reference to a base.
  // The "colors" and "floats" keys appear only when there is at least one entry.
  static void Write(const MaterialPtr& v, nlohmann::json& j) {
    if (!v) {
      j = nullptr;
      return;
    }
    j = {{"name", v->name}, {"shader", std::string(ShaderKindName(v->shader))}};
    for (const auto& [k, c] : v->colors()) j["colors"][k] = {c.r, c.g, c.b, c.a};
    for (const auto& [k, f] : v->floats()) j["floats"][k] = f;
  }
};

namespace {
// Enumerations read by name (or by their integer value).
template <class E, size_t N>
void ReadEnum(const nlohmann::json& j, E& v, LoadContext& ctx,
              const std::pair<const char*, E> (&names)[N]) {
  // An integer is a position in the names table, not a cast to the enumeration: 1 with kClearNames
  // gives SolidColor. The table order is therefore part of the data format.
  if (j.is_number_integer()) {
    const int i = j.get<int>();
    if (i >= 0 && size_t(i) < N) {
      v = names[i].second;
      return;
    }
  } else if (j.is_string()) {
    for (const auto& [n, e] : names) {
      if (j.get<std::string>() == n) {
        v = e;
        return;
      }
    }
  }
  // Reached by out-of-range integers, unknown names and other JSON types alike. The value is left
  // untouched, and the message lists the accepted names.
  std::string options;
  for (const auto& [n, e] : names) options += std::string(options.empty() ? "" : ", ") + n;
  ctx.Error("expected one of " + options + ", got " + j.dump());
}
// If the value isn't in the table, j is left as the caller passed it.
template <class E, size_t N>
void WriteEnum(E v, nlohmann::json& j, const std::pair<const char*, E> (&names)[N]) {
  for (const auto& [n, e] : names)
    if (e == v) j = n;
}
// Reordering these rows changes what integer values in templates mean, because ReadEnum indexes
// the table directly. New rows belong at the end.
constexpr std::pair<const char*, ClearMode> kClearNames[] = {{"Sky", ClearMode::Sky},
                                                             {"SolidColor", ClearMode::SolidColor},
                                                             {"Depth", ClearMode::DepthOnly},
                                                             {"Nothing", ClearMode::Nothing}};
constexpr std::pair<const char*, CameraRenderType> kRenderTypeNames[] = {
    {"Base", CameraRenderType::Base}, {"Overlay", CameraRenderType::Overlay}};
constexpr std::pair<const char*, EmitShape> kShapeNames[] = {{"Cone", EmitShape::Cone},
                                                             {"Sphere", EmitShape::Sphere}};
}  // namespace

template <>
struct FieldCodec<ClearMode> {
  static void Read(const nlohmann::json& j, ClearMode& v, LoadContext& c) {
    ReadEnum(j, v, c, kClearNames);
  }
  static void Write(const ClearMode& v, nlohmann::json& j) { WriteEnum(v, j, kClearNames); }
};
template <>
struct FieldCodec<CameraRenderType> {
  static void Read(const nlohmann::json& j, CameraRenderType& v, LoadContext& c) {
    ReadEnum(j, v, c, kRenderTypeNames);
  }
  static void Write(const CameraRenderType& v, nlohmann::json& j) {
    WriteEnum(v, j, kRenderTypeNames);
  }
};
template <>
struct FieldCodec<EmitShape> {
  static void Read(const nlohmann::json& j, EmitShape& v, LoadContext& c) {
    ReadEnum(j, v, c, kShapeNames);
  }
  static void Write(const EmitShape& v, nlohmann::json& j) { WriteEnum(v, j, kShapeNames); }
};

// A range is either [min, max] or one number that serves as both ends, so 2 reads as {2, 2}.
// Writing reverses this: equal ends collapse to a single number. The order of the two ends isn't
// checked.
template <>
struct FieldCodec<FloatRange> {
  static void Read(const nlohmann::json& j, FloatRange& v, LoadContext& ctx) {
    if (j.is_array() && j.size() == 2) {
      float r[2];
      if (fields::ReadFloats(j, r, 2, ctx)) v = {r[0], r[1]};
      return;
    }
    float f = 0;
    if (fields::ReadFloat(j, f, ctx)) v = {f, f};
  }
  static void Write(const FloatRange& v, nlohmann::json& j) {
    j = v.min == v.max ? nlohmann::json(v.min) : nlohmann::json({v.min, v.max});
  }
};

// A plain number becomes a flat curve with equal keys at 0 and 1, and is written back as those two
// keys. In the array form the keys keep the order given; nothing here sorts them by time.
template <>
struct FieldCodec<FloatCurve> {
  static void Read(const nlohmann::json& j, FloatCurve& v, LoadContext& ctx) {
    float f = 0;
    if (j.is_number()) {
      fields::ReadFloat(j, f, ctx);
      v.keys = {{0, f}, {1, f}};
      return;
    }
    if (!j.is_array()) return ctx.Error("expected a number or [[t, value], …]");
    // The old keys are dropped before the new ones are read, so a curve in a template replaces the
    // default instead of adding to it. Keys read before a bad entry stay in the curve.
    v.keys.clear();
    for (size_t i = 0; i < j.size(); ++i) {
      LoadScope scope(ctx, std::to_string(i));
      float k[2];
      if (!fields::ReadFloats(j[i], k, 2, ctx)) return;
      v.keys.push_back({k[0], k[1]});
    }
  }
  static void Write(const FloatCurve& v, nlohmann::json& j) {
    j = nlohmann::json::array();
    for (const auto& [t, f] : v.keys) j.push_back({t, f});
  }
};

// Unlike a curve, a gradient has no single-value shorthand, so a constant colour still needs an
// array with one [t, colour] pair. Keys are stored in the order given.
template <>
struct FieldCodec<ColorGradient> {
  static void Read(const nlohmann::json& j, ColorGradient& v, LoadContext& ctx) {
    if (!j.is_array()) return ctx.Error("expected [[t, colour], …]");
    v.keys.clear();
    for (size_t i = 0; i < j.size(); ++i) {
      LoadScope scope(ctx, std::to_string(i));
      if (!j[i].is_array() || j[i].size() != 2) return ctx.Error("expected [t, colour]");
      float t = 0;
      Vec4 c;
      if (!fields::ReadFloat(j[i][0], t, ctx) || !fields::ReadColor(j[i][1], c, ctx)) return;
      v.keys.push_back({t, c});
    }
  }
  static void Write(const ColorGradient& v, nlohmann::json& j) {
    j = nlohmann::json::array();
    for (const auto& [t, c] : v.keys) j.push_back({t, {c.r, c.g, c.b, c.a}});
  }
};

// Both members are optional, and a missing one keeps the value the burst already had.
template <>
struct FieldCodec<ParticleBurst> {
  static void Read(const nlohmann::json& j, ParticleBurst& v, LoadContext& ctx) {
    if (!j.is_object()) return ctx.Error("expected {\"time\": seconds, \"count\": n}");
    if (j.contains("time")) {
      LoadScope s(ctx, "time");
      fields::ReadFloat(j["time"], v.time, ctx);
    }
    if (j.contains("count")) {
      LoadScope s(ctx, "count");
      FieldCodec<int>::Read(j["count"], v.count, ctx);
    }
  }
  static void Write(const ParticleBurst& v, nlohmann::json& j) {
    j = {{"time", v.time}, {"count", v.count}};
  }
};

// Sprites are stored by value and travel as names. An empty sprite writes null, and null reads
// back as an empty one. Reading a name draws the atlas if this is its first use.
template <>
struct FieldCodec<Sprite> {
  static void Read(const nlohmann::json& j, Sprite& v, LoadContext& ctx) {
    if (j.is_null()) {
      v = {};
      return;
    }
    if (!j.is_string()) return ctx.Error("expected a sprite name, got " + fields::TypeName(j));
    v = RenderAssets::Get().FindSprite(j.get<std::string>());
    if (!v) ctx.Error("unknown sprite \"" + j.get<std::string>() + "\"");
  }
  static void Write(const Sprite& v, nlohmann::json& j) {
    j = v ? nlohmann::json(v.name) : nlohmann::json(nullptr);
  }
};

namespace {
// A field inside ParticleSystem::settings(), which the member-pointer helper cannot reach.
template <class M>
void SettingsField(TypeInfo* info, std::string name, M ParticleSettings::*member) {
  FieldInfo f;
  f.name = std::move(name);
  f.read = [member](Component& c, const nlohmann::json& j, LoadContext& ctx) {
    FieldCodec<M>::Read(j, static_cast<ParticleSystem&>(c).settings().*member, ctx);
  };
  f.write = [member](const Component& c, nlohmann::json& j) {
    FieldCodec<M>::Write(static_cast<const ParticleSystem&>(c).settings().*member, j);
  };
  info->fields.push_back(std::move(f));
}
}  // namespace

void RegisterRenderComponents() {
  // Every RenderModule constructor calls this, and the registry is shared by all engines, so the
  // flag keeps later modules from registering the types again.
  static bool done = false;
  if (done) return;
  done = true;
  Registry& reg = Registry::Get();
  reg.Register<MeshRenderer>("MeshRenderer")
      .Field("mesh", &MeshRenderer::sharedMesh)
      .Field("material", &MeshRenderer::sharedMaterial)
      .Field("materials", &MeshRenderer::sharedMaterials)
      .Field("outline", &MeshRenderer::outline)
      .Field("castShadow", &MeshRenderer::castShadow)
      .Field("shadowRadius", &MeshRenderer::shadowRadius);
  reg.Register<SkinnedMeshRenderer>("SkinnedMeshRenderer").Inherits<MeshRenderer>();
  reg.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("clearFlags", &Camera::clearFlags)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("cullingMask", &Camera::cullingMask)
      .Field("depth", &Camera::depth)
      .Field("rect", &Camera::rect)
      .Field("renderType", &Camera::renderType)
      .Field("cameraStack", &Camera::cameraStack)
      .Field("sky", &Camera::sky);
  reg.Register<Light>("Light")
      .Field("color", &Light::color)
      .Field("intensity", &Light::intensity)
      .Field("ambientColor", &Light::ambientColor)
      .Field("groundY", &Light::groundY);
  TypeInfo* ps = reg.Register<ParticleSystem>("ParticleSystem").info();
  SettingsField(ps, "duration", &ParticleSettings::duration);
  SettingsField(ps, "loop", &ParticleSettings::loop);
  SettingsField(ps, "emissionRate", &ParticleSettings::emissionRate);
  SettingsField(ps, "bursts", &ParticleSettings::bursts);
  SettingsField(ps, "maxParticles", &ParticleSettings::maxParticles);
  SettingsField(ps, "startSpeed", &ParticleSettings::startSpeed);
  SettingsField(ps, "lifetime", &ParticleSettings::lifetime);
  SettingsField(ps, "startSize", &ParticleSettings::startSize);
  SettingsField(ps, "startRotation", &ParticleSettings::startRotation);
  SettingsField(ps, "angularVelocity", &ParticleSettings::angularVelocity);
  SettingsField(ps, "startColors", &ParticleSettings::startColors);
  SettingsField(ps, "sizeOverLife", &ParticleSettings::sizeOverLife);
  SettingsField(ps, "colorOverLife", &ParticleSettings::colorOverLife);
  SettingsField(ps, "gravity", &ParticleSettings::gravity);
  SettingsField(ps, "drag", &ParticleSettings::drag);
  SettingsField(ps, "shape", &ParticleSettings::shape);
  SettingsField(ps, "coneAngle", &ParticleSettings::coneAngle);
  SettingsField(ps, "radius", &ParticleSettings::radius);
  SettingsField(ps, "worldSpace", &ParticleSettings::worldSpace);
  SettingsField(ps, "additive", &ParticleSettings::additive);
  SettingsField(ps, "squares", &ParticleSettings::squares);
  SettingsField(ps, "sprite", &ParticleSettings::sprite);
  SettingsField(ps, "playOnAwake", &ParticleSettings::playOnAwake);
  SettingsField(ps, "seed", &ParticleSettings::seed);
  reg.Register<LineRenderer>("LineRenderer")
      .Field("positions", &LineRenderer::positions)
      .Field("width", &LineRenderer::width)
      .Field("color", &LineRenderer::color)
      .Field("endColor", &LineRenderer::endColor)
      .Field("loop", &LineRenderer::loop)
      .Field("useWorldSpace", &LineRenderer::useWorldSpace);
}

// ---------------------------------------------------------------------------------------------
// MeshRenderer

MeshRenderer::MeshRenderer(const MeshRenderer& o)
    : Component(o),
      sharedMesh(o.sharedMesh),
      sharedMaterial(o.sharedMaterial),
      sharedMaterials(o.sharedMaterials),
      outline(o.outline),
      castShadow(o.castShadow),
      shadowRadius(o.shadowRadius) {
  // What the original edited is its own; the clone starts from a snapshot of it and shares
  // everything else until it edits too.
  if (o.ownMesh_ && sharedMesh) sharedMesh = std::make_shared<MeshData>(*sharedMesh);
  // The ownership flags are not copied along with the fields. The clone therefore makes another
  // copy on its first call to mesh() or materials(), and later edits stay apart from the snapshot.
  if (o.ownMaterials_) {
    for (MaterialPtr& m : sharedMaterials)
      if (m) m = std::make_shared<Material>(*m);
    // sharedMaterial has to follow slot 0 to the new copy, or it would still point at the material
    // owned by the source renderer.
    if (!sharedMaterials.empty()) sharedMaterial = sharedMaterials.front();
  }
}

// Copies the mesh on the first call and returns that same copy afterwards, so edits stay with this
// renderer. With no mesh it returns null and leaves the flag clear, so a mesh assigned later is
// still copied.
MeshPtr MeshRenderer::mesh() {
  if (!ownMesh_ && sharedMesh) {
    sharedMesh = std::make_shared<MeshData>(*sharedMesh);
    ownMesh_ = true;
  }
  return sharedMesh;
}

MaterialPtr MeshRenderer::material() {
  // Called for its effect: it makes the list private to this renderer, so the pointer returned
  // below can be edited without changing other renderers.
  materials();
  return sharedMaterials.empty() ? nullptr : sharedMaterials.front();
}

std::vector<MaterialPtr>& MeshRenderer::materials() {
  if (!ownMaterials_) {
    // A lone sharedMaterial is moved into the list first, so slot 0 exists and both ways of
    // setting a material end up copied the same way. Null slots stay null to keep the sub-mesh
    // numbering.
    if (sharedMaterials.empty() && sharedMaterial) sharedMaterials = {sharedMaterial};
    for (MaterialPtr& m : sharedMaterials)
      if (m) m = std::make_shared<Material>(*m);
    if (!sharedMaterials.empty()) sharedMaterial = sharedMaterials.front();
    // Once set, later calls return the list as it is. A shared material put into it after this
    // point is not copied.
    ownMaterials_ = true;
  }
  return sharedMaterials;
}

// A lone sharedMaterial covers sub-mesh 0 only. A mesh with three sub-meshes and no list gets null
// for 1 and 2, and Collect skips sub-meshes whose material is null.
MaterialPtr MeshRenderer::DrawnMaterial(int i) const {
  if (sharedMaterials.empty()) return i == 0 ? sharedMaterial : nullptr;
  return i >= 0 && i < int(sharedMaterials.size()) ? sharedMaterials[size_t(i)] : nullptr;
}

int MeshRenderer::materialCount() const {
  return sharedMaterials.empty() ? (sharedMaterial ? 1 : 0) : int(sharedMaterials.size());
}

// The result is an axis-aligned box around the transformed local box, so under rotation it can be
// larger than the mesh itself. Without a mesh it is a default Bounds.
Bounds MeshRenderer::worldBounds() const {
  Bounds out;
  if (!sharedMesh) return out;
  const Bounds b = sharedMesh->bounds();
  const Mat4 m = transform().localToWorldMatrix();
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    // The three low bits of i choose max or min for x, y and z, which visits all eight corners: i
    // = 5 takes max x, min y, max z. All are needed because rotation can make any of them the
    // extreme.
    const Vec3 corner{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                      i & 4 ? b.max.z : b.min.z};
    const Vec3 w = Vec3(m * Vec4(corner, 1));
    // The first corner replaces the default bounds instead of being merged with them, so a default
    // at the origin can't stretch the box.
    out.min = first ? w : glm::min(out.min, w);
    out.max = first ? w : glm::max(out.max, w);
    first = false;
  }
  return out;
}

void MeshRenderer::OnEnable() {
  // Here "this" is a MeshRenderer*, so subclasses that use this method join the MeshRenderer list,
  // the one that Collect walks.
  Enlist(this);
}
void MeshRenderer::OnDisable() {
  Delist(this);
}
MeshRenderer::~MeshRenderer() {
  // The list holds raw pointers, so a renderer destroyed while still listed would leave a dangling
  // entry for the next frame.
  Delist(this);
}

// ---------------------------------------------------------------------------------------------
// Camera

Camera* Camera::main() {
  Engine* e = Engine::Current();
  Camera* firstBase = nullptr;
  for (Camera* c : LiveIn<Camera>(e)) {
    // A tagged camera wins at once, whatever its render type. Without one, the base camera enabled
    // earliest is returned, and null if there is none.
    if (c->object()->CompareTag("MainCamera")) return c;
    if (!firstBase && c->renderType == CameraRenderType::Base) firstBase = c;
  }
  return firstBase;
}

std::vector<Camera*> Camera::allCameras() {
  return LiveIn<Camera>(Engine::Current());
}

// Takes a snapshot of the camera for the renderer, with position and rotation read from the
// transform at the time of the call. The sky and the camera stack are handled separately in
// Collect.
CameraDesc Camera::desc() const {
  CameraDesc d;
  d.position = transform().position();
  d.rotation = transform().rotation();
  d.fieldOfView = fieldOfView;
  d.nearClip = nearClipPlane;
  d.farClip = farClipPlane;
  d.viewportRect = rect;
  d.clear = clearFlags;
  d.backgroundColor = backgroundColor;
  d.cullingMask = cullingMask;
  d.depth = depth;
  return d;
}

Vec2 Camera::screenSize() const {
  // A camera not yet attached to an engine falls back to the current one, and to a fixed 750 by
  // 1334 when there is no engine at all.
  Engine* e = engine() ? engine() : Engine::Current();
  return e ? e->screenSize() : Vec2(750, 1334);
}

// Null, the camera itself and cameras already stacked are ignored, so repeated calls are harmless.
// Order matters: Collect passes overlays on in stack order.
void Camera::AddOverlay(Camera* overlay) {
  if (!overlay || overlay == this) return;
  for (const Ref<Camera>& c : cameraStack)
    if (c.get() == overlay) return;
  cameraStack.emplace_back(overlay);
}

void Camera::OnEnable() {
  Enlist(this);
}
void Camera::OnDisable() {
  Delist(this);
}
Camera::~Camera() {
  Delist(this);
}

void Light::OnEnable() {
  Enlist(this);
}
void Light::OnDisable() {
  Delist(this);
}
Light::~Light() {
  Delist(this);
}

void LineRenderer::OnEnable() {
  Enlist(this);
}
void LineRenderer::OnDisable() {
  Delist(this);
}
LineRenderer::~LineRenderer() {
  Delist(this);
}

// ---------------------------------------------------------------------------------------------
// ParticleSystem

ParticleSystem::ParticleSystem() {
  // Seed 0 means "draw one at play time" to PlaySelf. The simulation starts out stopped and empty,
  // so nothing is emitted before OnEnable or an explicit Play.
  sim_.settings.seed = 0;
  sim_.Stop(true);
}

// Needs an attached object, which is why PlaySelf and Emit test object() before calling it.
// Negative layers become 0 before the cast, since -1 would otherwise turn into a huge unsigned
// value.
void ParticleSystem::FollowTransform() {
  sim_.position = transform().position();
  sim_.rotation = transform().rotation();
  sim_.layer = uint32_t(std::max(object()->layer(), 0));
}

template <class F>
void ParticleSystem::ForChildren(F&& f) {
  if (!object()) return;
  for (ParticleSystem* ps : object()->GetComponentsInChildren<ParticleSystem>(true))
    if (ps != this) f(*ps);
}

void ParticleSystem::Play(bool withChildren) {
  PlaySelf();
  if (withChildren) ForChildren([](ParticleSystem& ps) { ps.PlaySelf(); });
}

void ParticleSystem::Stop(bool clear, bool withChildren) {
  sim_.Stop(clear);
  if (withChildren) ForChildren([clear](ParticleSystem& ps) { ps.sim_.Stop(clear); });
}

void ParticleSystem::Clear(bool withChildren) {
  sim_.Clear();
  if (withChildren) ForChildren([](ParticleSystem& ps) { ps.sim_.Clear(); });
}

void ParticleSystem::PlaySelf() {
  // Playing a running system changes nothing: it doesn't restart, and it takes no number from the
  // random source.
  if (sim_.isPlaying()) return;
  // Seed 0 draws one from the run's random source, so clones differ but a seeded run repeats.
  const uint64_t authored = sim_.settings.seed;
  // Setting the low bit keeps the drawn seed from being 0, so a draw of 6 becomes 7.
  if (authored == 0) sim_.settings.seed = Random::Global().NextU32() | 1ull;
  // The simulation needs its place before Play starts, or particles emitted at once would appear
  // at the previous position.
  if (object()) FollowTransform();
  sim_.Play();
  // The authored value goes back, so a seed of 0 draws afresh on the next play and the drawn
  // number never shows up when settings are written out.
  sim_.settings.seed = authored;
}

void ParticleSystem::Emit(int count) {
  if (object()) FollowTransform();
  sim_.Emit(count);
}

// The transform is read before each step, so the emitter follows a moving object. Unlike Emit,
// this doesn't check for an object; Animate calls it only on live components.
void ParticleSystem::Simulate(float dt) {
  FollowTransform();
  sim_.Update(dt);
}

void ParticleSystem::OnEnable() {
  Enlist(this);
  // Clears whatever an earlier run left behind. It also ensures that PlaySelf doesn't return early
  // because the system still counts as playing.
  sim_.Stop(true);
  if (sim_.settings.playOnAwake) PlaySelf();
}

void ParticleSystem::OnDisable() {
  Delist(this);
  sim_.Stop(true);
}

ParticleSystem::~ParticleSystem() {
  Delist(this);
}

// ---------------------------------------------------------------------------------------------
// The render module.

RenderModule::RenderModule(RendererDesc desc) : renderer_(std::move(desc)) {
  // Registration comes before any template can be loaded through an engine that has this module.
  RegisterRenderComponents();
  // A window is opened at once (events need it); headless waits for the first screenshot.
  if (!renderer_.headless()) renderer_.context();
}

// Checks hasContext() first so that merely asking for the window never creates a GPU context.
SDL_Window* RenderModule::window() {
  return renderer_.headless() || !renderer_.hasContext() ? nullptr : renderer_.context()->window();
}

// The callbacks are kept for the module's lifetime and run on every Collect, so anything they
// capture must live that long.
void RenderModule::AddOverlay(std::function<void(Renderer&)> draw) {
  overlays_.push_back(std::move(draw));
}

void RenderModule::Animate(float dt) {
  for (ParticleSystem* ps : LiveIn<ParticleSystem>(engine())) ps->Simulate(dt);
}

void RenderModule::Collect() {
  Engine* e = engine();
  Renderer& r = renderer_;
  // The frame is reset before anything is submitted. Cameras, meshes, particles, lines and
  // overlays all add to it afterwards.
  r.BeginFrame();
  // Without a window the engine decides the picture's size, so it is passed on each time in case
  // it has changed.
  if (r.headless()) r.SetScreenSize(int(e->screenSize().x), int(e->screenSize().y));

  Environment& env = r.environment;
  // Starting from defaults means a light or sky removed since the last frame leaves no trace in
  // this one.
  env = Environment{};
  env.time = e->clock().time();
  if (auto lights = LiveIn<Light>(e); !lights.empty()) {
    // One light is used: the one enabled earliest. Disabling it hands the role to the next in the
    // list.
    const Light& l = *lights.front();
    env.sun.direction = l.transform().forward();
    env.sun.color = l.color;
    env.sun.intensity = l.intensity;
    env.ambient = l.ambientColor;
    env.groundY = l.groundY;
  }

  std::vector<Camera*> bases;
  for (Camera* c : LiveIn<Camera>(e))
    if (c->renderType == CameraRenderType::Base) bases.push_back(c);
  // The sort is stable, so base cameras with equal depth keep the order in which they were
  // enabled.
  std::stable_sort(bases.begin(), bases.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  for (Camera* c : bases) {
    // Stack entries that are gone, inactive or the base camera itself are left out. The others
    // keep their stack order and are not sorted by depth.
    std::vector<CameraDesc> overlays;
    for (const Ref<Camera>& o : c->cameraStack)
      if (o && o->isActiveAndEnabled() && o.get() != c) overlays.push_back(o->desc());
    // The environment's sky comes from the first base camera that names one.
    if (c->sky && !env.sky) env.sky = c->sky;
    r.AddCamera(c->desc(), std::move(overlays));
  }

  for (MeshRenderer* mr : LiveIn<MeshRenderer>(e)) {
    if (!mr->sharedMesh) continue;
    const Mat4 model = mr->transform().localToWorldMatrix();
    const uint32_t layer = uint32_t(std::max(mr->object()->layer(), 0));
    const int subMeshes = mr->sharedMesh->subMeshCount();
    // A positive shadowRadius swaps the mesh's own shadow for a round one. The two are exclusive,
    // so a renderer never submits both.
    const bool explicitShadow = mr->castShadow && mr->shadowRadius > 0;
    for (int i = 0; i < subMeshes; ++i) {
      MaterialPtr m = mr->DrawnMaterial(i);
      if (!m) continue;
      DrawItem item;
      item.mesh = mr->sharedMesh;
      item.material = std::move(m);
      item.model = model;
      item.outline = mr->outline;
      // Only the item for sub-mesh 0 carries the flag, so a mesh with several sub-meshes doesn't
      // request its shadow several times.
      item.castShadow = mr->castShadow && !explicitShadow && i == 0;
      item.layer = layer;
      // -1 marks a mesh that isn't split, and real indices are used only when there are at least
      // two sub-meshes.
      item.subMesh = subMeshes > 1 ? i : -1;
      // Built from the component's address and the sub-mesh index, so an item keeps its id from
      // frame to frame as long as the renderer lives.
      item.id = uint64_t(reinterpret_cast<uintptr_t>(mr)) * 31u + uint64_t(i) + 1u;
      r.Submit(item);
    }
    if (explicitShadow) {
      // One shadow per renderer, submitted after the sub-mesh loop. It doesn't depend on whether
      // any sub-mesh had a material.
      BlobShadow s;
      s.position = mr->transform().position();
      s.radius = mr->shadowRadius;
      s.layer = layer;
      r.Submit(s);
    }
  }

  for (ParticleSystem* ps : LiveIn<ParticleSystem>(e))
    if (ps->particleCount()) r.Submit(ps->simulation());

  for (LineRenderer* lr : LiveIn<LineRenderer>(e)) {
    if (lr->positions.size() < 2) continue;
    LineItem line;
    // The points are copied, so moving them to world space below leaves the component's local
    // positions intact for the next frame.
    line.points = lr->positions;
    if (!lr->useWorldSpace)
      for (Vec3& p : line.points) p = lr->transform().TransformPoint(p);
    line.width = lr->width;
    line.color = lr->color;
    line.endColor = lr->endColor;
    line.loop = lr->loop;
    line.layer = uint32_t(std::max(lr->object()->layer(), 0));
    r.Submit(line);
  }

  // Overlays run last, when the scene is already in the list, and may submit further items to the
  // renderer.
  for (auto& draw : overlays_) draw(r);
}

// Render, Capture and SaveScreenshot each collect the scene anew, so each shows the state at the
// time of its call, and each runs the overlay callbacks.
void RenderModule::Render() {
  Collect();
  renderer_.Render();
}

Image RenderModule::Capture() {
  Collect();
  return renderer_.ReadPixels();
}

bool RenderModule::SaveScreenshot(const std::string& path) {
  Collect();
  return renderer_.SaveScreenshot(path);
}

}  // namespace bd
