// Fuzz entry point: the random map settings record as a save, a replay or a
// peer carries it. Loading either completes or throws the stream's error.
#include <cstdint>
#include <string>

#include "game/shell/setup_records.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZNRandomMapSettings record;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(std::string(reinterpret_cast<const char*>(data), size)), true);
  try {
    record.Persist(&load);
  } catch (const CZNPersistException&) {
    return 0;
  }
  (void)record.IsEmptyTemplate();
  return 0;
}
