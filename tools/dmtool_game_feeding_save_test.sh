#!/usr/bin/env bash
# A game saved while its units run out of food, loaded and run on beside
# the run that saved, gives the same sync hashes at every game time and the
# same final state dump. The copied game folder eats fast (a beat of 100 ms,
# a food period of 300 ms, searches 600 to 900 ms after a unit went hungry),
# so the bundled skirmish's units empty their packs around tick 42 and then
# take food from their town's store and from comrades summoned later with
# full packs. One save is taken just before anyone goes hungry (tick 40),
# one while units are hungry and their searches are pending (tick 45).
# Usage: dmtool_game_feeding_save_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
C="$G/data/znConst.ini"
sed -i 's/^FeedinQuantIvl=[0-9]*/FeedinQuantIvl=100/; s/^DropFoodByOneIvl=[0-9]*/DropFoodByOneIvl=300/;
        s/^FoodSearchFreq=[0-9]*/FoodSearchFreq=600/; s/^FoodSearchFreqVar=[0-9]*/FoodSearchFreqVar=300/' "$C"
[ "$(grep -c '^\(FeedinQuantIvl=100\|DropFoodByOneIvl=300\|FoodSearchFreq=600\|FoodSearchFreqVar=300\) ' "$C")" = 4 ] ||
  fail "the food constants were not set: $(grep -i 'food\|FeedinQuant' "$C")"
cd "$dir" || fail "no working folder"

# Two workers out in the open by the town, a third with a full pack later.
cat > "$dir/cmds.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=GaulWorker
2 0 CZNCmdSummonObject player=0 x=1060 y=1000 class=GaulWorker
30 0 CZNCmdSummonObject player=0 x=1030 y=1060 class=GaulWorker
CMDS

food_of() {  # SUMMARY HANDLE
  awk -v h="$2" '$1 == "food" && $2 == h { print $3 }' "$1"
}
town_food() {  # SUMMARY
  awk '$1 == "settlement" && $2 == 0 { for (i = 3; i < NF; ++i) if ($i == "food") print $(i + 1) }' "$1"
}

# The feeding really happens after the saves: at tick 40 nobody is hungry
# and the town's store is full; by tick 50 units went hungry and took food.
"$DMTOOL" game run "$G" --ticks 40 --commands cmds.txt > t40.txt || fail "40-tick run exited $?"
"$DMTOOL" game run "$G" --ticks 45 --commands cmds.txt > t45.txt || fail "45-tick run exited $?"
"$DMTOOL" game run "$G" --ticks 50 --commands cmds.txt > t50.txt || fail "50-tick run exited $?"
grep -q '^food [0-9]* 0$' t40.txt && fail "a unit is hungry already at tick 40: $(grep '^food' t40.txt | tr '\n' ' ')"
grep -q '^food [0-9]* 0$' t45.txt || fail "no unit is hungry at tick 45: $(grep '^food' t45.txt | tr '\n' ' ')"
s40=$(town_food t40.txt)
s50=$(town_food t50.txt)
[ -n "$s40" ] && [ -n "$s50" ] || fail "no town line: $(grep '^settlement 0' t40.txt)"
[ "$s50" -lt "$s40" ] || fail "no one took food from the town's store ($s40, then $s50)"
# The worker summoned at tick 30 (the last summoned) gave some of its pack.
late=$(grep '^object GaulWorker .* at 1030,1060 ' t50.txt | awk '{ print $4 }')
[ -n "$late" ] || fail "the late worker is missing: $(grep '^object GaulWorker' t50.txt)"
f45=$(food_of t45.txt "$late")
f50=$(food_of t50.txt "$late")
[ -n "$f45" ] && [ -n "$f50" ] || fail "no food line for $late"
# Eating alone takes two or three food in five ticks; a hungry comrade half.
[ $((f45 - f50)) -ge 4 ] || fail "no comrade took food from the late worker ($f45, then $f50)"

beside() {  # SAVE_TICK
  local t=$1
  "$DMTOOL" game run "$G" --ticks 240 --hashes --commands cmds.txt --save-at "$t" "s$t.sav" > "a$t.txt" ||
    fail "saving run exited $?"
  local line saved
  line=$(grep "^saved s$t.sav tick $t gametime " "a$t.txt") || fail "no save line at tick $t"
  saved=${line##* }
  "$DMTOOL" game run "$G" --load "s$t.sav" --ticks $((240 - t)) --hashes > "b$t.txt" ||
    fail "run loaded from tick $t exited $?"
  awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
    /^(records|ticks |game |map |object |saved )/{p=0} p' "a$t.txt" > "a$t.hashes"
  awk '/^tick /{p=1; print "gametime",$4; next}
    /^(records|ticks |game |map |object )/{p=0} p' "b$t.txt" > "b$t.hashes"
  [ "$(grep -c '^gametime' "b$t.hashes")" = $((240 - t)) ] || fail "not $((240 - t)) ticks after the load of tick $t"
  cmp -s "a$t.hashes" "b$t.hashes" ||
    fail "hashes differ after the load of tick $t: $(diff "a$t.hashes" "b$t.hashes" | head -5)"
  sed -n '/^\[GAMETIME\]/,$p' "a$t.txt" > "a$t.dump"
  sed -n '/^\[GAMETIME\]/,$p' "b$t.txt" > "b$t.dump"
  [ -s "a$t.dump" ] || fail "no final dump"
  cmp -s "a$t.dump" "b$t.dump" || fail "final dumps differ after the load of tick $t: $(diff "a$t.dump" "b$t.dump" | head -5)"
  # The food every unit carries at the end agrees too.
  cmp -s <(grep '^food ' "a$t.txt") <(grep '^food ' "b$t.txt") ||
    fail "food differs after the load of tick $t: $(diff <(grep '^food ' "a$t.txt") <(grep '^food ' "b$t.txt") | head -5)"
}
beside 40
beside 45
echo "dmtool game feeding save: ok"
