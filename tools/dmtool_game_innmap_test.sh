#!/usr/bin/env bash
# The inn travel map of the bundled adventure in `dmtool game run`: on map a
# the Boar opens it (the script function Building::PopTransportationUI) with
# the Eagle of map b open; the game stays paused under it; the pointer on
# the Eagle's marker names the inn, on the closed Wolf it says so; a click
# on the Eagle moves the party to map b beside it ("changed map b"), a click
# on the Fox, the other inn of map a, beside the Fox without a change of
# map; Esc (on its release) and a click on the Boar itself close the map
# without travelling. Two runs print the same.
# Usage: dmtool_game_innmap_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
# A copy of the game folder: an adventure keeps its store beside the game's
# files, so runs of other tests on the same folder would meet it.
cp -r "$GAME" game || fail "copy of $GAME"
vale_settings vale.xml
run() { "$DMTOOL" game run game --settings vale.xml --frame f.bmp --screen "$@"; }
open_lines() {
  printf '2 prompt SetInnState("b", "Eagle", 1);\n'
  printf '3 prompt GetNamedObj("Boar").obj.AsBuilding().PopTransportationUI();\n'
}

open_lines > open.txt
run --ticks 12 --commands open.txt > open.out 2> err.txt || fail "opening run exited $?: $(cat err.txt)"
grep -qx 'window CZNUITransportationMap' open.out || fail "no travel map: $(grep '^window' open.out)"
grep -qx 'innmap-status "Select an inn to visit or rightclick to cancel."' open.out ||
  fail "status: $(grep '^innmap-status' open.out)"
grep -Eq '^innmap-inn 0 Boar state 1 marker [0-9,-]+ this$' open.out || fail "Boar: $(grep '^innmap-inn' open.out)"
eagle=$(sed -n 's/^innmap-inn 1 Eagle state 1 marker \([0-9,-]*\)$/\1/p' open.out)
[ -n "$eagle" ] || fail "Eagle: $(grep '^innmap-inn' open.out)"
boar=$(sed -n 's/^innmap-inn 0 Boar state 1 marker \([0-9,-]*\) this$/\1/p' open.out)
fox=$(sed -n 's/^innmap-inn 2 Fox state 1 marker \([0-9,-]*\)$/\1/p' open.out)
wolf=$(sed -n 's/^innmap-inn 3 Wolf state 2 marker \([0-9,-]*\)$/\1/p' open.out)
[ -n "$fox" ] && [ -n "$wolf" ] || fail "Fox and Wolf: $(grep '^innmap-inn' open.out)"
gt=$(awk '$1 == "ticks" && $3 == "gametime" { print $4 }' open.out)
[ -n "$gt" ] && [ "$gt" -lt 1000 ] || fail "game time ran on under the travel map: $gt"
# The centres of the two markers.
centre() { echo "$1" | awk -F, '{ printf "%d %d", ($1 + $3) / 2, ($2 + $4) / 2 }'; }
read -r ex ey <<< "$(centre "$eagle")"
read -r bx by <<< "$(centre "$boar")"
read -r fx fy <<< "$(centre "$fox")"
read -r wx wy <<< "$(centre "$wolf")"

# The pointer on the Eagle names it.
{ open_lines; echo "5 mouse move $ex $ey"; } > hover.txt
run --ticks 12 --commands hover.txt > hover.out 2> err.txt || fail "hover run exited $?: $(cat err.txt)"
grep -qx 'innmap-status "Click to visit this inn (The Eagle)."' hover.out ||
  fail "hover status: $(grep '^innmap-status' hover.out)"
grep -Eq '^innmap-inn 1 Eagle state 1 marker [0-9,-]+ hovered$' hover.out || fail "hovered: $(grep '^innmap-inn' hover.out)"

{ open_lines; echo "5 mouse move $wx $wy"; echo "5 mouse ldown $wx $wy"; echo "5 mouse lup $wx $wy"; } > closed.txt
run --ticks 12 --commands closed.txt > closed.out 2> err.txt || fail "closed-inn run exited $?: $(cat err.txt)"
grep -qx 'innmap-status "This inn (The Wolf) is closed."' closed.out ||
  fail "closed status: $(grep '^innmap-status' closed.out)"
grep -qx 'window CZNUITransportationMap' closed.out || fail "a click on a closed inn closed the map"

# A click on the Eagle: the party travels to map b and stands by the inn.
{ open_lines; echo "5 mouse move $ex $ey"; echo "5 mouse ldown $ex $ey"; echo "5 mouse lup $ex $ey"; } > travel.txt
run --ticks 40 --commands travel.txt > travel.out 2> err.txt || fail "travel run exited $?: $(cat err.txt)"
grep -Eq '^changed map b tick [0-9]+$' travel.out || fail "no change to b: $(grep -i 'changed\|^window' travel.out)"
grep -q '^window CZNUITransportationMap' travel.out && fail "the map stayed open"
[ "$(grep -c '^object GaulSoldier ' travel.out)" = 2 ] || fail "party on b: $(grep '^object' travel.out)"
# The Eagle stands at 3600,2300; the party waits within its sight.
awk '/^object GaulSoldier /{split($8, p, ","); dx = p[1] - 3600; dy = p[2] - 2300;
  if (dx * dx + dy * dy > 1200 * 1200) { print "far: " $0; bad = 1 } } END { exit bad }' travel.out ||
  fail "the party is not by the Eagle: $(grep '^object GaulSoldier' travel.out)"
run --ticks 40 --commands travel.txt > travel2.out 2> /dev/null || fail "second travel run exited $?"
cmp -s travel.out travel2.out || fail "two runs differ: $(diff travel.out travel2.out | head -5)"

# A click on the Fox: the party walks no road, it stands by the Fox
# (2600,3000) on map a.
{ open_lines; echo "5 mouse move $fx $fy"; echo "5 mouse ldown $fx $fy"; echo "5 mouse lup $fx $fy"; } > fox.txt
run --ticks 20 --commands fox.txt > fox.out 2> err.txt || fail "Fox run exited $?: $(cat err.txt)"
grep -q '^changed map' fox.out && fail "the Fox changed the map: $(grep '^changed' fox.out)"
grep -q '^window CZNUITransportationMap' fox.out && fail "the map stayed open after the Fox"
[ "$(grep -c '^object GaulSoldier ' fox.out)" = 2 ] || fail "party by the Fox: $(grep '^object' fox.out)"
awk '/^object GaulSoldier /{split($8, p, ","); dx = p[1] - 2600; dy = p[2] - 3000;
  if (dx * dx + dy * dy > 1200 * 1200) { print "far: " $0; bad = 1 } } END { exit bad }' fox.out ||
  fail "the party is not by the Fox: $(grep '^object GaulSoldier' fox.out)"

# Esc closes on its release; a click on the Boar closes without travelling.
{ open_lines; echo "5 key down 27"; } > escdown.txt
run --ticks 12 --commands escdown.txt > escdown.out 2> err.txt || fail "Esc-down run exited $?: $(cat err.txt)"
grep -qx 'window CZNUITransportationMap' escdown.out || fail "closed on the key press"
{ open_lines; echo "5 key down 27"; echo "5 key up 27"; } > esc.txt
run --ticks 12 --commands esc.txt > esc.out 2> err.txt || fail "Esc run exited $?: $(cat err.txt)"
grep -q '^window CZNUITransportationMap' esc.out && fail "Esc left the map open"
gt=$(awk '$1 == "ticks" && $3 == "gametime" { print $4 }' esc.out)
[ -n "$gt" ] && [ "$gt" -ge 1000 ] || fail "the game stayed paused after Esc: $gt"
{ open_lines; echo "5 mouse move $bx $by"; echo "5 mouse ldown $bx $by"; echo "5 mouse lup $bx $by"; } > own.txt
run --ticks 20 --commands own.txt > own.out 2> err.txt || fail "own-inn run exited $?: $(cat err.txt)"
grep -q '^window CZNUITransportationMap' own.out && fail "a click on the Boar left the map open"
grep -q '^changed map' own.out && fail "a click on the Boar travelled"
echo PASS
