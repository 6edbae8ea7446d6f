#!/usr/bin/env bash
# Builds the benchmarks in the release tree (build/release, with DM_BENCH=ON)
# and runs one or all of them.
#   scripts/bench.sh                 every benchmark, one after another
#   scripts/bench.sh NAME [ARGS...]  bench/NAME.cpp only, with Google
#                                    Benchmark's own options (for instance
#                                    --benchmark_filter=REGEX)
#   scripts/bench.sh --list          the names
#   scripts/bench.sh --hashes        only the release build's sync hash check
#   scripts/bench.sh idle_cpu        bench/idle_cpu.sh only (the real program's
#                                    CPU share while nothing happens)
# The benchmarks that present to a real SDL window (present, skirmish_frame)
# and bench/idle_cpu.sh need an X display: the run starts its own Xvfb and
# points DISPLAY at it (DM_BENCH_DISPLAY=:N uses that server instead). On a
# shared machine pin the run to one core, e.g. `taskset -c 3 scripts/bench.sh`
# (DM_BENCH_JOBS=2 keeps its build to two jobs).
# The whole run also checks that the release build prints the sync hashes
# stored in testdata/hashes (as ./test.sh's sanitizer build does): a game
# of computer players saved, loaded and run on (tools/
# dmtool_game_build_hashes_test.sh); a difference fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every bench/*.cpp is a benchmark program except the shared game set-up.
names() { ls bench/*.cpp | sed 's#bench/##; s#\.cpp$##' | grep -vx 'bench_game_support'; echo idle_cpu; }
if [ "${1:-}" = --list ] || [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
  echo "usage: scripts/bench.sh [--hashes | NAME [BENCHMARK_ARGS...]]; NAME is one of:"
  names
  exit 0
fi
if [ $# -ge 1 ] && [ "$1" != --hashes ] && ! names | grep -x -- "$1" >/dev/null; then
  echo "scripts/bench.sh: no benchmark '$1'; one of:" >&2
  names >&2
  exit 2
fi

scripts/deps.sh
# DM_BENCH_JOBS caps the build's parallel jobs (a shared machine).
JOBS=${DM_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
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

# An X display for the real SDL rows: DM_BENCH_DISPLAY, else an Xvfb of our
# own on a free display number, stopped when the run ends.
xvfb=
xdir=
stop_xvfb() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  [ -n "$xdir" ] && rm -rf "$xdir"
  return 0
}
trap stop_xvfb EXIT
start_display() {
  if [ -n "${DM_BENCH_DISPLAY:-}" ]; then
    export DISPLAY=$DM_BENCH_DISPLAY
    return
  fi
  if ! command -v Xvfb >/dev/null; then
    echo "scripts/bench.sh: Xvfb is not installed: the real SDL rows are skipped" >&2
    unset DISPLAY
    return
  fi
  xdir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$xdir/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$xdir/display" ] && break; sleep 0.1; done
  if [ -s "$xdir/display" ]; then
    export DISPLAY=":$(head -n 1 "$xdir/display")"
  else
    echo "scripts/bench.sh: Xvfb did not start: the real SDL rows are skipped" >&2
    unset DISPLAY
  fi
}
# bench/idle_cpu.sh runs the program on the display it is given.
idle_cpu() { DM_IDLE_CPU_DISPLAY=${DISPLAY:-} bash bench/idle_cpu.sh build/release "$@"; }

if [ $# -ge 1 ]; then
  name=$1
  shift
  start_display
  if [ "$name" = idle_cpu ]; then
    idle_cpu "$@"
    exit
  fi
  cmake --build build/release -j "$JOBS" --target "bench_$name"
  "build/release/bench/bench_$name" "$@"
  exit
fi
targets=$(names | grep -vx idle_cpu | sed 's/^/bench_/')
# shellcheck disable=SC2086
cmake --build build/release -j "$JOBS" --target $targets
status=0
release_hashes || status=1
start_display
for name in $(names); do
  echo "== $name"
  if [ "$name" = idle_cpu ]; then
    idle_cpu || status=1
  else
    "build/release/bench/bench_$name" || status=1
  fi
done
exit $status
