// Fuzz entry point: the 240-byte game set-up record as it arrives from
// another machine. A record of any other size is refused; one of 240 bytes
// reads, writes back to the same bytes (texts terminated at their last
// byte), and its summary is built for a random map and a fixed map (whose
// description files are missing here, so that summary is empty).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/gameplay/game_setup.h"
#include "mem_files.h"

namespace {

std::string TemplateName(const char* path) { return std::string(path).substr(0, 20); }
std::string Limit(const char* cond, const char* treshold) { return std::string(cond) + treshold; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MountMemFiles();
  TZNGameSetup setup;
  if (GameSetupFromBytes(data, size, &setup)) {
    if (size == kGameSetupBytes) std::abort();
    return 0;
  }
  uint8_t bytes[kGameSetupBytes];
  GameSetupToBytes(setup, bytes);
  uint8_t expected[kGameSetupBytes];
  std::memcpy(expected, data, kGameSetupBytes);
  expected[96 + 31] = expected[128 + 15] = expected[144 + 91] = 0;
  if (std::memcmp(bytes, expected, kGameSetupBytes) != 0) std::abort();

  SetTemplateNameLookup(TemplateName);
  SetVictoryLimitLookup(Limit);
  setup.randommap = 1;
  const std::string random = FormatSettingsSummary(setup);
  if (random.rfind("Random map: ", 0) != 0 || random.back() != '\n') std::abort();
  setup.randommap = 0;
  if (!FormatSettingsSummary(setup).empty()) std::abort();
  return 0;
}
