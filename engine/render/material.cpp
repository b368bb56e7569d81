// Materials: a shader kind with named properties, and the game's ready-made looks.
#include <array>

#include "engine/render/render.h"

namespace bd {

namespace {
// Describes a surface as a shader kind plus colours, floats and textures looked up by string key.
// The table pairs each kind with its name and is searched in both directions, so a new kind needs
// a row here to be found by name. The functions in the materials namespace build a fresh Material
// with its starting properties filled in, and the getters read them back with a fallback for keys
// that were not set.
constexpr std::array<std::pair<ShaderKind, std::string_view>, 7> kShaderNames{{
    {ShaderKind::ToonLit, "Toon"},
    {ShaderKind::ToonOutline, "ToonOutline"},
    {ShaderKind::Unlit, "Unlit"},
    {ShaderKind::Transparent, "Transparent"},
    {ShaderKind::Sky, "Sky"},
    {ShaderKind::Water, "Water"},
    {ShaderKind::Skin, "Skin"},
}};
}  // namespace

// A kind without a row in the table is reported as "Toon".
std::string_view ShaderKindName(ShaderKind k) {
  for (const auto& [kind, name] : kShaderNames) {
    if (kind == k) return name;
  }
  return "Toon";
}

// Matching is exact, including case. Unknown names give nullopt, so the caller picks the default.
std::optional<ShaderKind> ShaderKindFromName(std::string_view name) {
  for (const auto& [kind, n] : kShaderNames) {
    if (n == name) return kind;
  }
  // A second accepted spelling. It does not survive a round trip: ShaderKindName() gives "Toon"
  // for this kind.
  if (name == "ToonLit") return ShaderKind::ToonLit;
  return std::nullopt;
}

Material::Material(ShaderKind s, std::string n) : shader(s), name(std::move(n)) {}

Color Material::GetColor(const std::string& key, Color fallback) const {
  auto it = colors_.find(key);
  return it == colors_.end() ? fallback : it->second;
}

float Material::GetFloat(const std::string& key, float fallback) const {
  auto it = floats_.find(key);
  return it == floats_.end() ? fallback : it->second;
}

// A missing key gives a null pointer, so callers must check before using the result.
TexturePtr Material::GetTexture(const std::string& key) const {
  auto it = textures_.find(key);
  return it == textures_.end() ? nullptr : it->second;
}

// "_Color" wins when both keys are set; with neither, the result is opaque white.
Color Material::mainColor() const {
  if (auto it = colors_.find("_Color"); it != colors_.end()) return it->second;
  if (auto it = colors_.find("_MainColor"); it != colors_.end()) return it->second;
  return {1, 1, 1, 1};
}

namespace materials {

// The outline flag selects a different shader kind, not a property, so it cannot be switched later
// by setting a key.
MaterialPtr Toon(Color c, bool outline) {
  auto m = std::make_shared<Material>(outline ? ShaderKind::ToonOutline : ShaderKind::ToonLit,
                                      outline ? "ToonOutline" : "Toon");
  m->SetColor("_Color", c);
  return m;
}

MaterialPtr Unlit(Color c) {
  auto m = std::make_shared<Material>(ShaderKind::Unlit, "Unlit");
  m->SetColor("_Color", c);
  return m;
}

MaterialPtr Transparent(Color c) {
  auto m = std::make_shared<Material>(ShaderKind::Transparent, "Transparent");
  m->SetColor("_Color", c);
  return m;
}

// These colours have their own keys and "_Color" is not set, so mainColor() returns white for a
// new sky.
MaterialPtr Sky() {
  auto m = std::make_shared<Material>(ShaderKind::Sky, "Sky");
  m->SetColor("_TopColor", {0.36f, 0.70f, 0.96f, 1});
  m->SetColor("_HorizonColor", {0.93f, 0.97f, 1.0f, 1});
  m->SetColor("_BottomColor", {0.85f, 0.93f, 0.98f, 1});
  return m;
}

// Here "_Color" is set, so mainColor() gives the lighter water colour; the deeper one is reached
// only by its own key.
MaterialPtr Water() {
  auto m = std::make_shared<Material>(ShaderKind::Water, "Water");
  m->SetColor("_Color", {0.19f, 0.84f, 0.84f, 1});
  m->SetColor("_DeepColor", {0.05f, 0.55f, 0.72f, 1});
  m->SetColor("_HighlightColor", {0.9f, 1.0f, 1.0f, 1});
  m->SetFloat("_SwellHeight", 0.08f);
  m->SetFloat("_SwellSpeed", 1.0f);
  m->SetFloat("_SwellScale", 0.6f);
  return m;
}

MaterialPtr Skin(Color c) {
  auto m = std::make_shared<Material>(ShaderKind::Skin, "Skin");
  m->SetColor("_Color", c);
  m->SetColor("_TanColor", {0.55f, 0.33f, 0.2f, 1});
  // Stored even though it is zero, so GetFloat() returns 0 here whatever fallback the caller
  // passes.
  m->SetFloat("_TanAmount", 0);
  return m;
}

}  // namespace materials
}  // namespace bd
