#!/usr/bin/env bash
# Runs one fuzz entry point with clang's libFuzzer: scripts/fuzz.sh NAME SECONDS
# NAME is the file name of fuzz/NAME.cpp; new inputs go to build/fuzz/corpus/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh NAME [SECONDS]" >&2
  ls fuzz/*.cpp | sed 's#fuzz/##; s#\.cpp##' | grep -v regress_main >&2
  exit 2
fi
NAME=$1
SECONDS_=${2:-60}
scripts/deps.sh
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDM_FUZZ=ON -DDM_TESTS=OFF -DDM_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined,fuzzer-no-link" >/dev/null
cmake --build build/fuzz --target "fuzz_$NAME"
mkdir -p "build/fuzz/corpus/$NAME"
exec "build/fuzz/fuzz/fuzz_$NAME" -max_total_time="$SECONDS_" "build/fuzz/corpus/$NAME" "fuzz/corpus/$NAME"
