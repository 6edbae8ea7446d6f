// Fuzz entry point: any bytes loaded as a point list's binary form. A load
// either fails with a persist error or yields a list that saves to the bytes
// it read (up to where the reader stopped) and picks one of its points.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/random.h"
#include "game/shell/point_list.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  PointList list(0);
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(std::string(reinterpret_cast<const char*>(data), size)), true);
    try {
      list.Persist(&load);
    } catch (const CZNPersistException&) {
      return 0;
    }
  }
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    list.Persist(&save);
    save.Close();
  }
  if (bytes.size() > size || bytes != std::string(reinterpret_cast<const char*>(data), bytes.size())) std::abort();
  CLcgRandom random;
  const TPoint p = list.PickPoint(TPoint{0, 0}, &random);
  if (!list.Points().empty()) {
    bool found = false;
    for (const TPoint& q : list.Points()) found = found || (q.x == p.x && q.y == p.y);
    if (!found) std::abort();
  }
  return 0;
}
