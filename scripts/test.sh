#!/usr/bin/env bash
# Set-up, build and every test: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread-labelled tests under ThreadSanitizer,
# every test again in the optimised build (the Release build's g++ -O3, the
# programs that a user runs), the fuzz targets for a fixed time, and a smoke
# run of the benchmarks.
#
# The work runs on two tracks at once:
#   builds  (at the lowest priority, nice 19): one ninja run makes the
#           four builds, in this order of preference: the browser host's
#           programs, the hub and its browser build, the rest of the
#           sanitized build, the optimised browser host, the
#           ThreadSanitizer build, the rest of the optimised build, the
#           fuzz build (a job of a later one runs whenever the earlier
#           ones leave a processor free, as while they wait for their last
#           compiles);
#   checks  (at normal priority): the checks that run alone (headless
#           Chromium, the native window, Wine), each as soon as what it
#           runs is built, the browser host's (sanitized, then optimised)
#           beside the hub's and the launcher's; then the other sanitized
#           tests side by side once the sanitized build is done, then a
#           smoke run of the benchmarks, the ThreadSanitizer tests and the
#           optimised build's other tests.
# The checks that run alone are alone among the tests but for the other
# track of them; the builds beside them only take what the checks leave of
# the processors. The fuzzing runs
# last, on the whole machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${BRIVANE_JOBS:-$(nproc)}
fuzz_seconds=${BRIVANE_FUZZ_SECONDS:-60}

logs=$root/build/ci-logs
mkdir -p "$logs"
rm -f "$logs"/*
times=$logs/times
: > "$times"
started=$SECONDS
epoch=$(date +%s)

# A step's time goes to $times as "start end status name" (seconds from the
# start of the run); report_steps lists them at the end, also when a step
# fails.
record() {  # record NAME START STATUS
  echo "$2 $((SECONDS - started)) $3 $1" >> "$times"
}
report_steps() {
  local status=$?
  echo "== step times (${jobs} jobs; start and end in seconds from the start)"
  sort -k1,1n -k2,2n "$times" | while read -r start end code name; do
    local mark=""
    [ "$code" = 0 ] || mark="  FAILED"
    printf '%6ds  %5d-%5d  %s%s\n' "$((end - start))" "$start" "$end" "$name" "$mark"
  done
  if [ -f "$logs/warnings" ]; then
    echo "== build warnings: $(wc -l < "$logs/warnings")"
  fi
  if [ -s "$logs/failed" ]; then
    echo "== failed tests (each one's whole output is in its step's log above)"
    cat "$logs/failed"
  fi
  printf '%6ds  total\n' "$((SECONDS - started))"
  return "$status"
}
trap report_steps EXIT

# step NAME COMMAND...: runs COMMAND with its output in its own log, which
# is printed whole when it ends (one log at a time, so that the two tracks'
# logs do not mix), and records its time.
step() {
  local name=$1
  shift
  local log start code=0
  log="$logs/$(echo "$name" | tr -c 'A-Za-z0-9_-' '_').log"
  start=$((SECONDS - started))
  echo "== $name: started at ${start}s"
  "$@" > "$log" 2>&1 || code=$?
  record "$name" "$start" "$code"
  (
    flock 9
    echo "== $name: ended at $((SECONDS - started))s, status $code"
    cat "$log"
    echo "== end of $name"
  ) 9> "$logs/print.lock"
  return "$code"
}

# ctest in the current build folder; when tests fail, the end of each failed
# test's output is printed again after the run, so that the tail of a long
# log still says why, and the last lines of it go to $logs/failed, which the
# run's report prints at its very end.
# A test without a time limit of its own gets 900 s (ctest's default is
# none), so that one that hangs fails the run instead of holding it.
run_ctest() {
  local status=0
  ctest "$@" --timeout 900 --output-on-failure || status=$?
  if [ "$status" -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
    local name
    while IFS= read -r name; do
      name=${name#*:}
      local tail
      tail=$(awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Testing: " && substr($0, index($0, "Testing: ") + 9) == name { on = 1; next }
        on && index($0, "\"" name "\" end time:") == 1 { exit }
        on { print }' Testing/Temporary/LastTest.log | tail -n 60)
      echo "== failed: $name (the end of its output)"
      echo "$tail"
      {
        echo "-- $name ($(basename "$PWD"))"
        echo "$tail" | tail -n 12 | cut -c1-300
      } >> "$logs/failed"
    done < Testing/Temporary/LastTestsFailed.log
  fi
  return "$status"
}

# ctest starts the longest tests first when it knows how long each took: a
# build folder that has not run its tests yet is given the times of an
# earlier run (scripts/ctest-costs/, ctest's own record; a test missing from
# it starts after those listed).
seed_costs() {  # seed_costs BUILD NAME
  local dir=$1/Testing/Temporary
  mkdir -p "$dir"
  if [ ! -e "$dir/CTestCostData.txt" ] && [ -e "scripts/ctest-costs/$2.txt" ]; then
    cp "scripts/ctest-costs/$2.txt" "$dir/CTestCostData.txt"
  fi
}

# The tracks tell each other how far they are with files in $logs: a
# track waits for the other's mark, and gives up when the other track has
# ended without it.
mark() { : > "$logs/mark.$1"; }
await() {  # await MARK
  while [ ! -e "$logs/mark.$1" ]; do
    if [ -e "$logs/mark.builds-ended" ]; then
      echo "== the builds ended before '$1'"
      return 1
    fi
    sleep 2
  done
}

step "setup" bash scripts/setup.sh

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

# The four builds are unity builds (see cmake/BrivaneDefaults.cmake).
# The browser build of the dashboard is made once, in the sanitized build,
# whose hub serves it to the headless-Chromium checks; the other builds go
# without it.
# The benchmarks are built here too: their smoke run below only checks that
# each one runs (under the sanitizers, which also checks their memory use);
# their figures come from a Release build with -DBRIVANE_BENCH=ON.
configure() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_NINJA_OUTPUT_PATH_PREFIX=asan/ -DCMAKE_BUILD_TYPE=Debug -DBRIVANE_UNITY=ON \
    -DBRIVANE_SANITIZE=address,undefined -DBRIVANE_BENCH=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="$ci_sanitized_flags" &&
  cmake -S . -B build/tsan -G Ninja -DCMAKE_NINJA_OUTPUT_PATH_PREFIX=tsan/ -DCMAKE_BUILD_TYPE=Debug -DBRIVANE_UNITY=ON \
    -DBRIVANE_SANITIZE=thread -DBRIVANE_WEB_UI=OFF -DCMAKE_CXX_FLAGS_DEBUG="$ci_debug_flags" &&
  CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_NINJA_OUTPUT_PATH_PREFIX=fuzz/ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVANE_UNITY=ON \
    -DBRIVANE_TESTS=OFF -DBRIVANE_FUZZ=ON -DBRIVANE_WEB_UI=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ci_fuzz_flags" &&
  release_configure
}
# The optimised build: the libraries and programs as a Release build
# compiles them (g++ -O3, the build of scripts/run-mock.sh), with the tests.
# Its tests run too, the outside checks among them, so that the programs a
# user runs run here on the roads where they throw and catch, and g++'s
# warnings that only its optimiser finds (inlined copies it takes for
# overlapping, say) show. The tests' own sources are compiled with -O1
# (BRIVANE_TEST_FLAGS): what they test is compiled as the programs are, at
# a third less of their compile time. It is a unity build too (half the
# compile time of one source to a file): what g++ inlines where differs
# from run-mock.sh's build, so a warning that only one way of inlining
# brings out can show in the one and not in the other.
release_configure() {
  cmake -S . -B build/release -G Ninja -DCMAKE_NINJA_OUTPUT_PATH_PREFIX=release/ -DCMAKE_BUILD_TYPE=Release \
    -DBRIVANE_UNITY=ON -DBRIVANE_TESTS=ON -DBRIVANE_TEST_FLAGS=-O1 -DBRIVANE_WEB_UI=OFF
}
step "configure" configure
seed_costs build/asan asan
seed_costs build/tsan tsan
seed_costs build/release release

# await_all DIR: waits for the programs started side by side, whose pids
# and names are in the arrays pids and names, each with its log in
# DIR/NAME.log; a failed one's log ends are printed. Fails if one did.
await_all() {
  local i failed=0
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      local done_line
      done_line=$(grep -E '^Done [0-9]+ runs' "$1/${names[$i]}.log" | tail -n 1 || true)
      echo "-- ${names[$i]}: ${done_line:-ended well}"
    else
      echo "-- ${names[$i]}: FAILED"
      tail -n 40 "$1/${names[$i]}.log"
      {
        echo "-- ${names[$i]} ($(basename "$1"))"
        tail -n 12 "$1/${names[$i]}.log" | cut -c1-300
      } >> "$logs/failed"
      failed=1
    fi
  done
  return "$failed"
}

fuzz_run() {
  local pids=() names=() f name corpus seeds
  for f in build/fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$root/build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="$root/fuzz/seeds/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    "$f" -max_total_time="$fuzz_seconds" -max_len=4096 -rss_limit_mb=2048 \
      -print_final_stats=0 "$corpus" $seeds > "build/fuzz/$name.log" 2>&1 &
    pids+=("$!")
    names+=("$name")
  done
  await_all build/fuzz || { echo "fuzzing found a failure"; return 1; }
  echo "${#names[@]} fuzz targets"
}

# The benchmarks run side by side, up to one per job: their figures mean
# nothing here, only that each runs to its end. bench_settings_read's
# start-up reads of files of 200,000 items take minutes under the
# sanitizers; the smoke run leaves them out (the posts of the same rows and
# the 16 MiB files still run). In a subshell of its own, whose jobs are
# only the benchmarks (the main shell's include the builds' track). Each
# has 900 s, as a test has, so that one that hangs fails the run instead of
# holding it.
bench_smoke() (
  pids=() names=()
  for b in build/asan/bench/bench_*; do
    [ -x "$b" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    name=$(basename "$b")
    local only=()
    [ "$name" = bench_settings_read ] && only=(--benchmark_filter=-BM_SettingsFileRow)
    ASAN_OPTIONS="detect_leaks=1" timeout -k 10 900 "$b" --benchmark_min_time=0.01 "${only[@]}" > "build/asan/$name.log" 2>&1 &
    pids+=("$!")
    names+=("$name")
  done
  await_all build/asan || { echo "a benchmark failed"; return 1; }
  echo "${#names[@]} benchmarks ran"
)

# The four build folders are configured for one ninja run from build/
# (CMAKE_NINJA_OUTPUT_PATH_PREFIX): scripts/ci_ninja.py writes
# build/ci.ninja, whose targets are the marks below, each made as soon as
# its targets are built; each also adds a "built: ..." line to the step
# times. The first two are the programs that the checks which run alone
# start: the browser host's, then the hub's with the browser build it
# serves. The optimised browser host follows the sanitized build, so that
# its checks, which run alone for minutes on a processor or two, run while
# the rest compiles; then the thread sanitizer's build (its tests are
# short), the rest of the optimised build, and the fuzz build, whose jobs
# fill the processors that the others leave free. From the thread
# sanitizer's build on, the longest compiles start first, by their times
# in scripts/build-costs.txt (from an earlier run's ninja log).
build_all() {
  scripts/ci_ninja.py --costs scripts/build-costs.txt --longest-first-from tsan \
    build "$logs" "$((SECONDS - started))" "$epoch" \
    "host=asan/QuorlinHost,asan/quorlin_chromium_outside_tests|the browser host (sanitized)" \
    "hub=asan/brivane,asan/brivane_web_ui|the hub and its browser build (sanitized)" \
    "asan=asan/all|the sanitized tests and benchmarks" \
    "release-host=release/QuorlinHost,release/quorlin_chromium_outside_tests|the browser host (optimised)" \
    "tsan=tsan/tsan_tests|the thread sanitizer build" \
    "release=release/all|the optimised build" \
    "fuzz=fuzz/fuzz_all|the fuzz targets" \
    -- asan release tsan fuzz &&
    ninja -C build -f ci.ninja -j "$jobs"
}

builds_track() {
  local code=0
  step "build: sanitized, thread sanitizer, fuzz and optimised (one ninja run)" build_all || code=$?
  mark builds-ended
  return "$code"
}

# A test program's tests are known once it is built: each group of the
# checks that run alone is listed when what it runs is there, and those
# already run are left out of the next ($logs/alone lists them).
alone_tests() { scripts/ci_tests.py build/asan "$@" --not "$logs/alone"; }
alone_run() { (cd build/asan && run_ctest -R "$1"); }
beside_run() {
  local alone
  alone=$(scripts/ci_tests.py build/asan alone-host alone)
  (cd build/asan && ASAN_OPTIONS="detect_leaks=1" run_ctest -j "$jobs" ${alone:+-E "$alone"})
}

tsan_run() { (cd build/tsan && TSAN_OPTIONS="halt_on_error=1" run_ctest -L tsan -j "$jobs"); }

# The optimised build's tests: its browser host's checks that run alone,
# once the host is built, and later every other test, side by side (those
# that run alone, alone: ctest keeps them apart).
release_alone_host() { (cd build/release && run_ctest -R "$1"); }
# The host's checks already run alone are left out here ($logs/release-host
# lists them).
release_run() {
  local done_already
  done_already=$(cat "$logs/release-host" 2>/dev/null || true)
  (cd build/release && run_ctest -j "$jobs" ${done_already:+-E "$done_already"})
}

# The browser host's checks that run alone, sanitized and then optimised,
# each as soon as its host is built: a track of their own beside the hub's
# checks that run alone (each kind uses a processor or two, and each passes
# beside a busy machine). The rest of the tests wait for this track: side by
# side they would load the machine the host's Chromium runs on.
host_checks_track() {
  local code=0 tests
  await host || return 1
  tests=$(alone_tests alone-host)
  if [ -n "$tests" ]; then step "tests that run alone: the browser host" alone_run "$tests" || code=1; fi
  await release-host || return 1
  scripts/ci_tests.py build/release alone-host > "$logs/release-host"
  tests=$(cat "$logs/release-host")
  if [ -n "$tests" ]; then
    step "tests that run alone: the browser host (optimised)" release_alone_host "$tests" || code=1
  fi
  return "$code"
}

checks_track() {
  local code=0 tests
  await host || return 1
  host_checks_track &
  local host_checks=$!
  await hub || code=1
  if [ "$code" -eq 0 ]; then
    tests=$(alone_tests alone)
    if [ -n "$tests" ]; then step "tests that run alone: the hub" alone_run "$tests" || code=1; fi
  fi
  wait "$host_checks" || code=1
  await asan || return 1
  tests=$(alone_tests alone-host alone)
  if [ -n "$tests" ]; then step "tests that run alone: the rest" alone_run "$tests" || code=1; fi
  step "tests: address and undefined-behaviour sanitizers (side by side)" beside_run || code=1
  # The benchmarks need only the sanitized build, and two of them take
  # minutes each: they run before the ThreadSanitizer tests, while the
  # other builds still compile beside them.
  step "benchmarks: smoke run" bench_smoke || code=1
  await tsan || return 1
  step "tests: thread sanitizer (label tsan)" tsan_run || code=1
  await release || return 1
  step "tests: optimised build (side by side)" release_run || code=1
  return "$code"
}

# The builds' track at the lowest priority, which its compilers and
# programs inherit.
(renice -n 19 -p "$BASHPID" >/dev/null; builds_track) &
builds_pid=$!
checks_code=0
checks_track || checks_code=$?
builds_code=0
wait "$builds_pid" || builds_code=$?

# Every build's compiler warnings (the compilers' own lines and em++'s).
cat "$logs"/build__*.log | grep -E 'warning:' | sort -u > "$logs/warnings" || true
if [ -s "$logs/warnings" ]; then
  echo "== build warnings"
  cat "$logs/warnings"
fi

[ "$checks_code" -eq 0 ] && [ "$builds_code" -eq 0 ] || exit 1

step "fuzz: ${fuzz_seconds}s per target, all targets at once" fuzz_run

[ ! -s "$logs/warnings" ] || { echo "the builds printed warnings"; exit 1; }
