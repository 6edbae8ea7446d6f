#!/usr/bin/env bash
# End to end on the editor's random map dialog: the command bar's random map
# button (0x1000) opens the dialog; Generate (0x1000), confirmed, replaces
# the empty scenario's map with a generated one of the default template and
# size for two players; Save As writes "rmap", and two runs of the game on
# it give equal hashes. Refusing the question changes nothing.
# Usage: dmtool_editor_random_map_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

printf 'command 4096\nanswer no\nclick 4096\n' > "$dir/no.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/no.txt" > "$dir/r0.txt" || fail "refused run exited $?"
grep -q '^msgbox EditorIni/yesnocancelmsgbox.ini "Do you really want to lose your current map' "$dir/r0.txt" ||
  fail "no question: $(grep -v '^player' "$dir/r0.txt")"
grep -q '^window CZNRandomMapDlg [0-9,]* shown 1$' "$dir/r0.txt" || fail "dialog: $(grep '^window' "$dir/r0.txt")"
grep -q '^game packs/emptyscn map 1 modified 0 ' "$dir/r0.txt" || fail "refusal changed the game: $(grep '^game' "$dir/r0.txt")"
grep -q '^player 0 "Player 1" [A-Za-z]* Human ' "$dir/r0.txt" || fail "refusal changed the players"

cat > "$dir/gen.txt" <<'EVENTS'
command 4096
answer yes
click 4096
20 command 4117
type 4102 rmap
click 4097
EVENTS
"$DMTOOL" editor run "$dir/game" --events "$dir/gen.txt" > "$dir/r1.txt" || fail "generate run exited $?"
grep -q '^saved Scenarios/rmap$' "$dir/r1.txt" || fail "not saved: $(grep -v '^player\|^itemtype' "$dir/r1.txt")"
grep -q '^window CZNRandomMapDlg [0-9,]* shown 0$' "$dir/r1.txt" || fail "dialog left open: $(grep '^window' "$dir/r1.txt")"
# Two players in play (control 2, "Both"), the others disabled (4).
grep -q '^player 0 "Player 1" \(Gaul\|Roman\) Both ' "$dir/r1.txt" || fail "player 0: $(grep '^player 0 ' "$dir/r1.txt")"
grep -q '^player 1 "Player 2" \(Gaul\|Roman\) Both ' "$dir/r1.txt" || fail "player 1: $(grep '^player 1 ' "$dir/r1.txt")"
grep -q '^player 2 "Player 3" [A-Za-z]* Disabled ' "$dir/r1.txt" || fail "player 2: $(grep '^player 2 ' "$dir/r1.txt")"

# Each player starts at its town hall's screen point (x, y * 181 / 256
# less the ground's height).
for p in 0 1; do
  hall=$(awk -v p=$p '$1 == "eobject" && $3 ~ /TownHall$/ && $5 == "owner" && $6 == p { print $8; exit }' "$dir/r1.txt")
  start=$(awk -v p=$p '$1 == "player" && $2 == p { for (i = 1; i < NF; ++i) if ($i == "start") print $(i + 1) }' "$dir/r1.txt")
  [ -n "$hall" ] && [ -n "$start" ] || fail "player $p: town hall '$hall', start '$start'"
  [ "${start%,*}" = "${hall%,*}" ] || fail "player $p starts at $start, its town hall stands at $hall"
  sy=$(( ${hall#*,} * 181 / 256 ))
  [ "${start#*,}" -le "$sy" ] && [ "${start#*,}" -ge $(( sy - 255 )) ] || fail "player $p starts at $start, its town hall stands at $hall"
done

sed 's|name="packs/skirmish"|name="Scenarios/rmap"|' "$dir/game/data/settings.xml" > "$dir/rmap.xml"
for n in 1 2; do
  "$DMTOOL" game run "$dir/game" --settings "$dir/rmap.xml" --ticks 20 --hashes > "$dir/h$n.txt" || fail "game run $n exited $?"
done
grep -q '^game Scenarios/rmap$' "$dir/h1.txt" || fail "game: $(head -3 "$dir/h1.txt")"
grep -q '^map 8192 x 8192$' "$dir/h1.txt" || fail "map size: $(grep '^map' "$dir/h1.txt")"
cmp -s "$dir/h1.txt" "$dir/h2.txt" || fail "the two runs differ: $(diff "$dir/h1.txt" "$dir/h2.txt" | head -5)"
echo "PASS"
