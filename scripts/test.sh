#!/usr/bin/env bash
# Builds and runs the whole suite: native (g++), ASan+UBSan (everything, plus bounded fuzz runs),
# TSan (the suites that start threads) and arm64 under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Every core builds and tests, unless CMAKE_BUILD_PARALLEL_LEVEL asks for another number
# (CTEST_PARALLEL_LEVEL, when set, for the tests).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$jobs}
fuzz_runs=${QUILLON_FUZZ_RUNS:-100000}
fuzz_seconds=${QUILLON_FUZZ_SECONDS:-60}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# The compiler cache serves the builds alike: paths below the tree are taken relative to
# the build folder, so a hosted program compiled the same way in two builds (asan, tsan)
# is compiled once.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
# QUILLON_DISCARD_BUILDS=1 (set by CI) removes each build folder once its suites have run,
# so that the run needs room for one build at a time.
discard=${QUILLON_DISCARD_BUILDS:-0}

step() { printf '\n=== %s (%s)\n' "$*" "$(date +%T)"; }

# A test run needs no more of the debug information than line tables (for the
# sanitizers' and the runtime's own stack traces), and they build far faster.
# The sanitized builds (Debug) optimise a little: unoptimised sanitized code is more than
# twice the size on disk, with a copy of the runtime in every test program, and runs slower.
options=(
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
  # The run does not run the benchmarks (scripts/bench.sh builds and runs them).
  -DQUILLON_BENCH=OFF
)
# The distribution's interpreter runs the generators and the packer: a version manager's
# shim first in PATH costs more than a packer run, once for each packed program.
if [ -x /usr/bin/python3 ]; then
  options+=(-DPython3_EXECUTABLE=/usr/bin/python3)
fi

done_with() {
  if [ "$discard" = 1 ]; then rm -rf "build/$1"; fi
}

build() {
  local preset=$1
  shift
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "$@"
}

# Both architectures are built before either's suites run: the first-program guide's
# test installs the SDK of each from its build and builds the template for both.
step "native: build"
build native
step "arm64: build"
build arm64
step "native: tests"
QUILLON_REQUIRE_BOTH_BUILDS=1 ctest --preset native -j "$test_jobs"
done_with native
step "arm64: tests under qemu"
ctest --preset arm64 -j "$test_jobs"
done_with arm64

step "asan: build"
build asan
step "asan: tests"
ctest --preset asan -j "$test_jobs"

# One fuzzer is one process on one core: they run side by side, one per core.
# Each starts from its seeds in the tree (tests/fuzz/make_seeds.py writes them); what it
# finds goes to a scratch corpus, the first folder named.
fuzz() {
  local fuzzer=$1 corpus out seeds
  seeds=$seed_root/$(basename "$fuzzer")
  [ -d "$seeds" ] || { printf '%s: FAILED: no seeds in %s\n' "$(basename "$fuzzer")" "$seeds"; return 1; }
  corpus=$(mktemp -d)
  out=$("$fuzzer" -runs="$fuzz_runs" -max_total_time="$fuzz_seconds" -max_len=4096 "$corpus" "$seeds" 2>&1) || {
    printf '%s: FAILED\n%s\n' "$(basename "$fuzzer")" "$out"
    rm -rf "$corpus"
    return 1
  }
  printf '%s: %s\n' "$(basename "$fuzzer")" "$(tail -n 1 <<<"$out")"
  rm -rf "$corpus"
}
export -f fuzz
seed_root=$PWD/tests/fuzz/seeds
export fuzz_runs fuzz_seconds seed_root

step "asan: fuzz targets, $fuzz_runs runs or $fuzz_seconds s each, $jobs at a time"
find build/asan/tests/fuzz -maxdepth 1 -name '*_fuzz' -type f -executable -print0 | sort -z |
  xargs -0 -r -n 1 -P "$jobs" bash -c 'fuzz "$1"' _
done_with asan

step "tsan: build (the suites that start threads)"
build tsan --target thread_suites
step "tsan: tests that start threads"
ctest --preset tsan -j "$test_jobs"
done_with tsan

step "done"
