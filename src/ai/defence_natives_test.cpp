// The defence functions of the AI scripts: tower and gate counts with the
// broken ones, the defence score through each of its six values, the gate
// to attack, nearly destroyed buildings, and opening the closed gates
// without the "opengate" command.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/defence_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "script/script_stack.h"

namespace {

using V = std::vector<int32_t>;

// Tests either run script text and compare the values handed to Note, or call a handler directly
// on a small ScriptStack where the exact pushes and pops matter.
class DefenceNativesTest : public ai_test::ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    st = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
    ASSERT_NE(st, nullptr);
  }
  // Runs the statements on settlement 0.
  std::vector<int32_t> Counts() {
    // The five values come back in this order: towers, broken towers, gates, broken gates, score.
    // The expected lists below are read the same way.
    return Run("Note(IdxToSet(0).NumTowers()); Note(IdxToSet(0).NumTowersBroken()); Note(IdxToSet(0).NumGates()); "
               "Note(IdxToSet(0).NumGatesBroken()); Note(IdxToSet(0).EvalDefences());");
  }
  CZNSettlement* st = nullptr;
};

// One settlement is changed step by step, so each expectation depends on the steps before it. This
// covers 0, 300, 1000 and 5000; the next test adds 4000 and 4300.
TEST_F(DefenceNativesTest, TheScoreTakesEachOfItsValues) {
  EXPECT_EQ(Counts(), (V{0, 0, 0, 0, 0}));
  // Counted only because the class check accepts classes derived from "Tower", not just that name.
  CZNBuilding* tower = Building("BigTower", st, TPoint{1100, 1000});
  EXPECT_EQ(Counts(), (V{1, 0, 0, 0, 300}));
  // A unit in the holder garrisons the settlement.
  CZNUnit* u = Unit(1, TPoint{1000, 1100});
  ASSERT_NE(st->GetHolder(), nullptr);
  st->GetHolder()->AddUnit(u->handle, true);
  EXPECT_EQ(Counts(), (V{1, 0, 0, 0, 1000}));
  // The score must fall back to 300, which shows that the garrison is looked up at each call and
  // not remembered.
  st->GetHolder()->RemoveUnit(u->handle);
  EXPECT_EQ(Counts(), (V{1, 0, 0, 0, 300}));
  // So does a barrack.
  Building("Barrack", st, TPoint{1200, 1000});
  EXPECT_EQ(Counts(), (V{1, 0, 0, 0, 1000}));
  // A broken tower still counts.
  tower->damagestate = 3;
  Building("Tower", st, TPoint{1300, 1000});
  CZNGate* gate = Gate(st, TPoint{1000, 1300});
  gate->damagestate = 3;
  Gate(st, TPoint{1300, 1300});
  // Two towers and two gates, one of each broken. The score is 1000 + 4000: the second tower and
  // gate add nothing, and the broken ones don't lower it.
  EXPECT_EQ(Counts(), (V{2, 1, 2, 1, 5000}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(DefenceNativesTest, GatesWithoutTowersAndMissingSettlements) {
  Gate(st, TPoint{1000, 1300});
  EXPECT_EQ(Counts(), (V{0, 0, 1, 0, 4000}));
  Building("Tower", st, TPoint{1300, 1000});
  EXPECT_EQ(Counts(), (V{1, 0, 1, 0, 4300}));
  // Index 9 names no settlement. The five counts give 0 and the two gate orders note nothing. The
  // last call is made on settlement 0, which exists, and its (-1, -1) is the answer for no spot.
  EXPECT_EQ(Run("Note(IdxToSet(9).NumTowers()); Note(IdxToSet(9).NumTowersBroken()); Note(IdxToSet(9).NumGates()); "
                "Note(IdxToSet(9).NumGatesBroken()); Note(IdxToSet(9).EvalDefences()); IdxToSet(9).OpenAllGates(); "
                "IdxToSet(9).IdleAllGates(); p = IdxToSet(0).FindCatapultSpot(Point(5, 5)); Note(p.x); Note(p.y);"),
            (V{0, 0, 0, 0, 0, -1, -1}));
  // Only the two tower counts report a missing settlement, so two reports are expected from seven
  // calls on it, in call order.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "The function 'Settlement::NumTowers' called for an uninitialized or invalid object.",
                         "The function 'Settlement::NumTowersBroken' called for an uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(DefenceNativesTest, VeryBrokenIsUnderFivePercent) {
  CZNBuilding* b = Building("Tower", st, TPoint{1300, 1000});
  b->maxhealth = 1000;
  // A maxhealth of 1000 puts the limit at 1000 / 20 = 50, so 49 and 50 stand on either side of it.
  const struct {
    int32_t health;
    bool expected;
  } cases[] = {{49, true}, {50, false}, {0, true}, {1000, false}};
  for (const auto& c : cases) {
    b->health = c.health;
    alignas(8) uint8_t buffer[32] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushRef(ScriptRef{b->handle, 0});
    AIBuildingIsVeryBroken(&stack, nullptr);
    EXPECT_EQ(stack.PopBool(), c.expected) << c.health;
    stack.PushRef(ScriptRef{kScriptNullHandle, 0});
    AIBuildingIsVeryBroken(&stack, nullptr);
    EXPECT_FALSE(stack.PopBool());
    // The stack pointer back at the start proves that the handler popped its one argument and
    // pushed exactly one result.
    EXPECT_EQ(stack.sp, buffer);
  }
}

TEST_F(DefenceNativesTest, BestGateIsTheCheapestInBuildingOrder) {
  const auto best = [&](TPoint from) {
    alignas(8) uint8_t buffer[32] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    // The settlement goes on before the point, because the handler pops the last argument first.
    stack.PushRef(ScriptRef{st->handle, 0});
    stack.PushPoint(ScriptPoint{from.x, from.y});
    AISettlementBestGate(&stack, nullptr);
    const uint16_t h = stack.PopRef().handle;
    EXPECT_EQ(stack.sp, buffer);
    return h;
  };
  EXPECT_EQ(best(TPoint{0, 0}), kScriptNullHandle);
  CZNGate* far = Gate(st, TPoint{1000, 1250});
  CZNGate* near = Gate(st, TPoint{1000, 1100});
  CZNGate* twin = Gate(st, TPoint{1000, 1100});
  // From here the far gate is 250 away and the other two 100. Those two tie, and the one added
  // first must win.
  EXPECT_EQ(best(TPoint{1000, 1000}), near->handle) << "the first of two at equal cost";
  // From the other side the far gate is 150 away and the pair 300, so the choice follows the given
  // point.
  EXPECT_EQ(best(TPoint{1000, 1400}), far->handle);
  (void)twin;
}

TEST_F(DefenceNativesTest, OpenAllGatesStopsAtTheFirstClosedGateWithoutTheCommand) {
  Gate(st, TPoint{1000, 1300})->state = 1;
  EXPECT_EQ(Run("IdxToSet(0).OpenAllGates();"), V{});
  EXPECT_TRUE(reports.empty()) << "open gates are left alone";
  // With two closed gates, a walk that didn't stop at the first would report the missing command
  // twice.
  Gate(st, TPoint{1100, 1300});
  Gate(st, TPoint{1200, 1300});
  EXPECT_EQ(Run("IdxToSet(0).OpenAllGates();"), V{});
  EXPECT_EQ(reports, std::vector<std::string>{"No such command: opengate"});
  reports.clear();
}

// An order that runs nothing: it stands for a gate's running command.
struct HeldOrder : CZNCmd {
  // The name is what CommandMethod reports for the gate, and it is all that IdleAllGates looks at.
  explicit HeldOrder(const char* name) { method = name; }
  const char* Execute() override { return nullptr; }
  int32_t GetKind() const override { return 0; }
  uint32_t BuildArgs(ScriptArg*) override { return 0; }
  void Persist(CZNPersistStream*) override {}
};

// A gate that counts how often its orders are cleared and how.
struct CountingGate : CZNGate {
  CountingGate() : CZNGate(TPoint{0, 0}, TPoint{0, 0}) {}
  void ClearCommands(bool includingRunning) override {
    // The two amounts keep the kinds of call apart: 1 means exactly one call that included the
    // running order, while a call without it would add 100.
    cleared += includingRunning ? 1 : 100;
    CZNGate::ClearCommands(includingRunning);
  }
  int32_t cleared = 0;
};

TEST_F(DefenceNativesTest, IdleAllGatesClearsEveryGateNotIdle) {
  CountingGate busy, idle, empty;
  for (CountingGate* g : {&busy, &idle, &empty}) st->buildinglist.handles.push_back(g->handle);
  ASSERT_TRUE(busy.AddCommand(new HeldOrder("opengate"), false));
  ASSERT_TRUE(idle.AddCommand(new HeldOrder("idle"), false));
  EXPECT_EQ(busy.CommandMethod(), "opengate");
  EXPECT_EQ(Run("IdxToSet(0).IdleAllGates();"), V{});
  EXPECT_EQ(busy.cleared, 1) << "the running order is aborted with the queued ones";
  EXPECT_EQ(idle.cleared, 0) << "an idle gate keeps its order";
  EXPECT_EQ(empty.cleared, 1) << "no order is no idle order";
  // The gates are local to this test, so their handles must leave the settlement's list before the
  // gates are destroyed.
  for (CountingGate* g : {&busy, &idle, &empty}) std::erase(st->buildinglist.handles, g->handle);
}

}  // namespace
