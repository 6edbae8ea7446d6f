#!/usr/bin/env bash
# The front end's in-game menus in a running skirmish (dmtool game run with
# the game screen): F10 opens the game menu, and the game runs on once it
# is closed (one opened while the game was paused leaves it paused, the
# pause window showing); "Quit" asks first, and "no" shows
# the menu again; "Surrender" asks, "yes" ends the game for player 0, and
# the end-game menu then reads "You lose".
# Usage: dmtool_game_ingame_menus_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

run() {  # NAME TICKS: runs $dir/NAME.txt, output in $dir/NAME.out
  "$DMTOOL" game run "$GAME" --ticks "$2" --commands "$dir/$1.txt" --hud > "$dir/$1.out" || fail "$1 run exited $?"
}

# The game menu opens a few frames after F10 (its showing is posted).
cat > "$dir/resume.txt" <<'CMDS'
5 key down 121
5 key up 121
@1000 ui dump 65663
@1000 ui click 4102
@1100 ui dump 65663
@1200 ui click 4099
@1300 ui dump 65663
@1400 ui click 4103
@1500 ui dump 65663
CMDS
run resume 12
got=$(grep '^dump 65663 ' "$dir/resume.out" | cut -d' ' -f3- | sed 's/ rect .*//')
want='CUITextW text "Game menu"
CUITextW text "Do you really want to quit?"
CUITextW text "Game menu"
none'
[ "$got" = "$want" ] || fail "menu, quit, no, resume: $got"
# Resumed: the game ran on to its last tick and did not end.
grep -q '^ticks 12 ' "$dir/resume.out" || fail "the game did not run on: $(grep '^ticks' "$dir/resume.out")"
grep -q '^gameover 0$' "$dir/resume.out" || fail "the game ended"

# Opened while the game is paused and closed again: the game stays paused
# and the pause window shows again; game time ends where a run that only
# paused ends.
cat > "$dir/paused.txt" <<'CMDS'
5 prompt Pause
@700 ui dump 65663
@1000 ui kdown 121
@1000 ui kup 121
@1500 ui dump 65663
@1600 ui click 4103
@1800 ui dump 65663
CMDS
"$DMTOOL" game run "$GAME" --ticks 30 --real-ms 2500 --commands "$dir/paused.txt" --hud > "$dir/paused.out" ||
  fail "paused run exited $?"
got=$(grep '^dump 65663 ' "$dir/paused.out" | cut -d' ' -f3- | sed 's/ rect .*//')
want='CUITextW text "Paused"
CUITextW text "Game menu"
CUITextW text "Paused"'
[ "$got" = "$want" ] || fail "pause, menu, resume: $got"
printf '5 prompt Pause\n' > "$dir/pauseonly.txt"
"$DMTOOL" game run "$GAME" --ticks 30 --real-ms 2500 --commands "$dir/pauseonly.txt" --hud > "$dir/pauseonly.out" ||
  fail "pause-only run exited $?"
[ "$(grep '^ticks ' "$dir/paused.out" | cut -d' ' -f3-)" = "$(grep '^ticks ' "$dir/pauseonly.out" | cut -d' ' -f3-)" ] ||
  fail "the game did not stay paused: $(grep '^ticks ' "$dir/paused.out") / $(grep '^ticks ' "$dir/pauseonly.out")"

cat > "$dir/surrender.txt" <<'CMDS'
5 key down 121
5 key up 121
@1000 ui click 4101
@1100 ui dump 65663
@1200 ui click 4098
@2000 ui dump 65663
CMDS
run surrender 80
got=$(grep '^dump 65663 ' "$dir/surrender.out" | cut -d' ' -f3- | sed 's/ rect .*//')
want='CUITextW text "Do you really want to surrender?"
CUITextW text "You lose"'
[ "$got" = "$want" ] || fail "surrender: $got"
grep -q '^player 0 status 2$' "$dir/surrender.out" || fail "player 0 did not surrender: $(grep '^player 0' "$dir/surrender.out")"
grep -q '^gameover 1$' "$dir/surrender.out" || fail "the game did not end"
echo ok
