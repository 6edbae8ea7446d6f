#!/usr/bin/env bash
# End-to-end on a real X server: the real program (SDL's X11 backend) starts
# the bundled skirmish at each screen size the options list offers
# (data/znConst.ini [Resolutions]) on a 1024 x 768 virtual screen. Each size
# works: no "Video Mode Unavailable" box, the program lives until it is asked
# to end and then ends in order (lock file gone, options kept), the window
# covers the screen, the back buffer (the in-game screenshot) has the
# chosen size, and the upper and command bars reach the right edge of that
# size. Runs on the Xvfb that test.sh starts (DM_TEST_XDISPLAY), or its own;
# skipped with one line where there is none.
# Usage: display_modes_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/e2e_lib.sh"
unset DM_HEADLESS

xvfb=
display=${DM_TEST_XDISPLAY:-}
if [ -z "$display" ]; then
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "display modes: skipped: no Xvfb and DM_TEST_XDISPLAY names no X server"
    exit 0
  fi
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/xdisplay" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$dir/xdisplay" ] && break; sleep 0.1; done
  [ -s "$dir/xdisplay" ] || fail "Xvfb did not start"
  display=":$(head -n 1 "$dir/xdisplay")"
fi
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null;
      [ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
screen=$(xdpyinfo -display "$display" 2>/dev/null | awk '/dimensions:/ { print $2 }' || true)
[ -n "$screen" ] || screen=1024x768

game=$dir/game
cp -r "$folder" "$game"
sed -i -e 's/^NoSplash=0/NoSplash=1/' -e 's/^MainMenu=[0-9]*/MainMenu=0/' "$game/Config.ini"
mapfile -t sizes < <(awk -F'[=_ ;]' '/^\[Resolutions\]/ { on = 1; next } /^\[/ { on = 0 }
  on && $1 ~ /^Res[0-9]+$/ && $2 == "x" { w[$1] = $3 } on && $1 ~ /^Res[0-9]+$/ && $2 == "y" { print w[$1] "x" $3 }' \
  "$game/data/znConst.ini")
[ "${#sizes[@]}" -ge 3 ] || fail "the options list fewer than 3 screen sizes: ${sizes[*]}"

# le16/le32 FILE OFFSET: little-endian numbers of a file.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

index=0
for size in "${sizes[@]}"; do
  w=${size%x*}
  h=${size#*x}
  rm -rf "$dir/config" "$game"/screen*.bmp
  cat >"$game/znSettings.ini" <<INI
[Options]
ReverseSpeakers=0
NoObjectAnimations=0
NoWaterAnimation=0
Music=0
SoundFX=0
NatureSounds=0
Speech=0
Conversations=1
GameSpeed=50
ScrollSpeed=50
SoundVolume=50
MusicVolume=50
SpeechVolume=50
Resolution=$index
INI
  (cd "$game" && DISPLAY=$display DM_STARTUP_MARKER=1 DM_PRINT_SCREEN_AFTER_FRAMES=20 \
     XDG_CONFIG_HOME="$dir/config" ASAN_OPTIONS=detect_leaks=0 exec env -u WAYLAND_DISPLAY \
     "$prog" >"$dir/out" 2>"$dir/err") &
  pid=$!
  for _ in $(seq 1200); do
    [ -s "$game/screen00.bmp" ] && break
    kill -0 "$pid" 2>/dev/null || fail "$size: the program ended: $(tail -5 "$dir/err")"
    sleep 0.1
  done
  [ -s "$game/screen00.bmp" ] || fail "$size: no screenshot within 120 s: $(tail -5 "$dir/err")"
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "$size: the program ended: $(tail -5 "$dir/err")"
  # The window covers the screen (desktop full screen).
  geometry=$(xwininfo -display "$display" -root -tree 2>/dev/null |
             awk '/"dunmarrow/ { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, "+"); print g[1]; exit } }')
  [ "$geometry" = "$screen" ] || fail "$size: the window is ${geometry:-not found}, the screen $screen"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -le 1 ] || fail "$size: status $status after SIGTERM: $(tail -5 "$dir/err")"
  if grep -q "Video Mode Unavailable\|X connection\|XIO" "$dir/err"; then
    fail "$size: $(grep "Video Mode Unavailable\|X connection\|XIO" "$dir/err" | head -3)"
  fi
  grep -q "Shutdown: subsystems shut down" "$game/logs/dunmarrow.log" || fail "$size: no orderly shutdown"
  if find "$dir/config" -name '*.lock' 2>/dev/null | grep -q .; then fail "$size: the lock file was left"; fi
  grep -q "^Resolution=$index" "$game/znSettings.ini" || fail "$size: the chosen screen size was not kept"
  # The back buffer has the chosen size.
  bw=$(le32 "$game/screen00.bmp" 18)
  bh=$(le32 "$game/screen00.bmp" 22)
  [ "$bw" = "$w" ] && [ "$bh" = "$h" ] || fail "$size: the screenshot is ${bw}x${bh}"
  # The bars reach the right edge: the rightmost 16 columns of the upper bar's
  # rows and of the command bar's rows are painted like the rest of the bar
  # (not the map), checked as the screenshot's rows against their left part.
  python3 - "$game/screen00.bmp" "$w" "$h" <<'PY' || fail "$size: the bars do not span the width"
import struct, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, 'rb').read()
off = struct.unpack_from('<I', data, 10)[0]
bpp = struct.unpack_from('<H', data, 28)[0]
row = ((w * bpp // 8) + 3) & ~3
def px(x, y):  # top-down y
    p = off + (h - 1 - y) * row + x * (bpp // 8)
    return data[p:p + bpp // 8]
def colours(x0, x1, y0, y1):
    return {px(x, y) for x in range(x0, x1) for y in range(y0, y1)}
for name, y0, y1 in (("upper", 4, 76), ("command", h - 50, h - 4)):
    left = colours(16, w // 4, y0, y1)
    right = colours(w - 16, w, y0, y1)
    # The right strip shows colours of the bar's own art.
    if len(right & left) * 2 < len(right):
        print(f"{name} bar: right strip {len(right)} colours, {len(right & left)} of them in the bar")
        sys.exit(1)
PY
  index=$((index + 1))
done
echo "display modes: ${sizes[*]} all shown"
