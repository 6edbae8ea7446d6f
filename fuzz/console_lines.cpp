// Fuzz entry: arbitrary text typed as developer console lines, run as the
// in-game prompt runs them (CZNBasicGame::Prompt: a bare name becomes a
// call, the text compiles as a "void" script, latent code starts as the
// map's prompt thread) over a small running game. Each input is split at
// newlines into at most eight lines; the game runs a tick after each line so
// latent lines go on running.
//
// What must hold: a line that does not compile is answered with an error
// name, never a crash or a hang; and with the developer switches off
// (Config.ini [system] Console=0, DebugKeys=0) the file-writing commands
// ("AppendFile", "ScreenShot", "ExportObjs", "Save" with a name, ...) write
// nothing. To check the second, the game runs in a temporary copy of the
// built game folder (packs symlinked, the rest copied) whose files (names,
// sizes, modification times) must be exactly as they were after every input;
// they are compared whenever the kernel noticed a change in the copy.
//
// The game is a small skirmish of the bundled folder's classes and scripts
// on an empty 4096 x 4096 map kept in memory, two soldiers and an archer a
// side; every input starts from it again (loaded back from its save in
// memory).
//
// With DM_FUZZ_TRACE set, the entry prints each line with its answer and
// what the commands printed.
//
// The game folder is the one the build assembles (<build>/game, next to the
// folder of this program), or DM_GAME_DIR when set.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "persist/class_registry.h"
#include "mem_files.h"

namespace {

namespace fs = std::filesystem;

uint32_t g_now = 0;
uint32_t Clock() { return g_now; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz console_lines: %s\n", what.c_str());
  std::abort();
}

fs::path GameFolder() {
  if (const char* dir = std::getenv("DM_GAME_DIR")) return dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "game";
}

CZNGame* Game() { return KindOf<CZNGame>(g_shell.game); }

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

// Every file and folder under `root` with its size and modification time
// (through symlinks).
using Snapshot = std::map<std::string, std::pair<uintmax_t, int64_t>>;
Snapshot Snap(const fs::path& root) {
  Snapshot out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const bool file = fs::is_regular_file(p, ec);
    const uintmax_t size = file ? fs::file_size(p, ec) : 0;
    const int64_t time = fs::last_write_time(p, ec).time_since_epoch().count();
    out[p.lexically_relative(root).string()] = {size, time};
  }
  return out;
}

void PrintPrinted(const char* line, void*) {
  if (std::getenv("DM_FUZZ_TRACE")) std::printf("console: %s\n", line);
}

// Whether anything under the folder may have changed since the last call:
// the kernel's notices of writes, creations, removals, renames and attribute
// changes in every folder of the copy and in the packs its links point to.
// Walking and stating every file of the copy after each input cost more
// than most inputs; the walk now runs only when a notice came (or when the
// notices cannot be had), and says what changed.
class ChangeWatch {
 public:
  explicit ChangeWatch(const fs::path& root) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;
    bool ok = inotify_add_watch(m_fd, root.c_str(), kChanges) >= 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); ok && !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const bool link = it->is_symlink(ec);
      if (it->is_directory(ec) && !link) ok = inotify_add_watch(m_fd, it->path().c_str(), kChanges) >= 0;
      else if (link) ok = inotify_add_watch(m_fd, it->path().c_str(), kChanges) >= 0;  // follows the link
    }
    if (!ok || ec) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~ChangeWatch() {
    if (m_fd >= 0) close(m_fd);
  }
  bool MayHaveChanged() {
    if (m_fd < 0) return true;
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    while (read(m_fd, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int m_fd = -1;
};

struct World {
  fs::path copy;
  Snapshot files;
  std::vector<uint8_t> seed;
  std::unique_ptr<ChangeWatch> watch;

  World() {
    const fs::path folder = fs::absolute(GameFolder());
    if (!fs::exists(folder / "data/settings.xml"))
      Fail("no game folder at " + folder.string() + " (build dm_game_folder or set DM_GAME_DIR)");
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_console_XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("no temporary folder");
    copy = pattern;
    for (const auto& e : fs::directory_iterator(folder)) {
      const fs::path to = copy / e.path().filename();
      if (e.is_regular_file() && e.path().extension() == ".pak") fs::create_symlink(e.path(), to);
      else fs::copy(e.path(), to, fs::copy_options::recursive);
    }
    fs::current_path(copy);
    FileMountTableInit(32);
    if (const char* e = MountWin32FileService()) Fail(std::string("file service: ") + e);
    g_constIni = new CHashIni(32, 128, nullptr, false);
    if (const char* e = g_constIni->Load("data/znConst.ini")) Fail(std::string("data/znConst.ini: ") + e);
    CHashIni config(16, 64, nullptr, false);
    MountPacks(config.Load("Config.ini") ? nullptr : &config);
    // The developer switches off, as the bundled Config.ini has them.
    g_config.console = 0;
    g_config.debugKeys = 0;
    SetRealTimeClock(Clock);
    InstallGameShellHooks();
    RegisterGameClasses();
    if (const char* e = InitGameData()) Fail(std::string("game data: ") + e);
    SetDebugPrintSink(PrintPrinted, nullptr);

    // An empty map in a pack kept in memory; its grids are written once
    // through the disk (their writer needs a real file) in another
    // temporary folder.
    auto* mem = new fuzz::MemFiles;
    if (const char* e = FileMount("fuzzmem/", mem, 0)) Fail(std::string("memory files: ") + e);
    std::map<std::string, std::string> pack = {
        {"game.xml", "<game><properties name=\"G\" start_map=\"m1\"/></game>"},
        {"Maps/m1/map.xml", "<map name=\"m\"><size x=\"4096\" y=\"4096\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>"},
        {"Maps/m1/map.obj.xml", "<mapobject/>"}};
    {
      std::string grids = (fs::temp_directory_path() / "dm_fuzz_console_grids_XXXXXX").string();
      if (!mkdtemp(grids.data())) Fail("no temporary folder");
      fs::current_path(grids);
      {
        CZNMap map(4096, 4096);
        if (const char* e = map.SaveGrids("t")) Fail(std::string("grids: ") + e);
      }
      for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"}) {
        std::ifstream in(std::string("t") + s, std::ios::binary);
        pack[std::string("Maps/m1/terrain") + s] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
      fs::current_path(copy);
      fs::remove_all(grids);
    }
    if (const char* e = WriteTestGamePack("fuzzmem/g.bfhp", pack)) Fail(std::string("game pack: ") + e);
    // The terrain types and the 56 transition pictures, which only drawing
    // uses, are left out (empty): every load would read them again.
    auto* terrains = new fuzz::MemFiles;
    terrains->Put("", "<terrains/>");
    if (const char* e = FileMount("assets/terrain/terrains.xml", terrains, 0)) Fail(std::string("terrains: ") + e);
    auto* transitions = new fuzz::MemFiles;
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%d%d%d%d.bmp", 'a' + row, (column >> 3) & 1, (column >> 2) & 1,
                      (column >> 1) & 1, column & 1);
        transitions->Put(name, std::string());
      }
    if (const char* e = FileMount("assets/terrain/transitions/", transitions, 0))
      Fail(std::string("transition masks: ") + e);
    TZNBasicGameSettings* settings = nullptr;
    if (const char* e = LoadSettingsFile("data/settings.xml", &settings)) Fail(std::string("data/settings.xml: ") + e);
    settings->gamepath = "fuzzmem/g";
    settings->gamedata.start_map = "m1";
    g_shell.settings = settings;
    auto* game = new CZNGameSingle();
    g_shell.game = game;
    if (const char* e = game->InitGame()) Fail(std::string("InitGame: ") + e);
    if (const char* e = game->Start(settings)) Fail(std::string("Start: ") + e);
    game->Resume(0);
    game->SetLocalPlayer(1);
    struct Recruit {
      const char* className;
      int32_t player, x, y;
    };
    static const Recruit kArmy[] = {
        {"GaulSoldier", 1, 3400, 3400}, {"GaulSoldier", 1, 3440, 3400}, {"GaulArcher", 1, 3300, 3200},
        {"RomanSoldier", 2, 3400, 3560}, {"RomanSoldier", 2, 3440, 3560}, {"RomanArcher", 2, 3300, 3760},
    };
    for (const Recruit& r : kArmy) {
      CZNScriptable* made = nullptr;
      if (const char* e = g_scRegistry->CreateInstance(r.className, &made)) Fail(std::string(r.className) + ": " + e);
      auto* unit = KindOf<CZNScriptObj>(made);
      if (!unit) Fail(std::string(r.className) + ": not a unit");
      unit->SetPlayer(r.player);
      unit->SetPos(TPoint{r.x, r.y}, true, true);
    }
    RunTick();
    if (const char* e = SaveGameToMemory(&seed)) Fail(std::string("seed save: ") + e);
    files = Snap(copy);
    watch = std::make_unique<ChangeWatch>(copy);
    watch->MayHaveChanged();
  }

  ~World() {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(copy, ec);
  }

  void Restore() {
    if (const char* e = LoadGameFromMemory(seed)) Fail(std::string("seed load: ") + e);
    g_now = 0;
    if (Game()) Game()->Resume(0);
    g_shell.requests = ShellRequests();
  }
};

// An error name: upper case, or one of the generic quoted names.
bool IsErrorName(const char* err) { return err[0] == '"' || (err[0] >= 'A' && err[0] <= 'Z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::getenv("DM_FUZZ_TRACE")) std::printf("input of %zu bytes, game %p\n", size, static_cast<void*>(Game()));
  size_t start = 0;
  for (int line = 0; line < 8 && start <= text.size() && Game(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string typed = text.substr(start, end - start);
    start = end + 1;
    if (typed.find('\0') != std::string::npos) continue;  // a typed line has no NUL
    const char* err = Game()->Prompt(typed.c_str());
    if (std::getenv("DM_FUZZ_TRACE")) std::printf("prompt \"%s\": %s\n", typed.c_str(), err ? err : "ok");
    if (err) {
      if (!IsErrorName(err)) Fail("prompt error without a name: " + std::string(err));
    }
    RunTick();
    if (start > text.size()) break;
  }
  RunTick();
  const Snapshot now = world.watch->MayHaveChanged() ? Snap(world.copy) : world.files;
  if (now != world.files) {
    for (const auto& [path, stat] : now)
      if (!world.files.count(path) || world.files.at(path) != stat) Fail("the line wrote " + path);
    for (const auto& [path, stat] : world.files)
      if (!now.count(path)) Fail("the line removed " + path);
  }
  world.Restore();
  return 0;
}
