// A game engine with every module the toolkit leans on, and a log recorder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_vibrator.h"
#include "game/game.h"
#include "game/toolkit/toolkit.h"
#include "game_fixture.h"

struct ToolkitTest : ::testing::Test {
  void SetUp() override {
    // Keeps preferences in memory, so a test neither reads nor leaves a file.
    bd::PreferenceStore::Global().OpenInMemory();
    testing_game::InstallGame(engine);
    // Set directly, so pulses reach the log without a VibratorManager component in the scene.
    VibratorManager::_vibratorEnable = true;
  }
  // The device description is global; resetting it keeps one test's model from reaching the next.
  void TearDown() override { bd::Device() = bd::DeviceInfo{}; }
  // `n` frames of `dt` seconds each.
  void Frames(int n, float dt = 1 / 60.f) {
    for (int i = 0; i < n; ++i) engine.Frame(dt, false);
  }
  int Count(const std::string& line) const { return log.Count(line); }
  bd::Object* Make(const std::string& name, bd::Object* parent = nullptr) {
    return engine.scene().CreateObject(name, parent);
  }

  testing_game::LogRecorder log;
  // Refers into log, which must therefore be declared before it. Both come before engine, so they
  // outlive it.
  std::vector<std::string>& lines = log.lines;
  bd::Engine engine;
};
