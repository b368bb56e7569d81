#!/usr/bin/env bash
# Drawing cost of two builds side by side on the software rasteriser: each level is played from
# its start for a fixed number of drawn frames, the two binaries taking turns (A B A B ...), so a
# machine whose speed drifts during the call moves both alike. Per level it prints the median of
# each binary's in-process median frame time (--stats), the median of the pair-by-pair ratios
# A/B of those, and the same ratio for the whole process's wall time.
#
# usage: bench/draw_speed.sh A_BINARY B_BINARY [--levels "1 8 12 13"] [--runs N] [--frames N]
set -euo pipefail
[[ $# -ge 2 ]] || { sed -n 2,8p "$0" >&2; exit 2; }
a=$1 b=$2
shift 2
levels="1 8 12 13" runs=7 frames=120
while [[ $# -gt 0 ]]; do
  case "$1" in
    --levels) levels=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    *) echo "draw_speed.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
export SDL_AUDIODRIVER=dummy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run BIN LEVEL: prints "median_ms wall_s"
run() {
  local start end
  start=$(date +%s.%N)
  "$1" --headless --draw --level "$2" --seed 1 --frames "$frames" --stats >"$tmp/out" 2>&1 || true
  end=$(date +%s.%N)
  local median
  median=$(sed -nE 's/^stats: frames [0-9]+, median ([0-9.]+) ms.*/\1/p' "$tmp/out" | head -1)
  echo "${median:-0} $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-5s %10s %10s %9s %9s\n' level A_ms B_ms A/B_draw A/B_wall
for n in $levels; do
  run "$a" "$n" >/dev/null  # warm the file cache and the shader disk cache, not counted
  run "$b" "$n" >/dev/null
  : >"$tmp/pairs"
  for ((i = 0; i < runs; ++i)); do
    read -r am aw < <(run "$a" "$n")
    read -r bm bw < <(run "$b" "$n")
    echo "$am $bm $aw $bw" >>"$tmp/pairs"
  done
  am=$(awk '{ print $1 }' "$tmp/pairs" | median)
  bm=$(awk '{ print $2 }' "$tmp/pairs" | median)
  rd=$(awk '{ print ($2 > 0 ? $1 / $2 : 0) }' "$tmp/pairs" | median)
  rw=$(awk '{ print ($4 > 0 ? $3 / $4 : 0) }' "$tmp/pairs" | median)
  printf '%-5s %10.3f %10.3f %9.3f %9.3f\n' "$n" "$am" "$bm" "$rd" "$rw"
done
