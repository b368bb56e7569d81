#include "game/levels/level09/level09_controller.h"

#include <array>
#include <cmath>
#include <map>

#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

constexpr std::array<const char*, 5> kItemNames = {"ChanZi", "KunZi", "MaoZi", "TanZi", "YanJing"};

bd::MeshRenderer* RendererOf(bd::Object* o) {
  return o ? o->GetComponent<bd::MeshRenderer>() : nullptr;
}

// What a tinted material was before its tint: the tint turns the whole item (children too) into
// a see-through colour, and parting gives every part its own look back.
struct Untinted {
  bd::ShaderKind shader;
  bd::Color color;
};
std::map<const bd::Material*, Untinted>& TintMemory() {
  static std::map<const bd::Material*, Untinted> memory;
  return memory;
}

// The item's own colour, also while it is tinted.
bd::Color ColorOf(bd::Object* o) {
  bd::MeshRenderer* r = RendererOf(o);
  if (!r) return {1, 1, 1, 1};
  bd::MaterialPtr m = r->DrawnMaterial(0);
  if (!m) return {1, 1, 1, 1};
  auto it = TintMemory().find(m.get());
  return it != TintMemory().end() ? it->second.color : m->mainColor();
}

// A see-through colour (alpha below 1) tints every mesh of the item; an opaque one gives the
// item that colour and its parts their own again.
void SetColor(bd::Object* o, const bd::Color& c) {
  if (!o) return;
  auto& memory = TintMemory();
  const bool tint = c.a < 1;
  for (bd::MeshRenderer* r : o->GetComponentsInChildren<bd::MeshRenderer>(true)) {
    bd::MaterialPtr m = r->material();
    if (!m) continue;
    const bool root = r->object() == o;
    auto it = memory.find(m.get());
    if (tint) {
      if (it == memory.end()) memory[m.get()] = {m->shader, m->mainColor()};
      m->shader = bd::ShaderKind::Transparent;
      m->SetMainColor(c);
    } else if (it != memory.end()) {
      m->shader = it->second.shader;
      m->SetMainColor(root ? c : it->second.color);
      memory.erase(it);
    } else if (root) {
      m->SetMainColor(c);
    }
  }
}

bool IsPlayer(bd::Object* o) {
  return o && o->CompareTag("Player");
}

// True while the object or one above it waits for its end-of-frame destruction: the level is
// being thrown away, and the exits that destruction sends say nothing about the play.
bool Leaving(const bd::Object* o) {
  for (; o; o = o->parent())
    if (o->destroyQueued()) return true;
  return false;
}

// The other side of a contact as the item it belongs to.
bd::Object* ItemOf(const bd::Collision& c) {
  bd::Object* o = c.gameObject();
  return IsPlayer(o) ? o : nullptr;
}

}  // namespace

int BlanketIndex(const std::string& name) {
  for (int i = 0; i < static_cast<int>(kItemNames.size()); ++i)
    if (name == kItemNames[i]) return i;
  return -1;
}

// --- Level9Controller ------------------------------------------------------------------------

void Level9Controller::Start() {
  GameState::GameWait();
  if (CM1) CM1->SetActive(true);
  if (CM2) CM2->SetActive(false);
  isPlay = true;
}

void Level9Controller::Update() {
  if (!isPlay) return;
  bd::Input& in = engine()->input();
  StartOnFirstTap(engine(), levelItem.get());
  // Picking works in every state and over UI too: the first press can already lift an item.
  if (in.GetMouseButtonDown(0)) SetGravityUnderPointer(false, 2);
  if (in.GetMouseButtonUp(0)) SetGravityUnderPointer(true, 1);
}

// Acts on whatever item is under the pointer now, which on release need not be the one that
// was dragged.
void Level9Controller::SetGravityUnderPointer(bool useGravity, int pulse) {
  bd::RaycastHit hit;
  if (!RaycastPointer(engine(), hit) || !IsPlayer(hit.collider->object())) return;
  VibratorManager::Trigger(pulse);
  if (bd::Rigidbody* body = hit.collider->attachedRigidbody()) body->useGravity = useGravity;
}

// --- Drag ------------------------------------------------------------------------------------

void Drag::Start() {
  if (bd::Object* cam = engine()->scene().Find("GameCamera"))
    mainCamera = bd::Ref<bd::Camera>(cam->GetComponent<bd::Camera>());
}

bd::Vec3 Drag::DragPoint(const bd::Camera& camera, bd::Vec2 screen, float distance, float height) {
  const bd::Vec3 w = camera.ScreenToWorldPoint({screen.x, screen.y, distance});
  const bd::Vec3 f = camera.transform().forward();
  // A camera looking level never reaches another height; keep the point where it is.
  const bd::Vec3 p = std::abs(f.y) > 1e-6f ? w + f * ((height - w.y) / f.y) : w;
  // The slide lands on the plane; the height is taken as given so rounding never lifts it.
  return {std::clamp(p.x, kMinX, kMaxX), height, std::clamp(p.z, kMinZ, kMaxZ)};
}

void Drag::OnMouseDrag() {
  if (!Level9Controller::isPlay || !mainCamera) return;
  const float distance = glm::length(transform().position() - mainCamera->transform().position());
  transform().SetPosition(
      DragPoint(*mainCamera, engine()->input().mousePosition(), distance, height));
  // The hand holds the item: whatever a contact gave it does not carry it off the plane.
  if (bd::Rigidbody* body = object()->GetComponent<bd::Rigidbody>()) {
    body->SetVelocity({0, 0, 0});
    body->SetAngularVelocity({0, 0, 0});
  }
}

// --- ChangerColor ----------------------------------------------------------------------------

void ChangerColor::Init() {
  isChangeColor.clear();
  for (const char* name : kItemNames) isChangeColor[name] = false;
  ColorController::IsCloseBos = true;
  ColorController::liveContacts.clear();
  TintMemory().clear();  // materials of an earlier play are gone
}

void ChangerColor::Start() {
  Init();
}

void ChangerColor::OnTriggerStay(bd::Collider& other) {
  if (IsPlayer(other.object())) isChangeColor[other.object()->name()] = false;
}

void ChangerColor::OnTriggerExit(bd::Collider& other) {
  if (IsPlayer(other.object())) isChangeColor[other.object()->name()] = true;
}

// --- ColorController -------------------------------------------------------------------------

void ColorController::Start() {
  bd::Object* parent = object()->parent();
  ColorParent = bd::Ref<bd::Object>(parent);
  oldColor.clear();
  if (!parent) return;
  int k = 0;
  for (auto& child : parent->children()) oldColor[k++] = ColorOf(child.get());
}

void ColorController::Touch(const bd::Collision& c) {
  bd::Object* other = ItemOf(c);
  if (!other) return;
  liveContacts.emplace(object()->name(), other->name());
  auto it = ChangerColor::isChangeColor.find(other->name());
  if (it == ChangerColor::isChangeColor.end() || !it->second || !Level9Controller::isPlay) return;
  SetColor(other, other->name() == "TanZi" ? newColor2 : newColor);
  it->second = false;
  IsCloseBos = false;
}

void ColorController::OnCollisionExit(const bd::Collision& c) {
  bd::Object* other = ItemOf(c);
  if (!other) return;
  liveContacts.erase({object()->name(), other->name()});
  IsCloseBos = true;
  ChangerColor::isChangeColor[other->name()] = true;
  auto it = oldColor.find(BlanketIndex(other->name()));
  if (it != oldColor.end()) SetColor(other, it->second);
}

// --- BoxColorController ----------------------------------------------------------------------

void BoxColorController::Touch(const bd::Collision& c) {
  bd::Object* other = ItemOf(c);
  if (!other) return;
  ColorController::liveContacts.emplace(object()->name(), other->name());
  oldColor.try_emplace(other->name(), ColorOf(other));
  SetColor(other, other->name() == "TanZi" ? newColor2 : newColor);
  ColorController::IsCloseBos = false;
}

void BoxColorController::OnCollisionExit(const bd::Collision& c) {
  bd::Object* other = ItemOf(c);
  if (!other) return;
  ColorController::liveContacts.erase({object()->name(), other->name()});
  ColorController::IsCloseBos = true;
  if (BlanketIndex(other->name()) < 0) return;
  auto it = oldColor.find(other->name());
  if (it != oldColor.end()) SetColor(other, it->second);
}

// --- CheckPiont ------------------------------------------------------------------------------

void CheckPiont::Start() {
  bd::Object* parent = object()->parent();
  Obj = bd::Ref<bd::Object>(parent ? parent->Find("Blankets") : nullptr);
  BlanketsObj.clear();
  if (Obj)
    for (auto& child : Obj->children()) BlanketsObj.emplace_back(child.get());
  allColor.clear();
  if (ColorObj)
    for (auto& child : ColorObj->children()) allColor[child->name()] = ColorOf(child.get());
}

void CheckPiont::OnTriggerEnter(bd::Collider& other) {
  bd::Object* o = other.object();
  if (IsPlayer(o) && BlanketIndex(o->name()) >= 0) ++num;
  if (num != 5) return;
  Level9Controller::isPlay = false;
  // Bound to this trigger: a test still pending when the level goes never runs.
  bd::TimerScheduler::Get().Once(*this, kTestDelay, [this] { CloseTest(); });
}

void CheckPiont::OnTriggerExit(bd::Collider& other) {
  if (!IsPlayer(other.object()) || Leaving(object())) return;
  --num;
  bd::Log(std::to_string(num));
}

void CheckPiont::CloseTest() {
  Level9Controller::isPlay = true;
  if (!ColorController::IsCloseBos || !ColorController::liveContacts.empty()) return;
  for (auto& [name, moved] : ChangerColor::isChangeColor)
    if (!moved) return;

  Level9Controller::isPlay = false;
  for (auto& item : BlanketsObj)
    if (item) item->SetLayer(bd::Layers::kIgnoreRaycast);
  if (ColorObj)
    for (auto& child : ColorObj->children()) {
      auto it = allColor.find(child->name());
      if (it != allColor.end()) SetColor(child.get(), it->second);
    }
  if (!GaiZi) return;
  bd::TweenEngine::Get().Rotate(*GaiZi, bd::Vec3{0, 90, -180}, kLidTime);
  bd::TimerScheduler::Get().Once(*this, kLidCheck, [this] {
    if (!GaiZi) return;
    // The lid is shut when it has turned all the way over. The angle read back from the
    // rotation carries rounding, so "all the way" allows a hundredth of a degree.
    if (std::abs(GaiZi->localEulerAngles().z - 180.0f) > 0.01f) return;
    if (Cry) Cry->SetActive(false);  // the happy face shows alone, even after a tipped glass
    if (Happy) Happy->SetActive(true);
    VibratorManager::Trigger(3);
    bd::TimerScheduler::Get().Once(*this, kPassDelay, [] { LevelEnd::Pass("Level 9"); });
  });
}

// --- LoseCheck -------------------------------------------------------------------------------

void LoseCheck::OnTriggerEnter(bd::Collider& other) {
  if (!IsPlayer(other.object())) return;
  bd::TweenEngine::Get().Rotate(transform(), bd::Vec3{0, 90, -339.341f}, 2.0f);
  if (Cry) Cry->SetActive(true);
  VibratorManager::Trigger(3);
}

void test::next() {
  LevelEnd::Pass("Level 9");
}

void RegisterLevel9() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<Level9Controller>("Level9Controller")
      .Field("CM1", &Level9Controller::CM1)
      .Field("CM2", &Level9Controller::CM2)
      .Field("levelItem", &Level9Controller::levelItem);
  r.Register<Drag>("Drag").Field("height", &Drag::height);
  r.Register<ChangerColor>("ChangerColor");
  r.Register<ColorController>("ColorController")
      .Field("newColor", &ColorController::newColor)
      .Field("newColor2", &ColorController::newColor2);
  r.Register<BoxColorController>("BoxColorController")
      .Field("newColor", &BoxColorController::newColor)
      .Field("newColor2", &BoxColorController::newColor2);
  r.Register<CheckPiont>("CheckPiont")
      .Field("GaiZi", &CheckPiont::GaiZi)
      .Field("Happy", &CheckPiont::Happy)
      .Field("Cry", &CheckPiont::Cry)
      .Field("ColorObj", &CheckPiont::ColorObj);
  r.Register<LoseCheck>("LoseCheck").Field("Cry", &LoseCheck::Cry);
  r.Register<test>("test");
}
