#!/usr/bin/env bash
# The statistics screen over the game screen on the skirmish map m1: after a
# few ticks `--statistics PAGE` opens it (both sides take part, so players
# 0 and 1 are listed) and the frame of the whole game area shows it. On the
# scores page nobody has fought, so both players have the same military
# score and its cells are drawn in yellow (the column's largest); on the
# units page the killed and lost columns are all zero and white, and only the
# column of the most units held (both sides hold their seven starting units)
# is yellow. Without --screen the option is refused.
# Usage: dmtool_game_statscreen_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# Every 16-bit pixel of a BMP (5 bits a channel), one a line.
pixels() {
  local off
  off=$(od -An -t u4 -j 10 -N 4 "$1" | tr -d ' ')
  od -An -v -t u2 -j "$off" "$1" | tr -s ' ' '\n' | sed '/^$/d'
}
yellow=$(( 31 << 10 | 31 << 5 ))

"$DMTOOL" game run "$GAME" --ticks 4 --frame "$dir/scores.bmp" --screen --statistics 3 > "$dir/s.txt" ||
  fail "scores run exited $?"
grep -qx "statistics players 0 1 page 3" "$dir/s.txt" || fail "listed: $(grep '^statistics' "$dir/s.txt")"
[ "$(pixels "$dir/scores.bmp" | grep -cx "$yellow")" -gt 20 ] || fail "no yellow cells on the scores page"
"$DMTOOL" game run "$GAME" --ticks 4 --frame "$dir/units.bmp" --screen --statistics 2 > "$dir/u.txt" ||
  fail "units run exited $?"
grep -qx "statistics players 0 1 page 2" "$dir/u.txt" || fail "units page: $(grep '^statistics' "$dir/u.txt")"
# The x of every yellow pixel (the frame is 1024 wide, rows without padding).
span=$(pixels "$dir/units.bmp" | awk -v y="$yellow" '$1 == y { x = (NR - 1) % 1024; if (n++ == 0 || x < lo) lo = x; if (x > hi) hi = x }
  END { print n + 0, hi - lo }')
read -r nyellow width <<< "$span"
[ "$nyellow" -gt 20 ] || fail "no yellow cells in the units held column ($span)"
[ "$width" -lt 80 ] || fail "yellow cells outside one column: $span"
cmp -s "$dir/scores.bmp" "$dir/units.bmp" && fail "the pages look alike"
if "$DMTOOL" game run "$GAME" --ticks 1 --statistics 0 > "$dir/bad.txt" 2>&1; then fail "--statistics without --screen ran"; fi
grep -q "needs --screen" "$dir/bad.txt" || fail "refusal: $(cat "$dir/bad.txt")"
"$DMTOOL" game --help | grep -q -- "--statistics PAGE" || fail "help lacks --statistics"
echo "dmtool game --statistics: ok"
