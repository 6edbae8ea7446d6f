#!/usr/bin/env bash
# End to end on the walled-bay map m2: a Gaulish soldier places a catapult
# outside the Roman town's east wall, about 640 units from the tower inside
# it, and walks the thousand units over to build it; the other three of his
# band join its crew, and the catapult breaks the tower over the wall. The
# game folder's copy fires faster (CatapultBaseFireRate 600) to keep the run
# short. Beside the siege a Roman soldier leaves the town through the gate
# and the Roman ship sails across the bay: a game saved while the grille
# rises, the ship sails and the catapult opens fire runs on after a load
# with the same hashes every tick as the run that was not interrupted; two
# runs print the same.
# Usage: dmtool_game_m2_siege_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
sed -i 's/^CatapultBaseFireRate=20 /CatapultBaseFireRate=600 /' "$dir/game/data/znConst.ini"
grep -q '^CatapultBaseFireRate=600 ' "$dir/game/data/znConst.ini" || fail "no CatapultBaseFireRate in znConst.ini"
S="$dir/game/data/settings_m2.xml"
run() {  # OUT TICKS [options]
  local out=$1 ticks=$2
  shift 2
  "$DMTOOL" game run "$dir/game" --settings "$S" --ticks "$ticks" "$@" > "$out" || fail "run of $ticks ticks exited $?"
}

run "$dir/s.txt" 2
a=$(object_handle "$dir/s.txt" GaulSoldier 1 2700,2500)
b=$(object_handle "$dir/s.txt" GaulSoldier 1 2780,2500)
c=$(object_handle "$dir/s.txt" GaulSoldier 1 2860,2500)
d=$(object_handle "$dir/s.txt" GaulSoldier 1 2940,2500)
tower=$(object_handle "$dir/s.txt" RomanTower 0 1120,2000)
roman=$(object_handle "$dir/s.txt" RomanSoldier 0 720,2560)
ship=$(object_handle "$dir/s.txt" RomanShip 0 2000,700)
gate=$(object_handle "$dir/s.txt" RomanGate)
for h in "$a" "$b" "$c" "$d" "$tower" "$roman" "$ship" "$gate"; do
  [ -n "$h" ] || fail "objects missing from m2: $(grep -c '^object' "$dir/s.txt") objects"
done

# The first soldier places the catapult a thousand units away.
printf '3 1 CZNCmdSelAdd h=%s\n3 1 CZNCmdUI cmd=build_catapult modifiers=2 x=1750 y=2050\n' "$a" > "$dir/place.txt"
run "$dir/p.txt" 12 --commands "$dir/place.txt"
k=$(object_handle "$dir/p.txt" Catapult 1 1750,2050)
[ -n "$k" ] || fail "no catapult placed: $(grep '^object Catapult' "$dir/p.txt")"

{ cat "$dir/place.txt"
  echo "14 1 CZNCmdSelRemove h=$a"
  for h in "$b" "$c" "$d"; do echo "14 1 CZNCmdSelAdd h=$h"; done
  echo "14 1 CZNCmdUI cmd=build_catapult modifiers=2 handle=$k"
  echo "150 0 CZNCmdSelAdd h=$roman"
  echo "150 0 CZNCmdUI cmd=Move modifiers=2 x=864 y=1500"
  echo "170 0 CZNCmdSelRemove h=$roman"
  echo "170 0 CZNCmdSelAdd h=$ship"
  echo "170 0 CZNCmdUI cmd=Move modifiers=2 x=1700 y=500"; } > "$dir/siege.txt"

# At the save: the crew is complete and aims at the tower, the grille is on
# its way up, the ship under way.
run "$dir/at.txt" 185 --commands "$dir/siege.txt"
grep -q "^catapult $k built 1 frame -1 crew 4 target $tower$" "$dir/at.txt" ||
  fail "the catapult at the save: $(grep '^catapult' "$dir/at.txt")"
grille=$(awk -v g="$gate" '$1 == "gate" && $2 == g && $3 == "state" && $4 == 1 { print $6 }' "$dir/at.txt")
[ -n "$grille" ] && [ "$grille" -gt 0 ] && [ "$grille" -lt 70 ] ||
  fail "the grille is not moving at the save: $(grep '^gate' "$dir/at.txt")"
grep -q "^object RomanShip handle $ship player 0 at .* order Move$" "$dir/at.txt" ||
  fail "the ship is not under way: $(grep "^object RomanShip" "$dir/at.txt")"

for n in 1 2; do
  run "$dir/a$n.txt" 300 --commands "$dir/siege.txt" --hashes --save-at 185 "$dir/m$n.sav"
done
sed -i "s|$dir/m2.sav|$dir/m1.sav|" "$dir/a2.txt"
cmp -s "$dir/a1.txt" "$dir/a2.txt" || fail "two runs differ: $(diff "$dir/a1.txt" "$dir/a2.txt" | head -5)"
grep -q "^object RomanTower handle $tower player 0 at 1120,2000 health 0 damage 3 " "$dir/a1.txt" ||
  fail "the tower stands: $(grep '^object RomanTower' "$dir/a1.txt")"
saved=$(grep -F "saved $dir/m1.sav tick 185 gametime " "$dir/a1.txt") || fail "no save line"
saved=${saved##* }
run "$dir/b.txt" 115 --load "$dir/m1.sav" --hashes
awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object |saved )/{p=0} p' "$dir/a1.txt" > "$dir/a.hash"
awk '/^tick /{p=1; print "gametime",$4; next} /^(records|ticks |game |map |object )/{p=0} p' "$dir/b.txt" > "$dir/b.hash"
[ "$(grep -c '^gametime' "$dir/b.hash")" = 115 ] || fail "not 115 ticks after the load"
cmp -s "$dir/a.hash" "$dir/b.hash" || fail "hashes differ after the load: $(diff "$dir/a.hash" "$dir/b.hash" | head -5)"
for kind in catapult gate ship; do
  [ "$(grep "^$kind " "$dir/a1.txt")" = "$(grep "^$kind " "$dir/b.txt")" ] || fail "the $kind lines differ after the load"
done
echo "a catapult breaks the tower of m2 over its wall; saved mid-siege, it runs on alike: ok"
