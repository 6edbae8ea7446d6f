/*
 * Saves maps to memory through Persist and loads the bytes into other maps: contents must survive,
 * and another size or a cut-off stream must fail. Save returns the bytes, Load the error, null on
 * success. NewMap deletes the current map, so a map must be saved before the next is made.
 */
#include "game/map/map.h"

#include <gtest/gtest.h>

#include <string>

#include "game/map/exploration.h"
#include "game/map/map_test_support.h"
#include "game/map/terrain.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

class MapPersist : public MapTest {
 protected:
  std::string Save(CZNMap* map) {
    std::string bytes;
    auto* f = new CTestMemFile();
    f->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(f, true);
    map->Persist(&save);
    // SaveOnClose fills `bytes` at the close, so this has to come before the return.
    save.Close();
    return bytes;
  }
  const char* Load(CZNMap* map, const std::string& bytes) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    try {
      map->Persist(&load);
    } catch (const CZNPersistException& e) {
      return e.error;
    }
    return nullptr;
  }
};

TEST_F(MapPersist, RoundTripKeepsGridsAndExploration) {
  CZNMap* map = NewMap(4096, 8192);
  EXPECT_EQ(map->SlotRows(), 32u);
  // Heights lie 32 units apart, so row 200 exists only because the map is 8192 high: at 4096 there
  // would be 128 rows.
  map->terrain->heights.Set(10, 200, 99);
  map->terrain->types.Set(63, 127, 13);
  map->decor.Set(1, 1, 7);
  map->pass.Set(255, 511, 1);
  map->exploration->ExploreArea(2048, 2048, 1500, 0x81);
  std::string bytes = Save(map);
  CZNMap* back = NewMap(4096, 8192);
  ASSERT_EQ(Load(back, bytes), nullptr);
  EXPECT_EQ(back->terrain->heights.Get(10, 200), 99u);
  EXPECT_EQ(back->terrain->types.Get(63, 127), 13u);
  EXPECT_EQ(back->decor.Get(1, 1), 7u);
  EXPECT_EQ(back->pass.Get(255, 511), 1u);
  EXPECT_EQ(back->exploration->GetState(2048, 2048, 7), 3u);
  // Saving again also compares saved state that the single checks above do not read.
  EXPECT_EQ(Save(back), bytes);
}

TEST_F(MapPersist, OtherSizesAndTruncationsAreRefused) {
  CZNMap* map = NewMap(8192, 8192);
  std::string bytes = Save(map);
  CZNMap* small = NewMap(4096, 4096);
  EXPECT_EQ(Load(small, bytes), ERR_INVALIDFORMAT);
  for (size_t cut : {size_t(1), size_t(40), bytes.size() / 3, bytes.size() - 2}) {
    CZNMap* m = NewMap(8192, 8192);
    EXPECT_NE(Load(m, bytes.substr(0, cut)), nullptr) << cut;
  }
}

TEST_F(MapPersist, HeightZeroMeansSquare) {
  CZNMap* map = NewMap(4096, 0);
  EXPECT_EQ(map->Height(), 4096);
  EXPECT_EQ(map->pass.height, 4096u);
  // 4096 units at 256 a slot row.
  EXPECT_EQ(map->SlotRows(), 16u);
  EXPECT_TRUE(ValidMapSize(16384, 8192));
  EXPECT_FALSE(ValidMapSize(16384, 8000));
  EXPECT_FALSE(ValidMapSize(0, 4096));
}

}  // namespace
