/*
 * Animates UI objects from the moment they are enabled and stops that motion when they are
 * disabled. Each component sets its starting look in OnEnable and keeps the handles of what it
 * starts, so OnDisable can end it. PanelBeat works in two steps: a timer runs out first, then
 * Arrive opens the panel to touches and starts the fade and the card's pop.
 */
#include "game/ui/decor.h"

#include <algorithm>

#include "engine/assets/fields.h"

void PulseScale::OnEnable() {
  // OnDisable leaves the scale wherever the pulse stopped, so it must return to 1 here or the next
  // pulse would swing from the wrong size.
  transform().SetLocalScale({1, 1, 1});
  tween_ = bd::TweenEngine::Get()
               .Scale(transform(), scale, period)
               .SetEase(bd::Ease::kInOutSine)
               .SetLoops(-1, bd::LoopType::kYoyo);
}

void PulseScale::OnDisable() {
  tween_.Kill();
}

void PopIn::OnEnable() {
  // Set before the tween starts, so the object already waits at its small size during the delay.
  transform().SetLocalScale({from, from, from});
  tween_ = bd::TweenEngine::Get()
               .Scale(transform(), 1.0f, duration)
               .SetEase(bd::Ease::kOutBack)
               .SetDelay(delay)
               .SetUnscaled(unscaled);
}

void PopIn::OnDisable() {
  tween_.Kill();
  // Hiding in the middle of a pop would otherwise leave the object shrunken.
  transform().SetLocalScale({1, 1, 1});
}

void PanelBeat::OnEnable() {
  bd::CanvasGroup* group = object()->GetComponent<bd::CanvasGroup>();
  if (!group) group = object()->AddComponent<bd::CanvasGroup>();
  group->alpha = 0;
  group->interactable = group->blocksRaycasts = false;
  arrived_ = false;
  if (bd::Transform* c = card.get()) c->SetLocalScale({from, from, from});
  // A negative delay counts as 0.
  timer_ = bd::TimerScheduler::Get().Once(*this, std::max(0.f, delay), [this] { Arrive(); },
                                          {.unscaled = true});
}

void PanelBeat::Arrive() {
  bd::CanvasGroup* group = object()->GetComponent<bd::CanvasGroup>();
  if (!group) return;
  // Touches count from the first visible frame: the button works as soon as it shows.
  group->interactable = group->blocksRaycasts = true;
  arrived_ = true;
  // The fade's setter holds the group by Ref and does nothing once the group is gone.
  bd::Ref<bd::CanvasGroup> g(group);
  fadeTween_ = bd::TweenEngine::Get()
                   .Value(*group, 0, 1, fade,
                          [g](float a) {
                            if (bd::CanvasGroup* cg = g.get()) cg->alpha = a;
                          })
                   .SetUnscaled();
  if (bd::Transform* c = card.get())
    popTween_ =
        bd::TweenEngine::Get().Scale(*c, 1.0f, 0.35f).SetEase(bd::Ease::kOutBack).SetUnscaled();
}

void PanelBeat::OnDisable() {
  // Cancelled first so Arrive cannot run on a hidden panel. The group and card then go to their
  // finished look, while arrived_ keeps its value until the next OnEnable.
  timer_.Cancel();
  fadeTween_.Kill();
  popTween_.Kill();
  if (bd::CanvasGroup* group = object()->GetComponent<bd::CanvasGroup>()) {
    group->alpha = 1;
    group->interactable = group->blocksRaycasts = true;
  }
  if (bd::Transform* c = card.get()) c->SetLocalScale({1, 1, 1});
}

void RegisterDecor() {
  bd::Registry::Get()
      .Register<PulseScale>("PulseScale")
      .Field("scale", &PulseScale::scale)
      .Field("period", &PulseScale::period);
  bd::Registry::Get()
      .Register<PopIn>("PopIn")
      .Field("from", &PopIn::from)
      .Field("duration", &PopIn::duration)
      .Field("delay", &PopIn::delay)
      .Field("unscaled", &PopIn::unscaled);
  bd::Registry::Get()
      .Register<PanelBeat>("PanelBeat")
      .Field("delay", &PanelBeat::delay)
      .Field("fade", &PanelBeat::fade)
      .Field("from", &PanelBeat::from)
      .Field("card", &PanelBeat::card);
}
