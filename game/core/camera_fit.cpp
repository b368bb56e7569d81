/*
 * Widens a framed vertical angle to suit the current aspect and writes it to the Camera on the
 * same object. Awake settles the base angle and Apply refits from that base, so repeated calls
 * never compound the widening.
 */
#include "game/core/camera_fit.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/fields.h"

float CameraFit::FitFieldOfView(float fov, float minHorizontalFov, float aspect) {
  if (aspect <= 0 || minHorizontalFov <= 0) return fov;
  // The cap keeps the half angle under 90 degrees, where the tangent blows up.
  const float halfH = glm::radians(std::min(minHorizontalFov, 179.f)) * 0.5f;
  // With 60 degrees wanted at aspect 0.5, tan 30 / 0.5 is 1.155, so about 98 degrees vertical.
  const float needed = glm::degrees(2 * std::atan(std::tan(halfH) / aspect));
  return std::clamp(std::max(fov, needed), 1.f, 179.f);
}

float CameraFit::HorizontalFov(float fov, float aspect) {
  return glm::degrees(2 * std::atan(std::tan(glm::radians(fov) * 0.5f) * aspect));
}

float CameraFit::Fitted(float fov) const {
  const bd::Camera* cam = object()->GetComponent<bd::Camera>();
  // With no Camera, aspect 0 makes the fit return `fov` unchanged.
  return FitFieldOfView(fov, minHorizontalFov, cam ? cam->aspect() : 0);
}

void CameraFit::Apply() {
  bd::Camera* cam = object()->GetComponent<bd::Camera>();
  if (!cam || fieldOfView <= 0) return;
  cam->fieldOfView = FitFieldOfView(fieldOfView, minHorizontalFov, cam->aspect());
}

void CameraFit::Awake() {
  // Fitted at once, so the level's first frame (and any ray cast before it) sees the final view.
  if (bd::Camera* cam = object()->GetComponent<bd::Camera>(); cam && fieldOfView <= 0)
    fieldOfView = cam->fieldOfView;
  Apply();
}

void RegisterCameraFit() {
  bd::Registry::Get()
      .Register<CameraFit>("CameraFit")
      .Field("fieldOfView", &CameraFit::fieldOfView)
      .Field("minHorizontalFov", &CameraFit::minHorizontalFov);
}
