#!/usr/bin/env bash
# End to end on the skirmish map m1: an attack order on an enemy at the far
# side of the map follows it all the way, as a move order would, re-planning
# each time a stretch of route ends. Player 0's Gaulish swordsman by the
# north-west town is ordered (the default order on the target) to attack a
# Roman swordsman by the south-east camp, some 7,300 map units away: after
# 150 ticks it is still on its order and well past the first stretch, and
# by tick 450 the two have fought: one is dead and the other, at level 2,
# stands at the Roman's place. A Gaulish archer ordered the same way walks
# until the Roman is within its range and shoots it dead from there. Two
# runs print the same hashes. Player 1 has no computer opponent here: its
# soldiers stand still, so the fight is the two ordered ones' alone (the
# opponent sends every idle soldier against a lone raider).
# Usage: dmtool_game_attack_across_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cat > "$dir/settings.xml" <<'SETTINGS'
<settings_file>
  <game name="packs/skirmish" type="single"/>
  <settings decoranims="yes" colorize="no" syncseed="111" normseed="22"/>
  <player id="1" red="40" green="96" blue="232"/>
  <player id="2" red="216" green="48" blue="40"/>
  <thisplayer id="1"/>
</settings_file>
SETTINGS

# The handles of the map's soldiers, from a run without orders.
"$DMTOOL" game run "$GAME" --settings "$dir/settings.xml" --ticks 2 > "$dir/s.txt" || fail "first run exited $?"
g=$(object_handle "$dir/s.txt" GaulSoldier 0 1400,1300)
a=$(object_handle "$dir/s.txt" GaulArcher 0 1420,1460)
r=$(object_handle "$dir/s.txt" RomanSoldier 1 6600,6600)
r2=$(object_handle "$dir/s.txt" RomanSoldier 1 6680,6600)
[ -n "$g" ] && [ -n "$a" ] && [ -n "$r" ] && [ -n "$r2" ] ||
  fail "soldiers missing on the map: $(grep '^object' "$dir/s.txt")"

attack() {  # ATTACKER TARGET FILE
  { echo "3 0 CZNCmdSelAdd h=$1"; echo "3 0 CZNCmdDefault modifiers=2 handle=$2"; } > "$3"
}
run() {  # COMMANDS TICKS OUT
  "$DMTOOL" game run "$GAME" --settings "$dir/settings.xml" --ticks "$2" --hashes --dump --commands "$1" > "$3" || fail "run of $2 ticks exited $?"
}
line() { grep "^object [A-Za-z]* handle $1 " "$2"; }
# "X Y LEVEL ORDER" of an object line.
fields() { awk '{ split($8, p, ","); print p[1], p[2], $12, $14 }'; }

attack "$g" "$r" "$dir/sword.txt"
run "$dir/sword.txt" 150 "$dir/sword150.txt"
read -r x y _ order <<< "$(line "$g" "$dir/sword150.txt" | fields)"
[ "$order" = Attack ] && [ "${x:-0}" -gt 2600 ] && [ "${y:-0}" -gt 2600 ] ||
  fail "the swordsman gave up on the way: $(line "$g" "$dir/sword150.txt")"

run "$dir/sword.txt" 450 "$dir/sword1.txt"
run "$dir/sword.txt" 450 "$dir/sword2.txt"
cmp -s "$dir/sword1.txt" "$dir/sword2.txt" || fail "two runs differ: $(diff "$dir/sword1.txt" "$dir/sword2.txt" | head -5)"
left=$( (line "$g" "$dir/sword1.txt"; line "$r" "$dir/sword1.txt") | grep -c .)
[ "$left" = 1 ] || fail "no fight: $left of the two left: $(line "$g" "$dir/sword1.txt") $(line "$r" "$dir/sword1.txt")"
read -r x y level _ <<< "$( (line "$g" "$dir/sword1.txt"; line "$r" "$dir/sword1.txt") | fields)"
[ "$level" = 2 ] || fail "the survivor did not win the fight: $(line "$g" "$dir/sword1.txt") $(line "$r" "$dir/sword1.txt")"
dx=$((x - 6600)) dy=$((y - 6600))
[ $((dx * dx + dy * dy)) -le $((120 * 120)) ] || fail "the fight was not at the target: $x,$y"

attack "$a" "$r2" "$dir/bow.txt"
run "$dir/bow.txt" 450 "$dir/bow1.txt"
[ -z "$(line "$r2" "$dir/bow1.txt")" ] || fail "the archer's target lives: $(line "$r2" "$dir/bow1.txt")"
read -r x y level _ <<< "$(line "$a" "$dir/bow1.txt" | fields)"
[ -n "$x" ] && [ "$level" -ge 2 ] || fail "the archer did not win: $(line "$a" "$dir/bow1.txt")"
dx=$((x - 6680)) dy=$((y - 6600)) d2=$((dx * dx + dy * dy))
[ "$d2" -ge $((250 * 250)) ] && [ "$d2" -le $((480 * 480)) ] || fail "the archer did not shoot from its range: $x,$y"
echo "dmtool game attack across the map: ok"
