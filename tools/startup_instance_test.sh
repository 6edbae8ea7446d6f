#!/usr/bin/env bash
# End-to-end: a second instance, started while the first one runs, refuses
# to start with a message on standard error and in a message box, and status 1, and leaves the
# first one's log alone. Both are the real program (headless), sharing one
# configuration folder and so one single-instance lock.
# Usage: startup_instance_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/e2e_lib.sh"
export XDG_CONFIG_HOME=$dir/config
cp -r "$folder" "$dir/first"
cp -r "$folder" "$dir/second"
# The passes counted here are the program's own: no splash pictures first.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/first/Config.ini" "$dir/second/Config.ini"

(cd "$dir/first" && DM_STARTUP_MARKER=1 exec "$prog" >"$dir/out1" 2>"$dir/err1") &
first=$!
trap 'kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
for _ in $(seq 1200); do
  grep -qs "first frame" "$dir/out1" && break
  kill -0 "$first" 2>/dev/null || fail "the first instance ended: $(cat "$dir/err1")"
  sleep 0.1
done
grep -q "first frame" "$dir/out1" || fail "the first instance did not start"

status=0
(cd "$dir/second" && timeout 60 "$prog" >"$dir/out2" 2>"$dir/err2") || status=$?
[ "$status" -eq 1 ] || fail "second instance: status $status, expected 1 ($(cat "$dir/err2"))"
grep -q "Dunmarrow - ember tide is already running" "$dir/err2" ||
  fail "second instance: no message: $(cat "$dir/err2")"
# The same text as a message box (headless, the box's line on standard error).
grep -q "MessageBox \[Dunmarrow - ember tide\] Dunmarrow - ember tide is already running" "$dir/err2" ||
  fail "second instance: no message box: $(cat "$dir/err2")"
[ ! -e "$dir/second/logs/dunmarrow.log" ] || fail "second instance started up (it wrote a log)"
kill -0 "$first" 2>/dev/null || fail "the first instance ended: $(cat "$dir/err1")"

# The first one goes on and ends normally when asked to close... by a
# signal here, which it reports with status 1.
kill -TERM "$first"
status=0
wait "$first" || status=$?
[ "$status" -eq 1 ] || fail "first instance: status $status after SIGTERM, expected 1"
grep -q "Shutdown: subsystems shut down" "$dir/first/logs/dunmarrow.log" ||
  fail "the first instance did not shut down in order"
echo "startup instance: all runs passed"
