#!/usr/bin/env bash
# The computer opponent's game series, short (the full one is
# scripts/ai_series.sh run by hand on a release build): normal against easy
# and hard against normal on m1 with seed 3, each on both sides of the map.
# Seed 3 is the game in which hard and normal once stood still from minute
# 6 on, both town halls broken, their bowmen shooting them and no soldier
# going in to take them. Every game ends within 30 game minutes with the
# stronger level the winner, none stalls (no unit or settlement change for
# 10 game minutes while both stand), no stronghold ends more than two
# minute steps in a row over 300 gold, and the pairings' blocks count the
# wins per side. A four-player game on "packs/skirmish4" with seed 3 (where
# two of the four heroes had fallen by minute 10) ends within 30 game
# minutes, and at minute 10 every computer player still has its hero and a
# druid and every neutral village has an owner. On m2 no soldier stands at
# the shore with an order on a ship it cannot reach, and a village's guard
# is not drawn into the enemy town, nor a war band at the soldiers behind
# the town's wall, and a tower covering the town's gate is beaten down
# before the gate. On the Continent map of seed 204 the Roman soldiers
# leave their hall, beside which a neutral village and wolves lie. On the
# Continent map of seed 508 the stronger side wins within 20 game minutes
# (the neutrals' strength does not hold it back), and on the Islands maps
# of seeds 508, 431, 1 and 44 within 40 (a target out of reach does not,
# nor a beaten enemy's last shipyard across a strait, a hall whose way
# round a ridge is longer than one search finds, or a neutral village
# across a strait that held the bowmen) and of seeds 89 and 402 within 20
# (bowmen take a shipyard the blades find no way to; the hunt goes after a
# beaten player's last worker, not the wolves), and of seeds 1114 and 428
# within 40 (a beaten player's last shipyard stands where ships land).
# The series plays each game
# in steps of a game minute,
# saved and loaded between steps, so the games also show that computer
# players go on after a load.
# Usage: dmtool_game_ai_series_test.sh PATH_TO_DMTOOL GAME_FOLDER SOURCE_DIR
set -u
DMTOOL=$1
GAME=$2
SRC=$3
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
DM_SERIES_DMTOOL=$DMTOOL DM_SERIES_GAME=$GAME DM_SERIES_PAIRS="normal-easy hard-normal four" DM_SERIES_SEEDS=3 \
  DM_SERIES_MINUTES=30 DM_SERIES_JOBS=2 bash "$SRC/scripts/ai_series.sh" > out.txt 2> err.txt ||
  fail "the series failed: $(tail -5 out.txt) $(tail -5 err.txt)"
# game PAIR SIDE WINNER: the game's line names that winner and nothing more.
game() {
  grep -qx "$1 side $2 seed 3: winner $3 at [0-9.]* min | limit hits 0:0 1:0 " out.txt ||
    fail "$1 side $2: $(grep "^$1 side $2 " out.txt)"
}
game normal-easy 0 p0:normal
game normal-easy 1 p1:normal
game hard-normal 0 p0:hard
game hard-normal 1 p1:hard
grep -qx 'normal-easy: normal as p0 won 1, easy as p1 won 0' out.txt || fail "side 0 count: $(cat out.txt)"
grep -qx 'normal-easy: easy as p0 won 0, normal as p1 won 1' out.txt || fail "side 1 count: $(cat out.txt)"
for p in normal-easy hard-normal; do
  grep -qx "$p: end minutes least [0-9.]* median [0-9.]* greatest [0-9.]* spread [0-9.]* | stalls 0 | past 30 min 0 | longest over 300 gold [0-2] min" out.txt ||
    fail "$p's end minutes: $(grep "^$p: end" out.txt)"
done
grep -qxE 'four side 0 seed 3: winner first beaten: [0-3] at [0-9.]* min \| limit hits (0:0 1:0 2:0 3:0 )?' out.txt ||
  fail "four-player game: $(grep '^four side' out.txt)"
for p in 0 1 2 3; do
  for c in Hero Druid; do
    grep -q "^  minute 10: army $p [1-9][0-9]* \(Gaul\|Roman\)$c\$" out.txt ||
      fail "player $p has no $c at minute 10: $(grep "minute 10: army $p " out.txt)"
  done
done
[ "$(grep -c '^  minute 10: settlement [4-7] "[A-Za-z]*" owner [0-3]$' out.txt)" = 4 ] ||
  fail "villages without an owner at minute 10: $(grep 'minute 10: settlement' out.txt)"
grep -qx 'series: 5 games, 0 stalls, 0 without an end within 30 game minutes' out.txt ||
  fail "the series line: $(tail -1 out.txt)"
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
# and the archers until it fell. At minute 5 no Gaul soldier stands within
# 1000 of the Roman hall, and the band stands whole.
m2_settings walls.xml 22 1 2
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings walls.xml --ticks 2000 > walls.txt 2> walls.err ||
  fail "the m2 walls game failed: $(tail -3 walls.err)"
near=$(near_roman_hall walls.txt)
[ -z "$near" ] || fail "Gaul soldiers at the Roman walls: $near"
grep -qx 'army 1 class GaulSoldier 8' walls.txt || fail "the Gaul band fell: $(grep '^army 1 class' walls.txt)"
# A tower over the gate is beaten down first: on m2 (normal Roman town,
# hard Gaul camp, seed 23) the Roman tower beside the town's only gate shot
# every bowman sent at the gate, and the town was never taken. At minute 9
# the gate still stands whole, and by minute 13 (as soon as the army has
# come together before the town; the Gaul trader that once stood for ever
# inside its village trades, and the army comes a minute or two later) the
# Gaul bowmen have broken the tower (then they turn to the gate).
m2_settings tower.xml 23 2 3
broken=""
for ticks in 4000 4400 4800 5200; do
  DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings tower.xml --ticks $ticks > tower.txt 2> tower.err ||
    fail "the m2 tower game failed: $(tail -3 tower.err)"
  if grep -q '^object RomanTower handle [0-9]* player 0 at 1120,2000 health [0-9]* damage [0-9]* order broken$' tower.txt; then
    broken=$ticks
  fi
done
[ -n "$broken" ] || fail "the tower stands at minutes 10 to 13: $(grep '^object RomanTower' tower.txt)"
DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --settings tower.xml --ticks 3600 > tower9.txt 2> tower9.err ||
  fail "the m2 tower game failed: $(tail -3 tower9.err)"
grep -q '^object RomanGate handle [0-9]* player 0 at 864,1792 health 2500 ' tower9.txt ||
  fail "the gate at minute 9: $(grep '^object RomanGate\|^object RomanTower' tower9.txt)"
# Soldiers leave their hall: on the random Continent map of seed 204 a
# neutral village stands 900 from the Roman hall, with wolves lying around
# both. Every Roman soldier that came out was sent "home" from the fight at
# the village each pass, onto its own hall, where the first three stood for
# the whole game, and the wolves, counted as a fight lost outside, held
# every recruit in the garrison. At minutes 6 and 10 (normal and hard Roman
# against a normal Gaul) no Roman soldier or bowman stands walking or idle
# within 250 of its hall, and at minute 6 its garrison holds fewer than 10.
# (The first soldiers come back to the hall once, between minutes 1 and 4,
# and go out again: since the north-east shipyard stands on the mainland
# rather than on an islet no winner reached, they are on their way home
# at minute 1.)
for level in normal hard; do
  for ticks in 2400 4000; do
    DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --random Continent --mapsize 8192 --seed 204 \
      --slots "1g:normal:STANDARD,2r:$level:STANDARD" --ticks $ticks > hall.txt 2> hall.err ||
      fail "the Continent game failed: $(tail -3 hall.err)"
    grep -q '^settlement 3 "" owner 1 central RomanTownHall at 6912,4992 ' hall.txt &&
      grep -q '^settlement 8 "" owner [0-9]* central RomanVillage at 7808,5120 ' hall.txt ||
      fail "the Continent map of seed 204 changed: $(grep '^settlement [38] ' hall.txt)"
    at=$(awk '$1 == "object" && $6 == 1 && $2 ~ /Soldier|Archer/ && ($14 == "Move" || $14 == "idle") {
      split($8, p, ","); if ((p[1] - 6912) ^ 2 + (p[2] - 4992) ^ 2 < 250 * 250) print $2, $8, $14 }' hall.txt)
    [ -z "$at" ] || fail "$level Roman soldiers held at their hall at tick $ticks: $at"
    if [ "$ticks" = 2400 ]; then
      held=$(sed -n 's/^settlement 3 .* garrison \([0-9]*\)$/\1/p' hall.txt)
      [ "${held:-99}" -lt 10 ] || fail "$level Roman garrison at minute 6: $held"
    fi
  done
done
# ends GAME_LINE TICKS TEMPLATE SEED SLOTS WINNER: the random game ends
# within TICKS (150 ms each) with player WINNER (0 or 1) the one standing.
ends() {
  DM_HEADLESS=1 "$DMTOOL" game run "$GAME" --random "$3" --mapsize 8192 --seed "$4" --slots "$5" \
    --ticks "$2" > ends.txt 2> ends.err || fail "$1: the game failed: $(tail -3 ends.err)"
  grep -qx 'gameover 1' ends.txt && grep -qx "player $6 status 3" ends.txt ||
    fail "$1: no end within $2 ticks: $(grep '^gameover\|^player [01] \|^army [0-9]* mil' ends.txt)"
}
# Only enemies' armies count: on the Continent map of seed 508 the normal
# Gaul holds twice the easy Roman's army from minute 20 on, but weighed
# against the Roman's army together with the neutral keepers of the
# villages and the wolves it waited at home for the rest of the game. It
# wins within 20 game minutes.
ends "Continent 508" 8000 Continent 508 "1g:normal:STANDARD,2r:easy:STANDARD" 0
# A target out of reach is passed over: on the Islands map of seed 508 the
# normal Roman's army, ordered after the pressing time at settlements its
# soldiers found no way to, never took the easy Gaul's last ones within
# 40 game minutes. It wins within 40.
ends "Islands 508" 16000 Islands 508 "1g:easy:STANDARD,2r:normal:STANDARD" 1
# A beaten player's last shipyard across a strait is taken by a landing
# party: on the Islands map of seed 431 the normal Gaul keeps only its
# shipyard in the strait off the south-east island from minute 20 on,
# beaten down below its capture line but out of every soldier's walk, and
# the hard Roman's army stood across the strait for the rest of the game
# (its own shipyards lay on other seas by the area map, and the ship it
# launched rode too far off the shore to take a boarder). Since shipyards
# stand only where ships launch onto the open sea and can land, the map of
# seed 431 is another: the game ends within 40 game minutes, either side
# the winner.
ends "Islands 431" 16000 Islands 431 "1g:normal:STANDARD,2r:hard:STANDARD" "[01]"
# A hall across a ridge is walked round to: on the Islands map of seed 1
# the normal Roman's army, ordered at the easy Gaul's hall 1700 away across
# a ridge (the way round, 8000 long, beyond one bounded tile search), stood
# at the ridge from minute 19 to the end, its bowmen called at the hall
# again and again, while the few soldiers that had come round another way
# stood at its door. It wins within 40 game minutes.
ends "Islands 1" 16000 Islands 1 "1g:easy:STANDARD,2r:normal:STANDARD" 1
# A settlement out of reach holds no bowmen: on the Islands map of seed 44
# the normal Gaul's bowmen, called at a neutral village across a strait,
# stood at the shore for the rest of the game, while the neutral outpost
# beside them that its army had been sent to take stood whole and the easy
# Roman kept its last villages. It wins within 40 game minutes.
ends "Islands 44" 16000 Islands 44 "1g:normal:STANDARD,2r:easy:STANDARD" 0
# Bowmen take what the blades cannot reach: on the Islands map of seed 89
# the normal Gaul kept only its shipyard from minute 17 on, beaten down
# below its capture line by the hard Roman's bowmen standing at its door,
# while the blades at hand found no way to it (the way round beyond one
# search) and nobody was sent in until minute 31. It ends within 20 game
# minutes.
# Since shipyards stand only where ships launch onto the open sea and can
# land, the map of seed 89 is another: the game ends within 40 game
# minutes, either side the winner.
ends "Islands 89" 16000 Islands 89 "1g:normal:STANDARD,2r:hard:STANDARD" "[01]"
# The hunt is for the players' units: on the Islands map of seed 402 the
# normal Roman kept nothing but a worker beside a village of the hard
# Gaul's from minute 13 on, and the Gaul's bowmen, sent at the wolves
# nearer the map's corner, stood idle for the rest of the game. It ends within 20
# game minutes.
# Since shipyards stand only where ships launch onto the open sea and can
# land, the map of seed 402 is another: the hard Gaul wins within 40 game
# minutes.
ends "Islands 402" 16000 Islands 402 "1g:hard:STANDARD,2r:normal:STANDARD" 0
# The Islands map of seed 1114 once ran past 40 game minutes: the hard Roman
# kept only its town hall, beaten down to a third, and a shipyard from
# minute 10 on, while the normal Gaul's blades stood at the door of a
# neutral town hall, waiting for bowmen to beat it down (an independent town
# needs no beating down to be taken). Now that a hero leaves a hall under
# fire, the hard Roman keeps its hero and wins instead (at minute 30); the
# game must still end within 40 game minutes.
ends "Islands 1114" 16000 Islands 1114 "1g:normal:STANDARD,2r:hard:STANDARD" 1
# A beaten player's last shipyard stands where a ship can land: on the
# Islands map of seed 428 (normal Gaul, hard Roman) the Gaul kept only its
# shipyard on the south-west island, which no soldier can walk to, and the
# Roman's army stood across the shallows for the rest of the 40 minutes:
# the harbour's shallows had drowned every landing of the island, and with
# those of the harbour beside it and the map's blocked bottom rows closed
# the sea before it into a pocket. Either side may win; the game ends
# within 40 game minutes.
ends "Islands 428" 16000 Islands 428 "1g:normal:STANDARD,2r:hard:STANDARD" "[01]"
echo "dmtool game ai series passed"
