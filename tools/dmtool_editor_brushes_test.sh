#!/usr/bin/env bash
# End to end on the editor's brushes and area tools over the bundled
# scenario "duel": a lake painted with the water brush, a hill raised, a
# forest of trees sprinkled at density 100, a circular and a rectangular
# area placed (each hands over to "Edit areas"), the rectangle renamed in
# the explorer that its right click opens, the circle picked with the edit
# tool (the open area panel follows it) and renamed, and a save. The saved map's
# terrain, height and decoration grids changed; a game run on it lists both
# areas; two editor runs print the same lines and write the same pack. An
# undo run takes every stroke back: the grids return to the start.
# Usage: dmtool_editor_brushes_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cat > "$dir/brushes.txt" <<'EOT'
1 command 4097
2 editor view 1500 500
3 editor grids
4 editor tool Terrains>Water
5 editor set 16 4
6 mousemap move 2200 1300
7 mousemap ldown 2200 1300
8 mousemap move 2300 1350
9 mousemap lup 2300 1350
10 editor status
11 editor tool Height>Raise/lower
12 editor set 0x6662 80
13 editor set 16 2
14 mousemap move 1800 1500
15 mousemap ldown 1800 1500
16 mousemap move 1830 1520
17 mousemap lup 1830 1520
18 editor status
19 editor tool Decorations>Trees
20 editor set 17 100
21 editor set 16 2
22 mousemap move 2350 1550
23 mousemap ldown 2350 1550
24 mousemap move 2450 1600
25 mousemap lup 2450 1600
26 editor status
27 editor grids
30 editor tool Area>Place circular area
31 mousemap move 1700 1150
32 mousemap ldown 1700 1150
33 mousemap lup 1700 1150
34 editor status
35 editor tool Area>Place rectangular area
37 mousemap move 2100 1450
38 mousemap ldown 2100 1450
39 mousemap lup 2100 1450
40 editor status
41 mousemap rdown 2100 1450
42 mousemap rup 2100 1450
43 type 1 Ford
44 editor view 720 500
45 mousemap move 1700 1150
46 mousemap ldown 1700 1150
47 mousemap lup 1700 1150
48 type 1 Mill
50 command 4116
EOT

run_editor() {
  rm -rf "$1"
  cp -r "$GAME" "$1" || fail "copy of $GAME"
  rm -f "$1/znSettings.ini"
  "$DMTOOL" editor run "$1" --open Scenarios/duel --events "$3" > "$2" || fail "editor run exited $? ($(tail -3 "$2"))"
}
run_editor "$dir/g1" "$dir/r1.txt" "$dir/brushes.txt"
r=$dir/r1.txt
grep -q '^status 10 tool CZNToolWnd text "Terrain \[ Deep water \]" size "Size: 4"$' "$r" ||
  fail "water status: $(grep '^status' "$r")"
grep -q '^status 18 tool CZNToolWnd text "Mode: Raise/lower, Size: 2, amount: 80" size "Size: 2"$' "$r" ||
  fail "height status: $(grep '^status' "$r")"
grep -q '^status 26 tool CZNDecorToolWnd ' "$r" || fail "decoration status: $(grep '^status' "$r")"
grep -q '^status 34 tool CZNEditAreaToolWnd ' "$r" || fail "no hand-over to Edit areas: $(grep '^status' "$r")"
grep -q '^status 40 tool CZNEditAreaToolWnd ' "$r" || fail "no second hand-over: $(grep '^status' "$r")"
grep -q '^saved Scenarios/duel$' "$r" || fail "no save: $(grep -v '^player' "$r")"
start=$(grep '^grids 3 ' "$r" | cut -d' ' -f3-)
after=$(grep '^grids 27 ' "$r" | cut -d' ' -f3-)
[ -n "$start" ] && [ -n "$after" ] || fail "grids lines: $(grep '^grids' "$r")"
for g in types heights decor pass; do
  a=$(echo "$start" | sed -n "s/.*$g \([0-9a-f]*\).*/\1/p")
  b=$(echo "$after" | sed -n "s/.*$g \([0-9a-f]*\).*/\1/p")
  [ "$a" != "$b" ] || fail "the strokes left $g as it was"
done
grep -Eq '^area Mill [0-9]+ circle 1700 1150 300 ' "$r" || fail "circle: $(grep '^area' "$r")"
grep -Eq '^area Ford [0-9]+ rect 1901 1251 2300 1650 ' "$r" || fail "rectangle: $(grep '^area' "$r")"
grep -Eq '^areatool hovered [0-9]+ selected [0-9]+ handles 2$' "$r" || fail "area tool: $(grep '^areatool' "$r")"
grep -Eq '^undo records [1-9][0-9]* undone 0 ' "$r" || fail "undo line: $(grep '^undo' "$r")"

# The saved map carries the painted grids.
"$DMTOOL" bfhp extract "$GAME/Scenarios/duel.bfhp" "$dir/x0" > /dev/null || fail "extract of the bundled pack"
"$DMTOOL" bfhp extract "$dir/g1/Scenarios/duel.bfhp" "$dir/x1" > /dev/null || fail "extract of the saved pack"
for f in terrain.terrain.grid terrain.height.grid terrain.decor.grid; do
  ! cmp -s "$dir/x0/Maps/m1/$f" "$dir/x1/Maps/m1/$f" || fail "$f was saved unchanged"
done

# The game sees both areas.
sed 's#packs/skirmish#Scenarios/duel#' "$GAME/data/settings.xml" > "$dir/duel.xml"
"$DMTOOL" game run "$dir/g1" --settings "$dir/duel.xml" --ticks 2 --dump > "$dir/game.txt" || fail "game run exited $?"
grep -Eq '^area Mill [0-9]+ circle 1700 1150 300 ' "$dir/game.txt" || fail "game circle: $(grep '^area' "$dir/game.txt")"
grep -Eq '^area Ford [0-9]+ rect 1901 1251 2300 1650 ' "$dir/game.txt" || fail "game rectangle: $(grep '^area' "$dir/game.txt")"

# A second run prints the same lines and writes the same pack.
run_editor "$dir/g2" "$dir/r2.txt" "$dir/brushes.txt"
cmp -s "$dir/r1.txt" "$dir/r2.txt" || fail "runs differ: $(diff "$dir/r1.txt" "$dir/r2.txt" | head -5)"
cmp -s "$dir/g1/Scenarios/duel.bfhp" "$dir/g2/Scenarios/duel.bfhp" || fail "the saved packs differ"

# Undo takes the three strokes back (the areas are no part of the undo).
sed -n '1,27p' "$dir/brushes.txt" > "$dir/undo.txt"
printf '28 action undo\n29 action undo\n30 action undo\n31 editor grids\n32 action redo\n33 action redo\n34 action redo\n35 editor grids\n' >> "$dir/undo.txt"
run_editor "$dir/g3" "$dir/r3.txt" "$dir/undo.txt"
[ "$(grep '^grids 31 ' "$dir/r3.txt" | cut -d' ' -f3- | sed 's/ light [0-9a-f]*//')" = "$(echo "$start" | sed 's/ light [0-9a-f]*//')" ] ||
  fail "undo: $(grep '^grids' "$dir/r3.txt")"
[ "$(grep '^grids 35 ' "$dir/r3.txt" | cut -d' ' -f3- | sed 's/ light [0-9a-f]*//')" = "$(echo "$after" | sed 's/ light [0-9a-f]*//')" ] ||
  fail "redo: $(grep '^grids' "$dir/r3.txt")"

# A tool path that does not exist ends the run with an error.
printf '1 editor tool Terrains>Nowhere\n' > "$dir/bad.txt"
rm -rf "$dir/g4"; cp -r "$GAME" "$dir/g4"
if "$DMTOOL" editor run "$dir/g4" --open Scenarios/duel --events "$dir/bad.txt" > "$dir/r4.txt" 2>&1; then
  fail "a bad tool path was accepted"
fi
echo PASS
