#!/usr/bin/env bash
# The smart pathfinder in play on m1:
# - Player 0's swordsman crosses the map (some 6,400 units to the south
#   edge) with --newpf 0, 1 and 2 and stands on the target.
# - A game saved while data/pathfinderinit.vs builds the graph (during the
#   areas, the rows and the shortcut pairs) and loaded in another run gives
#   the same sync hashes at every game time after the save, the same final
#   objects and the same graph as the run that saved.
# - --newpf 2 saved and loaded: equal hashes; a game saved on the tile
#   pathfinder and loaded with --newpf 2 keeps the saved tile pathfinder.
# - A pathfinderinit.vs that does not compile fails the game's start.
# - "pfd" opens the test window: a press and release on one cell prints
#   "Pathlen: 0/0 (+0)", a route prints both lengths, a right click the
#   cell's area; "testpf" prints its four lines only while the window is
#   open, the same in two runs.
# Usage: dmtool_game_spf_play_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# Units walk with their classes' assets: the built folder as it is (saves
# are named from the working folder).
cd "$dir" || fail "no working folder"
run() { "$DMTOOL" game run "$GAME" --map m1 "$@"; }

s=$(object_handle <(run --ticks 1) GaulSoldier 0 1400,1300)
[ -n "$s" ] || fail "no swordsman at 1400,1300"
printf '1 0 CZNCmdSelAdd h=%s\n1 0 CZNCmdDefault modifiers=2 x=4000 y=7600\n' "$s" > move.txt

for n in 0 1 2; do
  run --ticks 400 --newpf "$n" --commands move.txt > "cross$n.txt" || fail "crossing with newpf $n exited $?"
  grep -q "^object GaulSoldier handle $s player 0 at 4000,7600 .* order idle$" "cross$n.txt" ||
    fail "newpf $n: the swordsman did not arrive: $(grep "handle $s " "cross$n.txt")"
done
grep -q "^pathfinder CZNSmartPathfinder$" cross1.txt || fail "newpf 1 did not switch"

# Hash lines by game time after the save (SAVED) of a saving run, and all
# of a loaded run; then the final object and pathfinder lines.
after_save() {
  awk -v s="$2" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
    /^(records|ticks |game |map |object |saved )/{p=0} p' "$1"
}
all_ticks() {
  awk '/^tick /{p=1; print "gametime",$4; next} /^(records|ticks |game |map |object )/{p=0} p' "$1"
}
finals() { grep '^object \|^pathfinder C\|^spf' "$1"; }
save_and_load() {  # NEWPF_SAVE NEWPF_LOAD TICK
  run --ticks 60 --newpf "$1" --hashes --commands move.txt --save-at "$3" "s$1$3.sav" > "a$1$3.txt" ||
    fail "saving run ($1, $3) exited $?"
  local line
  line=$(grep "^saved s$1$3.sav tick $3 gametime " "a$1$3.txt") || fail "no save line ($1, $3)"
  "$DMTOOL" game run "$GAME" --load "s$1$3.sav" --newpf "$2" --ticks $((60 - $3)) --hashes > "b$1$3.txt" ||
    fail "loading run ($1, $3) exited $?"
  after_save "a$1$3.txt" "${line##* }" > a.h
  all_ticks "b$1$3.txt" > b.h
  [ "$(grep -c '^gametime' b.h)" = $((60 - $3)) ] || fail "($1, $3): not $((60 - $3)) ticks after the load"
  cmp -s a.h b.h || fail "($1, $3): hashes differ after the load: $(diff a.h b.h | head -4)"
  [ "$(finals "a$1$3.txt")" = "$(finals "b$1$3.txt")" ] || fail "($1, $3): final lines differ"
}
# The build's stages (a slice every 100 ms of game time) at ticks 2 (areas),
# 20 (rows) and 28 (pairs); it ends by tick 40.
for t in 2 20 28; do
  run --ticks "$t" --newpf 1 > "stage$t.txt" || fail "stage run $t exited $?"
  grep -q "^spfbuild" "stage$t.txt" || fail "no build running at tick $t"
done
grep -Eq "^spfbuild areas [0-9]+ row 0 pairs 0/0$" stage2.txt || fail "tick 2: $(grep ^spfbuild stage2.txt)"
grep -Eq "^spfbuild areas [0-9]+ row [1-9][0-9]* pairs 0/0$" stage20.txt || fail "tick 20: $(grep ^spfbuild stage20.txt)"
grep -Eq "^spfbuild areas [0-9]+ row [0-9]+ pairs [1-9][0-9]*/[0-9]+$" stage28.txt || fail "tick 28: $(grep ^spfbuild stage28.txt)"
for t in 2 20 28; do save_and_load 1 1 "$t"; done
grep -q "^pathfinder CZNSmartPathfinder$" b12.txt || fail "the loaded build did not finish"
[ "$(grep '^spf ' b12.txt)" = "$(grep '^spf ' cross2.txt)" ] || fail "the loaded build's graph differs"
save_and_load 2 2 3
grep -q "^pathfinder CZNSmartPathfinder$" b23.txt || fail "newpf 2 lost its graph"
save_and_load 0 2 3
grep -q "^pathfinder CZNTilePathfinder$" b03.txt || fail "the saved tile pathfinder was replaced"

# The build script is compiled with the game's data: one that does not
# compile stops the game's start with an error, not a crash.
copy_game_without_assets "$GAME" "$dir/broken"
echo "this is not a script (" > "$dir/broken/data/pathfinderinit.vs"
"$DMTOOL" game run "$dir/broken" --map m1 --ticks 20 --newpf 1 > broken.txt 2> broken.err
[ $? = 1 ] || fail "a broken build script did not fail the start"
grep -q "game start: WHATAMESS" broken.err || fail "broken script message: $(cat broken.err)"

# The test window (the game screen on the headless desktop; the window
# starts at desktop x 256, a pixel a pass cell).
cat > window.txt <<'CMDS'
1 prompt testpf
2 prompt pfd
3 mouse ldown 400 100
3 mouse lup 400 100
4 mouse ldown 300 90
4 mouse lup 420 110
5 mouse rdown 400 100
5 mouse rup 400 100
6 prompt testpf
CMDS
run --ticks 8 --commands window.txt > w1.txt || fail "window run exited $?"
grep '^console ' w1.txt > c1.txt
[ "$(sed -n 1p c1.txt)" = "console Pathlen: 0/0 (+0)" ] || fail "one-cell route: $(cat c1.txt)"
sed -n 2p c1.txt | grep -Eq "^console Pathlen: [1-9][0-9]*/[1-9][0-9]* \(\+-?[0-9]+\)$" || fail "route: $(cat c1.txt)"
sed -n 3p c1.txt | grep -Eq "^console Area: \([0-9]+\)$" || fail "area: $(cat c1.txt)"
[ "$(sed -n 4p c1.txt)" = "console *** Short (<500) path stats ***" ] || fail "statistics: $(cat c1.txt)"
sed -n 5p c1.txt | grep -Eq "^console Deviation \(avg/max\): [0-9]+/[0-9]+$" || fail "short line: $(cat c1.txt)"
[ "$(sed -n 6p c1.txt)" = "console *** Long (>500) path stats ***" ] || fail "long title: $(cat c1.txt)"
[ "$(wc -l < c1.txt)" = 7 ] || fail "testpf before pfd printed: $(cat c1.txt)"
run --ticks 8 --commands window.txt > w2.txt || fail "second window run exited $?"
grep '^console ' w2.txt | cmp -s - c1.txt || fail "two window runs differ"
echo PASS
