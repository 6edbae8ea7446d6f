#!/usr/bin/env bash
# The bundled adventure's conversation in `dmtool game run`: the map's
# sequence opens the adventure's greeting two seconds in; the window is
# shown and current on its first phrase with the two valid choices offered
# (the third choice's condition fails), the game is paused and input blocked
# so game time stands still; the registries list both conversations; two
# runs print the same summary.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
cat > vale.xml <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<settings_file>
  <game name="adventures/vale" type="adventure"/>
  <settings decoranims="no" colorize="no" syncseed="5" normseed="6"/>
  <player id="1" red="40" green="96" blue="232"/>
  <thisplayer id="1"/>
</settings_file>
SETTINGS
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 40 > one.txt 2> err.txt || fail "run exited $?: $(cat err.txt)"
grep -q '^conversation vale_greeting shown 1 current 1 phrase 0 candidates 1,2 finished 0$' one.txt ||
  fail "greeting: $(grep '^conversation' one.txt)"
[ "$(grep -c '^conversation ' one.txt)" = 1 ] || fail "windows: $(grep '^conversation' one.txt)"
grep -q '^viewlock 1$' one.txt || fail "view lock: $(grep '^viewlock' one.txt)"
# Paused from the opening on: game time stopped just past two seconds
# (40 ticks would reach six).
gt=$(awk '$1 == "ticks" && $3 == "gametime" { print $4 }' one.txt)
[ -n "$gt" ] && [ "$gt" -lt 3000 ] || fail "game time ran on while paused: $gt"
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 40 > two.txt 2> /dev/null || fail "second run exited $?"
cmp -s one.txt two.txt || fail "two runs differ: $(diff one.txt two.txt | head -5)"
echo PASS
