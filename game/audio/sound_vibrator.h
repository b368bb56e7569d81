// game/audio: sound and haptics. Two persisted switches ("SoundOn", "VibratorEnable": 1 on,
// 0 off, default on) with their players: the background music (BGMManager) and the effect
// player (SFXManager) behind the AudioManager front, and haptic pulses through AndroidTaptic
// and the Android vibration service behind the VibratorManager front.
//
// Depends on engine/audio, engine/ui (the two toggle buttons), engine/platform (preferences,
// log, events) and the engine clock.
// These classes keep the game's own names and live in the global namespace. Static state
// outlives levels; everything runs on the main thread. Not for: level logic, sound mixing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/engine.h"
#include "engine/scene/component.h"
#include "engine/scene/ref.h"
#include "engine/ui/ui.h"
#include "game/audio/vibration_service.h"

enum class AudioType : int32_t { BGM = 0, SFX = 1 };

enum class HapticTypes : int32_t {
  Selection = 0,
  LightImpact = 1,
  MediumImpact = 2,
  HeavyImpact = 3,
  Success = 4,
  Warning = 5,
  Failure = 6,
};

// A multicast callback: targets are called in the order added.
using SwitchCallbacks = std::vector<std::function<void(bool)>>;

class SFXManager;
class BGMManager;

// ---- Sound --------------------------------------------------------------------------------

// The sound front. One lives in the game scene; the static operations act through it.
class AudioManager : public bd::Component {
 public:
  static SwitchCallbacks OnSwitch;
  static bool _soundon;

  bd::Ref<SFXManager> sfxManager;
  bd::Ref<BGMManager> bgmManager;

  // Becomes the instance and loads the stored switch.
  void Awake() override;

  static bool SoundOn();
  // Stores the switch, sets both players' volume to their own (as the scene set it) or 0 (they
  // keep playing), tells OnSwitch.
  static void SoundOn(bool value);
  static void Switch();
  static void PlaySFX(int index);
  static void PlayBgm(int index);
  // Adds `callback`, then calls every callback with the current switch.
  static void BindEvent(std::function<void(bool)> callback);

 private:
  static bd::Ref<AudioManager> Instance;
};

// A player: the audio source on its own object, and the first of each kind as the singleton.
template <class T>
class SoundManagerBase : public bd::Component {
 public:
  bd::Ref<bd::AudioSource> audiosource;
  static inline bd::Ref<T> Instance;
  float ownVolume = -1;  // the source's volume before the sound switch first touched it

  // The game scene is never replaced (levels are templates inside it), so a player already
  // lives as long as the game does.
  void Awake() override {
    audiosource = object()->template GetComponent<bd::AudioSource>();
    if (!Instance) Instance = static_cast<T*>(this);
  }

 protected:
  AudioType type = AudioType::BGM;
};

class BGMManager : public SoundManagerBase<BGMManager> {
 public:
  std::vector<bd::AudioClipRef> bgm_clip_list;

  // Loops on its source and starts the first track.
  void Awake() override;
  // Plays entry `index` looped, logging "AudioManager:PlayBgm<name>"; out of range: nothing.
  void PlayBgm(int index);
  static void PlayBgmClip(int index);
};

class SFXManager : public SoundManagerBase<SFXManager> {
 public:
  std::vector<bd::AudioClipRef> clip_list;

  void Awake() override;
  // Plays entry `index` once over what is playing, logging "AudioManager:PlaySFX<name>".
  void PlayClip(int index);
  static void Play(int index);
};

// ---- Haptics ------------------------------------------------------------------------------

// The haptics front. Its component only loads the stored switch; the rest is static.
class VibratorManager : public bd::Component {
 public:
  static SwitchCallbacks _onSwitch;
  static bool _vibratorEnable;
  // Game-clock seconds of the last throttled pulse, shared by every caller.
  static float _lastTriggerTime;

  // Loads the stored switch as it is (a launch never changes it).
  void Awake() override;

  static bool VibratorEnable();
  static void VibratorEnable(bool value);
  static void Switch();
  static void BindEvent(std::function<void(bool)> callback);
  // One pulse of haptic `level` (0 … 6, see HapticTypes), logged; nothing when switched off.
  static void Trigger(int level);
  // Trigger(level) unless one was given less than `interval` game seconds ago.
  static void UpdateTrigger(int level, float interval);
  static bool IsiPadOriPod();
};

// Turns haptic types into calls of the Android vibration service. Every call that reaches the
// service is also written to the event stream as {"type":"haptic","level":N} (N is -1 for a
// call made outside Haptic()).
class AndroidTaptic {
 public:
  static constexpr long long LightDuration = 20;  // ms
  static constexpr long long MediumDuration = 40;
  static constexpr long long HeavyDuration = 80;
  static constexpr int LightAmplitude = 40;  // 1 … 255
  static constexpr int MediumAmplitude = 120;
  static constexpr int HeavyAmplitude = 255;

  // -1 until read, then the API level.
  static int _sdkVersion;

  // Off and on times from 0 ms off, with the amplitude of each entry (0 while off).
  static inline const std::vector<long long> _successPattern{0, LightDuration, LightDuration,
                                                             HeavyDuration};
  static inline const std::vector<int> _successPatternAmplitude{0, LightAmplitude, 0,
                                                                HeavyAmplitude};
  static inline const std::vector<long long> _warningPattern{0, HeavyDuration, LightDuration,
                                                             MediumDuration};
  static inline const std::vector<int> _warningPatternAmplitude{0, HeavyAmplitude, 0,
                                                                MediumAmplitude};
  static inline const std::vector<long long> _failurePattern{0,
                                                             MediumDuration,
                                                             LightDuration,
                                                             MediumDuration,
                                                             LightDuration,
                                                             HeavyDuration,
                                                             LightDuration,
                                                             LightDuration};
  static inline const std::vector<int> _failurePatternAmplitude{
      0, MediumAmplitude, 0, MediumAmplitude, 0, HeavyAmplitude, 0, LightAmplitude};

  // Fetched once, at first use: the device's vibrator (null without one), whether the
  // "android.os.VibrationEffect" class handle exists yet, and the last effect made.
  static VibrationService* AndroidVibrator;
  static bool VibrationEffectClass;
  static std::shared_ptr<VibrationService::Effect> VibrationEffect;

  static void Haptic(HapticTypes type);
  static void AndroidVibrate(long long milliseconds);
  static void AndroidVibrate(long long milliseconds, int amplitude);
  static void AndroidVibrate(const std::vector<long long>& pattern,
                             const std::vector<int>& amplitudes, int repeat);
  static void VibrationEffectClassInitialization();
  static int AndroidSDKVersion();

  // The API level in an operating system description: the integer (white space around it
  // allowed) in the three characters after the first "-"; 0 when there is none.
  static int ParseSdkVersion(std::string_view os);

  // Installs the backend (null: the platform's own, made at first use) and forgets what was
  // fetched, so the next use fetches the vibrator, the class handle and the API level again.
  static void UseService(std::unique_ptr<VibrationService> service);
};

// ---- Toggle buttons ---------------------------------------------------------------------------

// A ready-made sound switch: its button flips the sound (with a click, heard only when sound is
// now on) and its image shows the state.
class SoundBtnUI : public bd::Component {
 public:
  bd::Ref<bd::Button> btn;
  bd::Ref<bd::UIImage> btnImg;
  bd::SpriteRef soundOnSprite, soundOffSprite;

  void Awake() override;
  void Start() override;
  void OnClick();
  void UpdateInfo(bool isSoundOn);

 private:
  bool firstload = false;
};

// A ready-made vibration switch: its button flips vibration (with a light pulse, felt only when
// vibration is now on). On an iPad or iPod it hides itself.
class VibratorBtnUI : public bd::Component {
 public:
  bd::Ref<bd::Button> btn;
  bd::Ref<bd::UIImage> btnImg;
  bd::SpriteRef vibratorOnSprite, vibratorOffSprite;

  void Awake() override;
  void Start() override;
  void OnClick();
  void UpdateInfo(bool isVibratorEnable);

 private:
  bool firstload = false;
};

namespace game {
// Registers the sound and haptics components (and installs engine/audio).
void InstallSoundVibrator(bd::Engine& engine);
}  // namespace game
