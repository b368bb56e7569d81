#!/usr/bin/env bash
# Installs what is missing, builds (the desktop binary and the web build), and runs every test
# (unit tests, end-to-end scripts, and the web build in headless Chromium).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh --web
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
mkdir -p build
if ! BD_WEB_JOBS=$jobs ./web.sh --build-only > build/web-build.log 2>&1; then
  tail -n 40 build/web-build.log >&2
  echo "test.sh: the web build failed (whole log: build/web-build.log)" >&2
  exit 1
fi
export SDL_AUDIODRIVER=dummy
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
