// The browser's vibration service: the haptic levels as navigator.vibrate patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/audio/browser_vibration.h"
#include "game/audio/sound_vibrator.h"

namespace {

using Pattern = std::vector<int>;

// The lambda handed to the service captures this fixture and writes into its played list. TearDown
// therefore passes nullptr before the fixture is destroyed; without it a later Haptic call would
// reach a dead object through the static service.
class BrowserVibrationTest : public ::testing::Test {
 protected:
  void Use(bool available) {
    AndroidTaptic::UseService(
        MakeBrowserVibrationService(available, [this](const Pattern& p) { played.push_back(p); }));
  }
  void TearDown() override { AndroidTaptic::UseService(nullptr); }
  std::vector<Pattern> played;
};

TEST_F(BrowserVibrationTest, EveryHapticLevelPlaysItsOnOffTimes) {
  // Android's patterns start with off time and give strengths; a browser's start with on time.
  const std::vector<std::pair<HapticTypes, Pattern>> cases = {
      {HapticTypes::Selection, {20}},
      {HapticTypes::LightImpact, {20}},
      {HapticTypes::MediumImpact, {40}},
      {HapticTypes::HeavyImpact, {80}},
      {HapticTypes::Success, {20, 20, 80}},
      {HapticTypes::Warning, {80, 20, 40}},
      {HapticTypes::Failure, {40, 20, 40, 20, 80, 20, 20}},
  };
  Use(true);
  for (const auto& [type, want] : cases) {
    SCOPED_TRACE(int(type));
    played.clear();
    AndroidTaptic::Haptic(type);
    // Comparing the whole list checks two things at once: Haptic played exactly once, and with
    // exactly this pattern.
    EXPECT_EQ(played, std::vector<Pattern>{want});
  }
  played.clear();
  // 7 lies just past the 0 to 6 that the next test walks; an unlisted value must play nothing.
  AndroidTaptic::Haptic(static_cast<HapticTypes>(7));
  EXPECT_TRUE(played.empty());
}

TEST_F(BrowserVibrationTest, ABrowserWithoutVibrationGetsNothing) {
  Use(false);
  for (int level = 0; level <= 6; ++level) AndroidTaptic::Haptic(static_cast<HapticTypes>(level));
  EXPECT_TRUE(played.empty());
}

// Timings and amplitudes pair up by index, and an amplitude above zero counts as on whatever its
// strength. So {10, 15, 0, 5} with {40, 255, 0, 120} gives 10 + 15 + 5 = 30: the off entry in
// between has no length and does not split the run.
TEST(BrowserVibrationPattern, MergesDropsAndStartsWithOnTime) {
  struct Case {
    const char* what;
    std::vector<long long> timings;
    std::vector<int> amplitudes;
    Pattern want;
  } cases[] = {
      {"leading off time becomes a zero on time", {30, 20}, {0, 255}, {0, 30, 20}},
      {"touching on segments merge", {10, 15, 0, 5}, {40, 255, 0, 120}, {30}},
      {"zero-length off between on segments", {10, 0, 10}, {40, 0, 40}, {20}},
      {"trailing off time is dropped", {20, 50}, {40, 0}, {20}},
      {"nothing on plays nothing", {10, 20}, {0, 0}, {}},
      {"missing amplitudes read as off", {10, 20}, {40}, {10}},
      {"negative times read as zero", {-5, 20}, {0, 40}, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BrowserVibrationPattern(c.timings, c.amplitudes), c.want);
  }
}

}  // namespace
