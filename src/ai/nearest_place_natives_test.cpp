// Nearest places and settlement orders: the hospital score (village
// distance, enemy strength, room and food), the nearest stronghold and
// settlement with the side filter, the zone and economy script of a
// settlement, stopping a supply, upgrading the busiest barrack, repairing
// what the settlement can pay, the gate tests of a squad, and the reports
// for missing objects.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/nearest_place_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/objects/warehouse.h"
#include "game/shell/cmd_registry.h"

namespace {

using V = std::vector<int32_t>;

// Runs the handlers against a small world built by ZoneNativesTest, with a private command
// registry put in the place of the global one. Most tests place settlements, squads or buildings,
// run a script snippet and compare the numbers it noted, the orders now in a queue or the
// collected reports. The gate tests call their handlers directly on a hand-made stack instead.
// Commands exist only once a test adds them, and a test that provokes reports compares the list
// and then clears it.
class PlacesTest : public ai_test::ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    // The base set-up runs first; the global is saved only then, so that TearDown restores what
    // was there after it.
    saved = g_cmdRegistry;
    g_cmdRegistry = &registry;
  }
  void TearDown() override {
    // Undone in reverse order: the global must stop pointing at `registry` before the fixture,
    // which owns it, is destroyed.
    g_cmdRegistry = saved;
    ZoneNativesTest::TearDown();
  }
  void WriteScripts() override {
    ZoneNativesTest::WriteScripts();
    // The long sleep keeps an order in the queue, so the tests can still find it after the script
    // has run.
    dir.Write("s/mend.vs", "// void, Obj this\n{ Sleep(100000); }\n");
    dir.Write("classes/z_hut.sc.xml",
              "<class id='Hut' parent='Dummy' cpp_class='CZNBuilding'><method sig='repair' vs='s/mend.vs'/></class>");
    // Hall has a "broken" method besides "repair", which the test of the replaced order needs; Hut
    // can only be repaired.
    dir.Write("classes/z_hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'><method sig='repair' vs='s/mend.vs'/>"
              "<method sig='broken' vs='s/mend.vs'/></class>");
  }
  void ExtraAIFiles() override {
    ZoneNativesTest::ExtraAIFiles();
    dir.Write("data/ai/ai.ini",
              "[Scripts]\nMain.vs=void\nGetGAIKAStrat.vs=int, GAIKA g, int idPlayer\n"
              "GetEconomyScript.vs=int, Settlement set, int idPlayer\n");
    // Packs both arguments into one number: 201 means script player 2 and settlement 1.
    dir.Write("data/ai/GetEconomyScript.vs", "return idPlayer * 100 + SetToIdx(set);\n");
  }
  // The returned id is what a class's command list takes. Commands that the handlers look up by
  // name need only be added.
  int32_t Add(const char* name, const char* method, int32_t gold, int32_t food, int32_t pop) {
    auto* info = new TUCmdInfo();
    info->name = name;
    info->method = method;
    info->costgold = gold;
    info->costfood = food;
    info->costpop = pop;
    return registry.AddCommandInfo(info);
  }
  // A settlement with room and food, owned by player index 1.
  CZNSettlement* Hospital(const char* cls, TPoint at, uint16_t zone, int32_t food = 300) {
    CZNSettlement* st = Settled(cls, 1, at, zone);
    // The default of 300 is the least food NearestHospital accepts, so a single unit less drops
    // the settlement.
    st->GetWarehouse()->cur_food = food;
    return st;
  }
  static bool HasOrder(const CZNScriptObj* o, const char* method) {
    for (int32_t i = 0; i < o->GetCommandCount(); ++i)
      if (o->GetCommand(static_cast<uint32_t>(i))->method == method) return true;
    return false;
  }
  // A gate test handler's answer for the gate and squad reference.
  static bool GateAnswer(ScriptHandler fn, uint16_t gate, uint32_t squad) {
    alignas(8) uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    // Pushed in the order of a script call, the gate first, since the handler pops the squad
    // first.
    stack.PushRef(ScriptRef{gate, 0});
    stack.PushInt(static_cast<int32_t>(squad));
    fn(&stack, nullptr);
    const bool answer = stack.PopBool();
    // Back at the start of the buffer: the handler took both arguments and left exactly one
    // result.
    EXPECT_EQ(stack.sp, buffer);
    return answer;
  }
  CCmdRegistry registry;
  CCmdRegistry* saved = nullptr;
};

// Player index 1's squad of eval 100 in zone 2, led from (1280, 2000).
TEST_F(PlacesTest, AVillageAt200ScoresLikeATownAt300AndTheLowerZoneWins) {
  TZNSquad* squad = Squad(1, 100, 2, 2, {Unit(1, TPoint{1280, 2000})});
  CZNSettlement* village = Hospital("TTent", TPoint{1080, 2000}, 1);
  CZNSettlement* town = Hospital("Townhall", TPoint{1580, 2000}, 2);
  // The village's 200 x 3 / 2 equals the town's 300, so the tie goes to zone 1, which is visited
  // first.
  EXPECT_EQ(NearestHospital(squad), 1);
  // Moving the central building moves the settlement's position, here to 201 from the squad.
  village->GetCentralBuilding()->SetPos(TPoint{1079, 2000}, true, true);
  EXPECT_EQ(NearestHospital(squad), 2) << "201 x 3 / 2 = 301";
  // A full holder, too little food or another owner leave a zone out.
  town->GetHolder()->maxunits = town->GetHolder()->units;
  EXPECT_EQ(NearestHospital(squad), 1);
  village->GetWarehouse()->cur_food = 299;
  EXPECT_EQ(NearestHospital(squad), 0);
  // Food is put back first, so that the change of owner is the only reason left for the zone to
  // drop out.
  village->GetWarehouse()->cur_food = 300;
  village->ChangeOwner(3);
  EXPECT_EQ(NearestHospital(squad), 0);
  EXPECT_EQ(NearestHospital(nullptr), 0);
  // The same answer through the script, where player 2 is index 1.
  EXPECT_EQ(Run("Note(NearestHospital(GetSquad(2, 1)));"), V{0});
}

TEST_F(PlacesTest, EnemyStrengthOfThreeQuartersStillCounts) {
  TZNSquad* squad = Squad(1, 100, 2, 2, {Unit(1, TPoint{1280, 2000})});
  Hospital("TTent", TPoint{1080, 2000}, 1);
  // The enemy squad stands in zone 1, the village's zone, so only that zone's score is affected.
  TZNSquad* enemy = Squad(3, 75, 1, 1);
  EXPECT_EQ(NearestHospital(squad), 1) << "75 = 100 x 3 / 4";
  enemy->eval = 76;
  // 76 exceeds 75, and the village is the only candidate so far, which leaves 0.
  EXPECT_EQ(NearestHospital(squad), 0);
  // Above half of E the distance doubles: a town at 500 wins over 2 x 300.
  enemy->eval = 75;
  Hospital("Townhall", TPoint{1780, 2000}, 2);
  // The village now costs 300 x 2 = 600 against the town's plain 500.
  EXPECT_EQ(NearestHospital(squad), 2);
  enemy->eval = 50;
  // With 50 the village is back at 300 and beats 500.
  EXPECT_EQ(NearestHospital(squad), 1) << "exactly half does not double";
}

TEST_F(PlacesTest, NearestStrongholdAndSettlementWithTheSideFilter) {
  Settled("Townhall", 1, TPoint{3000, 2000}, 0);  // 0: own of script player 2
  Settled("Townhall", 3, TPoint{1000, 2000}, 0);  // 1: an enemy's
  Settled("TTent", 1, TPoint{1100, 2000}, 0);     // 2: own village
  Settled("Townhall", 0, TPoint{3100, 2000}, 0);  // 3: a cease-fire partner's
  // From here settlement 0 is 1800 away, 1 is 200, 2 is 100 and 3 is 1900. The village is the
  // closest but is no stronghold, so it never appears in the first list.
  const std::string at = "Point(1200, 2000)";
  auto near = [&](const std::string& call) { return "Note(SetToIdx(" + call + "));"; };
  // Player 0 ignores the filter. For player 2, mask 4 finds the enemy's, 2 the cease-fire
  // partner's, and 3 allows both own and partner's, where 1800 beats 1900. Player number 17
  // matches no side, and SetToIdx shows none as -1.
  EXPECT_EQ(Run(near("NearestStronghold(" + at + ")") + near("NearestStronghold(" + at + ", 0, 1)") +
                near("NearestStronghold(" + at + ", 2)") + near("NearestStronghold(" + at + ", 2, 4)") +
                near("NearestStronghold(" + at + ", 2, 2)") + near("NearestStronghold(" + at + ", 2, 3)") +
                near("NearestStronghold(" + at + ", 1, 7)") + near("NearestStronghold(" + at + ", 17, 7)")),
            (V{1, 1, 0, 1, 3, 0, 1, -1}));
  // The village's TTent is found under "BaseVillage", so parent classes count. Script player 4
  // owns settlement 1 only, a Townhall, hence no TTent for it.
  EXPECT_EQ(Run(near("NearestSet(" + at + ", \"BaseVillage\", 2)") + near("NearestSet(" + at + ", \"Townhall\", 2, 7)") +
                near("NearestSet(" + at + ", \"Nothing\", 0, 0)") + near("NearestSet(" + at + ", \"TTent\", 4)")),
            (V{2, 1, -1, -1}));
  // Finding nothing is an ordinary answer and is not reported.
  EXPECT_TRUE(reports.empty());
}

TEST_F(PlacesTest, ZoneAndEconomyScriptOfASettlement) {
  Settled("Townhall", 1, TPoint{1000, 2000}, 1);
  Settled("Townhall", 3, TPoint{1500, 2000}, 2);
  // Settlement 9 does not exist and yields 0 throughout. Player number 0 yields 0 as well, because
  // it is no script player.
  EXPECT_EQ(Run("Note(IdxToSet(1).GetGaika()); Note(IdxToSet(9).GetGaika()); "
                "Note(IdxToSet(1).GetEconomyScript(2)); Note(IdxToSet(1).GetEconomyScript(0)); "
                "Note(IdxToSet(9).GetEconomyScript(2)); Note(IdxToSet(1).EconomyScript()); "
                "IdxToSet(1).RunEconomyScript(1); IdxToSet(9).RunEconomyScript(1); Note(IdxToSet(1).EconomyScript());"),
            (V{2, 0, 201, 0, 0, 0, 0})) << "the owner of settlement 1 has no AI";
  // These handlers accept a missing settlement silently, unlike CancelSupply and the other orders.
  EXPECT_TRUE(reports.empty());
}

TEST_F(PlacesTest, CancelSupplyOrdersTheCentralBuilding) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 2000}, 1);
  // The settlement is valid here, so the only complaint is about the unregistered command.
  Run("IdxToSet(0).CancelSupply();");
  EXPECT_EQ(reports, (std::vector<std::string>{"No such command stoptribute"}));
  reports.clear();
  // The method "work" is what marks the order in the building's queue later on.
  Add("stoptribute", "work", 0, 0, 0);
  Run("IdxToSet(0).CancelSupply(); IdxToSet(9).CancelSupply();");
  ASSERT_GE(st->GetCentralBuilding()->GetCommandCount(), 1);
  EXPECT_EQ(st->GetCentralBuilding()->GetCommand(0)->method, "work");
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::CancelSupply' is uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(PlacesTest, UpgradeTheBarrackWithTheLongestQueue) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 2000}, 1);
  CZNBuilding* a = Building("Barrack", st, TPoint{1100, 2000});
  CZNBuilding* b = Building("Barrack", st, TPoint{1200, 2000});
  auto best = [&](int n) { return Run(B("IdxToSet(0).UpgradeBestBarrack(" + std::to_string(n) + ")")); };
  EXPECT_EQ(best(0), V{0}) << "no upgrade command";
  // Only level 2 is registered, so the search has to pass over the missing level 1.
  Add("Barrack Level 2", "work", 0, 0, 0);
  EXPECT_EQ(best(0), V{0}) << "idle barracks: every queue empty";
  auto queue = [](CZNBuilding* x) {
    // An ASSERT leaves only this lambda, not the test, and requires it to return void.
    CZNCmd* c = CreateCommand(x, "drill", 0, CmdArgs{});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(x->AddCommand(c, false));
  };
  queue(a);
  queue(b);
  queue(b);
  // The queues are 1 and 2 long, and 2 does not exceed the threshold of 2.
  EXPECT_EQ(best(2), V{0}) << "not longer than n";
  EXPECT_EQ(HasOrder(b, "work"), false);
  // With a threshold of 1 only b qualifies, as 2 > 1 while a has just 1.
  EXPECT_EQ(best(1), V{1});
  EXPECT_EQ(HasOrder(a, "work"), false);
  EXPECT_EQ(HasOrder(b, "work"), true) << "the busiest barrack gets the upgrade";
  EXPECT_EQ(Run(B("IdxToSet(9).UpgradeBestBarrack(0)")), V{0});
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::UpgradeBestBarrack' is uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(PlacesTest, RepairAllSkipsWhatItCannotPay) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 2000}, 1);
  // Two commands share the name "repair"; each building must be charged by the one in its own
  // class's list.
  const int32_t dear = Add("repair", "repair", 0, 0, 6);
  const int32_t cheap = Add("repair", "repair", 0, 20, 0);
  Class("Hut")->AddCommand(static_cast<uint32_t>(dear));
  Class("Hall")->AddCommand(static_cast<uint32_t>(cheap));
  CZNBuilding* hut = Building("Hut", st, TPoint{1100, 2000});
  CZNBuilding* hall = Building("Hall", st, TPoint{1200, 2000});
  CZNBuilding* whole = Building("Hall", st, TPoint{1300, 2000});
  // The state is set directly, without OnBroken, so no "broken" order is involved in this test.
  hut->damagestate = hall->damagestate = kDamageBroken;
  st->population = 5;
  // Exactly the price of Hall's repair, which is enough.
  st->GetWarehouse()->cur_food = 20;
  Run("IdxToSet(0).RepairAll();");
  EXPECT_FALSE(HasOrder(hut, "repair")) << "needs 6 population";
  EXPECT_TRUE(HasOrder(hall, "repair"));
  EXPECT_FALSE(HasOrder(whole, "repair")) << "not broken";
  st->population = 30;
  // One food short for Hall, but Hut's repair costs only population, and 30 covers its 6. Hall
  // keeps the order it was given before.
  st->GetWarehouse()->cur_food = 19;
  Run("IdxToSet(0).RepairAll(); IdxToSet(9).RepairAll();");
  EXPECT_TRUE(HasOrder(hut, "repair"));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::RepairAll' is uninitialized or invalid object."}));
  reports.clear();
}

// A broken building runs its "broken" order until it is mended: the repair
// takes that order's place instead of waiting behind it for ever, and is
// paid once however often the settlement asks before it starts.
TEST_F(PlacesTest, RepairAllReplacesTheBrokenOrderAndPaysOnce) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 2000}, 1);
  Class("Hall")->AddCommand(static_cast<uint32_t>(Add("repair", "repair", 0, 20, 0)));
  CZNBuilding* hall = Building("Hall", st, TPoint{1200, 2000});
  hall->damagestate = kDamageBroken;
  // Puts the "broken" order at the head of the queue, as the assertions below make sure before the
  // repair is tried.
  hall->OnBroken();
  ASSERT_EQ(hall->GetCommandCount(), 1);
  ASSERT_EQ(hall->GetCommand(0)->method, "broken");
  st->population = 30;
  st->GetWarehouse()->cur_food = 50;
  Run("IdxToSet(0).RepairAll(); IdxToSet(0).RepairAll();");
  // Still one command: the repair replaced the broken order, and the second call added nothing.
  ASSERT_EQ(hall->GetCommandCount(), 1);
  EXPECT_EQ(hall->GetCommand(0)->method, "repair");
  // 50 - 20 = 30; paying twice would leave 10.
  EXPECT_EQ(st->GetWarehouse()->cur_food, 30);
}

TEST_F(PlacesTest, GateTestsOfASquad) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 2000}, 1);
  CZNGate* gate = Gate(st, TPoint{1200, 2000});
  TZNSquad* empty = Squad(1, 0, 1, 1);
  // With no member to contradict it, both tests answer true for the same squad.
  EXPECT_TRUE(GateAnswer(AIGateInside, gate->handle, empty->id)) << "a squad without members";
  EXPECT_TRUE(GateAnswer(AIGateOutside, gate->handle, empty->id));
  // Id 0 finds no squad, which counts like an empty one and adds no report to the list checked at
  // the end.
  EXPECT_TRUE(GateAnswer(AIGateInside, gate->handle, 0)) << "no squad";
  // A member in a holder stands outside no walls.
  CZNUnit* u = Unit(1, TPoint{1100, 2000});
  u->EnterHolder(st->GetHolder(), true);
  ASSERT_NE(u->holder, 0xFFFF);
  TZNSquad* squad = Squad(1, 10, 1, 1, {u});
  ASSERT_EQ(squad->Units.handles.size(), 1u);
  EXPECT_FALSE(GateAnswer(AIGateInside, gate->handle, squad->id));
  EXPECT_TRUE(GateAnswer(AIGateOutside, gate->handle, squad->id));
  // 0xFFFF refers to no gate, so both tests answer false and each adds one report.
  EXPECT_FALSE(GateAnswer(AIGateInside, 0xFFFF, squad->id));
  EXPECT_FALSE(GateAnswer(AIGateOutside, 0xFFFF, squad->id));
  EXPECT_EQ(reports,
            (std::vector<std::string>{"Parameter #1 in function 'Gate::Inside( Squad )' is uninitialized or invalid object.",
                                      "Parameter #1 in function 'Gate::Outside( Squad )' is uninitialized or invalid object."}));
  reports.clear();
}

}  // namespace
