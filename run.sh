#!/usr/bin/env bash
# Builds the optimised program in build/release and starts it on the bundled
# game folder. Only the program and its game folder (a dependency of the
# program) are built (benchmarks: scripts/bench.sh; tests: ./test.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDM_TESTS=OFF >/dev/null
cmake --build build/release -j "$JOBS" --target dunmarrow

# The program runs in the game folder the build assembled (build/release/game).
cd build/release/game
exec ../src/app/dunmarrow "$@"
