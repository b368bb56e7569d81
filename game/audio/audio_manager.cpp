#include "engine/platform/platform.h"
#include "engine/scene/object.h"
#include "game/audio/sound_vibrator.h"

SwitchCallbacks AudioManager::OnSwitch;
bool AudioManager::_soundon = false;
bd::Ref<AudioManager> AudioManager::Instance;

namespace {

// A player's source, also before the player's own creation step has looked it up.
template <class M>
bd::AudioSource* SourceOf(const bd::Ref<M>& manager) {
  if (!manager) return nullptr;
  if (manager->audiosource) return manager->audiosource.get();
  return manager->object()->template GetComponent<bd::AudioSource>();
}

// Mutes a player or gives it back its own volume (as the scene set it, read the first time the
// switch touches it, before any muting).
template <class M>
void SetHeard(const bd::Ref<M>& manager, bool heard) {
  bd::AudioSource* s = SourceOf(manager);
  if (!s) return;
  if (manager->ownVolume < 0) manager->ownVolume = s->volume;
  s->volume = heard ? manager->ownVolume : 0.0f;
}

// Walks a copy, so a callback that binds another one does not disturb the walk.
void CallAll(const SwitchCallbacks& callbacks, bool value) {
  SwitchCallbacks copy = callbacks;
  for (auto& cb : copy)
    if (cb) cb(value);
}

}  // namespace

void AudioManager::Awake() {
  Instance = this;
  SoundOn(bd::PreferenceStore::Global().GetInt("SoundOn", 1) == 1);
}

bool AudioManager::SoundOn() {
  return _soundon;
}

void AudioManager::SoundOn(bool value) {
  _soundon = value;
  bd::PreferenceStore::Global().SetInt("SoundOn", value ? 1 : 0);
  if (Instance) {
    // Volume only: the music keeps its place and is heard again when sound comes back on.
    SetHeard(Instance->sfxManager, value);
    SetHeard(Instance->bgmManager, value);
  }
  if (!OnSwitch.empty()) CallAll(OnSwitch, value);
}

void AudioManager::Switch() {
  SoundOn(!SoundOn());
}

void AudioManager::PlaySFX(int index) {
  if (Instance && Instance->sfxManager) Instance->sfxManager->PlayClip(index);
}

void AudioManager::PlayBgm(int index) {
  if (Instance && Instance->bgmManager) Instance->bgmManager->PlayBgm(index);
}

void AudioManager::BindEvent(std::function<void(bool)> callback) {
  OnSwitch.push_back(std::move(callback));
  CallAll(OnSwitch, _soundon);
}

// ---- Players ----------------------------------------------------------------------------------

void BGMManager::Awake() {
  SoundManagerBase::Awake();
  type = AudioType::BGM;
  if (audiosource) {
    audiosource->playOnAwake = true;
    audiosource->loop = true;
  }
  PlayBgm(0);
}

void BGMManager::PlayBgm(int index) {
  if (index < 0 || size_t(index) >= bgm_clip_list.size() || !audiosource) return;
  const bd::AudioClipRef& clip = bgm_clip_list[size_t(index)];
  if (!clip) return;
  audiosource->clip = clip;
  audiosource->Play();
  bd::Log("AudioManager:PlayBgm" + clip->name);
}

void BGMManager::PlayBgmClip(int index) {
  if (Instance) Instance->PlayBgm(index);
}

void SFXManager::Awake() {
  SoundManagerBase::Awake();
  type = AudioType::SFX;
  if (audiosource) {
    audiosource->playOnAwake = false;
    audiosource->loop = false;
  }
}

void SFXManager::PlayClip(int index) {
  if (index < 0 || size_t(index) >= clip_list.size() || !audiosource) return;
  const bd::AudioClipRef& clip = clip_list[size_t(index)];
  if (!clip) return;
  audiosource->PlayOneShot(clip);
  bd::Log("AudioManager:PlaySFX" + clip->name);
}

void SFXManager::Play(int index) {
  if (Instance) Instance->PlayClip(index);
}
