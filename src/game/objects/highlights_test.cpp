/*
 * Tests the flashing highlights on selected objects, the packed colours of AI zones and the list
 * of terrain overlays. The highlight cases add a record for an object, run the real-time thread
 * manager to a chosen time, then read back the record's kind and flash count. Records live outside
 * the fixture, which therefore clears them before the base teardown.
 */
#include "game/view/highlights.h"

#include <gtest/gtest.h>

#include "game/objects/objects_test_support.h"
#include "persist/thread_dispatch.h"

namespace {

class HighlightTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // With player 0 local, units of player 1 count as enemies and those of player 0 as friends.
    for (int32_t n = 0; n < 2; ++n) game->GetPlayer(n)->SetID(n);
    game->SetLocalPlayer(0);
  }
  void TearDown() override {
    ClearSelectionHighlights();
    ObjectsTest::TearDown();
  }
  CZNScriptObj* Unit(int32_t player) {
    CZNScriptObj* o = New("Dummy");
    o->SetPlayer(player);
    o->AddFlags(kMapObjUnit);
    o->SetPos(TPoint{500, 500}, false, false);
    return o;
  }
  ThreadManager* Real() { return game->GetRealTimeThreadManager(); }
};

TEST_F(HighlightTest, KindsPeriodsAndFlashesUntilDone) {
  CZNScriptObj* enemy = Unit(1);
  CZNScriptObj* own = Unit(0);
  AddSelectionHighlight(enemy);
  AddSelectionHighlight(own);
  int32_t kind = 0, count = 0;
  ASSERT_TRUE(GetSelectionHighlight(uint16_t(enemy->handle), &kind, &count));
  EXPECT_EQ(kind, kHighlightEnemy);
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(GetSelectionHighlight(uint16_t(own->handle), &kind, &count));
  EXPECT_EQ(kind, kHighlightFriend);
  // Six flashes, one period apart, then the record goes.
  const HighlightRates rates = ReadHighlightRates();
  Real()->RunUntil(0);
  GetSelectionHighlight(uint16_t(enemy->handle), &kind, &count);
  EXPECT_EQ(count, 1);
  // The first flash falls due at time 0, so flash n comes at (n - 1) periods: four periods give a
  // count of 5, and the sixth flash, at five periods, ends the record.
  Real()->RunUntil(uint32_t(rates.enemy) * 4);
  GetSelectionHighlight(uint16_t(enemy->handle), &kind, &count);
  EXPECT_EQ(count, 5);
  Real()->RunUntil(uint32_t(rates.enemy) * 5);
  EXPECT_FALSE(GetSelectionHighlight(uint16_t(enemy->handle), &kind, &count));
  // A failed lookup still writes both outputs, so no value from the last read remains.
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(count, -1);
  // The friend's record may flash at another rate and still be alive, so only the link is checked:
  // work stays scheduled exactly while records remain.
  EXPECT_EQ(Real()->GetScheduledCount() > 0, GetSelectionHighlightCount() > 0);
}

TEST_F(HighlightTest, ASecondClickRestartsTheRecordAtZero) {
  CZNScriptObj* enemy = Unit(1);
  AddSelectionHighlight(enemy);
  Real()->RunUntil(ReadHighlightRates().enemy * 2);
  int32_t kind = 0, count = 0;
  GetSelectionHighlight(uint16_t(enemy->handle), &kind, &count);
  ASSERT_EQ(count, 3);
  AddSelectionHighlight(enemy);
  GetSelectionHighlight(uint16_t(enemy->handle), &kind, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetSelectionHighlightCount(), 1u);
}

TEST_F(HighlightTest, AnObjectThatGoesEndsItsHighlight) {
  CZNScriptObj* enemy = Unit(1);
  AddSelectionHighlight(enemy);
  const uint16_t h = uint16_t(enemy->handle);
  enemy->RemoveFromMap();
  delete enemy;
  Real()->RunUntil(10000);
  EXPECT_EQ(GetSelectionHighlightCount(), 0u);
  int32_t kind = 0, count = 0;
  EXPECT_FALSE(GetSelectionHighlight(h, &kind, &count));
}

TEST(AIZoneColours, ByZoneIndex) {
  // Five bits per channel, red highest: zone 1 expects 31 x 1024 + 17 x 32 + 9 = 32297.
  const struct {
    int32_t zone, r, g, b;
  } rows[] = {{1, 31, 17, 9}, {2, 2, 31, 18}, {4, 4, 31, 4}, {17, 17, 31, 25}, {0, 0, 0, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(AIZoneColour(row.zone), (row.r << 10) | (row.g << 5) | row.b) << row.zone;
}

void CountingOverlay(CDC*, const TRect&) {}

TEST(TerrainOverlays, AddedTwiceRemovedOnce) {
  AddTerrainOverlay(CountingOverlay);
  AddTerrainOverlay(CountingOverlay);
  EXPECT_TRUE(HasTerrainOverlay(CountingOverlay));
  EXPECT_EQ(GetTerrainOverlayCount(), 2u);
  AddTerrainOverlay(PassabilityOverlay);
  // One call drops both entries of this function, so the count falls from 3 to 1.
  RemoveTerrainOverlay(CountingOverlay);
  EXPECT_FALSE(HasTerrainOverlay(CountingOverlay));
  EXPECT_EQ(GetTerrainOverlayCount(), 1u);
  RemoveTerrainOverlay(PassabilityOverlay);
  EXPECT_EQ(GetTerrainOverlayCount(), 0u);
  RemoveTerrainOverlay(PassabilityOverlay);  // an empty list stays empty
  EXPECT_FALSE(HasTerrainOverlay(PassabilityOverlay));
}

}  // namespace
