// The area route search on hand-made areas: land, sea, land with and
// without the player's usable ship, the ship demand a failed search leaves,
// what makes a ship usable ("idle", "advance" towards a zone with or without
// enemy strength, "boardunit" for the filter only, an empty queue), equal
// ends, bad indices, and dead ships leaving the list.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_records.h"
#include "ai/area_route.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "game/gameplay/player.h"
#include "game/objects/cmd.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/ship.h"
#include "game/scriptapi/obj_list.h"

namespace {

class AreaRouteTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterAIRecordClasses();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
    // Areas: 1 land, 2 sea, 3 land, 4 sea, 5 land; 1-2-3 and 3-4-5 touch,
    // and 1 touches 4 as well. Zones: 1 in area 1, 2 in area 5.
    g_globalAI = new CZNGlobalAI();
    // The placeholders and an empty grid of the 4096-square map.
    g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->slotresx = g_globalAI->slotresy = 32;
    g_globalAI->GAIKASlots.assign(32 * 32, 0);
    const int32_t types[] = {2, 1, 2, 1, 2};
    for (int32_t t : types) {
      g_globalAI->LSAs.emplace_back(new TLSA);
      g_globalAI->LSAs.back()->type = t;
    }
    Area(1).adj = {2, 4};
    Area(2).adj = {1, 3};
    Area(3).adj = {2, 4};
    Area(4).adj = {1, 3, 5};
    Area(5).adj = {4};
    for (int i = 0; i < 2; ++i) g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->GAIKAs[1]->LSA = 1;
    g_globalAI->GAIKAs[2]->LSA = 5;
  }
  void TearDown() override {
    delete g_globalAI;
    g_globalAI = nullptr;
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/tship.sc.xml",
              "<class id='TShip' parent='Dummy' cpp_class='CZNShip'>"
              " <method sig='advance' vs='s/walk.vs'/><method sig='boardunit' vs='s/walk.vs'/>"
              " <properties max_units_to_board='6'/></class>");
  }
  TLSA& Area(uint32_t a) { return *g_globalAI->LSAs[a]; }

  // A ship of the player in the area, counted there, running `command`
  // ("" none; kind 0 for "idle", 1 with a point otherwise).
  CZNShip* Ship(int32_t player, uint32_t area, const char* command) {
    CZNShip* s = KindOf<CZNShip>(New("TShip"));
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    s->SetPlayer(player);
    s->SetPos(500, 500);
    Area(area).ships->handles.push_back(s->handle);
    Area(area).shipcount[player] += 1;
    Run(s, command);
    return s;
  }
  void Run(CZNShip* s, const char* command) {
    s->ClearCommands(true);
    if (!*command) return;
    const int32_t kind = std::string(command) == "idle" ? 0 : 1;
    CZNCmd* c = CreateCommand(s, command, kind, CmdArgs{TPoint{100, 100}});
    ASSERT_NE(c, nullptr) << command;
    ASSERT_TRUE(s->GiveCommand(c, true));
    ASSERT_NE(s->GetCommand(0), nullptr);
  }
  // A squad of `player` standing in and bound for zone z, with strength.
  TZNSquad* SquadIn(int32_t player, uint16_t zone, int32_t eval) {
    TZNSquad* sq = GetPlayerArmy(player)->NewSquad();
    sq->GAIKAIn = zone;
    sq->DestGAIKA = zone;
    sq->eval = eval;
    TGAIKA& z = *g_globalAI->GAIKAs[zone];
    if (!z.squads) z.squads.reset(new std::deque<uint32_t>);
    z.squads->push_back(sq->id);
    return sq;
  }
};

TEST_F(AreaRouteTest, LandSeaLandNeedsAUsableShip) {
  std::vector<uint16_t> route{9, 9};
  EXPECT_EQ(FindAreaRoute(1, 3, 0, TBoardFilter{}, &route), 0);
  EXPECT_TRUE(route.empty());
  // The first sea area met without a ship of the player is wanted: area 2
  // (met first from area 1), not area 4.
  EXPECT_EQ(Area(2).shipneed[0], 1);
  EXPECT_EQ(Area(4).shipneed[0], 0);
  EXPECT_EQ(Area(2).shipneed[1], 0) << "only the searching player's need";

  Ship(0, 2, "idle");
  EXPECT_EQ(FindAreaRoute(1, 3, 0, TBoardFilter{}, &route), 3);
  EXPECT_EQ(route, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(FindAreaRoute(1, 3, 0, TBoardFilter{}, nullptr), 3) << "the count without a route list";
  EXPECT_EQ(Area(2).shipneed[0], 1) << "a found route asks for nothing";
  // Another player's ship does not help player 1.
  EXPECT_EQ(FindAreaRoute(1, 3, 1, TBoardFilter{}, &route), 0);
}

TEST_F(AreaRouteTest, RoutesRunInOrderOverSeveralSeas) {
  Ship(0, 4, "idle");
  std::vector<uint16_t> route;
  EXPECT_EQ(FindAreaRoute(1, 5, 0, TBoardFilter{}, &route), 3);
  EXPECT_EQ(route, (std::vector<uint16_t>{1, 4, 5}));
  EXPECT_EQ(FindAreaRoute(5, 1, 0, TBoardFilter{}, &route), 3);
  EXPECT_EQ(route, (std::vector<uint16_t>{5, 4, 1}));
  // Land to land never crosses land directly; sea to sea goes over land.
  Ship(0, 2, "idle");
  EXPECT_EQ(FindAreaRoute(2, 4, 0, TBoardFilter{}, &route), 3);
  EXPECT_EQ(route, (std::vector<uint16_t>{2, 1, 4}));
}

TEST_F(AreaRouteTest, EqualEndsDifferentTypesAndBadIndices) {
  struct Case {
    uint32_t src, dst;
    int32_t player;
    int32_t hops;
  };
  const Case cases[] = {
      {3, 3, 0, 1}, {2, 2, 0, 1},       // equal ends, land and sea
      {1, 2, 0, 0}, {2, 5, 0, 0},       // types differ
      {0, 1, 0, 0}, {1, 6, 0, 0},       // the placeholder, beyond the list
      {1, 60000, 0, 0}, {1, 3, -1, 0},  // far beyond, bad players
      {1, 3, 16, 0}, {4, 4, 99, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> route{7};
    EXPECT_EQ(FindAreaRoute(c.src, c.dst, c.player, TBoardFilter{}, &route), c.hops) << c.src << "->" << c.dst;
    EXPECT_EQ(route.size(), static_cast<size_t>(c.hops));
    if (c.hops == 1) {
      EXPECT_EQ(route[0], c.src);
    }
  }
  for (uint32_t a = 1; a <= 5; ++a)
    for (int32_t p = 0; p < 16; ++p) EXPECT_EQ(Area(a).shipneed[p], 0) << "no demand from a type mismatch";
}

TEST_F(AreaRouteTest, WhatMakesAShipUsable) {
  // Not initialised, so no idle order fills its queue.
  std::unique_ptr<CZNShip> bare(new CZNShip(Class("TShip")));
  bare->SetPlayer(0);
  Area(2).ships->handles.push_back(bare->handle);
  const TBoardFilter filter{"board", 300, 400};
  ASSERT_EQ(bare->GetCommandCount(), 0);
  EXPECT_EQ(FindShipInArea(2, filter, 0), nullptr) << "an empty queue is never usable";
  CZNShip* s = Ship(0, 2, "walk");
  EXPECT_EQ(FindShipInArea(2, filter, 0), nullptr) << "another command";
  Run(s, "idle");
  EXPECT_EQ(FindShipInArea(2, filter, 0), s);
  EXPECT_EQ(FindShipInArea(2, filter, 1), nullptr) << "another player's ship";

  Run(s, "boardunit");
  s->SetTransportOrder("board", 300, 400);
  EXPECT_EQ(FindShipInArea(2, filter, 0), s);
  const TBoardFilter others[] = {{"board", 300, 401}, {"board", 301, 400}, {"Board", 300, 400}, {}};
  for (const TBoardFilter& f : others) EXPECT_EQ(FindShipInArea(2, f, 0), nullptr) << f.command << f.x << f.y;
}

TEST_F(AreaRouteTest, AnAdvancingShipIsUsableUnlessItsSquadHeadsIntoEnemies) {
  CZNShip* s = Ship(0, 2, "advance");
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), s) << "no squad";
  TZNSquad* own = GetPlayerArmy(0)->NewSquad();
  own->DestGAIKA = 2;
  s->squad = own->id;
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), s) << "zone 2 is empty";
  SquadIn(0, 2, 40);
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), s) << "own strength there";
  SquadIn(3, 2, 25);
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), nullptr) << "enemy strength there";
  EXPECT_EQ(FindAreaRoute(1, 3, 0, TBoardFilter{}, nullptr), 0);
  own->DestGAIKA = 1;
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), s) << "bound elsewhere";
  own->DestGAIKA = 40;
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), s) << "no zone record";
}

TEST_F(AreaRouteTest, DeadAndMissingShipsLeaveTheList) {
  CZNShip* dead = Ship(0, 2, "idle");
  CZNShip* gone = Ship(0, 2, "idle");
  CZNShip* live = Ship(0, 2, "idle");
  dead->health = 0;
  const uint16_t goneHandle = gone->handle;
  delete gone;
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), live);
  EXPECT_EQ(Area(2).ships->handles, (std::deque<uint16_t>{live->handle}));
  EXPECT_NE(goneHandle, live->handle);
}

TEST_F(AreaRouteTest, NothingWithoutAGlobalAI) {
  Ship(0, 2, "idle");
  CZNGlobalAI* saved = g_globalAI;
  g_globalAI = nullptr;
  std::vector<uint16_t> route{1};
  EXPECT_EQ(FindAreaRoute(1, 1, 0, TBoardFilter{}, &route), 0);
  EXPECT_TRUE(route.empty());
  EXPECT_EQ(FindShipInArea(2, TBoardFilter{}, 0), nullptr);
  g_globalAI = saved;
}

}  // namespace
