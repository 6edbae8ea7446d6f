#!/usr/bin/env bash
# End to end on the profile menu of the built game folder: the first start
# creates the default player's profile and the main menu names it; the
# profile button opens the profile menu, a new profile typed with blanks and
# a refused ";" is listed trimmed, using it makes it current (the main menu
# names it and shows its statistics) and the default of the next start.
# Usage: dmtool_game_profile_menu_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -rf "$dir/game/profiles" "$dir/game/znSettings.ini"

# The name " B;o;b " typed in one line, with the ";" refused.
printf '%s\n' 'dump 8209' 'click 4113' 'dump 4117' 'dump 4099' 'click 4097' 'dump 4353' 'char  B;o;b ' \
  'kdown 13' 'kup 13' 'dump 4117' 'dump 4113' 'dump 4099' 'click 4100' 'dump 8209' 'dump 8215' 'click 4103' \
  > "$dir/new.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/new.txt" > "$dir/n.txt" || fail "menu run exited $?"
grep -q '^dump 8209 CUITextW text "noname"' "$dir/n.txt" || fail "default profile: $(grep '^dump 8209' "$dir/n.txt")"
grep -q '^menu CZNUIProfile$' "$dir/n.txt" || fail "no profile menu: $(cat "$dir/n.txt")"
grep '^dump 4117 ' "$dir/n.txt" | head -1 | grep -q 'items 1 "noname" selection 0' ||
  fail "profile list: $(grep '^dump 4117' "$dir/n.txt")"
grep '^dump 4099 ' "$dir/n.txt" | head -1 | grep -q ' disabled 1 ' || fail "delete offered for the only profile"
grep -q '^dump 4353 CUITextW .* visible 1$' "$dir/n.txt" || fail "no rename field: $(grep '^dump 4353' "$dir/n.txt")"
grep '^dump 4117 ' "$dir/n.txt" | tail -1 | grep -q 'items 2 "noname" "Bob" selection 1' ||
  fail "new profile not listed: $(grep '^dump 4117' "$dir/n.txt")"
grep -q '^dump 4113 CUITextW text "Bob"' "$dir/n.txt" || fail "selected name: $(grep '^dump 4113' "$dir/n.txt")"
grep '^dump 4099 ' "$dir/n.txt" | tail -1 | grep -q ' disabled 0 ' || fail "delete refused with two profiles"
[ "$(grep -c '^menu CZNUIMainMenu$' "$dir/n.txt")" = 2 ] || fail "not back in the main menu: $(grep '^menu' "$dir/n.txt")"
grep -q '^dump 8209 CUITextW text "Bob"' "$dir/n.txt" || fail "main menu name: $(grep '^dump 8209' "$dir/n.txt")"
grep -q '^dump 8215 CUISList items 12 "Rank: Recruit (military rating 0)" "Single player games: 0" ' "$dir/n.txt" ||
  fail "statistics: $(grep '^dump 8215' "$dir/n.txt")"
grep -q '^result quit$' "$dir/n.txt" || fail "no quit: $(tail -2 "$dir/n.txt")"
tr -d '\r' < "$dir/game/profiles/Bob/player.ini" | grep -qx 'name=Bob' || fail "player.ini: $(cat "$dir/game/profiles/Bob/player.ini")"
tr -d '\r' < "$dir/game/profiles/profiles.ini" | grep -qx 'default=profiles/Bob' || fail "default: $(cat "$dir/game/profiles/profiles.ini")"

# The next start takes Bob.
printf 'dump 8209\nclick 4103\n' > "$dir/again.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/again.txt" > "$dir/a.txt" || fail "second run exited $?"
grep -q '^dump 8209 CUITextW text "Bob"' "$dir/a.txt" || fail "second start: $(grep '^dump 8209' "$dir/a.txt")"
exit 0
