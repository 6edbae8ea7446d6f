#!/usr/bin/env bash
# "dmtool game run --random": a game on a random Continent map of 16384
# units for four slots starts from the generator, two runs give the same
# sync hashes and the same pass grid, a game saved at its first tick and
# loaded beside gives the hashes of the saving run at the same game time and
# the same pass grid, and its replay plays back the same hashes.
#   dmtool_game_random_test.sh DMTOOL GAME_DIR
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
args=(--random Continent --mapsize 16384 --slots 0g,0r,1g,1r --seed 42)

"$DMTOOL" game run "$GAME" "${args[@]}" --ticks 50 --hashes --pass-out a.pass --save-at 1 a.sav \
  --replay-out a.rpl > a.txt || fail "first run exited $?"
grep -q '^map 16384 x 16384$' a.txt || fail "not a 16384 map: $(grep '^map ' a.txt)"
grep -q '^saved a.sav tick 1 gametime ' a.txt || fail "no save line"
"$DMTOOL" game run "$GAME" "${args[@]}" --ticks 50 --hashes --pass-out b.pass > b.txt || fail "second run exited $?"
cmp -s a.pass b.pass || fail "pass grids of two runs differ"
diff <(grep -E '^(tick |hashofthehashes)' a.txt) <(grep -E '^(tick |hashofthehashes)' b.txt) > /dev/null ||
  fail "hashes of two runs differ"
# Another seed makes another map.
"$DMTOOL" game run "$GAME" --random Continent --slots 0g,0r,1g,1r --seed 43 --ticks 1 --pass-out c.pass > c.txt ||
  fail "third run exited $?"
cmp -s a.pass c.pass && fail "seeds 42 and 43 made the same map"

# Hashes by game time.
by_time() { awk '/^tick /{t=$4} /^hashofthehashes/{print t, $3}' "$1"; }
"$DMTOOL" game run "$GAME" --load a.sav --ticks 1 --hashes --pass-out l.pass > l.txt || fail "load exited $?"
saved=$(by_time a.txt | sort -u)
loaded=$(by_time l.txt | head -1)
[ -n "$loaded" ] || fail "no hashes after the load"
grep -qxF "$loaded" <<< "$saved" || fail "hashes after the load ($loaded) not among the saving run's"
cmp -s a.pass l.pass || fail "the loaded game's pass grid differs"

"$DMTOOL" game run "$GAME" --replay a.rpl --hashes > r.txt || fail "replay exited $?"
diff <(by_time a.txt) <(by_time r.txt) > /dev/null || fail "replay hashes differ"

# A bad template stops the start with the generator's error.
"$DMTOOL" game run "$GAME" --random ../outside --ticks 1 > e.txt 2>&1 && fail "a template outside the folder ran"
grep -q 'ACCESSDENIED' e.txt || fail "no ACCESSDENIED: $(cat e.txt)"
echo ok
