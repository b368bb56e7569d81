/*
 * Checks script parsing, script playback and command-line options by feeding in text and comparing
 * messages, parsed values and per-frame input. The parser tests call ParseScript directly. The
 * player tests go through Play, which parses, steps a ScriptPlayer before each engine frame and
 * returns what the input showed. Game facts come from hooks, so a test schedules a state change or
 * a log line by counting hook calls. The log and the event stream are shared between tests, so
 * those that log on purpose silence stderr first and turn it back on at the end.
 */
#include <gtest/gtest.h>

#include "app/options.h"
#include "app/script.h"
#include "engine/platform/platform.h"

namespace bd {
namespace {

TEST(ScriptParse, ReportsTheFirstBadLineWithFileAndLine) {
  struct Case {
    // A std::string with an explicit length lets one case hold a NUL byte: "wait 1", NUL, "2" and
    // the newline are 9 characters. As a C string it would end after the 1 and parse as a good
    // command.
    std::string text;
    const char* error;
  };
  // Some pairs mark a border between two errors: 1e9 is a number outside the range, while 1e400
  // does not fit a double and is not a number at all. The key message shows "qq" for "Qq" because
  // the name is lowercased before it is looked up. A quoted "wait" is refused since quoting makes
  // a word a value, not a command.
  const Case cases[] = {
      {"wait 1\ntapp 3 4\n", "s.txt:2: unknown command \"tapp\""},
      {"tap 3\n", "s.txt:1: tap takes 2 argument(s), got 1"},
      {"tap 3 four\n", "s.txt:1: tap: argument 2 \"four\" is not a number"},
      {"frames 1.5\n", "s.txt:1: frames: argument 1 \"1.5\" is not an integer"},
      {"until-state Passed\n",
       "s.txt:1: unknown game state \"Passed\" (None, Wait, Start, Pass, Over, Over2, Pause, "
       "Loading)"},
      {"expect-log \"no end\n", "s.txt:1: unterminated quote"},
      {"until-state Pass timeout=soon\n", "s.txt:1: until-state: timeout \"soon\" is not a number"},
      {"drag-object Ball 1 2 x\n", "s.txt:1: drag-object: argument 4 \"x\" is not a number"},
      // Numbers are finite plain decimals within their command's range.
      {"wait nan\n", "s.txt:1: wait: argument 1 \"nan\" is not a number"},
      {"wait inf\n", "s.txt:1: wait: argument 1 \"inf\" is not a number"},
      {"wait 0x10\n", "s.txt:1: wait: argument 1 \"0x10\" is not a number"},
      {"wait 1e9\n", "s.txt:1: wait: argument 1 \"1e9\" is out of range (0 … 3600)"},
      {"wait -1\n", "s.txt:1: wait: argument 1 \"-1\" is out of range (0 … 3600)"},
      {"wait 1e400\n", "s.txt:1: wait: argument 1 \"1e400\" is not a number"},
      {std::string("wait 1\0002\n", 9), "s.txt:1: wait: argument 1 \"1\\x002\" is not a number"},
      {"until-state Pass timeout=nan\n", "s.txt:1: until-state: timeout \"nan\" is not a number"},
      {"until-log x timeout=99999\n",
       "s.txt:1: until-log: timeout \"99999\" is out of range (0 … 3600)"},
      {"drag 0 0 1 1 nan\n", "s.txt:1: drag: argument 5 \"nan\" is not a number"},
      {"glide 1 2 -0.5\n", "s.txt:1: glide: argument 3 \"-0.5\" is out of range (0 … 3600)"},
      {"tap 1e6 0\n", "s.txt:1: tap: argument 1 \"1e6\" is out of range (-10000 … 10000)"},
      {"frames 100001\n", "s.txt:1: frames: argument 1 \"100001\" is out of range (0 … 100000)"},
      {"tap-object Ball index=1e9\n",
       "s.txt:1: tap-object: index \"1e9\" is out of range (0 … 9999)"},
      {"steer-to Ball within 0\n",
       "s.txt:1: steer-to: within \"0\" is out of range (more than 0 … 1000)"},
      {"steer-to Ball within 5000\n",
       "s.txt:1: steer-to: within \"5000\" is out of range (more than 0 … 1000)"},
      {"steer-to Ball timeout=1 timeout=2\n", "s.txt:1: steer-to: timeout is given twice"},
      // Words are checked too, so nothing runs that would silently do nothing.
      {"key Qq\n",
       "s.txt:1: unknown key \"qq\" (a-z, 0-9, space, return, escape, backspace, "
       "tab, left, right, up, down, f1-f12)"},
      {"steer-to Ball tag=Toy\n",
       "s.txt:1: steer-to takes an object name or tag=TAG (one of them)"},
      {"steer-to within 2\n", "s.txt:1: steer-to takes an object name or tag=TAG (one of them)"},
      {"steer-to tag=\n", "s.txt:1: steer-to: tag needs a value"},
      {"until-active Lid maybe\n",
       "s.txt:1: until-active: the second argument is yes or no, not \"maybe\""},
      {"expect-events tip == 1\n",
       "s.txt:1: expect-events: unknown event kind \"tip\" (state, haptic, panel, level, counter, "
       "log)"},
      {"expect-events state:Won == 1\n",
       "s.txt:1: unknown game state \"Won\" (None, Wait, Start, Pass, Over, Over2, Pause, "
       "Loading)"},
      {"expect-events haptic:strong >= 1\n",
       "s.txt:1: expect-events: the haptic value \"strong\" is not a whole number"},
      {"expect-events state: == 1\n",
       "s.txt:1: expect-events: \"state:\" has an empty value after the colon"},
      {"expect-events state:Pass = 1\n",
       "s.txt:1: expect-events: \"=\" is not a comparison (==, !=, <, <=, >, >=)"},
      {"expect-events state:Pass == 1.5\n",
       "s.txt:1: expect-events: argument 3 \"1.5\" is not an integer"},
      {"\"wait\" 1\n", "s.txt:1: unknown command \"wait\""},
  };
  for (const Case& c : cases) {
    // Fresh outputs for each case, so a message left by the case before cannot satisfy this one.
    std::vector<ScriptCommand> cmds;
    std::string error;
    EXPECT_FALSE(ParseScript(c.text, "s.txt", cmds, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ScriptParse, ReadsOptionsQuotesAndComments) {
  std::vector<ScriptCommand> cmds;
  std::string error;
  ASSERT_TRUE(
      ParseScript("# a comment\n\ntap-object Ball tag=Toy index=2  # trailing\n"
                  "steer-to Girl by Man within 1.5 timeout 20\n"
                  "expect-log \"Game Pass\"\ndrag-object Ball Box 0.5\n"
                  "drag-object Ball 100 200 0.5\n"
                  "key SPACE\nsteer-to tag=Shell by Girl within 0.5\n"
                  "until-log \"timeout\" timeout 3\nexpect-events log:a:b >= 0\n",
                  "s.txt", cmds, error))
      << error;
  ASSERT_EQ(cmds.size(), 9u);
  EXPECT_EQ(cmds[5].args, std::vector<std::string>{"space"}) << "key names are case-insensitive";
  // The tag takes the place of the object name, so no positional argument is left.
  EXPECT_TRUE(cmds[6].args.empty());
  EXPECT_EQ(ScriptOption(cmds[6], "tag"), "Shell");
  EXPECT_EQ(cmds[7].args, std::vector<std::string>{"timeout"}) << "a quoted word is a value";
  // The same word appears twice in this command: quoted it is the text to look for, bare it names
  // the option whose value follows.
  EXPECT_EQ(ScriptOption(cmds[7], "timeout"), "3");
  EXPECT_EQ(cmds[0].line, 3);
  EXPECT_EQ(cmds[0].args, std::vector<std::string>{"Ball"});
  // Options keep the order they were written in, and "name=value" here and "name value" in the
  // next command end up as the same kind of pair.
  EXPECT_EQ(cmds[0].options,
            (std::vector<std::pair<std::string, std::string>>{{"tag", "Toy"}, {"index", "2"}}));
  EXPECT_EQ(cmds[1].options, (std::vector<std::pair<std::string, std::string>>{
                                 {"by", "Man"}, {"within", "1.5"}, {"timeout", "20"}}));
  EXPECT_EQ(cmds[2].args, std::vector<std::string>{"Game Pass"});
}

// Drives the player against a bare engine and records what the input saw each frame.
struct PlayerRun {
  // One entry per engine frame, such as "down held @50,100": button edges first, then the held
  // state and the key, then the pointer in screen pixels.
  std::vector<std::string> frames;
  ScriptPlayer::Status status;
  std::string error;
};

// Runs a script at 60 frames a second until it is done, fails, or has used maxFrames; in the last
// case the status is still kRunning. The default of 600 frames is 10 s.
PlayerRun Play(const std::string& text, ScriptHooks hooks = {}, int maxFrames = 600) {
  std::vector<ScriptCommand> cmds;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(ParseScript(text, "s.txt", cmds, error)) << error;
  Engine engine;
  engine.SetScreenSize({375, 667});  // half the reference size
  ScriptPlayer player(std::move(cmds), "s.txt", std::move(hooks));
  PlayerRun run;
  for (int i = 0; i < maxFrames; ++i) {
    // The step comes before the frame so that the input it sets is what the frame shows. The step
    // that ends the script breaks out before a frame runs, so it adds no entry; the frame counts
    // in the tests rely on this.
    run.status = player.Step(engine);
    if (run.status != ScriptPlayer::Status::kRunning) break;
    engine.Frame(1.0f / 60, false);
    const Input& in = engine.input();
    std::string f;
    if (in.GetMouseButtonDown(0)) f += "down ";
    if (in.GetMouseButtonUp(0)) f += "up ";
    if (in.GetMouseButton(0)) f += "held ";
    if (in.GetKeyDown("q")) f += "q ";
    char pos[64];
    std::snprintf(pos, sizeof pos, "@%g,%g", in.mousePosition().x, in.mousePosition().y);
    run.frames.push_back(f + pos);
  }
  run.error = player.error();
  return run;
}

TEST(ScriptPlayer, TapPressesForOneFrameAtTheScaledPoint) {
  PlayerRun r = Play("tap 100 200\nframes 1\n");
  ASSERT_EQ(r.status, ScriptPlayer::Status::kDone);
  ASSERT_EQ(r.frames.size(), 2u) << "the next command starts in the release frame";
  // The screen is half the reference size, so the script's 100, 200 arrives as 50, 100.
  EXPECT_EQ(r.frames[0], "down held @50,100");
  EXPECT_EQ(r.frames[1], "up @50,100");
}

TEST(ScriptPlayer, WaitAndDragTakeTheirTime) {
  PlayerRun w = Play("wait 0.5\n");
  EXPECT_EQ(w.frames.size(), 30u);
  PlayerRun d = Play("drag 0 0 750 0 0.5\n");
  ASSERT_EQ(d.status, ScriptPlayer::Status::kDone);
  EXPECT_EQ(d.frames.front(), "down held @0,0");
  // Half a second is 30 frames, so frame 15 is 15/30 of the way from 0 to 375 pixels, the scaled
  // form of 750.
  EXPECT_EQ(d.frames[15], "held @187.5,0") << "half way after half the time";
  EXPECT_EQ(d.frames.back(), "up @375,0");
}

TEST(ScriptPlayer, UntilStateWaitsAndTimesOut) {
  int calls = 0;
  ScriptHooks h;
  // The first ten calls answer Start and the eleventh Pass. With one question per step, ten frames
  // run before the step that sees Pass.
  h.gameState = [&] { return ++calls > 10 ? std::string("Pass") : std::string("Start"); };
  PlayerRun ok = Play("until-state Pass\n", h);
  EXPECT_EQ(ok.status, ScriptPlayer::Status::kDone);
  EXPECT_EQ(ok.frames.size(), 10u);

  ScriptHooks never;
  never.gameState = [] { return std::string("Wait"); };
  PlayerRun late = Play("until-state Pass timeout=1\n", never);
  EXPECT_EQ(late.status, ScriptPlayer::Status::kFailed);
  EXPECT_NE(late.error.find("s.txt:1: until-state Pass timeout=1"), std::string::npos);
  EXPECT_NE(late.error.find("the game state is Wait after 1 s, not Pass"), std::string::npos);
  // One second is 60 frames; the tolerance leaves room for rounding in the summed frame times.
  EXPECT_NEAR(late.frames.size(), 61, 1);
}

TEST(ScriptPlayer, ExpectLogSeesLinesLoggedBefore) {
  SetLogToStderr(false);
  ScriptHooks h;
  // Asking for the state is what logs the line, so expect-state has to come first in the script
  // for expect-log to find it.
  h.gameState = [] {
    Log("Tap next level");
    return std::string("None");
  };
  EXPECT_EQ(Play("expect-state None\nexpect-log \"next level\"\n", h).status,
            ScriptPlayer::Status::kDone);
  PlayerRun missing = Play("expect-log \"Game Pass\"\n");
  EXPECT_EQ(missing.status, ScriptPlayer::Status::kFailed);
  SetLogToStderr(true);
}

TEST(ScriptPlayer, GlideMovesTheHeldPointerWithoutPressOrRelease) {
  PlayerRun r = Play("press 0 0\nglide 750 0 0.5\nrelease\n");
  ASSERT_EQ(r.status, ScriptPlayer::Status::kDone) << r.error;
  // One frame for the press, 31 for the glide (both ends included) and one for the release. The
  // glide starts at frame 1, so its halfway point is frame 16 and its end frame 31.
  ASSERT_EQ(r.frames.size(), 33u);
  EXPECT_EQ(r.frames[0], "down held @0,0");
  EXPECT_EQ(r.frames[16], "held @187.5,0") << "half way after half the time";
  EXPECT_EQ(r.frames[31], "held @375,0") << "arrives still held";
  EXPECT_EQ(r.frames[32], "up @375,0");
  PlayerRun loose = Play("glide 10 10 0.5\n");
  EXPECT_EQ(loose.status, ScriptPlayer::Status::kFailed);
  EXPECT_NE(loose.error.find("glide moves a held pointer: press first"), std::string::npos);
}

TEST(ScriptPlayer, KeyNamesAreCaseInsensitive) {
  PlayerRun r = Play("key Q\n");
  ASSERT_EQ(r.status, ScriptPlayer::Status::kDone);
  EXPECT_EQ(r.frames[0], "q @0,0");
}

// until-log and until-active wait for what happens during the run and name it at the timeout.
TEST(ScriptPlayer, UntilLogAndUntilActiveWaitThenTimeOut) {
  SetLogToStderr(false);
  // The log line comes while until-active waits; until-log then finds it at once.
  int calls = 0;
  ScriptHooks h;
  h.active = [&](const std::string&) -> std::optional<bool> {
    // Call 20 logs the line, and the object stays active through call 39, so the line is about
    // twenty frames old when until-active finishes. It must still be found although the next
    // command has a timeout of 0.
    if (++calls == 20) Log("Lid opens");
    return calls < 40;
  };
  PlayerRun seen =
      Play("until-active Lid no\nuntil-log \"Lid opens\" timeout=0\nexpect-log opens\n", h);
  EXPECT_EQ(seen.status, ScriptPlayer::Status::kDone) << seen.error;
  PlayerRun late = Play("until-log \"Lid closes\" timeout=0.1\n", h);
  EXPECT_EQ(late.status, ScriptPlayer::Status::kFailed);
  EXPECT_NE(late.error.find("no log line contains \"Lid closes\" after 0.1 s"), std::string::npos)
      << late.error;
  // 0.1 s is 6 frames, give or take the frame on which the limit is noticed.
  EXPECT_NEAR(late.frames.size(), 7, 1);

  struct Case {
    const char* script;
    ScriptPlayer::Status status;
    const char* error;
  };
  const Case cases[] = {
      {"until-active Lid no timeout=1\n", ScriptPlayer::Status::kDone, ""},
      {"until-active Lid no timeout=0.2\n", ScriptPlayer::Status::kFailed,
       "\"Lid\" is still active after 0.2 s"},
      {"until-active Lid yes\n", ScriptPlayer::Status::kDone, ""},
      {"until-active Ghost no\n", ScriptPlayer::Status::kDone, ""},  // gone counts as inactive
      {"until-active Ghost yes timeout=0.1\n", ScriptPlayer::Status::kFailed,
       "no object named \"Ghost\" after 0.1 s"},
  };
  for (const Case& c : cases) {
    ScriptHooks a;
    int f = 0;
    a.active = [&](const std::string& name) -> std::optional<bool> {
      // An empty optional means no object has that name: waiting for "no" ends at once, while
      // waiting for "yes" runs into the timeout with its own message.
      if (name != "Lid") return std::nullopt;
      // Inactive from the 40th question on. A limit of 0.2 s, about 12 frames, runs out before
      // that; a limit of 1 s, about 60 frames, does not, and the wait ends after some 39 frames.
      return ++f < 40;
    };
    PlayerRun r = Play(c.script, a);
    EXPECT_EQ(r.status, c.status) << c.script << r.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.script << r.error;
    if (std::string(c.script) == "until-active Lid no timeout=1\n") {
      EXPECT_NEAR(r.frames.size(), 39, 1);
    }
  }
  SetLogToStderr(true);
}

// Events are counted per query as they are emitted, with no --events file open.
TEST(ScriptPlayer, ExpectEventsCountsWhatTheStreamCarried) {
  SetLogToStderr(false);
  ASSERT_FALSE(Events().IsWriting());
  int frame = 0;
  ScriptHooks h;
  // The first question emits the events of the start and the second those of the pass; later ones
  // emit nothing and keep answering Pass, so the totals are fixed however often the player asks.
  h.gameState = [&] {
    switch (++frame) {
      case 1:
        Events().Emit({{"type", "state"}, {"to", "Start"}});
        Events().Emit({{"type", "haptic"}, {"level", 4}});
        Events().Emit({{"type", "panel"}, {"name", "PassPanel"}, {"shown", false}});
        break;
      case 2:
        Events().Emit({{"type", "state"}, {"to", "Pass"}});
        Events().Emit({{"type", "haptic"}, {"level", 2}});
        Events().Emit({{"type", "panel"}, {"name", "PassPanel"}, {"shown", true}});
        Events().Emit({{"type", "counter"}, {"level", 14}});
        Events().Emit({{"type", "level"}, {"number", 14}, {"index", 13}, {"name", "x"}});
        Log("Game Pass at 3 s");
        break;
    }
    return std::string(frame >= 2 ? "Pass" : "Start");
  };
  // Two panel events are emitted, one hidden and one shown, yet the count is 1: only the shown one
  // counts, with or without a name. A level is matched by its number, 14, and not by its index,
  // 13. A log query matches part of a line, so "Game Pass" finds "Game Pass at 3 s".
  const std::string checks =
      "expect-events state:Pass == 1\nexpect-events state:Over == 0\nexpect-events state == 2\n"
      "expect-events haptic:4 == 1\nexpect-events haptic >= 2\nexpect-events haptic:3 < 1\n"
      "expect-events panel:PassPanel == 1\nexpect-events panel != 2\n"
      "expect-events counter:14 == 1\nexpect-events level:14 > 0\nexpect-events level:13 <= 0\n"
      "expect-events \"log:Game Pass\" == 1\n";
  // The first check runs before the state is asked for, so the count is still 0. The rest run
  // after the wait, when both groups of events are out.
  PlayerRun before = Play("expect-events state:Pass == 0\nuntil-state Pass\n" + checks, h);
  EXPECT_EQ(before.status, ScriptPlayer::Status::kDone) << before.error;

  // Starts the hook's schedule over, so the second run emits the same events again.
  frame = 0;
  PlayerRun wrong = Play("until-state Pass\nexpect-events state:Pass == 2\n", h);
  EXPECT_EQ(wrong.status, ScriptPlayer::Status::kFailed);
  // The count is 1 although the earlier run also emitted a Pass: each player counts only what was
  // emitted during its own run.
  EXPECT_NE(wrong.error.find("s.txt:2: expect-events state:Pass == 2\n  counted 1 state:Pass "
                             "event(s), want == 2"),
            std::string::npos)
      << wrong.error;
  EXPECT_FALSE(Events().IsOpen()) << "the player stops observing when it ends";
  SetLogToStderr(true);
}

TEST(Options, RejectsBadArgumentsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The message quotes the value exactly as given, so each bad safe area needs only its own text.
  auto kSafeAreaError = [](const std::string& v) {
    return "--safe-area: \"" + v + "\" is not TOP,BOTTOM,LEFT,RIGHT (0 … 4096 pixels each)";
  };
  // The safe-area cases cover too few and too many numbers, a negative one, an empty one, a
  // letter, a plus sign and a space. The bare "--frames" is last in its list, so there is no value
  // to take.
  const Case cases[] = {
      {{"--level", "0"}, "--level: \"0\" is not an integer of at least 1"},
      {{"--screen", "750"}, "--screen: \"750\" is not WIDTHxHEIGHT (16 … 16384 pixels each)"},
      {{"--frames"}, "--frames needs a value"},
      {{"--fast"}, "unknown argument \"--fast\" (see --help)"},
      {{"--safe-area", "40,0,0"}, kSafeAreaError("40,0,0")},
      {{"--safe-area", "40,0,0,0,0"}, kSafeAreaError("40,0,0,0,0")},
      {{"--safe-area", "40,-1,0,0"}, kSafeAreaError("40,-1,0,0")},
      {{"--safe-area", "40,,0,0"}, kSafeAreaError("40,,0,0")},
      {{"--safe-area", "4o,0,0,0"}, kSafeAreaError("4o,0,0,0")},
      {{"--safe-area", "+40,0,0,0"}, kSafeAreaError("+40,0,0,0")},
      {{"--safe-area", "40, 0,0,0"}, kSafeAreaError("40, 0,0,0")},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, o, error));
    EXPECT_EQ(error, c.error);
  }
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--headless", "--screen", "720x1280", "--level", "13", "--seed", "7",
                            "--safe-area", "132,68,0,12"},
                           o, error));
  // Kept in the order of the option's own format: 132 top, 68 bottom, 0 left, 12 right.
  EXPECT_EQ(o.safeArea, (std::vector<int>{132, 68, 0, 12}));
  EXPECT_EQ(o.screenW, 720);
  EXPECT_EQ(o.level, 13);
  EXPECT_EQ(*o.seed, 7u);
}

}  // namespace
}  // namespace bd
