#!/usr/bin/env bash
# End-to-end runs of the program, headless, in copies of the built game
# folder: a normal run, a run without Config.ini, and a second instance
# started while the first one runs.
# Usage: end_to_end_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DM_HEADLESS=1
export XDG_CONFIG_HOME=$work/config
fail() { echo "FAIL: $*"; exit 1; }

# 1. A normal run: starts, runs the settings' game until a close request
# arrives (injected after 40 passes), shuts down with status 0.
cp -r "$folder" "$work/game"
(cd "$work/game" && DM_CLOSE_AFTER_FRAMES=40 timeout 120 "$prog" >"$work/out1" 2>"$work/err1") ||
  fail "normal run exited with $?"
log=$work/game/logs/dunmarrow.log
[ -f "$log" ] || fail "no log in logs/"
for step in "single instance held" "file layer mounted" "logs started" "launch options read" \
            "Config.ini read, packs mounted" "game constants read" \
            "window created, first frame presented" "cursors loaded" "language selected" \
            "game data initialised" "installation recorded" "loop over games starts" \
            "Running data/settings.xml" "Game ended at game time" \
            "Shutdown: loop over games ended" "Shutdown: subsystems shut down"; do
  grep -q "$step" "$log" || fail "log lacks \"$step\""
done
grep -q "InstallPath=" "$XDG_CONFIG_HOME/dunmarrow/registry.ini" || fail "no registry.ini record"

# 2. Without Config.ini: the fatal message and a non-zero status.
cp -r "$folder" "$work/noconfig"
rm "$work/noconfig/Config.ini"
status=0
(cd "$work/noconfig" && "$prog" >"$work/out2" 2>"$work/err2") || status=$?
[ "$status" -ne 0 ] || fail "run without Config.ini exited with 0"
grep -q "MessageBox \[Fatal Error\] Error reading Config.ini file" "$work/err2" ||
  fail "no fatal message: $(cat "$work/err2")"

# 3. A second instance while the first holds the lock exits at once. This
# script holds the lock file as a running instance does (with no process id
# recorded, so no raise request is sent).
lockdir=$XDG_CONFIG_HOME/dunmarrow
mkdir -p "$lockdir"
exec 9>"$lockdir/Dunmarrow - ember tide.lock"
flock -n 9 || fail "cannot take the lock for the test"
echo 0 >&9
rm -rf "$work/game/logs/dunmarrow.log"
(cd "$work/game" && "$prog" >"$work/out3" 2>"$work/err3") || fail "second instance status $?"
grep -q "already running" "$work/err3" || fail "second instance did not stop: $(cat "$work/err3")"
[ ! -f "$work/game/logs/dunmarrow.log" ] || fail "second instance started up"
exec 9>&-
echo "end-to-end: all runs passed"
