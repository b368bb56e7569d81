#!/usr/bin/env bash
# Runs Beach Day's engine and the peer engine side by side on the same workloads and prints the
# ratios against the targets; writes bench/results/<machine>-<cores>c.csv.
#
#   bench/compare-peer.sh [--runs N] [--quick] [--no-callgrind] [--no-build] [--only a,b]
#                         [--keep-callgrind DIR] [--fresh-peer]
#
# Workloads (startup, empty, level, spawn) are timed in turn, ours then the peer's, RUNS times
# each after one warm-up of both: median and min-max of the wall time, of the figure each prints
# on its RESULT line, and of the peak memory (GNU time). Instruction counts come from callgrind
# on a short and a long run of each, so per-frame and per-template counts leave start-up out.
# The level's counts (physics steps, trigger enters and exits, ray hits, timer fires, resting
# height) are checked to be close, so both engines did the same work. Bullet's share of a level
# frame (the world step's inclusive instructions) is reported where a profile names the step.
# The peer's counts are deterministic and its binary is large (callgrind needs minutes to start
# it), so they are kept per machine in bench/results/<machine>-<cores>c.peer-ir, keyed by the
# peer's version and arguments; --fresh-peer measures them again.
# Installs godot3-server, valgrind and GNU time with apt-get when missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
peer_dir=${PEER_DIR:-$(cd "$root/../../shared/peer-godot" 2>/dev/null && pwd || echo /work/shared/peer-godot)}

runs=11
quick=0
callgrind=1
build=1
only="startup,empty,level,spawn"
keep_cg=""
fresh_peer=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --quick) quick=1; runs=5 ;;
    --no-callgrind) callgrind=0 ;;
    --no-build) build=0 ;;
    --only) only=$2; shift ;;
    --keep-callgrind) keep_cg=$2; shift ;;
    --fresh-peer) fresh_peer=1 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "compare-peer: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
# Frames and repetitions of the timed runs, and of the short and long callgrind runs.
frames=3000 reps=200
cg_short=300 cg_long=3000 cg_reps_short=20 cg_reps_long=200
if [ $quick = 1 ]; then cg_short=100 cg_long=600 cg_reps_short=10 cg_reps_long=60; fi

# ---- tools ----------------------------------------------------------------------------------
need=()
command -v godot3-server >/dev/null || need+=(godot3-server)
[ $callgrind = 0 ] || command -v valgrind >/dev/null || need+=(valgrind)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "compare-peer: installing ${need[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -f "$peer_dir/project.godot" ] || { echo "compare-peer: no peer project at $peer_dir" >&2; exit 2; }

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
if [ $build = 1 ]; then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j"$jobs" --target bd_peer_bench >/dev/null) ||
    { echo "compare-peer: build failed" >&2; exit 1; }
fi
ours_bin=${BD_PEER_BENCH:-"$root/build/release/bench/peer/bd_peer_bench"}
[ -x "$ours_bin" ] || { echo "compare-peer: $ours_bin is missing (build first)" >&2; exit 1; }

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_DATA_HOME="$T/xdg"  # the peer's (empty) user-data folder
mkdir -p "$XDG_DATA_HOME"

# The command of each engine, before the workload's arguments.
engine_cmd() { if [ "$1" = ours ]; then echo "$ours_bin"; else echo "godot3-server --path $peer_dir"; fi; }

# Arguments of each workload for each engine; N is replaced by the frame or repetition count.
ours_args() {
  case $1 in
    startup) echo "startup" ;;
    empty) echo "empty --frames=$2" ;;
    level) echo "level --frames=$2" ;;
    spawn) echo "spawn --reps=$2" ;;
  esac
}
peer_args() {
  case $1 in
    startup) echo "-q" ;;
    empty) echo "res://empty.tscn --fixed-fps 60 --frames=$2" ;;
    level) echo "res://level.tscn --fixed-fps 60 --frames=$2" ;;
    spawn) echo "res://spawn.tscn --fixed-fps 60 --reps=$2" ;;
  esac
}
count_of() { case $1 in spawn) echo "$reps" ;; *) echo "$frames" ;; esac; }
keys_of() {
  case $1 in
    startup) echo "" ;;
    empty) echo "us_per_frame physics_frames" ;;
    level) echo "us_per_frame physics_frames enters exits ray_hits timer_fires sleeping mean_body_y" ;;
    spawn) echo "us_per_template_cached us_per_template_load template_nodes" ;;
  esac
}

# median [min max] of the numbers in a file
stat3() { sort -g "$1" | awk '{v[NR]=$1} END {if (!NR) {print "nan nan nan"; exit}
  m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.6g %.6g %.6g\n", m, v[1], v[NR]}'; }
field() { tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1==k{print $2; exit}'; }

# one_run ENGINE WORKLOAD: appends wall ms, peak MiB and RESULT fields to $T/ENGINE.WORKLOAD.*
one_run() {
  local eng=$1 w=$2 n args s e
  n=$(count_of "$w")
  args=$("${eng}_args" "$w" "$n")
  s=$(date +%s%N)
  # shellcheck disable=SC2046,SC2086
  /usr/bin/time -f "%M" -o "$T/rss" $(engine_cmd "$eng") $args >"$T/out" 2>"$T/err" || { echo "compare-peer: $eng $w failed:" >&2; tail -5 "$T/err" >&2; exit 1; }
  e=$(date +%s%N)
  echo "$(( (e - s) / 1000 ))" | awk '{print $1 / 1000}' >>"$T/$eng.$w.wall_ms"
  tail -1 "$T/rss" | awk '{print $1 / 1024}' >>"$T/$eng.$w.peak_MiB"
  { grep "^RESULT" "$T/out" || true; } | tail -1 >"$T/$eng.$w.last"
  for k in $(keys_of "$w"); do
    field "$T/$eng.$w.last" "$k" >>"$T/$eng.$w.$k"
  done
}

cores=$(nproc)
machine=${BD_MACHINE:-$(hostname -s 2>/dev/null || echo host)}
echo "compare-peer: $cores cores, $runs runs, peer $(godot3-server --version 2>/dev/null | head -1)"
IFS=, read -r -a wanted <<<"$only"
workloads=()
for w in "${wanted[@]}"; do
  # Status 3: this build of the engine lacks a module the workload needs.
  if [ "$w" = level ] && ! "$ours_bin" level --frames=1 >/dev/null 2>&1; then
    echo "compare-peer: skipping level: $("$ours_bin" level --frames=1 2>&1 | tail -1)"
    continue
  fi
  workloads+=("$w")
done
for w in "${workloads[@]}"; do
  one_run ours "$w"; one_run peer "$w"  # warm-up (page cache), not counted
  for f in "$T"/ours."$w".* "$T"/peer."$w".*; do : >"$f"; done
  for ((i = 0; i < runs; i++)); do
    one_run ours "$w"
    one_run peer "$w"
  done
done

# ---- instruction counts ---------------------------------------------------------------------
peer_version=$(godot3-server --version 2>/dev/null | head -1 || true)
peer_ir="$here/results/$machine-${cores}c.peer-ir"
# cg NAME ENGINE ARGS...: total instructions of one run under callgrind, into $T/cg.NAME
cg() {
  local name=$1 eng=$2; shift 2
  local key="$peer_version|$*|"
  if [ "$eng" = peer ] && [ $fresh_peer = 0 ] && [ -z "$keep_cg" ] && [ -f "$peer_ir" ] &&
    grep -qF "$key" "$peer_ir"; then
    grep -F "$key" "$peer_ir" | tail -1 | awk -F'|' '{print $3}' >"$T/cg.$name"
    return 0
  fi
  # shellcheck disable=SC2046
  valgrind --tool=callgrind --callgrind-out-file="$T/$name.cg" $(engine_cmd "$eng") "$@" \
    >"$T/$name.cglog" 2>&1 || { echo "compare-peer: callgrind $name failed" >&2; return 0; }
  sed -n 's/.*Collected : //p' "$T/$name.cglog" | tail -1 >"$T/cg.$name"
  grep '^RESULT' "$T/$name.cglog" | tail -1 >"$T/cgres.$name" || true
  if [ -n "$keep_cg" ]; then mkdir -p "$keep_cg"; cp "$T/$name.cg" "$keep_cg/"; fi
  if [ "$eng" = peer ] && [ -s "$T/cg.$name" ]; then echo "$key$(cat "$T/cg.$name")" >"$T/new.$name"; fi
}
if [ $callgrind = 1 ]; then
  echo "compare-peer: callgrind runs ($jobs at a time)…"
  cg_jobs=()
  for w in "${workloads[@]}"; do
    for eng in ours peer; do
      case $w in
        startup) cg_jobs+=("$eng.startup $eng $(${eng}_args startup 0)") ;;
        spawn)
          cg_jobs+=("$eng.spawn.short $eng $(${eng}_args spawn $cg_reps_short)")
          cg_jobs+=("$eng.spawn.long $eng $(${eng}_args spawn $cg_reps_long)") ;;
        *)
          cg_jobs+=("$eng.$w.short $eng $(${eng}_args "$w" $cg_short)")
          cg_jobs+=("$eng.$w.long $eng $(${eng}_args "$w" $cg_long)") ;;
      esac
    done
  done
  # The peer's long runs first, so the slots stay busy to the end.
  printf '%s\n' "${cg_jobs[@]}" |
    awk '{print ($1 ~ /^peer/ ? 0 : 1) ($1 ~ /long$/ ? 0 : 1) "\t" $0}' | sort | cut -f2- >"$T/cg.jobs"
  running=0
  while read -r -a job; do
    cg "${job[@]}" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done <"$T/cg.jobs"
  wait
  mkdir -p "$here/results"
  if compgen -G "$T/new.*" >/dev/null; then
    # New peer counts replace older ones for the same key.
    cat "$T"/new.* >"$T/new.all"
    { [ -f "$peer_ir" ] && grep -vF -f <(cut -d'|' -f1,2 "$T/new.all" | sed 's/$/|/') "$peer_ir" || true
      cat "$T/new.all"; } | sort >"$T/peer-ir" && mv "$T/peer-ir" "$peer_ir"
  fi
fi
cgval() { [ -s "$T/cg.$1" ] && cat "$T/cg.$1" || echo nan; }
# per-unit instructions from a short and a long run
cgper() { awk -v a="$(cgval "$1.short")" -v b="$(cgval "$1.long")" -v n="$2" \
  'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.1f\n", (b - a) / n}'; }

# Bullet's share of a level frame: the world step's inclusive instructions (stepSimulation) over
# all instructions, from the long run less the short one. Only where a profile was taken (the
# peer's cached counts keep no profile) and its symbols name the step; "nan" otherwise.
stepir() {
  [ -s "$T/$1.cg" ] || return 0
  callgrind_annotate --inclusive=yes --threshold=100 "$T/$1.cg" 2>/dev/null |
    grep -m1 'btDiscreteDynamicsWorld::stepSimulation' | awk '{gsub(",", "", $1); print $1}'
}
bullet_share() {
  local sl ss
  sl=$(stepir "$1.level.long") ss=$(stepir "$1.level.short")
  awk -v sl="$sl" -v ss="$ss" -v tl="$(cgval "$1.level.long")" -v ts="$(cgval "$1.level.short")" \
    'BEGIN {if (sl == "" || ss == "" || tl == "nan" || ts == "nan" || tl <= ts) print "nan";
            else printf "%.4f\n", (sl - ss) / (tl - ts)}'
}
bullet_note() {
  if [ ! -s "$T/$1.level.long.cg" ]; then echo "no profile (cached count; --fresh-peer profiles it)"
  elif [ -z "$(stepir "$1.level.long")" ]; then echo "its symbols do not name the world step"
  else echo "inclusive stepSimulation"; fi
}

# ---- report ---------------------------------------------------------------------------------
mkdir -p "$here/results"
csv="$here/results/$machine-${cores}c.csv"
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
echo "machine,cores,commit,date,workload,metric,ours_median,ours_min,ours_max,peer_median,peer_min,peer_max,ratio,target,verdict" >"$csv"
printf '\n%-8s %-24s %14s %22s %14s %22s %8s %8s\n' workload metric ours "[min-max]" peer "[min-max]" ratio target
fails=0
# row WORKLOAD METRIC "OURS_MED OURS_MIN OURS_MAX" "PEER_MED PEER_MIN PEER_MAX" TARGET
row() {
  local w=$1 m=$2 target=$5 o p ratio verdict
  read -r -a o <<<"$3"
  read -r -a p <<<"$4"
  ratio=$(awk -v a="${o[0]}" -v b="${p[0]}" 'BEGIN {if (a == "nan" || b == "nan" || b == 0) print "nan"; else printf "%.4f\n", a / b}')
  verdict=info
  if [ "$target" != - ]; then
    verdict=$(awk -v r="$ratio" -v t="$target" 'BEGIN {if (r == "nan") print "n/a"; else print (r + 0 < t + 0) ? "pass" : "MISS"}')
    [ "$verdict" = MISS ] && fails=$((fails + 1))
  fi
  printf '%-8s %-24s %14s %22s %14s %22s %8s %8s %s\n' "$w" "$m" "${o[0]}" "[${o[1]}-${o[2]}]" \
    "${p[0]}" "[${p[1]}-${p[2]}]" "$ratio" "$target" "$verdict"
  echo "$machine,$cores,$commit,$date,$w,$m,${o[0]},${o[1]},${o[2]},${p[0]},${p[1]},${p[2]},$ratio,$target,$verdict" >>"$csv"
}
one() { echo "$1 $1 $1"; }
for w in "${workloads[@]}"; do
  row "$w" wall_ms "$(stat3 "$T/ours.$w.wall_ms")" "$(stat3 "$T/peer.$w.wall_ms")" -
  case $w in
    empty|level) row "$w" us_per_frame "$(stat3 "$T/ours.$w.us_per_frame")" "$(stat3 "$T/peer.$w.us_per_frame")" - ;;
    spawn)
      row "$w" us_per_template_cached "$(stat3 "$T/ours.$w.us_per_template_cached")" "$(stat3 "$T/peer.$w.us_per_template_cached")" 0.25
      row "$w" us_per_template_load "$(stat3 "$T/ours.$w.us_per_template_load")" "$(stat3 "$T/peer.$w.us_per_template_load")" 0.25 ;;
  esac
  row "$w" peak_MiB "$(stat3 "$T/ours.$w.peak_MiB")" "$(stat3 "$T/peer.$w.peak_MiB")" 0.5
  if [ $callgrind = 1 ]; then
    case $w in
      startup) row "$w" instructions "$(one "$(cgval ours.startup)")" "$(one "$(cgval peer.startup)")" 0.1667 ;;
      empty) row "$w" instructions_per_frame "$(one "$(cgper ours.empty $((cg_long - cg_short)))")" \
        "$(one "$(cgper peer.empty $((cg_long - cg_short)))")" 0.1 ;;
      level)
        row "$w" instructions_per_frame "$(one "$(cgper ours.level $((cg_long - cg_short)))")" \
          "$(one "$(cgper peer.level $((cg_long - cg_short)))")" 0.25
        row "$w" bullet_share "$(one "$(bullet_share ours)")" "$(one "$(bullet_share peer)")" -
        echo "  bullet_share: ours: $(bullet_note ours); peer: $(bullet_note peer)" ;;
      spawn) row "$w" instructions_per_template "$(one "$(cgper ours.spawn $((cg_reps_long - cg_reps_short)))")" \
        "$(one "$(cgper peer.spawn $((cg_reps_long - cg_reps_short)))")" 0.25 ;;
    esac
  fi
done

# ---- equal work -----------------------------------------------------------------------------
# close NAME OURS PEER REL ABS: within REL (fraction) or ABS of the peer's count
close() {
  awk -v n="$1" -v a="$2" -v b="$3" -v rel="$4" -v abs="$5" 'BEGIN {
    d = a - b; if (d < 0) d = -d; ok = (a != "" && b != "" && (d <= abs || d <= rel * (b < 0 ? -b : b)))
    printf "  %-14s ours %-10s peer %-10s %s\n", n, a, b, ok ? "close" : "DIFFERS"; exit !ok }'
}
echo
for w in "${workloads[@]}"; do
  [ -s "$T/ours.$w.last" ] || continue
  echo "$w: ours: $(cat "$T/ours.$w.last")"
  echo "$w: peer: $(cat "$T/peer.$w.last")"
  case $w in
    empty) close physics_frames "$(field "$T/ours.$w.last" physics_frames)" "$(field "$T/peer.$w.last" physics_frames)" 0 0 || fails=$((fails + 1)) ;;
    spawn) close template_nodes "$(field "$T/ours.$w.last" template_nodes)" "$(field "$T/peer.$w.last" template_nodes)" 0 0 || fails=$((fails + 1)) ;;
    level)
      for check in "physics_frames 0 0" "timer_fires 0 2" "ray_hits 0.05 0" "enters 0.5 10" "exits 0.5 10" "mean_body_y 0 0.3"; do
        read -r k rel abs <<<"$check"
        close "$k" "$(field "$T/ours.$w.last" "$k")" "$(field "$T/peer.$w.last" "$k")" "$rel" "$abs" || fails=$((fails + 1))
      done ;;
  esac
done
echo
echo "compare-peer: wrote $csv; $fails miss(es)"
