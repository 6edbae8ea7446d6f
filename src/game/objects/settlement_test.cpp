/*
 * Tests settlements together with the stores, wagons, garrisons, buildings, item holders and
 * taverns attached to them, both through direct C++ calls and through small scripts compiled on
 * the spot. The fixture writes its own class files, loads them and strips each new settlement of
 * its timed threads, so a test runs one periodic step at a time and can work out the exact result.
 * Expected numbers come from those class files and from the settlement constants, which start from
 * defaults for each test. Constants, the error sink, the class registry and the player records are
 * process-wide, so what a test replaces has to be put back, above all where a global points at a
 * local object. Save tests write an object to memory, delete it and load it again under its old
 * handles.
 */
#include "game/objects/settlement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gameplay/item_type.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/cmd_registry.h"
#include "foundation/hash_ini.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/holder.h"
#include "game/objects/item_holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement_natives.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "storage/hpfs_test_file.h"

namespace {

// Script error texts in the order they were raised. SetUp empties it, and tests that check a count
// or the first entry clear it again just before the run they look at.
std::vector<std::string> g_reports;
// Copies the text into a string, so a report can still be compared after the script that raised it
// has ended.
void Sink(const char* text, void*) { g_reports.push_back(text); }

// The settlement fixture: the object fixture with the economy's script
// functions, classes of a town hall, a house, soldiers, peasants and
// wagons, and settlement constants set per test.
class SettlementTest : public objects_test::ObjectsTest {
 protected:
  // The order matters: the script host is set up first, then the class files are loaded, and only
  // then are the constants reset and the sink installed. Reports collected from here on therefore
  // belong to the test itself.
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes,         scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterSettlementFunctions,
                                                  RegisterWarehouseFunctions,  RegisterWagonFunctions,
                                                  RegisterItemHolderFunctions, RegisterObjListMethods};
    // The 9 is the number of entries in the table above and has to change with it.
    ASSERT_EQ(InitScriptHost(routines, 9, nullptr), nullptr);
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    // The constants are one shared object, so the previous values are kept here and TearDown
    // writes them back. A test then starts from default constants and sets only those its
    // arithmetic needs.
    savedConstants = SettlementConstants();
    SettlementConstants() = TSettlementConstants();
    // With a base of 0 the population adds nothing to the repair rate. Tests that want its share
    // set their own base, which is multiplied by the population.
    SetPopulationRepairBase(0);
    g_reports.clear();
    SetScriptErrorSink(Sink, nullptr);
  }
  void TearDown() override {
    // The sink is removed before the rest is taken down, so nothing raised during the teardown
    // lands in the list.
    SetScriptErrorSink(nullptr, nullptr);
    SettlementConstants() = savedConstants;
    SetPopulationRepairBase(-1);
    ObjectsTest::TearDown();
  }
  // The numbers in these classes are the inputs of the expectations further down. Changing a
  // sight, load, health or store value here means working out the tests that use it again.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // Soldier descends from this class and Peasant does not, which is what the loyalty test relies
    // on to tell military units from others.
    dir.Write("classes/military.sc.xml",
              "<class id='Military' parent='Dummy' cpp_class='CZNUnit'><properties repair_rate='0'/></class>");
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Military' cpp_class='CZNUnit'/>");
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' parent='Dummy' cpp_class='CZNUnit'><properties repair_rate='4'/></class>");
    // The sight of 300 decides the capture test: a catapult 900 away from the hall is refused and
    // one 250 away is accepted.
    dir.Write("classes/catapult.sc.xml",
              "<class id='Catapult' parent='Dummy' cpp_class='CZNUnit'><properties sight='300'/></class>");
    // The class behind Make and most central buildings. Two derived limits are used below:
    // capture_health_percent 50 of maxhealth 200 allows a capture at 100 health or less, and sight
    // 400 gives a loyalty radius of 400 * 160 / 100 = 640.
    dir.Write("classes/townhall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNTownHall'>"
              "<properties maxhealth='200' is_central_building='1' repair_rate='6' produces_gold='1'"
              " can_be_captured='1' can_be_attacked='1' max_units='30' population='40' max_population='50'"
              " settlement_gold='120' settlement_food='80' settlement_maxgold='1000' settlement_maxfood='500'"
              " capture_health_percent='50' sight='400'/></class>");
    // This class and the next four exist for the tests by class name. GaulHall and RomeHall are
    // known by their altid, GVillage by its id, and GaulHallHeir only has a matching parent, which
    // must not be enough.
    dir.Write("classes/gaulhall.sc.xml",
              "<class id='GaulHall' altid='GTownhall' parent='Hall' cpp_class='CZNTownHall'/>");
    dir.Write("classes/romehall.sc.xml",
              "<class id='RomeHall' altid='RTownhall' parent='Hall' cpp_class='CZNTownHall'/>");
    dir.Write("classes/gaulfarm.sc.xml",
              "<class id='GVillage' parent='Hall' cpp_class='CZNTownHall'/>");
    dir.Write("classes/gaulhallheir.sc.xml",
              "<class id='GaulHallHeir' parent='GaulHall' cpp_class='CZNTownHall'/>");
    // Capital descends from BaseTownhall, unlike Hall, although both are CZNTownHall objects in
    // C++. The power score test needs the two to be rated differently.
    dir.Write("classes/basetownhall.sc.xml", "<class id='BaseTownhall' parent='Dummy' cpp_class='CZNTownHall'/>");
    dir.Write("classes/capital.sc.xml",
              "<class id='Capital' parent='BaseTownhall' cpp_class='CZNTownHall'>"
              "<properties maxhealth='200' is_central_building='1'/></class>");
    // House sets no repair_rate, so in the repair test the rate comes from the population alone.
    dir.Write("classes/house.sc.xml",
              "<class id='House' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100'/></class>");
    // The two loads differ on purpose: a wagon made by a warehouse carries 100 as a Trader does,
    // while the wagons that tests create as Mule stop at 60.
    dir.Write("classes/trader.sc.xml",
              "<class id='Trader' parent='Dummy' cpp_class='CZNWagon'><properties max_load='100' sight='600'/></class>");
    dir.Write("classes/mule.sc.xml",
              "<class id='Mule' parent='Dummy' cpp_class='CZNWagon'><properties max_load='60' sight='600'/></class>");
    // Has no max_load, so a wagon of this class can carry nothing and CreateWagon refuses to make
    // one.
    dir.Write("classes/ships.sc.xml", "<class id='ShipS' parent='Dummy' cpp_class='CZNWagon'/>");
  }

  // A settlement of the Hall class (its values), not started.
  CZNSettlement* Make(int32_t id = 0, int32_t player = 0) {
    // GetSettlement returns the existing entry when the number is taken, so a test that wants
    // several settlements has to pass a different id for each. With the Hall's values a new one
    // starts with population 40 of 50, 120 gold and 80 food.
    CZNSettlement* s = map->GetSettlement(id, player, Class("Hall"));
    // Without its threads a settlement does not grow, produce or repair by itself when a test
    // moves the clock with RunUntil. RunThread triggers these steps one by one instead.
    s->KillAllThreads();
    return s;
  }
  // A building of the class placed at p and joined to the settlement.
  CZNBuilding* Build(CZNSettlement* s, const char* cls, TPoint p) {
    auto* b = KindOf<CZNBuilding>(New(cls));
    EXPECT_NE(b, nullptr);
    b->SetPos(p, true, true);
    // The building takes the settlement's current owner before it is joined. Later changes of
    // owner reach it through ChangeOwner, as one of the tests checks.
    b->SetPlayer(s->GetPlayerNumber());
    s->AddBuilding(b->handle);
    return b;
  }
  CZNUnit* Unit(const char* cls, int32_t player, TPoint p) {
    auto* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(p, true, true);
    return u;
  }
  // The unit gets the settlement's owner and a place on the map first, then enters the holder. The
  // result 1 means it was let in, so the class limit of 30 units bounds how many a test can add.
  CZNUnit* Garrison(CZNSettlement* s, const char* cls) {
    CZNUnit* u = Unit(cls, s->GetPlayerNumber(), TPoint{100, 100});
    EXPECT_EQ(u->EnterHolder(s->GetHolder(), true), 1);
    return u;
  }
  // Performs one step of a periodic thread now: it schedules the record without delay, hands it to
  // OnThread directly and then kills it. The kill also removes a record that the step may have
  // scheduled again, so each call stands alone.
  void RunThread(CZNSettlement* s, uint32_t id) {
    ThreadRecord* r = s->Schedule(id, 0);
    ASSERT_NE(r, nullptr);
    s->OnThread(r);
    s->KillThread(id);
  }
  // Compiles the body as a function and returns its first result as text, which is why numbers and
  // booleans are compared as "40" or "true". The signature names the return type first and then
  // the parameters, to be matched in order by args. A body that fails to compile is reported and
  // gives an empty string.
  std::string Run(const char* signature, const char* body, const std::vector<ScriptArg>& args = {}) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(body, signature, &size);
    EXPECT_NE(block, nullptr) << body << "\n" << LogText();
    if (!block) return "";
    ScriptRunResult result;
    const char* err = RunScriptForResults(block, args, &result);
    EXPECT_EQ(err, nullptr) << body << " " << (err ? err : "") << " " << (result.error ? result.error : "");
    // The compiled block belongs to the caller, and the result is held separately, so it can still
    // be read after the block is freed.
    FreeCompiledScript(block);
    return result.values.empty() ? "" : result.values[0];
  }
  // A null object becomes a reference with kNoHandle, which scripts see as an invalid object.
  static ScriptArg Ref(const CHandleObject* o) { return ScriptArg::Ref(ScriptRef{o ? o->handle : kNoHandle, 0}); }

  TSettlementConstants savedConstants;
};

// Values given as -1 come from the class, the others override it: population 7 and gold 55 are
// kept, while maxpop 50, food 80 and the garrison size 30 are the Hall's. The order of the numbers
// differs from the explicit constructor, where the second one is the garrison size and not the
// population.
TEST_F(SettlementTest, TheClassConstructorTakesTheClassValuesForMinusOne) {
  CZNSettlement* s = map->GetSettlement(3, 2, Class("Hall"), -1, 7, -1, -1, 55, -1, -1, "Keep");
  ASSERT_NE(s, nullptr);
  // Number 3 leaves a table of ten slots, whereas number 15 below leaves sixteen, just enough to
  // hold it.
  EXPECT_EQ(map->settlements.size(), 10u);
  EXPECT_EQ(s->classoffirstbuilding, "Hall");
  EXPECT_EQ(s->maxpop, 50);
  EXPECT_EQ(s->population, 7);
  EXPECT_EQ(s->GetHolder()->maxunits, 30);
  EXPECT_EQ(s->GetWarehouse()->cur_gold, 55);
  EXPECT_EQ(s->GetWarehouse()->cur_food, 80);
  EXPECT_EQ(s->GetWarehouse()->max_gold, 1000);
  EXPECT_EQ(s->canbecaptured, 1);
  EXPECT_EQ(s->GetPlayerNumber(), 2);
  EXPECT_EQ(s->name, "Keep");
  // An existing entry is returned unchanged; a number past the end grows
  // the table.
  EXPECT_EQ(map->GetSettlement(3, 5, nullptr), s);
  EXPECT_NE(map->GetSettlement(15, 0, nullptr), nullptr);
  EXPECT_EQ(map->settlements.size(), 16u);
  // Growing the table fills the gaps with empty slots, so with 3 and 15 in use the first free
  // number is still 0.
  EXPECT_EQ(CZNSettlement::FirstFreeIndex(map), 0);
  // Numbers below 0 and from kMaxSettlements on give null and do not grow the table.
  EXPECT_EQ(map->GetSettlement(-1, 0, nullptr), nullptr);
  EXPECT_EQ(map->GetSettlement(CZNMap::kMaxSettlements, 0, nullptr), nullptr);
  map->Clear();
  EXPECT_TRUE(map->settlements.empty());
}

// The kind picks the class name of the first building and which production is set: 1 makes a
// Townhall with gold, 2 a Village with food, and the other values tried give an Outpost that
// produces nothing.
TEST_F(SettlementTest, TheExplicitConstructorTakesItsKind) {
  TSettlementConstants& c = SettlementConstants();
  // The constructor reads these constants, so they have to be set before a settlement is made; a
  // later change would not show in the values compared here.
  c.ProductionGoldBase = 40;
  c.ProductionFoodBase = 25;
  const struct {
    int32_t kind;
    const char* cls;
    int32_t gold, food;
  } cases[] = {{1, "Townhall", 40, 0}, {2, "Village", 0, 25}, {0, "Outpost", 0, 0}, {3, "Outpost", 0, 0},
               {9, "Outpost", 0, 0}};
  for (const auto& k : cases) {
    CZNSettlement s(0, 4, k.kind, 60, 12, 30, 500, 400, 90, 80, "");
    EXPECT_EQ(s.classoffirstbuilding, k.cls) << k.kind;
    EXPECT_EQ(s.goldproduction, k.gold) << k.kind;
    EXPECT_EQ(s.foodproduction, k.food) << k.kind;
    EXPECT_EQ(s.canbecaptured, 1);
    EXPECT_EQ(s.GetHolder()->maxunits, 12);
    EXPECT_EQ(s.GetWarehouse()->max_gold, 500);
    EXPECT_EQ(s.GetWarehouse()->cur_food, 80);
    EXPECT_EQ(s.centralbuilding, kNoHandle);
    EXPECT_EQ(s.deletebuildings, 1);
  }
  // An icon that cannot be loaded is logged, with its name for a class.
  { CZNSettlement s(0, 4, 1, 60, 12, 30, 500, 400, 90, 80, "icons/none"); }
  EXPECT_EQ(Count(LogText(), "Can't load Settlement Icon"), 1u) << LogText();
  EXPECT_EQ(Count(LogText(), "Can't load Settlement Icon icons/none"), 0u) << "the explicit form names no file";
  // A player outside 0..15 owns nothing.
  CZNSettlement none(0, 16, 1, 60, 12, 30, 500, 400, 90, 80, "");
  // Player numbers start at 0, so 16 is the first one out of range and is stored as -1, no owner.
  EXPECT_EQ(none.GetPlayerNumber(), -1);
}

TEST_F(SettlementTest, AnEmptyGarrisonRepairsByPopulationAndTheCentralBuilding) {
  SetPopulationRepairBase(5);
  CZNSettlement* s = Make();
  s->population = 10;
  // The Hall brings the 6 in the sum. The root is rounded down: 56 lies between 7 * 7 = 49 and 8 *
  // 8 = 64.
  Build(s, "Hall", TPoint{1000, 1000});
  EXPECT_EQ(s->GetHolder()->GetRepairRate(), 7);  // IntSqrt(10 * 5 + 6)
}

// Both the growth and the production step check the minimum. Production is set to 100 for both
// resources, so a single step that slipped through would show in the stores.
TEST_F(SettlementTest, BelowMinPopulationNothingGrowsOrIsProduced) {
  TSettlementConstants& c = SettlementConstants();
  c.MinPopulation = 5;
  c.PopulationGrowthRate = 1;
  CZNSettlement* s = Make();
  s->population = 3;
  s->maxpop = 50;
  s->goldproduction = 100;
  s->foodproduction = 100;
  const int32_t gold = s->GetWarehouse()->cur_gold, food = s->GetWarehouse()->cur_food;
  for (int i = 0; i < 5; ++i) {
    RunThread(s, kSettlementThreadGrowth);
    RunThread(s, kSettlementThreadProduction);
  }
  EXPECT_EQ(s->population, 3);
  EXPECT_EQ(s->GetWarehouse()->cur_gold, gold);
  EXPECT_EQ(s->GetWarehouse()->cur_food, food);
  // The minimum itself is enough: with 5 of 5 the growth step runs and adds the rate of 1.
  s->population = 5;
  RunThread(s, kSettlementThreadGrowth);
  EXPECT_EQ(s->population, 6);
}

// At 10 percent an excess of 20 loses 2, giving 118. An excess of 1 would round down to 0, so the
// loss is raised to 1 and the population still reaches its maximum. At or below the maximum
// nothing changes, so 90 stays 90.
TEST_F(SettlementTest, PopulationDecreaseTakesAShareOfTheExcessAndAtLeastOne) {
  SettlementConstants().PopulationDecreasePercent = 10;
  CZNSettlement* s = Make();
  s->maxpop = 100;
  const std::pair<int32_t, int32_t> cases[] = {{120, 118}, {101, 100}, {100, 100}, {90, 90}};
  for (const auto& [from, to] : cases) {
    s->population = from;
    RunThread(s, kSettlementThreadDecrease);
    EXPECT_EQ(s->population, to) << from;
  }
}

TEST_F(SettlementTest, ProductionPaysTheLoanFirstAndCountsTheWholeAmount) {
  GetGamePlayer(1)->status = kPlayerPlaying;  // events count while the owner takes part
  SettlementConstants().MinPopulation = 10;
  CZNSettlement* s = Make(0, 1);
  s->goldproduction = 50;
  s->population = 100;
  s->loan = 30;
  CZNWarehouse* w = s->GetWarehouse();
  w->cur_gold = 100;
  // The step yields 50 gold: 30 clear the loan and the remaining 20 go to the store, 100 to 120.
  // The statistics still record all 50, because the part that paid the loan was produced too.
  RunThread(s, kSettlementThreadProduction);
  EXPECT_EQ(s->loan, 0);
  EXPECT_EQ(w->cur_gold, 120);
  EXPECT_EQ(GetPlayerStatsRecord(1).gold_townhall, 50);
  // A loan as large as the amount takes it all.
  s->loan = 80;
  // 80 - 50 leaves a loan of 30, and nothing reaches the store.
  RunThread(s, kSettlementThreadProduction);
  EXPECT_EQ(s->loan, 30);
  EXPECT_EQ(w->cur_gold, 120);
  // Players 14 and 15 produce nothing.
  s->loan = 0;
  // The loan is cleared before this, so an unchanged store can only mean that nothing was produced
  // and not that a loan took it.
  s->ChangeOwner(14);
  RunThread(s, kSettlementThreadProduction);
  EXPECT_EQ(w->cur_gold, 120);
}

// The cap is given in points and loyalty is stored in tenths, so a cap of 20 allows a change of
// 200 each time. From 500 a pending -500 gives 300, and 150 passes whole. The result is then held
// to 0..1000: 950 + 200 stops at 1000 and 100 - 200 at 0.
TEST_F(SettlementTest, LoyaltyChangesAreCappedWhenApplied) {
  SettlementConstants().LoyaltyChangeCap = 20;
  CZNSettlement* s = Make();
  struct Case {
    int32_t loyalty, cap, expected;
  } cases[] = {{500, -500, 300}, {500, 150, 650}, {950, 500, 1000}, {100, -250, 0}};
  for (const Case& c : cases) {
    s->loyalty = c.loyalty;
    s->loyaltycap = c.cap;
    RunThread(s, kSettlementThreadLoyaltyApply);
    EXPECT_EQ(s->loyalty, c.expected) << c.loyalty << " " << c.cap;
    // The pending change is cleared completely, so whatever the cap cut off is lost and not
    // carried over to the next step.
    EXPECT_EQ(s->loyaltycap, 0);
  }
}

// The step does not touch loyalty itself but adds to loyaltycap, which the apply step uses later.
// Three soldiers count here: those 200 and 630 from the hall, and the one in the garrison. The one
// at 700 lies beyond the radius of 640.
TEST_F(SettlementTest, LoyaltyGainCountsOwnMilitaryAroundAndInside) {
  SettlementConstants().LoyaltyIncreasePerUnit = 2;
  CZNSettlement* s = Make(0, 1);
  Build(s, "Hall", TPoint{1000, 1000});
  Unit("Soldier", 1, TPoint{1200, 1000});   // inside 400 * 160 / 100
  Unit("Soldier", 1, TPoint{1630, 1000});   // inside
  Unit("Soldier", 1, TPoint{1700, 1000});   // outside
  Unit("Soldier", 2, TPoint{1100, 1000});   // another owner
  Unit("Peasant", 1, TPoint{1100, 1000});   // not military
  Garrison(s, "Soldier");
  Garrison(s, "Peasant");
  RunThread(s, kSettlementThreadLoyaltyGain);
  EXPECT_EQ(s->loyaltycap, 2 * 3 + 3);
}

TEST_F(SettlementTest, CaptureIsRefusedUntil500MsAfterTheStamp) {
  CZNSettlement* s = Make(0, 1);
  CZNUnit* enemy = Unit("Soldier", 2, TPoint{3000, 3000});
  // The clock has to be well past 500 before the stamps can be set relative to it. One of 499 ms
  // ago still refuses and one of exactly 500 ms ago no longer does.
  RunUntil(10000);
  s->lastcapturequery = 10000 - 499;
  EXPECT_FALSE(s->CanBeCapturedBy(enemy));
  s->lastcapturequery = 10000 - 500;
  // The settlement has no building yet, so the health and defender rules have nothing to look at,
  // and this first success shows the time rule on its own.
  EXPECT_TRUE(s->CanBeCapturedBy(enemy)) << "no central building";
  // The owner's own unit, a missing unit, a garrison or a flag stop it.
  EXPECT_FALSE(s->CanBeCapturedBy(Unit("Soldier", 1, TPoint{3000, 3000})));
  EXPECT_FALSE(s->CanBeCapturedBy(nullptr));
  // One peasant is enough, so the garrison does not have to be military to hold the settlement.
  CZNUnit* inside = Garrison(s, "Peasant");
  EXPECT_FALSE(s->CanBeCapturedBy(enemy));
  // The peasant leaves before the flag is cleared, so the refusal that follows comes from the flag
  // alone.
  inside->LeaveHolder(TPoint{200, 200});
  s->canbecaptured = 0;
  EXPECT_FALSE(s->CanBeCapturedBy(enemy));
}

// Each condition is broken and mended in turn with the others left fulfilled, so each refusal has
// one cause. The checks follow on from each other, and moving one changes what the next starts
// from.
TEST_F(SettlementTest, CaptureNeedsAWeakCentralBuildingAndNoDefender) {
  CZNSettlement* s = Make(0, 1);
  CZNBuilding* hall = Build(s, "Hall", TPoint{1000, 1000});
  CZNUnit* enemy = Unit("Soldier", 2, TPoint{1200, 1000});
  // The limit is 50 percent of 200, and 100 itself is low enough: 101 refuses, 100 allows.
  hall->health = 101;
  EXPECT_FALSE(s->CanBeCapturedBy(enemy)) << "above 50 % of 200";
  hall->health = 100;
  EXPECT_TRUE(s->CanBeCapturedBy(enemy));
  // The defender blocks the capture at 300 from the hall and no longer does at 1000.
  CZNUnit* defender = Unit("Soldier", 1, TPoint{1300, 1000});
  EXPECT_FALSE(s->CanBeCapturedBy(enemy));
  defender->SetPos(TPoint{2000, 1000}, true, true);
  EXPECT_TRUE(s->CanBeCapturedBy(enemy));
  // A catapult must see the central building.
  CZNUnit* catapult = Unit("Catapult", 2, TPoint{1900, 1000});
  EXPECT_FALSE(s->CanBeCapturedBy(catapult));
  catapult->SetPos(TPoint{1250, 1000}, true, true);
  EXPECT_TRUE(s->CanBeCapturedBy(catapult));
  // Player 14 loses its settlement whatever the health.
  hall->health = 200;
  s->ChangeOwner(14);
  EXPECT_TRUE(s->CanBeCapturedBy(enemy));
}

// The rate is a budget of health points for one step, spent on the buildings in order. Of 10
// points the first house takes 4, the second 3, and the third gets the remaining 3, going from 90
// to 93.
TEST_F(SettlementTest, RepairSpendsTheRateAndMovesTheStart) {
  SetPopulationRepairBase(1);
  CZNSettlement* s = Make();
  s->population = 100;  // IntSqrt(100) = 10, the houses' class adds nothing
  CZNBuilding* b[3];
  const int32_t missing[] = {4, 3, 10};
  for (int i = 0; i < 3; ++i) {
    b[i] = Build(s, "House", TPoint{1000 + 300 * i, 1000});
    b[i]->SetHealth(100 - missing[i]);
  }
  ASSERT_EQ(s->GetHolder()->GetRepairRate(), 10);
  RunThread(s, kSettlementThreadRepair);
  EXPECT_EQ(b[0]->health, 100);
  EXPECT_EQ(b[1]->health, 100);
  EXPECT_EQ(b[2]->health, 93);
  // Here the whole rate was spent, the last of it on the third house, and the start is still 0.
  // The next case differs in that only one point is needed and the pass ends with some of the rate
  // left.
  EXPECT_EQ(s->firsttorepair, 0u);
  // A pass that runs to its end starts one further next time.
  b[2]->SetHealth(99);
  s->firsttorepair = 1;
  RunThread(s, kSettlementThreadRepair);
  EXPECT_EQ(b[2]->health, 100);
  EXPECT_EQ(s->firsttorepair, 2u);
}

// The root is taken of the garrison's strength, where peasants count up to ten and the six
// soldiers are added: 10 + 6 = 16 gives 4. All 21 units fit in the Hall's limit of 30.
TEST_F(SettlementTest, TowersFireByTheGarrisonsRoot) {
  SettlementConstants().BaseFireRate = 100;
  CZNSettlement* s = Make();
  for (int i = 0; i < 15; ++i) Garrison(s, "Peasant");
  for (int i = 0; i < 6; ++i) Garrison(s, "Soldier");
  EXPECT_EQ(s->GetFireRate(), 4);  // IntSqrt(min(15, 10) + 6)
  RunUntil(5000);
  // A shot 100 ms ago leaves 150 ms to wait, so at a fire rate of 4 the interval is 250 ms. A shot
  // at 4750 is exactly that old, and the wait is over.
  s->SetLastFired(4900);
  EXPECT_EQ(s->GetFireWait(), 150u);
  s->SetLastFired(4750);
  EXPECT_EQ(s->GetFireWait(), 0u);
  s->SetLastFired(6000);  // a time in the future counts as never
  EXPECT_EQ(s->GetFireWait(), 0u);
  // GetFireWait also repairs the field: a time later than the clock is set back to 0, so the
  // towers are not held up until the clock catches up.
  EXPECT_EQ(s->lastfired, 0u);
}

TEST_F(SettlementTest, ChangeOwnerMovesCapturedGoldAndForgetsSupply) {
  // The statistics ignore events of players who are not taking part, and without this both
  // counters would stay at 0.
  for (int32_t p : {1, 2}) GetGamePlayer(p)->status = kPlayerPlaying;  // both take part
  CZNSettlement* a = Make(0, 1);
  CZNSettlement* b = Make(1, 3);
  CZNBuilding* hall = Build(a, "Hall", TPoint{1000, 1000});
  CZNWarehouse* wa = a->GetWarehouse();
  CZNWarehouse* wb = b->GetWarehouse();
  wa->cur_gold = 70;
  // The two warehouses refer to each other in both directions: a has b as its target and b lists a
  // twice, once for each resource. A change of owner has to clear all three links, even those kept
  // in the other settlement.
  wa->supplyTarget = TZNSupplyRecord(wb->handle, kResourceFood);
  wa->preserve = 1;
  wb->supplied = {TZNSupplyRecord(wa->handle, kResourceFood), TZNSupplyRecord(wa->handle, kResourceGold)};
  a->ChangeOwner(2);
  // The store itself stays with the settlement. Its 70 gold are booked as a loss for the old owner
  // and as a gain for the new one.
  EXPECT_EQ(GetPlayerStatsRecord(1).gold_captured, -70);
  EXPECT_EQ(GetPlayerStatsRecord(2).gold_captured, 70);
  EXPECT_EQ(wa->supplyTarget.warehouse_handle, kNoHandle);
  EXPECT_EQ(wa->preserve, 0);
  EXPECT_TRUE(wb->supplied.empty());
  EXPECT_EQ(hall->GetPlayerNumber(), 2);
  // Numbers outside 0..15 change nothing.
  for (int32_t p : {-1, 16, 100}) {
    a->ChangeOwner(p);
    EXPECT_EQ(a->GetPlayerNumber(), 2) << p;
  }
}

// The loan is stored with interest, value * (100 + interest) / 100, and the principal is worked
// back from it: 100 at 20 percent is stored as 120 and read as 100. At -100 percent the factor is
// 0, so nothing is stored and the way back would divide by zero; the principal is 0 instead.
TEST_F(SettlementTest, LoanWithInterest) {
  CZNSettlement* s = Make();
  const struct {
    int32_t interest, value, stored, principal;
  } cases[] = {{20, 100, 120, 100}, {0, 50, 50, 50}, {-100, 100, 0, 0}, {-50, 100, 50, 100}};
  for (const auto& c : cases) {
    SettlementConstants().LoanInterestPercent = c.interest;
    s->SetLoan(c.value);
    EXPECT_EQ(s->loan, c.stored) << c.interest;
    EXPECT_EQ(s->GetLoanPrincipal(), c.principal) << c.interest;
  }
  // A stored loan read at -100 % interest borrows nothing back.
  SettlementConstants().LoanInterestPercent = -100;
  // Written directly to the field, because SetLoan would store 0 at this interest. It stands for a
  // loan taken before the constant changed.
  s->loan = 40;
  EXPECT_EQ(s->GetLoanPrincipal(), 0);
}

// --- Stores and wagons ---

TEST_F(SettlementTest, CreateWagonTakesWhatTheClassCarries) {
  CZNSettlement* s = Make(0, 1);
  CZNWarehouse* w = s->GetWarehouse();
  w->cur_gold = 120;
  w->cur_food = 0;
  // The amount is the smallest of what is asked, what the class carries and what is in stock: of
  // 500, 100 and 120 the wagon takes 100 and leaves 20.
  CZNWagon* wagon = w->CreateWagon(500, kResourceGold, false);
  ASSERT_NE(wagon, nullptr);
  EXPECT_EQ(wagon->amount, 100);
  EXPECT_EQ(wagon->type, kResourceGold);
  EXPECT_EQ(w->cur_gold, 20);
  EXPECT_EQ(wagon->GetPlayerNumber(), 1);
  // A new wagon starts inside the settlement's garrison and not on the map.
  EXPECT_EQ(wagon->holder, s->holder);
  EXPECT_FALSE(wagon->IsOnMap());
  // Nothing to take, an amount below 1, a resource that is no store, or a
  // class without "max_load": no wagon and nothing taken.
  EXPECT_EQ(w->CreateWagon(50, kResourceFood, false), nullptr);
  EXPECT_EQ(w->CreateWagon(0, kResourceGold, false), nullptr);
  EXPECT_EQ(w->CreateWagon(-5, kResourceGold, false), nullptr);
  EXPECT_EQ(w->CreateWagon(10, 2, false), nullptr);
  EXPECT_EQ(w->CreateWagon(10, -1, false), nullptr);
  // The last argument selects the other wagon class, ShipS, which has no max_load. There are 20
  // gold in stock, so an empty store is not the cause.
  EXPECT_EQ(w->CreateWagon(10, kResourceGold, true), nullptr);
  EXPECT_EQ(w->cur_gold, 20);
}

// Adding limits the store only from above: 150 + 10 is cut to 100, but 100 - 130 gives -30. Taking
// is bounded by the stock, so asking for 10 of 7 yields 7. Numbers that are no resource add
// nothing and read as 0.
TEST_F(SettlementTest, StoreArithmetic) {
  CZNSettlement* s = Make();
  CZNWarehouse* w = s->GetWarehouse();
  w->max_gold = 100;
  w->cur_gold = 150;  // as Settlement::SetGold may leave it
  w->AddResource(10, kResourceGold);
  EXPECT_EQ(w->cur_gold, 100);
  w->AddResource(-130, kResourceGold);
  EXPECT_EQ(w->cur_gold, -30) << "no lower limit";
  w->cur_food = 7;
  EXPECT_EQ(w->TakeResource(10, kResourceFood), 7);
  EXPECT_EQ(w->TakeResource(0, kResourceFood), 0);
  EXPECT_EQ(w->TakeResource(5, 3), 0);
  w->AddResource(5, 7);
  EXPECT_EQ(w->Current(7), 0);
}

// A cursor behind the removed record moves back by one and stays on the same record. A cursor on
// the removed record keeps its number and so gets the following one, or goes to 0 if it was the
// last. A cursor already at the end, 3 of 3, becomes 2 of 2 and is again at the end.
TEST_F(SettlementTest, RemovingASuppliedRecordKeepsTheCursorOnItsRecord) {
  CZNSettlement* s = Make();
  CZNWarehouse* w = s->GetWarehouse();
  CZNWarehouse* x = Make(1)->GetWarehouse();
  CZNWarehouse* y = Make(2)->GetWarehouse();
  struct Case {
    uint32_t cursor;
    const CZNWarehouse* removed;
    int32_t resource;
    uint32_t expected;
  } cases[] = {{1, x, 0, 0}, {2, x, 0, 1}, {1, y, 0, 1}, {2, y, 0, 1}, {3, x, 0, 2}, {2, y, 1, 0}, {0, y, 1, 0}};
  for (const Case& c : cases) {
    w->supplied = {TZNSupplyRecord(x->handle, 0), TZNSupplyRecord(y->handle, 0), TZNSupplyRecord(y->handle, 1)};
    w->nextSupplied = c.cursor;
    // A record is matched by warehouse and resource together: y is listed for both resources, and
    // only the one named here may go.
    w->RemoveSupplied(c.removed, c.resource);
    EXPECT_EQ(w->supplied.size(), 2u);
    EXPECT_EQ(w->nextSupplied, c.expected) << c.cursor;
  }
}

TEST_F(SettlementTest, WagonsLoadAtAFriendlyTownHall) {
  CZNSettlement* s = Make(0, 1);
  Build(s, "Hall", TPoint{1000, 1000});
  CZNWarehouse* w = s->GetWarehouse();
  w->cur_food = 500;
  w->cur_gold = 500;
  auto* mule = KindOf<CZNWagon>(New("Mule"));
  ASSERT_NE(mule, nullptr);
  mule->SetPlayer(1);
  mule->SetPos(TPoint{1200, 1000}, true, true);
  mule->SetType(kResourceFood);
  mule->SetAmount(20);
  // The mule already has 20 of the 60 it can carry, so of the 100 asked for only 40 are loaded and
  // taken from the store.
  EXPECT_EQ(mule->LoadAtTownHall(100, kResourceFood), 40);
  EXPECT_EQ(mule->amount, 60);
  EXPECT_EQ(w->cur_food, 460);
  EXPECT_EQ(mule->LoadAtTownHall(10, kResourceGold), 0) << "carries food";
  EXPECT_NE(mule->dwFlags & kMapObjCarriesFood, 0u);
  // The food flag is kept on the wagon and also in the combined flags of its map cell. Both have
  // to follow a change of cargo, or searches by cell flags would go by the old one.
  EXPECT_NE(mule->cell->flagUnion & kMapObjCarriesFood, 0u);
  mule->SetType(kResourceGold);
  mule->SetAmount(30);
  EXPECT_EQ(mule->dwFlags & kMapObjCarriesFood, 0u);
  EXPECT_EQ(mule->cell->flagUnion & kMapObjCarriesFood, 0u);
  // An enemy town hall gives nothing.
  CZNWagon* stranger = KindOf<CZNWagon>(New("Mule"));
  stranger->SetPlayer(2);
  stranger->SetPos(TPoint{1200, 1100}, true, true);
  EXPECT_EQ(stranger->FindLoadPlace(), nullptr);
  stranger->SetType(kResourceGold);
  stranger->SetAmount(5);
  EXPECT_EQ(stranger->LoadAtTownHall(10, kResourceGold), 0);
}

TEST_F(SettlementTest, AnEmptiedWagonDiesOutsideTheEditor) {
  CZNSettlement* s = Make(0, 1);
  Build(s, "Hall", TPoint{1000, 1000});
  // With an empty store the load further down cannot bring the wagon back above 0.
  s->GetWarehouse()->cur_food = 0;
  auto* mule = KindOf<CZNWagon>(New("Mule"));
  mule->SetPlayer(1);
  mule->SetPos(TPoint{1200, 1000}, true, true);
  mule->SetType(kResourceFood);
  mule->SetAmount(-5);
  EXPECT_FALSE(mule->IsDead()) << "a negative amount is no empty wagon";
  EXPECT_EQ(mule->dwFlags & kMapObjCarriesFood, 0u);
  mule->SetAmount(0);
  EXPECT_EQ(mule->LoadAtTownHall(0, kResourceFood), 0);
  EXPECT_TRUE(mule->IsDead());
  auto* kept = KindOf<CZNWagon>(New("Mule"));
  kept->SetPos(TPoint{1300, 1300}, true, true);
  // The editor flag is global, so it is set only around the one call that needs it and cleared
  // before the check.
  g_shell.editor = true;
  kept->SetAmount(0);
  g_shell.editor = false;
  EXPECT_FALSE(kept->IsDead());
}

TEST_F(SettlementTest, SupplyWagonsGoOnlyWithEnoughStock) {
  CHashIni ini{8, 32, nullptr, false};
  ini.SetInt("GamePlay", "MinResQtyToTransport", 50);
  CHashIni* saved = g_constIni;
  // The minimum stock is read through this global, which points at the local ini here and must be
  // set back before the function ends.
  g_constIni = &ini;
  CZNSettlement* a = Make(0, 1);
  CZNSettlement* b = Make(1, 1);
  Build(b, "Hall", TPoint{2000, 2000});
  CZNWarehouse* w = a->GetWarehouse();
  const TZNSupplyRecord to(b->GetWarehouse()->handle, kResourceFood);
  // One below the minimum of 50 sends nothing and takes nothing. With 150 a wagon is filled with
  // 100, its full load, even though only 50 remain: the minimum is tested before loading and is no
  // reserve.
  w->cur_food = 49;
  w->SendWagon(to, false);
  EXPECT_EQ(a->GetHolder()->units, 0);
  EXPECT_EQ(w->cur_food, 49);
  w->cur_food = 150;
  w->SendWagon(to, false);
  ASSERT_EQ(a->GetHolder()->units, 1);
  auto* wagon = KindOf<CZNWagon>(GetObjectByHandle(a->GetHolder()->list.handles[0]));
  ASSERT_NE(wagon, nullptr);
  EXPECT_EQ(wagon->amount, 100);
  EXPECT_EQ(w->cur_food, 50);
  g_constIni = saved;
}

// --- Saved state ---

std::string Save(CZNPersistent* o) {
  // The bytes are handed over when the file is closed, so the stream has to be closed before the
  // string is returned.
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// Returns null on success or the error text. The object goes to out, and left gets the number of
// bytes not read, which is 0 when the loader consumed exactly what was saved.
const char* Load(const std::string& bytes, CZNPersistent** out, uint32_t* left) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  const char* err = load.LoadObject(out, "obj");
  *left = load.GetRemainingBytes();
  return err;
}

// The settlement is saved, deleted and loaded again, and must come back with the same handles,
// text dump, garrison, store and scheduled thread. The hall is not deleted with it, so the loaded
// settlement has to find the very same building by its handle.
TEST_F(SettlementTest, ASettlementSavesWithItsGarrisonAndStore) {
  CZNSettlement* s = Make(4, 2);
  s->name = "Keep";
  s->population = 33;
  s->loyalty = 700;
  s->loan = 12;
  s->popdied = 3;
  CZNBuilding* hall = Build(s, "Hall", TPoint{1000, 1000});
  CZNUnit* soldier = Garrison(s, "Soldier");
  CZNWarehouse* w = s->GetWarehouse();
  w->cur_gold = 321;
  // These handles are plain numbers without a warehouse behind them. They must survive the save as
  // they are, without being looked up.
  w->supplied = {TZNSupplyRecord(7, 1), TZNSupplyRecord(9, 0)};
  w->nextSupplied = 1;
  w->supplyTarget = TZNSupplyRecord(5, 1);
  s->Schedule(kSettlementThreadProduction, 300);
  const std::string before = s->DumpText();
  // The handles are copied now because the settlement, its holder, its warehouse and the soldier
  // are gone by the time they are compared.
  const uint16_t sh = s->handle, hh = s->holder, wh = s->warehouse, uh = soldier->handle;
  const std::string bytes = Save(s);
  // The map must not keep a pointer to the deleted settlement. Clearing deletebuildings leaves the
  // hall standing, as the loaded settlement needs it for its central building.
  map->settlements[4] = nullptr;
  s->deletebuildings = 0;
  delete s;
  EXPECT_EQ(GetObjectByHandle(uh), nullptr) << "the garrison goes with its holder";

  CZNPersistent* p = nullptr;
  // Starts at 1, so the 0 expected below has to come from the load.
  uint32_t left = 1;
  ASSERT_EQ(Load(bytes, &p, &left), nullptr);
  EXPECT_EQ(left, 0u);
  auto* l = KindOf<CZNSettlement>(p);
  ASSERT_NE(l, nullptr);
  map->settlements[4] = l;
  EXPECT_EQ(l->handle, sh);
  EXPECT_EQ(l->holder, hh);
  EXPECT_EQ(l->warehouse, wh);
  EXPECT_EQ(l->DumpText(), before);
  EXPECT_EQ(l->name, "Keep");
  EXPECT_EQ(l->GetPlayerNumber(), 2);
  EXPECT_EQ(l->loyalty, 700);
  EXPECT_EQ(l->GetCentralBuilding(), hall);
  EXPECT_EQ(l->GetHolder()->list.handles, std::deque<uint16_t>{uh});
  EXPECT_NE(KindOf<CZNUnit>(GetObjectByHandle(uh)), nullptr);
  EXPECT_EQ(l->GetWarehouse()->supplied.size(), 2u);
  EXPECT_EQ(l->GetWarehouse()->nextSupplied, 1u);
  EXPECT_EQ(l->GetWarehouse()->supplyTarget.warehouse_handle, 5);
  ASSERT_NE(l->FindThread(kSettlementThreadProduction), nullptr);
}

TEST_F(SettlementTest, DamagedSettlementSavesAreRefused) {
  CZNSettlement* s = Make(0, 2);
  s->GetWarehouse()->supplied = {TZNSupplyRecord(7, 1)};
  // Set directly to the highest valid number, which gives a byte pattern that can be found in the
  // save and turned into the first invalid one by changing a single byte.
  s->playerNumber = 15;
  const std::string good = Save(s);
  map->settlements[0] = nullptr;
  delete s;
  // Every cut save is refused and leaves nothing behind.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    CZNPersistent* p = nullptr;
    uint32_t left = 0;
    EXPECT_NE(Load(good.substr(0, cut), &p, &left), nullptr) << cut;
    EXPECT_EQ(p, nullptr);
  }
  // A player index above 15 (other than none) is refused.
  std::string bad = good;
  bool changed = false;
  // The pattern is 15 as a 32-bit number with its low byte first, and raising that byte gives 16.
  // The search moves byte by byte because the field need not start at a multiple of four.
  for (size_t i = 0; i + 4 <= bad.size(); ++i) {
    // The player is written as 15 once, right before the building list.
    if (bad.compare(i, 4, std::string("\x0f\x00\x00\x00", 4)) == 0) {
      bad[i] = 16;
      changed = true;
    }
  }
  ASSERT_TRUE(changed);
  CZNPersistent* p = nullptr;
  uint32_t left = 0;
  EXPECT_STREQ(Load(bad, &p, &left), "INVALIDFORMAT");
  // The unchanged bytes still load after all the refused attempts, so those did not leave the
  // handles occupied.
  ASSERT_EQ(Load(good, &p, &left), nullptr);
  delete p;
}

TEST_F(SettlementTest, WagonsAndItemHoldersSaveTheirOwnFields) {
  auto* mule = KindOf<CZNWagon>(New("Mule"));
  mule->SetPos(TPoint{700, 700}, true, true);
  mule->SetType(kResourceFood);
  mule->SetAmount(42);
  const std::string bytes = Save(mule);
  const std::string dump = mule->DumpText();
  EXPECT_NE(dump.find("resource type=food\nresource amount=42\n"), std::string::npos) << dump;
  mule->Delete();
  // The clock moves on after the deletion, so the old mule is out of the way before its save is
  // loaded.
  RunUntil(100);
  CZNPersistent* p = nullptr;
  uint32_t left = 1;
  ASSERT_EQ(Load(bytes, &p, &left), nullptr);
  EXPECT_EQ(left, 0u);
  auto* l = KindOf<CZNWagon>(p);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->amount, 42);
  EXPECT_EQ(l->type, kResourceFood);
  // The food flag must be right straight after loading, without another call to SetType or
  // SetAmount.
  EXPECT_NE(l->dwFlags & kMapObjCarriesFood, 0u);
}

// --- Script functions ---

TEST_F(SettlementTest, ScriptFunctionsOfASettlement) {
  // The rows run in order on one settlement, so later ones see what earlier ones changed. They
  // also show the script's units: players count from 1, loyalty runs to 100 and a loan is read
  // without interest. SetGold passes the store's limit of 1000, and the population can fall below
  // 0.
  SettlementConstants().LoanInterestPercent = 20;
  CZNSettlement* s = Make(2, 0);
  s->name = "Keep";
  s->population = 40;
  s->maxpop = 50;
  Build(s, "Hall", TPoint{1000, 1000});
  Build(s, "House", TPoint{1400, 1000});
  const ScriptArg st = Ref(s);
  const struct {
    const char* sig;
    const char* body;
    const char* result;
  } cases[] = {
      {"int, Settlement s", "{ return GetSettlement(\"Keep\").population; }", "40"},
      {"int, Settlement s", "{ return s.max_population; }", "50"},
      {"bool, Settlement s", "{ return s.name == \"Keep\"; }", "true"},
      {"int, Settlement s", "{ s.SetLoyalty(100); return s.loyalty; }", "100"},
      {"int, Settlement s", "{ s.SetLoyalty(101); return s.loyalty; }", "100"},
      {"int, Settlement s", "{ s.SetLoan(100); return s.loan; }", "100"},
      {"int, Settlement s", "{ return s.player; }", "1"},
      {"int, Settlement s", "{ s.SetPlayer(1); return s.player; }", "1"},
      {"int, Settlement s", "{ s.SetPlayer(17); return s.player; }", "1"},
      {"int, Settlement s", "{ s.SetPlayer(0); return s.player; }", "1"},
      {"int, Settlement s", "{ s.SetGold(5000); return s.gold; }", "5000"},
      {"int, Settlement s", "{ s.AddToPopulation(-45); return s.population; }", "-5"},
      {"int, Settlement s", "{ ObjList l; l = s.Buildings; return l.count(); }", "2"},
      {"bool, Settlement s", "{ return s.FirstBldClass == \"Hall\"; }", "true"},
      {"bool, Settlement s", "{ return s.Find(\"House\").IsValid(); }", "true"},
      {"bool, Settlement s", "{ return s.GetCentralBuilding() == s.Find(\"Hall\"); }", "true"},
      {"bool, Settlement s", "{ return s.IsFull; }", "false"},
      {"int, Settlement s", "{ return s.max_units; }", "30"},
      {"bool, Settlement s", "{ Settlement t; t = s; return t == s; }", "true"},
  };
  for (const auto& c : cases) {
    g_reports.clear();
    EXPECT_EQ(Run(c.sig, c.body, {st}), c.result) << c.body;
  }
  // The fields behind the script values: a loan of 100 at 20 percent is held as 120, loyalty 100
  // as 1000, and script player 1 is player 0 here.
  EXPECT_EQ(s->loan, 120);
  EXPECT_EQ(s->loyalty, 1000);
  EXPECT_EQ(s->GetPlayerNumber(), 0);
  g_reports.clear();
  // The settlement is called "Keep", so this also shows that names are compared with their case.
  EXPECT_EQ(Run("bool", "{ return GetSettlement(\"keep\").IsValid(); }"), "false");
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Could not find settlement named 'keep' in function 'GetSettlement'. Check the spelling.");
}

// The race and city tests name classes exactly: by id or altid, never by a
// parent.
TEST_F(SettlementTest, GaulAndCityTestsNameTheCentralClassByIdOrAltid) {
  const struct {
    const char* central;  // null: no building
    const char* gaul;
    const char* city;
  } cases[] = {
      {"GaulHall", "true", "true"},       // altid GTownhall
      {"RomeHall", "false", "true"},      // altid RTownhall
      {"GVillage", "true", "false"},      // id
      {"Hall", "false", "false"},         // a parent of both halls
      {"GaulHallHeir", "false", "false"}, // derives from GTownhall
      {nullptr, "false", "false"},
  };
  int32_t id = 10;
  for (const auto& c : cases) {
    // Each row needs a number of its own, as Make would otherwise return the settlement of an
    // earlier row with its building. The position follows the same counter and keeps the halls 400
    // apart.
    CZNSettlement* s = Make(id++, 0);
    if (c.central) Build(s, c.central, TPoint{1000 + 400 * id, 1000});
    const ScriptArg st = Ref(s);
    const std::string what = c.central ? c.central : "none";
    EXPECT_EQ(Run("bool, Settlement s", "{ return s.IsGaul(); }", {st}), c.gaul) << what;
    EXPECT_EQ(Run("bool, Settlement s", "{ return s.IsCity(); }", {st}), c.city) << what;
  }
}

TEST_F(SettlementTest, InvalidSettlementsReportTheirLabelAndGiveTheDefault) {
  // The labels do not always match the name used in the script: SetLoan reports RepayLoan and
  // SendBoat reports SendMule. Nor is the default always 0 or false: the player is -1, and IsFull
  // is true. In the AddUnit row both objects are invalid, which shows that the argument is tested
  // first. FoodProduction gives 0 without a report.
  const struct {
    const char* sig;
    const char* body;
    const char* result;
    const char* report;
  } cases[] = {
      {"int, Settlement s", "{ return s.population; }", "0",
       "The function 'scSPopulation' called for an uninitialized or invalid object."},
      {"int, Settlement s", "{ return s.loyalty; }", "0",
       "The function 'scSLoyalty' called for an uninitialized or invalid object."},
      {"int, Settlement s", "{ return s.player; }", "-1",
       "The function 'Settlement::player' called for an uninitialized or invalid object."},
      {"bool, Settlement s", "{ return s.IsFull; }", "true",
       "The function 'settlement::isfull' called for an uninitialized or invalid object."},
      {"int, Settlement s", "{ return s.loan; }", "0",
       "The function 'Settlement::GetLoan' called for an uninitialized or invalid object."},
      {"bool, Settlement s", "{ Unit u; return s.AddUnit(u); }", "true",
       "Parameter #1 in function 'settlement::addunit' is uninitialized or invalid object."},
      {"bool, Settlement s", "{ return s.CreateMuleGold(500).IsValid(); }", "false",
       "The function 'Settlement::CreateMuleGold' called for an uninitialized or invalid object."},
      {"int, Settlement s", "{ s.SendBoat(); return 0; }", "0",
       "The function 'Settlement::SendMule' called for an uninitialized or invalid object."},
      {"int, Settlement s", "{ s.SetLoan(5); return 0; }", "0",
       "The function 'Settlement::RepayLoan' called for an uninitialized or invalid object."},
      {"int, Wagon w", "{ w.LoadFood(100); return w.amount; }", "0",
       "The function 'Wagon::LoadFoodEx' called for an uninitialized or invalid object."},
      {"int, ItemHolder h", "{ return h.count; }", "0",
       "The function 'ItemHolder::count' called for an uninitialized or invalid object."},
      {"int, Settlement s", "{ return s.FoodProduction; }", "0", nullptr},
  };
  for (const auto& c : cases) {
    g_reports.clear();
    // The same empty reference is passed whatever the first parameter's type is, so it serves the
    // wagon and item holder rows too.
    EXPECT_EQ(Run(c.sig, c.body, {ScriptArg::Ref(ScriptRef{kNoHandle, 0})}), c.result) << c.body;
    if (!c.report) {
      EXPECT_TRUE(g_reports.empty()) << c.body;
      continue;
    }
    ASSERT_FALSE(g_reports.empty()) << c.body;
    // Only the first report is compared, since a body such as the LoadFood one uses the invalid
    // object twice.
    EXPECT_EQ(g_reports[0], c.report) << c.body;
  }
}

TEST_F(SettlementTest, ScriptWagonsAndUnloading) {
  CZNSettlement* s = Make(0, 0);
  Build(s, "Hall", TPoint{1000, 1000});
  CZNWarehouse* w = s->GetWarehouse();
  w->cur_gold = 120;
  w->max_food = 100;
  w->cur_food = 90;
  // The same rule as CreateWagon called directly: 100 of the 120 gold are taken, although 500 were
  // asked for.
  EXPECT_EQ(Run("int, Settlement s", "{ Wagon w; w = s.CreateMuleGold(500); return w.amount; }", {Ref(s)}), "100");
  EXPECT_EQ(w->cur_gold, 20);
  auto* mule = KindOf<CZNWagon>(New("Mule"));
  mule->SetPos(TPoint{1300, 1300}, true, true);
  mule->SetType(kResourceFood);
  mule->SetAmount(30);
  // The store has room for 10 of the 30 food. The wagon is emptied all the same, so the other 20
  // are lost.
  EXPECT_EQ(Run("int, Settlement s, Wagon w", "{ s.UnloadWagon(w); return s.food; }", {Ref(s), Ref(mule)}), "100");
  EXPECT_EQ(mule->amount, 0);
  EXPECT_TRUE(mule->IsDead()) << "unloading empties the wagon, which dies";
}

TEST_F(SettlementTest, TheGarrisonListIsLiveAndLoyaltyPenaltiesPassTheCap) {
  CZNSettlement* s = Make(0, 0);
  CZNUnit* a = Garrison(s, "Soldier");
  Garrison(s, "Peasant");
  // Scripts see the garrison's own list, not a copy.
  EXPECT_EQ(Run("int, Settlement s", "{ ObjList l; l = s.Units; return l.count(); }", {Ref(s)}), "2");
  EXPECT_EQ(s->GetHolder()->list.refcount, 0) << "the value's reference went with it";
  a->LeaveHolder(TPoint{500, 500});
  // Puts both counts into one number: 11 means that the list and UnitsCount each dropped to 1
  // after the soldier left.
  EXPECT_EQ(Run("int, Settlement s", "{ ObjList l; l = s.Units; return l.count() * 10 + s.UnitsCount; }", {Ref(s)}),
            "11");
  g_reports.clear();
  s->loyaltycap = 0;
  Run("int, Settlement s", "{ s.DecreaseLoyalty(0); s.DecreaseLoyalty(7); s.DecreaseLoyalty(-1); return 0; }",
      {Ref(s)});
  // Of the three calls only the 7 changes the pending loyalty, stored in tenths as -70. The three
  // together raise a single report.
  EXPECT_EQ(s->loyaltycap, -70);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Settlement::DecreaseLoyalty: Decrease amount must be positive");
}

TEST_F(SettlementTest, SupplyTargetsAndSendingByDiplomacy) {
  CHashIni ini{8, 32, nullptr, false};
  ini.SetInt("GamePlay", "MinResQtyToTransport", 10);
  CHashIni* saved = g_constIni;
  g_constIni = &ini;
  CZNSettlement* a = Make(0, 1);
  CZNSettlement* b = Make(1, 2);
  Build(b, "Hall", TPoint{2000, 2000});
  a->GetWarehouse()->cur_food = 40;
  // A target can be set whatever the relation between the owners is. The relation is tested only
  // when a mule is sent.
  EXPECT_EQ(Run("bool, Settlement a, Settlement b", "{ a.StartSupplyFood(b); return a.supplied == b; }",
                {Ref(a), Ref(b)}),
            "true");
  // Players 1 and 2 are enemies: the target is dropped, nothing is sent.
  Run("int, Settlement a", "{ a.SendMule(); return 0; }", {Ref(a)});
  EXPECT_EQ(a->GetHolder()->units, 0);
  EXPECT_EQ(a->GetWarehouse()->supplyTarget.warehouse_handle, kNoHandle);
  // At cease fire a mule leaves with all it can carry.
  game->GetPlayer(1)->relations[2] = kRelCeaseFire;
  Run("bool, Settlement a, Settlement b", "{ a.StartSupplyFood(b); a.SendMule(); return true; }", {Ref(a), Ref(b)});
  EXPECT_EQ(a->GetHolder()->units, 1);
  EXPECT_EQ(a->GetWarehouse()->cur_food, 0);
  // A change of owner forgets the target.
  a->ChangeOwner(3);
  // The settlement now belongs to player 3, and the supply link does not pass to the new owner.
  EXPECT_EQ(Run("bool, Settlement a", "{ return a.supplied.IsValid(); }", {Ref(a)}), "false");
  g_constIni = saved;
}

// --- Item holders and taverns ---

TEST_F(SettlementTest, ItemHolderRulesAndTheRefusedItem) {
  dir.Write("items.xml", "<items><item id='apple'/></items>");
  // The item type is loaded before the class files, since the chest class names it as its
  // respawn_item.
  ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
  dir.Write("classes/chest.sc.xml",
            "<class id='Chest' parent='Dummy' cpp_class='CZNItemHolder'>"
            "<properties inventory_size='1' delete_empty='1' respawn_time='60000' respawn_item='apple'/></class>");
  // SetUp loaded the classes before the chest file was written, so the registry is built anew to
  // include it.
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
  auto* chest = KindOf<CZNItemHolder>(New("Chest"));
  ASSERT_NE(chest, nullptr);
  chest->SetPos(TPoint{500, 500}, true, true);
  const uint16_t handle = chest->handle;
  // An unknown item id gives false, because no item can be made from it. A full chest still gives
  // true further down, so the result does not tell whether the item was kept; the count does.
  EXPECT_EQ(Run("bool, ItemHolder h", "{ return h.AddItem(\"pear\"); }", {Ref(chest)}), "false");
  EXPECT_EQ(Run("bool, ItemHolder h", "{ return h.AddItem(\"apple\"); }", {Ref(chest)}), "true");
  EXPECT_EQ(chest->GetItemCount(), 1);
  // Full: the made item is refused and deleted, not left behind (the leak
  // check of the sanitizer build sees one that is).
  EXPECT_EQ(Run("bool, ItemHolder h", "{ return h.AddItem(\"apple\"); }", {Ref(chest)}), "true");
  EXPECT_EQ(chest->GetItemCount(), 1);
  // The refill never makes a second apple.
  RunUntil(130000);
  EXPECT_EQ(chest->GetItemCount(), 1);
  g_reports.clear();
  Run("int, ItemHolder h", "{ h.RemoveItem(\"pear\"); return 0; }", {Ref(chest)});
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "ItemHolder::RemoveItem: Item pear was not found!");
  Run("int, ItemHolder h", "{ h.RemoveAll(); return 0; }", {Ref(chest)});
  EXPECT_TRUE(chest->IsDead()) << "an emptied delete_empty holder dies";
  // Lets the clock run past another respawn period with the chest already dead.
  RunUntil(200000);
  (void)handle;
  FreeItemTypeLists();
}

TEST_F(SettlementTest, TavernsOfferLoanCommandsByTheLoan) {
  dir.Write("classes/tavern.sc.xml", "<class id='Inn' parent='Dummy' cpp_class='CZNTavern'/>");
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
  // The commands live in a registry local to this test, and the global pointer has to be set back
  // before it goes out of scope.
  CCmdRegistry registry;
  CCmdRegistry* saved = g_cmdRegistry;
  g_cmdRegistry = &registry;
  const char* names[] = {"getloan", "getloanR", "repayloan"};
  int32_t ids[3];
  for (int i = 0; i < 3; ++i) {
    auto* info = new TUCmdInfo();
    info->name = names[i];
    // The registry assigns the numbers, so they are kept for the queries below in the order
    // getloan, getloanR, repayloan.
    ids[i] = registry.AddCommandInfo(info);
  }
  CZNSettlement* s = Make(0, 0);
  auto* tavern = KindOf<CZNTavern>(Build(s, "Inn", TPoint{800, 800}));
  ASSERT_NE(tavern, nullptr);
  // A loan is offered only while there is none, and repaying needs both a loan and some gold. A
  // loan of 50 without gold therefore leaves all three commands off.
  struct Case {
    int32_t loan, gold, damage;
    bool getloan, repay;
  } cases[] = {{0, 100, 0, true, false}, {50, 100, 0, false, true}, {50, 0, 0, false, false},
               // Broken: the building's rule (only a repair) decides.
               {50, 100, 3, false, false}, {0, 0, 3, false, false}};
  for (const Case& c : cases) {
    s->loan = c.loan;
    s->GetWarehouse()->cur_gold = c.gold;
    tavern->damagestate = c.damage;
    EXPECT_EQ(tavern->IsCommandEnabled(ids[0]), c.getloan) << c.loan << " " << c.gold << " " << c.damage;
    EXPECT_EQ(tavern->IsCommandEnabled(ids[1]), c.getloan) << c.loan;
    EXPECT_EQ(tavern->IsCommandEnabled(ids[2]), c.repay) << c.loan << " " << c.gold << " " << c.damage;
  }
  // The damage state was written directly to the field, so it is put back before the tavern is
  // torn down.
  tavern->damagestate = 0;
  g_cmdRegistry = saved;
}

TEST_F(SettlementTest, PowerScoreRatesStoresAndSettlementsAndKeepsTheValueOfDefeat) {
  GetGamePlayer(1)->status = kPlayerPlaying;
  GetGamePlayer(2)->status = kPlayerPlaying;
  InitPlayerStats(nullptr, false);  // the records learn their players, as at a game's start
  EXPECT_EQ(GetPlayerStatsRecord(1).ComputePowerScore(), 0) << "nothing owned";
  CZNSettlement* capital = Make(0, 1);
  // Although made from the Hall class, this settlement is rated by its Capital building, which
  // descends from BaseTownhall and is worth 20. The stores add (150 + 30) / 100 = 1, rounded down,
  // and food counts half.
  Build(capital, "Capital", TPoint{1000, 1000});
  capital->GetWarehouse()->cur_gold = 150;
  capital->GetWarehouse()->cur_food = 60;
  // A town hall settlement: 20 + (150 + 60 / 2) / 100.
  EXPECT_EQ(GetPlayerStatsRecord(1).ComputePowerScore(), 21);
  EXPECT_EQ(GetPlayerStatsRecord(1).power_score, 21);
  // Another player's settlement of another kind counts 3 for its owner only.
  CZNSettlement* village = Make(1, 2);
  Build(village, "Hall", TPoint{3000, 3000});
  // The Hall's starting stores of 120 gold and 80 food would add (120 + 40) / 100 = 1 and hide the
  // plain value of 3.
  village->GetWarehouse()->cur_gold = 0;
  village->GetWarehouse()->cur_food = 0;
  EXPECT_EQ(GetPlayerStatsRecord(2).ComputePowerScore(), 3);
  EXPECT_EQ(GetPlayerStatsRecord(1).ComputePowerScore(), 21);
  // A defeated player keeps the power of its defeat whatever happens later.
  GetGamePlayer(1)->status = kPlayerLost;
  // A fresh calculation would now give 20 + 100030 / 100 = 1020, so the 21 can only be the value
  // kept in power_score.
  capital->GetWarehouse()->cur_gold = 100000;
  EXPECT_EQ(GetPlayerStatsRecord(1).ComputePowerScore(), 21);
  // The overall score takes 10 percent of the power score, rounded down to 2.
  EXPECT_EQ(GetPlayerStatsRecord(1).OverallScore(), 21 * 10 / 100);
}

}  // namespace
