#!/usr/bin/env bash
# dmtool game frame on the bundled skirmish map m1: a view of the western
# forest shows grass and the oaks drawn from gamedata/decors (their trunk
# colour), a view of the lake is mostly water (blue above red and
# green), and the lake view holds no trunk.
# Usage: dmtool_game_skirmish_frame_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# Every 16-bit pixel of a BMP (5 bits a channel), one a line.
pixels() {
  local off
  off=$(od -An -t u4 -j 10 -N 4 "$1" | tr -d ' ')
  od -An -v -t u2 -j "$off" "$1" | tr -s ' ' '\n' | sed '/^$/d'
}
trunk=$(( (0x6b >> 3) << 10 | (0x44 >> 3) << 5 | (0x24 >> 3) ))  # #6b4424 of oak_trunk.svg
count_trunk() { pixels "$1" | grep -cx "$trunk"; }
# "GRASS WATER TOTAL": green-dominant and blue-dominant pixels.
channels() {
  pixels "$1" | awk '{ r = int($1 / 1024) % 32; g = int($1 / 32) % 32; b = $1 % 32;
    if (g > r && g > b) gr++; if (b > r && b > g) wa++; n++ } END { print gr + 0, wa + 0, n }'
}

out=$("$DMTOOL" game frame "$GAME" --map m1 --view 0,2400 --out "$dir/forest.bmp") || fail "forest frame: $out"
read -r grass water total <<< "$(channels "$dir/forest.bmp")"
[ "$total" = $((1024 * 634)) ] || fail "forest frame has $total pixels"
[ "$grass" -gt $((total / 2)) ] || fail "forest frame: $grass of $total pixels are grass"
[ "$(count_trunk "$dir/forest.bmp")" -gt 100 ] || fail "no trees in the forest frame"

out=$("$DMTOOL" game frame "$GAME" --map m1 --view 4600,1700 --out "$dir/lake.bmp") || fail "lake frame: $out"
read -r grass water total <<< "$(channels "$dir/lake.bmp")"
[ "$water" -gt $((total / 2)) ] || fail "lake frame: $water of $total pixels are water"
[ "$(count_trunk "$dir/lake.bmp")" = 0 ] || fail "trees in the lake"
# The running game's own view over the Gaulish soldiers (run --frame): their
# green tunics are drawn.
tunic=$(( (0x3f >> 3) << 10 | (0x7a >> 3) << 5 | (0x2e >> 3) ))  # #3f7a2e of gaul_soldier.svg
out=$("$DMTOOL" game run "$GAME" --ticks 2 --frame "$dir/units.bmp" --view 1000,600) || fail "run --frame: $out"
echo "$out" | grep -q "^viewport 1000 600 2023 1233$" || fail "run --frame viewport: $(echo "$out" | head -1)"
[ "$(pixels "$dir/units.bmp" | grep -cx "$tunic")" -gt 200 ] || fail "no soldiers in the game's view"
if "$DMTOOL" game run "$GAME" --ticks 1 --frame "$dir/x.bmp" --view 10 > /dev/null 2>&1; then fail "bad --view accepted"; fi
echo "skirmish frames: ok"
