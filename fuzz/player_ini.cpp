// Fuzz entry point: a profile's "player.ini" (the whole input is the file).
// Reading either fails with an error name or yields a profile whose game
// count and check value match its game sections, whose set-up texts fit
// their fields and whose 8-digit arrays hold digits 0 to 9 only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/profile.h"
#include "mem_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemFiles* files = fuzz::MountMemFiles();
  files->Put("profiles/p/player.ini", std::string(reinterpret_cast<const char*>(data), size));
  CZNPlayerProfile profile;
  if (profile.ReadIni("profiles/p")) return 0;
  if (profile.storedGames != profile.summary.Games() || profile.storedCheck != profile.summary.check) std::abort();
  const TZNGameSetup& s = profile.setup;
  if (strnlen(s.mapname, sizeof s.mapname) >= sizeof s.mapname) std::abort();
  if (strnlen(s.victorycond, sizeof s.victorycond) >= sizeof s.victorycond) std::abort();
  if (strnlen(s.victorytreshold, sizeof s.victorytreshold) >= sizeof s.victorytreshold) std::abort();
  for (int i = 0; i < 8; ++i) {
    if (s.control[i] > 9 || s.indexmap[i] > 9 || s.difficulty[i] > 9 || s.profile[i] > 9) std::abort();
  }
  if (profile.slots.size() != 8) std::abort();
  TZNGameSetup filled;
  ClearGameSetup(&filled);
  profile.FillGameSetup(&filled);
  if (filled.check != ComputeSettingsChecksum(filled)) std::abort();
  return 0;
}
