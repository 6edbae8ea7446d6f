// The feeding search of a unit that ran out of food (need 20): which
// source it takes from and how much, sources of players without support,
// a need below 1, and the "army starving" notice for the local owner.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/gameplay/notifications.h"
#include "game/movement/pathfinder.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "persist/thread_dispatch.h"

namespace {

// The world of one case: who owns what, with how much food; -1 leaves a
// source out.
struct FeedCase {
  const char* name;
  const char* hungryClass;  // "Eater" needs 20
  int32_t sourcePlayer;     // owner of every source
  int32_t store, wagon, mate1, mate2;
  // Expected afterwards.
  int32_t food, storeLeft, wagonLeft, mate1Left, mate2Left;
  bool searchesAgain;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

struct ReadyFeedGame : CZNBasicGame {
  static void Set(CZNBasicGame* game, int32_t on) { game->*(&ReadyFeedGame::m_dataReady) = on; }
};

class FeedTest : public objects_test::ObjectsTest, public ::testing::WithParamInterface<FeedCase> {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    CreatePathfinder(false);
    SetBuildingStateConstants(TBuildingStateConstants{75, 50, 33, 5, 50});
    RunUntil(5000);
  }
  void TearDown() override {
    DestroyPathfinder();
    SetBuildingStateConstants(TBuildingStateConstants{});
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/eater.sc.xml",
              "<class id='Eater' parent='Dummy' cpp_class='CZNUnit'><properties max_food='20' sight='600'/></class>");
    dir.Write("classes/nibbler.sc.xml",
              "<class id='Nibbler' parent='Dummy' cpp_class='CZNUnit'><properties max_food='0' sight='600'/></class>");
    dir.Write("classes/giver.sc.xml",
              "<class id='Giver' parent='Dummy' cpp_class='CZNUnit'><properties max_food='-5' sight='600'/></class>");
    dir.Write("classes/cart.sc.xml",
              "<class id='Cart' parent='Dummy' cpp_class='CZNWagon'><properties max_load='100'/></class>");
    dir.Write("classes/hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='200' is_central_building='1' max_units='5'/></class>");
  }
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
  CZNUnit* Unit(const char* cls, int32_t player, const TPoint& p, int32_t food) {
    auto* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(p, true, true);
    u->food = food;
    u->UpdateFoodFlag();
    return u;
  }
};

TEST_P(FeedTest, TakesFromTheBestSource) {
  const FeedCase& c = GetParam();
  CZNSettlement* st = c.store >= 0 ? Settle(c.sourcePlayer, TPoint{1000, 1000}, c.store) : nullptr;
  CZNWagon* wagon = nullptr;
  if (c.wagon >= 0) {
    wagon = KindOf<CZNWagon>(New("Cart"));
    ASSERT_NE(wagon, nullptr);
    wagon->SetPlayer(c.sourcePlayer);
    wagon->SetPos(TPoint{1150, 1000}, true, true);
    wagon->SetType(kResourceFood);
    wagon->SetAmount(c.wagon);
  }
  CZNUnit* mate1 = c.mate1 >= 0 ? Unit("Eater", c.sourcePlayer, TPoint{1200, 1000}, c.mate1) : nullptr;
  CZNUnit* mate2 = c.mate2 >= 0 ? Unit("Eater", c.sourcePlayer, TPoint{1250, 1000}, c.mate2) : nullptr;
  CZNUnit* hungry = Unit(c.hungryClass, 0, TPoint{1100, 1000}, 0);

  hungry->FeedThread();
  EXPECT_EQ(hungry->food, c.food);
  EXPECT_EQ((hungry->dwFlags & kMapObjCarriesFood) != 0, c.food > 0);
  if (st) {
    EXPECT_EQ(st->GetWarehouse()->Current(kResourceFood), c.storeLeft);
  }
  if (wagon) {
    EXPECT_EQ(wagon->amount, c.wagonLeft);
  }
  if (mate1) {
    EXPECT_EQ(mate1->food, c.mate1Left);
  }
  if (mate2) {
    EXPECT_EQ(mate2->food, c.mate2Left);
  }
  EXPECT_EQ(hungry->FindThread(kThreadUnitFeed) != nullptr, c.searchesAgain);
}

// Need 20 for "Eater"; 0 for "Nibbler", -5 for "Giver".
const FeedCase kFeedCases[] = {
    {"StoreBelowTheNeedAlone", "Eater", 0, 15, -1, -1, -1, 15, 0, 0, 0, 0, false},
    {"StoreBeforeWagon", "Eater", 0, 30, 50, -1, -1, 20, 10, 50, 0, 0, false},
    {"WagonBelowTheNeedAlone", "Eater", 0, -1, 8, -1, -1, 8, 0, 0, 0, 0, false},
    {"EmptyStoreThenWagon", "Eater", 0, 0, 50, -1, -1, 20, 0, 30, 0, 0, false},
    {"HalfOfTheRicherComrade", "Eater", 0, -1, -1, 1, 9, 4, 0, 0, 1, 5, false},
    {"ComradeWithEnoughFood", "Eater", 0, -1, -1, 30, 9, 15, 0, 0, 15, 9, false},
    {"NoSupportNoSource", "Eater", 1, 50, 50, 9, 30, 0, 50, 50, 9, 30, true},
    {"ZeroNeedTakesNothing", "Nibbler", 0, 30, 50, 9, -1, 0, 30, 50, 9, 0, true},
    {"NegativeNeedGivesNothing", "Giver", 0, 30, 50, 9, -1, 0, 30, 50, 9, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Sources, FeedTest, ::testing::ValuesIn(kFeedCases),
                         [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

class StarvingTest : public FeedTest {};

// A starving unit of the local player raises "army starving"; another
// player's does not, and a fed unit does not.
TEST_F(StarvingTest, OnlyTheLocalOwnerHearsOfStarvation) {
  game->SetLocalPlayer(0);
  ReadyFeedGame::Set(game, 1);
  g_userNotifications = new CZNUserNotifications();
  g_userNotifications->types["army starving"].sound = "x.wav";
  struct Row {
    int32_t player, mateFood;
    size_t notices;
  } rows[] = {{0, -1, 1}, {1, -1, 0}, {0, 9, 0}};
  int32_t x = 500;
  for (const Row& r : rows) {
    g_userNotifications->slots.clear();
    if (r.mateFood >= 0) Unit("Eater", r.player, TPoint{x + 100, 3000}, r.mateFood);
    CZNUnit* u = Unit("Eater", r.player, TPoint{x, 3000}, 0);
    u->FeedThread();
    EXPECT_EQ(g_userNotifications->slots["army starving"].entries.size(), r.notices) << r.player << " " << r.mateFood;
    x += 1500;
  }
  ReadyFeedGame::Set(game, 0);
  UnloadNotifications();
}

// The starving camp of testdata/objects/starving_camp.txt: every hungry
// unit searches once, in the file's order, and the table says what each
// object holds afterwards (a unit its pack, a store its food, a wagon its
// load). Only the local player's unit that found nothing hears of it.
class StarvingCampTest : public FeedTest {
 protected:
  void WriteScripts() override {
    FeedTest::WriteScripts();
    dir.Write("classes/catapult.sc.xml",
              "<class id='Catapult' parent='Dummy' cpp_class='CZNCatapult'><properties maxhealth='100'"
              " sight='700' radius='32' is_central_building='1' max_units='4'/></class>");
  }
  // Reads the camp into `named`; false with a message on a line it does
  // not understand.
  ::testing::AssertionResult LoadCamp(const std::string& path) {
    std::ifstream in(path);
    if (!in) return ::testing::AssertionFailure() << "cannot read " << path;
    std::string line;
    CZNCatapult* lastCatapult = nullptr;
    for (int32_t n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name, kind, cls;
      int32_t player = -1, x = -1, y = -1, food = -1;
      if (!(fields >> name >> kind >> cls >> player >> x >> y >> food))
        return ::testing::AssertionFailure() << path << ":" << n << ": seven fields expected";
      const TPoint at{x, y};
      CZNScriptObj* made = nullptr;
      if (kind == "store") {
        made = Settle(player, at, food)->GetCentralBuilding();
      } else if (kind == "wagon") {
        auto* w = KindOf<CZNWagon>(New(cls.c_str()));
        if (!w) return ::testing::AssertionFailure() << path << ":" << n << ": no wagon class " << cls;
        w->SetPlayer(player);
        w->SetPos(at, true, true);
        w->SetType(kResourceFood);
        w->SetAmount(food);
        made = w;
      } else if (kind == "unit" || kind == "crew") {
        CZNUnit* u = Unit(cls.c_str(), player, at, food);
        if (kind == "crew" && (!lastCatapult || u->EnterHolder(lastCatapult->GetHolder(), true) != 1))
          return ::testing::AssertionFailure() << path << ":" << n << ": the crew member cannot board";
        made = u;
      } else if (kind == "catapult") {
        lastCatapult = CZNCatapult::Place(x, y, player);
        made = lastCatapult;
      }
      if (!made) return ::testing::AssertionFailure() << path << ":" << n << ": cannot make " << kind << " " << name;
      named[name] = made;
      order.push_back(name);
    }
    return ::testing::AssertionSuccess();
  }
  // What the object holds: a unit's pack, a store's food, a wagon's load.
  int32_t Held(const std::string& name) {
    CZNScriptObj* o = named.at(name);
    if (auto* w = KindOf<CZNWagon>(o)) return w->amount;  // a wagon is a unit too
    if (auto* u = KindOf<CZNUnit>(o)) return u->food;
    auto* b = KindOf<CZNBuilding>(o);
    return b && b->GetSettlement() ? b->GetSettlement()->GetWarehouse()->Current(kResourceFood) : -1;
  }
  std::map<std::string, CZNScriptObj*> named;
  std::vector<std::string> order;
};

TEST_F(StarvingCampTest, WhoFedWhom) {
  game->SetLocalPlayer(0);
  ReadyFeedGame::Set(game, 1);
  g_userNotifications = new CZNUserNotifications();
  g_userNotifications->types["army starving"].sound = "x.wav";
  ASSERT_TRUE(LoadCamp(std::string(DM_TESTDATA) + "/objects/starving_camp.txt"));
  ASSERT_EQ(named.size(), 13u) << "the camp file lost or gained objects";
  auto* loader = KindOf<CZNUnit>(named.at("loader"));
  ASSERT_NE(loader->holder, 0xFFFF) << "the crew member sits in the catapult";

  for (const std::string& name : order) {
    auto* u = KindOf<CZNUnit>(named[name]);
    if (u && !KindOf<CZNWagon>(u) && u->food == 0) u->FeedThread();
  }
  const struct {
    const char* name;
    int32_t held;
  } after[] = {
      {"hall", 0},       {"cook", 15},     // the whole store, less than the need
      {"cart", 30},      {"driver", 20},   // the need from the friendly wagon
      {"loot", 80},                        // an enemy's wagon is no source
      {"lean", 1},       {"stout", 5},     // half of the richer comrade's 9
      {"recruit", 4},
      {"scout", 15},     {"loader", 15},   // found from the catapult's place
      {"straggler", 0},  {"deserter", 0},  // nothing in sight
  };
  for (const auto& row : after) EXPECT_EQ(Held(row.name), row.held) << row.name;

  // The fed units carry food again; the starving search again later.
  for (const char* name : {"cook", "driver", "recruit", "loader"})
    EXPECT_NE(named[name]->dwFlags & kMapObjCarriesFood, 0u) << name;
  for (const char* name : {"straggler", "deserter"})
    EXPECT_NE(KindOf<CZNUnit>(named[name])->FindThread(kThreadUnitFeed), nullptr) << name;
  const auto& heard = g_userNotifications->slots["army starving"].entries;
  ASSERT_EQ(heard.size(), 1u) << "only the local player's straggler starves aloud";
  ASSERT_FALSE(heard.front().objects.empty());
  EXPECT_EQ(heard.front().objects.front().handle, named["straggler"]->handle);
  ReadyFeedGame::Set(game, 0);
  UnloadNotifications();
}

}  // namespace
