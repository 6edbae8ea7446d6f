// The set-up the game benchmarks share.
#include "bench_game_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ai/ai_install.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "os/file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"

namespace fs = std::filesystem;

namespace bench {

// Builds and takes down the environments the game benchmarks run in. The folder fixtures write
// their files first, then enter the folder, which mounts it and starts the script host, and only
// then create registries, map and game. Skirmish instead runs an existing game folder on a clock
// it steps itself: commands are queued, and running frames carries them out. The fixtures publish
// their objects through shared globals such as g_shell.game and g_scRegistry, so two of them must
// not be live at once. The destructors also cope with a fixture that was never started.
void WriteFile(const fs::path& root, const std::string& rel, const std::string& text) {
  const fs::path path = root / rel;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Remembers the current folder before Enter can change it. A folder of the same name left by an
// earlier run is emptied, so stale files cannot be loaded.
BenchFolder::BenchFolder(const std::string& name)
    : m_dir(fs::temp_directory_path() / name), m_previous(fs::current_path()) {
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
}

// Leaves the folder before removing it, since some systems refuse to delete the current folder.
// The mount table is freed only if Enter created it.
BenchFolder::~BenchFolder() {
  if (m_entered) FileMountTableFree();
  fs::current_path(m_previous);
  fs::remove_all(m_dir);
}

void BenchFolder::Enter(const ScriptRegistration* routines, uint32_t count) {
  // The folder change comes first, so that relative names used later, such as "classes", resolve
  // inside m_dir.
  fs::current_path(m_dir);
  os::ForgetPathCache();
  FileMountTableInit(4);
  MountWin32FileService();
  m_entered = true;
  GetLog()->SetErrorsEnabled(false);
  ResetHandles();
  InitScriptHost(routines, count, nullptr);
  ParseRunnerSignatures();
}

void BenchGame::Start(const ScriptRegistration* routines, uint32_t count, int32_t mapSize) {
  folder.Enter(routines, count);
  // Has to exist before LoadAll below, which compiles the method scripts of the classes into it.
  g_scriptRegistry = new CompiledScriptRegistry();
  RegisterPersistentClasses();
  RegisterMapObjectClasses();
  game = new CZNBasicGame();
  g_shell.game = game;
  map = new CZNMap(mapSize, mapSize);
  SetCurrentMap(map);
  g_scRegistry = new CZNSCRegistry();
  // A failed load is only recorded. The game and map stay in place, so the destructor does the
  // same work either way.
  error = g_scRegistry->LoadAll("classes");
}

BenchGame::~BenchGame() {
  // Without a game Start never ran, and only the folder member is left to clean up. Otherwise the
  // body below finishes before that member unmounts the folder.
  if (!game) return;
  SetCurrentMap(nullptr);
  delete map;
  delete g_scRegistry;
  g_scRegistry = nullptr;
  g_shell.game = nullptr;
  delete game;
  delete g_scriptRegistry;
  g_scriptRegistry = nullptr;
  ClearNativeClassFactories();
  DestroyClassRegistry();
  FreeScriptHost();
}

BenchOrdersGame::BenchOrdersGame(const std::string& folderName) : folder(folderName) {
  // The leading comment of each script gives its return type and parameters, ahead of the body in
  // braces.
  Write("s/idle.vs", "// void, Obj this\n{ }\n");
  Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
  Write("s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 100000; }\n");
  Write("s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
}

void BenchOrdersGame::Start(int32_t mapSize) {
  static const ScriptRegistration routines[] = {RegisterScriptTypes};
  folder.Enter(routines, 1);
  ParseCommandSignatures();
  // Points at a member, as g_scRegistry does below, so the destructor resets both pointers without
  // deleting them. g_constIni is on the heap and is deleted there.
  g_scriptRegistry = &scripts;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
  CreateCommandRegistry("data/commands.xml");
  g_scRegistry = &classes;
  classes.LoadAll("classes");
  // Resolving needs both sides: the command registry created above and the classes just loaded.
  g_cmdRegistry->Resolve(&classes);
  game = new CZNGameSingle();
  g_shell.game = game;
  map = new CZNMap(mapSize, mapSize);
  SetCurrentMap(map);
}

BenchOrdersGame::~BenchOrdersGame() {
  if (!game) return;
  delete map;
  SetCurrentMap(nullptr);
  g_shell.game = nullptr;
  delete game;
  DestroyCommandRegistry();
  // Emptied by hand while both registry pointers are still set, rather than left to the member's
  // own destructor, which runs after they are null.
  classes.Clear();
  g_scRegistry = nullptr;
  delete g_constIni;
  g_constIni = nullptr;
  g_scriptRegistry = nullptr;
}

// The unit flag and the player are set before Init, so anything Init starts already sees a unit of
// player 0. The position follows last.
CZNScriptObj* BenchOrdersGame::Unit(const char* id, int32_t x, int32_t y) {
  auto* o = new CZNScriptObj(classes.FindClass(id));
  o->AddFlags(kMapObjUnit);
  o->SetPlayer(0);
  o->Init();
  o->SetPos(TPoint{x, y}, false, false);
  return o;
}

namespace {
// Milliseconds of the stepped clock. It stands still between frames, so game time does not depend
// on how fast the machine runs.
uint32_t g_skirmishClock = 0;
uint32_t SkirmishClock() { return g_skirmishClock; }
}  // namespace

// Stops at the first failing step and leaves what was set up so far. m_folder and m_data record
// the progress, and the destructor uses them to undo just that part.
const char* Skirmish::Start(const char* gameDir, bool computerSeats) {
  std::error_code ec;
  fs::current_path(gameDir, ec);
  if (ec) return "PATHNOTFOUND";
  os::ForgetPathCache();
  FileMountTableInit(32);
  m_folder = true;
  if (const char* err = MountWin32FileService()) return err;
  g_constIni = new CHashIni(32, 128, nullptr, false);
  if (const char* err = g_constIni->Load("data/znConst.ini")) return err;
  CHashIni config(16, 64, nullptr, false);
  // Load returns null on success, so a Config.ini that cannot be read leads to MountPacks(nullptr)
  // and not to a failed start.
  MountPacks(config.Load("Config.ini") ? nullptr : &config);
  g_skirmishClock = 0;
  SetRealTimeClock(SkirmishClock);
  InstallGameShellHooks();
  InstallAIHooks();
  RegisterGameClasses();
  if (const char* err = InitGameData()) return err;
  m_data = true;
  TZNBasicGameSettings* settings = nullptr;
  if (const char* err = LoadSettingsFile("data/settings.xml", &settings)) {
    // The settings are not in g_shell yet, so the destructor would not find them. Once stored
    // there below, they are the destructor's to delete.
    delete settings;
    return err;
  }
  // The seats must be changed before the game starts, because Start is handed these settings.
  if (!computerSeats) {
    for (CZNPlayerData& seat : settings->playerdata) {
      seat.control = 0;
      seat.AI.clear();
    }
  }
  g_shell.settings = settings;
  game = new CZNGameSingle();
  g_shell.game = game;
  if (const char* err = game->InitGame()) return err;
  if (const char* err = game->Start(settings)) return err;
  return game->Resume(0);
}

Skirmish::~Skirmish() {
  // The game goes before the settings it was started with, and both go before the game data. The
  // file layer is taken down last.
  if (g_shell.game) {
    g_shell.game->End();
    g_shell.game->DoneGame();
    delete g_shell.game;
  }
  delete g_shell.settings;
  g_shell.game = nullptr;
  g_shell.settings = nullptr;
  game = nullptr;
  if (m_data) DoneGameData();
  DestroyClassRegistry();
  SetRealTimeClock(nullptr);
  if (!m_folder) return;
  UnmountConfigPacks("Config.ini");
  delete g_constIni;
  g_constIni = nullptr;
  UnmountWin32FileService();
  FileMountTableFree();
}

// Counts frames in which the tick counter changed, so a jump from 7 to 9 within one frame counts
// as one. The frame cap keeps a game whose ticks stand still from looping forever: for 1 tick it
// is 200 frames, or 10,000 ms. Reaching the cap also returns null.
const char* Skirmish::RunTicks(uint32_t ticks) {
  // The game reads its clock through the stepped source: a frame every 50
  // ms starts a tick whenever the game time has moved on by one.
  GameTime& time = game->GetGameTime();
  uint32_t last = time.GetTickCounter();
  for (uint32_t started = 0, frames = 0; started < ticks && frames < ticks * 100u + 100u; ++frames) {
    g_skirmishClock += 50;
    if (const char* err = game->Frame()) return err;
    if (time.GetTickCounter() != last) {
      last = time.GetTickCounter();
      ++started;
    }
  }
  return nullptr;
}

const char* Skirmish::Frame(uint32_t ms) {
  g_skirmishClock += ms;
  return game->Frame();
}

// Looks the class up by comparing names over all command ids. The command is queued before the
// caller has filled in its fields, which works because it executes only when frames run. Set the
// fields before the next Frame or RunTicks.
CZNCmdBase* Skirmish::Command(const char* className, int32_t player) {
  for (int32_t id = 0; id < kCmdClassIdCount; ++id) {
    if (std::string(GetCommandClassName(id)) != className) continue;
    CZNCmdBase* c = g_cmdRegistry->CreateCommandObject(id);
    if (!c) return nullptr;
    c->SetPlayer(game->GetPlayer(player));
    game->QueueCommand(c);
    return c;
  }
  return nullptr;
}

namespace {
// Handles of the soldiers of each side on the map, in handle order.
void FindSoldiers(std::vector<uint16_t>* gauls, std::vector<uint16_t>* romans) {
  // Appends to both lists, so callers pass empty ones. Without a current map nothing is found.
  const CZNMap* map = GetCurrentMap();
  for (uint32_t i = 0; map && i < map->SlotRows() * 128; ++i) {
    for (const MapSlotObj* o = map->slots[i].first; o; o = o->next) {
      const auto* s = dynamic_cast<const CZNScriptObj*>(o);
      const CZNScriptClass* c = s ? s->GetScriptClass() : nullptr;
      if (!c) continue;
      if (c->GetId() == "GaulSoldier" && s->GetPlayerNumber() == 0) gauls->push_back(uint16_t(s->handle));
      if (c->GetId() == "RomanSoldier" && s->GetPlayerNumber() == 1) romans->push_back(uint16_t(s->handle));
    }
  }
  // The set_difference calls in SummonFights need sorted input.
  std::sort(gauls->begin(), gauls->end());
  std::sort(romans->begin(), romans->end());
}
}  // namespace

// The one-fight case of SummonFights. On failure gauls and romans keep their old contents.
bool Skirmish::SummonArmies(int32_t perSide, int32_t columns, TPoint gaulsAt, TPoint romansAt) {
  std::vector<std::vector<uint16_t>> g, r;
  if (!SummonFights(perSide, columns, {{gaulsAt, romansAt}}, &g, &r)) return false;
  gauls = g[0];
  romans = r[0];
  return true;
}

// Notes the soldiers already present, queues one summon per soldier, then runs ticks until the new
// ones are all there and sorts them into their blocks. `columns` must be above zero, as it is a
// divisor.
bool Skirmish::SummonFights(int32_t perSide, int32_t columns, const std::vector<std::pair<TPoint, TPoint>>& at,
                            std::vector<std::vector<uint16_t>>* gaulsOf, std::vector<std::vector<uint16_t>>* romansOf) {
  // The map's own soldiers are not part of the armies.
  std::vector<uint16_t> mapGauls, mapRomans;
  FindSoldiers(&mapGauls, &mapRomans);
  for (const auto& [gaulsAt, romansAt] : at) {
    for (int32_t side = 0; side < 2; ++side) {
      const TPoint from = side ? romansAt : gaulsAt;
      for (int32_t i = 0; i < perSide; ++i) {
        auto* c = KindOf<CZNCmdSummonObject>(Command("CZNCmdSummonObject", side));
        if (!c) return false;
        c->summonPlayer = side;
        // Fills row by row: with 4 columns, soldier 6 stands in column 2 of row 1, at from + (80,
        // 40).
        c->point = TPoint{from.x + (i % columns) * 40, from.y + (i / columns) * 40};
        c->className = side ? "RomanSoldier" : "GaulSoldier";
      }
    }
  }
  // The pump executes queued commands a tick or two on. Each new soldier
  // belongs to the block whose area holds it (blocks do not overlap).
  const int32_t rows = (perSide + columns - 1) / columns;
  const auto blockOf = [&](uint16_t handle, bool roman) -> int32_t {
    const auto* o = dynamic_cast<const CZNMapObj*>(GetObjectByHandle(handle));
    for (size_t b = 0; o && b < at.size(); ++b) {
      const TPoint from = roman ? at[b].second : at[b].first;
      // The far edges are exclusive. 10 soldiers in 4 columns make 3 rows, an area of 160 by 120,
      // so x = from.x + 160 is already outside.
      if (o->x >= from.x && o->x < from.x + columns * 40 && o->y >= from.y && o->y < from.y + rows * 40)
        return static_cast<int32_t>(b);
    }
    return -1;
  };
  for (int32_t tick = 0; tick < 10; ++tick) {
    if (RunTicks(1)) return false;
    std::vector<uint16_t> allGauls, allRomans, newGauls, newRomans;
    FindSoldiers(&allGauls, &allRomans);
    std::set_difference(allGauls.begin(), allGauls.end(), mapGauls.begin(), mapGauls.end(),
                        std::back_inserter(newGauls));
    std::set_difference(allRomans.begin(), allRomans.end(), mapRomans.begin(), mapRomans.end(),
                        std::back_inserter(newRomans));
    const size_t want = size_t(perSide) * at.size();
    // The counts must match exactly: 10 per side in 2 fights means 20 new Gauls and 20 new Romans
    // in the same tick.
    if (newGauls.size() != want || newRomans.size() != want) continue;
    gaulsOf->assign(at.size(), {});
    romansOf->assign(at.size(), {});
    for (int32_t side = 0; side < 2; ++side) {
      for (uint16_t h : side ? newRomans : newGauls) {
        const int32_t b = blockOf(h, side == 1);
        if (b < 0) return false;
        (side ? *romansOf : *gaulsOf)[size_t(b)].push_back(h);
      }
    }
    return true;
  }
  return false;
}

// Only queues commands; the caller runs the ticks. If one side is larger, its surplus soldiers get
// no order. Each soldier is deselected before the next is selected, or the next order would reach
// him too.
void Skirmish::OrderFight(int32_t columns, TPoint gaulsTo, TPoint romansTo) {
  const size_t n = std::min(gauls.size(), romans.size());
  for (size_t i = 0; i < n; ++i) {
    for (int32_t side = 0; side < 2; ++side) {
      const uint16_t own = side ? romans[i] : gauls[i];
      const uint16_t foe = side ? gauls[i] : romans[i];
      const TPoint to = side ? romansTo : gaulsTo;
      if (auto* sel = KindOf<CZNCmdSelAdd>(Command("CZNCmdSelAdd", side))) sel->handles.push_back(own);
      if (auto* order = KindOf<CZNCmdUser>(Command("CZNCmdDefault", side))) {
        order->replace = 1;
        if (i % 2 == 0) {
          order->target = foe;
        } else {
          // With 4 columns, soldiers 1 and 5 both go to to.x + 40 and soldier 3 to to.x + 120.
          // Rows are not told apart.
          order->x = to.x + int32_t(i % size_t(columns)) * 40;
          order->y = to.y;
        }
      }
      if (auto* sel = KindOf<CZNCmdSelRemove>(Command("CZNCmdSelRemove", side))) sel->handles.push_back(own);
    }
  }
}

// Goes by class alone, whoever the player is, so the map's own soldiers count as well, unlike in
// the summoned lists.
int32_t Skirmish::SoldiersLeft() const {
  int32_t n = 0;
  const CZNMap* map = GetCurrentMap();
  for (uint32_t i = 0; map && i < map->SlotRows() * 128; ++i) {
    for (const MapSlotObj* o = map->slots[i].first; o; o = o->next) {
      const auto* s = dynamic_cast<const CZNScriptObj*>(o);
      const CZNScriptClass* c = s ? s->GetScriptClass() : nullptr;
      if (c && (c->GetId() == "GaulSoldier" || c->GetId() == "RomanSoldier")) ++n;
    }
  }
  return n;
}

}  // namespace bench
