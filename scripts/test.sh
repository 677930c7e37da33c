#!/usr/bin/env bash
# Set-up, build and every test: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread-labelled tests under ThreadSanitizer,
# the fuzz targets for a fixed time, and a smoke run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${BRIVANE_JOBS:-$(nproc)}
fuzz_seconds=${BRIVANE_FUZZ_SECONDS:-60}

bash scripts/setup.sh

echo "== build: sanitized tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBRIVANE_SANITIZE=address,undefined -DBRIVANE_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"

echo "== build: thread sanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBRIVANE_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target tsan_tests

echo "== build: benchmarks"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBRIVANE_TESTS=OFF -DBRIVANE_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"

echo "== build: fuzz targets"
CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIVANE_TESTS=OFF -DBRIVANE_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_all

echo "== tests: thread sanitizer (label tsan)"
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1" ctest -L tsan -j "$jobs" --output-on-failure)

echo "== fuzz: ${fuzz_seconds}s per target, all targets at once"
fuzz_pids=()
fuzz_names=()
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  "$f" -max_total_time="$fuzz_seconds" -max_len=4096 -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus" $seeds > "build/fuzz/$name.log" 2>&1 &
  fuzz_pids+=("$!")
  fuzz_names+=("$name")
done
fuzz_failed=0
for i in "${!fuzz_pids[@]}"; do
  if wait "${fuzz_pids[$i]}"; then
    echo "-- ${fuzz_names[$i]}: $(grep -E '^Done [0-9]+ runs' "build/fuzz/${fuzz_names[$i]}.log" | tail -n 1)"
  else
    echo "-- ${fuzz_names[$i]}: FAILED"
    tail -n 40 "build/fuzz/${fuzz_names[$i]}.log"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ] || { echo "fuzzing found a failure"; exit 1; }

echo "== benchmarks: smoke run"
for b in build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.01 >/dev/null
done

echo "== tests: address and undefined-behaviour sanitizers"
cd build/asan
ASAN_OPTIONS="detect_leaks=1" ctest -j "$jobs" --output-on-failure
