// Catapults: placing with a settlement of their own, the build frame
// formula, the crew-paced wait, turning toward a point through the latent
// script call, firing from the launch point of the facing, the target and
// escape choices, death with the last crew member (once), melee attacks on
// catapults, and the saved state coming back whole.
#include "game/objects/catapult.h"

#include <utility>
#include <string>

#include <gtest/gtest.h>

#include "foundation/hash_ini.h"
#include "game/gameplay/catapult_shot.h"
#include "game/objects/holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

// A point as a comparable and printable pair.
std::pair<int32_t, int32_t> P(const TPoint& p) { return {p.x, p.y}; }

// Serialises one object into a string. The string is only registered with SaveOnClose, so Close
// has to run before the return; comparing two results byte for byte then compares two whole saved
// states.
std::string Save(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// The reverse of Save. *error is null after a good load, otherwise it holds the error text. The
// returned object belongs to the caller, and tests delete it after a failed load too, where it may
// be null.
CZNPersistent* Load(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  return p;
}

// Every catapult shot on the map.
std::vector<CZNCatapultShot*> Shots(CZNMap* map) {
  std::vector<CZNCatapultShot*> out;
  // The slot table is a flat array of 128 cells per row, and each cell heads a list chained
  // through next. Both levels have to be walked, because several objects can share a cell.
  for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
    for (MapSlotObj* o = map->slots[i].first; o; o = o->next)
      if (auto* s = dynamic_cast<CZNCatapultShot*>(o)) out.push_back(s);
  return out;
}

// Cat (Obj): the object as a Catapult, none when it is not one.
int32_t CatOf(ScriptStack* s, const uint8_t*) {
  const ScriptRef r = s->PopRef();
  // Scripts pass `this` as an Obj, so Cat(this) is how they reach the Catapult methods. An object
  // of another class comes back as an empty reference, not as a wrongly typed one.
  s->PushRef(KindOf<CZNCatapult>(ResolveScriptObject(r)) ? r : ScriptRef{});
  return 0;
}
// Valid (Obj): 1 for an existing object, else 0.
int32_t ValidOf(ScriptStack* s, const uint8_t*) {
  // Turns an object reference into a number that Note can record, so a test can check from a
  // script whether PlaceCatapult gave an object.
  s->PushInt(ResolveScriptObject(s->PopRef()) ? 1 : 0);
  return 0;
}
// Has the form of the other registration routines, so that SetUp can put it last in its table,
// after the routine that registers the script types its signatures use.
int32_t RegisterCatapultTestNatives(ScriptHost* h) {
  h->RegisterFunction(CatOf, "Cat", kScriptTypeCatapult, {kScriptTypeObj});
  h->RegisterFunction(ValidOf, "Valid", kScriptInt, {kScriptTypeObj});
  return 0;
}

// Fixture with two players at war, a "Catapult" entity with known timings and launch points, and
// fire rates in a private g_constIni. Tests that change an ini value therefore do not disturb each
// other.
class CatapultTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterCatapultFunctions,
                                                  RegisterCatapultTestNatives};
    // The 6 is the number of entries in routines and has to change along with the table.
    ASSERT_EQ(InitScriptHost(routines, 6, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    // The fixture puts its own settings in place of the shared ones and keeps the old pointer for
    // TearDown. The rates must be there before a catapult is constructed, since the constructor
    // reads them.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("GamePlay", "CatapultBaseFireRate", 20);
    g_constIni->SetInt("GamePlay", "CatapultAddFireRate", 10);
    // Each player's flags hold the bit of the other: player 0 gets 1 << 1 = 2, player 1 gets 1 <<
    // 0 = 1. Target choice, escape and melee tests rely on this mutual enmity.
    for (int32_t p = 0; p < 2; ++p) game->GetPlayer(p)->enemyflags = 1u << (1 - p);
    // 8 directions, a 10-frame build animation (0), an attack (4) of 600
    // ms whose stone leaves at 300, and the two turn steps (17, 18).
    CZNEntity* e = objects_test::MakeEntity(
        {{0, -1, -1, 1000, 0}, {4, -1, 0, 600, 300}, {17, -1, 0, 100, 0}, {18, -1, 0, 100, 0}});
    // Eight directions make half a turn 4 steps in the facing formula, and one launch point is
    // needed for each facing index.
    e->variations = 8;
    e->anims[0]->frames = 10;
    // Launch point i lies at (10 * i, -i), so the x offset of a shot's source tells which facing
    // it left from: index 3 gives an offset of 30.
    for (int32_t i = 0; i < 8; ++i) e->points[e->pointCount++] = TZNEntityPoint{i * 10, -i, kPointLaunch};
    GiveEntity("Catapult", e);
  }
  // Deletes the fixture's settings before restoring the saved pointer; the other order would
  // delete the shared ones.
  void TearDown() override {
    delete g_constIni;
    g_constIni = savedIni;
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/catapult.sc.xml",
              "<class id='Catapult' parent='Dummy' cpp_class='CZNCatapult'><properties maxhealth='100'"
              " sight='700' range='900' min_range='200' radius='32' damage_type='siege' is_central_building='1'"
              " max_units='4' can_be_attacked='1' can_be_captured='0'/></class>");
    // maxhealth 1 here and 0 in the next class reach the branch of SetBuildFrame where M - 1
    // cannot serve as a divisor.
    dir.Write("classes/onehealth.sc.xml",
              "<class id='OneHealth' parent='Dummy' cpp_class='CZNCatapult'><properties maxhealth='1'/></class>");
    dir.Write("classes/nohealth.sc.xml",
              "<class id='NoHealth' parent='Dummy' cpp_class='CZNCatapult'><properties maxhealth='0'/></class>");
    dir.Write("classes/sword.sc.xml",
              "<class id='Sword' parent='Dummy' cpp_class='CZNUnit'><properties damage_type='slash'/></class>");
    dir.Write("classes/bow.sc.xml",
              "<class id='Bow' parent='Dummy' cpp_class='CZNUnit'><properties damage_type='pierce'"
              " projectile_class='Arrow'/></class>");
    // Same damage type as Sword but derived from Wolf, so a different answer from CanAttack can
    // only come from the parent class.
    dir.Write("classes/wolfie.sc.xml",
              "<class id='Wolfie' parent='Wolf' cpp_class='CZNUnit'><properties damage_type='slash'/></class>");
    dir.Write("classes/crew.sc.xml",
              "<class id='Crew' parent='Dummy' cpp_class='CZNUnit'><properties maxhealth='50'/></class>");
    dir.Write("classes/tower.sc.xml",
              "<class id='Tower' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100' radius='0'"
              " target_priority='5' can_be_attacked='1'/></class>");
    // The priority of 50 is far above that of the other targets, so a wall would win in BestTarget
    // if it were not skipped for its class.
    dir.Write("classes/wall.sc.xml",
              "<class id='Wall' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100' radius='0'"
              " target_priority='50' can_be_attacked='1'/></class>");
    dir.Write("classes/hut.sc.xml",
              "<class id='Hut' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100' radius='0'"
              " target_priority='1' can_be_attacked='1'/></class>");
    dir.Write("classes/keep.sc.xml",
              "<class id='Keep' parent='Hut' cpp_class='CZNBuilding'><properties target_priority='9'/></class>");
  }
  CZNCatapult* Placed(int32_t player = 0, TPoint at = TPoint{2000, 2000}) {
    CZNCatapult* c = CZNCatapult::Place(at.x, at.y, player);
    EXPECT_NE(c, nullptr);
    return c;
  }
  // A building of the class for the player at p in a settlement of its own.
  CZNBuilding* Building(const char* cls, int32_t player, TPoint p) {
    // Player and position are set before the building joins its settlement, which is created at
    // the first free index for the same player. Without that settlement the building would be set
    // up differently from a placed catapult.
    auto* b = KindOf<CZNBuilding>(New(cls));
    b->SetPlayer(player);
    b->SetPos(p, true, true);
    CZNSettlement* st = map->GetSettlement(CZNSettlement::FirstFreeIndex(map), player, Class(cls));
    st->AddBuilding(b->handle);
    return b;
  }
  // Puts a new unit of the catapult's own player into its garrison, so the catapult must already
  // have a settlement with a holder. The unit stays inside, and CrewCount rises by one for each
  // call.
  CZNUnit* Crew(CZNCatapult* c) {
    auto* u = KindOf<CZNUnit>(New("Crew"));
    u->SetPlayer(c->GetPlayerNumber());
    EXPECT_EQ(u->EnterHolder(c->GetHolder(), true), 1);
    return u;
  }
  // Counts used entries only, as the table keeps null for free indices.
  size_t Settlements() const {
    size_t n = 0;
    for (const CZNSettlement* st : map->settlements) n += st != nullptr;
    return n;
  }
  CHashIni* savedIni = nullptr;
};

TEST_F(CatapultTest, PlacedUnbuiltInASettlementOfItsOwn) {
  CZNCatapult* c = Placed(1, TPoint{1000, 1200});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->health, 1);
  EXPECT_EQ(c->GetPlayerNumber(), 1);
  EXPECT_EQ(P(c->GetPos()), P(TPoint{1000, 1200}));
  EXPECT_EQ(c->sight, 700) << "the class's sight back after placing";
  EXPECT_TRUE(c->dwFlags & kMapObjUnbuilt);
  EXPECT_FALSE(c->IsBuilt());
  CZNSettlement* st = c->GetSettlement();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->GetCentralBuilding(), c);
  EXPECT_EQ(st->deletebuildings, 0);
  EXPECT_EQ(st->GetHolder()->maxunits, 4);
  // The id is copied now because st must not be used once the catapult, and with it the
  // settlement, is deleted.
  const int32_t id = st->id;
  c->SetBuilt();
  EXPECT_TRUE(c->IsBuilt());
  // SetBuilt leaves -1 here, which marks that no build frame is shown any more.
  EXPECT_EQ(c->BuildFrame, -1);
  EXPECT_FALSE(c->dwFlags & kMapObjUnbuilt);
  // With k = 8 the direction index of (1, 0) is 2, and (2 + 4) mod 8 = 6.
  EXPECT_EQ(c->Facing(), 6) << "direction (1, 0): the pictures face west";
  delete c;
  EXPECT_EQ(map->settlements[id], nullptr) << "the settlement goes with the catapult";
}

TEST_F(CatapultTest, PlacingRefusesBadPlayersAndAMissingClass) {
  EXPECT_EQ(CZNCatapult::Place(100, 100, -1), nullptr);
  EXPECT_EQ(CZNCatapult::Place(100, 100, 16), nullptr);
  // An empty registry stands in for a moment, so a valid player is refused purely for the missing
  // class. The real registry has to be back before New("Dummy") below.
  CZNSCRegistry* classes = g_scRegistry;
  g_scRegistry = new CZNSCRegistry();  // no "Catapult" class
  EXPECT_EQ(CZNCatapult::Place(100, 100, 0), nullptr);
  delete g_scRegistry;
  g_scRegistry = classes;
  const size_t before = Settlements();
  g_notes.clear();
  CZNScriptObj* placer = New("Dummy");
  // The script function refuses 0 although Place accepts it, so script player numbers run one
  // higher than those of Place: 0 becomes -1, 17 becomes 16, and 2 becomes player 1.
  Order(placer, "{ Catapult c; c = PlaceCatapult(100, 100, 0); Note(Valid(c));"
                      " c = PlaceCatapult(100, 100, 17); Note(Valid(c));"
                      " c = PlaceCatapult(100, 100, 2); Note(Valid(c)); if (c.IsBuilt()) Note(1); else Note(0); }");
  RunUntil(10);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 0, 1, 0}));
  // Four placements were refused in C++ or script before or after this count, yet only the one
  // successful call may leave a settlement behind.
  EXPECT_EQ(Settlements(), before + 1);
  delete placer;
}

TEST_F(CatapultTest, BuildFrameFollowsHealth) {
  // The build animation has 10 frames; the small classes have none.
  CZNCatapult* c = Placed();
  auto* one = KindOf<CZNCatapult>(New("OneHealth"));
  auto* none = KindOf<CZNCatapult>(New("NoHealth"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(none, nullptr);
  // With F = 10 and M = 100 the frame is 8 * (99 - n) / 99 + 1 in integers: n = 0 gives 9, n = 50
  // gives 392 / 99 + 1 = 4, n = 99 gives 1. The frame number falls as n rises.
  struct Row {
    CZNCatapult* c;
    int32_t n, frame;
  } rows[] = {{c, 0, 9}, {c, 50, 4}, {c, 99, 1}, {one, 0, 1}, {none, 0, 1}};
  for (const Row& r : rows) {
    r.c->SetBuildFrame(r.n);
    EXPECT_EQ(r.c->BuildFrame, r.frame) << "maxhealth " << r.c->maxhealth << " n " << r.n;
  }
  delete one;
  delete none;
}

TEST_F(CatapultTest, AttackWaitShrinksWithTheCrew) {
  const int32_t d = 600;  // the attack animation's duration
  // The waits fit 600000 / (base + add * (crew - 1)) less the animation: 600000 / 20 = 30000 for
  // one man, 600000 / 40 = 15000 for three. A rate of 1000 gives 600 - 600 = 0, and a zero or
  // negative rate gives 0 without dividing.
  struct Row {
    int32_t base, add, crew, wait;
  } rows[] = {{20, 10, 0, 0}, {20, 10, 1, 30000 - d}, {20, 10, 3, 15000 - d}, {0, 0, 2, 0}, {-5, 1, 1, 0},
              {1000, 0, 1, 0}};
  for (const Row& r : rows) {
    // The rates must be written before Placed, because a catapult keeps the values its constructor
    // read.
    g_constIni->SetInt("GamePlay", "CatapultBaseFireRate", r.base);
    g_constIni->SetInt("GamePlay", "CatapultAddFireRate", r.add);
    CZNCatapult* c = Placed();
    for (int32_t i = 0; i < r.crew; ++i) Crew(c);
    EXPECT_EQ(c->CrewCount(), r.crew);
    EXPECT_EQ(c->AttackWait(), r.wait) << r.base << "+" << r.add << " crew " << r.crew;
    delete c;
  }
}

TEST_F(CatapultTest, RotateToItsFacingPlaysNothingAndATurnParksUntilFacing) {
  CZNCatapult* c = Placed();
  c->SetBuilt();
  Crew(c);
  g_notes.clear();
  // Facing west is direction (1, 0): a point east of it is straight ahead.
  Order(c, "{ Note(Now()); Cat(this).RotateTo(Point(2500, 2000)); Note(Now()); Sleep(100);"
           " Cat(this).RotateTo(Point(2000, 1000)); Note(Now()); }");
  RunUntil(50);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[1], g_notes[0]) << "no turn: the script goes on at once";
  EXPECT_EQ(c->GetTargetAnim(), -1) << "no turn: no animation";
  EXPECT_EQ(c->GetAction(), kActionNone);
  // The script sleeps 100 ms after its second note, so 110 ms after the first note the second
  // RotateTo has begun and its first 100 ms step is still playing.
  RunUntil(g_notes[0] + 110);
  EXPECT_EQ(c->GetAction(), kActionCatapultTurn) << "the second call turns";
  RunUntil(5000);
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_GE(g_notes[2], g_notes[0] + 100 + 200) << "resumed only after two 100 ms turn steps";
  EXPECT_EQ(c->Facing(), c->FacingToward(TPoint{2000, 1000}));
  EXPECT_EQ(c->GetAction(), kActionNone);
}

TEST_F(CatapultTest, AttackFiresFromTheLaunchPointOfItsFacingAndNeverAtItself) {
  CZNCatapult* c = Placed();
  c->SetBuilt();
  Crew(c);
  // The target equals the catapult's position, so there is no vector to aim along and no stone may
  // appear.
  Order(c, "{ Cat(this).Attack(Point(2000, 2000)); Note(1); }");
  RunUntil(50);
  EXPECT_TRUE(Shots(map).empty()) << "no shot at its own position";
  g_notes.clear();
  // Ordered at about 50 ms, the attack reaches its sound at about 350 and ends at about 650. The
  // checks at 340 and 400 bracket the launch.
  Order(c, "{ Cat(this).Attack(Point(2000, 1200)); Note(Now()); }");
  RunUntil(340);
  EXPECT_TRUE(Shots(map).empty()) << "not before the animation's sound moment";
  RunUntil(400);
  const std::vector<CZNCatapultShot*> shots = Shots(map);
  ASSERT_EQ(shots.size(), 1u) << "the stone leaves at the animation's sound moment";
  const int32_t i = c->FacingToward(TPoint{2000, 1200});
  // Matches the launch point x of 10 * i set up by the fixture, which proves the point was picked
  // by the facing toward the target.
  EXPECT_EQ(shots[0]->Src.x, 2000 + i * 10);
  RunUntil(1000);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_GE(g_notes[0], 650) << "resumed when the animation ended";
}

TEST_F(CatapultTest, AttackWithoutLaunchPointsLeavesFromTheCatapult) {
  // With no point of type kPointLaunch left, FireShot has to fall back to the catapult's own
  // position.
  for (TZNEntityPoint& p : entity->points) p.type = 0;
  CZNCatapult* c = Placed();
  c->SetBuilt();
  ASSERT_TRUE(c->StartAttack(TPoint{2000, 1000}));
  RunUntil(400);
  const std::vector<CZNCatapultShot*> shots = Shots(map);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0]->Src.x, 2000);
}

TEST_F(CatapultTest, BestTargetSkipsWallsAndPrefersPriorityOverNearness) {
  CZNCatapult* c = Placed(0, TPoint{2000, 2000});
  c->SetBuilt();
  Building("Wall", 1, TPoint{2400, 2000});   // nearest, highest priority, but a wall
  Building("Hut", 1, TPoint{2500, 2000});    // near, priority 1
  CZNBuilding* keep = Building("Keep", 1, TPoint{2000, 2650});  // far, priority 9
  Building("Keep", 1, TPoint{2000, 1350});   // as good and in an upper row: found first
  Building("Keep", 0, TPoint{2300, 2000});   // own building
  Building("Keep", 1, TPoint{2100, 2000});   // inside min_range
  Building("Keep", 1, TPoint{3000, 3000});   // beyond range
  // Both remaining keeps are 650 away, inside 200..900, so neither distance nor priority separates
  // them.
  CZNBuilding* best = c->BestTarget();
  ASSERT_NE(best, nullptr);
  EXPECT_TRUE(IsOfClass(best->GetScriptClass(), "Keep"));
  EXPECT_EQ(P(best->GetPos()), P(TPoint{2000, 1350})) << "on a tie the first found (upper row) stays";
  // This keep was created before the winner, so the order of creation does not settle a tie
  // either.
  EXPECT_NE(best, keep);
}

TEST_F(CatapultTest, EscapeRunsAwayFromTheNearestEnemyTower) {
  CZNCatapult* c = Placed(0, TPoint{2000, 2000});
  Building("Tower", 1, TPoint{1500, 2000});
  Building("Tower", 1, TPoint{2000, 2600});  // farther
  Building("Tower", 0, TPoint{2100, 2000});  // own: no threat
  // The nearest tower is 500 to the west. The vector away from it, (500, 0), is stretched to
  // length 1000.
  EXPECT_EQ(P(c->CalcEscapeDirection()), P(TPoint{1000, 0}));
  // Without towers: a random vector of the positive quadrant, length about
  // IntSqrt of 1000 times its own square root.
  CZNCatapult* lone = Placed(0, TPoint{500, 3800});
  // Both enemy towers are more than 1900 away from this catapult, well beyond its sight of 700, so
  // the random branch is taken.
  const TPoint r = lone->CalcEscapeDirection();
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.x + r.y, 80);
}

TEST_F(CatapultTest, TheLastCrewMemberLeavingKillsTheCatapultOnce) {
  CZNCatapult* c = Placed();
  c->SetBuilt();
  // Full health rules out damage as the cause of the death checked below.
  c->SetHealth(c->maxhealth);
  CZNUnit* a = Crew(c);
  CZNUnit* b = Crew(c);
  // Handle and settlement id are read while the catapult lives; afterwards the pointer may dangle,
  // and only these can be looked up.
  const uint16_t handle = c->handle;
  const int32_t id = c->GetSettlement()->id;
  ASSERT_EQ(a->LeaveHolder(TPoint{1900, 2000}), 0);
  EXPECT_FALSE(c->IsDead()) << "one crew member is still inside";
  ASSERT_EQ(b->LeaveHolder(TPoint{1900, 2050}), 0);
  EXPECT_TRUE(c->IsDead()) << "full health, yet dead with an empty garrison";
  RunUntil(2000);
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_EQ(map->settlements[id], nullptr);
}

TEST_F(CatapultTest, DeathKillsTheWholeCrewOnce) {
  CZNCatapult* c = Placed();
  c->SetBuilt();
  std::vector<uint16_t> crew;
  // Handles are kept, not pointers, since a dead crew member may already have been deleted when it
  // is checked.
  for (int32_t i = 0; i < 3; ++i) crew.push_back(Crew(c)->handle);
  const uint16_t handle = c->handle;
  c->Damage(1000);
  for (uint16_t h : crew) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    EXPECT_TRUE(!u || u->IsDead()) << h;
  }
  // Death first shows as the dying action; the object itself goes later, as the lookup after 2000
  // ms confirms.
  EXPECT_EQ(c->GetAction(), kActionDying);
  RunUntil(2000);
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
}

TEST_F(CatapultTest, CrewsSearchForFoodFromTheirCatapultAtMostEvery500Ms) {
  CZNCatapult* c = Placed();
  CZNUnit* u = Crew(c);
  ASSERT_TRUE(u->IsFeeding());
  u->food = 0;
  RunUntil(1000);
  // Nothing to eat around: each search that runs stamps the catapult.
  struct Step {
    // A search needs more than 499 ms since the stamp: at 1499 exactly 499 have passed and nothing
    // happens, at 1501 it is 501 and the stamp moves. At 1600 only 99 have passed since the new
    // one.
    uint32_t at, stamp;
  } steps[] = {{1000, 1000}, {1300, 1000}, {1499, 1000}, {1501, 1501}, {1600, 1501}};
  for (const Step& s : steps) {
    RunUntil(s.at);
    u->FeedThread();
    EXPECT_EQ(c->lastfoodsearch, s.stamp) << "at " << s.at;
  }
}

TEST_F(CatapultTest, MeleeUnitsAttackCatapultsButNoOtherBuilding) {
  CZNCatapult* c = Placed(1);
  CZNBuilding* hut = Building("Hut", 1, TPoint{2500, 2500});
  struct Row {
    const char* cls;
    // CanAttack judges the particular unit, while CanAttackTarget lets a wolf pass for a catapult
    // too; the hut gets the same answer from both.
    bool catapult, hut, anyCatapult;  // CanAttack twice, then CanAttackTarget
  } rows[] = {{"Sword", true, false, true}, {"Bow", true, true, true}, {"Wolfie", false, false, true}};
  for (const Row& r : rows) {
    auto* u = KindOf<CZNUnit>(New(r.cls));
    ASSERT_NE(u, nullptr) << r.cls;
    u->SetPlayer(0);
    EXPECT_EQ(u->CanAttack(c), r.catapult) << r.cls;
    EXPECT_EQ(u->CanAttack(hut), r.hut) << r.cls;
    EXPECT_EQ(CZNUnit::CanAttackTarget(u, c), r.anyCatapult) << r.cls;
    EXPECT_EQ(CZNUnit::CanAttackTarget(u, hut), r.hut) << r.cls;
    delete u;
  }
}

TEST_F(CatapultTest, AttackPointStaysWithinTheRadiusAndTheMap) {
  g_constIni->SetInt("GamePlay", "CatapultVariationRadius", 64);
  for (int32_t i = 0; i < 200; ++i) {
    const TPoint p = GetCatapultAttackPoint(TPoint{2000, 2000});
    const int64_t dx = p.x - 2000, dy = p.y - 2000;
    // The bound is 4096 + 128 = 4224, one less than 65 squared, so rounding may carry a point past
    // the radius by less than one unit.
    EXPECT_LE(dx * dx + dy * dy, 64 * 64 + 2 * 64) << i;
    const TPoint edge = GetCatapultAttackPoint(TPoint{0, 0});
    EXPECT_GE(edge.x, 0);
    EXPECT_GE(edge.y, 0);
  }
  for (int32_t r : {0, -5}) {
    g_constIni->SetInt("GamePlay", "CatapultVariationRadius", r);
    // A radius below 1 adds no offset, but the clamp to the map still applies: y = -40 becomes 0.
    EXPECT_EQ(P(GetCatapultAttackPoint(TPoint{300, -40})), P(TPoint{300, 0})) << r;
  }
}

TEST_F(CatapultTest, SavedStateComesBackAndBadValuesAreRefused) {
  CZNCatapult* c = Placed(1, TPoint{1500, 1700});
  c->BuildFrame = 4;
  c->Attack = TPoint{10, 20};
  c->Rotate = TPoint{30, 40};
  c->RotateFirstRun = 0;
  c->target = 77;
  c->lastfoodsearch = 1234;
  const std::string bytes = Save(c);
  // Only Built differs from the good state, so the refusal below can be laid to its range check of
  // 0..1.
  c->Built = 7;
  const std::string bad = Save(c);
  delete c;
  const char* error = nullptr;
  auto* loaded = KindOf<CZNCatapult>(Load(bytes, &error));
  ASSERT_EQ(error, nullptr) << error;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->BuildFrame, 4);
  EXPECT_EQ(P(loaded->Attack), P(TPoint{10, 20}));
  EXPECT_EQ(P(loaded->Rotate), P(TPoint{30, 40}));
  EXPECT_EQ(loaded->RotateFirstRun, 0);
  EXPECT_EQ(loaded->AttackFirstRun, 1);
  EXPECT_EQ(loaded->target, 77);
  EXPECT_EQ(loaded->lastfoodsearch, 1234u) << "saved, so loaded crews search at the same times";
  // The rate is not in the stream; it comes from g_constIni again while loading.
  EXPECT_EQ(loaded->baseFireRate, 20);
  // Saving again must give identical bytes, which also covers saved fields that are not compared
  // one by one above.
  EXPECT_EQ(Save(loaded), bytes);
  delete loaded;
  error = nullptr;
  CZNPersistent* p = Load(bad, &error);
  EXPECT_STREQ(error, "INVALIDFORMAT");
  delete p;
  // Cutting at half and just one byte short checks that even the smallest loss at the end is
  // reported as an error.
  for (size_t cut : {bytes.size() / 2, bytes.size() - 1}) {
    error = nullptr;
    p = Load(bytes.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    delete p;
  }
}

}  // namespace
