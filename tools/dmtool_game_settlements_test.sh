#!/usr/bin/env bash
# The settlements of the bundled skirmish map m1, run headless with dmtool
# game run: each side's town hall, barracks and houses form a settlement and
# a neutral village stands apart (one "settlement" line each); the town
# halls' gold grows once every production interval (10 s of game time) and
# not in between; a train order at the Gaulish barracks is paid from the
# settlement's store when it is queued and its recruit joins the garrison
# when the training ends; a Gaulish house beaten down to nothing is broken,
# burns, takes its "broken" order and, given the "repair" order (paid too),
# is raised to heavy damage and healed by its settlement.
# Usage: dmtool_game_settlements_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# The whole folder: fire and smoke stand at the fire points of the
# buildings' entities, which the assets pack holds.
cp -r "$GAME" "$dir/game" || fail "copy of the game folder"
G="$dir/game"
# A test unit whose Attack order beats its target down at once.
cat > "$G/data/classes/wrecker.sc.xml" <<'CLASS'
<class id="Wrecker" parent="Unit" cpp_class="CZNUnit">
  <method sig="Attack" vs="data/classes/wreck.vs"/>
  <defaultcmd><cmd name="Attack" target="ScriptObj"/></defaultcmd>
  <properties damage_type="siege"/>
</class>
CLASS
printf '// void, Obj this, Obj target\n{ target.Damage(5000); }\n' > "$G/data/classes/wreck.vs"

# settlement_field SUMMARY ID FIELD: the number after FIELD in the line of
# settlement ID ("pop" gives N of N/MAX).
settlement_field() {
  awk -v id="$2" -v f="$3" '$1 == "settlement" && $2 == id {
    for (i = 3; i < NF; ++i) if ($i == f) { split($(i + 1), v, "/"); print v[1]; exit } }' "$1"
}
# object_field SUMMARY HANDLE FIELD: the word after FIELD in the object line
# of HANDLE.
object_field() {
  awk -v h="$2" -v f="$3" '$1 == "object" && $4 == h {
    for (i = 5; i < NF; ++i) if ($i == f) { print $(i + 1); exit } }' "$1"
}

run() {  # run NAME TICKS [COMMANDS]
  local out="$dir/$1.txt"
  if [ $# -ge 3 ]; then
    "$DMTOOL" game run "$G" --ticks "$2" --commands "$3" > "$out" || fail "$1: run exited $?"
  else
    "$DMTOOL" game run "$G" --ticks "$2" > "$out" || fail "$1: run exited $?"
  fi
}

# The three settlements, exactly as the help describes the line.
run t3 3
"$DMTOOL" game --help | tr -s ' \n' '  ' |
  grep -qF 'settlement I "NAME" owner P central CLASS at X,Y pop N/MAX loyalty L gold G food F loan N garrison N' ||
  fail "the help lacks the settlement line"
line='^settlement [0-9]* "[^"]*" owner -\?[0-9]* central [A-Za-z-]* at -\?[0-9]*,-\?[0-9]* pop [0-9]*/[0-9]* loyalty [0-9]* gold -\?[0-9]* food -\?[0-9]* loan -\?[0-9]* garrison [0-9]*$'
[ "$(grep -c "^settlement " "$dir/t3.txt")" = 3 ] || fail "settlements: $(grep '^settlement' "$dir/t3.txt")"
[ "$(grep -c "$line" "$dir/t3.txt")" = 3 ] || fail "settlement lines: $(grep '^settlement' "$dir/t3.txt")"
grep -q '^settlement 0 "Dunmarrow" owner 0 central GaulTownHall at 1100,1000 pop ' "$dir/t3.txt" ||
  fail "Gaulish settlement: $(grep '^settlement' "$dir/t3.txt")"
grep -q '^settlement 1 "Castra Vallis" owner 1 central RomanTownHall at 7000,7000 pop ' "$dir/t3.txt" ||
  fail "Roman settlement: $(grep '^settlement' "$dir/t3.txt")"
grep -q '^settlement 2 "Ashford" owner 15 central GaulVillage at 2400,5600 pop .* gold 0 ' "$dir/t3.txt" ||
  fail "neutral village: $(grep '^settlement' "$dir/t3.txt")"
# Buildings show their damage state in their object lines.
for class in GaulTownHall GaulBarracks GaulHouse RomanTownHall RomanBarracks RomanHouse GaulVillage; do
  grep -q "^object $class handle [0-9]* player [0-9]* at [0-9,]* health [0-9]* damage 0 order idle$" "$dir/t3.txt" ||
    fail "$class: $(grep "^object $class " "$dir/t3.txt")"
done

# Gold grows once each production interval of 10 s (66.7 ticks of 150 ms):
# equal at ticks 3 and 60, more at 70, equal again at 130, more at 140.
for t in 60 70 130 140; do run "t$t" "$t"; done
g() { settlement_field "$dir/t$1.txt" 0 gold; }
[ -n "$(g 3)" ] || fail "no gold"
[ "$(g 3)" = "$(g 60)" ] || fail "gold changed within an interval: $(g 3) then $(g 60)"
[ "$(g 70)" -gt "$(g 60)" ] || fail "no production at 10 s: $(g 60) then $(g 70)"
[ "$(g 70)" = "$(g 130)" ] || fail "gold changed within the second interval: $(g 70) then $(g 130)"
[ "$(g 140)" -gt "$(g 130)" ] || fail "no production at 20 s: $(g 130) then $(g 140)"
# Player 15's village produces nothing.
[ "$(settlement_field "$dir/t140.txt" 2 gold)" = 0 ] || fail "the neutral village made gold"
[ "$(settlement_field "$dir/t140.txt" 2 food)" = "$(settlement_field "$dir/t3.txt" 2 food)" ] ||
  fail "the neutral village made food"

# A train order: paid when queued (30 gold, 10 food, one of the people),
# the recruit in the garrison once trained (3 s), not on the map.
barracks=$(object_handle "$dir/t3.txt" GaulBarracks 0)
[ -n "$barracks" ] || fail "no Gaulish barracks"
cat > "$dir/train.txt" <<CMDS
5 0 CZNCmdSelAdd h=$barracks
5 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
CMDS
run train8 8 "$dir/train.txt"
run t8 8
for f in gold:30 food:10 pop:1; do
  k=${f%:*}
  paid=$(( $(settlement_field "$dir/t8.txt" 0 "$k") - $(settlement_field "$dir/train8.txt" 0 "$k") ))
  [ "$paid" = "${f#*:}" ] || fail "the train order paid $paid $k"
done
grep -q "^object GaulBarracks handle $barracks .* order train$" "$dir/train8.txt" ||
  fail "the barracks is not training: $(grep "^object GaulBarracks" "$dir/train8.txt")"
[ "$(settlement_field "$dir/train8.txt" 0 garrison)" = 0 ] || fail "a recruit before the training ended"
run train40 40 "$dir/train.txt"
[ "$(settlement_field "$dir/train40.txt" 0 garrison)" = 1 ] ||
  fail "no recruit in the garrison: $(grep '^settlement 0' "$dir/train40.txt")"
[ "$(grep -c '^object GaulSoldier ' "$dir/train40.txt")" = "$(grep -c '^object GaulSoldier ' "$dir/t3.txt")" ] ||
  fail "the recruit stands on the map"

# A house beaten down: broken (damage 3, health 0, its "broken" order), fire
# and smoke at its fire points; then repaired.
house=$(object_handle "$dir/t3.txt" GaulHouse 0 850,1550)
[ -n "$house" ] || fail "no Gaulish house at 850,1550"
echo "2 1 CZNCmdSummonObject player=1 x=900 y=1700 class=Wrecker" > "$dir/summon.txt"
run summoned 4 "$dir/summon.txt"
wrecker=$(object_handle "$dir/summoned.txt" Wrecker 1)
[ -n "$wrecker" ] || fail "no wrecker: $(grep '^object Wrecker' "$dir/summoned.txt")"
cat > "$dir/wreck.txt" <<CMDS
2 1 CZNCmdSummonObject player=1 x=900 y=1700 class=Wrecker
4 1 CZNCmdSelAdd h=$wrecker
4 1 CZNCmdDefault modifiers=2 handle=$house x=850 y=1550
CMDS
# The blow lands at tick 5: fire at each of the house's three fire points
# at once, and smoke that stays while the house is damaged.
run wreck7 7 "$dir/wreck.txt"
run wreck20 20 "$dir/wreck.txt"
for t in 7 20; do
  grep -q "^object GaulHouse handle $house player 0 at 850,1550 health 0 damage 3 order broken$" "$dir/wreck$t.txt" ||
    fail "the house is not broken at tick $t: $(grep "^object GaulHouse handle $house " "$dir/wreck$t.txt")"
done
[ "$(grep -c '^object Fire ' "$dir/wreck7.txt")" = 3 ] || fail "the broken house does not burn"
[ "$(grep -c '^object FireSmoke ' "$dir/wreck20.txt")" = 3 ] || fail "the broken house does not smoke"
# Its people were lost with it (twice the lost share of 5).
pop3=$(settlement_field "$dir/t3.txt" 0 pop)
pop20=$(settlement_field "$dir/wreck20.txt" 0 pop)
[ "$pop20" -lt "$pop3" ] || fail "no people lost with the house: $pop3 then $pop20"
cp "$dir/wreck.txt" "$dir/repair.txt"
cat >> "$dir/repair.txt" <<CMDS
22 0 CZNCmdSelAdd h=$house
22 0 CZNCmdUI cmd=repair modifiers=2
CMDS
run repair24 24 "$dir/repair.txt"
run wreck24 24 "$dir/wreck.txt"
paid=$(( $(settlement_field "$dir/wreck24.txt" 0 gold) - $(settlement_field "$dir/repair24.txt" 0 gold) ))
[ "$paid" = 20 ] || fail "the repair order paid $paid gold"
health=$(object_field "$dir/repair24.txt" "$house" health)
state=$(object_field "$dir/repair24.txt" "$house" damage)
[ "$state" = 2 ] && [ "$health" -ge 156 ] || fail "not raised to heavy damage: health $health damage $state"
run repair200 200 "$dir/repair.txt"
later=$(object_field "$dir/repair200.txt" "$house" health)
[ "$later" -gt "$health" ] || fail "the settlement did not heal the house: $health then $later"
[ "$(object_field "$dir/repair200.txt" "$house" order)" = idle ] || fail "the repaired house keeps an order"

# Two runs of the same orders give the same summary.
"$DMTOOL" game run "$G" --ticks 200 --commands "$dir/repair.txt" > "$dir/again.txt" || fail "second run"
cmp -s "$dir/repair200.txt" "$dir/again.txt" || fail "two runs differ"
echo "dmtool game settlements: ok"
