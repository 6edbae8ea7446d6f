#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/test and runs every test through CTest. Prints at its end the wall
# time of each stage (also when a stage fails).
set -euo pipefail
cd "$(dirname "$0")"

stage_names=()
stage_secs=()
stage_name=""
stage_start=0
run_start=$(date +%s)
stage() {  # stage NAME: ends the running stage and starts NAME
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_secs+=($((now - stage_start)))
  fi
  stage_name=$1
  stage_start=$now
}
report_stages() {
  stage ""
  local i total=$(( $(date +%s) - run_start ))
  echo "test.sh: wall time of each stage ($(nproc 2>/dev/null || echo '?') cores):"
  for i in "${!stage_names[@]}"; do
    printf '  %-10s %4d:%02d\n' "${stage_names[$i]}" $((stage_secs[i] / 60)) $((stage_secs[i] % 60))
  done
  printf '  %-10s %4d:%02d\n' total $((total / 60)) $((total % 60))
}
cleanup=()
on_exit() {
  local rc=$?
  report_stages
  local c
  for c in "${cleanup[@]}"; do eval "$c"; done
  exit $rc
}
trap on_exit EXIT

stage deps
scripts/deps.sh

# The folders keep their dependencies one way (engine below game below the
# libraries above it); also prints which game folders include which.
stage layers
python3 scripts/check_layers.py

# Line tables only (-g1): sanitizer reports keep their files and lines, while
# the build spends a quarter less time on library code and its tree and
# links shrink to about half.
# Unity batches (DM_UNITY): each target's sources compile in batches of 16
# files, so the standard and GoogleTest headers are parsed once a batch.
stage configure
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DDM_SANITIZE=ON -DDM_TESTS=ON -DDM_BENCH=OFF -DDM_UNITY=ON \
  -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" >/dev/null

# ./run.sh builds only the program: the program alone must assemble the
# whole game folder. It is built first into an empty game folder, then
# everything; the two folders' file lists must be equal.
stage program
rm -rf build/test/game
cmake --build build/test -j "$JOBS" --target dunmarrow
(cd build/test/game && find . -type f | LC_ALL=C sort) >build/test/game_files_program.txt
stage build
cmake --build build/test -j "$JOBS"
(cd build/test/game && find . -type f | LC_ALL=C sort) >build/test/game_files_all.txt
if ! diff -u build/test/game_files_program.txt build/test/game_files_all.txt >build/test/game_files.diff; then
  echo "test.sh: the game folder that the program's target alone builds lacks these files" \
       "(a part of gamedata/CMakeLists.txt the program does not depend on):" >&2
  grep '^+[^+]' build/test/game_files.diff >&2 || cat build/test/game_files.diff >&2
  exit 1
fi

stage tests
# The X server tests draw through a real window system: where Xvfb is
# installed, two virtual servers run while the tests do, one of 1024 x 768
# (DM_TEST_XDISPLAY) and one of 1280 x 1024 (DM_TEST_XDISPLAY_WIDE), the
# sizes of the players' screens that the real-window cases run at.
# start_xvfb VARIABLE SIZE: starts a server of SIZE (WxH) and exports its
# display name in VARIABLE, unless VARIABLE is set already.
start_xvfb() {
  local var=$1 size=$2 file pid
  [ -z "${!var:-}" ] || return 0
  command -v Xvfb >/dev/null 2>&1 || return 0
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  pid=$!
  cleanup+=("kill $pid 2>/dev/null && wait $pid 2>/dev/null; rm -f '$file'; true")
  for _ in $(seq 100); do
    if [ -s "$file" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -s "$file" ]; then
    export "$var=:$(head -n 1 "$file")"
  else
    echo "test.sh: Xvfb ($size) did not start; the X server tests of that size start their own or are skipped" >&2
  fi
}
start_xvfb DM_TEST_XDISPLAY 1024x768
start_xvfb DM_TEST_XDISPLAY_WIDE 1280x1024

# CTest starts the longest tests first from the times of the last run; a
# fresh tree takes them from scripts/ctest_costs.txt (a copy of that file
# after a two-core run) so that a long test does not start last and hold
# up the end of the run.
costs=build/test/Testing/Temporary/CTestCostData.txt
if [ ! -s "$costs" ] && [ -f scripts/ctest_costs.txt ]; then
  mkdir -p "$(dirname "$costs")"
  cp scripts/ctest_costs.txt "$costs"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export DM_HEADLESS=1
# Progress and failures (with their full output), not a line per passing test.
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 300 | scripts/ctest_progress.sh
