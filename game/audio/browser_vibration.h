// The vibration service of a browser: navigator.vibrate takes a list of on and off times in
// milliseconds, starting with on, and no strength. Effects are kept as such lists; the sink
// (navigator.vibrate on the web, a recorder in tests) is handed each one to play.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "game/audio/vibration_service.h"

// Segments of `timings` whose amplitude is above 0 are on, the rest off; the result alternates
// on, off, on… starting with on, with touching segments of one kind merged and zero-length and
// trailing off time dropped. Empty when nothing is on.
std::vector<int> BrowserVibrationPattern(const std::vector<long long>& timings,
                                         const std::vector<int>& amplitudes);

// `sink` plays one pattern; `available` says whether the browser can vibrate at all.
std::unique_ptr<VibrationService> MakeBrowserVibrationService(
    bool available, std::function<void(const std::vector<int>&)> sink);
