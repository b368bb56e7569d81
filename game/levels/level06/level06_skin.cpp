/*
 * Draws the visible side of tanning: it writes tan amounts and a target colour into the girl's
 * skin materials, and speeds up the smoke as a phase advances. The seat feeds both with fractions
 * that normally run from 0 to 1. Smoke is kept as a list of stages with one current index;
 * NextEffect selects a stage and PlayEffet starts it on first use. Awake must have gathered the
 * materials and particle records before any of these calls has an effect.
 */
#include <algorithm>

#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/levels/level06/level06_controller.h"

// ---- Level6Girl -------------------------------------------------------------------------------

Level6Girl::Level6Girl(const Level6Girl& o)
    : bd::Component(o),
      colorTarget(o.colorTarget),
      meshRenderer(o.meshRenderer),
      keyAmoness(o.keyAmoness),
      keyBmoness(o.keyBmoness),
      keyTargetColor(o.keyTargetColor),
      m1(o.m1),
      m2(o.m2) {}

void Level6Girl::Awake() {
  // The material list is not part of the copy constructor, so a cloned girl gathers her own here
  // and does not tint the one she was cloned from.
  _materials.clear();
  bd::Object* root = meshRenderer ? meshRenderer->object() : object();
  const auto tracked = [this](const bd::MaterialPtr& m) {
    // Names are matched by substring, so a material whose name carries extra text still counts.
    // The empty checks matter because searching for an empty string succeeds in every name.
    return m && ((!m1.empty() && m->name.find(m1) != std::string::npos) ||
                 (!m2.empty() && m->name.find(m2) != std::string::npos));
  };
  for (bd::MeshRenderer* r : root->GetComponentsInChildren<bd::MeshRenderer>(true)) {
    // Only renderers that draw skin take their own copies; the swimwear stays shared.
    bool any = false;
    // This looks at the drawn materials first, since calling materials() is what gives a renderer
    // its own copies.
    for (int i = 0; i < r->materialCount(); ++i) any = any || tracked(r->DrawnMaterial(i));
    if (!any) continue;
    for (const bd::MaterialPtr& m : r->materials())
      if (tracked(m)) _materials.push_back(m);
  }
  Init();
}

void Level6Girl::Init() {
  for (const bd::MaterialPtr& m : _materials) {
    m->SetFloat(keyAmoness, 0);
    m->SetFloat(keyBmoness, 0);
  }
  SetAllColor(colorTarget);
}

void Level6Girl::UpdateAllColor(bool isUp, float value) {
  for (const bd::MaterialPtr& m : _materials) UpdateColorProgress(*m, isUp, value);
}

void Level6Girl::UpdateProgress(float value, bool isUp) {
  UpdateAllColor(isUp, value);
  curValue = value;
}

void Level6Girl::UpdateColorProgress(bd::Material& target, bool isUp, float value) {
  // The two sides have separate shader values, so tanning one leaves the other as it was.
  target.SetFloat(isUp ? keyAmoness : keyBmoness, value);
}

void Level6Girl::SetAllColor(bd::Color color) {
  for (const bd::MaterialPtr& m : _materials) SetColor(*m, color);
}

void Level6Girl::SetColor(bd::Material& target, bd::Color targetColor) {
  target.SetColor(keyTargetColor, targetColor);
}

void Level6Girl::BackColorSkin(bool isUp) {
  if (isUp == _isUp) return;
  backTween.Kill(false);
  UpdateAllColor(_isUp, 0);
  bd::Ref<Level6Girl> self(this);
  backTween = bd::TweenEngine::Get()
                  .Value(*this, curValue, 0, 0.4f,
                         [self](float x) {
                           if (Level6Girl* g = self.get()) g->UpdateAllColor(!g->_isUp, x);
                         })
                  .SetEase(bd::Ease::kLinear);
  SetAllColor(colorTarget);
}

// ---- ParticleSystemData -----------------------------------------------------------------------

ParticleSystemData::ParticleSystemData(bd::ParticleSystem* system, float offset)
    : particleSystem(system) {
  // The authored top speed is read once as the base, so the record must be built before anything
  // has raised it. With a top of 2 and an offset of 3, maxSpeed is 5.
  if (system) startSpeed = system->settings().startSpeed.max;
  maxSpeed = startSpeed + offset;
  UpdateEffectProgress(0);
  IsPlay = false;
}

void ParticleSystemData::Play() {
  bd::ParticleSystem* ps = particleSystem.get();
  // The flag is set even without a particle system, so PlayEffet does not try to start it again on
  // every frame.
  IsPlay = true;
  if (!ps) return;
  ps->object()->SetActive(true);
  ps->Play();
}

void ParticleSystemData::Hide() {
  IsPlay = false;
  bd::ParticleSystem* ps = particleSystem.get();
  if (!ps) return;
  // The system is stopped before its object is switched off, and Play undoes this in the opposite
  // order.
  ps->Stop(true);
  ps->object()->SetActive(false);
}

void ParticleSystemData::UpdateEffectProgress(float progress) {
  progressValue = progress;
  bd::ParticleSystem* ps = particleSystem.get();
  if (!ps) return;
  // The authored spread between slow and fast puffs is kept as the whole range speeds up.
  bd::FloatRange& s = ps->settings().startSpeed;
  // With a range of 1 to 2 and a maxSpeed of 5, progress 0.5 gives a top of 3.5 and a bottom of
  // 2.5. Both ends shift equally, so repeated calls do not widen or narrow the range.
  const float spread = s.max - s.min;
  s.max = startSpeed + (maxSpeed - startSpeed) * std::clamp(progress, 0.0f, 1.0f);
  s.min = s.max - spread;
}

// ---- Level6SmookingEffect ---------------------------------------------------------------------

void Level6SmookingEffect::Awake() {
  _particleSystemDatas.clear();
  // An empty slot still gets a record, which keeps the indices in step with smokingEffects.
  for (const auto& ps : smokingEffects) _particleSystemDatas.emplace_back(ps.get(), speedOffset);
}

ParticleSystemData* Level6SmookingEffect::GetEffect(int index) {
  if (_particleSystemDatas.empty()) return nullptr;
  // A negative index becomes 0 here, so callers must test _data themselves to know whether a stage
  // is selected. The returned pointer is valid only until Awake rebuilds the list.
  index = std::clamp(index, 0, static_cast<int>(_particleSystemDatas.size()) - 1);
  return &_particleSystemDatas[static_cast<size_t>(index)];
}

void Level6SmookingEffect::NextEffect(int index) {
  if (ParticleSystemData* d = GetEffect(_data)) {
    if (_data >= 0) d->Hide();
  }
  // This only selects; the smoke starts at the next PlayEffet. With two stages, index 2 selects
  // stage 1 again, which has just been hidden and so starts afresh. With no stages _data becomes
  // -1 and PlayEffet does nothing.
  _data = GetEffect(index) ? std::clamp(index, 0, int(_particleSystemDatas.size()) - 1) : -1;
}

void Level6SmookingEffect::PlayEffet(float value) {
  if (_data < 0) return;
  ParticleSystemData& d = _particleSystemDatas[static_cast<size_t>(_data)];
  if (!d.IsPlay) d.Play();
  d.UpdateEffectProgress(value);
}

void Level6SmookingEffect::Hide() {
  if (_data >= 0) _particleSystemDatas[static_cast<size_t>(_data)].Hide();
  // _data is left alone, so a later PlayEffet brings the same stage back.
  for (ParticleSystemData& d : _particleSystemDatas) d.Hide();
}

// ---- Level6EmojiFx ----------------------------------------------------------------------------

void Level6EmojiFx::Awake() {
  auto* ps = object()->GetComponent<bd::ParticleSystem>();
  const bd::SpriteInfo* info = bd::SpriteLibrary::Get().Find(sprite);
  if (!ps || !info) {
    bd::Log("Level6EmojiFx on " + object()->name() + ": no particle system or no sprite \"" +
            sprite + "\"");
    return;
  }
  // The sprite is resolved when the object wakes, so changing the name afterwards has no effect
  // here.
  ps->settings().sprite = bd::SpriteLibrary::Get().RenderSprite(*info);
}
