// engine/input: the pointer (one touch: went down, held, released this frame, position in screen
// pixels, origin bottom left) and keys, sampled once at the start of each frame. Fed from SDL
// events, from a script or from tests through the same queue, so a press and a release that land
// in one frame are both seen. Depends on engine/math. Not for: UI hit tests (engine/ui).
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/math/math.h"

namespace bd {

class Input {
 public:
  // Raw events, applied at the next BeginFrame in the order queued.
  void QueuePointerDown(Vec2 pos);
  void QueuePointerMove(Vec2 pos);
  void QueuePointerUp(Vec2 pos);
  void QueueKeyDown(std::string_view key);  // lower-case names: "q", "o", "space", "left"
  void QueueKeyUp(std::string_view key);

  void BeginFrame();

  bool GetMouseButtonDown(int button = 0) const { return button == 0 && down_; }
  bool GetMouseButton(int button = 0) const { return button == 0 && (held_ || down_); }
  bool GetMouseButtonUp(int button = 0) const { return button == 0 && up_; }
  Vec2 mousePosition() const { return position_; }
  Vec2 pointerDelta() const { return position_ - lastPosition_; }
  int touchCount() const { return held_ ? 1 : 0; }

  bool GetKeyDown(std::string_view key) const { return keysDown_.contains(std::string(key)); }
  bool GetKey(std::string_view key) const { return keysHeld_.contains(std::string(key)); }
  bool GetKeyUp(std::string_view key) const { return keysUp_.contains(std::string(key)); }
  bool anyKeyDown() const { return !keysDown_.empty() || down_; }

  bool multiTouchEnabled = false;  // only the first touch drives the pointer either way

 private:
  enum class Kind { kDown, kMove, kUp, kKeyDown, kKeyUp };
  struct Event {
    Kind kind;
    Vec2 pos;
    std::string key;
  };
  std::vector<Event> queue_;
  bool down_ = false, held_ = false, up_ = false;
  Vec2 position_{0, 0}, lastPosition_{0, 0};
  std::unordered_set<std::string> keysDown_, keysHeld_, keysUp_;
};

}  // namespace bd
