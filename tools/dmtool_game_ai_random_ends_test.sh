#!/usr/bin/env bash
# The computer opponent on random maps, two computer players. On the
# Continent map of seed 204 the Roman soldiers leave their hall, beside
# which a neutral village and wolves lie. Games the opponent once could not
# finish end within their limits: on the Continent map of seed 508 the
# stronger side wins within 20 game minutes (the neutrals' strength does
# not hold it back), and on the Islands maps of seeds 508, 431 and 1 within
# 40 (a target out of reach does not, nor a beaten enemy's last shipyard
# across a strait, nor a hall whose way round a ridge is longer than one
# search finds). The Islands maps of other seeds are
# dmtool_game_ai_islands_ends_test.sh's.
# Usage: dmtool_game_ai_random_ends_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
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
# ends NAME TICKS TEMPLATE SEED SLOTS WINNER: the random game ends in time.
ends() { random_game_ends "$DMTOOL" "$GAME" "$@"; }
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
echo "dmtool game ai random ends passed"
