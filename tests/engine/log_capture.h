// Collects log lines and keeps them off stderr for a test's lifetime.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/platform.h"

class LogCapture {
 public:
  LogCapture() : id_(bd::AddLogSink([this](std::string_view s) { lines.emplace_back(s); })) {
    bd::SetLogToStderr(false);
  }
  ~LogCapture() {
    bd::RemoveLogSink(id_);
    bd::SetLogToStderr(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Lines that start with `prefix`.
  int Count(std::string_view prefix) const {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  std::vector<std::string> lines;

 private:
  int id_;
};
