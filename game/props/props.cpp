#include "game/props/props.h"

#include <algorithm>
#include <cmath>

namespace game {

using bd::MeshPtr;
using bd::Vec2;
using bd::Vec3;

namespace {
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

uint32_t MeshBuilder::V(Vec3 pos, Vec3 nrm) {
  p.push_back(pos);
  n.push_back(nrm);
  return uint32_t(p.size() - 1);
}

void MeshBuilder::Tri(int sub, uint32_t a, uint32_t b, uint32_t c, Vec3 out) {
  const Vec3 f = glm::cross(p[b] - p[a], p[c] - p[a]);
  if (glm::dot(f, f) < 1e-16f) return;
  if (glm::dot(f, out) < 0) std::swap(b, c);
  if (subs.size() <= size_t(sub)) subs.resize(size_t(sub) + 1);
  subs[size_t(sub)].insert(subs[size_t(sub)].end(), {a, b, c});
}

MeshPtr MeshBuilder::Build(const std::string& name, bool smooth) {
  auto m = std::make_shared<bd::MeshData>();
  m->name = name;
  std::vector<uint32_t> idx;
  std::vector<bd::SubMesh> ranges;
  for (const auto& s : subs) {
    ranges.push_back({uint32_t(idx.size()), uint32_t(s.size())});
    idx.insert(idx.end(), s.begin(), s.end());
  }
  m->SetPositions(p);
  m->SetUVs(std::vector<Vec2>(p.size(), Vec2(0)));
  m->SetIndices(idx);
  if (ranges.size() > 1) m->SetSubMeshes(ranges);
  if (smooth)
    m->RecalculateNormals();
  else
    m->SetNormals(n);
  m->RecalculateBounds();
  return m;
}

MeshPtr BuildUmbrellaCanopy(const UmbrellaCanopyDesc& d) {
  const int panels = std::max(2, d.panels / 2 * 2);
  const int rings = std::max(1, d.rings);
  const float half = d.height * 0.5f;
  const float halfPanel = kPi / float(panels);
  // A shallow dome: nearly flat at the top, steeper towards the rim, as cloth on bent ribs.
  auto drop = [](float t) { return 0.35f * t + 0.65f * t * t; };
  // The cloth between two ribs is a straight chord seen from above and sags a little below
  // them on the way down, so every panel shows as its own facet under the toon bands; the rim
  // stays level, one even edge all round.
  auto sag = [&](float t) { return 0.24f * d.height * t * (1 - t); };

  MeshBuilder b;
  const uint32_t top = b.V({0, half, 0});
  // ring[j][2k] is rib k, ring[j][2k + 1] the middle of panel k, at step j + 1 from the top.
  std::vector<std::vector<uint32_t>> ring(static_cast<size_t>(rings));
  for (int j = 0; j < rings; ++j) {
    const float t = float(j + 1) / float(rings);
    const float y = half - d.height * drop(t);
    for (int k = 0; k < panels; ++k) {
      const float a = 2 * halfPanel * float(k);
      const float r = d.radius * t;
      ring[size_t(j)].push_back(b.V({r * std::cos(a), y, r * std::sin(a)}));
      const float rm = r * std::cos(halfPanel);
      ring[size_t(j)].push_back(
          b.V({rm * std::cos(a + halfPanel), y - sag(t), rm * std::sin(a + halfPanel)}));
    }
  }
  const Vec3 up{0, 1, 0}, down{0, -1, 0};
  const size_t w = size_t(panels) * 2;
  for (int k = 0; k < panels; ++k) {
    const int sub = k % 2;
    const size_t rib = size_t(k) * 2, mid = rib + 1, next = (rib + 2) % w;
    b.Tri(sub, top, ring[0][rib], ring[0][mid], up);
    b.Tri(sub, top, ring[0][mid], ring[0][next], up);
    for (size_t j = 0; j + 1 < ring.size(); ++j) {
      const auto &in = ring[j], &out = ring[j + 1];
      b.Quad(sub, in[rib], in[mid], out[mid], out[rib], up);
      b.Quad(sub, in[mid], in[next], out[next], out[mid], up);
    }
  }
  // The underside: its own vertices, so the rim stays a crisp edge, rising a little to the
  // pole. It closes the shell: the outline is drawn from back faces, and an open canopy seen
  // from above has none.
  const uint32_t centre = b.V({0, -half + 0.2f * d.height, 0});
  std::vector<uint32_t> rim;
  for (uint32_t v : ring.back()) rim.push_back(b.V(b.p[v]));
  for (int k = 0; k < panels; ++k) {
    const size_t rib = size_t(k) * 2, mid = rib + 1, next = (rib + 2) % w;
    b.Tri(k % 2, centre, rim[rib], rim[mid], down);
    b.Tri(k % 2, centre, rim[mid], rim[next], down);
  }
  return b.Build("props/umbrella_canopy", true);
}

void InstallProps() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  bd::RenderAssets::Get().AddMesh("props/umbrella_canopy", BuildUmbrellaCanopy());
}

}  // namespace game
