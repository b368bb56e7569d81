// The Android vibration service as the haptics reach it: the activity's system service
// "vibrator" and the class "android.os.VibrationEffect". Method names follow the Android ones
// they stand for. Backends: the JNI bridge (Android, and desktop tests with an embedded JVM),
// the desktop one that rumbles a game controller, and fakes in tests. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class VibrationService {
 public:
  // An android.os.VibrationEffect made by this service, handed back to vibrate().
  struct Effect {
    virtual ~Effect() = default;
  };

  virtual ~VibrationService() = default;

  // The device has the "vibrator" system service.
  virtual bool HasVibrator() = 0;
  // The class "android.os.VibrationEffect" can be reached (API level 26 and later).
  virtual bool HasEffectClass() = 0;

  virtual void vibrate(long long milliseconds) = 0;
  // Up to API level 25: off and on times in milliseconds, starting with off; `repeat` is the
  // index to repeat from, -1 for once.
  virtual void vibrate(const std::vector<long long>& pattern, int repeat) = 0;
  virtual void vibrate(const Effect& effect) = 0;
  // Amplitudes are 1 … 255 (0 is off). Null when the effect cannot be made.
  virtual std::shared_ptr<Effect> createOneShot(long long milliseconds, int amplitude) = 0;
  virtual std::shared_ptr<Effect> createWaveform(const std::vector<long long>& timings,
                                                 const std::vector<int>& amplitudes,
                                                 int repeat) = 0;

  // The operating system's description, in which the API level follows the first "-", as in
  // "Android OS 10 / API-29 (QKQ1.190910.002)".
  virtual std::string OperatingSystem() = 0;
};

// Rumbles the first connected game controller (SDL), if any; pulses with no controller go
// nowhere. It answers as a current Android device would, so every haptic level reaches it.
std::unique_ptr<VibrationService> MakeDesktopVibrationService();

// The service this platform has: the JNI bridge on Android, the controller rumble elsewhere.
std::unique_ptr<VibrationService> MakePlatformVibrationService();
