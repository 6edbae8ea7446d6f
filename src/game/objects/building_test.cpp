/*
 * Checks how buildings take damage, break, burn, get repaired, are paid for, copied and saved, and
 * how the map-wide spell effects reach them. The fixture writes small script classes and fixed
 * damage thresholds, from which the expected numbers follow. A test either makes a lone building,
 * which it deletes itself, or one in a settlement, which the map deletes. Effects that take time
 * show only after RunUntil has moved the game clock. Tests that replace globals such as hooks,
 * settings, notifications or a class's entity put them back before they end.
 */
#include "game/objects/building.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "foundation/hash_ini.h"
#include "game/gameplay/notifications.h"
#include "game/objects/building_natives.h"
#include "game/objects/fire_smoke.h"
#include "game/objects/hit.h"
#include "game/objects/holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/cmd_registry.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

// Sets the game's data-ready flag, which notifications need.
struct BuildingReadyGame : CZNBasicGame {
  // The member is named through the derived struct because protected access demands it; the
  // pointer still fits the base class object.
  static void Set(CZNBasicGame* game, int32_t on) { game->*(&BuildingReadyGame::m_dataReady) = on; }
};

class BuildingTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The thresholds are 75, 50 and 33 percent with a margin of 5. The health values and states
    // expected in the tests are worked out from these numbers.
    SetBuildingStateConstants(TBuildingStateConstants{75, 50, 33, 5, 50});
    SetFakeTowerClass(nullptr);
  }
  // These settings are global and outlast the fixture, so a test that changed them would otherwise
  // influence the next one.
  void TearDown() override {
    SetBuildingStateConstants(TBuildingStateConstants{});
    SetPopulationRepairBase(-1);
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // The long sleep keeps the "broken" order running, so tests can still find it as the current
    // command and see that no second one is queued.
    dir.Write("s/broken.vs", "// void, Obj this\n{ Note(3); Sleep(100000); }\n");
    dir.Write("classes/house.sc.xml",
              "<class id='House' parent='Dummy' cpp_class='CZNBuilding'>"
              " <method sig='broken' vs='s/broken.vs'/>"
              " <properties maxhealth='100' house_pop_bonus='10' can_be_attacked='1'/></class>");
    // Hall is the central building kind and has 200 health, so its percentages are half its health
    // points. House has 100, where points and percent are the same.
    dir.Write("classes/hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='200' is_central_building='1'/></class>");
    dir.Write("classes/basevillage.sc.xml",
              "<class id='BaseVillage' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100'/></class>");
    dir.Write("classes/village.sc.xml", "<class id='Village' parent='BaseVillage' cpp_class='CZNBuilding'/>");
    dir.Write("classes/trader.sc.xml",
              "<class id='Trader' parent='Dummy' cpp_class='CZNWagon'><properties max_load='100'/></class>");
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' damage_type='siege' splash_radius='100' maxattack='30'/></class>");
    dir.Write("classes/faketower.sc.xml",
              "<class id='FakeTower' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100'/></class>");
    dir.Write("classes/fire.sc.xml", "<class id='Fire' cpp_class='CZNMapObj'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/ttent.sc.xml",
              "<class id='TTent' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='100' is_central_building='1' max_units='20'/></class>");
    dir.Write("classes/tent.sc.xml", "<class id='Tent' parent='TTent' cpp_class='CZNBuilding'/>");
    dir.Write("classes/tmetal.sc.xml", "<class id='TeutonMetal' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/tarcher.sc.xml", "<class id='TeutonArcher' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/smoke.sc.xml",
              "<class id='FireSmoke' cpp_class='CZNMapObj'><method sig='idle' vs='s/idle.vs'/></class>");
  }
  // The caller owns the building and has to delete it, unless it joins a settlement of the map.
  CZNBuilding* NewBuilding(const char* c) {
    CZNBuilding* b = KindOf<CZNBuilding>(New(c));
    EXPECT_NE(b, nullptr);
    return b;
  }
  // A new building of the class at p, owned by the player, in a new
  // settlement (no threads running) whose store holds the gold and food;
  // the map deletes both.
  CZNBuilding* Settled(const char* c, int32_t player, const TPoint& p, int32_t gold, int32_t food,
                       int32_t population) {
    CZNBuilding* b = NewBuilding(c);
    b->SetPlayer(player);
    b->SetPos(p, true, true);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    // The constructor takes food before gold, the reverse of this function's own parameters.
    auto* st = new CZNSettlement(id, player, Class(c), 1000, population, 5, food, gold, 10000, 10000);
    // The free index can lie just past the end of the table, which then has to grow before the
    // slot is filled.
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    st->AddBuilding(b->handle);
    return b;
  }
};

// The hysteresis table: (health in percent before, after, state expected).
TEST_F(BuildingTest, DamageStateFollowsThresholdsWithHysteresis) {
  CZNBuilding* b = NewBuilding("House");
  ASSERT_NE(b, nullptr);
  struct Step {
    // The margin shows at the 75 edge: 72 and 74 are below it but keep state 0, and only 70 gives
    // 1; on the way up 78 keeps 1 and 80 returns to 0. A fall from 70 to 30 goes straight to 3,
    // although 30 is less than 5 below 33.
    int32_t health, state;
  } steps[] = {{80, 0}, {72, 0}, {70, 1}, {78, 1}, {80, 0}, {75, 0}, {74, 0}, {70, 1}, {30, 3}, {100, 0}};
  for (const Step& s : steps) {
    b->SetHealth(s.health);
    b->UpdateDamageState();
    EXPECT_EQ(b->GetDamageState(), s.state) << "health " << s.health;
  }
  delete b;
}

// No percentage can be formed from a maximum of 0, so the update must leave the state as it was
// rather than divide.
TEST_F(BuildingTest, MaxHealthZeroKeepsTheState) {
  CZNBuilding* b = NewBuilding("House");
  b->damagestate = 2;
  b->maxhealth = 0;
  b->health = 0;
  b->UpdateDamageState();
  EXPECT_EQ(b->GetDamageState(), 2);
  delete b;
}

TEST_F(BuildingTest, OneHitToThirtyPercentBreaksOnceAndTheBuildingLives) {
  CZNBuilding* b = NewBuilding("House");
  // House is not central, so it takes the full 70. The blow skips states 1 and 2, which shows that
  // one large hit still triggers the break.
  b->Damage(70);
  EXPECT_EQ(b->health, 30);
  EXPECT_EQ(b->GetDamageState(), 3);
  EXPECT_FALSE(b->IsDead());
  ASSERT_NE(b->GetCommand(0), nullptr);
  EXPECT_EQ(b->GetCommand(0)->method, "broken");
  // A building at health 0 stays broken instead of dying, unlike a unit.
  b->Damage(100);
  EXPECT_EQ(b->health, 0);
  EXPECT_FALSE(b->IsDead());
  // Still broken: no second "broken" order was queued behind the first.
  int32_t broken = 0;
  for (int32_t i = 0; i < b->GetCommandCount(); ++i) broken += b->GetCommand(i)->method == "broken";
  EXPECT_EQ(broken, 1);
  delete b;
}

TEST_F(BuildingTest, RRepairLeavesTheBrokenState) {
  CZNBuilding* b = NewBuilding("Hall");
  b->SetHealth(0);
  b->UpdateDamageState();
  ASSERT_EQ(b->GetDamageState(), 3);
  b->RRepair();
  // 78 of 200 is 39 percent, just above 33 + 5 = 38, so the building clears the margin and is no
  // longer broken. It lies below 50, hence state 2.
  EXPECT_EQ(b->health, 78);
  EXPECT_EQ(b->GetDamageState(), 2);
  delete b;
}

// Ordinary repair returns the health it added, and for a broken building that is 0. RRepair has to
// lift it out of that state first.
TEST_F(BuildingTest, BrokenBuildingWithoutAutoRepairIsNotRepaired) {
  CZNBuilding* b = NewBuilding("House");
  b->Damage(100);
  EXPECT_EQ(b->Repair(50), 0);
  b->RRepair();
  const int32_t missing = b->maxhealth - b->health;
  // Repair is cut off at full health, so an offer of 1000 adds and returns just the missing
  // points.
  EXPECT_EQ(b->Repair(1000), missing);
  EXPECT_EQ(b->GetDamageState(), 0);
  delete b;
}

// This hall is in no settlement and so has no garrison. The part of the blow a garrison would bear
// is simply lost, not charged to the building.
TEST_F(BuildingTest, CentralBuildingWithoutGarrisonKeepsItsShare) {
  CZNBuilding* b = NewBuilding("Hall");
  b->SetHealth(100);
  b->Damage(10);  // share max(10 * 100 / 200, 1) = 5
  EXPECT_EQ(b->health, 95);
  EXPECT_EQ(b->damagetaken, 5);
  b->SetHealth(1);
  b->Damage(10);  // share max(0, 1) = 1
  EXPECT_EQ(b->health, 0);
  delete b;
}

TEST_F(BuildingTest, FakeTowerTakesNoDamage) {
  CZNBuilding* b = NewBuilding("FakeTower");
  // SetUp set the class to null, so the getter has to find it again among the classes this fixture
  // loaded.
  ASSERT_EQ(GetFakeTowerClass(), Class("FakeTower"));
  b->Damage(50);
  EXPECT_EQ(b->health, 100);
  EXPECT_EQ(b->damagetaken, 0);
  delete b;
}

TEST_F(BuildingTest, TeutonLevelFollowsGameTime) {
  // Levels change every 20 minutes: minute 50 lies in the third block (8), minute 60 opens the
  // fourth (12), and minute 25 lies in the second (4).
  EXPECT_EQ(TeutonLevelAt(0), 1);
  EXPECT_EQ(TeutonLevelAt(50u * 60000u), 8);
  EXPECT_EQ(TeutonLevelAt(60u * 60000u), 12);
  EXPECT_EQ(TeutonLevelAt(25u * 60000u), 4);
}

// The uprising hands every tent's settlement to player 14, refills its
// garrison with units the computer opponent knows, and starts the Teuton
// opponent once for a player 14 without one.
TEST_F(BuildingTest, TeutonDisasterArmsTheTentsAndStartsTheirOpponentOnce) {
  CHashIni ini{8, 32, nullptr, false};
  ini.SetInt("GamePlay", "TeutonDisasterCount", 3);
  CHashIni* savedIni = g_constIni;
  g_constIni = &ini;
  const AIHooks savedHooks = GetAIHooks();
  // The hooks are plain function pointers, so their lambdas can capture nothing; static vectors
  // are how they hand over what they saw. Statics keep their contents between runs, hence the
  // clearing.
  static std::vector<std::pair<std::string, int32_t>> registered;
  static std::vector<std::string> started;
  registered.clear();
  started.clear();
  GetAIHooks().registerObject = [](CZNUnit* u) {
    registered.emplace_back(u->GetScriptClass()->GetId(), u->GetPlayerNumber());
  };
  GetAIHooks().startPlayerAI = [](int32_t player, const char* profile, int32_t difficulty) {
    started.push_back(std::to_string(player) + " " + profile + " " + std::to_string(difficulty));
  };
  // Tent is derived from TTent, so this also shows that the class test follows the ancestry. The
  // hall has the same owner and serves as the counterexample.
  CZNBuilding* tent = Settled("Tent", 2, TPoint{2000, 2000}, 0, 0, 5);
  CZNBuilding* hall = Settled("Hall", 2, TPoint{4000, 2000}, 0, 0, 5);
  CZNSettlement* camp = tent->GetSettlement();
  ASSERT_NE(camp, nullptr);
  ASSERT_NE(camp->GetHolder(), nullptr);
  camp->KillAllThreads();
  hall->GetSettlement()->KillAllThreads();
  TeutonDisaster();
  const bool armed = GetAIHooks().registerObject != nullptr;
  EXPECT_EQ(camp->GetPlayerNumber(), 14);
  EXPECT_EQ(hall->GetSettlement()->GetPlayerNumber(), 2) << "no tent, no uprising";
  // Three units split as 3 / 2 = 1 metal and two archers. The hook already sees player 14, so the
  // owner was set before the registration.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"TeutonMetal", 14}, {"TeutonArcher", 14}, {"TeutonArcher", 14}};
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(camp->GetHolder()->Units().size(), 3u);
  EXPECT_EQ(started, std::vector<std::string>{"14 _Teuton 3"});
  // A player 14 already led by an opponent keeps it.
  started.clear();
  // Just a non-null value: TeutonDisaster compares the pointer with null and does not follow it.
  // It is set back to null right after the call, before other code can use it.
  CZNAI* const fake = reinterpret_cast<CZNAI*>(&ini);
  GetGame()->GetPlayer(14)->ai = fake;
  TeutonDisaster();
  GetGame()->GetPlayer(14)->ai = nullptr;
  EXPECT_TRUE(started.empty());
  GetAIHooks() = savedHooks;
  g_constIni = savedIni;
  EXPECT_TRUE(armed);
}

// A point is made at once even for amount 0. With animations of 300 ms, running to 5000 leaves
// plenty of time for it to go out and be removed.
TEST_F(BuildingTest, FireAtAmountZeroLeavesNoPointOnAnIntactBuilding) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 300, 0}, {1, -1, -1, 300, 0}, {2, -1, -1, 300, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("House");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->SetFireAt(TPoint{1000, 990}, 0);
  ASSERT_EQ(b->GetFireSmokes().size(), 1u);
  RunUntil(5000);
  EXPECT_TRUE(b->GetFireSmokes().empty());
  Class("FireSmoke")->SetEntity(nullptr);
  delete b;
}

TEST_F(BuildingTest, FireOnAnIntactBuildingIsCappedAndChangesPerAnimationLimited) {
  // Animations of 100000 ms keep the whole test within one of them, so the limit on changes per
  // animation is not reset midway.
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 100000, 0}, {1, -1, -1, 100000, 0}, {2, -1, -1, 100000, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("House");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->SetFireAt(TPoint{1000, 990}, 90);
  CZNFireSmokePoint* p = b->GetFireSmokes()[0];
  ASSERT_NE(p->fire, nullptr);
  // The requested 90 is cut to 60 on a building that is not broken. Setting it counts as the first
  // change of this animation.
  EXPECT_EQ(p->fire->amount, 60);
  // Four more changes are allowed in this animation, the sixth is ignored.
  for (int32_t i = 0; i < 4; ++i) p->fire->Add(-1);
  EXPECT_EQ(p->fire->amount, 56);
  p->fire->Add(-10);
  EXPECT_EQ(p->fire->amount, 56);
  Class("FireSmoke")->SetEntity(nullptr);
  delete b;
}

TEST_F(BuildingTest, SmokeOfADamagedBuildingStaysAtForty) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 100000, 0}, {1, -1, -1, 100000, 0}, {2, -1, -1, 100000, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("Hall");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->damagestate = 1;
  // The point is built by hand and hung on the building, so that the smoke can start at 46, above
  // the value it has to settle at.
  auto* p = new CZNFireSmokePoint(b, TPoint{1, 1}, Class("Fire"), Class("FireSmoke"));
  b->firesmokes.push_back(p);
  p->smoke = new CZNFireSmoke(Class("FireSmoke"), TPoint{1, 1}, p);
  p->smoke->amount = 46;
  p->AddFire(30);
  EXPECT_EQ(p->smoke->amount, 40);
  Class("FireSmoke")->SetEntity(nullptr);
  delete b;
}

TEST_F(BuildingTest, HolderCapacityForceAndRepairRate) {
  CZNHolder h(0xFFFF, 1);
  CZNUnit a, c;
  a.repair_rate = 9;
  c.repair_rate = 7;
  EXPECT_EQ(h.AddUnit(a.handle, false), 1);
  // Adding a unit that is already inside succeeds without counting it twice, even though the
  // capacity of 1 is used up.
  EXPECT_EQ(h.AddUnit(a.handle, false), 1);
  EXPECT_EQ(h.units, 1);
  EXPECT_EQ(h.AddUnit(c.handle, false), 0);
  // The force argument overrides the capacity: the same unit was refused a moment ago, and the
  // holder now has two units for one place.
  EXPECT_EQ(h.AddUnit(c.handle, true), 1);
  EXPECT_EQ(h.units, 2);
  EXPECT_EQ(h.GetRepairRate(), 4);  // IntSqrt(16)
  h.RemoveUnit(a.handle);
  h.RemoveUnit(a.handle);
  EXPECT_EQ(h.units, 1);
  // A holder deletes the units still inside when it is destroyed. These units are local variables,
  // so both must be out before the holder goes.
  h.RemoveUnit(c.handle);
}

// A sum of -30 has no square root; the rate must come out as 0 rather than a huge number from an
// unsigned conversion.
TEST_F(BuildingTest, NegativeRepairSumGivesRateZero) {
  CZNHolder h(0xFFFF, 5);
  CZNUnit a;
  a.repair_rate = -30;
  h.AddUnit(a.handle, false);
  EXPECT_EQ(h.GetRepairRate(), 0);
  h.RemoveUnit(a.handle);
}

TEST_F(BuildingTest, DeletingAHolderDeletesTheUnitsInside) {
  auto* h = new CZNHolder(0xFFFF, 5);
  auto* a = new CZNUnit();
  auto* c = new CZNUnit();
  ASSERT_EQ(a->EnterHolder(h, false), 1);
  ASSERT_EQ(c->EnterHolder(h, false), 1);
  // The handles are noted beforehand, because the pointers may not be used once the holder has
  // deleted its units.
  const uint16_t ha = a->handle, hc = c->handle;
  EXPECT_EQ(a->holder, h->handle);
  EXPECT_FALSE(a->IsOnMap());
  delete h;
  // Moves the clock on so that deletions still pending are carried out before the handles are
  // looked up.
  RunUntil(10);
  EXPECT_EQ(GetObjectByHandle(ha), nullptr);
  EXPECT_EQ(GetObjectByHandle(hc), nullptr);
}

// A broken building offers only its repair (and not while repairing, nor
// with "auto_repair"); an unbroken one offers everything but the repair.
TEST_F(BuildingTest, OnlyTheRepairIsEnabledWhileBroken) {
  // The file does not exist, so the registry holds no commands from it and the test adds its own
  // two.
  CreateCommandRegistry("nosuch.xml");
  auto add = [](const char* name) {
    auto* info = new TUCmdInfo();
    info->name = info->method = name;
    return g_cmdRegistry->AddCommandInfo(info);
  };
  const int32_t train = add("train"), repair = add("repair");
  CZNBuilding* b = NewBuilding("House");
  EXPECT_TRUE(b->IsCommandEnabled(train));
  EXPECT_FALSE(b->IsCommandEnabled(repair));
  b->Damage(100);
  ASSERT_TRUE(b->IsBroken());
  EXPECT_FALSE(b->IsCommandEnabled(train));
  EXPECT_TRUE(b->IsCommandEnabled(repair));
  // Index 99 was never added, so no description is found and the command counts as disabled.
  EXPECT_FALSE(b->IsCommandEnabled(99)) << "no description";
  b->RRepair();
  EXPECT_TRUE(b->IsCommandEnabled(train));
  EXPECT_FALSE(b->IsCommandEnabled(repair));
  delete b;
  DestroyCommandRegistry();
}

// The bonus of 10 is lost once at half health and again when the building breaks. House takes the
// full blow of 50, and the population falls from 50 to 40.
TEST_F(BuildingTest, AHouseAtHalfHealthLosesItsPopulationBonusTwice) {
  CZNBuilding* b = Settled("House", 0, TPoint{1000, 1000}, 0, 0, 50);
  CZNSettlement* st = b->GetSettlement();
  ASSERT_NE(st, nullptr);
  b->Damage(50);
  EXPECT_EQ(b->health, 50);
  EXPECT_EQ(st->population, 40);
  EXPECT_EQ(st->popdied, 10);
  // Never below 0: only what was left counts as died.
  st->population = 3;
  b->Damage(50);
  // With 3 people left a loss of 10 takes just those 3, so the dead go from 10 to 13, not to 20.
  EXPECT_EQ(st->population, 0);
  EXPECT_EQ(st->popdied, 13);
}

// Orders paid from the store: refusals in order gold, food, population,
// shown to the local owner only, with nothing taken; a paid order takes
// gold, food and population and counts them; a refund undoes it all.
TEST_F(BuildingTest, PaymentsRefuseInOrderAndRefundsUndoThem) {
  // The minimum decides the last two cost cases at population 14: a cost of 5 would leave 9 and is
  // refused, a cost of 4 leaves exactly 10 and is allowed.
  SettlementConstants().MinPopulation = 10;
  game->SetLocalPlayer(0);
  BuildingReadyGame::Set(game, 1);
  g_userNotifications = new CZNUserNotifications();
  for (const char* id : {"gold lack", "food lack", "pop lack"}) g_userNotifications->types[id].sound = "x.wav";
  struct Case {
    int32_t gold, food, pop;  // the costs
    int32_t player;
    const char* refusal;  // null: paid
  } cases[] = {
      {30, 30, 30, 0, "gold lack"}, {5, 30, 30, 0, "food lack"}, {5, 5, 5, 0, "pop lack"},
      {5, 5, 4, 0, nullptr},        {30, 5, 4, 1, "gold lack"},
  };
  for (const Case& c : cases) {
    CZNBuilding* b = Settled("House", c.player, TPoint{1000, 1000}, 20, 10, 14);
    CZNSettlement* st = b->GetSettlement();
    CZNWarehouse* w = st->GetWarehouse();
    CZNPlayer* owner = b->GetOwner();
    ASSERT_NE(owner, nullptr);
    // Starting the statistics at 100 makes both directions visible: 105 after paying, and 100
    // again after the refund.
    GetPlayerStatsRecord(owner->id).gold = 100;
    GetPlayerStatsRecord(owner->id).food = 100;
    TUCmdInfo info;
    info.costgold = c.gold;
    info.costfood = c.food;
    info.costpop = c.pop;
    info.sclass = "House";
    CZNCmdVoid cmd;
    cmd.description = &info;
    g_userNotifications->slots.clear();
    const bool paid = b->PayCommand(&cmd);
    EXPECT_EQ(paid, c.refusal == nullptr) << c.gold << " " << c.food << " " << c.pop;
    for (const char* id : {"gold lack", "food lack", "pop lack"}) {
      // The count comes first because operator[] would add an empty slot to the map.
      const bool shown = g_userNotifications->slots.count(id) && !g_userNotifications->slots[id].entries.empty();
      const bool expected = c.refusal && c.player == 0 && std::string(id) == c.refusal;
      EXPECT_EQ(shown, expected) << id << " for costs " << c.gold << " " << c.food << " " << c.pop;
    }
    if (!paid) {
      EXPECT_EQ(w->Current(kResourceGold), 20);
      EXPECT_EQ(w->Current(kResourceFood), 10);
      EXPECT_EQ(st->population, 14);
      EXPECT_EQ(GetPlayerStatsRecord(owner->id).gold, 100);
      continue;
    }
    EXPECT_EQ(w->Current(kResourceGold), 15);
    EXPECT_EQ(w->Current(kResourceFood), 5);
    EXPECT_EQ(st->population, 10);
    EXPECT_EQ(GetPlayerStatsRecord(owner->id).gold, 105);
    EXPECT_EQ(GetPlayerStatsRecord(owner->id).food, 105);
    // Spending is also kept per class, under the name in the command's sclass; the refund must
    // bring that entry back to 0.
    EXPECT_EQ(GetPlayerStatsRecord(owner->id).class_gold["House"], 5u);
    b->RefundCommand(&cmd);
    EXPECT_EQ(w->Current(kResourceGold), 20);
    EXPECT_EQ(w->Current(kResourceFood), 10);
    EXPECT_EQ(st->population, 14);
    EXPECT_EQ(GetPlayerStatsRecord(owner->id).gold, 100);
    EXPECT_EQ(GetPlayerStatsRecord(owner->id).food, 100);
    EXPECT_EQ(GetPlayerStatsRecord(owner->id).class_gold["House"], 0u);
  }
  delete g_userNotifications;
  g_userNotifications = nullptr;
  BuildingReadyGame::Set(game, 0);
}

TEST_F(BuildingTest, GoldenRainSharesThreeHundredGold) {
  CZNBuilding* v[3];
  // The villages belong to three different players, which shows that the reward does not look at
  // the owner. Each starts with 7 gold and gets 300 / 3 = 100.
  for (int32_t i = 0; i < 3; ++i) v[i] = Settled("Village", i, TPoint{1000 + 600 * i, 1000}, 7, 0, 20);
  CZNBuilding* hall = Settled("Hall", 0, TPoint{1000, 2000}, 7, 0, 20);
  // The counting call comes first and gives nothing; otherwise the stores would end above 107.
  EXPECT_EQ(GoldenRain(1, false), 3);
  EXPECT_EQ(GoldenRain(3, true), 3);
  for (CZNBuilding* b : v) EXPECT_EQ(b->GetStore()->Current(kResourceGold), 107);
  EXPECT_EQ(hall->GetStore()->Current(kResourceGold), 7) << "not a village, town hall or outpost";
  // Fewer than one rewarded building: reported, nothing given.
  EXPECT_EQ(GoldenRain(0, true), 0);
  for (CZNBuilding* b : v) EXPECT_EQ(b->GetStore()->Current(kResourceGold), 107);
}

// A copy of a central building founds a new settlement at the end of the
// map's table; any other copy joins the source's settlement.
TEST_F(BuildingTest, CopiesOfBuildingsJoinOrFoundSettlements) {
  CZNBuilding* hall = Settled("Hall", 3, TPoint{1000, 1000}, 0, 0, 20);
  CZNSettlement* st = hall->GetSettlement();
  CZNBuilding* house = NewBuilding("House");
  house->SetPlayer(3);
  st->AddBuilding(house->handle);
  hall->SetHealth(100);
  hall->UpdateDamageState();
  // The table size is taken before either copy is made, so the later check also proves that
  // copying the house founded no settlement.
  const size_t before = map->settlements.size();

  auto* houseCopy = KindOf<CZNBuilding>(house->Clone());
  ASSERT_NE(houseCopy, nullptr);
  EXPECT_EQ(houseCopy->GetSettlement(), st);
  auto* hallCopy = KindOf<CZNBuilding>(hall->Clone());
  ASSERT_NE(hallCopy, nullptr);
  ASSERT_EQ(map->settlements.size(), before + 1);
  CZNSettlement* fresh = map->settlements.back();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(hallCopy->GetSettlement(), fresh);
  EXPECT_EQ(fresh->GetCentralBuilding(), hallCopy);
  EXPECT_EQ(fresh->GetPlayerNumber(), 3);
  // The new settlement takes its first-building class from the copied hall, as if it had been
  // founded with it.
  EXPECT_EQ(fresh->classoffirstbuilding, "Hall");
  EXPECT_EQ(hallCopy->GetDamageState(), hall->GetDamageState());
}

// Starvation: 20 food from each village's store and from each food wagon,
// on the map or in a garrison; an emptied wagon dies.
TEST_F(BuildingTest, StarvationTakesFoodFromStoresAndWagons) {
  CZNBuilding* village = Settled("Village", 0, TPoint{1000, 1000}, 0, 30, 20);
  CZNBuilding* poor = Settled("Village", 1, TPoint{2000, 1000}, 0, 5, 20);
  CZNBuilding* hall = Settled("Hall", 0, TPoint{3000, 1000}, 0, 30, 20);
  auto wagon = [&](int32_t type, int32_t amount, const TPoint& at) {
    auto* w = KindOf<CZNWagon>(New("Trader"));
    EXPECT_NE(w, nullptr);
    w->SetPlayer(0);
    w->SetPos(at, true, true);
    w->SetType(type);
    w->SetAmount(amount);
    return w;
  };
  CZNWagon* full = wagon(kResourceFood, 50, TPoint{1500, 2000});
  CZNWagon* light = wagon(kResourceFood, 15, TPoint{1800, 2000});
  CZNWagon* gold = wagon(kResourceGold, 50, TPoint{2100, 2000});
  CZNWagon* inside = wagon(kResourceFood, 40, TPoint{2400, 2000});
  // The wagon enters the garrison of a hall whose store is spared. Its load still drops from 40 to
  // 20, because wagons are reached wherever they stand.
  ASSERT_EQ(inside->EnterHolder(hall->GetSettlement()->GetHolder(), true), 1);
  Starvation();
  EXPECT_EQ(village->GetStore()->Current(kResourceFood), 10);
  EXPECT_EQ(poor->GetStore()->Current(kResourceFood), 0);
  EXPECT_EQ(hall->GetStore()->Current(kResourceFood), 30) << "not a village, town hall or outpost";
  EXPECT_EQ(full->amount, 30);
  // 15 - 20 is clamped to 0, and reaching 0 is what kills the wagon.
  EXPECT_EQ(light->amount, 0);
  EXPECT_TRUE(light->IsDead());
  EXPECT_EQ(gold->amount, 50);
  EXPECT_EQ(inside->amount, 20);
}

// The target search: the first enemy seen becomes the choice; a later one
// between min_range and range ends the search at once.
TEST_F(BuildingTest, BestTargetEndsAtTheFirstLaterCandidateInRange) {
  CZNBuilding* tower = NewBuilding("Hall");
  tower->SetPlayer(0);
  tower->SetPos(TPoint{2000, 2000}, true, true);
  // The values are set on the object directly, since the class gives none. Sight reaches y = 1000
  // to 3000, so all three enemies are seen, but only those within 500 can be hit.
  tower->sight = 1000;
  tower->range = 500;
  tower->minrange = 100;
  auto enemy = [&](int32_t y) {
    auto* u = KindOf<CZNUnit>(New("Soldier"));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(1);
    u->SetPos(TPoint{2000, y}, true, true);
    return u;
  };
  // Cells are scanned from small y to large y, so the order of these rows, 1100 / 256 = 4, then 6,
  // then 8, is the order in which the enemies are met.
  CZNUnit* far = enemy(1100);    // row 4, beyond range
  CZNUnit* inRange = enemy(1700);  // row 6: 300 - radii
  CZNUnit* later = enemy(2200);  // row 8: also in range, never reached
  ASSERT_TRUE(GetGamePlayer(0)->enemyflags & (1u << 1));
  EXPECT_EQ(BuildingBestTarget(tower), inRange);
  EXPECT_EQ(inRange->GetDanger(), 1);
  // Danger 0 shows that the scan ended before this unit: only the unit returned has its danger
  // raised.
  EXPECT_EQ(later->GetDanger(), 0);
  delete inRange;
  EXPECT_EQ(BuildingBestTarget(tower), later);
  delete later;
  EXPECT_EQ(BuildingBestTarget(tower), far) << "the first candidate when none is in range";
  delete far;
  EXPECT_EQ(BuildingBestTarget(tower), nullptr);
  delete tower;
}

// A splash sets the building's fire points near the blow on fire, at
// 90 - distance / 3.
TEST_F(BuildingTest, ASplashSetsNearFirePointsOnFire) {
  CZNEntity* fire = objects_test::MakeEntity({{0, -1, -1, 100000, 0}, {1, -1, -1, 100000, 0}, {2, -1, -1, 100000, 0}});
  GiveEntity("Fire", fire);
  Class("FireSmoke")->SetEntity(fire);
  CZNEntity* house = objects_test::MakeEntity({{0, -1, -1, 1000, 0}});
  // The second point lies 600 away while the soldier's splash radius is 100, so only the first can
  // catch fire from a blow 30 units beside it.
  house->points[0] = TZNEntityPoint{0, 0, kPointFire};
  house->points[1] = TZNEntityPoint{600, 0, kPointFire};
  house->pointCount = 2;
  Class("House")->SetEntity(house);
  CZNBuilding* b = Settled("House", 1, TPoint{1000, 1000}, 0, 0, 50);
  const std::vector<TPoint> points = b->EntityMapPoints(kPointFire, 64, false);
  ASSERT_EQ(points.size(), 2u);
  ApplySplashDamage(Class("Soldier"), points[0].x + 30, points[0].y);
  ASSERT_EQ(b->GetFireSmokes().size(), 1u) << "the far point is out of reach";
  CZNFireSmokePoint* p = b->GetFireSmokes()[0];
  EXPECT_EQ(p->firepoint.x, points[0].x);
  ASSERT_NE(p->fire, nullptr);
  EXPECT_GT(b->damagetaken, 0);
  // 90 - 30 / 3 = 80, capped at 60 while the building is not broken.
  EXPECT_EQ(p->fire->amount, std::min(80, 60));
  // The house entity belongs to this test, so the class has to let go of it before it is deleted.
  Class("House")->SetEntity(nullptr);
  Class("FireSmoke")->SetEntity(nullptr);
  delete house;
}

TEST_F(BuildingTest, ABuildingKeepsItsStateAndFiresThroughSaveAndLoad) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 100000, 0}, {1, -1, -1, 100000, 0}, {2, -1, -1, 100000, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("House");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->SetUserName("Old Mill");
  // House is not central and takes all 60, which leaves 40 percent and state 2. The saved building
  // so has a state, a damage count and a fire that all differ from a new one.
  b->Damage(60);
  b->SetFireAt(TPoint{1000, 990}, 20);
  ASSERT_EQ(b->GetDamageState(), 2);
  ASSERT_EQ(b->GetFireSmokes().size(), 1u);
  const int32_t burning = b->GetFireSmokes()[0]->fire->amount;
  const uint16_t h = b->handle;
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    // The bytes arrive when the stream is closed, so the string must outlive the stream and may be
    // read only after Close.
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    save.PersistObject(b, "obj");
    save.Close();
  }
  // The original has to go before the load, because the loaded building takes the same handle.
  b->Remove();
  delete b;
  RunUntil(GetGame()->GetGameTimeValue() + 10);

  auto load = [&](const std::string& in, const char** error) {
    CZNPersistStreamLoad l;
    l.Attach(new CTestMemFile(in), true);
    CZNPersistent* p = nullptr;
    *error = l.LoadObject(&p, "obj");
    return p;
  };
  const char* error = nullptr;
  auto* l = KindOf<CZNBuilding>(load(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->handle, h);
  EXPECT_EQ(l->health, 40);
  EXPECT_EQ(l->GetDamageState(), 2);
  EXPECT_EQ(l->damagetaken, 60);
  EXPECT_EQ(l->username, "Old Mill");
  ASSERT_EQ(l->GetFireSmokes().size(), 1u);
  CZNFireSmokePoint* p = l->GetFireSmokes()[0];
  EXPECT_EQ(p->firepoint.x, 1000);
  EXPECT_EQ(p->firepoint.y, 990);
  ASSERT_NE(p->fire, nullptr);
  EXPECT_EQ(p->fire->amount, burning);
  l->Remove();
  delete l;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  // A cut stream gives an error name and no object.
  for (size_t cut : {bytes.size() / 3, bytes.size() - 2}) {
    error = nullptr;
    CZNPersistent* q = load(bytes.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    EXPECT_EQ(q, nullptr);
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
  Class("FireSmoke")->SetEntity(nullptr);
}

}  // namespace

namespace {

// The string is declared before the stream and filled by Close, so it is complete by the time it
// is returned.
std::string SaveBuilding(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

}  // namespace

// A shipyard's land and sea areas, which the computer opponent's map
// analysis sets, travel with the building's own save.
TEST_F(BuildingTest, TheShipyardAreasSurviveTheBuildingsSave) {
  CZNBuilding* b = NewBuilding("Hall");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->lsaGround = 2;
  b->lsaWater = 1;
  const std::string bytes = SaveBuilding(b);
  // Frees the handle for the loaded building, which the byte comparison at the end relies on.
  b->Delete();
  CZNPersistent* p = nullptr;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_EQ(load.LoadObject(&p, "obj"), nullptr);
  }
  CZNBuilding* l = KindOf<CZNBuilding>(p);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->lsaGround, 2);
  EXPECT_EQ(l->lsaWater, 1);
  // Saving the loaded building must give the same bytes again, which also covers the fields not
  // compared one by one.
  EXPECT_EQ(SaveBuilding(l), bytes);
  l->Delete();
}

// A blow on a central building passes part of its damage to a random unit of
// the garrison; a unit that dies of it is deleted at once (it stands on no
// map), and the blow goes on without touching it again.
TEST_F(BuildingTest, AGarrisonUnitKilledThroughItsHallIsGoneAndTheHallTakesItsShare) {
  CZNBuilding* hall = Settled("Hall", 0, TPoint{3000, 1000}, 0, 30, 20);
  ASSERT_TRUE(hall->IsCentral());
  auto* inside = KindOf<CZNWagon>(New("Trader"));
  ASSERT_NE(inside, nullptr);
  inside->SetPlayer(0);
  inside->SetPos(TPoint{3200, 1000}, true, true);
  ASSERT_EQ(inside->EnterHolder(hall->GetSettlement()->GetHolder(), true), 1);
  // The handle is kept because the blow deletes the unit; afterwards its pointer may not be read,
  // so the blow's size is worked out beforehand too.
  const uint16_t handle = inside->handle;
  ASSERT_GT(inside->maxhealth, 0);
  hall->SetHealth(hall->maxhealth / 2);
  const int32_t before = hall->health;
  // At half health half the blow goes to the unit: twice its health.
  const int32_t blow = inside->maxhealth * 4;
  // With the hall at 100 of 200 its share is half the blow, which is twice the unit's health; the
  // other half goes to the unit and is more than enough to kill it. The product is formed in 64
  // bits before dividing.
  const int32_t share = static_cast<int32_t>(int64_t(blow) * before / hall->maxhealth);
  ASSERT_GE(blow - share, inside->maxhealth);
  hall->Damage(blow);
  EXPECT_EQ(GetObjectByHandle(handle), nullptr) << "the garrison unit died and went";
  // The hall pays its own share only, and its health stops at 0 if that share is larger than what
  // it had.
  EXPECT_EQ(hall->health, std::max(0, before - share));
}
