#!/usr/bin/env bash
# "dmtool game run --random" on a Continent map of 16384 units for four
# slots in two teams (1g,2r,1g,2r), NewPF 2: every player's town hall
# stands within 1024 of its stronghold; after 1200 ticks the computer
# players have more units than at the start; two runs give the same
# hashes; the view opens on player 0's town hall. Over seeds 1-5 of Continent 8192/2, 16384/4 and 32768/8 and of
# Islands 16384/4 every player gets its town and village; on three seeds of
# Continent 8192/2 every player starts with its three swordsmen and its hero,
# and on seed 3 of the four-slot map every neutral town with its own.
# "map random" prints a slot line per player with its town
# and village templates and a settlement line per town; "map templates"
# lists the library.
#   dmtool_game_random_towns_test.sh DMTOOL GAME_DIR
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
args=(--random Continent --mapsize 16384 --slots 1g,2r,1g,2r --newpf 2)

(cd "$GAME" && "$DMTOOL" map random . Continent "$dir/m" --mapsize 16384 --slots 1g,2r,1g,2r) > m.txt ||
  fail "map random exited $?"
[ "$(grep -c '^slot [0-3] race [01] town [0-9]*,[0-9]* "\(Gaul\|Rome\) Town [12]" village [0-9]*,[0-9]* "\(Gaul\|Rome\) Village [12]"$' m.txt)" = 4 ] ||
  fail "not a slot line per player: $(grep '^slot' m.txt)"
grep -q '^slot 1 race 1 town [0-9,]* "Rome Town' m.txt || fail "slot 1 is not Roman: $(grep '^slot 1' m.txt)"
for p in 0 1 2 3; do
  grep -q "^settlement [0-9]* \"\" owner $p central \(Gaul\|Roman\)TownHall " m.txt || fail "no town of player $p"
done
grep -q '^class GaulTownHall [0-9]*$' m.txt || fail "no class lines"

# The library as the generator reads it: each record with its box, centre and objects.
"$DMTOOL" map templates "$GAME" > t.txt || fail "map templates exited $?"
grep -q '^record 0 Gaul Town 1 [0-9]*x[0-9]* centre [0-9]*,[0-9]* objects 11$' t.txt || fail "no first town: $(head -1 t.txt)"
grep -q '^  GTownhall -\?[0-9]*,-\?[0-9]*$' t.txt || fail "no town hall offset line"
[ "$(grep -c '^record ' t.txt)" -ge 8 ] || fail "fewer than eight templates"
"$DMTOOL" map templates "$dir" > /dev/null 2>&1 && fail "map templates ran outside a game folder"

for c in "Continent 8192 1g,2r" "Continent 16384 1g,2r,1g,2r" "Continent 32768 1g,2r,1g,2r,1g,2r,1g,2r" \
         "Islands 16384 1g,2r,1g,2r"; do
  read -r templ size slots <<< "$c"
  players=$(tr ',' '\n' <<< "$slots" | grep -c .)
  for seed in 1 2 3 4 5; do
    (cd "$GAME" && "$DMTOOL" map random . "$templ" "$dir/n" --mapsize "$size" --slots "$slots" --seed "$seed") > n.txt ||
      fail "map random $templ $size seed $seed exited $?"
    [ "$(grep -c '^slot .* town .* village ' n.txt)" = "$players" ] || fail "$templ $size seed $seed: $(grep '^slot' n.txt)"
    [ "$(grep -c '^settlement [0-9]* "" owner [0-7] central \(Gaul\|Roman\)TownHall ' n.txt)" = "$players" ] ||
      fail "$templ $size seed $seed: not a town per player"
  done
done

# Every player starts with its town's whole army: three swordsmen and a
# hero. On these seeds a stone scattered without regard to the towns lands
# on a swordsman's place, and the finished map removes a unit that stands on
# a blocked cell.
for c in "1g,2r 3" "0r,1g 14" "0r,1g 25"; do
  read -r slots seed <<< "$c"
  "$DMTOOL" game run "$GAME" --random Continent --slots "$slots" --seed "$seed" --ticks 1 --dump > u.txt ||
    fail "Continent $slots seed $seed exited $?"
  for p in 0 1; do
    army=$(awk -v p=$p '$1 == "object" && $6 == p && $2 ~ /^(Gaul|Roman)(Soldier|Hero)$/ { n[$2 ~ /Hero$/ ? "heroes" : "swordsmen"]++ }
                        END { printf "%d swordsmen %d heroes", n["swordsmen"], n["heroes"] }' u.txt)
    [ "$army" = "3 swordsmen 1 heroes" ] || fail "Continent $slots seed $seed: player $p starts with $army"
  done
done

# Neutral towns keep their whole army too: on this seed a mountain ridge
# drawn after the neutral settlements once covered two of a neutral Gaul
# town's swordsmen, and the finished map removed them.
"$DMTOOL" game run "$GAME" "${args[@]}" --seed 3 --ticks 1 --dump > n3.txt || fail "seed 3 exited $?"
halls=$(awk '$1 == "settlement" && $4 == "owner" && $5 == 14 && $7 ~ /^(Gaul|Roman)TownHall$/ { print $9 }' n3.txt)
[ -n "$halls" ] || fail "seed 3: no neutral town"
for hall in $halls; do
  army=$(awk -v hx="${hall%,*}" -v hy="${hall#*,}" '
    $1 == "object" && $6 == 14 && $2 ~ /^(Gaul|Roman)(Soldier|Hero)$/ {
      split($8, a, ","); if ((a[1] - hx) ^ 2 + (a[2] - hy) ^ 2 <= 500 ^ 2) n[$2 ~ /Hero$/ ? "heroes" : "swordsmen"]++ }
    END { printf "%d swordsmen %d heroes", n["swordsmen"], n["heroes"] }' n3.txt)
  [ "$army" = "3 swordsmen 1 heroes" ] || fail "seed 3: the neutral town at $hall starts with $army"
done

"$DMTOOL" game run "$GAME" "${args[@]}" --ticks 2 --dump > s.txt || fail "first run exited $?"
for p in 0 1 2 3; do
  read -r sx sy <<< "$(awk -v p=$p '$1 == "stronghold" && $2 == p { split($3, a, ","); print a[1], a[2] }' m.txt)"
  hall=$(awk -v p=$p '$1 == "object" && $2 ~ /TownHall$/ && $6 == p { print $8; exit }' s.txt)
  [ -n "$hall" ] || fail "player $p has no town hall"
  hx=${hall%,*} hy=${hall#*,}
  d2=$(( (hx - sx) * (hx - sx) + (hy - sy) * (hy - sy) ))
  [ "$d2" -le $((1024 * 1024)) ] || fail "player $p's town hall at $hall is far from its stronghold $sx,$sy"
done

# The view opens on the local player's town hall.
"$DMTOOL" game run "$GAME" "${args[@]}" --ticks 1 --frame f.bmp --dump > f.txt || fail "frame run exited $?"
hall=$(awk '$1 == "object" && $2 ~ /TownHall$/ && $6 == 0 { print $8; exit }' f.txt)
read -r vl vt vr vb <<< "$(awk '$1 == "viewport" { print $2, $3, $4, $5; exit }' f.txt)"
[ -n "$hall" ] && [ -n "${vr:-}" ] || fail "no town hall or no viewport: $(grep viewport f.txt)"
dx=$(( (vl + vr) / 2 - ${hall%,*} ))
[ "${dx#-}" -le 16 ] || fail "the view ($vl $vt $vr $vb) is not on the town hall at $hall"

# Slots of one team are allies: player 0 (team 1) and player 2 (team 1),
# players 1 and 3 (team 2); the local player 0 is human, the others play.
grep -qx 'relations 0 35 0 15 0 0 0 0 0 0 0 0 0 0 0 0 0' s.txt || fail "player 0's relations: $(grep '^relations 0 ' s.txt)"
grep -qx 'relations 1 0 35 0 15 0 0 0 0 0 0 0 0 0 0 0 0' s.txt || fail "player 1's relations: $(grep '^relations 1 ' s.txt)"

# Player 0's swordsman sent to its ally's town hall gets there.
soldier=$(awk '$1 == "object" && $2 == "GaulSoldier" && $6 == 0 { print $4; exit }' s.txt)
ally=$(awk '$1 == "object" && $2 ~ /TownHall$/ && $6 == 2 { print $8; exit }' s.txt)
[ -n "$soldier" ] && [ -n "$ally" ] || fail "no swordsman of player 0 or no town hall of player 2"
printf '3 0 CZNCmdSelAdd h=%s\n3 0 CZNCmdDefault modifiers=2 x=%s y=%s\n' "$soldier" "${ally%,*}" "$(( ${ally#*,} + 200 ))" > walk.txt
"$DMTOOL" game run "$GAME" "${args[@]}" --ticks 1200 --commands walk.txt --dump --hashes > a.txt || fail "long run exited $?"
at=$(awk -v h="$soldier" '$1 == "object" && $4 == h { print $8; exit }' a.txt)
[ -n "$at" ] || fail "the swordsman $soldier is gone"
d2=$(( (${at%,*} - ${ally%,*}) ** 2 + (${at#*,} - ${ally#*,}) ** 2 ))
[ "$d2" -le $((300 * 300)) ] || fail "the swordsman ended at $at, not within 300 of the ally's town hall at $ally"

units() { awk -v p="$2" '$1 == "object" && $6 == p && $11 == "level"' "$1" | wc -l; }
for p in 1 2 3; do
  [ "$(units a.txt $p)" -gt "$(units s.txt $p)" ] || fail "computer player $p did not grow: $(units s.txt $p) to $(units a.txt $p)"
done

"$DMTOOL" game run "$GAME" "${args[@]}" --ticks 1200 --commands walk.txt --dump --hashes > b.txt ||
  fail "second long run exited $?"
cmp -s a.txt b.txt || fail "two runs differ: $(diff a.txt b.txt | head -5)"
echo ok
