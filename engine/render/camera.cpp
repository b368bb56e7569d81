// Camera placement, projection and the screen / viewport / world conversions. No GPU needed.
#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/render.h"

namespace bd {

// Converts points between world space, the camera's viewport (0 to 1 across its rectangle) and
// screen pixels, and builds the matrices this needs. The aspect ratio and both screen conversions
// go through the same pixel rectangle, so they agree. A point's z stays its view depth throughout,
// which lets a projected point be turned back into a world point.
Vec4 CameraDesc::PixelRect(Vec2 screen) const {
  return {viewportRect.x * screen.x, viewportRect.y * screen.y, viewportRect.z * screen.x,
          viewportRect.w * screen.y};
}

float CameraDesc::Aspect(Vec2 screen) const {
  const Vec4 r = PixelRect(screen);
  // An empty rectangle gives 1 instead of a division by zero.
  return r.w > 0 ? r.z / r.w : 1.0f;
}

Mat4 CameraDesc::View() const {
  const Mat4 world = glm::translate(Mat4(1.0f), position) * glm::mat4_cast(rotation);
  return glm::inverse(world);
}

Mat4 CameraDesc::Projection(float aspect) const {
  return glm::perspectiveLH_NO(glm::radians(fieldOfView), aspect, nearClip, farClip);
}

Vec3 CameraDesc::WorldToViewportPoint(Vec3 world, Vec2 screen) const {
  const Vec4 view = View() * Vec4(world, 1);
  const Vec4 clip = Projection(Aspect(screen)) * view;
  // clip.w is the view depth, zero level with the camera. Behind it w stays negative and mirrors x
  // and y, so check the returned z.
  const float w = std::abs(clip.w) > 1e-12f ? clip.w : 1e-12f;
  return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, view.z};
}

Vec3 CameraDesc::ViewportToScreenPoint(Vec3 p, Vec2 screen) const {
  const Vec4 r = PixelRect(screen);
  return {r.x + p.x * r.z, r.y + p.y * r.w, p.z};
}

Vec3 CameraDesc::ScreenToViewportPoint(Vec3 p, Vec2 screen) const {
  const Vec4 r = PixelRect(screen);
  return {r.z > 0 ? (p.x - r.x) / r.z : 0, r.w > 0 ? (p.y - r.y) / r.w : 0, p.z};
}

Vec3 CameraDesc::WorldToScreenPoint(Vec3 world, Vec2 screen) const {
  return ViewportToScreenPoint(WorldToViewportPoint(world, screen), screen);
}

Vec3 CameraDesc::ViewportToWorldPoint(Vec3 p, Vec2 screen) const {
  // The point at view depth z on the line through the viewport point.
  const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
  const float aspect = Aspect(screen);
  // With a 90 degree field of view t is 1; at aspect 2, (1, 0.5, 10) gives local (20, 0, 10).
  const Vec3 local{(p.x * 2 - 1) * t * aspect * p.z, (p.y * 2 - 1) * t * p.z, p.z};
  return position + rotation * local;
}

Vec3 CameraDesc::ScreenToWorldPoint(Vec3 p, Vec2 screen) const {
  return ViewportToWorldPoint(ScreenToViewportPoint(p, screen), screen);
}

Ray CameraDesc::ViewportPointToRay(Vec2 p, Vec2 screen) const {
  const Vec3 a = ViewportToWorldPoint({p.x, p.y, nearClip}, screen);
  const Vec3 b = ViewportToWorldPoint({p.x, p.y, nearClip + 1}, screen);
  // Off-centre, b - a is longer than 1, hence the normalize.
  return {a, glm::normalize(b - a)};
}

Ray CameraDesc::ScreenPointToRay(Vec2 p, Vec2 screen) const {
  const Vec3 v = ScreenToViewportPoint({p.x, p.y, 0}, screen);
  return ViewportPointToRay({v.x, v.y}, screen);
}

}  // namespace bd
