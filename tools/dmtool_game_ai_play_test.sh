#!/usr/bin/env bash
# The computer opponent's own scripts at play, headless.
# - Every AI script of every profile compiles at game start: a four-player
#   game on "packs/skirmish4" with one profile a player logs no compile
#   error and no unknown script, and each AI runs its Main.vs.
# - On the skirmish map m1 a computer player at normal difficulty against an
#   idle human trains an army, kills every unit of the human and takes the
#   human's town hall settlement, all within 10 game minutes (4000 ticks of
#   150 ms; 30 are allowed), and never hits the script instruction limit.
# - Two runs with one seed print the same hashes; a game saved mid-way and
#   loaded goes on with the same hashes and AI state as the run that saved.
# - Every script is verified and prepared before play, at the start and at
#   a load: none is during play ("scripts verified in play 0").
# Usage: dmtool_game_ai_play_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

ai_part() { sed -n '/^\[AI\]/,/^$/p' "$1"; }
# army_class SUMMARY PLAYER CLASS: the army's count of that class (0 when
# the army never had one).
army_class() { awk -v p="$2" -v c="$3" '$1 == "army" && $2 == p && $3 == "class" && $4 == c { n = $5 } END { print n + 0 }' "$1"; }

# settings FILE GAME PLAYER... : a settings file for GAME; each PLAYER is
# "ID" (a human) or "ID:PROFILE:DIFFICULTY" (a computer player).
settings() {
  local file=$1 game=$2
  shift 2
  {
    echo '<settings_file>'
    echo "  <game name=\"$game\" type=\"single\"/>"
    echo '  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>'
    for p in "$@"; do
      IFS=: read -r id profile difficulty <<< "$p"
      if [ -n "${profile:-}" ]; then
        echo "  <player id=\"$id\" red=\"200\" green=\"40\" blue=\"40\" ai=\"$profile\" difficulty=\"$difficulty\"/>"
      else
        echo "  <player id=\"$id\" red=\"40\" green=\"96\" blue=\"232\"/>"
      fi
    done
    echo '  <thisplayer id="1"/>'
    echo '</settings_file>'
  } > "$file"
}

# Every profile's scripts compile; each AI of the four runs its main loop.
settings four.xml packs/skirmish4 1:STANDARD:2 2:AGGRESSIVE:3 3:DEFENSIVE:1 4:_TEUTON:2
DM_DEBUG_OUTPUT=1 "$DMTOOL" game run "$GAME" --settings four.xml --ticks 100 > four.txt 2> four.err ||
  fail "four-player run exited $?"
grep -qx 'scripts verified in play 0' four.txt || fail "scripts prepared in play: $(grep '^scripts verified' four.txt)"
grep -q "Error compiling" four.err && fail "an AI script does not compile: $(grep 'Error compiling' four.err)"
grep -q "Unknown script" four.err && fail "a script is missing: $(grep 'Unknown script' four.err)"
n=0
for pp in 0:STANDARD 1:AGGRESSIVE 2:DEFENSIVE 3:_TEUTON; do
  p=${pp%%:*}
  grep -q "^ai $p profile \"${pp#*:}\" " four.txt || fail "player $p's AI: $(ai_part four.txt)"
  grep -qx "ai $p slot 3 \"data/ai/Main.vs\"" four.txt || fail "player $p runs no Main.vs: $(ai_part four.txt)"
  n=$((n + 1))
done
[ "$n" = 4 ] || fail "not every profile checked"

# Normal difficulty against an idle human on m1: 4000 ticks are 10 game
# minutes, a third of the 30 the opponent may take.
settings m1.xml packs/skirmish 1 2:STANDARD:2
"$DMTOOL" game run "$GAME" --settings m1.xml --ticks 4000 > win.txt || fail "m1 run exited $?"
# Its soldiers count whichever barracks trained them: the Roman soldiers of
# its own, or Gaul soldiers of the human's barracks once it has taken them.
soldiers=$(( $(army_class win.txt 1 RomanSoldier) + $(army_class win.txt 1 GaulSoldier) ))
[ "$soldiers" -gt 8 ] || fail "the computer trained no army: $(grep '^army 1 class' win.txt)"
for c in GaulSoldier GaulArcher GaulHero; do
  [ "$(army_class win.txt 0 $c)" = 0 ] || fail "the human keeps $c: $(grep '^army 0 class' win.txt)"
done
grep -q '^settlement 0 "Dunmarrow" owner 1 central GaulTownHall ' win.txt ||
  fail "the human's settlement is not taken: $(grep '^settlement 0 ' win.txt)"
left=$(awk '$1 == "army" && $2 == 0 && $3 == "class" { n += $5 } END { print n + 0 }' win.txt)
[ "$left" = 0 ] || fail "the human keeps units: $(grep '^army 0 class' win.txt)"
grep -qx 'ai 1 limit hits 0' win.txt || fail "instruction limit hit: $(grep '^ai 1 limit' win.txt)"

# One seed, two runs: the same hashes; saved at tick 1500 and loaded, the
# game goes on as the run that saved it, the AI's state included.
"$DMTOOL" game run "$GAME" --settings m1.xml --ticks 3000 --hashes > h1.txt || fail "first hash run exited $?"
"$DMTOOL" game run "$GAME" --settings m1.xml --ticks 3000 --hashes > h2.txt || fail "second hash run exited $?"
cmp -s h1.txt h2.txt || fail "two runs differ: $(diff h1.txt h2.txt | head -5)"
[ "$(army_class h1.txt 1 RomanSoldier)" -gt 4 ] || fail "nothing trained by tick 3000: $(grep '^army 1 class' h1.txt)"
"$DMTOOL" game run "$GAME" --settings m1.xml --ticks 3000 --save-at 1500 mid.sav > s.txt || fail "saving run exited $?"
grep -q '^saved mid.sav tick 1500 ' s.txt || fail "no save line: $(grep '^saved' s.txt)"
"$DMTOOL" game run "$GAME" --settings m1.xml --load mid.sav --ticks 1500 > l.txt || fail "loading run exited $?"
diff <(ai_part s.txt | grep -v ' limit hits ') <(ai_part l.txt | grep -v ' limit hits ') > /dev/null ||
  fail "the AI differs after the load: $(diff <(ai_part s.txt) <(ai_part l.txt) | head -10)"
sed -n '/^\[GAMETIME\]/,$p' s.txt > s3.txt
sed -n '/^\[GAMETIME\]/,$p' l.txt > l3.txt
cmp -s s3.txt l3.txt || fail "final dumps differ after the load: $(diff s3.txt l3.txt | head -5)"
grep -qx 'scripts verified in play 0' l.txt || fail "scripts prepared in play after the load: $(grep '^scripts verified' l.txt)"
echo "dmtool game ai play passed"
