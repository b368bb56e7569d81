// Fits a level camera to the screen's shape, so the play area stays in view on every portrait
// screen from a 3:4 tablet to a 9:21 phone.
//
// A level is framed with a vertical field of view; on a screen narrower than the one it was
// framed for, that angle would cut the sides off. CameraFit sits beside the level's Camera and
// widens the vertical angle just enough that the horizontal one spans at least
// `minHorizontalFov`; wider screens keep the framed angle (they show more at the sides). A level
// that animates its field of view animates `fieldOfView` here, never the Camera's own.
#pragma once

#include "engine/render/render.h"

class CameraFit : public bd::Component {
 public:
  float fieldOfView = 0;       // vertical, degrees, as framed; 0: the Camera's own when loaded
  float minHorizontalFov = 0;  // the play area's width as an angle, degrees; 0: no widening

  // The vertical field of view (degrees) that keeps `minHorizontalFov` across a screen of
  // width / height `aspect`, never less than `fieldOfView`.
  static float FitFieldOfView(float fieldOfView, float minHorizontalFov, float aspect);
  // The horizontal angle a vertical `fieldOfView` gives on a screen of that aspect.
  static float HorizontalFov(float fieldOfView, float aspect);
  // `fov` (vertical, degrees) fitted to this camera's screen.
  float Fitted(float fov) const;
  // Sets the Camera's field of view from `fieldOfView` for the current screen.
  void Apply();

  void Awake() override;
  void LateUpdate() override { Apply(); }
};

void RegisterCameraFit();
