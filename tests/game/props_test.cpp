// The shared props: the umbrella canopy is one closed shell of alternating panels wound to face
// out, cheap enough to repeat; every level's umbrella is the shared prop in its own colour.
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/assets/assets.h"
#include "engine/render/render.h"
#include "game/props/props.h"
#include "game_fixture.h"

namespace {

using namespace bd;

// A position key that treats vertices at one place as one, as the outline hull does.
std::tuple<int, int, int> Key(Vec3 p) {
  return {int(std::lround(p.x * 1e4f)), int(std::lround(p.y * 1e4f)), int(std::lround(p.z * 1e4f))};
}

// Every edge (by position) is walked once each way: the shell is closed and its triangles agree
// on which side is out.
void ExpectClosedShell(const MeshData& m) {
  std::map<std::pair<std::tuple<int, int, int>, std::tuple<int, int, int>>, int> edges;
  for (size_t t = 0; t < m.indices().size(); t += 3)
    for (size_t e = 0; e < 3; ++e) {
      const Vec3 a = m.positions()[m.indices()[t + e]];
      const Vec3 b = m.positions()[m.indices()[t + (e + 1) % 3]];
      ++edges[{Key(a), Key(b)}];
    }
  int open = 0;
  for (const auto& [e, n] : edges) {
    const auto back = edges.find({e.second, e.first});
    if (n != 1 || back == edges.end() || back->second != 1) ++open;
  }
  EXPECT_EQ(open, 0);
}

TEST(UmbrellaCanopy, AlternatingPanelsMakeOneClosedOutwardShell) {
  struct Case {
    int panels, rings;
  };
  for (Case c : {Case{8, 3}, Case{6, 1}, Case{12, 4}}) {
    SCOPED_TRACE(std::to_string(c.panels) + " panels, " + std::to_string(c.rings) + " rings");
    game::UmbrellaCanopyDesc d;
    d.panels = c.panels;
    d.rings = c.rings;
    const MeshPtr m = game::BuildUmbrellaCanopy(d);
    ASSERT_EQ(m->subMeshCount(), 2);
    EXPECT_EQ(m->subMesh(0).count, m->subMesh(1).count);  // as much colour as white
    ExpectClosedShell(*m);
    // Wound clockwise seen from outside: each face turns towards its vertices' normals.
    for (size_t t = 0; t < m->indices().size(); t += 3) {
      const uint32_t a = m->indices()[t], b = m->indices()[t + 1], c3 = m->indices()[t + 2];
      const Vec3 f =
          glm::cross(m->positions()[b] - m->positions()[a], m->positions()[c3] - m->positions()[a]);
      EXPECT_GT(glm::dot(f, m->normals()[a] + m->normals()[b] + m->normals()[c3]), 0) << t / 3;
    }
    EXPECT_NEAR(m->bounds().max.y - m->bounds().min.y, d.height, 1e-4f);
    EXPECT_NEAR(m->bounds().max.x, d.radius, 1e-4f);
  }
}

TEST(UmbrellaCanopy, TheSharedOneStaysCheapAndItsTopFacesUp) {
  const MeshPtr m = game::BuildUmbrellaCanopy();
  EXPECT_LE(m->triangleCount(), 120u);
  // Seen from above, the panels are what shows: the upper half of the vertices face up.
  for (size_t v = 0; v < m->vertexCount(); ++v)
    if (m->positions()[v].y > 0) {
      EXPECT_GT(m->normals()[v].y, 0.5f) << v;
    }
}

// Depth-first: every object below `o` whose name starts with "Umbrella".
void Umbrellas(const Object& o, std::vector<const Object*>& out) {
  if (o.name().rfind("Umbrella", 0) == 0) out.push_back(&o);
  for (const auto& c : o.children()) Umbrellas(*c, out);
}

TEST(UmbrellaProp, EveryLevelsUmbrellaIsTheSharedPropInItsOwnColour) {
  Engine engine;
  testing_game::InstallGame(engine);
  int seen = 0;
  for (int level = 1; level <= 13; ++level) {
    char name[32];
    std::snprintf(name, sizeof name, "levels/level%02d", level);
    SCOPED_TRACE(name);
    const Object* proto = Resources::Get().Load(name);
    ASSERT_NE(proto, nullptr) << Resources::Get().lastError();
    std::vector<const Object*> found;
    Umbrellas(*proto, found);
    for (const Object* u : found) {
      SCOPED_TRACE(u->name());
      ++seen;
      const Object* canopy = u->Find("Canopy");
      ASSERT_NE(canopy, nullptr);
      auto* r = canopy->GetComponent<MeshRenderer>();
      ASSERT_NE(r, nullptr);
      ASSERT_NE(r->sharedMesh, nullptr);
      EXPECT_EQ(r->sharedMesh->name, "props/umbrella_canopy");
      EXPECT_TRUE(r->outline);
      ASSERT_EQ(r->sharedMaterials.size(), 2u);
      const Color colour = r->sharedMaterials[0]->mainColor();
      const Color white = r->sharedMaterials[1]->mainColor();
      EXPECT_LT(std::min({colour.r, colour.g, colour.b}), 0.9f) << "the panels need a colour";
      EXPECT_GT(std::min({white.r, white.g, white.b}), 0.95f);
      EXPECT_NE(u->Find("Pole"), nullptr);
      EXPECT_NE(u->Find("Tip"), nullptr);
    }
  }
  EXPECT_GE(seen, 20);  // the levels' umbrellas are all found by their names
}

}  // namespace
