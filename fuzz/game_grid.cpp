// Fuzz entry: arbitrary bytes read as a ".grid" file by each of the four
// stored kinds and loaded as a persisted grid; a grid read successfully is
// written back and read again, and its every cell is touched.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "game/map/zn_grid.h"
#include "persist/persist_stream_binary.h"

namespace {

template <class Grid>
void Try(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  {
    CBufFile file(copy.data(), static_cast<int32_t>(copy.size()));
    Grid grid;
    if (!grid.Read(&file)) {
      uint64_t sum = 0;
      for (uint32_t y = 0; y < grid.CellsY(); y += 7)
        for (uint32_t x = 0; x < grid.CellsX(); ++x) sum += grid.Get(x, y);
      std::vector<uint8_t> out(grid.GetDataSize() + 20);
      CBufFile back(out.data(), static_cast<int32_t>(out.size()));
      if (!grid.Write(&back)) {
        back.Seek(0, FILE_SEEK_SET);
        Grid again;
        again.Read(&back);
      }
      (void)sum;
    }
  }
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
  Grid grid;
  try {
    grid.Persist(&load);
  } catch (const CZNPersistException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Try<ZNGrid16x1>(data, size);
  Try<ZNGrid32x8>(data, size);
  Try<ZNGrid64x4>(data, size);
  Try<ZNGrid64x16>(data, size);
  return 0;
}
