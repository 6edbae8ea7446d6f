// Fuzz entry point: any bytes read as "data/zbins.xml" (LoadZBins) from
// memory. Whatever the file, the table has at least one bin, start depths in
// ascending order, a sort flag of 0 or 1 per bin, and a view's copy finds a
// bin for every depth.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/view/draw_item.h"
#include "mem_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  if (size > (1u << 16)) return 0;
  files->Put("data/zbins.xml", std::string(reinterpret_cast<const char*>(data), size));
  LoadZBins();
  const ZBinTable* table = g_zbinTable;
  if (!table || table->startDepths.empty() || table->startDepths.size() != table->sortFlags.size()) std::abort();
  for (size_t i = 0; i < table->startDepths.size(); ++i) {
    if (table->sortFlags[i] != 0 && table->sortFlags[i] != 1) std::abort();
    if (i > 0 && table->startDepths[i - 1] > table->startDepths[i]) std::abort();
  }
  ZBinSet bins;
  bins.CopyFrom(*table);
  int32_t last = 0;
  for (int32_t depth : {INT32_MIN, -1, 0, 850, 1025, 1070, 1600, 5000, INT32_MAX}) {
    const int32_t bin = bins.FindBin(depth);
    if (bin < 0 || bin >= bins.Count() || bin < last) std::abort();
    last = bin;
  }
  FreeZBins();
  return 0;
}
