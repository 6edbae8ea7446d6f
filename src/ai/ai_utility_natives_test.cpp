// The AI's utility and debugging script functions on the three-zone
// fixture: who the running AI is, running scripts by name, squad centres,
// ScrollTo's waits and view moves, and the console dumps with their exact
// lines.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_utility_natives.h"
#include "ai/debug_natives.h"
#include "ai/execution_ai.h"
#include "ai/order_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/hud/console.h"
#include "game/view/view.h"
#include "persist/thread_manager.h"
#include "script/script_interpreter.h"

namespace {

using V = std::vector<int32_t>;
using Lines = std::vector<std::string>;

// Adds a console, a started AI and extra classes and scripts to the zone fixture. The fixture's ai
// has player index 1, which scripts call player 2; expectations below use one or the other
// depending on whether C++ or a script makes the call.
class AIUtilityTest : public ai_test::ZoneNativesTest {
 protected:
  void SetUp() override {
    ai_test::ZoneNativesTest::SetUp();
    game->AdoptConsole(new CZNConsole(game->GetRealTimeThreadManager(), nullptr, 10, 20, 60));
    ai->Start();
    RunUntil(Sync()->GetCurrentTime() + 1);  // Main.vs notes its start
  }
  void TearDown() override {
    // Tests that install the order functions give the rows back.
    for (const char* name : {"AIGetPlayer", "AIO_SendSquad", "AIO_Train"}) SetAIScriptHandler(name, nullptr, nullptr);
    // Deleting a null g_view does nothing, so tests that never call MakeView need no check here.
    delete g_view;
    game->AdoptConsole(nullptr);
    ai_test::ZoneNativesTest::TearDown();
  }
  void WriteScripts() override {
    ai_test::ZoneNativesTest::WriteScripts();
    // The id must be "Catapult", since IsCatapultSettlement finds the class by that name.
    dir.Write("classes/z_catapult.sc.xml",
              "<class id='Catapult' parent='Dummy' cpp_class='CZNBuilding'>"
              "<properties maxhealth='100' is_central_building='1'/></class>");
    dir.Write("classes/z_brawler.sc.xml",
              "<class id='Brawler' parent='Soldier' cpp_class='CZNUnit'><properties damage_type='slash' target_factor='0' maxhealth='100'/></class>");
  }
  void ExtraAIFiles() override {
    ai_test::ZoneNativesTest::ExtraAIFiles();
    // Two more states (attack 1, siege 2) and three variables for the dumps.
    dir.Write("data/ai/ai.ini",
              "[SquadStates]\nattack=\nsiege=\n[Vars.Normal]\nAIMV_X=1\nAimless=1\nPace=1\n"
              "[Scripts]\nMain.vs=void\nGetGAIKAStrat.vs=int, GAIKA g, int idPlayer\n");
    // This is the answer that PrGAIKAStrat prints for player 2 in the zone dump test.
    dir.Write("data/ai/GetGAIKAStrat.vs", "return siege;\n");
  }
  // Starts the "siege" strategy of the AI in a zone.
  void RunSiege(uint16_t zone) {
    // The script is compiled only when the registry does not have it yet, so a repeated call does
    // not register it twice. Its endless loop keeps the strategy running while the dumps look for
    // it.
    if (!g_scriptRegistry->FindCompiledScript("data/ai/siege.vs")) {
      EXPECT_EQ(g_scriptRegistry->CompileAndRegisterScript("data/ai/siege.vs", "{ while (true) { Sleep(1000); } }",
                                                           "void, GAIKA gaika", false),
                nullptr);
    }
    ai->RunStrat(zone, static_cast<uint16_t>(FindAIState("siege")));
  }
  // Runs the body as a "void" script of the AI in one of its named slots,
  // for `ms` of game time.
  V RunAsAI(CZNAI* who, const std::string& body, uint32_t ms = 1) {
    // The counter gives each body its own file name, so no call reuses a script registered by an
    // earlier one.
    static int n = 0;
    const std::string name = "U" + std::to_string(++n) + ".vs";
    EXPECT_EQ(g_scriptRegistry->CompileAndRegisterScript(("data/ai/" + name).c_str(), body.c_str(), "void", false),
              nullptr)
        << body;
    // Notes are cleared just before the start, so the result holds only what was noted from this
    // run on.
    scriptapi_test::g_notes.clear();
    EXPECT_GE(who->RunScript(name.c_str(), "void", -1, nullptr, 0), 0);
    // One millisecond is enough for a body that does not wait. A body that starts another script
    // or sleeps needs a larger ms, or its later notes are missing from the result.
    RunUntil(Sync()->GetCurrentTime() + ms);
    return scriptapi_test::g_notes;
  }
  Lines Console() const {
    Lines out;
    const CZNConsole* c = game->GetConsole();
    for (int32_t i = 0; i < c->GetUsedLines(); ++i) out.push_back(c->GetLine(i)->GetText());
    return out;
  }
  void ClearConsole() { game->GetConsole()->Clear(); }
  void MakeView() {
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    // The new view is not stored here; the next line relies on the constructor having set g_view.
    new CZNView();
    // The bounds are far wider than the largest scroll in these tests, 10000 units, so they do not
    // limit a move.
    g_view->SetScrollBounds(TRect{-100000, -100000, 100000, 100000});
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  }
  // Uses the same truncating midpoint as the code under test, so the initial viewport gives (511,
  // 383) in both.
  TPoint ViewCentre() const {
    const TRect& v = g_view->GetViewport();
    return TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2};
  }
  // Looks a variable up by name, so tests need not assume its place in the list; an unknown name
  // gives -1.
  int32_t VarIndex(const char* name) const {
    for (int32_t i = 0; i < GetAIVarCount(); ++i)
      if (std::string(GetAIVarName(static_cast<uint32_t>(i))) == name) return i;
    return -1;
  }
};

TEST_F(AIUtilityTest, AIGetPlayerIsTheRunningAIsNumberAndZeroOutsideAnAI) {
  // Index 3 is player 4 for scripts, hence the expected 4 below beside the 2 of the fixture's own
  // AI.
  auto* fourth = new CZNAI(Sync(), 3, 4);
  SetPlayerAI(3, fourth);
  fourth->Start();
  InstallOrderNatives();
  RunUntil(Sync()->GetCurrentTime() + 1);
  EXPECT_EQ(RunAsAI(fourth, "Note(AIGetPlayer());"), (V{4}));
  EXPECT_EQ(RunAsAI(ai, "Note(AIGetPlayer());"), (V{2}));
  EXPECT_EQ(Run("Note(AIGetPlayer());"), (V{0})) << "a script outside every AI";
}

TEST_F(AIUtilityTest, AIRunStartsAVoidScriptOrReportsOnTheConsole) {
  dir.Write("data/ai/Idle.vs", "{ Note(77); while (true) { Sleep(1000); } }\n");
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("data/ai/Idle.vs", "{ Note(77); while (true) { Sleep(1000); } }",
                                                       "void", false),
            nullptr);
  // Two milliseconds let Idle.vs run too. The caller notes its three answers without waiting, so
  // the 77 comes last.
  const V notes = RunAsAI(ai, "{ Note(AIRun(\"Idle.vs\")); Note(AIRun(\"x.vs\")); Note(AIRun(\"\")); }", 2);
  ASSERT_EQ(notes.size(), 4u) << "three answers and the started script's note";
  // The slot must be a named one, below the range that belongs to the zones.
  EXPECT_GE(notes[0], CZNAI::kFirstNamedSlot);
  EXPECT_LT(notes[0], CZNAI::kZoneSlotBase);
  EXPECT_EQ(notes[1], -1);
  EXPECT_EQ(notes[2], -1);
  EXPECT_EQ(notes[3], 77);
  EXPECT_EQ(Console(), (Lines{"Cannot run 'x.vs' script", "Cannot run '' script"}));
  ClearConsole();
  // Idle.vs exists and has just been started for player 2, so the refusal here comes only from the
  // missing AI.
  EXPECT_EQ(Run("Note(AIRun(\"Idle.vs\"));"), (V{-1})) << "no AI player runs nothing";
  EXPECT_EQ(Console(), (Lines{"Cannot run 'Idle.vs' script"}));
}

TEST_F(AIUtilityTest, AIOTrainQueuesNothingForASettlementBeyondTheMap) {
  InstallOrderNatives();
  Settled("Townhall", 1, TPoint{300, 300}, 1);
  // The first two settlement indices lie outside the valid range, one past each end, and must
  // leave no trace; only the order for settlement 0 may take a slot.
  RunAsAI(ai, "{ AIO_Train(MaxSetIdx(), \"Soldier\", 3, 5); AIO_Train(-1, \"Soldier\", 3, 5); "
              "AIO_Train(0, \"Soldier\", 3, 5); }");
  ASSERT_EQ(ai->GetExecution()->SlotCount(), 1);
  EXPECT_EQ(ai->GetExecution()->orders[0].first, 0);
  EXPECT_EQ(ai->GetExecution()->orders[0].unitType, "Soldier");
}

TEST_F(AIUtilityTest, GetSquadCenterIsTheMeanOfItsUnitsPositions) {
  TZNSquad* sq = Squad(1, 100, 1, 1, {Unit(1, {100, 100}), Unit(1, {300, 200})});
  // A squad id holds the player index in its low four bits and the squad index above them, so the
  // shift gives the number that the functions take.
  const int32_t index = sq->id >> 4;
  // The mean of x 100 and 300 is 200, and that of y 100 and 200 is 150.
  EXPECT_EQ(GetSquadCenter(1, index).x, 200);
  EXPECT_EQ(GetSquadCenter(1, index).y, 150);
  // Script player 2 is index 1, so the first call must agree with the direct one. Squad 999 does
  // not exist and 0 is no player number, so both give -1.
  Run("p = GetSquadCenter(2, " + std::to_string(index) + "); Note(p.x); Note(p.y); p = GetSquadCenter(2, 999); "
      "Note(p.x); Note(p.y); p = GetSquadCenter(0, 1); Note(p.x);");
  EXPECT_EQ(scriptapi_test::g_notes, (V{200, 150, -1, -1, -1}));
  TZNSquad* empty = Squad(1, 0, 1, 1);
  EXPECT_EQ(GetSquadCenter(1, empty->id >> 4).x, -1) << "no units";
}

TEST_F(AIUtilityTest, AIHUnitBuiltSquadsANewUnit) {
  // The destructor restores the global even when an ASSERT leaves the test early, so later tests
  // do not inherit the changed value.
  struct Initted {
    int32_t saved = AIInitted;
    Initted() { AIInitted = 1; }
    ~Initted() { AIInitted = saved; }
  } initted;
  CZNUnit* u = Unit(1, {300, 300});
  // Clearing the squad makes the unit look newly built; the ASSERT below confirms it, so that the
  // squad found later must come from the call.
  u->squad = 0;
  ASSERT_EQ(GetUnitSquad(u), nullptr);
  Run("AIH_UnitBuilt(u);", u->handle);
  const TZNSquad* squad = GetUnitSquad(u);
  ASSERT_NE(squad, nullptr);
  EXPECT_EQ(squad->id & 15, 1) << "player 2's army";
  EXPECT_EQ(squad->GAIKAIn, 1);
  // Without a handle u is null, and the native pops it and does nothing, not even report.
  Run("AIH_UnitBuilt(u);");
  EXPECT_TRUE(reports.empty()) << "no unit, nothing";
}

TEST_F(AIUtilityTest, UnitAIFollowsTheOwnersAIAndTheSquadsFlag) {
  CZNUnit* mine = Unit(1, {100, 100});
  CZNUnit* human = Unit(3, {100, 100});
  TZNSquad* sq = Squad(1, 10, 1, 1, {mine});
  // The human's unit gets a squad as well, so its false answer comes from the missing AI and not
  // from a missing squad.
  Squad(3, 10, 1, 1, {human});
  EXPECT_TRUE(IsUnitAIControlled(mine));
  EXPECT_FALSE(IsUnitAIControlled(human)) << "player 4 has no AI";
  // Owner and squad stay the same, so the flag alone turns the answer to false.
  sq->flags |= SF_NOAI;
  EXPECT_FALSE(IsUnitAIControlled(mine));
  EXPECT_FALSE(IsUnitAIControlled(nullptr));
}

// Direct calls with a hand-made stack: point, time, the 12-byte block and
// the first-entry flag. Outside an AI no view moves, so only the waits show.
struct ScrollCall {
  // Room for the 25 bytes of one call: point 8, time 4, block 12 and flag 1.
  uint8_t buffer[64] = {};
  ScriptStack stack;
  int32_t wait = -1;
  ScrollCall(int32_t x, int32_t y, int32_t time) {
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushPoint(ScriptPoint{x, y});
    stack.PushInt(time);
    // The block is only reserved; the native fills it on the first entry, which the 1 pushed after
    // it announces.
    stack.sp += 12;
    *stack.sp++ = 1;
  }
  // The wait asked for, or -1 once the call completed (the stack is empty).
  int32_t Enter() {
    // The wait is redirected into this object for the length of the call, and the old target is
    // put back afterwards.
    int32_t* saved = ScriptWaitTarget;
    ScriptWaitTarget = &wait;
    wait = -1;
    const int32_t done = AIScrollToNative(&stack, nullptr);
    ScriptWaitTarget = saved;
    if (done == 0) {
      // A completed call must have dropped its arguments, its block and the flag, which brings the
      // stack back to the start of the buffer.
      EXPECT_EQ(stack.sp, buffer);
      return -1;
    }
    // With the flag cleared, the next Enter is a re-entry that reads the stored start instead of
    // taking a new one.
    stack.sp[-1] = 0;
    return wait;
  }
};

TEST_F(AIUtilityTest, ScrollToReentersEvery50WhateverTheViewAndDistance) {
  for (bool withView : {false, true}) {
    if (withView) MakeView();
    // One distance lies below kScrollToNear and the other above it, so both the stepping and the
    // jumping case are covered.
    for (int32_t dx : {2000, 10000}) {
      ScrollCall call(511 + dx, 542, 1000);
      std::vector<int32_t> waits;
      // The limit of 100 ends the loop if the call never completes; 1000 ms in steps of 50 needs
      // 20 waits.
      for (int32_t w = call.Enter(); w >= 0 && waits.size() < 100; w = call.Enter()) {
        waits.push_back(w);
        // The clock must advance by the wait asked for, because the native measures elapsed time
        // from the thread manager and not from the number of its entries.
        RunUntil(Sync()->GetCurrentTime() + static_cast<uint32_t>(w));
      }
      EXPECT_EQ(waits, std::vector<int32_t>(20, 50)) << "view " << withView << " dx " << dx;
    }
  }
  // At 0 and 50 ms elapsed the full 50 is asked for, at 100 only the remaining 20, and at 120 the
  // call completes.
  ScrollCall shortCall(0, 0, 120);
  std::vector<int32_t> waits;
  for (int32_t w = shortCall.Enter(); w >= 0 && waits.size() < 10; w = shortCall.Enter()) {
    waits.push_back(w);
    RunUntil(Sync()->GetCurrentTime() + static_cast<uint32_t>(w));
  }
  EXPECT_EQ(waits, (std::vector<int32_t>{50, 50, 20})) << "the last wait shorter";
  ScrollCall now(0, 0, 0);
  EXPECT_EQ(now.Enter(), -1) << "no time: done at once";
}

TEST_F(AIUtilityTest, ScrollToStepsTowardANearTargetAndJumpsToAFarOne) {
  MakeView();
  // PlaceViewCentre moves the view only when the local player's id matches the running AI's
  // player, here index 1.
  game->SetLocalPlayer(1);
  const TPoint start = ViewCentre();
  // (x, 542) lies at view y 383, the start centre's row.
  struct Case {
    int32_t dx;
    bool steps;
  } cases[] = {{2000, true}, {10000, false}};
  for (const Case& c : cases) {
    // Each case starts from the same viewport; otherwise the second distance would be measured
    // from where the first scroll ended.
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    const uint32_t t0 = Sync()->GetCurrentTime();
    // The zone's centre is set to the wanted target, since the script gets its point from
    // GetGaikaCenter(3).
    g_globalAI->GAIKAs[3]->ptm = TPoint{start.x + c.dx, 542};
    RunAsAI(ai, "{ ScrollTo(GetGaikaCenter(3), 1000); Note(1); }", 0);
    std::vector<int32_t> moves;
    int32_t lastX = ViewCentre().x;
    uint32_t doneAt = 0;
    // Time advances one millisecond per turn so that each move and the end get an exact time. The
    // limit of 1100 leaves room to see a late end instead of looping on.
    for (uint32_t t = 1; t <= 1100 && !doneAt; ++t) {
      RunUntil(t0 + t);
      if (ViewCentre().x != lastX) moves.push_back(static_cast<int32_t>(t));
      lastX = ViewCentre().x;
      if (!scriptapi_test::g_notes.empty()) doneAt = t;
    }
    EXPECT_EQ(doneAt, 1000u) << c.dx;
    EXPECT_NEAR(ViewCentre().x, start.x + c.dx, 3) << "arrived";
    EXPECT_EQ(ViewCentre().y, start.y);
    if (c.steps) {
      // The entries at 50 to 950 ms make 19 steps, and the completing entry at 1000 ms places the
      // view for the 20th move.
      ASSERT_EQ(moves.size(), 20u);
      for (size_t i = 0; i < moves.size(); ++i) EXPECT_EQ(moves[i], 50 * static_cast<int32_t>(i + 1));
    } else {
      EXPECT_EQ(moves, (std::vector<int32_t>{1000})) << "one jump at the end";
    }
  }
  // Another player's AI waits as long and never moves the view.
  game->SetLocalPlayer(0);
  g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  const uint32_t t0 = Sync()->GetCurrentTime();
  // Point x 2511 is 2000 from the start centre, near enough to step, so a still view can only be
  // due to the local player.
  g_globalAI->GAIKAs[3]->ptm = TPoint{2511, 542};
  // The run stops one millisecond short of the end, where the script must still be waiting; the
  // next millisecond lets it finish.
  RunAsAI(ai, "{ ScrollTo(GetGaikaCenter(3), 1000); Note(1); }", 999);
  EXPECT_TRUE(scriptapi_test::g_notes.empty());
  RunUntil(t0 + 1000);
  EXPECT_EQ(scriptapi_test::g_notes, (V{1}));
  EXPECT_EQ(ViewCentre().x, start.x);
}

TEST_F(AIUtilityTest, ViewSlotAndViewGAIKAReadTheViewsCentre) {
  EXPECT_EQ(Run("p = ViewSlot(); Note(p.x); Note(p.y); Note(ViewGAIKA());"), (V{0, 0, 0})) << "no view";
  MakeView();
  g_view->SetViewport(TRect{1280, 0, 1280 + 1023, 767}, nullptr);
  // Centre (1791, 383): map x 1791 (zone 2's band), map y 383 * 256 / 181.
  EXPECT_EQ(Run("p = ViewSlot(); Note(p.x); Note(p.y); Note(ViewGAIKA());"), (V{13, 4, 2}));
}

TEST_F(AIUtilityTest, StateAndStrategyNames) {
  EXPECT_STREQ(SquadStateName(0), "SS_IDLE");
  // A negative squad state falls back to the idle name, while -1 as a strategy has a name of its
  // own and 99 gives a visible placeholder.
  EXPECT_STREQ(SquadStateName(-3), "SS_IDLE");
  EXPECT_STREQ(SquadStateName(FindAIState("attack")), "attack");
  EXPECT_STREQ(StrategyName(-1), "GS_NONE");
  EXPECT_STREQ(StrategyName(FindAIState("siege")), "siege");
  EXPECT_STREQ(StrategyName(99), "?!?");
  // The value 9 reads "ground" just as 2 does; of the three values tried, only 1 reads "water".
  Run("if (SS_STR(0) == \"SS_IDLE\") Note(1); if (GS_STR(-1) == \"GS_NONE\") Note(2); "
      "if (LsaStr(1) == \"water\") Note(3); if (LsaStr(2) == \"ground\") Note(4); if (LsaStr(9) == \"ground\") Note(5);");
  EXPECT_EQ(scriptapi_test::g_notes, (V{1, 2, 3, 4, 5}));
}

TEST_F(AIUtilityTest, AIVPrintsVariablesAndMaskBitsWithAFoldedPrefix) {
  // All variables start at zero, so the full listing below is known apart from the two set here.
  ai->Vars.assign(static_cast<size_t>(GetAIVarCount()), 0);
  ASSERT_GE(VarIndex("AIMV_X"), 0);
  ai->Vars[static_cast<size_t>(VarIndex("AIMV_X"))] = 5;
  ai->Vars[static_cast<size_t>(VarIndex("Pace"))] = 7;
  // The lower-case prefix must match AIMV_X but not Aimless. The value 5 is binary 101, so bits 0
  // and 2 are listed.
  Run("AIV(2, \"aimv_\");");
  EXPECT_EQ(Console(), (Lines{"AIVars for player 2 (aimv_*):", "  AIMV_X = 0005 (0, 2)"}));
  ClearConsole();
  // Without a prefix each variable is printed, and only AIMV_X gets the mask form. Number 17 is no
  // player and 4 has no AI here, yet both get the same kind of line.
  Run("AIV(2); AIV(17); AIV(4, \"x\");");
  EXPECT_EQ(Console(), (Lines{"AIVars for player 2 (*):", "  AIMV_X = 0005 (0, 2)", "  Aimless = 0", "  Pace = 7",
                              "  Teutonic = 0", "No AI for player 17", "No AI for player 4"}));
}

TEST_F(AIUtilityTest, DbgAIAndDbgArmyLines) {
  GetPlayerArmy(1)->ClassCount["GArcher"] = 3;
  GetPlayerArmy(1)->ClassCount["RHastatus"] = 2;
  // Soldier has the highest count but must not appear in the army lines; the two classes that do
  // appear come in a different order from the one they are set in here.
  GetPlayerArmy(1)->ClassCount["Soldier"] = 9;
  Run("DbgAI(2); DbgAI(3); DbgAI(0); DbgArmy(2); DbgArmy(17);");
  EXPECT_EQ(Console(), (Lines{"Player 2 AI: \"Default\", difficulty: 2", "No AI for player 3", "No AI for player 0",
                              "Player 2 Army: ", "  RHastatus: 2", "  GArcher: 3"}));
}

TEST_F(AIUtilityTest, SquadLinesAndAListDumpedOnceFromItsCursor) {
  TZNSquad* a = Squad(1, 120, 1, 2, {Unit(1, {100, 100}), Unit(1, {120, 100})});
  TZNSquad* b = Squad(1, 40, 2, 2);
  // This flag is the 0004 in the expected line, against 0000 for the other squad.
  a->flags = SF_PEACEFUL;
  a->state = static_cast<uint16_t>(FindAIState("attack"));
  // Zone 2 is the destination of both squads, so both lines must end with its strategy.
  RunSiege(2);
  const std::string lineA = "Squad " + std::to_string(a->id >> 4) +
                            "(2)[120/2], SrcGAIKA: 1, GAIKAIn 1, DestGAIKA 2, AIOrderDest 0, State attack, Flags: "
                            "0004, Strat: siege";
  EXPECT_EQ(SquadDumpLine(*a), lineA);
  EXPECT_EQ(SquadDumpLine(*b), "Squad " + std::to_string(b->id >> 4) +
                                   "(2)[40/0], SrcGAIKA: 2, GAIKAIn 2, DestGAIKA 2, AIOrderDest 0, State SS_IDLE, "
                                   "Flags: 0000, Strat: siege");
  const std::string ia = std::to_string(a->id >> 4), ib = std::to_string(b->id >> 4);
  // The unset squad and squad index 0 print one line between them, the placeholder; a's line
  // follows.
  Run("{ Squad q; q.Dump(); q = GetSquad(2, 0); q.Dump(); q = GetSquad(2, " + ia + "); q.Dump(); }");
  // The first Dump leaves the list's cursor at the end, so the second adds no line.
  Run("l.Add(GetSquad(2, " + ia + ")); l.Add(GetSquad(2, " + ib + ")); l.Dump(); l.Dump();");
  const Lines console = Console();
  ASSERT_EQ(console.size(), 4u) << "the placeholder, a, then the list once";
  EXPECT_EQ(console[1], lineA);
  EXPECT_EQ(console[2], lineA);
  EXPECT_EQ(console[3], SquadDumpLine(*b));
}

TEST_F(AIUtilityTest, ZoneDumpNamesTheSettlementAndTheStrategiesRunThere) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{300, 300}, 1);
  Squad(1, 50, 1, 1);
  RunSiege(1);
  // An empty building class makes the dump print its placeholder type; the name is set again below
  // to get the normal line.
  st->classoffirstbuilding.clear();
  // Zones 0 and 9 print nothing. The strategy is siege for player 2, whose script answers it, and
  // GS_NONE for player number 0.
  Run("g1.Dump(); g2.Dump(); g0.Dump(); g9.Dump(); PrGAIKAStrat(g3, 2); PrGAIKAStrat(g3, 0);");
  EXPECT_EQ(Console(), (Lines{"<unknown settlement type> GAIKA 1 at (100,2000): squads: 1", "  Player 2: siege",
                              "<empty> GAIKA 2 at (1380,2000): squads: 0", "GetGAIKAStrat for GAIKA 3 is siege",
                              "GetGAIKAStrat for GAIKA 3 is GS_NONE"}));
  ClearConsole();
  st->classoffirstbuilding = "Townhall";
  DumpZone(1);
  EXPECT_EQ(Console().at(0), "Townhall GAIKA 1 at (100,2000): squads: 1");
}

TEST_F(AIUtilityTest, IsTeutonTentAndIsAIShow) {
  const CZNSettlement* tent = Settled("TTent", 1, TPoint{300, 300}, 1);
  const CZNSettlement* hall = Settled("Townhall", 1, TPoint{1500, 300}, 2);
  EXPECT_EQ(Run(B("s.IsTeutonTent()"), 0xFFFF, tent->handle), (V{1}));
  EXPECT_EQ(Run(B("s.IsTeutonTent()"), 0xFFFF, hall->handle), (V{0}));
  EXPECT_EQ(Run(B("s.IsTeutonTent()")), (V{0})) << "no settlement";
  game->SetLocalPlayer(1);
  // The answer is true only while the script runs in an AI and that AI's player is the local one;
  // the next checks take away one condition each.
  EXPECT_EQ(RunAsAI(ai, B("IsAIShow()")), (V{1}));
  EXPECT_EQ(Run(B("IsAIShow()")), (V{0})) << "outside an AI";
  game->SetLocalPlayer(0);
  EXPECT_EQ(RunAsAI(ai, B("IsAIShow()")), (V{0})) << "another player's AI";
}

TEST_F(AIUtilityTest, ScreenHelpersWithoutViewOrInputChangeNothing) {
  // Of these calls only vg(1) and GetMouseXY print a line, and none may queue an order for the AI.
  Run("SelSquad(); SelSquad(2, 1); SelSquadLeader(); vg(1); dp(3); GetMouseXY(); Breakpoint(); CheckLP(); "
      "SendSquadToLsaX();");
  EXPECT_EQ(Console(), (Lines{"<empty> GAIKA 1 at (100,2000): squads: 0", "Mouse at 0 : 0"}));
  EXPECT_EQ(ai->GetExecution()->SlotCount(), 0);
}

TEST_F(AIUtilityTest, AIExecCmdReplacesTheQueueWithTheNamedCommand) {
  CZNUnit* u = Unit(1, {100, 100}, "Trainee");
  const int32_t before = u->GetCommandCount();
  Run("AIExecCmd(u, \"nosuch\");", u->handle);
  EXPECT_EQ(u->GetCommandCount(), before);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "AIExecCmd: This object does not have a 'nosuch' command! Command not added.\n"}));
  reports.clear();
  // Appending would leave two commands, so a count of 1 shows that the second call replaced the
  // first.
  Run("AIExecCmd(u, \"train\"); AIExecCmd(u, \"train\");", u->handle);
  ASSERT_EQ(u->GetCommandCount(), 1) << "the second replaced the first";
  EXPECT_EQ(u->GetCommand(0)->method, "train");
  // In the editor the native returns before it looks the command up, so even an unknown name goes
  // unreported. The flag is global and is reset right after the call.
  g_shell.editor = true;
  Run("AIExecCmd(u, \"nosuch\");", u->handle);
  g_shell.editor = false;
  EXPECT_TRUE(reports.empty()) << "nothing in the editor";
  Run("AIExecCmd(u, \"train\");");
  EXPECT_EQ(reports,
            (std::vector<std::string>{"The function 'AIExecCmd' called for an uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(AIUtilityTest, BestTargetInGAIKAOffersEnemySquadsOfTheZoneThenAnEnemyCatapult) {
  CZNUnit* u = Unit(1, {300, 300}, "Brawler");
  Squad(1, 10, 1, 1, {u});
  EXPECT_EQ(BestTargetInGAIKA(u), nullptr) << "nothing around";
  // This catapult stands in the unit's own zone, so only the cease-fire keeps it from being
  // chosen.
  const CZNSettlement* partner = Settled("Catapult", 0, TPoint{600, 600}, 1);
  EXPECT_EQ(BestTargetInGAIKA(u), nullptr) << "player 1's cease-fire toward player 2";
  // Here the owner is an enemy but the settlement lies in zone 2, so the zone test alone rejects
  // it.
  const CZNSettlement* elsewhere = Settled("Catapult", 3, TPoint{1500, 600}, 2);
  EXPECT_EQ(BestTargetInGAIKA(u), nullptr) << "an enemy catapult in another zone";
  // Enemy owner and matching zone together make this the first settlement to pass both tests.
  const CZNSettlement* enemy = Settled("Catapult", 3, TPoint{900, 600}, 1);
  EXPECT_EQ(BestTargetInGAIKA(u), enemy->GetCentralBuilding());
  CZNUnit* foe = Unit(3, {340, 300}, "Brawler");
  Squad(3, 10, 1, 1, {foe});
  // The catapult is still there, so this shows that a squad target ends the search before the
  // settlements are looked at.
  EXPECT_EQ(BestTargetInGAIKA(u), foe) << "the zone's enemy squad before the catapult";
  EXPECT_EQ(Run("if (u.BestTargetInGAIKA()) Note(1); else Note(0);", u->handle), (V{1}));
  EXPECT_EQ(Run("if (u.BestTargetInGAIKA()) Note(1); else Note(0);"), (V{0})) << "no unit";
  (void)partner;
  (void)elsewhere;
}

}  // namespace
