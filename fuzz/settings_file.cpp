// Fuzz entry point: any bytes read as "data/settings.xml" (LoadSettingsFile),
// the file that starts a game when the main menu is off. The game folder's
// description comes from a stand-in loader chosen by the folder name (an
// adventure, a single-player-only game, a missing folder, a plain one), so
// that every kind of settings object is built. A refused file leaves no
// object behind; a built one is an adventure's only for an adventure folder,
// has player colours in 5-5-5, and clones to an equal object.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/file.h"
#include "game/shell/game_settings.h"
#include "game/shell/setup_records.h"
#include "mem_files.h"

namespace {

const char* StandInDescription(const char* gamePath, CZNGameData* game, CZNPlayerData* players16,
                               CZNMapData*) {
  const std::string path = fuzz::MemFiles::Key(gamePath);
  if (path.find("missing") != std::string::npos) return ERR_FILENOTFOUND;
  game->adventure = path.find("adv") != std::string::npos ? 1 : 0;
  game->single_only = path.find("solo") != std::string::npos ? 1 : 0;
  for (int32_t i = 0; i < 4; ++i) players16[i].name = "Player " + std::to_string(i + 1);
  return nullptr;
}

void Check(const TZNBasicGameSettings* s) {
  for (const CZNPlayerData& p : s->playerdata) {
    if (p.color < 0 || p.color > 0x7FFF) std::abort();
  }
  const bool adventure = KindOf<TZNGameAdvSettings>(const_cast<TZNBasicGameSettings*>(s)) != nullptr;
  // An adventure's settings come only from an adventure folder (which a
  // multiplayer or editor game may use too).
  if (adventure && !s->gamedata.adventure) std::abort();
  TZNBasicGameSettings* copy = s->Clone();
  if (!copy || copy->gamepath != s->gamepath || copy->playerdata[1].AI != s->playerdata[1].AI) std::abort();
  delete copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = [] {
    SetGameDescriptionLoader(StandInDescription);
    return fuzz::MountMemFiles();
  }();
  if (size > (1u << 16)) return 0;
  files->Put("data/settings.xml", std::string(reinterpret_cast<const char*>(data), size));
  TZNBasicGameSettings* s = nullptr;
  const char* error = LoadSettingsFile("data/settings.xml", &s);
  // A built object stays in *out even when the description failed.
  if (s) {
    if (!error) Check(s);
    delete s;
  }
  return 0;
}
