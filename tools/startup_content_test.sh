#!/usr/bin/env bash
# End-to-end: a game folder that lacks the content the game needs never ends
# quietly. In copies of the built game folder with one piece removed, the
# real program (headless) says on standard error and in its log which file
# the game lacked, and exits with status 1.
# Usage: startup_content_test.sh DUNMARROW GAME_FOLDER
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

#   REMOVED            | the first line on standard error and in the log | a later stderr line
while IFS='|' read -r removed text more; do
  removed=$(echo $removed)
  text=$(echo "$text" | sed 's/^ *//; s/ *$//')
  more=$(echo "$more" | sed 's/^ *//; s/ *$//')
  copy=$dir/game
  rm -rf "$copy"
  cp -r "$folder" "$copy"
  rm -r "${copy:?}/$removed" || fail "no $removed in $folder"
  status=0
  # The close request only matters if the game started after all.
  (cd "$copy" && DM_CLOSE_AFTER_FRAMES=40 timeout 120 "$prog" >"$dir/out" 2>"$dir/err") || status=$?
  [ "$status" -eq 1 ] || fail "without $removed: status $status, expected 1 ($(cat "$dir/err"))"
  first=$(head -n 1 "$dir/err")
  [ "$first" = "dunmarrow: the game cannot start: $text" ] ||
    fail "without $removed: standard error says: $(cat "$dir/err")"
  grep -qF -- "the game cannot start: $text" "$copy/logs/dunmarrow.log" ||
    fail "without $removed: the log lacks \"$text\""
  [ -z "$more" ] || grep -qF -- "$more" "$dir/err" ||
    fail "without $removed: standard error lacks \"$more\": $(cat "$dir/err")"
done <<'EOF_TABLE'
packs             | packs/skirmish.BFHP is missing (FILENOTFOUND)   |
packs/skirmish.bfhp | packs/skirmish.BFHP is missing (FILENOTFOUND) |
assets.pak        | assets/terrain/terrains.xml is missing (PATHNOTFOUND) | dunmarrow: Start-up problem: assets.pak: FILENOTFOUND; neither assets/ nor the [Patches] packs are mounted
data              | data/settings.xml is missing (PATHNOTFOUND)     | dunmarrow: Start-up problem: data/znConst.ini: PATHNOTFOUND
data/settings.xml | data/settings.xml is missing (FILENOTFOUND)     |
EOF_TABLE
echo "startup content: all runs passed"
