// The command line of beachday.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bd {

struct Options {
  bool headless = false;
  int screenW = 0, screenH = 0;  // 0: the mode's default
  int level = 0;                 // 0: the stored counter
  std::string prefs;             // empty: the user's data folder
  std::optional<unsigned long long> seed;
  std::string script;
  long long frames = -1;  // -1: no limit
  std::string events;
  std::string screenshot;
  bool autoplay = false;
  bool stats = false;
  bool draw = false;  // headless: render every frame offscreen too (for frame cost figures)
  std::string dumpScene;
  std::string scene;    // a template to play instead of the game scene (showcases, benchmarks)
  int soak = 0;         // levels of random input to play (0: none)
  std::string soakCsv;  // where --soak writes its samples
  bool help = false;
};

// Parses argv; on a bad argument returns false with a one-line reason.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
const char* Usage();

}  // namespace bd
