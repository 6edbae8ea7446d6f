#!/usr/bin/env bash
# A mission script with waits and environment keys in `dmtool game run`
# (testdata/scriptapi/mission): the sequence of the map "hills" (its folder
# name is the map name of scoped keys) sees its scout in the camp, the town owned by the player, a query
# that stays empty until its timeout and its own stage value, and keeps
# each step in the environment (--env lines). It then asks for a talk
# between the scout and the elder: the player selects the scout and orders
# it onto the elder, the scout walks over ("go_talk"), the mission's wait
# returns the pair, their conversation runs and the go_talk order ends.
# Usage: dmtool_game_mission_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"

G="$dir/g"
cp -r "$GAME" "$G" || fail "copy of the game folder"
cp "$DATA/classes/"*.sc.xml "$G/data/classes/" || fail "classes"
cp "$DATA/settings.xml" "$G/data/settings_mission.xml" || fail "settings"
S="$dir/stage"
cp -r "$DATA/mission" "$S" || fail "stage"
t="$S/Maps/hills/terrain"
for kind in terrain height trans decor pass; do
  "$DMTOOL" grid create $kind 4096 4096 "$S/flat.txt" "$t.$kind.grid" > /dev/null || fail "grid $kind"
done
"$DMTOOL" grid light "$t.height.grid" "$t.light.grid" > /dev/null || fail "light"
rm -f "$S/flat.txt"
mkdir -p "$G/packs"
"$DMTOOL" bfhp create "$G/packs/mission.bfhp" "$S" > /dev/null || fail "pack"

cd "$dir" || fail "no working folder"
run() { "$DMTOOL" game run "$G" --settings "$G/data/settings_mission.xml" --view 800,400 "$@"; }

# The steps, with the environment's entries under "/" in key order.
run --ticks 40 --env / > one.txt 2> err.txt || fail "run exited $?: $(cat err.txt)"
expected='env /Camp = "reached"
env /Nobody = "timed out"
env /Stage = "2"
env /Town = "ours"
env /hills/Player1/maxtrainlevel = "3"
env /hills/Settlement0/Tower = "planned"'
[ "$(grep '^env /' one.txt | grep -v '^env /SequenceStatus/')" = "$expected" ] || fail "env lines: $(grep '^env' one.txt)"
grep -q '^env /SequenceStatus/hills/Mission = "Running"$' one.txt || fail "sequence: $(grep '^env' one.txt)"
run --ticks 40 --env /hills/ > hills.txt 2> /dev/null || fail "prefix run exited $?"
[ "$(grep -c '^env ' hills.txt)" = 2 ] || fail "prefix lines: $(grep '^env' hills.txt)"
run --ticks 40 > plain.txt 2> /dev/null || fail "plain run exited $?"
grep -q '^env ' plain.txt && fail "env lines without --env"
grep -q '^waitlist 0 ' one.txt || fail "no talk request waits: $(grep '^waitlist' one.txt)"
run --ticks 40 --env / > two.txt 2> /dev/null || fail "second run exited $?"
cmp -s one.txt two.txt || fail "two runs differ: $(diff one.txt two.txt | head -5)"

# The talk, the view at 800,400: the scout (map 1200,1200: window 400,448,
# as flat ground shows y at 181/256) is selected and ordered onto the elder
# (1800,1200: window 1000,448).
scout=$(object_handle one.txt GaulSoldier 0 1200,1200)
[ -n "$scout" ] || fail "no scout: $(grep '^object' one.txt)"
cat > talk.txt <<'LINES'
42 input ldown 400 448
42 input lup 400 448
43 input rdown 1000 448
LINES
run --ticks 80 --env /Talk --commands talk.txt > walk.txt 2> err.txt || fail "walk run exited $?: $(cat err.txt)"
grep -q "^object GaulSoldier handle $scout .*order go_talk$" walk.txt || fail "not sent: $(grep '^object' walk.txt)"
# The scout arrived: the mission took the pair and opened the talk, which
# pauses the game.
grep -q '^env /Talk = "requested"$' walk.txt || fail "the request was not answered: $(grep '^env' walk.txt)"
grep -q '^conversation mission_talk shown 1 current 1 ' walk.txt || fail "no talk: $(grep '^conv' walk.txt)"

# Played through on the stepped clock while paused: the phrase, then the
# space bar; the mission goes on, the wait list is empty and the go_talk
# order has ended.
cp talk.txt play.txt
cat >> play.txt <<'LINES'
@12000 ui dump 15000
@12100 ui kdown 32
@12150 ui kup 32
LINES
run --ticks 160 --env /Talk --commands play.txt > played.txt 2> err.txt || fail "played run exited $?: $(cat err.txt)"
grep -q '^dump 15000 CUITextW text "The camp is ours, elder."' played.txt || fail "phrase: $(grep '^dump' played.txt)"
grep -q '^env /Talk = "done"$' played.txt || fail "the mission did not go on: $(grep '^env' played.txt)"
grep -q '^convenv /mission_talk/IsFinished 1$' played.txt || fail "talk not finished: $(grep '^conv' played.txt)"
grep -q '^waitlist ' played.txt && fail "a request is left: $(grep '^waitlist' played.txt)"
grep -q "^object GaulSoldier handle $scout .*order idle$" played.txt || fail "go_talk did not end: $(grep '^object' played.txt)"
run --ticks 160 --env /Talk --commands play.txt > played2.txt 2> /dev/null || fail "second played run exited $?"
cmp -s played.txt played2.txt || fail "two played runs differ: $(diff played.txt played2.txt | head -5)"
echo PASS
