// Body meshes and materials of the characters: the head sphere, hair caps, torsos and pelvises
// turned on a lathe (with the swimwear as their own sub-meshes), and the palette.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/characters/characters.h"
#include "game/props/props.h"

namespace game {

namespace {

using bd::Color;
using bd::MeshPtr;
using bd::Vec2;
using bd::Vec3;
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;

using game::MeshBuilder;

// A ring of a lathe: height, half width, depth to the front (+z) and to the back, and the
// sub-mesh of the band from this ring up to the next.
struct Ring {
  float y, rx, front, back;
  int sub = 0;
};

// A closed body turned around the y axis through the rings (bottom to top), capped at both ends.
MeshPtr Lathe(const std::string& name, const std::vector<Ring>& rings, int segments = 28) {
  MeshBuilder b;
  std::vector<std::vector<uint32_t>> ids;
  for (const Ring& r : rings) {
    std::vector<uint32_t> row;
    for (int i = 0; i < segments; ++i) {
      const float a = 2 * kPi * float(i) / float(segments);
      const float c = std::cos(a);
      row.push_back(b.V({r.rx * std::sin(a), r.y, (c > 0 ? r.front : r.back) * c}));
    }
    ids.push_back(row);
  }
  const uint32_t bottom = b.V({0, rings.front().y - 0.004f, 0});
  const uint32_t top = b.V({0, rings.back().y + 0.004f, 0});
  auto n = size_t(segments);
  for (size_t j = 0; j + 1 < rings.size(); ++j) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = ids[j][i], c = ids[j][(i + 1) % n], d = ids[j + 1][(i + 1) % n],
                     e = ids[j + 1][i];
      const Vec3 centre = (b.p[a] + b.p[c] + b.p[d] + b.p[e]) * 0.25f;
      const Vec3 out = Vec3(centre.x, 0, centre.z);
      b.Tri(rings[j].sub, a, c, d, out);
      b.Tri(rings[j].sub, a, d, e, out);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    b.Tri(rings.front().sub, bottom, ids.front()[i], ids.front()[(i + 1) % n], {0, -1, 0});
    b.Tri(rings.back().sub, top, ids.back()[i], ids.back()[(i + 1) % n], {0, 1, 0});
  }
  return b.Build(name, true);
}

// A hair cap over a head sphere of radius 0.5: it covers every direction above the hairline,
// whose angle from the crown changes around the head, and rolls under at its edge so it is a
// closed shell that outlines cleanly.
struct HairStyle {
  float front = 52;  // degrees from the crown to the hairline, at the front
  float side = 100;
  float back = 125;
  int tips = 0;  // fringe strands across the front
  float tipDepth = 0;
  float span = 70;  // half the width of the fringe, degrees around the head
  float volume = 0.11f;
  float quiff = 0;  // extra height at the front of the crown
  float edge = 1.045f;
};

// The gap between a circle of `radius` and its polygon of `sides`: how far a silhouette built
// with that many steps around strays from the round.
float Sag(float radius, float sides) {
  return radius * (1 - std::cos(kPi / sides));
}

// Column angles around the head, from -180 degrees: every `fringeStep` across the fringe, whose
// strands need them, and at most `step` apart elsewhere, where the hairline only bends gently.
std::vector<float> HairColumns(const HairStyle& h, float step, float fringeStep) {
  const float span = h.tips > 0 ? std::ceil(h.span / fringeStep) * fringeStep : 0;
  std::vector<float> out;
  auto arc = [&](float from, float to, float most) {  // [from, to)
    const int n = std::max(1, int(std::ceil((to - from) / most - 1e-4f)));
    for (int i = 0; i < n; ++i) out.push_back(from + (to - from) * float(i) / float(n));
  };
  if (span <= 0 || span >= 180) {
    arc(-180, 180, span > 0 ? fringeStep : step);
  } else {
    arc(-180, -span, step);
    arc(-span, span, fringeStep);
    arc(span, 180, step);
  }
  return out;
}

// The hair cap with its facets turning by at most `step` degrees from the crown down and around
// the back; the fringe keeps 5-degree columns at every step, so its strands look the same.
MeshPtr HairCap(const std::string& name, const HairStyle& h, float step) {
  MeshBuilder b;
  const float fringeStep = std::min(step, 5.0f);
  const std::vector<float> columns = HairColumns(h, step, fringeStep);
  // The fringe's half width, in radians (just over it, so its last column counts).
  const float fringe = h.tips > 0 ? (std::ceil(h.span / fringeStep) * fringeStep + 0.5f) * kDeg : 0;
  const int columnCount = int(columns.size());
  // Rows are spread evenly from the crown to the hairline, so the deepest hairline sets them.
  const float deepest = std::max({h.front + h.tipDepth, h.side, h.back});
  const int rows = std::max(3, int(std::ceil(deepest / step - 1e-4f)));
  auto hairline = [&](float theta) {  // theta 0 at the front, in radians
    const float blend = (1 - std::cos(theta)) * 0.5f;
    const float s = std::sin(theta);
    float phi = h.front + (h.back - h.front) * blend + (h.side - (h.front + h.back) * 0.5f) * s * s;
    const float u = theta / (h.span * kDeg);
    if (h.tips > 0 && std::fabs(u) < 1) {
      const float strand = 0.5f + 0.5f * std::cos(kPi * float(h.tips) * u);
      phi += h.tipDepth * strand * (1 - std::pow(std::fabs(u), 4.0f));
    }
    return phi * kDeg;
  };
  auto point = [&](float theta, float phi, float r) {
    return Vec3(std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)) *
           r * 0.5f;
  };
  auto surface = [&](float theta, float t) {  // t 0 at the crown, 1 at the hairline
    const float bump = h.quiff * std::exp(-theta * theta / (0.5f * 0.5f)) *
                       std::exp(-(t - 0.5f) * (t - 0.5f) / (0.22f * 0.22f));
    const float r = h.edge + h.volume * (1 - t * t * t) + bump;
    return point(theta, hairline(theta) * t, r);
  };
  const uint32_t crown = b.V(Vec3(0, h.edge + h.volume, 0) * 0.5f);
  std::vector<std::vector<uint32_t>> grid(columnCount);
  std::vector<uint32_t> lip(columnCount);
  for (int j = 0; j < columnCount; ++j) {
    const float theta = columns[size_t(j)] * kDeg;
    for (int i = 1; i <= rows; ++i)
      grid[size_t(j)].push_back(b.V(surface(theta, float(i) / float(rows))));
    lip[size_t(j)] = b.V(point(theta, hairline(theta) * 1.01f, 0.96f));
  }
  // How far the facets stray from the surface they stand for: the middle of every cell against
  // the surface's point there. The volume rolls off fast towards the hairline, so this is more
  // than the sag of the step on a ball.
  float error = 0;
  // A straight edge against the surface: across it, the gap from the edge's middle to the
  // surface straight out from the centre; along the hairline, which shows as a line on the face,
  // to the hairline's own middle point.
  auto gap = [&](float a0, float t0, float a1, float t1, bool hairlineEdge) {
    const Vec3 mid = (surface(a0, t0) + surface(a1, t1)) * 0.5f;
    float e;
    if (hairlineEdge) {
      e = glm::length(mid - surface((a0 + a1) * 0.5f, 1));
    } else {
      const float theta = std::atan2(mid.x, mid.z);
      const float phi = std::acos(std::clamp(mid.y / glm::length(mid), -1.0f, 1.0f));
      const float t = std::min(phi / hairline(theta), 1.0f);
      e = std::fabs(glm::length(surface(theta, t)) - glm::length(mid));
    }
    return e;
  };
  auto stray = [&](float a0, float t0, float a1, float t1, bool hairlineEdge) {
    error = std::max(error, gap(a0, t0, a1, t1, hairlineEdge));
  };
  // Each cell is split along the diagonal that keeps closer to the surface: where the hairline
  // drops steeply at the sides, one of them cuts well inside the hair.
  std::vector<std::vector<char>> rising(static_cast<size_t>(columnCount),
                                        std::vector<char>(static_cast<size_t>(rows)));
  for (int j = 0; j < columnCount; ++j) {
    const float a0 = columns[size_t(j)] * kDeg;
    const float a1 = j + 1 < columnCount ? columns[size_t(j + 1)] * kDeg : kPi;
    for (int i = 0; i < rows; ++i) {
      const float t0 = float(i) / float(rows), t1 = float(i + 1) / float(rows);
      if (i > 0) {  // across the cell (the first row is a fan from the crown)
        const float down = gap(a0, t0, a1, t1, false), up = gap(a1, t0, a0, t1, false);
        rising[size_t(j)][size_t(i)] = up < down;
        error = std::max(error, std::min(up, down));
      }
      stray(a0, t0, a0, t1, false);  // down the column
      // Around the row; the fringe's own hairline is left out, as every copy keeps its columns.
      const bool fringeLine = i + 1 == rows && std::fabs(a0) < fringe && std::fabs(a1) < fringe;
      stray(a0, t1, a1, t1, i + 1 == rows && !fringeLine);
    }
  }
  for (int j = 0; j < columnCount; ++j) {
    const auto& c0 = grid[size_t(j)];
    const auto& c1 = grid[size_t((j + 1) % columnCount)];
    b.Tri(0, crown, c0[0], c1[0], {0, 1, 0});
    for (int i = 0; i + 1 < rows; ++i) {
      const uint32_t p00 = c0[size_t(i)], p10 = c1[size_t(i)], p01 = c0[size_t(i + 1)],
                     p11 = c1[size_t(i + 1)];
      const Vec3 out = b.p[p00] + b.p[p11];
      if (rising[size_t(j)][size_t(i + 1)]) {
        b.Tri(0, p00, p10, p01, out);
        b.Tri(0, p10, p11, p01, out);
      } else {
        b.Tri(0, p00, p10, p11, out);
        b.Tri(0, p00, p11, p01, out);
      }
    }
    // The rolled-under edge faces down and out, away from the crown.
    const uint32_t e0 = c0.back(), e1 = c1.back(), l0 = lip[size_t(j)],
                   l1 = lip[size_t((j + 1) % columnCount)];
    const Vec3 edgeMid = (b.p[e0] + b.p[e1]) * 0.5f;
    const Vec3 inward = (b.p[l0] + b.p[l1]) * 0.5f - edgeMid;
    const Vec3 tangent = glm::cross(b.p[e1] - b.p[e0], edgeMid);
    const Vec3 out = glm::dot(tangent, inward) > 0 ? -tangent : tangent;
    b.Tri(0, e0, e1, l1, out);
    b.Tri(0, e0, l1, l0, out);
  }
  MeshPtr m = b.Build(name, true);
  m->silhouetteError = error;
  return m;
}

bd::MaterialPtr Outlined(Color c, bd::ShaderKind kind = bd::ShaderKind::ToonOutline) {
  auto m = std::make_shared<bd::Material>(kind);
  m->SetColor("_Color", c);
  m->SetColor("_OutlineColor", {0.2f, 0.12f, 0.12f, 1});
  m->SetFloat("_Outline", 3.0f);
  return m;
}

bd::MaterialPtr SkinMaterial(Color c) {
  // The skin shader tans on request; shadows go rosy rather than grey.
  auto m = bd::materials::Skin(c);
  m->SetColor("_ShadowColor", {1.0f, 0.82f, 0.84f, 1});
  m->SetColor("_RimColor", {1, 0.95f, 0.9f, 0.25f});
  m->SetColor("_OutlineColor", {0.25f, 0.13f, 0.12f, 1});
  m->SetFloat("_Outline", 3.0f);
  return m;
}

// A mesh drawn from coarser copies as it gets smaller on screen: `build(step)` makes it with
// `step` degrees between its rings and says how far its silhouette strays; the first step is the
// mesh itself and each further one a copy. The renderer picks the coarsest copy within its
// tolerance, so the last step is the floor at any size.
template <typename Build>
MeshPtr WithCopies(const std::string& name, std::initializer_list<float> steps, Build build) {
  MeshPtr mesh;
  std::vector<MeshPtr> copies;
  for (float step : steps) {
    MeshPtr m = build(step);
    m->name = name;
    if (!mesh) {
      mesh = std::move(m);
    } else {
      copies.push_back(std::move(m));
    }
  }
  mesh->SetLods(std::move(copies));
  return mesh;
}

// A hair cap with its copies, from 10-degree facets down to the head's floor of 16 sides.
void AddHair(bd::RenderAssets& assets, const std::string& name, const HairStyle& h) {
  assets.AddMesh(
      name, WithCopies(name, {10, 15, 22.5f}, [&](float step) { return HairCap(name, h, step); }));
}

void Name(bd::MaterialPtr m, const std::string& name) {
  m->name = name;
  bd::RenderAssets::Get().AddMaterial(name, m);
}

}  // namespace

void InstallCharacters() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  bd::RenderAssets& assets = bd::RenderAssets::Get();

  // Faces: the shapes are shared, the look differs per family.
  FaceStyle female;
  assets.AddMesh("characters/face_f", BuildFaceMesh(female, "characters/face_f"));
  FaceStyle male;
  male.lash = 0.024f;
  male.lashFlick = 0;
  male.eyeTall = 0.15f;
  male.eyeWidth = 0.115f;
  male.browThick = 0.065f;
  male.browY = 0.33f;
  male.mouthWidth = 0.12f;
  male.brow = {0.22f, 0.14f, 0.1f, 1};
  assets.AddMesh("characters/face_m", BuildFaceMesh(male, "characters/face_m"));
  FaceStyle child;
  child.eyeTall = 0.19f;
  child.eyeWidth = 0.135f;
  child.eyeSpacing = 0.35f;
  child.eyeHeight = -0.06f;
  child.lash = 0.026f;
  child.lashFlick = 0.3f;
  child.browY = 0.3f;
  child.browThick = 0.045f;
  child.mouthY = -0.44f;
  child.mouthWidth = 0.09f;
  assets.AddMesh("characters/face_child", BuildFaceMesh(child, "characters/face_child"));

  // The head: 40 sides for close-ups on big screens, down to 16 for a small one (at 0.6 px
  // tolerance: 24 sides for a head 120 px tall, 16 under about 70 px).
  assets.AddMesh("characters/head",
                 WithCopies("characters/head", {9, 11.25f, 15, 22.5f}, [](float step) {
                   const int sides = int(std::lround(360.0f / step));
                   MeshPtr m = bd::primitives::Sphere(0.5f, sides, sides / 2);
                   m->silhouetteError = Sag(0.5f, float(sides));
                   return m;
                 }));

  HairStyle bangs;  // long hair with a fringe: the girls
  bangs.front = 50;
  bangs.side = 112;
  bangs.back = 140;
  bangs.tips = 5;
  bangs.tipDepth = 9;
  AddHair(assets, "characters/hair_bangs", bangs);
  HairStyle bob = bangs;  // a bob, cut straight at the jaw
  bob.side = 118;
  bob.back = 122;
  bob.tips = 7;
  bob.tipDepth = 6;
  bob.volume = 0.12f;
  AddHair(assets, "characters/hair_bob", bob);
  HairStyle shortCut;  // the men: short, with a quiff
  shortCut.front = 40;
  shortCut.side = 80;
  shortCut.back = 110;
  shortCut.tips = 4;
  shortCut.tipDepth = 6;
  shortCut.span = 45;
  shortCut.volume = 0.08f;
  shortCut.quiff = 0.16f;
  AddHair(assets, "characters/hair_short", shortCut);
  HairStyle kid;  // the child: a round mop with a few strands
  kid.front = 46;
  kid.side = 92;
  kid.back = 118;
  kid.tips = 3;
  kid.tipDepth = 8;
  kid.span = 55;
  kid.volume = 0.1f;
  kid.quiff = 0.04f;
  AddHair(assets, "characters/hair_kid", kid);

  // Torsos hang from the chest bone, pelvises from the hips; sub-mesh 1 of a torso is swimwear.
  assets.AddMesh("characters/torso_f",
                 Lathe("characters/torso_f", {{-0.16f, 0.085f, 0.065f, 0.065f},
                                              {-0.12f, 0.1f, 0.074f, 0.072f},
                                              {-0.06f, 0.108f, 0.078f, 0.075f},
                                              {-0.01f, 0.12f, 0.088f, 0.077f, 1},
                                              {0.035f, 0.126f, 0.108f, 0.079f, 1},
                                              {0.075f, 0.128f, 0.1f, 0.079f},
                                              {0.11f, 0.128f, 0.082f, 0.074f},
                                              {0.145f, 0.112f, 0.068f, 0.064f},
                                              {0.175f, 0.058f, 0.045f, 0.045f}}));
  assets.AddMesh("characters/torso_f_onepiece",
                 Lathe("characters/torso_f_onepiece", {{-0.16f, 0.085f, 0.065f, 0.065f, 1},
                                                       {-0.12f, 0.1f, 0.074f, 0.072f, 1},
                                                       {-0.06f, 0.108f, 0.078f, 0.075f, 1},
                                                       {-0.01f, 0.12f, 0.088f, 0.077f, 1},
                                                       {0.035f, 0.126f, 0.108f, 0.079f, 1},
                                                       {0.075f, 0.128f, 0.1f, 0.079f},
                                                       {0.11f, 0.128f, 0.082f, 0.074f},
                                                       {0.145f, 0.112f, 0.068f, 0.064f},
                                                       {0.175f, 0.058f, 0.045f, 0.045f}}));
  assets.AddMesh("characters/pelvis_f",
                 Lathe("characters/pelvis_f", {{-0.115f, 0.03f, 0.03f, 0.03f},
                                               {-0.095f, 0.085f, 0.07f, 0.075f},
                                               {-0.05f, 0.125f, 0.085f, 0.095f},
                                               {0.0f, 0.13f, 0.087f, 0.098f},
                                               {0.045f, 0.12f, 0.082f, 0.086f},
                                               {0.08f, 0.109f, 0.079f, 0.077f},
                                               {0.095f, 0.06f, 0.05f, 0.05f}}));
  assets.AddMesh("characters/torso_m",
                 Lathe("characters/torso_m", {{-0.2f, 0.1f, 0.07f, 0.07f},
                                              {-0.15f, 0.12f, 0.088f, 0.078f},
                                              {-0.08f, 0.133f, 0.098f, 0.083f},
                                              {0.0f, 0.15f, 0.098f, 0.085f},
                                              {0.07f, 0.166f, 0.104f, 0.09f},
                                              {0.13f, 0.166f, 0.09f, 0.085f},
                                              {0.17f, 0.13f, 0.07f, 0.07f},
                                              {0.2f, 0.065f, 0.05f, 0.05f}}));
  assets.AddMesh("characters/pelvis_m",
                 Lathe("characters/pelvis_m", {{-0.12f, 0.035f, 0.035f, 0.035f},
                                               {-0.1f, 0.1f, 0.085f, 0.085f},
                                               {-0.05f, 0.142f, 0.097f, 0.1f},
                                               {0.0f, 0.147f, 0.097f, 0.1f},
                                               {0.06f, 0.14f, 0.097f, 0.092f},
                                               {0.1f, 0.132f, 0.095f, 0.088f},
                                               {0.115f, 0.07f, 0.06f, 0.06f}}));
  assets.AddMesh("characters/torso_child",
                 Lathe("characters/torso_child", {{-0.13f, 0.065f, 0.055f, 0.055f},
                                                  {-0.09f, 0.085f, 0.075f, 0.065f},
                                                  {-0.03f, 0.095f, 0.085f, 0.07f},
                                                  {0.03f, 0.095f, 0.078f, 0.068f},
                                                  {0.08f, 0.09f, 0.065f, 0.06f},
                                                  {0.11f, 0.06f, 0.045f, 0.045f}}));
  assets.AddMesh("characters/pelvis_child",
                 Lathe("characters/pelvis_child", {{-0.085f, 0.03f, 0.03f, 0.03f},
                                                   {-0.07f, 0.07f, 0.06f, 0.06f},
                                                   {-0.03f, 0.097f, 0.077f, 0.077f},
                                                   {0.02f, 0.102f, 0.085f, 0.077f},
                                                   {0.06f, 0.098f, 0.083f, 0.074f},
                                                   {0.075f, 0.05f, 0.045f, 0.045f}}));

  // The face takes its colours from the mesh; it is lit like the skin under it, without rim.
  auto faceMat = std::make_shared<bd::Material>(bd::ShaderKind::ToonLit);
  faceMat->SetColor("_Color", {1, 1, 1, 1});
  faceMat->SetColor("_ShadowColor", {1.0f, 0.9f, 0.95f, 1});
  faceMat->SetColor("_RimColor", {1, 1, 1, 0});
  Name(faceMat, "characters/face");

  const struct {
    const char* name;
    Color c;
  } skins[] = {{"light", {1.0f, 0.85f, 0.74f, 1}},
               {"fair", {1.0f, 0.78f, 0.66f, 1}},
               {"tan", {0.93f, 0.68f, 0.5f, 1}},
               {"brown", {0.7f, 0.46f, 0.32f, 1}},
               {"deep", {0.5f, 0.32f, 0.23f, 1}}};
  for (const auto& s : skins) Name(SkinMaterial(s.c), std::string("characters/skin_") + s.name);
  const struct {
    const char* name;
    Color c;
  } colours[] = {
      {"hair_brown", {0.5f, 0.29f, 0.17f, 1}},  {"hair_dark", {0.24f, 0.16f, 0.13f, 1}},
      {"hair_black", {0.15f, 0.13f, 0.16f, 1}}, {"hair_blonde", {1.0f, 0.82f, 0.45f, 1}},
      {"hair_ginger", {0.9f, 0.45f, 0.22f, 1}}, {"hair_pink", {1.0f, 0.6f, 0.74f, 1}},
      {"swim_coral", {1.0f, 0.42f, 0.4f, 1}},   {"swim_turquoise", {0.1f, 0.78f, 0.8f, 1}},
      {"swim_yellow", {1.0f, 0.8f, 0.18f, 1}},  {"swim_navy", {0.2f, 0.32f, 0.66f, 1}},
      {"swim_pink", {1.0f, 0.5f, 0.72f, 1}},    {"swim_green", {0.36f, 0.8f, 0.42f, 1}},
      {"swim_red", {0.92f, 0.22f, 0.24f, 1}},   {"swim_orange", {1.0f, 0.58f, 0.2f, 1}},
      {"swim_purple", {0.6f, 0.42f, 0.9f, 1}},  {"swim_white", {0.97f, 0.97f, 0.94f, 1}},
      {"sole", {0.25f, 0.6f, 0.95f, 1}},        {"accent_white", {1, 1, 1, 1}}};
  for (const auto& c : colours) Name(Outlined(c.c), std::string("characters/") + c.name);
}

}  // namespace game
