// Private to engine/render: GLSL ES 3.00 sources of the built-in shaders.
#pragma once

namespace bd::render_internal {

// Mesh vertex attributes shared by every mesh shader.
// kLocalNormal is the normal in the drawn object's own frame (the skin's tan sides read it),
// which a merged batch in world space keeps apart from kNormal.
enum Attrib {
  kPosition = 0,
  kNormal = 1,
  kUV = 2,
  kColor = 3,
  kOutlineNormal = 4,
  kParams = 5,
  kLocalNormal = 6
};

extern const char* const kSurfaceVs;  // toon, unlit, transparent, skin
extern const char* const kSurfaceFs;
extern const char* const kOutlineVs;  // inverted hull
extern const char* const kOutlineFs;
extern const char* const kWaterVs;
extern const char* const kWaterFs;
extern const char* const kSkyVs;  // full-screen triangle
extern const char* const kSkyFs;
extern const char* const kEdgeVs;  // full-screen triangle: edge smoothing of a drawn frame
extern const char* const kEdgeFs;
extern const char* const kSpriteVs;  // world-space sprites: particles, lines, blob shadows
extern const char* const kSpriteFs;
extern const char* const kUiVs;  // screen-pixel quads and text
extern const char* const kUiFs;

}  // namespace bd::render_internal
