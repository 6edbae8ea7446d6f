// A host's set-up record through the check a joining machine runs; a
// record that passes must read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/gameplay/game_setup.h"
#include "net/host_setup_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZNGameSetup setup;
  const int32_t profiles = size ? data[0] % 10 : 0;
  if (CheckHostSetup(data, size, profiles, &setup)) return 0;
  uint8_t again[kGameSetupBytes];
  GameSetupToBytes(setup, again);
  if (std::memcmp(again, data, kGameSetupBytes) != 0) {
    // Only the bytes after a text's terminating zero may differ.
    TZNGameSetup reread;
    if (GameSetupFromBytes(again, sizeof again, &reread) || !(reread == setup)) std::abort();
  }
  return 0;
}
