// Killing the game while it writes its store, at random moments, never costs the player their
// progress: the store that is left loads without a warning and holds the old level or the new.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/platform/platform.h"
#include "log_capture.h"

namespace fs = std::filesystem;

namespace {

// BD_KILL_COUNT sets how many kills (the suite's default keeps it quick; tools/soak.sh and a
// long check use 1000).
int KillCount() {
  const char* env = std::getenv("BD_KILL_COUNT");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 100;
}

TEST(PreferenceKillTest, AKillAtAnyMomentLeavesTheOldOrTheNewLevel) {
  std::string pattern = (fs::temp_directory_path() / "bd_kill_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string path = pattern + "/prefs.json";
  std::mt19937 rng(7);
  {
    bd::PreferenceStore first;
    first.Open(path);
    first.SetInt("CUR_LEVEL", 1);
  }
  int level = 1, newer = 0, staleTemps = 0;
  for (int round = 0; round < KillCount(); ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child passes level after level as fast as it can, each pass a store write.
      bd::SetLogToStderr(false);
      bd::PreferenceStore store;
      store.Open(path);
      for (int n = store.GetInt("CUR_LEVEL", 1);; ++n) store.SetInt("CUR_LEVEL", n + 1);
    }
    usleep(std::uniform_int_distribution<int>(200, 3000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    staleTemps += fs::exists(path + ".tmp");

    LogCapture log;
    bd::PreferenceStore store;
    store.Open(path);
    EXPECT_TRUE(log.lines.empty()) << "kill " << round << ": " << log.lines.front();
    const int now = store.GetInt("CUR_LEVEL", -1);
    EXPECT_GE(now, level) << "kill " << round << " lost progress";
    newer += now > level;
    level = now;
    EXPECT_FALSE(fs::exists(path + ".tmp")) << "a leftover temp file is cleared at open";
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
  }
  EXPECT_GT(newer, 0) << "the writer never got a write in: the test proves nothing";
  std::printf("kills %d: %d left a newer level, %d left a temp file (cleared at open)\n",
              KillCount(), newer, staleTemps);
  fs::remove_all(pattern);
}

}  // namespace
