/*
 * Queue calls only append events; BeginFrame replays them in arrival order into the pointer flags
 * and key sets, so what the getters report changes only there.
 */
#include "engine/input/input.h"

namespace bd {

void Input::QueuePointerDown(Vec2 pos) {
  queue_.push_back({Kind::kDown, pos, {}});
}
void Input::QueuePointerMove(Vec2 pos) {
  queue_.push_back({Kind::kMove, pos, {}});
}
void Input::QueuePointerUp(Vec2 pos) {
  queue_.push_back({Kind::kUp, pos, {}});
}
void Input::QueueKeyDown(std::string_view key) {
  queue_.push_back({Kind::kKeyDown, {}, std::string(key)});
}
void Input::QueueKeyUp(std::string_view key) {
  queue_.push_back({Kind::kKeyUp, {}, std::string(key)});
}

void Input::BeginFrame() {
  down_ = up_ = false;
  keysDown_.clear();
  keysUp_.clear();
  lastPosition_ = position_;
  for (const Event& e : queue_) {
    switch (e.kind) {
      case Kind::kDown:
        // A repeated down while held is no new press, though it still moves the pointer.
        if (!held_) down_ = true;
        held_ = true;
        position_ = e.pos;
        break;
      case Kind::kMove:
        position_ = e.pos;
        break;
      case Kind::kUp:
        // A down and up in one frame leave down_ and up_ true and held_ false.
        if (held_ || down_) up_ = true;
        held_ = false;
        position_ = e.pos;
        break;
      case Kind::kKeyDown:
        // Key repeats while held are not new presses.
        if (!keysHeld_.contains(e.key)) keysDown_.insert(e.key);
        keysHeld_.insert(e.key);
        break;
      case Kind::kKeyUp:
        if (keysHeld_.erase(e.key) > 0) keysUp_.insert(e.key);
        break;
    }
  }
  queue_.clear();
}

}  // namespace bd
