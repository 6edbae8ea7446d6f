#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/test and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

# The folders keep their dependencies one way (engine below game below the
# libraries above it); also prints which game folders include which.
python3 scripts/check_layers.py

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DDM_SANITIZE=ON -DDM_TESTS=ON -DDM_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O1" >/dev/null

# ./run.sh builds only the program: the program alone must assemble the
# whole game folder. It is built first into an empty game folder, then
# everything; the two folders' file lists must be equal.
rm -rf build/test/game
cmake --build build/test -j "$JOBS" --target dunmarrow
(cd build/test/game && find . -type f | LC_ALL=C sort) >build/test/game_files_program.txt
cmake --build build/test -j "$JOBS"
(cd build/test/game && find . -type f | LC_ALL=C sort) >build/test/game_files_all.txt
if ! diff -u build/test/game_files_program.txt build/test/game_files_all.txt >build/test/game_files.diff; then
  echo "test.sh: the game folder that the program's target alone builds lacks these files" \
       "(a part of gamedata/CMakeLists.txt the program does not depend on):" >&2
  grep '^+[^+]' build/test/game_files.diff >&2 || cat build/test/game_files.diff >&2
  exit 1
fi

# The X server test draws through a real window system: where Xvfb is
# installed, one virtual server runs while the tests do.
if [ -z "${DM_TEST_XDISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  xvfb_display=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$xvfb_display" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; rm -f "$xvfb_display"; true' EXIT
  for _ in $(seq 100); do
    if [ -s "$xvfb_display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -s "$xvfb_display" ]; then
    export DM_TEST_XDISPLAY=":$(head -n 1 "$xvfb_display")"
  else
    echo "test.sh: Xvfb did not start; the X server test starts its own or is skipped" >&2
  fi
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export DM_HEADLESS=1
# Progress and failures (with their full output), not a line per passing test.
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 300 | scripts/ctest_progress.sh
