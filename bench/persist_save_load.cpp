// Save and load of 20,000 small handle objects (a few values, a short name
// and a reference to a neighbour) through the binary streams: objects per
// second and bytes per second, into a plain memory file and through the LZIS
// compressed file that saved games use.
//
// Then the whole game: SaveGame and LoadGame of a running game with 2000
// units on a 8192 x 8192 map (goal: each under 250 ms), and the size of a
// replay of one command a second, reported per hour of play.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/scriptable.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/save_game.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"
#include "storage/lzis_file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/persistent.h"

namespace {

constexpr uint32_t kObjects = 20000;

class BenchObj : public CHandleObject {
  DM_DECLARE_CLASS(BenchObj, CHandleObject)

 public:
  void Persist(CZNPersistStream* stream) override {
    CHandleObject::Persist(stream);
    stream->PersistLong(&x, "x");
    stream->PersistLong(&y, "y");
    stream->PersistWord(&kind, "kind");
    stream->PersistByte(&flags, "flags");
    stream->PersistString(&name, "name");
    next = stream->PersistObject(next, "next");
  }
  int32_t x = 0, y = 0;
  uint16_t kind = 0;
  uint8_t flags = 0;
  std::string name;
  CZNPersistent* next = nullptr;  // not owned
};
DM_DEFINE_CLASS(BenchObj)

CZNPersistent* NewBenchObj() { return new BenchObj(); }

// The objects in a flat list; each refers to the one before it (a back
// reference, so nesting stays flat).
struct World {
  std::vector<BenchObj*> objects;
  World() {
    objects.resize(kObjects);
    for (auto*& o : objects) o = new BenchObj();
    for (uint32_t i = 0; i < kObjects; ++i) {
      BenchObj* o = objects[i];
      o->handle = AllocSyncHandle(o);
      o->x = static_cast<int32_t>(i * 37 % 4096);
      o->y = static_cast<int32_t>(i * 91 % 4096);
      o->kind = static_cast<uint16_t>(i % 40);
      o->name = "unit" + std::to_string(i % 100);
      o->next = i > 0 ? objects[i - 1] : nullptr;
    }
  }
  ~World() {
    for (auto* o : objects) delete o;
  }
  void Save(CZNPersistStream* stream) {
    uint32_t count = kObjects;
    stream->PersistDword(&count, "count");
    for (BenchObj* o : objects) stream->PersistObject(o, "obj");
  }
};

void Setup() {
  ResetHandles();
  if (!g_classRegistry) RegisterPersistentClasses();
  g_classRegistry->Register(1000, BenchObj::s_className, NewBenchObj);
}

CFile* Sink(bool lzis, std::string* bytes) {
  auto* mem = new CTestMemFile();
  mem->SaveOnClose(bytes);
  if (!lzis) return mem;
  return new CLzisFile(mem, kLzisSaveBlockSize, kLzisSaveLevel, true);
}

std::string SaveWorld(bool lzis) {
  World world;
  std::string bytes;
  CZNPersistStreamSave save;
  save.Attach(Sink(lzis, &bytes), true);
  world.Save(&save);
  save.Close();
  return bytes;
}

void BM_Save(benchmark::State& state) {
  Setup();
  const bool lzis = state.range(0) != 0;
  World world;
  size_t produced = 0;
  for (auto _ : state) {
    std::string bytes;
    CZNPersistStreamSave save;
    save.Attach(Sink(lzis, &bytes), true);
    world.Save(&save);
    save.Close();
    produced = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

void BM_Load(benchmark::State& state) {
  Setup();
  const bool lzis = state.range(0) != 0;
  const std::string bytes = SaveWorld(lzis);  // the saved objects are gone again
  for (auto _ : state) {
    CFile* in = new CTestMemFile(bytes);
    if (lzis) in = new CLzisFile(in, true);
    CZNPersistStreamLoad load;
    load.Attach(in, true);
    uint32_t count = 0;
    load.PersistDword(&count, "count");
    for (uint32_t i = 0; i < count; ++i) load.PersistObject(nullptr, "obj");
    state.PauseTiming();
    load.DestroyCreatedObjects();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// --- The whole game ---

constexpr int32_t kUnits = 2000;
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

void Frames(int n) {
  for (int i = 0; i < n && g_shell.game; ++i) {
    g_now += 50;
    g_shell.game->Frame();
  }
}

// A game on a small pack, in a temporary folder, with the program's set-up.
struct GameWorld {
  GameWorld() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_bench_save_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_bench_save";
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
    Spit(folder / "s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    Spit(folder / "classes/walker.sc.xml",
         "<class id='Walker' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
         "<properties maxhealth='50' sight='300' radius='16'/></class>");
    fs::create_directories(folder / "packs");
    RegisterPersistentClasses();
    RegisterSettingsClasses();
    RegisterMovementClasses();
    RegisterMapObjectClasses();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    ParseRunnerSignatures();
    g_scriptRegistry = new CompiledScriptRegistry();
    CreateCommandRegistry("data/commands.xml");
    g_scRegistry = new CZNSCRegistry();
    g_scRegistry->LoadAll("classes");
    {
      CZNMap grids(8192, 8192);
      grids.SaveGrids("t");
    }
    std::map<std::string, std::string> files = {
        {"game.xml", "<game><properties name=\"G\" start_map=\"m1\"/></game>"},
        {"Maps/m1/map.xml", "<map name=\"m\"><size x=\"8192\" y=\"8192\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>"},
        {"Maps/m1/map.obj.xml", "<mapobject/>"}};
    for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
      files[std::string("Maps/m1/terrain") + s] = Slurp(folder / (std::string("t") + s));
    WriteTestGamePack("packs/g.bfhp", files);
    auto* settings = new TZNGameSingleSettings();
    settings->gamepath = "packs/g";
    settings->gamedata.start_map = "m1";
    settings->gamedata.victory_condition = "win";
    g_shell.settings = settings;
    g_shell.game = new CZNGameSingle();
    CreateEnvironment();
    g_shell.game->Start(settings);
    g_shell.game->Resume(0);
    for (int32_t i = 0; i < kUnits; ++i) {
      CZNScriptable* made = nullptr;
      if (g_scRegistry->CreateInstance("Walker", &made)) break;
      auto* unit = KindOf<CZNScriptObj>(made);
      unit->SetPlayer(i % 2);
      unit->SetPos(TPoint{256 + (i % 50) * 150, 256 + (i / 50) * 150}, true, true);
    }
    Frames(20);
  }
  ~GameWorld() {
    if (g_shell.game) {
      g_shell.game->End();
      g_shell.game->DoneGame();
      delete g_shell.game;
      g_shell.game = nullptr;
    }
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

GameWorld* TheGame() {
  static GameWorld* world = new GameWorld();  // lives for the program
  return world;
}

int64_t FileBytes(const char* path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

void BM_SaveGame2000(benchmark::State& state) {
  TheGame();
  for (auto _ : state) {
    if (const char* err = SaveGame("b.sav")) state.SkipWithError(err);
  }
  state.counters["file_bytes"] = static_cast<double>(FileBytes("b.sav"));
}

void BM_LoadGame2000(benchmark::State& state) {
  TheGame();
  if (const char* err = SaveGame("l.sav")) state.SkipWithError(err);
  for (auto _ : state) {
    if (const char* err = LoadGame("l.sav")) state.SkipWithError(err);
  }
  int32_t units = 0;
  if (CZNMap* map = GetCurrentMap())
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
      for (MapSlotObj* o = map->slots[i].first; o; o = o->next) units += (o->dwFlags & kMapObjUnit) ? 1 : 0;
  state.counters["units"] = units;
}

// Ten minutes of play with one chat command a second; the replay file's
// size is reported per hour (six times the ten minutes).
void BM_ReplayBytesPerHour(benchmark::State& state) {
  TheGame();
  double perHour = 0, plainPerHour = 0;
  for (auto _ : state) {
    if (const char* err = LoadGame("l.sav")) state.SkipWithError(err);
    g_shell.game->Resume(0);
    auto* game = KindOf<CZNGame>(g_shell.game);
    const size_t before = game->GetReplayRecord().ticks.size();
    for (int32_t second = 0; second < 600; ++second) {
      auto* speed = new CZNCmdDefault();
      speed->x = 1000 + second;
      speed->y = 1000;
      speed->SetPlayer(game->GetPlayer(0));
      game->QueueCommand(speed);
      Frames(20);
    }
    if (const char* err = SaveReplay("r.rpl")) state.SkipWithError(err);
    perHour = 6.0 * static_cast<double>(FileBytes("r.rpl"));
    plainPerHour = static_cast<double>(game->GetReplayRecord().ticks.size() - before) * 6.0;
  }
  state.counters["replay_bytes_per_hour"] = perHour;
  state.counters["recorded_ticks_per_hour"] = plainPerHour;
}

}  // namespace

BENCHMARK(BM_SaveGame2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayBytesPerHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->ArgName("lzis")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->ArgName("lzis")->Unit(benchmark::kMillisecond);
