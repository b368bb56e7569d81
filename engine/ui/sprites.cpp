/*
 * Builds the sprite library: pages of pixels plus a name-sorted table of where each sprite lies on
 * them. Shapes are drawn from signed distances and packed on page 0 at first use, while the emoji
 * page only has its index read then and its PNG decoded when the page is first asked for. Lookups
 * go through EnsureLoaded, so callers need no setup call. Pointers handed out by Find and Page
 * point into the library's vectors and go stale on Reload.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui.h"

namespace bd {
namespace {

constexpr int kShapePage = 512;

// White on transparent from a signed distance in pixels (negative inside), anti-aliased over
// one pixel.
Image FromDistance(int w, int h, const std::function<float(float, float)>& sdf) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Sampled at the pixel centre: a distance of 0 gives alpha 0.5, -0.5 or less is solid and
      // 0.5 or more is clear.
      const float d = sdf(x + 0.5f, y + 0.5f);
      img.Set(x, y, {1, 1, 1, math::Clamp01(0.5f - d)});
    }
  return img;
}

// a and b must differ, or the division by the squared length is 0/0.
float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab = b - a;
  const float t = math::Clamp01(glm::dot(p - a, ab) / glm::dot(ab, ab));
  return glm::length(p - (a + ab * t));
}

// A gear: teeth around a rim with a hole in the middle.
Image Gear(int size, int teeth) {
  const float c = size * 0.5f;
  const float outer = c - 1, inner = c * 0.74f, hole = c * 0.3f;
  return FromDistance(size, size, [&](float x, float y) {
    const Vec2 p{x - c, y - c};
    const float r = glm::length(p);
    const float a = std::atan2(p.y, p.x);
    // Tooth profile: a trapezoid wave over the angle, half the pitch on top.
    const float pitch = 2 * math::kPi / teeth;
    const float u =
        std::abs(math::Repeat(a + pitch * 0.25f, pitch) - pitch * 0.5f) / (pitch * 0.5f);
    // u is 0 in the middle of a gap and 1 in the middle of a tooth: up to 0.35 the radius is
    // inner, from 0.65 it is outer, with a straight flank between.
    const float edge = inner + (outer - inner) * math::Clamp01((u - 0.35f) / 0.3f);
    // The max intersects two shapes: inside the toothed edge and outside the hole.
    return std::max(r - edge, hole - r);
  });
}

// Two rounded bars crossing at right angles.
Image Cross(int size, float thickness) {
  // Half the thickness plus one pixel keeps the rounded ends inside the image: 12 for a thickness
  // of 22.
  const float m = thickness * 0.5f + 1;
  return FromDistance(size, size, [&](float x, float y) {
    const Vec2 p{x, y};
    const float d1 = SegmentDistance(p, {m, m}, {size - m, size - m});
    const float d2 = SegmentDistance(p, {m, size - m}, {size - m, m});
    return std::min(d1, d2) - thickness * 0.5f;
  });
}

// A dark rounded rect with a soft edge, drawn under panels (sliced, so its corners keep size).
Image SoftShadow(int size, float radius, float blur) {
  Image img(size, size);
  // The edge lies blur pixels in from the image side, so the fade reaches zero right at the
  // border: with 128, 24 and 20 the edge is 44 from the centre and the fade ends at 64.
  const float hw = size * 0.5f, inset = blur + radius;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float qx = std::abs(x + 0.5f - hw) - (hw - inset);
      const float qy = std::abs(y + 0.5f - hw) - (hw - inset);
      const float d = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) +
                      std::min(std::max(qx, qy), 0.f) - radius;
      const float t = math::Clamp01((d + blur) / (2 * blur));
      // Smoothstep falloff: 1 at blur inside the edge, 0.5 on it, 0 at blur outside.
      const float a = 1 - t * t * (3 - 2 * t);
      img.Set(x, y, {0, 0, 0, a});
    }
  return img;
}

}  // namespace

const SpriteInfo* SpriteRef::info() const {
  return name.empty() ? nullptr : SpriteLibrary::Get().Find(name);
}

SpriteLibrary& SpriteLibrary::Get() {
  static SpriteLibrary lib;
  return lib;
}

void SpriteLibrary::Reload() {
  loaded_ = false;
  sprites_.clear();
  pages_.clear();
  EnsureLoaded();
}

void SpriteLibrary::EnsureLoaded() {
  if (loaded_) return;
  // Set before the work, so a missing atlas is not tried again until Reload.
  loaded_ = true;
  ++version_;

  // Page 0: the shapes, packed on shelves.
  PageData shapes;
  shapes.image = Image(kShapePage, kShapePage);
  shapes.tried = true;
  int penX = 0, penY = 0, shelfH = 0;
  auto add = [&](const std::string& name, const Image& img, Vec4 border = {0, 0, 0, 0}) {
    const int pad = 2;
    // Starts a new shelf below the tallest image of this one. The first five shapes reach x = 428,
    // so the ring, 132 wide with padding, no longer fits in 512 and goes to y = 132.
    if (penX + img.width + pad * 2 > kShapePage) {
      penX = 0;
      penY += shelfH;
      shelfH = 0;
    }
    const int x0 = penX + pad, y0 = penY + pad;
    // The edge pixels repeat into the padding so that filtering never bleeds in transparency.
    for (int y = -pad; y < img.height + pad; ++y)
      for (int x = -pad; x < img.width + pad; ++x)
        shapes.image.Set(x0 + x, y0 + y,
                         img.At(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1)));
    penX += img.width + pad * 2;
    shelfH = std::max(shelfH, img.height + pad * 2);
    SpriteInfo s;
    s.name = name;
    s.size = {float(img.width), float(img.height)};
    s.border = border;
    s.page = 0;
    s.pixelRect = {float(x0), float(y0), float(img.width), float(img.height)};
    sprites_.push_back(s);
  };
  add("shape/white", Image(8, 8, {1, 1, 1, 1}));
  // The slice border covers the whole corner, here 34 for a radius of 30, so the curve is not
  // stretched.
  add("shape/rounded_rect", sprites::RoundedRect(96, 96, 30), {34, 34, 34, 34});
  add("shape/rounded_rect_small", sprites::RoundedRect(48, 48, 12), {14, 14, 14, 14});
  add("shape/pill", sprites::RoundedRect(128, 64, 32), {32, 0, 32, 0});
  add("shape/circle", sprites::Circle(128));
  add("shape/ring", sprites::Ring(128, 14));
  add("shape/gear", Gear(128, 8));
  add("shape/cross", Cross(96, 22));
  add("shape/soft_shadow", SoftShadow(128, 24, 20), {52, 52, 52, 52});
  add("shape/soft_disc", sprites::SoftDisc(128));
  pages_.push_back(std::move(shapes));

  // Page 1: the emoji baked at build time.
  std::string error;
  if (auto j = Resources::Get().ReadJson("ui/emoji_atlas.json", error)) {
    // A hand-edited or damaged index loses the emoji, never the game: each bad entry is named.
    auto bad = [](const std::string& where, const std::string& what) {
      Log("assets/ui/emoji_atlas.json: " + where + ": " + what);
    };
    PageData emoji;
    std::string image = "emoji_atlas.png";
    if (!j->is_object()) {
      bad("/", "expected an object with \"image\" and \"sprites\"");
    } else {
      if (auto it = j->find("image"); it != j->end()) {
        if (it->is_string() && Resources::IsSafeName("ui/" + it->get<std::string>()))
          image = it->get<std::string>();
        else
          bad("/image", "expected a file name inside the asset folder");
      }
      emoji.pngPath = Resources::Get().PathOf("ui/" + image);
      // The index this page will get, so nothing else may be pushed to pages_ before emoji is.
      const int page = int(pages_.size());
      const auto list = j->find("sprites");
      if (list != j->end() && !list->is_object()) bad("/sprites", "expected an object");
      if (list != j->end() && list->is_object()) {
        for (auto& [name, r] : list->items()) {
          bool ok = r.is_array() && r.size() == 4;
          float v[4] = {};
          for (size_t i = 0; ok && i < 4; ++i) {
            // Checked as a double before narrowing to float; ok ends the loop at the first bad
            // number.
            ok = r[i].is_number() && std::isfinite(r[i].get<double>()) && r[i].get<double>() >= 0 &&
                 r[i].get<double>() <= 16384;
            if (ok) v[i] = r[i].get<float>();
          }
          if (!ok) {
            bad("/sprites/" + name, "expected [x, y, width, height] in pixels");
            continue;
          }
          SpriteInfo sprite;
          sprite.name = "emoji/" + name;
          sprite.size = {v[2], v[3]};
          sprite.page = page;
          sprite.pixelRect = {v[0], v[1], v[2], v[3]};
          sprites_.push_back(sprite);
        }
      }
      pages_.push_back(std::move(emoji));
    }
  } else {
    Log("ui: no emoji atlas (" + error + "); emoji sprites are missing");
  }
  // Find searches by bisection, so the sort must come after the last sprite is added.
  std::sort(sprites_.begin(), sprites_.end(),
            [](const SpriteInfo& a, const SpriteInfo& b) { return a.name < b.name; });
}

const SpriteInfo* SpriteLibrary::Find(std::string_view name) {
  EnsureLoaded();
  auto it = std::lower_bound(sprites_.begin(), sprites_.end(), name,
                             [](const SpriteInfo& s, std::string_view n) { return s.name < n; });
  return it != sprites_.end() && it->name == name ? &*it : nullptr;
}

std::vector<std::string> SpriteLibrary::Names() {
  EnsureLoaded();
  std::vector<std::string> out;
  for (auto& s : sprites_) out.push_back(s.name);
  return out;
}

int SpriteLibrary::pageCount() {
  EnsureLoaded();
  return int(pages_.size());
}

const Image* SpriteLibrary::Page(int page) {
  EnsureLoaded();
  if (page < 0 || page >= int(pages_.size())) return nullptr;
  PageData& p = pages_[size_t(page)];
  if (!p.tried) {
    // Set before loading, so that an unreadable file is logged once and not at each call.
    p.tried = true;
    if (auto img = Image::LoadPng(p.pngPath))
      p.image = std::move(*img);
    else
      Log("ui: cannot read sprite page " + p.pngPath);
  }
  return p.image.empty() ? nullptr : &p.image;
}

// Reads pages and creates textures ahead of use; RenderSprite then shares the same ones. A page
// without an image is skipped.
void SpriteLibrary::Preload() {
  for (int i = 0; i < pageCount(); ++i) {
    const Image* img = Page(i);
    if (!img) continue;
    PageData& p = pages_[size_t(i)];
    if (!p.texture) p.texture = std::make_shared<Texture>(*img);
    p.texture->GlHandle();
  }
}

Sprite SpriteLibrary::RenderSprite(const SpriteInfo& info) {
  const Image* img = Page(info.page);
  if (!img) return {};
  PageData& p = pages_[size_t(info.page)];
  if (!p.texture) p.texture = std::make_shared<Texture>(*img);
  const float W = float(img->width), H = float(img->height);
  const Vec4 r = info.pixelRect;
  Sprite s;
  s.texture = p.texture;
  // pixelRect counts rows from the top and v from the bottom, hence the flip: the 8x8 sprite at
  // (2, 2) on a 512 page gets v from 1 - 10/512 to 1 - 2/512.
  s.uv = {r.x / W, 1 - (r.y + r.w) / H, (r.x + r.z) / W, 1 - r.y / H};
  s.size = info.size;
  return s;
}

// On an error v keeps its old value. An empty string passes without a lookup.
void FieldCodec<SpriteRef>::Read(const nlohmann::json& j, SpriteRef& v, LoadContext& ctx) {
  if (j.is_null()) {
    v = {};
    return;
  }
  if (!j.is_string()) {
    ctx.Error("expected a sprite name (string) or null, got " + fields::TypeName(j));
    return;
  }
  std::string name = j.get<std::string>();
  if (!name.empty() && !SpriteLibrary::Get().Find(name)) {
    ctx.Error("unknown sprite \"" + name + "\"");
    return;
  }
  v = SpriteRef(std::move(name));
}

// An empty ref becomes null, which Read turns back into a default one.
void FieldCodec<SpriteRef>::Write(const SpriteRef& v, nlohmann::json& j) {
  j = v.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.name);
}

}  // namespace bd
