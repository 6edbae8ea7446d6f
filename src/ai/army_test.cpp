// Armies, squads and unit strength on a bare game with a 4096 x 4096 map:
// the strength table, the civil test, registration totals, squad reuse, a
// squad's last member leaving, the look within sight, and the saved form of
// armies with their squads.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_records.h"
#include "ai/ai_records_test_support.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/int_math.h"
#include "game/gameplay/player.h"
#include "game/map/map_slot.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_scan.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"

namespace {

// Checks armies, squads and unit strength against a bare game in which each of the 16 players gets
// a fresh army. Tests create units with Make, which does not register them: they join either
// through AddUnitToArmy, which also moves the totals, or directly through a squad's AddUnit. The
// look tests set the player's see and enemy flags, call Look and compare the squad's Enemies list
// with what must be in sight. The saving tests write an army or squad to bytes, load a copy and
// require the copy to save to the same bytes. A test that needs a global AI creates it itself, and
// TearDown deletes it.
class ArmyTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterAIRecordClasses();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
  }
  void TearDown() override {
    delete g_globalAI;
    g_globalAI = nullptr;
    // The squads' threads go before the game's thread managers.
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    ObjectsTest::TearDown();
  }
  // Hound is civil through its parent Wolf, while Soldier derives from Dummy and is military. The
  // tests rely on this pair to reach both branches of the totals.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'><properties target_factor='0'/></class>");
    dir.Write("classes/hound.sc.xml", "<class id='Hound' parent='Wolf' cpp_class='CZNUnit'/>");
  }
  // Returns null after a failed expectation instead of stopping the test, so a caller that goes on
  // to use the unit asserts it first.
  CZNUnit* Make(const char* cls, int32_t player, int32_t x = 1000, int32_t y = 1000) {
    CZNUnit* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr) << cls;
    if (!u) return nullptr;
    u->SetPlayer(player);
    u->SetPos(x, y);
    return u;
  }
  void SetValues(CZNUnit* u, int32_t mina, int32_t maxa, int32_t dm, int32_t dr, int32_t level, int32_t health,
                 int32_t maxhealth) {
    u->minattack = mina;
    u->maxattack = maxa;
    u->defensemelee = dm;
    u->defenserange = dr;
    u->level = level;
    u->health = health;
    u->maxhealth = maxhealth;
  }
  CZNArmy* Army(int32_t p) { return GetPlayerArmy(p); }
};

TEST_F(ArmyTest, StrengthFollowsTheTable) {
  struct Case {
    int32_t mina, maxa, dm, dr, level, health, maxhealth;
    uint32_t unitFlags;
    int32_t strength;
    int32_t evalAdded;  // the low 16 bits a squad adds
  };
  // Second row: the flag 0x400 raises L from 14 to 17, so 16 * 17 * 62 = 16864 gives 17. Third:
  // 1000 * 14 * 5000 = 70000000 gives 70001, whose low 16 bits are 70001 - 65536 = 4465. Fourth:
  // the product 2800000000 wraps below zero, and the low 16 bits of -1494966 are 12362. Fifth: all
  // zeros still give 1. Last: 1000 * 13 * 9 = 117000 gives 118.
  const Case cases[] = {
      {2, 10, 3, 1, 1, 50, 50, 0, 14, 14},
      {2, 10, 3, 1, 1, 50, 50, 0x400, 17, 17},
      {500, 500, 0, 0, 1, 4000, 4000, 0, 70001, 4465},
      {1000, 1000, 0, 0, 1, 80000, 80000, 0, -1494966, 12362},
      {0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
      {1000, 0, 0, 0, 0, 10, -7, 0, 118, 118},  // maxhealth / 4 truncates toward zero: H = 9
  };
  for (const Case& c : cases) {
    CZNUnit* u = Make("Soldier", 0);
    ASSERT_NE(u, nullptr);
    SetValues(u, c.mina, c.maxa, c.dm, c.dr, c.level, c.health, c.maxhealth);
    // Replaces all unit flags, so a row with 0 has no level bonus whatever the class had set.
    u->dwUnitFlags = c.unitFlags;
    EXPECT_EQ(EvalUnitStrength(u), c.strength) << c.mina << " " << c.maxhealth << " " << c.unitFlags;
    EXPECT_EQ(EvalUnitStrength(u->handle), c.strength);
    TZNSquad* squad = Army(0)->NewSquad();
    ASSERT_NE(squad, nullptr);
    ASSERT_TRUE(squad->AddUnit(u->handle));
    EXPECT_EQ(squad->eval, c.evalAdded);
    // Emptying the squad brings its eval back to 0, so NewSquad hands out the same squad for the
    // next row.
    ASSERT_TRUE(squad->RemoveUnit(u->handle));
  }
  EXPECT_EQ(EvalUnitStrength(static_cast<uint16_t>(0xFFFF)), 0);
  EXPECT_EQ(EvalUnitStrength(static_cast<const CZNUnit*>(nullptr)), 0);
}

// Follows one civil and one military unit through registration and removal, and checks that each
// touches its own pair of totals and its own class entry.
TEST_F(ArmyTest, AnimalDerivedUnitsAreCivilOthersMilitary) {
  CZNUnit* hound = Make("Hound", 0);
  CZNUnit* soldier = Make("Soldier", 0);
  ASSERT_NE(hound, nullptr);
  ASSERT_NE(soldier, nullptr);
  // Zero values make the strength exactly 1, which is still enough to mark the soldier's squad as
  // in use.
  SetValues(soldier, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(IsCivilUnit(hound));
  EXPECT_FALSE(IsCivilUnit(soldier));
  EXPECT_FALSE(IsCivilUnit(nullptr));
  AddUnitToArmy(hound);
  AddUnitToArmy(soldier);
  CZNArmy* army = Army(0);
  EXPECT_EQ(army->CivUnits, 1);
  EXPECT_EQ(army->CivEval, EvalUnitStrength(hound) & 0xFFFF);
  EXPECT_EQ(army->MilUnits, 1);
  EXPECT_EQ(army->MilEval, 1);  // all values 0: strength 1
  EXPECT_EQ(army->GetClassCount("Hound"), 1);
  EXPECT_EQ(army->GetClassCount("Soldier"), 1);
  // Units are counted under their own class, not under the parents they derive from.
  EXPECT_EQ(army->GetClassCount("Wolf"), 0);
  // Each unit founded a squad; the hound's is peaceful.
  ASSERT_NE(GetUnitSquad(hound), nullptr);
  EXPECT_EQ(GetUnitSquad(hound)->flags & SF_PEACEFUL, SF_PEACEFUL);
  EXPECT_EQ(GetUnitSquad(soldier)->flags & SF_PEACEFUL, 0);
  // Holds because squads and army totals add the same low 16 bits; the placeholder squad adds 0.
  EXPECT_EQ(army->SumSquadEval(), army->CivEval + army->MilEval);

  // The soldier's values have not changed since it was added, so the subtraction ends at exactly
  // 0.
  RemoveUnitFromArmy(soldier);
  EXPECT_EQ(army->MilUnits, 0);
  EXPECT_EQ(army->MilEval, 0);
  EXPECT_EQ(army->GetClassCount("Soldier"), 0);
  EXPECT_EQ(soldier->squad, 0);
  // A class without an entry leaves the map unchanged.
  army->ClassCount.erase("Hound");
  RemoveUnitFromArmy(hound);
  // Removal must not create the missing entry, which would then stand at -1.
  EXPECT_EQ(army->ClassCount.count("Hound"), 0u);
  EXPECT_EQ(army->CivUnits, 0);
}

// The flag has to be set before registration: AddUnitToArmy tests it first and returns without
// touching totals or squads.
TEST_F(ArmyTest, NoSelectUnitsAreIgnored) {
  CZNUnit* u = Make("Soldier", 2);
  ASSERT_NE(u, nullptr);
  u->SetUnitFlags(kUnitNoSelect, true);
  AddUnitToArmy(u);
  EXPECT_EQ(Army(2)->MilUnits, 0);
  EXPECT_EQ(u->squad, 0);
}

TEST_F(ArmyTest, NewSquadIsReusedOnceFree) {
  CZNArmy* army = Army(3);
  ASSERT_EQ(army->SquadCount(), 1);
  // Index 0 leaves just the player bits, so the placeholder's reference is the bare player index.
  EXPECT_EQ(army->squads[0]->id, 3);
  TZNSquad* squad = army->NewSquad();
  ASSERT_NE(squad, nullptr);
  EXPECT_EQ(squad->id, (1 << 4) | 3);
  EXPECT_EQ(army->NewSquad(), squad);  // still free: eval 0
  CZNUnit* u = Make("Soldier", 3);
  ASSERT_TRUE(squad->AddUnit(u->handle));
  // The first squad now has strength, so the scan passes over it and a second one is appended with
  // the reference 35.
  TZNSquad* second = army->NewSquad();
  EXPECT_EQ(second->id, (2 << 4) | 3);
  ASSERT_TRUE(squad->RemoveUnit(u->handle));
  // Both squads are free at this point; the scan starts at index 1, so the lower index wins.
  EXPECT_EQ(army->NewSquad(), squad);
  EXPECT_EQ(GetAISquad(3, 2), second);
}

// Follows a squad of two down to empty: the first removal leaves it in use, the second ends its
// threads and resets its zone and order fields while the source zone survives.
TEST_F(ArmyTest, LastMemberLeavingFreesTheSquadButKeepsItsSource) {
  g_globalAI = new CZNGlobalAI;
  g_globalAI->BuildLSAs();
  game->GetPlayer(1)->control = 0;  // a human player
  TZNSquad* squad = Army(1)->NewSquad();
  CZNUnit* a = Make("Soldier", 1);
  CZNUnit* b = Make("Soldier", 1, 1100, 1000);
  ASSERT_TRUE(squad->AddUnit(a->handle));
  EXPECT_NE(squad->FindThread(kSquadLookThread), nullptr);
  ASSERT_TRUE(squad->AddUnit(b->handle));
  // Four different non-zero values, so the checks below can tell a field that was reset from one
  // that was kept.
  squad->SrcGAIKA = 4;
  squad->GAIKAIn = 5;
  squad->DestGAIKA = 6;
  squad->order = 2;
  EXPECT_EQ(a->squadSize, 0);  // a human player's squad
  ASSERT_TRUE(squad->RemoveUnit(a->handle));
  EXPECT_NE(squad->eval, 0);
  ASSERT_TRUE(squad->RemoveUnit(b->handle));
  EXPECT_EQ(squad->eval, 0);
  // The look thread must end with the last member, or an empty squad would go on looking.
  EXPECT_EQ(squad->GetListedThreadCount(), 0u);
  EXPECT_EQ(squad->GAIKAIn, 0);
  EXPECT_EQ(squad->DestGAIKA, 0);
  EXPECT_EQ(squad->order, -1);
  EXPECT_EQ(squad->SrcGAIKA, 4);
  // Removing a unit that is no longer a member reports false.
  EXPECT_FALSE(squad->RemoveUnit(b->handle));
}

// The member list goes from a, b to b, a when a is added again: the count stays 2 and the leader,
// the front member, changes to b.
TEST_F(ArmyTest, ReAddingAMemberMovesItToTheBack) {
  game->GetPlayer(4)->control = 1;  // a computer player: members know the squad's size
  TZNSquad* squad = Army(4)->NewSquad();
  CZNUnit* a = Make("Soldier", 4);
  CZNUnit* b = Make("Soldier", 4);
  ASSERT_TRUE(squad->AddUnit(a->handle));
  ASSERT_TRUE(squad->AddUnit(b->handle));
  EXPECT_EQ(squad->GetLeader(), a);
  EXPECT_EQ(a->squadSize, 2);
  ASSERT_TRUE(squad->AddUnit(a->handle));
  EXPECT_EQ(squad->GetLeader(), b);
  EXPECT_EQ(squad->Units.handles.back(), a->handle);
  EXPECT_EQ(squad->Units.Count(), 2);
  // Joining another squad leaves this one.
  TZNSquad* other = Army(4)->NewSquad();
  // Adding a unit to a second squad takes it out of the first, and the size stored in the members
  // of both squads is refreshed to 1.
  ASSERT_TRUE(other->AddUnit(a->handle));
  EXPECT_EQ(squad->Units.Count(), 1);
  EXPECT_EQ(a->squad, other->id);
  EXPECT_EQ(a->squadSize, 1);
  EXPECT_EQ(b->squadSize, 1);
}

// Bad players, bad indices and the reference 0 must give null and not reach outside a table. At
// the start each army holds just its placeholder, so index 1 is already out of range.
TEST_F(ArmyTest, SquadLookupsCheckTheirRanges) {
  EXPECT_EQ(GetAISquad(16, 0), nullptr);
  EXPECT_EQ(GetAISquad(-1, 0), nullptr);
  EXPECT_EQ(GetAISquad(0, 1), nullptr);  // beyond the table
  EXPECT_EQ(GetAISquad(0, -1), nullptr);
  EXPECT_EQ(GetAISquad(0, 0), Army(0)->squads[0]);
  CZNUnit* u = Make("Soldier", 0);
  EXPECT_EQ(u->squad, 0);
  EXPECT_EQ(GetUnitSquad(u), nullptr);  // reference 0: no squad, even for player 0
  u->squad = 0x7F0;                      // index 127 of player 0: no such squad
  EXPECT_EQ(GetUnitSquad(u), nullptr);
  EXPECT_EQ(GetSquadByRef(0), nullptr);
}

// Places objects on both sides of a circle of radius 300 around (1000, 1000). Distance 300 exactly
// still counts and 301 does not; the building at distance 290 counts like a unit; own, dead and
// hidden objects are left out.
TEST_F(ArmyTest, LookSeesEnemiesWithinSight) {
  CZNPlayer* me = game->GetPlayer(0);
  // One bit for each player: player 0 sees through its own bit and has player 1, bit 0x2, as its
  // enemy.
  me->seeflags = 0x1;
  me->enemyflags = 0x2;
  TZNSquad* squad = Army(0)->NewSquad();
  CZNUnit* eye = Make("Soldier", 0, 1000, 1000);
  eye->sight = 300;
  CZNUnit* blind = Make("Soldier", 0, 1010, 1000);  // its circle lies inside the eye's
  // Its centre is 10 away from the eye, and 10 + 50 is below 300, so its circle adds nothing to
  // the search.
  blind->sight = 50;
  ASSERT_TRUE(squad->AddUnit(eye->handle));
  ASSERT_TRUE(squad->AddUnit(blind->handle));
  CZNUnit* at250 = Make("Soldier", 1, 1250, 1000);
  CZNUnit* at300 = Make("Soldier", 1, 1000, 1300);
  CZNScriptObj* building = New("Dummy");
  building->SetPlayer(1);
  building->SetPos(TPoint{1000, 1290}, true, true);
  building->AddFlags(kMapObjBuilding);
  CZNUnit* at301 = Make("Soldier", 1, 1301, 1000);
  CZNUnit* own = Make("Soldier", 0, 1100, 1000);
  CZNUnit* dead = Make("Soldier", 1, 1100, 1000);
  dead->health = 0;
  CZNUnit* hidden = Make("Soldier", 1, 1000, 1100);
  hidden->AddFlags(kMapObjHidden);
  ASSERT_TRUE(at250 && at300 && building && at301 && own && dead && hidden);
  squad->Look();
  EXPECT_TRUE(squad->Enemies.Contains(at250->handle));
  EXPECT_TRUE(squad->Enemies.Contains(at300->handle));
  EXPECT_TRUE(squad->Enemies.Contains(building->handle));
  EXPECT_FALSE(squad->Enemies.Contains(at301->handle));
  EXPECT_FALSE(squad->Enemies.Contains(own->handle));
  EXPECT_FALSE(squad->Enemies.Contains(dead->handle));
  EXPECT_FALSE(squad->Enemies.Contains(hidden->handle));
  EXPECT_EQ(squad->Enemies.Count(), 3);
  // A hidden enemy counts once the owner sees its player.
  me->seeflags = 0x3;
  squad->Look();
  EXPECT_TRUE(squad->Enemies.Contains(hidden->handle));
}

// The look walks cells whole or by position; it must list exactly the
// objects, in exactly the order, of a plain walk of every listed object of
// the cells under the circles' box.
TEST_F(ArmyTest, LookListsWhatAPlainWalkOfTheCellsFindsInTheSameOrder) {
  CZNPlayer* me = game->GetPlayer(0);
  me->seeflags = 0x1;
  me->enemyflags = 0x6;  // players 1 and 2
  // The fixed seed makes the crowd the same from run to run with one standard library, so a
  // failure can be repeated.
  std::mt19937 random(7);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  // Crowds of own, enemy and neutral units over several cells, some on cell
  // borders, some dead or hidden, a few buildings.
  for (int32_t i = 0; i < 600; ++i) {
    const int32_t player = at(0, 3);
    // Cells are 256 wide, so 1024 and 1280 are exact cell borders. Units 0 and 350 get both values
    // and stand on a cell corner.
    CZNUnit* u = Make("Soldier", player, i % 50 == 0 ? 1024 : at(300, 2900), i % 70 == 0 ? 1280 : at(300, 2900));
    ASSERT_NE(u, nullptr);
    if (i % 13 == 0) u->health = 0;
    if (i % 17 == 0) u->AddFlags(kMapObjHidden);
    if (i % 29 == 0) {
      // Changes only the map flags; the object stays a CZNUnit, so the later collection of enemies
      // by type still finds it.
      u->RemoveFlags(kMapObjUnit);
      u->AddFlags(kMapObjBuilding);
    }
  }
  // Destination locks among them, some bearing an enemy's unit flags: a
  // lock is no script object, so no look lists it.
  std::vector<std::unique_ptr<CZNDestLock>> locks;
  for (int32_t i = 0; i < 300; ++i) {
    locks.push_back(std::make_unique<CZNDestLock>(TPoint{at(300, 2900), at(300, 2900)}, nullptr));
    if (i % 3 == 0) locks.back()->AddFlags(kMapObjUnit | 0x2);
  }
  // The kinds of half the cells' entries known (as after a path scan),
  // the rest still unknown.
  const CZNMap* map = GetCurrentMap();
  for (uint32_t row = 0; row < map->SlotRows(); ++row)
    for (uint32_t col = 0; col < 128; ++col)
      if ((row + col) % 2 == 0) SlotCellListing(int32_t(row * 128 + col));
  struct Eye {
    int32_t x, y, sight;
  };
  const std::vector<std::vector<Eye>> squads = {
      {{1500, 1500, 700}},                                    // one circle covering whole cells
      {{1000, 1000, 300}, {2000, 1200, 450}, {1400, 2300, 256}},  // three apart
      {{600, 2600, 900}, {700, 2500, 120}},                   // one inside the other
      {{1536, 1536, 0}},                                      // sight 0
  };
  std::vector<std::vector<Eye>> all = squads;
  // Seeded squads of up to ten members standing close, as squads do, with
  // sights of one size and of several: members inside the reference's
  // circle are dropped, some by the rounding of the root alone.
  for (int32_t n = 0; n < 40; ++n) {
    std::vector<Eye> eyes;
    const int32_t cx = at(400, 2800), cy = at(400, 2800), size = at(1, 10);
    // An odd n gives all members sight 400. With equal sights a member is dropped only at the very
    // point of the reference, since any distance rounds to at least 1. An even n mixes sights from
    // 0 to 700, so larger circles can swallow smaller ones.
    for (int32_t m = 0; m < size; ++m)
      eyes.push_back({cx + at(-120, 120), cy + at(-120, 120), n % 2 ? 400 : at(0, 700)});
    all.push_back(eyes);
  }
  // Steps 1 and 2 of the look, with the root: the circles that remain.
  auto plainCircles = [](const std::vector<Eye>& eyes) {
    // The reference circle covers a member's circle when its radius reaches the distance, rounded
    // down, plus the member's own radius. The subtraction is taken in the coordinates' own range,
    // which the small map keeps far from overflow.
    auto inside = [](const Eye& ref, const Eye& m) {
      const int64_t dx = ref.x - m.x, dy = ref.y - m.y;
      return int64_t{ref.sight} >= int64_t(IntSqrt64(uint64_t(dx * dx + dy * dy))) + m.sight;
    };
    std::vector<Eye> copy;
    size_t ref = 0;
    // First pass: a member with a strictly larger sight becomes the new reference and is kept;
    // others are kept unless they lie inside the present reference. With sights 300, 450 and 256
    // the reference moves to the second member, and the third is tested against that one.
    for (const Eye& m : eyes) {
      if (copy.empty() || m.sight > copy[ref].sight)
        ref = copy.size();
      else if (inside(copy[ref], m))
        continue;
      copy.push_back(m);
    }
    std::vector<std::pair<TPoint, int64_t>> circles;
    // Second pass: members kept before the final reference was found have not been tested against
    // it. A sight of 100 followed by one of 400 at distance 50 is kept at first, then dropped here
    // because 400 >= 50 + 100. Entries from the reference on need no second test.
    for (size_t i = 0; i < copy.size(); ++i)
      if (i >= ref || !inside(copy[ref], copy[i]))
        circles.push_back({TPoint{copy[i].x, copy[i].y}, int64_t(copy[i].sight) * copy[i].sight});
    return circles;
  };
  std::vector<TZNSquad*> made;
  for (const std::vector<Eye>& eyes : all) {
    // The squad before it already has members and therefore strength, so each call yields a new
    // squad. The eyes belong to player 0, whose bit is not in the 0x6 mask, so they do not list
    // one another.
    TZNSquad* squad = Army(0)->NewSquad();
    for (const Eye& e : eyes) {
      CZNUnit* eye = Make("Soldier", 0, e.x, e.y);
      eye->sight = e.sight;
      ASSERT_TRUE(squad->AddUnit(eye->handle));
    }
    made.push_back(squad);
  }
  // Every squad looks, one after another as at one game time, and lists
  // what the plain walk finds.
  auto lookAll = [&](const char* when) {
    // Read at each call, so the last round uses the flags changed just before it.
    const uint32_t see = me->seeflags;
    for (size_t i = 0; i < all.size(); ++i) {
      const std::vector<Eye>& eyes = all[i];
      const std::vector<std::pair<TPoint, int64_t>> circles = plainCircles(eyes);
      made[i]->Look();
      std::vector<uint16_t> expected;
      const CZNMap* m = GetCurrentMap();
      // Rows first, then columns, then each cell's own list from its head. Enemies is compared as
      // a sequence, so this nesting fixes the order Look has to produce.
      for (uint32_t row = 0; row < m->SlotRows(); ++row)
        for (uint32_t col = 0; col < 128; ++col)
          for (MapSlotObj* o = m->slots[row * 128 + col].first; o; o = o->next) {
            const uint32_t f = o->dwFlags;
            // Needs a unit or building flag and the bit of player 1 or 2; players 0 and 3 drop out
            // here.
            if (!(f & (kMapObjUnit | kMapObjBuilding)) || !(f & 0x6)) continue;
            if ((f & kMapObjHidden) && !(f & see)) continue;
            bool inside = false;
            // The results are joined with or, so an object inside several circles is listed once.
            for (const auto& c : circles) {
              const int64_t dx = o->x - c.first.x, dy = o->y - c.first.y;
              inside = inside || dx * dx + dy * dy <= c.second;
            }
            // The cast gives null for a destination lock, even one that carries a unit flag and an
            // enemy's bit.
            auto* obj = dynamic_cast<CZNScriptObj*>(o);
            if (inside && obj && !obj->IsDead()) expected.push_back(obj->handle);
          }
      // Keeps the comparison from passing on two empty lists: a squad whose first eye sees 300 or
      // more must find somebody in this crowd.
      EXPECT_FALSE(expected.empty() && eyes[0].sight >= 300) << when;
      const std::vector<uint16_t> seen(made[i]->Enemies.handles.begin(), made[i]->Enemies.handles.end());
      EXPECT_EQ(seen, expected) << when << ": eyes at " << eyes[0].x << "," << eyes[0].y;
    }
  };
  lookAll("first look");
  // Looks again over an unchanged map, so whatever a squad or cell kept from the first round must
  // lead to the same list.
  lookAll("nothing changed");
  // What the squads learnt of the cells must follow every change of them:
  // enemies moving within their cells and across borders, leaving, arriving,
  // hidden or shown, dying, and the owner seeing more players.
  std::vector<CZNUnit*> enemies;
  const CZNMap* m = GetCurrentMap();
  // The enemies are gathered before anything is changed, because moving or deleting an object
  // while walking a cell's list would alter the list under the loop.
  for (uint32_t i = 0; i < m->SlotRows() * 128u; ++i)
    for (MapSlotObj* o = m->slots[i].first; o; o = o->next)
      if (auto* u = dynamic_cast<CZNUnit*>(o); u && (u->dwFlags & 0x6)) enemies.push_back(u);
  // About half of the 600 units belong to players 1 and 2, so more than 200 is expected; far fewer
  // would leave the cases below thinly covered.
  ASSERT_GT(enemies.size(), 200u);
  for (size_t i = 0; i < enemies.size(); ++i) {
    CZNUnit* u = enemies[i];
    switch (i % 7) {
      // Clearing the low 8 bits gives the cell's corner, and an offset of 0 to 255 stays within
      // the cell: x = 1300 moves to somewhere in 1280 to 1535. The object changes its position
      // without changing its cell.
      case 0: u->SetPos((u->x & ~255) + at(0, 255), (u->y & ~255) + at(0, 255)); break;
      case 1: u->SetPos(at(300, 2900), at(300, 2900)); break;
      // The pointer stays in the vector but is not used again: each index is visited once and the
      // later looks walk the map.
      case 2: delete u; break;
      case 3: u->AddFlags(kMapObjHidden); break;
      case 4: u->RemoveFlags(kMapObjHidden); break;
      case 5: u->health = 0; break;
      default: break;
    }
  }
  for (int32_t i = 0; i < 60; ++i) ASSERT_NE(Make("Soldier", at(1, 2), at(300, 2900), at(300, 2900)), nullptr);
  lookAll("after the changes");
  // Hidden units of player 1 now count, while those of player 2 stay out because the bit 0x4 is
  // still missing.
  me->seeflags = 0x3;
  lookAll("seeing player 1");
}

// The look drops a member whose circle lies inside the reference member's
// by refSight >= IntSqrt64(d2) + sight; the test without the root must
// decide every case alike, the rounding of the root included.
TEST(SightCircleInsideTest, DecidesAsTheRootOfTheSquaredDistance) {
  // The reference formula with the root. Differences and the final sum are formed in 64 bits,
  // since the extreme rows below would overflow 32.
  auto plain = [](TPoint a, int32_t ra, TPoint b, int32_t rb) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return int64_t{ra} >= int64_t(IntSqrt64(uint64_t(dx * dx + dy * dy))) + rb;
  };
  struct Case {
    TPoint b;
    int32_t ra, rb;
    bool inside;
  };
  // For (3, 4) the root is 5, so 105 against 100 is inside and 104 is not. For (-40000, 30000) it
  // is 50000, and 2000000000 >= 1950050000 holds. In the row with the lowest possible sight the
  // two radii differ by 4294967295, which does not fit in a signed 32-bit value.
  const Case cases[] = {
      {{0, 0}, 100, 100, true},     // the same circle
      {{3, 4}, 105, 100, true},     // distance 5 exactly
      {{3, 4}, 104, 100, false},
      {{5, 5}, 107, 100, true},     // root of 50 is 7.07: 7 counts
      {{5, 5}, 106, 100, false},
      {{0, 1}, 0, 0, false},        // sight 0 beside sight 0
      {{0, 0}, 0, 0, true},
      {{0, 0}, 50, 60, false},      // a larger member is never inside
      {{0, 0}, 50, -10, true},      // a negative sight
      {{-40000, 30000}, 2000000000, 1950000000, true},
      {{2000000000, 0}, 2147483647, -2147483647 - 1, true},  // the widest difference of sights
      {{2000000000, 0}, 1999999999, 0, false},
  };
  // Each row is checked against the table and against the root formula, so a mistake in either one
  // shows.
  for (const Case& c : cases) {
    EXPECT_EQ(SightCircleInside(TPoint{0, 0}, c.ra, c.b, c.rb), c.inside) << c.b.x << "," << c.b.y << " " << c.ra;
    EXPECT_EQ(SightCircleInside(TPoint{0, 0}, c.ra, c.b, c.rb), plain(TPoint{0, 0}, c.ra, c.b, c.rb));
  }
  std::mt19937 random(11);
  auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  // The offsets give distances up to about 424 and the sights differ by -20 to 450, so the samples
  // fall on both sides of the boundary, with some negative sights among them.
  for (int32_t i = 0; i < 20000; ++i) {
    const TPoint a{in(0, 8191), in(0, 8191)};
    // Mostly near neighbours with sights around the boundary.
    const TPoint b{a.x + in(-300, 300), a.y + in(-300, 300)};
    const int32_t rb = in(-5, 800);
    const int32_t ra = rb + in(-20, 450);
    ASSERT_EQ(SightCircleInside(a, ra, b, rb), plain(a, ra, b, rb)) << i;
  }
}

// A radius of 0 still includes distance 0: the unit on the same point is seen, the one a single
// step away is not.
TEST_F(ArmyTest, SightZeroSeesOnlyItsOwnPoint) {
  CZNPlayer* me = game->GetPlayer(0);
  me->seeflags = 0x1;
  me->enemyflags = 0x2;
  TZNSquad* squad = Army(0)->NewSquad();
  CZNUnit* eye = Make("Soldier", 0, 2000, 2000);
  eye->sight = 0;
  ASSERT_TRUE(squad->AddUnit(eye->handle));
  CZNUnit* on = Make("Soldier", 1, 2000, 2000);
  CZNUnit* off = Make("Soldier", 1, 2001, 2000);
  squad->Look();
  EXPECT_TRUE(squad->Enemies.Contains(on->handle));
  EXPECT_FALSE(squad->Enemies.Contains(off->handle));
}

// Lets the squad's own thread do the look instead of calling Look directly, then schedules an id
// the squad does not know and expects a log entry.
TEST_F(ArmyTest, LookThreadRunsAndOtherIdsAreLogged) {
  g_globalAI = new CZNGlobalAI;
  g_globalAI->BuildLSAs();
  CZNPlayer* me = game->GetPlayer(0);
  me->seeflags = 0x1;
  me->enemyflags = 0x2;
  TZNSquad* squad = Army(0)->NewSquad();
  CZNUnit* eye = Make("Soldier", 0, 1000, 1000);
  eye->sight = 300;
  CZNUnit* foe = Make("Soldier", 1, 1100, 1000);
  ASSERT_TRUE(squad->AddUnit(eye->handle));
  // AddUnit has started the look thread, so advancing the clock by one step is enough for the
  // first look.
  RunUntil(Sync()->GetCurrentTime() + 1);
  EXPECT_TRUE(squad->Enemies.Contains(foe->handle));
  ThreadRecord* look = squad->FindThread(kSquadLookThread);
  ASSERT_NE(look, nullptr);
  // The thread must have set itself a later time, or the squad would look just once.
  EXPECT_GT(look->targetTime, Sync()->GetCurrentTime());
  squad->Schedule(7, 0);
  RunUntil(Sync()->GetCurrentTime() + 1);
  EXPECT_NE(LogText().find("Invalid thread ID: 7"), std::string::npos);
}

// The same command is given twice: with SF_NOAI set neither state nor flags change; without it the
// state becomes 5. The squad has no members, so what is observed is the squad's own record.
TEST_F(ArmyTest, CommandUnitsLeavesANoAISquadAlone) {
  TZNSquad* squad = Army(0)->NewSquad();
  squad->flags = SF_NOAI;
  squad->state = 3;
  squad->CommandUnits(5, SF_WANTDRUIDS, 0, "walk", 1, TPoint{10, 10}, 0xFFFF);
  EXPECT_EQ(squad->state, 3);
  EXPECT_EQ(squad->flags, SF_NOAI);
  squad->flags = SF_ADVCHOOSER;
  // The second flag argument names bits to clear and the first bits to set, so SF_ADVCHOOSER goes
  // and SF_WANTDRUIDS is all that remains.
  squad->CommandUnits(5, SF_WANTDRUIDS, SF_ADVCHOOSER, "walk", 1, TPoint{10, 10}, 0xFFFF);
  EXPECT_EQ(squad->state, 5);
  EXPECT_EQ(squad->flags, SF_WANTDRUIDS);
}

// Saves an army with a military, a civil and a free squad, loads it as a separate object and
// compares both, ending with a byte comparison of a second save.
TEST_F(ArmyTest, ArmySavesAndLoadsWithItsSquads) {
  CZNArmy* army = Army(5);
  CZNUnit* a = Make("Soldier", 5);
  CZNUnit* h = Make("Hound", 5);
  AddUnitToArmy(a);
  AddUnitToArmy(h);
  // The soldier founded squad 1 and the hound squad 2, so this is index 3. Skipping free squads
  // when saving would shift later entries away from the index in their references.
  TZNSquad* free = army->NewSquad();  // a free squad keeps its index
  free->state = 9;
  // The last attacker is not carried over by a save: every loaded squad must show 0xFFFF, while
  // LastFight and Enemies set below must survive.
  army->squads[1]->LastAttacker = 77;
  army->squads[1]->LastFight = 1234;
  army->squads[1]->Enemies.handles = {5, 6};
  const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(army, "army"); });
  CZNPersistent* loaded = nullptr;
  const ai_test::LoadResult r =
      ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded = s->PersistObject(nullptr, "army"); });
  ASSERT_EQ(r.error, nullptr);
  // Loading has to consume exactly what saving wrote; bytes left over would mean the two
  // directions disagree.
  EXPECT_EQ(r.left, 0u);
  std::unique_ptr<CZNArmy> copy(KindOf<CZNArmy>(loaded));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->SquadCount(), army->SquadCount());
  EXPECT_EQ(copy->MilEval, army->MilEval);
  EXPECT_EQ(copy->CivEval, army->CivEval);
  EXPECT_EQ(copy->MilUnits, 1);
  EXPECT_EQ(copy->CivUnits, 1);
  EXPECT_EQ(copy->ClassCount, army->ClassCount);
  for (int32_t i = 0; i < army->SquadCount(); ++i) {
    EXPECT_EQ(copy->squads[i]->id, army->squads[i]->id);
    EXPECT_EQ(copy->squads[i]->eval, army->squads[i]->eval);
    EXPECT_EQ(copy->squads[i]->Units.handles, army->squads[i]->Units.handles);
    EXPECT_EQ(copy->squads[i]->LastAttacker, 0xFFFF);
  }
  EXPECT_EQ(copy->squads[1]->Enemies.handles, (std::deque<uint16_t>{5, 6}));
  EXPECT_EQ(copy->squads[1]->LastFight, 1234);
  EXPECT_EQ(copy->squads[3]->state, 9);
  // Saving the copy again also covers fields that are not compared one by one above.
  const std::string again = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(copy.get(), "army"); });
  EXPECT_EQ(again, bytes);
}

// Each case breaks one saved army in a different way and expects the load to report an error
// instead of returning a partly filled army.
TEST_F(ArmyTest, DamagedArmiesAreRefused) {
  CZNArmy* army = Army(6);
  AddUnitToArmy(Make("Soldier", 6));
  const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(army, "army"); });
  // class id (2), four totals (16), then the squad count.
  std::string noSquads = bytes.substr(0, 18) + std::string("\0\0\0\0", 4) + std::string(4, '\0');
  std::string hugeCount = bytes;
  // Read from the lowest byte up this is 0x1000FFFF, or 268500991 squads, far more than the stream
  // can hold.
  hugeCount.replace(18, 4, std::string("\xFF\xFF\x00\x10", 4));
  // The second squad saved under the first squad's reference.
  std::string wrongIndex = bytes;
  const std::string secondId("\x16\x00", 2);  // (1 << 4) | 6
  // The search starts 40 bytes after the 22 bytes of class id, totals and count, so that it passes
  // the placeholder's record and finds the second squad's reference.
  const size_t at = wrongIndex.find(secondId, 22 + 40);
  ASSERT_NE(at, std::string::npos);
  // Reference 6 names index 0 but stands at index 1, and 6 >> 4 = 0 differs from 1, so Persist
  // refuses the table.
  wrongIndex.replace(at, 2, std::string("\x06\x00", 2));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no placeholder", noSquads},
      {"count beyond the bytes", hugeCount},
      {"squad at another index", wrongIndex},
      {"truncated", bytes.substr(0, bytes.size() - 1)},
  };
  for (const Case& c : cases) {
    CZNPersistent* loaded = nullptr;
    const ai_test::LoadResult r =
        ai_test::LoadBytes(c.bytes, [&](CZNPersistStream* s) { loaded = s->PersistObject(nullptr, "army"); });
    EXPECT_NE(r.error, nullptr) << c.what;
  }
}

}  // namespace

namespace {

// Checks target search by script for units with and without a squad. The hook table outlives a
// single test, so SetUp remembers the hook it replaces and TearDown puts it back.
class SquadTargetTest : public ArmyTest {
 protected:
  void SetUp() override {
    ArmyTest::SetUp();
    saved = GetAIHooks().getUnitSquad;
    GetAIHooks().getUnitSquad = FillUnitSquadView;
  }
  void TearDown() override {
    GetAIHooks().getUnitSquad = saved;
    ArmyTest::TearDown();
  }
  // What "Unit::BestTargetInSquadSight" answers for the unit: 1 its foe, 2
  // another object, 0 none.
  int32_t Target(CZNUnit* u) {
    // The counter gives every call its own script name, since each call compiles and registers a
    // script anew.
    static int n = 0;
    const std::string name = "target" + std::to_string(++n);
    // Notes of earlier calls are cleared, so the last note belongs to this run; -1 then means that
    // the script noted nothing, which differs from 0 for no target.
    scriptapi_test::g_notes.clear();
    EXPECT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                  name.c_str(),
                  "{ Unit v; Obj t; v = this.AsUnit(); t = v.BestTargetInSquadSight();"
                  "  if (!t) Note(0); else if (t == Foe(this)) Note(1); else Note(2); }",
                  "void, Obj this", false),
              nullptr)
        << LogText();
    EXPECT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{u->handle, 0})}), nullptr);
    return scriptapi_test::g_notes.empty() ? -1 : scriptapi_test::g_notes.back();
  }
  bool (*saved)(const CZNUnit*, AIUnitSquadView*) = nullptr;
};

// The near enemy is 100 away and the far one about 2828, well beyond the sight of 300. Without a
// squad the near one is chosen; with a squad the far one is, because it alone is in the squad's
// list.
TEST_F(SquadTargetTest, AUnitInASquadSearchesOnlyWhatItsSquadSaw) {
  game->GetPlayer(0)->enemyflags = 0x2;
  game->GetPlayer(0)->seeflags = 0x1;
  CZNUnit* u = Make("Soldier", 0, 1000, 1000);
  u->sight = 300;
  CZNUnit* near = Make("Soldier", 1, 1100, 1000);
  CZNUnit* far = Make("Soldier", 1, 3000, 3000);
  objects_test::TestFoes()[u->handle] = far->handle;
  EXPECT_EQ(Target(u), 2);  // no squad: the circle around the unit finds the near one
  TZNSquad* squad = Army(0)->NewSquad();
  ASSERT_TRUE(squad->AddUnit(u->handle));
  // Written by hand instead of through Look, so the list can hold an enemy that no member could
  // see.
  squad->Enemies.handles = {far->handle};
  EXPECT_EQ(Target(u), 1);
  // With an empty list the answer is no target although the near enemy is within sight: a unit in
  // a squad does not fall back to its own circle.
  squad->Enemies.handles.clear();
  EXPECT_EQ(Target(u), 0);
  (void)near;
}

}  // namespace

namespace {

// A saved squad has to take its pending look along, due at the same time, or a loaded game would
// look at other moments than the one that was saved.
TEST_F(ArmyTest, SquadSavesItsPendingLookThread) {
  g_globalAI = new CZNGlobalAI;
  g_globalAI->BuildLSAs();
  TZNSquad* squad = Army(7)->NewSquad();
  CZNUnit* u = Make("Soldier", 7);
  ASSERT_TRUE(squad->AddUnit(u->handle));
  // Lets the first look run, so the thread saved below waits for a later time.
  RunUntil(Sync()->GetCurrentTime() + 1);
  squad->LastAttacker = 12;
  squad->DestGAIKA = 3;
  squad->order = -1;
  ThreadRecord* look = squad->FindThread(kSquadLookThread);
  ASSERT_NE(look, nullptr);
  const uint32_t due = look->targetTime;
  const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(squad, "Squad"); });
  CZNPersistent* loaded = nullptr;
  const ai_test::LoadResult r =
      ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded = s->PersistObject(nullptr, "Squad"); });
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  // The copy belongs to no army's table, so the test owns and deletes it.
  std::unique_ptr<TZNSquad> copy(KindOf<TZNSquad>(loaded));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->id, squad->id);
  EXPECT_EQ(copy->DestGAIKA, 3);
  EXPECT_EQ(copy->order, -1);
  EXPECT_EQ(copy->LastAttacker, 0xFFFF);
  EXPECT_EQ(copy->eval, squad->eval);
  EXPECT_EQ(copy->Units.handles, squad->Units.handles);
  ThreadRecord* copied = copy->FindThread(kSquadLookThread);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->targetTime, due);
  EXPECT_EQ(ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(copy.get(), "Squad"); }), bytes);
}

}  // namespace
