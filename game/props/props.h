// Shared prop meshes that templates name like any other mesh ("props/umbrella_canopy"), and the
// small mesh builder they, the slide pieces and the characters' heads and hair are made with.
// Props read from the game's high three-quarter camera: what shows is their top and their
// silhouette, so that is where the triangles go.
#pragma once

#include <string>
#include <vector>

#include "engine/render/render.h"

namespace game {

// Collects triangles into sub-meshes (sub-mesh i is drawn with material i), each wound
// clockwise seen from the side `out` points to, as the renderer expects.
struct MeshBuilder {
  std::vector<bd::Vec3> p;
  std::vector<bd::Vec3> n;  // used when `smooth` is false
  std::vector<std::vector<uint32_t>> subs;

  uint32_t V(bd::Vec3 pos, bd::Vec3 nrm = {0, 1, 0});
  void Tri(int sub, uint32_t a, uint32_t b, uint32_t c, bd::Vec3 out);
  void Quad(int sub, uint32_t a, uint32_t b, uint32_t c, uint32_t d, bd::Vec3 out) {
    Tri(sub, a, b, c, out);
    Tri(sub, a, c, d, out);
  }
  // smooth: normals from the triangles (vertices shared by triangles are smoothed); else the
  // normals given to V().
  bd::MeshPtr Build(const std::string& name, bool smooth);
};

struct UmbrellaCanopyDesc {
  float radius = 1.5f;   // centre to a rib's tip
  float height = 0.55f;  // rim to top; the mesh is centred on half of it
  int panels = 8;        // even: they alternate between sub-mesh 0 (colour) and 1 (white)
  int rings = 2;         // steps from the top to the rim along the dome
};

// A beach umbrella's canopy: a shallow dome of panels between ribs with a level rim,
// alternating sub-mesh 0 and 1 so a colour and white read from above, closed underneath (the
// outline is drawn from its back faces).
bd::MeshPtr BuildUmbrellaCanopy(const UmbrellaCanopyDesc& d = {});

// Adds the shared prop meshes to the render assets; once, before any template names them.
void InstallProps();

}  // namespace game
