#include "game/levels/level04/sand_sculpture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/assets/fields.h"
#include "engine/platform/platform.h"

// ---- Vertex -----------------------------------------------------------------------------------

Vertex::Vertex(int id, bd::Vec3 postion, bd::Vec3 normal)
    : pos(postion), normal(normal), _id(id), _targetPos(postion), _targetNormal(normal) {}

void Vertex::Push(bd::Vec3 n, bd::Vec3 panelPos, float relief) {
  normal = n;
  const bd::Vec3 d = pos - panelPos;
  const float h = glm::dot(d, n);
  // Straight down onto the plane: the vertex lies on the very spot it will rise from.
  pos = panelPos + d - n * (h * (1 - relief));
  value = 0;
  _isRecover = false;
}

void Vertex::Recover(float step) {
  if (_isRecover) return;
  value += step;
  if (value >= 1) _isRecover = true;
}

bd::Vec3 Vertex::GetPos() const {
  return glm::mix(pos, _targetPos, std::clamp(value, 0.0f, 1.0f));
}

bd::Vec3 Vertex::GetNormal() const {
  return glm::mix(normal, _targetNormal, std::clamp(value, 0.0f, 1.0f));
}

// ---- VertexTransToPanel -----------------------------------------------------------------------

void VertexTransToPanel::Start() {
  auto* renderer = object()->GetComponent<bd::MeshRenderer>();
  if (!renderer || !renderer->sharedMesh) {
    bd::Log("VertexTransToPanel on \"" + object()->name() +
            "\": no MeshRenderer with a mesh to deform; add one beside it");
    return;
  }
  SetUp(renderer->mesh());
}

void VertexTransToPanel::SetUp(bd::MeshPtr mesh) {
  _ready = false;
  if (!mesh) return;
  if (mesh->vertexCount() > static_cast<size_t>(kMaxVertices)) {
    bd::Log("VertexTransToPanel on \"" + (object() ? object()->name() : std::string("?")) +
            "\": mesh \"" + mesh->name + "\" has " + std::to_string(mesh->vertexCount()) +
            " vertices, more than " + std::to_string(kMaxVertices) + "; it is left as it is");
    return;
  }
  if (!(targetValue > 0 && targetValue <= 1)) {
    bd::Log("VertexTransToPanel: targetValue " + std::to_string(targetValue) +
            " is outside 0 … 1; using 0.6");
    targetValue = 0.6f;
  }
  _deformingMesh = std::move(mesh);
  _allCount = static_cast<int>(_deformingMesh->vertexCount());
  _originalNormals = _deformingMesh->normals();
  _originalVertices = _deformingMesh->positions();
  _originalNormals.resize(_originalVertices.size(), kUp);
  _displacedVertices.clear();
  _displacedVertices.reserve(_originalVertices.size());
  for (int i = 0; i < _allCount; ++i)
    _displacedVertices.emplace_back(i, _originalVertices[i], _originalNormals[i]);
  _recoverCount = 0;
  progress = 0;
  isFish = false;
  PushVertices();
  BuildGrid();
  _isRecover = false;
  _ready = true;
}

void VertexTransToPanel::BuildGrid() {
  bd::Vec2 lo{1e30f}, hi{-1e30f};
  for (const Vertex& v : _displacedVertices) {
    lo = glm::min(lo, bd::Vec2(v.targetPos()));
    hi = glm::max(hi, bd::Vec2(v.targetPos()));
  }
  if (_displacedVertices.empty()) lo = hi = bd::Vec2(0);
  // About a brush radius a cell; never so fine that the grid outgrows the mesh.
  _cellSize = std::max({radis, 0.05f, std::max(hi.x - lo.x, hi.y - lo.y) / 64});
  _gridMin = lo;
  _gridW = static_cast<int>((hi.x - lo.x) / _cellSize) + 1;
  _gridH = static_cast<int>((hi.y - lo.y) / _cellSize) + 1;
  const auto cellOf = [&](const Vertex& v) {
    const int cx =
        std::clamp(static_cast<int>((v.targetPos().x - lo.x) / _cellSize), 0, _gridW - 1);
    const int cy =
        std::clamp(static_cast<int>((v.targetPos().y - lo.y) / _cellSize), 0, _gridH - 1);
    return static_cast<size_t>(cy * _gridW + cx);
  };
  _cellStart.assign(static_cast<size_t>(_gridW * _gridH) + 1, 0);
  for (const Vertex& v : _displacedVertices) ++_cellStart[cellOf(v) + 1];
  for (size_t c = 1; c < _cellStart.size(); ++c) _cellStart[c] += _cellStart[c - 1];
  _cellVertices.assign(_displacedVertices.size(), 0);
  std::vector<uint32_t> fill(_cellStart.begin(), _cellStart.end() - 1);
  for (size_t i = 0; i < _displacedVertices.size(); ++i)
    _cellVertices[fill[cellOf(_displacedVertices[i])]++] = static_cast<uint32_t>(i);
}

template <typename Visit>
void VertexTransToPanel::ForNear(bd::Vec3 local, float r, Visit&& visit) const {
  if (_gridW <= 0 || _gridH <= 0 || !(r >= 0)) return;
  // One cell of margin on each side: binning and the caller's test round differently.
  const auto range = [&](float c, float lo, int n, int& a, int& b) {
    const float fa = std::floor((c - r - lo) / _cellSize) - 1;
    const float fb = std::floor((c + r - lo) / _cellSize) + 1;
    a = static_cast<int>(std::clamp(fa, 0.0f, static_cast<float>(n - 1)));
    b = static_cast<int>(std::clamp(fb, 0.0f, static_cast<float>(n - 1)));
    return fb >= 0 && fa <= static_cast<float>(n - 1);
  };
  int x0, x1, y0, y1;
  if (!range(local.x, _gridMin.x, _gridW, x0, x1) || !range(local.y, _gridMin.y, _gridH, y0, y1))
    return;
  for (int cy = y0; cy <= y1; ++cy)
    for (int cx = x0; cx <= x1; ++cx) {
      const size_t c = static_cast<size_t>(cy * _gridW + cx);
      for (uint32_t k = _cellStart[c]; k < _cellStart[c + 1]; ++k) visit(_cellVertices[k]);
    }
}

void VertexTransToPanel::PushVertices() {
  _recoverCount = 0;
  for (int i = 0; i < _allCount; ++i) {
    _displacedVertices[i].Push(kUp, {0, 0, 0}, flatRelief);
    ApplyVertexInfo(i);
  }
  ApplyMode();
}

void VertexTransToPanel::ApplyVertexInfo(int index) {
  const Vertex& v = _displacedVertices[static_cast<size_t>(index)];
  if (v.IsRecover()) ++_recoverCount;
  const auto id = static_cast<size_t>(v.id());
  _originalVertices[id] = v.GetPos();
  _originalNormals[id] = v.GetNormal();
}

void VertexTransToPanel::ApplyMode() {
  if (!_deformingMesh) return;
  _deformingMesh->EditPositions() = _originalVertices;
  // The triangles give the normals of the shape as it stands now, so the risen faces shade as
  // faces and not with the pressed normals.
  _deformingMesh->RecalculateNormals();
}

void VertexTransToPanel::UpdateVertces() {
  _recoverCount = 0;
  for (int i = 0; i < _allCount; ++i) ApplyVertexInfo(i);
  progress = _allCount > 0 ? static_cast<float>(_recoverCount) / static_cast<float>(_allCount) : 1;
  // A whole sculpture is finished whatever the target says.
  if (!isFish && (progress > targetValue || IsWhole())) isFish = true;
  ApplyMode();
}

void VertexTransToPanel::UpdateVertces(const std::vector<uint32_t>& changed) {
  if (!_deformingMesh) return UpdateVertces();
  std::vector<bd::Vec3>& positions = _deformingMesh->EditPositions();
  if (positions.size() != _originalVertices.size()) return UpdateVertces();
  for (uint32_t i : changed) {
    const Vertex& v = _displacedVertices[i];
    // Only vertices still rising at the start of the frame are listed, so each one that is
    // recovered now is counted for the first time.
    if (v.IsRecover()) ++_recoverCount;
    const auto id = static_cast<size_t>(v.id());
    _originalVertices[id] = v.GetPos();
    _originalNormals[id] = v.GetNormal();
    positions[id] = _originalVertices[id];
  }
  progress = _allCount > 0 ? static_cast<float>(_recoverCount) / static_cast<float>(_allCount) : 1;
  if (!isFish && (progress > targetValue || IsWhole())) isFish = true;
  _deformingMesh->PositionsMoved(changed);
}

void VertexTransToPanel::Brush(bd::Vec3 hitPos, float r) {
  Brush(hitPos, r, engine() ? engine()->clock().deltaTime() : 0.0f);
}

void VertexTransToPanel::Brush(bd::Vec3 hitPos, float r, float dt) {
  point = hitPos;
  radis = r;
  if (!_ready) return;
  const bd::Vec3 local = transform().InverseTransformPoint(hitPos);
  const float r2 = r * r;
  _changed.clear();
  ForNear(local, r, [&](uint32_t i) {
    Vertex& v = _displacedVertices[i];
    if (v.IsRecover()) return;
    bd::Vec3 d = v.targetPos() - local;
    d -= kUp * glm::dot(d, kUp);  // in the sand plane: height does not hide a vertex
    if (glm::dot(d, d) >= r2) return;
    v.Recover(dt * riseSpeed);
    _changed.push_back(i);
  });
  // Nothing under the hand still rising: the mesh and the count stay as they are.
  if (!_changed.empty()) UpdateVertces(_changed);
}

float VertexTransToPanel::SurfaceHeight(bd::Vec3 worldPoint, float r, float fallback) const {
  if (!_ready) return fallback;
  const bd::Vec3 local = transform().InverseTransformPoint(worldPoint);
  float top = -1e9f;
  ForNear(local, r, [&](uint32_t i) {
    bd::Vec3 d = _displacedVertices[i].targetPos() - local;
    d -= kUp * glm::dot(d, kUp);
    if (glm::dot(d, d) < r * r) top = std::max(top, glm::dot(_originalVertices[i], kUp));
  });
  if (top < -1e8f) return fallback;
  return transform().TransformPoint(local + kUp * (top - glm::dot(local, kUp))).y;
}

void VertexTransToPanel::Update() {
  RecoverAll(engine()->clock().deltaTime());
}

void VertexTransToPanel::RecoverAll(float dt) {
  if (!_isRecover || !_ready) return;
  count = 0;
  _changed.clear();
  for (size_t i = 0; i < _displacedVertices.size(); ++i) {
    Vertex& v = _displacedVertices[i];
    if (!v.IsRecover()) {
      v.Recover(dt * autoRiseSpeed);
      _changed.push_back(static_cast<uint32_t>(i));
    }
    if (v.IsRecover()) ++count;
  }
  UpdateVertces(_changed);
  if (count >= static_cast<int>(_displacedVertices.size())) _isRecover = false;
}

void VertexTransToPanel::FinishNow() {
  if (!_ready || IsWhole()) return;
  for (Vertex& v : _displacedVertices) v.Recover(1);
  UpdateVertces();
  _isRecover = false;
}

// ---- The castle mesh --------------------------------------------------------------------------

namespace {

using bd::Color;
using bd::Vec2;
using bd::Vec3;

constexpr float kPi = 3.14159265f;

// Cheap repeatable noise from a position, 0 … 1.
float Hash(Vec3 p) {
  const float h = std::sin(glm::dot(p, Vec3(12.9898f, 78.233f, 37.719f))) * 43758.5453f;
  return h - std::floor(h);
}

// Builds in y-up space; the caller turns it into the sculpture's z-up space at the end.
struct CastleBuilder {
  float cell = 0.2f;
  float maxHeight = 2.0f;
  std::vector<Vec3> p, n;
  std::vector<Vec2> uv;
  std::vector<Color> c;
  std::vector<uint32_t> idx;
  Color tint{1, 1, 1, 1};  // multiplies the sand tone (the dark door)

  uint32_t Add(Vec3 pos, Vec3 nrm) {
    p.push_back(pos);
    n.push_back(nrm);
    // Planar mapping along the face's main axis, over a 3.4 m square.
    const Vec3 a = glm::abs(nrm);
    Vec2 t = a.y >= a.x && a.y >= a.z ? Vec2(pos.x, pos.z)
             : a.x >= a.z             ? Vec2(pos.z, pos.y * 1.3f)
                                      : Vec2(pos.x, pos.y * 1.3f);
    uv.push_back(glm::clamp(t / 3.4f + 0.5f, 0.0f, 1.0f));
    // Damp darker sand low down, sun-bleached lighter sand on top, and a little grain.
    const float h = std::clamp(pos.y / maxHeight, 0.0f, 1.0f);
    const Color wet{0.80f, 0.62f, 0.38f, 1}, dry{0.98f, 0.84f, 0.58f, 1};
    Color col = glm::mix(wet, dry, std::sqrt(h));
    const float grain = 0.94f + 0.08f * Hash(pos);
    col = Color(Vec3(col) * grain, 1) * tint;
    c.push_back(col);
    return static_cast<uint32_t>(p.size() - 1);
  }
  // One triangle facing `out`, whatever order the corners come in.
  void Tri(uint32_t a, uint32_t b, uint32_t d, Vec3 out) {
    const Vec3 f = glm::cross(p[b] - p[a], p[d] - p[a]);
    if (glm::dot(f, out) < 0) std::swap(b, d);
    idx.insert(idx.end(), {a, b, d});
  }
  int Steps(float length) const { return std::max(1, static_cast<int>(std::ceil(length / cell))); }

  // A flat rectangle from corner `o` along edges `u` and `v`, facing `out`, in a grid of cells.
  void Quad(Vec3 o, Vec3 u, Vec3 v, Vec3 out) {
    const int nu = Steps(glm::length(u)), nv = Steps(glm::length(v));
    const uint32_t base = static_cast<uint32_t>(p.size());
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) Add(o + u * (float(i) / nu) + v * (float(j) / nv), out);
    auto at = [&](int i, int j) { return base + uint32_t(j * (nu + 1) + i); };
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        Tri(at(i, j), at(i + 1, j), at(i, j + 1), out);
        Tri(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), out);
      }
  }

  // A box standing on y = y0 with its five visible faces (no bottom).
  void Box(Vec3 centre, Vec3 size) {
    const Vec3 h = size * 0.5f;
    const Vec3 lo = centre - h;
    const float x = size.x, y = size.y, z = size.z;
    Quad({lo.x, lo.y + y, lo.z}, {x, 0, 0}, {0, 0, z}, {0, 1, 0});  // top
    Quad({lo.x, lo.y, lo.z}, {x, 0, 0}, {0, y, 0}, {0, 0, -1});     // front (-z)
    Quad({lo.x, lo.y, lo.z + z}, {x, 0, 0}, {0, y, 0}, {0, 0, 1});  // back
    Quad({lo.x, lo.y, lo.z}, {0, 0, z}, {0, y, 0}, {-1, 0, 0});     // left
    Quad({lo.x + x, lo.y, lo.z}, {0, 0, z}, {0, y, 0}, {1, 0, 0});  // right
  }

  // A round wall from y0 to y1, optionally narrowing to `r1` at the top (a bucket shape).
  void Drum(Vec3 base, float r0, float r1, float height, int segments) {
    const int rings = Steps(height);
    const uint32_t first = static_cast<uint32_t>(p.size());
    for (int j = 0; j <= rings; ++j) {
      const float t = float(j) / rings;
      const float r = glm::mix(r0, r1, t);
      for (int s = 0; s <= segments; ++s) {
        const float a = 2 * kPi * float(s) / segments;
        const Vec3 radial{std::cos(a), 0, std::sin(a)};
        const Vec3 nrm = glm::normalize(radial * height + Vec3(0, r0 - r1, 0));
        Add(base + radial * r + Vec3(0, height * t, 0), nrm);
      }
    }
    auto at = [&](int s, int j) { return first + uint32_t(j * (segments + 1) + s); };
    for (int j = 0; j < rings; ++j)
      for (int s = 0; s < segments; ++s) {
        const float a = 2 * kPi * (float(s) + 0.5f) / segments;
        const Vec3 out{std::cos(a), 0, std::sin(a)};
        Tri(at(s, j), at(s + 1, j), at(s, j + 1), out);
        Tri(at(s + 1, j), at(s + 1, j + 1), at(s, j + 1), out);
      }
  }

  // A flat disc facing up, in rings no wider than a cell.
  void Disc(Vec3 centre, float radius, int segments) {
    const int rings = Steps(radius);
    const uint32_t mid = Add(centre, {0, 1, 0});
    const uint32_t first = static_cast<uint32_t>(p.size());
    for (int j = 1; j <= rings; ++j)
      for (int s = 0; s < segments; ++s) {
        const float a = 2 * kPi * float(s) / segments;
        Add(centre + Vec3(std::cos(a), 0, std::sin(a)) * (radius * j / rings), {0, 1, 0});
      }
    auto at = [&](int s, int j) { return first + uint32_t((j - 1) * segments + (s % segments)); };
    for (int s = 0; s < segments; ++s) Tri(mid, at(s, 1), at(s + 1, 1), {0, 1, 0});
    for (int j = 1; j < rings; ++j)
      for (int s = 0; s < segments; ++s) {
        Tri(at(s, j), at(s + 1, j), at(s, j + 1), {0, 1, 0});
        Tri(at(s + 1, j), at(s + 1, j + 1), at(s, j + 1), {0, 1, 0});
      }
  }

  // A cone roof from a ring of `radius` at `base` up to a point.
  void Cone(Vec3 base, float radius, float height, int segments) {
    Drum(base, radius, 0.02f, height, segments);
  }

  // A round tower with a top and a ring of merlons.
  void Tower(Vec3 base, float radius, float height, int segments, int merlons) {
    Drum(base, radius * 1.08f, radius, height, segments);
    const Vec3 top = base + Vec3(0, height, 0);
    Disc(top, radius, segments);
    const float m = radius * 0.42f;
    for (int i = 0; i < merlons; ++i) {
      const float a = 2 * kPi * float(i) / merlons;
      const Vec3 at = top + Vec3(std::cos(a), 0, std::sin(a)) * (radius - m * 0.5f);
      Box(at + Vec3(0, m * 0.5f, 0), {m, m, m});
    }
  }
};

}  // namespace

bd::MeshPtr BuildSandCastleMesh(float cell) {
  CastleBuilder b;
  b.cell = std::max(cell, 0.05f);
  // Base platform.
  b.Box({0, 0.15f, 0}, {2.9f, 0.3f, 2.2f});
  // The keep on the base, with merlons along its front and back edges and a dark door.
  b.Box({0, 0.3f + 0.3f, 0.15f}, {1.5f, 0.6f, 1.0f});
  for (int i = 0; i < 5; ++i) {
    const float x = -0.6f + 0.3f * float(i);
    b.Box({x, 0.9f + 0.08f, 0.15f - 0.43f}, {0.16f, 0.16f, 0.14f});
    b.Box({x, 0.9f + 0.08f, 0.15f + 0.43f}, {0.16f, 0.16f, 0.14f});
  }
  b.tint = {0.55f, 0.42f, 0.32f, 1};
  b.Box({0, 0.3f + 0.2f, 0.15f - 0.5f - 0.02f}, {0.36f, 0.4f, 0.04f});
  b.tint = {1, 1, 1, 1};
  // Four corner towers.
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sz = -1; sz <= 1; sz += 2) b.Tower({sx * 1.12f, 0, sz * 0.78f}, 0.3f, 1.1f, 14, 6);
  // The tall middle tower on the keep, with a cone roof.
  b.Drum({0, 0.9f, 0.3f}, 0.34f, 0.3f, 0.55f, 16);
  b.Cone({0, 1.45f, 0.3f}, 0.38f, 0.5f, 16);

  auto mesh = std::make_shared<bd::MeshData>();
  mesh->name = "level04/sand_castle";
  // Upright in y becomes upright in z: (x, y, z) → (x, -z, y), a turn that keeps the winding.
  const bd::Mat4 toZUp = glm::rotate(bd::Mat4(1.0f), kPi / 2, Vec3(1, 0, 0));
  bd::MeshData built;
  built.SetPositions(std::move(b.p));
  built.SetNormals(std::move(b.n));
  built.SetUVs(std::move(b.uv));
  built.SetColors(std::move(b.c));
  built.SetIndices(std::move(b.idx));
  mesh->Append(built, toZUp);
  mesh->RecalculateNormals();
  return mesh;
}

bd::TexturePtr SandGrainTexture() {
  static bd::TexturePtr texture;
  if (texture) return texture;
  constexpr int kSize = 256;
  bd::Image img(kSize, kSize, {1, 1, 1, 1});
  // Soft blotches from a coarse lattice, then single-pixel dark and light grains.
  auto lattice = [](int x, int y) { return Hash(Vec3(float(x), float(y), 3.1f)); };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float fx = float(x) / 16, fy = float(y) / 16;
      const int ix = int(fx), iy = int(fy);
      const float tx = fx - ix, ty = fy - iy;
      const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
      const float blotch = glm::mix(glm::mix(lattice(ix, iy), lattice(ix + 1, iy), sx),
                                    glm::mix(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), sx), sy);
      float v = 0.9f + 0.1f * blotch;
      const float g = Hash(Vec3(float(x), float(y), 0.7f));
      if (g < 0.06f)
        v *= 0.78f;
      else if (g > 0.95f)
        v = std::min(1.0f, v * 1.08f);
      img.Set(x, y, {v, v * 0.985f, v * 0.96f, 1});
    }
  texture = std::make_shared<bd::Texture>(std::move(img), true, false);
  return texture;
}

void RegisterSandSculpture() {
  auto& assets = bd::RenderAssets::Get();
  assets.AddMesh("level04/sand_castle", BuildSandCastleMesh());
  // White so the vertex colours carry the sand tones; the grain texture speckles them.
  bd::MaterialPtr sand = bd::materials::Toon({1, 1, 1, 1});
  sand->name = "level04/sand";
  sand->SetTexture("_MainTex", SandGrainTexture());
  assets.AddMaterial("level04/sand", sand);
  bd::Registry::Get()
      .Register<VertexTransToPanel>("VertexTransToPanel")
      .Field("radis", &VertexTransToPanel::radis)
      .Field("targetValue", &VertexTransToPanel::targetValue)
      .Field("riseSpeed", &VertexTransToPanel::riseSpeed)
      .Field("autoRiseSpeed", &VertexTransToPanel::autoRiseSpeed)
      .Field("flatRelief", &VertexTransToPanel::flatRelief);
}
