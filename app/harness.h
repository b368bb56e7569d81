// The harness pieces both entry points share (main.cpp on the desktop, web/main_web.cpp in a
// browser): the engine set-up for a run, script loading, and the hooks a script reaches the game
// through.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/script.h"
#include "engine/engine.h"
#include "engine/render/render.h"

namespace bd {

enum ExitCode { kOk = 0, kExpectationFailed = 1, kBadInput = 2 };

// The engine modules for a run at w x h pixels, headless or drawn to the platform's screen.
RenderModule* InstallModules(Engine& engine, const Options& opt, int w, int h);
std::optional<std::string> ReadFile(const std::string& path);
// Saves a screenshot, making its folder first.
bool SaveShot(RenderModule& render, const std::string& file);
// How script commands see and touch the game: state, texts, objects, the joystick.
ScriptHooks MakeHooks(Engine& engine, RenderModule* render);
// Reads and parses a script; on failure prints why and returns nothing.
std::optional<std::vector<ScriptCommand>> LoadScript(const std::string& path);

}  // namespace bd
