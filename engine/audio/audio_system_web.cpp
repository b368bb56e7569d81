// The mixer in a browser: one Web Audio context shared by every AudioSystem, each voice a buffer
// source through its own gain node. Browsers keep a new context suspended until the first
// gesture, so the page's first tap or key resumes it; a looping voice started before that
// begins then, while a one-shot started before it is dropped rather than heard late.
#include <emscripten.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/audio/audio.h"
#include "engine/platform/platform.h"

// clang-format off
EM_JS(int, bd_audio_open, (), {
  if (Module.bdAudio) return 1;
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return 0;
  var audio = Module.bdAudio = { ctx: new Context(), clips: {}, voices: {} };
  var resume = function() {
    // The listeners stay registered, so a context that is suspended again later is resumed by the
    // next gesture too.
    if (audio.ctx.state !== "running") audio.ctx.resume();
  };
  ["pointerdown", "touchend", "keydown"].forEach(function(type) {
    window.addEventListener(type, resume, { capture: true });
  });
  return 1;
});

// `samples` is a byte address in the wasm heap; shifting it right by 2 gives its index in HEAPF32.
// set() copies, so the buffer does not depend on the caller's vector or on the heap staying where
// it is. Web Audio rejects a zero-length buffer, hence at least one frame.
EM_JS(void, bd_audio_clip, (int id, const float* samples, int count, int rate), {
  var audio = Module.bdAudio;
  var buffer = audio.ctx.createBuffer(1, Math.max(1, count), rate);
  buffer.getChannelData(0).set(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
  audio.clips[id] = buffer;
});

// The entry in `voices` is what marks a voice as playing: it is added here, and removed by onended
// when a one-shot runs out or by bd_audio_stop.
EM_JS(int, bd_audio_play, (int clip, int voice, int loop, float volume), {
  var audio = Module.bdAudio;
  if (!audio.clips[clip] || (!loop && audio.ctx.state !== "running")) return 0;
  var source = audio.ctx.createBufferSource();
  source.buffer = audio.clips[clip];
  source.loop = !!loop;
  var gain = audio.ctx.createGain();
  gain.gain.value = volume;
  source.connect(gain);
  gain.connect(audio.ctx.destination);
  source.onended = function() { delete audio.voices[voice]; };
  audio.voices[voice] = { source: source, gain: gain };
  source.start();
  return 1;
});

EM_JS(void, bd_audio_stop, (int voice), {
  var v = Module.bdAudio.voices[voice];
  if (!v) return;
  delete Module.bdAudio.voices[voice];
  v.source.onended = null;
  try { v.source.stop(); } catch (e) {}
  v.gain.disconnect();
});

EM_JS(int, bd_audio_playing, (int voice), {
  return Module.bdAudio.voices[voice] ? 1 : 0;
});

EM_JS(void, bd_audio_volume, (int voice, float volume), {
  var v = Module.bdAudio.voices[voice];
  if (v) v.gain.gain.value = volume;
});
// clang-format on

namespace bd {
namespace {

// Clips uploaded to the context, by clip; the handle keeps each clip alive while it is there.
struct WebDevice {
  bool open = false;
  // Kept apart from `open` so that a failed attempt is neither repeated nor logged again.
  bool tried = false;
  int nextClip = 0;
  std::unordered_map<const AudioClip*, std::pair<AudioClipRef, int>> clips;

  // Uploads a clip on first use and returns the same id afterwards. Keys are addresses, so the
  // stored reference also prevents a new clip from reusing a freed address and playing the old
  // samples. Call it only while the device is open, since the upload needs the context.
  int ClipId(const AudioClipRef& clip) {
    if (auto it = clips.find(clip.get()); it != clips.end()) return it->second.second;
    const int id = ++nextClip;
    bd_audio_clip(id, clip->samples.data(), int(clip->samples.size()), clip->sampleRate);
    clips.emplace(clip.get(), std::make_pair(clip, id));
    return id;
  }
};

WebDevice& TheDevice() {
  static WebDevice device;
  if (!device.tried) {
    device.tried = true;
    device.open = bd_audio_open() != 0;
    if (!device.open) Log("audio: this browser has no Web Audio, playing silently");
  }
  return device;
}

// One counter serves every AudioSystem because they share the browser's voice table; separate
// counters would let one system's voice overwrite another's. Ids start at 1, leaving 0 for a
// failed start.
int NextVoiceId() {
  static int next = 0;
  return ++next;
}

}  // namespace

AudioSystem::AudioSystem() {
  device_ = TheDevice().open;
}

AudioSystem::~AudioSystem() {
  for (auto& [id, v] : voices_) Stop(id);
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
    if (!bd_audio_play(TheDevice().ClipId(clip), id, loop, v.volume)) return 0;
    v.channel = id;
  } else {
    v.started = Now();
  }
  voices_.emplace(id, std::move(v));
  return id;
}

// With a device the browser decides. Without one the clock does: a one-shot of 0.5 s started at
// 10.0 counts as playing until 10.5, and a loop until it is stopped.
bool AudioSystem::Alive(int id, const Voice& v) const {
  if (device_) return bd_audio_playing(id) != 0;
  return v.loop || Now() - v.started < v.clip->length();
}

void AudioSystem::Stop(int voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  if (device_) bd_audio_stop(voice);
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
  if (device_) bd_audio_volume(voice, it->second.volume);
}

float AudioSystem::Volume(int voice) const {
  auto it = voices_.find(voice);
  if (it == voices_.end() || !Alive(voice, it->second)) return -1;
  return it->second.volume;
}

// Lets go of ended voices, and with them their clip references. Until this runs a finished voice
// may still have a record, which is why IsPlaying and Volume ask Alive as well.
void AudioSystem::EndFrame() {
  for (auto it = voices_.begin(); it != voices_.end();) {
    if (!Alive(it->first, it->second))
      it = voices_.erase(it);
    else
      ++it;
  }
}

}  // namespace bd
