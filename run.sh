#!/usr/bin/env bash
# Installs what is missing, builds, and plays. Without a display it plays the autoplay demo
# headless and writes screenshots to out/. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
bin=build/release/app/beachday
if [ $# -gt 0 ]; then exec "$bin" "$@"; fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec "$bin"; fi
mkdir -p out
export SDL_AUDIODRIVER=dummy
exec "$bin" --headless --autoplay --screenshot out/autoplay.png
