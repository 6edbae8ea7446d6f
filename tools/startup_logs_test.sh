#!/usr/bin/env bash
# End-to-end: each start keeps the previous run's log. The real program runs
# three times (headless) in one copy of the game folder; after each start
# "logs/dunmarrow.log" holds that run and exactly one older log renamed
# aside ("dunmarrow.log_NNNN") holds the run before it. Other stale files of
# "logs/" are still cleared at start, "*.log.xml" files kept.
# Usage: startup_logs_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/e2e_lib.sh"
export XDG_CONFIG_HOME=$dir/config
cp -r "$folder" "$dir/game"
# The passes counted here are the program's own: no splash pictures first.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/game/Config.ini"
logs=$dir/game/logs

run() {  # N: one short run that closes its window after a few passes
  (cd "$dir/game" && DM_CLOSE_AFTER_FRAMES=3 timeout 120 "$prog" >"$dir/out$1" 2>"$dir/err$1") ||
    fail "run $1 exited with $?: $(cat "$dir/err$1")"
  grep -q "Shutdown: subsystems shut down" "$logs/dunmarrow.log" ||
    fail "run $1: its log is not logs/dunmarrow.log: $(ls "$logs")"
}
# aside_of MARK: the one renamed-aside log, which must hold MARK.
aside_of() {
  local aside=()
  for f in "$logs"/dunmarrow.log_*; do [ -f "$f" ] && aside+=("$f"); done
  [ ${#aside[@]} -eq 1 ] || fail "expected one older log beside dunmarrow.log, found: $(ls "$logs")"
  [[ $(basename "${aside[0]}") =~ ^dunmarrow\.log_[0-9]{4}$ ]] || fail "older log named ${aside[0]}"
  grep -q "$1" "${aside[0]}" || fail "the older log is not the previous run's (no \"$1\")"
  grep -q "Shutdown: subsystems shut down" "${aside[0]}" || fail "the older log is not complete"
  echo "${aside[0]}"
}

run 1
# Only real problems reach the log: every part of the full program is
# registered (no "... is not registered; going on without it").
! grep -q "is not registered" "$logs/dunmarrow.log" ||
  fail "a start-up step is missing: $(grep "is not registered" "$logs/dunmarrow.log")"
grep -q "Start-up: default font loaded" "$logs/dunmarrow.log" || fail "the default font was not loaded"
echo "mark of run 1" >>"$logs/dunmarrow.log"
echo "stale" >"$logs/stale.txt"
echo "<kept/>" >"$logs/kept.log.xml"
run 2
! grep -q "mark of run" "$logs/dunmarrow.log" || fail "run 2 wrote into the previous log"
aside_of "mark of run 1" >/dev/null
[ ! -e "$logs/stale.txt" ] || fail "a stale file of logs/ was kept"
[ -f "$logs/kept.log.xml" ] || fail "a .log.xml file of logs/ was removed"

# Run 3 keeps run 2's log; run 1's, two runs old, is gone.
echo "mark of run 2" >>"$logs/dunmarrow.log"
run 3
older=$(aside_of "mark of run 2")
! grep -q "mark of run 1" "$older" || fail "the log of two runs ago was kept, not the previous one"
echo "startup logs: all runs passed"
