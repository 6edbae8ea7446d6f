#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/test and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

# The folders keep their dependencies one way (engine below game below the
# libraries above it).
scripts/check_layers.sh

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DDM_SANITIZE=ON -DDM_TESTS=ON -DDM_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build build/test -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export DM_HEADLESS=1
# Progress and failures (with their full output), not a line per passing test.
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 300 | scripts/ctest_progress.sh
