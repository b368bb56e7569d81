/*
 * Runs the input demo scenes by reading positions each frame and passing figures on to the
 * widgets. InputShowcase::Start records the starting point and distance that Update measures
 * against, so player and goal must be set before it runs; a missing reference switches off the
 * part that needs it. DragShowcaseReadout works apart from that, driven by drag events.
 */
#include "game/input/showcase.h"

#include <cmath>
#include <string>

#include "engine/anim/anim.h"
#include "engine/render/render.h"
#include "game/core/game_state.h"

namespace {

float GroundDistance(bd::Vec3 a, bd::Vec3 b) {
  return glm::length(bd::Vec2(a.x - b.x, a.z - b.z));
}

}  // namespace

void InputShowcase::Start() {
  Velk_UI::Scripts::Core::GameState::GameStart();
  bd::Transform* p = player.get();
  if (!p) return;
  last_ = p->position();
  // The walker's steering drives its animator: standing, walking, running.
  auto* steer = p->object()->GetComponent<JoyStickDemoCharacterController>();
  if (auto* animator = p->object()->GetComponentInChildren<bd::Animator>(); steer && animator) {
    // The callback outlives this call, so it holds a reference and checks it each time instead of
    // keeping the raw pointer.
    bd::Ref<bd::Animator> anim(animator);
    steer->animSpeedAction = [anim](float speed) {
      if (bd::Animator* a = anim.get()) a->SetFloat("Speed", speed);
    };
  }
  if (bd::Transform* g = goal.get()) startDistance_ = GroundDistance(last_, g->position());
  if (TipsEmojiUi* t = tip.get(); t && goal) {
    t->BindTarget(goal.get(), mainCamera.get(), nullptr);
    t->Show();
  }
}

void InputShowcase::Update() {
  bd::Transform* p = player.get();
  if (!p) return;
  walked_ += GroundDistance(p->position(), last_);
  last_ = p->position();
  if (ProgressSlideUI* bar = progress.get(); bar && goal && startDistance_ > 0) {
    // With a start distance of 8 and 6 still to go, left is 0.75 and the bar shows 25 %. Straying
    // beyond the start puts left above 1, which the clamp holds at 0 %.
    const float left = GroundDistance(p->position(), goal->position()) / startDistance_;
    const int percent = static_cast<int>(std::lround(bd::math::Clamp01(1 - left) * 100));
    // A new fill only for a changed figure, so each fill gets its 0.2 s to land.
    if (percent != shownPercent_) {
      shownPercent_ = percent;
      bar->UpdateProgress(percent / 100.0f);
    }
  }
  if (CollectionProgressNum* c = counter.get()) {
    const int metres = static_cast<int>(walked_);
    if (metres != shownMetres_) {
      shownMetres_ = metres;
      c->UpdateText(std::to_string(metres) + " m");
    }
  }
}

void DragShowcaseReadout::OnDragState(int state) {
  bd::Text* t = text.get();
  if (!t) return;
  if (state == 0) {
    t->SetText("Picked up");
  } else if (state == 1) {
    t->SetText("Dragging");
  } else {
    // Judged as the player sees it: where the camera's ray through the item meets the ground.
    bool in = false;
    const bd::Camera* cam = bd::Camera::main();
    if (item && zone && cam) {
      const bd::Vec3 eye = cam->transform().position();
      const bd::Vec3 ray = item->position() - eye;
      const float groundY = zone->position().y;
      // A level or rising ray does not meet the ground ahead, and a ray.y near 0 would blow up the
      // division. With the eye at height 10, the ground at 0 and ray.y -4, the factor is 2.5: the
      // ground point lies 2.5 times as far from the eye as the item.
      if (ray.y < -1e-4f) {
        const bd::Vec3 seen = eye + ray * ((groundY - eye.y) / ray.y);
        in = GroundDistance(seen, zone->position()) <= radius;
      }
    }
    t->SetText(in ? "Dropped on the towel" : "Dropped on the sand");
  }
}
