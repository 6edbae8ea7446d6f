#!/usr/bin/env bash
# The computer opponent's game series: headless games of the built game
# folder between computer players, one line a game and a block a pairing.
#
# Two-player pairings play on a map, each on both sides of it: "normal-easy"
# plays normal as player 0 against easy as player 1, then easy as player 0
# against normal as player 1 ("easy-easy" is one game a seed). A pairing
# names its map before a colon ("m2:hard-normal"); without one it plays on
# m1. The maps:
# - m1 ("packs/skirmish"): the Gaul in the west is player 0, the Roman in
#   the east player 1;
# - m2 ("packs/m2"): the walled Roman town by the bay is player 0, the Gaul
#   camp in the east player 1;
# - continent and islands: a random map of that template, 8192 units, made
#   from the game's seed at the start (as `dmtool map random` makes it),
#   player 0 a Gaul and player 1 a Roman, each on a team of its own (no
#   human plays: `dmtool game run --random` with both slots computer
#   players).
# A game without a human ends at the first player beaten (the computer
# players stop and game time stands still), so the side standing is the
# winner.
#
# A game runs in steps of one game minute (a save at the end of each step,
# loaded by the next: a loaded game goes on exactly as the one that saved
# it), so the series sees the game as it goes:
# - the end: the game minute at which a side was beaten, or "none" when
#   both still stand at the cap;
# - a stall: both sides alive and, for 10 game minutes, either neither the
#   units of any player (counted by class) nor the owner of any settlement
#   changed, or one side had won (its units at least three times those of
#   every other player at every minute step) and none of the settlements
#   the other players held changed hands (a winner's army that only grows,
#   or takes neutral ones, while its enemy's last settlement stands
#   untaken has stalled as surely as one standing still);
# - heroes: the players without a hero (on the map or in a garrison) at
#   minute 10 while they stand, told apart by whether they still hold a
#   stronghold (a hero is hired at one: a player left with villages and
#   shipyards alone has lost and only waits for its last units to fall)
#   and, of those holding one, by whether they lost their hero in the 3
#   minutes before (they have until 3 minutes after the loss to hire
#   another, as gold allows) or went without one longer; and the longest run of minute steps a player went without one while a
#   stronghold of its could hire one (the 150 gold a hero costs, 10 food
#   and a person to spare).
#
# A game line: "PAIR side S seed N: winner W at M min" (W is "p0:LEVEL",
# "p1:LEVEL" or "none"), then "stall from M min" when there was one, "over
# 300 gold N min" when a stronghold held more than 300 gold at the end of
# more than 2 minute steps in a row while a barracks of its owner could train
# (standing, with the food and people a recruit takes), "no hero at minute
# 10: P..." (players holding a stronghold, without a hero for more than 3
# minute steps), "hero lost in the 3 min before minute 10: P..." (holding
# a stronghold, without one for 3 steps at most), "no hero nor stronghold at
# minute 10: P..." and "no hero N min while gold allowed" (more than 3) when
# a player went without a hero, and the instruction-limit hits of each AI. A
# pairing's block: wins of each level on each side, the least, median and
# greatest end minute and their spread, the number of stalls, of games
# ended past 30 minutes, the longest run of minute steps a stronghold
# ended over 300 gold, the games with a player without a hero at
# minute 10 (holding a stronghold and without one for more than 3 minute
# steps; holding a stronghold and having lost it in the 3 minutes before;
# and besides those, holding none), and
# the games in which a player went more than 3 minute steps without a hero
# while a stronghold of its could hire one (it hires one at the next
# economy pass unless something is wrong). The last line counts all
# games, stalls and games without an end.
#
# Four-player games on "packs/skirmish4" (pairing "four") report, at minute
# 10, the owner of every neutral village and the heroes and druids in each
# army.
#
# Usage: scripts/ai_series.sh [BUILD_DIR]   (default build/release)
# Environment:
#   DM_SERIES_PAIRS   pairings, default "normal-easy hard-normal easy-easy
#                     normal-normal hard-hard hard-easy four
#                     continent:normal-easy continent:hard-normal
#                     islands:normal-easy islands:hard-normal
#                     m2:normal-easy m2:hard-normal"
#   DM_SERIES_SEEDS   seeds, default "1 2 3 4 5 6 7 8 9 10"
#   DM_SERIES_MINUTES game minutes at most, default 40
#   DM_SERIES_JOBS    games run at once, default 2
#   DM_SERIES_GAME    play on that built game folder (no build then)
#   DM_SERIES_DMTOOL  use that dmtool (no build then)
#   DM_SERIES_PROFILE the profile every computer player runs, default STANDARD
#   DM_SERIES_KEEP    keep every game's minute summaries in that folder, as
#                     "PAIR.SIDE.SEED.mMIN.txt" (to watch how a game went)
# Exit status: 0 when every game ran, 1 when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
pairs=${DM_SERIES_PAIRS:-"normal-easy hard-normal easy-easy normal-normal hard-hard hard-easy four continent:normal-easy continent:hard-normal islands:normal-easy islands:hard-normal m2:normal-easy m2:hard-normal"}
seeds=${DM_SERIES_SEEDS:-"1 2 3 4 5 6 7 8 9 10"}
minutes=${DM_SERIES_MINUTES:-40}
jobs=${DM_SERIES_JOBS:-2}
profile=${DM_SERIES_PROFILE:-STANDARD}
for pair in $pairs; do
  case ${pair%%:*} in
    "$pair"|m1|m2|continent|islands) ;;
    *) echo "unknown map in $pair" >&2; exit 2 ;;
  esac
done
if [ -n "${DM_SERIES_DMTOOL:-}" ]; then
  dmtool=$DM_SERIES_DMTOOL
else
  cmake --build "$tree" -j 2 --target dmtool > /dev/null
  dmtool=$(pwd)/$tree/tools/dmtool
fi
if [ -n "${DM_SERIES_GAME:-}" ]; then
  game=$DM_SERIES_GAME
else
  cmake --build "$tree" -j 2 --target dm_game_data dm_game_skirmish dm_game_skirmish4 dm_game_m2 dm_game_randommap \
    dm_game_randommap_bitmaps dm_game_randommap_library > /dev/null
  game=$(pwd)/$tree/game
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export DM_HEADLESS=1
step=400  # ticks of 150 ms: one game minute

level() { case $1 in easy) echo 1 ;; normal) echo 2 ;; hard) echo 3 ;; *) echo "unknown level $1" >&2; exit 2 ;; esac; }

# settings FILE GAME SEED PLAYER... (PLAYER is ID:PROFILE:DIFFICULTY)
settings() {
  local file=$1 name=$2 seed=$3
  shift 3
  {
    echo "<settings_file><game name=\"$name\" type=\"single\"/>"
    echo "<settings decoranims=\"no\" colorize=\"no\" syncseed=\"$seed\" normseed=\"22\"/>"
    for p in "$@"; do
      IFS=: read -r id prof difficulty <<< "$p"
      echo "<player id=\"$id\" red=\"200\" green=\"40\" blue=\"40\" ai=\"$prof\" difficulty=\"$difficulty\"/>"
    done
    echo '<thisplayer id="1"/></settings_file>'
  } > "$file"
}

# beaten SUMMARY: the players beaten, one a line: those the game calls
# beaten (status 2), and, on a map without a victory rule (m1), those left
# with no settlement and no unit (the elimination rule read from the
# summary; a player's army lines count its units, the garrisons' included).
beaten() {
  awk '$1 == "player" && $3 == "status" { if ($2 < 15) seen[$2] = 1; if ($4 == 2) gone[$2] = 1 }
       $1 == "settlement" { for (i = 2; i < NF; ++i) if ($i == "owner") { sets[$(i + 1)]++; break } }
       $1 == "army" && $3 == "class" { units[$2] += $5 }
       END { for (p in seen) if (gone[p] || (sets[p] + 0 == 0 && units[p] + 0 == 0)) print p }' "$1" | sort -n
}
# state SUMMARY: what a stall leaves unchanged: every army's units by class
# and every settlement's owner.
state() {
  awk '$1 == "army" && $3 == "class" { print }
       $1 == "settlement" { for (i = 2; i < NF; ++i) if ($i == "owner") { print $1, $2, $(i + 1); break } }' "$1"
}
# won SUMMARY: the player whose units (the garrisons' included) are at
# least three times those of every other player of the game, or -1 (the
# neutral owners of villages and wild animals, players 14 and 15, aside).
won() {
  awk '$1 == "player" && $3 == "status" && $2 < 14 { seen[$2] = 1 }
       $1 == "army" && $3 == "class" { units[$2] += $5 }
       END { best = -1; for (p in seen) if (best < 0 || units[p] > units[best]) best = p
             ok = best >= 0 && units[best] > 0
             for (p in seen) if (p != best && units[p] * 3 > units[best]) ok = 0
             print ok ? best : -1 }' "$1"
}
# kept SUMMARY P: the settlements that players other than P (and the
# neutral 14 and 15) hold, with their owners.
kept() {
  awk -v p="$2" '$1 == "settlement" { for (i = 2; i < NF; ++i) if ($i == "owner") { o = $(i + 1); break }
       if (o < 14 && o != p) print $2, o }' "$1"
}
# An awk function for a summary's settlement line: its gold, food, people
# and owner into g, f, p and o (0, 0, 0 and -1 when the line lacks them).
hall_fields='function hall(  i, pp) {
  g = 0; f = 0; p = 0; o = -1
  for (i = 2; i < NF; ++i) {
    if ($i == "gold") g = $(i + 1)
    if ($i == "food") f = $(i + 1)
    if ($i == "pop") { split($(i + 1), pp, "/"); p = pp[1] }
    if ($i == "owner") o = $(i + 1)
  }
}
'
# heroes SUMMARY: the players of the game still playing (14 and 15 aside)
# without a hero, one a line, each followed by 1 when a stronghold of its
# could hire one (150 gold or more, 10 food, and people above the 11 a
# hire leaves), else 0, then by 1 when it holds a stronghold at all, else 0.
heroes() {
  awk "$hall_fields"'$1 == "player" && $3 == "status" && $2 < 14 && $4 == 1 { seen[$2] = 1 }
       $1 == "army" && $3 == "class" && $4 ~ /Hero$/ && $5 > 0 { hero[$2] = 1 }
       $1 == "settlement" && $0 ~ /central [A-Za-z]*(TownHall|Townhall) / {
         hall()
         held[o] = 1
         if (g >= 150 && f >= 10 && p >= 12) rich[o] = 1 }
       END { for (p in seen) if (!hero[p]) print p, rich[p] + 0, held[p] + 0 }' "$1" | sort -n
}

# play OUT SEED NAME START...: one game in steps of a game minute, started
# with the options START of `dmtool game run` (a settings file or a random
# map); OUT gets "end MIN|none", "beaten P...", "stall MIN|none", "hits
# ...", "nohero10 P..." (holding a stronghold, without a hero for more than
# 3 minute steps), "recent10 P..." (holding one, hero lost in the 3 steps
# before), "lost10 P..." (holding none), "herogap N", and for four-player games the
# minute-10 lines "m10 ...".
play() {
  local out=$1 seed=$2 name=$3
  shift 3
  local start=("$@")
  local w=$dir/g.$seed.$name
  mkdir -p "$w"
  local m=0 still=0 quiet=0 stall=none end=none prev="" cur held="" lead now load=() hoard="" hoarded=0
  local gap="" longest=0 nohero10="" lost10="" recent10="" bare=""
  : > "$out"
  while [ "$m" -lt "$minutes" ]; do
    if [ "${#load[@]}" = 0 ]; then local opts=("${start[@]}"); else local opts=("${load[@]}"); fi
    if ! "$dmtool" game run "$game" "${opts[@]}" --ticks $step \
        --save-at $step "$w/next.sav" > "$w/sum.txt" 2> "$w/err.txt"; then
      echo "run failed at minute $m: $(tail -3 "$w/err.txt")" > "$out.fail"
      return 1
    fi
    m=$((m + 1))
    [ -z "${DM_SERIES_KEEP:-}" ] || cp "$w/sum.txt" "$DM_SERIES_KEEP/$name.$seed.m$m.txt"
    # A game that ended (a player beaten under the map's victory rule)
    # stands still: its step saves nothing.
    if [ -f "$w/next.sav" ]; then
      mv "$w/next.sav" "$w/cur.sav"
      load=(--load "$w/cur.sav")
    elif [ -z "$(beaten "$w/sum.txt")" ]; then
      echo "no save at minute $m" > "$out.fail"
      return 1
    fi
    if [ "$m" = 10 ] && [ "$name" = four ]; then
      awk '$1 == "settlement" { for (i = 2; i < NF; ++i) if ($i == "owner") print "m10 village", $0 }' "$w/sum.txt" >> "$out"
      awk '$1 == "army" && $3 == "class" && ($4 ~ /Hero$/ || $4 ~ /Druid$/) { print "m10", $0 }' "$w/sum.txt" >> "$out"
    fi
    if [ -n "$(beaten "$w/sum.txt")" ]; then
      end=$(awk '$1 == "ticks" { printf "%.1f", $4 / 60000 }' "$w/sum.txt")
      break
    fi
    # Heroes: the players without one at minute 10, and for each player the
    # minute steps in a row it has gone without one while a stronghold of
    # its could hire one (an economy pass hires at once then: a longer run
    # is a fault; a stronghold lost with the gold in it ends the run).
    now=$(heroes "$w/sum.txt")
    # The minute steps in a row each player has gone without a hero at
    # all (whatever its gold): a hero lost in the 3 minutes before minute
    # 10 is one the player still has time to replace.
    bare=$(awk -v prev="$bare" '
      BEGIN { n = split(prev, list, " "); for (i = 1; i <= n; ++i) { split(list[i], kv, ":"); run[kv[1]] = kv[2] } }
      NF == 3 { printf "%s:%d ", $1, run[$1] + 1 }' <<< "$now")
    if [ "$m" = 10 ]; then
      nohero10=$(awk -v bare="$bare" 'BEGIN { n = split(bare, list, " "); for (i = 1; i <= n; ++i) { split(list[i], kv, ":"); run[kv[1]] = kv[2] } }
        $3 == 1 && run[$1] > 3 { printf "%s ", $1 }' <<< "$now")
      recent10=$(awk -v bare="$bare" 'BEGIN { n = split(bare, list, " "); for (i = 1; i <= n; ++i) { split(list[i], kv, ":"); run[kv[1]] = kv[2] } }
        $3 == 1 && run[$1] <= 3 { printf "%s ", $1 }' <<< "$now")
      lost10=$(awk '$3 == 0 { printf "%s ", $1 }' <<< "$now")
    fi
    gap=$(awk -v prev="$gap" '
      BEGIN { n = split(prev, list, " "); for (i = 1; i <= n; ++i) { split(list[i], kv, ":"); run[kv[1]] = kv[2] } }
      NF == 3 { r = $2 == 1 ? run[$1] + 1 : 0; printf "%s:%d ", $1, r; if (r > most) most = r }
      END { printf "| %d", most }' <<< "$now")
    [ "${gap##*| }" -gt "$longest" ] && longest=${gap##*| }
    gap=${gap% |*}
    # Strongholds (town halls) holding more than 300 gold while a barracks of
    # their owner can train, minute by minute: the barracks stands (not
    # broken) and the store has what the cheapest recruit takes besides the
    # gold (10 food, and one of its people above the 10 a settlement keeps).
    hoard=$(awk -v prev="$hoard" "$hall_fields"'
      BEGIN { n = split(prev, list, " "); for (i = 1; i <= n; ++i) { split(list[i], kv, ":"); run[kv[1]] = kv[2] } }
      $1 == "object" && $2 ~ /Barracks$/ && $9 == "health" && $10 > 0 && $NF != "broken" { barracks[$6] = 1 }
      $1 == "settlement" && $0 ~ /central [A-Za-z]*TownHall / {
        hall()
        r = g > 300 && f >= 10 && p >= 11 && barracks[o] ? run[$2] + 1 : 0
        printf "%s:%d ", $2, r
        if (r > most) most = r
      }
      END { printf "| %d", most }' "$w/sum.txt")
    [ "${hoard##*| }" -gt "$hoarded" ] && hoarded=${hoard##*| }
    hoard=${hoard% |*}
    # Stalls: nothing changed at all, or one side has won and none of the
    # other players' settlements changed hands.
    cur=$(state "$w/sum.txt")
    if [ "$cur" = "$prev" ]; then still=$((still + 1)); else still=0; fi
    prev=$cur
    lead=$(won "$w/sum.txt")
    cur="$lead $(kept "$w/sum.txt" "$lead")"
    if [ "$lead" != -1 ] && [ "$cur" = "$held" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    held=$cur
    if { [ "$still" -ge 10 ] || [ "$quiet" -ge 10 ]; } && [ "$stall" = none ]; then stall=$((m - 10)); fi
  done
  {
    echo "end $end"
    echo "beaten $(beaten "$w/sum.txt" | tr '\n' ' ')"
    echo "stall $stall"
    echo "hoard $hoarded"
    echo "nohero10 $nohero10"
    echo "lost10 $lost10"
    echo "recent10 $recent10"
    echo "herogap $longest"
    echo "hits $( (grep '^ai [0-9]* limit hits' "$w/sum.txt" || true) | awk '{ printf "%s:%s ", $2, $5 }')"
  } >> "$out"
  rm -rf "$w"
}

# The games of the series, as "PAIR SIDE SEED" lines; then run JOBS at once.
: > "$dir/games"
for pair in $pairs; do
  for seed in $seeds; do
    if [ "$pair" = four ]; then
      echo "four 0 $seed" >> "$dir/games"
    else
      echo "$pair 0 $seed" >> "$dir/games"
      # A pairing of one level with itself is the same game on both sides.
      levels=${pair#*:}
      [ "${levels%-*}" = "${levels#*-}" ] || echo "$pair 1 $seed" >> "$dir/games"
    fi
  done
done

run_game() {  # PAIR SIDE SEED
  local pair=$1 side=$2 seed=$3 a b map levels tag
  if [ "$pair" = four ]; then
    settings "$dir/s.four.$seed.xml" packs/skirmish4 "$seed" \
      "1:$profile:2" "2:$profile:2" "3:$profile:2" "4:$profile:2"
    play "$dir/r.four.0.$seed" "$seed" four --settings "$dir/s.four.$seed.xml"
    return
  fi
  map=m1
  [ "${pair%%:*}" = "$pair" ] || map=${pair%%:*}
  levels=${pair#*:}
  a=${levels%-*}
  b=${levels#*-}
  if [ "$side" = 1 ]; then local t=$a; a=$b; b=$t; fi
  tag=${pair//:/.}.$side
  case $map in
    m1|m2)
      local pack=packs/skirmish
      [ "$map" = m2 ] && pack=packs/m2
      settings "$dir/s.$tag.$seed.xml" "$pack" "$seed" "1:$profile:$(level "$a")" "2:$profile:$(level "$b")"
      play "$dir/r.$tag.$seed" "$seed" "$tag" --settings "$dir/s.$tag.$seed.xml" ;;
    continent|islands)
      local templ=Continent
      [ "$map" = islands ] && templ=Islands
      play "$dir/r.$tag.$seed" "$seed" "$tag" --random "$templ" --mapsize 8192 --seed "$seed" \
        --slots "1g:$a:$profile,2r:$b:$profile" ;;
  esac
}
export -f play run_game settings beaten state kept won heroes level
export dir dmtool game minutes step profile hall_fields
failed=0
xargs -P "$jobs" -L 1 bash -c 'run_game "$@"' _ < "$dir/games" || failed=1

# The report, in the order of the games.
total=0
stalls=0
open=0
for pair in $pairs; do
  declare -A wins=()
  ends=()
  pstalls=0
  phoard=0
  pnohero=0
  precent=0
  plost=0
  pgap=0
  late=0
  levels=${pair#*:}
  tag=${pair//:/.}
  for side in 0 1; do
    { [ "$pair" = four ] || [ "${levels%-*}" = "${levels#*-}" ]; } && [ "$side" = 1 ] && continue
    for seed in $seeds; do
      r=$dir/r.$tag.$side.$seed
      total=$((total + 1))
      if [ -f "$r.fail" ]; then
        echo "$pair side $side seed $seed: $(cat "$r.fail")"
        continue
      fi
      end=$(awk '$1 == "end" { print $2 }' "$r")
      stall=$(awk '$1 == "stall" { print $2 }' "$r")
      read -ra lost <<< "$(awk '$1 == "beaten" { $1 = ""; print }' "$r")"
      if [ "$pair" = four ]; then
        win="first beaten: ${lost[*]:-none}"
      else
        a=${levels%-*}
        b=${levels#*-}
        if [ "$side" = 1 ]; then t=$a; a=$b; b=$t; fi
        if [ "$end" = none ] || [ "${#lost[@]}" != 1 ]; then
          win=none
        elif [ "${lost[0]}" = 1 ]; then
          win="p0:$a"
          wins[p0.$side]=$(( ${wins[p0.$side]:-0} + 1 ))
        else
          win="p1:$b"
          wins[p1.$side]=$(( ${wins[p1.$side]:-0} + 1 ))
        fi
      fi
      line="$pair side $side seed $seed: winner $win at $end min"
      [ "$end" = none ] && open=$((open + 1))
      [ "$end" != none ] && ends+=("$end")
      [ "$end" != none ] && awk -v e="$end" 'BEGIN { exit !(e > 30) }' && late=$((late + 1))
      if [ "$stall" != none ]; then
        line="$line | stall from $stall min"
        pstalls=$((pstalls + 1))
      fi
      hoarded=$(awk '$1 == "hoard" { print $2 }' "$r")
      [ "${hoarded:-0}" -gt "$phoard" ] && phoard=$hoarded
      [ "${hoarded:-0}" -gt 2 ] && line="$line | over 300 gold ${hoarded} min"
      nohero=$(awk '$1 == "nohero10" { $1 = ""; sub(/^ /, ""); print }' "$r")
      [ -z "$nohero" ] || line="$line | no hero at minute 10: $nohero"
      [ -z "$nohero" ] || pnohero=$((pnohero + 1))
      recent=$(awk '$1 == "recent10" { $1 = ""; sub(/^ /, ""); print }' "$r")
      [ -z "$recent" ] || line="$line | hero lost in the 3 min before minute 10: $recent"
      [ -z "$recent" ] || precent=$((precent + 1))
      nohold=$(awk '$1 == "lost10" { $1 = ""; sub(/^ /, ""); print }' "$r")
      [ -z "$nohold" ] || line="$line | no hero nor stronghold at minute 10: $nohold"
      [ -n "$nohero$recent" ] || [ -z "$nohold" ] || plost=$((plost + 1))
      gap=$(awk '$1 == "herogap" { print $2 }' "$r")
      [ "${gap:-0}" -gt 3 ] && line="$line | no hero $gap min while gold allowed"
      [ "${gap:-0}" -gt 3 ] && pgap=$((pgap + 1))
      line="$line | limit hits $(awk '$1 == "hits" { sub(/^hits /, ""); print }' "$r")"
      echo "$line"
      if [ "$pair" = four ]; then
        awk '$1 == "m10" && $2 == "village" { q = $0; sub(/^[^"]*"/, "", q); sub(/".*/, "", q)
          for (i = 3; i < NF; ++i) if ($i == "owner") print "  minute 10: settlement " $4 " \"" q "\" owner " $(i + 1) }' "$r" | grep -v '"Dunmarrow"\|"Castra Vallis"\|"Brennoc"\|"Castra Nova"' || true
        awk '$1 == "m10" && $2 == "army" { print "  minute 10: army", $3, $6, $5 }' "$r"
      fi
    done
  done
  stalls=$((stalls + pstalls))
  if [ "$pair" != four ]; then
    a=${levels%-*}
    b=${levels#*-}
    echo "$pair: $a as p0 won ${wins[p0.0]:-0}, $b as p1 won ${wins[p1.0]:-0}"
    [ "$a" = "$b" ] || echo "$pair: $b as p0 won ${wins[p0.1]:-0}, $a as p1 won ${wins[p1.1]:-0}"
  fi
  if [ "${#ends[@]}" -gt 0 ]; then
    printf '%s\n' "${ends[@]}" | sort -g | awk -v p="$pair" -v s="$pstalls" -v l="$late" \
      -v h="$phoard" '{ v[NR] = $1 } END { printf "%s: end minutes least %s median %s greatest %s spread %.1f | stalls %d | past 30 min %d | longest over 300 gold %d min\n", p, v[1], v[int((NR + 1) / 2)], v[NR], v[NR] - v[1], s, l, h }'
  else
    echo "$pair: no game ended | stalls $pstalls"
  fi
  echo "$pair: no hero at minute 10 for more than 3 min in $pnohero games; a hero lost in the 3 min before in $precent; and in $plost more only a player without a stronghold"
  echo "$pair: no hero for more than 3 min while a stronghold of its player could hire one in $pgap games"
  unset wins
done
echo "series: $total games, $stalls stalls, $open without an end within $minutes game minutes"
exit $failed
