#!/usr/bin/env bash
# dmtool game run with input lines on the built game folder: a Roman
# swordsman is summoned, the local player clicks it on the map (the pick goes
# through the view to the soldier's visual) and right-clicks the ground; the
# controller commits the selection and queues the default order, so the
# player record's selection holds the soldier and it runs Move. A bad input
# line is refused with its line number.
# Usage: dmtool_game_input_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# View at (0, 400): the map point (1000, 1000) of flat ground is the window
# point (1000, 1000 * 181 / 256 - 400) = (1000, 307).
cat > "$dir/input.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=RomanSoldier
4 input ldown 1000 307
4 input lup 1000 307
5 input rdown 1500 500
CMDS
"$DMTOOL" game run "$GAME" --ticks 9 --view 0,400 --commands "$dir/input.txt" > "$dir/a.txt" ||
  fail "run exited $?"
# The summoned object's handle comes after the map's objects.
h=$(object_handle "$dir/a.txt" RomanSoldier 0)
[ -n "$h" ] || fail "nothing summoned: $(grep '^object' "$dir/a.txt")"
grep -q "^input primary type 3 kind 1 control 1 handles $h$" "$dir/a.txt" ||
  fail "not picked: $(grep '^input' "$dir/a.txt")"
grep -q "^selection 0 type 3 kind 1 control 1 handles $h$" "$dir/a.txt" ||
  fail "the record's selection: $(grep '^selection' "$dir/a.txt")"
grep -q "^object RomanSoldier handle $h player 0 .*order Move$" "$dir/a.txt" ||
  fail "the order did not reach the object: $(grep '^object' "$dir/a.txt")"
grep -q "^masks 0 flag 00000001 enemy 0000fffe" "$dir/a.txt" || fail "masks: $(grep '^masks 0' "$dir/a.txt")"

# The game frame draws the console over the map: a chat line changes it.
printf '2 0 CZNChatMessage message=Hello playersmask=65535\n' > "$dir/chat.txt"
"$DMTOOL" game run "$GAME" --ticks 4 --view 0,400 --commands "$dir/chat.txt" --frame "$dir/c.bmp" > "$dir/c.txt" ||
  fail "chat run exited $?"
grep -q "^console .*: Hello$" "$dir/c.txt" || fail "console: $(grep '^console' "$dir/c.txt")"
"$DMTOOL" game run "$GAME" --ticks 4 --view 0,400 --frame "$dir/q.bmp" > /dev/null || fail "quiet run exited $?"
cmp -s "$dir/c.bmp" "$dir/q.bmp" && fail "the console line is not drawn"

printf '4 input jump 1 2\n' > "$dir/bad.txt"
"$DMTOOL" game run "$GAME" --ticks 2 --commands "$dir/bad.txt" > /dev/null 2> "$dir/err.txt" &&
  fail "a bad input line was accepted"
grep -q "bad.txt:1: unknown input event" "$dir/err.txt" || fail "message: $(cat "$dir/err.txt")"
"$DMTOOL" game --help | grep -q "T input EVENT X Y" || fail "help lacks input lines"
echo ok
