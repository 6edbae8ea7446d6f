// Fuzz entry point: a game set-up record as it arrives from another machine,
// with the eight rows of the set-up table, made into the settings of the
// game to start. The input is the 240-byte record, then per row seven
// bytes (present, type, colour, race, team, bonus, name length) and the
// name's bytes, then one byte per map player record for its control. The
// map's description files are made up from those bytes, so every record
// builds settings: the players must come out consistent (controls in range,
// relations symmetric, alliances only between two real players of one
// team, the start player one of the rows).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/setup_start.h"
#include "game/gameplay/game_setup.h"
#include "game/shell/game_settings.h"
#include "mem_files.h"

namespace {

uint8_t g_controls[16];

const char* Descriptions(const char*, CZNGameData* game, CZNPlayerData* players16, CZNMapData*) {
  game->name = "Fuzzed map";
  for (int32_t i = 0; i < 16; ++i) {
    players16[i].Reset(i);
    players16[i].control = g_controls[i] % 6;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MountMemFiles();
  if (size < kGameSetupBytes) return 0;
  SetupStartInput in;
  if (GameSetupFromBytes(data, kGameSetupBytes, &in.setup)) std::abort();
  size_t at = kGameSetupBytes;
  for (SetupStartRow& row : in.rows) {
    if (size - at < 7) break;
    const uint8_t* b = data + at;
    row.present = b[0] & 1;
    row.type = b[1] % 6;
    row.colour = static_cast<int8_t>(b[2]);
    row.race = static_cast<int8_t>(b[3]);
    row.team = b[4] % 6;
    row.bonus = static_cast<int8_t>(b[5]);
    const size_t n = b[6] % 16;
    at += 7;
    if (size - at < n) break;
    row.name.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  std::memset(g_controls, 4, sizeof g_controls);
  for (size_t i = 0; i < 16 && at < size; ++i) g_controls[i] = data[at++];
  in.ownRow = in.setup.seed % 9;
  in.aiProfiles = {"STANDARD", "SECOND"};
  SetGameDescriptionLoader(Descriptions);
  TZNBasicGameSettings* s = nullptr;
  const char* err = BuildGameSettings(in, &s);
  SetGameDescriptionLoader(nullptr);
  if (err || !s) std::abort();
  if (s->gamedata.start_player < -1 || s->gamedata.start_player > 7) std::abort();
  for (int32_t i = 0; i < 16; ++i) {
    const CZNPlayerData& p = s->playerdata[i];
    if (p.control < 0 || p.control > 5 || p.race < 0 || p.race > 2 || p.color < 0 || p.color > 0x7FFF) std::abort();
    for (int32_t j = 0; j < 16; ++j) {
      if (i == j) continue;
      const int32_t v = p.relations[j];
      if (v != s->playerdata[j].relations[i]) std::abort();
      if (v && (i > 7 || j > 7 || !p.real || !s->playerdata[j].real || !p.allied)) std::abort();
    }
  }
  FormatSettingsSummary(in.setup);
  delete s;
  return 0;
}
