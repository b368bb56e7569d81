// What game tests share: an engine with every module and the game's components installed, and
// a recorder of log lines.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/install.h"
#include "engine/platform/platform.h"
#include "game/game.h"

namespace testing_game {

// Every engine module headless (nothing is drawn unless a test asks), then the game.
inline void InstallGame(bd::Engine& engine, bd::Vec2 screen = {750, 1334}) {
  bd::RendererDesc desc;
  desc.headless = true;
  desc.width = static_cast<int>(screen.x);
  desc.height = static_cast<int>(screen.y);
  bd::InstallEngineModules(engine, desc);
  game::Install(engine);
}

// Keeps every log line while it lives, with standard error quiet.
class LogRecorder {
 public:
  LogRecorder() {
    bd::SetLogToStderr(false);
    sink_ = bd::AddLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogRecorder() {
    bd::RemoveLogSink(sink_);
    bd::SetLogToStderr(true);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  std::vector<std::string> lines;

 private:
  int sink_ = 0;
};

}  // namespace testing_game
