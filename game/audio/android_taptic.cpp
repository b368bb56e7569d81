/*
 * Plays haptic types as Android vibrations, choosing a one-shot or a pattern and the call that
 * fits the device's API level. The vibrate overloads first go through Service, which creates the
 * backend and looks up the vibrator on first use; with no vibrator, nothing plays. The API level
 * and the effect class are remembered in statics, which UseService resets together with the
 * backend. Each call made on the vibrator is followed by a haptic event carrying the current
 * level.
 */
#include <cctype>
#include <charconv>
#include <string>

#include "engine/platform/platform.h"
#include "game/audio/sound_vibrator.h"

// -1 means not determined yet; 0 means no version could be parsed, which takes the path for old
// devices.
int AndroidTaptic::_sdkVersion = -1;
// Points into g_service and does not own it, so it must be cleared whenever the backend is
// replaced.
VibrationService* AndroidTaptic::AndroidVibrator = nullptr;
bool AndroidTaptic::VibrationEffectClass = false;
std::shared_ptr<VibrationService::Effect> AndroidTaptic::VibrationEffect;

namespace {

std::unique_ptr<VibrationService> g_service;
// A flag of its own, so that a missing vibrator is remembered too and not looked up on each call.
bool g_fetched = false;
int g_level = -1;  // the haptic level being played, for the event stream

// The backend and the vibrator, fetched once per installed backend.
VibrationService* Service() {
  if (!g_service) g_service = MakePlatformVibrationService();
  if (!g_fetched) {
    g_fetched = true;
    AndroidTaptic::AndroidVibrator =
        g_service && g_service->HasVibrator() ? g_service.get() : nullptr;
  }
  return g_service.get();
}

// A call reached the vibration service.
void Reached() {
  bd::Events().Emit({{"type", "haptic"}, {"level", g_level}});
}

// Restores the previous level on leaving the scope; vibrations started outside Haptic report -1.
class LevelScope {
 public:
  explicit LevelScope(int level) : saved_(g_level) { g_level = level; }
  ~LevelScope() { g_level = saved_; }

 private:
  int saved_;
};

}  // namespace

void AndroidTaptic::UseService(std::unique_ptr<VibrationService> service) {
  g_service = std::move(service);
  g_fetched = false;
  AndroidVibrator = nullptr;
  VibrationEffectClass = false;
  VibrationEffect.reset();
  _sdkVersion = -1;
}

void AndroidTaptic::Haptic(HapticTypes type) {
  LevelScope scope(static_cast<int>(type));
  switch (type) {
    case HapticTypes::Selection:
    case HapticTypes::LightImpact:
      AndroidVibrate(LightDuration, LightAmplitude);
      break;
    case HapticTypes::MediumImpact:
      AndroidVibrate(MediumDuration, MediumAmplitude);
      break;
    case HapticTypes::HeavyImpact:
      AndroidVibrate(HeavyDuration, HeavyAmplitude);
      break;
    case HapticTypes::Success:
      // A repeat index of -1 plays the pattern once.
      AndroidVibrate(_successPattern, _successPatternAmplitude, -1);
      break;
    case HapticTypes::Warning:
      AndroidVibrate(_warningPattern, _warningPatternAmplitude, -1);
      break;
    case HapticTypes::Failure:
      AndroidVibrate(_failurePattern, _failurePatternAmplitude, -1);
      break;
    default:
      break;
  }
}

void AndroidTaptic::AndroidVibrate(long long milliseconds) {
  Service();
  if (!AndroidVibrator) return;
  AndroidVibrator->vibrate(milliseconds);
  Reached();
}

void AndroidTaptic::AndroidVibrate(long long milliseconds, int amplitude) {
  VibrationService* service = Service();
  if (AndroidSDKVersion() > 25) {
    VibrationEffectClassInitialization();
    if (VibrationEffectClass) {
      // The flag is set only after a non-null service reported the class, so service can be used
      // here.
      VibrationEffect = service->createOneShot(milliseconds, amplitude);
      if (VibrationEffect && AndroidVibrator) {
        AndroidVibrator->vibrate(*VibrationEffect);
        Reached();
      } else {
        // No effect was made or there is no vibrator; the plain overload checks for the vibrator
        // again.
        AndroidVibrate(milliseconds);
      }
      return;
    }
  }
  // Before API level 26, or without the effect class: the plain duration, default strength.
  AndroidVibrate(milliseconds);
}

void AndroidTaptic::AndroidVibrate(const std::vector<long long>& pattern,
                                   const std::vector<int>& amplitudes, int repeat) {
  VibrationService* service = Service();
  if (AndroidSDKVersion() <= 25) {
    if (AndroidVibrator) {
      AndroidVibrator->vibrate(pattern, repeat);  // no amplitudes before API level 26
      Reached();
    }
    return;
  }
  VibrationEffectClassInitialization();
  if (!VibrationEffectClass) return;
  VibrationEffect = service->createWaveform(pattern, amplitudes, repeat);
  if (VibrationEffect && AndroidVibrator) {
    AndroidVibrator->vibrate(*VibrationEffect);
    Reached();
  }
}

void AndroidTaptic::VibrationEffectClassInitialization() {
  VibrationService* service = Service();
  // Only a positive answer is kept; a negative one is asked for again next time.
  if (!VibrationEffectClass) VibrationEffectClass = service && service->HasEffectClass();
}

int AndroidTaptic::AndroidSDKVersion() {
  if (_sdkVersion == -1) {
    VibrationService* service = Service();
    _sdkVersion =
        ParseSdkVersion(service ? service->OperatingSystem() : bd::Device().operatingSystem);
  }
  return _sdkVersion;
}

// Reads up to three characters after the first dash: "API-31 (" yields "31 ", trimmed to 31.
int AndroidTaptic::ParseSdkVersion(std::string_view os) {
  const size_t dash = os.find('-');
  if (dash == std::string_view::npos) return 0;
  std::string_view digits = os.substr(dash + 1, 3);
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
    digits.remove_prefix(1);
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
    digits.remove_suffix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole piece must be a number: "9 (" stops at the space and gives 0.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value < 0 ? 0 : value;
}
