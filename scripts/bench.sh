#!/usr/bin/env bash
# Builds the benchmarks in the release tree (build/release, with DM_BENCH=ON)
# and runs one or all of them.
#   scripts/bench.sh                 every benchmark, one after another
#   scripts/bench.sh NAME [ARGS...]  bench/NAME.cpp only, with Google
#                                    Benchmark's own options (for instance
#                                    --benchmark_filter=REGEX)
#   scripts/bench.sh --list          the names
#   scripts/bench.sh --hashes        only the release build's sync hash check
# The whole run also checks that the release build prints the sync hashes
# stored in testdata/hashes (as ./test.sh's sanitizer build does): a game
# of computer players saved, loaded and run on (tools/
# dmtool_game_build_hashes_test.sh); a difference fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every bench/*.cpp is a benchmark program except the shared game set-up.
names() { ls bench/*.cpp | sed 's#bench/##; s#\.cpp$##' | grep -vx 'bench_game_support'; }
if [ "${1:-}" = --list ] || [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
  echo "usage: scripts/bench.sh [--hashes | NAME [BENCHMARK_ARGS...]]; NAME is one of:"
  names
  exit 0
fi
if [ $# -ge 1 ] && [ "$1" != --hashes ] && ! names | grep -qx -- "$1"; then
  echo "scripts/bench.sh: no benchmark '$1'; one of:" >&2
  names >&2
  exit 2
fi

scripts/deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDM_TESTS=OFF -DDM_BENCH=ON >/dev/null
# The release tool and game folder print the hashes the stored file holds.
release_hashes() {
  cmake --build build/release -j "$JOBS" --target dmtool dunmarrow
  echo "== release hashes"
  bash tools/dmtool_game_build_hashes_test.sh build/release/tools/dmtool build/release/game .
}
if [ "${1:-}" = --hashes ]; then
  release_hashes
  exit
fi
if [ $# -ge 1 ]; then
  name=$1
  shift
  cmake --build build/release -j "$JOBS" --target "bench_$name"
  exec "build/release/bench/bench_$name" "$@"
fi
targets=$(names | sed 's/^/bench_/')
# shellcheck disable=SC2086
cmake --build build/release -j "$JOBS" --target $targets
status=0
release_hashes || status=1
for name in $(names); do
  echo "== $name"
  "build/release/bench/bench_$name" || status=1
done
exit $status
