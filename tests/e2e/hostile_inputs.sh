#!/usr/bin/env bash
# Runs the binary against inputs that once crashed, hung or lied, and checks each ends with a
# clear line and the right exit code: a stop signal, a screenshot to a full disk, a store that
# is not a store, and --level leaving the player's store alone.
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
fails=0
check() {  # check NAME WANT GOT
  if [ "$2" != "$3" ]; then
    echo "hostile: $1: expected $2, got $3" >&2
    fails=$((fails + 1))
  fi
}

# A stop signal ends an endless headless run within a frame or so, with 128 + the signal.
for sig in TERM INT; do
  "$bin" --headless --frames 100000000 --prefs "$work/p.json" 2>/dev/null &
  pid=$!
  sleep 1
  kill -"$sig" "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    check "SIG$sig" "stopped" "still running after 5 s"
  fi
  wait "$pid"
  rc=$?
  [ "$sig" = TERM ] && check "SIGTERM exit" 143 "$rc"
  [ "$sig" = INT ] && check "SIGINT exit" 130 "$rc"
done

# A screenshot that cannot be written is a warning and a non-zero exit, not a quiet success.
if [ -w /dev/full ]; then
  "$bin" --headless --frames 5 --prefs "$work/p.json" --screenshot /dev/full 2>"$work/err"
  check "full disk exit" 2 "$?"
  grep -q "cannot write" "$work/err" || check "full disk line" "a line" "none"
fi

# Stores that are not stores: kept aside, defaults used, play goes on.
for bad in '{"oK":6666E666}' '{"CUR_LEVEL": 1e400}' '[[[[[[' '{"CUR_LEVEL": "13"}'; do
  printf '%s' "$bad" >"$work/bad.json"
  rm -f "$work"/bad.json.corrupt*
  "$bin" --headless --frames 5 --prefs "$work/bad.json" >/dev/null 2>&1
  check "store $bad exit" 0 "$?"
done

# --level plays that level without writing the store.
printf '{"CUR_LEVEL": 9}\n' >"$work/keep.json"
"$bin" --headless --frames 30 --level 13 --prefs "$work/keep.json" >/dev/null 2>&1
check "--level exit" 0 "$?"
grep -q '"CUR_LEVEL": 9' "$work/keep.json" || check "--level store" "CUR_LEVEL 9" "$(cat "$work/keep.json")"

# Broken settings and a damaged emoji index, in a copy of the asset folder.
assets=$(dirname "$0")/../../assets
cp -r "$assets" "$work/assets"
printf '{"layers": {"3": 7}, "ignroe": []}' >"$work/assets/settings/layers.json"
BEACHDAY_ASSETS="$work/assets" "$bin" --headless --frames 5 --level 13 --prefs "$work/p.json" \
  2>"$work/err"
check "broken layers exit" 2 "$?"
grep -q "layers.json" "$work/err" || check "broken layers line" "a line" "none"
cp "$assets/settings/layers.json" "$work/assets/settings/layers.json"
printf '{"image": 7, "sprites": {"happy": [1, "x", 3, 4], "sad": 5}}' \
  >"$work/assets/ui/emoji_atlas.json"
BEACHDAY_ASSETS="$work/assets" "$bin" --headless --frames 30 --level 13 --prefs "$work/p.json" \
  --screenshot "$work/shot.png" 2>"$work/err"
check "damaged emoji index exit" 2 "$?"  # the panels name sprites it no longer has
grep -q "emoji_atlas.json: /sprites/happy" "$work/err" || check "emoji line" "a line" "none"

[ "$fails" -eq 0 ] && echo "hostile inputs: all held"
exit $((fails > 0))
