// The renderer: GPU copies of meshes, shader programs, and the per-frame draw order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include <glm/gtc/type_ptr.hpp>

#include "engine/render/gl.h"
#include "engine/render/render.h"
#include "engine/render/shaders.h"

namespace bd {

using namespace render_internal;

namespace {

// Creates and compiles one shader stage. A failed compile is only reported to stderr, and the
// handle is still returned, so the link in Program::Build then fails as well and logs under the
// same name. `src` has to be null-terminated, since no length array is passed.
GLuint Compile(GLenum type, const char* src, const char* name) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "render: shader %s failed to compile:\n%s\n", name, log);
  }
  return s;
}

// A shader source with `defines` (whole lines) put after its version line.
std::string WithDefines(const char* src, const char* defines) {
  // GLSL wants the version directive ahead of everything but comments and blank space, so the
  // defines go in just past the first newline rather than at the top. The source must therefore
  // carry the directive on its first line; a source without any newline is returned unchanged.
  std::string s = src;
  const size_t eol = s.find('\n');
  if (*defines && eol != std::string::npos) s.insert(eol + 1, defines);
  return s;
}

// A linked vertex and fragment shader pair with a cache of its uniform locations. Locations belong
// to one link, and nothing clears the cache, so Build is meant to run once per Program, as
// Gpu::Init does.
struct Program {
  GLuint id = 0;
  std::unordered_map<std::string, GLint> locations;

  // Both stages receive the same defines, so a variant stays consistent between them. As with
  // compiling, a failed link is logged and leaves `id` set, and the caller gets no result to test.
  void Build(const char* vs, const char* fs, const char* name, const char* defines = "") {
    const std::string vsrc = WithDefines(vs, defines), fsrc = WithDefines(fs, defines);
    GLuint v = Compile(GL_VERTEX_SHADER, vsrc.c_str(), name),
           f = Compile(GL_FRAGMENT_SHADER, fsrc.c_str(), name);
    id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(id, sizeof log, nullptr, log);
      std::fprintf(stderr, "render: program %s failed to link:\n%s\n", name, log);
    }
    // A shader that is still attached is only marked for deletion here; GL frees it together with
    // the program, so the program stays usable.
    glDeleteShader(v);
    glDeleteShader(f);
  }
  // Looks a uniform up once and remembers the answer, including -1 for a name the linked program
  // lacks. GL ignores writes to location -1, so callers may set uniforms that a variant has
  // compiled out.
  GLint U(const char* name) {
    auto it = locations.find(name);
    if (it != locations.end()) return it->second;
    return locations[name] = glGetUniformLocation(id, name);
  }
  // The glUniform calls write to the program in use, not to this object, so glUseProgram(id) has
  // to come before any Set.
  void Set(const char* n, float v) { glUniform1f(U(n), v); }
  void Set(const char* n, Vec2 v) { glUniform2f(U(n), v.x, v.y); }
  void Set(const char* n, Vec3 v) { glUniform3f(U(n), v.x, v.y, v.z); }
  void Set(const char* n, Vec4 v) { glUniform4f(U(n), v.x, v.y, v.z, v.w); }
  void Set(const char* n, const Mat4& m) {
    // No transpose is asked for because glm stores matrices column by column, which is the order
    // GL reads.
    glUniformMatrix4fv(U(n), 1, GL_FALSE, glm::value_ptr(m));
  }
  void Set(const char* n, const glm::mat3& m) {
    glUniformMatrix3fv(U(n), 1, GL_FALSE, glm::value_ptr(m));
  }
};

// The GL copy of one MeshData. `version` is the mesh version last uploaded and is compared by
// Gpu::Mesh to spot edits; `owner` is weak, so the copy doesn't keep the mesh alive and
// CollectMeshes can tell when to free the buffers.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  uint64_t version = 0;
  GLsizei count = 0;
  std::weak_ptr<MeshData> owner;
};

// World-space sprite vertices: particles, lines, blob shadows.
struct SpriteVertex {
  Vec3 position;
  Vec2 uv;
  Color color;
};

// A vertex of the 2D layer. `params` carries the quad's sdfThreshold and sdfSoftness on every
// vertex, so text and plain sprites that share a texture can go out in one draw. Init describes
// this struct to GL with offsetof, so a new field needs an attribute there too.
struct UiVertex {
  Vec2 position;
  Vec2 uv;
  Color color;
  Vec2 params;
};

// position 3, normal 3, uv 2, colour 4, outline normal 3, local normal 3
constexpr int kMeshFloats = 18;

// Outline normals: the average normal of every vertex at the same place, so hard-edged shapes
// (a box's split corners) extrude into one closed hull instead of cracking open.
std::vector<Vec3> OutlineNormals(const MeshData& m) {
  // Positions are compared as whole ten-thousandths of a unit, so 0.25 and 0.25003 both become
  // 2500 and share one sum. An int32 holds such keys up to about 214,000 units from the origin.
  struct Key {
    int32_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return size_t(k.x) * 73856093u ^ size_t(k.y) * 19349663u ^ size_t(k.z) * 83492791u;
    }
  };
  const auto& p = m.positions();
  const auto& n = m.normals();
  std::unordered_map<Key, Vec3, Hash> sum;
  std::vector<Key> keys(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    keys[i] = {int32_t(std::lround(p[i].x * 1e4f)), int32_t(std::lround(p[i].y * 1e4f)),
               int32_t(std::lround(p[i].z * 1e4f))};
    // Summing adds up the normals of all faces that meet at the place. At a box corner (1,0,0),
    // (0,1,0) and (0,0,1) give (1,1,1), which the second loop scales to about 0.577 on each axis.
    // Vertices without a normal add nothing.
    sum[keys[i]] += i < n.size() ? n[i] : Vec3(0);
  }
  std::vector<Vec3> out(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const Vec3 s = sum[keys[i]];
    const float len = glm::length(s);
    // Opposite normals, as on a thin two-sided sheet, cancel to nearly zero and can't be
    // normalised, so such a vertex keeps its own normal, or points up if it has none.
    out[i] = len > 1e-6f ? s / len : (i < n.size() ? n[i] : Vec3(0, 1, 0));
  }
  return out;
}

// The mesh vertex layout, on the bound vertex array and array buffer.
void BindMeshAttributes() {
  // Offsets are counted in floats and turned into bytes below: colour starts at float 8, byte 32,
  // in a stride of 72 bytes. Upload and the fill batches in RenderCamera write their vertices in
  // exactly this order, so all three must change together.
  const GLsizei stride = kMeshFloats * sizeof(float);
  auto attrib = [&](GLuint loc, int size, int offset) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(size_t(offset) * sizeof(float)));
  };
  attrib(kPosition, 3, 0);
  attrib(kNormal, 3, 3);
  attrib(kUV, 2, 6);
  attrib(kColor, 4, 8);
  attrib(kOutlineNormal, 3, 12);
  attrib(kLocalNormal, 3, 15);
}

// A vertex array with its own vertex and index buffers, its attributes set by `layout`.
template <class Layout>
void CreateVertexArray(GLuint& vao, GLuint& vbo, GLuint& ibo, Layout layout) {
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  // The vertex array is bound first because it records the index buffer binding and, through
  // `layout`, the attribute pointers. Each pointer also captures the array buffer bound at that
  // moment, so `vbo` has to be bound before `layout` runs.
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  layout();
}

// Interleaves the mesh's separate arrays into one vertex buffer and records the version it copied.
// Shorter attribute arrays are allowed: a missing normal points up, a missing uv is zero and a
// missing colour is all ones. The vertex array is left bound.
void Upload(GpuMesh& g, const MeshData& m) {
  if (!g.vao) CreateVertexArray(g.vao, g.vbo, g.ibo, BindMeshAttributes);
  const auto& p = m.positions();
  const auto& n = m.normals();
  const auto& uv = m.uvs();
  const auto& c = m.colors();
  const std::vector<Vec3> on = OutlineNormals(m);
  std::vector<float> data(p.size() * kMeshFloats);
  for (size_t i = 0; i < p.size(); ++i) {
    float* d = &data[i * kMeshFloats];
    const Vec3 nn = i < n.size() ? n[i] : Vec3(0, 1, 0);
    const Vec2 t = i < uv.size() ? uv[i] : Vec2(0);
    const Color col = i < c.size() ? c[i] : Color(1);
    // The normal is written twice. For a mesh drawn alone the model matrix arrives as a uniform,
    // so both copies are local here; in a merged batch the first becomes a world normal and the
    // last stays local.
    const float v[kMeshFloats] = {p[i].x,  p[i].y,  p[i].z,  nn.x,  nn.y,  nn.z,
                                  t.x,     t.y,     col.r,   col.g, col.b, col.a,
                                  on[i].x, on[i].y, on[i].z, nn.x,  nn.y,  nn.z};
    std::copy(v, v + kMeshFloats, d);
  }
  // The index buffer binding lives in the vertex array, so binding that is enough to aim the
  // second glBufferData at this mesh's indices. The array buffer binding doesn't live there and
  // has to be made by hand.
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  // A first upload sees version 0 and is hinted as static; a mesh that comes back with a new
  // version has shown that it changes, so it is hinted as dynamic from then on.
  const GLenum usage = g.version ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), usage);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices().size() * sizeof(uint32_t)),
               m.indices().data(), usage);
  g.count = GLsizei(m.indices().size());
  g.version = m.version();
}

// A sphere against the six planes of a view-projection matrix.
bool SphereVisible(const Mat4& vp, Vec3 c, float r) {
  // After the transpose t[i] is row i of the matrix, and the row sums and differences give the
  // clip planes with their normals pointing inwards: t[3] + t[0] is the side where x >= -w.
  const Mat4 t = glm::transpose(vp);
  const Vec4 planes[6] = {t[3] + t[0], t[3] - t[0], t[3] + t[1],
                          t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  for (const Vec4& p : planes) {
    const float len = glm::length(Vec3(p));
    // Dividing by the normal's length turns the plane value into a distance in world units,
    // comparable with `r`. The sphere is rejected only when wholly behind one plane, so one near a
    // frustum corner may pass though it can't be seen; that costs a draw but drops nothing
    // visible.
    if ((glm::dot(Vec3(p), c) + p.w) / len < -r) return false;
  }
  return true;
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. With mask
// 0b101, layers 0 and 2 pass, layer 1 fails, and so does layer 40.
bool InMask(uint32_t mask, uint32_t layer) {
  return layer < 32 && ((mask >> layer) & 1u);
}

// A material's value as bytes: materials with the same key draw alike, whoever owns them.
std::string MaterialKey(const Material& m) {
  // Each name ends in a zero byte and each section in a one byte, so the end of one entry can't be
  // read as the start of another. Values are compared bit by bit: 0 and -0 give different keys,
  // which only splits a batch and never joins two unlike materials.
  std::string k;
  k.reserve(160);
  auto put = [&k](const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
  const int shader = int(m.shader);
  put(&shader, sizeof shader);
  for (const auto& [name, c] : m.colors()) {
    k += name;
    k += '\0';
    put(&c, sizeof c);
  }
  k += '\1';
  for (const auto& [name, f] : m.floats()) {
    k += name;
    k += '\0';
    put(&f, sizeof f);
  }
  k += '\1';
  for (const auto& [name, t] : m.textures()) {
    k += name;
    k += '\0';
    // Textures count by address, not content, so two textures with equal pixels keep their
    // materials in separate batches.
    const void* p = t.get();
    put(&p, sizeof p);
  }
  return k;
}

// Silhouettes may stray this far from the true curve, in pixels, before a coarser copy shows.
constexpr float kLodPixels = 0.6f;
// Outline hulls are a flat colour pushed out by a few pixels, so their copy may stray further.
constexpr float kOutlineLodPixels = 1.5f;
// Outline batch vertices: position 3, outline normal 3.
constexpr int kHullFloats = 6;

// The outline's look as bytes: outlines that look alike share a batch whatever their material.
std::string OutlineKey(const Material& m) {
  // The property names and defaults must match those bindOutline uses in RenderCamera. A batch is
  // drawn with its first member's material, so a default that differed here could merge outlines
  // that ought to look different.
  const Color c = m.GetColor("_OutlineColor", {0.13f, 0.1f, 0.16f, 1});
  const float w = m.GetFloat("_Outline", 3.5f);
  // The leading letter sets outline keys apart from MaterialKey's, which begin with the shader
  // number. Both kinds name entries in Gpu::batches, where a batch keeps the vertex layout it was
  // first given.
  std::string k(1, 'O');
  k.append(reinterpret_cast<const char*>(&c), sizeof c);
  k.append(reinterpret_cast<const char*>(&w), sizeof w);
  return k;
}
// Frames an item must keep its place before it joins a merged batch that is kept between frames.
constexpr int kStillFrames = 3;

}  // namespace

// All the GL state the renderer keeps between frames. It is made by Renderer::context() once a
// context exists, and its methods issue GL calls directly, so that context has to be current
// whenever they run.
struct Renderer::Gpu {
  Program surface, toon, outline, water, sky, sprite, ui, edges;
  // Bound for the sky and edge draws, which read no vertex attributes: a core-profile context
  // still refuses to draw without some vertex array bound.
  GLuint emptyVao = 0;
  GLuint spriteVao = 0, spriteVbo = 0;
  GLuint uiVao = 0, uiVbo = 0;
  std::unordered_map<uint64_t, GpuMesh> meshes;
  // Outline normals of meshes that are merged into batches, by mesh id.
  struct OutlineCache {
    uint64_t version = 0;
    std::weak_ptr<MeshData> owner;
    std::vector<Vec3> normals;
  };
  std::unordered_map<uint64_t, OutlineCache> outlineNormals;
  // Where each submitted item stood last frame, to tell the still from the moving.
  struct Track {
    // `still` counts the frames in a row without change, up to kStillFrames. `seen` holds the
    // frame number after the one that last submitted the item, so that RenderFrame can compare it
    // directly with `frames`.
    Mat4 model{1.0f};
    uint64_t mesh = 0, version = 0;
    int still = 0;
    uint64_t seen = 0;
  };
  std::unordered_map<uint64_t, Track> tracks;
  // Items of one material merged into world space and drawn with one call, kept while the
  // members, their meshes and their places stay the same.
  struct Batch {
    // `signature` describes what the buffers currently hold, and `used` is the frame that last
    // drew from them, which CollectBatches reads to find stale batches.
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    std::vector<uint64_t> signature;
    uint64_t used = 0;
  };
  std::unordered_map<std::string, Batch> batches;
  TexturePtr white;
  MaterialPtr defaultSky;
  // The number of frames finished so far. RenderFrame raises it after drawing, so it holds one
  // value throughout a frame.
  uint64_t frames = 0;
  uint64_t epoch = 0;
  bool reportedGlError = false;
  // Multisampling was asked for but the screen came without it: the 3D layers are drawn into
  // the scene target and smoothed onto the screen by the edge pass, under the 2D layer.
  bool smoothEdges = false;
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
  int sceneW = 0, sceneH = 0;

  // The scene target at the screen's size, bound for drawing.
  void BindSceneTarget(int w, int h) {
    // The textures are rebuilt only when the size changes and otherwise reused each frame. On both
    // paths the scene framebuffer ends up bound, ready for the cameras.
    if (!sceneFbo || w != sceneW || h != sceneH) {
      DeleteSceneTarget();
      sceneW = w;
      sceneH = h;
      glGenTextures(1, &sceneColor);
      glBindTexture(GL_TEXTURE_2D, sceneColor);
      // glTexImage2D rather than immutable storage: the browser's GL layer lacks the latter.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glGenRenderbuffers(1, &sceneDepth);
      glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glGenFramebuffers(1, &sceneFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
  }
  void DeleteSceneTarget() {
    if (sceneFbo) glDeleteFramebuffers(1, &sceneFbo);
    if (sceneColor) glDeleteTextures(1, &sceneColor);
    if (sceneDepth) glDeleteRenderbuffers(1, &sceneDepth);
    // Zeroed handles make a second call harmless and tell BindSceneTarget to create the target
    // anew.
    sceneFbo = sceneColor = sceneDepth = 0;
  }

  // The scene target smoothed onto the bound framebuffer, every pixel written.
  void DrawEdges(int w, int h) {
    // The caller binds the destination framebuffer first. It must not be the scene target itself,
    // because sampling a texture while drawing into it is undefined.
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glUseProgram(edges.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sceneColor);
    glUniform1i(edges.U("u_scene"), 0);
    // The size of one pixel in texture coordinates, for reaching neighbouring pixels: in a 1000 by
    // 500 target it is (0.001, 0.002).
    edges.Set("u_texel", Vec2(1.0f / float(w), 1.0f / float(h)));
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Depth writes are switched back on because glClear obeys the mask too, and a later depth
    // clear would otherwise do nothing.
    glDepthMask(GL_TRUE);
  }

  // Per camera, set by RenderCamera.
  Mat4 viewProj{1.0f};
  Vec3 cameraPos{0}, cameraRight{1, 0, 0}, cameraUp{0, 1, 0};
  Vec2 viewport{1, 1};

  // Builds what lasts as long as the context: the programs, the vertex arrays for streamed
  // vertices and the fallback assets. glVertexAttribPointer captures the array buffer bound when
  // it is called, hence each buffer is bound just before its attributes are described.
  void Init() {
    surface.Build(kSurfaceVs, kSurfaceFs, "surface");
    // The same sources as `surface` with one define added, so an edit to the surface shader
    // reaches both programs. bindSurface picks this one for lit materials without a texture.
    toon.Build(kSurfaceVs, kSurfaceFs, "toon", "#define PLAIN_TOON 1\n");
    outline.Build(kOutlineVs, kOutlineFs, "outline");
    water.Build(kWaterVs, kWaterFs, "water");
    sky.Build(kSkyVs, kSkyFs, "sky");
    sprite.Build(kSpriteVs, kSpriteFs, "sprite");
    ui.Build(kUiVs, kUiFs, "ui");
    edges.Build(kEdgeVs, kEdgeFs, "edges");
    glGenVertexArrays(1, &emptyVao);
    glGenVertexArrays(1, &spriteVao);
    glGenBuffers(1, &spriteVbo);
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glEnableVertexAttribArray(kPosition);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex),
                          reinterpret_cast<const void*>(offsetof(SpriteVertex, position)));
    glEnableVertexAttribArray(kUV);
    glVertexAttribPointer(kUV, 2, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex),
                          reinterpret_cast<const void*>(offsetof(SpriteVertex, uv)));
    glEnableVertexAttribArray(kColor);
    glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex),
                          reinterpret_cast<const void*>(offsetof(SpriteVertex, color)));
    glGenVertexArrays(1, &uiVao);
    glGenBuffers(1, &uiVbo);
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glEnableVertexAttribArray(kPosition);
    glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<const void*>(offsetof(UiVertex, position)));
    glEnableVertexAttribArray(kUV);
    glVertexAttribPointer(kUV, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<const void*>(offsetof(UiVertex, uv)));
    glEnableVertexAttribArray(kColor);
    glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<const void*>(offsetof(UiVertex, color)));
    glEnableVertexAttribArray(kParams);
    glVertexAttribPointer(kParams, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<const void*>(offsetof(UiVertex, params)));
    // Unbinding keeps later index buffer bindings from being recorded in the 2D vertex array.
    glBindVertexArray(0);
    // One white pixel, used by BindTexture wherever a draw has no texture of its own.
    white = std::make_shared<Texture>(Image(1, 1, {1, 1, 1, 1}), false);
    defaultSky = materials::Sky();
    epoch = ContextEpoch();
  }

  // Finds or makes the GL copy of a mesh and uploads it again if its version has moved on. The
  // pointer stays good while other meshes are added, because unordered_map doesn't move its
  // elements; it ends when CollectMeshes erases the entry, which happens after a frame's drawing.
  GpuMesh* Mesh(const MeshPtr& m) {
    GpuMesh& g = meshes[m->id()];
    if (g.owner.expired()) g.owner = m;
    if (g.version != m->version()) Upload(g, *m);
    return &g;
  }

  // Computing these normals hashes every vertex, and a batch of moving items is rebuilt each time
  // one of them moves, so the result is kept per mesh and redone only for a new version. The
  // returned reference lasts until CollectBatches erases the entry.
  const std::vector<Vec3>& OutlineNormalsOf(const MeshPtr& m) {
    OutlineCache& c = outlineNormals[m->id()];
    if (c.owner.expired() || c.version != m->version()) {
      c.owner = m;
      c.version = m->version();
      c.normals = OutlineNormals(*m);
    }
    return c.normals;
  }

  // Frees batches no camera drew for a while, and forgets items gone as long.
  void CollectBatches() {
    for (auto it = batches.begin(); it != batches.end();) {
      // Adding to `used` rather than subtracting from `frames` avoids unsigned wrap-around in the
      // first 60 frames. The sweep runs at every 120th frame, so a batch last used in frame 100
      // survives the sweep at 120 and goes at 240.
      if (it->second.used + 60 < frames) {
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ibo);
        it = batches.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(tracks, [&](const auto& t) { return t.second.seen + 60 < frames; });
    std::erase_if(outlineNormals, [](const auto& c) { return c.second.owner.expired(); });
  }

  // Drops the GPU copies of meshes nobody holds any more.
  void CollectMeshes() {
    // Takes the next iterator from erase, as the erased one is no longer valid. The GL deletes
    // need a current context, which is why the destructor makes it current before calling this.
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.owner.expired()) {
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ibo);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
  }

  void BindTexture(Program& p, const TexturePtr& t) {
    // The sampler uniform is set to 0 to match the texture unit made active here. `p` must already
    // be the program in use, as with Program::Set.
    glActiveTexture(GL_TEXTURE0);
    (t ? t : white)->GlHandle();
    glUniform1i(p.U("u_mainTex"), 0);
  }
};

// ---------------------------------------------------------------------------------------------

Renderer::Renderer(RendererDesc desc) : desc_(std::move(desc)) {}

// GL objects can only be deleted with their context current, so that comes first, and `gpu_` is
// destroyed before `context_`. If no context was ever made there is nothing on the GPU to free.
Renderer::~Renderer() {
  if (context_) {
    context_->MakeCurrent();
    if (gpu_) {
      // Clearing every owner makes all meshes look abandoned, so the ordinary sweep frees the lot,
      // even those the program still holds.
      for (auto& [id, g] : gpu_->meshes) g.owner.reset();
      gpu_->CollectMeshes();
      // Pushes the frame count far past the 60-frame limit, so every batch counts as stale and is
      // freed by the call below.
      gpu_->frames += 1000;
      gpu_->CollectBatches();
      gpu_->DeleteSceneTarget();
    }
  }
  gpu_.reset();
  context_.reset();
}

// A live window reports its real size, which can differ from the size asked for; before it exists
// the requested size stands in. A headless renderer uses the size in its description, which
// RenderFrame applies to the context before it draws.
Vec2 Renderer::screenSize() const {
  if (!desc_.headless && context_) return {float(context_->width()), float(context_->height())};
  if (!desc_.headless) return {float(desc_.window.width), float(desc_.window.height)};
  return {float(desc_.width), float(desc_.height)};
}

// An open window is resized at once. Headless, only the numbers are stored here, and the target
// changes size at the next RenderFrame.
void Renderer::SetScreenSize(int width, int height) {
  desc_.width = width;
  desc_.height = height;
  if (!desc_.headless) {
    desc_.window.width = width;
    desc_.window.height = height;
    if (context_) context_->Resize(width, height);
  }
}

// Creates the context on first use. A failure is remembered, so later calls return null straight
// away instead of trying and logging again every frame; the reason stays in `lastError`.
GpuContext* Renderer::context() {
  if (context_ || contextFailed_) return context_.get();
  std::string error;
  if (desc_.headless) {
    context_ = GpuContext::CreateHeadless(desc_.width, desc_.height, &error, desc_.msaaSamples);
  } else {
    WindowDesc w = desc_.window;
    w.msaaSamples = desc_.msaaSamples;
    context_ = GpuContext::CreateWindowed(w, &error);
  }
  if (!context_) {
    contextFailed_ = true;
    lastError = error;
    std::fprintf(stderr, "render: %s\n", error.c_str());
    return nullptr;
  }
  gpu_ = std::make_unique<Gpu>();
  gpu_->Init();
  GLint samples = 0;
  // GL_SAMPLES describes the framebuffer bound at the time, so the screen's own must be bound
  // before asking. If 4 samples were requested and 0 came back, smoothEdges turns on; if only 1
  // was requested it stays off.
  glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
  glGetIntegerv(GL_SAMPLES, &samples);
  gpu_->smoothEdges = desc_.msaaSamples > 1 && samples <= 1;
  return context_.get();
}

// Empties the lists of submitted work, while the GPU copies and batches in Gpu carry over.
// Clearing renderedThisFrame_ makes the next ReadPixels draw anew instead of returning the
// previous picture.
void Renderer::BeginFrame() {
  cameras_.clear();
  items_.clear();
  shadows_.clear();
  particles_.clear();
  lines_.clear();
  quads2D_.clear();
  renderedThisFrame_ = false;
}

void Renderer::AddCamera(const CameraDesc& camera, std::vector<CameraDesc> overlays) {
  // The overlays stay attached to their base camera and are drawn right after it, in the order
  // given, whatever their own depth says.
  cameras_.push_back({camera, std::move(overlays)});
}
void Renderer::Submit(const DrawItem& item) {
  // Items without a mesh or a material are dropped here, which lets the frame code dereference
  // both without checking.
  if (item.mesh && item.material) items_.push_back(item);
}
void Renderer::Submit(const BlobShadow& shadow) {
  shadows_.push_back(shadow);
}
void Renderer::Submit(const ParticleSimulation& system) {
  // Only the address is kept, so the simulation has to stay alive and in place until the frame is
  // drawn and BeginFrame empties the list.
  particles_.push_back(&system);
}
void Renderer::Submit(const LineItem& line) {
  // Fewer than two points make no segment. The check also lets RenderCamera take the first point
  // of a looped line without testing for an empty list.
  if (line.points.size() >= 2) lines_.push_back(line);
}
void Renderer::Submit2D(const Quad2D& quad) {
  // Submission order is drawing order: the 2D layer has no depth test, so later quads cover
  // earlier ones.
  quads2D_.push_back(quad);
}

void Renderer::SubmitText(std::string_view text, const TextStyle& style, Vec4 rect) {
  FontPtr font = style.font ? style.font : Font::DefaultBold();
  if (!font) return;
  const TextLayout layout = LayoutText(text, style, rect);
  // Scale from the font's atlas pixels to the size on screen; it turns the distance field's spread
  // into screen pixels in the next step.
  const float k = style.size / float(font->pixelSize());
  // Distance values: 128/255 is the glyph edge; `spread` atlas pixels span 128 steps.
  const float edge = 128.0f / 255.0f;
  // How much the distance value falls per screen pixel. With a spread of 8 and k = 0.5, the 128
  // steps cover 4 screen pixels, about 0.125 each, so a 2-pixel outline moves the cut from 0.502
  // to about 0.251. The floor of 0.03 keeps the cut above zero however wide the outline is.
  const float perScreenPx = 128.0f / 255.0f / (font->sdfSpread() * k);
  const float outlineCut = std::max(edge - style.outlineWidth * perScreenPx, 0.03f);
  auto pass = [&](Vec2 offset, Color color, float cut) {
    for (const TextQuad& q : layout.quads) {
      Quad2D quad;
      quad.corners = {q.min + offset, Vec2(q.min.x, q.max.y) + offset, q.max + offset,
                      Vec2(q.max.x, q.min.y) + offset};
      quad.sprite = {font->atlas(), q.uv, q.max - q.min, {}};
      quad.color = color;
      quad.sdfThreshold = cut;
      quads2D_.push_back(quad);
    }
  };
  // The shadow takes the cut of the widest shape drawn, so an outlined text casts the shadow of
  // its outline and not just of its thinner body.
  const float bodyCut = style.outlineWidth > 0 ? outlineCut : edge;
  // The passes go down back to front, shadow, outline, then body, because quads are painted in the
  // order they are pushed.
  if (style.shadowOffset != Vec2(0)) pass(style.shadowOffset, style.shadowColor, bodyCut);
  if (style.outlineWidth > 0) pass({0, 0}, style.outlineColor, outlineCut);
  pass({0, 0}, style.color, edge);
}

TextureAtlas& Renderer::spriteAtlas() {
  return RenderAssets::Get().atlas();
}

Sprite Renderer::BuiltinSprite(const std::string& name) {
  return spriteAtlas().Find(name);
}

// Turns a rectangle (x, y, width, height) about a pivot given as a fraction of its size. For {0,
// 0, 10, 20}, 90 degrees and a centred pivot, the origin is (5, 10); corner (0, 0) lies (-5, -10)
// from it, which turns to (10, -5) and lands on (15, 5).
Quad2D Quad2D::FromRect(Vec4 rect, float degrees, Vec2 pivot) {
  Quad2D q;
  const Vec2 origin{rect.x + rect.z * pivot.x, rect.y + rect.w * pivot.y};
  const float a = glm::radians(degrees), c = std::cos(a), s = std::sin(a);
  auto place = [&](float x, float y) {
    const Vec2 d = Vec2(x, y) - origin;
    return origin + Vec2(d.x * c - d.y * s, d.x * s + d.y * c);
  };
  // Corner order is bottom-left, top-left, top-right, bottom-right. Draw2D relies on it when it
  // blends positions between the corners.
  q.corners = {place(rect.x, rect.y), place(rect.x, rect.y + rect.w),
               place(rect.x + rect.z, rect.y + rect.w), place(rect.x + rect.z, rect.y)};
  return q;
}

// ---------------------------------------------------------------------------------------------

bool Renderer::Render() {
  return RenderFrame(false);
}

// A warm-up that draws one hidden frame of samples through the normal path, so that costs of first
// use are paid here. It empties the submitted lists at both ends, so it belongs before a frame's
// BeginFrame, not between submissions. Returns false if there is no context.
bool Renderer::Prepare() {
  if (!context()) return false;
  // The atlases: the built-in sprites, and the printable ASCII glyphs of both faces (glyphs are
  // drawn from distance fields, which cost a few milliseconds each).
  spriteAtlas();
  for (const FontPtr& font : {Font::DefaultBold(), Font::DefaultRegular()}) {
    if (!font) continue;
    for (uint32_t c = 32; c < 127; ++c) font->GetGlyph(c);
  }
  // One of each kind of draw: lit and outlined, skin, water, blended, a blob shadow, a line,
  // additive particles and text, each with the state it is drawn with in play.
  BeginFrame();
  CameraDesc cam;
  cam.position = {0, 2, -6};
  AddCamera(cam);
  const MeshPtr box = primitives::Box({1, 1, 1});
  const std::pair<MaterialPtr, bool> looks[] = {{materials::Toon({1, 0.8f, 0.4f, 1}), true},
                                                {materials::Skin({1, 0.8f, 0.7f, 1}), true},
                                                {materials::Water(), false},
                                                {materials::Transparent({1, 1, 1, 0.5f}), false},
                                                {materials::Unlit({1, 1, 1, 1}), false}};
  for (const auto& [material, outline] : looks) {
    DrawItem item;
    item.mesh = box;
    item.material = material;
    item.outline = outline;
    item.castShadow = true;
    Submit(item);
  }
  Submit(LineItem{{{0, 0, 0}, {1, 1, 0}}, 0.1f});
  ParticleSimulation sparks;
  sparks.settings.additive = true;
  sparks.Emit(4);
  Submit(sparks);
  SubmitText("Ready", TextStyle{}, {0, 0, 200, 60});
  Submit2D(Quad2D::FromRect({0, 0, 10, 10}));
  // The software rasteriser builds a fresh pipeline for each kind of texture it samples (sizes
  // that are powers of two or not, smooth or sharp), so each kind is drawn once here, in 3D and
  // in 2D, rather than in the level's first frame.
  std::vector<TexturePtr> kinds;
  for (int side : {4, 3}) {
    for (bool smooth : {true, false}) {
      kinds.push_back(std::make_shared<Texture>(Image(side, side + 2, {1, 1, 1, 1}), smooth));
      MaterialPtr m = materials::Toon({1, 1, 1, 1});
      m->SetTexture("_MainTex", kinds.back());
      DrawItem item;
      item.mesh = box;
      item.material = m;
      Submit(item);
      Quad2D q = Quad2D::FromRect({20, 0, 10, 10});
      q.sprite = {kinds.back(), {0, 0, 1, 1}, {float(side), float(side + 2)}, {}};
      Submit2D(q);
    }
  }
  preparing_ = true;  // nothing of this frame reaches the screen
  const bool ok = RenderFrame(false);
  preparing_ = false;
  // Emptying the lists also drops the pointer to `sparks`, which is a local and dies when the
  // function returns. The statistics are reset so the samples don't show up in them.
  BeginFrame();
  stats_ = {};
  return ok;
}

// Draws everything submitted: cameras in depth order, then the edge pass if needed, then the 2D
// layer over it all. The lists aren't consumed, so a second call draws the same frame again. With
// `capture` the picture is also stored in captured_.
bool Renderer::RenderFrame(bool capture) {
  if (!context()) return false;
  context_->MakeCurrent();
  if (desc_.headless) context_->Resize(desc_.width, desc_.height);
  Gpu& g = *gpu_;
  stats_ = {};
  const int w = context_->width(), h = context_->height();
  if (g.smoothEdges)
    g.BindSceneTarget(w, h);
  else
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
  glViewport(0, 0, w, h);
  // Scissor and write masks limit glClear as well as drawing, so they are reset first; state left
  // by an earlier draw could otherwise leave part of the target uncleared.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFrontFace(GL_CW);  // clockwise triangles face the viewer (left-handed convention)

  // Which items kept their place and mesh since last frame.
  itemStill_.assign(items_.size(), 0);
  for (size_t i = 0; i < items_.size(); ++i) {
    const DrawItem& it = items_[i];
    // An item with id 0 can't be recognised from one frame to the next, so it is left marked as
    // moving.
    if (!it.id) continue;
    Gpu::Track& t = g.tracks[it.id];
    // `seen` was set to last frame's number plus one, which equals `frames` now only if the item
    // was submitted in the frame just before. Seen in frame 7 it stores 8 and matches in frame 8;
    // after a skipped frame it meets 9 and starts over.
    const bool same = t.seen == g.frames && t.model == it.model && t.mesh == it.mesh->id() &&
                      t.version == it.mesh->version();
    // An item that never changes counts 0, 1, 2, 3 and is treated as still from its fourth frame
    // on. Any change of place, mesh or mesh version sends it back to 0.
    t.still = same ? std::min(t.still + 1, kStillFrames) : 0;
    t.model = it.model;
    t.mesh = it.mesh->id();
    t.version = it.mesh->version();
    t.seen = g.frames + 1;
    itemStill_[i] = t.still >= kStillFrames;
  }
  // Starting from zero each frame gives the same camera the same number as long as the set of
  // cameras doesn't change, so its batch keys match last frame's and the kept batches are found
  // again.
  cameraSerial_ = 0;

  std::vector<CameraEntry> order = cameras_;
  // Lower depth is drawn first, and the stable sort leaves cameras of equal depth in the order
  // they were added. A copy is sorted, so `cameras_` keeps its order.
  std::stable_sort(order.begin(), order.end(), [](const CameraEntry& a, const CameraEntry& b) {
    return a.base.depth < b.base.depth;
  });
  for (const CameraEntry& c : order) {
    RenderCamera(c.base, false);
    for (const CameraDesc& o : c.overlays) RenderCamera(o, true);
  }
  if (g.smoothEdges) {
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
    g.DrawEdges(w, h);
  }
  Draw2D();

  // A window is read before it is presented, because the back buffer's contents are undefined
  // after the swap. The headless read waits until after Present, which resolves the samples.
  if (!desc_.headless && capture) captured_ = context_->ReadPixels();
  // An offscreen target resolves its samples on present, a pipeline of its own worth building
  // during the warm-up; a window never shows the warm-up frame.
  if (!preparing_ || desc_.headless) context_->Present();
  if (desc_.headless && capture) captured_ = context_->ReadPixels();
  renderedThisFrame_ = true;
  // Sweeping is spread out to once in 120 frames, and it comes after the drawing, when no pointers
  // into the maps are in use.
  if (++g.frames % 120 == 0) {
    g.CollectMeshes();
    g.CollectBatches();
  }
#if defined(__EMSCRIPTEN__)
  // In a browser glGetError waits for the GPU process to catch up, which stalls every frame;
  // there the check runs for the first frames only, where a missing feature would show.
  const bool checkErrors = g.frames <= 3;
#else
  const bool checkErrors = true;
#endif
  // GL keeps an error until it is asked for, so one check at the end covers the whole frame. Only
  // the first error is printed, to avoid the same line every frame.
  if (checkErrors && !g.reportedGlError) {
    if (const GLenum err = glGetError(); err != GL_NO_ERROR) {
      std::fprintf(stderr, "render: GL error 0x%04x during the frame\n", unsigned(err));
      g.reportedGlError = true;
    }
  }
  return true;
}

Image Renderer::ReadPixels() {
  // A headless target still holds the frame after Present, so it can be read as it is. A window's
  // picture is gone by then, so it is drawn again with capture on. An empty image means the
  // rendering failed.
  if (desc_.headless && renderedThisFrame_ && context_) {
    context_->MakeCurrent();
    return context_->ReadPixels();
  }
  if (!RenderFrame(true)) return {};
  return std::move(captured_);
}

bool Renderer::SaveScreenshot(const std::string& path) {
  Image img = ReadPixels();
  if (img.empty()) {
    std::fprintf(stderr, "render: no screenshot for %s: %s\n", path.c_str(),
                 lastError.empty() ? "nothing rendered" : lastError.c_str());
    return false;
  }
  return img.SavePng(path);
}

// Draws one camera's view in passes whose order matters: opaque, outlines, sky, then the blended
// draws that test depth without writing it: shadows, transparent items, particles and lines. An
// overlay keeps the colours already there.
void Renderer::RenderCamera(const CameraDesc& cam, bool overlay) {
  Gpu& g = *gpu_;
  const Vec2 screen{float(context_->width()), float(context_->height())};
  const Vec4 px = cam.PixelRect(screen);
  const GLint vx = GLint(std::lround(px.x)), vy = GLint(std::lround(px.y));
  const GLsizei vw = GLsizei(std::lround(px.z)), vh = GLsizei(std::lround(px.w));
  if (vw <= 0 || vh <= 0) return;
  ++stats_.cameras;
  glViewport(vx, vy, vw, vh);
  // glClear ignores the viewport but obeys the scissor box, so without this a camera covering part
  // of the screen would clear all of it.
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, vw, vh);
  glDepthMask(GL_TRUE);
  const ClearMode clear = overlay ? ClearMode::DepthOnly : cam.clear;
  if (clear == ClearMode::SolidColor) {
    glClearColor(cam.backgroundColor.r, cam.backgroundColor.g, cam.backgroundColor.b, 1);
    // The sky mode doesn't come here but clears depth alone, since drawSky later fills the pixels
    // that stay uncovered.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else if (clear != ClearMode::Nothing) {
    glClear(GL_DEPTH_BUFFER_BIT);
  }

  const float aspect = cam.Aspect(screen);
  g.viewProj = cam.ViewProjection(screen);
  g.cameraPos = cam.position;
  g.cameraRight = cam.rotation * Vec3(1, 0, 0);
  g.cameraUp = cam.rotation * Vec3(0, 1, 0);
  g.viewport = {float(vw), float(vh)};
  // Keeps outlines in proportion to the view: `_Outline` is in pixels at a viewport height of
  // 1334, so a width of 3.5 becomes 1.75 at a height of 667.
  const float outlineScale = float(vh) / 1334.0f;
  const Vec3 lightDir = glm::normalize(environment.sun.direction);
  const Vec3 lightColor = Vec3(environment.sun.color) * environment.sun.intensity;

  auto drawSky = [&] {
    const Material& sky = environment.sky ? *environment.sky : *g.defaultSky;
    // Half the view's height at distance 1, about 0.577 for a 60 degree field. Scaling the camera
    // axes by it, and the right axis by the aspect too, gives the offsets from the forward
    // direction to the edges of the view.
    const float t = std::tan(glm::radians(cam.fieldOfView) * 0.5f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(g.sky.id);
    g.sky.Set("u_forward", cam.forward());
    g.sky.Set("u_right", g.cameraRight * t * aspect);
    g.sky.Set("u_up", g.cameraUp * t);
    g.sky.Set("u_topColor", sky.GetColor("_TopColor", {0.36f, 0.7f, 0.96f, 1}));
    g.sky.Set("u_horizonColor", sky.GetColor("_HorizonColor", {0.93f, 0.97f, 1, 1}));
    g.sky.Set("u_bottomColor", sky.GetColor("_BottomColor", {0.85f, 0.93f, 0.98f, 1}));
    glBindVertexArray(g.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
    ++stats_.triangles;
    glDepthMask(GL_TRUE);
  };

  // Sort the camera's share of the draw list into passes, each item with the mesh it is drawn
  // with: a primitive far enough away takes a coarser copy that looks the same at that size.
  struct Entry {
    // Points into `items_`, which therefore must not change while a camera is being drawn. `still`
    // is the result of RenderFrame's tracking and decides which kind of batch the item joins.
    const DrawItem* item;
    float distance;
    MeshPtr mesh;
    bool still;
    MeshPtr hull;     // the outline's copy
    float reach = 0;  // distance to the far side of its bounds
  };
  std::vector<Entry> opaque, transparent;
  std::vector<BlobShadow> shadows;
  const float tanHalf = std::tan(glm::radians(cam.fieldOfView) * 0.5f);
  for (size_t i = 0; i < items_.size(); ++i) {
    const DrawItem& it = items_[i];
    if (!InMask(cam.cullingMask, it.layer)) continue;
    const Bounds& b = it.mesh->bounds();
    const Vec3 center = Vec3(it.model * Vec4(b.center(), 1));
    // The model matrix's columns are its scaled axes; taking the longest keeps the sphere large
    // enough when the scale is uneven.
    const float scale = std::max({glm::length(Vec3(it.model[0])), glm::length(Vec3(it.model[1])),
                                  glm::length(Vec3(it.model[2]))});
    const float radius = glm::length(b.extents()) * scale;
    // Done before the visibility test, so a caster that is itself out of view can still leave its
    // shadow on visible ground.
    if (it.castShadow) {
      const Vec3 ext = b.extents() * scale;
      shadows.push_back({center, std::max(ext.x, ext.z) * 1.1f, 0.35f, it.layer});
    }
    // The water swell lifts vertices, so give it some room before culling.
    const float slack = it.material->shader == ShaderKind::Water ? 1.0f : 0.0f;
    if (!SphereVisible(g.viewProj, center, radius + slack)) continue;
    const bool blended = it.material->transparent() || (it.material->shader == ShaderKind::Water &&
                                                        it.material->mainColor().a < 1);
    const float distance = glm::length(center - cam.position);
    MeshPtr mesh = it.mesh, hull = it.mesh;
    // A submesh number refers to the parts of the full mesh, so only whole meshes switch to a
    // coarser copy. That also keeps the submesh lookups on `mesh` and `hull` below valid. A scale
    // of zero would divide by zero in the tolerance.
    if (it.subMesh < 0 && it.mesh->hasLods() && scale > 0) {
      // Uses the nearest point of the bounds, where errors look largest, and keeps it positive
      // when the camera is inside the bounds.
      const float nearest = std::max(distance - radius, std::max(cam.nearClip, 0.01f));
      // Screen pixels per mesh unit at that distance. With a height of 1334, a 60 degree field,
      // distance 10 and scale 1 it is about 115, so the surface copy may stray about 0.005 units
      // and the outline copy about 0.013. If Lod returns null the full mesh stays.
      const float pixelsPerUnit = float(vh) * 0.5f / (tanHalf * nearest) * scale;
      if (const MeshPtr* lod = it.mesh->Lod(kLodPixels / pixelsPerUnit)) mesh = *lod;
      if (const MeshPtr* lod = it.mesh->Lod(kOutlineLodPixels / pixelsPerUnit)) hull = *lod;
    }
    (blended ? transparent : opaque)
        .push_back({&it, distance, std::move(mesh), i < itemStill_.size() && itemStill_[i] != 0,
                    std::move(hull), distance + radius});
  }
  for (const BlobShadow& s : shadows_) {
    if (InMask(cam.cullingMask, s.layer)) shadows.push_back(s);
  }
  // Besides keeping like materials together, the fixed order means an unchanged set of items
  // enters its group in the same sequence each frame. The batch signature depends on order, so
  // without this a kept batch could be rebuilt for nothing.
  std::stable_sort(opaque.begin(), opaque.end(), [](const Entry& a, const Entry& b) {
    if (a.item->material->shader != b.item->material->shader)
      return a.item->material->shader < b.item->material->shader;
    if (a.item->material.get() != b.item->material.get())
      return a.item->material.get() < b.item->material.get();
    return a.mesh->id() < b.mesh->id();
  });
  // Blending depends on what is already in the target, so the farthest item goes first. Equal
  // distances keep submission order.
  std::stable_sort(transparent.begin(), transparent.end(),
                   [](const Entry& a, const Entry& b) { return a.distance > b.distance; });

  auto countDraw = [&](GLsizei indices) {
    ++stats_.drawCalls;
    stats_.triangles += int(indices / 3);
  };
  auto drawRange = [&](const Entry& e, const GpuMesh* gm) {
    // A negative submesh means the whole mesh. The start is counted in indices while GL wants
    // bytes, so a submesh starting at index 36 is drawn from byte 144.
    const SubMesh sm =
        e.item->subMesh < 0 ? SubMesh{0, uint32_t(gm->count)} : e.mesh->subMesh(e.item->subMesh);
    if (!sm.count) return;
    glBindVertexArray(gm->vao);
    glDrawElements(GL_TRIANGLES, GLsizei(sm.count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(size_t(sm.start) * sizeof(uint32_t)));
    countDraw(GLsizei(sm.count));
  };
  // What bindSurface last set up. These know nothing of other glUseProgram calls, so
  // `boundMaterial` must be set to null after another program has been used; otherwise the next
  // surface draw could run with the wrong program.
  const Material* boundMaterial = nullptr;
  Program* boundProgram = nullptr;
  auto bindSurface = [&](const Material& m) -> Program& {
    // Most props are lit, untextured and untanned: they take the shader without that work.
    const bool plain = (m.shader == ShaderKind::ToonLit || m.shader == ShaderKind::ToonOutline) &&
                       !m.GetTexture("_MainTex");
    Program& p = m.shader == ShaderKind::Water ? g.water : plain ? g.toon : g.surface;
    // Uniforms are sent at two rates: camera and light values when the program changes, material
    // values when the program or the material changes. Materials are compared by address here, so
    // two equal materials are simply sent twice.
    const bool newProgram = boundMaterial == nullptr || boundProgram != &p;
    if (newProgram) {
      glUseProgram(p.id);
      p.Set("u_viewProj", g.viewProj);
      p.Set("u_cameraPos", g.cameraPos);
      p.Set("u_lightDir", lightDir);
      p.Set("u_lightColor", lightColor);
      p.Set("u_ambient", Vec3(environment.ambient));
      p.Set("u_time", environment.time);
    }
    if (newProgram || boundMaterial != &m) {
      p.Set("u_color", m.mainColor());
      if (m.shader == ShaderKind::Water) {
        p.Set("u_deepColor", m.GetColor("_DeepColor", {0.05f, 0.55f, 0.72f, 1}));
        p.Set("u_highlightColor", m.GetColor("_HighlightColor", {0.9f, 1, 1, 1}));
        p.Set("u_swellHeight", m.GetFloat("_SwellHeight", 0.08f));
        p.Set("u_swellSpeed", m.GetFloat("_SwellSpeed", 1.0f));
        p.Set("u_swellScale", m.GetFloat("_SwellScale", 0.6f));
        p.Set("u_lightBands", m.GetFloat("_LightBands", 0.0f));
      } else {
        const bool unlit = m.shader == ShaderKind::Unlit;
        // Unlit materials get no lighting, transparent ones get what `_Lit` says and none by
        // default, and the rest are fully lit.
        const float lit = unlit ? 0.0f : m.transparent() ? m.GetFloat("_Lit", 0) : 1.0f;
        p.Set("u_lit", lit);
        p.Set("u_shadowColor", m.GetColor("_ShadowColor", {0.86f, 0.84f, 1.0f, 1}));
        p.Set("u_rimColor", m.GetColor("_RimColor", {1, 1, 1, 0.3f}));
        p.Set("u_rimPower", m.GetFloat("_RimPower", 2.5f));
        p.Set("u_bands", m.GetFloat("_Bands", 3));
        const bool skin = m.shader == ShaderKind::Skin;
        // Uniform values stay in the program between draws, so other materials must write zeros
        // here or they would inherit the tan of the last skin drawn.
        p.Set("u_tanAmount", skin ? m.GetFloat("_TanAmount", 0) : 0.0f);
        p.Set("u_tanFront", skin ? m.GetFloat("A_Smoness", 0) : 0.0f);
        p.Set("u_tanBack", skin ? m.GetFloat("B_Smoness", 0) : 0.0f);
        // `TargetColor` wins if the material has it, then `_TanColor`, then the fixed default.
        p.Set("u_tanColor",
              m.GetColor("TargetColor", m.GetColor("_TanColor", {0.62f, 0.36f, 0.22f, 1})));
        g.BindTexture(p, m.GetTexture("_MainTex"));
      }
      boundMaterial = &m;
      boundProgram = &p;
    }
    return p;
  };
  auto drawSurface = [&](const Entry& e) {
    GpuMesh* gm = g.Mesh(e.mesh);
    if (!gm->count) return;
    Program& p = bindSurface(*e.item->material);
    p.Set("u_model", e.item->model);
    // The inverse transpose keeps normals at right angles to the surface under uneven scale:
    // stretching x by 2 scales a normal's x by 0.5, where the model matrix itself would double it.
    p.Set("u_normalMatrix", glm::mat3(glm::transpose(glm::inverse(e.item->model))));
    drawRange(e, gm);
  };

  // Opaque items of one material value are merged into one world-space mesh and drawn with one
  // call; outlines are merged the same way by their look, from their own coarser copies. The
  // still and the moving go to separate batches, so a batch of props that stay put is built once
  // and kept. The water swells a mesh of its own, so it draws alone.
  struct Group {
    std::vector<const Entry*> members;
  };
  std::map<std::string, Group> groups, hullGroups;
  std::vector<const Entry*> singles, hullSingles;
  // The number goes into every batch key. Cameras see different sets of items, so two of them
  // sharing a batch would rebuild it for each other every frame.
  const int serial = cameraSerial_++;
  for (const Entry& e : opaque) {
    const Material& m = *e.item->material;
    // The outline is a draw of its own, so an outlined item joins a hull group here and goes on to
    // a fill group, or to the single draws, below.
    if (e.item->outline || m.shader == ShaderKind::ToonOutline) {
      std::string key = OutlineKey(m);
      key += char(e.still);
      key += char(serial);
      hullGroups[key].members.push_back(&e);
    }
    if (m.shader == ShaderKind::Water) {
      singles.push_back(&e);
      continue;
    }
    std::string key = MaterialKey(m);
    key += char(e.still);
    key += char(serial);
    groups[key].members.push_back(&e);
  }
  // A batch's members, their meshes and places, to tell when it must be rebuilt.
  auto signature = [](const Group& grp, MeshPtr Entry::*which) {
    std::vector<uint64_t> sig;
    // Twelve words a member: four numbers and the 64-byte matrix as eight words. Comparing raw
    // bits means the smallest movement is noticed. The material isn't listed because the batch's
    // key already stands for it.
    sig.reserve(grp.members.size() * 12);
    for (const Entry* e : grp.members) {
      const MeshData& m = *(e->*which);
      sig.push_back(e->item->id);
      sig.push_back(m.id());
      sig.push_back(m.version());
      sig.push_back(uint64_t(int64_t(e->item->subMesh)));
      uint64_t words[8];
      std::memcpy(words, &e->item->model, sizeof words);
      sig.insert(sig.end(), words, words + 8);
    }
    return sig;
  };
  // `batch` points into Gpu::batches, whose elements stay in place while more are added. The first
  // member's material serves for all of them, since the group's key guarantees that they draw
  // alike.
  struct BatchDraw {
    const Material* material;
    Gpu::Batch* batch;
    float reach;
  };
  std::vector<BatchDraw> batched, hullBatched;
  // Turns every group of two or more into one batch (a group of one draws alone): the members'
  // vertices in world space, `floats` a vertex, written by `write`; rebuilt only when the
  // members, their meshes or their places changed. `layout` sets the vertex attributes once.
  auto buildBatches = [&](std::map<std::string, Group>& from, MeshPtr Entry::*which, size_t floats,
                          std::vector<const Entry*>& alone, std::vector<BatchDraw>& out, auto write,
                          auto layout) {
    for (auto& [key, grp] : from) {
      if (grp.members.size() == 1) {
        alone.push_back(grp.members.front());
        continue;
      }
      Gpu::Batch& bt = g.batches[key];
      // Marked as used even when nothing has to be rebuilt, so that CollectBatches leaves a batch
      // of still items alone.
      bt.used = g.frames;
      std::vector<uint64_t> sig = signature(grp, which);
      if (sig != bt.signature || !bt.vao) {
        bt.signature = std::move(sig);
        std::vector<float> data;
        std::vector<uint32_t> indices;
        for (const Entry* e : grp.members) {
          const MeshData& m = *(e->*which);
          const Mat4& model = e->item->model;
          const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(model)));
          const std::vector<Vec3>& on = g.OutlineNormalsOf(e->*which);
          // The member's first vertex in the merged buffer, added to each of its indices. After a
          // mesh of 24 vertices at 18 floats, 432 / 18 = 24, so the next mesh's index 0 becomes
          // 24.
          const uint32_t base = uint32_t(data.size() / floats);
          data.reserve(data.size() + m.positions().size() * floats);
          write(m, model, nm, on, data);
          // All of the mesh's vertices are written even when one submesh is drawn; only the
          // indices are narrowed, which lets them keep their numbering within the mesh.
          const SubMesh sm = e->item->subMesh < 0 ? SubMesh{0, uint32_t(m.indices().size())}
                                                  : m.subMesh(e->item->subMesh);
          for (uint32_t k = sm.start; k < sm.start + sm.count; ++k)
            indices.push_back(base + m.indices()[k]);
        }
        // The buffers are created once and refilled on later rebuilds, so the attribute layout
        // recorded in the vertex array stays valid.
        if (!bt.vao) CreateVertexArray(bt.vao, bt.vbo, bt.ibo, layout);
        glBindVertexArray(bt.vao);
        glBindBuffer(GL_ARRAY_BUFFER, bt.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
                     GL_DYNAMIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_DYNAMIC_DRAW);
        bt.count = GLsizei(indices.size());
      }
      // Worked out every frame, even for a kept batch, because the camera may have moved. The
      // batch takes its place in the draw order from the member with the smallest reach.
      float reach = grp.members.front()->reach;
      for (const Entry* e : grp.members) reach = std::min(reach, e->reach);
      if (bt.count) out.push_back({grp.members.front()->item->material.get(), &bt, reach});
    }
  };
  // Outline hulls: position and the outline's push-out direction.
  buildBatches(
      hullGroups, &Entry::hull, kHullFloats, hullSingles, hullBatched,
      [](const MeshData& m, const Mat4& model, const glm::mat3& nm, const std::vector<Vec3>& on,
         std::vector<float>& data) {
        const auto& p = m.positions();
        for (size_t i = 0; i < p.size(); ++i) {
          const Vec3 wp = Vec3(model * Vec4(p[i], 1));
          // World-space directions are stored, so the batch can be drawn with identity matrices,
          // as its positions are in world space too.
          const Vec3 wo = nm * on[i];
          data.insert(data.end(), {wp.x, wp.y, wp.z, wo.x, wo.y, wo.z});
        }
      },
      [] {
        // Six floats make a stride of 24 bytes, with the outline normal at byte 12, matching the
        // order the writer above puts them in.
        const GLsizei stride = kHullFloats * sizeof(float);
        glEnableVertexAttribArray(kPosition);
        glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(kOutlineNormal);
        glVertexAttribPointer(kOutlineNormal, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
      });
  // Fills: the whole mesh vertex, with the local normal kept for the skin's tan sides.
  buildBatches(
      groups, &Entry::mesh, kMeshFloats, singles, batched,
      [](const MeshData& m, const Mat4& model, const glm::mat3& nm, const std::vector<Vec3>& on,
         std::vector<float>& data) {
        const auto& p = m.positions();
        const auto& n = m.normals();
        const auto& uv = m.uvs();
        const auto& c = m.colors();
        for (size_t i = 0; i < p.size(); ++i) {
          const Vec3 wp = Vec3(model * Vec4(p[i], 1));
          // The fallbacks for missing attributes are the same as in Upload, so a mesh looks the
          // same whether it is merged or drawn alone.
          const Vec3 ln = i < n.size() ? n[i] : Vec3(0, 1, 0);
          const Vec3 wn = nm * ln;
          const Vec3 wo = nm * on[i];
          const Vec2 t = i < uv.size() ? uv[i] : Vec2(0);
          const Color col = i < c.size() ? c[i] : Color(1);
          const float v[kMeshFloats] = {wp.x,  wp.y,  wp.z,  wn.x, wn.y, wn.z, t.x,  t.y,  col.r,
                                        col.g, col.b, col.a, wo.x, wo.y, wo.z, ln.x, ln.y, ln.z};
          data.insert(data.end(), v, v + kMeshFloats);
        }
      },
      [] { BindMeshAttributes(); });

  // Opaque: the batches and what draws alone.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Merged vertices have their model matrices applied already; a second transform would move them
  // twice.
  const Mat4 identity{1.0f};
  const glm::mat3 identity3{1.0f};
  auto drawBatch = [&](const BatchDraw& d) {
    Program& p = bindSurface(*d.material);
    p.Set("u_model", identity);
    p.Set("u_normalMatrix", identity3);
    glBindVertexArray(d.batch->vao);
    glDrawElements(GL_TRIANGLES, d.batch->count, GL_UNSIGNED_INT, nullptr);
    countDraw(d.batch->count);
  };
  // Nearest first, so the depth test turns away what later draws would hide: the far side of a
  // draw's bounds orders it, which puts the ground and other wide backdrops last.
  {
    // Holds either a batch or a single entry, with the other pointer null. The pointers lead into
    // `batched` and `opaque`, which no longer grow at this point.
    struct Opaque {
      float reach;
      const BatchDraw* batch;
      const Entry* single;
    };
    std::vector<Opaque> order;
    for (const BatchDraw& d : batched) order.push_back({d.reach, &d, nullptr});
    for (const Entry* e : singles) order.push_back({e->reach, nullptr, e});
    std::stable_sort(order.begin(), order.end(),
                     [](const Opaque& a, const Opaque& b) { return a.reach < b.reach; });
    for (const Opaque& o : order) {
      if (o.batch)
        drawBatch(*o.batch);
      else
        drawSurface(*o.single);
    }
  }

  // Outlines: the back faces pushed out along smoothed normals, in the outline colour.
  bool outlineBound = false;
  // With the front faces culled, the widened hull shows only where it sticks out past the surface;
  // the depth written by the opaque pass hides the rest of it.
  glCullFace(GL_FRONT);
  auto bindOutline = [&](const Material& m) {
    if (!outlineBound) {
      glUseProgram(g.outline.id);
      g.outline.Set("u_viewProj", g.viewProj);
      g.outline.Set("u_viewport", g.viewport);
      outlineBound = true;
    }
    g.outline.Set("u_outlineColor", m.GetColor("_OutlineColor", {0.13f, 0.1f, 0.16f, 1}));
    g.outline.Set("u_outlineWidth", m.GetFloat("_Outline", 3.5f) * outlineScale);
  };
  for (const BatchDraw& d : hullBatched) {
    bindOutline(*d.material);
    g.outline.Set("u_model", identity);
    g.outline.Set("u_normalMatrix", identity3);
    glBindVertexArray(d.batch->vao);
    glDrawElements(GL_TRIANGLES, d.batch->count, GL_UNSIGNED_INT, nullptr);
    countDraw(d.batch->count);
  }
  for (const Entry* e : hullSingles) {
    const DrawItem& it = *e->item;
    bindOutline(*it.material);
    GpuMesh* gm = g.Mesh(e->hull);
    g.outline.Set("u_model", it.model);
    g.outline.Set("u_normalMatrix", glm::mat3(glm::transpose(glm::inverse(it.model))));
    // The hull differs from the item's own mesh only when no submesh is chosen, so the submesh
    // number always fits the mesh it is looked up in.
    const SubMesh sm =
        it.subMesh < 0 ? SubMesh{0, uint32_t(gm->count)} : e->hull->subMesh(it.subMesh);
    if (!sm.count) continue;
    glBindVertexArray(gm->vao);
    glDrawElements(GL_TRIANGLES, GLsizei(sm.count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(size_t(sm.start) * sizeof(uint32_t)));
    countDraw(GLsizei(sm.count));
  }
  glCullFace(GL_BACK);
  // The sky sits at the far plane and goes after the opaque pass, so it shades only the pixels
  // nothing covers.
  if (clear == ClearMode::Sky) drawSky();

  // World-space sprites share one streaming buffer and the built-in sprite atlas.
  std::vector<SpriteVertex> verts;
  // Draws the collected vertices with one texture and empties the list for the next user. With
  // nothing collected it returns before touching any GL state, so callers needn't check.
  auto flushSprites = [&](const TexturePtr& tex) {
    if (verts.empty()) return;
    glUseProgram(g.sprite.id);
    g.sprite.Set("u_viewProj", g.viewProj);
    g.BindTexture(g.sprite, tex);
    glBindVertexArray(g.spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.spriteVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(SpriteVertex)), verts.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
    ++stats_.drawCalls;
    stats_.triangles += int(verts.size() / 3);
    verts.clear();
  };
  auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec4 uv, Color ca, Color cb) {
    // a-b at one end (colour ca), d-c at the other (colour cb).
    const SpriteVertex va{a, {uv.x, uv.y}, ca}, vb{b, {uv.x, uv.w}, ca}, vc{c, {uv.z, uv.w}, cb},
        vd{d, {uv.z, uv.y}, cb};
    // Two triangles, a-b-c and a-c-d, that share the diagonal from a to c.
    verts.insert(verts.end(), {va, vb, vc, va, vc, vd});
  };
  TextureAtlas& atlas = spriteAtlas();
  const Sprite softDisc = atlas.Find("SoftDisc"), white = atlas.Find("White");
  // The middle of the white sprite, used for all corners, so texture filtering doesn't pull in its
  // neighbours in the atlas.
  const Vec4 whiteUv{(white.uv.x + white.uv.z) * 0.5f, (white.uv.y + white.uv.w) * 0.5f,
                     (white.uv.x + white.uv.z) * 0.5f, (white.uv.y + white.uv.w) * 0.5f};

  glEnable(GL_BLEND);
  // Alpha has its own factors so that drawing over an opaque target leaves it opaque: a source
  // alpha of 0.5 gives 0.5 + 1 * 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Blended draws still test against the opaque depth but don't write their own, so they can't cut
  // holes into one another.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);

  // Blob shadows on the ground plane, fading as the caster rises.
  if (!shadows.empty()) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pulls the shadows towards the viewer in depth, on top of the small lift below, so they don't
    // flicker against the ground they lie on.
    glPolygonOffset(-1, -4);
    const float y = environment.groundY + 0.01f;
    for (const BlobShadow& s : shadows) {
      const float height = std::max(s.position.y - environment.groundY, 0.0f);
      // For a radius of 1 at height 3 the fade is 1 - 3/9, about 0.67, and the blob grows to 1.15.
      // From a height of 6.3 the fade stays at its floor of 0.3. Casters below the ground count as
      // height 0.
      const float fade = std::clamp(1.0f - height / (s.radius * 8.0f + 1.0f), 0.3f, 1.0f);
      const float r = s.radius * (1.0f + height * 0.05f);
      const Color c{0.08f, 0.1f, 0.22f, s.opacity * fade};
      const Vec3 p{s.position.x, y, s.position.z};
      quad(p + Vec3(-r, 0, -r), p + Vec3(-r, 0, r), p + Vec3(r, 0, r), p + Vec3(r, 0, -r),
           softDisc.uv, c, c);
    }
    flushSprites(atlas.texture());
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  // Transparent items, back to front.
  glEnable(GL_CULL_FACE);
  // The outline, sky and sprite draws may have switched programs since the last surface draw;
  // forgetting the material makes bindSurface select its program and send every value again.
  boundMaterial = nullptr;
  for (const Entry& e : transparent) drawSurface(e);
  glDisable(GL_CULL_FACE);

  // Particles: camera-facing quads, one batch per blend mode and texture.
  for (bool additive : {false, true}) {
    // Collects each texture in use once, in order of first appearance, so all the systems sharing
    // it end up in one draw.
    std::vector<TexturePtr> textures;
    for (const ParticleSimulation* ps : particles_) {
      const TexturePtr& t = ps->settings.sprite ? ps->settings.sprite.texture : atlas.texture();
      if (std::find(textures.begin(), textures.end(), t) == textures.end()) textures.push_back(t);
    }
    // Additive particles add their light to what is there, so they go after the ordinary blended
    // ones, which would otherwise cover them. The usual blend is restored at the end of the pass.
    if (additive) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    for (const TexturePtr& tex : textures) {
      for (const ParticleSimulation* ps : particles_) {
        const ParticleSettings& set = ps->settings;
        if (set.additive != additive || !InMask(cam.cullingMask, ps->layer)) continue;
        if ((set.sprite ? set.sprite.texture : atlas.texture()) != tex) continue;
        const Vec4 uv = set.sprite ? set.sprite.uv : set.squares ? whiteUv : softDisc.uv;
        for (const Particle& pt : ps->particles()) {
          const Vec3 c = ps->WorldPosition(pt);
          const float half = ps->CurrentSize(pt) * 0.5f;
          const float a = glm::radians(pt.rotation);
          // The camera's right and up axes turned by the particle's rotation and scaled to half
          // its size; the four corners are the centre plus or minus these two.
          const Vec3 r = (g.cameraRight * std::cos(a) + g.cameraUp * std::sin(a)) * half;
          const Vec3 u = (-g.cameraRight * std::sin(a) + g.cameraUp * std::cos(a)) * half;
          const Color col = ps->CurrentColor(pt);
          quad(c - r - u, c - r + u, c + r + u, c + r - u, uv, col, col);
        }
      }
      flushSprites(tex);
    }
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  // Lines: strips widened across the direction to the camera.
  for (const LineItem& line : lines_) {
    if (!InMask(cam.cullingMask, line.layer)) continue;
    std::vector<Vec3> pts = line.points;
    if (line.loop) pts.push_back(pts.front());
    float total = 0;
    for (size_t i = 1; i < pts.size(); ++i) total += glm::length(pts[i] - pts[i - 1]);
    // Half the width, at right angles to both the line and the view. The direction runs between
    // the two neighbouring points, so adjoining segments share their edge at a joint. Where the
    // line points straight at the camera the cross product vanishes and the width drops to zero.
    auto side = [&](size_t i) {
      const Vec3 t = pts[std::min(i + 1, pts.size() - 1)] - pts[i > 0 ? i - 1 : 0];
      const Vec3 toCam = g.cameraPos - pts[i];
      Vec3 s = glm::cross(t, toCam);
      const float len = glm::length(s);
      return len > 1e-6f ? s / len * (line.width * 0.5f) : Vec3(0);
    };
    float along = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
      const float seg = glm::length(pts[i] - pts[i - 1]);
      // Colour follows length, not point number: with segments of 1 and 3 the first blends from 0
      // to 0.25 and the second from 0.25 to 1. If all points coincide, the fixed 0 and 1 avoid
      // dividing by zero.
      const float t0 = total > 0 ? along / total : 0, t1 = total > 0 ? (along + seg) / total : 1;
      along += seg;
      const Vec3 s0 = side(i - 1), s1 = side(i);
      quad(pts[i - 1] - s0, pts[i - 1] + s0, pts[i] + s1, pts[i] - s1, whiteUv,
           glm::mix(line.color, line.endColor, t0), glm::mix(line.color, line.endColor, t1));
    }
  }
  flushSprites(atlas.texture());

  // Puts back the state that what follows depends on: depth writes for the next clear, and no
  // scissor box, which would crop the 2D layer to this camera's rectangle.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
}

// ---------------------------------------------------------------------------------------------
// The 2D layer.

namespace {

// The polygon a fill leaves visible, in the quad's unit square (s right, t up), as a fan or a
// convex polygon.
std::vector<Vec2> FillPolygon(const Quad2D& q) {
  const float f = std::clamp(q.fillAmount, 0.0f, 1.0f);
  switch (q.fill) {
    case FillMethod::None:
      return {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    case FillMethod::Horizontal: {
      // The filled span from `a` to `b`: a fill of 0.25 covers 0 to 0.25 from the left, or 0.75 to
      // 1 with origin 1, from the right.
      const float a = q.fillOrigin == 1 ? 1 - f : 0, b = q.fillOrigin == 1 ? 1 : f;
      return {{a, 0}, {a, 1}, {b, 1}, {b, 0}};
    }
    case FillMethod::Vertical: {
      const float a = q.fillOrigin == 1 ? 1 - f : 0, b = q.fillOrigin == 1 ? 1 : f;
      return {{0, a}, {0, b}, {1, b}, {1, a}};
    }
    case FillMethod::Radial360:
      break;
  }
  if (f <= 0) return {};
  // Sweep from the origin's direction; the square's edge is straight between corners, so the
  // start, every corner passed, and the end make the exact outline.
  static constexpr float kStart[4] = {-90, 0, 90, 180};
  const float start = kStart[std::clamp(q.fillOrigin, 0, 3)];
  const float dir = q.fillClockwise ? -1.0f : 1.0f;
  const float sweep = 360.0f * f;
  std::vector<float> angles{0};
  for (float corner : {45.0f, 135.0f, 225.0f, 315.0f}) {
    float d = (corner - start) * dir;
    // fmod keeps the sign of its input, so 360 is added and the remainder taken again to land in 0
    // to 360. For origin 0, clockwise, the corner at 225 gives -315 and then 45, meaning it is
    // reached after 45 degrees of sweep.
    d = std::fmod(std::fmod(d, 360.0f) + 360.0f, 360.0f);
    if (d > 0 && d < sweep) angles.push_back(d);
  }
  std::sort(angles.begin(), angles.end());
  angles.push_back(sweep);
  std::vector<Vec2> poly{{0.5f, 0.5f}};
  for (float d : angles) {
    const float a = glm::radians(start + d * dir);
    const Vec2 v{std::cos(a), std::sin(a)};
    // Dividing by the larger component stretches the direction to the square's edge. A clockwise
    // quarter from the bottom gives the centre, (0.5, 0), the corner (0, 0) and (0, 0.5).
    const float m = std::max(std::abs(v.x), std::abs(v.y));
    poly.push_back(Vec2(0.5f) + v * (0.5f / m));
  }
  return poly;
}

}  // namespace

// Draws the quads in submission order, joining neighbours that share a texture. A change of
// texture forces a new draw, since reordering would change which quad lies on top; textures A, B,
// A take three draws.
void Renderer::Draw2D() {
  if (quads2D_.empty()) return;
  Gpu& g = *gpu_;
  const Vec2 screen{float(context_->width()), float(context_->height())};
  glViewport(0, 0, GLsizei(screen.x), GLsizei(screen.y));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(g.ui.id);
  g.ui.Set("u_screen", screen);
  glBindVertexArray(g.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, g.uiVbo);

  const Sprite white = spriteAtlas().Find("White");
  const Vec4 whiteUv{(white.uv.x + white.uv.z) * 0.5f, (white.uv.y + white.uv.w) * 0.5f,
                     (white.uv.x + white.uv.z) * 0.5f, (white.uv.y + white.uv.w) * 0.5f};
  std::vector<UiVertex> verts;
  Texture* batchTex = nullptr;
  // Keeps the batch's texture alive until it is drawn; `batchTex` is only for comparing.
  TexturePtr batchHold;
  auto flush = [&] {
    if (verts.empty()) return;
    g.BindTexture(g.ui, batchHold);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(UiVertex)), verts.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
    ++stats_.drawCalls;
    stats_.triangles += int(verts.size() / 3);
    verts.clear();
  };
  for (const Quad2D& q : quads2D_) {
    const TexturePtr& tex = q.sprite ? q.sprite.texture : white.texture;
    const Vec4 uv = q.sprite ? q.sprite.uv : whiteUv;
    if (tex.get() != batchTex) {
      flush();
      batchTex = tex.get();
      batchHold = tex;
    }
    const auto& c = q.corners;  // bottom-left, top-left, top-right, bottom-right
    auto vertex = [&](Vec2 st, Vec2 t) {
      // Blends the four corners by position in the unit square, so the fills and cells below also
      // work on a rotated quad; (0.5, 0.5) gives the average of all four.
      const Vec2 p = c[0] * (1 - st.x) * (1 - st.y) + c[3] * st.x * (1 - st.y) +
                     c[1] * (1 - st.x) * st.y + c[2] * st.x * st.y;
      return UiVertex{p, t, q.color, {q.sdfThreshold, q.sdfSoftness}};
    };
    auto uvAt = [&](Vec2 st) {
      return Vec2{glm::mix(uv.x, uv.z, st.x), glm::mix(uv.y, uv.w, st.y)};
    };
    if (q.border != Vec4(0) && q.fill == FillMethod::None && q.sprite) {
      // Nine cells: the quad is split where the borders end on screen, the sprite where they end
      // in its own pixels.
      const float w = glm::length(c[3] - c[0]), h = glm::length(c[1] - c[0]);
      if (w <= 0 || h <= 0) continue;
      const Vec4 b = q.border * q.borderScale;
      // Shrinks both borders alike when the quad is too small for them: two borders of 16 on a
      // width of 20 give 20 / 32 = 0.625, so each takes 10 and the middle cell closes up instead
      // of the sides overlapping.
      const float kx = std::min(1.0f, w / std::max(b.x + b.z, 1e-6f));
      const float ky = std::min(1.0f, h / std::max(b.y + b.w, 1e-6f));
      const float sx[4] = {0, b.x * kx / w, 1 - b.z * kx / w, 1};
      const float sy[4] = {0, b.y * ky / h, 1 - b.w * ky / h, 1};
      const Vec2 size = glm::max(q.sprite.size, Vec2(1));
      // Texture cuts come from the unscaled border, so borderScale changes the border's size on
      // screen but not the part of the sprite it shows: 16 of 64 pixels is 0.25.
      const float ux[4] = {0, q.border.x / size.x, 1 - q.border.z / size.x, 1};
      const float uy[4] = {0, q.border.y / size.y, 1 - q.border.w / size.y, 1};
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          const UiVertex v00 = vertex({sx[i], sy[j]}, uvAt({ux[i], uy[j]}));
          const UiVertex v10 = vertex({sx[i + 1], sy[j]}, uvAt({ux[i + 1], uy[j]}));
          const UiVertex v11 = vertex({sx[i + 1], sy[j + 1]}, uvAt({ux[i + 1], uy[j + 1]}));
          const UiVertex v01 = vertex({sx[i], sy[j + 1]}, uvAt({ux[i], uy[j + 1]}));
          verts.insert(verts.end(), {v00, v01, v11, v00, v11, v10});
        }
      }
      continue;
    }
    const std::vector<Vec2> poly = FillPolygon(q);
    if (poly.size() < 3) continue;
    // A fan around the first point turns n points into n - 2 triangles. That point is the centre
    // for a radial fill, which keeps the fan correct for sweeps beyond 180 degrees, where the
    // shape is no longer convex.
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
      for (Vec2 st : {poly[0], poly[i], poly[i + 1]}) verts.push_back(vertex(st, uvAt(st)));
    }
  }
  // The last batch has no texture change after it to trigger its draw, so it is sent here.
  flush();
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

}  // namespace bd
