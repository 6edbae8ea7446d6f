// The building kinds: an outpost's fake towers, linked teleports, and the
// barrack's "train completed" notice.

#include "game/objects/building_kinds.h"

#include <gtest/gtest.h>

#include "game/gameplay/notifications.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"

namespace {

using scriptapi_test::g_notes;

// Sets the game's data-ready flag, which notifications need.
struct ReadyGame : CZNBasicGame {
  // Access to a protected member has to be named through the derived struct, yet the resulting
  // pointer is still one to a member of CZNBasicGame, so it can be applied to the plain game
  // object.
  static void Set(CZNBasicGame* game, int32_t on) { game->*(&ReadyGame::m_dataReady) = on; }
};

class BuildingKindsTest : public objects_test::ObjectsTest {
 protected:
  // The game runs to time 1000 before the notes are cleared, so whatever that first second records
  // does not count in a test.
  void SetUp() override {
    ObjectsTest::SetUp();
    SetBuildingStateConstants(TBuildingStateConstants{75, 50, 33, 5, 50});
    SetFakeTowerClass(nullptr);
    RunUntil(1000);
    g_notes.clear();
  }
  // The state constants and the fake tower class outlive a fixture, so they are put back here;
  // otherwise the next test would start with this one's values.
  void TearDown() override {
    SetBuildingStateConstants(TBuildingStateConstants{});
    SetFakeTowerClass(nullptr);
    ObjectsTest::TearDown();
  }
  // The cpp_class attribute decides which C++ kind New() builds, and KindOf then checks it. The
  // portal's exit vector (30, -40) is what the teleport test reads back.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/outpost.sc.xml",
              "<class id='Outpost' parent='Dummy' cpp_class='CZNOutpost'><properties maxhealth='100'/></class>");
    dir.Write("classes/faketower.sc.xml",
              "<class id='FakeTower' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100'/></class>");
    dir.Write("classes/gate.sc.xml",
              "<class id='Portal' parent='Dummy' cpp_class='CZNTeleport'>"
              " <properties maxhealth='100' exit_vector_x='30' exit_vector_y='-40'/></class>");
    dir.Write("classes/barracks.sc.xml",
              "<class id='Barracks' parent='Dummy' cpp_class='CZNBarrack'><properties maxhealth='100'/></class>");
  }
  // A new building of the class at p, owned by the player, first in a new
  // settlement (no threads running); the map deletes both.
  CZNBuilding* Settled(const char* c, int32_t player, const TPoint& p, int32_t* id = nullptr) {
    auto* b = KindOf<CZNBuilding>(New(c));
    EXPECT_NE(b, nullptr);
    b->SetPlayer(player);
    b->SetPos(p, true, true);
    const int32_t n = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(n, player, Class(c), 100, 20, 5, 0, 0, 1000, 1000);
    // The free index may lie just past the end of the table, so the table grows to n + 1 entries
    // before the slot is written.
    if (static_cast<size_t>(n) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(n) + 1);
    map->settlements[static_cast<size_t>(n)] = st;
    st->AddBuilding(b->handle);
    if (id) *id = n;
    return b;
  }
};

// Of the three points only numbers 0 and 2 are of the fake tower kind; the fire point between them
// must be skipped. The settlement therefore goes from one building to three.
TEST_F(BuildingKindsTest, AnOutpostRaisesAFakeTowerAtEachOfItsPoints) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 1000, 0}});
  e->points[0] = TZNEntityPoint{-100, 0, kPointFakeTower};
  e->points[1] = TZNEntityPoint{0, 0, kPointFire};
  e->points[2] = TZNEntityPoint{100, 20, kPointFakeTower};
  e->pointCount = 3;
  GiveEntity("Outpost", e);
  CZNBuilding* outpost = Settled("Outpost", 2, TPoint{2000, 2000});
  CZNSettlement* st = outpost->GetSettlement();
  ASSERT_EQ(st->buildinglist.Count(), 1);
  // The towers are not raised while the outpost is being placed, but once game time moves on; the
  // list still held one building just before.
  RunUntil(outpost->GetNow() + 10);
  ASSERT_EQ(st->buildinglist.Count(), 3);
  const std::vector<TPoint> at = outpost->EntityMapPoints(kPointFakeTower, 64, false);
  ASSERT_EQ(at.size(), 2u);
  for (int32_t i = 1; i < 3; ++i) {
    // Entry 0 of the building list is the outpost itself, so tower i stands at map point i - 1.
    auto* tower = KindOf<CZNBuilding>(GetObjectByHandle(st->buildinglist.handles[static_cast<size_t>(i)]));
    ASSERT_NE(tower, nullptr);
    EXPECT_TRUE(tower->IsFakeTower());
    EXPECT_EQ(tower->GetScriptClass(), Class("FakeTower"));
    EXPECT_EQ(tower->GetPlayerNumber(), 2);
    EXPECT_EQ(tower->GetPos().x, at[static_cast<size_t>(i - 1)].x);
    EXPECT_EQ(tower->GetPos().y, at[static_cast<size_t>(i - 1)].y);
    // Fake towers take no damage.
    tower->Damage(30);
    EXPECT_EQ(tower->health, tower->maxhealth);
  }
  // Once only.
  RunUntil(outpost->GetNow() + 1000);
  EXPECT_EQ(st->buildinglist.Count(), 3);
}

// The class has no entity here, so there is no fake tower point and the settlement keeps its
// single building.
TEST_F(BuildingKindsTest, AnOutpostWithoutPointsRaisesNothing) {
  CZNBuilding* outpost = Settled("Outpost", 2, TPoint{2000, 2000});
  RunUntil(outpost->GetNow() + 10);
  EXPECT_EQ(outpost->GetSettlement()->buildinglist.Count(), 1);
}

// The property names a settlement by its index, not a building by its handle. Loading it on one
// teleport sets the link on both, even though the loading teleport belongs to no settlement
// itself.
TEST_F(BuildingKindsTest, TeleportsLinkThroughTheDestinationsSettlement) {
  int32_t id = -1;
  auto* there = KindOf<CZNTeleport>(Settled("Portal", 0, TPoint{3000, 3000}, &id));
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(there->GetExitVector().x, 30);
  EXPECT_EQ(there->GetExitVector().y, -40);
  auto* here = KindOf<CZNTeleport>(New("Portal"));
  ASSERT_NE(here, nullptr);
  here->LoadProperties(PropertyList{{"destination_set", std::to_string(id)}});
  EXPECT_EQ(here->GetDestination(), there->handle);
  EXPECT_EQ(there->GetDestination(), here->handle);
  // An index that names no settlement leaves the teleport unlinked.
  auto* lone = KindOf<CZNTeleport>(New("Portal"));
  // The map holds a single settlement, so index 77 finds none and the destination stays at 0xFFFF,
  // the value for no link.
  lone->LoadProperties(PropertyList{{"destination_set", "77"}});
  EXPECT_EQ(lone->GetDestination(), 0xFFFF);
  // A teleport cannot be copied.
  EXPECT_EQ(here->Clone(), nullptr);
  // These two were never put into a settlement, so the test deletes them itself; the map deletes
  // the one made by Settled.
  delete lone;
  delete here;
}

// "train completed" reaches the local owner when the barrack's queue ran
// empty; another player's barrack tells nothing here.
TEST_F(BuildingKindsTest, ABarrackTellsItsLocalOwnerThatTrainingIsDone) {
  game->SetLocalPlayer(0);
  ReadyGame::Set(game, 1);
  g_userNotifications = new CZNUserNotifications();
  g_userNotifications->types["train completed"].sound = "x.wav";
  // The other player's barrack goes first, and the slots are emptied on each pass, so a notice
  // found in the second pass can only come from player 0's barrack.
  for (int32_t player : {1, 0}) {
    g_userNotifications->slots.clear();
    CZNBuilding* b = Settled("Barracks", player, TPoint{1000 + 1000 * player, 1000});
    CZNCmd* work = CreateCommand(b, "work", 0, CmdArgs{});
    ASSERT_NE(work, nullptr);
    b->GiveCommand(work, true);
    // Two seconds are enough for the work order to end; the method is then "idle" again, which is
    // the moment the notice is due.
    RunUntil(b->GetNow() + 2000);
    ASSERT_EQ(b->GetMethod(), "idle");
    // The count is tested before the subscript, because operator[] on a map would insert an empty
    // slot.
    const bool shown =
        g_userNotifications->slots.count("train completed") && !g_userNotifications->slots["train completed"].entries.empty();
    EXPECT_EQ(shown, player == 0) << "player " << player;
  }
  delete g_userNotifications;
  g_userNotifications = nullptr;
  ReadyGame::Set(game, 0);
}

}  // namespace
