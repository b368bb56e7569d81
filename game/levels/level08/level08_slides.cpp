#include "game/levels/level08/level08_slides.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "game/props/props.h"

namespace {

using bd::Vec3;
constexpr float kPi = 3.14159265358979323846f;
constexpr int kWall = 0, kWater = 1, kTrim = 2;

struct Station {
  Vec3 center, tangent;
};

}  // namespace

bd::MeshPtr BuildSlidePiece(const SlidePieceDesc& d) {
  const bool straight = d.angle <= 0;
  const float total = straight ? d.length : d.bendRadius * d.angle * kPi / 180.0f;
  const float collar = std::clamp(d.collar, 0.0f, total * 0.25f);
  auto at = [&](float s) {
    if (straight) return Station{{0, 0, s}, {0, 0, 1}};
    const float a = s / d.bendRadius;
    return Station{{d.bendRadius * (1 - std::cos(a)), 0, d.bendRadius * std::sin(a)},
                   {std::sin(a), 0, std::cos(a)}};
  };
  // Stations along the piece: its ends, the collars' inner edges, and even steps between them
  // (a straight piece needs none).
  std::vector<float> s{0, collar};
  const int steps = straight ? 1 : std::max(1, d.along);
  for (int i = 1; i < steps; ++i)
    s.push_back(collar + (total - 2 * collar) * float(i) / float(steps));
  s.push_back(total - collar);
  s.push_back(total);
  const size_t last = s.size() - 1;
  auto isCollar = [&](size_t seg) { return seg == 0 || seg + 1 == last; };

  // Across the floor, from the left rim down and up to the right: the water band's edges are
  // columns of their own, the sides spaced finer, as their curve is what shows at an end.
  const float w = std::asin(std::clamp(d.waterHalfWidth / d.radius, 0.05f, 0.9f));
  const float deg = kPi / 180.0f;
  const std::vector<float> phi{-90 * deg, -70 * deg, -50 * deg, -w,      0,
                               w,         50 * deg,  70 * deg,  90 * deg};
  const size_t cols = phi.size() - 1;
  auto waterColumn = [&](size_t i) { return phi[i] >= -w - 1e-4f && phi[i + 1] <= w + 1e-4f; };
  const Vec3 up{0, 1, 0};
  auto radial = [&](const Station& st, float a) {
    const Vec3 right = glm::cross(up, st.tangent);
    return right * std::sin(a) - up * std::cos(a);
  };
  const float rIn = d.radius, rOut = d.radius + d.thickness;
  // A collar is a ring standing proud of the wall inside and out, so an end shows one even band
  // whichever way it faces the camera.
  auto inner = [&](size_t seg) { return isCollar(seg) ? rIn - d.innerLip : rIn; };
  auto outer = [&](size_t seg) { return isCollar(seg) ? rOut + d.outerLip : rOut; };

  game::MeshBuilder b;
  // Surfaces of revolution around the path, segment by segment: the floor faces the centre line.
  auto band = [&](size_t j, float r, float facing, const std::function<int(size_t)>& sub) {
    const Station s0 = at(s[j]), s1 = at(s[j + 1]);
    std::vector<uint32_t> v0, v1;
    for (float a : phi) {
      v0.push_back(b.V(s0.center + radial(s0, a) * r, radial(s0, a) * facing));
      v1.push_back(b.V(s1.center + radial(s1, a) * r, radial(s1, a) * facing));
    }
    for (size_t i = 0; i < cols; ++i)
      b.Quad(sub(i), v0[i], v0[i + 1], v1[i + 1], v1[i],
             radial(s0, (phi[i] + phi[i + 1]) * 0.5f) * facing);
  };
  for (size_t j = 0; j < last; ++j) {
    const bool c = isCollar(j);
    band(j, inner(j), -1, [&](size_t i) { return c ? kTrim : waterColumn(i) ? kWater : kWall; });
    band(j, outer(j), 1, [&](size_t) { return c ? kTrim : kWall; });
    // The flat rims, split wherever a neighbour's wall ends so the edges meet.
    const Station s0 = at(s[j]), s1 = at(s[j + 1]);
    std::vector<float> rs{inner(j), rIn, rOut, outer(j)};
    rs.erase(std::unique(rs.begin(), rs.end()), rs.end());
    for (float a : {phi.front(), phi.back()})
      for (size_t k = 0; k + 1 < rs.size(); ++k) {
        const uint32_t q[4] = {b.V(s0.center + radial(s0, a) * rs[k], up),
                               b.V(s0.center + radial(s0, a) * rs[k + 1], up),
                               b.V(s1.center + radial(s1, a) * rs[k + 1], up),
                               b.V(s1.center + radial(s1, a) * rs[k], up)};
        b.Quad(c ? kTrim : kWall, q[0], q[1], q[2], q[3], up);
      }
  }
  // Flat rings facing `n` at station j, from radius r0 out to r1.
  auto ring = [&](size_t j, float r0, float r1, Vec3 n) {
    const Station st = at(s[j]);
    std::vector<uint32_t> in, out;
    for (float a : phi) {
      in.push_back(b.V(st.center + radial(st, a) * r0, n));
      out.push_back(b.V(st.center + radial(st, a) * r1, n));
    }
    for (size_t i = 0; i < cols; ++i) b.Quad(kTrim, in[i], in[i + 1], out[i + 1], out[i], n);
  };
  ring(0, inner(0), outer(0), -at(s[0]).tangent);
  ring(last, inner(last - 1), outer(last - 1), at(s[last]).tangent);
  // The collars' inner edges, where they step back to the wall on both sides.
  for (size_t j : {size_t(1), last - 1}) {
    const Vec3 n = at(s[j]).tangent * (j == 1 ? 1.0f : -1.0f);
    ring(j, inner(0), rIn, n);
    ring(j, rOut, outer(0), n);
  }
  return b.Build(straight ? "level08/slide_straight" : "level08/slide_bend", false);
}

void InstallLevel8Slides() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  bd::RenderAssets& assets = bd::RenderAssets::Get();
  SlidePieceDesc bend;
  assets.AddMesh("level08/slide_bend", BuildSlidePiece(bend));
  SlidePieceDesc chute;
  chute.angle = 0;
  chute.length = 0.62f;
  assets.AddMesh("level08/slide_chute", BuildSlidePiece(chute));
  SlidePieceDesc spout = chute;
  spout.length = 0.72f;
  assets.AddMesh("level08/slide_spout", BuildSlidePiece(spout));
}
