#!/usr/bin/env bash
# Soak: plays every solution script (autoplay), then COUNT levels of random one-finger input in
# one long session (taps, holds, drags, joystick steering), checking that every level ends
# exactly once and nothing crashes. Samples memory and frame time every 10 levels into
# bench/results/soak[-debug].csv and draws them into a matching .svg.
#   tools/soak.sh [COUNT] [--debug]    (default 10000; --debug: the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
count=10000 preset=release
for a in "$@"; do
  case "$a" in
    --debug) preset=debug ;;
    *[!0-9]* | "") echo "usage: tools/soak.sh [COUNT] [--debug]" >&2; exit 2 ;;
    *) count=$a ;;
  esac
done
./tools/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target beachday >/dev/null
bin=build/$preset/app/beachday
suffix=$([ "$preset" = debug ] && echo "-debug" || true)
csv=bench/results/soak$suffix.csv
mkdir -p bench/results
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

echo "soak: solution scripts"
"$bin" --headless --autoplay --seed 1 >"$work/autoplay.log" 2>&1 || {
  tail -20 "$work/autoplay.log"; echo "soak: autoplay failed"; exit 1; }
grep -c "held" "$work/autoplay.log" | sed 's/^/soak: solution scripts held: /'

echo "soak: $count levels of random input ($preset)"
start=$(date +%s)
"$bin" --headless --soak "$count" --seed "${SOAK_SEED:-1}" --soak-csv "$csv" \
  --prefs "$work/prefs.json" >"$work/soak.log" 2>&1 || {
  tail -20 "$work/soak.log"; echo "soak: FAILED (samples so far in $csv)"; exit 1; }
grep "^soak:" "$work/soak.log"
echo "soak: $(( $(date +%s) - start )) s; samples in $csv"

# A small SVG of resident memory and median frame time against levels played.
awk -F, -v out="${csv%.csv}.svg" '
  NR > 1 { n++; lv[n] = $1; rss[n] = $4 / 1024; ms[n] = $5; if ($4 / 1024 > mr) mr = $4 / 1024;
           if ($5 > mm) mm = $5; if ($1 > ml) ml = $1 }
  END {
    if (n == 0) exit;
    W = 640; H = 240; mr *= 1.2; mm *= 1.2; if (mm == 0) mm = 1;
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n", W, 2 * H + 40 > out;
    printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n" > out;
    for (p = 0; p < 2; p++) {
      y0 = 20 + p * (H + 20);
      printf "<text x=\"10\" y=\"%d\" font-size=\"13\">%s</text>\n", y0 + 4,
             p ? "median frame ms per 10 levels" : "resident memory, MiB (top: " mr / 1.2 ")" > out;
      printf "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", p ? "#d33" : "#36c" > out;
      for (i = 1; i <= n; i++) {
        v = p ? ms[i] / mm : rss[i] / mr;
        printf "%.1f,%.1f ", 10 + (W - 20) * lv[i] / ml, y0 + H - (H - 20) * v > out;
      }
      printf "\"/>\n" > out;
    }
    printf "<text x=\"%d\" y=\"%d\" font-size=\"12\" text-anchor=\"end\">%d levels</text>\n", W - 10, 2 * H + 36, ml > out;
    printf "</svg>\n" > out;
  }' "$csv"
