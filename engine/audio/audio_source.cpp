#include <algorithm>

#include "engine/audio/audio.h"
#include "engine/platform/platform.h"
#include "engine/scene/object.h"

namespace bd {

AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      clip(other.clip),
      loop(other.loop),
      playOnAwake(other.playOnAwake),
      volume(other.volume),
      mute(other.mute) {}

AudioSystem* AudioSource::System() const {
  Engine* e = engine();
  AudioSystem* system = e ? e->Get<AudioSystem>() : nullptr;
  if (!system) {
    static bool told = false;
    if (!told) Log("AudioSource: no AudioSystem in the engine; call bd::InstallAudio(engine)");
    told = true;
  }
  return system;
}

float AudioSource::Effective(float scale) const {
  return mute ? 0.0f : std::clamp(volume * scale, 0.0f, 1.0f);
}

void AudioSource::Play() {
  AudioSystem* system = System();
  if (!system) return;
  system->Stop(voice_);
  voice_ = system->Start(clip, loop, Effective(1));
}

void AudioSource::Stop() {
  AudioSystem* system = System();
  if (!system) return;
  system->Stop(voice_);
  voice_ = 0;
  for (auto& [id, scale] : oneShots_) system->Stop(id);
  oneShots_.clear();
}

void AudioSource::PlayOneShot(const AudioClipRef& oneShot, float volumeScale) {
  AudioSystem* system = System();
  if (!system) return;
  if (int id = system->Start(oneShot, false, Effective(volumeScale))) {
    oneShots_.emplace_back(id, volumeScale);
  }
}

bool AudioSource::isPlaying() const {
  Engine* e = engine();
  AudioSystem* system = e ? e->Get<AudioSystem>() : nullptr;
  if (!system) return false;
  if (system->IsPlaying(voice_)) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(),
                     [&](const auto& s) { return system->IsPlaying(s.first); });
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip && !isPlaying()) Play();
}

void AudioSource::OnDisable() {
  if (voice_ || !oneShots_.empty()) Stop();
}

void AudioSource::OnDestroy() {
  if (voice_ || !oneShots_.empty()) Stop();
}

void AudioSource::LateUpdate() {
  Engine* e = engine();
  AudioSystem* system = e ? e->Get<AudioSystem>() : nullptr;
  if (!system) return;
  // Volume and mute are plain fields; what they say reaches the mixer once a frame.
  if (voice_) system->SetVolume(voice_, Effective(1));
  std::erase_if(oneShots_, [&](const auto& s) { return !system->IsPlaying(s.first); });
  for (auto& [id, scale] : oneShots_) system->SetVolume(id, Effective(scale));
}

void InstallAudio(Engine& engine) {
  if (!Registry::Get().Find("AudioSource"))
    Registry::Get()
        .Register<AudioSource>("AudioSource")
        .Field("clip", &AudioSource::clip)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("volume", &AudioSource::volume)
        .Field("mute", &AudioSource::mute);
  if (!engine.Get<AudioSystem>()) engine.Add(std::make_unique<AudioSystem>());
}

}  // namespace bd
