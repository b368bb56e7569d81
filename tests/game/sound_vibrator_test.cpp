/*
 * Runs the vibration and sound managers inside a real engine and checks what they send out, what
 * they store and how their toggle buttons behave. The vibration service is replaced by a fake that
 * turns its calls into strings, while log lines are captured by a sink and haptic events are read
 * back from a file. The managers keep their state in statics, so the main fixture's Restart()
 * resets those and builds a new engine over the same preference file, which stands for a new
 * launch. The sound tests extend that fixture with an object tree built from JSON, which they load
 * themselves so that a stored setting can be put in place first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_internal.h"
#include "engine/assets/assets.h"
#include "engine/platform/platform.h"
#include "game/audio/sound_vibrator.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The comma goes in front of an element once the text is non-empty, so {0,20} gives "0,20" and an
// empty vector gives "".
std::string Join(const std::vector<long long>& v) {
  std::string s;
  for (long long x : v) {
    if (!s.empty()) s += ',';
    s += std::to_string(x);
  }
  return s;
}

// Records what reaches the vibration service, in call order, as "vibrate(20)",
// "vibrate(oneShot(20,40))", "vibrate([0,20,20,80],-1)", "vibrate(waveform([..],[..],-1))".
class FakeService : public VibrationService {
 public:
  // Carries the arguments of a create call as text until the effect is handed to vibrate(), so a
  // recorded call shows how its effect was made.
  struct FakeEffect : Effect {
    explicit FakeEffect(std::string d) : description(std::move(d)) {}
    std::string description;
  };
  bool hasVibrator = true, hasEffectClass = true, failVibrate = false;
  std::string os = "Android OS 10 / API-29 (QKQ1.190910.002)";
  // Both pointers refer to fixture members, so successive fakes write to the same list and
  // counter, and the records outlive the fake that made them.
  std::vector<std::string>* calls;
  int* osReads;

  FakeService(std::vector<std::string>* calls, int* osReads) : calls(calls), osReads(osReads) {}

  bool HasVibrator() override { return hasVibrator; }
  bool HasEffectClass() override { return hasEffectClass; }
  void vibrate(long long ms) override { Record("vibrate(" + std::to_string(ms) + ")"); }
  void vibrate(const std::vector<long long>& p, int repeat) override {
    Record("vibrate([" + Join(p) + "]," + std::to_string(repeat) + ")");
  }
  void vibrate(const Effect& e) override {
    // The cast is unchecked: an effect passed in must have been made by createOneShot() or
    // createWaveform() of this class.
    Record("vibrate(" + static_cast<const FakeEffect&>(e).description + ")");
  }
  // Creating an effect records nothing. An effect that is made but not played therefore leaves the
  // call list empty.
  std::shared_ptr<Effect> createOneShot(long long ms, int amplitude) override {
    return std::make_shared<FakeEffect>("oneShot(" + std::to_string(ms) + "," +
                                        std::to_string(amplitude) + ")");
  }
  std::shared_ptr<Effect> createWaveform(const std::vector<long long>& t, const std::vector<int>& a,
                                         int repeat) override {
    return std::make_shared<FakeEffect>("waveform([" + Join(t) + "],[" +
                                        Join(std::vector<long long>(a.begin(), a.end())) + "]," +
                                        std::to_string(repeat) + ")");
  }
  std::string OperatingSystem() override {
    // Counts the reads so that a test can tell a cached API level from a fresh query.
    ++*osReads;
    return os;
  }

 private:
  void Record(const std::string& call) {
    // Throws before the push, so a failed call leaves no trace in the list.
    if (failVibrate) throw std::runtime_error("vibrator unplugged");
    calls->push_back(call);
  }
};

// A behaviour asking for continuous feedback every frame, as the levels do.
class Buzzer : public bd::Component {
 public:
  int level = 1;
  float interval = 0.05f;
  // Requests made in one Update(). A value above 1 shows whether the throttle also holds within a
  // single frame.
  int calls = 1;
  void Update() override {
    for (int i = 0; i < calls; ++i) VibratorManager::UpdateTrigger(level, interval);
  }
};

// Gives each test its own preference and event files and a fake vibration service. The managers,
// stores and log sinks it touches are global to the process, so SetUp() and TearDown() must stay
// matched.
class SoundVibratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment; otherwise SDL's dummy
    // driver lets audio run without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The process id and the test name keep parallel runs apart, and the removal below clears what
    // an earlier process with the same id may have left behind.
    dir = fs::temp_directory_path() /
          ("bd_sound_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    bd::PreferenceStore::Global().Open((dir / "prefs.json").string());
    bd::Events().Open((dir / "events.jsonl").string());
    // The view is copied into an owning string. The sink captures this, so it has to be removed
    // before the fixture goes away.
    logId = bd::AddLogSink([this](std::string_view s) { log.emplace_back(s); });
    bd::SetLogToStderr(false);
    Restart();
    auto s = std::make_unique<FakeService>(&calls, &osReads);
    // Ownership moves to AndroidTaptic on the next line, and the raw pointer stays behind for
    // changing the fake's settings. Do not use it once a test has installed another service.
    service = s.get();
    AndroidTaptic::UseService(std::move(s));
  }
  void TearDown() override {
    // The engine must go first, while the sink and the stores are still in place. It is declared
    // before calls and log, so without this reset it would be destroyed after them. The directory
    // goes last, once the event file is closed and the preference store has moved to memory.
    engine.reset();
    AndroidTaptic::UseService(nullptr);
    bd::Events().Close();
    bd::RemoveLogSink(logId);
    bd::SetLogToStderr(true);
    bd::PreferenceStore::Global().OpenInMemory();
    fs::remove_all(dir);
  }

  // A new run of the game: static state as at process start, the store read from its file.
  void Restart() {
    // The old engine is destroyed before the statics are reset, so nothing its components do to
    // them on the way out can carry over into the new run.
    engine.reset();
    AudioManager::OnSwitch.clear();
    AudioManager::_soundon = false;
    VibratorManager::_onSwitch.clear();
    // Both switches are off after this reset. A test that wants pulses must add the manager
    // component, which loads the stored or default value, or call VibratorEnable(true). The lists
    // calls and log are not cleared here.
    VibratorManager::_vibratorEnable = false;
    VibratorManager::_lastTriggerTime = 0;
    bd::PreferenceStore::Global().Open((dir / "prefs.json").string());
    engine = std::make_unique<bd::Engine>();
    game::InstallSoundVibrator(*engine);
  }

  VibratorManager* AddVibrator() {
    return engine->scene().CreateObject("Vibrator")->AddComponent<VibratorManager>();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Frame(1 / 60.f, false);
  }

  // Reads the file and not the store object, so it proves that the value was written out. A
  // missing key gives -1, which differs from both stored states, 0 and 1.
  int StoredInt(const std::string& key) {
    std::ifstream in(dir / "prefs.json");
    json j = json::parse(in);
    return j.value(key, -1);
  }

  // Returns the levels of the haptic events in file order, skipping other event types. The file
  // keeps growing during a test, so a caller interested in one step has to compare with an earlier
  // count.
  std::vector<int> HapticEvents() {
    std::ifstream in(dir / "events.jsonl");
    std::vector<int> levels;
    std::string line;
    while (std::getline(in, line)) {
      json j = json::parse(line);
      if (j["type"] == "haptic") levels.push_back(j["level"].get<int>());
    }
    return levels;
  }

  // Matches whole lines, not parts of them: counting "[VibratorManager]:Trigger1" would not count
  // a line that ends in "Trigger12".
  int LogCount(const std::string& text) const {
    return int(std::count(log.begin(), log.end(), text));
  }

  fs::path dir;
  std::unique_ptr<bd::Engine> engine;
  std::vector<std::string> calls;
  int osReads = 0;
  FakeService* service = nullptr;
  std::vector<std::string> log;
  int logId = 0;
};

// ---- Haptics ----------------------------------------------------------------------------------

TEST_F(SoundVibratorTest, HapticLevelsGiveTheirServiceCalls) {
  // In the patterns, pauses and pulses alternate, starting with a pause, and the final -1 means no
  // repeat. Level 4 waits 0 ms, pulses 20 ms at amplitude 40, rests 20 ms and pulses 80 ms at 255,
  // which is the level 1 pulse followed by that of level 3. Level 6 chains the pulses of levels 2,
  // 2, 3 and 1 in the same way.
  struct Case {
    int level;
    // The expected call on each kind of device. An empty text means that no call and no event may
    // appear; without the effect class this holds for the patterns 4 to 6, while single pulses
    // fall back to a plain duration.
    std::string sdk29, sdk25, noEffectClass;
  } cases[] = {
      {0, "vibrate(oneShot(20,40))", "vibrate(20)", "vibrate(20)"},
      {1, "vibrate(oneShot(20,40))", "vibrate(20)", "vibrate(20)"},
      {2, "vibrate(oneShot(40,120))", "vibrate(40)", "vibrate(40)"},
      {3, "vibrate(oneShot(80,255))", "vibrate(80)", "vibrate(80)"},
      {4, "vibrate(waveform([0,20,20,80],[0,40,0,255],-1))", "vibrate([0,20,20,80],-1)", ""},
      {5, "vibrate(waveform([0,80,20,40],[0,255,0,120],-1))", "vibrate([0,80,20,40],-1)", ""},
      {6, "vibrate(waveform([0,40,20,40,20,80,20,20],[0,120,0,120,0,255,0,40],-1))",
       "vibrate([0,40,20,40,20,80,20,20],-1)", ""},
      {7, "", "", ""},
      {-1, "", "", ""},
  };
  struct Device {
    const char* name;
    std::string os;
    bool effectClass;
    // A pointer to member selects the column of Case that belongs to this device, so one loop body
    // serves the three devices.
    std::string Case::*expected;
  } devices[] = {
      {"API 29", "Android OS 10 / API-29 (QKQ1)", true, &Case::sdk29},
      {"API 25 (pattern without amplitudes)", "Android OS 7.1 / API-25", true, &Case::sdk25},
      {"API 29 without the effect class", "API-29", false, &Case::noEffectClass}};
  VibratorManager::VibratorEnable(true);
  for (const Device& d : devices) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ", level " + std::to_string(c.level));
      // Every case gets a new fake instead of a changed os text. The API level is cached after its
      // first read, and the API 25 rows can hold after the API 29 rows only because installing a
      // service drops that cache.
      auto s = std::make_unique<FakeService>(&calls, &osReads);
      s->os = d.os;
      s->hasEffectClass = d.effectClass;
      AndroidTaptic::UseService(std::move(s));
      calls.clear();
      log.clear();
      // The event file is not emptied between cases, so the old count is taken here and that many
      // entries are cut from the front before comparing.
      const size_t eventsBefore = HapticEvents().size();
      VibratorManager::Trigger(c.level);
      const std::string& want = c.*d.expected;
      EXPECT_EQ(calls, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want});
      // The log line is written whether or not anything vibrated; an event only for a pulse.
      EXPECT_EQ(log,
                std::vector<std::string>{"[VibratorManager]:Trigger" + std::to_string(c.level)});
      std::vector<int> events = HapticEvents();
      events.erase(events.begin(), events.begin() + long(eventsBefore));
      EXPECT_EQ(events, want.empty() ? std::vector<int>{} : std::vector<int>{c.level});
    }
  }
}

TEST_F(SoundVibratorTest, SwitchedOffOrWithoutVibratorNothingVibrates) {
  VibratorManager::VibratorEnable(false);
  VibratorManager::Trigger(3);
  EXPECT_TRUE(calls.empty());
  // Disabling and then triggering leaves exactly this one line, with no "Trigger3" line beside it.
  EXPECT_EQ(log, std::vector<std::string>{"[VibratorManager]:VibratorEnable==False"});

  VibratorManager::VibratorEnable(true);
  auto s = std::make_unique<FakeService>(&calls, &osReads);
  s->hasVibrator = false;
  AndroidTaptic::UseService(std::move(s));
  // Runs through the seven levels that do pulse on a working device, so the silence comes from the
  // missing vibrator and not from an unknown level. The trigger line is still logged, as the count
  // for level 4 shows.
  for (int level = 0; level <= 6; ++level) VibratorManager::Trigger(level);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(HapticEvents().empty());
  EXPECT_EQ(LogCount("[VibratorManager]:Trigger4"), 1);
}

TEST_F(SoundVibratorTest, AFailingServiceIsLoggedAndSwallowed) {
  VibratorManager::VibratorEnable(true);
  service->failVibrate = true;
  EXPECT_NO_THROW(VibratorManager::Trigger(2));
  // The text of the exception becomes the log line. The usual "Trigger2" line and the event are
  // both absent, which shows that they are written after the service call has returned.
  EXPECT_EQ(LogCount("vibrator unplugged"), 1);
  EXPECT_EQ(LogCount("[VibratorManager]:Trigger2"), 0);
  EXPECT_TRUE(HapticEvents().empty());
  service->failVibrate = false;
  VibratorManager::Trigger(1);  // the next pulse is its ordinary self
  EXPECT_EQ(calls, std::vector<std::string>{"vibrate(oneShot(20,40))"});
  EXPECT_EQ(HapticEvents(), std::vector<int>{1});
}

TEST_F(SoundVibratorTest, ThrottledPulsesFollowTheSharedGameClock) {
  VibratorManager::VibratorEnable(true);
  // Returns the frame number of each pulse. Two pulses in the same frame add the same number
  // twice, which gives a gap of 0 and fails the check on the distance below.
  auto pulseFrames = [&](int frames) {
    std::vector<int> at;
    for (int f = 0; f < frames; ++f) {
      const size_t before = calls.size();
      engine->Frame(1 / 60.f, false);
      for (size_t i = before; i < calls.size(); ++i) at.push_back(f);
    }
    return at;
  };
  struct Case {
    const char* name;
    int buzzers, callsEach;
  } cases[] = {{"one caller", 1, 1},
               {"two calls in one frame", 1, 2},
               {"two behaviours share the time stamp", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the shared time stamp back to 0 together with a new engine, so no case depends on the
    // one before. It also switches vibration off, hence the renewed VibratorEnable(true).
    Restart();
    VibratorManager::VibratorEnable(true);
    for (int i = 0; i < c.buzzers; ++i)
      engine->scene().CreateObject("Buzzer")->AddComponent<Buzzer>()->calls = c.callsEach;
    calls.clear();
    std::vector<int> at = pulseFrames(120);
    // Without two pulses the loop below would have nothing to compare and would pass unnoticed.
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i) {
      // The interval of 0.05 s is exactly three frames of 1/60 s, so float rounding decides
      // whether a pulse falls on the third or the fourth frame.
      EXPECT_GE(at[i] - at[i - 1], 3) << "pulse " << i;
      EXPECT_LE(at[i] - at[i - 1], 4) << "pulse " << i;
    }
    // 120 frames hold 40 pulses at a gap of 3 and 30 at a gap of 4. The expected 34.3 with a
    // tolerance of 6 admits both, whatever the number of callers.
    EXPECT_NEAR(double(at.size()), 120 / 3.5, 6);
  }
  // A plain Trigger neither uses nor moves the stamp: the throttled pulse still comes.
  Restart();
  VibratorManager::VibratorEnable(true);
  // Ten frames take the clock to about 0.17 s while the stamp is still 0, so the 0.05 s interval
  // has passed and the throttled call is due.
  Frames(10);
  calls.clear();
  VibratorManager::Trigger(2);
  VibratorManager::UpdateTrigger(1, 0.05f);
  EXPECT_EQ(calls.size(), 2u);
  // The clock is scaled time: while the game is paused no throttled pulse is due.
  engine->clock().SetTimeScale(0);
  calls.clear();
  engine->scene().CreateObject("Buzzer")->AddComponent<Buzzer>();
  // The UpdateTrigger() above has just used its turn, and with a time scale of 0 no time passes
  // after it. The interval never runs out, although the Buzzer asks in each of the 30 frames.
  Frames(30);
  EXPECT_TRUE(calls.empty());
}

TEST_F(SoundVibratorTest, ApiLevelComesFromTheOperatingSystemText) {
  // The number is taken from the text after the dash, so "Android OS 10 / API-29" gives 29 and not
  // 10. Spaces around the number are accepted, but digits that run into a letter spoil it:
  // "API-2x" gives 0, not 2. Text without a usable number gives 0 as well.
  struct Case {
    const char* os;
    int level;
  } cases[] = {{"API-29", 29},
               {" API- 30 ", 30},
               {"Android OS 10 / API-29 (QKQ1.190910.002)", 29},
               {"Android OS 13 / API-33", 33},
               {"API-100", 100},
               {"no dash at all", 0},
               {"API-", 0},
               {"API-2x", 0},
               {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os);
    EXPECT_EQ(AndroidTaptic::ParseSdkVersion(c.os), c.level);
  }
  // Read from the service once per run, then cached.
  service->os = "Android OS 7.1 / API-25";
  osReads = 0;
  EXPECT_EQ(AndroidTaptic::AndroidSDKVersion(), 25);
  service->os = "Android OS 10 / API-29";
  EXPECT_EQ(AndroidTaptic::AndroidSDKVersion(), 25);
  EXPECT_EQ(osReads, 1);
}

TEST_F(SoundVibratorTest, IPadsAndIPodsAreRecognised) {
  // The device description is shared by the whole process, so the model is put back at the end for
  // the tests that follow.
  const std::string saved = bd::Device().model;
  struct Case {
    const char* model;
    // The match is case-sensitive: "iPad8,1" counts as a pad and "ipad" does not.
    bool pad;
  } cases[] = {{"iPad8,1", true},  {"iPod touch", true}, {"iPhone12,1", false},
               {"Pixel 6", false}, {"Desktop", false},   {"ipad", false}};
  for (const Case& c : cases) {
    bd::Device().model = c.model;
    EXPECT_EQ(VibratorManager::IsiPadOriPod(), c.pad) << c.model;
  }
  bd::Device().model = saved;
}

// ---- The two switches -------------------------------------------------------------------------

struct SwitchKind {
  const char* key;
  void (*add)(bd::Object*);
  bool (*get)();
  void (*flip)();
  void (*bind)(std::function<void(bool)>);
};
// The lambdas capture nothing, which lets them convert to plain function pointers. They also
// settle which VibratorEnable is meant, since it is called both with and without an argument.
const SwitchKind kSwitches[] = {
    {"VibratorEnable", [](bd::Object* o) { o->AddComponent<VibratorManager>(); },
     [] { return VibratorManager::VibratorEnable(); }, [] { VibratorManager::Switch(); },
     [](std::function<void(bool)> cb) { VibratorManager::BindEvent(std::move(cb)); }},
    {"SoundOn", [](bd::Object* o) { o->AddComponent<AudioManager>(); },
     [] { return AudioManager::SoundOn(); }, [] { AudioManager::Switch(); },
     [](std::function<void(bool)> cb) { AudioManager::BindEvent(std::move(cb)); }},
};

TEST_F(SoundVibratorTest, SwitchesPersistAndALaunchKeepsThem) {
  for (const SwitchKind& k : kSwitches) {
    SCOPED_TRACE(k.key);
    // Removes stored values before the restart, so the state seen next is the default. Restart()
    // leaves the static at false, so the true read below must come from adding the component.
    bd::PreferenceStore::Global().DeleteAll();
    Restart();
    k.add(engine->scene().CreateObject("Manager"));
    EXPECT_TRUE(k.get());  // on by default
    k.flip();
    EXPECT_FALSE(k.get());
    EXPECT_EQ(StoredInt(k.key), 0);
    // The second launch would catch a first one that reads the stored 0 correctly but then writes
    // the default back over it.
    for (int launch = 0; launch < 2; ++launch) {  // off stays off, launch after launch
      Restart();
      k.add(engine->scene().CreateObject("Manager"));
      EXPECT_FALSE(k.get()) << "launch " << launch;
      EXPECT_EQ(StoredInt(k.key), 0);
    }
    k.flip();
    Restart();
    k.add(engine->scene().CreateObject("Manager"));
    EXPECT_TRUE(k.get());
    EXPECT_EQ(StoredInt(k.key), 1);
  }
}

TEST_F(SoundVibratorTest, BindEventCallsEveryCallbackAgain) {
  for (const SwitchKind& k : kSwitches) {
    SCOPED_TRACE(k.key);
    Restart();
    k.add(engine->scene().CreateObject("Manager"));
    std::vector<std::string> heard;
    // These callbacks refer to the heard list of this loop pass and stay in the manager's static
    // list until the next Restart() clears it, so the switch must not be flipped between the end
    // of a pass and that restart.
    k.bind([&](bool on) { heard.push_back(std::string("A") + (on ? "1" : "0")); });
    k.bind([&](bool on) { heard.push_back(std::string("B") + (on ? "1" : "0")); });
    // Each bind calls everything bound so far with the current state: binding A calls A, then
    // binding B calls A and B. A flip calls each of them once, with the new state.
    EXPECT_EQ(heard, (std::vector<std::string>{"A1", "A1", "B1"}));
    heard.clear();
    k.flip();
    EXPECT_EQ(heard, (std::vector<std::string>{"A0", "B0"}));
  }
}

// ---- Sound --------------------------------------------------------------------------------------

constexpr const char* kSoundTemplate = R"({
  "name": "Sound",
  "components": [{"type": "AudioManager", "sfxManager": "SFX", "bgmManager": "BGM"}],
  "children": [
    {"name": "BGM", "components": [{"type": "AudioSource", "volume": 0.6},
                                   {"type": "BGMManager", "bgm_clip_list": ["beach_loop"]}]},
    {"name": "SFX", "components": [{"type": "AudioSource", "volume": 0.9},
                                   {"type": "SFXManager", "clip_list": ["click"]}]}
  ]
})";

// Adds the sound object tree and shortcuts to its two audio sources. Loading is left to the tests,
// because a preference such as "SoundOn" has to be stored before the managers are created.
class SoundTest : public SoundVibratorTest {
 protected:
  void Load() {
    std::string error;
    auto tree = bd::Resources::Get().Build(json::parse(kSoundTemplate), "sound.json", error);
    // A failed ASSERT leaves this function but not the calling test, which would then go on with
    // null pointers.
    ASSERT_TRUE(tree) << error;
    root = engine->scene().Instantiate(*tree);
    music = root->Find("BGM")->GetComponent<bd::AudioSource>();
    sfx = root->Find("SFX")->GetComponent<bd::AudioSource>();
  }
  // The scene owns these three objects. They must not be used after root has been destroyed or the
  // engine restarted.
  bd::Object* root = nullptr;
  bd::AudioSource* music = nullptr;
  bd::AudioSource* sfx = nullptr;
};

TEST_F(SoundTest, MusicStartsLoopingAndSoundOffOnlyMutes) {
  Load();
  EXPECT_EQ(LogCount("AudioManager:PlayBgmbeach_loop"), 1);
  EXPECT_TRUE(music->isPlaying());
  EXPECT_TRUE(music->loop);
  auto* system = engine->Get<bd::AudioSystem>();
  // A new start gives the source another voice number, so an unchanged number across the steps
  // shows that the music kept running through the mute.
  const int voice = bd::AudioSourceProbe::Voice(*music);
  // Each player comes back at its own volume (the quieter music's 0.6), never at full.
  EXPECT_FLOAT_EQ(music->volume, 0.6f);
  // Going off and on twice checks that the remembered volume survives a mute. Had the muted 0 been
  // taken as the player's own volume, the music would come back at 0 instead of 0.6.
  struct Step {
    bool soundOn;
    float music, sfx;
  } steps[] = {{false, 0, 0}, {true, 0.6f, 0.9f}, {false, 0, 0}, {true, 0.6f, 0.9f}};
  for (const Step& s : steps) {
    AudioManager::Switch();
    ASSERT_EQ(AudioManager::SoundOn(), s.soundOn);
    EXPECT_FLOAT_EQ(music->volume, s.music);
    EXPECT_FLOAT_EQ(sfx->volume, s.sfx);
    // The volume field on the source changes within the switch call; the voice in the audio system
    // is checked after a frame has passed.
    Frames(1);
    EXPECT_EQ(bd::AudioSourceProbe::Voice(*music), voice);  // never restarted or stopped
    EXPECT_TRUE(music->isPlaying());
    EXPECT_NEAR(system->Volume(voice), s.music, 0.01f);
    EXPECT_EQ(StoredInt("SoundOn"), s.soundOn ? 1 : 0);
  }
}

TEST_F(SoundTest, StoredSoundOffMutesThePlayersFromTheStart) {
  // The front is created before its players; the stored switch must still reach them.
  bd::PreferenceStore::Global().SetInt("SoundOn", 0);
  Load();
  EXPECT_FALSE(AudioManager::SoundOn());
  EXPECT_EQ(music->volume, 0);
  EXPECT_EQ(sfx->volume, 0);
  // Sound off acts on the volume alone, so the music is started even when muted, and switching on
  // later needs only the volume.
  EXPECT_TRUE(music->isPlaying());
  // Muted before the players were set up, they still know their own volume.
  AudioManager::Switch();
  EXPECT_FLOAT_EQ(music->volume, 0.6f);
  EXPECT_FLOAT_EQ(sfx->volume, 0.9f);
}

TEST_F(SoundTest, EffectsOverlapAndBadIndexesDoNothing) {
  Load();
  // Drops the line that the music wrote when it started during Load().
  log.clear();
  AudioManager::PlaySFX(0);
  AudioManager::PlaySFX(0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"AudioManager:PlaySFXclick", "AudioManager:PlaySFXclick"}));
  auto* system = engine->Get<bd::AudioSystem>();
  auto shots = bd::AudioSourceProbe::OneShots(*sfx);
  // Playing the same clip twice in a row gives two voices side by side; the second does not cut
  // off the first.
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(system->IsPlaying(shots[0]) && system->IsPlaying(shots[1]));
  EXPECT_FALSE(sfx->loop);

  log.clear();
  const int voice = bd::AudioSourceProbe::Voice(*music);
  // Both clip lists hold one entry, so 0 is the only valid index. The values cover one past the
  // end, far past it and below zero, and each is tried through AudioManager as well as directly on
  // the players.
  for (int index : {1, 7, -1}) {
    AudioManager::PlaySFX(index);
    AudioManager::PlayBgm(index);
    SFXManager::Play(index);
    BGMManager::PlayBgmClip(index);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(bd::AudioSourceProbe::OneShots(*sfx).size(), 2u);
  EXPECT_EQ(bd::AudioSourceProbe::Voice(*music), voice);

  AudioManager::PlayBgm(0);  // in range: starts over, and says so
  EXPECT_EQ(log, std::vector<std::string>{"AudioManager:PlayBgmbeach_loop"});
  // Asking for the clip that is already playing is not ignored: it starts again on a new voice.
  EXPECT_NE(bd::AudioSourceProbe::Voice(*music), voice);
}

TEST_F(SoundTest, TheFirstPlayerOfAKindIsTheOneUsed) {
  Load();
  BGMManager* first = root->Find("BGM")->GetComponent<BGMManager>();
  // The copy is a separate object outside root, so it stays alive when root is destroyed below.
  bd::Object* second = engine->scene().Instantiate(*root->Find("BGM"));
  EXPECT_NE(second->GetComponent<BGMManager>(), first);
  EXPECT_EQ(BGMManager::Instance.get(), first);
  // Once the first is gone, the next one created takes over.
  engine->scene().DestroyImmediate(root);
  // The second player still exists at this point but is not promoted. The place is claimed when a
  // player is created, so it stays empty until the third one appears.
  EXPECT_FALSE(BGMManager::Instance);
  bd::Object* third = engine->scene().Instantiate(*second);
  EXPECT_EQ(BGMManager::Instance.get(), third->GetComponent<BGMManager>());
}

// ---- Toggle buttons -----------------------------------------------------------------------------

// A button object with an image and a switch component wired to them, as a template would.
template <class T>
T* MakeToggle(bd::Engine& engine, const char* on, const char* off, bd::SpriteRef T::*onField,
              bd::SpriteRef T::*offField) {
  bd::Object* o = engine.scene().CreateObject("ToggleBtn");
  // The object is inactive while its fields are filled in, so the toggle first starts up at
  // SetActive(true), with its button, image and sprites already in place.
  o->SetActive(false);
  auto* button = o->AddComponent<bd::Button>();
  auto* image = o->AddComponent<bd::UIImage>();
  auto* toggle = o->AddComponent<T>();
  toggle->btn = button;
  toggle->btnImg = image;
  // The two toggle classes name their sprite fields differently, so the caller passes them as
  // pointers to members. The names btn and btnImg must exist in both.
  toggle->*onField = on;
  toggle->*offField = off;
  o->SetActive(true);
  return toggle;
}

TEST_F(SoundTest, SoundButtonFlipsTheSoundAndClicksOnlyWhenOn) {
  Load();
  auto* toggle = MakeToggle<SoundBtnUI>(*engine, "icon/sound_on", "icon/sound_off",
                                        &SoundBtnUI::soundOnSprite, &SoundBtnUI::soundOffSprite);
  Frames(1);
  EXPECT_EQ(toggle->btnImg->sprite.name, "icon/sound_on");
  auto* system = engine->Get<bd::AudioSystem>();
  struct Step {
    bool soundOn;
    const char* sprite;
    float clickVolume;
  } steps[] = {{false, "icon/sound_off", 0},
               {true, "icon/sound_on", 0.9f}};  // the effects' own 0.9
  for (const Step& st : steps) {
    log.clear();
    toggle->btn->onClick.Invoke();
    EXPECT_EQ(AudioManager::SoundOn(), st.soundOn);
    EXPECT_EQ(toggle->btnImg->sprite.name, st.sprite);
    // The click effect is started in both steps. When sound has just gone off it plays at volume
    // 0, so the silence comes from the mute and not from a skipped call, and the switch must flip
    // before the click is played.
    EXPECT_EQ(log, std::vector<std::string>{"AudioManager:PlaySFXclick"});
    auto shots = bd::AudioSourceProbe::OneShots(*sfx);
    ASSERT_FALSE(shots.empty());
    // The newest one-shot is the last in the list, so back() is the click of this step even if the
    // earlier one is still listed.
    EXPECT_NEAR(system->Volume(shots.back()), st.clickVolume, 0.01f);
  }
  // The switch outlives the button: a later change must not reach the destroyed one.
  engine->scene().DestroyImmediate(toggle->object());
  AudioManager::Switch();
  EXPECT_FALSE(AudioManager::SoundOn());
}

TEST_F(SoundVibratorTest, VibrationButtonFlipsAndPulsesOnlyWhenOn) {
  // The statics start at false, so it is this component that brings the switch to its default of
  // on before the button is made.
  AddVibrator();
  auto* toggle = MakeToggle<VibratorBtnUI>(*engine, "icon/vib_on", "icon/vib_off",
                                           &VibratorBtnUI::vibratorOnSprite,
                                           &VibratorBtnUI::vibratorOffSprite);
  Frames(1);
  EXPECT_EQ(toggle->btnImg->sprite.name, "icon/vib_on");
  toggle->btn->onClick.Invoke();
  EXPECT_FALSE(VibratorManager::VibratorEnable());
  EXPECT_EQ(toggle->btnImg->sprite.name, "icon/vib_off");
  // The switch flips before the pulse is requested, so the click that turns vibration off is
  // itself blocked and leaves only the log line. The click that turns it on again gives one pulse
  // of 20 ms.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(LogCount("[VibratorManager]:VibratorEnable==False"), 1);
  toggle->btn->onClick.Invoke();
  EXPECT_TRUE(VibratorManager::VibratorEnable());
  EXPECT_EQ(toggle->btnImg->sprite.name, "icon/vib_on");
  EXPECT_EQ(calls, std::vector<std::string>{"vibrate(oneShot(20,40))"});
  EXPECT_EQ(StoredInt("VibratorEnable"), 1);
}

TEST_F(SoundVibratorTest, VibrationButtonHidesOnIPads) {
  const std::string saved = bd::Device().model;
  bd::Device().model = "iPad8,1";
  AddVibrator();
  auto* toggle = MakeToggle<VibratorBtnUI>(*engine, "icon/vib_on", "icon/vib_off",
                                           &VibratorBtnUI::vibratorOnSprite,
                                           &VibratorBtnUI::vibratorOffSprite);
  // The model is restored before the checks, so the button must have decided to hide while
  // MakeToggle() was activating it. Having no listener on onClick shows that it stopped before
  // binding.
  bd::Device().model = saved;
  EXPECT_FALSE(toggle->object()->activeSelf());
  EXPECT_EQ(toggle->btn->onClick.listenerCount(), 0u);
  toggle->object()->SetActive(true);  // shown again later: still not bound
  Frames(1);
  EXPECT_EQ(toggle->btnImg->sprite.name, "");
}

}  // namespace
