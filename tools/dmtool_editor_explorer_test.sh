#!/usr/bin/env bash
# End to end on the editor's explorer windows: the command bar's Explorer
# button (4099) opens an explorer window over the edited scenario, centred
# on the screen from its diagonal slot, with its tree, and a second press
# opens a second one; the fold button (0x5000 = 20480) without a panel
# leaves the window as it is. Nothing is marked modified. The window toggle
# key and the bar's hide-all button hide the explorer and show it again. --tree lists
# each window's tree and selection. On an adventure the root item's panel
# renames the game, and Save As writes the new name.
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

# The window toggle key hides the explorer; a second tap shows it again. The
# command bar's hide-all button (0x1005 = 4101) does the same.
for way in 'action togglewnd' 'command 4101'; do
  for taps in 1 2; do
    tag=$(echo "$way" | tr -d ' ')$taps
    { printf 'command 4099\n'; for _ in $(seq "$taps"); do printf '%s\n' "$way"; done; } > "$dir/$tag.txt"
    "$DMTOOL" editor run "$dir/game" --events "$dir/$tag.txt" > "$dir/t$tag.txt" || fail "$way run exited $?"
    grep -q "^window CUIAdvExplorerDlg 142,57,880,709 shown $((taps - 1))\$" "$dir/t$tag.txt" ||
      fail "$taps times $way: $(grep '^window\|^action\|not available' "$dir/t$tag.txt")"
  done
done

printf 'command 4099\ncommand 4099\nclick 20480\n' > "$dir/two.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/two.txt" > "$dir/r2.txt" || fail "two explorers exited $?"
[ "$(grep -c '^window CUIAdvExplorerDlg ' "$dir/r2.txt")" = 2 ] ||
  fail "two explorer windows: $(grep '^window' "$dir/r2.txt")"
grep -q '^window CUIAdvExplorerDlg 142,57,880,709 shown 1$' "$dir/r2.txt" ||
  fail "the fold button moved a window without a panel: $(grep '^window' "$dir/r2.txt")"
# The tree of a scenario: "Scenario" over its "Map" (key CurMap, no panel);
# a selection by path in the second window, a path that names nothing.
printf 'explorer -1 -1\nexplorer 0 0\ntree CurMap in 1\ntree Nothing/here\npage 1\n' > "$dir/tree.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/tree.txt" --tree > "$dir/r3.txt" || fail "tree run exited $?"
grep -q '^explorer 0 162,77,900,729 compact 0 selected - panel -$' "$dir/r3.txt" ||
  fail "cascaded window: $(grep '^explorer' "$dir/r3.txt")"
grep -q '^explorer 1 142,57,880,709 compact 0 selected CurMap panel -$' "$dir/r3.txt" ||
  fail "selection in window 1: $(grep '^explorer' "$dir/r3.txt")"
[ "$(grep -c '^item 0 Scenario "Scenario" 1$' "$dir/r3.txt")" = 2 ] || fail "roots: $(grep '^item' "$dir/r3.txt")"
grep -q '^item 1 CurMap "Map" 5$' "$dir/r3.txt" || fail "selected map item: $(grep '^item' "$dir/r3.txt")"
grep -q '^tree Nothing/here: no such item$' "$dir/r3.txt" || fail "a missing path was not reported"
# The scenario's map item opens no panel, so there is no page to show.
grep -q '^page 1: no panel$' "$dir/r3.txt" || fail "page without a panel: $(grep '^page' "$dir/r3.txt")"

# The bundled adventure: its root item's panel takes a new game name
# (0x1007002 = 16805890) on the panel's apply tick, and Save As writes it.
printf 'explorer 0 0\ntree\ntype 16805890 Northvale\n20 command 4117\ntype 4102 renamed\nclick 4097\n' > "$dir/name.txt"
"$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/name.txt" --tree > "$dir/r4.txt" ||
  fail "rename run exited $?"
grep -q '^editor start adventures/vale map a readonly 0$' "$dir/r4.txt" || fail "adventure start: $(head -3 "$dir/r4.txt")"
grep -q '^explorer 0 142,57,880,709 compact 0 selected  panel ' "$dir/r4.txt" ||
  fail "root selection: $(grep '^explorer' "$dir/r4.txt")"
grep -q '^item 1 CurMap "Current map" ' "$dir/r4.txt" || fail "adventure tree: $(grep '^item' "$dir/r4.txt")"
grep -q '^saved adventures/renamed$' "$dir/r4.txt" || fail "no save: $(grep -v '^item' "$dir/r4.txt")"
"$DMTOOL" bfhp extract "$dir/game/adventures/renamed.BFHP" "$dir/renamed" > /dev/null || fail "extract the saved adventure"
grep -q 'name="Northvale"' "$dir/renamed/game.xml" || fail "game name not saved: $(grep -i name "$dir/renamed/game.xml")"
# A name typed just before Save As, with no apply tick between: the save
# applies the panel's pending edit first.
printf 'explorer 0 0\ntree\ntype 16805890 Eastvale\ncommand 4117\ntype 4102 quick\nclick 4097\n' > "$dir/quick.txt"
"$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/quick.txt" > "$dir/r5.txt" ||
  fail "quick rename run exited $?"
grep -q '^saved adventures/quick$' "$dir/r5.txt" || fail "no quick save: $(grep -v '^item' "$dir/r5.txt")"
"$DMTOOL" bfhp extract "$dir/game/adventures/quick.BFHP" "$dir/quick" > /dev/null || fail "extract the quick save"
grep -q 'name="Eastvale"' "$dir/quick/game.xml" || fail "pending name not saved: $(grep -i name "$dir/quick/game.xml")"
echo PASS
