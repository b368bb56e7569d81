/*
 * Parses text scripts into checked commands and plays them against the engine frame by frame.
 * ParseScript splits each line into tokens, fits them to the command's shape and checks numbers
 * and meaning, so the player can index arguments and convert numbers without testing again.
 * ScriptPlayer::Step runs ahead of each engine frame: it starts the current command through Begin,
 * then polls it until it is done, and goes on to the next. Log lines and events arrive through
 * callbacks held for the player's lifetime and update the queries under a mutex. The first failure
 * is final.
 */
#include "app/script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/platform/platform.h"

namespace bd {
namespace {

// Summed float deltas can fall just short of a whole number: sixty steps of 1/60 s may come to
// slightly less than 1. The slack lets `wait 1` end there rather than a frame later.
constexpr float kTimeEpsilon = 1e-4f;
// Seconds. The until- commands' failure message spells this out as the text "10", so the two must
// change together.
constexpr float kDefaultStateTimeout = 10;

// How a positional argument or option is read. Numbers are plain decimals (no nan, inf or hex),
// finite and within the range below, so a typo cannot stall or break a run.
enum class Kind { kString, kPoint, kSeconds, kFrames, kCount, kIndex, kDistance };

// Both ends are accepted unless loOpen is set.
struct Range {
  double lo, hi;
  bool integer;
  bool loOpen = false;  // lo itself is refused
};

Range RangeOf(Kind k) {
  switch (k) {
    case Kind::kPoint:
      return {-10000, 10000, false};  // canvas units; a little off screen is fine
    case Kind::kSeconds:
      return {0, 3600, false};  // waits, drags, glides and timeouts: at most an hour
    case Kind::kFrames:
      return {0, 100000, true};
    case Kind::kCount:
      return {0, 1000000, true};
    case Kind::kIndex:
      return {0, 9999, true};
    case Kind::kDistance:
      return {0, 1000, false, true};  // metres, more than zero
    case Kind::kString:
      break;
  }
  return {0, 0, false};
}

// `kinds` is indexed by argument position, so it needs an entry for each argument allowed.
// drag-object lists three and gets a list of four from ParseScript in its longer form.
struct CommandShape {
  int minArgs, maxArgs;
  std::vector<Kind> kinds;              // per positional argument
  std::map<std::string, Kind> options;  // key=value, or the keyword followed by its value
};

// A command needs an entry here to be parsed and a branch in Begin or Step to act. One that is
// only listed here would pass as a step that does nothing and takes no frame.
const std::map<std::string, CommandShape>& CommandShapes() {
  using K = Kind;
  static const std::map<std::string, CommandShape> shapes = {
      {"wait", {1, 1, {K::kSeconds}, {}}},
      {"frames", {1, 1, {K::kFrames}, {}}},
      {"tap", {2, 2, {K::kPoint, K::kPoint}, {}}},
      {"press", {2, 2, {K::kPoint, K::kPoint}, {}}},
      {"move", {2, 2, {K::kPoint, K::kPoint}, {}}},
      {"glide", {3, 3, {K::kPoint, K::kPoint, K::kSeconds}, {}}},
      {"release", {0, 0, {}, {}}},
      {"drag", {5, 5, {K::kPoint, K::kPoint, K::kPoint, K::kPoint, K::kSeconds}, {}}},
      {"hold", {1, 1, {K::kSeconds}, {}}},
      {"tap-object", {1, 1, {K::kString}, {{"tag", K::kString}, {"index", K::kIndex}}}},
      {"steer-to",
       {0,
        1,
        {K::kString},
        {{"by", K::kString},
         {"tag", K::kString},
         {"within", K::kDistance},
         {"timeout", K::kSeconds}}}},
      {"drag-object", {3, 4, {K::kString, K::kString, K::kSeconds}, {}}},
      {"key", {1, 1, {K::kString}, {}}},
      {"until-state", {1, 1, {K::kString}, {{"timeout", K::kSeconds}}}},
      {"until-log", {1, 1, {K::kString}, {{"timeout", K::kSeconds}}}},
      {"until-active", {2, 2, {K::kString, K::kString}, {{"timeout", K::kSeconds}}}},
      {"expect-state", {1, 1, {K::kString}, {}}},
      {"expect-log", {1, 1, {K::kString}, {}}},
      {"expect-events", {3, 3, {K::kString, K::kString, K::kCount}, {}}},
      {"expect-text", {2, 2, {K::kString, K::kString}, {}}},
      {"expect-active", {2, 2, {K::kString, K::kString}, {}}},
      {"screenshot", {1, 1, {K::kString}, {}}},
  };
  return shapes;
}

// The messages in CheckMeaning write these names out, so a new state has to be added there as
// well.
const std::set<std::string>& StateNames() {
  static const std::set<std::string> names = {"None", "Wait",  "Start", "Pass",
                                              "Over", "Over2", "Pause", "Loading"};
  return names;
}

// The keys a script may press, as the input layer names them.
const std::set<std::string>& KeyNames() {
  // All names are lower case: CheckMeaning lowers the script's word before looking it up, and the
  // window loop lowers SDL's key names in the same way.
  static const std::set<std::string> names = [] {
    std::set<std::string> n = {"space", "return", "escape", "backspace", "tab",
                               "left",  "right",  "up",     "down"};
    for (char c = 'a'; c <= 'z'; ++c) n.insert(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) n.insert(std::string(1, c));
    for (const char* f :
         {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"})
      n.insert(f);
    return n;
  }();
  return names;
}

// Event kinds of the stream, and which field an expect-events VALUE is matched against.
const std::map<std::string, std::string>& EventFields() {
  // The key is an event's type and the value is the member to compare. The log entry makes that
  // kind valid in a script, but its field is not looked up, because OnLogLine does that matching.
  static const std::map<std::string, std::string> fields = {
      {"state", "to"},     {"haptic", "level"},  {"panel", "name"},
      {"level", "number"}, {"counter", "level"}, {"log", "text"},
  };
  return fields;
}

const std::set<std::string>& Comparisons() {
  static const std::set<std::string> ops = {"==", "!=", "<", "<=", ">", ">="};
  return ops;
}

bool Compare(long long a, const std::string& op, long long b) {
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  // What is left is ">=", which holds because CheckMeaning has refused operators outside the six.
  return a >= b;
}

// Control bytes (a NUL, say) shown as \xNN so an error message stays one readable line.
std::string Printable(const std::string& s) {
  std::string out;
  // Going through unsigned char matters: as a signed char, bytes of 0x80 and up would be negative
  // and count as control bytes. UTF-8 text therefore passes unchanged, while a tab becomes \x09.
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += char(ch);
    }
  }
  return out;
}

// "" when `s` is a number of the kind; else why not.
std::string CheckNumber(const std::string& s, Kind kind) {
  const Range r = RangeOf(kind);
  // strtod alone would also take "inf", "nan" and "0x10", so the characters are filtered first.
  const bool plain = !s.empty() && s.find_first_not_of("0123456789+-.eE") == std::string::npos;
  char* end = nullptr;
  const double v = plain ? std::strtod(s.c_str(), &end) : 0;
  // The filter still lets through text such as "3-2", where strtod stops early and `end` falls
  // short, and "1e999", which overflows to infinity. `end` is null when `plain` is false, so that
  // test has to come first.
  if (!plain || end != s.c_str() + s.size() || !std::isfinite(v))
    return "is not " + std::string(r.integer ? "an integer" : "a number");
  // The value counts, not the spelling: "1e3" is the integer 1000, and "2.5" is refused.
  if (r.integer && v != std::floor(v)) return "is not an integer";
  char range[96];
  std::snprintf(range, sizeof range, "is out of range (%s%g … %g)", r.loOpen ? "more than " : "",
                r.lo, r.hi);
  // With the open lower end of a distance, 0 is refused and 1000 accepted; the text then reads
  // "more than 0 … 1000".
  if (v < r.lo || v > r.hi || (r.loOpen && v == r.lo)) return range;
  return "";
}

struct Token {
  std::string text;
  bool quoted = false;  // a quoted token is always a value, never an option keyword
};

// Splits on white space; "double quotes" group words; # starts a comment outside quotes.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& why) {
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
        // The backslash is skipped and the character after it copied, so an escaped quote does not
        // end the loop. A backslash before anything else is kept as it is.
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\'))
          ++j;
        arg += line[j];
      }
      // The loop ran off the line without meeting a closing quote.
      if (j >= line.size()) {
        why = "unterminated quote";
        return false;
      }
      // An empty pair of quotes still yields a token, so a script can pass an empty argument.
      out.push_back({arg, true});
      i = j + 1;
    } else {
      // A bare word runs to the next white space. Quotes and # have a meaning only where a token
      // starts, so a#b stays one word, and tag="a b" is cut at its space.
      size_t end = line.find_first_of(" \t\r", i);
      if (end == std::string::npos) end = line.size();
      out.push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return true;
}

// Checks what the shape cannot: word arguments, keys, event queries. "" when fine.
std::string CheckMeaning(ScriptCommand& c) {
  // ParseScript calls this after its argument count check, so the indexes used below exist.
  const std::string& n = c.name;
  if ((n == "expect-active" || n == "until-active") && c.args[1] != "yes" && c.args[1] != "no")
    return n + ": the second argument is yes or no, not \"" + Printable(c.args[1]) + "\"";
  if ((n == "until-state" || n == "expect-state") && !StateNames().contains(c.args[0]))
    return "unknown game state \"" + Printable(c.args[0]) +
           "\" (None, Wait, Start, Pass, Over, Over2, Pause, Loading)";
  if (n == "key") {
    std::string& key = c.args[0];
    // Lowered in place, which is why the command is not const: the player later queues this same
    // text as the key.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    if (!KeyNames().contains(key))
      return "unknown key \"" + Printable(key) +
             "\" (a-z, 0-9, space, return, escape, backspace, tab, left, right, up, down, "
             "f1-f12)";
  }
  if (n == "steer-to") {
    const bool byTag = !ScriptOption(c, "tag").empty();
    // The two sides are equal when both a name and a tag are given, or neither is, and both cases
    // are refused.
    if (byTag == !c.args.empty()) return "steer-to takes an object name or tag=TAG (one of them)";
  }
  if (n == "expect-events") {
    const std::string& q = c.args[0];
    // The first colon divides the query, so "log:a:b" asks for log lines containing "a:b", and a
    // value may hold colons of its own.
    const size_t colon = q.find(':');
    const std::string kind = q.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : q.substr(colon + 1);
    if (!EventFields().contains(kind))
      return "expect-events: unknown event kind \"" + Printable(kind) +
             "\" (state, haptic, panel, level, counter, log)";
    if (colon != std::string::npos && value.empty())
      return "expect-events: \"" + Printable(q) + "\" has an empty value after the colon";
    if (kind == "state" && !value.empty() && !StateNames().contains(value))
      return "unknown game state \"" + Printable(value) +
             "\" (None, Wait, Start, Pass, Over, Over2, Pause, Loading)";
    if ((kind == "haptic" || kind == "level" || kind == "counter") && !value.empty() &&
        !CheckNumber(value, Kind::kCount).empty())
      return "expect-events: the " + kind + " value \"" + Printable(value) +
             "\" is not a whole number";
    if (!Comparisons().contains(c.args[1]))
      return "expect-events: \"" + Printable(c.args[1]) +
             "\" is not a comparison (==, !=, <, <=, >, >=)";
  }
  return "";
}

}  // namespace

// Makes no check of its own: text that is not a number gives 0, so callers pass arguments
// ParseScript has accepted.
double ScriptNumber(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// ParseScript refuses repeated keys, so the first match is the sole one.
std::string ScriptOption(const ScriptCommand& c, const std::string& key, const std::string& def) {
  for (auto& [k, v] : c.options)
    if (k == key) return v;
  return def;
}

bool ParseScript(const std::string& text, const std::string& file, std::vector<ScriptCommand>& out,
                 std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Commands are appended to `out` as their lines pass. After a failure it still holds those ahead
  // of the bad line, so the caller should drop it.
  while (std::getline(in, line)) {
    ++number;
    std::vector<Token> tokens;
    std::string why;
    // Returns false so that a caller can report and leave in one statement. The line number is
    // captured by reference and is current at each call.
    auto fail = [&](const std::string& msg) {
      error = file + ":" + std::to_string(number) + ": " + msg;
      return false;
    };
    if (!Tokenize(line, tokens, why)) return fail(why);
    if (tokens.empty()) continue;
    ScriptCommand c;
    c.line = number;
    c.text = Printable(line);
    c.name = tokens[0].text;
    auto shape = CommandShapes().find(c.name);
    if (tokens[0].quoted || shape == CommandShapes().end())
      return fail("unknown command \"" + Printable(c.name) + "\"");
    const CommandShape& s = shape->second;
    for (size_t i = 1; i < tokens.size(); ++i) {
      const std::string& t = tokens[i].text;
      const size_t eq = t.find('=');
      std::string key, value;
      // The text before the equals sign must be an option of this very command. For `tap-object
      // a=b` it is not, so a=b stays the object's name.
      if (!tokens[i].quoted && eq != std::string::npos && s.options.contains(t.substr(0, eq))) {
        key = t.substr(0, eq);
        value = t.substr(eq + 1);
      } else if (!tokens[i].quoted && s.options.contains(t) && i + 1 < tokens.size()) {
        // The keyword form uses two tokens, and the increment below skips the second. A keyword
        // that ends the line has no value to take and is kept as a positional argument, as is a
        // quoted one.
        key = t;
        value = tokens[++i].text;  // keyword form: "within 1.5"
      } else {
        c.args.push_back(t);
        continue;
      }
      if (std::any_of(c.options.begin(), c.options.end(),
                      [&](const auto& o) { return o.first == key; }))
        return fail(c.name + ": " + key + " is given twice");
      c.options.emplace_back(key, value);
    }
    const int n = static_cast<int>(c.args.size());
    if (n < s.minArgs || n > s.maxArgs) {
      std::string want = s.minArgs == s.maxArgs
                             ? std::to_string(s.minArgs)
                             : std::to_string(s.minArgs) + " to " + std::to_string(s.maxArgs);
      return fail(c.name + " takes " + want + " argument(s), got " + std::to_string(n));
    }
    // drag-object NAME TARGET SECONDS, or NAME X Y SECONDS.
    std::vector<Kind> kinds = s.kinds;
    // The table's list fits the form with a target name; four arguments mean the target is a
    // point, so the kinds are replaced before they are indexed.
    if (c.name == "drag-object" && n == 4)
      kinds = {Kind::kString, Kind::kPoint, Kind::kPoint, Kind::kSeconds};
    for (int i = 0; i < n; ++i) {
      if (kinds[i] == Kind::kString) continue;
      if (std::string bad = CheckNumber(c.args[i], kinds[i]); !bad.empty())
        return fail(c.name + ": argument " + std::to_string(i + 1) + " \"" + Printable(c.args[i]) +
                    "\" " + bad);
    }
    for (auto& [k, v] : c.options) {
      // at() finds the key, because options were stored only after a lookup in this same map.
      const Kind kind = s.options.at(k);
      if (kind == Kind::kString) {
        // Refusing an empty value here lets CheckMeaning treat an empty tag as no tag given.
        if (v.empty()) return fail(c.name + ": " + k + " needs a value");
        continue;
      }
      if (std::string bad = CheckNumber(v, kind); !bad.empty())
        return fail(c.name + ": " + k + " \"" + Printable(v) + "\" " + bad);
    }
    if (std::string bad = CheckMeaning(c); !bad.empty()) return fail(bad);
    out.push_back(std::move(c));
  }
  return true;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands, std::string file, ScriptHooks hooks,
                           std::vector<std::string> earlier)
    : commands_(std::move(commands)), file_(std::move(file)), hooks_(std::move(hooks)) {
  // One query per distinct text or event filter; commands asking the same share it.
  for (const ScriptCommand& c : commands_) {
    // Stays -1 for commands that ask no query. One entry is stored for each command, so queryOf_
    // can be indexed by pc_.
    int q = -1;
    if (c.name == "expect-log" || c.name == "until-log") {
      auto it = std::find_if(logQueries_.begin(), logQueries_.end(),
                             [&](const LogQuery& l) { return l.text == c.args[0]; });
      // Taken before the push_back, which may invalidate the iterator. If nothing matched, the
      // distance equals the current size, which is the index the new query gets.
      q = int(it - logQueries_.begin());
      if (it == logQueries_.end()) logQueries_.push_back({c.args[0]});
    } else if (c.name == "expect-events") {
      const size_t colon = c.args[0].find(':');
      EventQuery e{c.args[0].substr(0, colon),
                   colon == std::string::npos ? "" : c.args[0].substr(colon + 1)};
      auto it = std::find_if(eventQueries_.begin(), eventQueries_.end(), [&](const EventQuery& x) {
        return x.kind == e.kind && x.value == e.value;
      });
      q = int(it - eventQueries_.begin());
      if (it == eventQueries_.end()) eventQueries_.push_back(e);
    }
    queryOf_.push_back(q);
  }
  // Earlier lines are replayed once the queries exist, and before the sink is added, so they are
  // matched like live ones. The callbacks registered next hold `this`, so the player must stay at
  // its address.
  for (const std::string& line : earlier) OnLogLine(line);
  logSink_ = AddLogSink([this](std::string_view line) { OnLogLine(line); });
  observer_ = Events().AddObserver([this](const nlohmann::json& e) { OnEvent(e); });
}

// Both callbacks point at this object and have to be gone before its members are.
ScriptPlayer::~ScriptPlayer() {
  Events().RemoveObserver(observer_);
  RemoveLogSink(logSink_);
}

void ScriptPlayer::OnLogLine(std::string_view line) {
  // Guards the queries against LogSeen and expect-events, which read them while a script is
  // played.
  std::lock_guard lock(queryMutex_);
  for (LogQuery& q : logQueries_)
    if (!q.seen && line.find(q.text) != std::string_view::npos) q.seen = true;
  // Log lines are counted here rather than from their events so start-up lines count too.
  for (EventQuery& q : eventQueries_)
    if (q.kind == "log" && line.find(q.value) != std::string_view::npos) ++q.count;
}

void ScriptPlayer::OnEvent(const nlohmann::json& e) {
  const auto type = e.find("type");
  // Log events are left out because OnLogLine has counted the line itself; taking them here would
  // count it twice.
  if (type == e.end() || !type->is_string() || *type == "log") return;
  std::lock_guard lock(queryMutex_);
  for (EventQuery& q : eventQueries_) {
    if (*type != q.kind) continue;
    // A panel counts when it is shown; hiding it is not another panel.
    if (q.kind == "panel" && e.value("shown", false) != true) continue;
    if (!q.value.empty()) {
      const auto field = e.find(EventFields().at(q.kind));
      if (field == e.end()) continue;
      // Strings must match whole and integers are compared as numbers, so "level:3" matches an
      // event whose number is 3. A field of another type does not match.
      const bool match = field->is_string() ? *field == q.value
                         : field->is_number_integer()
                             ? field->get<long long>() == std::strtoll(q.value.c_str(), nullptr, 10)
                             : false;
      if (!match) continue;
    }
    ++q.count;
  }
}

bool ScriptPlayer::LogSeen(const std::string& text) {
  // The constructor registered each text a script asks for. A hit is never cleared, so a line
  // logged before the command began satisfies it at once.
  std::lock_guard lock(queryMutex_);
  for (const LogQuery& q : logQueries_)
    if (q.text == text) return q.seen;
  return false;
}

// Scripts use a 750 by 1334 canvas, and each axis is scaled separately: on a screen 1500 wide, x
// 375 becomes 750. There is no flip, since y runs up from the bottom here as it does in the window
// loop's pointer positions.
Vec2 ScriptPlayer::ToScreen(Engine& engine, float x, float y) const {
  Vec2 s = engine.screenSize();
  return {x * s.x / 750.0f, y * s.y / 1334.0f};
}

// Step returns this status from then on, so no later command runs. The message quotes the
// command's source line above the reason.
ScriptPlayer::Status ScriptPlayer::Fail(const ScriptCommand& c, const std::string& why) {
  status_ = Status::kFailed;
  error_ = file_ + ":" + std::to_string(c.line) + ": " + c.text + "\n  " + why;
  return status_;
}

ScriptPlayer::Status ScriptPlayer::Step(Engine& engine) {
  if (status_ != Status::kRunning) return status_;
  Input& in = engine.input();
  // Remembered for the end of this call, because the pending text is cleared below.
  const bool releasing = !pendingRelease_.empty();
  if (releasing) {
    // The pending text is either this word or a key's name. No key is called "pointer", so the two
    // cannot be confused.
    if (pendingRelease_ == "pointer") {
      in.QueuePointerUp(pointer_);
      pointerDown_ = false;
    } else {
      in.QueueKeyUp(pendingRelease_);
    }
    pendingRelease_.clear();
  }
  // Adds the frame that has just passed, before new commands start, so one begun in this call
  // counts from 0. Unscaled time keeps waits and timeouts independent of the game's time scale.
  if (active_) elapsed_ += engine.clock().unscaledDeltaTime();

  // Commands that finish without needing a frame run on in the same call; returning is what lets
  // the engine draw its next frame.
  while (pc_ < commands_.size()) {
    const ScriptCommand& c = commands_[pc_];
    if (!active_) {
      active_ = true;
      // These resets must come before Begin, which sets its own frame count and, for drags, a
      // negative elapsed time.
      elapsed_ = 0;
      framesLeft_ = 0;
      if (!Begin(engine, c)) return status_;
    }
    const std::string& n = c.name;
    bool next = false;
    if (n == "wait" || n == "hold") {
      next = elapsed_ + kTimeEpsilon >= duration_;
    } else if (n == "frames") {
      // The count is tested before it drops: `frames 2` sees 2, 1 and then 0, so two frames pass
      // before the next command.
      next = framesLeft_-- <= 0;
    } else if (n == "drag" || n == "drag-object") {
      // A zero duration goes straight to the end point and avoids dividing by zero. The clamp
      // holds the pointer at the start while elapsed_ is still negative.
      float t = duration_ <= 0 ? 1.0f : std::clamp(elapsed_ / duration_, 0.0f, 1.0f);
      pointer_ = from_ + (to_ - from_) * t;
      in.QueuePointerMove(pointer_);
      if (t >= 1.0f - kTimeEpsilon) {
        pendingRelease_ = "pointer";
        active_ = false;
        ++pc_;
        return status_;  // the release goes out with the next frame
      }
    } else if (n == "glide") {
      float t = duration_ <= 0 ? 1.0f : std::clamp(elapsed_ / duration_, 0.0f, 1.0f);
      pointer_ = from_ + (to_ - from_) * t;
      in.QueuePointerMove(pointer_);
      if (t >= 1.0f - kTimeEpsilon) {
        active_ = false;
        ++pc_;
        return status_;  // the game sees the end point held for a frame before what follows
      }
    } else if (n == "until-state" || n == "until-log" || n == "until-active") {
      const std::string timeoutText = ScriptOption(c, "timeout");
      const float timeout = timeoutText.empty() ? kDefaultStateTimeout : ScriptNumber(timeoutText);
      const std::string after = " after " + (timeoutText.empty() ? "10" : timeoutText) + " s";
      std::string why;
      if (n == "until-state") {
        std::string state = hooks_.gameState ? hooks_.gameState() : "None";
        next = state == c.args[0];
        why = "the game state is " + state + after + ", not " + c.args[0];
      } else if (n == "until-log") {
        next = LogSeen(c.args[0]);
        why = "no log line contains \"" + c.args[0] + "\"" + after;
      } else {
        std::optional<bool> on = hooks_.active ? hooks_.active(c.args[0]) : std::nullopt;
        // A missing object counts as inactive: waiting for "no" ends once it is gone.
        next = on.value_or(false) == (c.args[1] == "yes");
        why = !on ? "no object named \"" + c.args[0] + "\"" + after
                  : "\"" + c.args[0] + "\" is still " + (*on ? "active" : "inactive") + after;
      }
      // The condition is tested ahead of the time limit, so one that comes true in the last frame
      // still passes.
      if (!next && elapsed_ > timeout) return Fail(c, why);
    } else if (n == "steer-to") {
      std::string why;
      // Without a hook the result is -1 and `why` stays empty, which selects the general message
      // below.
      int r = hooks_.steer ? hooks_.steer(c, elapsed_, why) : -1;
      if (r < 0) return Fail(c, why.empty() ? "steering is not available" : why);
      next = r > 0;
    } else {
      // A tap starts with 1, so the first test yields a frame and the second, in the next call,
      // sees 0 and moves on. A check starts with 0 and moves on at once.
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

// Runs once for each command: queues its first input or makes its check. It returns false after
// Fail has set the status, which Step then passes on.
bool ScriptPlayer::Begin(Engine& engine, const ScriptCommand& c) {
  Input& in = engine.input();
  const std::string& n = c.name;
  auto num = [&](int i) { return float(ScriptNumber(c.args[i])); };
  // Reports the failure itself, so callers need only return false. The hook's own reason is
  // preferred to the general one.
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
    framesLeft_ = int(ScriptNumber(c.args[0]));
  } else if (n == "tap" || n == "tap-object") {
    Vec2 p;
    if (n == "tap") {
      p = ToScreen(engine, num(0), num(1));
    } else if (!locate(c.args[0], ScriptOption(c, "tag"),
                       int(ScriptNumber(ScriptOption(c, "index", "0"))), p)) {
      return false;
    }
    pointer_ = p;
    in.QueuePointerDown(p);
    pendingRelease_ = "pointer";  // goes out with the next frame
    framesLeft_ = 1;
  } else if (n == "press") {
    pointer_ = ToScreen(engine, num(0), num(1));
    in.QueuePointerDown(pointer_);
    // Set by press but not by tap, whose release is already pending, so a glide may follow a press
    // and not a tap.
    pointerDown_ = true;
    framesLeft_ = 1;
  } else if (n == "move") {
    pointer_ = ToScreen(engine, num(0), num(1));
    in.QueuePointerMove(pointer_);
    framesLeft_ = 1;
  } else if (n == "glide") {
    if (!pointerDown_) {
      Fail(c, "glide moves a held pointer: press first");
      return false;
    }
    // Starts from wherever the last command left the pointer, so glides can be chained into one
    // path while the finger stays down.
    from_ = pointer_;
    to_ = ToScreen(engine, num(0), num(1));
    duration_ = num(2);
  } else if (n == "release") {
    // Lifts at the pointer's last position, since the command takes no coordinates.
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
    // Both ends are looked up once, now. An object that moves during the drag is not followed.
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
    // As for drag: at a fixed 1/60 s the next call brings elapsed_ back to 0, and the pointer
    // starts to move in the call after that.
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
    if (!LogSeen(c.args[0])) {
      Fail(c, "no log line so far contains \"" + c.args[0] + "\"");
      return false;
    }
    framesLeft_ = 0;
  } else if (n == "expect-events") {
    long long count = 0;
    {
      std::lock_guard lock(queryMutex_);
      // pc_ still points at this command, so it selects the query built for it. The inner block
      // frees the lock before the comparison and any failure message.
      count = eventQueries_[queryOf_[pc_]].count;
    }
    const long long want = std::llround(ScriptNumber(c.args[2]));
    if (!Compare(count, c.args[1], want)) {
      Fail(c, "counted " + std::to_string(count) + " " + c.args[0] + " event(s), want " +
                  c.args[1] + " " + c.args[2]);
      return false;
    }
    framesLeft_ = 0;
  } else if (n == "expect-text") {
    std::optional<std::string> shown = hooks_.text ? hooks_.text(c.args[0]) : std::nullopt;
    if (!shown) {
      Fail(c, "no active object named \"" + c.args[0] + "\" shows a text");
      return false;
    }
    // The whole text must be equal, unlike expect-log, which looks for a part of a line.
    if (*shown != c.args[1]) {
      Fail(c, "\"" + c.args[0] + "\" shows \"" + *shown + "\", not \"" + c.args[1] + "\"");
      return false;
    }
    framesLeft_ = 0;
  } else if (n == "expect-active") {
    std::optional<bool> on = hooks_.active ? hooks_.active(c.args[0]) : std::nullopt;
    // A missing object fails even when "no" is expected, whereas until-active takes it as
    // inactive.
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
    // The picture is asked for at once, within this call. The general message serves when there is
    // no hook to give a reason.
    if (!hooks_.screenshot || !hooks_.screenshot(c.args[0], why)) {
      Fail(c, why.empty() ? "screenshots need the renderer" : why);
      return false;
    }
    framesLeft_ = 0;
  }
  return true;
}

}  // namespace bd
