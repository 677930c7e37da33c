#!/usr/bin/env bash
# Set-up, build and every test: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread-labelled tests under ThreadSanitizer,
# the fuzz targets for a fixed time, and a smoke run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${BRIVANE_JOBS:-$(nproc)}
fuzz_seconds=${BRIVANE_FUZZ_SECONDS:-60}

# Each phase is timed; the times are listed at the end, also when a phase
# fails.
phase_names=()
phase_seconds=()
phase_start=$SECONDS
phase() {
  phase_end
  current_phase=$1
  phase_start=$SECONDS
  echo "== $current_phase"
}
phase_end() {
  if [ -n "${current_phase:-}" ]; then
    phase_names+=("$current_phase")
    phase_seconds+=($((SECONDS - phase_start)))
    current_phase=""
  fi
}
report_phases() {
  local status=$?
  phase_end
  echo "== phase times (${jobs} jobs)"
  local i
  for i in "${!phase_names[@]}"; do
    printf '%6ds  %s\n' "${phase_seconds[$i]}" "${phase_names[$i]}"
  done
  printf '%6ds  total\n' "$SECONDS"
  return "$status"
}
trap report_phases EXIT

# ctest in the current build folder; when tests fail, the end of each failed
# test's output is printed again after the run, so that the tail of a long
# log still says why.
# A test without a time limit of its own gets 900 s (ctest's default is
# none), so that one that hangs fails the run instead of holding it.
run_ctest() {
  local status=0
  ctest "$@" --timeout 900 --output-on-failure || status=$?
  if [ "$status" -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
    local name
    while IFS= read -r name; do
      name=${name#*:}
      echo "== failed: $name (the end of its output)"
      awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Testing: " && substr($0, index($0, "Testing: ") + 9) == name { on = 1; next }
        on && index($0, "\"" name "\" end time:") == 1 { exit }
        on { print }' Testing/Temporary/LastTest.log | tail -n 60
    done < Testing/Temporary/LastTestsFailed.log
  fi
  return "$status"
}

phase "setup"
bash scripts/setup.sh

# CI keeps only line tables in its debug builds: enough for the sanitizers'
# stack traces, at a fraction of the compile time and memory of full
# debug information. The fuzz build is optimised lightly (-O1), as fuzzing
# builds usually are: most of the speed of -O2 for much less compile time.
# The debug sections are compressed (-gz, in the objects and the programs),
# as the three builds share the disk of the machine that runs them.
ci_debug_flags="-g1 -gz"
ci_fuzz_flags="-O1 -gline-tables-only -gz -DNDEBUG"
# The unit tests' UndefinedBehaviorSanitizer leaves out its null and
# alignment checks, a quarter of that build's compile time: a null
# dereference still stops the test as AddressSanitizer's fault report, and
# the fuzz build, which feeds the decoders odd bytes at odd offsets, keeps
# every check.
ci_sanitized_flags="$ci_debug_flags -fno-sanitize=alignment,null"

# The browser build of the dashboard is made once, in the sanitized build,
# whose hub serves it to the headless-Chromium checks; the other builds go
# without it.
# The benchmarks are built here too: their smoke run below only checks that
# each one runs (under the sanitizers, which also checks their memory use);
# their figures come from a Release build with -DBRIVANE_BENCH=ON.
phase "build: sanitized tests and benchmarks"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBRIVANE_SANITIZE=address,undefined -DBRIVANE_BENCH=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="$ci_sanitized_flags" >/dev/null
cmake --build build/asan -j "$jobs"

phase "build: thread sanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBRIVANE_SANITIZE=thread -DBRIVANE_WEB_UI=OFF -DCMAKE_CXX_FLAGS_DEBUG="$ci_debug_flags" >/dev/null
cmake --build build/tsan -j "$jobs" --target tsan_tests

phase "build: fuzz targets"
CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIVANE_TESTS=OFF -DBRIVANE_FUZZ=ON -DBRIVANE_WEB_UI=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ci_fuzz_flags" >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_all

phase "tests: thread sanitizer (label tsan)"
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1" run_ctest -L tsan -j "$jobs")

phase "fuzz: ${fuzz_seconds}s per target, all targets at once"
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

phase "benchmarks: smoke run"
# The benchmarks run side by side, up to one per job: their figures mean
# nothing here, only that each runs to its end. bench_settings_read's
# start-up reads of files of 200,000 items take minutes under the
# sanitizers; the smoke run leaves them out (the posts of the same rows and
# the 16 MiB files still run).
bench_pids=()
bench_names=()
for b in build/asan/bench/bench_*; do
  [ -x "$b" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  name=$(basename "$b")
  only=()
  [ "$name" = bench_settings_read ] && only=(--benchmark_filter=-BM_SettingsFileRow)
  ASAN_OPTIONS="detect_leaks=1" "$b" --benchmark_min_time=0.01 "${only[@]}" > "build/asan/$name.log" 2>&1 &
  bench_pids+=("$!")
  bench_names+=("$name")
done
bench_failed=0
for i in "${!bench_pids[@]}"; do
  if ! wait "${bench_pids[$i]}"; then
    echo "-- ${bench_names[$i]}: FAILED"
    tail -n 40 "build/asan/${bench_names[$i]}.log"
    bench_failed=1
  fi
done
[ "$bench_failed" -eq 0 ] || { echo "a benchmark failed"; exit 1; }

phase "tests: address and undefined-behaviour sanitizers"
cd build/asan
ASAN_OPTIONS="detect_leaks=1" run_ctest -j "$jobs"
