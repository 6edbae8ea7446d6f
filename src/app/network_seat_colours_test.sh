#!/usr/bin/env bash
# Two players on one machine (loopback only, addresses of the run's own, as
# the lobby's ports are fixed), as players start a network
# game: Ann (her profile "Player") runs the program in a real window on the X server that ./test.sh
# starts (DM_TEST_XDISPLAY) and hosts through the menus (Multiplayer, then
# Create in the lobby); Bob runs the program headless with
# "-name Bob -join $net.1 -bind $net.2", each with its own game and
# configuration folder, and gets ready with a click. Ann gets ready and
# starts the game. Her profile plays without exploration, so the zoom map
# (space) shows every town at the start: her own town's marker is drawn on
# her screen in her seat's colour and Bob's in his, and the two seats'
# colours, as the host's log names them, differ.
# Without an X server the test is skipped with one line (status 77).
# Usage: network_seat_colours_test.sh DUNMARROW XDRIVE GAME_FOLDER
set -u
prog=$1
xdrive=$2
folder=$3
. "$(dirname "$0")/../../tools/e2e_lib.sh"
if [ -z "${DM_TEST_XDISPLAY:-}" ]; then
  echo "SKIP: network seat colours: no X server for the real window (DM_TEST_XDISPLAY unset: ./test.sh starts Xvfb where it is installed)"
  exit 77
fi
# The X libraries keep allocations until exit; leaks are checked headless.
export ASAN_OPTIONS=detect_leaks=0
own_net
for m in ann bob; do
  cp -r "$folder" "$dir/$m" || fail "copy of $folder"
  rm -f "$dir/$m/znSettings.ini"
  sed -i -e 's/^NoSplash=0/NoSplash=1/' -e 's/^BroadcastAddress=.*/BroadcastAddress=127.255.255.255/' \
    -e 's/^Log=0/Log=1/' "$dir/$m/Config.ini"
  mkdir -p "$dir/config-$m"
done
# Ann's profile (the program's first one, "Player"): the set-up of her
# games has exploration off.
mkdir -p "$dir/ann/profiles/Player"
printf '[]\ndefault=profiles/Player\n' > "$dir/ann/profiles/profiles.ini"
cat > "$dir/ann/profiles/Player/player.ini" <<'INI'
[Player]
name=Player
color=0
race=2
games=0
hash=625341585
fav=
fval=0
nobonus=0
nofogofwar=0
noexploration=1
sharedcontrol=0
sharedsupport=1
randommap=1
mapname=data/RandomMap/Continent.rm.xml
randommapflags=0
mapsize=1
startinggold=-1
worldpop=100
maxplayers=4
victorycond=1 Elimination
victorytreshold=
gamespeed=-1
season=1
control=22220000
lastrace=2
difficulties=00000000
profile=00000000
indexmap=01234567

[Players]
Count=8
INI
# The saved player list of a local game: one computer opponent.
for i in 0 1 2 3 4 5 6 7; do
  [ $i = 1 ] && set -- 1 1 || set -- -1 0
  printf '\n[Player %d]\nplrname=\nplrteam=0\nplrcolor=%d\nplrbonus=0\nplrnation=2\nplrtype=%d\n' $i "$1" "$2"
done >> "$dir/ann/profiles/Player/player.ini"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT
# drive STEP: the xdrive commands of standard input on Ann's window; the
# transcript is kept in $dir/STEP.x, a failed command fails the test.
drive() {
  { echo "wait-window dunmarrow 60000"; cat; } | DISPLAY=$DM_TEST_XDISPLAY "$xdrive" >"$dir/$1.x" 2>&1 ||
    fail "$1: $(tail -n 2 "$dir/$1.x" | tr '\n' ' ') (Ann: $(tail -n 3 "$dir/ann.err" | tr '\n' ' '); Bob: $(tail -n 3 "$dir/bob.err" | tr '\n' ' '))"
}

(cd "$dir/ann" && unset DM_HEADLESS && DISPLAY=$DM_TEST_XDISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
   XDG_CONFIG_HOME="$dir/config-ann" exec timeout 300 "$prog" -name Ann -bind $net.1 \
   > "$dir/ann.out" 2> "$dir/ann.err") &
pids+=("$!")
# The main menu (a button's face, the pointer away from the buttons), its
# Multiplayer button, the lobby's Create; the set-up menu (620 x 470,
# centred) shows Ann's ready button.
drive host <<'X'
move 5 5
wait-pixel 300 265 ce9c5a 60000 8
sleep 1000
click 371 361
sleep 2000
click 436 567
wait-pixel 648 489 5a4231 10000 8
X
# Bob's ready button is where Ann's is; he clicks it once he surely sits in
# the set-up menu.
printf '900 move 648 489\n901 down 648 489\n902 up 648 489\n' > "$dir/bob.txt"
(cd "$dir/bob" && XDG_CONFIG_HOME="$dir/config-bob" DM_INPUT_SCRIPT="$dir/bob.txt" exec timeout 300 \
   "$prog" -name Bob -join $net.1 -bind $net.2 > "$dir/bob.out" 2> "$dir/bob.err") &
pids+=("$!")
# Bob's row (the second) shows him ready: its ready light is green. Then
# Ann gets ready, Start is enabled (its face), and the game shows (the
# upper bar's brown); space shows the zoom map over the whole map.
drive start <<'X'
wait-pixel 233 251 5ace4a 120000 16
click 648 489
wait-pixel 700 552 ce9c5a 10000 8
click 736 552
move 700 650
wait-pixel 512 10 282018 60000 8
sleep 500
key space
sleep 2000
X

# The two seats' colours (5-5-5) as Ann's game started with them, and as
# the screen shows each 5-bit channel c: c * 8 + c / 4.
seat_colour() { sed -n "s/.*Seat $1: \"$2\" colour 0x\([0-9a-f]*\).*/\1/p" "$dir/ann/logs/dunmarrow.log" | head -1; }
ann=$(seat_colour 0 Player)
bob=$(seat_colour 1 Bob)
[ -n "$ann" ] && [ -n "$bob" ] || fail "Ann's log names no seat colours: $(grep Seat "$dir/ann/logs/dunmarrow.log")"
[ "$ann" != "$bob" ] || fail "Ann and Bob share the colour 0x$ann"
on_screen() {
  local c=$((16#$1)) r g b
  r=$(((c >> 10) & 31)); g=$(((c >> 5) & 31)); b=$((c & 31))
  printf '%02x%02x%02x' $((r * 8 + r / 4)) $((g * 8 + g / 4)) $((b * 8 + b / 4))
}
ann_rgb=$(on_screen "$ann")
bob_rgb=$(on_screen "$bob")
# Each town's marker: a spot of a few dozen pixels in its owner's colour.
# A loaded machine may draw the zoom map late: counted again for up to 30 s.
counted() { grep -E '^ok [0-9]+$' "$dir/markers.x" | sed -n "${1}p" | cut -d' ' -f2; }
for _ in $(seq 30); do
  drive markers <<X
count 0 0 1024 768 $ann_rgb 6
count 0 0 1024 768 $bob_rgb 6
shot $dir/zoom.ppm
X
  [ "$(counted 1)" -ge 12 ] && [ "$(counted 2)" -ge 12 ] && break
  sleep 1
done
[ "$(counted 1)" -ge 12 ] || fail "Ann's town is not drawn in her colour #$ann_rgb: $(counted 1) pixels"
[ "$(counted 2)" -ge 12 ] || fail "Bob's town is not drawn in his colour #$bob_rgb: $(counted 2) pixels"
echo ok
