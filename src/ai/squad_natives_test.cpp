// The squad script functions on a bare game with armies: references built
// and taken apart, values that name no squad, flags, the three command
// forms with their reports, member sums, the hero score, and the food
// wagon search between a free wagon and a settlement's store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/ai_install.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/squad.h"
#include "ai/squad_natives.h"
#include "game/gameplay/player.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/misc_functions.h"
#include "game/shell/ai_hooks.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"

namespace {

using scriptapi_test::g_notes;

// Each test lays out units, squads and settlements in C++, then either runs a line of script
// through Run or calls a function directly. Script answers come back in the order of the Note
// calls in g_notes, while the engine's complaints collect in `reports`, so a test can check both
// what was answered and what was complained about. Units must join their squad before a reference
// is taken for a script, since Run rebuilds `q` from the number alone.
class SquadNativesTest : public ai_test::AICoreTest {
 protected:
  void SetUp() override {
    AICoreTest::SetUp();
    // Sixteen armies match the four player bits of a reference, so a bad reference in a test fails
    // on its squad index and not for want of an army: 0x14 looks in player index 4 for squad 1.
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
    g_notes.clear();
  }
  void TearDown() override {
    // The armies are reached through the game, so they go before the base fixture tears it down,
    // and the pointers are cleared so that nothing later follows them into freed memory.
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    AICoreTest::TearDown();
  }
  void WriteScripts() override {
    AICoreTest::WriteScripts();
    // The long sleep keeps the command running, so GetMethod still names it when a test looks
    // after the script has returned.
    dir.Write("s/strike.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    dir.Write("s/follow.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    dir.Write("classes/n_soldier.sc.xml",
              "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'><method sig='strike' vs='s/strike.vs'/></class>");
    dir.Write("classes/n_archer.sc.xml", "<class id='Archer' parent='Soldier' cpp_class='CZNUnit'/>");
    // Plain has no parent, so it inherits none of Dummy's methods and "work", "walk" and "strike"
    // are unknown to it. The tests of unknown commands and of Count("Dummy") rely on this.
    dir.Write("classes/n_plain.sc.xml",
              "<class id='Plain' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/n_trader.sc.xml",
              "<class id='Trader' parent='Dummy' cpp_class='CZNWagon'><method sig='follow' vs='s/follow.vs'/>"
              "<properties max_load='100'/></class>");
    // The two building classes differ in name alone, so a different outcome between them can come
    // only from the class check.
    for (const char* c : {"BaseTownhall", "Depot"})
      dir.Write(std::string("classes/n_") + c + ".sc.xml",
                std::string("<class id='") + c +
                    "' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100' is_central_building='1'/>"
                    "</class>");
  }
  // A class that can't be created is noted as a failure and gives null. EXPECT is used because the
  // ASSERT macros need a function that returns void.
  CZNUnit* Make(const char* cls, int32_t player, int32_t x = 1000, int32_t y = 1000) {
    CZNUnit* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr) << cls;
    if (!u) return nullptr;
    u->SetPlayer(player);
    u->SetPos(x, y);
    return u;
  }
  // A new squad of the player holding the units (NewSquad hands out an
  // empty squad again until a unit joins).
  TZNSquad* Squad(int32_t player, std::initializer_list<CZNUnit*> units) {
    TZNSquad* q = GetPlayerArmy(player)->NewSquad();
    EXPECT_NE(q, nullptr);
    for (CZNUnit* u : units) EXPECT_TRUE(q->AddUnit(u->handle));
    return q;
  }
  // A settlement of the player whose central building stands at the point.
  CZNSettlement* Settled(const char* cls, int32_t player, TPoint at, int32_t food) {
    CZNBuilding* b = KindOf<CZNBuilding>(New(cls));
    EXPECT_NE(b, nullptr) << cls;
    b->SetPlayer(player);
    b->SetPos(at, true, true);
    // The first free index may lie one past the table, so the table is grown before the settlement
    // is stored in it.
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, player, Class(cls), 1000, 10, 5, food, 0, 1000, 100);
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    // The building joins the settlement first and is then named as its central one; tests reach it
    // again through GetCentralBuilding.
    st->AddBuilding(b->handle);
    st->centralbuilding = b->handle;
    return st;
  }
  CZNWagon* FoodWagon(int32_t player, int32_t x, int32_t y, int32_t amount) {
    auto* w = KindOf<CZNWagon>(Make("Trader", player, x, y));
    EXPECT_NE(w, nullptr);
    w->SetType(kResourceFood);
    w->SetAmount(amount);
    return w;
  }
  // Puts a unit under a running object order, as the food tests need. A failed ASSERT here leaves
  // only this helper, not the test that called it.
  void Give(CZNScriptObj* o, const char* method, uint16_t target) {
    CmdArgs args;
    args.target = target;
    CZNCmd* c = CreateCommand(o, method, 2, args);
    ASSERT_NE(c, nullptr) << method;
    ASSERT_TRUE(o->GiveCommand(c, true));
  }
  // Runs the statements with `q` the squad of the reference and `u` a unit
  // (`p` and `l` are declared for them).
  std::vector<int32_t> Run(const std::string& body, int32_t squad = 0, uint16_t unit = 0xFFFF) {
    // The counter is shared by the whole test program, so each script is registered under a name
    // of its own and never meets an earlier text in the registry.
    static int n = 0;
    const std::string name = "t/q" + std::to_string(++n) + ".vs";
    // The reference is taken apart here and put together again by GetSquad, whose players count
    // from 1. For 82 the text reads GetSquad(3, 5): 82 AND 15 is 2, plus 1 is 3, and 82 >> 4 is 5.
    const std::string text = "{ Squad q; point p; ObjList l; q = GetSquad(" + std::to_string((squad & 15) + 1) + ", " +
                             std::to_string(squad >> 4) + "); " + body + " }";
    // Cleared for each run, so the returned list holds this script's notes alone.
    g_notes.clear();
    // A null result means success, both here and for the run below.
    EXPECT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), text.c_str(), "void, Unit u", true), nullptr)
        << body;
    // The default handle 0xFFFF makes `u` no object, which the tests of missing targets use.
    const ScriptArg args[] = {ScriptArg::Ref(ScriptRef{unit, 0})};
    EXPECT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), args, 1), nullptr);
    return g_notes;
  }
  static int32_t Ref(const TZNSquad* q) { return q->id; }
};

TEST_F(SquadNativesTest, ReferencesAreBuiltAndTakenApartAsTheyCome) {
  // GetSquad wraps rather than refuses. (3, 5) gives 2 OR 0x50 = 82; player 0 becomes (0 - 1) AND
  // 15 = 15, so (0, 1) gives 15 OR 16 = 31; (17, 4096) wraps the player to 0 and loses the index
  // above bit 15, giving 0. Index 4095 is the largest that survives.
  EXPECT_EQ(Run("Note(GetSquad(1, 0)); Note(GetSquad(1, 0).Player()); Note(GetSquad(1, 0).No()); "
                "Note(GetSquad(3, 5)); Note(GetSquad(3, 5).Player()); Note(GetSquad(3, 5).No()); "
                "Note(GetSquad(0, 1)); Note(GetSquad(17, 4096)); Note(GetSquad(2, 4095).No());"),
            (std::vector<int32_t>{0, 1, 0, 82, 3, 5, 31, 0, 4095}));
  // NumSquads counts the placeholder; numbers outside 1..16 have none.
  Squad(2, {Make("Soldier", 2)});
  // Unlike GetSquad, NumSquads doesn't wrap the player number: 17 answers 0 and not player 1's
  // count. Player 3 has the placeholder and the squad just made, so 2.
  EXPECT_EQ(Run("Note(NumSquads(3)); Note(NumSquads(1)); Note(NumSquads(0)); Note(NumSquads(17));"),
            (std::vector<int32_t>{2, 1, 0, 0}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SquadNativesTest, TheRunBuildsTheSquadOfAReference) {
  // The fixture's own check: q is the squad named by the reference.
  TZNSquad* q = Squad(4, {Make("Soldier", 4)});
  EXPECT_EQ(Run("Note(q);", Ref(q)), std::vector<int32_t>{Ref(q)});
}

TEST_F(SquadNativesTest, ReadersAnswerTheFieldsAndMemberSums) {
  CZNUnit* a = Make("Soldier", 1, 300, 400);
  CZNUnit* b = Make("Archer", 1);
  CZNUnit* c = Make("Plain", 1);
  a->health = 10, a->maxhealth = 20, a->food = 3;
  b->health = 5, b->maxhealth = 7, b->food = 4;
  c->health = 1, c->maxhealth = 2, c->food = 5;
  TZNSquad* q = Squad(1, {a, b, c});
  q->state = 77;
  q->SrcGAIKA = 2, q->DestGAIKA = 3, q->GAIKAIn = 4;
  q->LastFight = 12345;
  // Pushed straight into the list, past AddUnit, so Size still counts it and answers 4 while the
  // sums cover three units.
  q->Units.handles.push_back(0xFFFE);  // a member that is gone: skipped by the sums
  const uint16_t leader = a->handle;
  // The sums are 10 + 5 + 1 = 16 health, 20 + 7 + 2 = 29 maximum health and 3 + 4 + 5 = 12 food.
  // Count includes derived classes: the archer is also a Soldier, and both descend from Dummy
  // while Plain doesn't. With no order queued OrderDest is 0 and AIDest falls back to DestGAIKA,
  // 3. The position is the leader's.
  EXPECT_EQ(Run("Note(q.Eval()); Note(q.State()); Note(q.Size()); Note(q.SrcGAIKA()); Note(q.DestGAIKA()); "
                "Note(q.GAIKAIn()); Note(q.AIDest()); Note(q.OrderDest()); Note(q.LastFightTime()); "
                "Note(q.health()); Note(q.maxhealth()); Note(q.food()); Note(q.Count(\"Soldier\")); "
                "Note(q.Count(\"Archer\")); Note(q.Count(\"Dummy\")); Note(q.Count(\"Nothing\")); "
                "p = q.pos(); Note(p.x); Note(p.y); if (q.Leader() == u) Note(1); else Note(0); "
                "Note(u.GetSquad());",
                Ref(q), leader),
            (std::vector<int32_t>{q->eval, 77, 4, 2, 3, 4, 3, 0, 12345, 16, 29, 12, 2, 1, 2, 0, 300, 400, 1, Ref(q)}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SquadNativesTest, AValueThatNamesNoSquadReadsAsNothingAndChangesNothing) {
  // Gives the first player a real squad, so that 0x90 fails on its index in a table that does have
  // entries.
  Squad(0, {Make("Soldier", 0)});
  // Index 9 is past player 1's table; player 5 has only its placeholder.
  for (int32_t ref : {0x90, 0x14}) {
    // The changing calls sit between the readings, so one that acted on a wrong squad or raised a
    // report would show. TestFlags(0) is a telling case: it is false here but true for a real
    // squad.
    EXPECT_EQ(Run("Note(q.Eval()); Note(q.Size()); Note(q.State()); Note(q.GetFlags()); Note(q.food()); "
                  "p = q.pos(); Note(p.x); Note(p.y); if (q.Leader()) Note(1); else Note(0); "
                  "if (q.TestFlags(0)) Note(1); else Note(0); q.SetState(5); q.SetState(5, 8, 0); q.SetFlags(8, 0); "
                  "q.Lock(); q.SetCmd(1, 2, 0, \"work\"); q.SendTo(GetGAIKA(1), 5); q.DelOrder(); "
                  "Note(q.FoodComing()); if (q.SendFoodWagon(10, 10)) Note(1); else Note(0); "
                  "Note(q.EvalAttach(u, 5)); Note(q.Count(\"Soldier\"));",
                  ref),
              (std::vector<int32_t>{0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0}))
        << ref;
  }
  // Still only the placeholder: setting state and flags through 0x14 has not created a squad.
  EXPECT_EQ(GetPlayerArmy(4)->SquadCount(), 1);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SquadNativesTest, SquadUnitsIsANewListOfTheMembersAndEmptyForNoSquad) {
  CZNUnit* a = Make("Soldier", 0);
  CZNUnit* b = Make("Soldier", 0);
  TZNSquad* q = Squad(0, {a, b});
  // Taken before the handler runs, so the last check can tell whether each list handed out was
  // given back.
  const uint32_t before = FreeListsInUse();
  uint8_t buffer[64] = {};
  ScriptStack stack;
  // The handler is called on a hand-made stack, without a script, so that the list it pushes can
  // be taken off and inspected here.
  stack.base = stack.sp = buffer;
  stack.end = buffer + sizeof buffer;
  for (const auto& [ref, want] :
       std::vector<std::pair<int32_t, std::vector<uint16_t>>>{{Ref(q), {a->handle, b->handle}}, {0x70, {}}, {0, {}}}) {
    stack.PushInt(ref);
    AISquadUnits(&stack, nullptr);
    ObjList* list = PopObjListValue(&stack);
    ASSERT_NE(list, nullptr) << ref;
    // The result must be a copy: the caller releases it, and releasing the squad's own list would
    // take the members from the squad.
    EXPECT_NE(list, &q->Units);
    EXPECT_EQ(std::vector<uint16_t>(list->handles.begin(), list->handles.end()), want) << ref;
    ReleaseObjList(list);
    // Back at the base, which shows that the handler popped its one argument and pushed one
    // result.
    EXPECT_EQ(stack.sp, buffer);
  }
  EXPECT_EQ(FreeListsInUse(), before);
}

TEST_F(SquadNativesTest, FlagsAreTestedSetAndLockedBitByBit) {
  TZNSquad* q = Squad(0, {Make("Soldier", 0)});
  q->flags = 0x8 | 0x2;
  // From 0xA, Unlock clears 0x8 and leaves 0x2, and Lock brings 0xA back. SetFlags(0x11, 0x2) then
  // gives 0x1B without 0x2, which is 0x19. Bits above 15 count for nothing: testing 0x10008 is
  // testing 0x8, and setting or clearing 0x10000 leaves 0x19 as it was.
  EXPECT_EQ(Run("if (q.TestFlags(0)) Note(1); else Note(0); if (q.TestFlags(0x10008)) Note(1); else Note(0); "
                "if (q.TestFlags(0x4)) Note(1); else Note(0); if (q.TestFlags(0xA)) Note(1); else Note(0); "
                "q.Unlock(); Note(q.GetFlags()); q.Lock(); Note(q.GetFlags()); q.SetFlags(0x11, 0x2); "
                "Note(q.GetFlags()); q.SetFlags(0x10000, 0x10000); Note(q.GetFlags());",
                Ref(q)),
            (std::vector<int32_t>{1, 1, 0, 1, 0x2, 0xA, 0x19, 0x19}));
}

TEST_F(SquadNativesTest, CommandsSkipANoAISquadWhileTheFourValueSetStateDoesNot) {
  CZNUnit* a = Make("Soldier", 0);
  TZNSquad* q = Squad(0, {a});
  // The state starts at a value none of the commands below uses, so a command that got through
  // would show in it.
  q->flags = SF_NOAI;
  q->state = 3;
  Run("q.SetCmd(9, 0x10, 0, \"work\"); q.SetCmd(9, 0x10, 0, \"walk\", Point(5, 5)); "
      "q.SetCmd(9, 0x10, 0, \"strike\", u); q.ClrCmd(9, 0x10, 0); q.Siege(u, 2, 3, 9);",
      Ref(q), a->handle);
  EXPECT_EQ(q->state, 3);
  EXPECT_EQ(q->flags, SF_NOAI);
  EXPECT_NE(a->GetMethod(), "work");
  // State 9 and flags 0x14 can appear only if the call ignores SF_NOAI, as 0x4 and 0x10 are set
  // and 0x1 is cleared.
  Run("q.SetState(9, 0x14, 0x1);", Ref(q));
  EXPECT_EQ(q->state, 9);
  EXPECT_EQ(q->flags, 0x14);
  // A squad being re-formed has state 65535, read as it is.
  EXPECT_EQ(Run("q.SetState(65535); Note(q.State());", Ref(q)), std::vector<int32_t>{65535});
  EXPECT_EQ(q->state, 65535);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SquadNativesTest, AnUnknownCommandIsReportedPerMemberAndTheWalkGoesOn) {
  // The unit without the command comes first, so the soldier is reached only if the walk goes on
  // after the failure.
  CZNUnit* plain = Make("Plain", 0);
  CZNUnit* soldier = Make("Soldier", 0);
  TZNSquad* q = Squad(0, {plain, soldier});
  q->flags = SF_LOCK | 0x2;
  Run("q.SetCmd(4, 0x10, 0x2, \"work\");", Ref(q));
  // One report for two members: only the unit lacking the command causes one.
  EXPECT_EQ(reports, std::vector<std::string>{"Squad::SetCmd - Command work not found"});
  EXPECT_EQ(soldier->GetMethod(), "work");
  EXPECT_EQ(q->state, 4);
  // 0x10 is set and 0x2 cleared, while the lock, named in neither mask, is left alone. The next
  // command clears it by passing 8 in its clear mask.
  EXPECT_EQ(q->flags, SF_LOCK | 0x10) << "the lock the squad had stays";
  reports.clear();
  // The point form reports nothing.
  Run("q.SetCmd(5, 0, 8, \"walk\", Point(7, 8));", Ref(q));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(soldier->GetMethod(), "walk");
  EXPECT_EQ(q->state, 5);
  EXPECT_EQ(q->flags, 0x10);
  // The object form names itself.
  Run("q.SetCmd(6, 0, 0, \"strike\", u);", Ref(q), soldier->handle);
  // The same script name SetCmd reports under a different function name in its object form, so the
  // text tells which form was run.
  EXPECT_EQ(reports, std::vector<std::string>{"Squad::SetCmdObj - Command strike not found"});
  EXPECT_EQ(soldier->GetMethod(), "strike");
}

TEST_F(SquadNativesTest, TheObjectFormWithoutObjectCommandsNobodyButSetsStateAndFlags) {
  CZNUnit* soldier = Make("Soldier", 0);
  TZNSquad* q = Squad(0, {soldier});
  // `u` is left at its default here and so is no object.
  Run("q.SetCmd(2, 0x20, 0, \"strike\", u);", Ref(q));
  EXPECT_EQ(reports,
            std::vector<std::string>{"Parameter #5 in function 'Squad::SetCmdObj' is uninitialized or invalid object."});
  EXPECT_NE(soldier->GetMethod(), "strike");
  EXPECT_EQ(q->state, 2);
  EXPECT_EQ(q->flags, 0x20);
  reports.clear();
  // The same missing target through both siege forms. Each reports under its own name, and only
  // the squad form has a state to set, its last argument 11.
  Run("q.Siege(u, 2, 3, 11); q.Units().Siege(u, 1, 2);", Ref(q));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #1 in function 'Squad::Siege' is uninitialized or invalid object.",
                         "Parameter #1 in function 'ObjList::Siege' is uninitialized or invalid object."}));
  EXPECT_EQ(q->state, 11) << "the attack state is taken before the target is checked";
  EXPECT_EQ(q->flags, 0x20) << "a siege does not lock";
}

TEST_F(SquadNativesTest, ClrCmdStopsEveryMemberPastAHero) {
  CZNUnit* hero = Make("Soldier", 0);
  CZNUnit* other = Make("Soldier", 0);
  // The hero is the first member, so the common command ends with him and the second soldier is
  // passed over.
  hero->dwFlags |= kMapObjHero;
  TZNSquad* q = Squad(0, {hero, other});
  Run("q.SetCmd(1, 0, 0, \"work\");", Ref(q));
  EXPECT_EQ(hero->GetMethod(), "work");
  EXPECT_NE(other->GetMethod(), "work") << "the common command stops after a hero";
  // Puts the second soldier to work, so that finding him idle afterwards proves ClrCmd went past
  // the hero.
  Give(other, "strike", hero->handle);
  Run("q.ClrCmd(7, 0x4, 0);", Ref(q));
  EXPECT_EQ(hero->GetMethod(), "idle");
  EXPECT_EQ(other->GetMethod(), "idle");
  EXPECT_EQ(q->state, 7);
  EXPECT_EQ(q->flags, 0x4);
}

TEST_F(SquadNativesTest, EmptySquadsAreInHolderAndFree) {
  CZNUnit* a = Make("Soldier", 0);
  CZNUnit* b = Make("Soldier", 0);
  TZNSquad* q = Squad(0, {a, b});
  // Asked for after the first squad has its units; before that, NewSquad would have handed out the
  // same squad twice.
  TZNSquad* empty = GetPlayerArmy(0)->NewSquad();
  ASSERT_NE(empty, q);
  a->dwUnitFlags |= kUnitFreedom;
  a->holder = 77;
  const std::string body =
      "if (q.InHolder()) Note(1); else Note(0); if (q.HasFreedom()) Note(1); else Note(0);";
  // With no members there is none to fail the condition, so both questions answer yes.
  EXPECT_EQ(Run(body, Ref(empty)), (std::vector<int32_t>{1, 1}));
  // One member of two isn't enough: `a` has the flag and a holder, `b` has neither.
  EXPECT_EQ(Run(body, Ref(q)), (std::vector<int32_t>{0, 0}));
  b->dwUnitFlags |= kUnitFreedom;
  // A different holder from the first member's, yet InHolder turns true: members need not share
  // one.
  b->holder = 78;
  EXPECT_EQ(Run(body, Ref(q)), (std::vector<int32_t>{1, 1}));
  // Set back to no holder before the tear-down, so that no unit is left pointing at an object that
  // doesn't exist.
  a->holder = b->holder = 0xFFFF;  // the handles are made up
}

TEST_F(SquadNativesTest, EvalAttachScoresTheHerosSquadBySize) {
  struct Case {
    int32_t members;
    int32_t level;
    bool sameDest;
    bool hero;
    int32_t score;
  };
  // With 5 passed as the last argument, the expected scores fit two slopes. Smaller squads get 100
  // less the shortfall: 3 members 98, 1 member 96. From 5 up it is the excess plus one: 5 members
  // 1, 50 members 46. At level 12 the figure is tripled, at levels 4 and 0 it is taken once. 51
  // members, another destination or a unit that is no hero give 0.
  const Case cases[] = {
      {3, 12, true, true, 98 * 3}, {5, 12, true, true, 1 * 3}, {51, 12, true, true, 0},
      {50, 4, true, true, 46},  {1, 0, true, true, 96},    {3, 12, false, true, 0},    {3, 12, true, false, 0},
  };
  for (const Case& c : cases) {
    TZNSquad* sq = Squad(0, {Make("Soldier", 0)});
    sq->DestGAIKA = 4;
    CZNUnit* hero = Make("Soldier", 0);
    if (c.hero) hero->dwFlags |= kMapObjHero;
    hero->level = c.level;
    TZNSquad* own = Squad(0, {hero});
    // Starts at 1 because the hero is already a member and counts towards the size.
    for (int32_t i = 1; i < c.members; ++i) own->AddUnit(Make("Soldier", 0)->handle);
    own->DestGAIKA = c.sameDest ? 4 : 5;
    EXPECT_EQ(Run("Note(q.EvalAttach(u, 5));", Ref(sq), hero->handle), std::vector<int32_t>{c.score})
        << c.members << " " << c.sameDest << " " << c.hero;
  }
  TZNSquad* sq = Squad(0, {Make("Soldier", 0)});
  EXPECT_EQ(Run("Note(q.EvalAttach(u, 5));", Ref(sq)), std::vector<int32_t>{0}) << "no unit";
}

TEST_F(SquadNativesTest, FoodComingAddsTheWagonsFollowingItsUnits) {
  CZNUnit* leader = Make("Soldier", 0);
  TZNSquad* q = Squad(0, {leader});
  CZNWagon* w1 = FoodWagon(0, 500, 500, 40);
  CZNWagon* w2 = FoodWagon(0, 500, 500, 25);
  CZNWagon* gold = FoodWagon(0, 500, 500, 60);
  CZNWagon* idle = FoodWagon(0, 500, 500, 70);
  // Built as a food wagon and retyped, so it differs from the counted ones only in what it
  // carries.
  gold->SetType(kResourceGold);
  TZNSquad* wagons = Squad(0, {w1, w2, gold, idle});
  wagons->flags = SF_PEACEFUL;
  for (CZNWagon* w : {w1, w2, gold}) Give(w, "follow", leader->handle);
  // 40 + 25 = 65. The gold wagon follows the leader but carries no food; the idle one carries food
  // but has no order.
  EXPECT_EQ(SquadFoodComing(static_cast<uint32_t>(Ref(q))), 65);
  // The orders and loads stay as they were, so the drop to 0 comes from the flag alone.
  wagons->flags = 0;
  EXPECT_EQ(SquadFoodComing(static_cast<uint32_t>(Ref(q))), 0) << "only peaceful squads carry food";
}

TEST_F(SquadNativesTest, SendFoodWagonWeighsAFreeWagonAgainstASettlement) {
  struct Case {
    int32_t settlementDistance;
    bool newWagon;
  };
  // The usable wagon stands 400 away in each case. A settlement at 700 loses to it and one at 699
  // wins, though farther off than the wagon, so the pair pins the exact turning point. -1 stands
  // for no settlement.
  for (const Case& c : {Case{700, false}, Case{699, true}, Case{-1, false}}) {
    CZNUnit* leader = Make("Soldier", 0, 1000, 1000);
    TZNSquad* q = Squad(0, {leader});
    // One unit farther than the usable wagon, to show that the nearest is picked and not the first
    // in the list.
    CZNWagon* far = FoodWagon(0, 1000 + 401, 1000, 50);     // nearer ones win
    CZNWagon* wagon = FoodWagon(0, 1000, 1000 - 400, 50);
    CZNWagon* busy = FoodWagon(0, 1000, 1000 + 10, 50);     // follows a unit
    CZNWagon* heavy = FoodWagon(0, 1000, 1000 + 20, 90);    // above maxAmount
    // Its load of 10 would do, but it is about 2828 away and the call allows 1000.
    CZNWagon* away = FoodWagon(0, 3000, 3000, 10);          // beyond maxDistance
    TZNSquad* wagons = Squad(0, {far, wagon, busy, heavy, away});
    wagons->flags = SF_PEACEFUL;
    Give(busy, "follow", leader->handle);
    CZNSettlement* st = nullptr;
    if (c.settlementDistance >= 0) st = Settled("Depot", 0, TPoint{1000 + c.settlementDistance, 1000}, 500);
    // 60 is the largest load and 1000 the greatest distance: the wagons with 50 qualify, the one
    // with 90 doesn't.
    EXPECT_EQ(Run("if (q.SendFoodWagon(60, 1000)) Note(1); else Note(0);", Ref(q)), std::vector<int32_t>{1});
    if (c.newWagon) {
      EXPECT_NE(wagon->GetMethod(), "follow") << c.settlementDistance;
      EXPECT_EQ(st->GetWarehouse()->cur_food, 500 - 60) << "min(maxAmount, stock) leaves the store";
    } else {
      EXPECT_EQ(wagon->GetMethod(), "follow") << c.settlementDistance;
      if (st) {
        EXPECT_EQ(st->GetWarehouse()->cur_food, 500);
      }
    }
    for (CZNWagon* w : {far, heavy, away}) EXPECT_NE(w->GetMethod(), "follow");
    // The busy wagon already brings 50 to this squad. The chosen free wagon adds its own 50 and
    // makes 100; a new wagon leaves the sum at 50.
    EXPECT_EQ(SquadFoodComing(static_cast<uint32_t>(Ref(q))), c.newWagon ? 50 : 100);
    // This case's wagons and store take no part in the next.
    wagons->flags = 0;
    // An emptied store takes the settlement out of the search, so the case without a settlement
    // really has none to draw on.
    if (st) st->GetWarehouse()->cur_food = 0;
  }
}

TEST_F(SquadNativesTest, AWagonUnloadingAtATownHallIsFreeOneUnloadingElsewhereIsNot) {
  CZNUnit* leader = Make("Soldier", 0, 1000, 1000);
  TZNSquad* q = Squad(0, {leader});
  // Both settlements belong to another player and hold no food, so they serve only as unloading
  // targets and can't supply a wagon themselves.
  CZNSettlement* hall = Settled("BaseTownhall", 1, TPoint{3000, 3000}, 0);
  CZNSettlement* depot = Settled("Depot", 1, TPoint{3000, 2000}, 0);
  // The depot's wagon is the nearer one, 100 against 200. If it counted as free it would be
  // picked, so the choice of the farther one shows that it doesn't.
  CZNWagon* toDepot = FoodWagon(0, 1000, 1100, 50);
  CZNWagon* toHall = FoodWagon(0, 1000, 1200, 50);
  Squad(0, {toDepot, toHall})->flags = SF_PEACEFUL;
  // Both carry an object order at something that is no unit.
  CZNCmdObject* a = new CZNCmdObject();
  a->method = "unload";
  a->target = depot->GetCentralBuilding()->handle;
  CZNCmdObject* b = new CZNCmdObject();
  b->method = "unload";
  b->target = hall->GetCentralBuilding()->handle;
  // Put at the front to make it the running order, the one that decides whether a wagon is free.
  toDepot->InsertFrontCommand(a);
  toHall->InsertFrontCommand(b);
  EXPECT_TRUE(SendSquadFoodWagon(static_cast<uint32_t>(Ref(q)), 100, 1000));
  EXPECT_EQ(toHall->GetMethod(), "follow");
  // Compared by pointer: the very same command is still in front, so the order was neither
  // replaced nor pushed back.
  EXPECT_EQ(toDepot->GetCommand(0), a) << "the depot's wagon is busy";
}

TEST_F(SquadNativesTest, NoLeaderOrNothingInReachSendsNothing) {
  TZNSquad* empty = GetPlayerArmy(0)->NewSquad();
  EXPECT_FALSE(SendSquadFoodWagon(static_cast<uint32_t>(Ref(empty)), 100, 1000));
  // NewSquad hands out the squad above again, as it is still empty, so `empty` no longer names an
  // empty squad from here on.
  TZNSquad* q = Squad(0, {Make("Soldier", 0)});
  Settled("Depot", 0, TPoint{1000, 1500}, 99);  // not more than 99 food
  Settled("Depot", 1, TPoint{1000, 1100}, 500);  // another player's
  EXPECT_FALSE(SendSquadFoodWagon(static_cast<uint32_t>(Ref(q)), 100, 1000));
}

TEST_F(SquadNativesTest, TheLastAttackerReachesTheGameThroughItsHook) {
  CZNUnit* a = Make("Soldier", 0);
  CZNUnit* foe = Make("Soldier", 1);
  TZNSquad* q = Squad(0, {a});
  EXPECT_EQ(GetSquadLastAttacker(Ref(q)), 0xFFFF);
  q->LastAttacker = foe->handle;
  EXPECT_EQ(GetSquadLastAttacker(Ref(q)), foe->handle);
  // Index 7 is past the table, and the 0 below is the value for no squad; both must give the same
  // answer as a squad without an attacker.
  EXPECT_EQ(GetSquadLastAttacker(0x70), 0xFFFF);
  EXPECT_EQ(GetSquadLastAttacker(0), 0xFFFF);
  // The late-registered row answers through the installed hooks.
  const AIHooks saved = GetAIHooks();
  InstallAIHooks();
  // The script host is rebuilt with a longer list of registration routines, since the function
  // under test is registered by the miscellaneous ones. The count passed to InitScriptHost must
  // match the array.
  FreeScriptHost();
  static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                RegisterUnitScriptFunctions, RegisterAIScriptFunctions,
                                                RegisterMiscScriptFunctions};
  ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
  EXPECT_EQ(Run("if (Squad::GetLastAttacker(q) == u) Note(1); else Note(0); "
                "if (Squad::GetLastAttacker(GetSquad(1, 9))) Note(1); else Note(0);",
                Ref(q), foe->handle),
            (std::vector<int32_t>{1, 0}));
  GetAIHooks() = saved;
}

TEST_F(SquadNativesTest, SendToQueuesOneOrderPerSquadThroughTheQueueOfAComputerPlayer) {
  CZNUnit* a = Make("Soldier", 1);
  TZNSquad* q = Squad(1, {a});
  // Same player as `q`, so it would share the queue; only its flag can keep it out.
  TZNSquad* noAI = Squad(1, {Make("Soldier", 1)});
  noAI->flags = SF_NOAI;
  TZNSquad* human = Squad(0, {Make("Soldier", 0)});
  q->DestGAIKA = 2;
  // Without an AI context nothing is queued.
  EXPECT_EQ(Run("q.SendTo(GetGAIKA(5), 9); Note(q.OrderDest()); Note(q.AIDest());", Ref(q)),
            (std::vector<int32_t>{0, 2}));
  SetPlayerAI(1, new CZNAI(Sync(), 1, 1));
  CExecutionAI* queue = GetPlayerAI(1)->GetExecution();
  ASSERT_NE(queue, nullptr);
  // The first order moves OrderDest and AIDest to 5, while the squad's own DestGAIKA stays 2:
  // AIDest prefers a queued order to the field. The second order replaces the first, so OrderDest
  // becomes 6.
  EXPECT_EQ(Run("q.SendTo(GetGAIKA(5), 9); Note(q.OrderDest()); Note(q.AIDest()); Note(q.DestGAIKA()); "
                "q.SendTo(GetGAIKA(6), 4); Note(q.OrderDest());",
                Ref(q)),
            (std::vector<int32_t>{5, 5, 2, 6}));
  ASSERT_EQ(queue->SlotCount(), 1) << "the second order took the first one's slot";
  // The slot holds the second call's weight, 4 and not 9, so the order was rewritten and not
  // merely kept.
  EXPECT_EQ(queue->GetOrder(0)->weight, 4);
  EXPECT_EQ(queue->GetOrder(0)->first, 1);
  // The squad remembers its slot by index; -1, checked further down, means it has none.
  EXPECT_EQ(q->order, 0);
  Run("q.SendTo(GetGAIKA(5), 9);", Ref(noAI));
  Run("q.SendTo(GetGAIKA(5), 9); q.DelOrder();", Ref(human));
  EXPECT_EQ(queue->SlotCount(), 1) << "an SF_NOAI squad and another player's squad queue nothing here";
  // With the order gone AIDest falls back to DestGAIKA, 2, as it did before an AI was set.
  EXPECT_EQ(Run("q.DelOrder(); Note(q.OrderDest()); Note(q.AIDest());", Ref(q)), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(q->order, -1);
  // Deleting marks the slot free and leaves it in place, so it can still be read at index 0.
  EXPECT_EQ(queue->GetOrder(0)->kind, kOrderFree);
  EXPECT_TRUE(reports.empty());
  // Takes the player's AI away again before the tear-down deletes the armies.
  SetPlayerAI(1, nullptr);
}

}  // namespace
