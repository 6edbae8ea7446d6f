#!/usr/bin/env bash
# Console lines and developer keys in a headless game run: "clock" typed
# bare prints nothing and runs; "cvar1(5)" is kept in the environment, so it
# survives a save and a load; the commands print their answers on the
# console; F9 of data/scdebug.xml prints the clock.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

cat > a.txt <<'LINES'
0 prompt clock
1 prompt cvar1(5)
2 prompt pr(cvar1())
3 prompt pr(clock())
3 prompt _PlayersAlly(17, 2)
LINES
"$DMTOOL" game run "$GAME" --ticks 40 --commands a.txt --save-at 4 cvar.svg > a.out || fail "first run exited $?"
grep -qx 'console 5' a.out || fail "cvar1 did not print 5: $(grep '^console' a.out)"
grep -qE '^console 0:00:0[0-9]$' a.out || fail "no clock line: $(grep '^console' a.out)"
grep -q '^prompt ' a.out && fail "a prompt line failed: $(grep '^prompt ' a.out)"
[ -f cvar.svg ] || fail "no saved game"

cat > b.txt <<'LINES'
0 prompt cvar1()
1 prompt pr(cvar1() + 1)
LINES
"$DMTOOL" game run "$GAME" --load cvar.svg --ticks 3 --commands b.txt > b.out || fail "loaded run exited $?"
grep -qx 'console 6' b.out || fail "cvar1 was not 5 after the load: $(grep '^console' b.out)"

# Developer keys (dmtool runs with the program's defaults, DebugKeys and
# Console on): F9 (virtual key 120) of data/scdebug.xml prints the game
# clock; a key bound to nothing prints nothing.
printf '1 key down 120\n1 key up 120\n' > k.txt
"$DMTOOL" game run "$GAME" --ticks 3 --commands k.txt > k.out || fail "key run exited $?"
grep -qE '^console 0:00:0[0-9]$' k.out || fail "F9 printed no clock: $(grep '^console' k.out)"
printf '1 key down 119\n1 key up 119\n' > u.txt
"$DMTOOL" game run "$GAME" --ticks 3 --commands u.txt > u.out || fail "unbound key run exited $?"
grep -q '^console' u.out && fail "an unbound key printed: $(grep '^console' u.out)"
echo "dmtool game console passed"
