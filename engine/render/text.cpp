// Fonts: FreeType faces rasterised on demand into a signed-distance atlas; UTF-8 and layout.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "engine/render/render.h"

namespace bd {

namespace {

constexpr int kAtlasSize = 1024;
constexpr int kSpread = 8;  // pixels of distance on each side of an edge
constexpr int kPad = 1;

// Starts FreeType on the first call and hands the same handle to every font. A failed start is
// kept as well, so later calls get null without another attempt.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      std::fprintf(stderr, "render: FreeType failed to start\n");
      return FT_Library{};
    }
    // Both distance-field renderers, the outline one and the bitmap one, must use the spread that
    // Load reports as spread_, or the distances in the atlas would not match it. It has to be set
    // before a glyph is rendered.
    FT_Int spread = kSpread;
    FT_Property_Set(l, "sdf", "spread", &spread);
    FT_Property_Set(l, "bsdf", "spread", &spread);
    return l;
  }();
  return lib;
}

}  // namespace

struct Font::Impl {
  FT_Face face = nullptr;
  // The face is null when FT_New_Face failed, so an Impl dropped on Load's error path has nothing
  // to release.
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

// Defined here, after Impl, because destroying impl_ needs the complete type.
Font::~Font() = default;

std::shared_ptr<Font> Font::Load(const std::string& path, int pixelSize) {
  FT_Library lib = Library();
  if (!lib) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (FT_New_Face(lib, path.c_str(), 0, &impl->face) != 0) {
    std::fprintf(stderr, "render: cannot open font %s\n", path.c_str());
    return nullptr;
  }
  FT_Set_Pixel_Sizes(impl->face, 0, FT_UInt(pixelSize));
  std::shared_ptr<Font> f(new Font());
  f->impl_ = std::move(impl);
  f->pixelSize_ = pixelSize;
  f->spread_ = float(kSpread);
  const FT_Size_Metrics& m = f->impl_->face->size->metrics;
  // FreeType metrics are 26.6 fixed point, so 64 units make a pixel: a height of 3584 gives 56.
  // These values are for pixelSize; layout scales them to the style's size.
  f->lineHeight_ = float(m.height) / 64.0f;
  f->ascender_ = float(m.ascender) / 64.0f;
  // Black means distance 0, far outside any outline, so atlas texels no glyph has written yet draw
  // as empty space.
  Image blank(kAtlasSize, kAtlasSize, {0, 0, 0, 1});
  f->atlas_ = std::make_shared<Texture>(std::move(blank), true, false);
  return f;
}

std::shared_ptr<Font> Font::DefaultBold() {
  // The result of the first call is kept, even null: a font that could not be opened is not tried
  // again, and callers must handle null.
  static std::shared_ptr<Font> f = Load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  return f;
}

std::shared_ptr<Font> Font::DefaultRegular() {
  static std::shared_ptr<Font> f = Load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  return f;
}

// Returns a cached glyph or rasterises it on first use, packing bitmaps left to right in rows.
// Null means the codepoint cannot be laid out; a glyph with visible false, such as a space, has an
// advance but no quad.
const Font::Glyph* Font::GetGlyph(uint32_t codepoint) {
  if (auto it = glyphs_.find(codepoint); it != glyphs_.end()) {
    return it->second ? &*it->second : nullptr;
  }
  // The slot is created empty before anything can fail. Each early return below therefore leaves a
  // remembered miss, and the lookup above answers null next time without calling FreeType or
  // printing again.
  std::optional<Glyph>& slot = glyphs_[codepoint];
  FT_Face face = impl_->face;
  const FT_UInt index = FT_Get_Char_Index(face, codepoint);
  if (index == 0) return nullptr;  // not in the face: skipped by layout
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return nullptr;
  Glyph g{};
  g.advance = float(face->glyph->advance.x) / 64.0f;
  g.visible = false;
  if (face->glyph->outline.n_points > 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF) == 0) {
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int w = int(bm.width), h = int(bm.rows);
    if (w > 0 && h > 0) {
      // Starts a new row when the bitmap and its padding would cross the right edge. With penX_ at
      // 1000 and a width of 40, 1041 exceeds 1024, so the glyph goes to x = 1, below the tallest
      // bitmap of the finished row.
      if (penX_ + w + kPad > kAtlasSize) {
        penX_ = kPad;
        penY_ += rowH_ + kPad;
        rowH_ = 0;
      }
      if (penY_ + h + kPad > kAtlasSize) {
        std::fprintf(stderr, "render: glyph atlas full; U+%04X skipped\n", unsigned(codepoint));
        return nullptr;
      }
      Image& img = atlas_->mutableImage();
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Rows are stepped by pitch, not by w, since FreeType may pad them.
          const uint8_t d = bm.buffer[y * bm.pitch + x];
          uint8_t* p = &img.rgba[(size_t(penY_ + y) * kAtlasSize + size_t(penX_ + x)) * 4];
          p[0] = p[1] = p[2] = d;
          p[3] = 255;
        }
      }
      const float A = float(kAtlasSize);
      // Atlas rows count downward from the top while v grows upward, hence the flip. A bitmap 30
      // high at penY_ 1 gets v from 1 - 31/1024 at its bottom to 1 - 1/1024 at its top.
      g.uv = {penX_ / A, 1.0f - (penY_ + h) / A, (penX_ + w) / A, 1.0f - penY_ / A};
      // Offset from the pen on the baseline to the bitmap's lower left corner, y up. The bitmap
      // includes the spread margin, so the quad is larger than the inked shape.
      g.offset = {float(face->glyph->bitmap_left), float(face->glyph->bitmap_top - h)};
      g.size = {float(w), float(h)};
      g.visible = true;
      penX_ += w + kPad;
      rowH_ = std::max(rowH_, h);
    }
  }
  slot = g;
  return &*slot;
}

float Font::Kerning(uint32_t left, uint32_t right) const {
  FT_Face face = impl_->face;
  if (!FT_HAS_KERNING(face)) return 0;
  FT_Vector k{};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                 FT_KERNING_DEFAULT, &k);
  return float(k.x) / 64.0f;
}

std::vector<uint32_t> DecodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = uint8_t(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) {
      out.push_back(0xFFFD);
      // Only one byte is skipped after an error, so the next is tried as a fresh lead. The bytes
      // E2 41 give U+FFFD and then 'A', rather than losing the letter.
      ++i;
      continue;
    }
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const uint8_t cc = uint8_t(s[i + size_t(k)]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: C3 A9 starts with 3, and 3 * 64 + 0x29 gives U+00E9.
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(len);
  }
  return out;
}

namespace {

struct Line {
  std::vector<uint32_t> cps;
  float width = 0;
};

// Must agree with the pen movement in LayoutText, or wrapping and alignment would use widths that
// differ from the drawn text. A prev of 0 means no glyph precedes, so no kerning applies.
float Advance(Font& f, uint32_t prev, uint32_t cp, float k) {
  const Font::Glyph* g = f.GetGlyph(cp);
  if (!g) return 0;
  return (g->advance + (prev ? f.Kerning(prev, cp) : 0)) * k;
}

float LineWidth(Font& f, const std::vector<uint32_t>& cps, float k) {
  float w = 0;
  uint32_t prev = 0;
  for (uint32_t cp : cps) {
    w += Advance(f, prev, cp, k);
    // A codepoint without a glyph leaves prev alone, so its neighbours are kerned as if they were
    // adjacent.
    if (f.GetGlyph(cp)) prev = cp;
  }
  return w;
}

std::vector<Line> BreakLines(Font& f, std::string_view text, float k, float wrapWidth) {
  // Starts with one line, so even empty text yields one; LayoutText relies on that when it
  // subtracts 1 from the count.
  std::vector<Line> lines(1);
  for (uint32_t cp : DecodeUtf8(text)) {
    if (cp == '\n') {
      lines.emplace_back();
      continue;
    }
    if (cp == '\r') continue;
    lines.back().cps.push_back(cp);
  }
  if (wrapWidth > 0) {
    std::vector<Line> wrapped;
    for (Line& l : lines) {
      // Greedy: take words while they fit; a word longer than the width stands on its own.
      Line cur;
      size_t i = 0;
      while (i < l.cps.size()) {
        size_t j = i;
        while (j < l.cps.size() && l.cps[j] != ' ') ++j;
        std::vector<uint32_t> candidate = cur.cps;
        if (!candidate.empty()) candidate.push_back(' ');
        candidate.insert(candidate.end(), l.cps.begin() + long(i), l.cps.begin() + long(j));
        // The whole candidate is measured again because kerning also applies around the joining
        // space. The test for an empty cur lets an overlong word in, instead of emitting a blank
        // line before it.
        if (!cur.cps.empty() && LineWidth(f, candidate, k) > wrapWidth) {
          wrapped.push_back(std::move(cur));
          cur = Line{};
          cur.cps.assign(l.cps.begin() + long(i), l.cps.begin() + long(j));
        } else {
          cur.cps = std::move(candidate);
        }
        // Steps over the space that ended the word. Leading spaces vanish when wrapping, since an
        // empty cur gets no separator, while doubled spaces inside a line survive as empty words.
        i = j + 1;
      }
      wrapped.push_back(std::move(cur));
    }
    lines = std::move(wrapped);
  }
  for (Line& l : lines) l.width = LineWidth(f, l.cps, k);
  return lines;
}

}  // namespace

TextLayout LayoutText(std::string_view text, const TextStyle& style, Vec4 rect) {
  TextLayout out;
  FontPtr font = style.font ? style.font : Font::DefaultBold();
  if (!font) return out;
  // Scales from the rasterised size to the requested one: a style size of 24 on a font loaded at
  // 48 gives 0.5.
  const float k = style.size / float(font->pixelSize());
  std::vector<Line> lines = BreakLines(*font, text, k, style.wrap ? rect.z : 0);
  const float lineH = font->lineHeight() * k * style.lineSpacing;
  // The block's visual height: cap-to-baseline for one line plus a line height for each more.
  const float blockH = lineH * float(lines.size() - 1) + style.size * 0.72f;
  float widest = 0;
  for (const Line& l : lines) widest = std::max(widest, l.width);
  out.size = {widest, lineH * float(lines.size())};
  out.lines = int(lines.size());
  // Capitals sit between the baseline and about 0.72 of the size; align those, not the em box.
  const float capTop = style.size * 0.72f;
  float blockTop;
  switch (style.vAlign) {
    case VAlign::Top:
      blockTop = rect.y + rect.w;
      break;
    case VAlign::Bottom:
      blockTop = rect.y + blockH;
      break;
    default:
      blockTop = rect.y + (rect.w + blockH) * 0.5f;
      break;
  }
  // y grows upward, so the first baseline lies one capital height below the block's top. Centring
  // one line of size 20 in a rect of height 100 at y 0 gives blockH 14.4, blockTop 57.2 and
  // baseline 42.8, which puts the capitals evenly around 50.
  float baseline = blockTop - capTop;
  for (const Line& l : lines) {
    float x = rect.x;
    if (style.hAlign == HAlign::Center) x = rect.x + (rect.z - l.width) * 0.5f;
    if (style.hAlign == HAlign::Right) x = rect.x + rect.z - l.width;
    uint32_t prev = 0;
    for (uint32_t cp : l.cps) {
      const Font::Glyph* g = font->GetGlyph(cp);
      if (!g) continue;
      if (prev) x += font->Kerning(prev, cp) * k;
      if (g->visible) {
        const Vec2 mn{x + g->offset.x * k, baseline + g->offset.y * k};
        out.quads.push_back({mn, mn + g->size * k, g->uv});
      }
      x += g->advance * k;
      prev = cp;
    }
    baseline -= lineH;
  }
  return out;
}

Vec2 MeasureText(std::string_view text, const TextStyle& style, float wrapWidth) {
  TextStyle s = style;
  // The zero rect height is harmless: the rect's position and height move the quads, while size
  // depends only on the line widths, line count and line height.
  s.wrap = wrapWidth > 0;
  return LayoutText(text, s, {0, 0, wrapWidth, 0}).size;
}

}  // namespace bd
