// Level 4, sand sculpture: a girl sleeps beside her sand castle, which lies pressed flat into the
// sand. Dragging anywhere steers a hand over the sand; the sand under the hand rises back into
// shape. Past 90 % of the bar the rest rises by itself; at the target the bar fills, the girl
// wakes and the level passes. It cannot be lost.
#pragma once

#include <functional>

#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/core/level.h"
#include "game/levels/level04/sand_sculpture.h"
#include "game/ui/widgets.h"

namespace bd {
class Animator;
}

// Turns finger drags into movement of a target inside a rectangle of a plane.
class MoveInPlane : public bd::Component {
 public:
  bd::Ref<bd::Transform> plane;
  bd::Ref<bd::Transform> controlTarget;
  bool isDown = false;
  bd::Vec2 _downPos{0, 0};
  std::function<void(bd::Vec2)> sliderAction;
  bd::Vec2 limitLeftDown{-10, -10};  // x bounds local x, y bounds local z
  bd::Vec2 limitRightUp{10, 10};
  float speed = 4;  // plane-local units per second

  bool IsDown() const { return isDown; }

  MoveInPlane() = default;
  // A clone steers its own target, never the original's.
  MoveInPlane(const MoveInPlane& o);

  void Awake() override;
  // Samples the pointer once and feeds sliderAction; the hand calls it every frame.
  void StayController();
  void DragMove(bd::Vec2 value);
  void Move(bd::Vec3 dir);
  void Move(bd::Vec3 dir, float dt);
};

// The hand: casts a ray down onto the sand every frame the finger is held and brushes the
// sculpture it hits.
class SandHand : public bd::Component {
 public:
  bd::Ref<bd::Transform> rayPoint;
  bd::Ref<MoveInPlane> moveInPlane;
  bd::Ref<bd::ParticleEffect> sandEffect;
  bd::RaycastHit _hit;
  bool isOpen = false;
  bd::Ref<VertexTransToPanel> vertexTransToPanel;
  float brushRadius = 0.15f;  // the hand's footprint, in the sculpture's own units
  float rayLength = 5;
  bd::Ref<bd::Transform> model;  // rocks while brushing, rides up over risen sand
  float clearance = 0.2f;        // the model's least height above the sand under it
  bool isBrushing = false;       // the last frame brushed the sculpture

  void Start() override;
  void Update() override;

 private:
  float _rock = 0;
  float _lift = 0;
};

class Level4Controller : public bd::Component {
 public:
  bd::Ref<bd::Animator> mainAnmator;
  bd::Ref<bd::ParticleEffect> sleepEffect;
  bd::Ref<SandHand> hand;
  bd::Ref<VertexTransToPanel> vertexTransToPanel;
  bool isPass = false;
  bd::Ref<bd::Object> thinkEffect;
  bd::Ref<ProgressSlideUI> progressSlideUi;
  bd::Ref<LevelItem> levelItem;
  bd::Ref<bd::MeshRenderer> face;  // the sleeper's face: asleep, then delighted
  bd::Ref<bd::Object> flag;        // pops up on the finished castle
  float passDelay = 2;

  // What the bar shows for a progress: the share of the target in whole percent, 0 … 1.
  static float BarValue(float progress, float targetValue);
  // Automatic recovery runs past 90 % of the bar.
  static bool StartsAutoRecovery(float barValue) { return barValue > 0.9f; }

  void Start() override;
  void Update() override;

 private:
  void Finish();
  void SetFace(bool awake);
};

void RegisterLevel4();
