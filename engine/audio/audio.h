// engine/audio: sound. Owns audio clips (mono PCM with a name), their synthesis from note
// sequences at load, the AudioSource component (play, stop, loop, one-shots, volume, mute) and
// the AudioSystem module that drives the mixer device.
//
// Depends on SDL2_mixer (the device), engine/scene and engine/assets (templates name clips).
// When no device opens (no sound card, SDL_AUDIODRIVER=dummy not set) everything keeps working
// silently: sources still play and finish on the engine's unscaled clock, so nothing depends on
// the machine having sound. Not for: music streaming from files, 3D positional sound.
//
// Clips are JSON files under assets/sounds/, named without folder or extension ("click"):
//
//   {
//     "tempo": 104,                 // quarter-note beats per minute (default 120)
//     "beatsPerBar": 4,             // default 4
//     "bars": 16,                   // length in bars; default: the longest track, to a bar
//     "loop": true,                 // release tails wrap to the start, so the clip loops
//                                   // without a seam; otherwise the clip ends after the tails
//     "sampleRate": 44100, "gain": 0.8,   // master gain before a soft limiter
//     "chords": {"C": "G4+C4+E4+C5"},     // names usable as notes in every track
//     "tracks": [{
//       "instrument": "pluck",      // sine, square, triangle, pluck, marimba or noise
//       "volume": 0.5,
//       "attack": 0.005, "decay": 0.1, "sustain": 0.7, "release": 0.15,  // seconds, level
//       "strum": 0.012,             // seconds between the notes of a chord
//       "repeat": 1,                // the notes play this many times in a row
//       "notes": "E5/8 G5 C6/4 | C+E4/2 r |"   // a string or an array of strings
//     }]
//   }
//
// Note tokens, separated by white space: PITCH[+PITCH…][/LEN][.]['] where PITCH is a note name
// with octave (C4 is middle C; sharps "#", flats "b": F#5, Bb3), a chord name, or for the noise
// instrument a drum: k (kick), s (snare), h (hat), x (shaker); "r" is a rest. LEN is the
// fraction of a whole note (1, 2, 4, 8, 16, 32), carried over to later tokens until changed;
// "." makes it one and a half times as long; "'" plays softer (chords strum upwards). "|" checks
// that a bar ends there.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/fields.h"
#include "engine/engine.h"
#include "engine/scene/component.h"

namespace bd {

// ---- Clips ----------------------------------------------------------------------------------

struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  std::vector<float> samples;  // mono, -1 … 1
  bool loop = false;           // authored to loop seamlessly

  double length() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};

// Clips are shared and immutable once made; an empty handle is "no clip".
using AudioClipRef = std::shared_ptr<const AudioClip>;

// Synthesizes a clip from the note-sequence JSON above. Null and `error` set on bad input.
AudioClipRef SynthesizeClip(const nlohmann::json& j, std::string name, std::string& error);

// The clip assets/sounds/<name>.json, synthesized on first use and cached. Null and `error` set
// when it is missing or broken.
AudioClipRef LoadAudioClip(std::string_view name, std::string& error);

// ---- The mixer ------------------------------------------------------------------------------

// Plays clips as voices: one voice per playing sound. Voice ids are > 0 and never reused; a
// stale id reads as not playing. Installed by InstallAudio.
class AudioSystem : public EngineModule {
 public:
  AudioSystem();  // opens the device, or logs one line and plays silently
  ~AudioSystem() override;

  bool hasDevice() const { return device_; }

  // Starts `clip` (looping or once) at `volume` (0 … 1); 0 when it cannot play.
  int Start(const AudioClipRef& clip, bool loop, float volume);
  void Stop(int voice);
  bool IsPlaying(int voice) const;
  void SetVolume(int voice, float volume);
  // The volume the voice plays at (for checks); -1 when it is not playing.
  float Volume(int voice) const;

  void EndFrame() override;  // forgets finished voices

 private:
  struct Voice {
    AudioClipRef clip;
    bool loop = false;
    float volume = 1;
    int channel = -1;    // mixer channel, with a device
    double started = 0;  // unscaled seconds, without a device
  };
  double Now() const;
  bool Alive(int id, const Voice& v) const;

  bool device_ = false;
  std::unordered_map<int, Voice> voices_;
};

// Registers AudioSource and adds the AudioSystem (once per engine).
void InstallAudio(Engine& engine);

// ---- The component --------------------------------------------------------------------------

class AudioSource : public Component {
 public:
  AudioClipRef clip;
  bool loop = false;
  bool playOnAwake = true;  // plays `clip` when enabled
  float volume = 1;         // 0 … 1; changes reach playing sounds by the end of the frame
  bool mute = false;

  AudioSource() = default;
  // Copies the settings; what the original is playing stays with it.
  AudioSource(const AudioSource& other);

  // Plays `clip` from its start, replacing what Play started before.
  void Play();
  // Stops the clip and every one-shot.
  void Stop();
  // Plays `oneShot` once, over whatever is playing; volume is `volume` × `volumeScale`.
  void PlayOneShot(const AudioClipRef& oneShot, float volumeScale = 1);
  // True while the clip or a one-shot is sounding.
  bool isPlaying() const;

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  friend struct AudioSourceProbe;  // tests, through engine/audio/audio_internal.h
  AudioSystem* System() const;
  float Effective(float scale) const;
  int voice_ = 0;
  std::vector<std::pair<int, float>> oneShots_;  // voice, volume scale
};

// Templates name clips: "clip": "click" loads assets/sounds/click.json; null is no clip.
template <>
struct FieldCodec<AudioClipRef> {
  static void Read(const nlohmann::json& j, AudioClipRef& v, LoadContext& ctx);
  static void Write(const AudioClipRef& v, nlohmann::json& j);
};

}  // namespace bd
