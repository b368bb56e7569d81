// beachday: the game, and the same binary as the test harness (see --help).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include "app/harness.h"
#include "app/options.h"
#include "app/script.h"
#include "app/soak.h"
#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/install.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/game.h"
#include "game/input/steer.h"

namespace bd {
namespace {

constexpr float kHeadlessDelta = 1.0f / 60.0f;
constexpr long long kDefaultHeadlessFrames = 600;
constexpr long long kStartShotFrame = 20;  // the level has settled on screen by then

// Per-frame wall-clock cost, for --stats: a fixed-size histogram (10 µs buckets up to 250 ms,
// then one overflow bucket), so hours of play cost no more memory than a minute.
class FrameStats {
 public:
  void Add(double ms) {
    if (!(ms >= 0)) ms = 0;
    const size_t bucket = std::min(kBuckets - 1, static_cast<size_t>(ms / kBucketMs));
    ++counts_[bucket];
    ++frames_;
    max_ = std::max(max_, ms);
    last_ = ms;
  }
  double last() const { return last_; }
  void Print() const {
    if (frames_ == 0) return;
    std::fprintf(stdout, "stats: frames %llu, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                 static_cast<unsigned long long>(frames_), At(0.5), At(0.99), max_);
  }

 private:
  static constexpr size_t kBuckets = 25001;
  static constexpr double kBucketMs = 0.01;
  // The middle of the bucket holding the q-quantile frame (the largest frame for the last one).
  double At(double q) const {
    const uint64_t rank = static_cast<uint64_t>(q * double(frames_ - 1) + 0.5);
    uint64_t seen = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      seen += counts_[b];
      if (seen > rank) return b == kBuckets - 1 ? max_ : std::min(max_, (b + 0.5) * kBucketMs);
    }
    return max_;
  }
  std::vector<uint32_t> counts_ = std::vector<uint32_t>(kBuckets, 0);
  uint64_t frames_ = 0;
  double max_ = 0;
  double last_ = 0;
};

// One session's figures for --stats: the busiest drawn frame, the first frame (the level's
// load and first draw) and the slowest frame once the level has run a second, which is where
// a hitch would show.
class SessionStats {
 public:
  void Add(long long frame, double ms, const RenderStats& rs) {
    if (frame == 0) first_ = ms;
    if (frame >= kSettledFrame) settledMax_ = std::max(settledMax_, ms);
    maxCalls_ = std::max(maxCalls_, rs.drawCalls);
    maxTriangles_ = std::max(maxTriangles_, rs.triangles);
  }
  void Print() const {
    std::fprintf(stdout, "stats: most in a frame %d draw calls, %d triangles\n", maxCalls_,
                 maxTriangles_);
    std::fprintf(stdout, "stats: first frame %.3f ms, slowest after the first second %.3f ms\n",
                 first_, settledMax_);
  }

 private:
  static constexpr long long kSettledFrame = 60;
  int maxCalls_ = 0, maxTriangles_ = 0;
  double first_ = 0, settledMax_ = 0;
};

// SIGTERM and SIGINT end the run at the next frame, the way closing the window does, so
// nothing is left half-written.
volatile std::sig_atomic_t g_stopSignal = 0;
void OnStopSignal(int sig) {
  g_stopSignal = sig;
}

// Runs one script to its end; returns the exit code.
int RunLoop(Engine& engine, const Options& opt, ScriptPlayer* player, SoakDriver* soak,
            FrameStats& stats, SDL_Window* window,
            const std::function<void(long long)>& afterFrame) {
  double lastMs = 0;
  long long limit = opt.frames;
  if (limit < 0 && !player && !soak && opt.headless) limit = kDefaultHeadlessFrames;
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (long long frame = 0; limit < 0 || frame < limit; ++frame) {
    if (g_stopSignal) return 128 + g_stopSignal;
    if (window) {
      SDL_Event ev;
      while (SDL_PollEvent(&ev)) {
        Vec2 size = engine.screenSize();
        switch (ev.type) {
          case SDL_QUIT:
            return kOk;
          case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == SDL_BUTTON_LEFT)
              engine.input().QueuePointerDown({float(ev.button.x), size.y - ev.button.y});
            break;
          case SDL_MOUSEBUTTONUP:
            if (ev.button.button == SDL_BUTTON_LEFT)
              engine.input().QueuePointerUp({float(ev.button.x), size.y - ev.button.y});
            break;
          case SDL_MOUSEMOTION:
            engine.input().QueuePointerMove({float(ev.motion.x), size.y - ev.motion.y});
            break;
          case SDL_KEYDOWN:
          case SDL_KEYUP: {
            if (ev.key.repeat) break;
            std::string key = SDL_GetKeyName(ev.key.keysym.sym);
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            if (ev.type == SDL_KEYDOWN)
              engine.input().QueueKeyDown(key);
            else
              engine.input().QueueKeyUp(key);
            break;
          }
          case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
              engine.SetScreenSize({float(ev.window.data1), float(ev.window.data2)});
            break;
          default:
            break;
        }
      }
    }
    if (player) {
      ScriptPlayer::Status s = player->Step(engine);
      if (s == ScriptPlayer::Status::kFailed) {
        std::fprintf(stderr, "%s\n", player->error().c_str());
        return kExpectationFailed;
      }
      if (s == ScriptPlayer::Status::kDone) return kOk;
    }
    if (soak) {
      SoakDriver::Status s = soak->Step(engine, lastMs);
      if (s == SoakDriver::Status::kFailed) {
        std::fprintf(stderr, "%s\n", soak->error().c_str());
        return kExpectationFailed;
      }
      if (s == SoakDriver::Status::kDone) {
        std::fprintf(stdout, "soak: %d levels, each ended once\n", soak->levelsDone());
        return kOk;
      }
    }
    auto begin = Clock::now();
    float dt = kHeadlessDelta;
    if (!opt.headless) dt = std::chrono::duration<float>(begin - last).count();
    last = begin;
    engine.Frame(dt, !opt.headless || opt.draw);
    auto end = Clock::now();
    lastMs = std::chrono::duration<double, std::milli>(end - begin).count();
    stats.Add(lastMs);
    afterFrame(frame);
    if (engine.quitRequested()) return engine.quitCode();
    if (window) {
      // Cap at the target frame rate; vsync does the rest once the renderer presents.
      auto budget =
          std::chrono::microseconds(1000000 / std::max(1, engine.clock().targetFrameRate()));
      auto spent = Clock::now() - begin;
      if (spent < budget) std::this_thread::sleep_for(budget - spent);
    }
  }
  return kOk;
}

// Log lines written before the first session (preference store warnings and the like).
std::vector<std::string>& StartupLog() {
  static std::vector<std::string> lines;
  return lines;
}

// One play of the game: a fresh engine and game scene, optionally driven by a script.
struct Session {
  int level = 0;          // 0: the stored counter
  std::string script;     // empty: free play
  std::string startShot;  // a screenshot shortly after the level shows, if set
  std::string endShot;    // a screenshot at the end, if set
};

int RunSession(const Options& opt, const Session& s, int w, int h, FrameStats& stats) {
  // --level plays that level without writing the store; a level's end writes it as usual.
  Velk_UI::Scripts::Core::Data::PlayLevelThisRun(s.level);
  std::vector<ScriptCommand> commands;
  if (!s.script.empty()) {
    auto loaded = LoadScript(s.script);
    if (!loaded) return kBadInput;
    commands = std::move(*loaded);
  }

  Engine engine;
  engine.SetScreenSize({float(w), float(h)});
  Events().SetClock([&engine] { return engine.clock().time(); },
                    [&engine] { return engine.clock().frameCount(); });
  RenderModule* render = InstallModules(engine, opt, w, h);
  SDL_Window* window = nullptr;
  if (!opt.headless) {
    window = render->window();
    if (!window) {
      std::fprintf(stderr, "cannot open a window (%s); try --headless\n",
                   render->renderer().lastError.c_str());
      return kBadInput;
    }
  }
  if (!LayerMatrix::LoadError().empty()) return kBadInput;  // its line is already logged
  // A run that draws builds its shaders and atlases now, not in the level's first frame, and
  // decodes and uploads the sprite pages before any level shows.
  if ((!opt.headless || opt.draw || !opt.screenshot.empty()) && render->Prepare()) {
    SpriteLibrary::Get().Preload();
  } else {
    // Without drawing the pages are still decoded now: a level that builds particles from a
    // sprite reads its page's pixels, and that decode must not land in the middle of play.
    SpriteLibrary& sprites = SpriteLibrary::Get();
    for (int i = 0; i < sprites.pageCount(); ++i) sprites.Page(i);
  }
  game::Install(engine);
  // Animation controllers and their clips are read once here, not in a level's first frame.
  AnimationAssets::Get().Preload();
  std::string error;
  if (!(opt.scene.empty() ? game::LoadGameScene(engine, error)
                          : game::LoadScene(engine, opt.scene, error))) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kBadInput;
  }

  std::unique_ptr<ScriptPlayer> player;
  if (!s.script.empty())
    player = std::make_unique<ScriptPlayer>(std::move(commands), s.script,
                                            MakeHooks(engine, render), StartupLog());
  auto shot = [&](const std::string& file) {
    if (file.empty() || SaveShot(*render, file)) return true;
    std::fprintf(stderr, "%s: cannot write the screenshot (%s)\n", file.c_str(),
                 render->renderer().lastError.c_str());
    return false;
  };
  std::unique_ptr<SoakDriver> soak;
  if (opt.soak > 0)
    soak = std::make_unique<SoakDriver>(opt.soak, opt.seed.value_or(1), opt.soakCsv);
  SessionStats session;
  int code = RunLoop(engine, opt, player.get(), soak.get(), stats, window, [&](long long frame) {
    if (frame == kStartShotFrame) shot(s.startShot);
    if (opt.stats) session.Add(frame, stats.last(), render->stats());
  });
  if (!shot(s.endShot) && code == kOk) code = kBadInput;
  if (!opt.dumpScene.empty()) {
    std::ofstream out(opt.dumpScene);
    out << engine.scene().Dump().dump(2) << "\n";
    if (!out) std::fprintf(stderr, "%s: cannot write the scene dump\n", opt.dumpScene.c_str());
  }
  if (opt.stats) {
    const RenderStats& rs = render->stats();
    std::fprintf(stdout, "stats: last drawn frame %d draw calls, %d triangles\n", rs.drawCalls,
                 rs.triangles);
    session.Print();
  }
  return code;
}

// "out/autoplay.png" and "level13_pass" give "out/autoplay_level13_pass_end.png".
std::string ShotName(const std::string& base, const std::string& what, const std::string& when) {
  std::string stem = base, ext = ".png";
  if (size_t dot = base.rfind('.'); dot != std::string::npos && dot > base.rfind('/')) {
    stem = base.substr(0, dot);
    ext = base.substr(dot);
  }
  return stem + "_" + what + "_" + when + ext;
}

// Controller rumble opens the game-controller subsystem on the first vibration, millions of
// instructions in the middle of a level; it is opened once for the whole run instead, so that
// call only counts up.
struct ControllerSubsystem {
  ControllerSubsystem() : open(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {}
  ~ControllerSubsystem() {
    if (open) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  bool open;
};

int Run(const Options& opt) {
  // Headless runs make no sound: the dummy driver keeps them quiet and device-free.
  if (opt.headless) setenv("SDL_AUDIODRIVER", "dummy", 0);
  const ControllerSubsystem controllers;
  DetectDevice();
  int w = opt.screenW ? opt.screenW : (opt.headless ? 750 : 450);
  int h = opt.screenH ? opt.screenH : (opt.headless ? 1334 : 800);
  Device().screenWidth = w;
  Device().screenHeight = h;
  if (opt.safeArea) {
    const std::vector<int>& in = *opt.safeArea;
    Device().safeArea = {in[0], in[1], in[2], in[3]};
  }

  // The event stream opens first, so the store's warnings reach it too.
  if (!opt.events.empty() && !Events().Open(opt.events)) return kBadInput;
  // Start-up lines are kept for scripts' expect-log; sessions log through their own players.
  int startupSink = AddLogSink([](std::string_view l) { StartupLog().emplace_back(l); });
  // Autoplay without --prefs keeps the player's own progress untouched.
  if (opt.autoplay && opt.prefs.empty())
    PreferenceStore::Global().OpenInMemory();
  else
    PreferenceStore::Global().Open(opt.prefs.empty() ? PreferenceStore::DefaultPath() : opt.prefs);
  RemoveLogSink(startupSink);
  Random::Global().Seed(opt.seed
                            ? *opt.seed
                            : static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()));

  FrameStats stats;
  int code = kOk;
  if (opt.autoplay) {
    auto solutions = game::Solutions();
    if (solutions.empty()) std::fprintf(stderr, "autoplay: no solution scripts found\n");
    for (const game::Solution& sol : solutions) {
      Session s;
      s.level = sol.level;
      s.script = sol.script;
      std::string what = std::filesystem::path(sol.script).stem().string();
      if (!opt.screenshot.empty()) {
        s.startShot = ShotName(opt.screenshot, what, "start");
        s.endShot = ShotName(opt.screenshot, what, "end");
      }
      int r = RunSession(opt, s, w, h, stats);
      std::fprintf(stdout, "autoplay: %s %s\n", what.c_str(), r == kOk ? "held" : "FAILED");
      if (r != kOk && code == kOk) code = r;
      if (g_stopSignal) break;
    }
  } else {
    Session s;
    s.level = opt.level;
    s.script = opt.script;
    s.endShot = opt.screenshot;
    code = RunSession(opt, s, w, h, stats);
  }
  if (opt.stats) stats.Print();
  Events().Close();
  return code;
}

}  // namespace
}  // namespace bd

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed --events pipe is reported, not fatal
  std::signal(SIGTERM, bd::OnStopSignal);
  std::signal(SIGINT, bd::OnStopSignal);
  std::vector<std::string> args(argv + 1, argv + argc);
  bd::Options opt;
  std::string error;
  if (!bd::ParseOptions(args, opt, error)) {
    std::fprintf(stderr, "beachday: %s\n", error.c_str());
    return bd::kBadInput;
  }
  if (opt.help) {
    std::fputs(bd::Usage(), stdout);
    return bd::kOk;
  }
  return bd::Run(opt);
}
