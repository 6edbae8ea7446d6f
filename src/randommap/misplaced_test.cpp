/*
 * Checks that RemoveMisplacedObjects takes boats off land and ground units off blocked cells while
 * sparing the rest. The fixture writes three small unit classes; the test then paints terrain and
 * passability by hand, places five objects and compares their slot membership around the sweep.
 */
#include <gtest/gtest.h>

#include "game/map/terrain.h"
#include "game/objects/objects_test_support.h"
#include "randommap/random_map.h"
#include "randommap/terrain_finish.h"

namespace {

class MisplacedTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/boat.sc.xml",
              "<class id='Boat' parent='Dummy' cpp_class='CZNUnit'><properties water_unit='1'/></class>");
    dir.Write("classes/cart.sc.xml", "<class id='Cart' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/bird.sc.xml",
              "<class id='Bird' parent='Dummy' cpp_class='CZNUnit'><properties initial_z='300'/></class>");
  }
  CZNScriptObj* Put(const char* cls, int32_t x, int32_t y) {
    CZNScriptObj* o = New(cls);
    EXPECT_NE(o, nullptr);
    o->SetPos(TPoint{x, y}, true, true);
    return o;
  }
  static bool OnMap(CZNMap* m, CZNScriptObj* o) {
    bool found = false;
    // Each slot heads a linked list. Comparing pointers without dereferencing the object keeps
    // this check usable after the object has been removed.
    for (uint32_t i = 0; i < m->slotRows * 128; ++i)
      for (MapSlotObj* s = m->slots[i].first; s; s = s->next) found = found || s == o;
    return found;
  }
};

TEST_F(MisplacedTest, ShipsOnLandAndGroundUnitsOnBlockedCellsGo) {
  // Deep water in the west half, land in the east; one blocked cell on land.
  for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
    for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x)
      map->terrain->types.Set(x, y, x < 32 ? kTerrainDeepWater : 0u);
  map->pass.Clear();
  map->pass.SetAt(3000, 3000, 1);
  CZNScriptObj* boatAtSea = Put("Boat", 1000, 1000);
  CZNScriptObj* boatOnLand = Put("Boat", 3000, 1000);
  CZNScriptObj* cartBlocked = Put("Cart", 3000, 3000);
  CZNScriptObj* cartFree = Put("Cart", 3200, 1000);
  // Shares the cart's blocked cell, so the differing outcomes come from the class and not from the
  // place.
  CZNScriptObj* birdBlocked = Put("Bird", 3000, 3000);
  // These asserts separate a broken setup from a broken sweep: the surviving cart needs a free
  // cell, and both survivors must be listed beforehand.
  ASSERT_EQ(map->pass.GetAt(3200, 1000), 0u);
  ASSERT_TRUE(OnMap(map, cartFree));
  ASSERT_TRUE(OnMap(map, birdBlocked));
  RemoveMisplacedObjects(map);
  EXPECT_TRUE(OnMap(map, boatAtSea));
  EXPECT_FALSE(OnMap(map, boatOnLand));
  EXPECT_FALSE(OnMap(map, cartBlocked));
  EXPECT_TRUE(OnMap(map, cartFree));
  EXPECT_TRUE(OnMap(map, birdBlocked)) << "a class with initial_z stays";
}

}  // namespace
