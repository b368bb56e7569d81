// Images, textures, the sprite atlas and procedural sprite images.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "engine/render/gl.h"
#include "engine/render/render.h"

namespace bd {

namespace render_internal {
namespace {
// Holds pixels in system memory and turns them into GL textures, one by one or packed into a
// shared atlas. An Image is a tightly packed RGBA byte array with its top row first. A Texture
// owns one and uploads it on the first GlHandle() call, then again whenever it is marked dirty or
// the context epoch has moved on. TextureAtlas copies images into a single Texture and hands back
// Sprites whose uv points into it. The two globals here tie this to the context's lifetime:
// textures compare epochs before they reuse or delete a GL name.
uint64_t g_epoch = 1;
// Kept apart from the epoch because a Texture may be destroyed after its context, when there is
// nothing left to issue GL calls to. Both values are plain variables without locking, so contexts
// and textures belong on one thread.
bool g_alive = false;
}  // namespace
uint64_t ContextEpoch() {
  return g_epoch;
}
void BumpContextEpoch() {
  ++g_epoch;
}
bool ContextAlive() {
  return g_alive;
}
void SetContextAlive(bool alive) {
  g_alive = alive;
}
}  // namespace render_internal

namespace {
// Clamps before scaling, so out-of-range colours saturate instead of wrapping round in the byte.
// Rounds to nearest: 0.5 gives 127.5, stored as 128.
uint8_t ToByte(float v) {
  return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

// The sizes are widened to size_t before multiplying, so a large image does not overflow int.
Image::Image(int w, int h, Color fill) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = ToByte(fill.r);
    rgba[i + 1] = ToByte(fill.g);
    rgba[i + 2] = ToByte(fill.b);
    rgba[i + 3] = ToByte(fill.a);
  }
}

// Outside the image this reads as transparent black, so callers may sample past the edges.
Color Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Writes outside the image are dropped, which lets drawing code run over the edges without its own
// clipping.
void Image::Set(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  p[0] = ToByte(c.r);
  p[1] = ToByte(c.g);
  p[2] = ToByte(c.b);
  p[3] = ToByte(c.a);
}

bool Image::SavePng(const std::string& path) const {
  if (empty()) {
    std::fprintf(stderr, "render: nothing to save to %s (empty image)\n", path.c_str());
    return false;
  }
  // Encoded in memory first, then written with every step checked: a full disk fails the
  // write or the close, which the one-call file writer would not report.
  std::vector<unsigned char> png;
  // The encoder hands over its output through this callback, possibly in several pieces, so each
  // piece is added at the end of the vector.
  auto append = [](void* out, void* data, int size) {
    auto* bytes = static_cast<unsigned char*>(data);
    static_cast<std::vector<unsigned char>*>(out)->insert(
        static_cast<std::vector<unsigned char>*>(out)->end(), bytes, bytes + size);
  };
  if (!stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4)) {
    std::fprintf(stderr, "render: cannot encode %s\n", path.c_str());
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // The close must run even after a short write, or the handle leaks. It also flushes buffered
  // bytes, so its result counts as part of the write.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "render: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    // No half-written picture left behind (only ever a plain file: never a device or a link).
    std::error_code ec;
    // When the open itself failed, f is null and whatever already stood at the path is left alone.
    if (f && std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
      std::filesystem::remove(path, ec);
    return false;
  }
  return true;
}

std::optional<Image> Image::LoadPng(const std::string& path) {
  int w = 0, h = 0, n = 0;
  // The final 4 makes the decoder expand every picture to RGBA; n receives the file's own channel
  // count and is not used.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) return std::nullopt;
  Image img;
  img.width = w;
  img.height = h;
  // The pixels are copied out because the decoder's buffer has to go back through stbi_image_free.
  img.rgba.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  return img;
}

// ---------------------------------------------------------------------------------------------

Texture::Texture(Image image, bool smooth, bool mipmaps)
    : image_(std::move(image)), smooth_(smooth), mipmaps_(mipmaps) {}

// The name is deleted only in the context that made it. Under a later context the same number
// could belong to a different texture.
Texture::~Texture() {
  if (gl_ && render_internal::ContextAlive() && contextEpoch_ == render_internal::ContextEpoch()) {
    glDeleteTextures(1, &gl_);
  }
}

// Needs a current context, and leaves the texture bound to GL_TEXTURE_2D on the active unit. The
// upload happens here, not in the constructor, so a Texture can be built before any context
// exists.
unsigned Texture::GlHandle() {
  using namespace render_internal;
  if (contextEpoch_ != ContextEpoch()) {
    gl_ = 0;  // made under another context: that context took it along
    contextEpoch_ = ContextEpoch();
    dirty_ = true;
  }
  if (!gl_) {
    glGenTextures(1, &gl_);
    dirty_ = true;
  }
  // Bound before the dirty check because the upload and parameter calls below act on the bound
  // texture.
  glBindTexture(GL_TEXTURE_2D, gl_);
  if (dirty_) {
    // GL rows go bottom first; our images are top first, so v = 0 lands on the bottom row.
    std::vector<uint8_t> flipped(image_.rgba.size());
    const size_t row = size_t(image_.width) * 4;
    for (int y = 0; y < image_.height; ++y) {
      std::copy_n(&image_.rgba[size_t(y) * row], row,
                  &flipped[size_t(image_.height - 1 - y) * row]);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image_.width, image_.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, flipped.data());
    const GLint mag = smooth_ ? GL_LINEAR : GL_NEAREST;
    // Without mipmaps the minifying filter must be a plain one: GL's default expects a mip chain,
    // and the texture would count as incomplete.
    GLint min = mag;
    if (mipmaps_) {
      // Runs after the upload because the smaller levels are computed from level 0.
      glGenerateMipmap(GL_TEXTURE_2D);
      min = smooth_ ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    dirty_ = false;
  }
  return gl_;
}

// ---------------------------------------------------------------------------------------------

TextureAtlas::TextureAtlas(int size, int padding)
    : texture_(std::make_shared<Texture>(Image(size, size))), padding_(padding) {}

// Packs left to right on shelves, each as tall as its tallest cell. A 32x16 image with padding 2
// takes a 36x20 cell. A name already present returns the earlier sprite and ignores the new image;
// a full atlas returns an empty Sprite.
Sprite TextureAtlas::Add(const std::string& name, const Image& image) {
  if (auto it = sprites_.find(name); it != sprites_.end()) return it->second;
  Image& atlas = texture_->mutableImage();
  const int w = image.width + padding_ * 2, h = image.height + padding_ * 2;
  if (shelfX_ + w > atlas.width) {
    shelfX_ = 0;
    shelfY_ += shelfH_;
    shelfH_ = 0;
  }
  if (shelfY_ + h > atlas.height || w > atlas.width) {
    std::fprintf(stderr, "render: sprite atlas full, cannot add %s\n", name.c_str());
    return {};
  }
  const int x0 = shelfX_ + padding_, y0 = shelfY_ + padding_;
  // Copy with the border pixels repeated into the padding so filtering never bleeds.
  for (int y = -padding_; y < image.height + padding_; ++y) {
    for (int x = -padding_; x < image.width + padding_; ++x) {
      // Clamping the source coordinate is what repeats the edge: x from -padding_ to -1 reads
      // column 0.
      const int sx = std::clamp(x, 0, image.width - 1), sy = std::clamp(y, 0, image.height - 1);
      const uint8_t* s = &image.rgba[(size_t(sy) * size_t(image.width) + size_t(sx)) * 4];
      uint8_t* d = &atlas.rgba[(size_t(y0 + y) * size_t(atlas.width) + size_t(x0 + x)) * 4];
      std::copy_n(s, 4, d);
    }
  }
  shelfX_ += w;
  shelfH_ = std::max(shelfH_, h);
  // In a 256x256 atlas, a 32x16 image with x0 = y0 = 2 gets u from 2/256 to 34/256 and v from 1 -
  // 18/256 to 1 - 2/256. The padding stays outside the uv.
  const float W = float(atlas.width), H = float(atlas.height);
  Sprite sp;
  sp.texture = texture_;
  // Image rows run top first; v = 0 is the bottom of the atlas.
  sp.uv = {x0 / W, 1.0f - (y0 + image.height) / H, (x0 + image.width) / W, 1.0f - y0 / H};
  sp.size = {float(image.width), float(image.height)};
  sp.name = name;
  sprites_[name] = sp;
  return sp;
}

// An unknown name gives an empty Sprite, the same result as a failed Add().
Sprite TextureAtlas::Find(const std::string& name) const {
  auto it = sprites_.find(name);
  return it == sprites_.end() ? Sprite{} : it->second;
}

// ---------------------------------------------------------------------------------------------

namespace sprites {
namespace {
// Fills an image from a signed distance (negative inside) with a one-pixel anti-aliased edge.
template <typename F>
Image FromDistance(int w, int h, F dist) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Sampled at the pixel's centre, hence the half.
      const float d = dist(x + 0.5f, y + 0.5f);
      // Colour stays white and the shape lives in alpha alone: a distance of -0.5 is opaque, 0 is
      // half covered, 0.5 is clear.
      img.Set(x, y, {1, 1, 1, std::clamp(0.5f - d, 0.0f, 1.0f)});
    }
  }
  return img;
}
}  // namespace

Image RoundedRect(int width, int height, float radius) {
  const float hw = width * 0.5f, hh = height * 0.5f;
  // A radius beyond half the shorter side would turn the inner box inside out; a 10x6 rectangle
  // asked for radius 5 gets 3.
  radius = std::min({radius, hw, hh});
  return FromDistance(width, height, [&](float x, float y) {
    // qx and qy measure from the inner box whose corners are the arc centres. For 10x6 with radius
    // 1 the centre gives -4 and -2, so the result is -2 - 1 = -3: three pixels inside the nearest
    // edge.
    const float qx = std::abs(x - hw) - (hw - radius), qy = std::abs(y - hh) - (hh - radius);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
  });
}

Image Circle(int diameter) {
  const float r = diameter * 0.5f;
  return FromDistance(diameter, diameter,
                      [&](float x, float y) { return std::hypot(x - r, y - r) - r; });
}

Image Ring(int diameter, float thickness) {
  // The band is centred on mid so its outer edge touches the image border: diameter 20 and
  // thickness 4 give mid 8, covering radii 6 to 10.
  const float r = diameter * 0.5f, mid = r - thickness * 0.5f;
  return FromDistance(diameter, diameter, [&](float x, float y) {
    return std::abs(std::hypot(x - r, y - r) - mid) - thickness * 0.5f;
  });
}

Image SoftDisc(int diameter) {
  Image img(diameter, diameter);
  const float r = diameter * 0.5f;
  for (int y = 0; y < diameter; ++y) {
    for (int x = 0; x < diameter; ++x) {
      const float d = std::hypot(x + 0.5f - r, y + 0.5f - r) / r;
      const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      // The smoothstep curve flattens the falloff at both the centre and the rim. Halfway out
      // alpha is 0.5; at three quarters it is about 0.16, below the linear 0.25.
      img.Set(x, y, {1, 1, 1, a * a * (3 - 2 * a)});
    }
  }
  return img;
}
}  // namespace sprites

}  // namespace bd
