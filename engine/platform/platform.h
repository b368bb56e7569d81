// engine/platform: the process's own edges: log lines, the event stream (one JSON object a line,
// for tests, bots and tools), the preference store (a small flat JSON file, written atomically)
// and device facts (screen, model, operating system, language).
//
// Depends on nlohmann-json and POSIX only; no SDL here, so all of it works headless.
// Not for: the game's save layout (the game picks its own keys), general file access, or timing
// (the event stream reads time from the clock provider the app installs).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace bd {

// ---- Log lines ------------------------------------------------------------------------------

// Writes `text` exactly (no prefix, no level) plus a newline to standard error, forwards it to
// every sink, and to the event stream as {"type":"log","text":…} while that is open. Safe from
// any thread; lines never interleave. A sink that logs reaches stderr and the event stream but
// not the sinks again, so a sink cannot recurse.
void Log(std::string_view text);

// Registers a sink for every later Log line; returns an id > 0 for RemoveLogSink. A sink may
// remove itself or others while it runs; removal takes effect from the next line.
int AddLogSink(std::function<void(std::string_view)> sink);
void RemoveLogSink(int id);  // unknown ids are ignored

// Turns the standard-error copy off (tests, benchmarks) or back on. Sinks and events still run.
void SetLogToStderr(bool enabled);

// ---- Event stream ---------------------------------------------------------------------------

class EventStream {
 public:
  EventStream() = default;
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Starts writing to `path` (truncated), or to standard output for "-". Closes any stream
  // already open first. On failure logs one line naming the path and the reason, returns false.
  bool Open(const std::string& path);
  void Close();  // flushes; standard output is left open
  // Whether anything receives events: an open file or an observer. Emitters check this before
  // building an event.
  bool IsOpen() const {
    return open_.load(std::memory_order_acquire) || observed_.load(std::memory_order_acquire);
  }
  bool IsWriting() const { return open_.load(std::memory_order_acquire); }  // a file is open

  // Registers an observer that sees every emitted event (with "t" and "frame"), file or not;
  // returns an id > 0 for RemoveObserver. Observers run on the emitting thread, outside the
  // stream's lock, and must not emit themselves.
  int AddObserver(std::function<void(const nlohmann::json&)> observer);
  void RemoveObserver(int id);  // unknown ids are ignored

  // Where "t" (scaled seconds) and "frame" come from; the app installs its clock here, from the
  // main thread. Empty functions (the default) give t = 0 and frame = 0.
  void SetClock(std::function<double()> t, std::function<long long()> frame);

  // Adds "t" and "frame" to the object, hands it to the observers and writes it as one line,
  // flushed. A no-op while nothing receives events.
  // A value that is not an object is refused with a log line. A failed write closes the stream
  // and logs why, once.
  void Emit(nlohmann::json obj);

 private:
  std::mutex mutex_;
  std::atomic<bool> open_{false};
  std::atomic<bool> observed_{false};
  using ObserverList = std::vector<std::pair<int, std::function<void(const nlohmann::json&)>>>;
  std::shared_ptr<const ObserverList> observers_ = std::make_shared<ObserverList>();
  int nextObserver_ = 1;
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  std::string path_;
  std::function<double()> clockT_;
  std::function<long long()> clockFrame_;
};

// The process-wide stream behind --events; Log lines go here. Usable until the process ends.
EventStream& Events();

// ---- Preference store -----------------------------------------------------------------------

// A flat JSON object of int and string values, kept in memory and written to its file on every
// change (temp file in the same folder, fsync, rename over it), so the file always parses.
//  - A missing file gives the defaults, silently.
//  - A corrupt file (not JSON, not an object, a value that is neither an int nor a string) logs
//    one warning naming the file and the problem and is renamed to "<file>.corrupt" (or
//    "<file>.corrupt.N" if that is taken) before anything is written; good keys are kept.
//  - A file that cannot be read or written logs one warning; values stay in memory and the
//    file is never left half-written. A later successful write ends the failure (a new failure
//    warns again).
// Main thread only.
class PreferenceStore {
 public:
  static PreferenceStore& Global();

  // $XDG_DATA_HOME/beachday/prefs.json, else ~/.local/share/beachday/prefs.json; creates the
  // folder (a failure there shows up as the store's write warning).
  static std::string DefaultPath();

  void Open(const std::string& path);
  void OpenInMemory();  // forgets every value; nothing touches the disk (the initial mode)
  const std::string& Path() const { return path_; }  // empty in memory

  // A read of a missing key, or of a key holding the other type, gives `def`.
  int GetInt(const std::string& key, int def = 0) const;
  std::string GetString(const std::string& key, const std::string& def = {}) const;
  bool HasKey(const std::string& key) const;  // of either type

  // Each change is written before returning; setting the value already stored writes nothing.
  void SetInt(const std::string& key, int value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);
  void DeleteAll();

 private:
  void Save();
  void Warn(const std::string& text);

  nlohmann::json values_ = nlohmann::json::object();
  std::string path_;
  bool persistent_ = false;  // false in memory, or when the file on disk must not be replaced
  bool failing_ = false;     // the last write failed and was reported
};

// ---- Device facts ---------------------------------------------------------------------------

struct DeviceInfo {
  int screenWidth = 750, screenHeight = 1334;  // pixels, portrait
  std::string model;                           // "Desktop" on a desktop
  std::string operatingSystem;                 // e.g. "Linux 6.1 x86_64"
  std::string language = "en";                 // two-letter code
};

// Process-wide; the app sets the screen from the command line, tests set what they need.
DeviceInfo& Device();

// Fills Device().model and operatingSystem from uname. Screen and language are left alone so a
// run's outcome never depends on the machine's locale.
void DetectDevice();

}  // namespace bd
