// Garrisons: units entering and leaving a settlement's holder (the exit
// interval, the food taken on the way out, walks that begin inside), the
// feeding search's sources (store, wagon, unit), the capture that gives way
// when its unit is attacked, and settlements whose buildings cannot be
// attacked.

#include "game/objects/holder.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/random.h"
#include "game/movement/pathfinder.h"
#include "game/objects/building.h"
#include "game/objects/hit.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

std::string HolderSave(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// The loaded object (null and the error name on failure).
CZNPersistent* HolderLoad(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  return p;
}

class GarrisonTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    CreatePathfinder(false);
    SetBuildingStateConstants(TBuildingStateConstants{75, 50, 33, 5, 50});
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    CZNEntity* e = objects_test::MakeEntity({{0, 0, 0, 300, 150}});
    e->anims[0]->step = 64;
    GiveEntity("Walker", e);
    RunUntil(5000);
    g_notes.clear();
  }
  void TearDown() override {
    // The map deletes its settlements, their buildings and garrisons.
    DestroyPathfinder();
    SetBuildingStateConstants(TBuildingStateConstants{});
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("s/capture.vs", "// void, Obj this, Obj target\n{ Note(1); Sleep(100000); }\n");
    dir.Write("classes/unitlike.sc.xml",
              "<class id='Walker' parent='Dummy' cpp_class='CZNUnit'>"
              " <method sig='capture' vs='s/capture.vs'/>"
              " <properties maxhealth='50' speed='128' max_food='10' damage_type='siege'"
              "  splash_radius='100' maxattack='30'/></class>");
    dir.Write("classes/trader.sc.xml",
              "<class id='Trader' parent='Dummy' cpp_class='CZNWagon'><properties max_load='100'/></class>");
    dir.Write("classes/hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='200' is_central_building='1' exit_interval='1000' max_units='5'"
              "  can_be_attacked='1' can_be_captured='1'/></class>");
  }
  // A settlement of the player around a new central building at p: store
  // gold and food as given, no threads running.
  CZNSettlement* Settle(int32_t player, const TPoint& p, int32_t food) {
    auto* b = KindOf<CZNBuilding>(New("Hall"));
    EXPECT_NE(b, nullptr);
    b->SetPlayer(player);
    b->SetPos(p, true, true);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, player, Class("Hall"), 100, 20, 5, food, 0, 1000, 1000);
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    st->AddBuilding(b->handle);
    return st;
  }
  CZNUnit* Walker(int32_t player, const TPoint& p, int32_t food) {
    auto* u = KindOf<CZNUnit>(New("Walker"));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(p, true, true);
    u->food = food;
    u->UpdateFoodFlag();
    return u;
  }
};

TEST_F(GarrisonTest, LeavingWaitsForTheExitIntervalAndTakesFoodFromTheStore) {
  CZNSettlement* st = Settle(0, TPoint{1000, 1000}, 4);
  ASSERT_EQ(st->exitinterval, 1000);
  CZNHolder* h = st->GetHolder();
  CZNUnit* u = Walker(0, TPoint{1500, 1000}, 0);
  ASSERT_EQ(u->EnterHolder(h, false), 1);
  EXPECT_FALSE(u->IsOnMap());
  EXPECT_EQ(u->holder, h->handle);
  EXPECT_TRUE(h->Contains(u->handle));
  EXPECT_EQ(u->GetEffectivePos().x, st->GetPos().x);

  const uint32_t now = u->GetNow();
  st->lastexited = now - 400;
  EXPECT_EQ(u->LeaveHolder(TPoint{1200, 1000}), 600);
  EXPECT_FALSE(u->IsOnMap());
  EXPECT_EQ(st->GetWarehouse()->Current(kResourceFood), 4);

  st->lastexited = now - 1000;
  EXPECT_EQ(u->LeaveHolder(TPoint{1200, 1000}), 0);
  EXPECT_TRUE(u->IsOnMap());
  EXPECT_EQ(u->holder, 0xFFFF);
  EXPECT_FALSE(h->Contains(u->handle));
  EXPECT_EQ(u->food, 4);
  EXPECT_EQ(st->GetWarehouse()->Current(kResourceFood), 0);
  EXPECT_EQ(st->lastexited, now);
  EXPECT_EQ(u->FindThread(kThreadUnitFeed), nullptr) << "a unit that left with food searches for none";

  // The store is empty now: the next unit leaves hungry and searches.
  CZNUnit* v = Walker(0, TPoint{1500, 1000}, 0);
  ASSERT_EQ(v->EnterHolder(h, false), 1);
  st->lastexited = now - 1000;
  EXPECT_EQ(v->LeaveHolder(TPoint{1200, 1000}), 0);
  EXPECT_EQ(v->food, 0);
  EXPECT_NE(v->FindThread(kThreadUnitFeed), nullptr);
}

TEST_F(GarrisonTest, AFullGarrisonRefusesUnlessForced) {
  CZNSettlement* st = Settle(0, TPoint{1000, 1000}, 0);
  CZNHolder* h = st->GetHolder();
  h->maxunits = 1;
  CZNUnit* a = Walker(0, TPoint{1500, 1000}, 5);
  CZNUnit* b = Walker(0, TPoint{1600, 1000}, 5);
  ASSERT_EQ(a->EnterHolder(h, false), 1);
  EXPECT_EQ(b->EnterHolder(h, false), 0);
  EXPECT_TRUE(b->IsOnMap()) << "a refused unit stays where it was";
  EXPECT_EQ(b->holder, 0xFFFF);
  EXPECT_EQ(b->EnterHolder(h, true), 1);
  EXPECT_EQ(h->units, 2);
}

TEST_F(GarrisonTest, AWalkFromTheGarrisonStartsWhenTheExitIntervalHasPassed) {
  CZNSettlement* st = Settle(0, TPoint{1000, 1000}, 0);
  CZNUnit* u = Walker(0, TPoint{1500, 1000}, 5);
  ASSERT_EQ(u->EnterHolder(st->GetHolder(), false), 1);
  const uint32_t now = u->GetNow();
  st->lastexited = now;  // someone has just left
  Order(u, "{ Unit v; v = this.AsUnit(); if (v.Goto(Point(1256, 1000), 0, 20000, false, -1)) Note(Now());"
           " Sleep(100000); }");
  RunUntil(now + 900);
  EXPECT_FALSE(u->IsOnMap());
  RunUntil(now + 1100);
  EXPECT_TRUE(u->IsOnMap()) << "the unit came out at the building";
  EXPECT_EQ(u->holder, 0xFFFF);
  RunUntil(now + 20000);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(u->GetPos().x, 1256);
  EXPECT_EQ(u->GetPos().y, 1000);
}

// Unit::PathTo from a garrison measures from the exit point the unit would
// take: the query draws that pick from a copy of the game's generator, so
// it answers what the draw would give and the game goes on as without it.
TEST_F(GarrisonTest, APathQueryFromTheGarrisonLeavesTheGameAsItWas) {
  CZNSettlement* st = Settle(0, TPoint{1000, 1000}, 0);
  CZNBuilding* hall = st->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  hall->pointsready = 1;
  hall->exitLand.AddPoint(1100, 1000);
  hall->exitLand.AddPoint(900, 1000);
  CZNUnit* u = Walker(0, TPoint{1500, 1000}, 5);
  ASSERT_EQ(u->EnterHolder(st->GetHolder(), false), 1);
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "garrisonpath", "{ Unit v; v = this.AsUnit(); Note(v.PathTo(Point(1600, 1000), 0, 0));"
                "  Note(v.PathTo(Point(1000, 1600), 0, 0)); Note(v.PathTo(Point(1600, 1000), 0, 0)); }",
                "void, Obj this", false),
            nullptr);
  CLcgRandom& sync = game->GetSyncRandom();
  CLcgRandom replay;
  replay.SetSeed(sync.GetState());
  const TPoint exit = hall->exitLand.PickPoint(TPoint{1600, 1000}, &replay);
  const uint32_t before = sync.GetState();
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("garrisonpath", {ScriptArg::Ref(ScriptRef{u->handle, 0})}), nullptr);
  EXPECT_EQ(sync.GetState(), before);
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[0], 1600 - exit.x);
  EXPECT_EQ(g_notes[2], g_notes[0]) << "the query between changed the answer";
  EXPECT_FALSE(u->IsOnMap());
}

// The feeding search: a supporting settlement's store comes first, then a
// food wagon, then a unit with more than 1 food (half of it).
TEST_F(GarrisonTest, TheFeedingSearchTakesFromStoreThenWagonThenUnit) {
  CZNSettlement* st = Settle(0, TPoint{1000, 1000}, 6);
  CZNUnit* hungry = Walker(0, TPoint{1100, 1000}, 0);
  auto* wagon = KindOf<CZNWagon>(New("Trader"));
  ASSERT_NE(wagon, nullptr);
  wagon->SetPlayer(0);
  wagon->SetPos(TPoint{1150, 1000}, true, true);
  wagon->SetType(kResourceFood);
  wagon->SetAmount(15);
  CZNUnit* mate = Walker(0, TPoint{1200, 1000}, 9);

  // A store with less than the need is still the best source.
  hungry->FeedThread();
  EXPECT_EQ(hungry->food, 6);
  EXPECT_EQ(st->GetWarehouse()->Current(kResourceFood), 0);
  EXPECT_EQ(wagon->amount, 15);

  hungry->food = 0;
  hungry->FeedThread();
  EXPECT_EQ(hungry->food, 10);
  EXPECT_EQ(wagon->amount, 5);

  wagon->SetAmount(0);
  hungry->food = 0;
  hungry->FeedThread();
  EXPECT_EQ(hungry->food, 4);  // half of the mate's 9
  EXPECT_EQ(mate->food, 5);
}

TEST_F(GarrisonTest, NoFoodComesFromPlayersWithoutSupport) {
  CZNSettlement* st = Settle(1, TPoint{1000, 1000}, 50);
  CZNUnit* other = Walker(1, TPoint{1200, 1000}, 9);
  CZNUnit* hungry = Walker(0, TPoint{1100, 1000}, 0);
  hungry->FeedThread();
  EXPECT_EQ(hungry->food, 0);
  EXPECT_EQ(st->GetWarehouse()->Current(kResourceFood), 50);
  EXPECT_EQ(other->food, 9);
  EXPECT_NE(hungry->FindThread(kThreadUnitFeed), nullptr) << "nothing found: searches again later";
  // Player 1 supports player 0 now: its store feeds.
  GetGamePlayer(1)->SetDiplomacy(GetGamePlayer(0), kRelShareSupport | kRelCeaseFire);
  GetGamePlayer(0)->SetDiplomacy(GetGamePlayer(1), kRelShareSupport | kRelCeaseFire);
  hungry->FeedThread();
  EXPECT_EQ(hungry->food, 10);
  EXPECT_EQ(st->GetWarehouse()->Current(kResourceFood), 40);
}

TEST_F(GarrisonTest, AnAttackNearTheBuildingEndsTheCapture) {
  CZNSettlement* st = Settle(1, TPoint{1000, 1000}, 0);
  CZNBuilding* hall = st->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  struct Case {
    TPoint at;
    bool gives_way;
  } cases[] = {{{1500, 1000}, true}, {{3000, 1000}, false}};
  for (const Case& c : cases) {
    CZNUnit* u = Walker(0, c.at, 5);
    CmdArgs args;
    args.target = hall->handle;
    CZNCmd* capture = CreateCommand(u, "capture", 2, args);
    ASSERT_NE(capture, nullptr);
    u->GiveCommand(capture, true);
    RunUntil(u->GetNow() + 10);
    ASSERT_EQ(u->GetMethod(), "capture");
    CZNUnit* attacker = Walker(1, TPoint{c.at.x, 1200}, 5);
    u->OnAttacked(attacker);
    RunUntil(u->GetNow() + 10);
    EXPECT_EQ(u->GetMethod(), c.gives_way ? "idle" : "capture") << c.at.x;
  }
}

TEST_F(GarrisonTest, BuildingsOfASettlementThatCannotBeAttackedAreNoTargets) {
  CZNSettlement* st = Settle(1, TPoint{1000, 1000}, 0);
  CZNBuilding* hall = st->GetCentralBuilding();
  CZNUnit* u = Walker(0, TPoint{1200, 1000}, 5);
  EXPECT_TRUE(u->CanAttack(hall));
  EXPECT_TRUE(CZNUnit::CanAttackTarget(u, hall));
  st->canbeattacked = 0;
  EXPECT_FALSE(u->CanAttack(hall));
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, hall));
  // A splash passes over it too.
  const int32_t before = hall->health;
  ApplySplashDamage(Class("Walker"), 1000, 1000);
  EXPECT_EQ(hall->health, before);
}

TEST_F(GarrisonTest, AHolderKeepsItsUnitsThroughSaveAndLoad) {
  auto* h = new CZNHolder(0xFFFF, 3);
  CZNUnit* a = Walker(0, TPoint{1500, 1000}, 7);
  CZNUnit* b = Walker(1, TPoint{1600, 1000}, 2);
  ASSERT_EQ(a->EnterHolder(h, false), 1);
  ASSERT_EQ(b->EnterHolder(h, false), 1);
  const uint16_t hh = h->handle, ha = a->handle, hb = b->handle;
  const std::string bytes = HolderSave(h);
  delete h;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  ASSERT_EQ(GetObjectByHandle(ha), nullptr);

  const char* error = nullptr;
  auto* l = KindOf<CZNHolder>(HolderLoad(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->handle, hh);
  EXPECT_EQ(l->maxunits, 3);
  EXPECT_EQ(l->units, 2);
  const std::vector<CZNUnit*> inside = l->Units();
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0]->handle, ha);
  EXPECT_EQ(inside[1]->handle, hb);
  EXPECT_EQ(inside[0]->holder, hh);
  EXPECT_EQ(inside[0]->food, 7);
  EXPECT_EQ(inside[1]->GetPlayerNumber(), 1);
  EXPECT_FALSE(inside[1]->IsOnMap());
  delete l;
}

TEST_F(GarrisonTest, ABadHolderStreamIsRefused) {
  auto* h = new CZNHolder(0xFFFF, 3);
  CZNUnit* a = Walker(0, TPoint{1500, 1000}, 7);
  ASSERT_EQ(a->EnterHolder(h, false), 1);
  const std::string good = HolderSave(h);
  h->units = 4;  // a count that disagrees with the list
  const std::string miscounted = HolderSave(h);
  h->units = 1;
  delete h;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  const char* error = nullptr;
  CZNPersistent* p = HolderLoad(miscounted, &error);
  EXPECT_EQ(p, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "INVALIDFORMAT");
  // Cut anywhere: an error name, never a crash or an object.
  for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 1}) {
    error = nullptr;
    p = HolderLoad(good.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
}

// A holder stream refused part-way (its list read, its units not) leaves a
// holder behind that the stream frees: the units its list names may be the
// running game's, and only a unit that is inside a holder goes with it.
TEST_F(GarrisonTest, ARefusedHolderLoadLeavesTheUnitsItListsAlone) {
  auto* h = new CZNHolder(0xFFFF, 3);
  CZNUnit* a = Walker(0, TPoint{1500, 1000}, 7);
  ASSERT_EQ(a->EnterHolder(h, false), 1);
  const uint16_t ha = a->handle;
  const std::string good = HolderSave(h);
  // The unit comes out, the holder goes; the unit stays in the game.
  h->RemoveUnit(ha);
  a->holder = 0xFFFF;
  delete h;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  ASSERT_EQ(GetObjectByHandle(ha), a);
  int32_t refused = 0;
  for (size_t cut = 1; cut < good.size(); ++cut) {
    const char* error = nullptr;
    CZNPersistent* p = HolderLoad(good.substr(0, cut), &error);
    if (error) ++refused;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
    ASSERT_EQ(GetObjectByHandle(ha), a) << "cut at " << cut << " of " << good.size();
  }
  EXPECT_GT(refused, 0);
  a->Delete();  // off the map, the unit is no cell's to free
  RunUntil(GetGame()->GetGameTimeValue() + 10);
}

}  // namespace
