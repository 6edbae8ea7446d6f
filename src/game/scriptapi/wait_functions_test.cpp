/*
 * Runs the wait functions inside latent scripts on the game clock and checks both the answer and
 * the game time it took. The fixture builds one object that runs the scripts, two overlapping
 * groups, an area, two settlements and an environment value. The table tests pass expressions to
 * RunWait, whose script reports through g_notes. The other tests start their own script, change
 * the world between two RunUntil calls and look at when, or whether, a note appears. Since g_notes
 * and errors outlive a single script, they are cleared before each measurement.
 */
#include "game/scriptapi/wait_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scriptapi/mission_api_test_support.h"

namespace {

using mission_test::MissionApiTest;
using scriptapi_test::g_notes;

// One of three gives 100 * 1 / 3 = 33, so the share is cut, not rounded. The last two rows use LL
// sums such as 6000000000, which a 32-bit int cannot hold.
TEST(HealthShare, SumsAndEdges) {
  struct Case {
    int64_t health, max;
    int32_t share;
  } cases[] = {
      {0, 0, 100},             // an empty result
      {50, 100, 50},           {1, 3, 33},   {0, 100, 0},
      {7, 0, 100},             // no maximum health at all: no division
      {3LL * 2000000000, 3LL * 2000000000, 100},
      {3LL * 1000000000, 3LL * 2000000000, 50},  // sums beyond 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(HealthShare(c.health, c.max), c.share) << c.health << "/" << c.max;
}

class WaitFunctionsTest : public MissionApiTest {
 protected:
  void SetUp() override {
    MissionApiTest::SetUp();
    // The runner joins neither group, so WaitObjInQuery(self, Group("G"), 0) has to answer false.
    runner = New("Soldier", 100, 100);
    a = New("Soldier", 1000, 1000);
    b = New("Soldier", 1100, 1000);
    c = New("Archer", 1200, 1000);
    for (CZNScriptObj* o : {a, b, c}) Run("void, Obj o", "{ o.AddToGroup(\"G\"); }", {objapi_test::Ref(o->handle)});
    // G holds a, b and c while H holds b alone, so b is the one object the two groups share.
    Run("void, Obj o", "{ o.AddToGroup(\"H\"); }", {objapi_test::Ref(b->handle)});
    // c works (a long sleep) instead of idling.
    c->GiveCommand(CreateCommand(c, "work", 0, CmdArgs()), true);
    // Test bodies begin with the clock at 10, so a script started there tests at 10 plus its
    // pauses.
    RunUntil(10);
    auto* camp = NewArea("Camp");
    // Against this circle a stands at the centre, b exactly on the rim (100 away) and c outside
    // (200 away).
    camp->SetCircle(1000, 1000, 100);
    // Scripts count players from 1 and this field from 0: player number 2 answers to script player
    // 3, as the capture rows show.
    MakeListedSettlement("Town")->playerNumber = 2;
    // With that shift -1 would become 0, the case that the "Wild" row rules out.
    MakeListedSettlement("Wild")->playerNumber = -1;
    g_environment->SetValue("/k", "v");
    errors.clear();
  }
  // Runs `expression` (a bool) in a latent script; its result and the game
  // time it took, as the script saw them.
  std::pair<int32_t, int32_t> RunWait(const std::string& expression, uint32_t until = 20000) {
    // The order is renewed for every expression, so that c is still working late in a long table,
    // where each row uses up 20000 ms.
    c->GiveCommand(CreateCommand(c, "work", 0, CmdArgs()), true);
    RunUntil(Sync()->GetCurrentTime() + 1);
    // Cleared only after the clock has moved, so that a late note of an earlier script is not
    // counted here.
    g_notes.clear();
    const uint32_t start = Sync()->GetCurrentTime();
    // q, s, s1 and s2 are declared but never assigned: the invalid-argument table uses them as its
    // uninitialised query, string and objects.
    Start(runner, "{ Query q; str s; Obj s1; Obj s2; bool r; int t; t = Now(); r = " + expression +
                      "; if (r) Note(1); else Note(0); Note(Now() - t); }");
    RunUntil(start + until);
    EXPECT_EQ(g_notes.size(), 2u) << expression;
    // A script that is still waiting or was stopped leaves fewer than two notes; -1 matches no
    // row, so the caller fails as well.
    if (g_notes.size() != 2) return {-1, -1};
    return {g_notes[0], g_notes[1]};
  }

  CZNScriptObj* runner = nullptr;
  CZNScriptObj *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(WaitFunctionsTest, ConditionsAndTimeouts) {
  struct Case {
    const char* expression;
    int32_t result;
    // Exact game ms. The last pause is cut to the time left: 250 on a group is 100 + 100 + 50, and
    // 4100 on an environment value is 2000 + 2000 + 100.
    int32_t took;
  } cases[] = {
      // Timeout 0: the first test decides, no pause.
      {"WaitEnvIntBetween(\"/x\", 1, -1, 0)", 0, 0},
      // A fixed pause of 1000 is cut to the 250 left, then false.
      {"WaitConvRequest(self, self, 250)", 0, 250},
      // Max -1: the lower bound alone.
      {"WaitQueryCountBetween(Group(\"G\"), 3, -1, 0)", 1, 0},
      {"WaitQueryCountBetween(Group(\"G\"), 1, 2, 0)", 0, 0},
      // A group refreshes at every moment: pauses of the least 100 ms.
      {"WaitQueryCountBetween(Group(\"G\"), 4, -1, 300)", 0, 300},
      {"WaitQueryCountBetween(Group(\"G\"), 4, -1, 250)", 0, 250},
      {"WaitHealthBetween(Group(\"Empty\"), 100, 100, 0)", 1, 0},
      {"WaitHealthBetween(Group(\"G\"), 0, 99, 0)", 0, 0},
      {"WaitIdle(Group(\"Empty\"), 0)", 1, 0},
      {"WaitIdle(Group(\"G\"), 500)", 0, 500},
      {"WaitObjInQuery(self, Group(\"G\"), 0)", 0, 0},
      {"WaitCommonObjects(Group(\"G\"), Group(\"H\"), 0)", 1, 0},
      {"WaitCommonObjects(Group(\"Empty\"), Group(\"G\"), 150)", 0, 150},
      {"WaitEmptyQuery(Group(\"G\"), 200)", 0, 200},
      {"WaitEmptyQuery(Group(\"Empty\"), 200)", 1, 0},
      {"WaitNonEmptyQuery(Group(\"G\"), 0)", 1, 0},
      // No unit at all does not hold: it waits.
      {"WaitUnitsInArea(Group(\"Empty\"), \"Camp\", 350)", 0, 350},
      {"WaitUnitsInArea(Group(\"Empty\"), \"Nowhere\", 1000)", 1, 0},
      {"WaitIdleUnitsInArea(Group(\"G\"), \"Nowhere\", 1000)", 1, 0},
      {"WaitSettlementCapture(\"Town\", 3, 0)", 1, 0},
      {"WaitSettlementCapture(\"Town\", 2, 1500)", 0, 1500},
      // An ownerless settlement is no player's, not even "player 0".
      {"WaitSettlementCapture(\"Wild\", 0, 0)", 0, 0},
      {"WaitEnvStringEqual(\"/k\", \"v\", 0)", 1, 0},
      {"WaitEnvStringEqual(\"/k\", \"V\", 4100)", 0, 4100},
      {"WaitEnvIntBetween(\"/k\", 0, 0, 0)", 1, 0},
      {"WaitAddNote(\"n\", 2500)", 0, 2500},
      {"WaitRemoveNote(\"n\", 0)", 1, 0},
  };
  for (const Case& k : cases) {
    errors.clear();
    const auto got = RunWait(k.expression);
    EXPECT_EQ(got.first, k.result) << k.expression;
    EXPECT_EQ(got.second, k.took) << k.expression;
    // Valid arguments must stay silent, and the unknown area "Nowhere" counts as valid: it answers
    // true without a report.
    EXPECT_TRUE(errors.empty()) << k.expression << ": " << (errors.empty() ? "" : errors[0]);
  }
}

TEST_F(WaitFunctionsTest, InvalidArgumentsReportAndAnswerTrue) {
  struct Case {
    const char* expression;
    // The whole text is compared, so any change of wording in a report fails here.
    const char* report;
  } cases[] = {
      {"WaitIdle(q, 1000)", "WaitIdle: Called for invalid or uninitialized query"},
      {"WaitObjInQuery(self, q, 1000)", "WaitObjInQuery: called for invalid query"},
      {"WaitQueryCountBetween(q, 0, 1, 1000)", "WaitQueryCountBetween called for invalid query"},
      {"WaitHealthBetween(q, 0, 1, 1000)", "WaitQueryCountBetween called for invalid query"},
      {"WaitCommonObjects(Group(\"G\"), q, 1000)", "WaitCommonObjects called for invalid query"},
      {"WaitSettlementCapture(\"Nowhere\", 1, 1000)", "WaitSettlementCapture called for invalid settlement"},
      {"WaitEnvStringEqual(\"\", \"v\", 1000)", "WaitEnvStringEqual: invalid environment key or value"},
      {"WaitEnvStringEqual(\"/k\", s, 1000)", "WaitEnvStringEqual: invalid environment key or value"},
      {"WaitEnvIntBetween(s, 0, 1, 1000)", "WaitEnvIntBetween: invalid environment key"},
      {"WaitAddNote(\"\", 1000)", "WaitAddNote: invalid or empty note name"},
      {"WaitRemoveNote(s, 1000)", "WaitRemoveNote called with invalid or empty note name"},
      {"WaitConvRequest(q, Group(\"G\"), 1000, s1, s2)", "WaitConvRequest called for invalid query"},
      {"WaitUnitsInArea(q, \"Camp\", 1000)", "WaitUnitsInArea called for invalid query"},
      {"WaitUnitsInArea(Group(\"G\"), s, 1000)", "WaitUnitsInArea called with invalid ot empty area name"},
      {"WaitIdleUnitsInArea(q, \"Camp\", 1000)", "WaitIdleUnitsInArea called for invalid query"},
      {"WaitEmptyQuery(q, 1000)", "WaitEmptyQuery called for invalid query"},
      {"WaitNonEmptyQuery(q, 1000)", "WaitNonEmptyQuery called with invalid query"},
  };
  for (const Case& k : cases) {
    errors.clear();
    const auto got = RunWait(k.expression);
    // True after 0 ms although every row allows 1000: a bad argument must not hold up the script.
    EXPECT_EQ(got, std::make_pair(1, 0)) << k.expression;
    // Equality with a one-element list also rules out a second report of the same call.
    EXPECT_EQ(errors, std::vector<std::string>{k.report}) << k.expression;
  }
}

TEST_F(WaitFunctionsTest, IdleMeansIdleOrStandstill) {
  EXPECT_EQ(a->GetMethod(), "idle");
  EXPECT_EQ(c->GetMethod(), "work");
  g_notes.clear();
  Start(runner, "{ int t; t = Now(); if (WaitIdle(Group(\"G\"), -1)) Note(Now() - t); }");
  RunUntil(1050);
  EXPECT_TRUE(g_notes.empty()) << "c works";
  // Without its order c falls back to idle, which makes the whole group idle.
  c->ClearCommands(true);
  RunUntil(3000);
  ASSERT_EQ(g_notes.size(), 1u);
  // The tests lie 100 ms apart from the script's start, so the elapsed time is a multiple of 100,
  // whenever c became idle.
  EXPECT_EQ(g_notes[0] % 100, 0) << "seen at a query pause";
  EXPECT_EQ(c->GetMethod(), "idle");
}

TEST_F(WaitFunctionsTest, EnvironmentIsReadOnlyEveryTwoSeconds) {
  g_notes.clear();
  Start(runner, "{ int t; t = Now(); if (WaitEnvIntBetween(\"/n\", 5, 9, 10000)) Note(Now() - t); }");
  RunUntil(500);
  // The script started at 10 and reads at 10, 2010 and 4010. The 7 set at 500 is gone by 1900, so
  // the read at 2010 sees 1.
  g_environment->SetIntValue("/n", 7);
  RunUntil(1900);
  g_environment->SetIntValue("/n", 1);
  RunUntil(3000);
  EXPECT_TRUE(g_notes.empty()) << "the value held only between two reads";
  // 9 is the upper bound itself and is accepted; the read at 4010 finds it, 4000 ms after the
  // start.
  g_environment->SetIntValue("/n", 9);
  RunUntil(10000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{4000});
}

TEST_F(WaitFunctionsTest, UnitsInAreaIgnoreOtherObjectsAndIdleCountsThemPresent) {
  CZNArea* camp = GetAreaByName("Camp");
  ASSERT_NE(camp, nullptr);
  a->dwFlags |= kMapObjUnit;  // at the centre
  b->dwFlags |= kMapObjUnit;  // 100 away: on the rim, inside
  // Being no unit, c may stand far outside without keeping the wait from holding.
  c->SetPos(TPoint{3000, 3000}, false, false);  // no unit, outside
  EXPECT_EQ(RunWait("WaitUnitsInArea(Group(\"G\"), \"Camp\", 0)"), std::make_pair(1, 0));
  // 101 from the centre is one beyond the radius, so b now fails the test.
  b->SetPos(TPoint{1101, 1000}, false, false);
  g_notes.clear();
  Start(runner, "{ int t; t = Now(); if (WaitUnitsInArea(Group(\"G\"), \"Camp\", -1)) Note(Now() - t); }");
  RunUntil(Sync()->GetCurrentTime() + 1500);
  EXPECT_TRUE(g_notes.empty());
  // Back inside after 1500 ms, b is noticed only at the next test, 2000 ms after the start.
  b->SetPos(TPoint{1050, 1000}, false, false);
  RunUntil(Sync()->GetCurrentTime() + 1000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{2000}) << "1000 ms pauses";

  // Idle units in the area: a non-unit inside counts as present untested.
  b->dwFlags &= ~kMapObjUnit;
  // Unit a is now outside and b, no longer a unit, is inside: b alone makes the condition hold.
  a->SetPos(TPoint{3000, 3000}, false, false);
  EXPECT_EQ(RunWait("WaitIdleUnitsInArea(Group(\"G\"), \"Camp\", 0)"), std::make_pair(1, 0));
  a->SetPos(TPoint{1000, 1000}, false, false);
  c->SetPos(TPoint{1000, 1050}, false, false);
  c->dwFlags |= kMapObjUnit;
  EXPECT_EQ(RunWait("WaitIdleUnitsInArea(Group(\"G\"), \"Camp\", 2000)"), std::make_pair(0, 2000))
      << "unit c works";
  c->dwFlags &= ~kMapObjUnit;
  EXPECT_EQ(RunWait("WaitIdleUnitsInArea(Group(\"G\"), \"Camp\", 0)"), std::make_pair(1, 0))
      << "a working non-unit is not tested";
  // A rectangle holds its edges.
  TRect box;
  // Unit a lies on the edge y = 1000 and c on the corner (1200, 1000), so both depend on the edges
  // being inside.
  box.Set(900, 900, 1200, 1000);
  camp->SetRect(box);
  c->SetPos(TPoint{1200, 1000}, false, false);
  c->dwFlags |= kMapObjUnit;
  EXPECT_EQ(RunWait("WaitUnitsInArea(Group(\"G\"), \"Camp\", 0)"), std::make_pair(1, 0));
}

TEST_F(WaitFunctionsTest, SettlementCaptureKeepsTheSettlementFoundFirst) {
  g_notes.clear();
  Start(runner, "{ int t; t = Now(); if (WaitSettlementCapture(\"Town\", 5, -1)) Note(Now() - t); }");
  RunUntil(2500);
  // Renamed during a pause: a fresh search for "Town" would no longer find it.
  GetCurrentMap()->settlements[0]->name = "Renamed";
  // Field value 4 is script player 5. The tests at 0, 1000 and 2000 ms failed; the one at 3000 ms
  // passes.
  GetCurrentMap()->settlements[0]->playerNumber = 4;
  RunUntil(5000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{3000}) << "the index kept, not the name";
}

TEST_F(WaitFunctionsTest, NegativeTimeoutWaitsForEver) {
  g_notes.clear();
  Start(runner, "{ if (WaitNonEmptyQuery(Group(\"Empty\"), -1)) Note(Now()); }");
  RunUntil(100000);
  EXPECT_TRUE(g_notes.empty());
  Run("void, Obj o", "{ o.AddToGroup(\"Empty\"); }", {objapi_test::Ref(a->handle)});
  // 200 ms leave room for two group pauses of 100.
  RunUntil(100200);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_LE(g_notes[0], 100200);
}

TEST_F(WaitFunctionsTest, EndConvSetupWithoutARequestStopsAtOnce) {
  g_notes.clear();
  Start(runner, "{ Note(1); EndConvSetup(self, self); Note(2); }");
  RunUntil(1000);
  // The missing 2 shows that EndConvSetup never returns to the script.
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  EXPECT_FALSE(runner->IsScriptRunning(1));
}

}  // namespace
