#!/usr/bin/env bash
# The share of one core that the real program uses while nothing happens:
# its window on a virtual X server (Xvfb), no input, measured from the
# process's CPU time in /proc over SECONDS (default 5) once each case has
# settled (5 s). Three cases, each a fresh start of the program:
#   main menu      the front end's main menu                  (goal: under 2 %)
#   paused game    the bundled skirmish with its game menu open (Escape),
#                  which holds the game paused             (goal: under 5 %)
#   running game   the bundled skirmish running, nothing ordered (goal: under 10 %)
# Prints one line per case and exits 1 when a case misses its goal (2 when the
# program cannot be measured).
# Usage: bench/idle_cpu.sh [BUILD_DIR [SECONDS]]   (default build/release)
# The program runs on an Xvfb of its own, or on the X server named by
# DM_IDLE_CPU_DISPLAY (an Xvfb: a desktop's server would measure the desktop).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
seconds=${2:-5}
cmake --build "$tree" -j 2 --target dunmarrow > /dev/null
dir=$(mktemp -d)
pid=
xvfb=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
if [ -n "${DM_IDLE_CPU_DISPLAY:-}" ]; then
  display=$DM_IDLE_CPU_DISPLAY
else
  command -v Xvfb >/dev/null || { echo "bench/idle_cpu.sh: Xvfb is not installed" >&2; exit 2; }
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/xdisplay" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$dir/xdisplay" ] && break; sleep 0.1; done
  [ -s "$dir/xdisplay" ] || { echo "bench/idle_cpu.sh: Xvfb did not start" >&2; exit 2; }
  display=":$(head -n 1 "$dir/xdisplay")"
fi
prog=$(realpath "$tree/src/app/dunmarrow")

# utime and stime (fields 14 and 15 of /proc/PID/stat, in clock ticks) of
# every thread of the process; the name field may hold blanks, so the
# fields are counted after its closing parenthesis.
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }

# measure NAME GOAL MAINMENU [INPUT_SCRIPT_LINE]
failed=0
measure() {
  local name=$1 goal=$2 mainmenu=$3 input=${4:-}
  local game="$dir/game-$mainmenu"
  rm -rf "$game" "$dir/config"
  cp -r "$tree/game" "$game"
  sed -i -e 's/^NoSplash=0/NoSplash=1/' -e "s/^MainMenu=[0-9]*/MainMenu=$mainmenu/" "$game/Config.ini"
  local script=
  if [ -n "$input" ]; then
    script="$dir/input-$mainmenu.txt"
    printf '%s\n' "$input" >"$script"
  fi
  (cd "$game" && DISPLAY="$display" DM_STARTUP_MARKER=1 DM_INPUT_SCRIPT="$script" \
     XDG_CONFIG_HOME="$dir/config" exec env -u DM_HEADLESS "$prog" >"$dir/out" 2>"$dir/err") &
  pid=$!
  for _ in $(seq 600); do grep -qs "first frame" "$dir/out" && break; sleep 0.1; done
  grep -q "first frame" "$dir/out" || { echo "bench/idle_cpu.sh: $name: the program did not start: $(cat "$dir/err")" >&2; exit 2; }
  sleep 5
  local t0 t1 s0 s1 share
  t0=$(cpu_ticks)
  s0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(cpu_ticks)
  s1=$(date +%s.%N)
  kill -0 "$pid" 2>/dev/null || { echo "bench/idle_cpu.sh: $name: the program ended early: $(cat "$dir/err")" >&2; exit 2; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  share=$(awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s0="$s0" -v s1="$s1" \
    'BEGIN { printf "%.1f", 100 * t / hz / (s1 - s0) }')
  echo "idle CPU, ${name}: ${share} % of a core over ${seconds} s (goal: under ${goal} %)"
  awk -v s="$share" -v g="$goal" 'BEGIN { exit !(s < g) }' || failed=1
}

measure "main menu" 2 1
# Escape opens the game menu, which pauses the game as a player pauses it
# (space opens the zoom map and leaves the game running); pass 30 is well
# after the game's first frame.
measure "paused game" 5 0 "30 keydown 0x1B
31 keyup 0x1B"
measure "running game" 10 0
exit "$failed"
