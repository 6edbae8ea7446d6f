#!/usr/bin/env bash
# The skirmish's victory script ("1 Elimination") ends the game for a player
# left with no unit and no building: on the skirmish's tiny map, repacked
# with the victory condition and one side given a soldier, the other side
# loses, the first wins, the game is over and the run stops before its
# ticks are used up. The end-game text is the local player's only. Two runs
# print the same; with a soldier on each side the game goes on.
# Usage: dmtool_game_victory_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

G="$dir/g"
cp -r "$GAME" "$G" || fail "copy of the game folder"
"$DMTOOL" bfhp extract "$GAME/packs/skirmish.bfhp" "$dir/stage" > /dev/null || fail "extract of the skirmish"
sed -i 's/victory_condition="[^"]*"/victory_condition="1 Elimination"/' "$dir/stage/game.xml"
grep -q 'victory_condition="1 Elimination"' "$dir/stage/game.xml" || fail "no victory condition in game.xml"

# pack_with OBJECTS: the skirmish pack whose tiny map holds these objects.
pack_with() {
  printf '\t<mapobject>\n%s\n\t</mapobject>\n' "$1" > "$dir/stage/Maps/tiny/map.obj.xml"
  rm -f "$G/packs/skirmish.bfhp"
  "$DMTOOL" bfhp create "$G/packs/skirmish.bfhp" "$dir/stage" > /dev/null || fail "pack"
}
soldier() {
  printf '\t\t<scriptobj class="GaulSoldier" num="%s" x="%s" y="2048" flags="0x80400000" dir.x="1" dir.y="0" player="%s" healthperc="%s" inventorysize="0"/>' "$1" "$2" "$3" "${4:-100}"
}
marker() {
  printf '\t\t<scriptobj class="ScriptObj" num="%s" x="%s" y="2048" flags="0x80000000" dir.x="1" dir.y="0" player="%s" healthperc="100" inventorysize="0"/>' "$1" "$2" "$3"
}
cd "$dir" || fail "no working folder"
run() { "$DMTOOL" game run "$G" --map tiny "$@"; }

# Player 2 (index 1) has nothing: it loses at the first check.
pack_with "$(soldier 0 1024 1; echo; marker 1 3072 2)"
run --ticks 400 --record-texts > "$dir/win.txt" || fail "winning run exited $?"
run --ticks 400 --record-texts > "$dir/win2.txt" || fail "second winning run exited $?"
cmp -s "$dir/win.txt" "$dir/win2.txt" || fail "two runs differ: $(diff "$dir/win.txt" "$dir/win2.txt" | head -5)"
grep -q '^player 0 status 3$' "$dir/win.txt" || fail "player 0 did not win: $(grep '^player' "$dir/win.txt")"
grep -q '^player 1 status 2$' "$dir/win.txt" || fail "player 1 did not lose: $(grep '^player' "$dir/win.txt")"
grep -q '^gameover 1$' "$dir/win.txt" || fail "the game is not over"
ticks=$(awk '$1 == "ticks" { print $2 }' "$dir/win.txt")
[ -n "$ticks" ] && [ "$ticks" -lt 10 ] || fail "the run did not stop at the game's end: ticks $ticks"
grep -q '^endgame ""$' "$dir/win.txt" || fail "another player's end set the text: $(grep '^endgame' "$dir/win.txt")"

# The local player (player 1, index 0) has nothing: it loses, with the text.
pack_with "$(marker 0 1024 1; echo; soldier 1 3072 2)"
run --ticks 400 --record-texts > "$dir/lose.txt" || fail "losing run exited $?"
grep -q '^player 0 status 2$' "$dir/lose.txt" || fail "player 0 did not lose: $(grep '^player' "$dir/lose.txt")"
grep -q '^player 1 status 3$' "$dir/lose.txt" || fail "player 1 did not win"
grep -q '^gameover 1$' "$dir/lose.txt" || fail "the game is not over"
grep -q '^endgame "You have lost every unit and building: the game is lost."$' "$dir/lose.txt" ||
  fail "no end-game text: $(grep '^endgame' "$dir/lose.txt")"

# Player 2's only soldier, weak, stands beside two of player 1's: it lives
# through the first check and falls in the fight; a later check ends the
# game (the check repeats until its player is beaten).
pack_with "$(soldier 0 1024 1; echo; soldier 1 1100 1; echo; soldier 2 1180 2 10)"
run --ticks 400 > "$dir/later.txt" || fail "later run exited $?"
grep -q '^player 0 status 3$' "$dir/later.txt" || fail "player 0 did not win later: $(grep '^player' "$dir/later.txt")"
grep -q '^player 1 status 2$' "$dir/later.txt" || fail "player 1 was not beaten later"
ticks=$(awk '$1 == "ticks" { print $2 }' "$dir/later.txt")
[ -n "$ticks" ] && [ "$ticks" -gt 1 ] && [ "$ticks" -lt 400 ] || fail "the later end came at ticks $ticks"

# A soldier on each side: nobody is eliminated, the run uses its ticks.
pack_with "$(soldier 0 1024 1; echo; soldier 1 3072 2)"
run --ticks 60 > "$dir/both.txt" || fail "even run exited $?"
grep -q '^gameover 0$' "$dir/both.txt" || fail "an even game ended"
grep -q '^ticks 60 ' "$dir/both.txt" || fail "the even run stopped early: $(grep '^ticks' "$dir/both.txt")"
grep -q '^player 0 status 1$' "$dir/both.txt" || fail "player 0 is not playing"
echo "dmtool game victory passed"
