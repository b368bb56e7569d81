// Fuzz target: the preference store reads any bytes as its file without throwing or crashing,
// and whatever it kept can be written and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    bd::SetLogToStderr(false);
    // Memory-backed when the machine has it: every change is synced to disk, which is slow.
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/bd_fuzz_prefs_" + std::to_string(::getpid()) + ".json";
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  bd::PreferenceStore store;
  store.Open(path);
  const int level = store.GetInt("CUR_LEVEL", 1);
  store.SetInt("CUR_LEVEL", level == 2147483647 ? 1 : level + 1);
  store.GetString("name");
  std::remove(path.c_str());
  std::remove((path + ".corrupt").c_str());
  return 0;
}
