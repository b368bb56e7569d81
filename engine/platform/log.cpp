// Log lines: standard error, registered sinks, and the event stream while it is open.
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "engine/platform/platform.h"

namespace bd {
namespace {

using SinkList = std::vector<std::pair<int, std::function<void(std::string_view)>>>;

struct LogState {
  std::mutex mutex;  // guards `sinks` (the pointer) and `nextId`
  // Copy-on-write: a line walks the list it started with, so sinks may add or remove sinks
  // while they run, and Log takes the lock only long enough to copy one pointer.
  std::shared_ptr<const SinkList> sinks = std::make_shared<SinkList>();
  int nextId = 1;
  std::atomic<bool> hasSinks{false};
  std::atomic<bool> toStderr{true};
};

// Never destroyed, so code running during static destruction can still log.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

// Set while this thread runs sinks; a line logged from a sink skips the sinks.
thread_local bool tInSinks = false;

}  // namespace

void Log(std::string_view text) {
  LogState& state = State();
  if (state.toStderr.load(std::memory_order_relaxed)) {
    // One fwrite per line: stdio locks the stream per call, so lines from threads never mix.
    thread_local std::string line;
    line.assign(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (!tInSinks && state.hasSinks.load(std::memory_order_acquire)) {
    std::shared_ptr<const SinkList> sinks;
    {
      std::lock_guard lock(state.mutex);
      sinks = state.sinks;
    }
    struct Guard {
      Guard() { tInSinks = true; }
      ~Guard() { tInSinks = false; }
    } guard;
    for (const auto& entry : *sinks) entry.second(text);
  }
  EventStream& events = Events();
  if (events.IsOpen()) events.Emit({{"type", "log"}, {"text", std::string(text)}});
}

int AddLogSink(std::function<void(std::string_view)> sink) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  auto sinks = std::make_shared<SinkList>(*state.sinks);
  const int id = state.nextId++;
  sinks->emplace_back(id, std::move(sink));
  state.sinks = std::move(sinks);
  state.hasSinks.store(true, std::memory_order_release);
  return id;
}

void RemoveLogSink(int id) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  auto sinks = std::make_shared<SinkList>(*state.sinks);
  std::erase_if(*sinks, [id](const auto& entry) { return entry.first == id; });
  state.hasSinks.store(!sinks->empty(), std::memory_order_release);
  state.sinks = std::move(sinks);
}

void SetLogToStderr(bool enabled) {
  State().toStderr.store(enabled, std::memory_order_relaxed);
}

}  // namespace bd
