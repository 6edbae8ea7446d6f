#!/bin/bash
# Front ends on the loopback set up network games.
# The machines have addresses of the run's own ($net.1, .2, .3: the lobby's
# ports are fixed, and another copy of the game or another run may hold
# them on other addresses).
# Three machines: the host ($net.1) creates a game in the lobby; Bob (.2)
# and Cid (.3) find it at the recent host address and join; Bob's chat line
# shows once on every machine, Bob's team change reaches Cid; the host
# removes Bob ("You were kicked from the game", back to the lobby), then goes
# back itself and Cid hears "The game was canceled by the host".
# Two machines: the host picks the two-player map, both get ready, the host
# starts, both start the same game (one seed, each its own start player)
# and run it over UDP to equal hash lines.
# Usage: dmtool_game_lobby_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
own_net

for m in ann bob cid; do
  cp -r "$GAME" "$dir/$m" || fail "copy of $GAME"
  rm -f "$dir/$m/znSettings.ini"
  sed -i 's/^BroadcastAddress=.*/BroadcastAddress=127.255.255.255/; s/^MinTickSize=.*/MinTickSize=50/;
          s/^MaxTickSize=.*/MaxTickSize=50/' "$dir/$m/Config.ini"
  mkdir -p "$dir/config-$m"
done
hosts() { for m in bob cid; do printf '[Hosts]\r\nHost0=%s.1\r\n' "$net" > "$dir/$m/znSettings.ini"; done; }
# A client: the lobby, a search at the recent host, join.
client() {
  printf 'click 4099\nuntil menu CZNUIMultiplayerLobby 5000\nclick 4100\nuntil 4102 text Ann 10000\n'
  printf 'select 4102 0\nclick 4098\nuntil menu CZNUIMultiplayerGame 10000\n'
}
run() {
  XDG_CONFIG_HOME="$dir/config-$1" timeout 120 "$DMTOOL" game menu "$dir/$1" --real-clock --bind "$2" --name "$3" \
    --events "$dir/$1.txt" "${@:4}" > "$dir/$1.out" 2>&1
}

# --- three machines: join, chat, team, the host's back ---
hosts
cat > "$dir/ann.txt" <<'LINES'
click 4099
until menu CZNUIMultiplayerLobby 5000
click 4099
until menu CZNUIMultiplayerGame 5000
until 8194 text Bob 30000
until 12290 text Cid 30000
until 36866 text Bob: hi 30000
dump 36866
wait 3000
click 8210
wait 3000
click 36871
until menu CZNUIMainMenu 5000
LINES
{ client; cat <<'LINES'
until 12290 text Cid 30000
click 36867
char hi
kdown 13
kup 13
select 8242 1
until 36866 text Bob: hi 5000
dump 36866
until menu CZNUIMultiplayerLobby 30000
LINES
} > "$dir/bob.txt"
{ client; cat <<'LINES'
until 36866 text Bob: hi 30000
wait 1500
dump 36866
dump 8242
until menu CZNUIMultiplayerLobby 30000
LINES
} > "$dir/cid.txt"
run ann $net.1 Ann & ann=$!
sleep 1
run bob $net.2 Bob & bob=$!
sleep 2
run cid $net.3 Cid & cid=$!
wait $ann || fail "ann exited $?: $(cat "$dir/ann.out")"
wait $bob || fail "bob exited $?: $(cat "$dir/bob.out")"
wait $cid || fail "cid exited $?: $(cat "$dir/cid.out")"
for m in ann bob cid; do
  grep -q '^dump 36866 CUITextW text "Bob: hi" ' "$dir/$m.out" || fail "$m chat: $(grep '^dump 36866' "$dir/$m.out")"
done
grep -q '^dump 8242 .* selection 1 ' "$dir/cid.out" || fail "team change not seen: $(grep '^dump 8242' "$dir/cid.out")"
grep -qx 'message You were kicked from the game' "$dir/bob.out" || fail "bob not kicked: $(cat "$dir/bob.out")"
grep -qx 'message The game was canceled by the host' "$dir/cid.out" || fail "cid: $(cat "$dir/cid.out")"

# --- two machines: the two-player map, ready, start, the game over UDP ---
sleep 2
hosts
cat > "$dir/ann.txt" <<'LINES'
click 4099
until menu CZNUIMultiplayerLobby 5000
click 4099
until menu CZNUIMultiplayerGame 5000
click 36869
select 4096 1
choose 33554434 Duel
click 4352
until 8194 text Bob 30000
click 36865
until 36870 enabled 30000
click 36870
wait 5000
LINES
{ client; cat <<'LINES'
until 36865 enabled 10000
click 36865
wait 30000
LINES
} > "$dir/bob.txt"
run ann $net.1 Ann --ticks 200 & ann=$!
sleep 1
run bob $net.2 Bob --ticks 200 & bob=$!
wait $ann || fail "ann exited $?: $(tail -n 20 "$dir/ann.out")"
wait $bob || fail "bob exited $?: $(tail -n 20 "$dir/bob.out")"
for m in ann bob; do
  grep -q '^result start Scenarios/duel$' "$dir/$m.out" || fail "$m did not start: $(cat "$dir/$m.out")"
  grep -q '^settings class TZNGameMultiSettings ' "$dir/$m.out" || fail "$m settings: $(grep '^settings' "$dir/$m.out")"
done
seed() { grep '^settings ' "$dir/$1.out" | sed 's/.* syncseed \([-0-9]*\) .*/\1/'; }
start() { grep '^settings ' "$dir/$1.out" | sed 's/.* startplayer \([0-9]*\).*/\1/'; }
[ "$(seed ann)" = "$(seed bob)" ] || fail "seeds $(seed ann) $(seed bob)"
[ "$(start ann)" != "$(start bob)" ] || fail "start players $(start ann) $(start bob)"
# Both machines build the same players (names, colours, races).
players() { grep '^player [0-9]* name' "$dir/$1.out"; }
[ "$(players ann)" = "$(players bob)" ] || fail "players differ: $(players ann) / $(players bob)"
for m in ann bob; do grep '^tick [0-9]* hash' "$dir/$m.out" > "$dir/$m.hash"; done
[ "$(wc -l < "$dir/ann.hash")" -ge 100 ] || fail "few hash lines: $(wc -l < "$dir/ann.hash")"
cmp -s "$dir/ann.hash" "$dir/bob.hash" || fail "the machines' hash lines differ"
echo ok
