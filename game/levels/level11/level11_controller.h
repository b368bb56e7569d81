// Level 11, towel cart: holding the finger drives a cart along its track; every towel it drives
// through joins a single column on its load, and 29 pieces pass the level. Running into a
// visitor who crosses the track throws the load off and fails it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "game/core/level.h"
#include "game/toolkit/move_object.h"

namespace bd {
class Animator;
class SplineFollower;
}  // namespace bd

enum class TowelType : int32_t { Blue = 0, Red = 1, Purple = 2 };

// A towel lying on the track, waiting to be picked up.
class Towel : public MoveObject {
 public:
  TowelType towelType = TowelType::Blue;
  float height = 2;
  bool IsPick = false;

  float GetHeight() const { return height; }
  void Awake() override;  // the cart recognises towels by their tag
};

// Drives the cart's spline follower while the finger is held.
class CarController : public bd::Component {
 public:
  static constexpr float kAcceleration = 10;  // units per second, per second
  static constexpr float kTopSpeed = 8;       // units per second

  static inline bool isPlay = false;  // cleared for good by a pass or a hit
  bd::Ref<bd::Transform> Controller;
  float CarSpeed = 0;

  void Start() override;
  void Update() override;

 private:
  void SetFollowerSpeed(float s);
};

// The cart's trigger volume and its load.
class Car : public bd::Component {
 public:
  static constexpr int kPassCount = 29;
  static constexpr float kPieceHeight = 0.3f;  // world units between two stacked pieces

  bd::Ref<bd::Transform> Container;
  bd::Ref<bd::Object> Blue;
  bd::Ref<bd::Object> Red;
  bd::Ref<bd::Object> Purple;
  bd::Ref<bd::Transform> PointA;
  bd::Ref<bd::Transform> PointB;
  bd::Ref<bd::Transform> PointC;
  bd::Vec3 Height{0, 0, 0};
  int heighNum = 0;
  int pointNum = 0;  // cycles 0, 1, 2 with every piece; placement does not use it
  bd::Ref<bd::Object> obj;

  // A visitor counts as run into only while the cart moves: one who walks into the standing
  // cart is no failure, but driving on while they are still in its way is.
  void OnTriggerEnter(bd::Collider& other) override;
  void OnTriggerStay(bd::Collider& other) override;
  void LoadObj(TowelType towelType);
  void GetPoint();

 private:
  bool IsMoving() const;
  void PickUp(Towel& towel);
  void HitVisitor(bd::Object& visitor);
  void ThrowLoad();
};

// A camera mount: the main camera takes this object's world pose after every frame's updates.
class FollowCamera : public bd::Component {
 public:
  bd::Ref<bd::Transform> _cameraTrans;
  // The cart's load and how far (metres, along the view) the camera backs off per piece on it,
  // so the growing stack stays on screen; 0: a fixed mount.
  bd::Ref<bd::Transform> load;
  float pullBackPerPiece = 0;
  float pullSpeed = 4;  // metres per second the camera moves to its distance

  void Start() override;
  void LateUpdate() override;

 private:
  float _pulled = 0;  // metres backed off so far
};

class Level11Controller : public bd::Component {
 public:
  bd::Ref<LevelItem> levelItem;

  void Start() override;
  void Update() override;
};

// Sets a visitor walking: plays one animator state before its first frame.
class Level11Walker : public bd::Component {
 public:
  std::string state = "Walking";
  float animSpeed = 1;

  void Start() override;
};

void RegisterLevel11();
