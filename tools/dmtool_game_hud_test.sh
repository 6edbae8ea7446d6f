#!/usr/bin/env bash
# dmtool game run --hud on the built game folder: a clicked Roman swordsman
# shows his name and health on the upper bar; the Gaulish barracks clicked
# after three train orders shows its queue (the first entry with the
# production's bar); the town hall shows the soldiers trained into its
# garrison, and the hero with his army and two items in his pack shows
# both on the holder and inventory rows. dmtool ui render --game draws the brush strip, the
# scrolling bitmap and the player combo box without a game.
# Usage: dmtool_game_hud_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cat > "$dir/unit.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=RomanSoldier
4 input ldown 1000 307
4 input lup 1000 307
CMDS
"$DMTOOL" game run "$GAME" --ticks 8 --view 0,400 --commands "$dir/unit.txt" --hud > "$dir/unit.out" ||
  fail "unit run exited $?"
grep -q '^hud 12289 SelectionName shown 1 text "Roman swordsman"$' "$dir/unit.out" ||
  fail "name: $(grep '^hud' "$dir/unit.out")"
grep -q '^hud 12290 SelectionHealthText shown 1 text "50/50"$' "$dir/unit.out" ||
  fail "health text: $(grep '^hud' "$dir/unit.out")"
grep -q '^hud-health total 50 current 50$' "$dir/unit.out" || fail "health bar: $(grep '^hud-health' "$dir/unit.out")"
grep -q '^hud 12304 BuildingQueue shown 0 text "-"$' "$dir/unit.out" || fail "a unit shows a queue"
grep -q '^hud 12305 Holder shown 0 text "-"$' "$dir/unit.out" || fail "holder row: $(grep '^hud 12305' "$dir/unit.out")"
grep -q '^hud 40960 Inventory shown 0 text "-"$' "$dir/unit.out" || fail "inventory row: $(grep '^hud 40960' "$dir/unit.out")"
"$DMTOOL" game --help | grep -q 'hud-item I CLASS' || fail "help lacks the hud lines"

barracks=$(object_handle "$dir/unit.out" GaulBarracks 0)
[ -n "$barracks" ] || fail "no Gaulish barracks"
cat > "$dir/train.txt" <<CMDS
4 input ldown 550 236
4 input lup 550 236
5 0 CZNCmdSelAdd h=$barracks
5 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
5 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
5 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
CMDS
"$DMTOOL" game run "$GAME" --ticks 12 --view 1200,400 --commands "$dir/train.txt" --hud > "$dir/train.out" ||
  fail "train run exited $?"
grep -q "^input current type 1 kind 4 control 1 handles $barracks$" "$dir/train.out" ||
  fail "the barracks is not selected: $(grep '^input current' "$dir/train.out")"
grep -q '^hud 12289 SelectionName shown 1 text "Gaul barracks"$' "$dir/train.out" ||
  fail "name: $(grep '^hud' "$dir/train.out")"
grep -q '^hud 12304 BuildingQueue shown 1 text "-"$' "$dir/train.out" || fail "queue: $(grep '^hud' "$dir/train.out")"
[ "$(grep -c '^hud-item [0-9] trainGSwordsman ' "$dir/train.out")" = 3 ] || fail "entries: $(grep '^hud-item' "$dir/train.out")"
grep -q '^hud-item 0 trainGSwordsman [0-9]*/40 number -1 ' "$dir/train.out" || fail "no bar on the first entry"
grep -q '^hud-item 1 trainGSwordsman -1/-1 number -1 ' "$dir/train.out" || fail "a bar on a waiting entry"

# Two soldiers trained in the barracks go into the settlement's garrison:
# the town hall, clicked, lists them on the holder row as one group.
townhall=$(object_handle "$dir/unit.out" GaulTownHall 0)
[ -n "$townhall" ] || fail "no Gaulish town hall"
cat > "$dir/garrison.txt" <<CMDS
4 0 CZNCmdSelAdd h=$barracks
4 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
4 0 CZNCmdUI cmd=trainGSwordsman modifiers=2
190 0 CZNCmdSelRemove h=$barracks
195 input ldown 500 280
195 input lup 500 280
CMDS
"$DMTOOL" game run "$GAME" --ticks 200 --view 600,407 --commands "$dir/garrison.txt" --hud > "$dir/garrison.out" ||
  fail "garrison run exited $?"
grep -q '^settlement 0 .* garrison 2$' "$dir/garrison.out" || fail "garrison: $(grep '^settlement 0' "$dir/garrison.out")"
grep -q "^input current type 1 kind 4 control 1 handles $townhall$" "$dir/garrison.out" ||
  fail "the town hall is not selected: $(grep '^input current' "$dir/garrison.out")"
garrison=$(sed -n '/^hud 12305 Holder shown 1 /,/^hud 12304 /p' "$dir/garrison.out" | grep '^hud-item')
[ "$garrison" = "hud-item 0 GaulSoldier 100/100 number 2 words 80000001 0 0 0" ] || fail "garrison groups: $garrison"

# The bundled Gaulish hero with two soldiers of his army, clicked, after two
# items were put into his pack: the holder row lists the army as one group
# of two, the inventory row the two items with their uses left.
hero=$(object_handle "$dir/unit.out" GaulHero 0 1520,1380)
s1=$(object_handle "$dir/unit.out" GaulSoldier 0 1400,1300)
s2=$(object_handle "$dir/unit.out" GaulSoldier 0 1480,1300)
[ -n "$hero" ] && [ -n "$s1" ] && [ -n "$s2" ] || fail "no hero with soldiers: $(grep '^object Gaul' "$dir/unit.out")"
cat > "$dir/army.txt" <<CMDS
3 0 CZNCmdSelAdd h=$s1
3 0 CZNCmdSelAdd h=$s2
3 0 CZNCmdUI cmd=attach modifiers=2 handle=$hero
30 input ldown 500 300
30 input lup 500 300
31 prompt selu().AddItem("draught")
31 prompt selu().AddItem("whetstone")
CMDS
"$DMTOOL" game run "$GAME" --ticks 34 --view 1020,676 --commands "$dir/army.txt" --hud > "$dir/army.out" ||
  fail "army run exited $?"
grep -q "^input current type 3 kind 2 control 1 handles $hero$" "$dir/army.out" ||
  fail "the hero is not selected: $(grep '^input current' "$dir/army.out")"
grep -q '^hud 12289 SelectionName shown 1 text "Gaul hero/2 Units"$' "$dir/army.out" ||
  fail "name: $(grep '^hud 12289' "$dir/army.out")"
grep -q '^hud 12305 Holder shown 1 ' "$dir/army.out" || fail "holder row: $(grep '^hud 12305' "$dir/army.out")"
holder_items=$(sed -n '/^hud 12305 /,/^hud 12304 /p' "$dir/army.out" | grep '^hud-item')
[ "$holder_items" = "hud-item 0 GaulSoldier 100/100 number 2 words 80000001 0 0 0" ] ||
  fail "army groups: $holder_items"
grep -q '^hud 40960 Inventory shown 1 ' "$dir/army.out" || fail "inventory row: $(grep '^hud 40960' "$dir/army.out")"
inventory=$(sed -n '/^hud 40960 /,/^hud 12305 /p' "$dir/army.out" | grep '^hud-item' | cut -d' ' -f1-6)
[ "$inventory" = "$(printf 'hud-item 0 draught 0/0 number 3\nhud-item 1 whetstone 0/0 number 1')" ] ||
  fail "items: $inventory"

# Nothing selected: the bar shows no value line (no "Health 0 / 0").
"$DMTOOL" game run "$GAME" --ticks 2 --hud > "$dir/none.out" || fail "empty run exited $?"
vals=$(grep '^hud 0 InfobarText ' "$dir/none.out")
[ -n "$vals" ] || fail "no value lines: $(grep '^hud' "$dir/none.out")"
echo "$vals" | grep -qv 'text ""$' && fail "values with nothing selected: $vals"

# A box round soldiers and their hero: a group of the nearest common
# class, named by its count and plural ("N/N Soldiers"), never by the
# marker of an unset property.
cat > "$dir/box.txt" <<CMDS
4 input ldown 350 220
4 input move 450 270
4 input move 540 330
4 input lup 540 330
CMDS
"$DMTOOL" game run "$GAME" --ticks 6 --view 1020,676 --commands "$dir/box.txt" --hud > "$dir/box.out" ||
  fail "box run exited $?"
picked=$(sed -n 's/^input current .* handles //p' "$dir/box.out" | wc -w)
[ "$picked" -ge 2 ] || fail "box selection: $(grep '^input current' "$dir/box.out")"
grep -q "^hud 12289 SelectionName shown 1 text \"$picked/$picked Soldiers\"\$" "$dir/box.out" ||
  fail "group name of $picked: $(grep '^hud 12289\|^input current' "$dir/box.out")"

# The town hall clicked (the garrison run above): its settlement's gold,
# food and people on the value lines, each with its picture.
for v in Gold Food People; do
  grep -q "^hud 0 InfobarText shown 1 text \"$v [0-9]* / [0-9]*\"\$" "$dir/garrison.out" ||
    fail "$v of the settlement: $(grep '^hud 0 Infobar' "$dir/garrison.out")"
done
# Each settlement value line is followed by its own picture, shown.
pictured=$(awk '/^hud 0 InfobarText shown 1 text "(Gold|Food|People) / { want = 1; next }
  want && /^hud 0 InfobarIcon shown 1 / { n++ } { want = 0 } END { print n + 0 }' "$dir/garrison.out")
[ "$pictured" = 3 ] || fail "value pictures: $(grep '^hud 0 Infobar' "$dir/garrison.out")"
# The figures are the settlement's own.
gold=$(sed -n 's/^settlement 0 .* gold \([0-9]*\) food \([0-9]*\) .*/\1/p' "$dir/garrison.out")
pop=$(sed -n 's/^settlement 0 .* pop \([0-9]*\)\/\([0-9]*\) .*/\1 \/ \2/p' "$dir/garrison.out")
grep -q "^hud 0 InfobarText shown 1 text \"Gold $gold / " "$dir/garrison.out" || fail "gold $gold: $(grep '^hud 0 InfobarText' "$dir/garrison.out")"
grep -q "^hud 0 InfobarText shown 1 text \"People $pop\"" "$dir/garrison.out" || fail "people $pop: $(grep '^hud 0 InfobarText' "$dir/garrison.out")"

# The town hall offers the settlement's druid: its button on the command
# bar, its order in the queue while he trains, and the druid in the
# garrison after.
grep -q '^button [0-9]* trainGDruid disabled 0 ' "$dir/garrison.out" ||
  fail "no druid button: $(grep '^button' "$dir/garrison.out")"
cat > "$dir/druid.txt" <<CMDS
4 input ldown 500 280
4 input lup 500 280
5 0 CZNCmdSelAdd h=$townhall
5 0 CZNCmdUI cmd=trainGDruid modifiers=2
CMDS
"$DMTOOL" game run "$GAME" --ticks 10 --view 600,407 --commands "$dir/druid.txt" --hud > "$dir/druid.out" ||
  fail "druid run exited $?"
grep -q '^hud-item 0 trainGDruid [0-9]*/[0-9]* ' "$dir/druid.out" ||
  fail "no druid in the queue: $(grep '^hud' "$dir/druid.out")"
"$DMTOOL" game run "$GAME" --ticks 60 --view 600,407 --commands "$dir/druid.txt" --hud > "$dir/druid2.out" ||
  fail "druid run exited $?"
grep -q '^object GaulDruid handle [0-9]* player 0 ' "$dir/druid2.out" ||
  fail "no druid trained: $(grep '^object Gaul' "$dir/druid2.out" | head)"

# Every order has its own picture on both races' bars (only a Gaul order and
# its Roman twin, which never share a bar, may share one) and a hover text.
python3 - "$GAME" <<'PY' || fail "command pictures"
import hashlib, os, sys
import xml.etree.ElementTree as ET
game = sys.argv[1]
cmds = ET.parse(os.path.join(game, "data", "commands.xml")).getroot().findall("cmd")
bad, seen = [], {}
def race(c):
    srcs = {s.get("obj", "")[:4] for s in c.findall("src")}
    return srcs.pop() if len(srcs) == 1 and srcs <= {"Gaul", "Roma"} else None
for c in cmds:
    name, button = c.get("name"), c.get("button")
    if not c.get("rollover") or not c.get("description"):
        bad.append("no hover text for " + name)
    for bar in ("cmdbar", "cmdbarRome"):
        path = os.path.join(game, "gameres", bar, button or "-")
        if not os.path.isfile(path):
            bad.append("no picture %s for %s" % (path, name))
            continue
        digest = hashlib.sha1(open(path, "rb").read()).hexdigest()
        for other in seen.get((bar, digest), []):
            if not (race(c) and race(other) and race(c) != race(other)):
                bad.append("%s and %s share a picture on %s" % (name, other.get("name"), bar))
        seen.setdefault((bar, digest), []).append(c)
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# The three small controls in a template of their own, drawn without a game.
mkdir -p "$dir/ui"
ln -s "$GAME/local" "$dir/ui/local"
ln -s "$GAME/interface" "$dir/ui/interface"
cat > "$dir/ui/small.ini" <<'INI'
[small]
Type=Dialog
RectWH=0, 0, 320, 240
[small Objects]
Brush=
Scroll=
Players=
[Brush]
Type=BrushSize
Id=1
RectWH=10, 10, 120, 20
Image=interface/stdbutton.bmp
ItemWidth=40
ItemHeight=20
Frames=123
[Scroll]
Type=BmpScroll
Id=2
RectWH=10, 40, 150, 40
Image=interface/stdbutton.bmp
Speed=50
[Players]
Type=PlayerCombobox
Id=3
NumberPlayers=4
RectWH=10, 90, 150, 100
Font=fonts/DejaVuSans12.apf
ButtonImage=interface/hud_wait.bmp
ScrollUpImage=interface/hud_wait.bmp
ScrollDownImage=interface/hud_wait.bmp
ScrollBack=interface/hud_wait.bmp
ThumbImage=interface/hud_wait.bmp
INI
printf 'ldown 95 20\nlup 95 20\nwait 1000\n' > "$dir/ui/events.txt"
"$DMTOOL" ui render "$dir/ui" small.ini --game --size 320x240 --events "$dir/ui/events.txt" --out "$dir/small.bmp" \
  > "$dir/small.out" || fail "ui render exited $?: $(cat "$dir/small.out")"
grep -q '^control 0x1 CUIControl 10,10,129,29$' "$dir/small.out" || fail "brush strip: $(cat "$dir/small.out")"
grep -q '^control 0x2 CZNUIBmpScrollCtl 10,40,159,79$' "$dir/small.out" || fail "scroll: $(cat "$dir/small.out")"
grep -q '^control 0x3 CZNUIPlayerComboBox ' "$dir/small.out" || fail "player combo box: $(cat "$dir/small.out")"
[ -s "$dir/small.bmp" ] || fail "no frame"
echo ok
