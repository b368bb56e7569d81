#!/usr/bin/env bash
# Builds the web version (WebAssembly and WebGL 2) into out/web/ and serves it on 127.0.0.1.
#   ./web.sh               install what is missing, build, serve (prints the address to open)
#   ./web.sh --build-only  install what is missing and build
# Bullet and FreeType are built from Debian's source packages once and kept under
# $BD_WEB_CACHE (default ~/.cache/beachday-web); without that cache they are simply rebuilt.
set -euo pipefail
cd "$(dirname "$0")"
serve=1
port=${BD_WEB_PORT:-8080}
for a in "$@"; do
  case $a in
    --build-only) serve=0 ;;
    --port=*) port=${a#--port=} ;;
    *) echo "web.sh: unknown argument $a (try --build-only or --port=N)" >&2; exit 2 ;;
  esac
done

./tools/install-deps.sh --web
# Debian's emscripten finds its JavaScript helpers (acorn) among Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cache=${BD_WEB_CACHE:-$HOME/.cache/beachday-web}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then cache=$PWD/build/web-deps; fi
deps=$(tools/web/build-deps.sh "$cache")

jobs=${BD_WEB_JOBS:-6}
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release -DBD_WEB_DEPS="$deps" \
  -DBD_WEB_OUT="$PWD/out/web" >/dev/null
cmake --build build/web -j "$jobs"
ls -l out/web | awk 'NR > 1 { printf "  %-22s %8.1f kB\n", $9, $5 / 1024 }'
[ "$serve" -eq 1 ] || exit 0
exec node tools/web/serve.mjs out/web 127.0.0.1 "$port"
