// CPU meshes: base shape, blend shapes applied on the CPU, normals and bounds.
#include <algorithm>
#include <cstdio>

#include "engine/render/render.h"

namespace bd {

namespace {
uint64_t g_nextMeshId = 1;
}

MeshData::MeshData() : id_(g_nextMeshId++) {}

MeshData::MeshData(const MeshData& o)
    : name(o.name),
      silhouetteError(o.silhouetteError),
      basePositions_(o.basePositions_),
      baseNormals_(o.baseNormals_),
      positions_(o.positions_),
      normals_(o.normals_),
      uvs_(o.uvs_),
      colors_(o.colors_),
      indices_(o.indices_),
      blendShapes_(o.blendShapes_),
      subMeshes_(o.subMeshes_),
      bounds_(o.bounds_),
      id_(g_nextMeshId++),
      version_(o.version_) {}

void MeshData::SetLods(std::vector<std::shared_ptr<MeshData>> coarser) {
  lods_ = std::move(coarser);
  lodVersion_ = version_;
}

const std::shared_ptr<MeshData>* MeshData::Lod(float maxError) const {
  if (lodVersion_ != version_) return nullptr;
  const std::shared_ptr<MeshData>* best = nullptr;
  for (const auto& m : lods_) {
    if (m->silhouetteError > maxError) break;
    best = &m;
  }
  return best;
}

void MeshData::SetPositions(std::vector<Vec3> p) {
  basePositions_ = std::move(p);
  MarkDirty();
}
void MeshData::SetNormals(std::vector<Vec3> n) {
  baseNormals_ = std::move(n);
  MarkDirty();
}
void MeshData::SetUVs(std::vector<Vec2> uv) {
  uvs_ = std::move(uv);
  ++version_;
}
void MeshData::SetColors(std::vector<Color> c) {
  colors_ = std::move(c);
  ++version_;
}
void MeshData::SetIndices(std::vector<uint32_t> i) {
  indices_ = std::move(i);
  ++version_;
}
void MeshData::SetColor(Color c) {
  colors_.assign(basePositions_.size(), c);
  ++version_;
}

void MeshData::SetSubMeshes(std::vector<SubMesh> sm) {
  subMeshes_ = std::move(sm);
  ++version_;
}

SubMesh MeshData::subMesh(int i) const {
  if (subMeshes_.empty() || i < 0 || i >= int(subMeshes_.size()))
    return {0, uint32_t(indices_.size())};
  SubMesh s = subMeshes_[size_t(i)];
  s.start = std::min(s.start, uint32_t(indices_.size()));
  s.count = std::min(s.count, uint32_t(indices_.size()) - s.start);
  return s;
}

void MeshData::MarkDirty() {
  ApplyBlendShapes();
  RecalculateBounds();
  ++version_;
}

void MeshData::ApplyBlendShapes() {
  positions_ = basePositions_;
  normals_ = baseNormals_;
  if (normals_.size() != positions_.size()) normals_.resize(positions_.size(), Vec3(0, 1, 0));
  bool normalsMoved = false;
  for (const BlendShape& s : blendShapes_) {
    if (s.weight == 0) continue;
    const float w = s.weight / 100.0f;
    const size_t n = std::min(positions_.size(), s.positionDeltas.size());
    for (size_t i = 0; i < n; ++i) positions_[i] += s.positionDeltas[i] * w;
    if (!s.normalDeltas.empty()) {
      const size_t m = std::min(normals_.size(), s.normalDeltas.size());
      for (size_t i = 0; i < m; ++i) normals_[i] += s.normalDeltas[i] * w;
      normalsMoved = true;
    }
  }
  if (normalsMoved) {
    for (Vec3& nrm : normals_) {
      const float len = glm::length(nrm);
      if (len > 1e-6f) nrm /= len;
    }
  }
}

void MeshData::RecalculateNormals() {
  std::vector<Vec3> n(basePositions_.size(), Vec3(0));
  for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
    const uint32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
    if (a >= n.size() || b >= n.size() || c >= n.size()) continue;
    // Clockwise seen from the front: (b - a) x (c - a) points out of the front face.
    const Vec3 f =
        glm::cross(basePositions_[b] - basePositions_[a], basePositions_[c] - basePositions_[a]);
    n[a] += f;
    n[b] += f;
    n[c] += f;
  }
  for (Vec3& v : n) {
    const float len = glm::length(v);
    v = len > 1e-12f ? v / len : Vec3(0, 1, 0);
  }
  baseNormals_ = std::move(n);
  MarkDirty();
}

void MeshData::RecalculateBounds() {
  if (positions_.empty()) {
    bounds_ = {};
    return;
  }
  bounds_.min = bounds_.max = positions_[0];
  for (const Vec3& p : positions_) {
    bounds_.min = glm::min(bounds_.min, p);
    bounds_.max = glm::max(bounds_.max, p);
  }
}

int MeshData::AddBlendShape(BlendShape shape) {
  if (shape.positionDeltas.size() != basePositions_.size() ||
      (!shape.normalDeltas.empty() && shape.normalDeltas.size() != basePositions_.size())) {
    std::fprintf(stderr,
                 "render: blend shape '%s' on mesh '%s' has %zu deltas for %zu vertices; "
                 "give one delta per vertex\n",
                 shape.name.c_str(), name.c_str(), shape.positionDeltas.size(),
                 basePositions_.size());
    return -1;
  }
  blendShapes_.push_back(std::move(shape));
  MarkDirty();
  return int(blendShapes_.size()) - 1;
}

int MeshData::BlendShapeIndex(std::string_view shapeName) const {
  for (size_t i = 0; i < blendShapes_.size(); ++i) {
    if (blendShapes_[i].name == shapeName) return int(i);
  }
  return -1;
}

float MeshData::BlendShapeWeight(int i) const {
  return i >= 0 && i < blendShapeCount() ? blendShapes_[size_t(i)].weight : 0.0f;
}

void MeshData::SetBlendShapeWeight(int i, float weight) {
  if (i < 0 || i >= blendShapeCount()) return;
  if (blendShapes_[size_t(i)].weight == weight) return;
  blendShapes_[size_t(i)].weight = weight;
  MarkDirty();
}

void MeshData::Append(const MeshData& other, const Mat4& m) {
  const uint32_t base = uint32_t(basePositions_.size());
  const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
  const bool hadColors = !colors_.empty() || !other.colors_.empty();
  if (hadColors && colors_.size() < basePositions_.size())
    colors_.resize(basePositions_.size(), Color(1));
  if (uvs_.size() < basePositions_.size()) uvs_.resize(basePositions_.size(), Vec2(0));
  if (baseNormals_.size() < basePositions_.size())
    baseNormals_.resize(basePositions_.size(), Vec3(0, 1, 0));
  for (size_t i = 0; i < other.basePositions_.size(); ++i) {
    basePositions_.push_back(Vec3(m * Vec4(other.basePositions_[i], 1)));
    const Vec3 n = i < other.baseNormals_.size() ? other.baseNormals_[i] : Vec3(0, 1, 0);
    baseNormals_.push_back(glm::normalize(nm * n));
    uvs_.push_back(i < other.uvs_.size() ? other.uvs_[i] : Vec2(0));
    if (hadColors) colors_.push_back(i < other.colors_.size() ? other.colors_[i] : Color(1));
  }
  for (uint32_t idx : other.indices_) indices_.push_back(idx + base);
  MarkDirty();
}

}  // namespace bd
