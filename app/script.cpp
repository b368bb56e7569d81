#include "app/script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "engine/platform/platform.h"

namespace bd {
namespace {

constexpr float kTimeEpsilon = 1e-4f;
constexpr float kDefaultStateTimeout = 10;

struct CommandShape {
  int minArgs, maxArgs;
  std::vector<char> kinds;        // per positional argument: 'n' number, 'i' integer, 's' string
  std::set<std::string> options;  // key=value options, or keyword options followed by a value
};

const std::map<std::string, CommandShape>& CommandShapes() {
  static const std::map<std::string, CommandShape> shapes = {
      {"wait", {1, 1, {'n'}, {}}},
      {"frames", {1, 1, {'i'}, {}}},
      {"tap", {2, 2, {'n', 'n'}, {}}},
      {"press", {2, 2, {'n', 'n'}, {}}},
      {"move", {2, 2, {'n', 'n'}, {}}},
      {"release", {0, 0, {}, {}}},
      {"drag", {5, 5, {'n', 'n', 'n', 'n', 'n'}, {}}},
      {"hold", {1, 1, {'n'}, {}}},
      {"tap-object", {1, 1, {'s'}, {"tag", "index"}}},
      {"steer-to", {1, 1, {'s'}, {"by", "within", "timeout"}}},
      {"drag-object", {3, 4, {'s', 's', 'n', 'n'}, {}}},
      {"key", {1, 1, {'s'}, {}}},
      {"until-state", {1, 1, {'s'}, {"timeout"}}},
      {"expect-state", {1, 1, {'s'}, {}}},
      {"expect-log", {1, 1, {'s'}, {}}},
      {"expect-text", {2, 2, {'s', 's'}, {}}},
      {"expect-active", {2, 2, {'s', 's'}, {}}},
      {"screenshot", {1, 1, {'s'}, {}}},
  };
  return shapes;
}

const std::set<std::string>& StateNames() {
  static const std::set<std::string> names = {"None", "Wait",  "Start", "Pass",
                                              "Over", "Over2", "Pause", "Loading"};
  return names;
}

bool IsNumber(const std::string& s, bool integer) {
  if (s.empty()) return false;
  char* end = nullptr;
  if (integer)
    std::strtol(s.c_str(), &end, 10);
  else
    std::strtod(s.c_str(), &end);
  return end && *end == 0;
}

// Splits on white space; "double quotes" group words; # starts a comment outside quotes.
bool Tokenize(const std::string& line, std::vector<std::string>& out, std::string& why) {
  size_t i = 0;
  while (i < line.size()) {
    char ch = line[i];
    if (ch == ' ' || ch == '\t' || ch == '\r') {
      ++i;
    } else if (ch == '#') {
      break;
    } else if (ch == '"') {
      // A quoted argument; \" and \\ stand for a quote and a backslash inside it.
      std::string arg;
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\'))
          ++j;
        arg += line[j];
      }
      if (j >= line.size()) {
        why = "unterminated quote";
        return false;
      }
      out.push_back(arg);
      i = j + 1;
    } else {
      size_t end = line.find_first_of(" \t\r", i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

std::string Option(const ScriptCommand& c, const std::string& key, const std::string& def = "") {
  for (auto& [k, v] : c.options)
    if (k == key) return v;
  return def;
}

}  // namespace

bool ParseScript(const std::string& text, const std::string& file, std::vector<ScriptCommand>& out,
                 std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> tokens;
    std::string why;
    auto fail = [&](const std::string& msg) {
      error = file + ":" + std::to_string(number) + ": " + msg;
      return false;
    };
    if (!Tokenize(line, tokens, why)) return fail(why);
    if (tokens.empty()) continue;
    ScriptCommand c;
    c.line = number;
    c.text = line;
    c.name = tokens[0];
    auto shape = CommandShapes().find(c.name);
    if (shape == CommandShapes().end()) return fail("unknown command \"" + c.name + "\"");
    const CommandShape& s = shape->second;
    for (size_t i = 1; i < tokens.size(); ++i) {
      const std::string& t = tokens[i];
      size_t eq = t.find('=');
      if (eq != std::string::npos && s.options.contains(t.substr(0, eq))) {
        c.options.emplace_back(t.substr(0, eq), t.substr(eq + 1));
      } else if (s.options.contains(t) && i + 1 < tokens.size()) {
        c.options.emplace_back(t, tokens[++i]);  // keyword form: "within 1.5"
      } else {
        c.args.push_back(t);
      }
    }
    int n = static_cast<int>(c.args.size());
    if (n < s.minArgs || n > s.maxArgs) {
      std::string want = s.minArgs == s.maxArgs
                             ? std::to_string(s.minArgs)
                             : std::to_string(s.minArgs) + " to " + std::to_string(s.maxArgs);
      return fail(c.name + " takes " + want + " argument(s), got " + std::to_string(n));
    }
    // drag-object NAME TARGET SECONDS, or NAME X Y SECONDS.
    std::vector<char> kinds = s.kinds;
    if (c.name == "drag-object")
      kinds = n == 3 ? std::vector<char>{'s', 's', 'n'} : std::vector<char>{'s', 'n', 'n', 'n'};
    for (int i = 0; i < n; ++i) {
      if (kinds[i] == 's') continue;
      if (!IsNumber(c.args[i], kinds[i] == 'i'))
        return fail(c.name + ": argument " + std::to_string(i + 1) + " \"" + c.args[i] +
                    "\" is not " + (kinds[i] == 'i' ? "an integer" : "a number"));
    }
    for (auto& [k, v] : c.options) {
      if (k == "tag" || k == "by") continue;
      if (!IsNumber(v, k == "index"))
        return fail(c.name + ": " + k + " \"" + v + "\" is not a number");
    }
    if (c.name == "expect-active" && c.args[1] != "yes" && c.args[1] != "no")
      return fail("expect-active: the second argument is yes or no, not \"" + c.args[1] + "\"");
    if ((c.name == "until-state" || c.name == "expect-state") && !StateNames().contains(c.args[0]))
      return fail("unknown game state \"" + c.args[0] +
                  "\" (None, Wait, Start, Pass, Over, Over2, Pause, Loading)");
    out.push_back(std::move(c));
  }
  return true;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands, std::string file, ScriptHooks hooks,
                           std::vector<std::string> earlier)
    : commands_(std::move(commands)),
      file_(std::move(file)),
      hooks_(std::move(hooks)),
      logLines_(std::move(earlier)) {
  logSink_ = AddLogSink([this](std::string_view line) { logLines_.emplace_back(line); });
}

ScriptPlayer::~ScriptPlayer() {
  RemoveLogSink(logSink_);
}

Vec2 ScriptPlayer::ToScreen(Engine& engine, float x, float y) const {
  Vec2 s = engine.screenSize();
  return {x * s.x / 750.0f, y * s.y / 1334.0f};
}

ScriptPlayer::Status ScriptPlayer::Fail(const ScriptCommand& c, const std::string& why) {
  status_ = Status::kFailed;
  error_ = file_ + ":" + std::to_string(c.line) + ": " + c.text + "\n  " + why;
  return status_;
}

ScriptPlayer::Status ScriptPlayer::Step(Engine& engine) {
  if (status_ != Status::kRunning) return status_;
  Input& in = engine.input();
  const bool releasing = !pendingRelease_.empty();
  if (releasing) {
    if (pendingRelease_ == "pointer") {
      in.QueuePointerUp(pointer_);
      pointerDown_ = false;
    } else {
      in.QueueKeyUp(pendingRelease_);
    }
    pendingRelease_.clear();
  }
  if (active_) elapsed_ += engine.clock().unscaledDeltaTime();

  while (pc_ < commands_.size()) {
    const ScriptCommand& c = commands_[pc_];
    if (!active_) {
      active_ = true;
      elapsed_ = 0;
      framesLeft_ = 0;
      if (!Begin(engine, c)) return status_;
    }
    const std::string& n = c.name;
    bool next = false;
    if (n == "wait" || n == "hold") {
      next = elapsed_ + kTimeEpsilon >= duration_;
    } else if (n == "frames") {
      next = framesLeft_-- <= 0;
    } else if (n == "drag" || n == "drag-object") {
      float t = duration_ <= 0 ? 1.0f : std::clamp(elapsed_ / duration_, 0.0f, 1.0f);
      pointer_ = from_ + (to_ - from_) * t;
      in.QueuePointerMove(pointer_);
      if (t >= 1.0f - kTimeEpsilon) {
        pendingRelease_ = "pointer";
        active_ = false;
        ++pc_;
        return status_;  // the release goes out with the next frame
      }
    } else if (n == "until-state") {
      std::string state = hooks_.gameState ? hooks_.gameState() : "None";
      float timeout = std::stof(Option(c, "timeout", std::to_string(kDefaultStateTimeout)));
      if (state == c.args[0]) {
        next = true;
      } else if (elapsed_ > timeout) {
        return Fail(c, "the game state is " + state + " after " + Option(c, "timeout", "10") +
                           " s, not " + c.args[0]);
      }
    } else if (n == "steer-to") {
      std::string why;
      int r = hooks_.steer ? hooks_.steer(c, elapsed_, why) : -1;
      if (r < 0) return Fail(c, why.empty() ? "steering is not available" : why);
      next = r > 0;
    } else {
      next = framesLeft_-- <= 0;  // one-frame commands yield once, checks take no frame
    }
    if (!next) return status_;
    active_ = false;
    ++pc_;
  }
  // A release queued for this frame still gets its frame before the script ends.
  if (!releasing) status_ = Status::kDone;
  return status_;
}

bool ScriptPlayer::Begin(Engine& engine, const ScriptCommand& c) {
  Input& in = engine.input();
  const std::string& n = c.name;
  auto num = [&](int i) { return std::stof(c.args[i]); };
  auto locate = [&](const std::string& name, const std::string& tag, int index, Vec2& out) -> bool {
    std::string why;
    std::optional<Vec2> p =
        hooks_.locate ? hooks_.locate(name, tag, index, why) : std::optional<Vec2>{};
    if (!p) {
      Fail(c, why.empty() ? "no active object named \"" + name + "\"" : why);
      return false;
    }
    out = *p;
    return true;
  };

  if (n == "wait" || n == "hold") {
    duration_ = num(0);
  } else if (n == "frames") {
    framesLeft_ = std::stoi(c.args[0]);
  } else if (n == "tap" || n == "tap-object") {
    Vec2 p;
    if (n == "tap") {
      p = ToScreen(engine, num(0), num(1));
    } else if (!locate(c.args[0], Option(c, "tag"), std::stoi(Option(c, "index", "0")), p)) {
      return false;
    }
    pointer_ = p;
    in.QueuePointerDown(p);
    pendingRelease_ = "pointer";  // goes out with the next frame
    framesLeft_ = 1;
  } else if (n == "press") {
    pointer_ = ToScreen(engine, num(0), num(1));
    in.QueuePointerDown(pointer_);
    pointerDown_ = true;
    framesLeft_ = 1;
  } else if (n == "move") {
    pointer_ = ToScreen(engine, num(0), num(1));
    in.QueuePointerMove(pointer_);
    framesLeft_ = 1;
  } else if (n == "release") {
    in.QueuePointerUp(pointer_);
    pointerDown_ = false;
    framesLeft_ = 1;
  } else if (n == "drag") {
    from_ = ToScreen(engine, num(0), num(1));
    to_ = ToScreen(engine, num(2), num(3));
    duration_ = num(4);
    pointer_ = from_;
    in.QueuePointerDown(from_);
    elapsed_ = -engine.clock().unscaledDeltaTime();  // the press frame does not move yet
  } else if (n == "drag-object") {
    if (!locate(c.args[0], "", 0, from_)) return false;
    if (c.args.size() == 3) {
      if (!locate(c.args[1], "", 0, to_)) return false;
      duration_ = num(2);
    } else {
      to_ = ToScreen(engine, num(1), num(2));
      duration_ = num(3);
    }
    pointer_ = from_;
    in.QueuePointerDown(from_);
    elapsed_ = -engine.clock().unscaledDeltaTime();
  } else if (n == "key") {
    in.QueueKeyDown(c.args[0]);
    pendingRelease_ = c.args[0];
    framesLeft_ = 1;
  } else if (n == "expect-state") {
    std::string state = hooks_.gameState ? hooks_.gameState() : "None";
    if (state != c.args[0]) {
      Fail(c, "the game state is " + state + ", not " + c.args[0]);
      return false;
    }
    framesLeft_ = 0;  // takes no frame
  } else if (n == "expect-log") {
    bool found = false;
    for (auto& l : logLines_)
      if (l.find(c.args[0]) != std::string::npos) found = true;
    if (!found) {
      Fail(c, "no log line so far contains \"" + c.args[0] + "\"");
      return false;
    }
    framesLeft_ = 0;
  } else if (n == "expect-text") {
    std::optional<std::string> shown = hooks_.text ? hooks_.text(c.args[0]) : std::nullopt;
    if (!shown) {
      Fail(c, "no active object named \"" + c.args[0] + "\" shows a text");
      return false;
    }
    if (*shown != c.args[1]) {
      Fail(c, "\"" + c.args[0] + "\" shows \"" + *shown + "\", not \"" + c.args[1] + "\"");
      return false;
    }
    framesLeft_ = 0;
  } else if (n == "expect-active") {
    std::optional<bool> on = hooks_.active ? hooks_.active(c.args[0]) : std::nullopt;
    if (!on) {
      Fail(c, "no object named \"" + c.args[0] + "\"");
      return false;
    }
    if (*on != (c.args[1] == "yes")) {
      Fail(c, "\"" + c.args[0] + "\" is " + (*on ? "active" : "inactive"));
      return false;
    }
    framesLeft_ = 0;
  } else if (n == "screenshot") {
    std::string why;
    if (!hooks_.screenshot || !hooks_.screenshot(c.args[0], why)) {
      Fail(c, why.empty() ? "screenshots need the renderer" : why);
      return false;
    }
    framesLeft_ = 0;
  }
  return true;
}

}  // namespace bd
