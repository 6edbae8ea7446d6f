#include "game/gameplay/feeder.h"
#include "game/gameplay/player_stats.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

void RegisterMovementClasses();

namespace {

// The feeder's saved bytes.
std::string SaveFeeder(CZNFeeder& f) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  f.Persist(&save);
  save.Close();
  return bytes;
}

class FeederTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    RegisterPersistentClasses();
    RegisterMovementClasses();
    RegisterUnitClasses();
    // Units run on the game's thread managers.
    game = new CZNBasicGame();
    g_shell.game = game;
    ini.SetInt("GamePlay", "FeedinQuantIvl", 1000);
    ini.SetInt("GamePlay", "DropFoodByOneIvl", 10000);
    ini.SetInt("GamePlay", "HealthDropIvl", 10000);
    ini.SetInt("GamePlay", "HealthDecrease", 25);
    ini.SetInt("GamePlay", "HealthDropBoundPercent", 30);
    saved = g_constIni;
    g_constIni = &ini;
  }
  void TearDown() override {
    SetCurrentFeeder(nullptr);
    units.clear();
    g_shell.game = nullptr;
    delete game;
    g_constIni = saved;
    DestroyClassRegistry();
    ResetHandles();
  }
  CZNUnit* NewUnit(int32_t food, int32_t health = 100) {
    units.push_back(std::make_unique<CZNUnit>());
    CZNUnit* u = units.back().get();
    u->food = food;
    u->health = health;
    return u;
  }
  std::vector<int32_t> Beats(CZNFeeder& f, int n) {
    std::vector<int32_t> fed;
    for (int i = 0; i < n; ++i) {
      f.Tick();
      fed.push_back(f.LastFed());
    }
    return fed;
  }

  CHashIni ini{8, 32, nullptr, false};
  CHashIni* saved = nullptr;
  std::vector<std::unique_ptr<CZNUnit>> units;
  CZNBasicGame* game = nullptr;
};

TEST_F(FeederTest, FoodPassSpreadsTheUnitsOverThePeriod) {
  CZNFeeder f;
  for (int i = 0; i < 25; ++i) f.AddObject(NewUnit(100));
  f.AddObject(units[0].get());  // once only
  EXPECT_EQ(f.ChainSize(), 25u);
  EXPECT_EQ(Beats(f, 9), std::vector<int32_t>(9, 0));
  EXPECT_EQ(Beats(f, 10), (std::vector<int32_t>{3, 3, 3, 3, 3, 2, 2, 2, 2, 2}));
  for (const auto& u : units) EXPECT_EQ(u->food, 99);
  // A unit carrying food added during a period waits for the next one.
  Beats(f, 3);
  CZNUnit* late = NewUnit(5);
  f.AddObject(late);
  Beats(f, 7);
  EXPECT_EQ(late->food, 5);
  Beats(f, 10);
  EXPECT_EQ(late->food, 4);
}

TEST_F(FeederTest, HealthFollowsTheFoodAtHand) {
  CZNFeeder f;
  CZNUnit* carrying = NewUnit(50, 50);
  CZNUnit* starving = NewUnit(0, 100);
  starving->SetUnitFlags(kUnitFeeding, true);
  CZNUnit* calm = NewUnit(0, 100);  // feeding flag clear: hunger does not hurt
  CZNUnit* low = NewUnit(0, 20);
  low->SetUnitFlags(kUnitFeeding, true);
  for (CZNUnit* u : {carrying, starving, calm, low}) f.AddObject(u);
  std::vector<int32_t> starvingHealth;
  for (int period = 0; period < 5; ++period) {
    Beats(f, 10);
    starvingHealth.push_back(starving->health);
  }
  // The first period starts at beat 10, which adjusts only the first unit
  // (4 units over 10 beats); the starving one follows at beat 11.
  EXPECT_EQ(starvingHealth, (std::vector<int32_t>{100, 75, 50, 30, 30}));
  EXPECT_EQ(carrying->health, 100);  // +25 a period, up to the maximum
  EXPECT_EQ(calm->health, 100);
  EXPECT_EQ(low->health, 20);  // at or below the bound: not lowered
}

TEST_F(FeederTest, UnitOutOfFoodMovesBehindTheHealthPass) {
  CZNFeeder f;
  CZNUnit* a = NewUnit(1);
  a->UpdateFoodFlag();
  EXPECT_TRUE(a->dwFlags & kMapObjCarriesFood);
  CZNUnit* b = NewUnit(3);
  f.AddObject(a);
  f.AddObject(b);
  Beats(f, 10);
  EXPECT_EQ(a->food, 0);
  EXPECT_FALSE(a->dwFlags & kMapObjCarriesFood);
  EXPECT_EQ(f.Chain().size(), 2u);
  f.RemoveObject(a);
  f.RemoveObject(a);
  EXPECT_EQ(f.ChainSize(), 1u);
  EXPECT_FALSE(f.Contains(a));
}

TEST_F(FeederTest, MissingOrZeroIntervalsTakeDefaults) {
  ini.SetInt("GamePlay", "FeedinQuantIvl", 0);
  ini.SetInt("GamePlay", "DropFoodByOneIvl", -5);
  ini.SetInt("GamePlay", "HealthDropBoundPercent", 250);
  CHashIni* before = g_constIni;
  CZNFeeder f;
  const FeederConstants& c = GetFeederConstants();
  EXPECT_EQ(c.quantum, 1000);
  EXPECT_EQ(c.dropQuanta, 10);
  EXPECT_EQ(c.boundPercent, 100);
  g_constIni = nullptr;
  CZNFeeder bare;
  EXPECT_EQ(GetFeederConstants().healthDecrease, 1);
  EXPECT_EQ(GetFeederConstants().cycleQuanta, 100);
  g_constIni = before;
  bare.Tick();  // an empty chain: only the counters move
  EXPECT_EQ(bare.NextTick(), 1000u);
  EXPECT_EQ(bare.CurrentQuant(), 1u);
}

TEST_F(FeederTest, GameTimeBeatsRightAfterTheStepOfNextTickPlusOne) {
  CZNFeeder f;
  SetCurrentFeeder(&f);
  GameTime time;
  time.Advance(2000);
  EXPECT_EQ(f.CurrentQuant(), 2u);  // beats at 1 and 1001
  time.Advance(2001);
  EXPECT_EQ(f.CurrentQuant(), 3u);
  EXPECT_EQ(f.NextTick(), 3000u);
  // A feeder whose next beat lies behind game time waits.
  CZNFeeder behind;
  SetCurrentFeeder(&behind);
  behind.SetNextTick(5);
  time.Advance(9000);
  EXPECT_EQ(behind.CurrentQuant(), 0u);
}

TEST_F(FeederTest, LoadedFeederGoesOnWithTheSameUnit) {
  CZNFeeder f;
  for (int i = 0; i < 7; ++i) f.AddObject(NewUnit(100 + i));
  Beats(f, 13);
  const std::string bytes = SaveFeeder(f);
  std::vector<CZNUnit*> loadedUnits;
  CZNFeeder g;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ResetHandles();  // the loaded units bind their saved handles
    g.Persist(&load);
  }
  EXPECT_EQ(g.ChainSize(), 7u);
  EXPECT_EQ(g.FeedIndex(), f.FeedIndex());
  EXPECT_EQ(g.HealIndex(), f.HealIndex());
  EXPECT_EQ(g.CurrentQuant(), f.CurrentQuant());
  Beats(f, 4);
  Beats(g, 4);
  std::vector<int32_t> a, b;
  for (CZNUnit* u : f.Chain()) a.push_back(u->food);
  for (CZNUnit* u : g.Chain()) b.push_back(u->food);
  EXPECT_EQ(a, b);
  for (CZNUnit* u : g.Chain()) delete u;
}

// The chain as a plain list whose share of each beat is counted by walking
// from each position to the end: the feeder keeps those counts instead and
// must give the same beats. Models units with no settlement or wagon.
struct PlainChain {
  std::list<CZNUnit*> chain;
  std::list<CZNUnit*>::iterator feed = chain.end(), heal = chain.end();
  uint32_t quant = 0;
  int32_t fed = 0, healed = 0;

  static int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }
  int32_t Index(std::list<CZNUnit*>::iterator it) { return int32_t(std::distance(chain.begin(), it)); }
  void Add(CZNUnit* u) {
    for (CZNUnit* c : chain)
      if (c == u) return;
    chain.insert(u->food != 0 ? feed : heal, u);
  }
  void Remove(CZNUnit* u) {
    for (auto it = chain.begin(); it != chain.end(); ++it)
      if (*it == u) {
        if (feed == it) ++feed;
        if (heal == it) ++heal;
        chain.erase(it);
        return;
      }
  }
  void Tick() {
    quant = (quant + 1) % 100;
    fed = healed = 0;
    if (chain.empty()) return;
    int32_t r = int32_t(quant % 10);
    if (r == 0) feed = chain.begin();
    int32_t n = CeilDiv(int32_t(std::distance(feed, chain.end())), 10 - r);
    for (; n > 0 && feed != chain.end(); --n, ++fed) {
      CZNUnit* u = *feed;
      if (u->food > 0 && --u->food == 0) {
        if (heal == feed) ++heal;
        auto self = feed++;
        chain.splice(heal, chain, self);
      } else {
        ++feed;
      }
    }
    r = int32_t(quant % 10);
    if (r == 0) heal = chain.begin();
    int32_t h = CeilDiv(int32_t(std::distance(heal, chain.end())), 10 - r);
    for (; h > 0 && heal != chain.end(); --h, ++healed) ++heal;
  }
};

TEST_F(FeederTest, BeatsMatchAChainWalkedFromEachPosition) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    CZNFeeder f;
    PlainChain plain;
    std::vector<CZNUnit*> pool;
    // Twin units: the feeder's and the plain chain's eat separately.
    std::unordered_map<CZNUnit*, CZNUnit*> twin;
    for (int step = 0; step < 600; ++step) {
      const uint32_t what = rng() % 10;
      if (what < 3 || pool.empty()) {
        const int32_t food = int32_t(rng() % 4);
        CZNUnit* a = NewUnit(food);
        CZNUnit* b = NewUnit(food);
        twin[a] = b;
        pool.push_back(a);
        f.AddObject(a);
        plain.Add(b);
      } else if (what < 5) {
        CZNUnit* a = pool[rng() % pool.size()];
        f.RemoveObject(a);
        plain.Remove(twin[a]);
        if (rng() % 2) {  // some come back (with what food they have)
          f.AddObject(a);
          plain.Add(twin[a]);
        }
      } else {
        f.Tick();
        plain.Tick();
        ASSERT_EQ(f.LastFed(), plain.fed);
        ASSERT_EQ(f.LastHealed(), plain.healed);
      }
      ASSERT_EQ(f.ChainSize(), plain.chain.size());
      ASSERT_EQ(f.FeedIndex(), plain.Index(plain.feed));
      ASSERT_EQ(f.HealIndex(), plain.Index(plain.heal));
      std::vector<CZNUnit*> mine;
      for (CZNUnit* u : f.Chain()) mine.push_back(twin[u]);
      ASSERT_EQ(mine, std::vector<CZNUnit*>(plain.chain.begin(), plain.chain.end()));
    }
  }
}

TEST_F(FeederTest, ALoadedChainBeatsAsTheSavedOne) {
  std::mt19937 rng(7);
  CZNFeeder f;
  for (int i = 0; i < 60; ++i) f.AddObject(NewUnit(int32_t(rng() % 4)));
  for (int i = 0; i < 37; ++i) {
    f.Tick();
    if (i % 5 == 0) f.RemoveObject(units[rng() % units.size()].get());
  }
  const std::string bytes = SaveFeeder(f);
  CZNFeeder g;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ResetHandles();
    g.Persist(&load);
  }
  ASSERT_EQ(g.ChainSize(), f.ChainSize());
  for (int i = 0; i < 30; ++i) {
    f.Tick();
    g.Tick();
    ASSERT_EQ(g.LastFed(), f.LastFed());
    ASSERT_EQ(g.LastHealed(), f.LastHealed());
    ASSERT_EQ(g.FeedIndex(), f.FeedIndex());
    ASSERT_EQ(g.HealIndex(), f.HealIndex());
  }
  // A unit of the loaded chain leaves and another joins: the counts follow.
  std::vector<CZNUnit*> loaded = g.Chain();
  g.RemoveObject(loaded[3]);
  f.RemoveObject(f.Chain()[3]);
  for (int i = 0; i < 12; ++i) {
    f.Tick();
    g.Tick();
    ASSERT_EQ(g.LastFed(), f.LastFed());
    ASSERT_EQ(g.FeedIndex(), f.FeedIndex());
    ASSERT_EQ(g.HealIndex(), f.HealIndex());
  }
  delete loaded[3];
  for (CZNUnit* u : g.Chain()) delete u;
}

TEST_F(FeederTest, DamagedSaveIsRefused) {
  CZNFeeder f;
  f.AddObject(NewUnit(3));
  std::string bytes = SaveFeeder(f);
  // chain_size is the first value: claim two units where one is saved.
  bytes[0] = 2;
  CZNFeeder g;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  EXPECT_THROW(g.Persist(&load), CZNPersistException);
  EXPECT_EQ(g.ChainSize(), 0u);
}

// Only units whose class feeds join the chain; a class that leaves "feeds"
// unset feeds.
class FeederClassTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/eaters.sc.xml",
              "<class id='Eater' parent='Dummy' cpp_class='CZNUnit'><properties feeds='1'/></class>");
    dir.Write("classes/statue.sc.xml",
              "<class id='Statue' parent='Dummy' cpp_class='CZNUnit'><properties feeds='0'/></class>");
    dir.Write("classes/plain.sc.xml", "<class id='Plain' parent='Dummy' cpp_class='CZNUnit'/>");
  }
};

TEST_F(FeederClassTest, OnlyFeedingClassesJoinTheChain) {
  CZNFeeder feeder;
  const struct {
    const char* cls;
    bool joins;
  } rows[] = {{"Eater", true}, {"Statue", false}, {"Plain", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cls);
    auto* u = KindOf<CZNUnit>(New(r.cls));
    ASSERT_NE(u, nullptr);
    feeder.AddObject(u);
    EXPECT_EQ(feeder.Contains(u), r.joins);
    feeder.RemoveObject(u);
    EXPECT_FALSE(feeder.Contains(u));
    u->Delete();
  }
  EXPECT_EQ(feeder.ChainSize(), 0u);
}

}  // namespace

// The food sources of a garrison: its settlement's store first, then a food
// wagon held with it; a ship's holder has no store.
class FeederSourcesTest : public FeederTest {
 protected:
  void SetUp() override {
    FeederTest::SetUp();
    settlement = new CZNSettlement(0, 3, nullptr, 0, 0, 20, 0, 0, 0, 0);
    store = settlement->GetWarehouse();
    store->max_food = 1000;
  }
  void TearDown() override {
    for (CZNUnit* u : held) u->holder = 0xFFFF;
    settlement->GetHolder()->list.handles.clear();
    delete settlement;
    FeederTest::TearDown();
  }
  // Lists the unit in the holder as entering it would (the feeder reads
  // only the two links).
  void Hold(CZNHolder* h, CZNUnit* u) {
    h->list.handles.push_back(u->handle);
    u->holder = h->handle;
    held.push_back(u);
  }
  CZNSettlement* settlement = nullptr;
  CZNWarehouse* store = nullptr;
  std::vector<CZNUnit*> held;
};

TEST_F(FeederSourcesTest, AGarrisonEatsFromItsStoreAndKeepsItsOwnFood) {
  CZNFeeder f;
  CZNUnit* u = NewUnit(5, 40);
  u->SetPlayer(1);
  GetGamePlayer(3)->status = kPlayerPlaying;  // the settlement's owner takes part
  Hold(settlement->GetHolder(), u);
  store->cur_food = 3;
  f.AddObject(u);
  Beats(f, 20);  // two feeds; the health pass has run once
  EXPECT_EQ(u->food, 5);
  EXPECT_EQ(store->cur_food, 1);
  EXPECT_EQ(u->health, 40 + 2 * 25) << "food at hand heals twice";
  EXPECT_EQ(GetPlayerStatsRecord(3).food, 2) << "counted for the settlement's owner";
  EXPECT_EQ(GetPlayerStatsRecord(1).food, 0);
  // The store runs dry: the unit eats what it carries.
  Beats(f, 20);
  EXPECT_EQ(store->cur_food, 0);
  EXPECT_EQ(u->food, 4);
  EXPECT_EQ(GetPlayerStatsRecord(1).food, 1);
}

TEST_F(FeederSourcesTest, AFoodWagonFeedsTheUnitsHeldWithIt) {
  CZNFeeder f;
  CZNUnit* u = NewUnit(0, 40);
  u->SetPlayer(1);
  u->SetUnitFlags(kUnitFeeding, true);
  CZNWagon gold(nullptr);
  gold.SetType(kResourceGold);
  gold.SetAmount(50);
  CZNWagon food(nullptr);
  food.SetType(kResourceFood);
  food.SetAmount(2);
  Hold(settlement->GetHolder(), &gold);
  Hold(settlement->GetHolder(), &food);
  Hold(settlement->GetHolder(), u);
  f.AddObject(u);
  Beats(f, 10);
  EXPECT_EQ(food.amount, 1);
  EXPECT_EQ(gold.amount, 50);
  EXPECT_EQ(u->health, 40 + 2 * 25) << "food at hand heals twice";
  EXPECT_EQ(GetPlayerStatsRecord(1).food, 1);
  // A ship's holder offers no store, only its wagons.
  CZNHolder ship(0xFFFF, 10);
  settlement->GetHolder()->list.handles.clear();
  held.clear();
  store->cur_food = 100;
  Hold(&ship, u);
  Beats(f, 10);
  EXPECT_EQ(store->cur_food, 100);
  u->holder = 0xFFFF;
  ship.list.handles.clear();
}
