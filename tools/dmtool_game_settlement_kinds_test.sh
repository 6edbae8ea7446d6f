#!/usr/bin/env bash
# The bundled settlements answer the race and kind tests of the script
# functions and of the computer opponent by the names those tests use: on
# m1 the Gaulish stronghold "Dunmarrow" is Gaulish and a city and a Gaulish
# stronghold, the Roman "Castra Vallis" a city and not Gaulish, the Gaulish
# village "Ashford" Gaulish, no city, and a Gaulish village.
# Usage: dmtool_game_settlement_kinds_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
# settlement, test, answer
cat > cases.txt <<'CASES'
Dunmarrow IsGaul true
Dunmarrow IsCity true
Dunmarrow IsGaulStronghold true
Castra_Vallis IsGaul false
Castra_Vallis IsCity true
Castra_Vallis IsGaulStronghold false
Ashford IsGaul true
Ashford IsCity false
Ashford IsGaulVillage true
CASES
while read -r name test answer; do
  echo "1 prompt pr(GetSettlement(\"${name//_/ }\").$test())"
done < cases.txt > prompts.txt
"$DMTOOL" game run "$GAME" --ticks 2 --commands prompts.txt > run.txt 2> err.txt || fail "run exited $?: $(cat err.txt)"
grep '^prompt ' run.txt && fail "a prompt line failed"
got=$(grep '^console ' run.txt | awk '{ print $2 }' | tr '\n' ' ')
want=$(awk '{ print $3 }' cases.txt | tr '\n' ' ')
[ "$got" = "$want" ] || fail "answers \"$got\", expected \"$want\""
echo "settlement kinds: ok"
