#!/usr/bin/env bash
# End to end on the editor's map tools over the bundled scenario "duel": two
# houses join the town of Dunmarrow (its population cap grows by their
# bonus), a dragged grid of swordsmen, a new town hall founding a
# settlement, a palisade of three towers, a wall and a gate (Ctrl), a cave pair, a house copied with
# Ctrl, a unit deleted, and a save while the placing tool still shows its
# preview. A game run on the saved scenario shows what was placed and no
# preview; two editor runs write the same pack. Bad tool lines end the run
# with an error.
# Usage: dmtool_editor_tools_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cat > "$dir/tools.txt" <<'EOF'
1 command 4097
2 editor view 700 300
3 editor tool Structures>Stronghold (Gaul)>House
4 mousemap move 1400 1000
5 editor status
6 mousemap ldown 1400 1000
7 mousemap lup 1400 1000
8 mousemap move 1100 1400
9 mousemap ldown 1100 1400
10 mousemap lup 1100 1400
11 editor tool Units>Gaul>Swordsman
12 mousemap move 1300 1250
13 mousemap ldown 1300 1250
14 mousemap move 1400 1300
15 mousemap lup 1400 1300
16 editor tool Structures>Stronghold (Gaul)>Town hall
17 mousemap move 1650 1400
18 mousemap ldown 1650 1400
19 mousemap lup 1650 1400
20 editor tool Structures>Stronghold (Gaul)>Wooden palisade
21 editor view 300 300
22 mousemap move 400 1000
23 mousemap move 401 1000
24 mousemap ldown 400 1000
25 mousemap lup 400 1000
26 mousemap move 600 1000
27 mousemap ldown 600 1000
28 mousemap lup 600 1000
29 mousemap move 760 1000 ctrl
30 mousemap lup 760 1000 ctrl
31 mousemap rdown 760 1000
32 mousemap rup 760 1000
33 editor view 700 300
34 command 4098
35 editor view 1100 0
36 editor tool Structures>Cave
37 mousemap lup 1300 150
38 mousemap lup 1900 330
39 editor view 700 300
40 editor tool Edit objects
41 mousemap move 1400 1000
42 editor status
43 mousemap ldown 1400 1000 ctrl
44 mousemap move 1400 1150 ctrl
45 mousemap lup 1400 1150 ctrl
48 mousemap ldown 1368 1250
49 mousemap lup 1368 1250
50 action delobjects
51 editor tool Structures>Stronghold (Gaul)>House
52 mousemap move 1500 700
53 command 4116
54 editor grids
EOF

run_editor() {
  rm -rf "$1"
  cp -r "$GAME" "$1" || fail "copy of $GAME"
  "$DMTOOL" editor run "$1" --open Scenarios/duel --events "$dir/tools.txt" > "$2" || fail "editor run exited $? ($(tail -3 "$2"))"
}
run_editor "$dir/g1" "$dir/r1.txt"
r=$dir/r1.txt
grep -q '^status 5 tool CZNObjPlaceTool text "Left click to place" size ""$' "$r" || fail "placing status: $(grep '^status' "$r")"
grep -q '^status 42 tool CZNDefaultToolWnd text "Object: \[ Gaul house \]" size ""$' "$r" ||
  fail "selection status: $(grep '^status' "$r")"
grep -q '^saved Scenarios/duel$' "$r" || fail "no save: $(grep -v '^player' "$r")"
# Two houses and the copy raise the cap by 5 each; the new hall has a town.
grep -q '^settlement 0 "Dunmarrow" owner 0 central GaulTownHall at 1100,1000 pop 15/45 ' "$r" ||
  fail "Dunmarrow: $(grep '^settlement 0' "$r")"
grep -q '^settlement 3 "" owner 0 central GaulTownHall at 1650,1399 ' "$r" || fail "new town: $(grep '^settlement' "$r")"
grep -q '^tool CZNObjPlaceTool$' "$r" || fail "tool line: $(grep '^tool' "$r")"
grep -q '^undo records 0 undone 0 memory 0$' "$r" || fail "undo line: $(grep '^undo' "$r")"
grep -Eq '^previews [0-9]+$' "$r" || fail "previews line: $(grep '^previews' "$r")"
grep -Eq '^grids 54 types [0-9a-f]{8} heights [0-9a-f]{8} light [0-9a-f]{8} decor [0-9a-f]{8} pass [0-9a-f]{8}$' "$r" ||
  fail "grids line: $(grep '^grids' "$r")"

# The game sees what the editor placed, and no preview.
sed 's#packs/skirmish#Scenarios/duel#' "$GAME/data/settings.xml" > "$dir/duel.xml"
"$DMTOOL" game run "$dir/g1" --settings "$dir/duel.xml" --ticks 2 --dump > "$dir/game.txt" || fail "game run exited $?"
g=$dir/game.txt
for want in 'GaulTower handle [0-9]+ player 0 at 400,1000 ' 'GaulWallLong handle [0-9]+ player 0 at 496,1000 ' \
            'GaulTower handle [0-9]+ player 0 at 592,1000 ' 'GaulGate handle [0-9]+ player 0 at 672,1000 ' \
            'GaulTower handle [0-9]+ player 0 at 752,1000 ' 'GaulHouse handle [0-9]+ player 0 at 1400,1000 ' \
            'GaulHouse handle [0-9]+ player 0 at 1400,1150 ' 'GaulHouse handle [0-9]+ player 0 at 1100,1399 ' \
            'GaulTownHall handle [0-9]+ player 0 at 1650,1399 '; do
  grep -Eq "^object $want" "$g" || fail "missing $want: $(grep '^object Gaul' "$g")"
done
! grep -q '^object GaulHouse handle [0-9]* player 0 at 1500,' "$g" || fail "a preview was saved"
# Both sides of the cave stand: they were paired (a lone side goes with its tool).
c1=$(grep -E '^object Cave handle [0-9]+ player 0 at 1300,(149|150) ' "$g" | awk '{print $4}')
c2=$(grep -E '^object Cave handle [0-9]+ player 0 at 1900,(329|330) ' "$g" | awk '{print $4}')
[ -n "$c1" ] && [ -n "$c2" ] || fail "caves: $(grep '^object Cave' "$g")"
[ "$(grep -Ec '^object GaulSoldier handle [0-9]+ player 0 at 13[0-9][0-9],12(49|83) ' "$g")" = 5 ] ||
  fail "grid: $(grep '^object GaulSoldier' "$g")"

# A second run writes the same pack and prints the same lines.
run_editor "$dir/g2" "$dir/r2.txt"
cmp -s "$dir/r1.txt" "$dir/r2.txt" || fail "runs differ: $(diff "$dir/r1.txt" "$dir/r2.txt" | head -5)"
cmp -s "$dir/g1/Scenarios/duel.bfhp" "$dir/g2/Scenarios/duel.bfhp" || fail "the saved packs differ"

# The panel's gap field widens a dragged grid: 100 units across are two
# columns 64 apart with a gap of 40 (radius 12), three 34 apart with 10.
for gap in 10:4 40:3; do
  printf '1 command 4097\n2 editor view 700 300\n3 editor tool Units>Gaul>Swordsman\n4 editor set 0x6662 %s\n5 mousemap move 1300 1250\n6 mousemap ldown 1300 1250\n7 mousemap move 1400 1250\n' \
    "${gap%%:*}" > "$dir/gap.txt"
  "$DMTOOL" editor run "$dir/g1" --open Scenarios/duel --events "$dir/gap.txt" > "$dir/gap.out" || fail "gap run exited $?"
  n=$(grep '^previews ' "$dir/gap.out" | tr ',' '\n' | wc -l)
  [ "$n" = "${gap##*:}" ] || fail "gap ${gap%%:*}: $(grep '^previews' "$dir/gap.out")"
done

# The right button ends placing (and an unanchored wall tool): the
# selection tool is current again.
printf '1 command 4097\n2 editor view 700 300\n3 editor tool Units>Gaul>Swordsman\n4 mousemap move 1300 1250\n5 mousemap rdown 1300 1250\n6 mousemap rup 1300 1250\n7 editor status\n8 editor tool Structures>Stronghold (Gaul)>Wooden palisade\n9 mousemap rdown 1300 1250\n10 mousemap rup 1300 1250\n11 editor status\n' > "$dir/right.txt"
"$DMTOOL" editor run "$dir/g1" --open Scenarios/duel --events "$dir/right.txt" > "$dir/right.out" || fail "right button run exited $?"
[ "$(grep -c '^status [0-9]* tool CZNDefaultToolWnd ' "$dir/right.out")" = 2 ] || fail "right button: $(grep '^status' "$dir/right.out")"

# Bad lines: an unknown tool, a map point outside the view, an unknown grid.
for bad in 'editor tool Nothing>There' 'mousemap move 8000 8000' 'editor cells bogus 0 0 1 1' 'editor set 0x6000'; do
  printf '1 editor tool Units>Gaul>Swordsman\n2 %s\n' "$bad" > "$dir/bad.txt"
  "$DMTOOL" editor run "$dir/g1" --open Scenarios/duel --events "$dir/bad.txt" > "$dir/bad.out" 2> "$dir/bad.err" &&
    fail "accepted: $bad"
  grep -q 'dmtool:' "$dir/bad.err" || fail "no message for: $bad"
done
echo PASS
