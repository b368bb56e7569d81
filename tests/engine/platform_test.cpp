/*
 * Drives logging, the event stream, the preference store and device detection through real files
 * in temporary folders, then compares bytes, parsed JSON and captured log lines with exact
 * expectations. Log sinks, the stream from bd::Events(), bd::Device(), the stderr descriptor, the
 * environment and the file size limit belong to the whole process, so a test that changes one puts
 * it back before it ends. The folder fixture also captures log lines, which lets the file tests
 * count warnings as well as check contents.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "platform/platform_internal.h"

#include "log_capture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened reads as an empty string, not an error. The rename test relies on
// this for its first snapshot, taken before the store file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk before the caller's next line.
void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lists files and folders at any depth, relative to dir. Directory order is unspecified, so the
// names are sorted to make whole-vector comparisons stable.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives every test its own empty folder and a path for a store that does not exist yet. The log
// capture is a member, so it is already listening when SetUp and the test body run.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, which is why it gets the string's own
    // buffer; afterwards pattern holds the name of the created folder.
    std::string pattern = (fs::temp_directory_path() / "bd_platform_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "prefs.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
  LogCapture log_;
};

// ---- Log lines ------------------------------------------------------------------------------

TEST(Log, StderrGetsExactTextAndSinksGetEveryLine) {
  const std::string captured = (fs::temp_directory_path() / "bd_platform_stderr.txt").string();
  // Text still buffered for the real stderr has to leave now, or it would be written into the
  // capture file after the descriptor is switched.
  std::fflush(stderr);
  // Keeps a second descriptor for the real stderr, the only way back once dup2 has replaced it.
  const int saved = dup(STDERR_FILENO);
  FILE* redirect = std::fopen(captured.c_str(), "w");
  ASSERT_NE(redirect, nullptr);
  dup2(fileno(redirect), STDERR_FILENO);

  std::vector<std::string> seen;
  const int id = bd::AddLogSink([&](std::string_view s) { seen.emplace_back(s); });
  bd::Log("level 3 loaded");
  bd::Log("Ünïcode ✓ \"quoted\"");
  // While this is off, a line reaches the sinks but not stderr. The line after RemoveLogSink
  // checks the reverse, so the two expected lists differ by one entry each way.
  bd::SetLogToStderr(false);
  bd::Log("benchmark noise");
  bd::SetLogToStderr(true);
  bd::RemoveLogSink(id);
  bd::Log("after removal");

  // Flush before restoring the descriptor, so that buffered lines land in the capture file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::fclose(redirect);
  EXPECT_EQ(ReadFile(captured), "level 3 loaded\nÜnïcode ✓ \"quoted\"\nafter removal\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"level 3 loaded", "Ünïcode ✓ \"quoted\"",
                                            "benchmark noise"}));
  fs::remove(captured);
}

// A sink that logs or removes itself must neither recurse nor deadlock.
TEST(Log, SinksMayLogAndRemoveThemselves) {
  LogCapture capture;
  int selfId = 0;
  int selfCalls = 0;
  // The lambda reads selfId by reference because the id exists only after AddLogSink returns. On
  // "one" it counts 1, logs an echo that no sink receives, and removes itself; "two" then reaches
  // just the capture.
  selfId = bd::AddLogSink([&](std::string_view) {
    ++selfCalls;
    bd::Log("echo from a sink");
    bd::RemoveLogSink(selfId);
  });
  bd::Log("one");
  bd::Log("two");
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"one", "two"}));
}

// ---- Event stream ---------------------------------------------------------------------------

using EventStreamTest = TempDirTest;

TEST_F(EventStreamTest, LinesCarryClockAndTypeAndLogLinesBecomeEvents) {
  const std::string file = (dir_ / "events.jsonl").string();
  double t = 0.5;
  long long frame = 30;
  bd::EventStream& events = bd::Events();
  // Both clocks read the locals by reference, so changing t and frame further down changes the
  // stamp on later events without another SetClock call.
  events.SetClock([&] { return t; }, [&] { return frame; });
  ASSERT_TRUE(events.Open(file));
  EXPECT_TRUE(events.IsOpen());

  events.Emit({{"type", "state"}, {"to", "Pass"}});
  // Flushed per line: a reader sees it while the stream is still open.
  EXPECT_EQ(json::parse(ReadFile(file))["to"], "Pass");

  t = 1.25;
  frame = 75;
  bd::Log("hello ✓");
  // Neither byte is valid UTF-8. Each is replaced by U+FFFD, whose encoding is EF BF BD, so two
  // bad bytes become two replacement characters in the expected text.
  bd::Log("bad bytes \xff\xfe here");  // must not throw, and the line must still parse
  events.Emit(json::array({1, 2}));    // refused, and the refusal is itself a log event
  events.Close();
  EXPECT_FALSE(events.IsOpen());
  events.Emit({{"type", "state"}, {"to", "Fail"}});  // closed: nothing
  bd::Log("after close");
  // The clocks refer to locals of this test while the stream lives on, so they must be dropped
  // before those locals go out of scope.
  events.SetClock({}, {});

  std::vector<json> lines;
  std::istringstream in(ReadFile(file));
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  // Four lines: the first state event, two log lines and the logged refusal of the array. What
  // follows Close adds nothing.
  ASSERT_EQ(lines.size(), 4u);
  for (const json& line : lines) {
    // The types are checked separately because json equality treats 30 and 30.0 as the same
    // number, so the whole-object comparisons below would miss a change of type.
    EXPECT_TRUE(line["t"].is_number_float()) << line;
    EXPECT_TRUE(line["frame"].is_number_integer()) << line;
    EXPECT_TRUE(line["type"].is_string()) << line;
  }
  EXPECT_EQ(lines[0], (json{{"type", "state"}, {"to", "Pass"}, {"t", 0.5}, {"frame", 30}}));
  EXPECT_EQ(lines[1], (json{{"type", "log"}, {"text", "hello ✓"}, {"t", 1.25}, {"frame", 75}}));
  EXPECT_EQ(lines[2]["type"], "log");
  EXPECT_EQ(lines[2]["text"], "bad bytes \xEF\xBF\xBD\xEF\xBF\xBD here");
  EXPECT_EQ(lines[3]["type"], "log");
  EXPECT_NE(lines[3]["text"].get<std::string>().find("JSON object"), std::string::npos);
}

TEST_F(EventStreamTest, OpenFailureIsLoggedOnce) {
  const std::string file = (dir_ / "missing" / "events.jsonl").string();
  EXPECT_FALSE(bd::Events().Open(file));
  EXPECT_FALSE(bd::Events().IsOpen());
  // Emitting on a stream that failed to open must stay silent; a second log line here would break
  // the count of one.
  bd::Events().Emit({{"type", "state"}});
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find(file), std::string::npos) << log_.lines[0];
}

// An observer sees every event with its clock fields whether or not a file is open, and
// nothing once removed; the stream counts as open only while someone listens.
TEST_F(EventStreamTest, ObserversSeeEventsWithoutAFile) {
  bd::EventStream& events = bd::Events();
  std::vector<json> seen;
  const int id = events.AddObserver([&](const json& e) { seen.push_back(e); });
  EXPECT_TRUE(events.IsOpen());
  EXPECT_FALSE(events.IsWriting());
  events.Emit({{"type", "state"}, {"to", "Pass"}});
  bd::Log("seen as an event");
  events.RemoveObserver(id);
  EXPECT_FALSE(events.IsOpen());
  events.Emit({{"type", "state"}, {"to", "Over"}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["to"], "Pass");
  // This test sets no clock, yet the field is still present.
  EXPECT_TRUE(seen[0].contains("frame"));
  EXPECT_EQ(seen[1]["type"], "log");
  EXPECT_EQ(seen[1]["text"], "seen as an event");
}

// ---- Preference store -----------------------------------------------------------------------

using PreferenceStoreTest = TempDirTest;

// Every change replaces the file by rename: a new inode each time, a reader holding the old file
// still sees the whole old document, the file always parses to the full state, and no temp file
// stays behind (not even a stale one from a crashed run).
TEST_F(PreferenceStoreTest, EveryChangeReplacesTheFileAtomically) {
  // A torn temp file from an earlier run. Its removal must also be silent, since the log is
  // expected to be empty at the end.
  WriteFile(path_ + ".tmp", "{\"half\": ");
  bd::PreferenceStore store;
  store.Open(path_);
  struct Step {
    std::function<void(bd::PreferenceStore&)> change;
    json expected;
  };
  const std::vector<Step> steps = {
      {[](auto& s) { s.SetInt("level", 3); }, {{"level", 3}}},
      {[](auto& s) { s.SetString("name", "Ünï \"q\"\n"); },
       {{"level", 3}, {"name", "Ünï \"q\"\n"}}},
      {[](auto& s) { s.SetInt("level", 4); }, {{"level", 4}, {"name", "Ünï \"q\"\n"}}},
      {[](auto& s) { s.DeleteKey("name"); }, {{"level", 4}}},
      {[](auto& s) { s.SetInt("coins", -7); }, {{"level", 4}, {"coins", -7}}},
      {[](auto& s) { s.DeleteAll(); }, json::object()},
      {[](auto& s) { s.SetString("level", "13"); }, {{"level", "13"}}},
  };
  std::string before = ReadFile(path_);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    // Opened before the change, so it stays attached to the old inode after the rename. Holding
    // that inode open also keeps its number from being reused, which makes the inode comparison
    // below reliable.
    std::ifstream oldReader(path_, std::ios::binary);
    struct stat oldStat {};
    const bool existed = stat(path_.c_str(), &oldStat) == 0;

    steps[i].change(store);

    struct stat newStat {};
    // The file must exist after every step, DeleteAll included: an emptied store is saved as an
    // empty object, not as a missing file.
    ASSERT_EQ(stat(path_.c_str(), &newStat), 0);
    if (existed) {
      EXPECT_NE(newStat.st_ino, oldStat.st_ino);
      std::stringstream old;
      old << oldReader.rdbuf();
      EXPECT_EQ(old.str(), before);
    }
    before = ReadFile(path_);
    EXPECT_EQ(json::parse(before), steps[i].expected);
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"prefs.json"});
  }
  EXPECT_TRUE(log_.lines.empty());
}

// A write cut off half way (file size limit) leaves the previous file whole and no temp file;
// values stay in memory, one warning covers the run of failures, and the next good write
// saves everything.
TEST_F(PreferenceStoreTest, FailedWriteKeepsTheOldFileAndWarnsOnce) {
  bd::PreferenceStore store;
  store.Open(path_);
  store.SetInt("level", 5);
  const std::string good = ReadFile(path_);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With it ignored, a write past the limit fails with an
  // error the store can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The limit leaves
  // 8 bytes beyond the old file, far too few for the 4096-character name.
  tight.rlim_cur = good.size() + 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const std::string big(4096, 'x');
  store.SetString("name", big);
  // This write fails too, since the whole state, with the long name, is saved again. Two failures
  // in a row should give one warning.
  store.SetInt("level", 6);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(ReadFile(path_), good);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"prefs.json"});
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("warning"), std::string::npos) << log_.lines[0];
  EXPECT_EQ(store.GetInt("level", 0), 6);
  EXPECT_EQ(store.GetString("name"), big);

  store.SetInt("coins", 2);
  EXPECT_EQ(json::parse(ReadFile(path_)), (json{{"level", 6}, {"name", big}, {"coins", 2}}));
}

TEST_F(PreferenceStoreTest, CorruptFileIsKeptAsideAndDefaultsUsed) {
  struct Case {
    const char* name;
    std::string contents;
    json kept;  // the keys that survive
    bool olderCorruptCopy = false;
  };
  // Two outcomes are covered. A readable object loses just its unusable values: level 2.5 or
  // 4294967296 goes while the name or coins stay. A document that is rejected as a whole keeps
  // nothing, so 1e400 costs the name beside it as well.
  const std::vector<Case> cases = {
      {"not JSON", "{\"level\": 3,", json::object()},
      {"empty", "", json::object()},
      {"not an object", "[3, \"x\"]", json::object()},
      {"float value", "{\"level\": 2.5, \"name\": \"Sam\"}", {{"name", "Sam"}}},
      {"bool, null, nested",
       R"({"a": true, "b": null, "c": {"d": 1}, "e": [1], "level": 4})",
       {{"level", 4}}},
      {"int out of range", "{\"level\": 4294967296, \"coins\": -3}", {{"coins", -3}}},
      {"earlier copy exists", "not json", json::object(), true},
      {"number overflow", R"({"oK":6666E666})", json::object()},
      {"non-finite float", R"({"level": 1e400, "name": "Sam"})", json::object()},
      {"huge file", "{\"pad\": \"" + std::string(300 * 1024, 'x') + "\"}", json::object()},
      {"deep nesting", std::string(20000, '[') + std::string(20000, ']'), json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps one case's set-aside copies from changing the names chosen in the
    // next.
    const fs::path dir = dir_ / c.name;
    fs::create_directory(dir);
    const std::string path = (dir / "prefs.json").string();
    WriteFile(path, c.contents);
    std::string aside = path + ".corrupt";
    if (c.olderCorruptCopy) {
      WriteFile(aside, "older");
      // The older copy must not be overwritten, so the new one takes the next free name.
      aside = path + ".corrupt.2";
    }
    log_.lines.clear();

    bd::PreferenceStore store;
    store.Open(path);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_NE(log_.lines[0].find(path), std::string::npos) << log_.lines[0];
    EXPECT_NE(log_.lines[0].find("corrupt"), std::string::npos) << log_.lines[0];
    EXPECT_EQ(ReadFile(aside), c.contents);
    EXPECT_EQ(store.GetInt("level", -1), c.kept.value("level", -1));
    EXPECT_EQ(store.GetString("name", "?"), c.kept.value("name", "?"));

    // The first save after recovery writes the surviving keys plus this one, and must neither
    // touch the set-aside copy nor log again.
    store.SetInt("touched", 1);
    json expected = c.kept;
    expected["touched"] = 1;
    EXPECT_EQ(json::parse(ReadFile(path)), expected);
    EXPECT_EQ(ReadFile(aside), c.contents);
    if (c.olderCorruptCopy) {
      EXPECT_EQ(ReadFile(path + ".corrupt"), "older");
    }
    EXPECT_EQ(log_.lines.size(), 1u);
  }
}

TEST_F(PreferenceStoreTest, UnwritableLocationWarnsOnceAndKeepsValuesInMemory) {
  struct Case {
    const char* name;
    std::string path;
  };
  WriteFile(dir_ / "plain_file", "x");
  fs::create_directory(dir_ / "a_folder");
  const std::vector<Case> cases = {
      {"parent is a file", (dir_ / "plain_file" / "prefs.json").string()},
      {"parent folder missing", (dir_ / "missing" / "prefs.json").string()},
      {"path is a folder", (dir_ / "a_folder").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.lines.clear();
    bd::PreferenceStore store;
    store.Open(c.path);
    store.SetInt("level", 1);
    store.SetString("name", "Sam");
    store.SetInt("level", 2);
    // Open and three failing saves share one warning per store.
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_NE(log_.lines[0].find("warning"), std::string::npos) << log_.lines[0];
    EXPECT_EQ(store.GetInt("level", 0), 2);
    EXPECT_EQ(store.GetString("name"), "Sam");
    // The listing also shows that the missing parent folder was not created and that no temp file
    // was left beside the targets.
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"a_folder", "plain_file"}));
    EXPECT_EQ(ReadFile(dir_ / "plain_file"), "x");
  }
}

TEST_F(PreferenceStoreTest, ReopeningReadsBackWhatWasWritten) {
  {
    bd::PreferenceStore store;
    store.Open(path_);
    store.SetInt("level", 13);
    store.SetInt("min", INT_MIN);
    store.SetInt("max", INT_MAX);
    store.SetString("name", "Ünï ✓ \"q\"\n\ttab");
    store.SetString("empty", "");
    store.SetInt("gone", 1);
    store.DeleteKey("gone");
  }
  bd::PreferenceStore store;
  store.Open(path_);
  EXPECT_EQ(store.GetInt("level", 0), 13);
  EXPECT_EQ(store.GetInt("min", 0), INT_MIN);
  EXPECT_EQ(store.GetInt("max", 0), INT_MAX);
  EXPECT_EQ(store.GetString("name"), "Ünï ✓ \"q\"\n\ttab");
  // HasKey tells a stored empty string from a missing key, and GetString must return the stored
  // value here instead of the default.
  EXPECT_TRUE(store.HasKey("empty"));
  EXPECT_EQ(store.GetString("empty", "?"), "");
  EXPECT_FALSE(store.HasKey("gone"));
  EXPECT_TRUE(log_.lines.empty());

  // Switching to memory forgets the values and leaves the file alone.
  const std::string onDisk = ReadFile(path_);
  // From here on, SetInt and DeleteAll must act on memory alone, so the file is compared with the
  // snapshot taken just before.
  store.OpenInMemory();
  EXPECT_FALSE(store.HasKey("level"));
  store.SetInt("level", 1);
  store.DeleteAll();
  EXPECT_EQ(ReadFile(path_), onDisk);
}

TEST_F(PreferenceStoreTest, ReadsOfTheWrongTypeGiveTheDefault) {
  // A whole number written as a string or as 9.0 still reads as that int; anything else that is
  // not an int gives the default.
  WriteFile(path_, R"({"count": "5", "label": 7, "word": "five", "big": "99999999999",
                       "float": 9.0})");
  bd::PreferenceStore store;
  store.Open(path_);
  // Values of an unexpected but readable type do not count as corruption, so loading this file
  // logs nothing.
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_TRUE(store.HasKey("count"));
  EXPECT_EQ(store.GetInt("count", -1), 5);
  EXPECT_EQ(store.GetInt("word", -1), -1);
  // 99999999999 is above INT_MAX (2147483647), so it gives the default instead of wrapping.
  // Conversion runs one way: text may read as an int, but the int label does not read as text.
  EXPECT_EQ(store.GetInt("big", -1), -1);
  EXPECT_EQ(store.GetInt("float", -1), 9);
  EXPECT_EQ(store.GetString("count", "?"), "5");
  EXPECT_EQ(store.GetString("label", "?"), "?");
  EXPECT_EQ(store.GetInt("label", -1), 7);
  EXPECT_EQ(store.GetInt("missing", 9), 9);

  store.SetInt("count", 5);  // a new type replaces the old one
  EXPECT_EQ(store.GetString("count", "?"), "?");
  // Reading "count" as an int did not rewrite it; the SetInt did. The comparison accepts 9 or 9.0
  // for "float", since json compares numbers by value.
  EXPECT_EQ(
      json::parse(ReadFile(path_)),
      (json{{"big", "99999999999"}, {"count", 5}, {"float", 9}, {"label", 7}, {"word", "five"}}));
}

// The complete file is the one that counts: the torn temp file is discarded without being read
// into the store and without a warning.
TEST_F(PreferenceStoreTest, ALeftoverTempFileFromAKilledWriteIsClearedAtOpen) {
  WriteFile(path_, R"({"CUR_LEVEL": 4})");
  WriteFile(path_ + ".tmp", R"({"CUR_LE)");
  bd::PreferenceStore store;
  store.Open(path_);
  EXPECT_EQ(store.GetInt("CUR_LEVEL"), 4);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(PreferenceStoreTest, DefaultPathFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv may invalidate the pointer getenv returned. The variable is
  // restored before the checks, and an unset one is unset again, not left empty.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  const std::string path = bd::PreferenceStore::DefaultPath();
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(path, (dir_ / "beachday" / "prefs.json").string());
  // Asking for the default path also creates its folder, so a later save has somewhere to write.
  EXPECT_TRUE(fs::is_directory(dir_ / "beachday"));
}

// ---- Device facts ---------------------------------------------------------------------------

TEST(Device, OperatingSystemKeepsMajorMinor) {
  struct Case {
    const char* sysname;
    const char* release;
    const char* machine;
    const char* expected;
  };
  // The release is cut after its second number: "6.1.0-18-amd64" gives 6.1. A lone "6." loses its
  // dot, text without numbers passes through, and an empty machine name leaves no trailing space.
  const Case cases[] = {
      {"Linux", "6.1.0-18-amd64", "x86_64", "Linux 6.1 x86_64"},
      {"Linux", "4.19.112+", "aarch64", "Linux 4.19 aarch64"},
      {"Linux", "6", "x86_64", "Linux 6 x86_64"},
      {"Linux", "6.", "x86_64", "Linux 6 x86_64"},
      {"Linux", "custom", "", "Linux custom"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bd::platform_detail::DescribeOperatingSystem(c.sysname, c.release, c.machine),
              c.expected)
        << c.release;
  }
}

TEST(Device, DetectFillsModelAndSystemButNotScreen) {
  // The device record is shared by the whole process, so a copy is taken here and put back at the
  // end.
  const bd::DeviceInfo saved = bd::Device();
  bd::Device().screenWidth = 1080;
  bd::DetectDevice();
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(bd::Device().model, "Desktop");
  // rfind with position 0 matches at the start only, making this a prefix test; the added space
  // requires the system name to be a whole word.
  EXPECT_EQ(bd::Device().operatingSystem.rfind(std::string(names.sysname) + " ", 0), 0u);
  EXPECT_EQ(bd::Device().screenWidth, 1080);
  EXPECT_EQ(bd::Device().language, "en");
  bd::Device() = saved;
}

}  // namespace
