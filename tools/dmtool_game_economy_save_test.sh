#!/usr/bin/env bash
# A game of m1 with its settlements busy, saved and loaded beside the run
# that saved it (dmtool game run --save-at, --load): a Roman house placed
# damaged burns and smokes from the start, a recruit trained at the Gaulish
# barracks sits in the garrison, a pack mule of food leaves the Gaulish
# store for the neutral village and a Gaulish house is beaten down. The
# game saved at tick 40 and loaded in another run gives the same sync hashes
# at every game time for 200 more ticks and the same final state dump.
# Usage: dmtool_game_economy_save_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# The whole folder: fire and smoke stand at the fire points of the
# buildings' entities, which the assets pack holds.
cp -r "$GAME" "$dir/game" || fail "copy of the game folder"
G="$dir/game"
cd "$dir" || fail "no working folder"
# The Roman house at 7250,6450 stands at 40 % of its health: it burns from
# the game's start. The map is read from the game's pack, so the changed
# map goes into a copy of the pack's folder beside it.
"$DMTOOL" bfhp extract "$G/packs/skirmish.bfhp" "$dir/sk" > /dev/null || fail "no pack to extract"
sed -i 's/\(class="RomanHouse" num="21" .*\)healthperc="100"/\1healthperc="40"/' "$dir/sk/Maps/m1/map.obj.xml"
grep -q 'num="21" .*healthperc="40"' "$dir/sk/Maps/m1/map.obj.xml" || fail "the house is not damaged"
rm "$G/packs/skirmish.bfhp"
"$DMTOOL" bfhp create "$G/packs/skirmish.bfhp" "$dir/sk" > /dev/null || fail "no pack made"
# Test units: a Wrecker beats its Attack target down at once; a Steward
# told to attack a building sends a mule with 60 food from the Gaulish store
# to unload there.
cat > "$G/data/classes/wrecker.sc.xml" <<'CLASS'
<class id="Wrecker" parent="Unit" cpp_class="CZNUnit">
  <method sig="Attack" vs="data/classes/wreck.vs"/>
  <defaultcmd><cmd name="Attack" target="ScriptObj"/></defaultcmd>
  <properties damage_type="siege"/>
</class>
CLASS
printf '// void, Obj this, Obj target\n{ target.Damage(5000); }\n' > "$G/data/classes/wreck.vs"
cat > "$G/data/classes/steward.sc.xml" <<'CLASS'
<class id="Steward" parent="Unit" cpp_class="CZNUnit">
  <method sig="Attack" vs="data/classes/send.vs"/>
  <defaultcmd><cmd name="Attack" target="ScriptObj"/></defaultcmd>
</class>
CLASS
cat > "$G/data/classes/send.vs" <<'SCRIPT'
// void, Obj this, Obj target
{
  Settlement home;
  Wagon w;
  home = GetSettlement("Dunmarrow");
  w = home.CreateMuleFood(60);
  w.SetCommand("unload", target);
}
SCRIPT

echo "2 0 CZNCmdSummonObject player=0 x=1300 y=1200 class=Steward" > "$dir/s1.txt"
echo "2 1 CZNCmdSummonObject player=1 x=900 y=1700 class=Wrecker" >> "$dir/s1.txt"
"$DMTOOL" game run "$G" --ticks 4 --commands "$dir/s1.txt" > "$dir/h.txt" || fail "summon run exited $?"
steward=$(object_handle "$dir/h.txt" Steward 0)
wrecker=$(object_handle "$dir/h.txt" Wrecker 1)
barracks=$(object_handle "$dir/h.txt" GaulBarracks 0)
village=$(object_handle "$dir/h.txt" GaulVillage 15)
house=$(object_handle "$dir/h.txt" GaulHouse 0 1150,1700)
for v in steward wrecker barracks village house; do [ -n "${!v}" ] || fail "no $v: $(grep '^object' "$dir/h.txt")"; done
cat "$dir/s1.txt" > "$dir/cmds.txt"
cat >> "$dir/cmds.txt" <<CMDS
5 0 CZNCmdSelAdd h=$barracks
5 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
7 0 CZNCmdSelRemove h=$barracks
7 0 CZNCmdSelAdd h=$steward
7 0 CZNCmdDefault modifiers=2 handle=$village x=2400 y=5600
9 1 CZNCmdSelAdd h=$wrecker
9 1 CZNCmdDefault modifiers=2 handle=$house x=1150 y=1700
CMDS

"$DMTOOL" game run "$G" --ticks 240 --hashes --commands "$dir/cmds.txt" --save-at 40 a.sav > "$dir/a.txt" ||
  fail "saving run exited $?"
line=$(grep '^saved a.sav tick 40 gametime ' "$dir/a.txt") || fail "no save line"
saved=${line##* }
# What the save holds: a recruit in the garrison, a mule with 60 food (the
# store of 100 paid 10 for the recruit and 60 for the mule, and grew 12 in
# one production step: 80 % of its 15 people), a broken house, fire and
# smoke.
"$DMTOOL" game run "$G" --ticks 40 --commands "$dir/cmds.txt" > "$dir/at40.txt" || fail "run to tick 40"
# (The mule waits in the garrison until it leaves for the village.)
grep -q '^settlement 0 "Dunmarrow" .* food 42 loan 0 garrison [12]$' "$dir/at40.txt" ||
  fail "no recruit or mule in the garrison: $(grep '^settlement' "$dir/at40.txt")"
grep -q "^ScriptClass = Trader$" "$dir/at40.txt" || fail "no mule"
grep -q "^object GaulHouse handle $house .* health 0 damage 3 order broken$" "$dir/at40.txt" ||
  fail "the house is not broken: $(grep "^object GaulHouse handle $house " "$dir/at40.txt")"
grep -q "^object RomanHouse handle [0-9]* player 1 at 7250,6450 health [0-9]* damage 2 " "$dir/at40.txt" ||
  fail "the damaged house: $(grep '^object RomanHouse' "$dir/at40.txt")"
grep -q '^object Fire ' "$dir/at40.txt" && grep -q '^object FireSmoke ' "$dir/at40.txt" ||
  fail "no fire and smoke: $(grep -c '^object Fire' "$dir/at40.txt")"

"$DMTOOL" game run "$G" --load a.sav --ticks 200 --hashes > "$dir/b.txt" || fail "loading run exited $?"
awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object |saved )/{p=0} p' "$dir/a.txt" > "$dir/a2.txt"
awk '/^tick /{p=1; print "gametime",$4; next}
  /^(records|ticks |game |map |object )/{p=0} p' "$dir/b.txt" > "$dir/b2.txt"
[ "$(grep -c '^gametime' "$dir/b2.txt")" = 200 ] || fail "not 200 ticks after the load"
cmp -s "$dir/a2.txt" "$dir/b2.txt" || fail "hashes differ after the load: $(diff "$dir/a2.txt" "$dir/b2.txt" | head -5)"
sed -n '/^\[GAMETIME\]/,$p' "$dir/a.txt" > "$dir/a3.txt"
sed -n '/^\[GAMETIME\]/,$p' "$dir/b.txt" > "$dir/b3.txt"
cmp -s "$dir/a3.txt" "$dir/b3.txt" || fail "final dumps differ: $(diff "$dir/a3.txt" "$dir/b3.txt" | head -5)"
grep '^settlement ' "$dir/a.txt" > "$dir/a4.txt"
grep '^settlement ' "$dir/b.txt" > "$dir/b4.txt"
cmp -s "$dir/a4.txt" "$dir/b4.txt" || fail "settlements differ: $(diff "$dir/a4.txt" "$dir/b4.txt" | head -5)"
echo "dmtool game economy save: ok"
