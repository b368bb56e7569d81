#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build/fuzz) and runs each for SECONDS
# (default 60), starting from fuzz/corpus/<target>. New inputs go to build/fuzz/corpus/<target>;
# crashes land in build/fuzz/crashes/ and each should become a regression case in
# fuzz/corpus/<target>/ (replayed by ./test.sh) once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./tools/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target bd_fuzz_prefs bd_fuzz_template bd_fuzz_script >/dev/null
export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
mkdir -p build/fuzz/crashes
status=0
for t in prefs template script; do
  mkdir -p "build/fuzz/corpus/$t"
  echo "fuzz: $t for ${seconds}s"
  if ! build/fuzz/fuzz/bd_fuzz_$t "build/fuzz/corpus/$t" "fuzz/corpus/$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
      -artifact_prefix="build/fuzz/crashes/${t}_" -print_final_stats=1 2>"build/fuzz/$t.log"; then
    status=1
    echo "fuzz: $t found a crash: see build/fuzz/$t.log and build/fuzz/crashes/"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "build/fuzz/$t.log" | sed "s/^/fuzz: $t /"
done
exit $status
