// Level 3's girls: the ragdoll body over the engine's puppet and the girl's moods.
#include <algorithm>
#include <cmath>

#include "engine/platform/platform.h"
#include "engine/tween/tween.h"
#include "game/characters/characters.h"
#include "game/core/level_end.h"
#include "game/levels/level03/level03_controller.h"

// ---- Level3MoodTip ---------------------------------------------------------------------------

void Level3MoodTip::LateUpdate() {
  bd::Camera* cam = bd::Camera::main();
  auto* self = dynamic_cast<bd::RectTransform*>(&transform());
  auto* parent = dynamic_cast<bd::RectTransform*>(transform().parent());
  if (!cam || !target || !self || !parent) return;
  bd::Vec3 p = cam->WorldToScreenPoint(target->position() + offset);
  if (p.z <= 0) return;
  // An overlay canvas lives in screen pixels: it needs no camera to place a point.
  const bd::Canvas* canvas = self->canvas();
  if (topGap > 0 && canvas) {
    const float scale = canvas->scaleFactor();
    const float limit = cam->screenSize().y - topGap * scale;
    if (p.y > limit) {
      const float size = std::max(self->sizeDelta().y, 1.0f);
      const float share = std::min((p.y - limit) / (size * scale), 1.0f);
      p.x += sideStep * scale * share;
      p.y = limit;
    }
  }
  const bd::Camera* projector =
      canvas && canvas->rootCanvas()->renderMode == bd::RenderMode::kScreenOverlay ? nullptr : cam;
  bd::Vec3 world;
  if (bd::rectutil::ScreenPointToWorldPointInRectangle(*parent, bd::Vec2(p), projector, world))
    transform().SetPosition(world);
}

void Level3MoodTip::Show(const bd::SpriteRef& sprite) {
  if (bd::UIImage* i = img.get()) i->SetSprite(sprite);
  object()->SetActive(true);
  LateUpdate();
}

void Level3MoodTip::Hide() {
  object()->SetActive(false);
}

// ---- BodyReceivingComponent -------------------------------------------------------------------

bd::Rigidbody* BodyReceivingComponent::GetRigidbody() {
  if (!_rigidbody) _rigidbody = object()->GetComponent<bd::Rigidbody>();
  return _rigidbody.get();
}

bd::Collider* BodyReceivingComponent::GetCollider() {
  if (!_collider) _collider = object()->GetComponent<bd::Collider>();
  return _collider.get();
}

void BodyReceivingComponent::Hit() {
  if (BodyCenter* b = _bodyCenter.get()) b->Hurt();
}

// ---- BodyCenter -------------------------------------------------------------------------------

namespace {
// Share of the horizontal speed a thrown body keeps when it lands: she drops where she falls
// rather than rolling on across the sand.
constexpr float kLandingKeep = 0.2f;
}  // namespace

bool BodyCenter::Collect() {
  if (!_bodyReceivingComponents.empty()) return true;
  bd::RagdollPuppet* p = puppet.get();
  if (!p || !p->built()) return false;
  for (bd::Rigidbody* limb : p->limbBodies()) {
    auto* r = limb->object()->GetComponent<BodyReceivingComponent>();
    if (!r) r = limb->object()->AddComponent<BodyReceivingComponent>();
    r->SetBodyCenter(this);
    _bodyReceivingComponents.emplace_back(r);
  }
  return true;
}

void BodyCenter::Start() {
  if (!puppet) puppet = object()->GetComponentInChildren<bd::RagdollPuppet>();
  if (!Collect()) {
    bd::Log("BodyCenter on \"" + object()->Path() + "\": no built ragdoll puppet to drive");
    return;
  }
  puppet->onLimp = [this] {
    if (fallDownAction) {
      auto f = fallDownAction;  // it may replace itself
      f();
    }
  };
  CloseAll();
}

void BodyCenter::SetLimbsKinematic(bool kinematic, bool touchNothing) {
  bd::RagdollPuppet* p = puppet.get();
  if (!p) return;
  const int layer = bd::Layers::NameToLayer(touchNothing ? "RagdollCarried" : p->layer);
  for (bd::Rigidbody* b : p->limbBodies()) {
    b->isKinematic = kinematic;
    if (layer >= 0) b->object()->SetLayer(layer);
  }
}

void BodyCenter::CloseAll() {
  bd::RagdollPuppet* p = puppet.get();
  if (!p) return;
  p->SetFrozen(true);
  // Frozen limbs go nowhere: they need no simulating, only carrying along with her box or
  // platform (which rocks and shakes under her), so they ride there as kinematic bodies.
  SetLimbsKinematic(true, !frozenSolid);
  _frozen = true;
}

void BodyCenter::OpenAll() {
  bd::RagdollPuppet* p = puppet.get();
  if (!p) return;
  // The frozen limbs still hold the pose she was frozen in; she lets go from the pose shown.
  SetLimbsKinematic(false);
  _frozen = false;
  p->SetFrozen(false);
  p->SnapToAnimation();
}

void BodyCenter::Hurt() {
  bd::RagdollPuppet* p = puppet.get();
  if (!p) return;
  // Standing, her limbs follow the animation unsimulated; a limp body needs them simulated.
  if (!_frozen) SetLimbsKinematic(false);
  p->GoLimp();
}

void BodyCenter::StandUp(std::function<void()> beginAction, std::function<void()> endAction) {
  bd::RagdollPuppet* p = puppet.get();
  if (!p) return;
  p->GetUp(
      [begin = std::move(beginAction)](bd::LyingPose) {
        if (begin) begin();
      },
      [self = bd::Ref<BodyCenter>(this), end = std::move(endAction)] {
        // On her feet again she only plays her animation: the limbs are carried on it rather
        // than simulated, and touch nothing, so a standing girl costs the physics nothing and
        // keeps no board or box she stands by awake. Rays still find her.
        if (self && !self->_frozen) self->SetLimbsKinematic(true, true);
        if (end) end();
      });
}

void BodyCenter::Throw(const bd::Vec3& to, float seconds) {
  bd::RagdollPuppet* p = puppet.get();
  bd::PhysicsWorld* world = bd::PhysicsWorld::Of(engine());
  if (!p || !p->pelvis() || !world || seconds <= 0) return;
  const bd::Vec3 g = world->gravity();
  const bd::Vec3 v = (to - p->pelvis()->position() - 0.5f * g * seconds * seconds) / seconds;
  p->AddForce(v, bd::ForceMode::kVelocityChange);
  _landIn = seconds;
}

void BodyCenter::FixedUpdate() {
  if (_landIn < 0) return;
  _landIn -= engine()->clock().fixedDeltaTime();
  if (_landIn > 0) return;
  _landIn = -1;
  if (bd::RagdollPuppet* p = puppet.get())
    for (bd::Rigidbody* b : p->limbBodies()) {
      const bd::Vec3 v = b->velocity();
      b->SetVelocity({v.x * kLandingKeep, v.y, v.z * kLandingKeep});
    }
}

bd::LyingPose BodyCenter::lyingPose() const {
  return puppet ? puppet->lyingPose() : bd::LyingPose::kSupine;
}

float BodyCenter::PelvisSpeed() const {
  const bd::Rigidbody* p = puppet ? puppet->pelvis() : nullptr;
  return p ? glm::length(p->velocity()) : 0.f;
}

// ---- Level3GirlAnimatorControl ----------------------------------------------------------------

void Level3GirlAnimatorControl::Start() {
  if (!myAnimator) myAnimator = object()->GetComponentInChildren<bd::Animator>();
  _bodyCenter = object()->GetComponent<BodyCenter>();
  if (bd::Animator* a = myAnimator.get()) {
    _face = a->object()->GetComponentInChildren<Level3GirlFace>();
    _event = a->object()->GetComponent<GirlAnimatorEvent>();
    a->Play(lyingState);
  }
  if (BodyCenter* b = _bodyCenter.get()) b->fallDownAction = [this] { FallDown(); };
  _isStandUp = false;
  for (auto* e : {sleepParticle.get(), sadEffect.get(), angleEffect.get()})
    if (e) e->Stop(true);
  // Asleep in the sun: eyes closed until the water wakes her.
  if (Level3GirlFace* f = _face.get())
    if (bd::SkinnedMeshRenderer* r = f->skinnedMeshRenderer.get())
      r->SetBlendShapeWeight(game::face::kEyesSleep, 100);
  ShowEffect(0, true);
}

void Level3GirlAnimatorControl::LateUpdate() {
  // The mood effect floats over her head wherever the ragdoll has taken her.
  if (bd::ParticleEffect* e = _particleSystem.get(); e && head)
    e->transform().SetPosition(head->position() + bd::Vec3(0, 0.4f, 0));
}

void Level3GirlAnimatorControl::ShowEffect(int index, bool isOpen) {
  if (bd::ParticleEffect* e = _particleSystem.get()) e->Stop(true);
  if (index == 0) _particleSystem = sleepParticle;
  if (index == 1) _particleSystem = sadEffect;
  if (index == 2) _particleSystem = angleEffect;
  if (Level3MoodTip* tip = moodTip.get()) {
    static const char* const kMoods[] = {"emoji/zzz", "emoji/fearful", "emoji/angry"};
    if (isOpen && index >= 0 && index < 3)
      tip->Show(kMoods[index]);
    else if (!isOpen)
      tip->Hide();
  }
  if (bd::ParticleEffect* e = _particleSystem.get()) {
    if (isOpen) {
      if (head) e->transform().SetPosition(head->position() + bd::Vec3(0, 0.4f, 0));
      e->Play();
    } else {
      e->Stop(true);
    }
  }
}

void Level3GirlAnimatorControl::WakeUp() {
  ShowEffect(0, false);
}

void Level3GirlAnimatorControl::ShowFear() {
  // Only while she still lies in the sun; once thrown, the fall has the say.
  if (_isFear || _isDown || _isStandUp) return;
  _isFear = true;
  ShowEffect(0, false);
  if (bd::Animator* a = myAnimator.get()) a->Play("lyingShaking");
  if (Level3GirlFace* f = _face.get()) f->ShowFear(0.5f);
  ShowEffect(1, true);
}

void Level3GirlAnimatorControl::FallDown() {
  upTimer.Cancel();
  _isDown = true;
  _settleWaited = 0;
  upTimer = bd::TimerScheduler::Get().Once(*this, kUpDelay, [this] { TryStandUp(); });
}

void Level3GirlAnimatorControl::TryStandUp() {
  // A girl still tumbling would get up in mid-air: give her a little longer to land.
  constexpr float kPoll = 0.2f;
  if (BodyCenter* b = _bodyCenter.get();
      b && b->PelvisSpeed() > 0.5f && _settleWaited < kMaxSettleWait) {
    _settleWaited += kPoll;
    upTimer = bd::TimerScheduler::Get().Once(*this, kPoll, [this] { TryStandUp(); });
    return;
  }
  StandUp();
}

void Level3GirlAnimatorControl::StandUp() {
  if (_isStandUp) return;
  _isStandUp = true;
  _isDown = false;
  upTimer.Cancel();
  // The angry face follows the get-up's end; should that never come (no limbs to raise), it
  // follows anyway a little after the get-up would have ended.
  auto angry = OnceOrAfter(*this, 1.0f, [this] { ShowAngle(); });
  if (BodyCenter* b = _bodyCenter.get())
    b->StandUp([this] { DetermineFaceDir(); }, angry);
  else
    DetermineFaceDir();
}

void Level3GirlAnimatorControl::DetermineFaceDir() {
  bd::Animator* a = myAnimator.get();
  if (!a) return;
  const bool prone = _bodyCenter && _bodyCenter->lyingPose() == bd::LyingPose::kProne;
  a->CrossFadeInFixedTime(prone ? "Get Up Prone" : "Get Up Supine", 0, 0);
}

void Level3GirlAnimatorControl::ShowAngle() {
  // Standing again, she turns to glare at whoever holds the hose (the camera). The get-up is over,
  // so nothing else moves her root now.
  if (bd::Animator* a = myAnimator.get())
    if (bd::Camera* cam = bd::Camera::main()) {
      bd::Vec3 look = cam->transform().position() - a->transform().position();
      look.y = 0;
      if (glm::length(look) > 1e-3f)
        bd::TweenEngine::Get().Rotate(
            a->transform(), bd::math::LookRotation(glm::normalize(look), bd::math::kUp), 0.4f);
    }
  ShowEffect(0, false);
  if (Level3GirlFace* f = _face.get()) f->ShowAngle(0.5f);
  ShowEffect(2, true);
  bd::TimerScheduler::Get().Once(*this, 1.2f, [this] { IsAngle = true; });
}
