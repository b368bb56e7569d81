#!/usr/bin/env bash
# Frame cost of every level that has solution scripts, one row per script:
#   calls, tris   the most draw calls and triangles in any frame (--stats --draw)
#   median, p99   frame time with drawing on the software rasteriser, in ms
#   first         the first frame (the level's load and first draw), in ms
#   hitch         the slowest frame after the first second, as a multiple of the median
#   Ki/frame      instructions per frame of the update alone (callgrind, headless, no drawing),
#                 the frames that load a level left out
#   peak          the costliest of those frames, in Ki
#   loads, load Ki  the frames that load a level (the first frame, and the next level after an
#                 end) and their instructions together, in Ki
#   bullet        the world step's inclusive share of the play frames' instructions
#   ours          what is left of a play frame outside the world step, in Ki
# Callgrind writes one profile per frame (a dump before each Engine::Frame), so every figure is
# exact per frame; a frame loads a level when the level manager's load runs in it.
# The table goes to standard output and to bench/results/frame_cost_LABEL.txt.
#
# usage: bench/frame_cost.sh [--bin BEACHDAY] [--label NAME] [--seed N] [--levels "8 13"]
#                            [--no-callgrind] [--no-timing] [--jobs N]
# --no-timing leaves out the drawn runs (calls, tris and the times), for instruction counts alone.
# --jobs runs that many callgrind runs at once (default 3), after the timed runs, which go one
# at a time.
# Build first (cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/release/app/beachday
label=current
seed=1
levels=""
callgrind=1
timing=1
jobs=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --label) label=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    --no-timing) timing=0; shift ;;
    --jobs) jobs=$2; shift 2 ;;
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

# One frame per line from a run's callgrind dumps, in frame order: instructions, instructions
# inside the world step, and 1 when the frame loads a level. Function names are written once
# per run and later referred to by number, so the names are followed across the dumps.
frame_costs() {  # frame_costs DUMP_PREFIX
  local files
  files=$(ls "$1".* 2>/dev/null | sort -t. -k"$(($(tr -cd . <<<"$1" | wc -c) + 2))" -n)
  # shellcheck disable=SC2086
  awk '
    function flush() { if (seen) print total, step, load }
    FNR == 1 { flush(); seen = 1; total = 0; step = 0; load = 0; callee = ""; pending = 0 }
    /^summary:/ { total = $2; next }
    /^c?fn=\(/ {
      fnref = substr($0, index($0, "=") + 1)
      id = substr(fnref, 2, index(fnref, ")") - 2)
      rest = substr(fnref, index(fnref, ")") + 2)
      if (rest != "") name[id] = rest
      if (name[id] ~ /::LevelManager::LoadLevel\(\)/) load = 1
      callee = ($0 ~ /^cfn=/) ? name[id] : ""
      next
    }
    /^calls=/ { pending = (callee ~ /^btDiscreteDynamicsWorld::stepSimulation\(/); next }
    pending { step += $NF; pending = 0 }
    END { flush() }' $files "$1"
}

# The update's instruction counts of one script, in the background: "ki peak loads loadki
# bullet ours" into $tmp/NAME.ki.
measure() {  # measure SCRIPT NAME LEVEL
  local cg="$tmp/$2.cg/out"
  mkdir -p "$tmp/$2.cg"
  valgrind --tool=callgrind --callgrind-out-file="$cg" --toggle-collect='bd::Engine::Frame(*' \
    --dump-before='bd::Engine::Frame(float, bool)' \
    "$bin" --headless --level "$3" --seed "$seed" --script "$1" --prefs "$tmp/$2.prefs.json" \
    >/dev/null 2>&1 || echo "frame_cost.sh: $2 did not hold under callgrind" >&2
  # The first dump is everything before the first frame: nothing, as only frames are counted.
  frame_costs "$cg" | tail -n +2 | awk '
    $3 == 1 { loads++; load += $1; next }
    { frames++; sum += $1; step += $2; if ($1 > peak) peak = $1 }
    END {
      if (frames > 0 && sum > 0)
        printf "%.1f %.0f %d %.0f %.0f%% %.1f\n", sum / frames / 1000, peak / 1000, loads,
               load / 1000, 100 * step / sum, (sum - step) / frames / 1000
      else print "- - - - - -"
    }' >"$tmp/$2.ki"
  rm -rf "$tmp/$2.cg"
}

out="bench/results/frame_cost_${label}.txt"
mkdir -p bench/results
row='%-3s %-16s %6s %8s %8s %8s %8s %6s %9s %6s %5s %8s %7s %7s\n'
{
  echo "# frame cost, $label: commit $(git rev-parse --short HEAD 2>/dev/null || echo ?)," \
    "binary $bin, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, 750x1334, seed $seed"
  # shellcheck disable=SC2059
  printf "$row" level script calls tris median p99 first hitch Ki/frame peak loads "load Ki" \
    bullet ours
} >"$tmp/head"

# The timed runs first, one at a time, so the callgrind runs do not share the machine with them.
for f in "${scripts[@]}"; do
  name=$(basename "$f" .txt)
  n=$(echo "$name" | sed -E 's/^level0*([0-9]+)_.*/\1/')
  log="$tmp/$name.draw"
  : >"$log"
  [[ $timing == 1 ]] || continue
  "$bin" --headless --level "$n" --seed "$seed" --script "$f" --prefs "$tmp/prefs.json" \
    --stats --draw >"$log" 2>&1 || echo "frame_cost.sh: $name did not hold" >&2
done
if [[ $callgrind == 1 ]]; then
  for f in "${scripts[@]}"; do
    name=$(basename "$f" .txt)
    n=$(echo "$name" | sed -E 's/^level0*([0-9]+)_.*/\1/')
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
    measure "$f" "$name" "$n" &
  done
fi

wait

cat "$tmp/head" | tee "$out"
for f in "${scripts[@]}"; do
  name=$(basename "$f" .txt)
  n=$(echo "$name" | sed -E 's/^level0*([0-9]+)_.*/\1/')
  log="$tmp/$name.draw"
  calls=$(field "$log" '^stats: most in a frame ([0-9]+) draw calls.*')
  tris=$(field "$log" '^stats: most in a frame [0-9]+ draw calls, ([0-9]+) triangles.*')
  median=$(field "$log" '^stats: frames [0-9]+, median ([0-9.]+) ms.*')
  p99=$(field "$log" '^stats: frames.*p99 ([0-9.]+) ms.*')
  first=$(field "$log" '^stats: first frame ([0-9.]+) ms.*')
  settled=$(field "$log" '^stats: first frame.*second ([0-9.]+) ms.*')
  hitch=$(awk -v a="${settled:-0}" -v b="${median:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
  ki=- peak=- loads=- loadki=- bullet=- ours=-
  [[ -s $tmp/$name.ki ]] && read -r ki peak loads loadki bullet ours <"$tmp/$name.ki"
  # shellcheck disable=SC2059
  printf "$row" "$n" "${name#level??_}" "${calls:--}" "${tris:--}" "${median:--}" "${p99:--}" \
    "${first:--}" "$hitch" "$ki" "$peak" "$loads" "$loadki" "$bullet" "$ours" | tee -a "$out"
done
echo "written to $out"
