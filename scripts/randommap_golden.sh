#!/usr/bin/env bash
# Writes testdata/randommap/golden.txt: for each case (template, map size,
# slots, seed) the whole output of "dmtool map random", the checksums of the
# written map files included. Run it from a release build after a change
# that is meant to change the maps; the sanitizer build's test checks that
# every build makes the same bytes.
#   scripts/randommap_golden.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
dmtool=$build/tools/dmtool
game=$build/game
out=$root/testdata/randommap/golden.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
  while read -r templ size slots seed; do
    [ -z "$templ" ] && continue
    echo "case $templ $size $slots $seed"
    rm -rf "$tmp/map"
    (cd "$game" && "$dmtool" map random . "$templ" "$tmp/map" --mapsize "$size" --slots "$slots" --seed "$seed")
  done < "$root/testdata/randommap/cases.txt"
} > "$out.new"
mv "$out.new" "$out"
echo "wrote $out"
