// CPU meshes: base shape, blend shapes applied on the CPU, normals and bounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/render/render.h"

namespace bd {

namespace {
// Keeps a mesh in two layers: base positions and normals as set by the caller, and a second copy
// with the weighted blend shapes added. Setters change the base layer and MarkDirty() derives the
// rest: shaped vertices first, then bounds, then a new version number. PositionsMoved() is the
// cheaper path for editing a few vertices of a mesh without blend shapes. Coarser LOD meshes are
// tied to the version they were set under, so an edit that raises the version retires them.
uint64_t g_nextMeshId = 1;
}

MeshData::MeshData() : id_(g_nextMeshId++) {}

// The copy gets its own id, so the two meshes can be told apart although their version numbers
// match. LODs and the corner tables are not carried over; PositionsMoved() builds the tables again
// when it needs them.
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

// Expects the list in order of rising silhouetteError, because Lod() stops at the first entry over
// its limit. Call it after the geometry is final: it records the current version.
void MeshData::SetLods(std::vector<std::shared_ptr<MeshData>> coarser) {
  lods_ = std::move(coarser);
  lodVersion_ = version_;
}

// Returns the coarsest LOD within the error, or null when none fits or the mesh has changed since
// SetLods(). With errors 0.01, 0.02 and 0.04 and a limit of 0.03 it returns the second. The
// pointer refers into lods_, so it lasts only until that list is replaced.
const std::shared_ptr<MeshData>* MeshData::Lod(float maxError) const {
  if (lodVersion_ != version_) return nullptr;
  const std::shared_ptr<MeshData>* best = nullptr;
  for (const auto& m : lods_) {
    if (m->silhouetteError > maxError) break;
    best = &m;
  }
  return best;
}

namespace {

struct CellKey {
  int32_t x, y, z;
  bool operator==(const CellKey&) const = default;
};
// Different cells may share a hash; the map then falls back on CellKey's equality, so a collision
// costs time but not correctness.
struct CellHash {
  size_t operator()(const CellKey& k) const {
    return size_t(k.x) * 73856093u ^ size_t(k.y) * 19349663u ^ size_t(k.z) * 83492791u;
  }
};

// The mesh with its vertices merged per grid cell of size `cell`: each cell keeps the average
// of what fell in it, and triangles that collapse or repeat are dropped.
std::shared_ptr<MeshData> Clustered(const MeshData& m, float cell) {
  const auto& p = m.positions();
  const auto& n = m.normals();
  const auto& uv = m.uvs();
  const auto& c = m.colors();
  std::unordered_map<CellKey, uint32_t, CellHash> slot;
  std::vector<uint32_t> remap(p.size());
  std::vector<Vec3> pos, nor;
  std::vector<Vec2> tex;
  std::vector<Color> col;
  std::vector<float> count;
  for (size_t i = 0; i < p.size(); ++i) {
    // floor rather than a cast: truncation would put -0.5 and 0.5 in the same cell and make the
    // cells around zero twice as wide.
    const CellKey k{int32_t(std::floor(p[i].x / cell)), int32_t(std::floor(p[i].y / cell)),
                    int32_t(std::floor(p[i].z / cell))};
    // The new slot number is the size of pos before it grows, so all five output arrays must gain
    // one entry together.
    auto [it, fresh] = slot.try_emplace(k, uint32_t(pos.size()));
    if (fresh) {
      pos.emplace_back(0);
      nor.emplace_back(0);
      tex.emplace_back(0);
      col.emplace_back(0);
      count.push_back(0);
    }
    const uint32_t s = it->second;
    remap[i] = s;
    pos[s] += p[i];
    if (i < n.size()) nor[s] += n[i];
    if (i < uv.size()) tex[s] += uv[i];
    // Vertices without a colour count as white, so a partly coloured mesh still averages over the
    // full count.
    col[s] += i < c.size() ? c[i] : Color(1);
    count[s] += 1;
  }
  for (size_t s = 0; s < pos.size(); ++s) {
    pos[s] /= count[s];
    tex[s] /= count[s];
    col[s] /= count[s];
    const float len = glm::length(nor[s]);
    // Opposing normals can cancel to almost nothing; dividing by that length would give garbage,
    // so such a vertex points up.
    nor[s] = len > 1e-6f ? nor[s] / len : Vec3(0, 1, 0);
  }
  std::vector<uint32_t> idx;
  std::unordered_set<uint64_t> seen;
  const auto& in = m.indices();
  for (size_t t = 0; t + 2 < in.size(); t += 3) {
    uint32_t a = remap[in[t]], b = remap[in[t + 1]], d = remap[in[t + 2]];
    if (a == b || b == d || a == d) continue;
    // The same triangle the same way round, whichever corner it starts from.
    while (a > b || a > d) std::tie(a, b, d) = std::tuple(b, d, a);
    // Packs the three indices into one number, 21 bits apart, which is unique while they stay
    // below 2^21. (5, 2, 9) has been turned to (2, 9, 5) by now, while its reverse stays a
    // different key, so both sides of a thin sheet survive.
    const uint64_t key = (uint64_t(a) << 42) ^ (uint64_t(b) << 21) ^ uint64_t(d);
    if (!seen.insert(key).second) continue;
    idx.insert(idx.end(), {a, b, d});
  }
  auto out = std::make_shared<MeshData>();
  out->name = m.name;
  // Positions go first because the normals are fitted to the position count each time the mesh is
  // refreshed.
  out->SetPositions(std::move(pos));
  out->SetNormals(std::move(nor));
  if (!uv.empty()) out->SetUVs(std::move(tex));
  if (!c.empty()) out->SetColors(std::move(col));
  out->SetIndices(std::move(idx));
  out->RecalculateBounds();
  return out;
}

}  // namespace

// Gives up quietly on meshes that clustering would spoil: Clustered() carries over neither blend
// shapes nor submeshes, and merging across hard edges would smear their normals. LODs already
// present are kept.
void MeshData::BuildClusteredLods() {
  if (!lods_.empty() || !blendShapes_.empty() || subMeshes_.size() > 1) return;
  if (triangleCount() < 600 || normals_.size() != positions_.size()) return;
  // Smooth: every vertex at one place carries the same normal, so merged normals stay true.
  std::unordered_map<CellKey, Vec3, CellHash> normalAt;
  for (size_t i = 0; i < positions_.size(); ++i) {
    const Vec3& q = positions_[i];
    // Positions are rounded to steps of 0.0001, so vertices duplicated at a seam land on the same
    // key despite tiny differences.
    const CellKey k{int32_t(std::lround(q.x * 1e4f)), int32_t(std::lround(q.y * 1e4f)),
                    int32_t(std::lround(q.z * 1e4f))};
    auto [it, fresh] = normalAt.try_emplace(k, normals_[i]);
    // For unit normals 0.98 allows about 11 degrees between vertices at one place; more than that
    // counts as a hard edge.
    if (!fresh && glm::dot(it->second, normals_[i]) < 0.98f) return;
  }
  const Vec3 size = bounds_.extents() * 2.0f;
  const float span = std::max({size.x, size.y, size.z});
  // A mesh with no extent would give a cell size of zero, which Clustered() divides by.
  if (span <= 0) return;
  std::vector<std::shared_ptr<MeshData>> lods;
  size_t triangles = triangleCount();
  // Fractions rise so that the errors do too, as Lod() requires. For a span of 2 the first cell is
  // 0.06, which adds 0.021 to the mesh's own error.
  for (float fraction : {0.03f, 0.06f, 0.12f, 0.2f}) {
    const float cell = span * fraction;
    std::shared_ptr<MeshData> lod = Clustered(*this, cell);
    // A level must drop at least a fifth of the triangles of the last one kept: after 1000, a
    // level with 800 stays and one with 801 is skipped. A skipped level does not end the loop,
    // since a larger cell may still pass.
    if (lod->triangleCount() < 12 || lod->triangleCount() * 5 > triangles * 4) continue;
    // A merged vertex is the mean of a patch of the surface, so it slides mostly along it; what
    // shows on the silhouette is its offset across the surface, about a third of a cell.
    lod->silhouetteError = silhouetteError + cell * 0.35f;
    triangles = lod->triangleCount();
    lods.push_back(std::move(lod));
  }
  if (!lods.empty()) SetLods(std::move(lods));
}

void MeshData::SetPositions(std::vector<Vec3> p) {
  basePositions_ = std::move(p);
  MarkDirty();
}
void MeshData::SetNormals(std::vector<Vec3> n) {
  baseNormals_ = std::move(n);
  MarkDirty();
}
// UVs affect neither shape nor bounds, so raising the version is enough and the blend shapes need
// not be applied again.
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
  // The vertex-to-triangle tables used by PositionsMoved() were built from the old indices.
  cornersStale_ = true;
  ++version_;
}
// Sizes the colours by the current vertex count, so positions have to be set first.
void MeshData::SetColor(Color c) {
  colors_.assign(basePositions_.size(), c);
  ++version_;
}

void MeshData::SetSubMeshes(std::vector<SubMesh> sm) {
  subMeshes_ = std::move(sm);
  ++version_;
}

// An index outside the list means the whole mesh, which also covers meshes without submeshes.
// Ranges are cut to the index buffer: with 300 indices, start 240 and count 90 becomes count 60,
// and start 400 becomes an empty range at 300.
SubMesh MeshData::subMesh(int i) const {
  if (subMeshes_.empty() || i < 0 || i >= int(subMeshes_.size()))
    return {0, uint32_t(indices_.size())};
  SubMesh s = subMeshes_[size_t(i)];
  s.start = std::min(s.start, uint32_t(indices_.size()));
  s.count = std::min(s.count, uint32_t(indices_.size()) - s.start);
  return s;
}

// The order matters: bounds are taken from the shaped positions that ApplyBlendShapes() has just
// written.
void MeshData::MarkDirty() {
  ApplyBlendShapes();
  RecalculateBounds();
  ++version_;
}

// Starts again from the base layer each time, so changing a weight back and forth does not build
// up error. Weights are percentages: 50 adds half of each delta.
void MeshData::ApplyBlendShapes() {
  positions_ = basePositions_;
  normals_ = baseNormals_;
  // Missing normals point up and surplus ones are cut, so normals_ always matches positions_ in
  // length from here on.
  if (normals_.size() != positions_.size()) normals_.resize(positions_.size(), Vec3(0, 1, 0));
  bool normalsMoved = false;
  for (const BlendShape& s : blendShapes_) {
    if (s.weight == 0) continue;
    const float w = s.weight / 100.0f;
    // Shapes are checked against the vertex count only when added; the positions may have been
    // replaced or appended to since.
    const size_t n = std::min(positions_.size(), s.positionDeltas.size());
    for (size_t i = 0; i < n; ++i) positions_[i] += s.positionDeltas[i] * w;
    if (!s.normalDeltas.empty()) {
      const size_t m = std::min(normals_.size(), s.normalDeltas.size());
      for (size_t i = 0; i < m; ++i) normals_[i] += s.normalDeltas[i] * w;
      normalsMoved = true;
    }
  }
  // Only shapes with normal deltas change the lengths, so otherwise the caller's normals pass
  // through untouched.
  if (normalsMoved) {
    for (Vec3& nrm : normals_) {
      const float len = glm::length(nrm);
      if (len > 1e-6f) nrm /= len;
    }
  }
}

// Works on the base layer, not the shaped one, and replaces any normals set before. The cross
// products are summed without normalising, so larger triangles pull a shared vertex's normal
// harder.
void MeshData::RecalculateNormals() {
  std::vector<Vec3> n(basePositions_.size(), Vec3(0));
  for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
    const uint32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
    // A triangle with an index past the vertices is skipped whole; PositionsMoved() applies the
    // same test.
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
    // Vertices with no usable triangle get an up normal instead of a division by zero.
    v = len > 1e-12f ? v / len : Vec3(0, 1, 0);
  }
  baseNormals_ = std::move(n);
  MarkDirty();
}

// Call after basePositions_ already holds the new places; positions_ must still hold the old ones,
// which the bounds test compares against. Blend shapes or arrays of unequal length send it to the
// full RecalculateNormals().
void MeshData::PositionsMoved(const std::vector<uint32_t>& moved) {
  const size_t nv = basePositions_.size();
  if (!blendShapes_.empty() || positions_.size() != nv || normals_.size() != nv ||
      baseNormals_.size() != nv) {
    RecalculateNormals();
    return;
  }
  // The tables are kept between calls and rebuilt only when the indices or the vertex count have
  // changed.
  if (cornersStale_ || cornerStart_.size() != nv + 1) {
    // Counting sort of the corners by vertex keeps each vertex's triangles in index order.
    cornerStart_.assign(nv + 1, 0);
    const size_t tris = indices_.size() / 3;
    auto valid = [&](size_t t) {
      return indices_[3 * t] < nv && indices_[3 * t + 1] < nv && indices_[3 * t + 2] < nv;
    };
    for (size_t t = 0; t < tris; ++t)
      if (valid(t))
        for (int k = 0; k < 3; ++k) ++cornerStart_[indices_[3 * t + k] + 1];
    // Turns counts into start offsets. Vertices with 2, 1 and 3 corners were counted as {0, 2, 1,
    // 3} and become {0, 2, 3, 6}, so vertex 1 owns entry 2 alone.
    for (size_t v = 0; v < nv; ++v) cornerStart_[v + 1] += cornerStart_[v];
    cornerTris_.assign(cornerStart_[nv], 0);
    // A separate write cursor per vertex, because advancing cornerStart_ itself would lose the
    // offsets.
    std::vector<uint32_t> fill(cornerStart_.begin(), cornerStart_.end() - 1);
    for (size_t t = 0; t < tris; ++t)
      if (valid(t))
        for (int k = 0; k < 3; ++k) cornerTris_[fill[indices_[3 * t + k]]++] = uint32_t(t);
    cornersStale_ = false;
    touchStamp_.assign(nv, 0);
    touchRound_ = 0;
  }
  // Raising the round number clears all the stamps at once. When it wraps to 0, old stamps could
  // match again, so they are really cleared and counting resumes at 1.
  if (++touchRound_ == 0) {
    std::fill(touchStamp_.begin(), touchStamp_.end(), 0);
    touchRound_ = 1;
  }
  // Every vertex sharing a triangle with a moved one gets its normal summed again, over its
  // triangles in the order RecalculateNormals() adds them, so the result is bit for bit the same.
  bool rebuildBounds = false;
  for (uint32_t v : moved) {
    if (v >= nv) continue;
    const Vec3 old = positions_[v], now = basePositions_[v];
    for (int k = 0; k < 3; ++k) {
      // Moving inward from a face of the box may shrink it, and only a full pass can tell by how
      // much. Outward moves just grow the box.
      if ((old[k] == bounds_.min[k] && now[k] > old[k]) ||
          (old[k] == bounds_.max[k] && now[k] < old[k]))
        rebuildBounds = true;
    }
    positions_[v] = now;
    if (!rebuildBounds) {
      bounds_.min = glm::min(bounds_.min, now);
      bounds_.max = glm::max(bounds_.max, now);
    }
    for (uint32_t c = cornerStart_[v]; c < cornerStart_[v + 1]; ++c) {
      const uint32_t t = cornerTris_[c];
      for (int k = 0; k < 3; ++k) {
        const uint32_t u = indices_[3 * t + k];
        // A vertex shared by several affected triangles is summed once per call.
        if (touchStamp_[u] == touchRound_) continue;
        touchStamp_[u] = touchRound_;
        // Sums from basePositions_, where all the moves are already in place, so the order of the
        // moved list does not affect the normals.
        Vec3 n(0);
        for (uint32_t d = cornerStart_[u]; d < cornerStart_[u + 1]; ++d) {
          const uint32_t s = cornerTris_[d];
          const uint32_t a = indices_[3 * s], b = indices_[3 * s + 1], e = indices_[3 * s + 2];
          n += glm::cross(basePositions_[b] - basePositions_[a],
                          basePositions_[e] - basePositions_[a]);
        }
        const float len = glm::length(n);
        n = len > 1e-12f ? n / len : Vec3(0, 1, 0);
        baseNormals_[u] = n;
        normals_[u] = n;
      }
    }
  }
  if (rebuildBounds) RecalculateBounds();
  ++version_;
}

void MeshData::RecalculateBounds() {
  if (positions_.empty()) {
    bounds_ = {};
    return;
  }
  // Seeded from a real vertex, not from zero, so a mesh far from the origin does not get a box
  // stretched to include it.
  bounds_.min = bounds_.max = positions_[0];
  for (const Vec3& p : positions_) {
    bounds_.min = glm::min(bounds_.min, p);
    bounds_.max = glm::max(bounds_.max, p);
  }
}

// Returns the new shape's index, or -1 with the mesh unchanged when the delta counts do not match.
// Normal deltas may be left out entirely.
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

// With duplicate names the first one added is found; -1 means there is none.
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
  // An unchanged weight leaves the version alone, which keeps the LODs usable and saves rebuilding
  // the vertices.
  if (blendShapes_[size_t(i)].weight == weight) return;
  blendShapes_[size_t(i)].weight = weight;
  MarkDirty();
}

// Sets many weights for the price of one rebuild, where separate SetBlendShapeWeight() calls would
// rebuild for each change. Bad indices are skipped.
void MeshData::SetBlendShapeWeights(const int* shapes, const float* weights, size_t count) {
  bool changed = false;
  for (size_t k = 0; k < count; ++k) {
    const int i = shapes[k];
    if (i < 0 || i >= blendShapeCount() || blendShapes_[size_t(i)].weight == weights[k]) continue;
    blendShapes_[size_t(i)].weight = weights[k];
    changed = true;
  }
  if (changed) MarkDirty();
}

void MeshData::Append(const MeshData& other, const Mat4& m) {
  // Taken before any vertex is added, since the other mesh's indices are shifted by it: with 100
  // vertices here, its index 5 becomes 105.
  const uint32_t base = uint32_t(basePositions_.size());
  // The inverse transpose keeps normals perpendicular to the surface under uneven scaling. The
  // matrix must be invertible, so no axis may be scaled to zero.
  const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
  const bool hadColors = !colors_.empty() || !other.colors_.empty();
  // Short attribute arrays are padded up to the old vertex count first; otherwise the values
  // pushed below would land on earlier vertices.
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
  cornersStale_ = true;
  MarkDirty();
}

}  // namespace bd
