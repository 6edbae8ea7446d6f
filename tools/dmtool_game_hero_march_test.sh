#!/usr/bin/env bash
# End to end on the skirmish map m1: a Gaulish hero and eight swordsmen of
# player 0 are summoned; the swordsmen, selected, take the "attach" order on
# the hero and join his army. The hero alone is then selected and sent east
# by one right-click: his Move marches the army in formation, and once the
# march is over every swordsman stands within the formation's radius of its
# slot. Two runs print the same hashes; the summary's hero line lists the
# army; a game saved during the march, or before it began, and loaded runs
# on to the same hashes.
# Usage: dmtool_game_hero_march_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

{ echo "2 0 CZNCmdSummonObject player=0 x=3000 y=5000 class=GaulHero"
  for i in 0 1 2 3 4 5 6 7; do
    echo "2 0 CZNCmdSummonObject player=0 x=$((2850 + (i % 4) * 60)) y=$((5150 + (i / 4) * 60)) class=GaulSoldier"
  done; } > "$dir/summon.txt"
"$DMTOOL" game run "$GAME" --ticks 4 --commands "$dir/summon.txt" > "$dir/s.txt" || fail "summon run exited $?"
h=$(object_handle "$dir/s.txt" GaulHero 0 3000,5000)
soldiers=$(for i in 0 1 2 3 4 5 6 7; do
  object_handle "$dir/s.txt" GaulSoldier 0 "$((2850 + (i % 4) * 60)),$((5150 + (i / 4) * 60))"; done)
[ -n "$h" ] && [ "$(echo "$soldiers" | wc -l)" = 8 ] || fail "not summoned: $(grep '^object' "$dir/s.txt")"

# The view at (2800, 3200): the map point (X, Y) is the window point
# (X - 2800, Y * 181 / 256 - 3200). The hero is clicked at his feet (which
# selects him alone) and the right-click aims at (3400, 5000).
{ cat "$dir/summon.txt"
  for s in $soldiers; do echo "3 0 CZNCmdSelAdd h=$s"; done
  echo "3 0 CZNCmdUI cmd=attach modifiers=2 handle=$h"
  echo "6 input ldown 200 335"
  echo "6 input lup 200 335"
  echo "8 input rdown 600 335"; } > "$dir/march.txt"
for run in 1 2; do
  "$DMTOOL" game run "$GAME" --ticks 100 --view 2800,3200 --hashes --commands "$dir/march.txt" > "$dir/run$run.txt" ||
    fail "run $run exited $?"
done
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
grep -q "^hero $h army 8/12 " "$dir/run1.txt" || fail "the army: $(grep '^hero' "$dir/run1.txt")"
hx=$(awk -v h="$h" '$1 == "object" && $4 == h { split($8, p, ","); print p[1] }' "$dir/run1.txt")
[ -n "$hx" ] && [ "$hx" -gt 3300 ] || fail "the hero did not march: $(grep "^object GaulHero" "$dir/run1.txt")"
# Every member within the formation's radius of its slot's sample point.
awk -v h="$h" '
  $1 == "object" { split($8, p, ","); x[$4] = p[1]; y[$4] = p[2] }
  $1 == "formation" && $2 == h { for (i = 3; i <= NF; ++i) if ($i == "radius") r = $(i + 1); on = 1; next }
  $1 == "formation" { on = 0 }
  on && $1 == "slot" { split($6, s, ","); u[$2] = s[1] "," s[2] }
  END {
    n = 0
    for (k in u) {
      split(u[k], s, ",")
      dx = x[k] - s[1]; dy = y[k] - s[2]
      if (dx * dx + dy * dy > r * r) { print "unit " k " at " x[k] "," y[k] " slot " u[k] " radius " r; bad = 1 }
      ++n
    }
    if (n != 8) { print "slots " n; bad = 1 }
    exit bad
  }' "$dir/run1.txt" > "$dir/far.txt" || fail "the army did not keep its slots: $(cat "$dir/far.txt")"

# Saved in the middle of the march and loaded: the same hashes every tick.
"$DMTOOL" game run "$GAME" --ticks 100 --view 2800,3200 --hashes --commands "$dir/march.txt" --save-at 20 march.sav \
  > "$dir/a.txt" || fail "saving run exited $?"
line=$(grep '^saved march.sav tick 20 gametime ' "$dir/a.txt") || fail "no save line"
saved=${line##* }
"$DMTOOL" game run "$GAME" --load march.sav --ticks 80 --view 2800,3200 --hashes > "$dir/b.txt" || fail "loading run exited $?"
awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object |saved )/{p=0} p' "$dir/a.txt" > "$dir/a2.txt"
awk '/^tick /{p=1; print "gametime",$4; next}
  /^(records|ticks |game |map |object )/{p=0} p' "$dir/b.txt" > "$dir/b2.txt"
[ "$(grep -c '^gametime' "$dir/b2.txt")" = 80 ] || fail "not 80 ticks after the load"
cmp -s "$dir/a2.txt" "$dir/b2.txt" || fail "hashes differ after the load: $(diff "$dir/a2.txt" "$dir/b2.txt" | head -5)"

# Saved while the soldiers walk to join the hero, before his first step:
# loaded and given the rest of the orders, the march runs as in the game
# that went on, at the same formation speed and with the same hashes.
awk '{ $1 = $1 - 4; print }' "$dir/march.txt" | awk '$1 >= 1' > "$dir/after.txt"
"$DMTOOL" game run "$GAME" --ticks 100 --view 2800,3200 --hashes --commands "$dir/march.txt" --save-at 4 early.sav \
  > "$dir/c.txt" || fail "early saving run exited $?"
line=$(grep '^saved early.sav tick 4 gametime ' "$dir/c.txt") || fail "no early save line"
saved=${line##* }
"$DMTOOL" game run "$GAME" --load early.sav --ticks 96 --view 2800,3200 --hashes --commands "$dir/after.txt" \
  > "$dir/d.txt" || fail "early loading run exited $?"
awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object |saved )/{p=0} p' "$dir/c.txt" > "$dir/c2.txt"
awk '/^tick /{p=1; print "gametime",$4; next}
  /^(records|ticks |game |map |object )/{p=0} p' "$dir/d.txt" > "$dir/d2.txt"
[ "$(grep -c '^gametime' "$dir/d2.txt")" = 96 ] || fail "not 96 ticks after the early load"
cmp -s "$dir/c2.txt" "$dir/d2.txt" || fail "hashes differ after the early load: $(diff "$dir/c2.txt" "$dir/d2.txt" | head -5)"
[ "$(grep "^formation $h " "$dir/c.txt")" = "$(grep "^formation $h " "$dir/d.txt")" ] ||
  fail "the formations differ: $(grep "^formation $h " "$dir/c.txt" "$dir/d.txt")"
echo "hero march on m1: ok"
