#!/usr/bin/env bash
# End-to-end: SIGTERM and SIGINT end the program in order with status 1,
# during play (headless) and while the fatal message box of a missing
# Config.ini is up (on an Xvfb server started here; without Xvfb that half is
# skipped and says so).
# Usage: startup_signal_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/e2e_lib.sh"
# The runs here play the game of data/settings.xml directly (MainMenu=0),
# without the front end.
cp -r "$folder" "$dir/direct" || fail "copy of $folder"
sed -i 's/^MainMenu=1/MainMenu=0/' "$dir/direct/Config.ini"
# The passes counted here are the game's own: no splash pictures first.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/direct/Config.ini"
folder=$dir/direct
export XDG_CONFIG_HOME=$dir/config
# Background jobs of a script ignore SIGINT unless each runs in a process
# group of its own: job control gives them one.
set -m

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false at the limit.
wait_for() {
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# ended_with PID STATUS WHAT: waits up to 30 s for PID to end with STATUS.
ended_with() {
  if ! wait_for 30 eval '! kill -0 '"$1"' 2>/dev/null'; then
    kill -KILL "$1" 2>/dev/null || true
    fail "$3: still running 30 s after the signal"
  fi
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq "$2" ] || fail "$3: status $status, expected $2 ($(cat "$dir/err"))"
}

# 1. During play, headless: the game ends, the program shuts down and says
# why in its log.
for sig in TERM INT; do
  rm -rf "$dir/game"
  cp -r "$folder" "$dir/game"
  (cd "$dir/game" && DM_STARTUP_MARKER=1 exec "$prog" >"$dir/out" 2>"$dir/err") &
  pid=$!
  wait_for 120 grep -qs "first frame" "$dir/out" || fail "SIG$sig: the game did not start"
  # The first frame comes before the rest of start-up: on a busy machine a
  # signal a second later can still end the program before any game, so the
  # signal waits until the log says the game is being played.
  wait_for 120 grep -qs "Running data/settings.xml" "$dir/game/logs/dunmarrow.log" ||
    fail "SIG$sig: no game was started ($(tail -3 "$dir/game/logs/dunmarrow.log" 2>/dev/null))"
  sleep 1
  kill -"$sig" "$pid"
  ended_with "$pid" 1 "SIG$sig during play"
  log=$dir/game/logs/dunmarrow.log
  for line in "Game ended at game time" "Shutdown: ended by SIG$sig" "Shutdown: subsystems shut down"; do
    grep -q "$line" "$log" || fail "SIG$sig during play: log lacks \"$line\" ($(tail -4 "$log"))"
  done
done

# 2. While the fatal message box is up (no Config.ini), on a real display:
# SDL's own box on an X server of this test's own, with the one font that
# box needs (a bare Xvfb has only "fixed"). The desktop's dialog helper,
# zenity, which SDL asks first, is replaced by one that fails, so the box is
# always SDL's.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if ! command -v Xvfb >/dev/null 2>&1 || [ ! -f "$font" ]; then
  echo "startup signals: the message box half is skipped: no Xvfb or no $font"
  exit 0
fi
mkdir -p "$dir/bin" "$dir/fonts"
printf '#!/bin/sh\nexit 1\n' >"$dir/bin/zenity"
chmod +x "$dir/bin/zenity"
ln -s "$font" "$dir/fonts/DejaVuSans.ttf"
printf '1\nDejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-iso10646-1\n' \
  >"$dir/fonts/fonts.dir"
# box_processes FOLDER: the processes still working in FOLDER (the program
# and the helper process that shows its box).
box_processes() {
  find /proc/[0-9]*/cwd -maxdepth 0 -lname "$1" 2>/dev/null | cut -d/ -f3 || true
}
# At exit: no box of a failed run outlives the test, nor the X server.
xvfb=
cleanup() {
  for b in "$dir"/box*; do
    for p in $(box_processes "$b"); do kill -KILL "$p" 2>/dev/null || true; done
  done
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -fp "built-ins,$dir/fonts" -screen 0 1024x768x24 -nolisten tcp \
  3>"$dir/xdisplay" >/dev/null 2>&1 &
xvfb=$!
wait_for 20 test -s "$dir/xdisplay" || fail "Xvfb did not start"
display=:$(head -n 1 "$dir/xdisplay")
for sig in TERM INT; do
  box=$dir/box$sig
  cp -r "$folder" "$box"
  rm "$box/Config.ini"
  (cd "$box" && PATH=$dir/bin:$PATH DISPLAY=$display ASAN_OPTIONS=detect_leaks=0 exec env \
     -u DM_HEADLESS -u WAYLAND_DISPLAY "$prog" >"$dir/out" 2>"$dir/err") &
  pid=$!
  # The box is up once the program has a child process showing it.
  wait_for 60 pgrep -P "$pid" >/dev/null || fail "SIG$sig: no message box came up ($(cat "$dir/err"))"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "SIG$sig: the program ended before the signal ($(cat "$dir/err"))"
  kill -"$sig" "$pid"
  ended_with "$pid" 1 "SIG$sig with the message box up"
  ! grep -q "MessageBox \[" "$dir/err" || fail "SIG$sig: the box was not shown: $(cat "$dir/err")"
  wait_for 10 test -z "$(box_processes "$box")" ||
    fail "SIG$sig: the box outlived the program: $(box_processes "$box")"
done
echo "startup signals: all runs passed"
