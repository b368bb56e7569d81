// beachday in a browser: the same game and harness as the desktop binary, with the page as the
// platform. The page address carries what the command line carries (?level=13&script=NAME&
// seed=1 is --level 13 --script NAME --seed 1); a script named without a folder is looked up in
// assets/solutions/ and tests/e2e/scripts/, both packed into the data file.
//
// The loop runs on the browser's animation frames. Free play advances by the wall clock at up
// to 60 frames a second; a script advances exactly 1/60 s a frame, as headless runs do, so a
// script holds in the browser exactly when it holds on the desktop. The pointer is the primary
// pointer of Pointer Events: the first finger of a touch, or the left mouse button.
//
// One parameter is the page's own: speed=N plays N frames of a script per animation frame and
// draws the last (tests; the outcome is the same, as drawing never changes the game). One means
// something else here: safe-area=T,B,L,R is in CSS pixels, and stands in for the browser's own
// insets (zero off a phone) by setting the page's safe-area properties.
//
// The safe-area insets come from the page: env(safe-area-inset-*) on a probe element, turned
// into canvas pixels where they overlap the canvas, read at start and again after every resize
// or turn of the phone; the game's safe-area rects follow Device().safeArea.
//
// What the page can read (index.html wraps it in window.beachday): Module.bdMark(name) for the
// first drawn frame ("firstFrame") and the first frame that waits for the player's tap
// ("tapToPlay"); Module.bdReport(result) when a script or a frame limit ends the run; the event
// stream as JSON lines in the file /events.jsonl of the page's file system.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/harness.h"
#include "app/options.h"
#include "app/script.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "game/game.h"

// clang-format off
// The page's query string as command-line arguments, one a line (malloc'ed): "?a=1&b" gives
// "--a\n1\n--b". A key with an empty value is a flag.
EM_JS(char*, bd_web_args, (), {
  var lines = [];
  new URLSearchParams(window.location.search).forEach(function(value, key) {
    lines.push("--" + key);
    if (value !== "") lines.push(value);
  });
  return allocateUTF8(lines.join("\n"));
});

// Primary-pointer and key events from the page, in canvas pixels with the origin bottom left.
EM_JS(void, bd_web_listen, (), {
  var canvas = Module.canvas;
  var at = function(e) {
    var r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * canvas.width / Math.max(1, r.width),
            (r.bottom - e.clientY) * canvas.height / Math.max(1, r.height)];
  };
  var send = function(kind, e) {
    var p = at(e);
    _bd_web_pointer(kind, p[0], p[1]);
  };
  canvas.addEventListener("pointerdown", function(e) {
    if (!e.isPrimary || (e.pointerType === "mouse" && e.button !== 0)) return;
    canvas.setPointerCapture(e.pointerId);
    send(0, e);
    e.preventDefault();
  });
  canvas.addEventListener("pointermove", function(e) {
    if (e.isPrimary) send(1, e);
  });
  var up = function(e) {
    if (e.isPrimary && !(e.pointerType === "mouse" && e.button !== 0)) send(2, e);
  };
  canvas.addEventListener("pointerup", up);
  canvas.addEventListener("pointercancel", up);
  canvas.addEventListener("contextmenu", function(e) { e.preventDefault(); });
  var names = { " ": "space", "enter": "return", "arrowleft": "left", "arrowright": "right",
                "arrowup": "up", "arrowdown": "down" };
  var key = function(down, e) {
    if (e.repeat) return;
    var name = e.key.toLowerCase();
    name = names[name] || name;
    var size = lengthBytesUTF8(name) + 1;
    var text = _malloc(size);
    stringToUTF8(name, text, size);
    _bd_web_key(down, text);
    _free(text);
  };
  window.addEventListener("keydown", function(e) { key(1, e); });
  window.addEventListener("keyup", function(e) { key(0, e); });
  // The insets change with the phone's orientation (the notch moves to a side) and the window.
  var moved = function() { Module.bdSafeAreaMoved = true; };
  window.addEventListener("resize", moved);
  window.addEventListener("orientationchange", moved);
  if (window.visualViewport) window.visualViewport.addEventListener("resize", moved);
});

// Sets the page's safe-area properties (CSS pixels), in place of the browser's env() values.
EM_JS(void, bd_web_override_safe_area, (int top, int bottom, int left, int right), {
  var root = document.documentElement.style;
  root.setProperty("--bd-safe-top", top + "px");
  root.setProperty("--bd-safe-bottom", bottom + "px");
  root.setProperty("--bd-safe-left", left + "px");
  root.setProperty("--bd-safe-right", right + "px");
});

// True once after the listeners saw a resize or an orientation change.
EM_JS(int, bd_web_safe_area_moved, (), {
  var moved = Module.bdSafeAreaMoved;
  Module.bdSafeAreaMoved = false;
  return moved ? 1 : 0;
});

// The probe's insets as canvas pixels (top, bottom, left, right into out[0..3]): each is the part
// of the hidden edge that covers the canvas (a centred column on a wide window starts clear of a
// side notch), times the canvas's pixels per CSS pixel. Zero without the probe.
EM_JS(void, bd_web_read_safe_area, (int* out), {
  var probe = document.getElementById("bd-safe-area");
  var canvas = Module.canvas;
  var inset = [0, 0, 0, 0];
  if (probe && canvas) {
    var s = getComputedStyle(probe);
    var r = canvas.getBoundingClientRect();
    var sx = canvas.width / Math.max(1, r.width), sy = canvas.height / Math.max(1, r.height);
    var px = function(v) { var n = parseFloat(v); return isFinite(n) && n > 0 ? n : 0; };
    inset = [Math.max(0, px(s.paddingTop) - r.top) * sy,
             Math.max(0, px(s.paddingBottom) - (window.innerHeight - r.bottom)) * sy,
             Math.max(0, px(s.paddingLeft) - r.left) * sx,
             Math.max(0, px(s.paddingRight) - (window.innerWidth - r.right)) * sx];
  }
  for (var i = 0; i < 4; ++i) HEAP32[(out >> 2) + i] = Math.round(inset[i]);
});

EM_JS(void, bd_web_mark, (const char* name), {
  if (Module.bdMark) Module.bdMark(UTF8ToString(name));
});

EM_JS(void, bd_web_report, (const char* json), {
  if (Module.bdReport) Module.bdReport(JSON.parse(UTF8ToString(json)));
});
// clang-format on

namespace bd {
namespace {

constexpr float kScriptDelta = 1.0f / 60.0f;
constexpr const char* kEventsFile = "/events.jsonl";

struct WebRun {
  Options opt;
  std::unique_ptr<Engine> engine;
  RenderModule* render = nullptr;
  std::unique_ptr<ScriptPlayer> player;
  std::vector<double> frameMs;
  std::vector<std::string> startupLog;
  long long frames = 0;
  int speed = 1;  // script frames per animation frame
  double last = 0;
  double firstFrameAt = 0;  // ms, page clock
  bool drewFirst = false, sawWait = false, finished = false;
};

WebRun* g_run = nullptr;

// Device().safeArea from the page, each inset kept within a quarter of the screen so that a
// wild value never squeezes the UI to nothing; one log line when they change.
void ReadSafeArea() {
  int px[4] = {0, 0, 0, 0};
  bd_web_read_safe_area(px);
  const int w = Device().screenWidth, h = Device().screenHeight;
  const SafeAreaInsets in = {std::clamp(px[0], 0, h / 4), std::clamp(px[1], 0, h / 4),
                             std::clamp(px[2], 0, w / 4), std::clamp(px[3], 0, w / 4)};
  SafeAreaInsets& now = Device().safeArea;
  if (in.top == now.top && in.bottom == now.bottom && in.left == now.left && in.right == now.right)
    return;
  now = in;
  char line[128];
  std::snprintf(line, sizeof line,
                "web: safe area top %d, bottom %d, left %d, right %d (canvas pixels)", in.top,
                in.bottom, in.left, in.right);
  Log(line);
}

// The canvas's drawing buffer follows its size on the page times the device's pixel ratio; the
// safe area is read again when the page or the canvas changed size.
void FitCanvas(WebRun& r) {
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  const double ratio = emscripten_get_device_pixel_ratio();
  const int w = std::max(1, int(std::lround(cssW * ratio)));
  const int h = std::max(1, int(std::lround(cssH * ratio)));
  int curW = 0, curH = 0;
  emscripten_get_canvas_element_size("#canvas", &curW, &curH);
  const bool moved = bd_web_safe_area_moved() != 0;
  if (w == curW && h == curH && r.engine->screenSize() == Vec2(float(w), float(h))) {
    if (moved) ReadSafeArea();
    return;
  }
  emscripten_set_canvas_element_size("#canvas", w, h);
  r.engine->SetScreenSize({float(w), float(h)});
  Device().screenWidth = w;
  Device().screenHeight = h;
  ReadSafeArea();
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void Finish(WebRun& r, int code, const std::string& error) {
  if (r.finished) return;
  r.finished = true;
  emscripten_cancel_main_loop();
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  nlohmann::json result = {{"code", code},
                           {"error", error},
                           {"frames", r.frames},
                           {"state", game::StateName()},
                           {"wallMs", r.drewFirst ? emscripten_get_now() - r.firstFrameAt : 0.0},
                           {"frameMedianMs", Percentile(r.frameMs, 0.5)},
                           {"frameP99Ms", Percentile(r.frameMs, 0.99)}};
  bd_web_report(result.dump().c_str());
}

void Frame() {
  WebRun& r = *g_run;
  if (r.finished) return;
  const double now = emscripten_get_now();
  float dt = kScriptDelta;
  if (!r.player) {
    // Displays faster than the target rate skip animation frames rather than run the game
    // faster; the engine clamps long gaps (a hidden tab) itself.
    const double budget = 1000.0 / std::max(1, r.engine->clock().targetFrameRate());
    if (r.last > 0 && now - r.last < budget - 2.0) return;
    dt = r.last > 0 ? float((now - r.last) / 1000.0) : kScriptDelta;
  }
  r.last = now;
  FitCanvas(r);
  for (int step = r.player ? r.speed : 1; step > 0; --step) {
    if (r.player) {
      const ScriptPlayer::Status s = r.player->Step(*r.engine);
      if (s == ScriptPlayer::Status::kFailed)
        return Finish(r, kExpectationFailed, r.player->error());
      if (s == ScriptPlayer::Status::kDone) return Finish(r, kOk, "");
    }
    const double begin = emscripten_get_now();
    r.engine->Frame(dt, step == 1);
    if (step == 1) r.frameMs.push_back(emscripten_get_now() - begin);
    ++r.frames;
    if (r.engine->quitRequested()) return Finish(r, r.engine->quitCode(), "");
    if (r.opt.frames >= 0 && r.frames >= r.opt.frames) return Finish(r, kOk, "");
  }
  if (!r.drewFirst) {
    r.drewFirst = true;
    r.firstFrameAt = emscripten_get_now();
    bd_web_mark("firstFrame");
  }
  if (!r.sawWait && game::StateName() == "Wait") {
    r.sawWait = true;
    bd_web_mark("tapToPlay");
  }
}

// "level13_pass" names assets/solutions/level13_pass.txt or tests/e2e/scripts/level13_pass.txt.
std::string ResolveScript(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string file = name.size() > 4 && name.ends_with(".txt") ? name : name + ".txt";
  for (const char* dir : {BD_ASSET_DIR "/solutions/", "/tests/e2e/scripts/"})
    if (ReadFile(dir + file)) return dir + file;
  return BD_ASSET_DIR "/solutions/" + file;  // reported as unreadable by LoadScript
}

int Start(WebRun& r) {
  char* raw = bd_web_args();
  std::vector<std::string> args;
  std::stringstream lines(raw ? raw : "");
  std::free(raw);
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  std::string error;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--speed") continue;
    r.speed = std::clamp(std::atoi(args[i + 1].c_str()), 1, 64);
    args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    break;
  }
  if (!ParseOptions(args, r.opt, error)) {
    Finish(r, kBadInput, "beachday: " + error);
    return kBadInput;
  }
  const Options& opt = r.opt;
  if (opt.headless || opt.autoplay || opt.help) {
    Finish(r, kBadInput,
           "beachday: the browser plays one session on its canvas; "
           "headless, autoplay and help are the desktop binary's");
    return kBadInput;
  }
  DetectDevice();
  // The stream opens first so that start-up warnings (a corrupt store) are in it too.
  Events().Open(opt.events.empty() ? kEventsFile : opt.events);
  int startupSink = AddLogSink([&r](std::string_view l) { r.startupLog.emplace_back(l); });
  PreferenceStore::Global().Open(opt.prefs.empty() ? PreferenceStore::DefaultPath() : opt.prefs);
  RemoveLogSink(startupSink);
  Random::Global().Seed(opt.seed ? *opt.seed
                                 : static_cast<unsigned long long>(emscripten_get_now() * 1000.0));
  if (opt.level > 0) PreferenceStore::Global().SetInt("CUR_LEVEL", opt.level);

  std::vector<ScriptCommand> commands;
  const std::string script = opt.script.empty() ? "" : ResolveScript(opt.script);
  if (!script.empty()) {
    auto loaded = LoadScript(script);
    if (!loaded) {
      Finish(r, kBadInput, script + ": cannot read or parse the script");
      return kBadInput;
    }
    commands = std::move(*loaded);
  }

  r.engine = std::make_unique<Engine>();
  Engine& engine = *r.engine;
  Events().SetClock([&engine] { return engine.clock().time(); },
                    [&engine] { return engine.clock().frameCount(); });
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  const double ratio = emscripten_get_device_pixel_ratio();
  const int w = std::max(1, int(std::lround(cssW * ratio)));
  const int h = std::max(1, int(std::lround(cssH * ratio)));
  emscripten_set_canvas_element_size("#canvas", w, h);
  Device().screenWidth = w;
  Device().screenHeight = h;
  if (opt.safeArea) {
    const std::vector<int>& in = *opt.safeArea;
    bd_web_override_safe_area(in[0], in[1], in[2], in[3]);
  }
  ReadSafeArea();
  r.render = InstallModules(engine, opt, w, h);
  if (!r.render->renderer().hasContext()) {
    Finish(r, kBadInput, r.render->renderer().lastError);
    return kBadInput;
  }
  game::Install(engine);
  if (!(opt.scene.empty() ? game::LoadGameScene(engine, error)
                          : game::LoadScene(engine, opt.scene, error))) {
    Finish(r, kBadInput, error);
    return kBadInput;
  }
  if (!script.empty())
    r.player = std::make_unique<ScriptPlayer>(std::move(commands), script,
                                              MakeHooks(engine, r.render), r.startupLog);
  bd_web_listen();
  return kOk;
}

}  // namespace
}  // namespace bd

extern "C" {

// kind: 0 press, 1 move, 2 release; canvas pixels, origin bottom left.
EMSCRIPTEN_KEEPALIVE void bd_web_pointer(int kind, float x, float y) {
  if (!bd::g_run || !bd::g_run->engine || bd::g_run->player) return;  // scripts own the pointer
  bd::Input& in = bd::g_run->engine->input();
  if (kind == 0) in.QueuePointerDown({x, y});
  if (kind == 1) in.QueuePointerMove({x, y});
  if (kind == 2) in.QueuePointerUp({x, y});
}

// Scaled game seconds so far, for pages and tests that wait on the game rather than the wall.
EMSCRIPTEN_KEEPALIVE double bd_web_game_time() {
  return bd::g_run && bd::g_run->engine ? bd::g_run->engine->clock().time() : 0.0;
}

EMSCRIPTEN_KEEPALIVE void bd_web_key(int down, const char* name) {
  if (!bd::g_run || !bd::g_run->engine || bd::g_run->player) return;
  if (down)
    bd::g_run->engine->input().QueueKeyDown(name);
  else
    bd::g_run->engine->input().QueueKeyUp(name);
}

}  // extern "C"

int main() {
  bd::g_run = new bd::WebRun;  // lives as long as the page
  if (bd::Start(*bd::g_run) != bd::kOk) return 0;
  emscripten_set_main_loop(bd::Frame, 0, 1);
  return 0;
}
