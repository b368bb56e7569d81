#!/usr/bin/env bash
# Installs the Debian packages Beach Day needs to build, test and run, when any is missing.
# Idempotent and quiet when everything is already there. With --web also what the web build and
# its browser test need: emscripten (with acorn from Debian's node modules), dpkg-dev to unpack
# the source packages built for it, and chromium.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libsdl2-dev libsdl2-mixer-dev libgles-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libbullet-dev libglm-dev nlohmann-json3-dev libstb-dev libfreetype-dev
  fonts-dejavu-core fonts-noto-color-emoji
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless
  xvfb xauth
)
# --fuzz: clang with libFuzzer and the sanitizer runtimes (tools/fuzz.sh, the debug preset).
# --web: emscripten, dpkg-dev and chromium (./web.sh and the browser test).
for arg in "$@"; do
  [ "$arg" = --fuzz ] && packages+=(clang libclang-rt-14-dev)
  [ "$arg" = --web ] && packages+=(emscripten node-acorn dpkg-dev chromium fonts-dejavu-core)
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
