// Test access to an AudioSource's voices, so checks can read what the mixer plays.
#pragma once

#include <vector>

#include "engine/audio/audio.h"

namespace bd {

struct AudioSourceProbe {
  static int Voice(const AudioSource& s) { return s.voice_; }
  static std::vector<int> OneShots(const AudioSource& s) {
    std::vector<int> ids;
    for (auto& [id, scale] : s.oneShots_) ids.push_back(id);
    return ids;
  }
};

}  // namespace bd
