#!/usr/bin/env bash
# Checks the direction of the dependencies between the source folders: each
# library may include only its own headers and those of the libraries below
# it. An engine library never includes a game header, a lower engine library
# never a higher one's, and the game never includes the libraries above it.
# Exits 1 and lists every include that breaks the rule.
set -euo pipefail
cd "$(dirname "$0")/../src"

# Each library with the libraries it may include (besides itself).
declare -A allowed=(
  [os]=""
  [foundation]="os"
  [storage]="foundation os"
  [persist]="storage foundation os"
  [gfx]="foundation os"
  [text]="gfx persist storage foundation os"
  [sprites]="text gfx persist storage foundation os"
  [sound]="foundation os"
  [script]="persist storage foundation os"
  [ui]="sprites text gfx sound persist storage foundation os"
  [game]="ui script sound sprites text gfx persist storage foundation os"
  [ai]="game ui script sound sprites text gfx persist storage foundation os"
  [net]="game ui script sound sprites text gfx persist storage foundation os"
  [frontend]="net game ui script sound sprites text gfx persist storage foundation os"
  [randommap]="game ui script sound sprites text gfx persist storage foundation os"
  [editor]="randommap frontend game ui script sound sprites text gfx persist storage foundation os"
  [app]="editor randommap frontend net ai game ui script sound sprites text gfx persist storage foundation os"
  [testsupport]="os foundation"
)

status=0
for lib in "${!allowed[@]}"; do
  [ -d "$lib" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    [ "$target" = "$lib" ] && continue
    # Tests may use the shared test helpers.
    if [ "$target" = testsupport ] && [[ "$file" == *_test.cpp || "$file" == *test_support* ]]; then
      continue
    fi
    if [[ " ${allowed[$lib]} " != *" $target "* ]]; then
      echo "layers: src/$file includes a header of src/$target/, which src/$lib/ may not use"
      status=1
    fi
  done < <(grep -rHE '^#include "[a-z_]+/' "$lib" --include='*.h' --include='*.cpp' || true)
done
exit $status
