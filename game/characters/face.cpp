// The face mesh. Every feature is drawn from a small set of pose parameters (lid openness, brow
// ends, mouth corners …); each blend shape is the difference between the face drawn with one
// change of those parameters and the neutral face, so shapes that move the same feature add up
// the way the parameters would. The features lie flat on the front of the head sphere, layered
// a few millimetres apart so they never fight for depth.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "game/characters/characters.h"

namespace game {

namespace face {
const char* ShapeName(int shape) {
  static const char* const kNames[kShapeCount] = {
      "EyeBlink_L",    "EyeBlink_R",      "EyesSleep",     "EyesHappy",    "EyesSad",
      "MouthLopsided", "GloomLines",      "EyesLookLeft",  "BrowsInnerUp", "EyesWide",
      "BrowsAngry",    "MouthSmile",      "BrowsDown",     "EyesSquint",   "MouthOpen",
      "MouthPucker",   "MouthWide",       "EyesLookRight", "Tears",        "SweatDrop",
      "MouthStretch",  "Blush",           "BrowsRaise",    "MouthSmall",   "MouthCornerUp_L",
      "MouthFrown",    "MouthCornerUp_R", "BrowRaise_L",   "BrowRaise_R",  "EyesLookUp",
      "EyesLookDown",  "TongueOut",       "BrowsKnit",     "UpperLipRaise"};
  return shape >= 0 && shape < kShapeCount ? kNames[shape] : "";
}
}  // namespace face

namespace {

using bd::Color;
using bd::Vec2;
using bd::Vec3;
constexpr float kPi = 3.14159265358979323846f;

// Pose parameters. Index 0 is the character's left (the -x side), 1 the right.
struct EyePose {
  float open = 1;    // 0: closed to a line
  float curve = 0;   // the closed line's arc: > 0 bows up (^), < 0 bows down
  float scale = 1;   // the white
  float iris = 1;    // the dark part relative to the white; 1 covers it
  float squint = 0;  // lids narrowed
  float droop = 0;   // upper lid lowered towards the outer corner
  float highlight = 1;
  Vec2 look{0, 0};
};
struct BrowPose {
  float innerY = 0, outerY = 0;
  float knit = 0;  // inner end pulled towards the middle
  float arch = 0;
};
struct MouthPose {
  float lift = 0.035f;  // both corners; the neutral face smiles a little
  float liftL = 0, liftR = 0;
  float open = 0;
  float wide = 0, stretch = 0, pucker = 0, small = 0;
  float shift = 0;
  float upper = 0;  // upper lip raised in the middle
  float tongueOut = 0;
};
struct FacePose {
  std::array<EyePose, 2> eye;
  std::array<BrowPose, 2> brow;
  MouthPose mouth;
  float blush = 0, gloom = 0, tears = 0, sweat = 0;
};

FacePose ShapePose(int shape) {
  using namespace face;
  FacePose p;
  auto eyes = [&](auto f) {
    f(p.eye[0]);
    f(p.eye[1]);
  };
  auto brows = [&](auto f) {
    f(p.brow[0]);
    f(p.brow[1]);
  };
  switch (shape) {
    case kEyeBlinkL:
      p.eye[0].open = 0, p.eye[0].curve = -0.5f, p.eye[0].highlight = 0;
      break;
    case kEyeBlinkR:
      p.eye[1].open = 0, p.eye[1].curve = -0.5f, p.eye[1].highlight = 0;
      break;
    case kEyesSleep:
      eyes([](EyePose& e) { e.open = 0, e.curve = -1, e.highlight = 0; });
      break;
    case kEyesHappy:
      eyes([](EyePose& e) { e.open = 0, e.curve = 1.2f, e.highlight = 0; });
      break;
    case kEyesSad:
      eyes([](EyePose& e) { e.droop = 1, e.open = 0.85f; });
      break;
    case kMouthLopsided:
      p.mouth.liftR += 0.07f, p.mouth.liftL -= 0.05f, p.mouth.shift = 0.04f;
      break;
    case kGloomLines:
      p.gloom = 1;
      break;
    case kEyesLookLeft:
      eyes([](EyePose& e) { e.look.x = -0.035f; });
      break;
    case kBrowsInnerUp:
      brows([](BrowPose& b) { b.innerY = 0.13f, b.outerY = -0.04f; });
      break;
    case kEyesWide:
      eyes([](EyePose& e) { e.scale = 1.18f, e.iris = 0.5f; });
      break;
    case kBrowsAngry:
      brows([](BrowPose& b) { b.innerY = -0.1f, b.outerY = 0.05f; });
      break;
    case kMouthSmile:
      p.mouth.lift += 0.09f;
      break;
    case kBrowsDown:
      brows([](BrowPose& b) { b.innerY = b.outerY = -0.05f; });
      break;
    case kEyesSquint:
      eyes([](EyePose& e) { e.squint = 1; });
      break;
    case kMouthOpen:
      p.mouth.open = 1, p.mouth.lift -= 0.03f;
      break;
    case kMouthPucker:
      p.mouth.pucker = 1;
      break;
    case kMouthWide:
      p.mouth.wide = 1, p.mouth.lift += 0.02f;
      break;
    case kEyesLookRight:
      eyes([](EyePose& e) { e.look.x = 0.035f; });
      break;
    case kTears:
      p.tears = 1;
      break;
    case kSweatDrop:
      p.sweat = 1;
      break;
    case kMouthStretch:
      p.mouth.stretch = 1;
      break;
    case kBlush:
      p.blush = 1;
      break;
    case kBrowsRaise:
      brows([](BrowPose& b) { b.innerY = b.outerY = 0.07f, b.arch = 0.02f; });
      break;
    case kMouthSmall:
      p.mouth.small = 1;
      break;
    case kMouthCornerUpL:
      p.mouth.liftL += 0.07f;
      break;
    case kMouthFrown:
      p.mouth.lift -= 0.1f;
      break;
    case kMouthCornerUpR:
      p.mouth.liftR += 0.07f;
      break;
    case kBrowRaiseL:
      p.brow[0].innerY = p.brow[0].outerY = 0.08f;
      break;
    case kBrowRaiseR:
      p.brow[1].innerY = p.brow[1].outerY = 0.08f;
      break;
    case kEyesLookUp:
      eyes([](EyePose& e) { e.look.y = 0.03f; });
      break;
    case kEyesLookDown:
      eyes([](EyePose& e) { e.look.y = -0.03f; });
      break;
    case kTongueOut:
      p.mouth.tongueOut = 1;
      break;
    case kBrowsKnit:
      brows([](BrowPose& b) { b.knit = 1; });
      break;
    case kUpperLipRaise:
      p.mouth.upper = 1;
      break;
    default:
      break;
  }
  return p;
}

// Every hidden mark shown and every opening open: triangle winding is decided on this pose,
// where nothing is collapsed.
FacePose ProbePose() {
  FacePose p;
  p.mouth.open = 1;
  p.blush = p.gloom = p.tears = p.sweat = 1;
  p.mouth.tongueOut = 0.5f;
  for (auto& e : p.eye) e.iris = 0.6f, e.scale = 1.2f;
  return p;
}

// Layers: distance above the head surface, in head radii.
constexpr float kBlushLayer = 0.006f;
constexpr float kGloomLayer = 0.008f;
constexpr float kMouthLayer = 0.008f;
constexpr float kWhiteLayer = 0.01f;
constexpr float kTeethLayer = 0.011f;
constexpr float kBrowLayer = 0.012f;
constexpr float kTongueLayer = 0.013f;
constexpr float kIrisLayer = 0.013f;
constexpr float kTearLayer = 0.016f;
constexpr float kHighlightLayer = 0.017f;
constexpr float kLashLayer = 0.019f;
constexpr float kSweatLayer = 0.09f;  // floats in front of the hair, like a drawn mark

// One evaluation of the face: 2D points on the front with their layer and colour. The same
// calls in the same order for every pose give the same vertices.
struct Sketch {
  std::vector<Vec2> xy;
  std::vector<float> layer;
  std::vector<Color> color;
  std::vector<uint32_t> tris;

  uint32_t V(Vec2 p, float l, Color c) {
    xy.push_back(p);
    layer.push_back(l);
    color.push_back(c);
    return uint32_t(xy.size() - 1);
  }
  void Tri(uint32_t a, uint32_t b, uint32_t c) { tris.insert(tris.end(), {a, b, c}); }
  // A strip of columns, each a (top, bottom) pair.
  void Strip(int columns, float l,
             const std::function<void(int, Vec2&, Vec2&, Color&, Color&)>& f) {
    uint32_t prevT = 0, prevB = 0;
    for (int i = 0; i <= columns; ++i) {
      Vec2 t, b;
      Color ct, cb;
      f(i, t, b, ct, cb);
      const uint32_t vt = V(t, l, ct), vb = V(b, l, cb);
      if (i > 0) {
        Tri(prevB, vb, vt);
        Tri(prevB, vt, prevT);
      }
      prevT = vt, prevB = vb;
    }
  }
  void Disc(Vec2 c, Vec2 r, float l, Color col, int segments = 14) {
    const uint32_t centre = V(c, l, col);
    uint32_t first = 0, prev = 0;
    for (int i = 0; i < segments; ++i) {
      const float a = 2 * kPi * float(i) / float(segments);
      const uint32_t v = V(c + Vec2(std::cos(a) * r.x, std::sin(a) * r.y), l, col);
      if (i == 0)
        first = v;
      else
        Tri(centre, prev, v);
      prev = v;
    }
    Tri(centre, prev, first);
  }
  void Quad(Vec2 a, Vec2 b, Vec2 c, Vec2 d, float l, Color col) {
    const uint32_t ia = V(a, l, col), ib = V(b, l, col), ic = V(c, l, col), id = V(d, l, col);
    Tri(ia, ib, ic);
    Tri(ia, ic, id);
  }
};

float Ellipse(float xn) {
  return std::sqrt(std::max(0.0f, 1 - xn * xn));
}

void DrawEye(Sketch& s, const FaceStyle& st, const EyePose& e, int side) {
  const float sx = side == 0 ? -1.0f : 1.0f;  // the outer corner's direction
  const Vec2 centre{sx * st.eyeSpacing + e.look.x, st.eyeHeight + e.look.y + 0.035f * e.squint};
  const float w = st.eyeWidth, h = st.eyeTall;
  const float thin = 0.013f;
  constexpr int kColumns = 16;
  const Color white{0.99f, 0.99f, 1, 1};

  // Lid contours of a lens of relative size k about the eye centre.
  auto contour = [&](float xn, float k, bool top) {
    const float el = Ellipse(xn);
    const float outer = xn * sx;  // +1 at the outer corner
    float y = centre.y + e.curve * 0.075f * el * e.scale;
    const float open = std::max(e.open, 0.0f) * e.scale * k;
    if (top) {
      y += h * open * (1 - 0.45f * e.squint) * el + thin;
      y -= e.droop * 0.07f * (0.5f + 0.5f * outer) * el;
    } else {
      y -= h * open * (1 - 0.6f * e.squint) * el + thin;
    }
    return Vec2(centre.x + w * e.scale * k * xn, y);
  };
  // The white, then the iris over it, lighter at the bottom.
  s.Strip(kColumns, kWhiteLayer, [&](int i, Vec2& t, Vec2& b, Color& ct, Color& cb) {
    const float xn = -1 + 2 * float(i) / kColumns;
    t = contour(xn, 1, true), b = contour(xn, 1, false);
    ct = cb = white;
  });
  s.Strip(kColumns, kIrisLayer, [&](int i, Vec2& t, Vec2& b, Color& ct, Color& cb) {
    const float xn = -1 + 2 * float(i) / kColumns;
    t = contour(xn, e.iris, true), b = contour(xn, e.iris, false);
    ct = st.iris, cb = st.irisLow;
  });
  // Highlights: one large up and towards -x, one small opposite, shrinking as the lids close.
  const float hl = std::max(0.0f, e.highlight * e.open * (1 - 0.4f * e.squint)) * e.iris * e.scale;
  const Vec2 big = centre + Vec2(-0.34f * w, 0.42f * h) * e.iris * e.scale * std::max(e.open, 0.f);
  const Vec2 small =
      centre + Vec2(0.36f * w, -0.45f * h) * e.iris * e.scale * std::max(e.open, 0.f);
  s.Disc(big, Vec2(0.36f * w, 0.36f * w) * hl, kHighlightLayer, white);
  s.Disc(small, Vec2(0.17f * w, 0.17f * w) * hl, kHighlightLayer, white, 10);
  // The upper lid line along the top of the white, with a flick at the outer corner.
  s.Strip(kColumns, kLashLayer, [&](int i, Vec2& t, Vec2& b, Color& ct, Color& cb) {
    // Longer past the outer corner than past the inner one.
    const float u = float(i) / kColumns;
    const float xn = sx > 0 ? -1.03f + 2.13f * u : -1.1f + 2.13f * u;
    const float outer = xn * sx;
    const float xc = std::clamp(xn, -1.0f, 1.0f);
    Vec2 p = contour(xc, 1, true);
    p.x += (xn - xc) * w * e.scale;
    const float flick = st.lashFlick * std::max(0.0f, outer - 0.7f);
    p.y += flick * 0.09f;
    p.x += sx * flick * 0.05f;
    const float thick = st.lash * (0.45f + 0.55f * Ellipse(xc * 0.9f)) + flick * 0.012f;
    t = p + Vec2(0, thick * 0.75f);
    b = p - Vec2(0, thick * 0.25f);
    ct = cb = st.iris;
  });
}

void DrawBrow(Sketch& s, const FaceStyle& st, const BrowPose& bp, int side) {
  const float sx = side == 0 ? -1.0f : 1.0f;
  const Vec2 inner{sx * (0.2f - 0.06f * bp.knit), st.browY + bp.innerY - 0.025f * bp.knit};
  const Vec2 outer{sx * 0.5f, st.browY - 0.03f + bp.outerY};
  // Run towards +x: the left brow goes outer to inner, the right inner to outer.
  const Vec2 a = side == 0 ? outer : inner, b = side == 0 ? inner : outer;
  constexpr int kColumns = 10;
  s.Strip(kColumns, kBrowLayer, [&](int i, Vec2& t, Vec2& bot, Color& ct, Color& cb) {
    const float u = float(i) / kColumns;
    const float fromInner = side == 0 ? 1 - u : u;
    Vec2 p = a + (b - a) * u;
    p.y += (0.035f + bp.arch) * std::sin(kPi * u);
    // Thick at the inner end, tapering and rounded at both ends.
    const float end = std::sqrt(std::max(0.0f, std::sin(kPi * std::clamp(u, 0.02f, 0.98f))));
    const float thick = st.browThick * (1.1f - 0.45f * fromInner) * (0.35f + 0.65f * end);
    t = p + Vec2(0, thick * 0.5f);
    bot = p - Vec2(0, thick * 0.5f);
    ct = cb = st.brow;
  });
}

void DrawMouth(Sketch& s, const FaceStyle& st, const MouthPose& m) {
  const float halfW =
      st.mouthWidth * (1 + 0.4f * m.wide + 0.35f * m.stretch - 0.45f * m.pucker - 0.5f * m.small);
  const float thin = 0.015f;
  const Color inside{0.45f, 0.1f, 0.13f, 1};
  constexpr int kColumns = 16;
  auto centreLine = [&](float xn) {
    float lift = m.lift + (xn < 0 ? m.liftL : m.liftR) - 0.06f * m.stretch;
    return st.mouthY + lift * xn * xn;
  };
  auto upper = [&](float xn) {
    const float el = Ellipse(xn);
    return centreLine(xn) + thin + (0.05f * m.upper + 0.03f * m.pucker + 0.01f * m.stretch) * el;
  };
  auto lower = [&](float xn) {
    const float el = Ellipse(xn);
    const float drop =
        0.13f * m.open * std::pow(el, 0.7f) + 0.05f * m.pucker * el + 0.03f * m.stretch * el;
    return centreLine(xn) - thin - drop;
  };
  auto x = [&](float xn) { return m.shift + halfW * xn; };
  s.Strip(kColumns, kMouthLayer, [&](int i, Vec2& t, Vec2& b, Color& ct, Color& cb) {
    const float xn = -1 + 2 * float(i) / kColumns;
    t = {x(xn), upper(xn)}, b = {x(xn), lower(xn)};
    ct = cb = inside;
  });
  // Upper teeth, shown as the jaw opens.
  s.Strip(kColumns, kTeethLayer, [&](int i, Vec2& t, Vec2& b, Color& ct, Color& cb) {
    const float xn = -0.8f + 1.6f * float(i) / kColumns;
    const float el = Ellipse(xn / 0.8f);
    t = {x(xn), upper(xn) - 0.004f};
    b = {x(xn), upper(xn) - 0.004f - (0.028f * m.open + 0.012f * m.stretch) * std::sqrt(el)};
    ct = cb = Color{1, 1, 1, 1};
  });
  // The tongue: inside the open mouth, or hanging out below it.
  const float open = m.open + 0.3f * m.pucker;
  const Vec2 c{m.shift + 0.1f * halfW * m.tongueOut, lower(0) + 0.035f * open - 0.1f * m.tongueOut};
  const Vec2 r{0.055f * open + 0.065f * m.tongueOut, 0.03f * open + 0.075f * m.tongueOut};
  s.Disc(c, r, kTongueLayer, {0.96f, 0.45f, 0.5f, 1}, 16);
}

FacePose Neutral() {
  return FacePose{};
}

void DrawFace(Sketch& s, const FaceStyle& st, const FacePose& p) {
  for (int side = 0; side < 2; ++side) {
    const float sx = side == 0 ? -1.0f : 1.0f;
    // Blush under the eyes, with three small strokes.
    s.Disc({sx * 0.5f, st.eyeHeight - 0.24f}, Vec2(0.12f, 0.065f) * p.blush, kBlushLayer,
           {1, 0.58f, 0.62f, 1}, 16);
    DrawEye(s, st, p.eye[size_t(side)], side);
    DrawBrow(s, st, p.brow[size_t(side)], side);
    // A tear stream from the outer lower lid down the cheek.
    const Color tear{0.55f, 0.82f, 1, 1};
    const float len = 0.28f * p.tears;
    const float top = st.eyeHeight - 0.12f;
    const float tx = sx * (st.eyeSpacing + 0.05f);
    s.Quad({tx - 0.028f * p.tears, top - len}, {tx + 0.028f * p.tears, top - len},
           {tx + 0.02f * p.tears, top}, {tx - 0.02f * p.tears, top}, kTearLayer, tear);
    s.Disc({tx, top - len}, Vec2(0.035f, 0.04f) * p.tears, kTearLayer, tear, 12);
  }
  DrawMouth(s, st, p.mouth);
  // Gloom: four lines coming down the forehead from under the fringe.
  const Color gloom{0.42f, 0.42f, 0.86f, 1};
  for (int i = 0; i < 4; ++i) {
    const float x = -0.165f + 0.11f * float(i);
    const float top = 0.62f, bottom = top - 0.2f * p.gloom;
    const float hw = 0.018f;
    s.Quad({x - hw * 0.6f, bottom}, {x + hw * 0.6f, bottom}, {x + hw, top}, {x - hw, top},
           kGloomLayer, gloom);
  }
  // A sweat drop at the left temple: a round bottom and a pointed top, with a glint.
  const Color sweat{0.6f, 0.86f, 1, 1};
  const Vec2 sc{-0.58f, 0.36f};
  const float k = p.sweat;
  s.Disc(sc, Vec2(0.06f, 0.065f) * k, kSweatLayer, sweat, 14);
  {
    const uint32_t a = s.V(sc + Vec2(-0.055f, 0.02f) * k, kSweatLayer, sweat);
    const uint32_t b = s.V(sc + Vec2(0.055f, 0.02f) * k, kSweatLayer, sweat);
    const uint32_t c = s.V(sc + Vec2(0, 0.14f) * k, kSweatLayer, sweat);
    s.Tri(a, b, c);
  }
  s.Disc(sc + Vec2(-0.018f, 0.012f) * k, Vec2(0.016f, 0.022f) * k, kSweatLayer + 0.002f,
         {1, 1, 1, 1}, 8);
}

// Lays a sketch on the front of the unit sphere and scales it to the head mesh's radius.
std::vector<Vec3> Lay(const Sketch& s) {
  std::vector<Vec3> out(s.xy.size());
  for (size_t i = 0; i < s.xy.size(); ++i) {
    const Vec2 q = s.xy[i];
    const float z = std::sqrt(std::max(0.02f, 1 - q.x * q.x - q.y * q.y));
    out[i] = glm::normalize(Vec3(q.x, q.y, z)) * (1 + s.layer[i]) * 0.5f;
  }
  return out;
}

}  // namespace

bd::MeshPtr BuildFaceMesh(const FaceStyle& style, const std::string& name) {
  Sketch neutral;
  DrawFace(neutral, style, Neutral());
  const std::vector<Vec3> base = Lay(neutral);

  Sketch probe;
  DrawFace(probe, style, ProbePose());
  const std::vector<Vec3> shown = Lay(probe);
  // Wind every triangle clockwise seen from outside (the engine's front), judged where shown.
  std::vector<uint32_t> tris = neutral.tris;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    const Vec3 a = shown[tris[t]], b = shown[tris[t + 1]], c = shown[tris[t + 2]];
    if (glm::dot(glm::cross(b - a, c - a), a + b + c) < 0) std::swap(tris[t + 1], tris[t + 2]);
  }

  auto mesh = std::make_shared<bd::MeshData>();
  mesh->name = name;
  std::vector<Vec3> normals(base.size());
  for (size_t i = 0; i < base.size(); ++i) normals[i] = glm::normalize(base[i]);
  std::vector<Vec2> uvs(base.size());
  for (size_t i = 0; i < base.size(); ++i) uvs[i] = neutral.xy[i] * 0.5f + Vec2(0.5f);
  mesh->SetPositions(base);
  mesh->SetNormals(normals);
  mesh->SetUVs(uvs);
  mesh->SetColors(neutral.color);
  mesh->SetIndices(tris);
  for (int shape = 0; shape < face::kShapeCount; ++shape) {
    Sketch s;
    DrawFace(s, style, ShapePose(shape));
    const std::vector<Vec3> moved = Lay(s);
    bd::BlendShape bs;
    bs.name = face::ShapeName(shape);
    bs.positionDeltas.resize(base.size());
    for (size_t i = 0; i < base.size(); ++i) bs.positionDeltas[i] = moved[i] - base[i];
    mesh->AddBlendShape(std::move(bs));
  }
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace game
