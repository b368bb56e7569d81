// Placeholder for the sound and haptics module until it lands: the same static front, silent.
#pragma once

#include <functional>

class VibratorManager {
 public:
  static void Trigger(int) {}
  static void UpdateTrigger(int, float) {}
  static void Switch() {}
  static void BindEvent(std::function<void(bool)> callback) { callback(true); }
  static bool IsiPadOriPod() { return false; }
};
