#!/usr/bin/env bash
# Simulation speed of the skirmish with rendering off: 1,000 Gaulish and
# 1,000 Roman swordsmen summoned on m1 in two blocks; half of each side is
# ordered to attack a foe of the other block (they walk up and fight), the
# other half walks across. Prints game seconds per real second (goal: at
# least 50), then the time of one 1024 x 768 frame of the running game with
# about 600 soldiers in view (goal: under 8 ms), both from the release
# tool.
# Usage: bench/skirmish_speed.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
cmake --build "$tree" -j 2 --target dmtool dm_game_folder dm_game_skirmish dm_game_environment > /dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export DM_HEADLESS=1
tool=$tree/tools/dmtool
game=$tree/game
base=$("$tool" game run "$game" --ticks 1 | grep -c '^object ')  # handles of the map's objects
awk -v base="$base" 'BEGIN {
  n = 1000
  for (i = 0; i < n; i++) printf "2 0 CZNCmdSummonObject player=0 x=%d y=%d class=GaulSoldier\n", 2000 + (i % 40) * 40, 3000 + int(i / 40) * 40
  for (i = 0; i < n; i++) printf "2 1 CZNCmdSummonObject player=1 x=%d y=%d class=RomanSoldier\n", 2000 + (i % 40) * 40, 4400 + int(i / 40) * 40
  for (i = 0; i < n; i++) {
    g = base + i; r = base + n + i
    printf "3 0 CZNCmdSelAdd h=%d\n", g
    if (i % 2 == 0) printf "3 0 CZNCmdDefault modifiers=2 handle=%d x=0 y=0\n", r
    else printf "3 0 CZNCmdDefault modifiers=2 x=%d y=%d\n", 2000 + (i % 40) * 40, 5600
    printf "3 0 CZNCmdSelRemove h=%d\n", g
    printf "3 1 CZNCmdSelAdd h=%d\n", r
    if (i % 2 == 0) printf "3 1 CZNCmdDefault modifiers=2 handle=%d x=0 y=0\n", g
    else printf "3 1 CZNCmdDefault modifiers=2 x=%d y=%d\n", 2000 + (i % 40) * 40, 2200
    printf "3 1 CZNCmdSelRemove h=%d\n", r
  }
}' > "$dir/cmds.txt"
ticks=400
start=$(date +%s.%N)
"$tool" game run "$game" --ticks $ticks --commands "$dir/cmds.txt" > "$dir/out.txt"
end=$(date +%s.%N)
left=$(grep -c '^object \(Gaul\|Roman\)Soldier ' "$dir/out.txt")
echo "simulation: $ticks ticks ($(echo "$ticks * 0.15" | bc) game s) in $(echo "$end - $start" | bc) s:" \
  "$(echo "scale=1; $ticks * 0.15 / ($end - $start)" | bc) game s per real s; $left soldiers left"
# One frame: the same start, 3 ticks, with and without drawing the view.
for frame in no yes; do
  args=()
  [ $frame = yes ] && args=(--frame "$dir/f.bmp" --view 1980,2060 --size 1024x768)
  start=$(date +%s.%N)
  for k in 1 2 3 4 5; do "$tool" game run "$game" --ticks 3 --commands "$dir/cmds.txt" "${args[@]}" > /dev/null; done
  end=$(date +%s.%N)
  t[$([ $frame = yes ] && echo 1 || echo 0)]=$(echo "($end - $start) / 5" | bc -l)
done
echo "frame: $(echo "scale=2; (${t[1]} - ${t[0]}) * 1000 / 1" | bc) ms for one 1024x768 frame (runs with and without --frame; includes the window set-up and the BMP write)"
