// Procedural primitive meshes. Every triangle is wound clockwise as seen from the side its vertex
// normals point to, which the builder enforces, so the shapes only have to get normals right.
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/platform/platform.h"
#include "engine/render/render.h"

namespace bd::primitives {

namespace {

constexpr float kPi = 3.14159265358979323846f;

struct Builder {
  std::vector<Vec3> p, n;
  std::vector<Vec2> uv;
  std::vector<uint32_t> idx;

  uint32_t V(Vec3 pos, Vec3 nrm, Vec2 t) {
    p.push_back(pos);
    n.push_back(nrm);
    uv.push_back(t);
    return uint32_t(p.size() - 1);
  }
  void Tri(uint32_t a, uint32_t b, uint32_t c) {
    const Vec3 f = glm::cross(p[b] - p[a], p[c] - p[a]);
    if (glm::dot(f, f) < 1e-14f) return;  // degenerate (pole of a sphere)
    if (glm::dot(f, n[a] + n[b] + n[c]) < 0) std::swap(b, c);
    idx.insert(idx.end(), {a, b, c});
  }
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // A (cols + 1) x (rows + 1) grid of vertices from f(u, v, &pos, &normal), u and v in 0 … 1.
  void Grid(int cols, int rows, const std::function<void(float, float, Vec3&, Vec3&)>& f) {
    const uint32_t base = uint32_t(p.size());
    for (int j = 0; j <= rows; ++j) {
      for (int i = 0; i <= cols; ++i) {
        const float u = float(i) / float(cols), v = float(j) / float(rows);
        Vec3 pos, nrm;
        f(u, v, pos, nrm);
        V(pos, nrm, {u, v});
      }
    }
    const uint32_t w = uint32_t(cols + 1);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < cols; ++i) {
        const uint32_t a = base + uint32_t(j) * w + uint32_t(i);
        Quad(a, a + 1, a + 1 + w, a + w);
      }
    }
  }
  // A flat disc fan facing `normal`.
  void Disc(Vec3 center, float radius, Vec3 normal, Vec3 axisA, Vec3 axisB, int segments) {
    const uint32_t c = V(center, normal, {0.5f, 0.5f});
    uint32_t first = 0, prev = 0;
    for (int i = 0; i <= segments; ++i) {
      const float a = 2 * kPi * float(i) / float(segments);
      const Vec3 d = axisA * std::cos(a) + axisB * std::sin(a);
      const uint32_t v =
          V(center + d * radius, normal, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
      if (i == 0) first = v;
      if (i > 0) Tri(c, prev, v);
      prev = v;
    }
    (void)first;
  }
  MeshPtr Build(const char* name) {
    auto m = std::make_shared<MeshData>();
    m->name = name;
    m->SetPositions(std::move(p));
    m->SetNormals(std::move(n));
    m->SetUVs(std::move(uv));
    m->SetIndices(std::move(idx));
    return m;
  }
};

Vec3 OnCircle(float angle) {
  return {std::cos(angle), 0, std::sin(angle)};
}

}  // namespace

MeshPtr Box(Vec3 size) {
  Builder b;
  const Vec3 h = size * 0.5f;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a) {
    for (float s : {-1.0f, 1.0f}) {
      const Vec3 nrm = axes[a] * s;
      const Vec3 t1 = axes[(a + 1) % 3], t2 = axes[(a + 2) % 3];
      const Vec3 c = nrm * h;
      const float e1 = glm::dot(h, t1), e2 = glm::dot(h, t2);
      const uint32_t v0 = b.V(c - t1 * e1 - t2 * e2, nrm, {0, 0});
      const uint32_t v1 = b.V(c + t1 * e1 - t2 * e2, nrm, {1, 0});
      const uint32_t v2 = b.V(c + t1 * e1 + t2 * e2, nrm, {1, 1});
      const uint32_t v3 = b.V(c - t1 * e1 + t2 * e2, nrm, {0, 1});
      b.Quad(v0, v1, v2, v3);
    }
  }
  return b.Build("Box");
}

MeshPtr RoundedBox(Vec3 size, float radius, int segments) {
  const Vec3 h = size * 0.5f;
  radius = std::clamp(radius, 0.0f, std::min({h.x, h.y, h.z}));
  if (radius <= 0 || segments < 1) return Box(size);
  const Vec3 inner = h - Vec3(radius);
  // Each face carries half of every rounded quarter next to it (the 45 degrees up to the
  // diagonal), so a quarter of `segments` steps gives each face band half of them. The band's
  // points are spaced by the tangent of the normal's angle, so every step turns the normal by the
  // same angle: even facets, none wasted near the diagonal.
  const int band = (segments + 1) / 2;
  auto coords = [&](float half) {
    std::vector<float> c;
    for (int i = 0; i <= band; ++i)
      c.push_back(-half + radius - radius * std::tan(kPi * 0.25f * float(band - i) / float(band)));
    for (int i = band; i >= 0; --i)
      c.push_back(half - radius + radius * std::tan(kPi * 0.25f * float(band - i) / float(band)));
    return c;
  };
  Builder b;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a) {
    const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
    const std::vector<float> c1 = coords(h[a1]), c2 = coords(h[a2]);
    for (float s : {-1.0f, 1.0f}) {
      const uint32_t base = uint32_t(b.p.size());
      for (size_t j = 0; j < c2.size(); ++j) {
        for (size_t i = 0; i < c1.size(); ++i) {
          Vec3 q(0);
          q[a] = s * h[a];
          q[a1] = c1[i];
          q[a2] = c2[j];
          // Push the cube point onto the rounded surface around the inner box.
          const Vec3 core = glm::clamp(q, -inner, inner);
          Vec3 d = q - core;
          const float len = glm::length(d);
          d = len > 1e-6f ? d / len : axes[a] * s;
          b.V(core + d * radius, d, {0.5f + c1[i] / (2 * h[a1]), 0.5f + c2[j] / (2 * h[a2])});
        }
      }
      const uint32_t w = uint32_t(c1.size());
      for (uint32_t j = 0; j + 1 < c2.size(); ++j) {
        for (uint32_t i = 0; i + 1 < w; ++i) {
          const uint32_t v = base + j * w + i;
          b.Quad(v, v + 1, v + 1 + w, v + w);
        }
      }
    }
  }
  return b.Build("RoundedBox");
}

MeshPtr Sphere(float radius, int longitude, int latitude) {
  Builder b;
  b.Grid(std::max(longitude, 3), std::max(latitude, 2), [&](float u, float v, Vec3& p, Vec3& n) {
    const float theta = v * kPi, phi = u * 2 * kPi;
    n = {std::sin(theta) * std::cos(phi), -std::cos(theta), std::sin(theta) * std::sin(phi)};
    p = n * radius;
  });
  return b.Build("Sphere");
}

MeshPtr Capsule(float radius, float height, int segments, int capRings) {
  Builder b;
  const float half = std::max(height * 0.5f - radius, 0.0f);
  capRings = std::max(capRings, 2);
  const int rows = capRings * 2 + 1;
  b.Grid(std::max(segments, 3), rows, [&](float u, float v, Vec3& p, Vec3& n) {
    const int row = int(std::lround(v * float(rows)));
    // Rows 0 … capRings are the bottom hemisphere, the rest the top one; the step between them
    // is the straight middle.
    const bool top = row > capRings;
    const float t = top ? float(row - 1) / float(capRings * 2) : float(row) / float(capRings * 2);
    const float theta = t * kPi, phi = u * 2 * kPi;
    n = {std::sin(theta) * std::cos(phi), -std::cos(theta), std::sin(theta) * std::sin(phi)};
    p = n * radius + Vec3(0, top ? half : -half, 0);
  });
  return b.Build("Capsule");
}

MeshPtr Cylinder(float radius, float height, int segments, bool caps) {
  Builder b;
  const float h = height * 0.5f;
  segments = std::max(segments, 3);
  b.Grid(segments, 1, [&](float u, float v, Vec3& p, Vec3& n) {
    n = OnCircle(u * 2 * kPi);
    p = n * radius + Vec3(0, -h + v * height, 0);
  });
  if (caps) {
    b.Disc({0, h, 0}, radius, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, segments);
    b.Disc({0, -h, 0}, radius, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, segments);
  }
  return b.Build("Cylinder");
}

MeshPtr Cone(float radius, float height, int segments) {
  Builder b;
  const float h = height * 0.5f;
  segments = std::max(segments, 3);
  const float slope = radius / height;
  b.Grid(segments, 1, [&](float u, float v, Vec3& p, Vec3& n) {
    const Vec3 d = OnCircle(u * 2 * kPi);
    n = glm::normalize(d + Vec3(0, slope, 0));
    // The apex row is pulled in slightly so the side keeps a usable normal there.
    const float r = radius * (1 - v * 0.999f);
    p = d * r + Vec3(0, -h + v * height, 0);
  });
  b.Disc({0, -h, 0}, radius, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, segments);
  return b.Build("Cone");
}

MeshPtr Torus(float radius, float tubeRadius, int segments, int sides) {
  Builder b;
  b.Grid(std::max(segments, 3), std::max(sides, 3), [&](float u, float v, Vec3& p, Vec3& n) {
    const Vec3 d = OnCircle(u * 2 * kPi);
    const float a = v * 2 * kPi;
    n = d * std::cos(a) + Vec3(0, std::sin(a), 0);
    p = d * radius + n * tubeRadius;
  });
  return b.Build("Torus");
}

MeshPtr Plane(float width, float depth, int xSegments, int zSegments) {
  Builder b;
  b.Grid(std::max(xSegments, 1), std::max(zSegments, 1), [&](float u, float v, Vec3& p, Vec3& n) {
    n = {0, 1, 0};
    p = {(u - 0.5f) * width, 0, (v - 0.5f) * depth};
  });
  return b.Build("Plane");
}

MeshPtr Quad(float width, float height) {
  Builder b;
  const Vec3 n{0, 0, -1};
  const float w = width * 0.5f, h = height * 0.5f;
  b.Quad(b.V({-w, -h, 0}, n, {0, 0}), b.V({-w, h, 0}, n, {0, 1}), b.V({w, h, 0}, n, {1, 1}),
         b.V({w, -h, 0}, n, {1, 0}));
  return b.Build("Quad");
}

// ---------------------------------------------------------------------------------------------
// Tubes: a cross-section swept along a path of frames.

namespace {

struct Frame {
  Vec3 center, tangent, up;
  float distance;
};

MeshPtr Sweep(const TubeDesc& tube, const std::vector<Frame>& path, const char* name) {
  Builder b;
  const int sides = std::max(tube.sides, 6);
  // A half-pipe spans the lower half: from the left rim, through the bottom, to the right rim.
  const int steps = tube.halfPipe ? sides / 2 : sides;
  const float a0 = tube.halfPipe ? kPi : 0.0f;
  const float span = tube.halfPipe ? kPi : 2 * kPi;
  const float rIn = tube.radius, rOut = tube.radius + std::max(tube.thickness, 0.0f);
  auto radial = [&](const Frame& f, float a) {
    const Vec3 right = glm::cross(f.up, f.tangent);
    return right * std::cos(a) + f.up * std::sin(a);
  };
  const int cols = steps, rows = int(path.size()) - 1;
  for (int layer = 0; layer < 2; ++layer) {
    const float r = layer == 0 ? rIn : rOut;
    const float sign = layer == 0 ? -1.0f : 1.0f;  // the inner wall faces the centre line
    const uint32_t base = uint32_t(b.p.size());
    for (int j = 0; j <= rows; ++j) {
      for (int i = 0; i <= cols; ++i) {
        const float a = a0 + span * float(i) / float(cols);
        const Vec3 d = radial(path[size_t(j)], a);
        b.V(path[size_t(j)].center + d * r, d * sign,
            {float(i) / float(cols), path[size_t(j)].distance / (2 * kPi * rIn)});
      }
    }
    const uint32_t w = uint32_t(cols + 1);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < cols; ++i) {
        const uint32_t v = base + uint32_t(j) * w + uint32_t(i);
        b.Quad(v, v + 1, v + 1 + w, v + w);
      }
    }
  }
  if (tube.thickness > 0) {
    // The rims along a half-pipe's top edges.
    if (tube.halfPipe) {
      for (float a : {a0, a0 + span}) {
        uint32_t prevIn = 0, prevOut = 0;
        for (int j = 0; j <= rows; ++j) {
          const Frame& f = path[size_t(j)];
          const Vec3 d = radial(f, a);
          const uint32_t vi = b.V(f.center + d * rIn, f.up, {0, f.distance});
          const uint32_t vo = b.V(f.center + d * rOut, f.up, {1, f.distance});
          if (j > 0) b.Quad(prevIn, prevOut, vo, vi);
          prevIn = vi;
          prevOut = vo;
        }
      }
    }
    // The two end rings.
    for (int end = 0; end < 2; ++end) {
      const Frame& f = end == 0 ? path.front() : path.back();
      const Vec3 nrm = end == 0 ? -f.tangent : f.tangent;
      uint32_t prevIn = 0, prevOut = 0;
      for (int i = 0; i <= cols; ++i) {
        const float a = a0 + span * float(i) / float(cols);
        const Vec3 d = radial(f, a);
        const uint32_t vi = b.V(f.center + d * rIn, nrm, {float(i) / float(cols), 0});
        const uint32_t vo = b.V(f.center + d * rOut, nrm, {float(i) / float(cols), 1});
        if (i > 0) b.Quad(prevIn, prevOut, vo, vi);
        prevIn = vi;
        prevOut = vo;
      }
    }
  }
  return b.Build(name);
}

}  // namespace

MeshPtr TubeSegment(const TubeDesc& tube, float length, int lengthSegments) {
  std::vector<Frame> path;
  lengthSegments = std::max(lengthSegments, 1);
  for (int i = 0; i <= lengthSegments; ++i) {
    const float z = length * float(i) / float(lengthSegments);
    path.push_back({{0, 0, z}, {0, 0, 1}, {0, 1, 0}, z});
  }
  return Sweep(tube, path, "Tube");
}

MeshPtr TubeBend(const TubeDesc& tube, float bendRadius, float angleDegrees, BendAxis axis,
                 int bendSegments) {
  std::vector<Frame> path;
  bendSegments = std::max(bendSegments, 1);
  const float total = angleDegrees * kPi / 180.0f;
  for (int i = 0; i <= bendSegments; ++i) {
    const float a = total * float(i) / float(bendSegments);
    const float s = std::sin(a), c = std::cos(a);
    Frame f;
    f.distance = bendRadius * std::abs(a);
    if (axis == BendAxis::Yaw) {
      f.center = {bendRadius * (1 - c), 0, bendRadius * s};
      f.tangent = {s, 0, c};
      f.up = {0, 1, 0};
    } else {
      f.center = {0, -bendRadius * (1 - c), bendRadius * s};
      f.tangent = {0, -s, c};
      f.up = {0, c, s};
    }
    path.push_back(f);
  }
  return Sweep(tube, path, "TubeBend");
}

MeshPtr ByName(std::string_view name, const std::map<std::string, float>& params) {
  return ByName(name, params, 1.0f);
}

MeshPtr ByName(std::string_view name, const std::map<std::string, float>& params, float detail) {
  auto get = [&](const char* key, float fallback) {
    auto it = params.find(key);
    return it == params.end() || !std::isfinite(it->second) ? fallback : it->second;
  };
  // Segment counts are capped so a template cannot ask for a mesh no device could hold.
  constexpr float kMaxSegments = 256;
  auto count = [&](const char* key, float fallback) {
    const float v = get(key, fallback);
    if (v > kMaxSegments && detail >= 1)
      Log(std::string(name) + ": " + key + " " + std::to_string(v) + " is more than " +
          std::to_string(int(kMaxSegments)) + "; using " + std::to_string(int(kMaxSegments)));
    return int(std::clamp(v, 1.0f, kMaxSegments));
  };
  // A coarser copy keeps at least `least` steps, so a far sphere is still round-ish.
  auto fewer = [&](int n, int least) {
    return detail >= 1 ? n : std::max(std::min(n, least), int(std::lround(float(n) * detail)));
  };
  // The gap between a circle of radius r and its polygon of n sides.
  auto sag = [](float r, int n) {
    return std::abs(r) * (1 - std::cos(kPi / float(std::max(n, 3))));
  };
  MeshPtr m;
  float error = 0;
  if (name == "Box" || name == "Cube") {
    m = Box({get("x", get("size", 1)), get("y", get("size", 1)), get("z", get("size", 1))});
  } else if (name == "RoundedBox") {
    const int seg = fewer(count("segments", 4), 1);
    const float r = get("radius", 0.15f);
    m = RoundedBox({get("x", 1), get("y", 1), get("z", 1)}, r, seg);
    error = sag(r, (seg + 1) / 2 * 8);
  } else if (name == "Sphere") {
    // Twelve rings already bend as finely as the 24 meridians, so the outline is set by those.
    const int lon = fewer(count("longitude", 24), 8), lat = fewer(count("latitude", 12), 5);
    const float r = get("radius", 0.5f);
    m = Sphere(r, lon, lat);
    error = std::max(sag(r, lon), sag(r, lat * 2));
  } else if (name == "Capsule") {
    // Capsules are every character's limbs, most of them a few pixels thick, so the last copy
    // goes down to 6 sides (20, 12, 8, 6). Each cap takes the rings that bend as finely as the
    // sides do (a quarter of them, for its quarter-turn of the profile), no more.
    const int seg = detail >= 1 ? 20 : detail >= 0.6f ? 12 : detail >= 0.4f ? 8 : 6;
    const int rings = (seg + 3) / 4;
    const float r = get("radius", 0.5f);
    m = Capsule(r, get("height", 2.0f), seg, rings);
    error = std::max(sag(r, seg), sag(r, rings * 4));
  } else if (name == "Cylinder") {
    const int seg = fewer(count("segments", 24), 8);
    const float r = get("radius", 0.5f);
    m = Cylinder(r, get("height", 1.0f), seg);
    error = sag(r, seg);
  } else if (name == "Cone") {
    const int seg = fewer(24, 8);
    const float r = get("radius", 0.5f);
    m = Cone(r, get("height", 1.0f), seg);
    error = sag(r, seg);
  } else if (name == "Torus") {
    // Around the tube, the fewest sides (6 to 12) that stray no further from the round than the
    // ring's steps (32 unless "segments" says) do: a thin rim needs far fewer than a fat swim
    // ring. "sides" sets them outright, for small rings that are never seen up close.
    const float r = get("radius", 0.5f), tube = get("tube", 0.15f);
    const int steps = count("segments", 32);
    int around = 6;
    while (around < 12 && sag(tube, around) > sag(r + tube, steps)) around += 2;
    if (params.count("sides")) around = std::max(count("sides", 12), 3);
    const int seg = fewer(steps, 10), sides = fewer(around, 6);
    m = Torus(r, tube, seg, sides);
    error = std::max(sag(r + tube, seg), sag(tube, sides));
  } else if (name == "Plane") {
    const int seg = count("segments", 1);
    m = Plane(get("width", 10), get("depth", 10), seg, seg);
  } else if (name == "Quad") {
    m = Quad(get("width", 1), get("height", 1));
  } else if (name == "Tube" || name == "TubeBend") {
    TubeDesc tube;
    tube.radius = get("radius", tube.radius);
    tube.thickness = get("thickness", tube.thickness);
    tube.halfPipe = get("halfPipe", 1) != 0;
    tube.sides = fewer(tube.sides, 12);
    error = sag(tube.radius + std::max(tube.thickness, 0.0f), tube.sides);
    if (name == "Tube") {
      m = TubeSegment(tube, get("length", 4), fewer(4, 1));
    } else {
      // Steps along the bend: the fewest that stray no further from the arc than the sides do
      // from the round, at most 16.
      const float bend = get("bendRadius", 4), angle = get("angle", 90);
      const float across = sag(tube.radius + std::max(tube.thickness, 0.0f), tube.sides);
      const float turn = std::max(std::abs(angle), 1.0f) / 360.0f;
      int along = 1;
      while (along < 16 && sag(bend + tube.radius, int(float(along) / turn)) > across) ++along;
      const int steps = fewer(along, 6);
      m = TubeBend(tube, bend, angle, get("pitch", 0) != 0 ? BendAxis::Pitch : BendAxis::Yaw,
                   steps);
      const float perCircle = float(steps) * 360.0f / std::max(std::abs(angle), 1.0f);
      error = std::max(error, sag(bend + tube.radius, int(perCircle)));
    }
  }
  if (m) m->silhouetteError = error;
  return m;
}

}  // namespace bd::primitives
