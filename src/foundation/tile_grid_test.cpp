/*
 * Checks which byte and which half of it hold a map point, on a grid of 3 rows of 4 bytes.
 */
#include "foundation/tile_grid.h"

#include <gtest/gtest.h>

namespace {

// Point (200, 64) lies in row 1, byte 200 / 128 = 1, so offset 4 + 1 = 5; bit 6 of 200 is set,
// which selects the high half.
TEST(TileGrid, AddressAndHalfOfACell) {
  uint8_t cells[3 * 4] = {};
  TileGrid grid{cells, 4};
  struct Case {
    uint32_t x, y;
    int offset;
    uint32_t flag;
  } cases[] = {{0, 0, 0, 0},     {63, 63, 0, 0},   {64, 0, 0, 16},  {127, 10, 0, 16},
               {128, 0, 1, 0},   {200, 64, 5, 16}, {511, 191, 11, 16}};
  for (const Case& c : cases) {
    uint8_t* address;
    uint32_t flag;
    grid.CellAddress(c.x, c.y, &address, &flag);
    EXPECT_EQ(address - cells, c.offset) << c.x << "," << c.y;
    EXPECT_EQ(flag, c.flag) << c.x << "," << c.y;
  }
  cells[5] = 0xA3;
  EXPECT_EQ(grid.ValueAt(130, 70), 3u);
  EXPECT_EQ(grid.ValueAt(200, 70), 10u);
}

}  // namespace
