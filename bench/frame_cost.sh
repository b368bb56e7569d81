#!/usr/bin/env bash
# Frame cost of every level that has solution scripts, one row per script:
#   calls, tris   the most draw calls and triangles in any frame (--stats --draw)
#   median, p99   frame time with drawing on the software rasteriser, in ms
#   first         the first frame (the level's load and first draw), in ms
#   hitch         the slowest frame after the first second, as a multiple of the median
#   Ki/frame      instructions per frame of the update alone (callgrind, headless, no drawing)
#   bullet        the world step's inclusive share of those instructions
#   ours          what is left outside the world step, Ki per frame
# The table goes to standard output and to bench/results/frame_cost_LABEL.txt.
#
# usage: bench/frame_cost.sh [--bin BEACHDAY] [--label NAME] [--seed N] [--levels "8 13"]
#                            [--no-callgrind]
# Build first (cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/release/app/beachday
label=current
seed=1
levels=""
callgrind=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --label) label=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    *) echo "frame_cost.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -x $bin ]] || { echo "frame_cost.sh: no binary at $bin (build first)" >&2; exit 2; }
if [[ $callgrind == 1 ]] && ! command -v valgrind >/dev/null; then
  echo "frame_cost.sh: valgrind is missing; instruction counts are left out" >&2
  callgrind=0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy

# Every level with solution scripts, so levels that land later are measured too.
scripts=()
for f in assets/solutions/level[0-9][0-9]_*.txt; do
  n=$(basename "$f" | sed -E 's/^level0*([0-9]+)_.*/\1/')
  if [[ -z $levels ]] || [[ " $levels " == *" $n "* ]]; then scripts+=("$f"); fi
done

field() {  # field FILE REGEX: the first capture group of the first matching line
  sed -nE "s/$2/\1/p" "$1" | head -1
}

out="bench/results/frame_cost_${label}.txt"
mkdir -p bench/results
{
  echo "# frame cost, $label: commit $(git rev-parse --short HEAD 2>/dev/null || echo ?)," \
    "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, 750x1334, seed $seed"
  printf '%-3s %-16s %6s %8s %8s %8s %8s %6s %9s %7s %8s\n' level script calls tris median \
    p99 first hitch Ki/frame bullet ours
} | tee "$out"

for f in "${scripts[@]}"; do
  name=$(basename "$f" .txt)
  n=$(echo "$name" | sed -E 's/^level0*([0-9]+)_.*/\1/')
  log="$tmp/$name.draw"
  "$bin" --headless --level "$n" --seed "$seed" --script "$f" --prefs "$tmp/prefs.json" \
    --stats --draw >"$log" 2>&1 || echo "frame_cost.sh: $name did not hold" >&2
  calls=$(field "$log" '^stats: most in a frame ([0-9]+) draw calls.*')
  tris=$(field "$log" '^stats: most in a frame [0-9]+ draw calls, ([0-9]+) triangles.*')
  median=$(field "$log" '^stats: frames [0-9]+, median ([0-9.]+) ms.*')
  p99=$(field "$log" '^stats: frames.*p99 ([0-9.]+) ms.*')
  first=$(field "$log" '^stats: first frame ([0-9.]+) ms.*')
  settled=$(field "$log" '^stats: first frame.*second ([0-9.]+) ms.*')
  hitch=$(awk -v a="$settled" -v b="$median" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')

  ki=- bullet=- ours=-
  if [[ $callgrind == 1 ]]; then
    cg="$tmp/$name.cg"
    valgrind --tool=callgrind --callgrind-out-file="$cg" --toggle-collect='bd::Engine::Frame(*' \
      "$bin" --headless --level "$n" --seed "$seed" --script "$f" --prefs "$tmp/prefs.json" \
      --stats >"$tmp/$name.upd" 2>/dev/null || true
    frames=$(field "$tmp/$name.upd" '^stats: frames ([0-9]+),.*')
    callgrind_annotate --inclusive=yes --threshold=100 "$cg" >"$tmp/$name.ann" 2>/dev/null
    total=$(grep -m1 'bd::Engine::Frame(' "$tmp/$name.ann" | awk '{gsub(",", "", $1); print $1}')
    step=$(grep -m1 'btDiscreteDynamicsWorld::stepSimulation' "$tmp/$name.ann" |
      awk '{gsub(",", "", $1); print $1}')
    read -r ki bullet ours < <(awk -v t="${total:-0}" -v s="${step:-0}" -v fr="${frames:-0}" \
      'BEGIN { if (fr > 0 && t > 0) printf "%.1f %.0f%% %.1f\n", t / fr / 1000, 100 * s / t,
               (t - s) / fr / 1000; else print "- - -" }')
  fi
  printf '%-3s %-16s %6s %8s %8s %8s %8s %6s %9s %7s %8s\n' "$n" "${name#level??_}" \
    "${calls:--}" "${tris:--}" "${median:--}" "${p99:--}" "${first:--}" "$hitch" "$ki" \
    "$bullet" "$ours" | tee -a "$out"
done
echo "written to $out"
