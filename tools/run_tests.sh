#!/usr/bin/env bash
# The whole test suite from a fresh machine: installs the packages; one clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer serves the tests and the libFuzzer targets, whose
# libraries carry coverage instrumentation (the benchmarks are built and run in the plain build); every test runs, then
# every fuzz target for a bounded time; then the ThreadSanitizer build (g++) of the tsan-labelled
# tests; last, the build a user gets: g++, optimised, no sanitizers, every target a user builds
# (engine, tools, demo, examples, benchmarks) with warnings as errors, the benchmarks' agreement run
# (each row once: both sides must agree), and the suites about released and recycled objects (label
# reuse) once more, where freed memory is handed out again at once instead of waiting in a
# sanitizer's quarantine. Each phase prints its time.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh

jobs=$(nproc)
phase_start=$SECONDS
phase() {
  echo "phase: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZEL_SANITIZE=ON -DZEL_BUILD_FUZZ=ON -DZEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/test -j "$jobs"
phase "sanitizer build (tests, fuzz targets)"

# Every header of the engine and of the public interface compiled alone, as its users include it:
# the unity batches of the build above would hide one that leans on what its neighbours included.
cmake --build build/test -j "$jobs" --target header_check
phase "every header on its own"

# The API reference of the public headers; an undocumented public declaration fails it.
cmake --build build/test --target docs
phase "API reference"

# The sanitizer's allocator keeps the memory the tests free instead of handing it back to the
# system every few seconds: they make and free large surfaces all the time, and each return costs
# the next surface its page faults again. Nothing it checks changes.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_release_to_os_interval_ms=-1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The benchmarks' agreement run (label bench) is the plain build's: optimised, each program takes
# seconds there, where the sanitizers would make it minutes.
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300 -LE tsan
phase "tests"

# Fuzzing: each target writes its seeds from the fixture writers (--write-seeds=DIR) and runs from
# them for its share of a fixed budget, several at once; as targets are added each one's time
# shrinks (to a floor), never the set of targets. Output goes to build/test/fuzz/<target>.log and
# is shown only on a finding.
targets=(build/test/fuzz/*Fuzz)
budget=${ZEL_FUZZ_BUDGET_SECONDS:-60}
fuzz_seconds=$(((budget * jobs) / ${#targets[@]}))
[ "$fuzz_seconds" -gt 15 ] && fuzz_seconds=15
[ "$fuzz_seconds" -lt 4 ] && fuzz_seconds=4
fuzz_seconds=${ZEL_FUZZ_SECONDS:-$fuzz_seconds}
export fuzz_seconds
run_fuzz() {
  local target=$1 name dir
  name=$(basename "$target")
  dir=build/test/fuzz
  rm -rf "$dir/seeds/$name" && mkdir -p "$dir/corpus/$name" "$dir/work/$name"
  # Each target runs in a scratch directory of its own, so whatever the engine writes beside
  # itself stays out of the checkout.
  (cd "$dir/work/$name" && "$OLDPWD/$target" --write-seeds="$OLDPWD/$dir/seeds/$name") \
    >"$dir/$name.log" 2>&1 || { tail -n 60 "$dir/$name.log"; return 1; }
  if ! (cd "$dir/work/$name" && "$OLDPWD/$target" -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=3072 "$OLDPWD/$dir/corpus/$name" "$OLDPWD/$dir/seeds/$name") \
      >>"$dir/$name.log" 2>&1; then
    echo "fuzz: $name found a fault"
    tail -n 60 "$dir/$name.log"
    return 1
  fi
  echo "fuzz: $name ran ${fuzz_seconds} s with no finding"
}
export -f run_fuzz
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_fuzz "$@"' _ {}
phase "fuzzing (${#targets[@]} targets, ${fuzz_seconds} s each)"

# ThreadSanitizer: only the tsan-labelled test programs are built and run.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_TSAN=ON -DZEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/tsan -j "$jobs" --target tests_tsan
# Its allocator keeps freed memory too, as above.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:allocator_release_to_os_interval_ms=-1
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -L tsan
phase "ThreadSanitizer build and tests"

# The build a user gets: g++ with the default options of a release build (debug information left
# out, which only slows the link), every target a user builds; the test programs (every one of them
# ran above) are built only for the reuse label.
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_TESTS_ON_DEMAND=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
cmake --build build/plain -j "$jobs"
cmake --build build/plain -j "$jobs" --target tests_reuse
phase "plain g++ build (engine, tools, demo, examples, benchmarks, reuse tests; warnings as errors)"
unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
ctest --test-dir build/plain -j "$jobs" --output-on-failure --timeout 300 -L 'reuse|bench'
phase "benchmark agreement and reuse tests in the plain build"
