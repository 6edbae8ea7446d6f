#!/usr/bin/env bash
# End to end on the walled-bay map m2: five crows of the neutral player on
# the bay's south shore take off, circle and land again, and the summary
# ends their lines with the height and "air", "ground" or "landing"; a
# wraith haunts the ruins south of the bay; two runs print the same sync
# hashes at every tick; --dump shows a unit's damage-magic mark.
# Crows and the wraith belong to player 14, whom nobody wins over.
# Usage: dmtool_game_flyers_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
S="$GAME/data/settings_m2.xml"

run() {  # OUT TICKS [more options]
  local out=$1 ticks=$2
  shift 2
  "$DMTOOL" game run "$GAME" --settings "$S" --ticks "$ticks" "$@" > "$out" || fail "run of $ticks ticks exited $?"
}
crows() { grep '^object Crow handle ' "$1"; }

run "$dir/start.txt" 1
[ "$(crows "$dir/start.txt" | wc -l)" = 5 ] || fail "not five crows: $(crows "$dir/start.txt")"
crows "$dir/start.txt" | grep -v ' player 14 at [0-9]*,15[0-9][0-9] .* z 0 ground$' &&
  fail "a crow off the shore, owned or in the air at the start"
grep -q '^object Wraith handle [0-9]* player 14 at 2080,3360 ' "$dir/start.txt" ||
  fail "no wraith in the ruins: $(grep '^object Wraith' "$dir/start.txt")"

# Crows seen at several moments: some in the air (a height above the
# ground), and some down again away from where they started.
seen_air=0
landed=0
for ticks in 40 120 200; do
  run "$dir/t$ticks.txt" "$ticks"
  # The map's crows are messengers: no one shoots them, no one wins them over.
  [ "$(crows "$dir/t$ticks.txt" | grep -c ' player 14 ')" = 5 ] || fail "crows lost by tick $ticks"
  crows "$dir/t$ticks.txt" | grep -Eq ' z [1-9][0-9]* (air|landing)$' && seen_air=1
  while read -r h at; do
    now=$(crows "$dir/t$ticks.txt" | awk -v h="$h" '$4 == h { print $8, $NF }')
    case "$now" in
      "$at ground") ;;
      *" ground") landed=1 ;;
    esac
  done < <(crows "$dir/start.txt" | awk '{ print $4, $8 }')
done
[ "$seen_air" = 1 ] || fail "no crow flew: $(crows "$dir/t120.txt")"
[ "$landed" = 1 ] || fail "no crow landed away from its start: $(crows "$dir/t200.txt")"

# Two runs, equal hashes at every tick.
run "$dir/a.txt" 160 --hashes
run "$dir/b.txt" 160 --hashes
[ "$(grep -c '^tick ' "$dir/a.txt")" -ge 160 ] || fail "no per-tick hashes"
cmp -s <(grep '^tick ' "$dir/a.txt") <(grep '^tick ' "$dir/b.txt") || fail "the two runs' hashes differ"

# The dump names the damage-magic mark of every unit (none here: 65535).
run "$dir/d.txt" 2 --dump
grep -q '^damage magic handle=65535$' "$dir/d.txt" || fail "no damage-magic mark in the dump"
"$DMTOOL" game --help | grep -q 'air|ground|landing' || fail "the help lacks the birds' line"
echo "dmtool game flyers: ok"
