#!/usr/bin/env bash
# End to end on the skirmish map m1: a Gaulish hero and two soldiers of
# player 0 are summoned side by side; the soldiers, selected, are given the
# "attach" order on the hero and join his army (each soldier names the hero,
# the hero lists them in the order they joined). Two runs print the same
# hashes; a game saved with the army and loaded runs on to the same state.
# Usage: dmtool_game_heroes_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

cat > "$dir/summon.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=3000 y=5000 class=GaulHero
2 0 CZNCmdSummonObject player=0 x=3100 y=5000 class=GaulSoldier
2 0 CZNCmdSummonObject player=0 x=3000 y=5100 class=GaulSoldier
CMDS
"$DMTOOL" game run "$GAME" --ticks 4 --commands "$dir/summon.txt" > "$dir/s.txt" || fail "summon run exited $?"
h=$(object_handle "$dir/s.txt" GaulHero 0 3000,5000)
a=$(object_handle "$dir/s.txt" GaulSoldier 0 3100,5000)
b=$(object_handle "$dir/s.txt" GaulSoldier 0 3000,5100)
[ -n "$h" ] && [ -n "$a" ] && [ -n "$b" ] || fail "not summoned: $(grep '^object' "$dir/s.txt")"
{ cat "$dir/summon.txt"
  echo "3 0 CZNCmdSelAdd h=$b"
  echo "3 0 CZNCmdUI cmd=attach modifiers=2 handle=$h"
  echo "5 0 CZNCmdSelRemove h=$b"
  echo "5 0 CZNCmdSelAdd h=$a"
  echo "5 0 CZNCmdUI cmd=attach modifiers=2 handle=$h"; } > "$dir/attach.txt"
for run in 1 2; do
  "$DMTOOL" game run "$GAME" --ticks 40 --hashes --dump --commands "$dir/attach.txt" > "$dir/run$run.txt" ||
    fail "run $run exited $?"
done
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
sed -n '/^dumps$/,$p' "$dir/run1.txt" > "$dir/dumps.txt"
[ "$(grep -c "^hero handle=$h$" "$dir/dumps.txt")" = 2 ] || fail "soldiers following the hero: $(grep '^hero handle=' "$dir/dumps.txt" | sort | uniq -c)"
army=$(grep '^army unit=' "$dir/dumps.txt" | tr '\n' ' ')
[ "$army" = "army unit=$b army unit=$a " ] || fail "the hero's army: $army"

# Saved with the army at tick 20 and loaded: the same final dump.
"$DMTOOL" game run "$GAME" --ticks 40 --dump --commands "$dir/attach.txt" --save-at 20 army.sav \
  > "$dir/a.txt" || fail "saving run exited $?"
"$DMTOOL" game run "$GAME" --load army.sav --ticks 20 --dump > "$dir/b.txt" || fail "loading run exited $?"
sed -n '/^dumps$/,$p' "$dir/a.txt" > "$dir/a2.txt"
sed -n '/^dumps$/,$p' "$dir/b.txt" > "$dir/b2.txt"
grep -q "^army unit=$a$" "$dir/b2.txt" || fail "the loaded hero lost his army: $(grep '^army' "$dir/b2.txt")"
cmp -s "$dir/a2.txt" "$dir/b2.txt" || fail "final dumps differ: $(diff "$dir/a2.txt" "$dir/b2.txt" | head -5)"
echo "heroes on m1: ok"
