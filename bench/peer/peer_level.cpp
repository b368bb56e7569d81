#include "bench/peer/peer_level.h"

#include <cstdio>

#include "bench/peer/peer_modules.h"

namespace bd::peer {

int RunLevel(long long frames) {
  (void)frames;
  std::fputs("bd_peer_bench: the level workload needs physics, tweens and timers\n", stderr);
  return 3;
}

}  // namespace bd::peer
