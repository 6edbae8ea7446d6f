#!/usr/bin/env bash
# The computer opponent on m2, two computer players, the Roman town against
# the Gaul camp: no soldier stands at the shore with an order on a ship it
# cannot reach, a village's guard is not drawn into the enemy town, nor a
# war band at the soldiers behind the town's wall, and a tower covering the
# town's gate is beaten down before the gate.
# Usage: dmtool_game_ai_m2_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
# m2_settings FILE SEED ROMAN GAUL: an m2 game of two computer players, the
# Roman town at level ROMAN and the Gaul camp at level GAUL (1 easy, 2
# normal, 3 hard).
m2_settings() {
  cat > "$1" <<SETTINGS
<settings_file><game name="packs/m2" type="single"/>
<settings decoranims="no" colorize="no" syncseed="$2" normseed="22"/>
<player id="1" red="200" green="40" blue="40" ai="STANDARD" difficulty="$3"/>
<player id="2" red="40" green="40" blue="200" ai="STANDARD" difficulty="$4"/>
<thisplayer id="1"/></settings_file>
SETTINGS
}
# near_roman_hall SUMMARY [RANGE]: the Gaul soldiers, bowmen and heroes
# within RANGE (default 1000) of the Roman hall on m2, one a line.
near_roman_hall() {
  awk -v r="${2:-1000}" '$1 == "object" && $6 == 1 && $2 ~ /Soldier|Archer|Hero/ { split($8, p, ",")
    if ((p[1] - 864) ^ 2 + (p[2] - 2400) ^ 2 < r * r) print $2, $8, $14 }' "$1"
}
# Ships are left to the bowmen: on m2 (easy Roman town, hard Gaul camp, seed
# 11) the Roman galley lies in the bay west of the Gaul harbour; the Gaul
# soldiers the harbour's defence sent at it stood at the shore by the
# harbour, out of reach, from minute 5 on.
m2_settings shore.xml 11 1 3
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings shore.xml --ticks 2400 > shore.txt 2> shore.err ||
  fail "the m2 game failed: $(tail -3 shore.err)"
grep -q '^object RomanShip handle [0-9]* player 0 at 2000,700 ' shore.txt ||
  fail "the galley is not in the bay: $(grep RomanShip shore.txt)"
shore=$(awk '$1 == "object" && $2 == "GaulSoldier" && $6 == 1 { split($8, p, ",")
  if (p[1] > 2600 && p[1] < 3000 && p[2] < 1000) print $2, $8, $14 }' shore.txt)
[ -z "$shore" ] || fail "Gaul soldiers at the shore: $shore"
# A village's guard stays out of an enemy town: on m2 (easy Roman town,
# normal Gaul camp, seed 21) the Gaul war band takes the village by the
# bay at once; the Roman soldiers inside their walls stood within its
# defence's reach, and the band was sent at them along the wall under the
# Roman tower, where all eight soldiers fell within two minutes. The Roman
# soldiers come out of their town and are met in the open: at minute 2
# the band still holds six of its eight, and none of it stands at the
# town's walls (within 800 of the hall; the gate stands 600 from it).
m2_settings home.xml 21 1 2
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings home.xml --ticks 800 > home.txt 2> home.err ||
  fail "the m2 village game failed: $(tail -3 home.err)"
grep -q '^settlement 4 "Vadum" owner 1 ' home.txt || fail "the Gaul did not take the village: $(grep '^settlement 4 ' home.txt)"
band=$(sed -n 's/^army 1 class GaulSoldier \([0-9]*\)$/\1/p' home.txt)
[ "${band:-0}" -ge 6 ] || fail "the Gaul band fell: $(grep '^army 1 class' home.txt)"
near=$(near_roman_hall home.txt 800)
[ -z "$near" ] || fail "Gaul soldiers at the Roman town: $near"
# Soldiers inside the walls are left alone: on m2 (easy Roman town, normal
# Gaul camp, seed 22) the Gaul war band was sent at the Roman soldiers
# behind the town's wall (from the fight at the shipyard north of the
# gate, within sight of them) and stood at the east wall under the tower
# and the archers until it fell. At minute 4 (before the Gaul's first
# attack may set out: it plans one from then on, and its blades then walk
# up to the walls while its bowmen beat the gate down) no Gaul soldier
# stands within 1000 of the Roman hall, and the band stands all but whole
# (one may fall to the Romans that come out and are met in the open).
m2_settings walls.xml 22 1 2
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings walls.xml --ticks 1600 > walls.txt 2> walls.err ||
  fail "the m2 walls game failed: $(tail -3 walls.err)"
near=$(near_roman_hall walls.txt)
[ -z "$near" ] || fail "Gaul soldiers at the Roman walls: $near"
band=$(sed -n 's/^army 1 class GaulSoldier \([0-9]*\)$/\1/p' walls.txt)
[ "${band:-0}" -ge 7 ] || fail "the Gaul band fell: $(grep '^army 1 class' walls.txt)"
# A tower over the gate is beaten down first: on m2 (normal Roman town,
# hard Gaul camp, seed 23) the Roman tower beside the town's only gate shot
# every bowman sent at the gate, and the town was never taken. Now the
# hard Gaul's army, with its blades in front, meets the normal Roman's out
# of the town on that seed and falls there; the town is reached on m2 with
# an easy Roman town (seed 46): at minute 3.5 the tower stands whole, and
# at minute 4 the Gaul bowmen have broken it while the gate still stands
# whole (then they turn to the gate).
m2_settings tower.xml 46 1 3
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings tower.xml --ticks 1400 > tower35.txt 2> tower35.err ||
  fail "the m2 tower game failed: $(tail -3 tower35.err)"
grep -q '^object RomanTower handle [0-9]* player 0 at 1120,2000 health 700 damage [0-9]* order idle$' tower35.txt ||
  fail "the tower at minute 3.5: $(grep '^object RomanTower' tower35.txt)"
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings tower.xml --ticks 1600 > tower.txt 2> tower.err ||
  fail "the m2 tower game failed: $(tail -3 tower.err)"
grep -q '^object RomanTower handle [0-9]* player 0 at 1120,2000 health [0-9]* damage [0-9]* order broken$' tower.txt ||
  fail "the tower stands at minute 4: $(grep '^object RomanTower' tower.txt)"
grep -q '^object RomanGate handle [0-9]* player 0 at 864,1792 health 2500 ' tower.txt ||
  fail "the gate at minute 4: $(grep '^object RomanGate\|^object RomanTower' tower.txt)"
echo "dmtool game ai m2 passed"
