// Level 3, water hose: holding the finger sprays water from a hose and dragging aims it. Water on
// a floating box pushes it about and, once the box has had its share, throws box and girl off
// onto the sand; water on the wooden platform knocks its boards off one by one until it collapses
// and drops the lounge chair and its girl. Every girl wakes frightened at the first splash, falls
// as a limp ragdoll, gets up once and turns angry; when all are angry the level passes. It cannot
// fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "game/core/level.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets.h"

class BodyCenter;

// A white bubble with an emoji on the level's UI that floats over a point of the scene (a girl's
// head), so her mood reads at a glance.
class Level3MoodTip : public bd::Component {
 public:
  bd::Ref<bd::Transform> target;
  bd::Ref<bd::UIImage> img;
  bd::Vec3 offset{0, 0.75f, 0};  // world units above the target
  // Canvas units: the bubble's centre stays this far below the top of its parent (clear of the
  // bar there); pushed down by it, the bubble slides up to sideStep sideways, beside the head
  // rather than over it.
  float topGap = 0;
  float sideStep = 0;

  void LateUpdate() override;
  void Show(const bd::SpriteRef& sprite);
  void Hide();
};

// One limb of a girl's ragdoll: leads a hit back to her body.
class BodyReceivingComponent : public bd::Component {
 public:
  BodyCenter* GetBodyCenter() const { return _bodyCenter.get(); }
  void SetBodyCenter(BodyCenter* body) { _bodyCenter = body; }
  bd::Rigidbody* GetRigidbody();
  bd::Collider* GetCollider();
  void Hit();

 private:
  bd::Ref<BodyCenter> _bodyCenter;
  bd::Ref<bd::Rigidbody> _rigidbody;
  bd::Ref<bd::Collider> _collider;
};

// A girl's ragdoll over the engine's puppet: frozen while she lies in the sun, limp when she is
// thrown, blended back in while she gets up.
class BodyCenter : public bd::Component {
 public:
  bd::Ref<bd::RagdollPuppet> puppet;
  bd::Ref<bd::Transform> dummy;         // the animated character's root (the puppet's character)
  bd::Ref<bd::Transform> bip002Pelvis;  // the character's pelvis bone
  std::function<void()> fallDownAction;
  std::vector<bd::Ref<BodyReceivingComponent>> _bodyReceivingComponents;
  // Whether her frozen limbs are solid. Nothing reaches a girl on a floating box before she is
  // thrown, so there they need touch nothing; loose boards fall on the girl on the platform.
  bool frozenSolid = true;

  // The limbs exist once the puppet has built them in its own creation, so they are collected
  // before the first frame rather than on creation.
  void Start() override;
  void FixedUpdate() override;

  // Freezes every limb; frozen, the limbs ride along as kinematic bodies.
  void CloseAll();
  // Frees every limb where the animation shows it at this moment, at rest.
  void OpenAll();
  void Hurt();
  // The puppet puts the root under the pelvis and raises pin and muscle to 0.8 over 0.5 s.
  void StandUp(std::function<void()> beginAction, std::function<void()> endAction);

  // Launches the limp body so its pelvis lands on `to` after `seconds`: one velocity for every
  // limb, and a brake on the horizontal speed when it lands so she stays where she fell.
  void Throw(const bd::Vec3& to, float seconds);
  bd::LyingPose lyingPose() const;
  float PelvisSpeed() const;

 private:
  bool Collect();
  // Kinematic or simulated limbs, on the puppet's layer or on one that touches nothing.
  void SetLimbsKinematic(bool kinematic, bool touchNothing = false);
  float _landIn = -1;    // seconds to the landing brake; negative: none pending
  bool _frozen = false;  // CloseAll without OpenAll since
};

// One girl: sleeping, frightened, limp, getting up, angry.
class Level3GirlAnimatorControl : public bd::Component {
 public:
  bd::Ref<bd::Animator> myAnimator;
  bd::Ref<bd::Transform> head;
  bd::Ref<bd::ParticleEffect> sleepParticle;
  bd::Ref<bd::ParticleEffect> sadEffect;
  bd::Ref<bd::ParticleEffect> angleEffect;
  bd::Ref<Level3MoodTip> moodTip;           // the emoji of the effect showing
  std::string lyingState = "Lying Supine";  // played before the first frame
  bool IsAngle = false;

  void Start() override;
  void LateUpdate() override;

  void FallDown();
  void StandUp();
  void ShowFear();
  void ShowAngle();
  void ShowEffect(int index, bool isOpen);
  void WakeUp();
  void DetermineFaceDir();
  bool IsStandUp() const { return _isStandUp; }
  BodyCenter* GetBody() const { return _bodyCenter.get(); }

  // The stand-up waits this long after she goes limp, then for her to stop tumbling (no longer
  // than kMaxSettleWait more).
  static constexpr float kUpDelay = 1.2f;
  static constexpr float kMaxSettleWait = 2.0f;

 private:
  void TryStandUp();

  bd::Ref<Level3GirlFace> _face;
  bd::Ref<GirlAnimatorEvent> _event;
  bd::Ref<BodyCenter> _bodyCenter;
  bd::Ref<bd::ParticleEffect> _particleSystem;
  bool _isDown = false;
  bd::TimerHandle upTimer;
  float _settleWaited = 0;
  bool _isStandUp = false;
  bool _isFear = false;
};

// A floating box with a girl on it.
class RunshBox : public bd::Component {
 public:
  bd::Ref<Level3GirlAnimatorControl> girlAnimatorControl;
  float timer = 2;                   // seconds of spraying the box withstands
  bd::Ref<bd::Transform> target;     // where the box lands
  bd::Vec3 girlLandOffset{0, 0, 0};  // where the girl lands, from `target`
  float pushSpeed = 0.8f;            // metres per second of spraying
  // The farthest the spray can push the box from where it floats, so it never drifts out of
  // the hose's reach before its time is spent.
  float pushLimit = 0.7f;
  float bobHeight = 0.04f;  // the box rocks on the swell
  // Damping from the landing on: the sand stops a thrown box where it lands instead of letting
  // it skid on out of the view.
  float landDrag = 6;

  void Awake() override;
  void Update() override;

  void Rush(const bd::Vec3& dir);
  void PushPostion(const bd::Vec3& dir);
  void KillTimer();
  bool IsFinsh() const { return _isFinsh; }
  bool IsFear() const { return _isFear; }
  bd::Vec3 Drift() const { return _drift; }

 private:
  bd::Ref<bd::Rigidbody> _rigidbody;
  bool _isFinsh = false;
  bool _isFear = false;
  bd::Vec3 _home{0};
  bd::Vec3 _drift{0};  // the push so far, horizontal
  float _time = 0;
};

// The boards of the wooden platform.
class WoodenPlatform : public bd::Component {
 public:
  bd::Ref<bd::Transform> woodModesTran;        // the boards as displayed
  bd::Ref<bd::Transform> targetTran;           // loose copies of them, same names
  std::vector<bd::Ref<bd::Object>> killWoods;  // knocked off in this order
  bd::Ref<bd::Animator> animator;
  // Seconds the collapse may take before the loose boards drop without its end event.
  float collapseFallback = 1.4f;
  float boardPush = 2.5f;  // metres per second a knocked-off board flies off with

  std::vector<bd::Ref<bd::Object>> woodModes;
  std::map<std::string, bd::Ref<bd::Object>> _dicTargetWood;
  int count = 0;
  bool isFall = false;
  float shakingspeed = 1;

  void Awake() override;
  void Update() override;

  bool IsFall() const { return isFall; }
  void RemoveBoard(std::function<void()> removeAction, std::function<void()> callBack);
  void ShowRealWood(bd::Object* target);
  int BoardsLeft() const;
};

// How the platform reacts to water.
class RunshWoodenPlatform : public bd::Component {
 public:
  bd::Ref<Level3GirlAnimatorControl> girlAnimatorControl;
  bd::Ref<bd::Rigidbody> layChair;
  bd::Ref<bd::Transform> shakeRoot;
  float timer = 0.5f;  // spraying seconds per board

  void Awake() override;

  void Runsh();
  void SetFear();
  void FallDown();
  bool IsOver() const { return _isOver; }

 private:
  bd::Ref<WoodenPlatform> _woodenPlatform;
  bool _isFear = false;
  bool _isOver = false;
};

// The hose: aims by drag, sprays while the finger is held.
class WaterPipe : public bd::Component {
 public:
  bd::Ref<bd::Transform> transX;    // turns left and right
  bd::Ref<bd::Transform> transY;    // tilts up and down
  bd::Ref<bd::Transform> rayPoint;  // the nozzle; sprays along its forward
  bd::Ref<bd::ParticleEffect> waterEffect;
  bd::Ref<bd::ParticleEffect> hitEffect;
  bd::Ref<TriggerEventArea> triggerEventArea;
  bd::Ref<LevelItem> levelItem;
  bd::Vec2 limitAngleX{-30, 30};  // degrees
  bd::Vec2 limitAngleY{-15, 15};
  bd::Vec2 curAngle{0, 0};
  // Degrees per canvas unit of drag (a canvas is 750 x 1334 on every screen), so the same drag
  // turns the hose as far on any screen and at any frame rate.
  bd::Vec2 speed{0.12f, -0.06f};
  float sprayLength = 10;  // metres the water reaches
  bool isDown = false;
  bd::Vec2 _downPos{0, 0};
  std::function<void(bd::Vec2)> sliderAction;

  void Start() override;
  void Update() override;
  void OnDisable() override;

  void RotatePipe(bd::Vec2 dir);
  void RotateX(float value);
  void RotateY(float value);
  void HitEffect(bool isShow);
  void OnStay(bd::Collider& collider);
  void RunshBoxToTarget(bd::Collider& collider);
  bool IsSpraying() const { return _waterShown; }

 private:
  void ShowWater(bool show);
  int _stayId = 0;
  bool _waterShown = false;
  bool _hitShown = false;
  float _reach = 10;  // metres to what the water hits now
  bd::Vec3 _baseX{0}, _baseY{0};
};

class Level3GameController : public bd::Component {
 public:
  std::vector<bd::Ref<Level3GirlAnimatorControl>> girlAnimatorControls;
  bd::Ref<ProgressSlideUI> progressSlideUi;
  bd::Ref<RunshBox> runshBox1;
  bd::Ref<RunshBox> runshBox2;
  bd::Ref<WoodenPlatform> woodenPlatform;
  float targetTime = 0;
  float runTime = 0;
  bool IsPass = false;
  void Start() override;
  void Update() override;
  // The spraying still to be done: each box's time left and half a second per board.
  float RunTime() const;
  float Progress() const;
};

void RegisterLevel3();
