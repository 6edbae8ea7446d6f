#!/usr/bin/env bash
# Strongholds feed their armies: four computer players on "packs/skirmish4"
# (sync seed 3) train and feed from their town halls; 1,500 ticks in, each
# stronghold still has food in store, grown by its own people, so its
# barracks can go on training (it used to live on its first 100 food only,
# and every stronghold stood at food 0 with its gold at the cap).
# Usage: dmtool_game_stronghold_food_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
{
  echo '<settings_file><game name="packs/skirmish4" type="single"/>'
  echo '<settings decoranims="no" colorize="no" syncseed="3" normseed="22"/>'
  for id in 1 2 3 4; do
    echo "<player id=\"$id\" red=\"200\" green=\"40\" blue=\"40\" ai=\"STANDARD\" difficulty=\"2\"/>"
  done
  echo '<thisplayer id="1"/></settings_file>'
} > four.xml
"$DMTOOL" game run "$GAME" --settings four.xml --ticks 1500 > run.txt 2> err.txt || fail "run exited $?: $(cat err.txt)"
[ "$(grep -c '^settlement [0-3] .* central \(Gaul\|Roman\)TownHall ' run.txt)" = 4 ] ||
  fail "strongholds: $(grep '^settlement' run.txt)"
awk '$1 == "settlement" && $2 <= 3 {
       for (i = 3; i < NF; ++i) if ($i == "food") f = $(i + 1)
       if (f + 0 <= 0) { print; bad = 1 }
     }
     END { exit bad }' run.txt > starved.txt || fail "strongholds without food: $(cat starved.txt)"
echo "stronghold food: ok"
