#!/usr/bin/env bash
# Filters ctest's output for ./test.sh: the line per started and per passed
# test becomes a progress count (one line rewritten in place on a terminal,
# a line every 10% otherwise); everything else passes through unchanged:
# failed tests with their full output, and the summary.
# Usage: ctest ... | scripts/ctest_progress.sh
tty=0
[ -t 1 ] && tty=1
exec awk -v tty="$tty" '
  function progress(done, total) {
    if (tty) { printf "\r  %d/%d tests run, %d failed", done, total, failed; shown = 1 }
    else if (done == total || int(done * 10 / total) > int((done - 1) * 10 / total))
      printf "  %d/%d tests run, %d failed\n", done, total, failed
    fflush()
  }
  function endline() { if (shown) { printf "\n"; shown = 0 } }
  /^ +Start +[0-9]+: / { next }
  /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
    split($1, n, "/")
    done++
    if ($0 ~ / Passed +[0-9.]+ sec$/) { progress(done, n[2]); next }
    if ($0 !~ /\*\*\*(Skipped |Not Run \(Disabled\))/) failed++
  }
  { endline(); print; fflush() }
  END { endline() }
'
