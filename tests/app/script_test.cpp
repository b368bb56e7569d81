#include <gtest/gtest.h>

#include "app/options.h"
#include "app/script.h"
#include "engine/platform/platform.h"

namespace bd {
namespace {

TEST(ScriptParse, ReportsTheFirstBadLineWithFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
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
  };
  for (const Case& c : cases) {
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
                  "drag-object Ball 100 200 0.5\n",
                  "s.txt", cmds, error))
      << error;
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_EQ(cmds[0].line, 3);
  EXPECT_EQ(cmds[0].args, std::vector<std::string>{"Ball"});
  EXPECT_EQ(cmds[0].options,
            (std::vector<std::pair<std::string, std::string>>{{"tag", "Toy"}, {"index", "2"}}));
  EXPECT_EQ(cmds[1].options, (std::vector<std::pair<std::string, std::string>>{
                                 {"by", "Man"}, {"within", "1.5"}, {"timeout", "20"}}));
  EXPECT_EQ(cmds[2].args, std::vector<std::string>{"Game Pass"});
}

// Drives the player against a bare engine and records what the input saw each frame.
struct PlayerRun {
  std::vector<std::string> frames;
  ScriptPlayer::Status status;
  std::string error;
};

PlayerRun Play(const std::string& text, ScriptHooks hooks = {}, int maxFrames = 600) {
  std::vector<ScriptCommand> cmds;
  std::string error;
  EXPECT_TRUE(ParseScript(text, "s.txt", cmds, error)) << error;
  Engine engine;
  engine.SetScreenSize({375, 667});  // half the reference size
  ScriptPlayer player(std::move(cmds), "s.txt", std::move(hooks));
  PlayerRun run;
  for (int i = 0; i < maxFrames; ++i) {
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
  EXPECT_EQ(r.frames[0], "down held @50,100");
  EXPECT_EQ(r.frames[1], "up @50,100");
}

TEST(ScriptPlayer, WaitAndDragTakeTheirTime) {
  PlayerRun w = Play("wait 0.5\n");
  EXPECT_EQ(w.frames.size(), 30u);
  PlayerRun d = Play("drag 0 0 750 0 0.5\n");
  ASSERT_EQ(d.status, ScriptPlayer::Status::kDone);
  EXPECT_EQ(d.frames.front(), "down held @0,0");
  EXPECT_EQ(d.frames[15], "held @187.5,0") << "half way after half the time";
  EXPECT_EQ(d.frames.back(), "up @375,0");
}

TEST(ScriptPlayer, UntilStateWaitsAndTimesOut) {
  int calls = 0;
  ScriptHooks h;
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
  EXPECT_NEAR(late.frames.size(), 61, 1);
}

TEST(ScriptPlayer, ExpectLogSeesLinesLoggedBefore) {
  SetLogToStderr(false);
  ScriptHooks h;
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

TEST(Options, RejectsBadArgumentsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--level", "0"}, "--level: \"0\" is not an integer of at least 1"},
      {{"--screen", "750"}, "--screen: \"750\" is not WIDTHxHEIGHT (16 … 16384 pixels each)"},
      {{"--frames"}, "--frames needs a value"},
      {{"--fast"}, "unknown argument \"--fast\" (see --help)"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, o, error));
    EXPECT_EQ(error, c.error);
  }
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--headless", "--screen", "720x1280", "--level", "13", "--seed", "7"},
                           o, error));
  EXPECT_EQ(o.screenW, 720);
  EXPECT_EQ(o.level, 13);
  EXPECT_EQ(*o.seed, 7u);
}

}  // namespace
}  // namespace bd
