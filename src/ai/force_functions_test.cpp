// Kind tests by script class, the command check, and the force, settlement,
// class, area and ship counts the AI scripts read, run through the scripts'
// own calls: sides formed by cease fire, player number 15 never an enemy's
// settlement, exact class names, zone neighbours, ship needs, and every
// number out of range answered with 0, false or no change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/ai_kinds.h"
#include "ai/army.h"
#include "ai/force_functions.h"
#include "game/gameplay/player.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/shell/cmd_registry.h"
#include "script/compiled_script_registry.h"

namespace {

using scriptapi_test::g_notes;

class ForceFunctionsTest : public ai_test::AICoreTest {
 protected:
  void SetUp() override {
    AICoreTest::SetUp();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
    // Players 0 and 1 (numbers 1 and 2) in cease fire with each other.
    CeaseFire(0, 1);
    CeaseFire(1, 0);
    g_globalAI = new CZNGlobalAI();
    // The placeholders and an empty grid of the 4096-square map.
    g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->slotresx = g_globalAI->slotresy = 32;
    g_globalAI->GAIKASlots.assign(32 * 32, 0);
    for (int i = 0; i < 2; ++i) g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->LSAs[1]->type = 1;
    g_globalAI->LSAs[2]->type = 2;
    for (int i = 0; i < 3; ++i) g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->GAIKAs[1]->LSA = 2;
    g_globalAI->GAIKAs[1]->adj = {2, 3};
    g_globalAI->GAIKAs[2]->LSA = 2;
    g_globalAI->GAIKAs[2]->adj = {1};
    g_globalAI->GAIKAs[3]->LSA = 1;
    g_globalAI->GAIKAs[3]->adj = {1};
    g_notes.clear();
  }
  void TearDown() override {
    delete g_globalAI;
    g_globalAI = nullptr;
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    AICoreTest::TearDown();
  }
  void WriteScripts() override {
    ai_test::AICoreTest::WriteScripts();
    const char* const classes[][2] = {
        {"BaseTownhall", "Dummy"}, {"Townhall", "BaseTownhall"}, {"RTownhall", "BaseTownhall"},
        {"BaseVillage", "Dummy"},  {"Village", "BaseVillage"},   {"RVillage", "BaseVillage"},
        {"TentVillage", "Village"}, {"Outpost", "Dummy"},        {"GOutpost", "Outpost"},
        {"ROutpost", "Outpost"},   {"BaseShipyard", "Dummy"},    {"Yard", "BaseShipyard"},
        {"Barrack", "Dummy"},      {"BigBarrack", "Barrack"},    {"Shed", "Dummy"},
    };
    for (const auto& c : classes)
      dir.Write(std::string("classes/k_") + c[0] + ".sc.xml",
                std::string("<class id='") + c[0] + "' parent='" + c[1] +
                    "' cpp_class='CZNBuilding'><properties maxhealth='100' is_central_building='1'/></class>");
    dir.Write("classes/k_soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  void CeaseFire(int32_t a, int32_t b) { game->GetPlayer(a)->relations[b] |= kRelCeaseFire; }

  // A settlement of the player whose central building is of the class.
  CZNSettlement* Settled(const char* cls, int32_t player) {
    CZNBuilding* b = KindOf<CZNBuilding>(New(cls));
    EXPECT_NE(b, nullptr) << cls;
    if (!b) return nullptr;
    b->SetPlayer(player);
    b->SetPos(TPoint{1000, 1000}, true, true);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, player, Class(cls), 1000, 10, 5, 0, 0, 100, 100);
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    st->AddBuilding(b->handle);
    st->centralbuilding = b->handle;
    return st;
  }
  // Runs the statements (a "void" script) and answers the notes.
  std::vector<int32_t> Run(const std::string& body) {
    static int n = 0;
    const std::string name = "t/f" + std::to_string(++n) + ".vs";
    g_notes.clear();
    EXPECT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), ("{ " + body + " }").c_str(), "void", true),
              nullptr)
        << body;
    EXPECT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {}), nullptr);
    return g_notes;
  }
  CZNArmy& Army(int32_t p) { return *GetPlayerArmy(p); }
  TLSA& Area(uint32_t a) { return *g_globalAI->LSAs[a]; }
};

TEST_F(ForceFunctionsTest, KindTestsFollowTheClassTree) {
  struct Case {
    const char* cls;
    std::vector<AIKind> yes;
  };
  const Case cases[] = {
      {"Townhall", {kKindStronghold, kKindGaulStronghold}},
      {"RTownhall", {kKindStronghold, kKindRomeStronghold}},
      {"BaseTownhall", {kKindStronghold}},
      {"TentVillage", {kKindVillage, kKindGaulVillage}},
      {"RVillage", {kKindVillage, kKindRomeVillage}},
      {"GOutpost", {kKindOutpost, kKindGaulOutpost}},
      {"ROutpost", {kKindOutpost, kKindRomeOutpost}},
      {"Yard", {kKindShipyard}},
      {"BigBarrack", {kKindBarrack, kKindGaulBarrack}},
      {"Shed", {}},
  };
  for (const Case& c : cases) {
    CZNSettlement* st = Settled(c.cls, 0);
    ASSERT_NE(st, nullptr);
    for (int32_t k = 0; k < kKindCount; ++k) {
      bool expected = false;
      for (AIKind y : c.yes) expected = expected || y == k;
      EXPECT_EQ(IsSettlementOfKind(st, static_cast<AIKind>(k)), expected) << c.cls << " kind " << k;
      EXPECT_EQ(IsBuildingOfKind(st->GetCentralBuilding(), static_cast<AIKind>(k)), expected) << c.cls;
    }
  }
  // The class data have no "RBarracks": the Roman test is false for every
  // building, and the barracks test is "Barrack" alone.
  for (int32_t k = 0; k < kKindCount; ++k) {
    EXPECT_FALSE(IsSettlementOfKind(nullptr, static_cast<AIKind>(k)));
    EXPECT_FALSE(IsBuildingOfKind(nullptr, static_cast<AIKind>(k)));
  }
  CZNSettlement* empty = Settled("Shed", 0);
  empty->centralbuilding = 0xFFFF;
  EXPECT_FALSE(IsSettlementOfKind(empty, kKindShipyard)) << "no central building";
}

TEST_F(ForceFunctionsTest, SidesFollowCeaseFire) {
  Army(0).MilUnits = 3;
  Army(1).MilUnits = 4;
  Army(2).MilUnits = 5;
  Army(15).MilUnits = 7;
  Army(0).ClassCount["GArcher"] = 2;
  Army(0).ClassCount["garcher"] = 9;
  Army(1).ClassCount["GArcher"] = 1;
  Army(2).ClassCount["GArcher"] = 6;
  EXPECT_EQ(Run("Note(MilUnits(1)); Note(AllyMilUnits(1)); Note(EnemyMilUnits(1));"
                " Note(AllyMilUnits(3)); Note(EnemyMilUnits(3));"
                " Note(Count(1, \"GArcher\")); Note(AllyCount(1, \"GArcher\")); Note(EnemyCount(1, \"GArcher\"));"
                " Note(Count(1, \"GARCHER\"));"),
            (std::vector<int32_t>{3, 7, 12, 5, 14, 2, 3, 6, 0}));
  // Numbers outside 1..16 answer 0.
  EXPECT_EQ(Run("Note(MilUnits(0)); Note(AllyMilUnits(17)); Note(EnemyMilEval(-1)); Note(Count(0, \"GArcher\"));"),
            (std::vector<int32_t>{0, 0, 0, 0}));
}

// A player number is any 32-bit value from a script: the extremes answer 0
// and change nothing, as every other number outside 1..16 does.
TEST_F(ForceFunctionsTest, PlayerNumbersAtTheIntLimitsAnswerNothing) {
  Army(0).MilUnits = 3;
  Army(15).MilUnits = 7;
  Army(0).ClassCount["GArcher"] = 2;
  Area(1).shipcount[0] = 2;
  Area(1).shipneed[0] = 5;
  for (const char* number : {"(-2147483647 - 1)", "2147483647", "(-2147483647)"}) {
    std::string script;
    for (const char* call : {"MilUnits(#)", "AllyMilUnits(#)", "EnemyMilUnits(#)", "EnemyMilEval(#)",
                             "Strongholds(#)", "EnemyVillages(#)", "Count(#, \"GArcher\")",
                             "EnemyCount(#, \"GArcher\")", "Ships(#, 1)", "EnemyShips(#, 1)", "ShipNeeds(#, 1)",
                             "CheckLsaPath(2, 2, #)"}) {
      std::string c = call;
      c.replace(c.find('#'), 1, number);
      script += "Note(" + c + "); ";
    }
    script += std::string("IncShipNeeds(") + number + ", 1); ClrShipNeeds(" + number + ", 1);";
    EXPECT_EQ(Run(script.c_str()), std::vector<int32_t>(12, 0)) << number;
  }
  EXPECT_EQ(Area(1).shipneed[0], 5);
  for (int32_t p = 1; p < 16; ++p) EXPECT_EQ(Area(1).shipneed[p], 0);
  EXPECT_EQ(ControlledNeighbors(1, INT32_MIN), 0);
  SetZoneControlFlag(2, INT32_MIN, true);
  EXPECT_FALSE(GetZoneControlFlag(2, INT32_MIN));
}

TEST_F(ForceFunctionsTest, SettlementCountsLeavePlayerFifteenOutOfTheEnemies) {
  Settled("Townhall", 0);
  Settled("RTownhall", 1);
  Settled("TentVillage", 2);
  Settled("GOutpost", 2);
  Settled("Townhall", 14);  // player number 15
  Settled("Townhall", 15);  // player number 16
  CeaseFire(2, 14);
  EXPECT_EQ(Run("Note(Strongholds(1)); Note(AllyStrongholds(1)); Note(EnemyStrongholds(1));"
                " Note(Villages(1)); Note(EnemyVillages(1)); Note(EnemyOutposts(2)); Note(Outposts(3));"
                " Note(AllyStrongholds(3)); Note(EnemyStrongholds(3));"),
            (std::vector<int32_t>{1, 2, 1, 0, 1, 1, 1, 1, 3}));
}

TEST_F(ForceFunctionsTest, ShipCountsAndNeeds) {
  Area(1).shipcount[0] = 2;
  Area(1).shipcount[1] = 3;
  Area(1).shipcount[2] = 4;
  Area(1).shipneed[0] = 5;
  EXPECT_EQ(Run("Note(Ships(1, 1)); Note(AllyShips(1, 1)); Note(EnemyShips(1, 1)); Note(ShipNeeds(1, 1));"
                " ClrShipNeeds(1, 1); IncShipNeeds(1, 1); IncShipNeeds(1, 1); Note(ShipNeeds(1, 1));"
                " Note(IsWaterLsa(1)); Note(IsWaterLsa(2));"),
            (std::vector<int32_t>{2, 3, 4, 5, 2, 1, 0}));
  // Areas and players out of range: 0, false, no change anywhere.
  EXPECT_EQ(Run("IncShipNeeds(1, 3); IncShipNeeds(17, 1); IncShipNeeds(0, 1); ClrShipNeeds(1, -1);"
                " ClrShipNeeds(-5, 1); IncShipNeeds(1, 0);"
                " Note(Ships(1, 3)); Note(Ships(1, -1)); Note(Ships(17, 1)); Note(AllyShips(0, 1));"
                " Note(EnemyShips(1, 70000)); Note(ShipNeeds(1, 0)); Note(IsWaterLsa(3)); Note(IsWaterLsa(-1));"
                " Note(CheckLsaPath(1, 9, 1)); Note(CheckLsaPath(2, 2, 1)); Note(CheckLsaPath(2, 2, 17));"),
            (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Area(1).shipneed[0], 2);
  for (int32_t p = 1; p < 16; ++p) EXPECT_EQ(Area(1).shipneed[p], 0);
  for (int32_t p = 0; p < 16; ++p) EXPECT_EQ(Area(0).shipneed[p], 0) << "the placeholder never changes";
}

TEST_F(ForceFunctionsTest, ZoneAreasAndNeighbours) {
  g_globalAI->GAIKASlots[0] = 3;  // cell (0, 0): the sea zone
  EXPECT_EQ(Run("Note(GAIKA::LSA(GetGAIKA(1))); Note(GAIKA::LSA(GetGAIKA(3))); Note(GAIKA::LSA(GetGAIKA(0)));"
                " Note(GAIKA::LSA(GetGAIKA(99))); Note(LSA(5, 5)); Note(LSA(Point(127, 127)));"
                " Note(LSA(-1, -1)); Note(LSA(-5, 100)); Note(LSA(128, 0));"
                " Note(GAIKA::Neighbors(GetGAIKA(1))); Note(GAIKA::Neighbor(GetGAIKA(1), 1));"
                " Note(GAIKA::Neighbor(GetGAIKA(1), 2)); Note(GAIKA::Neighbor(GetGAIKA(1), -1));"
                " Note(GAIKA::Neighbors(GetGAIKA(40))); Note(GAIKA::Neighbor(GetGAIKA(40), 0));"),
            (std::vector<int32_t>{2, 1, 0, 0, 1, 1, 0, 0, 0, 2, 3, 0, 0, 0, 0}));
}

TEST_F(ForceFunctionsTest, ControlFlagAndControlledNeighbours) {
  CZNSettlement* own = Settled("Townhall", 1);
  g_globalAI->GAIKAs[2]->settlement = own->id;
  SetPlayerAI(1, new CZNAI(Sync(), 1, g_globalAI->GAIKACount()));
  SetZoneControlFlag(2, 2, true);
  EXPECT_TRUE(GetZoneControlFlag(2, 2));
  EXPECT_EQ(GetPlayerAI(1)->LAIKAs[GetPlayerAI(1)->GAIKAMap[2]].flags & LAIKA::kControl, LAIKA::kControl);
  EXPECT_FALSE(GetZoneControlFlag(1, 2));
  SetZoneControlFlag(2, 2, false);
  EXPECT_FALSE(GetZoneControlFlag(2, 2));
  struct Bad {
    int32_t zone, player;
  } bad[] = {{0, 2}, {4, 2}, {-1, 2}, {2, 0}, {2, 17}, {2, 3}};  // player number 3 has no AI
  for (const Bad& b : bad) {
    SetZoneControlFlag(b.zone, b.player, true);
    EXPECT_FALSE(GetZoneControlFlag(b.zone, b.player)) << b.zone << " " << b.player;
  }
  for (const LAIKA& l : GetPlayerAI(1)->LAIKAs) EXPECT_EQ(l.flags & LAIKA::kControl, 0);

  EXPECT_EQ(ControlledNeighbors(1, 2), 1);
  EXPECT_EQ(ControlledNeighbors(1, 1), 0);
  EXPECT_EQ(ControlledNeighbors(3, 2), 0) << "its neighbour has no settlement";
  EXPECT_EQ(ControlledNeighbors(9, 2), 0);
  EXPECT_EQ(ControlledNeighbors(1, 17), 0);
}

TEST_F(ForceFunctionsTest, ShipyardAreasComeFromTheCentralBuilding) {
  CZNSettlement* yard = Settled("Yard", 0);
  CZNSettlement* hall = Settled("Townhall", 0);
  CZNSettlement* unset = Settled("Yard", 0);
  yard->GetCentralBuilding()->lsaWater = 1;
  yard->GetCentralBuilding()->lsaGround = 2;
  hall->GetCentralBuilding()->lsaWater = 1;
  hall->GetCentralBuilding()->lsaGround = 2;
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "t/yard.vs", "{ Note(s.WaterLsa()); Note(s.LandLsa()); }", "void, Settlement s", true),
            nullptr);
  const struct {
    uint16_t handle;
    std::vector<int32_t> areas;
  } cases[] = {{yard->handle, {1, 2}}, {hall->handle, {0, 0}}, {unset->handle, {0, 0}}, {0xFFFF, {0, 0}}};
  for (const auto& c : cases) {
    g_notes.clear();
    EXPECT_EQ(g_scriptRegistry->RunScriptVarargs("t/yard.vs", {ScriptArg::Ref(ScriptRef{c.handle, 0})}), nullptr);
    EXPECT_EQ(g_notes, c.areas) << c.handle;
  }
}

TEST_F(ForceFunctionsTest, CommandCheckAsksForTheUnitsOwner) {
  TUCmdInfo none;
  EXPECT_TRUE(CheckAICommand(&none, {}, nullptr)) << "no verifier: allowed";
  EXPECT_FALSE(CheckAICommand(nullptr, {}, nullptr));

  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "v/owner.vs", "{ if (player == 3) return true; reasonText = \"not yours\"; return false; }",
                "bool, int player, str OUT reasonText", false),
            nullptr);
  TUCmdInfo research;
  research.researchVerifier = "v/owner.vs";
  CZNUnit* mine = KindOf<CZNUnit>(New("Soldier"));
  CZNUnit* other = KindOf<CZNUnit>(New("Soldier"));
  ASSERT_TRUE(mine && other);
  mine->SetPlayer(2);
  other->SetPlayer(5);
  std::string reason;
  EXPECT_TRUE(CheckAICommand(&research, {0xFFF0, mine->handle, other->handle}, &reason));
  EXPECT_FALSE(CheckAICommand(&research, {other->handle, mine->handle}, &reason));
  EXPECT_EQ(reason, "not yours");
  EXPECT_FALSE(CheckAICommand(&research, {}, &reason)) << "no owner to ask for";

  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("v/group.vs", "return false;",
                                                       "bool, ObjList objs, str OUT reasonText", false),
            nullptr);
  TUCmdInfo group;
  group.groupVerifier = "v/group.vs";
  group.param = "p1";
  group.rolloverText = "roll";
  EXPECT_FALSE(CheckAICommand(&group, {mine->handle}, nullptr));
  // Both texts were the check's alone: a later "rollover" outside every
  // check reads the running order's text, not this one.
  EXPECT_EQ(CurrentCmdParam(), "");
  EXPECT_EQ(CurrentCmdRollover(), "");
  delete mine;
  delete other;
}

}  // namespace
