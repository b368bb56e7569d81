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

void RegisterDecor() {
  bd::Registry::Get()
      .Register<PulseScale>("PulseScale")
      .Field("scale", &PulseScale::scale)
      .Field("period", &PulseScale::period);
}
