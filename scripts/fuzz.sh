#!/usr/bin/env bash
# Runs one fuzz target for as long as asked, outside the test suite:
#   bash scripts/fuzz.sh TARGET SECONDS
# (TARGET is a file name of tests/fuzz/ without .cpp). The corpus grows in
# build/fuzz/corpus-TARGET and is kept between runs; the committed seeds of
# tests/fuzz/corpus/TARGET start it. A crash or leak leaves its input in build/fuzz/findings-TARGET.
# Prints the run's executions, edges and findings; exits non-zero when something was found.
# TOVIK_FUZZ_RUNS=N also ends the run after N executions, whichever comes first.
set -uo pipefail

if [ $# -ne 2 ] || [ ! -f "tests/fuzz/$1.cpp" -a ! -f "$(dirname "$0")/../tests/fuzz/$1.cpp" ]; then
  echo "usage: bash scripts/fuzz.sh TARGET SECONDS   (targets: $(cd "$(dirname "$0")/../tests/fuzz" && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
  exit 2
fi
name=$1
seconds=$2
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
B=${TOVIK_BUILD_DIR:-$top/build}/fuzz
JOBS=${TOVIK_JOBS:-2}
. scripts/compiler-cache.sh

CC=clang CXX=clang++ cmake -S . -B "$B" -G Ninja "${CACHE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_FUZZ=ON \
  -DTOVIK_SANITIZE=ON -DTOVIK_BENCH=OFF >"$B.cmake.log" 2>&1 || { cat "$B.cmake.log"; exit 1; }
ninja -C "$B" -j"$JOBS" "$name" >"$B.$name.build.log" 2>&1 || { tail -n 40 "$B.$name.build.log"; exit 1; }

corpus=$B/corpus-$name
findings=$B/findings-$name
mkdir -p "$corpus" "$findings"
seeds=tests/fuzz/corpus/$name
[ -d "$seeds" ] || seeds=""
log=$B/run-$name.log
# One process, so the counts below are the whole run's.
ASAN_OPTIONS=detect_leaks=1 "$B/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 ${TOVIK_FUZZ_RUNS:+-runs=$TOVIK_FUZZ_RUNS} -artifact_prefix="$findings/" "$corpus" $seeds >"$log" 2>&1
rc=$?
runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n1)
edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n1 | grep -oE '[0-9]+')
found=$(find "$findings" -type f | wc -l)
echo "$name: ${runs:-?} executions, ${edges:-?} edges, $found findings (exit $rc, log $log)"
[ "$rc" -eq 0 ] && [ "$found" -eq 0 ]
