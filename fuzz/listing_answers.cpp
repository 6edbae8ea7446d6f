// Listing answers into the LAN game list: the input split at zero bytes,
// each piece an answer from its own sender (every third from the same one,
// so answers merge), then every game read into a record.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "net/game_spy_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CZNGameSpyList list;
  size_t start = 0;
  uint16_t sender = 1;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0) continue;
    list.TakeAnswer(0x7F000001, static_cast<uint16_t>(sender % 3 ? sender : 1),
                    reinterpret_cast<const char*>(data + start), static_cast<uint32_t>(i - start));
    ++sender;
    start = i + 1;
  }
  if (list.GetCount() > kGameSpyMaxGames) std::abort();
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    TZNGameSpyInfo info;
    CTCPAddr* addr = nullptr;
    if (list.GetGame(i, &info, &addr)) {
      if (!addr || info.hostname[63] != 0 || info.map[64] != 0) std::abort();
      delete addr;
    }
  }
  return 0;
}
