#!/usr/bin/env bash
# Builds the Release benchmarks (bench preset), runs those that have a peer, and prints
# one table: each hot path's time over its peer's, measured in the same run, against
# its target, with the machine's description. Each program's own output is kept in
# build/bench/results/. Extra arguments go to every benchmark program, e.g.
#   scripts/bench.sh --benchmark_min_time=0.2
set -euo pipefail
cd "$(dirname "$0")/.."

# Every core builds, unless CMAKE_BUILD_PARALLEL_LEVEL (or BENCH_JOBS) asks for another number.
jobs=${BENCH_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$jobs" >/dev/null

results=build/bench/results
mkdir -p "$results"
rm -f "$results"/*.json "$results"/*.log
for name in stackswitch surface_copyup crypto file format heap_engine gl sound compression; do
  program=$(find build/bench -name "${name}_bench" -type f -perm -u+x | head -n 1)
  if [ -z "$program" ]; then
    echo "($name: not built)" >&2
    continue
  fi
  echo "running ${name}_bench" >&2
  "$program" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" >"$results/$name.log" 2>&1 ||
    echo "($name: exited with $?; see $results/$name.log)" >&2
done
python3 scripts/bench_table.py "$results"
