// The desktop vibration backend (a game controller's rumble) and the platform's choice.
#include <SDL.h>

#include <algorithm>

#include "game/audio/vibration_service.h"
#if defined(__ANDROID__)
#include "game/audio/jni_vibration.h"
#endif

namespace {

class DesktopVibration final : public VibrationService {
 public:
  // What an effect will do on the controller: a single rumble.
  struct Rumble : Effect {
    Rumble(long long ms, int amplitude) : ms(ms), amplitude(amplitude) {}
    long long ms;
    int amplitude;
  };

  ~DesktopVibration() override {
    if (controller_) SDL_GameControllerClose(controller_);
    if (initialized_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  bool HasVibrator() override { return true; }
  bool HasEffectClass() override { return true; }

  void vibrate(long long milliseconds) override { Play(milliseconds, kDefaultAmplitude); }
  void vibrate(const std::vector<long long>& pattern, int) override {
    Play(OnTime(pattern), kDefaultAmplitude);
  }
  void vibrate(const Effect& effect) override {
    if (auto* r = dynamic_cast<const Rumble*>(&effect)) Play(r->ms, r->amplitude);
  }
  std::shared_ptr<Effect> createOneShot(long long milliseconds, int amplitude) override {
    return std::make_shared<Rumble>(milliseconds, amplitude);
  }
  // A controller takes one rumble at a time and nothing here runs once a frame to feed it
  // steps, so a waveform rumbles once, as long as its on times, at its strongest amplitude.
  std::shared_ptr<Effect> createWaveform(const std::vector<long long>& timings,
                                         const std::vector<int>& amplitudes, int) override {
    int peak = 0;
    for (int a : amplitudes) peak = std::max(peak, a);
    return std::make_shared<Rumble>(OnTime(timings), amplitudes.empty() ? kDefaultAmplitude : peak);
  }
  // It can do what a current phone does (amplitudes, effects), so it answers as one.
  std::string OperatingSystem() override { return "Desktop controller rumble / API-33"; }

 private:
  static constexpr int kDefaultAmplitude = 180;  // a phone's default strength, roughly

  static long long OnTime(const std::vector<long long>& pattern) {
    long long on = 0;
    for (size_t i = 1; i < pattern.size(); i += 2) on += pattern[i];  // odd entries are on
    return on;
  }

  SDL_GameController* Controller() {
    if (controller_ && !SDL_GameControllerGetAttached(controller_)) {
      SDL_GameControllerClose(controller_);
      controller_ = nullptr;
    }
    if (controller_) return controller_;
    if (!triedInit_) {
      triedInit_ = true;
      initialized_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    if (!initialized_) return nullptr;
    for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i)
      if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
    return controller_;
  }

  void Play(long long ms, int amplitude) {
    SDL_GameController* c = Controller();
    if (!c || ms <= 0) return;
    const Uint16 strength = Uint16(std::clamp(amplitude, 0, 255) * 257);
    SDL_GameControllerRumble(c, strength, strength, Uint32(std::min<long long>(ms, 10000)));
  }

  SDL_GameController* controller_ = nullptr;
  bool triedInit_ = false, initialized_ = false;
};

}  // namespace

std::unique_ptr<VibrationService> MakeDesktopVibrationService() {
  return std::make_unique<DesktopVibration>();
}

std::unique_ptr<VibrationService> MakePlatformVibrationService() {
#if defined(__ANDROID__)
  auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
  auto activity = static_cast<jobject>(SDL_AndroidGetActivity());
  auto service = MakeJniVibrationService(env, activity);
  if (activity) env->DeleteLocalRef(activity);
  return service;
#else
  return MakeDesktopVibrationService();
#endif
}
