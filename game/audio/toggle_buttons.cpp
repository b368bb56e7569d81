#include "engine/scene/object.h"
#include "game/audio/sound_vibrator.h"

namespace {

// The button on `btn`'s object. Callbacks hold a Ref, so a switch that outlives its button (the
// static callback lists outlive every level) calls nothing once the button is gone.
template <class T>
void Listen(const bd::Ref<bd::Button>& btn, T* self) {
  if (!btn) return;
  bd::Button* button = btn->object()->GetComponent<bd::Button>();
  button->AddListener([ref = bd::Ref<T>(self)] {
    if (ref) ref->OnClick();
  });
}

template <class T>
std::function<void(bool)> Updater(T* self) {
  return [ref = bd::Ref<T>(self)](bool on) {
    if (ref) ref->UpdateInfo(on);
  };
}

}  // namespace

void SoundBtnUI::Awake() {
  Listen(btn, this);
  firstload = true;
}

void SoundBtnUI::Start() {
  if (!firstload) return;
  firstload = false;
  AudioManager::BindEvent(Updater(this));
}

void SoundBtnUI::OnClick() {
  AudioManager::Switch();
  AudioManager::PlaySFX(0);
}

void SoundBtnUI::UpdateInfo(bool isSoundOn) {
  if (btnImg) btnImg->SetSprite(isSoundOn ? soundOnSprite : soundOffSprite);
}

void VibratorBtnUI::Awake() {
  if (VibratorManager::IsiPadOriPod()) {
    object()->SetActive(false);
    return;
  }
  Listen(btn, this);
  firstload = true;
}

void VibratorBtnUI::Start() {
  if (!firstload) return;
  firstload = false;
  VibratorManager::BindEvent(Updater(this));
}

void VibratorBtnUI::OnClick() {
  VibratorManager::Switch();
  VibratorManager::Trigger(1);
}

void VibratorBtnUI::UpdateInfo(bool isVibratorEnable) {
  if (!btnImg) return;
  btnImg->SetSprite({});
  btnImg->SetSprite(isVibratorEnable ? vibratorOnSprite : vibratorOffSprite);
}
