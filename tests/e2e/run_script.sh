#!/usr/bin/env bash
# Runs one end-to-end script through the real binary, headless, with a fresh preference file.
# Header lines of the script set the run: "# args: --level 13" adds arguments, "# exit: 1"
# expects that exit code (default 0), "# prefs: {json}" seeds the preference file. Arguments
# after the script are passed on too (the framing tests give each screen this way).
set -u
bin=$1 script=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=$(sed -n 's/^# args: //p' "$script" | head -n 1)
want=$(sed -n 's/^# exit: //p' "$script" | head -n 1)
prefs=$(sed -n 's/^# prefs: //p' "$script" | head -n 1)
[ -n "$prefs" ] && printf '%s\n' "$prefs" > "$work/prefs.json"
export SDL_AUDIODRIVER=dummy
# shellcheck disable=SC2086
"$bin" --headless --seed 1 --prefs "$work/prefs.json" --script "$script" $args "$@"
rc=$?
if [ "$rc" -ne "${want:-0}" ]; then
  echo "e2e: $script exited $rc, expected ${want:-0}" >&2
  exit 1
fi
