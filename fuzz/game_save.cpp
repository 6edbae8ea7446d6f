// Fuzz entry: arbitrary bytes as the body of a saved game (first byte even)
// or of a replay (odd), loaded over a running game. So that the parser goes
// past the checks every input would fail, the entry writes this build's two
// fingerprints at their places (bytes 12 to 19 of the body) and appends the
// "check" (CRC-32 of the body). The body is loaded from memory (the file's
// compression has its own entry, compressed_header).
//
// The running game is a small skirmish of the bundled game folder (its
// classes, scripts and map): a few soldiers and archers of both sides that
// walk and fight. The program's computer opponent and editor add their
// script functions and classes as they do in the program, so that a save
// the program made (its script interpreters' states included) loads here
// as it does there; the fingerprints written below are then the ones such
// a save holds. It is set up once (game data, classes, script host, the
// handle table), and every input starts from the same state: after an input
// that replaced the game, the seed game is loaded back from its save in
// memory. Nothing is written to disk per input, and content that only
// drawing uses (terrain types and transition masks) is left out, since
// every load of a map would read it again.
//
// A load either refuses the body before touching the game (then the game's
// objects must be exactly those it had: a refusal leaves nothing behind) or
// replaces the game, which then runs a few frames.
//
// The game folder is the one the build assembles (<build>/game, next to the
// folder of this program), or DM_GAME_DIR when set.
//
// With DM_FUZZ_SEED_OUT set to a folder, the set-up writes seeds there
// (fuzz/corpus/game_save): saves of the seed game at several ticks and a
// replay.
#include <unistd.h>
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
#include "game/gameplay/item.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "game/gameplay/player.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "storage/lzis_file.h"
#include "game/map/map.h"
#include "game/shell/game_test_pack.h"
#include "mem_files.h"
#include "ai/ai_install.h"
#include "editor/editor_install.h"

namespace {

uint32_t g_now = 0;
uint32_t Clock() { return g_now; }

[[noreturn]] void Fail(const char* what, const char* err) {
  std::fprintf(stderr, "fuzz game_save: %s: %s\n", what, err ? err : "failed");
  std::abort();
}

void Spit(const std::filesystem::path& p, const std::string& bytes) {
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

CZNGame* Game() { return KindOf<CZNGame>(g_shell.game); }

void Frames(int n) {
  for (int i = 0; i < n && Game(); ++i) {
    g_now += 50;
    if (Game()->Frame()) return;
  }
}

// Runs frames until the next tick has started.
void RunTick() {
  if (!Game()) return;
  GameTime& time = Game()->GetGameTime();
  const uint32_t before = time.GetTickCounter();
  for (int frame = 0; frame < 100 && Game() && time.GetTickCounter() == before; ++frame) {
    g_now += 50;
    if (Game()->Frame()) return;
  }
}

CZNCmdBase* NewCommand(const char* className) {
  for (int32_t id = 0; id < kCmdClassIdCount; ++id)
    if (std::string(GetCommandClassName(id)) == className) return g_cmdRegistry->CreateCommandObject(id);
  return nullptr;
}

void Queue(CZNCmdBase* command, int32_t player) {
  if (!command) Fail("command", "unknown class");
  command->SetPlayer(Game()->GetPlayer(player));
  Game()->QueueCommand(command);
}

// The player's selection becomes `units`, which then walk to (x, y) or
// attack `target` (a handle).
void Order(int32_t player, const std::vector<uint16_t>& units, int32_t x, int32_t y, uint16_t target) {
  auto* deselect = KindOf<CZNCmdSelRemove>(NewCommand("CZNCmdSelRemove"));
  if (!deselect) Fail("command", "CZNCmdSelRemove");
  deselect->handles = Game()->GetPlayer(player)->selection.CopyHandles();
  Queue(deselect, player);
  auto* select = KindOf<CZNCmdSelAdd>(NewCommand("CZNCmdSelAdd"));
  if (!select) Fail("command", "CZNCmdSelAdd");
  select->handles = units;
  Queue(select, player);
  auto* order = KindOf<CZNCmdUser>(NewCommand("CZNCmdDefault"));
  if (!order) Fail("command", "CZNCmdDefault");
  order->replace = 1;
  order->x = x;
  order->y = y;
  if (target != kNoHandle) {
    order->target = target;
    if (auto* t = KindOf<CZNScriptObj>(GetObjectByHandle(target))) {
      order->x = t->GetPos().x;
      order->y = t->GetPos().y;
    }
  }
  Queue(order, player);
}

// The bound handles: what a refused load must leave as it found.
std::vector<uint16_t> LiveHandles() {
  std::vector<uint16_t> out;
  for (uint32_t h = 1; h < 65536; ++h)
    if (GetObjectByHandle(h)) out.push_back(static_cast<uint16_t>(h));
  return out;
}

std::filesystem::path GameFolder() {
  if (const char* dir = std::getenv("DM_GAME_DIR")) return dir;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "game";
}

struct World {
  World() {
    namespace fs = std::filesystem;
    const fs::path folder = GameFolder();
    if (!fs::exists(folder / "data/settings.xml"))
      Fail(("no game folder at " + folder.string() + " (build dm_game_folder or set DM_GAME_DIR)").c_str(), nullptr);
    fs::current_path(folder);
    FileMountTableInit(32);
    if (const char* e = MountWin32FileService()) Fail("file service", e);
    g_constIni = new CHashIni(32, 128, nullptr, false);
    if (const char* e = g_constIni->Load("data/znConst.ini")) Fail("data/znConst.ini", e);
    CHashIni config(16, 64, nullptr, false);
    MountPacks(config.Load("Config.ini") ? nullptr : &config);
    SetRealTimeClock(Clock);
    InstallGameShellHooks();
    // The hooks that add script functions and classes, as the program's
    // start-up installs them: a save made by the program names its tables'
    // fingerprints, and its code calls functions by their ids in them.
    InstallAIHooks();
    InstallEditor();
    RegisterGameClasses();
    if (const char* e = InitGameData()) Fail("game data", e);

    // The seed game: the bundled skirmish's players on an empty 4096 x 4096
    // map of a pack kept in memory (a load costs little), with two soldiers
    // and an archer a side placed before the first tick.
    auto* mem = new fuzz::MemFiles;
    if (const char* e = FileMount("fuzzmem/", mem, 0)) Fail("memory files", e);
    std::map<std::string, std::string> files = {
        {"game.xml", "<game><properties name=\"G\" start_map=\"m1\"/></game>"},
        {"Maps/m1/map.xml", "<map name=\"m\"><size x=\"4096\" y=\"4096\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>"},
        {"Maps/m1/map.obj.xml", "<mapobject/>"}};
    {
      // The map's grids are written once through the disk (their writer
      // needs a real file), in a temporary folder.
      std::string pattern = (fs::temp_directory_path() / "dm_fuzz_save_XXXXXX").string();
      if (!mkdtemp(pattern.data())) Fail("temporary folder", nullptr);
      fs::current_path(pattern);
      {
        CZNMap grids(4096, 4096);
        if (const char* e = grids.SaveGrids("t")) Fail("grids", e);
      }
      for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"}) {
        std::ifstream in(std::string("t") + s, std::ios::binary);
        files[std::string("Maps/m1/terrain") + s] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
      fs::current_path(folder);
      fs::remove_all(pattern);
    }
    if (const char* e = WriteTestGamePack("fuzzmem/g.bfhp", files)) Fail("game pack", e);
    // Every start of a game reads the terrain types with their textures,
    // which cost more than the rest of a load: the game sees an empty list.
    auto* terrains = new fuzz::MemFiles;
    terrains->Put("", "<terrains/>");
    if (const char* e = FileMount("assets/terrain/terrains.xml", terrains, 0)) Fail("terrain list", e);
    // So does the map's load with the 56 pictures of the terrain
    // transitions, which only drawing uses: here each is an empty file,
    // refused at once, and the map keeps no masks.
    auto* transitions = new fuzz::MemFiles;
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%d%d%d%d.bmp", 'a' + row, (column >> 3) & 1, (column >> 2) & 1,
                      (column >> 1) & 1, column & 1);
        transitions->Put(name, std::string());
      }
    if (const char* e = FileMount("assets/terrain/transitions/", transitions, 0)) Fail("transition masks", e);
    TZNBasicGameSettings* settings = nullptr;
    if (const char* e = LoadSettingsFile("data/settings.xml", &settings)) Fail("data/settings.xml", e);
    settings->gamepath = "fuzzmem/g";
    settings->gamedata.start_map = "m1";
    g_shell.settings = settings;
    auto* game = new CZNGameSingle();
    g_shell.game = game;
    if (const char* e = game->InitGame()) Fail("InitGame", e);
    if (const char* e = game->Start(settings)) Fail("Start", e);
    game->Resume(0);
    struct Recruit {
      const char* className;
      int32_t player, x, y;
    };
    static const Recruit kArmy[] = {
        {"GaulSoldier", 1, 3400, 3400}, {"GaulSoldier", 1, 3440, 3400}, {"GaulArcher", 1, 3300, 3200},
        {"RomanSoldier", 2, 3400, 3560}, {"RomanSoldier", 2, 3440, 3560}, {"RomanArcher", 2, 3300, 3760},
    };
    std::vector<uint16_t> army;
    for (const Recruit& r : kArmy) {
      CZNScriptable* made = nullptr;
      if (const char* e = g_scRegistry->CreateInstance(r.className, &made)) Fail(r.className, e);
      auto* unit = KindOf<CZNScriptObj>(made);
      if (!unit) Fail(r.className, "not a unit");
      unit->SetPlayer(r.player);
      unit->SetPos(TPoint{r.x, r.y}, true, true);
      army.push_back(unit->handle);
    }
    RunTick();
    Order(1, {army[0]}, 0, 0, army[3]);
    Order(2, {army[3], army[4]}, 0, 0, army[0]);
    RunTick();
    Order(1, {army[2]}, 0, 0, army[4]);
    Order(2, {army[5]}, 3000, 3000, kNoHandle);
    RunTick();
    Order(1, {army[1]}, 4200, 3000, kNoHandle);
    RunTick();
    if (const char* e = SaveGameToMemory(&seed)) Fail("seed save", e);

    const char* out = std::getenv("DM_FUZZ_SEED_OUT");
    if (out) WriteSeed(fs::path(out) / "save_tick4.bin");
    for (int t = 0; out && t < 12; ++t) RunTick();
    if (out) WriteSeed(fs::path(out) / "save_tick16.bin");
    for (int t = 0; out && t < 24; ++t) RunTick();
    if (out) {
      WriteSeed(fs::path(out) / "save_tick40.bin");
      // The file service takes paths inside the game folder only.
      const char* replay = "fuzz_seed.rpl";
      if (const char* e = SaveReplay(replay)) Fail("seed replay", e);
      Spit(fs::path(out) / "replay_tick40.bin", std::string(1, '\1') + Body(replay));
      fs::remove(replay);
    }
    Restore();
  }

  void WriteSeed(const std::filesystem::path& p) {
    std::vector<uint8_t> save;
    if (const char* e = SaveGameToMemory(&save)) Fail("seed save", e);
    save.resize(save.size() - 4);
    Spit(p, std::string(1, '\0') + std::string(save.begin(), save.end()));
  }

  // Back to the seed game as saved.
  void Restore() {
    if (const char* e = LoadGameFromMemory(seed)) Fail("seed load", e);
    g_now = 0;
    Game()->Resume(0);
    live = LiveHandles();
  }

  std::vector<uint8_t> seed;
  std::vector<uint16_t> live;  // the seed game's bound handles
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
  if (err && !LastLoadChangedGame()) {
    // Refused before the game changed: not an object more or less.
    if (LiveHandles() != world.live) Fail("a refused load changed the game's objects", err);
    return 0;
  }
  // An error name: upper case, or one of the generic quoted names
  // ("\"Unknown error\"").
  if (err && err[0] != '"' && (err[0] < 'A' || err[0] > 'Z')) Fail("load error without a name", err);
  if (!err && Game()) {
    Game()->Resume(0);
    Frames(4);
  }
  world.Restore();
  return 0;
}
