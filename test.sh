#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests and end-to-end scripts).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
export SDL_AUDIODRIVER=dummy
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
