#!/usr/bin/env bash
# The same seed and script give the same event stream: every solution script is played twice
# with one seed and the two streams must match line for line.
set -u
bin=$1 solutions=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
fails=0
for script in "$solutions"/level*_*.txt; do
  name=$(basename "$script" .txt)
  level=$((10#$(echo "$name" | sed 's/^level\([0-9]*\)_.*/\1/')))
  for run in a b; do
    "$bin" --headless --seed 7 --level "$level" --script "$script" --prefs "$work/p$run.json" \
      --events "$work/$name.$run" >/dev/null 2>&1
  done
  if ! cmp -s "$work/$name.a" "$work/$name.b"; then
    echo "determinism: $name gave two different event streams:" >&2
    diff "$work/$name.a" "$work/$name.b" | head -5 >&2
    fails=$((fails + 1))
  fi
done
[ "$fails" -eq 0 ] && echo "determinism: every solution script gave one stream"
exit $((fails > 0))
