// The mixer: one process-wide SDL_mixer device shared by every AudioSystem, or none.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/audio/audio.h"
#include "engine/platform/platform.h"

namespace bd {
namespace {

constexpr int kChannels = 32;
constexpr int kSourceRate = 44100;

// A clip converted to the device's format, kept until the device closes.
struct Chunk {
  AudioClipRef clip;  // keeps the samples (and the key) alive
  std::vector<Uint8> bytes;
  Mix_Chunk* chunk = nullptr;
};

// The device is opened by the first AudioSystem and closed with the last, so engines made one
// after another (tests) each get a fresh device, and engines alive together share one.
struct Mixer {
  int users = 0;
  bool open = false;
  int owner[kChannels] = {};  // voice id playing on each channel, 0 for none
  std::unordered_map<const AudioClip*, Chunk> chunks;

  void Acquire() {
    if (users++ > 0) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      Log(std::string("audio: no audio device (") + SDL_GetError() + "), playing silently");
      return;
    }
    if (Mix_OpenAudio(kSourceRate, AUDIO_S16SYS, 2, 1024) != 0) {
      Log(std::string("audio: no audio device (") + Mix_GetError() + "), playing silently");
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    Mix_AllocateChannels(kChannels);
    std::memset(owner, 0, sizeof owner);
    open = true;
  }

  void Release() {
    if (--users > 0) return;
    if (!open) return;
    Mix_HaltChannel(-1);
    for (auto& [key, c] : chunks) Mix_FreeChunk(c.chunk);
    chunks.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open = false;
  }

  Mix_Chunk* ChunkFor(const AudioClipRef& clip) {
    if (auto it = chunks.find(clip.get()); it != chunks.end()) return it->second.chunk;
    int freq = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&freq, &format, &channels)) return nullptr;
    std::vector<Sint16> pcm(clip->samples.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
      const float s = std::clamp(clip->samples[i], -1.0f, 1.0f);
      pcm[i] = Sint16(std::lround(s * 32767.0f));
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, clip->sampleRate, format, Uint8(channels), freq) <
        0)
      return nullptr;
    Chunk c;
    c.clip = clip;
    cvt.len = int(pcm.size() * sizeof(Sint16));
    c.bytes.resize(size_t(cvt.len) * size_t(std::max(1, cvt.len_mult)));
    std::memcpy(c.bytes.data(), pcm.data(), size_t(cvt.len));
    cvt.buf = c.bytes.data();
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return nullptr;
    c.bytes.resize(size_t(cvt.needed ? cvt.len_cvt : cvt.len));
    c.chunk = Mix_QuickLoad_RAW(c.bytes.data(), Uint32(c.bytes.size()));
    if (!c.chunk) return nullptr;
    Mix_Chunk* raw = c.chunk;
    chunks.emplace(clip.get(), std::move(c));
    return raw;
  }
};

Mixer& TheDevice() {
  static Mixer device;
  return device;
}

int NextVoiceId() {
  static int next = 0;
  return ++next;
}

int ToMixVolume(float v) {
  return int(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

AudioSystem::AudioSystem() {
  Mixer& d = TheDevice();
  d.Acquire();
  device_ = d.open;
}

AudioSystem::~AudioSystem() {
  for (auto& [id, v] : voices_) Stop(id);
  TheDevice().Release();
}

double AudioSystem::Now() const {
  return engine() ? engine()->clock().unscaledTime() : 0.0;
}

int AudioSystem::Start(const AudioClipRef& clip, bool loop, float volume) {
  if (!clip || clip->samples.empty()) return 0;
  Voice v;
  v.clip = clip;
  v.loop = loop;
  v.volume = std::clamp(volume, 0.0f, 1.0f);
  const int id = NextVoiceId();
  if (device_) {
    Mixer& d = TheDevice();
    Mix_Chunk* chunk = d.ChunkFor(clip);
    if (!chunk) return 0;
    const int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (ch < 0 || ch >= kChannels) return 0;  // every channel is busy
    Mix_Volume(ch, ToMixVolume(v.volume));
    d.owner[ch] = id;
    v.channel = ch;
  } else {
    v.started = Now();
  }
  voices_.emplace(id, std::move(v));
  return id;
}

bool AudioSystem::Alive(int id, const Voice& v) const {
  if (device_) return TheDevice().owner[v.channel] == id && Mix_Playing(v.channel);
  return v.loop || Now() - v.started < v.clip->length();
}

void AudioSystem::Stop(int voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  if (device_) {
    Mixer& d = TheDevice();
    const int ch = it->second.channel;
    if (d.owner[ch] == voice) {
      Mix_HaltChannel(ch);
      d.owner[ch] = 0;
    }
  }
  voices_.erase(it);
}

bool AudioSystem::IsPlaying(int voice) const {
  auto it = voices_.find(voice);
  return it != voices_.end() && Alive(voice, it->second);
}

void AudioSystem::SetVolume(int voice, float volume) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  it->second.volume = std::clamp(volume, 0.0f, 1.0f);
  if (device_ && TheDevice().owner[it->second.channel] == voice)
    Mix_Volume(it->second.channel, ToMixVolume(it->second.volume));
}

float AudioSystem::Volume(int voice) const {
  auto it = voices_.find(voice);
  if (it == voices_.end() || !Alive(voice, it->second)) return -1;
  if (device_) return float(Mix_Volume(it->second.channel, -1)) / MIX_MAX_VOLUME;
  return it->second.volume;
}

void AudioSystem::EndFrame() {
  for (auto it = voices_.begin(); it != voices_.end();) {
    if (!Alive(it->first, it->second)) {
      if (device_ && TheDevice().owner[it->second.channel] == it->first)
        TheDevice().owner[it->second.channel] = 0;
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace bd
