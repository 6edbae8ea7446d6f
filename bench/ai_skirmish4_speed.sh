#!/usr/bin/env bash
# Speed of a game of four computer players on "packs/skirmish4" (the
# settings file data/settings_skirmish4.xml: four "STANDARD" opponents at
# normal difficulty), run headless as `dmtool game run` runs it, rendering
# off: game seconds a CPU second (goal: 20 or more), and the share of that
# time the opponent's scripts cost, measured against the same game with
# neutral AI scripts (Main.vs only sleeps, every decision answers 0, the
# other scripts do nothing; the AI's natives, hooks and squads still run).
# The share includes what the scripts make the game do (trained units,
# marches, fights), not only the interpreter. RUNS runs of each (default 5);
# median, least and greatest are printed.
# A run also spends about as much CPU time starting (loading the game folder
# and compiling its scripts) as playing 10 game minutes, so each round also
# times a run of one tick, and the play's own speed is printed beside the
# whole run's: game seconds a CPU second of the run less the start.
# Usage: bench/ai_skirmish4_speed.sh [BUILD_DIR [TICKS [RUNS]]]
#        (default build/release, 4000 ticks = 10 game minutes, 5 runs)
# DM_BENCH_GAME=FOLDER plays on that built game folder instead of the
# tree's own (whose assets then need not be built).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
ticks=${2:-4000}
runs=${3:-5}
if [ -n "${DM_BENCH_GAME:-}" ]; then
  cmake --build "$tree" -j 3 --target dmtool > /dev/null
  game=$DM_BENCH_GAME
else
  cmake --build "$tree" -j 3 --target dmtool dm_game_data dm_game_skirmish4 > /dev/null
  game=$tree/game
fi
dmtool=$tree/tools/dmtool
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export DM_HEADLESS=1
cp -r "$game" "$dir/full"
cp -r "$game" "$dir/neutral"
# Neutral scripts under every name of the shared [Scripts] and the order
# scripts: an int script answers 0, a void one ends at once, Main.vs sleeps.
ai=$dir/neutral/data/ai
sed -n '/^\[Scripts\]/,/^\[/p' "$ai/ai.ini" | grep '=' | while IFS='=' read -r name sig; do
  case "$name" in
    Main.vs) printf '{\n  while (true) {\n    Sleep(1000);\n  }\n}\n' > "$ai/$name" ;;
    *) case "$sig" in int*) echo 'return 0;' > "$ai/$name" ;; *) echo '// nothing' > "$ai/$name" ;; esac ;;
  esac
done
for f in AIOSendSquad AIOTrain AIOUpgradeSet AIOSupplySet AIOSupplySquad; do echo '// nothing' > "$ai/$f.vs"; done

# cpu GAME [TICKS]: CPU seconds (user + system) of one run.
cpu() {
  ( TIMEFORMAT='%U %S'; { time "$dmtool" game run "$1" --settings "$1/data/settings_skirmish4.xml" --ticks "${2:-$ticks}" > "$dir/out.txt" 2> /dev/null; } 2> "$dir/time.txt" )
  awk 'NF == 2 { printf "%.3f\n", $1 + $2 }' "$dir/time.txt"
}
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "median %.2f min %.2f max %.2f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

game_s=$(awk -v t="$ticks" 'BEGIN { print t * 0.15 }')
: > "$dir/full.txt"
: > "$dir/neutral.txt"
: > "$dir/start.txt"
for _ in $(seq "$runs"); do
  cpu "$dir/full" >> "$dir/full.txt"
  cpu "$dir/neutral" >> "$dir/neutral.txt"
  cpu "$dir/full" 1 >> "$dir/start.txt"
done
echo "four computer players, packs/skirmish4, $ticks ticks ($game_s game seconds), $runs runs"
echo "full scripts:    CPU s $(stats < "$dir/full.txt")"
echo "neutral scripts: CPU s $(stats < "$dir/neutral.txt")"
echo "start (one tick):  CPU s $(stats < "$dir/start.txt")"
echo "game seconds a CPU second (full): $(awk -v g="$game_s" '{ print g / $1 }' "$dir/full.txt" | stats)  (goal >= 20)"
# The play alone: each round's full run less its start run (a round whose
# start took as long as its whole run is left out).
play=$(paste "$dir/full.txt" "$dir/start.txt" | awk -v g="$game_s" '$1 > $2 { print g / ($1 - $2) }' | stats)
echo "game seconds a CPU second of play (start taken off): $play"
paste "$dir/full.txt" "$dir/neutral.txt" | awk '{ print 100 * ($1 - $2) / $1 }' > "$dir/share.txt"
echo "share of the time in the AI's scripts, per cent: $(stats < "$dir/share.txt")"
