/*
 * Holds the vibration switch and passes pulses on to AndroidTaptic while it is on. Changes go
 * through one setter, which stores the value and tells the callbacks; both the load at startup and
 * the toggle use it.
 */
#include <exception>
#include <string>

#include "engine/platform/platform.h"
#include "game/audio/sound_vibrator.h"

SwitchCallbacks VibratorManager::_onSwitch;
bool VibratorManager::_vibratorEnable = false;
float VibratorManager::_lastTriggerTime = 0;

namespace {

// The game clock: scaled seconds since start, so a paused game also pauses throttled pulses.
float GameTime() {
  bd::Engine* e = bd::Engine::Current();
  return e ? float(e->clock().time()) : 0.0f;
}

}  // namespace

void VibratorManager::Awake() {
  // A missing key counts as on; a stored value other than 1 counts as off.
  VibratorEnable(bd::PreferenceStore::Global().GetInt("VibratorEnable", 1) == 1);
}

bool VibratorManager::VibratorEnable() {
  return _vibratorEnable;
}

void VibratorManager::VibratorEnable(bool value) {
  _vibratorEnable = value;
  bd::PreferenceStore::Global().SetInt("VibratorEnable", value ? 1 : 0);
  if (!_onSwitch.empty()) {
    // Iterates over a copy because a callback may bind another one, which would grow the list and
    // invalidate the loop's iterators.
    SwitchCallbacks copy = _onSwitch;
    for (auto& cb : copy)
      if (cb) cb(value);
  }
}

void VibratorManager::Switch() {
  VibratorEnable(!_vibratorEnable);
}

void VibratorManager::BindEvent(std::function<void(bool)> callback) {
  _onSwitch.push_back(std::move(callback));
  SwitchCallbacks copy = _onSwitch;
  for (auto& cb : copy)
    if (cb) cb(_vibratorEnable);
}

void VibratorManager::Trigger(int level) {
  // A failing vibration backend must never reach the level code that asked for a pulse.
  try {
    if (_vibratorEnable) {
      AndroidTaptic::Haptic(static_cast<HapticTypes>(level));
      bd::Log("[VibratorManager]:Trigger" + std::to_string(level));
    } else {
      bd::Log("[VibratorManager]:VibratorEnable==False");
    }
  } catch (const std::exception& e) {
    bd::Log(e.what());
  } catch (...) {
    bd::Log("[VibratorManager]:Trigger failed");
  }
}

void VibratorManager::UpdateTrigger(int level, float interval) {
  const float now = GameTime();
  // With interval 0.5 and the last pulse at 10.0, a call at 10.3 is dropped and one at 10.5 goes
  // through. The time is recorded even when the switch is off.
  if (now - _lastTriggerTime >= interval) {
    Trigger(level);
    _lastTriggerTime = now;
  }
}

bool VibratorManager::IsiPadOriPod() {
  const std::string& model = bd::Device().model;
  return model.find("Pad") != std::string::npos || model.find("Pod") != std::string::npos;
}
