// The script player: plays a plain-text script of pointer, key, wait and expectation commands
// against the running game, one step per frame, so tests and bots drive the real binary.
//
// Points are in reference canvas units (750 x 1334, origin bottom left), scaled to the screen.
// What needs the game or the renderer (object lookup, game state, screenshots) comes through
// ScriptHooks, so the player itself only knows the engine's input and clock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace bd {

struct ScriptCommand {
  int line = 0;
  std::string text;               // the line as written, for error messages
  std::string name;               // "tap", "wait", …
  std::vector<std::string> args;  // positional arguments, quotes removed
  std::vector<std::pair<std::string, std::string>> options;  // key=value and keyword options
};

// Parses a whole script; on the first bad line returns false with "FILE:LINE: why". Every
// number is checked here (finite, in range), key names are lower-cased and checked, so a script
// that parses never fails for its own spelling once it runs.
bool ParseScript(const std::string& text, const std::string& file, std::vector<ScriptCommand>& out,
                 std::string& error);

// A numeric argument or option the parser has accepted.
double ScriptNumber(const std::string& text);
// The value of option `key`, or `def` when the command does not give it.
std::string ScriptOption(const ScriptCommand& c, const std::string& key,
                         const std::string& def = "");

struct ScriptHooks {
  // Screen point (pixels) of an active object named `name` (tag and index pick among several);
  // empty with `why` set when there is none.
  std::function<std::optional<Vec2>(const std::string& name, const std::string& tag, int index,
                                    std::string& why)>
      locate;
  std::function<std::string()> gameState;  // the game state's name ("Wait", "Start", …)
  // The text shown by the UI text on the named active object or below it; empty when none.
  std::function<std::optional<std::string>(const std::string& name)> text;
  // Whether an object of that name (active or not) exists and is active in the hierarchy;
  // empty when there is no object of that name.
  std::function<std::optional<bool>(const std::string& name)> active;
  std::function<bool(const std::string& file, std::string& why)> screenshot;
  // Joystick steering: one frame of steering the player towards a target; returns done/failed.
  std::function<int(const ScriptCommand& cmd, float elapsed, std::string& why)> steer;
};

class ScriptPlayer {
 public:
  enum class Status { kRunning, kDone, kFailed };

  // `earlier` are log lines written before the script started (start-up warnings), which
  // expect-log sees too. The player observes the event stream from construction on (whether or
  // not --events writes it) and counts, per expect-events query, the events that match.
  ScriptPlayer(std::vector<ScriptCommand> commands, std::string file, ScriptHooks hooks,
               std::vector<std::string> earlier = {});
  ~ScriptPlayer();

  // Called once before each engine frame: queues this frame's input and checks expectations.
  Status Step(Engine& engine);
  Status status() const { return status_; }
  const std::string& error() const { return error_; }

 private:
  bool Begin(Engine& engine, const ScriptCommand& c);  // false: failed
  Status Fail(const ScriptCommand& c, const std::string& why);
  Vec2 ToScreen(Engine& engine, float x, float y) const;
  void OnLogLine(std::string_view line);
  void OnEvent(const nlohmann::json& e);
  bool LogSeen(const std::string& text);

  // What the script asks of the log and the event stream, matched as lines and events arrive,
  // so a check costs the same however long the run has been.
  struct LogQuery {
    std::string text;
    bool seen = false;
  };
  struct EventQuery {
    std::string kind, value;  // value empty: every event of the kind
    long long count = 0;
  };
  std::vector<LogQuery> logQueries_;
  std::vector<EventQuery> eventQueries_;
  std::vector<int> queryOf_;  // per command: its index in logQueries_ or eventQueries_, or -1
  std::mutex queryMutex_;     // log lines may come from other threads
  int observer_ = 0;

  std::vector<ScriptCommand> commands_;
  std::string file_;
  ScriptHooks hooks_;
  size_t pc_ = 0;
  Status status_ = Status::kRunning;
  std::string error_;
  int logSink_ = 0;

  // The command in progress.
  bool active_ = false;
  float elapsed_ = 0;  // unscaled seconds since the command began
  int framesLeft_ = 0;
  float duration_ = 0;
  Vec2 from_{0, 0}, to_{0, 0};
  Vec2 pointer_{0, 0};  // last pointer position sent, in pixels
  bool pointerDown_ = false;
  std::string pendingRelease_;  // "pointer" or a key name to release on the next frame
  std::string waitState_;
};

}  // namespace bd
