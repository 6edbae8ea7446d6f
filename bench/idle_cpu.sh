#!/usr/bin/env bash
# The share of one core that an idle game uses: the real program with its
# window on a virtual X server (Xvfb), the bundled skirmish running with
# nothing ordered and no input, measured from the process's CPU time in
# /proc over SECONDS (default 5) once the game has run for 5 s. Prints the
# share in per cent of a core (goal: under 10) and exits 1 when it is 10 or
# more.
# Usage: bench/idle_cpu.sh [BUILD_DIR [SECONDS]]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
seconds=${2:-5}
cmake --build "$tree" -j 2 --target dunmarrow > /dev/null
command -v Xvfb >/dev/null || { echo "bench/idle_cpu.sh: Xvfb is not installed" >&2; exit 2; }
dir=$(mktemp -d)
pid=
xvfb=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/xdisplay" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$dir/xdisplay" ] && break; sleep 0.1; done
[ -s "$dir/xdisplay" ] || { echo "bench/idle_cpu.sh: Xvfb did not start" >&2; exit 2; }
cp -r "$tree/game" "$dir/game"
prog=$(realpath "$tree/src/app/dunmarrow")
(cd "$dir/game" && DISPLAY=":$(head -n 1 "$dir/xdisplay")" DM_STARTUP_MARKER=1 \
   XDG_CONFIG_HOME="$dir/config" exec env -u DM_HEADLESS "$prog" >"$dir/out" 2>"$dir/err") &
pid=$!
for _ in $(seq 600); do grep -qs "first frame" "$dir/out" && break; sleep 0.1; done
grep -q "first frame" "$dir/out" || { echo "bench/idle_cpu.sh: the game did not start: $(cat "$dir/err")" >&2; exit 2; }
sleep 5
# utime and stime (fields 14 and 15 of /proc/PID/stat, in clock ticks) of
# every thread of the process; the name field may hold blanks, so the
# fields are counted after its closing parenthesis.
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
t0=$(cpu_ticks)
s0=$(date +%s.%N)
sleep "$seconds"
t1=$(cpu_ticks)
s1=$(date +%s.%N)
kill -0 "$pid" 2>/dev/null || { echo "bench/idle_cpu.sh: the game ended early: $(cat "$dir/err")" >&2; exit 2; }
share=$(awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s0="$s0" -v s1="$s1" \
  'BEGIN { printf "%.1f", 100 * t / hz / (s1 - s0) }')
echo "idle game: ${share} % of a core over ${seconds} s (goal: under 10 %)"
awk -v s="$share" 'BEGIN { exit !(s < 10) }'
