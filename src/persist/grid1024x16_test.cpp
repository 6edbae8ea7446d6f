/*
 * Round-trips grids through in-memory binary streams and feeds hand-built headers to the loader.
 * Le32 and Header build the expected bytes without the grid's own code, so a change in the stream
 * form shows up. Save lets exceptions through, while Load returns the error name, so one grid can
 * be examined after a refused load.
 */
#include "persist/grid1024x16.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/hpfs_test_file.h"
#include "persist/persist_stream_binary.h"

namespace {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string Header(uint32_t magic, uint32_t cell, uint32_t bits, uint32_t w, uint32_t h) {
  return Le32(magic) + Le32(cell) + Le32(bits) + Le32(w) + Le32(h);
}

std::string Save(ZNGrid1024x16* grid) {
  std::string bytes;
  // Fills bytes when the stream closes it, so Close must come before the return.
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  grid->Persist(&save);
  save.Close();
  return bytes;
}

// The load's error name, or null; `consumed` receives the bytes read.
const char* Load(ZNGrid1024x16* grid, const std::string& bytes, uint32_t* consumed = nullptr) {
  auto* file = new CTestMemFile(bytes);
  CZNPersistStreamLoad load;
  load.Attach(file, true);
  const char* error = nullptr;
  try {
    grid->Persist(&load);
  } catch (const CZNPersistException& e) {
    error = e.error;
  }
  // Asked while load is still in scope, since the file was handed over to it.
  if (consumed) *consumed = file->Tell();
  return error;
}

TEST(Grid1024x16, LargestGridSavesHeaderAndCells) {
  ZNGrid1024x16 grid;
  ASSERT_EQ(grid.SetSize(32768, 32768), nullptr);
  EXPECT_EQ(grid.rowStride, 16u);
  EXPECT_EQ(grid.lastColumn, 31u);
  EXPECT_EQ(grid.lastRow, 31u);
  for (uint32_t i = 0; i < 32 * 32; ++i) grid.data[i] = static_cast<uint16_t>(i * 3);
  std::string bytes = Save(&grid);
  ASSERT_EQ(bytes.size(), 20u + 2048u);
  EXPECT_EQ(bytes.substr(0, 20), std::string("DIRG", 4) + Le32(1024) + Le32(16) + Le32(32768) + Le32(32768));
  // Cell 1 holds 1 * 3 and starts at 20 + 2 = 22, low byte first.
  EXPECT_EQ(bytes.substr(22, 2), std::string("\x03\x00", 2));

  ZNGrid1024x16 loaded;
  // Starts with cells of another size, so the load has to replace them and not just fill an empty
  // grid.
  ASSERT_EQ(loaded.SetSize(1024, 2048), nullptr);
  uint32_t consumed = 0;
  ASSERT_EQ(Load(&loaded, bytes, &consumed), nullptr);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(loaded.width, 32768u);
  EXPECT_EQ(loaded.lastRow, 31u);
  EXPECT_EQ(loaded.data[1023], static_cast<uint16_t>(1023 * 3));
  // Cells lie 1 to 32 bytes into their block, on a 32-byte boundary.
  uintptr_t raw = reinterpret_cast<uintptr_t>(loaded.raw);
  uintptr_t data = reinterpret_cast<uintptr_t>(loaded.data);
  EXPECT_EQ(data % 32, 0u);
  EXPECT_GE(data - raw, 1u);
  EXPECT_LE(data - raw, 32u);
  EXPECT_EQ(Save(&loaded), bytes);
}

TEST(Grid1024x16, SquareHeightZeroSavesItsCells) {
  ZNGrid1024x16 grid;
  ASSERT_EQ(grid.SetSize(2048, 0), nullptr);
  grid.height = 0;  // the owner's square form
  grid.data[3] = 0xBEEF;
  std::string bytes = Save(&grid);
  EXPECT_EQ(bytes.substr(0, 20), Header(ZNGrid1024x16::kMagic, 1024, 16, 2048, 2048));
  // The height counts as 2048, so the cells take (32 * 2048) >> 13 = 8 bytes, and data[3] is the
  // last of the four.
  EXPECT_EQ(bytes.size(), 20u + 8u);
  ZNGrid1024x16 loaded;
  ASSERT_EQ(Load(&loaded, bytes), nullptr);
  EXPECT_EQ(loaded.height, 2048u);
  EXPECT_EQ(loaded.data[3], 0xBEEF);
}

TEST(Grid1024x16, EmptyGridRoundTrips) {
  ZNGrid1024x16 grid;
  std::string bytes = Save(&grid);
  EXPECT_EQ(bytes, Header(ZNGrid1024x16::kMagic, 1024, 16, 0, 0));
  ZNGrid1024x16 loaded;
  // Gives the load cells to drop; an empty header must leave data null.
  ASSERT_EQ(loaded.SetSize(1024, 1024), nullptr);
  ASSERT_EQ(Load(&loaded, bytes), nullptr);
  EXPECT_EQ(loaded.data, nullptr);
  EXPECT_EQ(loaded.width, 0u);
}

TEST(Grid1024x16, BadHeadersAreRefusedAndLeaveTheGrid) {
  const uint32_t M = ZNGrid1024x16::kMagic;
  // Each header breaks a single rule where it can. 1536 is no multiple of 1024, while 33792 is one
  // (33 * 1024) but exceeds 32768. 0x80000000 would wrap to a byte count of 0 if the size went
  // unchecked. A zero height means square only in SetSize and in the owner's field, never in a
  // stream. The 2048 x 2048 header announces 8 bytes of cells and gets 5.
  struct Case {
    std::string header;
    const char* error;
  } cases[] = {
      {Header(0x44495247, 1024, 16, 1024, 1024), ERR_BADFILEFORMAT},  // bytes 47 52 49 44
      {Header(M, 1024, 8, 1024, 1024), ERR_INVALIDFORMAT},
      {Header(M, 512, 16, 1024, 1024), ERR_INVALIDFORMAT},
      {Header(M, 1024, 16, 1000, 1024), ERR_INVALIDFORMAT},
      {Header(M, 1024, 16, 1024, 1536), ERR_INVALIDFORMAT},
      {Header(M, 1024, 16, 33792, 1024), ERR_INVALIDFORMAT},
      {Header(M, 1024, 16, 0x80000000, 0x80000000), ERR_INVALIDFORMAT},
      {Header(M, 1024, 16, 2048, 0), ERR_INVALIDFORMAT},
      {Header(M, 1024, 16, 2048, 2048) + "short", ERR_INVALIDFORMAT},  // cells beyond the stream
      {Header(M, 1024, 16, 1024, 1024).substr(0, 19), ERR_EOF},
  };
  for (const Case& c : cases) {
    ZNGrid1024x16 grid;
    ASSERT_EQ(grid.SetSize(1024, 1024), nullptr);
    // Replace allocates before it frees, so replaced cells could not sit at this same address.
    uint16_t* before = grid.data;
    EXPECT_EQ(Load(&grid, c.header), c.error);
    EXPECT_EQ(grid.data, before);
    EXPECT_EQ(grid.width, 1024u);
  }
  ZNGrid1024x16 grid;
  EXPECT_EQ(grid.SetSize(1025, 0), ERR_INVALIDFORMAT);
  EXPECT_EQ(grid.SetSize(65536, 1024), ERR_INVALIDFORMAT);
  grid.width = 1000;  // an owner's bad size is refused before anything is written
  // Any non-null pointer serves: with null, SaveBody would write the empty grid and never look at
  // the width. The size check throws before the cells are read, and the destructor frees raw, not
  // data.
  grid.data = reinterpret_cast<uint16_t*>(&grid);
  EXPECT_THROW(Save(&grid), CZNPersistException);
  grid.data = nullptr;
}

}  // namespace
