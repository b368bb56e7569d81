// engine/render: the OpenGL ES 3.0 renderer. It owns the GPU context (a window through SDL2, or
// headless EGL with no display at all), CPU meshes with blend shapes and procedural primitives,
// materials and their shaders (toon, outlined toon, unlit, transparent, sky, water, skin),
// cameras and their pure screen/world conversions, the directional light, blob shadows, CPU
// particle systems, line strips, a batched 2D layer for the UI with sprites and FreeType text,
// a per-frame draw list rendered in a fixed order, and the scene components and engine module
// that fill that list from the active scene.
// Depends on engine/math, engine/scene, GLM, SDL2, EGL, GLES 3 and FreeType. Not for: input, or
// UI layout (the UI builds on the 2D layer).
//
// Sections: images and textures · meshes · primitives · materials · cameras · lights ·
// particles · lines · fonts and text · the 2D layer · GPU contexts · the renderer · named render
// assets · scene components (MeshRenderer, Camera, Light, ParticleSystem, LineRenderer) · the
// render module that draws the active scene each frame.
//
// Conventions: left-handed space (x right, y up, z forward); a camera at p with rotation q looks
// along q * (0, 0, 1). Triangles wind clockwise seen from their front. Screen points are pixels
// with the origin at the bottom left; viewport points run 0 … 1. Colours are RGBA 0 … 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/math/math.h"
#include "engine/scene/scene.h"

struct SDL_Window;

namespace bd {

// ---------------------------------------------------------------------------------------------
// Images and textures

// An 8-bit RGBA image, rows stored top row first (the order PNG files use).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4

  Image() = default;
  Image(int w, int h, Color fill = {0, 0, 0, 0});
  bool empty() const { return width <= 0 || height <= 0; }
  // Pixel access with the origin at the top left (image rows).
  Color At(int x, int y) const;
  void Set(int x, int y, Color c);
  // The same with the origin at the bottom left, like screen points.
  Color AtScreen(int x, int y) const { return At(x, height - 1 - y); }
  bool SavePng(const std::string& path) const;  // false (and a logged line) when unwritable
  static std::optional<Image> LoadPng(const std::string& path);
};

// A GPU texture made from an image; uploaded on first use and again after `MarkDirty()`.
class Texture {
 public:
  explicit Texture(Image image, bool smooth = true, bool mipmaps = false);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const Image& image() const { return image_; }
  Image& mutableImage() {
    dirty_ = true;
    return image_;
  }
  void MarkDirty() { dirty_ = true; }
  int width() const { return image_.width; }
  int height() const { return image_.height; }
  bool smooth() const { return smooth_; }
  bool singleChannel = false;  // the red channel holds coverage or a distance field (text)

  // Internal: binds the GPU copy, uploading it when needed. Needs a current context.
  unsigned GlHandle();

 private:
  Image image_;
  bool smooth_;
  bool mipmaps_;
  bool dirty_ = true;
  unsigned gl_ = 0;
  uint64_t contextEpoch_ = 0;
};
using TexturePtr = std::shared_ptr<Texture>;

// A sub-rectangle of a texture, in texture coordinates with v = 0 at the image's bottom row.
struct Sprite {
  TexturePtr texture;
  Vec4 uv{0, 0, 1, 1};  // u0, v0, u1, v1
  Vec2 size{0, 0};      // in pixels of the source image
  std::string name;     // the atlas name, when it has one
  explicit operator bool() const { return texture != nullptr; }
};

// Packs images into one texture (shelf packing); sprites stay valid as more are added until
// the atlas is full, then Add returns an empty sprite.
class TextureAtlas {
 public:
  explicit TextureAtlas(int size = 1024, int padding = 2);
  Sprite Add(const std::string& name, const Image& image);
  Sprite Find(const std::string& name) const;
  const TexturePtr& texture() const { return texture_; }

 private:
  TexturePtr texture_;
  int padding_;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  std::map<std::string, Sprite> sprites_;
};

// Procedural sprite images, anti-aliased, white on transparent (tinted by the quad colour).
namespace sprites {
Image RoundedRect(int width, int height, float radius);
Image Circle(int diameter);
Image Ring(int diameter, float thickness);
Image SoftDisc(int diameter);  // radial falloff: particles, glows, blob shadows
}  // namespace sprites

// ---------------------------------------------------------------------------------------------
// Meshes

struct Bounds {
  Vec3 min{0};
  Vec3 max{0};
  Vec3 center() const { return (min + max) * 0.5f; }
  Vec3 extents() const { return (max - min) * 0.5f; }
};

// A range of the index list drawn with its own material (material i draws sub-mesh i).
struct SubMesh {
  uint32_t start = 0;  // first index
  uint32_t count = 0;  // number of indices
};

// Per-vertex deltas added at `weight / 100` (weights run 0 … 100).
struct BlendShape {
  std::string name;
  std::vector<Vec3> positionDeltas;
  std::vector<Vec3> normalDeltas;  // empty: normals are left alone
  float weight = 0;
};

// A triangle mesh on the CPU. The GPU copy is made lazily when the mesh is drawn and remade
// whenever the mesh changed (its version moved on). Edit through the setters, or edit the
// vectors from `Edit…()` and call `MarkDirty()`.
class MeshData {
 public:
  std::string name;

  MeshData();
  // A copy is a mesh of its own: its own id, and none of the original's coarser copies.
  MeshData(const MeshData& o);
  MeshData& operator=(const MeshData&) = delete;
  const std::vector<Vec3>& positions() const { return positions_; }  // blend shapes applied
  const std::vector<Vec3>& normals() const { return normals_; }      // blend shapes applied
  const std::vector<Vec2>& uvs() const { return uvs_; }
  const std::vector<Color>& colors() const { return colors_; }  // empty: white
  const std::vector<uint32_t>& indices() const { return indices_; }
  size_t vertexCount() const { return positions_.size(); }
  size_t triangleCount() const { return indices_.size() / 3; }

  // Setting positions or normals sets the base shape that blend shapes are added to.
  void SetPositions(std::vector<Vec3> p);
  void SetNormals(std::vector<Vec3> n);
  void SetUVs(std::vector<Vec2> uv);
  void SetColors(std::vector<Color> c);
  void SetIndices(std::vector<uint32_t> i);
  void SetColor(Color c);  // every vertex
  // Empty (the default) means one sub-mesh spanning every index.
  void SetSubMeshes(std::vector<SubMesh> s);
  int subMeshCount() const { return subMeshes_.empty() ? 1 : int(subMeshes_.size()); }
  SubMesh subMesh(int i) const;
  // Direct access to the base arrays; call MarkDirty() when done.
  std::vector<Vec3>& EditPositions() { return basePositions_; }
  std::vector<Vec3>& EditNormals() { return baseNormals_; }
  void MarkDirty();

  // Flat-or-smooth normals from the triangles: vertices shared between triangles are smoothed.
  void RecalculateNormals();
  // After the base positions of `moved` were edited through EditPositions() on a mesh whose
  // normals came from RecalculateNormals(): the same result as MarkDirty() after
  // RecalculateNormals(), but only the triangles around the moved vertices are visited and the
  // bounds are widened rather than rebuilt (rebuilt only when a vertex left an edge of them).
  // A mesh with blend shapes takes the whole-mesh path.
  void PositionsMoved(const std::vector<uint32_t>& moved);
  void RecalculateBounds();
  const Bounds& bounds() const { return bounds_; }

  // Blend shapes. Index -1 means "no such shape".
  int AddBlendShape(BlendShape shape);  // deltas must match the vertex count
  int blendShapeCount() const { return int(blendShapes_.size()); }
  int BlendShapeIndex(std::string_view shapeName) const;
  const BlendShape& blendShape(int i) const { return blendShapes_[size_t(i)]; }
  float BlendShapeWeight(int i) const;
  void SetBlendShapeWeight(int i, float weight);  // re-applies on the CPU when it changed
  // Several weights at once (an animated face), re-applied once if any changed.
  void SetBlendShapeWeights(const int* shapes, const float* weights, size_t count);

  // Appends another mesh transformed by `m` (used to build composite props).
  void Append(const MeshData& other, const Mat4& m = Mat4(1.0f));

  uint64_t id() const { return id_; }
  uint64_t version() const { return version_; }

  // How far, in mesh units, the flat facets stray from the curved shape they stand for (0 for
  // shapes without curves); the renderer picks coarser copies by what this is on screen.
  float silhouetteError = 0;
  // Coarser copies of this mesh for far views, finest first; they stand for the mesh until it is
  // edited.
  void SetLods(std::vector<std::shared_ptr<MeshData>> coarser);
  // The coarsest copy whose silhouette error stays within `maxError` mesh units, or null.
  const std::shared_ptr<MeshData>* Lod(float maxError) const;
  bool hasLods() const { return !lods_.empty() && lodVersion_ == version_; }
  // Coarser copies for any smooth mesh (one normal wherever vertices meet, no blend shapes,
  // one sub-mesh): vertices merged on ever coarser grids. Leaves other meshes alone.
  void BuildClusteredLods();

 private:
  void ApplyBlendShapes();

  std::vector<Vec3> basePositions_, baseNormals_;
  std::vector<Vec3> positions_, normals_;
  std::vector<Vec2> uvs_;
  std::vector<Color> colors_;
  std::vector<uint32_t> indices_;
  std::vector<BlendShape> blendShapes_;
  std::vector<SubMesh> subMeshes_;
  Bounds bounds_;
  uint64_t id_;
  uint64_t version_ = 1;
  std::vector<std::shared_ptr<MeshData>> lods_;
  uint64_t lodVersion_ = 0;
  // Triangles around each vertex for PositionsMoved: vertex v's corners are
  // cornerTris_[cornerStart_[v] .. cornerStart_[v + 1]), in index order. Rebuilt after the
  // indices change.
  std::vector<uint32_t> cornerStart_, cornerTris_;
  bool cornersStale_ = true;
  std::vector<uint32_t> touchStamp_;
  uint32_t touchRound_ = 0;
};
using MeshPtr = std::shared_ptr<MeshData>;

// ---------------------------------------------------------------------------------------------
// Primitives: procedural, centred on the origin unless said otherwise, with normals and uvs.

namespace primitives {
MeshPtr Box(Vec3 size = {1, 1, 1});
MeshPtr RoundedBox(Vec3 size = {1, 1, 1}, float radius = 0.15f, int segments = 4);
MeshPtr Sphere(float radius = 0.5f, int longitude = 24, int latitude = 12);
// Along y; `height` is the full height including both caps.
MeshPtr Capsule(float radius = 0.5f, float height = 2.0f, int segments = 20, int capRings = 6);
MeshPtr Cylinder(float radius = 0.5f, float height = 1.0f, int segments = 24, bool caps = true);
MeshPtr Cone(float radius = 0.5f, float height = 1.0f, int segments = 24);  // base at -h/2
MeshPtr Torus(float radius = 0.5f, float tubeRadius = 0.15f, int segments = 32, int sides = 12);
// On the xz-plane facing +y, subdivided (the water surface needs the vertices to swell).
MeshPtr Plane(float width = 10, float depth = 10, int xSegments = 1, int zSegments = 1);
// On the xy-plane facing -z, i.e. towards a camera that looks along +z.
MeshPtr Quad(float width = 1, float height = 1);

// Tubes for water slides. They start at the origin and run along +z. A half-pipe is open at the
// top (local +y) with a wall of `thickness`; a full tube is closed all round.
struct TubeDesc {
  float radius = 1.0f;      // inner radius
  float thickness = 0.12f;  // wall
  bool halfPipe = true;
  int sides = 20;  // around the full circle (a half-pipe uses half)
};
MeshPtr TubeSegment(const TubeDesc& tube, float length = 4.0f, int lengthSegments = 4);
// Bends by `angleDegrees` around a circle of radius `bendRadius` (to the tube's centre line).
// Yaw turns towards +x; pitch turns towards -y (downhill); the opening turns with the tube.
enum class BendAxis { Yaw, Pitch };
MeshPtr TubeBend(const TubeDesc& tube, float bendRadius = 4.0f, float angleDegrees = 90.0f,
                 BendAxis axis = BendAxis::Yaw, int bendSegments = 16);

// By name with a parameter table, as templates name them: "Box" (size x y z), "RoundedBox"
// (x y z radius), "Sphere" (radius), "Capsule" (radius height), "Cylinder" (radius height),
// "Cone" (radius height), "Torus" (radius tube), "Plane" (width depth segments), "Quad"
// (width height), "Tube" (radius length thickness halfPipe), "TubeBend" (radius bendRadius angle
// pitch thickness halfPipe). Missing parameters take the defaults above; an unknown name
// returns null.
MeshPtr ByName(std::string_view name, const std::map<std::string, float>& params = {});
// The same shape with its segment counts scaled by `detail` (0 … 1), for far-away copies; a
// shape without segments comes back as it is.
MeshPtr ByName(std::string_view name, const std::map<std::string, float>& params, float detail);
}  // namespace primitives

// ---------------------------------------------------------------------------------------------
// Materials

enum class ShaderKind {
  ToonLit,      // _Color, _ShadowColor, _RimColor, _RimPower, _Bands (2 or 3), _MainTex
  ToonOutline,  // ToonLit drawn with an outline: _OutlineColor, _Outline (width in pixels)
  Unlit,        // _Color, _MainTex
  Transparent,  // _Color (alpha blends), _MainTex; drawn back to front
  Sky,          // _TopColor, _HorizonColor, _BottomColor; drawn behind everything
  Water,        // _Color, _DeepColor, _HighlightColor, _SwellHeight, _SwellSpeed, _SwellScale,
                // _LightBands (0 … 1, drifting bands of light; 0 by default)
  // ToonLit whose colour tans toward "TargetColor" (or _TanColor): by _TanAmount everywhere,
  // by "A_Smoness" on the front (mesh-local +z side) and "B_Smoness" on the back, all 0 … 1.
  Skin,
};
std::string_view ShaderKindName(ShaderKind k);
std::optional<ShaderKind> ShaderKindFromName(std::string_view name);

// A shader kind with named colour, float and texture properties. Copies are independent, so a
// renderer that changes its material works on its own copy (see MeshRenderer).
class Material {
 public:
  explicit Material(ShaderKind shader = ShaderKind::ToonLit, std::string name = {});
  ShaderKind shader = ShaderKind::ToonLit;
  std::string name;

  void SetColor(const std::string& key, Color c) { colors_[key] = c; }
  void SetFloat(const std::string& key, float v) { floats_[key] = v; }
  void SetTexture(const std::string& key, TexturePtr t) { textures_[key] = std::move(t); }
  bool HasColor(const std::string& key) const { return colors_.count(key) != 0; }
  bool HasFloat(const std::string& key) const { return floats_.count(key) != 0; }
  Color GetColor(const std::string& key, Color fallback = {1, 1, 1, 1}) const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  TexturePtr GetTexture(const std::string& key) const;
  // The main colour: "_Color", else "_MainColor", else white.
  Color mainColor() const;
  void SetMainColor(Color c) { SetColor("_Color", c); }
  const std::map<std::string, Color>& colors() const { return colors_; }
  const std::map<std::string, float>& floats() const { return floats_; }
  const std::map<std::string, TexturePtr>& textures() const { return textures_; }

  bool transparent() const { return shader == ShaderKind::Transparent; }

 private:
  std::map<std::string, Color> colors_;
  std::map<std::string, float> floats_;
  std::map<std::string, TexturePtr> textures_;
};
using MaterialPtr = std::shared_ptr<Material>;

// Ready-made looks in the game's palette.
namespace materials {
MaterialPtr Toon(Color c, bool outline = false);
MaterialPtr Unlit(Color c);
MaterialPtr Transparent(Color c);
MaterialPtr Sky();
MaterialPtr Water();
MaterialPtr Skin(Color c);
}  // namespace materials

// ---------------------------------------------------------------------------------------------
// Cameras: placement and projection, and conversions that need no GPU.

struct Ray {
  Vec3 origin{0};
  Vec3 direction{0, 0, 1};  // unit length
  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class ClearMode { Sky, SolidColor, DepthOnly, Nothing };

struct CameraDesc {
  Vec3 position{0};
  Quat rotation{1, 0, 0, 0};
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClip = 0.3f;
  float farClip = 1000.0f;
  Vec4 viewportRect{0, 0, 1, 1};  // x, y, width, height in viewport units
  ClearMode clear = ClearMode::Sky;
  Color backgroundColor{0.55f, 0.8f, 0.95f, 1};
  uint32_t cullingMask = 0xffffffffu;  // layers drawn
  float depth = 0;                     // base cameras draw in rising depth

  Vec3 forward() const { return rotation * Vec3(0, 0, 1); }
  // The pixel rectangle of the viewport on a screen: x, y, width, height.
  Vec4 PixelRect(Vec2 screen) const;
  float Aspect(Vec2 screen) const;
  Mat4 View() const;                    // world → camera (left-handed, +z forward)
  Mat4 Projection(float aspect) const;  // camera → clip, depth -1 … 1
  Mat4 ViewProjection(Vec2 screen) const { return Projection(Aspect(screen)) * View(); }

  // z of the result is the distance in front of the camera along its forward axis.
  Vec3 WorldToScreenPoint(Vec3 world, Vec2 screen) const;
  Vec3 WorldToViewportPoint(Vec3 world, Vec2 screen) const;
  // z of the input is the distance in front of the camera.
  Vec3 ScreenToWorldPoint(Vec3 screenPoint, Vec2 screen) const;
  Vec3 ViewportToWorldPoint(Vec3 viewportPoint, Vec2 screen) const;
  Ray ScreenPointToRay(Vec2 screenPoint, Vec2 screen) const;  // origin on the near plane
  Ray ViewportPointToRay(Vec2 viewportPoint, Vec2 screen) const;
  Vec3 ScreenToViewportPoint(Vec3 p, Vec2 screen) const;
  Vec3 ViewportToScreenPoint(Vec3 p, Vec2 screen) const;
};

// ---------------------------------------------------------------------------------------------
// Lights

struct DirectionalLight {
  Vec3 direction = glm::normalize(Vec3(-0.35f, -0.8f, 0.45f));  // the way the light travels
  Color color{1.0f, 0.97f, 0.9f, 1};
  float intensity = 1.0f;
};

struct Environment {
  DirectionalLight sun;
  Color ambient{0.55f, 0.6f, 0.7f, 1};
  float groundY = 0;  // the plane blob shadows fall on
  float time = 0;     // seconds, drives the water swell
  MaterialPtr sky;    // drawn by cameras that clear to the sky; null: the default gradient
};

// A dark soft disc on the ground plane under a point.
struct BlobShadow {
  Vec3 position{0};  // the caster; the disc lies on Environment::groundY below it
  float radius = 0.5f;
  float opacity = 0.35f;
  uint32_t layer = 0;
};

// ---------------------------------------------------------------------------------------------
// Particles

// Piecewise-linear curves over a particle's life (t = 0 … 1).
struct FloatCurve {
  std::vector<std::pair<float, float>> keys{{0, 1}, {1, 1}};
  float Evaluate(float t) const;
};
struct ColorGradient {
  std::vector<std::pair<float, Color>> keys{{0, {1, 1, 1, 1}}, {1, {1, 1, 1, 1}}};
  Color Evaluate(float t) const;
};

enum class EmitShape { Cone, Sphere };

struct ParticleBurst {
  float time = 0;  // seconds after Play
  int count = 10;
};

// A value picked uniformly between min and max for each particle.
struct FloatRange {
  float min = 0, max = 0;
  FloatRange() = default;
  FloatRange(float v) : min(v), max(v) {}  // NOLINT: a plain number means a constant
  FloatRange(float lo, float hi) : min(lo), max(hi) {}
};

struct ParticleSettings {
  float duration = 1.0f;
  bool loop = true;
  float emissionRate = 10;  // per second
  std::vector<ParticleBurst> bursts;
  int maxParticles = 500;
  FloatRange startSpeed{5};
  FloatRange lifetime{1};
  FloatRange startSize{0.2f};
  FloatRange startRotation{0};                   // degrees
  FloatRange angularVelocity{0};                 // degrees per second
  std::vector<Color> startColors{{1, 1, 1, 1}};  // one picked at random per particle
  FloatCurve sizeOverLife;
  ColorGradient colorOverLife;  // multiplies the start colour
  Vec3 gravity{0, 0, 0};
  float drag = 0;  // fraction of velocity lost per second
  EmitShape shape = EmitShape::Cone;
  float coneAngle = 25;  // degrees from the emitter's +y axis
  float radius = 0.1f;   // of the emitting disc or sphere
  bool worldSpace = true;
  bool additive = false;
  bool squares = false;  // confetti: flat squares instead of soft discs
  Sprite sprite;         // drawn instead of the disc or square (emoji, sparkles)
  bool playOnAwake = true;
  uint64_t seed = 1;
};

struct Particle {
  Vec3 position;
  Vec3 velocity;
  float age;
  float lifetime;
  float size;
  float rotation;
  float angularVelocity;
  Color color;
};

// A CPU particle simulation. The owner moves the emitter and calls Update once a frame (the
// ParticleSystem component does both for scene objects).
class ParticleSimulation {
 public:
  explicit ParticleSimulation(ParticleSettings settings = {});
  ParticleSettings settings;
  Vec3 position{0};
  Quat rotation{1, 0, 0, 0};
  uint32_t layer = 0;

  void Play();
  void Stop(bool clear = false);  // stops emitting; live particles finish unless cleared
  void Clear();
  void Emit(int count);
  void Update(float dt);
  bool isPlaying() const { return playing_; }
  bool isAlive() const { return playing_ || !particles_.empty(); }
  size_t particleCount() const { return particles_.size(); }
  const std::vector<Particle>& particles() const { return particles_; }
  float time() const { return time_; }
  // Particle position in the world (local-space systems follow the emitter).
  Vec3 WorldPosition(const Particle& p) const;
  Color CurrentColor(const Particle& p) const;
  float CurrentSize(const Particle& p) const;

 private:
  void EmitOne();
  float Rand01();
  float Rand(float lo, float hi) { return lo + (hi - lo) * Rand01(); }
  std::vector<Particle> particles_;
  uint64_t rng_ = 1;
  bool playing_ = false;
  float time_ = 0;
  float cycleStart_ = 0;
  float emitAccumulator_ = 0;
  size_t nextBurst_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Lines

// A polyline drawn as a strip that faces the camera.
struct LineItem {
  std::vector<Vec3> points;
  float width = 0.05f;  // world units
  Color color{1, 1, 1, 1};
  Color endColor{1, 1, 1, 1};  // blended along the line; set equal to color for a plain line
  bool loop = false;
  uint32_t layer = 0;
};

// ---------------------------------------------------------------------------------------------
// Fonts and text

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// A FreeType face whose glyphs are rasterised on demand into a signed-distance atlas at the
// font's pixel size; text at any size is drawn from it with crisp edges, outlines and shadows.
class Font {
 public:
  static std::shared_ptr<Font> Load(const std::string& path, int pixelSize = 48);
  // DejaVu Sans Bold / DejaVu Sans from the system fonts, loaded once.
  static std::shared_ptr<Font> DefaultBold();
  static std::shared_ptr<Font> DefaultRegular();
  ~Font();

  struct Glyph {
    Vec2 offset;    // bottom-left of the quad from the pen, at the font's pixel size
    Vec2 size;      // quad size, at the font's pixel size
    Vec4 uv;        // in the atlas
    float advance;  // at the font's pixel size
    bool visible;
  };
  const Glyph* GetGlyph(uint32_t codepoint);  // null for glyphs the face does not have
  int pixelSize() const { return pixelSize_; }
  float lineHeight() const { return lineHeight_; }  // at the font's pixel size
  float ascender() const { return ascender_; }
  float Kerning(uint32_t left, uint32_t right) const;
  const TexturePtr& atlas() const { return atlas_; }
  float sdfSpread() const { return spread_; }  // pixels of distance the atlas encodes

 private:
  Font() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int pixelSize_ = 48;
  float lineHeight_ = 0, ascender_ = 0, spread_ = 8;
  TexturePtr atlas_;
  std::map<uint32_t, std::optional<Glyph>> glyphs_;
  int penX_ = 1, penY_ = 1, rowH_ = 0;
};
using FontPtr = std::shared_ptr<Font>;

// Decodes UTF-8; malformed bytes become U+FFFD.
std::vector<uint32_t> DecodeUtf8(std::string_view text);

struct TextStyle {
  FontPtr font;     // null: the default bold font
  float size = 32;  // pixels
  Color color{1, 1, 1, 1};
  HAlign hAlign = HAlign::Center;
  VAlign vAlign = VAlign::Middle;
  bool wrap = false;  // break lines at spaces to fit the rectangle's width
  float lineSpacing = 1.0f;
  float outlineWidth = 0;  // pixels; 0 for none
  Color outlineColor{0.1f, 0.1f, 0.15f, 1};
  Vec2 shadowOffset{0, 0};  // pixels; zero for none
  Color shadowColor{0, 0, 0, 0.4f};
};

struct TextQuad {
  Vec2 min, max;  // pixels
  Vec4 uv;
};
struct TextLayout {
  std::vector<TextQuad> quads;
  Vec2 size{0, 0};  // of the laid-out block
  int lines = 0;
};
// Lays text out inside a pixel rectangle (x, y, width, height; origin bottom left).
TextLayout LayoutText(std::string_view text, const TextStyle& style, Vec4 rect);
Vec2 MeasureText(std::string_view text, const TextStyle& style, float wrapWidth = 0);

// ---------------------------------------------------------------------------------------------
// The 2D layer: screen-pixel quads drawn after every camera, in submission order, batched while
// the texture stays the same.

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

struct Quad2D {
  // Corners in pixels: bottom-left, top-left, top-right, bottom-right of the unrotated rect.
  std::array<Vec2, 4> corners{};
  Sprite sprite;  // empty: plain colour
  Color color{1, 1, 1, 1};
  FillMethod fill = FillMethod::None;
  float fillAmount = 1;  // 0 … 1
  // Horizontal: 0 fills from the left, 1 from the right. Vertical: 0 bottom, 1 top.
  // Radial360: 0 starts at the bottom, 1 right, 2 top, 3 left.
  int fillOrigin = 0;
  bool fillClockwise = true;
  // Nine-slice: borders of the sprite in its pixels (left, bottom, right, top) that keep their
  // size while the middle stretches, drawn at `borderScale` screen pixels per sprite pixel.
  // Used when the fill is None.
  Vec4 border{0, 0, 0, 0};
  float borderScale = 1;
  // Above 0 the sprite is a distance field (text) cut at this value with `sdfSoftness` blur.
  float sdfThreshold = 0;
  float sdfSoftness = 0;

  // A rectangle at (x, y, w, h) rotated by `degrees` counter-clockwise about its pivot (0 … 1).
  static Quad2D FromRect(Vec4 rect, float degrees = 0, Vec2 pivot = {0.5f, 0.5f});
};

// ---------------------------------------------------------------------------------------------
// GPU contexts

enum class ContextKind { Headless, Window };

struct WindowDesc {
  std::string title = "Beach Day";
  int width = 450;
  int height = 800;
  bool resizable = true;
  bool vsync = true;
  int msaaSamples = 4;
};

// Where frames go: an offscreen framebuffer (headless EGL, no display needed) or an SDL2 window.
// Everything above it is the same for both.
class GpuContext {
 public:
  virtual ~GpuContext() = default;
  virtual ContextKind kind() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void MakeCurrent() = 0;
  virtual unsigned framebuffer() const = 0;  // GL framebuffer to draw a frame into
  virtual void Present() = 0;                // resolve (headless) or swap (window)
  virtual void Resize(int width, int height) = 0;
  virtual SDL_Window* window() const { return nullptr; }
  // The frame, top row first (upright when saved), opaque. Headless: the last presented frame;
  // window: the back buffer, so read after drawing and before Present.
  virtual Image ReadPixels() = 0;
  std::string description;  // "headless EGL: llvmpipe …" or "window: …"

  // Null, with a reason in `error`, when it cannot be made.
  static std::unique_ptr<GpuContext> CreateHeadless(int width, int height, std::string* error,
                                                    int msaaSamples = 4);
  static std::unique_ptr<GpuContext> CreateWindowed(const WindowDesc& desc, std::string* error);
};

// ---------------------------------------------------------------------------------------------
// The renderer

struct DrawItem {
  MeshPtr mesh;
  MaterialPtr material;
  Mat4 model{1.0f};
  bool outline = false;     // inverted-hull outline (always on for ShaderKind::ToonOutline)
  bool castShadow = false;  // a blob shadow under the item's bounds
  uint32_t layer = 0;
  int subMesh = -1;  // -1: every index
  // Who submits it, the same every frame (0: nobody in particular). Items that stay put under
  // the same key are merged with others of their material and drawn together.
  uint64_t id = 0;
};

struct RenderStats {
  int drawCalls = 0;
  int triangles = 0;
  int cameras = 0;
};

struct RendererDesc {
  bool headless = true;
  int width = 750;  // headless screen size; a window takes its size from WindowDesc
  int height = 1334;
  WindowDesc window;
  int msaaSamples = 4;
};

// Collects one frame's draw list and renders it. Headless, no GPU is touched until something is
// actually drawn or read back, so runs without screenshots never create a context.
//
// Each frame: BeginFrame, add cameras and submit items (any order), then Render. Per camera the
// order is: clear (sky), opaque items grouped by shader and material, outlines, blob shadows,
// transparent items back to front, particles, lines. The 2D layer comes last, over everything.
class Renderer {
 public:
  explicit Renderer(RendererDesc desc = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The screen size in pixels, known without a context.
  Vec2 screenSize() const;
  void SetScreenSize(int width, int height);  // headless; a window reports its own size
  bool headless() const { return desc_.headless; }
  bool hasContext() const { return context_ != nullptr; }
  // Creates the context on first use. Null (with the reason logged) when it cannot.
  GpuContext* context();
  std::string lastError;

  void BeginFrame();
  Environment environment;
  // A base camera; overlays are drawn after it, clearing depth only.
  void AddCamera(const CameraDesc& camera, std::vector<CameraDesc> overlays = {});
  void Submit(const DrawItem& item);
  void Submit(const BlobShadow& shadow);
  void Submit(const ParticleSimulation& system);  // read during Render; keep it alive until then
  void Submit(const LineItem& line);
  void Submit2D(const Quad2D& quad);
  void SubmitText(std::string_view text, const TextStyle& style, Vec4 rect);

  // Draws the frame into the context's framebuffer and presents it. False without a context.
  bool Render();
  // Opens the context, compiles every shader and draws one throwaway frame that uses each of
  // them, so the driver has everything built before the first frame of play. False without a
  // context.
  bool Prepare();
  Image ReadPixels();                            // the last rendered frame
  bool SaveScreenshot(const std::string& path);  // renders if nothing was rendered this frame
  const RenderStats& stats() const { return stats_; }

  // Built-in sprites: "RoundedRect", "Circle", "Ring", "SoftDisc", "White" (RenderAssets).
  Sprite BuiltinSprite(const std::string& name);
  TextureAtlas& spriteAtlas();

  // Internal state; defined in renderer.cpp.
  struct Gpu;

 private:
  struct CameraEntry {
    CameraDesc base;
    std::vector<CameraDesc> overlays;
  };
  bool RenderFrame(bool capture);
  void RenderCamera(const CameraDesc& cam, bool overlay);
  void Draw2D();
  Image captured_;

  RendererDesc desc_;
  std::unique_ptr<GpuContext> context_;
  std::unique_ptr<Gpu> gpu_;
  bool contextFailed_ = false;
  bool renderedThisFrame_ = false;
  std::vector<CameraEntry> cameras_;
  std::vector<DrawItem> items_;
  std::vector<uint8_t> itemStill_;  // per item: kept its place long enough to be merged
  int cameraSerial_ = 0;
  bool preparing_ = false;
  std::vector<BlobShadow> shadows_;
  std::vector<const ParticleSimulation*> particles_;
  std::vector<LineItem> lines_;
  std::vector<Quad2D> quads2D_;
  RenderStats stats_;
};

// ---------------------------------------------------------------------------------------------
// Named render assets: what templates name in their mesh, material and sprite fields.

class RenderAssets {
 public:
  static RenderAssets& Get();
  void AddMesh(const std::string& name, MeshPtr mesh);
  // A mesh added by name, else a primitive of that name with its default parameters; null when
  // neither exists.
  MeshPtr FindMesh(std::string_view name) const;
  // primitives::ByName, built once per name and parameters and then shared, as templates name
  // them: a renderer copies its mesh before editing it (MeshRenderer::mesh), so do not edit the
  // result in place. Null for an unknown name.
  MeshPtr Primitive(std::string_view name, const std::map<std::string, float>& params = {}) const;
  void AddMaterial(const std::string& name, MaterialPtr material);
  MaterialPtr FindMaterial(std::string_view name) const;
  // Sprites live in one shared atlas; "White", "SoftDisc", "Circle", "Ring" and "RoundedRect"
  // are always there.
  Sprite AddSprite(const std::string& name, const Image& image);
  Sprite FindSprite(std::string_view name) const;
  TextureAtlas& atlas() { return Atlas(); }

 private:
  RenderAssets();
  std::map<std::string, MeshPtr, std::less<>> meshes_;
  mutable std::map<std::string, MeshPtr, std::less<>> primitives_;  // by name and parameters
  std::map<std::string, MaterialPtr, std::less<>> materials_;
  TextureAtlas& Atlas() const;
  mutable std::unique_ptr<TextureAtlas> atlas_;  // made on first use
};

// ---------------------------------------------------------------------------------------------
// Scene components. Their fields are registered with the component registry (see
// RegisterRenderComponents), so templates set them by the names given here.

// Draws a mesh with one material per sub-mesh. Fields: "mesh" (a name, or {"primitive": "Box",
// "x": 1, …} with the parameters of primitives::ByName), "material" and "materials" (a name, a
// shader name, or {"shader", "name", "base", "color", "colors": {…}, "floats": {…}}),
// "outline", "castShadow", "shadowRadius".
class MeshRenderer : public Component {
 public:
  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer& o);  // a clone shares the mesh and materials until it edits

  MeshPtr sharedMesh;
  MaterialPtr sharedMaterial;  // material of sub-mesh 0 when `sharedMaterials` is empty
  std::vector<MaterialPtr> sharedMaterials;  // one per sub-mesh
  bool outline = false;
  bool castShadow = false;
  float shadowRadius = 0;  // 0: from the mesh bounds

  // This renderer's own copies, made on first use, so edits leave other renderers alone.
  MeshPtr mesh();
  MaterialPtr material();
  std::vector<MaterialPtr>& materials();
  // What is drawn for sub-mesh i: the renderer's copy when it has one, else the shared one.
  MaterialPtr DrawnMaterial(int i) const;
  int materialCount() const;
  void SetBlendShapeWeight(int index, float weight) {
    if (MeshPtr m = mesh()) m->SetBlendShapeWeight(index, weight);
  }
  float GetBlendShapeWeight(int index) const {
    return sharedMesh ? sharedMesh->BlendShapeWeight(index) : 0.0f;
  }
  // Copies the mesh only when a weight differs from what it has.
  void SetBlendShapeWeights(const int* shapes, const float* weights, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (GetBlendShapeWeight(shapes[i]) != weights[i]) {
        if (MeshPtr m = mesh()) m->SetBlendShapeWeights(shapes, weights, count);
        return;
      }
  }
  Bounds worldBounds() const;

  void OnEnable() override;
  void OnDisable() override;
  ~MeshRenderer() override;

 private:
  bool ownMesh_ = false;
  bool ownMaterials_ = false;
};

// The same component under the name templates use for characters' faces and bodies.
class SkinnedMeshRenderer : public MeshRenderer {};

enum class CameraRenderType { Base, Overlay };

// A camera placed by its object's transform. Fields: "fieldOfView", "nearClipPlane",
// "farClipPlane", "clearFlags" ("Sky", "SolidColor", "Depth", "Nothing"), "backgroundColor",
// "cullingMask", "depth", "rect", "renderType" ("Base", "Overlay"), "cameraStack", "sky".
class Camera : public Component {
 public:
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  ClearMode clearFlags = ClearMode::Sky;
  Color backgroundColor{0.55f, 0.8f, 0.95f, 1};
  uint32_t cullingMask = 0xffffffffu;
  float depth = 0;
  Vec4 rect{0, 0, 1, 1};
  CameraRenderType renderType = CameraRenderType::Base;
  std::vector<Ref<Camera>> cameraStack;  // overlays drawn after this base camera, in order
  MaterialPtr sky;                       // null: the default gradient

  // Appends an overlay camera to this camera's stack (once).
  void AddOverlay(Camera* overlay);
  // The enabled camera tagged "MainCamera", else the first enabled base camera; null if none.
  static Camera* main();
  static std::vector<Camera*> allCameras();  // enabled ones, in the order they were enabled

  CameraDesc desc() const;  // placement from the transform, projection from the fields
  Vec2 screenSize() const;  // the engine's screen
  float aspect() const { return desc().Aspect(screenSize()); }
  Vec3 WorldToScreenPoint(Vec3 world) const {
    return desc().WorldToScreenPoint(world, screenSize());
  }
  Vec3 WorldToViewportPoint(Vec3 world) const {
    return desc().WorldToViewportPoint(world, screenSize());
  }
  Vec3 ScreenToWorldPoint(Vec3 p) const { return desc().ScreenToWorldPoint(p, screenSize()); }
  Vec3 ViewportToWorldPoint(Vec3 p) const { return desc().ViewportToWorldPoint(p, screenSize()); }
  Vec3 ScreenToViewportPoint(Vec3 p) const { return desc().ScreenToViewportPoint(p, screenSize()); }
  Vec3 ViewportToScreenPoint(Vec3 p) const { return desc().ViewportToScreenPoint(p, screenSize()); }
  Ray ScreenPointToRay(Vec2 p) const { return desc().ScreenPointToRay(p, screenSize()); }
  Ray ViewportPointToRay(Vec2 p) const { return desc().ViewportPointToRay(p, screenSize()); }

  void OnEnable() override;
  void OnDisable() override;
  ~Camera() override;
};

// The directional light: it shines along its object's forward axis. Fields: "color",
// "intensity", "ambientColor", "groundY" (the plane blob shadows fall on).
class Light : public Component {
 public:
  Color color{1.0f, 0.97f, 0.9f, 1};
  float intensity = 1;
  Color ambientColor{0.55f, 0.6f, 0.7f, 1};
  float groundY = 0;

  void OnEnable() override;
  void OnDisable() override;
  ~Light() override;
};

// A particle effect on a scene object; it simulates in scaled time and plays on activation when
// "playOnAwake" is set. Fields carry the ParticleSettings names: "duration", "loop",
// "emissionRate", "bursts" ([{"time", "count"}]), "maxParticles", "startSpeed", "lifetime",
// "startSize", "startRotation", "angularVelocity" (a number or [min, max]), "startColors",
// "sizeOverLife" ([[t, v], …]), "colorOverLife" ([[t, colour], …]), "gravity", "drag",
// "shape" ("Cone", "Sphere"), "coneAngle", "radius", "worldSpace", "additive", "squares",
// "sprite" (a sprite name), "playOnAwake", "seed" (0: drawn from the run's random source).
class ParticleSystem : public Component {
 public:
  ParticleSystem();
  ParticleSettings& settings() { return sim_.settings; }
  const ParticleSettings& settings() const { return sim_.settings; }
  // Play, Stop and Clear act on the particle systems of child objects too, so an effect built
  // from several systems starts and ends as one.
  void Play(bool withChildren = true);
  void Stop(bool clear = false, bool withChildren = true);
  void Clear(bool withChildren = true);
  void Emit(int count);
  bool isPlaying() const { return sim_.isPlaying(); }
  bool isAlive() const { return sim_.isAlive(); }
  size_t particleCount() const { return sim_.particleCount(); }
  const ParticleSimulation& simulation() const { return sim_; }
  // Advances by `dt` seconds, following the object; the render module calls it each frame.
  void Simulate(float dt);

  void OnEnable() override;
  void OnDisable() override;
  ~ParticleSystem() override;

 private:
  void FollowTransform();
  void PlaySelf();
  template <class F>
  void ForChildren(F&& f);
  ParticleSimulation sim_;
};

// The game calls a particle effect what the engine calls a particle system.
using ParticleEffect = ParticleSystem;

// A polyline facing the camera. Fields: "positions", "width", "color", "endColor", "loop",
// "useWorldSpace" (false: positions are in the object's space).
class LineRenderer : public Component {
 public:
  std::vector<Vec3> positions;
  float width = 0.05f;
  Color color{1, 1, 1, 1};
  Color endColor{1, 1, 1, 1};
  bool loop = false;
  bool useWorldSpace = true;

  void SetColor(Color c) { color = endColor = c; }
  int positionCount() const { return int(positions.size()); }
  void SetPositionCount(int n) { positions.resize(size_t(std::max(n, 0))); }
  void SetPosition(int i, Vec3 p) {
    if (i >= 0 && i < positionCount()) positions[size_t(i)] = p;
  }

  void OnEnable() override;
  void OnDisable() override;
  ~LineRenderer() override;
};

// Registers the components above and their fields; safe to call more than once. The render
// module calls it; call it yourself before loading templates without one.
void RegisterRenderComponents();

// ---------------------------------------------------------------------------------------------
// The render module: each drawn frame it collects the active scene (cameras by depth with their
// overlay stacks, the light, mesh renderers, particle systems, lines), then the 2D overlays,
// and renders. Headless frames are not drawn, so no GPU is used unless a screenshot is taken.

class RenderModule : public EngineModule {
 public:
  explicit RenderModule(RendererDesc desc = {});
  Renderer& renderer() { return renderer_; }
  // The window when rendering to one (created with the module), for events; null headless.
  SDL_Window* window();

  void Animate(float dt) override;                // particle systems advance
  void Render() override;                         // collect and draw the frame
  bool Prepare() { return renderer_.Prepare(); }  // see Renderer::Prepare
  // Collects and draws the current frame (offscreen when headless) and returns or saves it.
  Image Capture();
  bool SaveScreenshot(const std::string& path);
  // 2D drawing over the scene each frame (the UI canvas), in the order added.
  void AddOverlay(std::function<void(Renderer&)> draw);
  const RenderStats& stats() const { return renderer_.stats(); }

 private:
  void Collect();
  Renderer renderer_;
  std::vector<std::function<void(Renderer&)>> overlays_;
};

}  // namespace bd
