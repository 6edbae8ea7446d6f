#!/usr/bin/env bash
# Builds the optimised program in build/release and starts it on the bundled
# game folder.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DDM_TESTS=OFF -DDM_BENCH=ON >/dev/null
cmake --build build/release -j "$JOBS"

if [ -x build/release/dunmarrow ]; then
  exec build/release/dunmarrow "$@"
fi
echo "Dunmarrow: the engine libraries, tools and benchmarks are built in build/release."
echo "The game program itself (application shell, window and game modes) is not built yet,"
echo "so there is nothing to start."
