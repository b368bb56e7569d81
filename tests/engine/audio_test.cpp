#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_internal.h"
#include "engine/assets/assets.h"
#include "engine/audio/audio.h"
#include "engine/platform/platform.h"

#include "log_capture.h"

namespace {

using bd::AudioClipRef;
using nlohmann::json;

AudioClipRef Synth(const std::string& text) {
  std::string error;
  AudioClipRef clip = bd::SynthesizeClip(json::parse(text), "test", error);
  EXPECT_TRUE(clip) << error;
  return clip;
}

// The fundamental of a steady stretch of a clip: the autocorrelation peak near the expected
// period, refined to a fraction of a sample.
double MeasureFrequency(const bd::AudioClip& c, double expected) {
  const size_t from = size_t(0.05 * c.sampleRate), span = size_t(0.1 * c.sampleRate);
  const double period = c.sampleRate / expected;
  auto corr = [&](int lag) {
    double s = 0;
    for (size_t i = from; i < from + span; ++i) s += double(c.samples[i]) * c.samples[i + lag];
    return s;
  };
  int best = int(period * 0.9);
  for (int lag = best; lag <= int(period * 1.1) + 1; ++lag)
    if (corr(lag) > corr(best)) best = lag;
  const double a = corr(best - 1), b = corr(best), d = corr(best + 1);
  const double shift = 0.5 * (a - d) / (a - 2 * b + d);
  return c.sampleRate / (best + shift);
}

TEST(AudioSynth, InstrumentsPlayInTune) {
  struct Case {
    const char* instrument;
    const char* note;
    double hz;
  } cases[] = {
      {"sine", "A4", 440.0},        {"sine", "C4", 261.626},   {"square", "F#5", 739.989},
      {"triangle", "Bb3", 233.082}, {"pluck", "A5", 880.0},    {"pluck", "C4", 261.626},
      {"marimba", "E5", 659.255},   {"pluck", "Eb4", 311.127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instrument) + " " + c.note);
    AudioClipRef clip = Synth(R"({"tempo": 60, "gain": 0.5, "tracks": [{"instrument": ")" +
                              std::string(c.instrument) + R"(", "release": 0.5, "notes": ")" +
                              c.note + R"(/2"}]})");
    ASSERT_TRUE(clip);
    EXPECT_NEAR(MeasureFrequency(*clip, c.hz) / c.hz, 1.0, 0.002);
  }
}

TEST(AudioSynth, LengthFollowsTempoBarsAndTails) {
  // A loop is exactly its bars long; a one-off clip runs on until its last release ends.
  AudioClipRef loop = Synth(R"({"tempo": 120, "bars": 2, "loop": true, "sampleRate": 8000,
      "tracks": [{"release": 0.5, "notes": "C4/1 | C4/2 E4/4 G4 |"}]})");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->samples.size(), 4u * 8000u);
  EXPECT_TRUE(loop->loop);
  AudioClipRef once = Synth(R"({"tempo": 120, "sampleRate": 8000,
      "tracks": [{"release": 0.5, "notes": "C4/4 r/8"}]})");
  ASSERT_TRUE(once);
  EXPECT_NEAR(once->length(), 0.5 + 0.5, 0.01);  // the note, then its release
}

TEST(AudioSynth, LengthsCarryOverDotsAndRests) {
  // Onsets land where the lengths put them: eighth, carried eighth, dotted quarter, a rest.
  AudioClipRef c = Synth(R"({"tempo": 60, "sampleRate": 8000, "loop": true,
      "tracks": [{"instrument": "sine", "attack": 0, "decay": 0, "sustain": 1, "release": 0,
                  "notes": "A4/8 A4 A4/4. r/8 A4/4"}]})");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->samples.size(), 4u * 8000u);
  auto sounding = [&](double t) {
    size_t i = size_t(t * 8000);
    float peak = 0;
    for (size_t k = i; k < i + 40; ++k) peak = std::max(peak, std::abs(c->samples[k]));
    return peak > 0.05f;
  };
  EXPECT_TRUE(sounding(0.1));
  EXPECT_TRUE(sounding(1.8));   // the dotted quarter runs from 1.0 to 2.5
  EXPECT_FALSE(sounding(2.6));  // the rest, 2.5 to 3.0
  EXPECT_TRUE(sounding(3.2));
}

TEST(AudioSynth, BadInputNamesThePlace) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"tracks": [{"notes": "H4/4"}]})", "/tracks/0/notes: \"H4/4\": \"H4\" is not a note"},
      {R"({"tracks": [{"notes": "C4/8 |"}]})", "not at a bar's end"},
      {R"({"tracks": [{"notes": "C4/3"}]})", "length must be"},
      {R"({"tracks": [{"instrument": "kazoo", "notes": "C4"}]})", "/tracks/0/instrument"},
      {R"({"tracks": [{"instrument": "noise", "notes": "C4"}]})", "is not a drum"},
      {R"({"bars": 1, "tracks": [{"notes": "C4/1 C4/4"}]})", "past the clip's end"},
      {R"({"tracks": [{"relase": 0.1, "notes": "C4"}]})", "/tracks/0/relase: unknown key"},
      {R"({"tempo": "fast", "tracks": [{"notes": "C4"}]})", "/tempo: expected a number"},
      {R"({"chords": {"C": "C4+X9"}, "tracks": [{"notes": "C"}]})", "/chords/C"},
      {R"({"tracks": []})", "/tracks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    EXPECT_FALSE(bd::SynthesizeClip(json::parse(c.json), "bad", error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(AudioSynth, LoopHasNoSeam) {
  // Played twice in a row, a loop's second pass must equal a single pass: the tails that ring
  // past the end are heard at the start, exactly as when the clip loops.
  auto piece = [&](int times) {
    std::string tracks;
    const char* insts[] = {"pluck", "marimba", "triangle"};
    for (const char* inst : insts) {
      std::string n;
      for (int i = 0; i < times; ++i) n += std::string(i ? ", " : "") + "\"C5/4 E5/8 G5' A4/2 |\"";
      tracks += std::string(tracks.empty() ? "" : ",") + R"({"instrument": ")" + inst +
                R"(", "release": 0.6, "strum": 0.01, "notes": [)" + n + "]}";
    }
    std::string drums;
    for (int i = 0; i < times; ++i) drums += std::string(i ? " " : "") + "k/8 x s x' k/2 |";
    return Synth(R"({"tempo": 150, "sampleRate": 16000, "loop": true, "tracks": [)" + tracks +
                 R"(, {"instrument": "noise", "notes": ")" + drums + R"("}]})");
  };
  AudioClipRef once = piece(1), twice = piece(2);
  ASSERT_TRUE(once && twice);
  const size_t n = once->samples.size();
  ASSERT_EQ(twice->samples.size(), 2 * n);
  float worst = 0;
  for (size_t i = 0; i < n; ++i)
    worst = std::max(worst, std::abs(twice->samples[n + i] - once->samples[i]));
  EXPECT_LT(worst, 1e-4f);
  // And the seam is really exercised: the tails ring into the start.
  float startEnergy = 0;
  for (size_t i = 0; i < 50; ++i) startEnergy = std::max(startEnergy, std::abs(once->samples[i]));
  EXPECT_GT(startEnergy, 0.01f);
}

TEST(AudioSynth, GameSoundsLoad) {
  std::string error;
  AudioClipRef music = bd::LoadAudioClip("beach_loop", error);
  ASSERT_TRUE(music) << error;
  EXPECT_TRUE(music->loop);
  EXPECT_NEAR(music->length(), 16 * 4 * 60.0 / 104, 1e-3);
  AudioClipRef click = bd::LoadAudioClip("click", error);
  ASSERT_TRUE(click) << error;
  EXPECT_LT(click->length(), 0.2);
  for (const AudioClipRef& c : {music, click}) {
    SCOPED_TRACE(c->name);
    double sum = 0;
    float peak = 0;
    for (float s : c->samples) {
      sum += double(s) * s;
      peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, 0.2f);   // audible
    EXPECT_LT(peak, 0.98f);  // and not pinned against the limiter
    EXPECT_GT(std::sqrt(sum / c->samples.size()), 0.02);
  }
  EXPECT_EQ(bd::LoadAudioClip("beach_loop", error), music);  // cached
  EXPECT_FALSE(bd::LoadAudioClip("no_such_sound", error));
  EXPECT_NE(error.find("sounds/no_such_sound.json"), std::string::npos) << error;
}

// ---- Playback, with the dummy device and with no device at all -------------------------------

class AudioPlayback : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", GetParam(), 1);
    bd::InstallAudio(engine);
    system = engine.Get<bd::AudioSystem>();
    obj = engine.scene().CreateObject("Speaker");
    std::string error;
    music = bd::LoadAudioClip("beach_loop", error);
    click = bd::LoadAudioClip("click", error);
  }
  void TearDown() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  bd::AudioSource* Source(bool loop) {
    auto* s = obj->AddComponent<bd::AudioSource>();
    s->playOnAwake = false;
    s->clip = music;
    s->loop = loop;
    return s;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(1 / 60.f, false);
  }

  LogCapture log;
  bd::Engine engine;
  bd::AudioSystem* system = nullptr;
  bd::Object* obj = nullptr;
  AudioClipRef music, click;
};

TEST_P(AudioPlayback, DeviceOrOneLineSayingSilence) {
  const bool dummy = std::string(GetParam()) == "dummy";
  EXPECT_EQ(system->hasDevice(), dummy);
  EXPECT_EQ(log.Count("audio: no audio device ("), dummy ? 0 : 1);
  if (!dummy) {
    EXPECT_NE(log.lines[0].find("playing silently"), std::string::npos) << log.lines[0];
  }
}

TEST_P(AudioPlayback, PlayStopAndOverlappingOneShots) {
  bd::AudioSource* s = Source(true);
  EXPECT_FALSE(s->isPlaying());
  s->Play();
  Frames(3);
  EXPECT_TRUE(s->isPlaying());
  const int first = bd::AudioSourceProbe::Voice(*s);
  s->Play();  // restarts: the old voice is gone
  EXPECT_FALSE(system->IsPlaying(first));
  s->PlayOneShot(click);
  s->PlayOneShot(click, 0.5f);
  auto shots = bd::AudioSourceProbe::OneShots(*s);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(system->IsPlaying(shots[0]) && system->IsPlaying(shots[1]));
  EXPECT_TRUE(system->IsPlaying(bd::AudioSourceProbe::Voice(*s)));  // over the music
  EXPECT_NEAR(system->Volume(shots[1]), 0.5f, 0.01f);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_FALSE(system->IsPlaying(shots[0]));
}

TEST_P(AudioPlayback, VolumeAndMuteReachThePlayingSound) {
  bd::AudioSource* s = Source(true);
  s->Play();
  const int v = bd::AudioSourceProbe::Voice(*s);
  struct Step {
    float volume;
    bool mute;
    float heard;
  } steps[] = {{1, false, 1}, {0, false, 0}, {0.5f, false, 0.5f}, {0.5f, true, 0}, {1, false, 1}};
  for (const Step& st : steps) {
    s->volume = st.volume;
    s->mute = st.mute;
    Frames(1);
    EXPECT_TRUE(s->isPlaying());  // volume never stops a sound
    EXPECT_NEAR(system->Volume(v), st.heard, 0.01f) << st.volume << " " << st.mute;
  }
}

TEST_P(AudioPlayback, OneShotEndsAndDisablingStops) {
  bd::AudioSource* s = Source(false);
  s->PlayOneShot(click);
  EXPECT_TRUE(s->isPlaying());
  if (!system->hasDevice()) {
    // Silent voices run on the unscaled clock: the click is over within its own length.
    Frames(int(click->length() * 60) + 2);
    EXPECT_FALSE(s->isPlaying());
  }
  s->loop = true;
  s->Play();
  obj->SetActive(false);
  EXPECT_FALSE(s->isPlaying());
  // Enabling again plays the clip on its own only with playOnAwake.
  obj->SetActive(true);
  EXPECT_FALSE(s->isPlaying());
  obj->SetActive(false);
  s->playOnAwake = true;
  obj->SetActive(true);
  EXPECT_TRUE(s->isPlaying());
}

TEST_P(AudioPlayback, TemplatesNameClipsAndClonesPlayOnTheirOwn) {
  std::string error;
  auto tree = bd::Resources::Get().Build(json::parse(R"({"name": "Music", "components": [
      {"type": "AudioSource", "clip": "beach_loop", "loop": true, "volume": 0.25}]})"),
                                         "inline.json", error);
  ASSERT_TRUE(tree) << error;
  bd::Object* a = engine.scene().Instantiate(*tree);
  auto* sa = a->GetComponent<bd::AudioSource>();
  ASSERT_TRUE(sa->clip);
  EXPECT_EQ(sa->clip->name, "beach_loop");
  EXPECT_TRUE(sa->isPlaying());  // playOnAwake is on by default
  EXPECT_NEAR(system->Volume(bd::AudioSourceProbe::Voice(*sa)), 0.25f, 0.01f);
  bd::Object* b = engine.scene().Instantiate(*a);
  auto* sb = b->GetComponent<bd::AudioSource>();
  EXPECT_NE(bd::AudioSourceProbe::Voice(*sb), bd::AudioSourceProbe::Voice(*sa));
  sa->Stop();
  EXPECT_TRUE(sb->isPlaying());

  auto bad = bd::Resources::Get().Build(
      json::parse(R"({"components": [{"type": "AudioSource", "clip": "nope"}]})"), "bad.json",
      error);
  EXPECT_FALSE(bad);
  EXPECT_NE(error.find("bad.json: /components/0/clip: sound \"nope\""), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Drivers, AudioPlayback, ::testing::Values("dummy", "no_such_driver"),
                         [](const auto& info) {
                           return std::string(info.param) == "dummy" ? "Dummy" : "NoDevice";
                         });

}  // namespace
