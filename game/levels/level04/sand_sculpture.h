// Level 4's deformable sand sculpture: every vertex of the sculpture's own mesh starts pressed
// into the sand and rises back to its authored place while the hand brushes over it, or by
// itself once automatic recovery has begun.
//
// The mesh is authored with local +z as "up out of the sand" (the object turns it upright), so
// flattening pushes each vertex along local z towards the plane z = 0. Brush distances are
// measured in that plane: a vertex rises when the hand passes over the spot it stands on, at
// whatever height it belongs, so every vertex can be reached from above.
#pragma once

#include <vector>

#include "engine/engine.h"
#include "engine/render/render.h"

// One record per mesh vertex.
class Vertex {
 public:
  Vertex(int id, bd::Vec3 postion, bd::Vec3 normal);

  int id() const { return _id; }
  void setId(int id) { _id = id; }
  bool IsRecover() const { return _isRecover; }
  void SetRecover(bool recovered) { _isRecover = recovered; }
  bd::Vec3 targetPos() const { return _targetPos; }
  bd::Vec3 targetNormal() const { return _targetNormal; }

  bd::Vec3 pos{0};     // flattened position, mesh-local
  bd::Vec3 normal{0};  // flattened normal
  float value = 0;     // rise: 0 flattened, 1 authored shape

  // Presses the vertex towards the plane through `panelPos` with normal `n`, keeping
  // `relief` of its height above it (so the pressed sculpture still shows as a faint imprint),
  // and starts it over: value 0, not recovered.
  void Push(bd::Vec3 n, bd::Vec3 panelPos, float relief = 0);
  // Advances the rise by `step` unless already recovered; recovered once value reaches 1.
  void Recover(float step);
  bd::Vec3 GetPos() const;
  bd::Vec3 GetNormal() const;

 private:
  int _id = 0;
  bool _isRecover = true;
  bd::Vec3 _targetPos{0};
  bd::Vec3 _targetNormal{0};
};

class VertexTransToPanel : public bd::Component {
 public:
  // Automatic recovery walks all vertices every frame; beyond this a sculpture is refused at
  // set-up (logged) and left as authored.
  static constexpr int kMaxVertices = 4096;
  static inline const bd::Vec3 kUp{0, 0, 1};  // mesh-local "out of the sand"

  std::vector<Vertex> _displacedVertices;
  bd::MeshPtr _deformingMesh;
  std::vector<bd::Vec3> _originalVertices;  // working positions written back to the mesh
  std::vector<bd::Vec3> _originalNormals;
  int _recoverCount = 0;
  int _allCount = 0;
  bd::Vec3 point{0};  // centre of the last brush, world space
  float radis = 0.2f;
  bool _isRecover = false;
  int count = 0;
  bool isFish = false;  // latched once progress passes targetValue
  float progress = 0;   // recovered vertices / all vertices
  float targetValue = 0.6f;
  float riseSpeed = 1;      // rise per second while brushed (1: one second to full height)
  float autoRiseSpeed = 1;  // rise per second during automatic recovery
  float flatRelief = 0.04f;

  void Start() override;  // set-up: own mesh copy, records, flattening
  void Update() override;

  // Raises the vertices standing within `radis` of the world point (in the sand plane) by one
  // frame of brushing.
  void Brush(bd::Vec3 hitPos, float radis);
  void Brush(bd::Vec3 hitPos, float radis, float dt);
  void RecoverAllPoint() { _isRecover = true; }
  bool IsRecovering() const { return _isRecover; }
  // Every vertex in its authored place.
  bool IsWhole() const { return _allCount == 0 || _recoverCount == _allCount; }
  // The world height of the highest vertex, as it stands now, within `radius` of the world
  // point in the sand plane; `fallback` when none is there.
  float SurfaceHeight(bd::Vec3 worldPoint, float radius, float fallback) const;
  // Snaps every vertex still rising into place at once.
  void FinishNow();

  void PushVertices();
  void UpdateVertces();
  // The same for a frame in which only the vertices in `changed` moved: their records, the
  // count and the mesh around them are brought up to date, the rest is left as it stands.
  void UpdateVertces(const std::vector<uint32_t>& changed);
  void ApplyVertexInfo(int index);
  void ApplyMode();
  void RecoverAll(float dt);

  // Builds the set-up from a mesh directly (what Start does with the renderer's copy).
  void SetUp(bd::MeshPtr mesh);

 private:
  // Calls `visit(index)` for every vertex whose authored spot in the sand plane may lie within
  // `r` of the mesh-local point (a superset: callers test the distance themselves).
  template <typename Visit>
  void ForNear(bd::Vec3 local, float r, Visit&& visit) const;
  void BuildGrid();

  bool _ready = false;
  // The authored spots binned on a square grid in the sand plane, so the brush and the hand's
  // height look only at the cells under them.
  float _cellSize = 0.2f;
  bd::Vec2 _gridMin{0};
  int _gridW = 0, _gridH = 0;
  std::vector<uint32_t> _cellStart, _cellVertices;
  std::vector<uint32_t> _changed;  // per-frame scratch: vertices that rose this frame
};

// The sand castle the level rebuilds: a low base, a crenellated keep with a door, four round
// corner towers and a tall middle tower with a cone roof. Local +z is up, the base centred on
// the origin; faces are subdivided into cells of at most `cell` so brushing raises the sand
// under the hand rather than whole faces. It has no underside. Also registered with the render
// assets as "level04/sand_castle".
bd::MeshPtr BuildSandCastleMesh(float cell = 0.2f);

// A small sand-grain texture (white-based, speckled) that tints the vertex colours.
bd::TexturePtr SandGrainTexture();

void RegisterSandSculpture();
