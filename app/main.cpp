// beachday: the game, and the same binary as the test harness (see --help).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include "app/options.h"
#include "app/script.h"
#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/game.h"

namespace bd {
namespace {

constexpr float kHeadlessDelta = 1.0f / 60.0f;
constexpr long long kDefaultHeadlessFrames = 600;

enum ExitCode { kOk = 0, kExpectationFailed = 1, kBadInput = 2 };

// The engine's modules in hook order: animation steps before drawing.
RenderModule* InstallEngineModules(Engine& engine, const Options& opt, int w, int h) {
  InstallPhysics(engine);
  // Pointer events on colliders cast their ray from the main camera.
  PhysicsWorld::Of(&engine)->screenRay = [](Vec2 screen, Vec3& origin, Vec3& direction) {
    Camera* cam = Camera::main();
    if (!cam) return false;
    Ray r = cam->ScreenPointToRay(screen);
    origin = r.origin;
    direction = r.direction;
    return true;
  };
  InstallTweens(engine);
  InstallTimers(engine);
  InstallAnimation(engine);
  RendererDesc desc;
  desc.headless = opt.headless;
  desc.width = w;
  desc.height = h;
  desc.window.width = w;
  desc.window.height = h;
  InstallUI(engine);
  RenderModule* render = engine.Add(std::make_unique<RenderModule>(desc));
  // The canvases draw over the 3D cameras, in the renderer's 2D layer.
  UISystem* ui = engine.Get<UISystem>();
  render->AddOverlay([ui](Renderer& r) { ui->Draw(r); });
  return render;
}

// Per-frame wall-clock cost, for --stats.
class FrameStats {
 public:
  void Add(double ms) { ms_.push_back(ms); }
  void Print() const {
    if (ms_.empty()) return;
    std::vector<double> v = ms_;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))]; };
    std::fprintf(stdout, "stats: frames %zu, median %.3f ms, p99 %.3f ms, max %.3f ms\n", v.size(),
                 at(0.5), at(0.99), v.back());
  }

 private:
  std::vector<double> ms_;
};

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScriptHooks MakeHooks(Engine& engine, RenderModule* render) {
  ScriptHooks h;
  h.screenshot = [render](const std::string& file, std::string& why) {
    if (render && render->SaveScreenshot(file)) return true;
    why = "cannot write the screenshot " + file;
    return false;
  };
  h.gameState = [] { return game::StateName(); };
  h.locate = [&engine](const std::string& name, const std::string& tag, int index,
                       std::string& why) -> std::optional<Vec2> {
    int seen = 0;
    Object* found = nullptr;
    engine.scene().ForEachObject([&](Object* o) {
      if (found || !o->activeInHierarchy() || o->name() != name) return;
      if (!tag.empty() && o->tag() != tag) return;
      if (seen++ == index) found = o;
    });
    if (!found) {
      why = "no active object named \"" + name + "\"" + (tag.empty() ? "" : " tagged " + tag) +
            (index ? " at index " + std::to_string(index) : "");
      return std::nullopt;
    }
    Camera* cam = Camera::main();
    if (!cam) {
      why = "no camera sees \"" + name + "\"";
      return std::nullopt;
    }
    Vec3 p = cam->WorldToScreenPoint(found->transform().position());
    if (p.z <= 0) {
      why = "\"" + name + "\" is behind the camera";
      return std::nullopt;
    }
    return Vec2(p.x, p.y);
  };
  return h;
}

// Runs one script to its end; returns the exit code.
int RunLoop(Engine& engine, const Options& opt, ScriptPlayer* player, FrameStats& stats,
            SDL_Window* window) {
  long long limit = opt.frames;
  if (limit < 0 && !player && opt.headless) limit = kDefaultHeadlessFrames;
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (long long frame = 0; limit < 0 || frame < limit; ++frame) {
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
    auto begin = Clock::now();
    float dt = kHeadlessDelta;
    if (!opt.headless) dt = std::chrono::duration<float>(begin - last).count();
    last = begin;
    engine.Frame(dt, !opt.headless);
    auto end = Clock::now();
    stats.Add(std::chrono::duration<double, std::milli>(end - begin).count());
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

int Run(const Options& opt) {
  DetectDevice();
  int w = opt.screenW ? opt.screenW : (opt.headless ? 750 : 450);
  int h = opt.screenH ? opt.screenH : (opt.headless ? 1334 : 800);
  Device().screenWidth = w;
  Device().screenHeight = h;

  PreferenceStore::Global().Open(opt.prefs.empty() ? PreferenceStore::DefaultPath() : opt.prefs);
  if (opt.level > 0) PreferenceStore::Global().SetInt("CUR_LEVEL", opt.level);
  Random::Global().Seed(opt.seed
                            ? *opt.seed
                            : static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()));

  Engine engine;
  engine.SetScreenSize({float(w), float(h)});
  if (!opt.events.empty()) {
    if (!Events().Open(opt.events)) return kBadInput;
    Events().SetClock([&engine] { return engine.clock().time(); },
                      [&engine] { return engine.clock().frameCount(); });
  }

  std::vector<ScriptCommand> scriptCommands;
  if (!opt.script.empty()) {
    auto text = ReadFile(opt.script);
    if (!text) {
      std::fprintf(stderr, "%s: cannot read the script\n", opt.script.c_str());
      return kBadInput;
    }
    std::vector<ScriptCommand> cmds;
    std::string error;
    if (!ParseScript(*text, opt.script, cmds, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return kBadInput;
    }
    scriptCommands = std::move(cmds);
  }

  RenderModule* render = InstallEngineModules(engine, opt, w, h);
  SDL_Window* window = nullptr;
  if (!opt.headless) {
    window = render->window();
    if (!window) {
      std::fprintf(stderr, "cannot open a window (%s); try --headless\n",
                   render->renderer().lastError.c_str());
      return kBadInput;
    }
  }
  game::Install(engine);
  std::string error;
  if (!game::LoadGameScene(engine, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kBadInput;
  }

  std::unique_ptr<ScriptPlayer> player;
  if (!opt.script.empty())
    player = std::make_unique<ScriptPlayer>(std::move(scriptCommands), opt.script,
                                            MakeHooks(engine, render));
  FrameStats stats;
  int code = kOk;
  if (opt.autoplay) {
    for (const game::Solution& s : game::Solutions()) {
      (void)s;  // filled in once levels exist
    }
    code = RunLoop(engine, opt, nullptr, stats, window);
  } else {
    code = RunLoop(engine, opt, player.get(), stats, window);
  }

  if (!opt.screenshot.empty() && !render->SaveScreenshot(opt.screenshot)) {
    std::fprintf(stderr, "%s: cannot write the screenshot (%s)\n", opt.screenshot.c_str(),
                 render->renderer().lastError.c_str());
    if (code == kOk) code = kBadInput;
  }
  if (!opt.dumpScene.empty()) {
    std::ofstream out(opt.dumpScene);
    out << engine.scene().Dump().dump(2) << "\n";
    if (!out) std::fprintf(stderr, "%s: cannot write the scene dump\n", opt.dumpScene.c_str());
  }
  if (opt.stats) {
    stats.Print();
    const RenderStats& rs = render->stats();
    std::fprintf(stdout, "stats: last drawn frame %d draw calls, %d triangles\n", rs.drawCalls,
                 rs.triangles);
  }
  Events().Close();
  return code;
}

}  // namespace
}  // namespace bd

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed --events pipe is reported, not fatal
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
