#!/usr/bin/env bash
# Frame cost of a busy scene: 150 objects, 5 particle effects and the game's panels, drawn
# offscreen at 720 x 1280 every frame. Prints the median and 99th percentile frame time and the
# draw calls of the last frame. Build first (cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
prefs=$(mktemp)
trap 'rm -f "$prefs"' EXIT
build/release/app/beachday --headless --scene bench/scene150 --screen 720x1280 --draw --stats \
  --frames "${1:-300}" --prefs "$prefs" | grep '^stats:'
