// The platform's vibration service in a browser: navigator.vibrate, where the browser has it.
#include <emscripten.h>

#include "game/audio/browser_vibration.h"

// clang-format off
EM_JS(int, bd_can_vibrate, (), {
  return typeof navigator.vibrate === "function" ? 1 : 0;
});

EM_JS(void, bd_vibrate, (const int* times, int count), {
  try {
    navigator.vibrate(Array.from(HEAP32.subarray(times >> 2, (times >> 2) + count)));
  } catch (e) {}
});
// clang-format on

std::unique_ptr<VibrationService> MakePlatformVibrationService() {
  return MakeBrowserVibrationService(bd_can_vibrate() != 0, [](const std::vector<int>& times) {
    bd_vibrate(times.data(), int(times.size()));
  });
}
