#!/usr/bin/env bash
# End to end on the editor's explorer windows: the command bar's Explorer
# button (4099) opens an explorer window over the edited scenario, centred
# on the screen from its diagonal slot, with its tree, and a second press
# opens a second one; the fold button (0x5000 = 20480) without a panel
# leaves the window as it is. Nothing is marked modified.
# Usage: dmtool_editor_explorer_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

printf 'command 4099\n' > "$dir/one.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/one.txt" > "$dir/r1.txt" || fail "one explorer exited $?"
grep -q '^editor start packs/emptyscn map 1 readonly 0$' "$dir/r1.txt" || fail "start: $(head -3 "$dir/r1.txt")"
# 739 x 653 centred on 1024 x 768, offset by slot 0.
grep -q '^window CUIAdvExplorerDlg 142,57,880,709 shown 1$' "$dir/r1.txt" ||
  fail "explorer window: $(grep '^window' "$dir/r1.txt")"
grep -q '^game packs/emptyscn map 1 modified 0 ' "$dir/r1.txt" || fail "summary: $(grep '^game' "$dir/r1.txt")"

printf 'command 4099\ncommand 4099\nclick 20480\n' > "$dir/two.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/two.txt" > "$dir/r2.txt" || fail "two explorers exited $?"
[ "$(grep -c '^window CUIAdvExplorerDlg ' "$dir/r2.txt")" = 2 ] ||
  fail "two explorer windows: $(grep '^window' "$dir/r2.txt")"
grep -q '^window CUIAdvExplorerDlg 142,57,880,709 shown 1$' "$dir/r2.txt" ||
  fail "the fold button moved a window without a panel: $(grep '^window' "$dir/r2.txt")"
echo PASS
