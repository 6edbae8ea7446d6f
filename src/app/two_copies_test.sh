#!/usr/bin/env bash
# Two copies of the program on one machine, started as README.md says
# (each in its own copy of the game folder, with its own configuration
# folder and its own loopback address): the host with -bind A -host "A",
# the other copy with -bind B -join A. A and B are addresses of the run's
# own network (own_net).
#
#   play     the two play one game: each transport log holds the tick
#            streams of at least 40 ticks from the other copy's address
#            (two copies playing separate games receive none), and no seat
#            is this machine's twice.
#   refused  the other copy on the host's own address (-join A -bind A) is
#            refused before the game starts: the message naming -bind on
#            standard error and in its log while its box is up, no seat and
#            no transport on either side, and nothing reaches the host.
#   options  the launch options in any order: "-bind B -name Dan -join A"
#            joins the session that `dmtool net host` keeps on A as Dan;
#            command lines the program cannot read end at once with status
#            2 and the reason, before any file is read or written.
# Usage: two_copies_test.sh DUNMARROW DMTOOL GAME_FOLDER CASE
set -u
prog=$1
dmtool=$2
folder=$3
case=$4
. "$(dirname "$0")/../../tools/e2e_lib.sh"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT

# Two addresses of this run's own network.
own_net
A=$net.1
B=$net.2
echo "addresses $A and $B"

# copy NAME: the game folder and configuration folder of one copy.
copy() {
  cp -r "$folder" "$dir/$1" || fail "copy of $folder"
  rm -f "$dir/$1/znSettings.ini"
  sed -i -e 's/^NoSplash=0/NoSplash=1/' -e 's/^Log=0/Log=1/' \
    -e 's/^MinTickSize=.*/MinTickSize=50/' -e 's/^MaxTickSize=.*/MaxTickSize=50/' "$dir/$1/Config.ini"
  grep -q '^Log=1' "$dir/$1/Config.ini" || fail "Config.ini has no [NetWork] Log"
  mkdir -p "$dir/config-$1"
}
# start NAME ARGS...: the program in NAME's folders, headless, with the
# input of $dir/NAME.txt when there is one.
start() {
  local name=$1
  shift
  local input=
  [ -f "$dir/$name.txt" ] && input=$dir/$name.txt
  (cd "$dir/$name" && XDG_CONFIG_HOME="$dir/config-$name" DM_INPUT_SCRIPT=$input exec timeout 150 \
     "$prog" "$@" > "$dir/$name.out" 2> "$dir/$name.err") &
  pids+=("$!")
}
# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local n=$(($1 * 10))
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
logs() { echo "host: $(tail -n 3 "$dir/host.err" 2>/dev/null | tr '\n' ' ') / other: $(tail -n 3 "$dir/other.err" | tr '\n' ' ')"; }
log_of() { cat "$dir/$1/logs/dunmarrow.log" 2>/dev/null; }

case $case in
play)
  copy host
  copy other
  # The set-up menu (620 x 470, centred on 1024 x 768): Ready at 648,489,
  # Start at 736,552. The host gets ready once, then tries Start until the
  # other copy is ready too (a disabled Start takes no click); the other
  # copy gets ready once it surely sits in the set-up (passes come a frame,
  # 16 ms or more, apart: its join follows a search of 2.5 s).
  {
    printf '600 move 648 489\n601 down 648 489\n602 up 648 489\n'
    for p in $(seq 1000 40 9000); do printf '%d move 736 552\n%d down 736 552\n%d up 736 552\n' $p $((p + 1)) $((p + 2)); done
  } > "$dir/host.txt"
  printf '900 move 648 489\n901 down 648 489\n902 up 648 489\n' > "$dir/other.txt"
  start host -bind "$A" -host "$A"
  sleep 1
  start other -bind "$B" -join "$A"
  reached() { grep -qs 'AdvanceTick - tick 60 ' "$dir/$1/user/logs/transport.log"; }
  wait_for 120 reached host || fail "the host's game did not reach tick 60: $(logs)"
  wait_for 30 reached other || fail "the other copy's game did not reach tick 60: $(logs)"
  kill -TERM "${pids[@]}" 2>/dev/null
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pids=()
  # The ticks whose stream each copy received from the other one's address.
  from() { sed -n "s/.* - DATA RECVD\. - tick \([0-9]*\) - $2 .*/\1/p" "$dir/$1/user/logs/transport.log" | sort -un | wc -l; }
  host_got=$(from host "$B")
  other_got=$(from other "$A")
  echo "ticks received: the host from $B: $host_got, the other copy from $A: $other_got"
  [ "$host_got" -ge 40 ] || fail "the host received the streams of $host_got ticks from $B (two separate games?)"
  [ "$other_got" -ge 40 ] || fail "the other copy received the streams of $other_got ticks from $A (two separate games?)"
  for c in host other; do
    log_of $c | grep -q 'Local address already assigned' && fail "$c: two seats on its own address"
  done
  ;;
refused)
  copy host
  copy other
  start host -bind "$A" -host "$A"
  sleep 1
  start other -join "$A" -bind "$A"
  told() { grep -qs 'the game cannot start' "$dir/other.err"; }
  wait_for 60 told || fail "the copy on the host's address was not told: $(logs)"
  grep -q -- '^dunmarrow: the game cannot start: Two players of this game would share one network address. Start each copy of the game with its own -bind address' \
    "$dir/other.err" || fail "the refused copy did not say why: $(cat "$dir/other.err")"
  log_of other | grep -q 'Start each copy of the game with its own -bind address' ||
    fail "the refused copy's log does not say why: $(log_of other | tail -n 5)"
  # Its message box is up (headless, nobody closes it); nothing started.
  sleep 2
  kill -0 "${pids[0]}" 2>/dev/null || fail "the host ended: $(logs)"
  for c in host other; do
    log_of $c | grep -q 'Seat [0-9]:' && fail "$c started a game"
    [ -e "$dir/$c/user/logs/transport.log" ] && fail "$c made a transport"
  done
  log_of host | grep -q 'Join refused' && fail "the refused copy reached the host (it refuses before connecting)"
  # SIGTERM closes the box and ends the program in order.
  kill -TERM "${pids[1]}"
  status=0
  wait "${pids[1]}" || status=$?
  [ "$status" -eq 1 ] || fail "the refused copy ended with status $status"
  log_of other | grep -q 'Shutdown: ended by SIGTERM' || fail "the refused copy did not end in order"
  ;;
options)
  copy other
  "$dmtool" net host --bind "$A" --name Ann --for 60000 > "$dir/host.out" 2>&1 &
  pids+=("$!")
  hosting() { grep -q '^hosting' "$dir/host.out"; }
  wait_for 20 hosting || fail "no host: $(cat "$dir/host.out")"
  start other -bind "$B" -name Dan -join "$A"
  joined() { grep -q '^joined [0-9]* Dan$' "$dir/host.out"; }
  wait_for 60 joined || fail "\"-bind B -name Dan -join A\" did not join as Dan: $(cat "$dir/host.out") / $(logs)"
  # Command lines the program cannot read: status 2 and the reason, in an
  # empty folder (a program that went on would miss its Config.ini).
  mkdir "$dir/empty"
  while IFS='|' read -r args why; do
    eval "set -- $args"
    status=0
    (cd "$dir/empty" && exec timeout 20 "$prog" "$@" > "$dir/bad.out" 2> "$dir/bad.err") || status=$?
    [ "$status" -eq 2 ] || fail "$args: status $status, not 2: $(cat "$dir/bad.err")"
    grep -qF -- "$why" "$dir/bad.err" || fail "$args: \"$(cat "$dir/bad.err")\" does not say \"$why\""
    [ -z "$(ls -A "$dir/empty")" ] || fail "$args: the program wrote $(ls -A "$dir/empty")"
  done <<'ROWS'
-join 127.0.0.300|dunmarrow: cannot read the command line from "-join 127.0.0.300" on: the options are -edit (alone)
-name "Dan" -edit|cannot read the command line from "-edit" on
-jion 127.0.0.5 -bind 127.1.2.3|cannot read the command line from "-jion 127.0.0.5" on
-join 127.0.0.5 -host "127.0.0.6"|cannot read the command line from "-host "127.0.0.6"" on
-join 127.0.0.5 -bind|dunmarrow: -bind needs the address to bind after it (-bind a.b.c.d)
-bind 127.1.2.3 -bind 127.1.2.4|dunmarrow: -bind is given twice
-bind localhost -join 127.0.0.5|dunmarrow: -bind: not an IPv4 address: localhost
ROWS
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo ok
