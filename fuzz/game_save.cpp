// Fuzz entry: arbitrary bytes as the body of a saved game (first byte even)
// or of a replay (odd), loaded over a running game on a small pack. So that
// the parser goes past the checks every input would fail, the entry writes
// this build's two fingerprints at their places (bytes 12 to 19 of the body)
// and appends the "check" (CRC-32 of the body). The body is loaded from
// memory (the file's compression has its own entry, compressed_header), on a
// 4096 x 4096 map, so that an input costs a load and a few frames, not a disk
// write and a large map. A load either refuses the file (the running game
// goes on) or replaces the game, which then runs a few frames.
//
// With DM_FUZZ_SEED_OUT set to a folder, the first run writes a save and a
// replay body of a short game there as seeds (fuzz/corpus/game_save).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/global_spells.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/path.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/save_game.h"
#include "persist/class_registry.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/lzis_file.h"

namespace {

constexpr int32_t kMapSize = 4096;
uint32_t g_now = 0;
uint32_t Clock() { return g_now; }

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spit(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The uncompressed body of a save or replay file, without its check.
std::string Body(const char* path) {
  std::unique_ptr<CFile> stored(FileOpen(path, FILE_MODE_READ, nullptr));
  if (!stored) return {};
  CLzisFile lzis(stored.release(), true);
  std::string out(lzis.GetSize(), '\0');
  uint32_t got = 0;
  lzis.Read(out.data(), static_cast<uint32_t>(out.size()), &got);
  out.resize(got >= 4 ? got - 4 : 0);
  return out;
}

void Frames(int n) {
  for (int i = 0; i < n && g_shell.game; ++i) {
    g_now += 50;
    g_shell.game->Frame();
  }
}

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_save_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_save";
    fs::create_directories(folder);
    fs::current_path(folder);
    SetRealTimeClock(Clock);
    FileMountTableInit(32);
    MountWin32FileService();
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    g_constIni->SetInt("HelpText", "x", 1);
    g_constIni->SetInt("HelpText", "y", 1);
    Spit(folder / "assets/terrain/terrains.xml", "<terrains/>");
    Spit(folder / "data/GameScripts/win.vs", "{ }");
    fs::create_directories(folder / "packs");
    RegisterPersistentClasses();
    RegisterGlobalSpellsClasses();
    RegisterSettingsClasses();
    RegisterMovementClasses();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    ParseRunnerSignatures();
    g_scriptRegistry = new CompiledScriptRegistry();
    CreateCommandRegistry("data/commands.xml");
    {
      CZNMap grids(kMapSize, kMapSize);
      grids.SaveGrids("t");
    }
    std::map<std::string, std::string> files = {
        {"game.xml", "<game><properties name=\"G\" start_map=\"m1\"/></game>"},
        {"Maps/m1/map.xml", "<map name=\"m\"><size x=\"" + std::to_string(kMapSize) + "\" y=\"" +
                                std::to_string(kMapSize) + "\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>"},
        {"Maps/m1/map.obj.xml", "<mapobject/>"}};
    for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
      files[std::string("Maps/m1/terrain") + s] = Slurp(folder / (std::string("t") + s));
    WriteTestGamePack("packs/g.bfhp", files);
    auto* settings = new TZNGameSingleSettings();
    settings->gamepath = "packs/g";
    settings->gamedata.start_map = "m1";
    settings->gamedata.victory_condition = "win";
    settings->gamedata.victory_threshold = "50";
    g_shell.settings = settings;
    g_shell.game = new CZNGameSingle();
    CreateEnvironment();
    if (const char* e = g_shell.game->Start(settings)) std::fprintf(stderr, "fuzz game start: %s\n", e);
    g_shell.game->Resume(0);
    Frames(20);
    if (const char* out = std::getenv("DM_FUZZ_SEED_OUT")) {
      std::vector<uint8_t> save;
      if (const char* e = SaveGameToMemory(&save)) std::fprintf(stderr, "seed save: %s\n", e);
      SaveReplay("seed.rpl");
      if (save.size() >= 4) save.resize(save.size() - 4);
      Spit(fs::path(out) / "save_small.bin", std::string(1, '\0') + std::string(save.begin(), save.end()));
      Spit(fs::path(out) / "replay_small.bin", std::string(1, '\1') + Body("seed.rpl"));
    }
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1 || size > (1u << 22)) return 0;
  const bool replay = data[0] % 2 == 1;
  std::vector<uint8_t> body(data + 1, data + size);
  if (body.size() >= 20) {
    PutU32(&body, 12, GetScriptHost() ? GetScriptHost()->Fingerprint() : 0);
    PutU32(&body, 16, g_classRegistry ? g_classRegistry->GetFingerprint() : 0);
  }
  const uint32_t check = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), body.data(), static_cast<uInt>(body.size())));
  body.resize(body.size() + 4);
  PutU32(&body, body.size() - 4, check);
  const char* err = replay ? LoadReplayFromMemory(body) : LoadGameFromMemory(body);
  if (!err && g_shell.game) {
    g_shell.game->Resume(0);
    Frames(4);
  }
  return 0;
}
