#!/usr/bin/env bash
# The computer opponent on random Islands maps, two computer players: games
# it once could not finish end within 40 game minutes. On seed 44 a
# neutral village across a strait no longer holds the bowmen; on seed 89
# bowmen take a shipyard the blades find no way to; on seed 402 the hunt
# goes after a beaten player's last worker, not the wolves; on seeds 1114
# and 428 a beaten player's last hall or shipyard is taken; on seed 1980
# an army walks round to a beaten player's shipyards before the pressing time;
# on seed 2003 it walks round the coast by the zones' way, not in a circle.
# Usage: dmtool_game_ai_islands_ends_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
# ends NAME TICKS TEMPLATE SEED SLOTS WINNER: the random game ends in time.
ends() { random_game_ends "$DMTOOL" "$GAME" "$@"; }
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
# land, the map of seed 402 is another: the game ends within 40 game
# minutes, either side the winner (the hard Gaul won it until the armies
# were mixed and weighed neutral villages as they are now).
ends "Islands 402" 16000 Islands 402 "1g:hard:STANDARD,2r:normal:STANDARD" "[01]"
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
# An enemy left without a stronghold is finished off at once: on the
# Islands map of seed 1980 the easy Roman kept only four shipyards from
# minute 16 on, two of them on the normal Gaul's own land, and the Gaul's
# army stood where its straight way to them ended until the pressing time
# let it walk round (minute 27; the game ended at 30.7). It ends within 24
# game minutes.
ends "Islands 1980" 9600 Islands 1980 "1g:normal:STANDARD,2r:easy:STANDARD" 0
# An army walks round over the zones: on the Islands map of seed 2003 the
# normal Gaul's army stood from minute 12 on the shore of the island in
# the map's centre, across a strait from the easy Roman's last town hall
# (the way round by land 8500 long, beyond the tile search), and walked
# from zone to zone round a circle of three for the rest of the game. It
# ends within 28 game minutes.
ends "Islands 2003" 11200 Islands 2003 "1g:normal:STANDARD,2r:easy:STANDARD" 0
echo "dmtool game ai islands ends passed"
