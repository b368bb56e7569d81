#include "game/ui/decor.h"

#include "engine/assets/fields.h"

void PulseScale::OnEnable() {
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
  transform().SetLocalScale({from, from, from});
  tween_ = bd::TweenEngine::Get()
               .Scale(transform(), 1.0f, duration)
               .SetEase(bd::Ease::kOutBack)
               .SetDelay(delay);
}

void PopIn::OnDisable() {
  tween_.Kill();
  transform().SetLocalScale({1, 1, 1});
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
      .Field("delay", &PopIn::delay);
}
