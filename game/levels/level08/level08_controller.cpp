#include "game/levels/level08/level08_controller.h"

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"
#include "game/levels/level08/level08_slides.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

void Level8Controller::Start() {
  GameState::GameWait();
  isPlay = true;
  if (CM) CM->SetActive(false);
  rightPipes.clear();
  rightnumbers.clear();
  leftPipes.clear();
  leftnumbers.clear();
  if (rightPipe)
    for (auto& c : rightPipe->children()) {
      rightPipes.emplace_back(&c->transform());
      rightnumbers.push_back(0);
    }
  if (leftPipe)
    for (auto& c : leftPipe->children()) {
      leftPipes.emplace_back(&c->transform());
      leftnumbers.push_back(0);
    }
}

int Level8Controller::SegmentIndex(const std::string& name) {
  static const char* names[] = {"z002", "z003", "z004", "z005", "z006", "z007"};
  for (int i = 0; i < 6; ++i)
    if (name == names[i]) return i;
  return -1;
}

void Level8Controller::Update() {
  if (!isPlay) return;
  bd::Input& in = engine()->input();
  if (!in.GetMouseButtonDown(0)) return;
  StartOnFirstTap(engine(), levelItem.get());
  SegmentTap();  // the first tap can already turn a segment
}

void Level8Controller::SegmentTap() {
  // The camera tagged "MainCamera" (the level's own once it is shown); segment taps do not go
  // through the level item, so they work whatever the UI hand-over did.
  bd::RaycastHit hit;
  if (!RaycastPointer(engine(), hit)) return;
  bd::Object* seg = hit.collider->object();
  std::string player;
  if (seg->CompareTag("GirlPipe"))
    player = "girl";
  else if (seg->CompareTag("ManPipe"))
    player = "man";
  else
    return;
  if (!isRotate) return;
  isRotate = false;
  bd::Transform& t = seg->transform();
  bd::TweenEngine::Get().LocalRotate(t, {0, t.localEulerAngles().y - 90, 0}, 0.5f);
  // A segment outside the six names still turns and reopens the lock; it only counts nothing.
  const int num = SegmentIndex(seg->name());
  if (num < 0)
    bd::Log("Level8Controller: segment \"" + seg->name() +
            "\" is not z002 … z007; its turn does not count");
  Check(player, num);
}

void Level8Controller::Check(const std::string& player, int num) {
  VibratorManager::Trigger(1);
  // Bound to this controller: a timer still pending when the level goes never fires.
  bd::TimerScheduler::Get().Once(*this, 0.55f, [this, player, num] {
    isRotate = true;
    auto& counters = player == "girl" ? rightnumbers : leftnumbers;
    if (num >= 0 && num < static_cast<int>(counters.size()) && ++counters[num] > 3)
      counters[num] = 0;
    if (Solved()) Finish();
  });
}

bool Level8Controller::Solved() const {
  if (rightnumbers.size() < 6 || leftnumbers.size() < 6) return false;
  for (int i = 0; i < 6; ++i)
    if (rightnumbers[i] != kGirlTargets[i] || leftnumbers[i] != kManTargets[i]) return false;
  return true;
}

void Level8Controller::Finish() {
  isRotate = false;
  isPlay = false;
  for (auto* list : {&rightPipes, &leftPipes})
    for (auto& seg : *list)
      if (seg)
        for (bd::Collider* c : seg->object()->GetComponents<bd::Collider>()) c->SetEnabled(false);

  Pulse(1.5f);
  // Every step is a timer bound to this controller: if the level goes mid-way, nothing after
  // that fires.
  bd::TimerScheduler::Get().Once(*this, 0.3f, [this] {
    Pulse(0.9486925f);
    bd::TimerScheduler::Get().Once(*this, 0.3f, [this] {
      isJump = true;
      if (_girlAnimator) _girlAnimator->Play("Jump_Slide");
      if (_manAnimator) _manAnimator->Play("ManJump");
      bd::TimerScheduler::Get().Once(*this, 1.4f, [this] {
        Ride(_girlAnimator.get(), _girlParent.get(), 5);
        Ride(_manAnimator.get(), _manParent.get(), 4);
        bd::TimerScheduler::Get().Once(*this, 3.0f, [] {
          LevelEnd::Pass("Level 8");
          VibratorManager::Trigger(3);
        });
      });
    });
  });
}

void Level8Controller::Pulse(float yScale) {
  for (bd::Object* pipe : {leftPipe.get(), rightPipe.get()})
    if (pipe && pipe->parent())
      bd::TweenEngine::Get().ScaleY(pipe->parent()->transform(), yScale, 0.3f);
}

// The rider keeps its place in the world as it joins the carrier, then faces along the slide.
void Level8Controller::Ride(bd::Animator* rider, bd::SplineFollower* carrier, float speed) {
  if (!rider || !carrier) return;
  rider->object()->SetParent(carrier->object(), true);
  rider->transform().SetLocalEulerAngles({0, 0, 0});
  carrier->speed = speed;
}

void Level8Controller::FixedUpdate() {
  if (!isJump) return;
  _time += engine()->clock().fixedDeltaTime();
  if (_time <= 1) return;
  if (_girlAnimator) _girlAnimator->SetFloat("Speed", _time);
  if (_manAnimator) _manAnimator->SetFloat("Speed", _time);
}

void PipeState::RandomState(bd::Transform& pipe, State state) {
  pipe.SetLocalEulerAngles({0, 0, 90.0f * static_cast<int>(state)});
}

void RegisterLevel8() {
  InstallLevel8Slides();
  bd::Registry::Get()
      .Register<Level8Controller>("Level8Controller")
      .Field("leftPipe", &Level8Controller::leftPipe)
      .Field("rightPipe", &Level8Controller::rightPipe)
      .Field("isRotate", &Level8Controller::isRotate)
      .Field("_girlAnimator", &Level8Controller::_girlAnimator)
      .Field("_manAnimator", &Level8Controller::_manAnimator)
      .Field("_girlParent", &Level8Controller::_girlParent)
      .Field("_manParent", &Level8Controller::_manParent)
      .Field("CM", &Level8Controller::CM)
      .Field("levelItem", &Level8Controller::levelItem);
  bd::Registry::Get().Register<PipeState>("PipeState");
}
