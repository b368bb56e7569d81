// Clip synthesis from note sequences (the format is described in audio.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <numbers>

#include "engine/assets/assets.h"
#include "engine/audio/audio.h"

using nlohmann::json;

namespace bd {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

enum class Instrument { Sine, Square, Triangle, Pluck, Marimba, Noise };
// Drum codes share the pitch vector with MIDI numbers; starting at 1000 keeps them clear of note
// names, which reach at most 132 (B#9).
enum Drum { kKick = 1000, kSnare, kHat, kShaker };

struct Envelope {
  double attack = 0.005, decay = 0.1, sustain = 0.7, release = 0.1;
};

struct Note {
  double beat = 0;           // start, in quarter-note beats
  double beats = 1;          // length
  std::vector<int> pitches;  // MIDI numbers, or drums
  float velocity = 1;
  bool up = false;  // strum from the top note down
};

struct Track {
  Instrument instrument = Instrument::Sine;
  float volume = 0.5f;
  Envelope env;
  // Seconds between successive pitches of a chord.
  double strum = 0;
  std::vector<Note> notes;
  // Counts trailing rests, so they lengthen the clip as notes do.
  double end = 0;  // beats
};

// Deterministic noise: each (track, pitch) pair always gets the same sequence, so a repeated
// note sounds the same wherever it falls (which is what makes a wrapped loop seamless).
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  float Next() {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^23 run from 0 to just under 2, so the result lies from -1 to
    // just under 1. The low bits are dropped because they repeat with short periods in this kind
    // of generator.
    return float(state >> 8) / float(1u << 23) - 1.0f;
  }
};

double Frequency(int midi) {
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// "C4" → 60, "F#5" → 78, "Bb3" → 58; -1 when it is not a note name.
int ParsePitch(std::string_view s) {
  // Octaves start at C, so A and B sit at the top with 9 and 11. "Eb4" takes 4 - 1 = 3 semitones,
  // and (4 + 1) * 12 = 60 brings it to 63.
  static const int kBase[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return -1;
  int semis = kBase[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#') {
    ++semis;
    ++i;
  } else if (s[i] == 'b') {
    --semis;
    ++i;
  }
  // Exactly one digit must remain. "C#" fails the size test before s[i] could be read past the
  // end, and "C10" and "C-1" fail it too.
  if (i != s.size() - 1 || !std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
  return (s[i] - '0' + 1) * 12 + semis;
}

int ParseDrum(std::string_view s) {
  if (s == "k") return kKick;
  if (s == "s") return kSnare;
  if (s == "h") return kHat;
  if (s == "x") return kShaker;
  return -1;
}

// Turns the JSON into Tracks, giving up at the first problem. Chords must run before TrackAt,
// since Notes looks chord names up in chords_. The root and the error string are held by reference
// and must outlive the parser.
class Parser {
 public:
  Parser(const json& root, std::string& error) : root_(root), error_(error) {}

  // Only the first message is kept, so the string must be empty when parsing begins. The constant
  // false lets callers write `return Fail(...)`.
  bool Fail(const std::string& where, const std::string& message) {
    if (error_.empty()) error_ = where + ": " + message;
    return false;
  }

  // A missing key leaves `out` alone, so the caller's initial value is the default. Both limits
  // are themselves accepted.
  bool Number(const json& obj, const char* key, double& out, double lo, double hi,
              const std::string& where) {
    if (!obj.contains(key)) return true;
    const json& v = obj[key];
    if (!v.is_number()) return Fail(where + "/" + key, "expected a number");
    out = v.get<double>();
    if (out < lo || out > hi)
      return Fail(where + "/" + key,
                  "out of range (" + std::to_string(lo) + " … " + std::to_string(hi) + ")");
    return true;
  }

  // Unknown keys are typos ("relase") that would otherwise pass unnoticed.
  bool Keys(const json& obj, std::initializer_list<const char*> known, const std::string& where) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
        return Fail(where + "/" + it.key(), "unknown key");
    }
    return true;
  }

  bool Chords() {
    if (!root_.contains("chords")) return true;
    const json& c = root_["chords"];
    if (!c.is_object()) return Fail("/chords", "expected an object of name: notes");
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (!it.value().is_string()) return Fail("/chords/" + it.key(), "expected a string");
      std::vector<int> pitches;
      if (!Pitches(it.value().get<std::string>(), false, pitches, "/chords/" + it.key()))
        return false;
      // Storing each chord at once lets a later one build on it. The json object iterates in key
      // order, not file order: "Am7" may be written "Am+G4" because "Am" sorts first.
      chords_[it.key()] = pitches;
    }
    return true;
  }

  // Splits at each plus: "C4+E4+G4" gives 60, 64, 67. A chord name wins over a note of the same
  // spelling, and drum tracks ignore chords. Results are appended to `out`.
  bool Pitches(std::string_view text, bool drums, std::vector<int>& out, const std::string& where) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t plus = text.find('+', start);
      if (plus == std::string_view::npos) plus = text.size();
      std::string_view name = text.substr(start, plus - start);
      if (auto it = chords_.find(std::string(name)); it != chords_.end() && !drums) {
        out.insert(out.end(), it->second.begin(), it->second.end());
      } else {
        int p = drums ? ParseDrum(name) : ParsePitch(name);
        if (p < 0) {
          std::string message = "\"";
          message += name;
          message += drums ? "\" is not a drum (k, s, h, x)" : "\" is not a note name or chord";
          return Fail(where, message);
        }
        out.push_back(p);
      }
      start = plus + 1;
    }
    return true;
  }

  bool Notes(const json& j, Track& t, double beatsPerBar, int repeat, const std::string& where) {
    std::string text;
    if (j.is_string()) {
      text = j.get<std::string>();
    } else if (j.is_array()) {
      for (const json& line : j) {
        if (!line.is_string()) return Fail(where, "expected strings of notes");
        text += line.get<std::string>() + " ";
      }
    } else {
      return Fail(where, "expected a string or an array of strings");
    }
    const bool drums = t.instrument == Instrument::Noise;
    // Both live outside the repeat loop: `beat` runs on so that passes follow each other, and a
    // length given once holds for later notes, even into the next pass.
    double beat = 0, beats = 1;  // a quarter note until told otherwise
    for (int r = 0; r < repeat; ++r) {
      size_t i = 0;
      while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view tok(text.data() + i, end - i);
        const std::string at = where + ": \"" + std::string(tok) + "\"";
        i = end;
        if (tok == "|") {
          const double bars = beat / beatsPerBar;
          // Tests the running position, so bars count from the track's start. With 4 beats a bar,
          // beat 8 passes as 2 bars and beat 7.5 fails as 1.875; the tolerance absorbs rounding
          // when the division is not exact.
          if (std::abs(bars - std::round(bars)) > 1e-9)
            return Fail(at, "bar line at beat " + std::to_string(beat) + ", not at a bar's end");
          continue;
        }
        Note n;
        // Suffixes come off from the end, so they must be written in the order /length, dot,
        // apostrophe: "Am/8.'" is a dotted eighth, strummed from the top at velocity 0.6.
        if (tok.back() == '\'') {
          n.velocity = 0.6f;
          n.up = true;
          tok.remove_suffix(1);
        }
        bool dotted = false;
        if (!tok.empty() && tok.back() == '.') {
          dotted = true;
          tok.remove_suffix(1);
        }
        if (size_t slash = tok.find('/'); slash != std::string_view::npos) {
          std::string len(tok.substr(slash + 1));
          static const std::map<std::string, double> kLengths = {
              {"1", 4}, {"2", 2}, {"4", 1}, {"8", 0.5}, {"16", 0.25}, {"32", 0.125}};
          auto it = kLengths.find(len);
          if (it == kLengths.end()) return Fail(at, "length must be 1, 2, 4, 8, 16 or 32");
          beats = it->second;
          tok = tok.substr(0, slash);
        }
        // The dot stretches this note alone and `beats` stays as it was: after "C4/8." of 0.75
        // beats, a plain "D4" lasts 0.5.
        const double length = dotted ? beats * 1.5 : beats;
        if (tok.empty()) return Fail(at, "no pitch");
        if (tok != "r") {
          if (!Pitches(tok, drums, n.pitches, at)) return false;
          n.beat = beat;
          n.beats = length;
          t.notes.push_back(std::move(n));
        }
        beat += length;
      }
    }
    t.end = beat;
    return true;
  }

  bool TrackAt(size_t index, Track& t, double beatsPerBar) {
    const json& j = root_["tracks"][index];
    const std::string where = "/tracks/" + std::to_string(index);
    if (!j.is_object()) return Fail(where, "expected an object");
    static const std::map<std::string, Instrument> kInstruments = {
        {"sine", Instrument::Sine},         {"square", Instrument::Square},
        {"triangle", Instrument::Triangle}, {"pluck", Instrument::Pluck},
        {"marimba", Instrument::Marimba},   {"noise", Instrument::Noise}};
    // Checked first because json::value() throws when the key holds another type.
    if (j.contains("instrument") && !j["instrument"].is_string())
      return Fail(where + "/instrument", "expected a string");
    const std::string name = j.value("instrument", std::string("sine"));
    auto it = kInstruments.find(name);
    if (it == kInstruments.end())
      return Fail(where + "/instrument",
                  "\"" + name + "\" is not sine, square, triangle, pluck, marimba or noise");
    // Set before Notes runs, which reads it to choose between drum codes and note names.
    t.instrument = it->second;
    if (!Keys(j,
              {"name", "instrument", "volume", "attack", "decay", "sustain", "release", "strum",
               "repeat", "notes"},
              where))
      return false;
    double volume = 0.5, repeat = 1;
    if (!Number(j, "volume", volume, 0, 4, where) ||
        !Number(j, "attack", t.env.attack, 0, 10, where) ||
        !Number(j, "decay", t.env.decay, 0, 10, where) ||
        !Number(j, "sustain", t.env.sustain, 0, 1, where) ||
        !Number(j, "release", t.env.release, 0, 10, where) ||
        !Number(j, "strum", t.strum, 0, 1, where) || !Number(j, "repeat", repeat, 1, 1000, where))
      return false;
    t.volume = float(volume);
    if (!j.contains("notes")) return Fail(where, "no \"notes\"");
    return Notes(j["notes"], t, beatsPerBar, int(repeat), where + "/notes");
  }

  const json& root_;
  std::string& error_;
  std::map<std::string, std::vector<int>> chords_;
};

// ---- Voices: each renders one pitch into `out` (which it sizes), at unit velocity ------------

double EnvelopeAt(const Envelope& e, double t, double gate) {
  // Level while the note is held. A zero attack or decay fails its `<` test, so neither division
  // sees a zero. With the defaults, 0.055 s is halfway through the decay and gives 1 - 0.3 * 0.5 =
  // 0.85.
  auto held = [&](double x) {
    if (x < e.attack) return x / e.attack;
    x -= e.attack;
    if (x < e.decay) return 1.0 - (1.0 - e.sustain) * (x / e.decay);
    return e.sustain;
  };
  if (t < gate) return held(t);
  if (e.release <= 0) return 0.0;
  const double r = (t - gate) / e.release;
  // Release starts from the level reached at the gate, not from sustain, so a note shorter than
  // its attack does not jump: let go halfway up at 0.5, it falls from 0.5.
  return r >= 1 ? 0.0 : held(gate) * (1 - r);
}

void Oscillator(Instrument inst, double freq, double gate, const Envelope& env, int rate,
                std::vector<float>& out) {
  out.assign(size_t((gate + env.release) * rate) + 1, 0.0f);
  const double inc = freq / rate;
  double phase = 0;
  // PolyBLEP smooths the square's edges so high notes do not alias into a buzz.
  auto blep = [inc](double t) {
    if (t < inc) {
      t /= inc;
      return t + t - t * t - 1.0;
    }
    if (t > 1.0 - inc) {
      t = (t - 1.0) / inc;
      return t * t + t + t + 1.0;
    }
    return 0.0;
  };
  for (size_t i = 0; i < out.size(); ++i) {
    double v = 0;
    switch (inst) {
      case Instrument::Square: {
        v = (phase < 0.5 ? 1.0 : -1.0) + blep(phase) - blep(std::fmod(phase + 0.5, 1.0));
        v *= 0.5;  // as loud as a sine to the ear, roughly
        break;
      }
      case Instrument::Triangle:
        v = 4.0 * std::abs(phase - 0.5) - 1.0;
        break;
      default:
        v = std::sin(kTwoPi * phase);
    }
    out[i] = float(v * EnvelopeAt(env, double(i) / rate, gate));
    phase += inc;
    if (phase >= 1) phase -= 1;
  }
}

// A plucked string (Karplus-Strong): filtered noise circulating in a tuned delay line. The
// noise is low-passed first for a soft, nylon-like attack; a fractional all-pass keeps high
// notes in tune.
void Pluck(double freq, double gate, const Envelope& env, int rate, uint32_t seed,
           std::vector<float>& out) {
  const double ring = std::min(gate + env.release, gate + 1.5);
  out.assign(size_t(ring * rate) + 1, 0.0f);
  // One trip round the loop must last one period. A4 at 44100 Hz needs 100.23 samples: 0.5 from
  // the averaging, 99 from the line and the remaining 0.73 from the all-pass, whose coefficient is
  // then about 0.16.
  const double period = rate / freq - 0.5;  // the averaging filter adds half a sample
  const int n = std::max(2, int(period));
  const double frac = period - n;
  const double c = (1 - frac) / (1 + frac);
  std::vector<double> line(n);
  Noise noise(seed);
  double lp = 0;
  for (double& s : line) {
    lp += 0.45 * (noise.Next() - lp);
    s = lp;
  }
  // The averaging filter passes a constant offset unreduced, so any mean left in the noise would
  // circulate and fade only by `decay`.
  double mean = 0;
  for (double s : line) mean += s / n;
  for (double& s : line) s -= mean;
  int idx = 0;
  double prev = line[n - 1], apIn = 0, apOut = 0;
  // Applied once per trip round the line, so high notes die sooner: by this factor alone, 440 Hz
  // keeps about 17% after a second and 110 Hz about 64%.
  const double decay = 0.996;
  for (size_t i = 0; i < out.size(); ++i) {
    const double cur = line[idx];
    const double avg = decay * 0.5 * (cur + prev);
    const double ap = c * avg + apIn - c * apOut;  // first-order all-pass: fractional delay
    apIn = avg;
    apOut = ap;
    prev = cur;
    line[idx] = ap;
    if (++idx == n) idx = 0;
    const double t = double(i) / rate;
    double amp = std::min(1.0, t / 0.002) * 2.2;
    if (t > gate) amp *= std::max(0.0, 1 - (t - gate) / std::max(1e-3, env.release));
    out[i] = float(cur * amp);
  }
}

// Marimba-like bar: a fundamental with a fast-decaying fourth partial and a mallet tick. Each
// partial is a rotating phasor with a per-sample decay factor: no transcendental per sample.
void Marimba(double freq, double gate, const Envelope& env, int rate, std::vector<float>& out) {
  const double ring = gate + env.release;
  out.assign(size_t(ring * rate) + 1, 0.0f);
  struct Partial {
    double ratio, level, tau;
    double re = 1, im = 0, cr = 0, ci = 0, fade = 0;
  } partials[] = {{1.0, 1.0, 0.45}, {3.93, 0.30, 0.06}, {9.2, 0.10, 0.015}};
  const double nyquist = rate * 0.5;
  for (Partial& p : partials) {
    // A partial at or above half the sample rate would fold down to a false pitch. At 44100 Hz the
    // 9.2 ratio drops out for fundamentals above about 2397 Hz.
    if (freq * p.ratio >= nyquist) p.level = 0;
    const double w = kTwoPi * freq * p.ratio / rate;
    p.cr = std::cos(w);
    p.ci = std::sin(w);
    p.fade = std::exp(-1.0 / (p.tau * rate));
    p.re = p.level;  // level · (cos 0, sin 0): the imaginary part is the sine
    p.im = 0;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / rate;
    double v = 0;
    for (Partial& p : partials) {
      v += p.im;
      // The new real part waits in `re` because the next line still needs the old one; together
      // the two lines make one rotation by `w` plus the fade.
      const double re = (p.re * p.cr - p.im * p.ci) * p.fade;
      p.im = (p.re * p.ci + p.im * p.cr) * p.fade;
      p.re = re;
    }
    double amp = std::min(1.0, t / 0.002);
    if (t > gate) amp *= std::max(0.0, 1 - (t - gate) / std::max(1e-3, env.release));
    out[i] = float(v * amp);
  }
}

void DrumHit(int drum, int rate, uint32_t seed, std::vector<float>& out) {
  // Lengths are fixed in seconds: neither the written note length nor the track's envelope changes
  // a drum.
  const double len = drum == kKick ? 0.35 : drum == kSnare ? 0.2 : drum == kHat ? 0.06 : 0.09;
  out.assign(size_t(len * rate) + 1, 0.0f);
  Noise noise(seed);
  double phase = 0, hpPrev = 0, hpOut = 0, lp = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / rate;
    const double n = noise.Next();
    // One-pole high-pass for the bright noises.
    hpOut = 0.85 * (hpOut + n - hpPrev);
    hpPrev = n;
    double v = 0;
    switch (drum) {
      case kKick: {
        const double f = 50 + 90 * std::exp(-t / 0.03);
        // The pitch falls from 140 Hz towards 50, reaching about 83 after 30 ms. Adding up f /
        // rate keeps the wave continuous while f changes, which sin(kTwoPi * f * t) would not
        // follow correctly.
        phase += f / rate;
        v = std::sin(kTwoPi * phase) * std::exp(-t / 0.12) * std::min(1.0, t / 0.001);
        break;
      }
      case kSnare:
        lp += 0.5 * (n - lp);
        v = 0.6 * lp * std::exp(-t / 0.06) + 0.4 * std::sin(kTwoPi * 190 * t) * std::exp(-t / 0.04);
        break;
      case kHat:
        v = 0.5 * hpOut * std::exp(-t / 0.015);
        break;
      default: {  // shaker: a short swell of bright noise
        const double env = t < 0.015 ? t / 0.015 : std::exp(-(t - 0.015) / 0.025);
        v = 0.45 * hpOut * env;
      }
    }
    out[i] = float(v);
  }
}

}  // namespace

AudioClipRef SynthesizeClip(const json& j, std::string name, std::string& error) {
  // Needed because Parser::Fail keeps an error that is already present.
  error.clear();
  auto fail = [&](const std::string& e) {
    error = e;
    return AudioClipRef();
  };
  if (!j.is_object()) return fail("/: expected an object");
  Parser parser(j, error);
  if (!parser.Keys(
          j, {"tempo", "beatsPerBar", "bars", "loop", "sampleRate", "gain", "chords", "tracks"},
          ""))
    return nullptr;
  double tempo = 120, beatsPerBar = 4, bars = 0, rate = 44100, gain = 0.8;
  if (!parser.Number(j, "tempo", tempo, 20, 400, "") ||
      !parser.Number(j, "beatsPerBar", beatsPerBar, 1, 16, "") ||
      !parser.Number(j, "bars", bars, 0, 1000, "") ||
      !parser.Number(j, "sampleRate", rate, 8000, 96000, "") ||
      !parser.Number(j, "gain", gain, 0, 8, ""))
    return nullptr;
  bool loop = false;
  if (j.contains("loop")) {
    if (!j["loop"].is_boolean()) return fail("/loop: expected true or false");
    loop = j["loop"].get<bool>();
  }
  if (!parser.Chords()) return nullptr;
  if (!j.contains("tracks") || !j["tracks"].is_array() || j["tracks"].empty())
    return fail("/tracks: expected an array of at least one track");
  std::vector<Track> tracks(j["tracks"].size());
  double longest = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (!parser.TrackAt(i, tracks[i], beatsPerBar)) return nullptr;
    longest = std::max(longest, tracks[i].end);
  }
  // A loop lasts whole bars; a one-off sound ends with its last note (and then its tails).
  double beats = bars > 0 ? bars * beatsPerBar
                 : loop   ? std::ceil(longest / beatsPerBar - 1e-9) * beatsPerBar
                          : longest;
  // With `bars` 2 and 4 beats a bar, a track of 9 beats is refused as 1 beat too long; the margin
  // forgives rounding.
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].end > beats + 1e-9)
      return fail("/tracks/" + std::to_string(i) + "/notes: runs " +
                  std::to_string(tracks[i].end - beats) + " beats past the clip's end");

  const int sr = int(rate);
  const double secondsPerBeat = 60.0 / tempo;
  // Two bars of 4 at tempo 120 and 44100 Hz are 8 * 0.5 * 44100 = 176400 samples. Rounding the
  // total rather than each beat keeps errors from adding up.
  const size_t length = size_t(std::llround(beats * secondsPerBeat * sr));
  std::vector<double> mix(length, 0.0);
  std::vector<float> voice;
  for (size_t ti = 0; ti < tracks.size(); ++ti) {
    const Track& t = tracks[ti];
    for (const Note& n : t.notes) {
      const double gate = n.beats * secondsPerBeat;
      for (size_t k = 0; k < n.pitches.size(); ++k) {
        // `k` counts in sounding order, so an `up` note starts with its last pitch. With strum
        // 0.02 the pitches of a triad begin 0, 0.02 and 0.04 s after the beat.
        const int pitch = n.pitches[n.up ? n.pitches.size() - 1 - k : k];
        // 4099 is above the highest pitch code, 1003, so different pitches on neighbouring tracks
        // do not land on the same seed.
        const uint32_t seed = uint32_t(ti * 4099 + pitch);
        switch (t.instrument) {
          case Instrument::Pluck:
            Pluck(Frequency(pitch), gate, t.env, sr, seed, voice);
            break;
          case Instrument::Marimba:
            Marimba(Frequency(pitch), gate, t.env, sr, voice);
            break;
          case Instrument::Noise:
            DrumHit(pitch, sr, seed, voice);
            break;
          default:
            Oscillator(t.instrument, Frequency(pitch), gate, t.env, sr, voice);
        }
        const double at = n.beat * secondsPerBeat + t.strum * double(k);
        const size_t start = size_t(std::llround(at * sr));
        const double amp = double(t.volume) * n.velocity;
        // A one-shot grows to hold its tails, so it can outlast its notes and even `bars`.
        if (!loop && start + voice.size() > mix.size()) mix.resize(start + voice.size(), 0.0);
        // A loop's tails fold back onto its start, as if the clip were already playing.
        size_t to = loop ? start % length : start;
        for (size_t s = 0; s < voice.size(); ++s) {
          mix[to] += amp * voice[s];
          // Wraps as often as needed, so a tail longer than the whole loop piles up over itself.
          if (++to == length && loop) to = 0;
        }
      }
    }
  }
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->sampleRate = sr;
  clip->loop = loop;
  clip->samples.resize(mix.size());
  // tanh keeps the sum within -1 to 1 by bending loud peaks instead of cutting them: a mix of 2 at
  // gain 0.8 becomes tanh(1.6), about 0.92.
  for (size_t i = 0; i < mix.size(); ++i) clip->samples[i] = float(std::tanh(mix[i] * gain));
  return clip;
}

AudioClipRef LoadAudioClip(std::string_view name, std::string& error) {
  static std::mutex mutex;
  static std::unordered_map<std::string, AudioClipRef> cache;
  std::lock_guard lock(mutex);
  const std::string key(name);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::string rel = "sounds/" + key + ".json";
  auto j = Resources::Get().ReadJson(rel, error);
  if (!j) return nullptr;
  AudioClipRef clip = SynthesizeClip(*j, key, error);
  if (!clip) {
    error = "assets/" + rel + ": " + error;
    return nullptr;
  }
  // Only successes are stored, so a failed name is read again next time. The cache's own reference
  // keeps a clip alive after its users let go, and later calls with that name share it.
  cache[key] = clip;
  return clip;
}

// A value of the wrong type leaves `v` as it was, whereas a sound that fails to load sets it to
// null.
void FieldCodec<AudioClipRef>::Read(const json& j, AudioClipRef& v, LoadContext& ctx) {
  if (j.is_null()) {
    v.reset();
    return;
  }
  if (!j.is_string()) {
    ctx.Error("expected a sound name (string) or null, got " + fields::TypeName(j));
    return;
  }
  std::string error;
  v = LoadAudioClip(j.get<std::string>(), error);
  if (!v) ctx.Error("sound \"" + j.get<std::string>() + "\": " + error);
}

// Works because LoadAudioClip gives the clip its lookup key as a name, so Read finds the same
// sound again.
void FieldCodec<AudioClipRef>::Write(const AudioClipRef& v, json& j) {
  j = v ? json(v->name) : json(nullptr);
}

}  // namespace bd
