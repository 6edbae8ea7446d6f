/*
 * Drives the default map tool with synthetic mouse and key calls and checks what ends up selected,
 * moved, copied or deleted. The fixture creates the tool on a headless desktop and installs its
 * own key source and delete prompt, both backed by file-level variables. Tests place objects in
 * map units, convert positions to screen points and feed those to the press, drag and release
 * handlers. Results are read back from the selection's handle list, object fields, the settlement
 * table and the status text.
 */
#include "editor/tools/default_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/tools/obj_place_tool.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tools/tools_test_support.h"
#include "game/map/projection.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"

namespace {

// The two hooks are plain functions with no context argument, so their state lives at file level.
// SetUp resets it, which keeps one test's keys, answer and recorded questions out of the next.
bool g_shiftDown = false, g_ctrlDown = false;
// Codes 16 and 17 are the Windows virtual keys for Shift and Ctrl; any other code reads as not
// pressed.
bool Keys(uint32_t vk) { return (vk == 16 && g_shiftDown) || (vk == 17 && g_ctrlDown); }
std::vector<std::string> g_questions;
int32_t g_answer = 0x1000;
// Returns at once instead of showing a dialog, and keeps the text so tests can count and compare
// the questions. The deletion test uses 0x1000 as yes and 0 as no.
int32_t Answer(const std::string& text) {
  g_questions.push_back(text);
  return g_answer;
}

class SelectionTest : public toolstest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    FillTerrain(1);
    // The tool is constructed on this host's desktop, so the host has to exist first and is
    // released after the tool in TearDown.
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    g_shiftDown = g_ctrlDown = false;
    g_questions.clear();
    g_answer = 0x1000;
    SetToolKeySource(Keys);
    SetDeleteQuestion(Answer);
    tool = new CZNDefaultToolWnd(host->Desktop());
    SetCurrentMapTool(nullptr, tool);
  }
  void TearDown() override {
    DeleteCurrentMapTool();
    SetToolKeySource(nullptr);
    SetDeleteQuestion(nullptr);
    host.reset();
    ToolsTest::TearDown();
  }
  // Converts the position held at the time of the call. A point stored in a variable does not
  // follow the object when a drag moves it, so tests take their start point before pressing.
  static TPoint V(const CZNMapObj* o) { return MapToScreen(o->GetPos()); }
  static TPoint V(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  // Changes both the polled key state and the key message, so the two sources agree. A test that
  // wants them to disagree sets g_shiftDown directly.
  void Shift(bool on) {
    g_shiftDown = on;
    tool->OnNotify(on ? 0x201 : 0x202, 16, 0);
  }
  void Click(const TPoint& v) {
    tool->OnLeftDown(v.x, v.y);
    tool->OnLeftUp(v.x, v.y);
  }
  // The pointer jumps from a to b in a single drag call. It acts as a rubber band when a lies on
  // empty ground; a press on an object can start a move instead.
  void Band(const TPoint& a, const TPoint& b) {
    tool->OnLeftDown(a.x, a.y);
    tool->OnLeftDrag(b.x, b.y);
    tool->OnLeftUp(b.x, b.y);
  }
  // Copies the handles in selection order, so a comparison with a literal vector checks the order
  // as well as the members.
  std::vector<uint16_t> Selected() {
    return std::vector<uint16_t>(tool->Selection().handles.begin(), tool->Selection().handles.end());
  }
  // Narrows the handle to the 16 bits the selection stores, so both sides of a comparison have the
  // same type.
  static uint16_t H(const CZNMapObj* o) { return static_cast<uint16_t>(o->handle); }
  // Looks the handle up again rather than touching an object pointer, which may dangle after a
  // deletion.
  bool Alive(uint16_t h) { return MapObjectOf(h) != nullptr; }

  std::unique_ptr<CUIHeadlessHost> host;
  // The fixture never deletes this pointer itself: SetUp hands it to SetCurrentMapTool, and
  // TearDown ends it through DeleteCurrentMapTool.
  CZNDefaultToolWnd* tool = nullptr;
};

TEST_F(SelectionTest, ClicksFollowTheSelectionRule) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 2000, 0);
  CZNBuilding* house = Join("GaulHouse", 2300, 2000, hall);
  CZNScriptObj* a = Put("Soldier", 1000, 1000);
  CZNScriptObj* b = Put("Soldier", 1100, 1000);
  struct Step {
    const char* what;
    CZNMapObj* target;
    bool shift;
    // The rows are cumulative: each click starts from the selection the previous row left. From
    // {a}, Shift on b gives {a, b}, the hall changes nothing, and Shift on a leaves {b}.
    std::vector<CZNMapObj*> expected;
  } steps[] = {
      {"a building", hall, false, {hall}},
      {"a second building replaces it", house, false, {house}},
      {"a unit", a, false, {a}},
      {"shift adds an unselected unit", b, true, {a, b}},
      {"shift on a building with units selected does nothing", hall, true, {a, b}},
      {"shift removes a selected unit", a, true, {b}},
  };
  for (const Step& s : steps) {
    Shift(s.shift);
    Click(V(s.target));
    std::vector<uint16_t> want;
    for (CZNMapObj* o : s.expected) want.push_back(H(o));
    EXPECT_EQ(Selected(), want) << s.what;
    // The selected bit on each object must agree with the handle list in both directions, so a
    // deselected object that kept its bit fails too.
    for (CZNMapObj* o : {static_cast<CZNMapObj*>(hall), static_cast<CZNMapObj*>(house), static_cast<CZNMapObj*>(a),
                         static_cast<CZNMapObj*>(b)})
      EXPECT_EQ((o->dwFlags & kMapObjSelected) != 0, std::find(want.begin(), want.end(), H(o)) != want.end())
          << s.what;
  }
}

// The tool has to ask the key source at click time; relying on key messages alone would make the
// second click replace a with b.
TEST_F(SelectionTest, ShiftHeldWhileAnotherWindowHadTheKeysStillAdds) {
  CZNScriptObj* a = Put("Soldier", 1000, 1000);
  CZNScriptObj* b = Put("Soldier", 1100, 1000);
  Click(V(a));
  g_shiftDown = true;  // no key message reached the tool
  Click(V(b));
  g_shiftDown = false;
  EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(b)}));
}

TEST_F(SelectionTest, RubberBandsPreferUnitsAndKeepOneBuilding) {
  CZNBuilding* hallA = Found("GaulTownHall", 1200, 2000, 0);
  CZNBuilding* hallB = Found("GaulTownHall", 1400, 2000, 0);
  CZNScriptObj* u1 = Put("Soldier", 1100, 1500);
  CZNScriptObj* u2 = Put("Soldier", 1300, 1500);
  // Units met first (a row above the buildings): units only.
  Band(V(1000, 1400), V(1500, 2100));
  EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(u1), H(u2)}));
  // Only buildings: the last one met stays.
  Band(V(1000, 1900), V(1500, 2100));
  EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(hallB)}));
  // The hall that lost its place must also lose its selected bit, not just its entry in the list.
  EXPECT_EQ(hallA->dwFlags & kMapObjSelected, 0u);
  EXPECT_EQ(GetToolStatusText(), "Object: [ None ]");
}

TEST_F(SelectionTest, StatusLineNamesWhatIsUnderThePointer) {
  CZNScriptObj* a = Put("Soldier", 1000, 1000);
  tool->OnMouseMove(V(a).x, V(a).y);
  EXPECT_EQ(GetToolStatusText(), "Object: [ Soldier ]");
  tool->OnMouseMove(V(3000, 3000).x, V(3000, 3000).y);
  EXPECT_EQ(GetToolStatusText(), "Object: [ None ]");
  // The press is on empty ground, so the drag becomes a rubber band and the status text changes
  // from naming an object to describing the selection.
  const TPoint p = V(500, 500);
  tool->OnLeftDown(p.x, p.y);
  tool->OnLeftDrag(p.x + 50, p.y + 50);
  EXPECT_EQ(GetToolStatusText(), "Selecting object(s)");
  tool->OnLeftUp(p.x + 50, p.y + 50);
}

TEST_F(SelectionTest, ARefusedDropPutsTheSelectionBack) {
  // Terrain cells are 64 units wide, so column 50 covers x 3200 to 3263 and the drop at 3220 falls
  // inside it.
  for (uint32_t y = 0; y < 64; ++y) map->terrain->types.Set(50, y, 13);  // deep water at x 3200
  CZNScriptObj* a = Put("Soldier", 1000, 1000);
  CZNScriptObj* b = Put("Soldier", 1100, 1000);
  Click(V(a));
  Shift(true);
  Click(V(b));
  Shift(false);
  ASSERT_EQ(Selected().size(), 2u);
  const TPoint from = V(a), to = V(3220, 1000);
  tool->OnLeftDown(from.x, from.y);
  tool->OnLeftDrag(to.x, to.y);
  EXPECT_EQ(a->x, 3220);
  // The drag moves the whole selection by one offset: a goes from 1000 to 3220, so b goes from
  // 1100 to 3320. That is column 51, beside the water, yet b must return as well when the drop is
  // refused.
  EXPECT_EQ(b->x, 3320);
  tool->OnLeftUp(to.x, to.y);
  EXPECT_EQ(a->x, 1000);
  EXPECT_EQ(b->x, 1100);
  // A drop on land stays.
  const TPoint land = V(2000, 1000);
  // The earlier start point is still valid because the refused drop put a back at 1000.
  tool->OnLeftDown(from.x, from.y);
  tool->OnLeftDrag(land.x, land.y);
  tool->OnLeftUp(land.x, land.y);
  EXPECT_EQ(a->x, 2000);
  EXPECT_FALSE(IsPlacementPreview(a));
}

TEST_F(SelectionTest, CtrlDragCopiesHousesIntoTheirTown) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 2000, 0);
  CZNBuilding* h1 = Join("GaulHouse", 2200, 2000, hall);
  CZNSettlement* st = hall->GetSettlement();
  const int32_t maxpop = st->maxpop;
  Click(V(h1));
  g_ctrlDown = true;
  const TPoint from = V(h1), to = V(2200, 2150);
  tool->OnLeftDown(from.x, from.y);
  tool->OnLeftDrag(to.x, to.y);
  tool->OnLeftUp(to.x, to.y);
  g_ctrlDown = false;
  ASSERT_EQ(Selected().size(), 1u);
  // After the drop the selection holds the copy instead of the source, which is how the test gets
  // hold of the new object.
  CZNMapObj* copy = MapObjectOf(Selected()[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, h1);
  EXPECT_EQ(copy->y, 2150);
  EXPECT_EQ(h1->y, 2000) << "the source stays";
  // The copy joins the source's settlement instead of founding one, so the population limit rises
  // by one house's share, 5.
  EXPECT_EQ(st->maxpop, maxpop + 5);
  EXPECT_EQ(KindOf<CZNBuilding>(copy)->GetSettlement(), st);
  // Copies dropped where they may not stand are deleted again.
  for (uint32_t y = 0; y < 64; ++y) map->terrain->types.Set(60, y, 12);
  const uint16_t copyHandle = H(copy);
  g_ctrlDown = true;
  const TPoint wet = V(3860, 2150);
  tool->OnLeftDown(V(copy).x, V(copy).y);
  tool->OnLeftDrag(wet.x, wet.y);
  tool->OnLeftUp(wet.x, wet.y);
  g_ctrlDown = false;
  EXPECT_TRUE(Alive(copyHandle));
  // The second copy was the selected object, so deleting it leaves nothing selected; the first
  // copy, its source, survives unselected.
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(st->buildinglist.handles.size(), 3u) << "hall, house and the first copy";
}

TEST_F(SelectionTest, RefusedCopiesOfATownHallGoWithoutAsking) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 2000, 0);
  size_t settlements = 0;
  // Slots of deleted settlements stay in the table as null, so live ones are counted instead of
  // comparing table sizes.
  for (CZNSettlement* st : map->settlements) settlements += st != nullptr;
  for (uint32_t y = 0; y < 64; ++y) map->terrain->types.Set(60, y, 13);
  Click(V(hall));
  g_ctrlDown = true;
  const TPoint from = V(hall), wet = V(3860, 2000);
  tool->OnLeftDown(from.x, from.y);
  tool->OnLeftDrag(wet.x, wet.y);
  tool->OnLeftUp(wet.x, wet.y);
  g_ctrlDown = false;
  // The prompt belongs to deletions the user requests; dropping a refused copy must not raise it,
  // even though the copy is a town hall.
  EXPECT_TRUE(g_questions.empty());
  size_t after = 0;
  for (CZNSettlement* st : map->settlements) after += st != nullptr;
  EXPECT_EQ(after, settlements) << "the copy's own settlement went with it";
  EXPECT_EQ(hall->x, 2000);
}

TEST_F(SelectionTest, TemplateBuildingsAreSelectedButNotDragged) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 2000, 0);
  CZNBuilding* hut = Join("Hut", 2300, 2000, hall);
  const TPoint from = V(hut), to = V(2500, 2500);
  tool->OnLeftDown(from.x, from.y);
  // The press already decides that no move starts, so the following drag and release leave the hut
  // at 2300.
  EXPECT_FALSE(tool->IsMoving());
  tool->OnLeftDrag(to.x, to.y);
  tool->OnLeftUp(to.x, to.y);
  EXPECT_EQ(hut->x, 2300);
}

TEST_F(SelectionTest, DeletingAsksForTownHallsAndCavesAndDeletesEachOnce) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 2000, 0);
  CZNBuilding* house = Join("GaulHouse", 2300, 2000, hall);
  const uint16_t hallH = H(hall), houseH = H(house);
  const int32_t stId = hall->GetSettlement()->id;
  // No: the hall stays selected with its town.
  g_answer = 0;
  Click(V(hall));
  tool->DeleteSelection();
  EXPECT_EQ(g_questions.size(), 1u);
  EXPECT_EQ(g_questions[0], "Do you realy want to delete this townhall and the whole settlement?");
  EXPECT_EQ(Selected(), std::vector<uint16_t>{hallH});
  // Yes: the settlement goes with all its buildings.
  g_answer = 0x1000;
  tool->DeleteSelection();
  EXPECT_FALSE(Alive(hallH));
  EXPECT_FALSE(Alive(houseH));
  // A settlement's id is its index in the table, and deletion clears that slot.
  EXPECT_EQ(map->settlements[static_cast<size_t>(stId)], nullptr);
  // Both sides of a cave selected: each question asked for a side still
  // selected, each side deleted once.
  auto* c1 = KindOf<CZNTeleport>(Put("Cave", 1000, 1000));
  auto* c2 = KindOf<CZNTeleport>(Put("Cave", 1100, 1000));
  c1->LinkWith(c2);
  // Each side gets a settlement of its own, so the final loop can tell that both were removed
  // along with the caves.
  FoundSettlementFor(c1, 0);
  FoundSettlementFor(c2, 0);
  g_questions.clear();
  const uint16_t h1 = H(c1), h2 = H(c2);
  // Writes the handles straight into the selection, bypassing the click and rubber band rules.
  tool->Selection().handles = {h1, h2};
  tool->DeleteSelection();
  EXPECT_EQ(g_questions, std::vector<std::string>(2, "Do you realy want to delete both sides of this cave?"));
  EXPECT_FALSE(Alive(h1) || Alive(h2));
  EXPECT_TRUE(Selected().empty());
  for (CZNSettlement* st : map->settlements) EXPECT_EQ(st, nullptr) << "each side's settlement went once";
}

TEST_F(SelectionTest, DoubleClickSelectsTheClassAndItsDescendantsInView) {
  CZNScriptObj* s1 = Put("Soldier", 1000, 1000);
  CZNScriptObj* s2 = Put("Soldier", 2000, 1000);
  CZNScriptObj* archer = Put("Archer", 3000, 1000);
  CZNScriptObj* worker = Put("Worker", 1500, 1000);
  const TPoint p = V(s1);
  tool->OnLeftDown(p.x, p.y);
  tool->OnLeftUp(p.x, p.y);
  // Follows the Windows message order, where the second press of a double click arrives as the
  // double click itself and is followed by its own release.
  tool->OnLeftDoubleClick(p.x, p.y);
  tool->OnLeftUp(p.x, p.y);
  const std::vector<uint16_t> sel = Selected();
  // Membership is tested with find, so the order in which the objects were collected does not
  // matter. Archer counts as a descendant of Soldier, Worker does not.
  for (CZNMapObj* o : {static_cast<CZNMapObj*>(s1), static_cast<CZNMapObj*>(s2), static_cast<CZNMapObj*>(archer)})
    EXPECT_NE(std::find(sel.begin(), sel.end(), H(o)), sel.end());
  EXPECT_EQ(std::find(sel.begin(), sel.end(), H(worker)), sel.end());
}

TEST_F(SelectionTest, RemovedObjectsLeaveTheSelection) {
  CZNScriptObj* a = Put("Soldier", 1000, 1000);
  CZNScriptObj* b = Put("Soldier", 1100, 1000);
  tool->Selection().handles = {H(a), H(b)};
  tool->Pending().handles = {H(a)};
  // Read before the removal call, so the later check does not need the removed object.
  const uint16_t ha = H(a);
  EditorOnObjectRemoved(a);
  EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});
  EXPECT_FALSE(tool->Pending().Contains(ha));
  EXPECT_EQ(GetSelectionTool(), tool);
  EXPECT_EQ(GetToolSelection(), std::vector<uint16_t>{H(b)});
}

}  // namespace
