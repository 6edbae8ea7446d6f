/*
 * Checks the grid's bit layout, its file and stream forms, and the map and terrain code built on
 * them. The helpers turn a grid into a byte string through an in-memory file and back, so the
 * tests can compare exact bytes, cut them short or put hand-made headers in front of them. The
 * later tests use a map fixture to save and load whole sets of grids and to query heights.
 */
#include "game/map/zn_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/byte_order.h"
#include "game/map/map.h"
#include "game/map/map_test_support.h"
#include "game/map/terrain.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string Header(uint32_t magic, uint32_t c, uint32_t b, uint32_t w, uint32_t h) {
  return Le32(magic) + Le32(c) + Le32(b) + Le32(w) + Le32(h);
}

template <class Grid>
std::string WriteBytes(const Grid& g) {
  std::string bytes;
  // The string is filled when the file closes, so the file is deleted before the bytes are
  // returned.
  auto* f = new CTestMemFile();
  f->SaveOnClose(&bytes);
  EXPECT_EQ(g.Write(f), nullptr);
  delete f;
  return bytes;
}

// The optional consumed value is the file position after the read, which shows whether the grid
// took exactly its own bytes.
template <class Grid>
const char* ReadBytes(Grid* g, const std::string& bytes, uint32_t* consumed = nullptr) {
  CTestMemFile f(bytes);
  const char* err = g->Read(&f);
  if (consumed) *consumed = f.Tell();
  return err;
}

template <class Grid>
std::string PersistBytes(Grid* g) {
  std::string bytes;
  auto* f = new CTestMemFile();
  f->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(f, true);
  g->Persist(&save);
  save.Close();
  return bytes;
}

// Turns a thrown error into the name that Read would return, so one table of cases can serve both
// the file and the stream form.
template <class Grid>
const char* LoadBytes(Grid* g, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    g->Persist(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TEST(ZNGrid, KindsOfA16384MapHaveTheTableSizes) {
  ZNGrid16x1 pass(16384, 16384);
  ZNGrid32x8 heights(16384, 16384);
  ZNGrid64x4 types(16384, 16384);
  ZNGrid64x16 decor(16384, 16384);
  // 16384 / 16 = 1024 one-bit cells fill 32 words, and 1024 rows of 128 bytes make 131072.
  EXPECT_EQ(pass.wordsPerRow, 32u);
  EXPECT_EQ(pass.GetDataSize(), 131072u);
  // 16384 / 32 = 512 cells of 8 bits fill 128 words, and 512 rows of 512 bytes make 262144.
  EXPECT_EQ(heights.wordsPerRow, 128u);
  EXPECT_EQ(heights.GetDataSize(), 262144u);
  EXPECT_EQ(types.wordsPerRow, 32u);
  EXPECT_EQ(types.GetDataSize(), 32768u);
  EXPECT_EQ(decor.wordsPerRow, 128u);
  EXPECT_EQ(decor.GetDataSize(), 131072u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pass.data) % 32, 0u);
  EXPECT_EQ(pass.lastCellX, 1023);
}

TEST(ZNGrid, PassCellAndTerrainCellReferences) {
  ZNGrid16x1 pass(16384, 16384);
  // A word holds 32 one-bit cells, so cell 33 is bit 1 of the row's second word.
  BitRef ref = GetBitRef(pass, 33 * 16, 2 * 16);
  EXPECT_EQ(ref.word, pass.data + 2 * pass.wordsPerRow + 1);
  EXPECT_EQ(ref.bit, 1u);
  ref.Set(1);
  EXPECT_EQ(pass.data[2 * 32 + 1], 2u);
  EXPECT_EQ(pass.Get(33, 2), 1u);
  ref.Set(0);
  EXPECT_EQ(pass.data[2 * 32 + 1], 0u);

  ZNGrid64x4 types(4096, 4096);
  // A word holds eight 4-bit cells, so cell 9 is the second cell of word 1, at shift 4.
  ZNGrid64x4::Ref cell = types.CellRef(64 * 9, 64 * 3);
  EXPECT_EQ(cell.word, types.data + 3 * types.wordsPerRow + 1);
  EXPECT_EQ(cell.shift, 4u);
  cell.Set(13);
  EXPECT_EQ(types.Get(9, 3), 13u);
  // Any point of the cell finds the same value: 639 / 64 = 9 and 193 / 64 = 3.
  EXPECT_EQ(types.GetAt(64 * 9 + 63, 64 * 3 + 1), 13u);
}

TEST(ZNGrid, TypeFileBytesAndRoundTrip) {
  ZNGrid64x4 types(4096, 4096);
  types.Set(0, 0, 5);
  types.Set(63, 63, 12);
  std::string bytes = WriteBytes(types);
  // 20 header bytes plus 64 * 64 cells of half a byte, which is 2048.
  ASSERT_EQ(bytes.size(), 2068u);
  const uint8_t expect[20] = {0x44, 0x49, 0x52, 0x47, 0x40, 0, 0, 0, 4, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0};
  EXPECT_EQ(bytes.substr(0, 20), std::string(reinterpret_cast<const char*>(expect), 20));
  EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 5u);
  // The last cell sits in the top four bits of the last word, so in little-endian order its 12
  // ends up in the high half of the final byte.
  EXPECT_EQ(static_cast<uint8_t>(bytes[2067]), 0xC0u);

  ZNGrid64x4 back;
  uint32_t consumed = 0;
  ASSERT_EQ(ReadBytes(&back, bytes, &consumed), nullptr);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back.width, 4096u);
  EXPECT_EQ(back.Get(63, 63), 12u);
  EXPECT_EQ(WriteBytes(back), bytes);
}

TEST(ZNGrid, HeightFilesReadAsLightButNotAsDecor) {
  ZNGrid32x8 heights(4096, 4096);
  heights.Set(1, 1, 77);
  std::string bytes = WriteBytes(heights);
  ZNGrid32x8 light;
  EXPECT_EQ(ReadBytes(&light, bytes), nullptr);
  EXPECT_EQ(light.Get(1, 1), 77u);

  ZNGrid64x16 decor(4096, 4096);
  EXPECT_EQ(ReadBytes(&heights, WriteBytes(decor)), ERR_INVALIDFORMAT);
  std::string other = bytes;
  other[0] = 'X';
  EXPECT_EQ(ReadBytes(&heights, other), ERR_BADFILEFORMAT);
  // The value survives two refused reads into the same grid.
  EXPECT_EQ(heights.Get(1, 1), 77u);
}

TEST(ZNGrid, BadSizesAndShortFilesLeaveTheGridUnchanged) {
  // The sizes cover zero, values above 32768 (36864 is a multiple of 512 and fails only on the
  // limit) and values that are no multiple of 512. The two end-of-file cases have a valid header
  // with 2047 or 0 of the 2048 data bytes. A zero height is refused here although Create accepts
  // it, because a header must state the real height.
  struct Case {
    uint32_t w, h;
    size_t dataBytes;
    const char* error;
  } cases[] = {
      {0, 4096, 0, ERR_INVALIDFORMAT},       {4096, 0, 0, ERR_INVALIDFORMAT},
      {65536, 4096, 0, ERR_INVALIDFORMAT},   {4096, 36864, 0, ERR_INVALIDFORMAT},
      {4096 + 64, 4096, 0, ERR_INVALIDFORMAT}, {4096, 4096 + 256, 0, ERR_INVALIDFORMAT},
      {4096, 4096, 2047, ERR_EOF},           {4096, 4096, 0, ERR_EOF},
      {0xFFFFFFFF, 0xFFFFFFFF, 0, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    ZNGrid64x4 grid(8192, 8192);
    grid.Set(3, 3, 9);
    uint32_t* before = grid.data;
    std::string bytes = Header(0x47524944, 64, 4, c.w, c.h) + std::string(c.dataBytes, '\x11');
    EXPECT_EQ(ReadBytes(&grid, bytes), c.error) << c.w << "x" << c.h << " " << c.dataBytes;
    // The same pointer shows that no new block was swapped in, which equal cells alone would not
    // prove.
    EXPECT_EQ(grid.data, before);
    EXPECT_EQ(grid.width, 8192u);
    EXPECT_EQ(grid.Get(3, 3), 9u);
    const char* loadErr = LoadBytes(&grid, bytes);
    if (c.error == ERR_EOF) {
      EXPECT_NE(loadErr, nullptr);  // the stream's own name for a short block
    } else {
      EXPECT_EQ(loadErr, c.error);
    }
    EXPECT_EQ(grid.width, 8192u);
    EXPECT_EQ(grid.Get(3, 3), 9u);
  }
  // Three bytes are less than a header, so the length is refused before the magic is looked at.
  EXPECT_EQ(ReadBytes(&(*std::make_unique<ZNGrid64x4>()), "DIR"), ERR_EOF);
}

TEST(ZNGrid, PersistRoundTripAndHeightZeroWritesWidth) {
  ZNGrid32x8 grid;
  ASSERT_EQ(grid.Create(4096, 0), nullptr);
  EXPECT_EQ(grid.height, 4096u);
  grid.Set(127, 127, 200);
  std::string bytes = PersistBytes(&grid);
  // Create has already replaced the zero height, so the header carries 4096 twice.
  EXPECT_EQ(bytes.substr(0, 20), Header(0x47524944, 32, 8, 4096, 4096));
  ZNGrid32x8 back;
  ASSERT_EQ(LoadBytes(&back, bytes), nullptr);
  EXPECT_EQ(back.Get(127, 127), 200u);
  EXPECT_EQ(PersistBytes(&back), bytes);
  // A truncated stream is refused before anything is allocated.
  ZNGrid32x8 cut(4096, 4096);
  EXPECT_NE(LoadBytes(&cut, bytes.substr(0, bytes.size() - 1)), nullptr);
  EXPECT_EQ(cut.width, 4096u);
}

class MapGrids : public MapTest {};

TEST_F(MapGrids, SaveThenLoadAllSixAndLightComputedWhenMissing) {
  CZNMap* map = NewMap(4096, 4096);
  map->terrain->heights.Set(5, 5, 100);
  map->terrain->types.Set(2, 2, 11);
  map->decor.Set(7, 7, 0x1234);
  map->pass.Set(100, 100, 1);
  map->terrain->light.Set(1, 1, 3);
  ASSERT_EQ(map->SaveGrids("terrain"), nullptr);
  for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid",
                        ".pass.grid"}) {
    EXPECT_TRUE(dir.Exists(std::string("terrain") + s)) << s;
    // No temporary file may remain beside a finished grid.
    EXPECT_FALSE(dir.Exists(std::string("terrain") + s + ".tmp")) << s;
  }
  EXPECT_EQ(dir.Read("terrain.terrain.grid").size(), 2068u);

  CZNMap* other = NewMap(4096, 4096);
  ASSERT_EQ(other->LoadGrids("terrain"), nullptr);
  EXPECT_EQ(other->terrain->heights.Get(5, 5), 100u);
  EXPECT_EQ(other->terrain->light.Get(1, 1), 3u);
  EXPECT_EQ(other->decor.Get(7, 7), 0x1234u);
  EXPECT_EQ(other->pass.Get(100, 100), 1u);

  // Without a light file: light from the heights as they stand, nothing
  // else read.
  CZNMap* fresh = NewMap(4096, 4096);
  ASSERT_EQ(std::remove((dir.Path() + "/terrain.light.grid").c_str()), 0);
  // The load still reports an error, even though light has been computed by then.
  EXPECT_NE(fresh->LoadGrids("terrain"), nullptr);
  // Level ground gives the neutral light value 16.
  EXPECT_EQ(fresh->terrain->light.Get(0, 0), 16u);
  EXPECT_EQ(fresh->terrain->light.Get(64, 64), 16u);
  // The saved files hold 100 and 11 here, so zeros show that neither was loaded.
  EXPECT_EQ(fresh->terrain->heights.Get(5, 5), 0u);
  EXPECT_EQ(fresh->terrain->types.Get(2, 2), 0u);
}

TEST_F(MapGrids, LoadGridsRefusesOtherSizes) {
  CZNMap* big = NewMap(8192, 8192);
  ASSERT_EQ(big->SaveGrids("big"), nullptr);
  CZNMap* map = NewMap(4096, 4096);
  map->terrain->light.Set(0, 0, 9);
  EXPECT_EQ(map->LoadGrids("big"), ERR_INVALIDFORMAT);
  EXPECT_EQ(map->terrain->light.width, 4096u);
  // The 9 set above is gone: a refused light file also leads to recomputed light.
  EXPECT_EQ(map->terrain->light.Get(0, 0), 16u);  // computed from the heights
}

TEST_F(MapGrids, GetHeightInterpolates) {
  CZNMap* map = NewMap(4096, 4096);
  ZNGrid32x8& h = map->terrain->heights;
  h.Set(0, 0, 10);
  h.Set(1, 0, 20);
  h.Set(1, 1, 40);
  EXPECT_EQ(map->GetHeight(TPoint{16, 0}), 15);
  EXPECT_EQ(map->GetHeight(TPoint{32, 32}), 40);
  // The upper edge gives 15 and the lower edge, between 0 and 40, gives 20; halfway down is 15 + 5
  // * 16 / 32 = 17, the same as the truncated average.
  EXPECT_EQ(map->GetHeight(TPoint{16, 16}), (15 + 20) / 2);
  // Last column: only the cell below counts; last cell: the value itself.
  h.Set(127, 10, 50);
  h.Set(127, 11, 30);
  // The 20 units across have no effect in the last column; halfway from 50 down to 30 is 40.
  EXPECT_EQ(map->GetHeight(TPoint{127 * 32 + 20, 10 * 32 + 16}), 40);
  h.Set(127, 127, 90);
  // 4095 is 127 * 32 + 31, inside the last cell both ways, so there is no neighbour to blend with.
  EXPECT_EQ(map->GetHeight(TPoint{4095, 4095}), 90);
}

}  // namespace
