#!/usr/bin/env bash
# dmtool script run / disasm on small script files: results and OUT values,
# a compile error with its file name and position, and the exit codes.
set -u
DMTOOL=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat > "$dir/sum.vs" <<'VS'
// int, int n, int OUT twice
{
  int i;
  int s = 0;
  for (i = 1; i <= n; i = i + 1) s = s + i;
  twice = s * 2;
  return s;
}
VS
out=$("$DMTOOL" script run "$dir/sum.vs" 10) || fail "run exited $?"
[ "$out" = "$(printf '55\n110')" ] || fail "run printed: $out"

printf '// int, int n\n{ return n +; }\n' > "$dir/bad.vs"
err=$("$DMTOOL" script run "$dir/bad.vs" 1 2>&1 >/dev/null) && fail "a compile error exited 0"
case "$err" in
  "$dir/bad.vs(2, 13): "*) ;;
  *) fail "compile error printed: $err" ;;
esac

"$DMTOOL" script disasm "$dir/sum.vs" > "$dir/disasm.txt" || fail "disasm exited $?"
grep -q "^0: " "$dir/disasm.txt" || fail "disasm printed no offsets"
"$DMTOOL" script run "$dir/missing.vs" >/dev/null 2>&1 && fail "a missing file exited 0"
echo "dmtool script passed"
