// navigator.vibrate patterns from the Android-shaped calls the haptics make.
#include "game/audio/browser_vibration.h"

#include <algorithm>
#include <climits>

namespace {

class BrowserVibration final : public VibrationService {
 public:
  struct Pattern : Effect {
    explicit Pattern(std::vector<int> p) : times(std::move(p)) {}
    std::vector<int> times;
  };

  BrowserVibration(bool available, std::function<void(const std::vector<int>&)> sink)
      : available_(available), sink_(std::move(sink)) {}

  bool HasVibrator() override { return available_; }
  bool HasEffectClass() override { return true; }

  void vibrate(long long milliseconds) override {
    Play(BrowserVibrationPattern({milliseconds}, {1}));
  }
  // The legacy form: off and on times, starting with off, no strengths.
  void vibrate(const std::vector<long long>& pattern, int) override {
    std::vector<int> onOff(pattern.size());
    for (size_t i = 0; i < onOff.size(); ++i) onOff[i] = int(i % 2);
    Play(BrowserVibrationPattern(pattern, onOff));
  }
  void vibrate(const Effect& effect) override {
    if (auto* p = dynamic_cast<const Pattern*>(&effect)) Play(p->times);
  }
  std::shared_ptr<Effect> createOneShot(long long milliseconds, int amplitude) override {
    return std::make_shared<Pattern>(BrowserVibrationPattern({milliseconds}, {amplitude}));
  }
  // A browser cannot repeat a pattern by itself; every waveform here plays once anyway.
  std::shared_ptr<Effect> createWaveform(const std::vector<long long>& timings,
                                         const std::vector<int>& amplitudes, int) override {
    return std::make_shared<Pattern>(BrowserVibrationPattern(timings, amplitudes));
  }
  // It takes effects and waveforms, so it answers as a current Android device would.
  std::string OperatingSystem() override { return "Browser navigator.vibrate / API-33"; }

 private:
  void Play(const std::vector<int>& times) {
    if (!times.empty() && sink_) sink_(times);
  }
  bool available_;
  std::function<void(const std::vector<int>&)> sink_;
};

}  // namespace

std::vector<int> BrowserVibrationPattern(const std::vector<long long>& timings,
                                         const std::vector<int>& amplitudes) {
  std::vector<int> out;  // even indices on, odd off
  for (size_t i = 0; i < timings.size(); ++i) {
    const long long ms = std::clamp<long long>(timings[i], 0, INT_MAX);
    if (ms == 0) continue;
    const bool on = i < amplitudes.size() && amplitudes[i] > 0;
    if (out.empty() && !on) out.push_back(0);  // the list must start with on time
    const bool lastOn = out.size() % 2 == 1;
    if (!out.empty() && lastOn == on)
      out.back() = int(std::min<long long>(INT_MAX, out.back() + ms));
    else
      out.push_back(int(ms));
  }
  if (out.size() % 2 == 0 && !out.empty()) out.pop_back();  // trailing off time
  if (out.size() == 1 && out[0] == 0) out.clear();
  return out;
}

std::unique_ptr<VibrationService> MakeBrowserVibrationService(
    bool available, std::function<void(const std::vector<int>&)> sink) {
  return std::make_unique<BrowserVibration>(available, std::move(sink));
}
