#!/usr/bin/env bash
# A ship ferries four soldiers between two harbours of a random Islands map
# (8192, seed 101). Every harbour there stands on a sand shore behind
# shallows wider than its water exits reach, so no exit lies on deep water,
# and the deep water before any harbour lies farther from land than
# passengers can be put ashore. The shipyard of settlement 14 builds a ship:
# it launches on deep water in reach of the shore, not at the hall on the
# sand. Four soldiers summoned beside the hall board it. Sent to land at the
# hall of the shipyard of settlement 18 (on land, behind its shallows) it
# sails to the landing place nearest to it, stops on deep water and puts all
# four ashore on land near that hall. Two runs print the same hashes.
# Usage: dmtool_game_ship_landing_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
map=(--random Islands --mapsize 8192 --seed 101)

# hall FILE INDEX: the settlement's central building place as "X Y".
hall() {
  awk -v i="$2" '$1 == "settlement" && $2 == i { for (k = 3; k < NF; ++k) if ($k == "at") { split($(k + 1), p, ","); print p[1], p[2] } }' "$1"
}
"$DMTOOL" game run "$GAME" "${map[@]}" --ticks 1 > m.txt || fail "map run exited $?"
read -r fx fy <<< "$(hall m.txt 14)"
read -r tx ty <<< "$(hall m.txt 18)"
[ -n "${fx:-}" ] && [ -n "${tx:-}" ] || fail "no shipyards 14 and 18: $(grep '^settlement' m.txt)"
grep -q "^settlement 14 .* central GaulShipyard at " m.txt && grep -q "^settlement 18 .* central RomanShipyard at " m.txt ||
  fail "the map's harbours changed: $(grep "^settlement 1[48] " m.txt)"

# The soldiers (player 15, the harbours' owner) beside the hall; then the
# ship, which launches from the garrison by itself.
{
  for dy in -60 0 60 120; do echo "2 15 CZNCmdSummonObject player=15 x=$((fx + 100)) y=$((fy + dy)) class=GaulSoldier"; done
  echo "3 prompt IdxToSet(14).CreateShip()"
} > make.txt
"$DMTOOL" game run "$GAME" "${map[@]}" --ticks 60 --commands make.txt > a.txt || fail "launch run exited $?"
ship=$(awk '$1 == "ship" { print $2 }' a.txt)
soldiers=$(awk -v x=$((fx + 100)) '$1 == "object" && $2 == "GaulSoldier" && $6 == 15 { split($8, p, ","); if (p[1] == x) print $4 }' a.txt)
[ -n "$ship" ] || fail "no ship: $(tail -3 a.txt)"
[ "$(echo $soldiers | wc -w)" = 4 ] || fail "soldiers: $(grep '^object GaulSoldier' a.txt)"
read -r sx sy <<< "$(awk -v h="$ship" '$1 == "object" && $2 == "ShipL" && $4 == h { split($8, p, ","); print p[1], p[2] }' a.txt)"
[ $(((sx - fx) * (sx - fx) + (sy - fy) * (sy - fy))) -ge $((400 * 400)) ] ||
  fail "the ship launched at $sx,$sy, on the hall's sand at $fx,$fy"

# Aboard, then to the other harbour's hall.
{
  cat make.txt
  for h in $soldiers; do echo "61 15 CZNCmdSelAdd h=$h"; done
  echo "61 15 CZNCmdUI cmd=boardship handle=$ship modifiers=2"
  for h in $soldiers; do echo "200 15 CZNCmdSelRemove h=$h"; done
  echo "200 15 CZNCmdSelAdd h=$ship"
  echo "200 15 CZNCmdUI cmd=land x=$tx y=$ty modifiers=2"
} > ferry.txt
"$DMTOOL" game run "$GAME" "${map[@]}" --ticks 700 --commands ferry.txt --hashes > c.txt || fail "ferry run exited $?"
grep -q "^ship $ship passengers 0/8 " c.txt || fail "still aboard: $(grep "^ship\|ShipL handle $ship " c.txt)"
read -r ex ey <<< "$(awk -v h="$ship" '$1 == "object" && $2 == "ShipL" && $4 == h { split($8, p, ","); print p[1], p[2] }' c.txt)"
landed=()
for h in $soldiers; do
  read -r ux uy <<< "$(awk -v h=$h '$1 == "object" && $2 == "GaulSoldier" && $4 == h { split($8, p, ","); print p[1], p[2] }' c.txt)"
  [ -n "${ux:-}" ] || fail "soldier $h is not on the map"
  [ $(((ux - tx) * (ux - tx) + (uy - ty) * (uy - ty))) -le $((700 * 700)) ] ||
    fail "soldier $h ashore at $ux,$uy, not near the hall at $tx,$ty"
  landed+=("$ux, $uy")
done
# The ship launched and ended on deep water; the soldiers stand on land
# (the console variables count them).
{
  echo "1 prompt cvar1(IsPointInWater(Point($sx, $sy)) + IsPointInWater(Point($ex, $ey)))"
  for p in "${landed[@]}"; do echo "1 prompt cvar2(cvar2() + IsPointInWater(Point($p)))"; done
  echo "2 prompt pr(cvar1() * 10 + cvar2())"
} > water.txt
"$DMTOOL" game run "$GAME" "${map[@]}" --ticks 3 --commands water.txt > w.txt || fail "water run exited $?"
grep -qx 'console 20' w.txt ||
  fail "launched at $sx,$sy, ended at $ex,$ey, ashore at ${landed[*]}: $(grep '^console\|^prompt' w.txt) (20: both on water, none ashore in it)"
"$DMTOOL" game run "$GAME" "${map[@]}" --ticks 700 --commands ferry.txt --hashes > d.txt || fail "second ferry run exited $?"
cmp -s c.txt d.txt || fail "two runs differ: $(diff c.txt d.txt | head -5)"
echo "dmtool game: a ship ferries four soldiers between two harbours of an Islands map: ok"
