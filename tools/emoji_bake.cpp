// emoji_bake: draws the game's emoji from a colour bitmap emoji font into one small PNG atlas
// with a JSON index, at build time, so the large font never ships with the game.
//
//   emoji_bake FONT LIST OUT_DIR [CELL]
//
// LIST has one "name codepoint-hex" pair a line (# starts a comment). Each glyph is scaled to fit
// a CELL x CELL square (default 72) with premultiplied box filtering and centred in it. Writes
// OUT_DIR/emoji_atlas.png and OUT_DIR/emoji_atlas.json ({"image", "cell", "sprites": {name:
// [x, y, w, h]}} with y from the top). A code point the font lacks is reported and left out; the
// exit status is 1 only when nothing could be drawn or written.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Entry {
  std::string name;
  unsigned codepoint;
};

struct Rgba {
  int w = 0, h = 0;
  std::vector<float> px;  // premultiplied RGBA, 0 … 1
};

std::vector<Entry> ReadList(const std::string& path) {
  std::vector<Entry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream ss(line);
    Entry e;
    std::string hex;
    if (!(ss >> e.name >> hex)) continue;
    e.codepoint = unsigned(std::stoul(hex, nullptr, 16));
    out.push_back(e);
  }
  return out;
}

// The glyph's colour bitmap (BGRA, premultiplied in the font) as premultiplied floats.
bool Render(FT_Face face, unsigned cp, Rgba& out) {
  const FT_UInt index = FT_Get_Char_Index(face, cp);
  if (!index) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_COLOR) ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
    return false;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return false;
  out.w = int(bm.width);
  out.h = int(bm.rows);
  out.px.assign(size_t(out.w) * out.h * 4, 0);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      const unsigned char* s = bm.buffer + y * bm.pitch + x * 4;
      float* d = &out.px[(size_t(y) * out.w + x) * 4];
      d[0] = s[2] / 255.0f;
      d[1] = s[1] / 255.0f;
      d[2] = s[0] / 255.0f;
      d[3] = s[3] / 255.0f;
    }
  return true;
}

// Area-weighted downscale of premultiplied pixels into a w x h image.
Rgba Scale(const Rgba& src, int w, int h) {
  Rgba dst;
  dst.w = w;
  dst.h = h;
  dst.px.assign(size_t(w) * h * 4, 0);
  const float sx = float(src.w) / w, sy = float(src.h) / h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      float acc[4] = {0, 0, 0, 0}, area = 0;
      for (int yy = int(y0); yy < std::min(int(std::ceil(y1)), src.h); ++yy)
        for (int xx = int(x0); xx < std::min(int(std::ceil(x1)), src.w); ++xx) {
          const float wx = std::min(x1, float(xx + 1)) - std::max(x0, float(xx));
          const float wy = std::min(y1, float(yy + 1)) - std::max(y0, float(yy));
          const float a = wx * wy;
          if (a <= 0) continue;
          const float* p = &src.px[(size_t(yy) * src.w + xx) * 4];
          for (int c = 0; c < 4; ++c) acc[c] += p[c] * a;
          area += a;
        }
      float* d = &dst.px[(size_t(y) * w + x) * 4];
      for (int c = 0; c < 4; ++c) d[c] = area > 0 ? acc[c] / area : 0;
    }
  return dst;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: emoji_bake FONT LIST OUT_DIR [CELL]\n");
    return 1;
  }
  const std::string fontPath = argv[1], listPath = argv[2], outDir = argv[3];
  const int cell = argc > 4 ? std::max(8, std::atoi(argv[4])) : 72;
  const std::vector<Entry> list = ReadList(listPath);
  if (list.empty()) {
    std::fprintf(stderr, "emoji_bake: no entries in %s\n", listPath.c_str());
    return 1;
  }

  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
    std::fprintf(stderr, "emoji_bake: cannot open %s\n", fontPath.c_str());
    return 1;
  }
  // Colour bitmap fonts carry fixed strikes; take the largest.
  if (face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (face->available_sizes[i].height > face->available_sizes[best].height) best = i;
    FT_Select_Size(face, best);
  } else {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(cell));
  }

  const int pad = 2, slot = cell + pad * 2;
  const int columns = 8;
  const int rows = int((list.size() + columns - 1) / columns);
  const int W = columns * slot, H = rows * slot;
  std::vector<unsigned char> atlas(size_t(W) * H * 4, 0);
  nlohmann::json sprites = nlohmann::json::object();
  int placed = 0;
  for (const Entry& e : list) {
    Rgba glyph;
    if (!Render(face, e.codepoint, glyph)) {
      std::fprintf(stderr, "emoji_bake: the font has no colour glyph for %s (U+%04X)\n",
                   e.name.c_str(), e.codepoint);
      continue;
    }
    const float k = float(cell) / std::max(glyph.w, glyph.h);
    const int w = std::max(1, int(std::lround(glyph.w * k)));
    const int h = std::max(1, int(std::lround(glyph.h * k)));
    const Rgba small = Scale(glyph, w, h);
    const int col = placed % columns, row = placed / columns;
    const int x0 = col * slot + pad + (cell - w) / 2, y0 = row * slot + pad + (cell - h) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float* p = &small.px[(size_t(y) * w + x) * 4];
        unsigned char* d = &atlas[(size_t(y0 + y) * W + x0 + x) * 4];
        const float a = p[3];
        // Stored straight (not premultiplied), as PNG expects.
        for (int c = 0; c < 3; ++c)
          d[c] = (unsigned char)std::lround(std::clamp(a > 0 ? p[c] / a : 0.0f, 0.0f, 1.0f) * 255);
        d[3] = (unsigned char)std::lround(std::clamp(a, 0.0f, 1.0f) * 255);
      }
    sprites[e.name] = {x0, y0, w, h};
    ++placed;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (placed == 0) {
    std::fprintf(stderr, "emoji_bake: nothing drawn\n");
    return 1;
  }

  const std::string png = outDir + "/emoji_atlas.png", index = outDir + "/emoji_atlas.json";
  if (!stbi_write_png(png.c_str(), W, H, 4, atlas.data(), W * 4)) {
    std::fprintf(stderr, "emoji_bake: cannot write %s\n", png.c_str());
    return 1;
  }
  nlohmann::json j = {{"image", "emoji_atlas.png"}, {"cell", cell}, {"sprites", sprites}};
  std::ofstream out(index);
  out << "// Written by tools/emoji_bake from tools/emoji_list.txt; do not edit.\n"
      << j.dump(1) << "\n";
  if (!out) {
    std::fprintf(stderr, "emoji_bake: cannot write %s\n", index.c_str());
    return 1;
  }
  std::printf("emoji_bake: %d emoji, %dx%d atlas\n", placed, W, H);
  return 0;
}
