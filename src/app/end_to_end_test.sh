#!/usr/bin/env bash
# End-to-end runs of the program, headless, in copies of the built game
# folder: a normal run, a run without Config.ini, a table of broken folders,
# a run without a display, and a second instance started while the first
# one runs.
# Usage: end_to_end_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/../../tools/e2e_lib.sh"
# The runs here play the game of data/settings.xml directly (MainMenu=0),
# without the front end.
cp -r "$folder" "$dir/direct" || fail "copy of $folder"
sed -i 's/^MainMenu=1/MainMenu=0/' "$dir/direct/Config.ini"
# The passes counted here are the game's own: no splash pictures first.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/direct/Config.ini"
folder=$dir/direct
export XDG_CONFIG_HOME=$dir/config

# 1. A normal run: starts, runs the settings' game until a close request
# arrives (injected after 40 passes), shuts down with status 0.
cp -r "$folder" "$dir/game"
(cd "$dir/game" && DM_CLOSE_AFTER_FRAMES=40 timeout 120 "$prog" >"$dir/out1" 2>"$dir/err1") ||
  fail "normal run exited with $?"
log=$dir/game/logs/dunmarrow.log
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

# 1b. Print Screen pressed during the game writes the frame as screen00.bmp
# (1024 x 768, 16 bits), in the game folder.
cp -r "$folder" "$dir/shot"
(cd "$dir/shot" && DM_PRINT_SCREEN_AFTER_FRAMES=20 DM_CLOSE_AFTER_FRAMES=40 timeout 120 "$prog" \
  >"$dir/outshot" 2>"$dir/errshot") || fail "screenshot run exited with $?"
[ -f "$dir/shot/screen00.bmp" ] || fail "no screen00.bmp"
read -r w h <<< "$(od -An -t d4 -j 18 -N 8 "$dir/shot/screen00.bmp")"
[ "$w" = 1024 ] && [ "${h#-}" = 768 ] || fail "screen00.bmp is ${w} x ${h}"

# 2. Without Config.ini: the fatal message and a non-zero status.
cp -r "$folder" "$dir/noconfig"
rm "$dir/noconfig/Config.ini"
status=0
(cd "$dir/noconfig" && "$prog" >"$dir/out2" 2>"$dir/err2") || status=$?
[ "$status" -ne 0 ] || fail "run without Config.ini exited with 0"
grep -q "MessageBox \[Fatal Error\] Error reading Config.ini file" "$dir/err2" ||
  fail "no fatal message: $(cat "$dir/err2")"
# Started from another folder, the message names the folder it looked in.
status=0
(cd "$dir" && "$prog" >"$dir/out2b" 2>"$dir/err2b") || status=$?
[ "$status" -ne 0 ] || fail "run from a folder without Config.ini exited with 0"
grep -q "Folder: $dir\$" "$dir/err2b" || fail "the folder is not named: $(cat "$dir/err2b")"

# 3. A table of broken game folders: each gives its message on standard
# error (fatal, or a game that cannot start: status 1) or in the log (the
# run goes on, status 0).
#   NAME | SETUP (run in the copy) | STATUS | err or log | TEXT
garbage() {  # FILE: 400 bytes of fixed noise
  awk 'BEGIN { for (i = 0; i < 400; i++) printf "%c", (i * 37 + 11) % 256 }' >"$1"
}
cut=$(($(grep -bo '^\[profile\]' "$folder/Config.ini" | cut -d: -f1) + 4))
while IFS='|' read -r name setup want where text; do
  name=$(echo $name)
  want=$(echo $want)
  where=$(echo $where)
  text=$(echo "$text" | sed 's/^ *//; s/ *$//')
  copy=$dir/broken
  rm -rf "$copy"
  cp -r "$folder" "$copy"
  (cd "$copy" && eval "$setup")
  status=0
  (cd "$copy" && DM_CLOSE_AFTER_FRAMES=40 timeout 120 "$prog" >"$dir/out" 2>"$dir/err") || status=$?
  [ "$status" -eq "$want" ] || fail "$name: status $status, expected $want ($(cat "$dir/err"))"
  if [ "$where" = err ]; then
    grep -qF -- "$text" "$dir/err" || fail "$name: stderr lacks \"$text\": $(cat "$dir/err")"
  else
    grep -qF -- "$text" "$copy/logs/dunmarrow.log" ||
      fail "$name: log lacks \"$text\": $(cat "$copy/logs/dunmarrow.log")"
  fi
done <<EOF_TABLE
Config.ini missing  | rm Config.ini                          | 1 | err | MessageBox [Fatal Error] Error reading Config.ini file
missing: folder     | rm Config.ini                          | 1 | err | Folder: $dir/broken
missing: reason     | rm Config.ini                          | 1 | err | Reason: FILENOTFOUND
Config.ini empty    | : >Config.ini                          | 1 | err | Reason: INVALIDFORMAT (not an ini file
Config.ini garbage  | garbage Config.ini                   | 1 | err | Reason: INVALIDFORMAT
Config.ini cut off  | head -c $cut Config.ini >c && mv c Config.ini | 1 | err | Error reading Config.ini file
bad mount type      | printf '[mount]\\nfoo/=Bogus, x\\n' >>Config.ini | 0 | log | Config.ini [mount] foo/=Bogus, x: unknown service type
bad mount pack      | printf '[mount]\\nbar/=Pack, nothere.pak\\n' >>Config.ini | 0 | log | Config.ini [mount] bar/=Pack, nothere.pak: FILENOTFOUND
missing patch pack  | printf '[Patches]\\nmissing.pak\\n' >>Config.ini | 0 | log | Config.ini [Patches] missing.pak: FILENOTFOUND; skipped
missing assets.pak  | rm assets.pak                          | 1 | err | Start-up problem: assets.pak: FILENOTFOUND; neither assets/ nor the [Patches] packs
invalid assets.pak  | echo junk >assets.pak                  | 1 | err | Start-up problem: assets.pak: EOF; neither
missing constants   | rm data/znConst.ini                    | 1 | err | Start-up problem: data/znConst.ini: FILENOTFOUND
garbage constants   | garbage data/znConst.ini | 1 | err | Start-up problem: data/znConst.ini: INVALIDFORMAT
missing settings    | rm data/settings.xml                   | 1 | err | the game cannot start: data/settings.xml is missing (FILENOTFOUND)
EOF_TABLE

# 4. Without DM_HEADLESS and without a display: the reason on standard
# error and a non-zero status, never a silent run without a window. (SDL's
# failed display start leaves D-Bus buffers the leak checker would report.)
cp -r "$folder" "$dir/nodisplay"
status=0
(cd "$dir/nodisplay" && env -u DM_HEADLESS -u WAYLAND_DISPLAY DISPLAY= \
   ASAN_OPTIONS=detect_leaks=0 "$prog" >"$dir/out4" 2>"$dir/err4") || status=$?
[ "$status" -ne 0 ] || fail "run without a display exited with 0"
grep -q "cannot open the window: no display" "$dir/err4" || fail "no reason given: $(cat "$dir/err4")"
grep -q "DM_HEADLESS=1" "$dir/err4" || fail "no hint at DM_HEADLESS: $(cat "$dir/err4")"

# 5. A second instance while the first holds the lock exits at once, with
# status 1. This script holds the lock file as a running instance does (with
# no process id recorded, so no raise request is sent).
lockdir=$XDG_CONFIG_HOME/dunmarrow
mkdir -p "$lockdir"
exec 9>"$lockdir/Dunmarrow - ember tide.lock"
flock -n 9 || fail "cannot take the lock for the test"
echo 0 >&9
rm -rf "$dir/game/logs/dunmarrow.log"
status=0
(cd "$dir/game" && "$prog" >"$dir/out3" 2>"$dir/err3") || status=$?
[ "$status" -eq 1 ] || fail "second instance status $status, expected 1"
grep -q "already running" "$dir/err3" || fail "second instance did not stop: $(cat "$dir/err3")"
[ ! -f "$dir/game/logs/dunmarrow.log" ] || fail "second instance started up"
exec 9>&-
echo "end-to-end: all runs passed"
