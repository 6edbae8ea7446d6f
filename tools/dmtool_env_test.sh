#!/usr/bin/env bash
# dmtool env build / list: a listing becomes the store's file with its exact
# bytes and lists back; bad listings and files exit non-zero, a cut file
# with the error the game's file layer gives.
set -u
DMTOOL=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'b\t2\r\n\n/Inns/1\tinn one\na\t\n' > "$dir/env.txt"
"$DMTOOL" env build "$dir/env.txt" "$dir/env.42" || fail "build exited $?"
expected='03000000070000002f496e6e732f3107000000696e6e206f6e6501000000610000000001000000620100000032'
actual=$(od -An -tx1 -v "$dir/env.42" | tr -d ' \n')
[ "$actual" = "$expected" ] || fail "bytes: $actual"
out=$("$DMTOOL" env list "$dir/env.42" | tr -d '\r')
[ "$out" = "$(printf '/Inns/1 = "inn one"\na = ""\nb = "2"')" ] || fail "list printed: $out"
out=$("$DMTOOL" env list "$dir/env.42" /Inns/ 0 | tr -d '\r')
[ "$out" = '/Inns/1 = "inn one"' ] || fail "prefix list printed: $out"
out=$("$DMTOOL" env list "$dir/env.42" one 1 | tr -d '\r')
[ "$out" = '/Inns/1 = "inn one"' ] || fail "search list printed: $out"

printf 'no tab here\n' > "$dir/bad.txt"
err=$("$DMTOOL" env build "$dir/bad.txt" "$dir/bad.42" 2>&1) && fail "a line without a tab exited 0"
case "$err" in *"line 1"*INVALIDFORMAT*) ;; *) fail "bad listing printed: $err" ;; esac
[ -e "$dir/bad.42" ] && fail "a failed build wrote its file"
# A file cut inside a number is "EOF", as the game's own file layer reads
# it; cut where a length says more bytes follow than remain, the store is
# "INVALIDFORMAT".
for cut in 2:EOF 29:EOF 40:EOF 9:INVALIDFORMAT; do
  head -c ${cut%%:*} "$dir/env.42" > "$dir/cut.42"
  err=$("$DMTOOL" env list "$dir/cut.42" 2>&1 >/dev/null) && fail "a file cut at ${cut%%:*} exited 0"
  case "$err" in "dmtool: env list: $dir/cut.42: ${cut#*:} ("*) ;; *) fail "cut at ${cut%%:*} printed: $err" ;; esac
done
"$DMTOOL" env list "$dir/missing.42" >/dev/null 2>&1 && fail "a missing file exited 0"
"$DMTOOL" env list "$dir/env.42" x 7 >/dev/null 2>&1; [ $? -eq 2 ] || fail "a bad mode did not print usage"
echo "dmtool env passed"
