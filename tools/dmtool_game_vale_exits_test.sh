#!/usr/bin/env bash
# The bundled adventure's exits and inns in `dmtool game run`: map a lists
# its areas (the road east shut during the meeting, the arrival from b);
# once the meeting is played through the road opens, the party walks into
# it and the adventure changes to map b, where the party stands in the
# arrival area; walking into b's own exit brings it back to a's arrival
# area, with the road open. Two runs print the same.
# Usage: dmtool_game_vale_exits_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
GAME=$(own_game_copy "$GAME") || exit 1
vale_settings vale.xml
run() { "$DMTOOL" game run "$GAME" --settings vale.xml "$@"; }

# During the meeting the road east is shut.
run --ticks 10 > start.txt 2> err.txt || fail "start run exited $?: $(cat err.txt)"
grep -Eq '^area ToB [0-9]+ circle 1800 1200 200 next b FromA enabled 0$' start.txt ||
  fail "exit of a: $(grep '^area' start.txt)"
grep -Eq '^area FromB [0-9]+ circle 1150 1200 250 next - - enabled 1$' start.txt || fail "arrival of a: $(grep '^area' start.txt)"
[ "$(grep -c '^area ' start.txt)" = 2 ] || fail "areas of a: $(grep '^area' start.txt)"
party=$(awk '/^object GaulSoldier handle /{print $4}' start.txt | tr '\n' ' ')
[ "$(echo $party | wc -w)" = 2 ] || fail "party: $(grep '^object' start.txt)"

# The meeting played through (the greeting's first choice, then the space
# bar through its phrases and the word on the field), then the party walks
# east into the road.
{
  cat <<'LINES'
@3100 ui click 1
@3300 ui kdown 32
@3350 ui kup 32
@3500 ui kdown 32
@3550 ui kup 32
@3700 ui kdown 32
@3750 ui kup 32
LINES
  for h in $party; do echo "20 0 CZNCmdSelAdd h=$h"; done
  echo "20 0 CZNCmdDefault modifiers=2 x=1800 y=1200"
} > walk.txt
run --ticks 160 --commands walk.txt > one.txt 2> err.txt || fail "walking run exited $?: $(cat err.txt)"
grep -Eq '^changed map b tick [0-9]+$' one.txt || fail "no change to b: $(grep -i 'map\|^area' one.txt | head)"
grep -Eq '^area FromA [0-9]+ circle 3000 3000 250 next - - enabled 1$' one.txt || fail "arrival of b: $(grep '^area' one.txt)"
grep -Eq '^area ToA [0-9]+ rect 2200 2900 2400 3100 next a FromB enabled 1$' one.txt ||
  fail "exit of b: $(grep '^area' one.txt)"
# Both party members stand in b's arrival area (centre 3000,3000, radius 250).
[ "$(grep -c '^object GaulSoldier ' one.txt)" = 2 ] || fail "party on b: $(grep '^object' one.txt)"
awk '/^object GaulSoldier /{split($8, p, ","); dx = p[1] - 3000; dy = p[2] - 3000;
  if (dx * dx + dy * dy > 250 * 250) { print "outside: " $0; bad = 1 } } END { exit bad }' one.txt ||
  fail "the party is not in FromA"
run --ticks 160 --commands walk.txt > two.txt 2> /dev/null || fail "second walking run exited $?"
cmp -s one.txt two.txt || fail "two runs differ: $(diff one.txt two.txt | head -5)"

# Back west through b's exit.
cp walk.txt back.txt
for h in $(awk '/^object GaulSoldier handle /{print $4}' one.txt); do echo "120 0 CZNCmdSelAdd h=$h" >> back.txt; done
echo "120 0 CZNCmdDefault modifiers=2 x=2300 y=3000" >> back.txt
run --ticks 240 --commands back.txt > back.out 2> err.txt || fail "return run exited $?: $(cat err.txt)"
grep -Eq '^changed map a tick [0-9]+$' back.out || fail "no change back to a: $(grep -i 'map\|^area' back.out | head)"
grep -Eq '^area ToB [0-9]+ circle 1800 1200 200 next b FromA enabled 1$' back.out ||
  fail "a's road after the return: $(grep '^area' back.out)"
[ "$(grep -c '^object GaulSoldier ' back.out)" = 2 ] || fail "party on a: $(grep '^object' back.out)"
awk '/^object GaulSoldier /{split($8, p, ","); dx = p[1] - 1150; dy = p[2] - 1200;
  if (dx * dx + dy * dy > 250 * 250) { print "outside: " $0; bad = 1 } } END { exit bad }' back.out ||
  fail "the party is not in FromB"
echo PASS
