#!/usr/bin/env bash
# dmtool conv table: the translation-table skeleton of a conversation file,
# its refusals, and that a failed write keeps the old table.
# Usage: dmtool_conv_test.sh PATH_TO_DMTOOL
set -euo pipefail
DMTOOL=$1
source "$(dirname "$0")/e2e_lib.sh"
cd "$dir"

cat > 12.conv.xml <<'CONV'
<conversation name="meeting" startup="first">
  <actor name="Ann"/>
  <phrase text="Hello &amp; welcome" actor="Ann"/>
  <phrase text="Say \'yes\'" choice_text="Yes" actor="Ann"/>
</conversation>
CONV
mkdir -p out
"$DMTOOL" conv table 12.conv.xml out/12.conv.xml voices/ || fail "conv table"
printf '\t<translationtable>\r\n\t\t<translationtableentry\r\n\t\t\ttext="Hello \\a welcome"\r\n\t\t\tresult=""\r\n\t\t\tsound="voices/12_Phrase1.wav"/>\r\n\t\t<translationtableentry\r\n\t\t\ttext="Say \\'"'"'yes\\'"'"'"\r\n\t\t\tresult=""\r\n\t\t\tsound="voices/12_Phrase2.wav"/>\r\n\t</translationtable>\r\n' > expected.xml
cmp expected.xml out/12.conv.xml || fail "table content: $(od -c out/12.conv.xml | head -20)"
[ ! -e out/12.conv.xml.tmp ] || fail "temporary file left"

# A conversation without phrases: the two lines only.
printf '<conversation name="empty"/>\n' > 3.conv.xml
"$DMTOOL" conv table 3.conv.xml out/3.conv.xml "" || fail "empty conv table"
printf '\t<translationtable>\r\n\t</translationtable>\r\n' | cmp - out/3.conv.xml || fail "empty table"

# Refusals: an output not named like a conversation file, a bad start-up
# mode, a missing file, a missing folder (the old table stays).
if "$DMTOOL" conv table 12.conv.xml out/12.xml v/ 2> err.txt; then fail "OUT.xml accepted"; fi
grep -q "BADPARAMS" err.txt || fail "no BADPARAMS: $(cat err.txt)"
printf '<conversation name="x" startup="Choice"/>\n' > bad.conv.xml
if "$DMTOOL" conv table bad.conv.xml out/bad.conv.xml v/ 2> /dev/null; then fail "bad start-up accepted"; fi
[ ! -e out/bad.conv.xml ] || fail "table written for a bad conversation"
if "$DMTOOL" conv table none.conv.xml out/none.conv.xml v/ 2> /dev/null; then fail "missing file accepted"; fi
cp out/12.conv.xml keep.xml
if "$DMTOOL" conv table 12.conv.xml missing/12.conv.xml v/ 2> /dev/null; then fail "missing folder accepted"; fi
cmp keep.xml out/12.conv.xml || fail "old table changed"
if "$DMTOOL" conv table 12.conv.xml 2> /dev/null; then fail "missing arguments accepted"; fi
echo "dmtool conv: ok"
