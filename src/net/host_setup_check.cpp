/*
 * Takes a received set-up from raw bytes to a checked copy, leaving at the first failed test with
 * one shared error text. Terminators are tested on the bytes, before the path checks read the
 * decoded texts as strings.
 */
#include "net/host_setup_check.h"

#include <cstring>

#include "foundation/object.h"
#include "game/gameplay/game_setup.h"
#include "game/map/game_paths.h"

namespace {

bool Terminated(const uint8_t* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

const char* CheckHostSetup(const uint8_t* bytes, size_t size, int32_t profileCount, TZNGameSetup* out) {
  if (!bytes || size != kGameSetupBytes) return ERR_INVALIDFORMAT;
  // The texts as sent: victorycond 96, victorytreshold 128, mapname 144.
  if (!Terminated(bytes + 96, kSetupVictoryCondSize) || !Terminated(bytes + 128, kSetupVictoryTresholdSize) ||
      !Terminated(bytes + 144, kSetupMapNameSize))
    return ERR_INVALIDFORMAT;
  TZNGameSetup s;
  if (GameSetupFromBytes(bytes, size, &s)) return ERR_INVALIDFORMAT;
  uint8_t seen = 0;
  // None above 7 and none twice: a second row 2 finds bit value 4 already set in the mask.
  for (uint8_t row : s.indexmap) {
    if (row > 7 || (seen & (1u << row))) return ERR_INVALIDFORMAT;
    seen = static_cast<uint8_t>(seen | (1u << row));
  }
  if (s.maxplayers < 1 || s.maxplayers > 8 || s.humans > 8 || s.free > 8) return ERR_INVALIDFORMAT;
  for (int i = 0; i < 8; ++i) {
    if (s.race[i] > 2 || s.control[i] > kSetupControlAny) return ERR_INVALIDFORMAT;
    // Profile 0 passes even against an empty list.
    if (profileCount >= 0 && s.profile[i] >= profileCount && s.profile[i] != 0) return ERR_INVALIDFORMAT;
  }
  if ((s.mapname[0] && CheckGamePath(s.mapname)) || (s.victorycond[0] && CheckGamePath(s.victorycond)))
    return ERR_INVALIDFORMAT;
  if (s.check != ComputeSettingsChecksum(s)) return ERR_INVALIDFORMAT;
  // Written last, so a refused record never reaches the caller.
  if (out) *out = s;
  return nullptr;
}
