#include "game/toolkit/showcase.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/timer/timer.h"
#include "engine/tween/tween.h"

namespace {

using bd::Color;
using bd::Vec3;

// ---- The test head --------------------------------------------------------------------------

// A flat part facing the camera (−z), with its vertex range in the finished mesh.
struct Part {
  uint32_t first = 0, end = 0;
  Vec3 center{0};
  float halfWidth = 0;
};

void Paint(bd::MeshData& m, Color c) {
  m.SetColors(std::vector<Color>(m.vertexCount(), c));
}

// An ellipse of `segments` wedges round its centre.
bd::MeshPtr Disc(float rx, float ry, int segments, Color c) {
  auto m = std::make_shared<bd::MeshData>();
  std::vector<Vec3> p{{0, 0, 0}};
  std::vector<uint32_t> idx;
  for (int i = 0; i < segments; ++i) {
    const float a = 2 * bd::math::kPi * float(i) / float(segments);
    p.push_back({rx * std::cos(a), ry * std::sin(a), 0});
  }
  for (int i = 0; i < segments; ++i) {
    const uint32_t a = 1 + uint32_t(i), b = 1 + uint32_t((i + 1) % segments);
    idx.insert(idx.end(), {0u, b, a});  // clockwise seen from −z
  }
  m->SetPositions(p);
  m->SetNormals(std::vector<Vec3>(p.size(), Vec3(0, 0, -1)));
  m->SetIndices(idx);
  Paint(*m, c);
  return m;
}

// A band `2·hw` wide and `2·hh` high, cut into `segments` columns so that it can bend.
bd::MeshPtr Strip(float hw, float hh, int segments, Color c) {
  auto m = std::make_shared<bd::MeshData>();
  std::vector<Vec3> p;
  std::vector<uint32_t> idx;
  for (int i = 0; i <= segments; ++i) {
    const float x = -hw + 2 * hw * float(i) / float(segments);
    p.push_back({x, hh, 0});
    p.push_back({x, -hh, 0});
  }
  for (int i = 0; i < segments; ++i) {
    const uint32_t t0 = uint32_t(2 * i), b0 = t0 + 1, t1 = t0 + 2, b1 = t0 + 3;
    idx.insert(idx.end(), {t0, t1, b0, b0, t1, b1});
  }
  m->SetPositions(p);
  m->SetNormals(std::vector<Vec3>(p.size(), Vec3(0, 0, -1)));
  m->SetIndices(idx);
  Paint(*m, c);
  return m;
}

Part Add(bd::MeshData& head, const bd::MeshData& part, Vec3 at, float halfWidth = 0) {
  Part out;
  out.first = uint32_t(head.vertexCount());
  head.Append(part, glm::translate(bd::Mat4(1.0f), at));
  out.end = uint32_t(head.vertexCount());
  out.center = at;
  out.halfWidth = halfWidth;
  return out;
}

}  // namespace

bd::MeshPtr BuildToolkitFaceMesh() {
  const Color skin{1.0f, 0.85f, 0.72f, 1}, hairColor{0.42f, 0.24f, 0.14f, 1};
  const Color white{1, 1, 1, 1}, ink{0.12f, 0.1f, 0.14f, 1}, lips{0.78f, 0.2f, 0.28f, 1};
  const Color blush{1.0f, 0.62f, 0.66f, 1};

  auto head = std::make_shared<bd::MeshData>();
  head->name = "toolkit_face";
  bd::MeshPtr skull = bd::primitives::Sphere(1.0f, 32, 24);
  Paint(*skull, skin);
  head->Append(*skull);
  bd::MeshPtr hair = bd::primitives::Sphere(0.95f, 32, 24);
  Paint(*hair, hairColor);
  head->Append(*hair, glm::translate(bd::Mat4(1.0f), Vec3(0, 0.35f, 0.25f)));

  const float eyeX = 0.34f;
  const Part eyeL = Add(*head, *Disc(0.15f, 0.17f, 20, white), {-eyeX, 0.12f, -0.95f});
  const Part eyeR = Add(*head, *Disc(0.15f, 0.17f, 20, white), {eyeX, 0.12f, -0.95f});
  const Part pupilL = Add(*head, *Disc(0.08f, 0.09f, 16, ink), {-eyeX, 0.1f, -0.96f});
  const Part pupilR = Add(*head, *Disc(0.08f, 0.09f, 16, ink), {eyeX, 0.1f, -0.96f});
  const Part browL = Add(*head, *Strip(0.15f, 0.03f, 6, hairColor), {-eyeX, 0.42f, -0.9f}, 0.15f);
  const Part browR = Add(*head, *Strip(0.15f, 0.03f, 6, hairColor), {eyeX, 0.42f, -0.9f}, 0.15f);
  const Part cheekL = Add(*head, *Disc(0.12f, 0.07f, 16, blush), {-0.56f, -0.14f, -0.84f});
  const Part cheekR = Add(*head, *Disc(0.12f, 0.07f, 16, blush), {0.56f, -0.14f, -0.84f});
  const Part mouth = Add(*head, *Strip(0.2f, 0.025f, 12, lips), {0, -0.4f, -0.95f}, 0.2f);

  const std::vector<Vec3>& base = head->positions();
  using Move = std::function<Vec3(const Part&, Vec3)>;  // delta for a vertex of a part
  auto shape = [&](std::initializer_list<std::pair<std::vector<const Part*>, Move>> moves) {
    std::vector<Vec3> d(base.size(), Vec3(0));
    for (const auto& [parts, move] : moves)
      for (const Part* p : parts)
        for (uint32_t i = p->first; i < p->end; ++i) d[i] += move(*p, base[i]);
    return d;
  };
  auto scaleY = [](float s) {
    return Move([s](const Part& p, Vec3 v) { return Vec3(0, (v.y - p.center.y) * (s - 1), 0); });
  };
  auto scale = [](float sx, float sy) {
    return Move([sx, sy](const Part& p, Vec3 v) {
      return Vec3((v.x - p.center.x) * (sx - 1), (v.y - p.center.y) * (sy - 1), 0);
    });
  };
  // 0 at a brow's outer end, 1 at its inner end (towards the nose).
  auto inner = [](const Part& p, Vec3 v) {
    const float t = (v.x - p.center.x) / p.halfWidth * 0.5f + 0.5f;
    return p.center.x < 0 ? t : 1 - t;
  };
  auto rows = [](float top, float bottom) {
    return Move([top, bottom](const Part& p, Vec3 v) {
      return Vec3(0, v.y > p.center.y ? top : bottom, 0);
    });
  };
  const std::vector<const Part*> eyes{&eyeL, &eyeR, &pupilL, &pupilR}, brows{&browL, &browR};
  const std::vector<const Part*> mouths{&mouth}, cheeks{&cheekL, &cheekR};
  const std::vector<const Part*> pupils{&pupilL, &pupilR};

  std::vector<std::vector<Vec3>> deltas(34, std::vector<Vec3>(base.size(), Vec3(0)));
  deltas[3] = shape({{mouths, [](const Part& p, Vec3 v) {  // smile
                        const float x = (v.x - p.center.x) / p.halfWidth;
                        return Vec3(0, 0.16f * x * x - 0.03f, 0);
                      }}});
  deltas[5] = shape({{brows, [](const Part&, Vec3) { return Vec3(0, -0.08f, 0); }}});
  deltas[6] = shape({{mouths, scale(0.8f, 1)}, {mouths, rows(0.03f, 0)}});  // sneer
  deltas[8] = shape({{brows, [&](const Part& p, Vec3 v) {                   // worried brows
                        return Vec3(0, 0.03f + 0.1f * inner(p, v), 0);
                      }}});
  deltas[9] = shape({{eyes, scale(1.1f, 1.35f)}});          // eyes wide
  deltas[10] = shape({{brows, [&](const Part& p, Vec3 v) {  // angry brows
                         return Vec3(0, 0.03f - 0.14f * inner(p, v), 0);
                       }}});
  deltas[11] = shape({{eyes, scaleY(0.15f)}});              // happy, eyes closed
  deltas[13] = shape({{mouths, [](const Part& p, Vec3 v) {  // frown
                         const float x = (v.x - p.center.x) / p.halfWidth;
                         return Vec3(0, 0.03f - 0.14f * x * x, 0);
                       }}});
  deltas[14] = shape({{mouths, rows(0.02f, -0.13f)}});  // open
  deltas[20] = shape({{mouths, rows(0.04f, 0)}});       // upper lip up
  deltas[21] = shape({{cheeks, [](const Part&, Vec3) { return Vec3(0, 0.05f, 0); }},
                      {cheeks, scale(1.25f, 1.25f)}});
  deltas[22] = shape({{mouths, scale(1.3f, 1)}});      // wide
  deltas[25] = shape({{mouths, scale(0.75f, 0.5f)}});  // tight
  deltas[31] = shape({{eyes, scaleY(0.6f)}});          // squint
  deltas[32] = shape(
      {{pupils, scale(0.6f, 0.6f)},  // tense: small pupils, brows drawn in
       {brows, [](const Part& p, Vec3) { return Vec3(p.center.x < 0 ? 0.04f : -0.04f, 0, 0); }}});
  for (int i = 0; i < 34; ++i) {
    bd::BlendShape s;
    char name[16];
    std::snprintf(name, sizeof name, "shape%02d", i);
    s.name = name;
    s.positionDeltas = std::move(deltas[size_t(i)]);
    head->AddBlendShape(std::move(s));
  }
  head->RecalculateBounds();
  return head;
}

// ---- Mover ----------------------------------------------------------------------------------

void ToolkitMoverShowcase::Start() {
  if (label) label->SetText("0");
  bd::TimerScheduler::Get().Repeat(
      *this, interval, [this] { Launch(); }, int(items.size()));
}

void ToolkitMoverShowcase::Launch() {
  if (launched_ >= int(items.size()) || !stack) return;
  const int slot = launched_++;
  MoveObject* item = items[size_t(slot)].get();
  if (!item) return;
  // Movers fly in their parent's space: the stack becomes the parent first.
  item->transform().SetParent(stack.get(), true);
  const Vec3 top = stack->TransformPoint({0, itemHeight * float(slot), 0});
  bd::Ref<ToolkitMoverShowcase> self(this);
  auto landed = [self] {
    if (self) self->Landed();
  };
  if (slot != redirectIndex || !decoy) {
    item->UpdatPosByPath(true, height, top, duration, landed, 10);
    return;
  }
  bd::Ref<bd::Object> marker = decoyMarker;
  item->UpdatPosByPath(false, height, decoy->position(), duration, [marker] {
    if (marker) marker->SetActive(true);
  });
  bd::Ref<MoveObject> moving(item);
  bd::TimerScheduler::Get().Once(*this, redirectAfter, [=, this] {
    if (moving) moving->UpdatPosByPath(true, height, top, duration, landed, 10);
  });
}

void ToolkitMoverShowcase::Landed() {
  ++landed_;
  if (label) label->SetText(std::to_string(landed_));
}

// ---- Trigger area ---------------------------------------------------------------------------

void ToolkitTriggerShowcase::Start() {
  if (label) label->SetText("0");
  if (area) {
    bd::Ref<ToolkitTriggerShowcase> self(this);
    area->enterEvent.Add([self](bd::Collider&) {
      if (!self) return;
      ToolkitTriggerShowcase& s = *self;
      ++s.enters_;
      if (s.label) s.label->SetText(std::to_string(s.enters_));
      if (s.pulse) {
        bd::TweenEngine::Get().Kill(*s.pulse, true);
        bd::TweenEngine::Get().PunchScale(*s.pulse, Vec3(0.25f), 0.35f);
      }
    });
  }
  bd::TimerScheduler::Get().Repeat(
      *this, interval,
      [this] {
        if (dropped_ < int(bodies.size()))
          if (bd::Object* body = bodies[size_t(dropped_++)].get()) body->SetActive(true);
      },
      int(bodies.size()));
}

// ---- Follow ---------------------------------------------------------------------------------

void ToolkitFollowShowcase::Start() {
  if (!runner || points.empty()) return;
  bd::PathOptions o;
  o.type = bd::PathType::kCatmullRom;
  bd::TweenEngine::Get()
      .LocalPath(*runner, points, lapTime, o)
      .SetEase(bd::Ease::kLinear)
      .SetLoops(-1);
}

void ToolkitFollowShowcase::Update() {
  auto show = [](const bd::Ref<CameraFollowDriver>& d, const bd::Ref<bd::Text>& text) {
    if (!d || !text || !d->cameraTrans || !d->followTarget) return;
    const Vec3 wanted = d->followTarget->position() + d->followOffset;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", glm::distance(d->cameraTrans->position(), wanted));
    text->SetText(buf);
  };
  show(gull, gullGap);
  show(camera, cameraGap);
}

// ---- Face -----------------------------------------------------------------------------------

void ToolkitFaceShowcase::Start() {
  if (!face) return;
  bd::SkinnedMeshRenderer* r = face->skinnedMeshRenderer.get();
  if (!r) r = face->object()->GetComponent<bd::SkinnedMeshRenderer>();
  if (r && (!r->sharedMesh || r->sharedMesh->blendShapeCount() < face->count)) {
    r->sharedMesh = BuildToolkitFaceMesh();
    face->skinnedMeshRenderer = bd::Ref<bd::SkinnedMeshRenderer>(r);
  }
  Next();
  bd::TimerScheduler::Get().Repeat(*this, period, [this] { Next(); });
}

void ToolkitFaceShowcase::Next() {
  if (!face) return;
  static const char* const kNames[] = {"Angry", "Fear", "Hate", "Happy"};
  const int which = next_++ % 4;
  if (label) label->SetText(kNames[which]);
  switch (which) {
    case 0:
      face->ShowAngle(duration);
      break;
    case 1:
      face->ShowFear(duration);
      break;
    case 2:
      face->ShowHate(duration);
      break;
    default:
      face->ShowHapply(duration);
      break;
  }
}
