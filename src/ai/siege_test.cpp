// Sieges: the catapult spots of an outpost and of a gate (the angle
// constants against the C library, a blocked spot left out, a gate without
// a side), the nearest spot with its owner and broken-owner rules, the
// attack-or-catapult decision with the garrison simulation, waiting behind
// the spots, the per-unit report of a missing command, and a plan that
// hands the nearest workers to a catapult and squads them.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/siege.h"

#include "ai/movement_natives.h"
#include "ai/squad_list.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/view/entity.h"
#include "game/map/zn_grid.h"
#include "game/movement/pathfinder.h"

namespace {

using Spots = std::vector<std::pair<int32_t, int32_t>>;
using P = std::pair<int32_t, int32_t>;
// Turns a TPoint into a pair, which has an equality operator and which gtest can print when a
// comparison fails.
P Pt(TPoint p) { return P{p.x, p.y}; }

// State that outlives a single test sits outside the fixture object: the kept spot lists, the
// catapult callbacks and the static g_placed. SetUp and TearDown both reset the first two, so a
// test may install callbacks or fill lists without undoing it. The helpers build a settlement, a
// gate or a garrison and read back the order a unit received.
class SiegeTest : public ai_test::ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    ResetSettlementSiegeLists(0);
    ResetSiegeCatapults();
  }
  // The siege state is reset while the base fixture is still up. g_placed holds raw building
  // pointers and is static, so entries left here would reach the next test.
  void TearDown() override {
    ResetSettlementSiegeLists(0);
    ResetSiegeCatapults();
    g_placed.clear();
    reports.clear();
    ZoneNativesTest::TearDown();
  }
  // Both scripts sleep for a long time so that an order given by SiegeRun is still there when the
  // test looks at it. Two are needed because the target orders take an object and move takes a
  // point.
  void WriteScripts() override {
    ZoneNativesTest::WriteScripts();
    dir.Write("s/hit.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    dir.Write("s/go.vs", "// void, Obj this, point pt\n{ Sleep(100000); }\n");
    // The spots expected in the tests lie 512 units out from the building or gate line, within
    // this range of 640.
    dir.Write("classes/z_catapult.sc.xml",
              "<class id='Catapult' parent='Dummy' cpp_class='CZNBuilding'><properties range='640' maxhealth='100'/></class>");
    const char* methods =
        "<method sig='attack' vs='s/hit.vs'/><method sig='ai_attack_gate' vs='s/hit.vs'/>"
        "<method sig='build_catapult' vs='s/hit.vs'/><method sig='move' vs='s/go.vs'/>";
    // Footman, Axeman and Bowman have this class as parent and take the four commands from it.
    // Their own definitions add only what sorts them into workers, siege attackers and ranged
    // units.
    dir.Write("classes/z_military.sc.xml", std::string("<class id='Military' parent='Dummy' cpp_class='CZNUnit'>"
                                                       "<properties maxhealth='50' maxattack='10'/>") +
                                               methods + "</class>");
    dir.Write("classes/z_footman.sc.xml", "<class id='Footman' parent='Military' cpp_class='CZNUnit'/>");
    dir.Write("classes/z_axeman.sc.xml",
              "<class id='Axeman' parent='Military' cpp_class='CZNUnit'><properties damage_type='siege' maxattack='30'/></class>");
    dir.Write("classes/z_bowman.sc.xml",
              "<class id='Bowman' parent='Military' cpp_class='CZNUnit'><properties projectile_class='Arrow'/></class>");
    // Has the same siege damage as the Axeman, but its parent is Dummy and it lists no methods. It
    // is therefore chosen to attack and then has no attack command to give.
    dir.Write("classes/z_mute.sc.xml",
              "<class id='Mute' parent='Dummy' cpp_class='CZNUnit'><properties damage_type='siege' maxattack='30'/></class>");
  }
  // The player-3 outpost at (2048, 2048) in zone 2.
  CZNSettlement* Outpost(int32_t owner = 3) {
    CZNSettlement* st = Settled("Outpost", owner, TPoint{2048, 2048}, 2);
    if (st) st->canbeattacked = 1;
    return st;
  }
  // A null list and an empty one both come out as an empty vector, so a comparison with Spots{}
  // accepts either.
  static Spots Of(const std::vector<TCatapultSpot>* spots) {
    Spots out;
    if (spots)
      for (const TCatapultSpot& s : *spots) out.emplace_back(s.x, s.y);
    return out;
  }
  // The gate stays in the fixture's gates list, and its handle is pushed straight onto the
  // settlement's building list without going through AddBuilding. The settlement must not be null.
  CZNGate* OwnGate(CZNSettlement* st, TPoint a, TPoint b) {
    gates.emplace_back(new CZNGate(a, b));
    EXPECT_TRUE(gates.back()->SetPos(a.x, a.y));
    st->buildinglist.handles.push_back(gates.back()->handle);
    return gates.back().get();
  }
  // The running or first queued command's method, "" for none.
  static std::string Order(const CZNScriptObj* o) {
    for (uint32_t i = 0; o && i < 2; ++i)
      if (const CZNCmd* c = o->GetCommand(i)) return c->method;
    return "";
  }
  // Falls back to the queued command when none is running yet. If both are missing the result is
  // null, the dynamic_cast in the tests yields null too, and their ASSERT_NE stops the test.
  static const CZNCmd* Command(const CZNScriptObj* o) { return o->GetCommand(0) ? o->GetCommand(0) : o->GetCommand(1); }
  // Health is written after the unit has entered, so a test can use values such as 150 or 500
  // although the class has a maxhealth of 50.
  void Garrison(CZNSettlement* st, int32_t health) {
    CZNUnit* u = Unit(3, TPoint{2100, 2100}, "Footman");
    st->GetHolder()->AddUnit(u->handle, true);
    u->health = health;
  }
  std::vector<uint16_t> Handles(const std::vector<CZNUnit*>& units) {
    std::vector<uint16_t> out;
    for (CZNUnit* u : units) out.push_back(u->handle);
    return out;
  }

  // Static so that the callbacks, which are lambdas without captures, can reach it.
  static std::vector<CZNBuilding*> g_placed;
};
std::vector<CZNBuilding*> SiegeTest::g_placed;

TEST_F(SiegeTest, AnOutpostHasEightSpotsOnTheRangeCircle) {
  CZNSettlement* st = Outpost();
  // The list starts due east and turns towards growing y in steps of 45 degrees. A diagonal offset
  // is 512 * 0.7071 = 362, hence 2048 + 362 = 2410. Some entries are one unit shorter, such as
  // 2559 instead of 2560. The comparison is exact, so a change to the angle constants or the
  // rounding shows up here.
  EXPECT_EQ(Of(BuildCatapultSpots(st)), (Spots{{2560, 2048}, {2410, 2410}, {2048, 2559}, {1686, 2410},
                                                {1537, 2048}, {1686, 1687}, {2048, 1537}, {2409, 1686}}));
  // Built once: a later change of the ground is not seen until the reset.
  EXPECT_EQ(BuildCatapultSpots(st), BuildCatapultSpots(st));
}

TEST_F(SiegeTest, ABlockedSpotIsLeftOut) {
  CZNEntity entity;
  entity.footprint = new ZNGrid16x1(2048, 2048);
  entity.footprint->SetAt(1024, 1024, 1);
  // The class now refers to a local variable, so ResetEntity has to run before this test returns.
  Class("Catapult")->SetEntity(&entity);
  ASSERT_TRUE(map->pass.HasData());
  // Tiles are 16 units wide, so the spot (1686, 2410) lies in tile (105, 150). The loops block the
  // 7 by 7 tiles around it, x 102 to 108 and y 147 to 153. This has to happen before the first
  // BuildCatapultSpots call, because the list is then kept.
  for (int32_t y = (2410 >> 4) - 3; y <= (2410 >> 4) + 3; ++y)
    for (int32_t x = (1686 >> 4) - 3; x <= (1686 >> 4) + 3; ++x) map->pass.Set(uint32_t(x), uint32_t(y), 1);
  CZNSettlement* st = Outpost();
  EXPECT_EQ(Of(BuildCatapultSpots(st)), (Spots{{2560, 2048}, {2410, 2410}, {2048, 2559}, {1537, 2048},
                                                {1686, 1687}, {2048, 1537}, {2409, 1686}}));
  Class("Catapult")->ResetEntity();
}

TEST_F(SiegeTest, AGateHasNineSpotsOnItsOuterSide) {
  // A town (no outpost spots) with its centre east of the gate.
  CZNSettlement* st = Settled("Townhall", 3, TPoint{1400, 1128}, 1);
  OwnGate(st, TPoint{1000, 1000}, TPoint{1000, 1256});
  Spots expected;
  // The gate line is 256 long, and eight steps of 32 give nine spots with both ends included. The
  // centre is at x 1400, so the outer side is west: 1000 - 512 = 488.
  for (int32_t i = 0; i <= 8; ++i) expected.emplace_back(488, 1000 + 32 * i);
  EXPECT_EQ(Of(BuildCatapultSpots(st)), expected);
  // With the centre west, the spots lie east.
  ResetSettlementSiegeLists(0);
  // Moving the centre alone would change nothing, since the list is kept; the reset just before
  // makes the next call work out the side again. The outer side is now east: 1000 + 512 = 1512.
  st->GetCentralBuilding()->SetPos(TPoint{600, 1128}, true, true);
  EXPECT_EQ(Of(BuildCatapultSpots(st)).front(), (std::pair<int32_t, int32_t>{1512, 1000}));
}

TEST_F(SiegeTest, AGateWithoutASideGivesNoSpots) {
  CZNSettlement* st = Settled("Townhall", 3, TPoint{1400, 1128}, 1);
  // Both ends are the same point, so the line has no direction from which a side could follow.
  OwnGate(st, TPoint{1000, 1000}, TPoint{1000, 1000});
  EXPECT_EQ(Of(BuildCatapultSpots(st)), Spots{});
  // The point (-1, -1) means that no spot was found. The handle 0xFFFF accepts spots of whichever
  // building owns them.
  EXPECT_EQ(Pt(FindCatapultSpot(st, 0, 0, 0xFFFF)), (P{-1, -1}));
}

TEST_F(SiegeTest, TheNearestSpotOfTheOwnerThatIsNotBroken) {
  CZNSettlement* st = Outpost();
  CZNGate* gate = OwnGate(st, TPoint{1000, 1000}, TPoint{1000, 1256});
  const uint16_t keep = st->centralbuilding;
  EXPECT_EQ(Pt(FindCatapultSpot(st, 3000, 2048, keep)), (P{2560, 2048}));
  EXPECT_EQ(Pt(FindCatapultSpot(st, 0, 1000, 0xFFFF)), (P{488, 1000}));
  // With the gate's spots excluded, two of the keep's are close rivals. The squared distance is
  // 1686² + 687² = 3314565 to the winner and 1537² + 1048² = 3460673 to (1537, 2048).
  EXPECT_EQ(Pt(FindCatapultSpot(st, 0, 1000, keep)), (P{1686, 1687})) << "only the keep's";
  // Equally near: the first spot wins.
  EXPECT_EQ(Pt(FindCatapultSpot(st, 2048, 1000, keep)), (P{2048, 1537}));
  EXPECT_EQ(Pt(FindCatapultSpot(st, 2048, 4000, keep)), (P{2048, 2559}));
  // The spots were built while the gate was whole and no reset follows, so the broken state has to
  // be seen by the lookup itself.
  gate->damagestate = kDamageBroken;
  EXPECT_EQ(Pt(FindCatapultSpot(st, 0, 1000, gate->handle)), (P{-1, -1}));
  st->GetCentralBuilding()->damagestate = kDamageBroken;
  EXPECT_EQ(Pt(FindCatapultSpot(st, 3000, 2048, 0xFFFF)), (P{-1, -1}));
  EXPECT_EQ(Pt(FindCatapultSpot(nullptr, 0, 0, 0xFFFF)), (P{-1, -1}));
}

TEST_F(SiegeTest, PointBeyondASpot) {
  // The ray runs from the second point through the first and goes on for the given length: 2560 +
  // 200 = 2760.
  EXPECT_EQ(Pt(PointBeyond(TPoint{2560, 2048}, TPoint{2048, 2048}, 200)), (P{2760, 2048}));
  EXPECT_EQ(Pt(PointBeyond(TPoint{2048, 2559}, TPoint{2048, 2048}, 200)), (P{2048, 2759}));
  EXPECT_EQ(Pt(PointBeyond(TPoint{5, 5}, TPoint{5, 5}, 200)), (P{5, 5})) << "no ray: the point itself";
}

// Sieges of the player-3 outpost by player 1's group, by case.
TEST_F(SiegeTest, AttackOrCatapults) {
  struct Case {
    const char* name;
    int32_t owner;
    int32_t garrison;  // health of one garrison unit, 0 none
    int32_t keepHealth;
    std::vector<const char*> group;
    // Matched to group by index, so it needs an entry for each unit of the group.
    std::vector<std::string> orders;
  };
  // The third and fourth cases differ only in garrison health, 40 against 150, and the fourth and
  // fifth only in the group. A failure in one of them therefore points to the garrison simulation
  // or to the ranged rule. The first case has a garrison of 500 and still expects an attack, so
  // the owner outweighs the garrison.
  const Case cases[] = {
      {"a settlement of player 15 is attacked", 15, 500, 1000, {"Footman", "Footman", "Axeman"}, {"attack", "attack", "attack"}},
      {"a keep with an empty holder is attacked", 3, 0, 1000, {"Footman", "Footman", "Axeman"}, {"attack", "attack", "attack"}},
      // Health 100 of 1000 against 30: the garrison of 40 falls in turn 2.
      {"a weak garrison falls", 3, 40, 100, {"Footman", "Footman", "Axeman"}, {"attack", "attack", "attack"}},
      {"a strong garrison makes the melee wait", 3, 150, 100, {"Footman", "Footman", "Axeman"}, {"move", "move", "move"}},
      {"mostly ranged units attack", 3, 150, 100, {"Footman", "Bowman", "Bowman"}, {"attack", "attack", "attack"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettlementSiegeLists(0);
    CZNSettlement* st = Outpost(c.owner);
    CZNBuilding* keep = st->GetCentralBuilding();
    keep->maxhealth = 1000;
    keep->health = c.keepHealth;
    if (c.garrison) Garrison(st, c.garrison);
    std::vector<CZNUnit*> group;
    for (const char* cls : c.group) group.push_back(Unit(1, TPoint{3000, 2048}, cls));
    // The 2 limits new catapults and the 7 is the squad state. This test installs no place
    // callback, so in the waiting case the Footmen have nothing to build and move back with the
    // Axeman.
    SiegeRun(Handles(group), keep->handle, 2, 7);
    for (size_t i = 0; i < group.size(); ++i) EXPECT_EQ(Order(group[i]), c.orders[i]) << i;
    if (c.orders[0] == std::string("move")) {
      const auto* move = dynamic_cast<const CZNCmdPoint*>(Command(group[0]));
      ASSERT_NE(move, nullptr);
      // The group stands at (3000, 2048), whose nearest spot is (2560, 2048); the waiting point is
      // 200 beyond it, seen from the keep.
      EXPECT_EQ(Pt(move->pt), (P{2760, 2048}));
    } else {
      const auto* attack = dynamic_cast<const CZNCmdObject*>(Command(group[0]));
      ASSERT_NE(attack, nullptr);
      EXPECT_EQ(attack->target, keep->handle);
    }
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(SiegeTest, AGateIsAttackedAsAGate) {
  CZNSettlement* st = Settled("Townhall", 3, TPoint{1400, 1128}, 1);
  CZNGate* gate = OwnGate(st, TPoint{1000, 1000}, TPoint{1000, 1256});
  // Until gates have hit points a plain attack suffices.
  CZNUnit* u = Unit(1, TPoint{300, 1100}, "Axeman");
  SiegeRun({u->handle}, gate->handle, 2, 7);
  // A gate target selects a command name of its own, where a keep gets "attack".
  EXPECT_EQ(Order(u), "ai_attack_gate");
}

TEST_F(SiegeTest, AMissingCommandIsReportedPerUnit) {
  CZNSettlement* st = Outpost();
  CZNUnit* a = Unit(1, TPoint{3000, 2048}, "Mute");
  CZNUnit* b = Unit(1, TPoint{3000, 2100}, "Axeman");
  CZNUnit* c = Unit(1, TPoint{3000, 2200}, "Mute");
  // The invalid handle in the middle is skipped, and the Axeman after the first Mute still gets
  // its order, so neither stops the walk through the group.
  SiegeRun({a->handle, 0xFFFF, b->handle, c->handle}, st->centralbuilding, 2, 7);
  EXPECT_EQ(Order(a), "idle") << "no new command";
  EXPECT_EQ(Order(b), "attack");
  EXPECT_EQ(reports, (std::vector<std::string>{"Squad::Siege - Command attack not found",
                                               "Squad::Siege - Command attack not found"}));
  reports.clear();
  // An empty group or a missing first unit or target does nothing.
  SiegeRun({}, st->centralbuilding, 2, 7);
  // An invalid handle in first place ends the whole call, although the second unit is valid.
  SiegeRun({0xFFFF, b->handle}, st->centralbuilding, 2, 7);
  SiegeRun({b->handle}, 0xFFFF, 2, 7);
  EXPECT_TRUE(reports.empty());
}

// With a catapult service that places sites: the nearest workers build
// the catapult in squads of the siege state; the others wait behind it.
TEST_F(SiegeTest, WorkersBuildTheNearestCatapultInSquadsOfTheSiegeState) {
  CZNSettlement* st = Outpost();
  CZNBuilding* keep = st->GetCentralBuilding();
  Garrison(st, 500);
  SiegeCatapults().place = [](int32_t x, int32_t y, int32_t, uint16_t) -> CZNBuilding* {
    CZNMap* m = GetCurrentMap();
    const int32_t id = CZNSettlement::FirstFreeIndex(m);
    auto* site = new CZNSettlement(id, 1, nullptr, 0, 0, 2, 0, 0, 0, 0);
    // The free index may lie just past the end, so the vector grows before the store. The index
    // and the id given to the constructor must stay the same number.
    if (static_cast<size_t>(id) >= m->settlements.size()) m->settlements.resize(static_cast<size_t>(id) + 1);
    m->settlements[static_cast<size_t>(id)] = site;
    CZNScriptable* out = nullptr;
    EXPECT_EQ(g_scRegistry->CreateInstance("Shed", &out), nullptr);
    auto* b = KindOf<CZNBuilding>(out);
    b->SetPlayer(1);
    b->SetPos(TPoint{x, y}, true, true);
    site->AddBuilding(b->handle);
    // Without this, GetCentralBuilding would not lead from the new site to the building just
    // placed.
    site->centralbuilding = b->handle;
    g_placed.push_back(b);
    return b;
  };
  std::vector<CZNUnit*> group = {Unit(1, TPoint{3400, 2048}, "Footman"), Unit(1, TPoint{2700, 2048}, "Footman"),
                                 Unit(1, TPoint{2900, 2048}, "Footman")};
  // The units stand 840, 140 and 340 from the chosen spot, and at most one catapult may be placed.
  // The two nearer ones build it and the one at 840 is left over.
  SiegeRun(Handles(group), keep->handle, 1, 7);
  ASSERT_EQ(g_placed.size(), 1u);
  EXPECT_EQ(Pt(g_placed[0]->GetPos()), (P{2560, 2048})) << "the spot nearest the first unit";
  EXPECT_EQ(Order(group[1]), "build_catapult");
  EXPECT_EQ(Order(group[2]), "build_catapult");
  const auto* build = dynamic_cast<const CZNCmdObject*>(Command(group[1]));
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->target, g_placed[0]->handle);
  // The farthest worker waits behind the spot.
  EXPECT_EQ(Order(group[0]), "move");
  const auto* move = dynamic_cast<const CZNCmdPoint*>(Command(group[0]));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(Pt(move->pt), (P{2760, 2048}));
  // The two builders form a squad of state 7.
  const TZNSquad* squad = GetUnitSquad(group[1]);
  ASSERT_NE(squad, nullptr);
  EXPECT_EQ(squad->state, 7);
  EXPECT_EQ(GetUnitSquad(group[2]), squad);
  EXPECT_TRUE(reports.empty());
}

// A catapult of the player already aims at the keep: maxCats 0 places none,
// the existing one takes a worker, and its crew of ten makes even the
// attackers wait.
TEST_F(SiegeTest, ExistingCatapultsGetWorkersAndTenCrewMakeTheGroupWait) {
  CZNSettlement* st = Outpost();
  Garrison(st, 500);
  CZNSettlement* site = Settled("Shed", 1, TPoint{2700, 2048}, 0);
  // Leaves two places free once the crew of ten is inside, so the catapult can still take a
  // worker.
  site->GetHolder()->maxunits = 12;
  for (int i = 0; i < 10; ++i) Unit(1, TPoint{2700, 2100}, "Footman")->EnterHolder(site->GetHolder(), true);
  ASSERT_EQ(site->GetHolder()->units, 10);
  g_placed = {site->GetCentralBuilding()};
  static uint16_t s_target;
  // Assigned apart from the declaration because a static's initialiser runs only once, while the
  // handle belongs to this run's outpost.
  s_target = st->centralbuilding;
  SiegeCatapults().targetOf = [](const CZNBuilding* b) -> uint16_t {
    return !g_placed.empty() && b == g_placed[0] ? s_target : 0xFFFF;
  };
  SiegeCatapults().place = [](int32_t, int32_t, int32_t, uint16_t) -> CZNBuilding* {
    ADD_FAILURE() << "no new catapult with maxCats 0";
    return nullptr;
  };
  CZNUnit* worker = Unit(1, TPoint{2900, 2048}, "Footman");
  CZNUnit* attacker = Unit(1, TPoint{3000, 2048}, "Axeman");
  SiegeRun({attacker->handle, worker->handle}, st->centralbuilding, 0, 7);
  EXPECT_EQ(Order(worker), "build_catapult");
  EXPECT_EQ(Order(attacker), "move") << "built 1 + crew 10";
  EXPECT_TRUE(reports.empty());
}

TEST_F(SiegeTest, ThePlanGivesTheNearestFreeWorkersAndSortsStably) {
  // Measured from the catapult at (0, 0), the two units at x 100 tie, which is what tests the
  // stable order. The sorted sequence is units 1, 3, 2, 0.
  std::vector<CZNUnit*> units = {Unit(1, TPoint{500, 0}, "Footman"), Unit(1, TPoint{100, 0}, "Footman"),
                                 Unit(1, TPoint{300, 0}, "Footman"), Unit(1, TPoint{100, 0}, "Footman")};
  CZNSettlement* st = Settled("Shed", 1, TPoint{0, 0}, 0);
  CZNBuilding* cat = st->GetCentralBuilding();
  CSiegePlan plan(units.size());
  for (CZNUnit* u : units) plan.AddWorker(u);
  EXPECT_TRUE(plan.AssignCatapult(cat, 3));
  EXPECT_EQ(plan.FreeWorkers(), 1);
  // By distance, equals in their order; the nearest three get it.
  const auto& e = plan.Entries();
  EXPECT_EQ(e[0].worker, units[1]);
  EXPECT_EQ(e[1].worker, units[3]);
  EXPECT_EQ(e[2].worker, units[2]);
  EXPECT_EQ(e[3].worker, units[0]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e[i].catapult, cat) << i;
  EXPECT_EQ(e[3].catapult, nullptr);
  EXPECT_EQ(e[4].worker, nullptr) << "the empty end entry";
  // False reports that the request fell short, yet the call still has an effect: the last free
  // worker is assigned, which is why Execute below orders all four and leaves nobody over.
  EXPECT_FALSE(plan.AssignCatapult(cat, 5)) << "wanted is cut to the free workers";
  std::vector<uint16_t> left;
  EXPECT_EQ(plan.Execute(3, &left), 4);
  EXPECT_TRUE(left.empty());
  for (CZNUnit* u : units) EXPECT_EQ(Order(u), "build_catapult");
  EXPECT_EQ(GetUnitSquad(units[0])->state, 3);
}

// The walls test: a town walled in by a ring of blocked tiles with a gap
// on the west side that a gate's pass line closes.
TEST_F(SiegeTest, TheWallsTestAsksWhetherARouteReachesTheCentre) {
  // The pathfinder and its gate list are set up and taken down by hand. The checks here are
  // EXPECTs, which continue after a failure, so the cleanup at the end is still reached.
  CreatePathfinder(false);
  CZNSettlement* st = Settled("Townhall", 3, TPoint{2000, 2000}, 0);
  // The ring covers tiles 110 to 140, with the town centre in tile 125. The gap is rows 124 to 126
  // of column 110, which is y 1984 to 2031, and the gate at x 1768 stands in that column.
  for (int32_t i = 110; i <= 140; ++i) {
    map->pass.Set(uint32_t(i), 110, 1);
    map->pass.Set(uint32_t(i), 140, 1);
    map->pass.Set(140, uint32_t(i), 1);
    if (i < 124 || i > 126) map->pass.Set(110, uint32_t(i), 1);
  }
  CZNGate* gate = OwnGate(st, TPoint{1768, 1984}, TPoint{1768, 2032});
  SetGatesForPaths({gate});
  CZNUnit* inside = Unit(1, TPoint{1900, 2000});
  CZNUnit* outside = Unit(1, TPoint{1500, 2000});
  EXPECT_FALSE(gate->IsOutsideWalls(inside));
  EXPECT_TRUE(gate->IsOutsideWalls(outside)) << "the gate counts as closed";
  // The query closes the gate's line only for its own search and must leave the tiles as it found
  // them.
  for (uint32_t y = 124; y <= 126; ++y) EXPECT_EQ(map->pass.Get(110, y), 0u) << "the line is restored";
  gate->ClosePassLine();
  EXPECT_TRUE(gate->IsOutsideWalls(outside)) << "a line closed already stays closed";
  gate->OpenPassLine();
  SetGatesForPaths({});
  EXPECT_FALSE(gate->IsOutsideWalls(outside)) << "through a gap that no gate of the map closes";
  // Puts the gate back on the list, so that the next results come from the null unit and the
  // holder and not from an open gap.
  SetGatesForPaths({gate});
  EXPECT_FALSE(gate->IsOutsideWalls(nullptr));
  outside->EnterHolder(st->GetHolder(), true);
  EXPECT_FALSE(gate->IsOutsideWalls(outside)) << "in a holder";
  // A gate of no settlement has no walls.
  CZNGate loose(TPoint{0, 0}, TPoint{0, 64});
  EXPECT_FALSE(loose.IsOutsideWalls(inside));
  SetGatesForPaths({});
  DestroyPathfinder();
}

}  // namespace
