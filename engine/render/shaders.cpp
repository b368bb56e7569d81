// GLSL ES 3.00 sources of the built-in shaders. Colours are worked in display space: the palette
// is picked on screen, and toon bands look the same on every device that way.
#include "engine/render/shaders.h"

namespace bd::render_internal {

// Holds the GLSL text for seven programs, each a vertex string followed by the fragment string it
// links with, so an out in the first must match the in of the same name in the second. Attribute
// slots are shared by number: 0 is position, 1 normal, 2 texture coordinate, 3 colour, 4 outline
// normal, 5 UI parameters and 6 local normal, and vertex layouts set up elsewhere must agree with
// them. The sky and edge programs take no attributes and build one screen-filling triangle from
// gl_VertexID. GLSL ES wants the version directive first, which is why every raw string opens
// directly onto it.
const char* const kSurfaceVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 6) in vec3 a_localNormal;
uniform mat4 u_viewProj;
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
out vec3 v_worldPos;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_localNormal;
void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_worldPos = world.xyz;
  v_normal = u_normalMatrix * a_normal;
  v_localNormal = a_localNormal;
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_viewProj * world;
}
)";

// A PLAIN_TOON define has to be inserted after the version line. That variant matches the full one
// only for a white texture, zero tan amounts and u_lit of 1. Tan follows the mesh-local normal, so
// the tanned side stays put when the object turns, and u_tanAmount is a floor for both sides. With
// ndl at 0.3, two bands give 1.0 (fully lit) while three give 0.5 (mid tone). Normals flip on back
// faces so that both sides of a thin sheet are lit. u_rimPower must be above zero, since pow of 0
// to the power 0 is undefined where a surface faces the camera squarely.
const char* const kSurfaceFs = R"(#version 300 es
precision highp float;
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_localNormal;
uniform vec3 u_cameraPos;
uniform vec3 u_lightDir;     // the way the light travels
uniform vec3 u_lightColor;   // colour times intensity
uniform vec3 u_ambient;
uniform vec4 u_color;
uniform vec4 u_shadowColor;  // tint of the unlit side, multiplied with ambient
uniform vec4 u_rimColor;     // alpha is the strength
uniform float u_rimPower;
uniform float u_bands;       // 2 or 3
uniform float u_lit;         // 0 unlit … 1 toon lit
uniform float u_tanAmount;
uniform float u_tanFront;  // the mesh-local +z side
uniform float u_tanBack;
uniform vec4 u_tanColor;
uniform sampler2D u_mainTex;
out vec4 o_color;

void main() {
#ifdef PLAIN_TOON
  // Lit, untextured and untanned: the look of most props, without the work that changes nothing.
  vec4 base = u_color * v_color;
#else
  vec4 tex = texture(u_mainTex, v_uv);
  vec4 base = u_color * v_color * tex;
  float front = smoothstep(-0.35, 0.35, normalize(v_localNormal).z);
  float tan = max(u_tanAmount, mix(u_tanBack, u_tanFront, front));
  base.rgb = mix(base.rgb, u_tanColor.rgb, clamp(tan, 0.0, 1.0));
#endif

  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 l = -normalize(u_lightDir);
  vec3 v = normalize(u_cameraPos - v_worldPos);
  float ndl = dot(n, l);
  // Soft-edged bands: fully lit, a mid tone, and the shadow side.
  float soft = 0.035;
  float band;
  if (u_bands > 2.5) {
    band = 0.5 * smoothstep(-0.12 - soft, -0.12 + soft, ndl) +
           0.5 * smoothstep(0.6 - soft, 0.6 + soft, ndl);
  } else {
    band = smoothstep(0.08 - soft, 0.08 + soft, ndl);
  }
  vec3 shadowSide = base.rgb * u_ambient * u_shadowColor.rgb;
  vec3 litSide = base.rgb * (u_ambient * 0.35 + u_lightColor * 0.72);
  vec3 color = mix(shadowSide, litSide, band);
  // Rim light on the silhouette, stronger on the lit side.
  float rim = pow(1.0 - clamp(dot(n, v), 0.0, 1.0), u_rimPower);
  rim = smoothstep(0.45, 0.65, rim) * mix(0.45, 1.0, band);
  color += u_rimColor.rgb * u_rimColor.a * rim;
#ifdef PLAIN_TOON
  o_color = vec4(color, base.a);
#else
  o_color = vec4(mix(base.rgb, color, u_lit), base.a);
#endif
}
)";

// Pushes each vertex outwards on screen only; z and w stay those of the surface. The normal goes
// through the matrix with w of 0 so translation drops out. Two over the viewport turns pixels into
// the -1 to 1 range, and multiplying by clip.w cancels the later perspective divide: 3 pixels on a
// 600 pixel wide view is 0.01, still 3 pixels after the divide. Under a perspective matrix the
// width is full up to a clip.w of 12, half at 24, and stops shrinking at 0.45. A normal pointing
// along the view has no screen direction, so its vertex stays in place instead of dividing by
// zero.
const char* const kOutlineVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 4) in vec3 a_outlineNormal;
uniform mat4 u_viewProj;
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
uniform float u_outlineWidth;  // pixels
uniform vec2 u_viewport;       // pixels
void main() {
  vec4 clip = u_viewProj * (u_model * vec4(a_position, 1.0));
  vec3 worldNormal = normalize(u_normalMatrix * a_outlineNormal);
  vec2 dir = (u_viewProj * vec4(worldNormal, 0.0)).xy;
  float len = length(dir);
  dir = len > 1e-5 ? dir / len : vec2(0.0);
  // A steady width in pixels, thinning a little for far objects so the distance stays calm.
  float width = u_outlineWidth * clamp(12.0 / max(clip.w, 0.001), 0.45, 1.0);
  clip.xy += dir * width * 2.0 / u_viewport * clip.w;
  gl_Position = clip;
}
)";

// GLSL ES gives fragment shaders no default float precision, so the precision line is required
// here and in the other fragment strings. The colour is written unlit, and its alpha matters only
// if blending is on.
const char* const kOutlineFs = R"(#version 300 es
precision mediump float;
uniform vec4 u_outlineColor;
out vec4 o_color;
void main() { o_color = u_outlineColor; }
)";

// The swell is sampled at world x and z, so neighbouring water meshes meet without a gap; inside
// swell, p.y is world z. The weights 0.6 and 0.4 add up to 1, which makes u_swellHeight the
// largest rise or fall. dx and dz are the exact derivatives of h, so a changed factor in a1 or a2
// must change there too or the shading drifts from the shape. At the origin at time 0, with scale
// and height 1, h is 0 and the slopes are 0.42 and 0.76, giving a normal along (-0.42, 1, -0.76).
// The mesh's own normals are not read, so it has to lie flat.
const char* const kWaterVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_viewProj;
uniform mat4 u_model;
uniform float u_time;
uniform float u_swellHeight;
uniform float u_swellSpeed;
uniform float u_swellScale;
out vec3 v_worldPos;
out vec3 v_normal;
out vec2 v_uv;

// Two crossing swells; returns the height and its slope along x and z.
vec3 swell(vec2 p) {
  float t = u_time * u_swellSpeed;
  float k = u_swellScale;
  float a1 = p.x * k * 0.9 + p.y * k * 0.4 + t * 1.1;
  float a2 = p.y * k * 1.3 - p.x * k * 0.3 + t * 0.8;
  float h = 0.6 * sin(a1) + 0.4 * sin(a2);
  float dx = 0.6 * cos(a1) * k * 0.9 - 0.4 * cos(a2) * k * 0.3;
  float dz = 0.6 * cos(a1) * k * 0.4 + 0.4 * cos(a2) * k * 1.3;
  return vec3(h, dx, dz) * u_swellHeight;
}

void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  vec3 s = swell(world.xz);
  world.y += s.x;
  v_worldPos = world.xyz;
  v_normal = normalize(vec3(-s.y, 1.0, -s.z));
  v_uv = a_uv;
  gl_Position = u_viewProj * world;
}
)";

// u_time is declared in both water stages, and GLSL ES requires equal precision for a shared
// uniform; vertex floats default to highp, so lowering the precision here would break linking. The
// sun glint starts about 14 degrees from the mirror direction and is full at about 8. Ripple is a
// product of two sines, so it passes 0.72 only in separate patches where both are near a peak or
// both near a trough. Glints reach at most 0.88, so some water colour always shows through. Crests
// move 1.1 world units towards -z per unit of u_time, from 0.55 over 0.5, apart from the bend.
const char* const kWaterFs = R"(#version 300 es
precision highp float;
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;
uniform vec3 u_cameraPos;
uniform vec3 u_lightDir;
uniform vec3 u_lightColor;
uniform vec3 u_ambient;
uniform vec4 u_color;
uniform vec4 u_deepColor;
uniform vec4 u_highlightColor;
uniform float u_time;
uniform float u_lightBands;  // strength of the broad light bands drifting over the water
out vec4 o_color;
void main() {
  vec3 n = normalize(v_normal);
  vec3 v = normalize(u_cameraPos - v_worldPos);
  vec3 l = -normalize(u_lightDir);
  // Looking straight down shows the bright shallow colour; grazing views go deeper.
  float facing = clamp(dot(n, v), 0.0, 1.0);
  vec3 color = mix(u_deepColor.rgb, u_color.rgb, smoothstep(0.05, 0.75, facing));
  color *= mix(vec3(0.88), vec3(1.05), clamp(dot(n, l) * 0.5 + 0.5, 0.0, 1.0));
  // Soft moving glints: a sun highlight and drifting ripple streaks.
  float specular = pow(clamp(dot(reflect(-l, n), v), 0.0, 1.0), 48.0);
  float t = u_time;
  vec2 p = v_worldPos.xz;
  float ripple = sin(p.x * 2.1 + t * 1.3 + sin(p.y * 1.7 + t * 0.7) * 1.5) *
                 sin(p.y * 2.6 - t * 1.1 + sin(p.x * 1.3 - t * 0.5) * 1.5);
  float streak = smoothstep(0.72, 0.95, ripple);
  float glint = smoothstep(0.25, 0.6, specular) * 0.6 + streak * 0.28;
  color = mix(color, u_highlightColor.rgb, clamp(glint, 0.0, 1.0));
  // Broad soft bands of light rolling slowly towards the viewer (-z), their crests bent by a
  // slower wave so they read as swell, not stripes.
  float crest = sin(p.y * 0.5 + p.x * 0.12 + t * 0.55 + sin(p.x * 0.19 + t * 0.13) * 2.0);
  color = mix(color, u_highlightColor.rgb, smoothstep(0.3, 1.0, crest) * 0.3 * u_lightBands);
  o_color = vec4(color, u_color.a);
}
)";

// Draw with three vertices: ids 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), whose long side just
// passes through the corner (1,1). Equal z and w put the sky at depth 1.0 under the default depth
// range, so against a buffer cleared to 1 the test must accept equal depth.
const char* const kSkyVs = R"(#version 300 es
out vec2 v_ndc;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_ndc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Rebuilds the view ray of each pixel; u_forward must be unit length for the scaled right and up
// vectors to fit the field of view. For a level camera with a 90 degree field, the top centre ray
// has y of about 0.71, which gives roughly 95 percent top colour. Both branches yield the horizon
// colour at y of 0, so no seam shows. The bottom colour is full from y of -0.3 down.
const char* const kSkyFs = R"(#version 300 es
precision highp float;
in vec2 v_ndc;
uniform vec3 u_forward;
uniform vec3 u_right;  // scaled by tan(fov/2) * aspect
uniform vec3 u_up;     // scaled by tan(fov/2)
uniform vec4 u_topColor;
uniform vec4 u_horizonColor;
uniform vec4 u_bottomColor;
out vec4 o_color;
void main() {
  vec3 dir = normalize(u_forward + u_right * v_ndc.x + u_up * v_ndc.y);
  float y = dir.y;
  vec3 color = y >= 0.0 ? mix(u_horizonColor.rgb, u_topColor.rgb, pow(smoothstep(0.0, 0.85, y), 0.7))
                        : mix(u_horizonColor.rgb, u_bottomColor.rgb, smoothstep(0.0, 0.3, -y));
  o_color = vec4(color, 1.0);
}
)";

// Passes no coordinates, because the edge fragment shader reads the scene at gl_FragCoord; scene
// and target must therefore be the same size with the viewport at the origin, and u_texel must be
// one over that size. The final read lands between pixels, so the scene texture needs linear
// filtering for the blend to happen. With step ends 1 and 3 pixels away the offset is 0.5 - 1/4,
// mixing in a quarter of the neighbour across the step. The first walk call always moves both
// ends, so da + db is at least 2 and the division is sound.
const char* const kEdgeVs = R"(#version 300 es
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Edge smoothing for a single-sampled frame. A pixel on a brightness step finds the step's
// direction, walks along it both ways to where it ends, and takes the colour a coverage sample
// would have mixed there: a long shallow stair becomes a smooth ramp, a lone pixel blends with
// its neighbours. Flat areas keep their pixels as drawn.
const char* const kEdgeFs = R"(#version 300 es
precision highp float;
uniform sampler2D u_scene;
uniform vec2 u_texel;  // one pixel in texture coordinates
out vec4 o_color;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
// Whole pixels are read without filtering, clamped to the frame: cheaper than filtered reads.
ivec2 g_last;
float lumaOf(ivec2 p) { return luma(texelFetch(u_scene, clamp(p, ivec2(0), g_last), 0).rgb); }
// One step of the walk along an edge, both ways, for the ends not yet found: the brightness
// on the step's line is the mean of the pixel's row and the row across the step.
void walk(int step, ivec2 along, ivec2 across, float edgeLuma, float threshold, inout ivec2 pa,
          inout ivec2 pb, inout float ea, inout float eb, inout bool doneA, inout bool doneB) {
  if (!doneA) {
    pa -= along * step;
    ea = 0.5 * (lumaOf(pa) + lumaOf(pa + across)) - edgeLuma;
    doneA = abs(ea) >= threshold;
  }
  if (!doneB) {
    pb += along * step;
    eb = 0.5 * (lumaOf(pb) + lumaOf(pb + across)) - edgeLuma;
    doneB = abs(eb) >= threshold;
  }
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  g_last = textureSize(u_scene, 0) - 1;
  vec3 centre = texelFetch(u_scene, p, 0).rgb;
  float m = luma(centre);
  float n = lumaOf(p + ivec2(0, 1)), s = lumaOf(p + ivec2(0, -1));
  float e = lumaOf(p + ivec2(1, 0)), w = lumaOf(p + ivec2(-1, 0));
  float lo = min(m, min(min(n, s), min(e, w))), hi = max(m, max(max(n, s), max(e, w)));
  float range = hi - lo;
  if (range < max(1.0 / 32.0, hi * 0.125)) {
    o_color = vec4(centre, 1.0);
    return;
  }
  float ne = lumaOf(p + ivec2(1, 1)), sw = lumaOf(p + ivec2(-1, -1));
  float nw = lumaOf(p + ivec2(-1, 1)), se = lumaOf(p + ivec2(1, -1));
  // A step that runs along x changes most across y, and the other way round.
  float alongX = abs(nw + sw - 2.0 * w) + 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e);
  float alongY = abs(nw + ne - 2.0 * n) + 2.0 * abs(w + e - 2.0 * m) + abs(sw + se - 2.0 * s);
  bool horizontal = alongX >= alongY;
  // The neighbour across the step: the side with the larger change.
  float l1 = horizontal ? s : w, l2 = horizontal ? n : e;
  bool first = abs(l1 - m) >= abs(l2 - m);
  float gradient = max(abs(l1 - m), abs(l2 - m));
  ivec2 along = horizontal ? ivec2(1, 0) : ivec2(0, 1);
  ivec2 across = (horizontal ? ivec2(0, 1) : ivec2(1, 0)) * (first ? -1 : 1);
  float edgeLuma = 0.5 * (m + (first ? l1 : l2));
  // Walk both ways until the brightness on the step's line leaves the step's own: 1, 3, 7 and
  // 15 pixels out, written out, since a software rasteriser runs a loop for as long as any
  // pixel of its group still walks.
  float threshold = gradient * 0.25;
  ivec2 pa = p, pb = p;
  float ea = 0.0, eb = 0.0;
  bool doneA = false, doneB = false;
  walk(1, along, across, edgeLuma, threshold, pa, pb, ea, eb, doneA, doneB);
  walk(2, along, across, edgeLuma, threshold, pa, pb, ea, eb, doneA, doneB);
  walk(4, along, across, edgeLuma, threshold, pa, pb, ea, eb, doneA, doneB);
  walk(8, along, across, edgeLuma, threshold, pa, pb, ea, eb, doneA, doneB);
  float da = float(horizontal ? p.x - pa.x : p.y - pa.y);
  float db = float(horizontal ? pb.x - p.x : pb.y - p.y);
  bool nearA = da < db;
  // The nearer end counts only when the step turns the way the pixel lies from it.
  bool good = ((nearA ? ea : eb) < 0.0) != (m - edgeLuma < 0.0);
  float offset = good ? 0.5 - min(da, db) / (da + db) : 0.0;
  // Detail thinner than a pixel blends with its neighbours.
  float sub = clamp(abs((2.0 * (n + s + e + w) + ne + nw + se + sw) / 12.0 - m) / range, 0.0, 1.0);
  sub = (3.0 - 2.0 * sub) * sub * sub;
  offset = max(offset, sub * sub * 0.75);
  // The colour a coverage sample that far across the step would have mixed.
  vec2 uv = (gl_FragCoord.xy + vec2(across) * offset) * u_texel;
  o_color = vec4(texture(u_scene, uv).rgb, 1.0);
}
)";

// There is no model matrix, so positions must already be in the space u_viewProj expects; sprites
// in different places can then share one draw.
const char* const kSpriteVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
uniform mat4 u_viewProj;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_viewProj * vec4(a_position, 1.0);
}
)";

// Vertex colour scales alpha as well as rgb: 0.5 in both texture and vertex gives 0.25. Nothing is
// discarded, so fully clear texels still write depth if depth writes are on.
const char* const kSpriteFs = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_mainTex;
out vec4 o_color;
void main() { o_color = texture(u_mainTex, v_uv) * v_color; }
)";

// Positions run from (0,0) at the bottom left to u_screen at the top right, with y upwards: on an
// 800 by 600 screen, (200, 450) becomes (-0.5, 0.5). Slot 0 holds two floats here, not three.
// Parameters travel per vertex, so text and plain sprites can share a draw; give all corners of a
// quad the same pair, or the cut would slide across it.
const char* const kUiVs = R"(#version 300 es
layout(location = 0) in vec2 a_position;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 5) in vec2 a_params;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_params;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_params = a_params;
  gl_Position = vec4(a_position / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kUiFs = R"(#version 300 es
precision highp float;
in vec2 v_uv;
in vec4 v_color;
in vec2 v_params;  // x: distance-field cut (0 for plain sprites), y: extra softness
uniform sampler2D u_mainTex;
out vec4 o_color;
void main() {
  vec4 tex = texture(u_mainTex, v_uv);
  if (v_params.x > 0.0) {
    float d = tex.r;
    float w = max(fwidth(d) * 0.7, v_params.y);
    o_color = vec4(v_color.rgb, v_color.a * smoothstep(v_params.x - w, v_params.x + w, d));
  } else {
    o_color = tex * v_color;
  }
}
)";

}  // namespace bd::render_internal
