// Level 8's slide pieces: they keep the footprint of the engine tubes they stand in for (so a
// piece still meets its neighbour at the tile's edge), face out, carry the water along the middle
// of the floor and end in collars.
#include <string>

#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "game/levels/level08/level08_slides.h"

namespace {

using bd::MeshPtr;
using bd::Vec3;

// Every face turns towards its vertices' normals: clockwise seen from the side that shows.
void ExpectFacingOut(const bd::MeshData& m) {
  int inward = 0;
  for (size_t t = 0; t < m.indices().size(); t += 3) {
    const uint32_t a = m.indices()[t], b = m.indices()[t + 1], c = m.indices()[t + 2];
    const Vec3 f =
        glm::cross(m.positions()[b] - m.positions()[a], m.positions()[c] - m.positions()[a]);
    if (glm::dot(f, m.normals()[a] + m.normals()[b] + m.normals()[c]) <= 0) ++inward;
  }
  EXPECT_EQ(inward, 0);
}

TEST(Level8Slides, PiecesKeepTheTubesFootprintAndFaceOut) {
  bd::primitives::TubeDesc tube;
  tube.radius = 0.42f;
  tube.thickness = 0.1f;
  SlidePieceDesc bend;
  SlidePieceDesc chute;
  chute.angle = 0;
  chute.length = 0.62f;
  const struct {
    const char* name;
    SlidePieceDesc desc;
    MeshPtr engineTube;
  } cases[] = {
      {"bend", bend, bd::primitives::TubeBend(tube, 1.0f, 90.0f)},
      {"chute", chute, bd::primitives::TubeSegment(tube, 0.62f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshPtr m = BuildSlidePiece(c.desc);
    ASSERT_EQ(m->subMeshCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_GT(m->subMesh(i).count, 0u) << "sub-mesh " << i;
    ExpectFacingOut(*m);
    // The collars stand in from the wall, never out of it: the outline stays the tube's.
    const bd::Bounds& mine = m->bounds();
    const bd::Bounds& theirs = c.engineTube->bounds();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(mine.min[k], theirs.min[k], 0.01f) << "axis " << k;
      EXPECT_NEAR(mine.max[k], theirs.max[k], 0.01f) << "axis " << k;
    }
    EXPECT_LT(m->triangleCount(), c.engineTube->triangleCount());
  }
}

TEST(Level8Slides, WaterRunsDownTheMiddleAndTheEndsAreCollars) {
  SlidePieceDesc d;
  d.angle = 0;
  d.length = 0.72f;
  const MeshPtr m = BuildSlidePiece(d);
  for (int sub = 0; sub < 3; ++sub) {
    SCOPED_TRACE("sub-mesh " + std::to_string(sub));
    const bd::SubMesh sm = m->subMesh(sub);
    for (uint32_t i = sm.start; i < sm.start + sm.count; ++i) {
      const Vec3 p = m->positions()[m->indices()[i]];
      const bool atAnEnd = p.z < d.collar - 1e-4f || p.z > d.length - d.collar + 1e-4f;
      if (sub == 1) {
        // On the floor, no wider than the band, and never on a collar.
        EXPECT_LE(std::abs(p.x), d.waterHalfWidth + 1e-4f);
        EXPECT_NEAR(glm::length(Vec3(p.x, p.y, 0)), d.radius, 1e-4f);
        EXPECT_FALSE(atAnEnd);
      } else if (sub == 0) {
        EXPECT_FALSE(atAnEnd) << "wall at z " << p.z;  // the ends are all collar
      }
    }
  }
}

}  // namespace
