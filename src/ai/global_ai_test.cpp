// The global AI's records: the build's placeholders, the round trip of
// zones, areas, grid, routes and settlement table, and loads that name
// zones, areas or settlements that do not exist.

#include <string>

#include <gtest/gtest.h>

#include "ai/ai_records_test_support.h"
#include "ai/global_ai.h"
#include "ai/squad_list.h"
#include "game/objects/objects_test_support.h"
#include "game/scriptapi/obj_list.h"

namespace {

// Saves the global AI's records to a byte string, loads them into a fresh object and compares both
// the fields and the bytes. Placeholders sets up the smallest set of records, Fill builds on it
// with linked zones and areas, and Save and Load both run Persist, one writing and one reading.
// The refusal test damages one record of a filled AI at a time and expects the load to fail. Squad
// lists are global state that Persist carries too, so they are freed around each test.
class GlobalAITest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    FreeAllSquadLists();
  }
  void TearDown() override {
    FreeAllSquadLists();
    ObjectsTest::TearDown();
  }

  // The two placeholders, a zero grid of the map's size and a zero table.
  void Placeholders(CZNGlobalAI* g) {
    // Entry 0 of both lists is the placeholder, so real zones and areas start at index 1 and a 0
    // in the grid means no zone.
    g->GAIKAs.clear();
    g->LSAs.clear();
    g->GAIKAs.emplace_back(new TGAIKA);
    g->LSAs.emplace_back(new TLSA);
    g->slotresx = g->slotresy = 32;
    g->GAIKASlots.assign(32 * 32, 0);
    g->setgaika.assign(map->settlements.size(), 0);
    g->MAIKAs.clear();
  }
  // Two zones in one land area beside a sea area, routes and settlements.
  void Fill(CZNGlobalAI* g) {
    // Must run first: it empties the lists, so the records added below get the indices 1 and 2
    // that the adjacency, the grid and the routes refer to.
    Placeholders(g);
    for (int i = 0; i < 2; ++i) g->GAIKAs.emplace_back(new TGAIKA);
    for (int i = 0; i < 2; ++i) g->LSAs.emplace_back(new TLSA);
    TGAIKA& z1 = *g->GAIKAs[1];
    z1.left = 0, z1.top = 0, z1.right = 1, z1.bottom = 0;
    z1.ptm = TPoint{128, 64};
    z1.LSA = 2;
    z1.settlement = 3;
    z1.coverage = 2;
    z1.adj = {2};
    z1.squads.reset(new std::deque<uint32_t>{0x12, 0x25});
    TGAIKA& z2 = *g->GAIKAs[2];
    z2.left = 2, z2.top = 0, z2.right = 2, z2.bottom = 0;
    z2.LSA = 2;
    z2.coverage = 1;
    z2.adj = {1};
    TLSA& sea = *g->LSAs[1];
    sea.type = 1;
    sea.coverage = 900;
    sea.adj = {2};
    // One entry per area, the placeholder included. The land area's distances stay empty, so the
    // round trip covers both forms.
    sea.dists = {0xFFFF, 0, 1};
    sea.shipneed[3] = 2;
    sea.shipcount[15] = -1;
    sea.ships->handles = {40, 41};
    TLSA& land = *g->LSAs[2];
    land.type = 2;
    land.coverage = 1200;
    land.adj = {1};
    // Matches the zone rectangles: columns 0 and 1 of row 0 are zone 1, column 2 is zone 2.
    g->GAIKASlots[0] = 1;
    g->GAIKASlots[1] = 1;
    g->GAIKASlots[2] = 2;
    g->MAIKAs = {TMAIKA{1, 2, 2}, TMAIKA{2, 1, 1}};
    // Mirrors the settlement 3 set in zone 1. The map's settlement list must have at least four
    // entries, because Placeholders sized this table from it.
    g->setgaika[3] = 1;
  }
  std::string Save(CZNGlobalAI* g) {
    return ai_test::SaveBytes([&](CZNPersistStream* s) { g->Persist(s); });
  }
  ai_test::LoadResult Load(const std::string& bytes, CZNGlobalAI* g) {
    return ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { g->Persist(s); });
  }
};

// The fixture's map is open land without settlements: one land area and
// the four free zones of an open 4096-square map.
TEST_F(GlobalAITest, BuildOnTheCurrentMapReplacesEverything) {
  CZNGlobalAI g;
  // A stale route, so that the check for empty routes below has something to detect.
  g.MAIKAs.push_back(TMAIKA{1, 2, 3});
  g.BuildLSAs();
  // The placeholder plus four zones; the area count of 2 is likewise the placeholder plus one.
  EXPECT_EQ(g.GAIKACount(), 5u);
  EXPECT_EQ(g.LSACount(), 2u);
  EXPECT_EQ(g.slotresx, 32);
  EXPECT_EQ(g.slotresy, 32);
  EXPECT_TRUE(g.MAIKAs.empty());
  EXPECT_EQ(g.setgaika, std::vector<int32_t>(map->settlements.size(), 0));
  EXPECT_EQ(g.GetGAIKA(0)->right, -1);
  EXPECT_EQ(g.GetGAIKA(0)->ptm.x, -1);
  EXPECT_EQ(g.GetGAIKA(5), nullptr);
  // Columns run from 0 to 31, so -1 and 32 are the nearest misses on either side; both read as no
  // zone.
  EXPECT_EQ(g.GetSlot(-1, 0), 0);
  EXPECT_EQ(g.GetSlot(32, 0), 0);
}

TEST_F(GlobalAITest, RoundTripKeepsEveryRecordAndTheBytes) {
  CZNGlobalAI g;
  Fill(&g);
  const int32_t list = AllocSquadList();
  AppendSquad(list, 0x13);
  const std::string bytes = Save(&g);
  // Without this the list would still be in memory, and the check after the load would pass even
  // if the load had restored nothing.
  FreeAllSquadLists();
  CZNGlobalAI copy;
  const ai_test::LoadResult r = Load(bytes, &copy);
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  ASSERT_EQ(copy.GAIKACount(), 3u);
  ASSERT_EQ(copy.LSACount(), 3u);
  EXPECT_EQ(*copy.GAIKAs[1]->squads, (std::deque<uint32_t>{0x12, 0x25}));
  // Fill gave zone 2 neither squads nor a settlement, so a null list must come back null, not
  // empty, and the settlement must stay -1.
  EXPECT_EQ(copy.GAIKAs[2]->squads, nullptr);
  EXPECT_EQ(copy.GAIKAs[1]->settlement, 3);
  EXPECT_EQ(copy.GAIKAs[2]->settlement, -1);
  EXPECT_EQ(copy.GAIKAs[1]->ptm.x, 128);
  EXPECT_EQ(copy.LSAs[1]->dists, (std::vector<uint16_t>{0xFFFF, 0, 1}));
  EXPECT_TRUE(copy.LSAs[2]->dists.empty());
  EXPECT_TRUE(copy.LSAs[0]->dists.empty());
  EXPECT_EQ(copy.LSAs[1]->ships->handles, (std::deque<uint16_t>{40, 41}));
  EXPECT_EQ(copy.LSAs[1]->shipcount[15], -1);
  EXPECT_EQ(copy.GAIKASlots, g.GAIKASlots);
  ASSERT_EQ(copy.MAIKAs.size(), 2u);
  EXPECT_EQ(copy.MAIKAs[0].src, 1);  // most recent first, as saved
  EXPECT_EQ(copy.setgaika, g.setgaika);
  ASSERT_NE(GetSquadList(list)->list, nullptr);
  EXPECT_EQ(GetSquadList(list)->list->front(), 0x13u);
  // Saving the copy again also covers the fields that have no check of their own above.
  EXPECT_EQ(Save(&copy), bytes);
}

TEST_F(GlobalAITest, EmptyTablesSaveZeroCounts) {
  CZNGlobalAI g;
  Placeholders(&g);
  g.setgaika.clear();  // a map without settlements
  const std::string bytes = Save(&g);
  // Zone placeholder (30 bytes after the count), area placeholder (146), grid size, grid, counts.
  const size_t gaika = 4 + 8 + 8 + 2 + 4 + 2 + 2 + 4;
  const size_t lsa = 4 + 4 + 4 + 2 + 4 + 64 + 64 + 4;
  // 34 bytes of zones, 150 of areas, 4 of grid size and 2048 of grid, then two counts and 8192
  // more: 10436 in all.
  ASSERT_EQ(bytes.size(), gaika + lsa + 4 + 32 * 32 * 2 + 4 + 4 + 8192);
  EXPECT_EQ(bytes.substr(gaika + lsa + 4 + 2048 + 4, 4), std::string(4, '\0'));  // "setgaika" count
  CZNGlobalAI copy;
  ASSERT_EQ(Load(bytes, &copy).error, nullptr);
  EXPECT_TRUE(copy.setgaika.empty());
  EXPECT_EQ(copy.GAIKAs[0]->squads, nullptr);
}

TEST_F(GlobalAITest, LoadsNamingMissingRecordsAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(CZNGlobalAI* g);
  };
  // Fill leaves zones 0 to 2 and areas 0 to 2, so index 3 is the first one out of range for both.
  const Case cases[] = {
      {"grid cell beyond the zones", [](CZNGlobalAI* g) { g->GAIKASlots[5] = 3; }},
      {"zone adjacency beyond the zones", [](CZNGlobalAI* g) { g->GAIKAs[2]->adj = {9}; }},
      {"zone in a missing area", [](CZNGlobalAI* g) { g->GAIKAs[2]->LSA = 3; }},
      {"area adjacency beyond the areas", [](CZNGlobalAI* g) { g->LSAs[2]->adj = {3}; }},
      {"settlement beyond the map's", [](CZNGlobalAI* g) { g->GAIKAs[1]->settlement = 10; }},
      {"settlement table naming a missing zone", [](CZNGlobalAI* g) { g->setgaika[0] = 3; }},
      {"settlement table longer than the map's", [](CZNGlobalAI* g) { g->setgaika.push_back(0); }},
      {"route naming a missing zone", [](CZNGlobalAI* g) { g->MAIKAs.push_back(TMAIKA{1, 7, 0}); }},
      {"grid of another size", [](CZNGlobalAI* g) {
         // The grid shrinks along with its width, so the saved data agrees with itself and differs
         // just from the size the map calls for.
         g->slotresx = 31;
         g->GAIKASlots.resize(31 * 32);
       }},
  };
  // Saving accepts the damaged records; the refusal has to come from the load. Undamaged, the same
  // records load, as the round trip shows, so the error comes from the damage.
  for (const Case& c : cases) {
    CZNGlobalAI g;
    Fill(&g);
    c.damage(&g);
    CZNGlobalAI copy;
    EXPECT_EQ(Load(Save(&g), &copy).error, ERR_INVALIDFORMAT) << c.what;
  }
  // Counts beyond the bytes left, and truncations at every length.
  CZNGlobalAI g;
  Fill(&g);
  const std::string bytes = Save(&g);
  std::string huge = bytes;
  // Overwrites the zone count, which comes first in the data, with one far larger than the
  // remaining bytes could hold.
  huge.replace(0, 4, std::string("\xFF\xFF\xFF\x0F", 4));
  CZNGlobalAI a;
  EXPECT_EQ(Load(huge, &a).error, ERR_INVALIDFORMAT);
  // Steps of 97 sample the lengths from 0 upwards. The step is odd, so the cuts fall at varying
  // offsets within the two- and four-byte fields.
  for (size_t n = 0; n < bytes.size(); n += 97) {
    CZNGlobalAI copy;
    EXPECT_NE(Load(bytes.substr(0, n), &copy).error, nullptr) << n;
  }
}

}  // namespace
