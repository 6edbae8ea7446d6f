#!/usr/bin/env bash
# Runs fuzz entry points with clang's libFuzzer.
#   scripts/fuzz.sh NAME [SECONDS]            one entry (fuzz/NAME.cpp), 60 s by default
#   scripts/fuzz.sh --all [SECONDS] [JOBS]    every entry, JOBS at a time (1 by default)
# New inputs go to build/fuzz/corpus/NAME, faults to build/fuzz/artifacts/
# (crash-*, timeout-*, oom-* named after the entry). --all prints one line per
# entry with the seconds it ran and "ok" or the fault, and fails when any
# entry found one. An input that runs longer than 25 s counts as a hang.
set -euo pipefail
cd "$(dirname "$0")/.."

entries() { ls fuzz/*.cpp | sed 's#fuzz/##; s#\.cpp##' | grep -v '^regress_main$'; }

if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh NAME [SECONDS] | --all [SECONDS] [JOBS]" >&2
  entries >&2
  exit 2
fi

scripts/deps.sh
# libFuzzer comes with clang's runtime libraries, which the build itself does
# not need.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDM_FUZZ=ON -DDM_TESTS=OFF -DDM_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined,fuzzer-no-link" >/dev/null
mkdir -p build/fuzz/artifacts build/fuzz/logs

# Runs one built entry. Paths are absolute: some entries change their
# working folder.
run_one() {
  local name=$1 seconds=$2 root
  root=$(pwd)
  mkdir -p "build/fuzz/corpus/$name"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$root/build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 \
    -artifact_prefix="$root/build/fuzz/artifacts/$name-" \
    "$root/build/fuzz/corpus/$name" "$root/fuzz/corpus/$name"
}

if [ "$1" != "--all" ]; then
  NAME=$1
  # The save entry plays a skirmish of the bundled game folder.
  cmake --build build/fuzz --target "fuzz_$NAME" dm_game_data
  run_one "$NAME" "${2:-60}"
  exit $?
fi

SECONDS_=${2:-60}
JOBS=${3:-1}
mapfile -t NAMES < <(entries)
cmake --build build/fuzz --target $(printf 'fuzz_%s ' "${NAMES[@]}") dm_game_data
results=build/fuzz/results.txt
: > "$results"
export -f run_one
for name in "${NAMES[@]}"; do
  echo "$name"
done | xargs -P "$JOBS" -I{} bash -c '
  start=$(date +%s)
  if run_one {} '"$SECONDS_"' > build/fuzz/logs/{}.log 2>&1; then verdict=ok
  else verdict="FAULT: $(grep -m1 -E "ERROR: |runtime error|SUMMARY" build/fuzz/logs/{}.log || echo "exit status")"
  fi
  echo "{} $(( $(date +%s) - start ))s $verdict" | tee -a '"$results"'
'
! grep -q FAULT "$results"
