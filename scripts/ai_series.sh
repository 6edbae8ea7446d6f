#!/usr/bin/env bash
# The computer opponent's game series, run by hand (too long for the test
# suite): headless games of the built game folder, one line a game.
# - Three games on m1 ("packs/skirmish"), a normal opponent (player 2)
#   against an idle human (player 1), 30 game minutes each.
# - Ten games on m1 ("packs/skirmish"), a normal opponent (player 2) against
#   an easy one (player 1), sync seeds 1 to 10, 30 game minutes each.
# - Five games of four normal opponents on "packs/skirmish4", sync seeds 1
#   to 5, 90 game minutes each. With no human in the game, the game ends
#   when the first side is beaten (the computer players stop and game time
#   stands still), so these lines name the three sides left and the game
#   second of the first elimination.
# A side is beaten when the game says so (its "player N status" is 2: the
# skirmish's elimination rule, no unit and no building left); a game line
# names the sides still standing, then the count of games each side won
# (the only side standing, or the one the game calls the winner) and the
# instruction-limit hits of every AI.
# Usage: scripts/ai_series.sh [BUILD_DIR]   (default build/release)
# DM_SERIES_GAME=FOLDER plays on that built game folder instead of the
# tree's own (whose assets then need not be built).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
dmtool=$(pwd)/$tree/tools/dmtool
if [ -n "${DM_SERIES_GAME:-}" ]; then
  cmake --build "$tree" -j 3 --target dmtool > /dev/null
  game=$DM_SERIES_GAME
else
  cmake --build "$tree" -j 3 --target dmtool dm_game_data dm_game_skirmish4 > /dev/null
  game=$(pwd)/$tree/game
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export DM_HEADLESS=1

# settings FILE GAME SEED PLAYER... (PLAYER is ID:PROFILE:DIFFICULTY, or ID
# alone for an idle human)
settings() {
  local file=$1 name=$2 seed=$3
  shift 3
  {
    echo "<settings_file><game name=\"$name\" type=\"single\"/>"
    echo "<settings decoranims=\"no\" colorize=\"no\" syncseed=\"$seed\" normseed=\"22\"/>"
    for p in "$@"; do
      IFS=: read -r id profile difficulty <<< "$p"
      if [ -n "${profile:-}" ]; then
        echo "<player id=\"$id\" red=\"200\" green=\"40\" blue=\"40\" ai=\"$profile\" difficulty=\"$difficulty\"/>"
      else
        echo "<player id=\"$id\" red=\"40\" green=\"96\" blue=\"232\"/>"
      fi
    done
    echo '<thisplayer id="1"/></settings_file>'
  } > "$file"
}

# standing SUMMARY PLAYERS...: the players not beaten. A winner (status 3)
# is named alone; a player is beaten when the game says so (status 2) or,
# on a map without a victory rule, when it owns no settlement and has no
# unit left (the elimination rule read from the summary).
standing() {
  local out=$1
  shift
  local won
  won=$(awk '$1 == "player" && $3 == "status" && $4 == 3 { print $2 }' "$out" | head -1)
  if [ -n "$won" ]; then echo -n "$won "; return 0; fi
  for p in "$@"; do
    st=$(awk -v p="$p" '$1 == "player" && $2 == p && $3 == "status" { print $4 }' "$out")
    [ "${st:-1}" = 2 ] && continue
    sets=$(awk -v p="$p" '$1 == "settlement" && index($0, "\" owner " p " central ") { n++ } END { print n + 0 }' "$out")
    units=$(awk -v p="$p" '$1 == "army" && $2 == p && $3 == "class" { n += $5 } END { print n + 0 }' "$out")
    if [ "$sets" != 0 ] || [ "$units" != 0 ]; then echo -n "$p "; fi
  done
  return 0
}

series() {  # NAME GAME TICKS SEEDS PLAYERS...
  local name=$1 g=$2 ticks=$3 seeds=$4
  shift 4
  local ids=()
  for p in "$@"; do ids+=($(( ${p%%:*} - 1 ))); done
  declare -A wins=()
  for seed in $(seq "$seeds"); do
    settings "$dir/s.xml" "$g" "$seed" "$@"
    "$dmtool" game run "$game" --settings "$dir/s.xml" --ticks "$ticks" > "$dir/out.txt" 2> /dev/null
    left=$(standing "$dir/out.txt" "${ids[@]}")
    hits=$( (grep '^ai [0-9]* limit hits' "$dir/out.txt" || true) | awk '{ printf "%s:%s ", $2, $5 }')
    gt=$(awk '$1 == "ticks" { print int($4 / 1000) }' "$dir/out.txt")
    echo "$name seed $seed: standing ${left:-none}| game s ${gt:-?} | limit hits $hits"
    read -ra st <<< "$left"
    if [ "${#st[@]}" = 1 ]; then wins[${st[0]}]=$(( ${wins[${st[0]}]:-0} + 1 )); fi
  done
  for id in "${ids[@]}"; do echo "$name: player $id won ${wins[$id]:-0} of $seeds"; done
}

series "m1 normal(1) vs idle human(0)" packs/skirmish 12000 3 1 2:STANDARD:2
series "m1 normal(1) vs easy(0)" packs/skirmish 12000 10 1:STANDARD:1 2:STANDARD:2
series "skirmish4" packs/skirmish4 36000 5 1:STANDARD:2 2:STANDARD:2 3:STANDARD:2 4:STANDARD:2
