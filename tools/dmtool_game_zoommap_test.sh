#!/usr/bin/env bash
# The zoom map on the bundled skirmish, driven by key lines through the
# headless game screen: a tap of the space bar shows it and leaves it shown,
# the next press and release hides it; with it shown or not the saved game
# is the same, byte for byte. The game pack holds the zoom map's tiles,
# masks and the entity icons the build shrank.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

# The pack lists its names in upper case with backslashes.
"$DMTOOL" pack list "$GAME/assets.pak" | tr '\\' '/' > "$dir/pack.txt" || fail "pack list failed"
for f in minimap/zoom8/terrain/grass.bmp minimap/zoom8/terrain/transitions/c0011.bmp \
         minimap/zoom16/terrain/transitions/d1100.bmp outlines/zoom8/color_assets-buildings-gaul_townhall.bmp \
         point.bmp arrow.bmp; do
  grep -qix "$f" "$dir/pack.txt" || fail "the pack lacks $f"
done
grep -qix "minimap/zoom8/entities/buildings-gaul_townhall.bmp" "$dir/pack.txt" ||
  fail "no entity icon shrunk: $(grep -i entities "$dir/pack.txt" | head -3)"

# A tap (down and up one tick apart) shows the zoom map and leaves it shown.
printf '5 key down 32\n6 key up 32\n' > "$dir/tap.txt"
"$DMTOOL" game run "$GAME" --ticks 12 --commands "$dir/tap.txt" > "$dir/tap.out" || fail "tap run exited $?"
grep -q '^zoommap shown 1 ' "$dir/tap.out" || fail "a tap left: $(grep '^zoommap' "$dir/tap.out")"
# The next press and release, later than the threshold, hides it.
printf '5 key down 32\n6 key up 32\n20 key down 32\n21 key up 32\n' > "$dir/twice.txt"
"$DMTOOL" game run "$GAME" --ticks 24 --commands "$dir/twice.txt" > "$dir/twice.out" || fail "second run exited $?"
grep -q '^zoommap shown 0 ' "$dir/twice.out" || fail "press and release left: $(grep '^zoommap' "$dir/twice.out")"

# Shown or not (a key that does nothing, F15, in its place), the saves are
# equal byte for byte.
printf '5 key down 32\n6 key up 32\n' > "$dir/shown.txt"
printf '5 key down 126\n6 key up 126\n' > "$dir/hidden.txt"
"$DMTOOL" game run "$GAME" --ticks 30 --commands "$dir/shown.txt" --save-at 25 shown.sav > "$dir/s.out" ||
  fail "shown run exited $?"
"$DMTOOL" game run "$GAME" --ticks 30 --commands "$dir/hidden.txt" --save-at 25 hidden.sav > "$dir/h.out" ||
  fail "hidden run exited $?"
grep -q '^zoommap shown 1 ' "$dir/s.out" || fail "not shown in the saving run"
grep -q '^zoommap shown 0 ' "$dir/h.out" || fail "shown in the other run"
cmp -s shown.sav hidden.sav || fail "the saves differ with the zoom map shown"

# The shrink command refuses a folder without assets.
mkdir -p "$dir/empty"
"$DMTOOL" game shrink "$dir/empty" 2> "$dir/err.txt" && fail "shrink of an empty folder succeeded"
grep -q "no assets folder" "$dir/err.txt" || fail "shrink said: $(cat "$dir/err.txt")"
echo "zoom map ok"
