// The squad-list script functions: a fresh variable, a walk with its
// cursor, sums, locks, Add creating and repeating, a released id, the
// selection of the local player, and Squadize's list handling.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/army.h"
#include "ai/squad.h"
#include "ai/squad_list.h"
#include "ai/squadlist_natives.h"
#include "game/gameplay/player.h"
#include "game/hud/user_input.h"
#include "game/objects/unit.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"

namespace {

using scriptapi_test::g_notes;

// Gives 16 players an army so that tests can found squads, and compares the number of squad lists
// in use before and after each test. A list that a test takes by hand must therefore be released
// by hand, while a list held by a script variable has to be gone once its script has ended. Script
// results come back through g_notes, which Run empties first and returns afterwards.
class SquadListNativesTest : public ai_test::AICoreTest {
 protected:
  void SetUp() override {
    AICoreTest::SetUp();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
    // Taken as a baseline instead of assuming zero, so lists that are in use before the test
    // starts do not fail it.
    listsBefore = CountSquadListsInUse();
    g_notes.clear();
  }
  void TearDown() override {
    EXPECT_EQ(CountSquadListsInUse(), listsBefore) << "a list outlived its variables";
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      // Cleared along with the delete, so the base TearDown that follows finds no pointer to a
      // freed army.
      game->GetPlayer(p)->army = nullptr;
    }
    AICoreTest::TearDown();
  }
  void WriteScripts() override {
    AICoreTest::WriteScripts();
    // Maps the script class Soldier to CZNUnit, which lets Make cast a new Soldier to that type.
    dir.Write("classes/l_soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  // By default the units stand on one and the same point; the Squadize test passes positions of
  // its own to spread them.
  CZNUnit* Make(int32_t player, int32_t x = 1000, int32_t y = 1000) {
    CZNUnit* u = KindOf<CZNUnit>(New("Soldier"));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(x, y);
    return u;
  }
  // The player counts from 0 here but from 1 in scripts: the first squad founded with Squad(0,
  // ...) is GetSquad(1, 1) in a script body.
  TZNSquad* Squad(int32_t player, std::initializer_list<CZNUnit*> units, int32_t eval = 0) {
    TZNSquad* q = GetPlayerArmy(player)->NewSquad();
    EXPECT_NE(q, nullptr);
    for (CZNUnit* u : units) EXPECT_TRUE(q->AddUnit(u->handle));
    // An eval of 0 means "leave it": the squad then keeps the value it has after the units were
    // added.
    if (eval) q->eval = eval;
    return q;
  }
  // Runs the statements with `l` a SquadList and `n` an int declared.
  std::vector<int32_t> Run(const std::string& body) {
    // The counter lives as long as the process, so each body registers under a name of its own
    // (t/l1.vs, t/l2.vs and so on), also across tests.
    static int n = 0;
    const std::string name = "t/l" + std::to_string(++n) + ".vs";
    g_notes.clear();
    // A null result means success here and in the run below; when compiling fails, the script body
    // is printed with the failure.
    EXPECT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                  name.c_str(), ("{ SquadList l; int n; " + body + " }").c_str(), "void", true),
              nullptr)
        << body;
    EXPECT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {}), nullptr);
    return g_notes;
  }
  // Turns a bool call into a noted 1 or 0, so that bools and ints can be compared in one vector.
  static std::string B(const char* call) {
    return std::string("if (") + call + ") Note(1); else Note(0); ";
  }
  int32_t listsBefore = 0;
};

TEST_F(SquadListNativesTest, AFreshVariableIsNoList) {
  // EOL is the one call that answers 1, because it is true for whatever is not live. Lock and
  // Unlock push nothing and so add no note.
  EXPECT_EQ(Run(B("l.IsValid()") + B("l.EOL()") + "Note(l.Size()); Note(l.Cur()); Note(l.Eval()); " +
                B("l.Rewind()") + B("l.Next()") + "l.Lock(); l.Unlock();"),
            (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SquadListNativesTest, AWalkOfThreeSquadsEndsAndRewinds) {
  TZNSquad* a = Squad(0, {Make(0)}, 100);
  TZNSquad* b = Squad(0, {Make(0)}, 250);
  TZNSquad* c = Squad(0, {Make(0)}, 50);
  // The sum is 100 + 250 + 50 = 400. The third Next moves the cursor from 2 to 3, the length, and
  // answers 0; from there Size, Eval and Cur give 0 although the entries are still listed. A
  // fourth Next leaves the cursor where it is, and Rewind brings back 3 and 400.
  EXPECT_EQ(Run("l.Add(GetSquad(1, 1)); l.Add(GetSquad(1, 2)); l.Add(GetSquad(1, 3)); " + B("l.IsValid()") +
                B("l.Rewind()") + "Note(l.Size()); Note(l.Eval()); Note(l.Cur()); " + B("l.Next()") +
                "Note(l.Cur()); " + B("l.Next()") + "Note(l.Cur()); " + B("l.Next()") + B("l.EOL()") +
                "Note(l.Size()); Note(l.Eval()); Note(l.Cur()); " + B("l.Next()") + B("l.Rewind()") +
                "Note(l.Size()); Note(l.Eval()); " + B("l.EOL()")),
            (std::vector<int32_t>{1, 1, 3, 400, a->id, 1, b->id, 1, c->id, 0, 1, 0, 0, 0, 0, 1, 3, 400, 0}));
}

TEST_F(SquadListNativesTest, AddCreatesOnNoListAndListsASquadTwice) {
  TZNSquad* a = Squad(0, {Make(0)}, 30);
  // The second Add finds the variable's list in use and appends to it. Entries are not checked for
  // duplicates, so the strength counts once per entry: 30 + 30 = 60.
  EXPECT_EQ(Run("l.Add(GetSquad(1, 1)); l.Add(GetSquad(1, 1)); Note(l.Size()); Note(l.Eval()); "
                "l.Rewind(); Note(l.Cur()); l.Next(); Note(l.Cur());"),
            (std::vector<int32_t>{2, 60, a->id, a->id}));
}

TEST_F(SquadListNativesTest, LockAndUnlockTouchOnlyTheLockBit) {
  TZNSquad* a = Squad(0, {Make(0)});
  TZNSquad* b = Squad(0, {Make(0)});
  // One squad starts with the lock bit clear and the other with it set, so a Lock that toggled the
  // bit would fail on the second.
  a->flags = 0x17 & ~SF_LOCK;
  b->flags = 0xFF;
  // GetSquad(1, 9) asks for a squad that the test never founded; the lock pass has to step over an
  // entry that resolves to no squad.
  Run("l.Add(GetSquad(1, 1)); l.Add(GetSquad(1, 2)); l.Add(GetSquad(1, 9)); n = 0; while (!l.EOL()) l.Next(); "
      "l.Lock();");
  // The walk's cursor at the end does not stop the lock.
  EXPECT_EQ(a->flags, 0x17 | SF_LOCK);
  EXPECT_EQ(b->flags, 0xFF);
  // A new script run has a new variable and list, yet the squads are still locked: the bit is kept
  // on the squad, not in the list.
  Run("l.Add(GetSquad(1, 1)); l.Add(GetSquad(1, 2)); l.Unlock();");
  EXPECT_EQ(a->flags, 0x17 & ~SF_LOCK);
  EXPECT_EQ(b->flags, 0xFF & ~SF_LOCK);
}

TEST_F(SquadListNativesTest, AReleasedIdInRangeIsNoList) {
  TZNSquad* a = Squad(0, {Make(0)}, 40);
  const int32_t id = AllocSquadList();
  ASSERT_GE(id, 0);
  AppendSquad(id, static_cast<uint32_t>(a->id));
  // The id still names a slot in range, but the slot is no longer in use. The handlers below are
  // called directly, because a script variable could not easily be made to hold such an id.
  FreeSquadList(id);
  uint8_t buffer[64] = {};
  ScriptStack s;
  // An empty stack has sp equal to base; the handlers are expected to bring it back there.
  s.base = s.sp = buffer;
  s.end = buffer + sizeof buffer;
  struct Case {
    int32_t (*fn)(ScriptStack*, const uint8_t*);
    bool isBool;
    int32_t want;
  };
  const Case cases[] = {{AISquadListIsValid, true, 0}, {AISquadListEOL, true, 1}, {AISquadListRewind, true, 0},
                        {AISquadListNext, true, 0},    {AISquadListCur, false, 0}, {AISquadListSize, false, 0},
                        {AISquadListEval, false, 0}};
  for (const Case& c : cases) {
    s.PushInt(id);
    c.fn(&s, nullptr);
    // The result is popped by its own type, so that the check of sp after it also shows that
    // exactly one value of that type was pushed.
    EXPECT_EQ(c.isBool ? static_cast<int32_t>(s.PopBool()) : s.PopInt(), c.want);
    EXPECT_EQ(s.sp, buffer);
  }
  // Below the range, one past the last slot, and the largest int. Lock returns nothing, so popping
  // the id must leave the stack empty.
  for (int32_t bad : {-1, kSquadListSlots, 0x7FFFFFFF}) {
    s.PushInt(bad);
    AISquadListLock(&s, nullptr);
    EXPECT_EQ(s.sp, buffer);
  }
  // Add to a variable naming the released slot takes a list of its own
  // (appending to the released slot would hand stale entries to its next
  // owner).
  s.handle = 0x1234;  // the variable lives at the bottom of this stack
  // Pushed first, so it lies at offset 0, where the reference pushed next points. Add pops the
  // squad, then the reference, and writes the new id into these four bytes.
  s.PushInt(id);
  s.PushRef(ScriptRef{0x1234, 0});
  s.PushInt(a->id);
  AISquadListAdd(&s, nullptr);
  // Both arguments are gone and the variable's four bytes remain.
  ASSERT_EQ(s.sp, buffer + 4);
  const int32_t now = s.PopInt();
  ASSERT_NE(GetSquadList(now), nullptr);
  EXPECT_EQ(GetSquadList(now)->inUse, 1);
  ASSERT_NE(GetSquadList(now)->list, nullptr);
  // One entry only: the squad appended before the release has not come along.
  EXPECT_EQ(GetSquadList(now)->list->size(), 1u);
  // No script variable owns this list, so the test gives it back itself.
  FreeSquadList(now);
  EXPECT_EQ(CountSquadListsInUse(), listsBefore);
}

TEST_F(SquadListNativesTest, SelectReplacesTheLocalPlayersSelectionByTheListsUnits) {
  UserInput input;
  SetUserInput(&input);
  game->SetLocalPlayer(0);
  input.SetPlayer(game->GetPlayer(0));
  CZNUnit* u1 = Make(0);
  CZNUnit* u2 = Make(0);
  CZNUnit* u3 = Make(0);
  CZNUnit* other = Make(0);
  CZNUnit* dead = Make(0);
  Squad(0, {u1, dead, u2});
  // Set after the squad was formed, so the dead unit is still a member and sits between two living
  // ones.
  dead->health = 0;  // dead units are not selected
  Squad(0, {u3});
  input.Select(other, false);
  ASSERT_TRUE(input.IsSelected(other->handle));
  // Another player's number: nothing changes.
  Run("l.Add(GetSquad(1, 1)); l.Select(2); l.Select(0); l.Select(17);");
  // Player 2 is not the local one, and 0 and 17 are no script player numbers. Select returns
  // before it clears, so `other` stays selected.
  EXPECT_EQ(input.GetSelectionCount(), 1);
  // The local player's: the list's units from its first entry, whatever the cursor.
  Run("l.Add(GetSquad(1, 1)); l.Add(GetSquad(1, 2)); l.Next(); l.Select(1);");
  // The Next call put the cursor on the second squad, yet the first squad's units are selected
  // too. The dead member is skipped and `other` is gone.
  EXPECT_EQ(input.GetSelection().handles, (std::vector<uint16_t>{u1->handle, u2->handle, u3->handle}));
  // An empty list clears it.
  Run("l.Select(1);");
  // The selection is cleared before the list is tested, so a variable without a list still empties
  // it.
  EXPECT_EQ(input.GetSelectionCount(), 0);
  input.ClearSelection(true);
  // `input` is a local object, so the global pointer has to be reset before the test returns.
  SetUserInput(nullptr);
}

TEST_F(SquadListNativesTest, SquadizeReformsTheUnitsIntoFreshSquadsWithTheState) {
  CZNUnit* a = Make(0, 1000, 1000);
  CZNUnit* b = Make(0, 1100, 1000);
  CZNUnit* c = Make(0, 1000, 1200);
  TZNSquad* one = Squad(0, {a, c});
  TZNSquad* two = Squad(0, {b});
  int32_t id = AllocSquadList();
  // An entry of the old list, which must not turn up in the new one; the size of 1 checked below
  // shows that.
  AppendSquad(id, 0x10);
  const int32_t old = id;
  // Unit b comes first although it was alone in the second squad, so the leader follows the order
  // of the handles and not the old squads.
  const uint16_t handles[] = {b->handle, a->handle, c->handle};
  SquadizeIntoList(handles, 3, &id, 7);
  ASSERT_GE(id, 0);
  ASSERT_NE(GetSquadList(id)->list, nullptr);
  ASSERT_EQ(GetSquadList(id)->list->size(), 1u) << "standing together with equal keys: one squad";
  TZNSquad* fresh = GetSquadByRef(GetSquadList(id)->list->front());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->state, 7);
  EXPECT_EQ(fresh->Units.handles.front(), b->handle) << "the list's first unit leads";
  EXPECT_EQ(fresh->Units.Count(), 3);
  EXPECT_EQ(one->eval, 0);
  EXPECT_EQ(two->eval, 0);
  // The old list is released before the new one is taken, so the same slot may come back; only
  // with a different id can the old slot be tested.
  if (id != old) {
    EXPECT_EQ(GetSquadList(old)->inUse, 0) << "the old list is released";
  }
  FreeSquadList(id);
}

TEST_F(SquadListNativesTest, ScriptsSquadizeIntoTheirVariableAndTheObjectListIsReleased) {
  CZNUnit* a = Make(0);
  Squad(0, {a});
  // Units() hands Squadize an object list, which Squadize has to release even when it holds no
  // unit. The same count at the end shows that none is left over.
  const uint32_t lists = FreeListsInUse();
  // A variable naming a list gets a new one; with no unit it still names a
  // live, empty list.
  EXPECT_EQ(Run("l.Add(GetSquad(1, 1)); Squadize(GetSquad(1, 1).Units(), l, 3); Note(l.Size()); "
                "Note(l.Cur().State()); Note(l.Cur().Size()); Squadize(GetSquad(1, 9).Units(), l, 3); " +
                B("l.IsValid()") + "Note(l.Size());"),
            (std::vector<int32_t>{1, 3, 1, 1, 0}));
  EXPECT_EQ(FreeListsInUse(), lists);
}

}  // namespace
