// The zones during play: squad lists, presence and relation classes, the
// look-ahead of enemy squads, zone counts, the view refresh of the computer
// players and the route memory.
#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_hooks.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"

namespace {

class ZoneQueriesTest : public ai_test::AICoreTest {
 protected:
  void SetUp() override {
    AICoreTest::SetUp();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
    InitGlobalAI(settings);  // player 1's AI, difficulty 2, on the open map's four zones
    ASSERT_NE(g_globalAI, nullptr);
    ASSERT_EQ(g_globalAI->GAIKACount(), 5u);
    // Records enough for zone numbers up to 7 (the squad lists need no geometry).
    while (g_globalAI->GAIKACount() < 8) g_globalAI->GAIKAs.emplace_back(new TGAIKA);
  }
  void TearDown() override {
    ShutdownAI();
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    AICoreTest::TearDown();
  }
  // A squad of the player's army; a nonzero eval keeps the army from handing
  // it out again.
  TZNSquad* Squad(int32_t player, int32_t eval = 1) {
    TZNSquad* s = GetPlayerArmy(player)->NewSquad();
    s->eval = eval;
    return s;
  }
  void WriteScripts() override {
    AICoreTest::WriteScripts();
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  // Places the squad in zone `in` bound for zone `dest` through the squad notifications.
  void Place(TZNSquad* s, uint16_t in, uint16_t dest) {
    AIOnSquadZoneChanged(s->id, s->GAIKAIn, in);
    AIOnSquadDestChanged(s->id, s->DestGAIKA, dest);
  }
  std::deque<uint32_t> List(uint16_t z) {
    const TGAIKA* g = g_globalAI->GetGAIKA(z);
    return g && g->squads ? *g->squads : std::deque<uint32_t>{};
  }
  LAIKA& View(int32_t player, uint16_t z) {
    CZNAI* ai = GetPlayerAI(player);
    return ai->LAIKAs[ai->GAIKAMap[z]];
  }
};

TEST_F(ZoneQueriesTest, SquadListsHoldASquadOncePerZone) {
  TZNSquad* s = Squad(2);
  Place(s, 5, 5);
  EXPECT_EQ(List(5), (std::deque<uint32_t>{s->id}));
  EXPECT_EQ(GetSquadZoneRelation(s, 5, false), kPresenceStaying);
  // In 3, bound for 4; then it reaches 4.
  Place(s, 3, 4);
  EXPECT_EQ(g_globalAI->GAIKAs[5]->squads, nullptr) << "an emptied list is deleted";
  EXPECT_EQ(List(3), (std::deque<uint32_t>{s->id}));
  EXPECT_EQ(List(4), (std::deque<uint32_t>{s->id}));
  EXPECT_EQ(GetSquadZoneRelation(s, 3, false), kPresenceLeaving);
  EXPECT_EQ(GetSquadZoneRelation(s, 4, false), kPresenceBound);
  AIOnSquadZoneChanged(s->id, 3, 4);
  EXPECT_EQ(g_globalAI->GAIKAs[3]->squads, nullptr);
  EXPECT_EQ(List(4), (std::deque<uint32_t>{s->id}));
  EXPECT_EQ(s->GAIKAIn, 4);
  EXPECT_EQ(GetSquadZoneRelation(s, 4, false), kPresenceStaying);
  EXPECT_EQ(GetSquadZoneRelation(s, 6, false), kPresenceNone);
  // Peaceful squads count only when asked for; no squad never.
  s->flags |= SF_PEACEFUL;
  EXPECT_EQ(GetSquadZoneRelation(s, 4, false), kPresenceNone);
  EXPECT_EQ(GetSquadZoneRelation(s, 4, true), kPresenceStaying);
  EXPECT_EQ(GetSquadZoneRelation(nullptr, 4, true), kPresenceNone);
  // Zones beyond the list and removing what is not listed change nothing.
  g_globalAI->ChangeSquadZone(s->id, 900, 901);
  g_globalAI->ChangeSquadTarget(s->id, 2, 0);
  EXPECT_EQ(List(4), (std::deque<uint32_t>{s->id}));
}

TEST_F(ZoneQueriesTest, RelationClasses) {
  CZNPlayer* one = game->GetPlayer(1);
  one->relations[2] |= kRelCeaseFire;
  struct Case {
    int32_t a, b, expect;
  } cases[] = {{1, 1, kRelationSame}, {1, 2, kRelationAlly}, {2, 1, kRelationEnemy}, {1, 3, kRelationEnemy},
               {16, 1, 0},            {1, 16, 0},            {-1, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetPlayerRelationClass(c.a, c.b), c.expect) << c.a << " " << c.b;
}

// An enemy squad bound for zone 1 is seen within the look-ahead of the
// viewer's difficulty: 1000 easy, 6000 normal, 32000 hard.
TEST_F(ZoneQueriesTest, EnemyLookAheadFollowsTheViewersDifficulty) {
  TZNSquad* s = Squad(2);
  CZNUnit* u = KindOf<CZNUnit>(New("Soldier"));
  ASSERT_NE(u, nullptr);
  u->SetPlayer(2);
  u->SetPos(TPoint{3000, 3000}, true, true);
  ASSERT_TRUE(s->AddUnit(u->handle));
  Place(s, 4, 1);
  CZNAI* viewer = GetPlayerAI(1);
  ASSERT_NE(viewer, nullptr);
  struct Case {
    uint16_t difficulty;
    int32_t distance;
    int32_t expect;
  } cases[] = {{1, 1000, kPresenceBound}, {1, 1001, kPresenceNone}, {2, 6000, kPresenceBound},
               {2, 6001, kPresenceNone},  {3, 6001, kPresenceBound}, {3, 32001, kPresenceNone}};
  for (const Case& c : cases) {
    viewer->difficulty = c.difficulty;
    g_globalAI->GAIKAs[1]->ptm = TPoint{3000 - c.distance, 3000};
    EXPECT_EQ(AdjustEnemySquadRelation(kPresenceBound, s, 1, 1), c.expect) << c.difficulty << " " << c.distance;
  }
  // A squad in the zone whose destination is the zone stays; staying is never adjusted.
  EXPECT_EQ(AdjustEnemySquadRelation(kPresenceLeaving, s, 4, 1), kPresenceLeaving);
  EXPECT_EQ(AdjustEnemySquadRelation(kPresenceStaying, s, 1, 1), kPresenceStaying);
  EXPECT_EQ(AdjustEnemySquadRelation(kPresenceBound, s, 1, 16), kPresenceBound) << "no such viewer";
  EXPECT_EQ(AdjustEnemySquadRelation(kPresenceBound, s, 1, 5), kPresenceBound) << "a viewer without AI";
  // Player -1 counts every squad as its own and never adjusts.
  g_globalAI->GAIKAs[1]->ptm = TPoint{-40000, 3000};
  std::deque<uint32_t>* found = nullptr;
  CollectZoneSquads(1, &found, kPresenceBound, -1, kRelationSame, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, (std::deque<uint32_t>{s->id}));
  delete found;
  found = nullptr;
  CollectZoneSquads(1, &found, kPresenceBound, 1, kRelationEnemy, false);
  EXPECT_EQ(found, nullptr) << "too far for player 1";
}

TEST_F(ZoneQueriesTest, CollectAndSumByPresenceAndRelation) {
  game->GetPlayer(1)->relations[3] |= kRelCeaseFire;
  TZNSquad* own = Squad(1, 1);
  TZNSquad* ally = Squad(3, 10);
  TZNSquad* enemy = Squad(2, 100);
  TZNSquad* leaving = Squad(2, 1000);
  Place(own, 2, 2);
  Place(ally, 2, 2);
  Place(enemy, 2, 2);
  Place(leaving, 2, 3);
  struct Case {
    int32_t presence, player, relation, sum;
  } cases[] = {{kPresenceStaying, 1, kRelationSame, 1},
               {kPresenceStaying, 1, kRelationAlly | kRelationSame, 11},
               {kPresenceStaying, 1, kRelationEnemy, 100},
               {kPresenceLeaving, 1, kRelationEnemy, 1000},
               {kPresenceStaying | kPresenceLeaving, -1, kRelationSame, 1111},
               {kPresenceStaying, 16, 7, 0}};
  for (const Case& c : cases) {
    int32_t sum = 0;
    SumZoneSquadStrength(2, &sum, c.presence, c.player, c.relation, false);
    EXPECT_EQ(sum, c.sum) << c.presence << " " << c.player << " " << c.relation;
  }
  int32_t sum = 0;
  SumZoneSquadStrength(900, &sum, 7, -1, 7, true);
  EXPECT_EQ(sum, 0);
}

TEST_F(ZoneQueriesTest, RefreshTracksWhatEachComputerPlayerSees) {
  TGAIKA* zone = g_globalAI->GAIKAs[2].get();
  LAIKA& view = View(1, 2);
  view.flags = 0;
  // Nobody there: nothing changes.
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.flags, 0);
  // Only bound for the zone: not seen.
  TZNSquad* own = Squad(1);
  Place(own, 1, 2);
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.flags, 0);
  Place(own, 2, 2);
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.flags & 6, 6);
  // Enemies: one staying, one in and leaving, one peaceful.
  TZNSquad* staying = Squad(2, 7);
  TZNSquad* leaving = Squad(2, 50);
  TZNSquad* calm = Squad(2, 300);
  calm->flags |= SF_PEACEFUL;
  Place(staying, 2, 2);
  Place(leaving, 2, 3);
  Place(calm, 2, 2);
  view.LastSeen = 5;
  game->GetGameTime().SetState([&] {
    GameTimeState st = game->GetGameTime().State();
    st.gameTime = 4321;
    return st;
  }());
  Place(own, 3, 3);
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.flags & 6, LAIKA::kExplored);
  EXPECT_EQ(view.LastSeen, 4321);
  EXPECT_EQ(view.enemies, 7);
  // Not seen and not revealed: unchanged.
  view.LastSeen = 9;
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.LastSeen, 9);
  // An ally that shares its view reveals the zone; one that does not, does not.
  TZNSquad* friendSquad = Squad(3);
  Place(friendSquad, 2, 2);
  game->GetPlayer(1)->relations[3] = kRelCeaseFire;
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.flags & LAIKA::kRevealed, 0);
  game->GetPlayer(1)->relations[3] = kRelCeaseFire | 0x10;
  g_globalAI->RefreshGAIKA(zone);
  EXPECT_EQ(view.flags & 6, 6);
  // The placeholder and foreign records are left alone.
  g_globalAI->RefreshGAIKA(g_globalAI->GAIKAs[0].get());
  TGAIKA stranger;
  g_globalAI->RefreshGAIKA(&stranger);
  g_globalAI->RefreshGAIKA(nullptr);
}

TEST_F(ZoneQueriesTest, ASettlementOwnerSeesItsZone) {
  CZNSettlement* s = map->GetSettlement(0, 1, nullptr);
  ASSERT_NE(s, nullptr);
  s->KillAllThreads();
  g_globalAI->GAIKAs[3]->settlement = 0;
  View(1, 3).flags = 0;
  g_globalAI->RefreshGAIKA(g_globalAI->GAIKAs[3].get());
  EXPECT_EQ(View(1, 3).flags & 6, 6);
}

TEST(RouteMemory, MostRecentFirstAndAtMost512) {
  CZNGlobalAI ai;
  ai.SetMAIKA(1, 2, 3);
  ai.SetMAIKA(4, 5, 6);
  ai.SetMAIKA(1, 2, 9);  // a known pair moves to the front with its new zone
  ASSERT_EQ(ai.MAIKAs.size(), 2u);
  EXPECT_EQ(ai.MAIKAs[0].src, 1);
  EXPECT_EQ(ai.MAIKAs[0].maika, 9);
  EXPECT_EQ(ai.MAIKAs[1].src, 4);
  for (uint16_t i = 0; i < 510; ++i) ai.SetMAIKA(100, static_cast<uint16_t>(i), 1);
  ASSERT_EQ(ai.MAIKAs.size(), 512u);
  EXPECT_EQ(ai.MAIKAs.back().src, 4);
  ai.SetMAIKA(100, 999, 1);  // the 513th pair drops the oldest
  ASSERT_EQ(ai.MAIKAs.size(), 512u);
  EXPECT_EQ(ai.MAIKAs.back().src, 1);
  EXPECT_EQ(ai.MAIKAs.front().dst, 999);
  ai.SetMAIKA(100, 0, 2);  // known: the length stays
  EXPECT_EQ(ai.MAIKAs.size(), 512u);
  EXPECT_EQ(ai.MAIKAs.front().dst, 0);
  EXPECT_EQ(ai.MAIKAs.back().src, 1);
}

}  // namespace
