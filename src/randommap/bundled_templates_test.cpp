// The bundled templates' maps, generated in the built game folder as a game
// start generates them (the synchronised generator seeded with the game's
// seed, a Gaul and a Roman player).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/pathfinder.h"
#include "game/movement/ship_goal.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/objects/ship.h"
#include "game/scriptapi/game_scripts.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "game/shell/setup_records.h"
#include "game/view/decor_types.h"
#include "game/view/slot_scan.h"
#include "game/view/terrain_type.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "randommap/random_map.h"
#include "randommap/terrain_finish.h"

extern CHashIni* g_constIni;

namespace {

uint32_t StoppedClock() { return 0; }

// The draws of the synchronised generator that the start of a game of two
// computer players makes before its random map (`dmtool game run --random
// ... --seed N` and `dmtool map random` build the same map as a seed N here).
constexpr int kDrawsBeforeTheMap = 16;

class BundledTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(DM_GAME_DIR);
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    g_constIni = new CHashIni(32, 128, nullptr, false);
    ASSERT_EQ(g_constIni->Load("data/znConst.ini"), nullptr);
    CHashIni config(16, 64, nullptr, false);
    MountPacks(config.Load("Config.ini") ? nullptr : &config);
    SetRealTimeClock(StoppedClock);
    SetGameThreadManagers(&sync, &real, &local);
    ResetHandles();
    InstallGameShellHooks();
    RegisterGameClasses();
    ASSERT_EQ(InitGameData(), nullptr);
    ready = true;
    ASSERT_EQ(LoadGameScriptClasses(), nullptr);
    ASSERT_EQ(LoadGameTerrainTypes(), nullptr);
    CLcgRandom phases;
    ASSERT_EQ(LoadDecors("assets/decors/decors.ini", 0, &phases), nullptr);
    game = new CZNBasicGame();
    g_shell.game = game;
  }
  void TearDown() override {
    DropMap();
    g_shell.game = nullptr;
    delete game;
    FreeGameTerrainTypes();
    ResetDecorTypes();
    if (ready) {
      DoneGameData();
      DestroyClassRegistry();
    }
    ResetHandles();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    SetRealTimeClock(nullptr);
    UnmountConfigPacks("Config.ini");
    delete g_constIni;
    g_constIni = nullptr;
    UnmountWin32FileService();
    FileMountTableFree();
    std::filesystem::current_path(previous);
  }
  void DropMap() {
    if (!map) return;
    map->Clear();
    delete map;
    map = nullptr;
    SetCurrentMap(nullptr);
  }
  // The map of the template (a name of data/RandomMap) at 8192 for a Gaul
  // in slot 0 and a Roman in slot 1.
  void Generate(const std::string& templ, uint32_t seed) {
    TZNRandomMapSettings s;
    s.templ = "data/RandomMap/" + templ + ".rm.xml";
    s.mapsize = 8192;
    for (int i = 0; i < 8; ++i) {
      s.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
      s.race[i] = i < 2 ? static_cast<uint8_t>(i) : TZNRandomMapSettings::kNoPlayer;
    }
    // The game's own synchronised generator, as a game start hands it over.
    CLcgRandom& rng = game->GetSyncRandom();
    rng.SetSeed(seed);
    for (int i = 0; i < kDrawsBeforeTheMap; ++i) rng.Range(0, 1);
    const char* err = GenerateRandomMap(&s, &map, &rng);
    ASSERT_EQ(err, nullptr) << templ << " " << seed << ": " << err;
  }
  // The halls of the map's shipyards.
  std::vector<CZNMapObj*> Shipyards() const {
    std::vector<CZNMapObj*> out;
    const CZNScriptClass* base = g_scRegistry->FindClass("BaseShipyard");
    ForEachSlotObjInRect(*map, map->rect, 0xFFFFFFFFu, [&](MapSlotObj* o) {
      auto* m = dynamic_cast<CZNMapObj*>(o);
      if (m && m->GetScriptClass() && m->GetScriptClass()->DerivesFrom(base)) out.push_back(m);
    });
    return out;
  }

  std::filesystem::path previous;
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  bool ready = false;
  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
};

// Where a ship built at the hall is launched when its exits lie on land or
// in the shallows: the centre of the nearest 16-unit tile within 64 tiles
// from which the launch's glide (100 units south) stays on free deep water.
// False when there is none.
bool LaunchPoint(const TPoint& hall, TPoint* out) {
  const auto open = [](int32_t x, int32_t y) {
    return !PassBitAt(x, y) && IsPointInWater(TPoint{x, y}) && !PassBitAt(x, y + 100) &&
           IsPointInWater(TPoint{x, y + 100});
  };
  int64_t best = -1;
  for (int32_t ty = hall.y / 16 - 64; ty <= hall.y / 16 + 64; ++ty)
    for (int32_t tx = hall.x / 16 - 64; tx <= hall.x / 16 + 64; ++tx) {
      const int32_t x = tx * 16 + 8, y = ty * 16 + 8;
      if (!open(x, y)) continue;
      const int64_t dx = x - hall.x, dy = y - hall.y, d = dx * dx + dy * dy;
      if (best < 0 || d < best) best = d, *out = TPoint{x, y};
    }
  return best >= 0;
}

// True when the deep water of the 64-unit cell reaches the map's edge
// through deep water (4-connected cells): it is no inland lake.
bool ReachesTheSea(const CZNMap& map, int32_t column, int32_t row) {
  const ZNGrid64x4& types = map.terrain->types;
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  std::vector<bool> seen(static_cast<size_t>(w) * h, false);
  std::vector<std::pair<int32_t, int32_t>> open{{column, row}};
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    if (x < 0 || y < 0 || x >= w || y >= h || seen[static_cast<size_t>(y) * w + x]) continue;
    if (types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != kTerrainDeepWater) continue;
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return true;
    seen[static_cast<size_t>(y) * w + x] = true;
    open.insert(open.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  return false;
}

// The free deep-water tiles a ship at the point can sail to (the tiles
// joined to its own along the four axes, as ships move), counted up to
// `enough`; the tiles counted go to `reached` when given.
int32_t SeaTiles(const TPoint& from, int32_t enough, std::vector<bool>* reached = nullptr) {
  std::vector<std::pair<int32_t, int32_t>> open{{from.x / 16, from.y / 16}};
  std::vector<bool> seen(512 * 512, false);
  int32_t count = 0;
  while (!open.empty() && count < enough) {
    const auto [x, y] = open.back();
    open.pop_back();
    if (x < 0 || y < 0 || x >= 512 || y >= 512 || seen[static_cast<size_t>(y) * 512 + x]) continue;
    seen[static_cast<size_t>(y) * 512 + x] = true;
    const TPoint p{x * 16 + 8, y * 16 + 8};
    if (PassBitAt(p.x, p.y) || !IsPointInWater(p)) continue;
    ++count;
    if (reached) (*reached)[static_cast<size_t>(y) * 512 + x] = true;
    open.insert(open.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  return count;
}

// Whether a ship can put soldiers ashore on the hall's land: a tile of
// landing ground joined to those beside the hall (along the four axes)
// lies within kShipLandingReach tiles, on either axis, of a free deep-water
// tile of a part of the sea of at least 512 tiles.
bool ShipsCanLandAt(const TPoint& hall) {
  std::vector<bool> land(512 * 512, false), pocket(512 * 512, false);
  std::vector<std::pair<int32_t, int32_t>> queue;
  const auto ground = [](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < 512 && y < 512 && IsLandingGround(TPoint{x * 16 + 8, y * 16 + 8});
  };
  for (int32_t y = hall.y / 16 - 8; y <= hall.y / 16 + 8; ++y)
    for (int32_t x = hall.x / 16 - 8; x <= hall.x / 16 + 8; ++x)
      if (ground(x, y)) land[static_cast<size_t>(y) * 512 + x] = true, queue.push_back({x, y});
  for (size_t head = 0; head < queue.size(); ++head) {
    const auto [x, y] = queue[head];
    for (int32_t sy = y - kShipLandingReach; sy <= y + kShipLandingReach; ++sy)
      for (int32_t sx = x - kShipLandingReach; sx <= x + kShipLandingReach; ++sx) {
        if (sx < 0 || sy < 0 || sx >= 512 || sy >= 512 || pocket[static_cast<size_t>(sy) * 512 + sx]) continue;
        const TPoint p{sx * 16 + 8, sy * 16 + 8};
        if (PassBitAt(p.x, p.y) || !IsPointInWater(p)) continue;
        if (SeaTiles(p, 512, &pocket) >= 512) return true;
      }
    for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}})
      if (ground(nx, ny) && !land[static_cast<size_t>(ny) * 512 + nx]) {
        land[static_cast<size_t>(ny) * 512 + nx] = true;
        queue.push_back({nx, ny});
      }
  }
  return false;
}

// Every shipyard launches its ships on water that reaches the open sea. On
// the Islands maps of seeds 428 and 706 (and most others) shipyards stood
// on the shores of the inland lakes, where the harbour's ground left no
// deep water within reach or only the lake's; on Islands 36 and 53 and
// Continent 48 one stood by the sea, but its ground left deep water only in
// the map's blocked bottom rows; on Islands 428 two harbours' shallows and
// the rim closed the sea before the south-west island into a pocket of 346
// tiles, and the beaten Gaul's last shipyard stood on that island, which
// no soldier can walk to and whose every landing its shallows had drowned.
TEST_F(BundledTemplates, EveryShipyardLaunchesOntoTheOpenSea) {
  const struct {
    const char* templ;
    std::vector<uint32_t> seeds;
  } cases[] = {{"Islands", {428, 706, 1, 2, 3, 5, 36, 53}}, {"Continent", {1, 2, 45, 48, 204}}};
  for (const auto& c : cases)
    for (uint32_t seed : c.seeds) {
      Generate(c.templ, seed);
      if (HasFatalFailure()) return;
      const std::vector<CZNMapObj*> halls = Shipyards();
      EXPECT_FALSE(halls.empty()) << c.templ << " " << seed;
      for (CZNMapObj* hall : halls) {
        const TPoint at{hall->x, hall->y};
        TPoint launch{};
        if (!LaunchPoint(at, &launch)) {
          ADD_FAILURE() << c.templ << " " << seed << ": no launch from the shipyard at " << at.x << "," << at.y;
          continue;
        }
        EXPECT_TRUE(ReachesTheSea(*map, (launch.x + 32) / 64, (launch.y + 32) / 64))
            << c.templ << " " << seed << ": the shipyard at " << at.x << "," << at.y << " launches at " << launch.x
            << "," << launch.y << " on a lake";
        // A part of the sea closed by shallows and the map's blocked rim,
        // smaller than 512 tiles (32 cells), reaches no other shore.
        EXPECT_GE(SeaTiles(launch, 512), 512)
            << c.templ << " " << seed << ": the shipyard at " << at.x << "," << at.y << " launches at " << launch.x
            << "," << launch.y << " into a closed pocket";
        EXPECT_TRUE(ShipsCanLandAt(at)) << c.templ << " " << seed << ": no ship can land at the shipyard at " << at.x
                                        << "," << at.y;
      }
      DropMap();
    }
}

// The 64-unit cells of ground (neither deep nor shallow water) labelled by
// their 4-connected parts from 0; -1 on water.
std::vector<int32_t> GroundParts(const CZNMap& map) {
  const ZNGrid64x4& types = map.terrain->types;
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  auto ground = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const uint32_t t = types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return t != kTerrainDeepWater && t != kTerrainShallow;
  };
  std::vector<int32_t> part(static_cast<size_t>(w) * h, -1);
  int32_t next = 0;
  for (int32_t i = 0; i < w * h; ++i) {
    if (part[static_cast<size_t>(i)] >= 0 || !ground(i % w, i / w)) continue;
    std::vector<int32_t> open{i};
    part[static_cast<size_t>(i)] = next;
    while (!open.empty()) {
      const int32_t x = open.back() % w, y = open.back() / w;
      open.pop_back();
      for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}})
        if (ground(nx, ny) && part[static_cast<size_t>(ny) * w + nx] < 0) {
          part[static_cast<size_t>(ny) * w + nx] = next;
          open.push_back(ny * w + nx);
        }
    }
    ++next;
  }
  return part;
}

// The ground part a building at the point stands on: that of the ground
// cell nearest to its cell, within two cells; -1 when there is none.
int32_t PartAt(const CZNMap& map, const std::vector<int32_t>& parts, const TPoint& at) {
  const int32_t w = static_cast<int32_t>(map.terrain->types.CellsX()), column = at.x / 64, row = at.y / 64;
  int32_t best = -1, bestD = 0;
  for (int32_t y = row - 2; y <= row + 2; ++y)
    for (int32_t x = column - 2; x <= column + 2; ++x) {
      if (x < 0 || y < 0 || x >= w || y >= w || parts[static_cast<size_t>(y) * w + x] < 0) continue;
      const int32_t d = (x - column) * (x - column) + (y - row) * (y - row);
      if (best < 0 || d < bestD) best = parts[static_cast<size_t>(y) * w + x], bestD = d;
    }
  return best;
}

// Every shipyard can be taken by whoever wins: it stands on ground joined
// to a player's stronghold, or its ships sail a sea (the free deep-water
// tiles joined to their launch) onto which a shipyard on such ground
// launches too, from where the winner's ferry sails to it. On Continent
// 1434 and 1523 the sea met the map's edge at the continent's tips, so
// the waters round the north-east were seas of their own, and one
// shipyard stood on an islet there whose ships no shipyard of the
// mainland shared; on Islands 9 and 428 one stood on an island of a
// corner alone on its sea. The easy player of Continent 1434, beaten early,
// kept that islet's shipyard, and the game never ended.
TEST_F(BundledTemplates, EveryShipyardCanBeTakenByTheWinner) {
  const struct {
    const char* templ;
    std::vector<uint32_t> seeds;
  } cases[] = {{"Continent", {1434, 1523, 1, 48}}, {"Islands", {9, 428, 1}}};
  for (const auto& c : cases)
    for (uint32_t seed : c.seeds) {
      Generate(c.templ, seed);
      if (HasFatalFailure()) return;
      const std::vector<int32_t> parts = GroundParts(*map);
      std::vector<int32_t> homes;
      ForEachSlotObjInRect(*map, map->rect, 0xFFFFFFFFu, [&](MapSlotObj* o) {
        auto* m = dynamic_cast<CZNScriptObj*>(o);
        if (!m || !m->GetScriptClass() || m->GetPlayerNumber() < 0 || m->GetPlayerNumber() > 1) return;
        if (m->GetScriptClass()->GetId().find("TownHall") == std::string::npos) return;
        homes.push_back(PartAt(*map, parts, TPoint{m->x, m->y}));
      });
      ASSERT_EQ(homes.size(), 2u) << c.templ << " " << seed;
      struct Yard {
        TPoint at, launch;
        bool home;
        std::vector<bool> sea;
      };
      std::vector<Yard> yards;
      for (CZNMapObj* hall : Shipyards()) {
        Yard y{TPoint{hall->x, hall->y}, {}, false, std::vector<bool>(512 * 512, false)};
        const int32_t part = PartAt(*map, parts, y.at);
        y.home = part >= 0 && std::find(homes.begin(), homes.end(), part) != homes.end();
        ASSERT_TRUE(LaunchPoint(y.at, &y.launch)) << c.templ << " " << seed << ": " << y.at.x << "," << y.at.y;
        SeaTiles(y.launch, INT32_MAX, &y.sea);
        yards.push_back(std::move(y));
      }
      EXPECT_FALSE(yards.empty()) << c.templ << " " << seed;
      for (const Yard& y : yards) {
        if (y.home) continue;
        bool shared = false;
        for (const Yard& from : yards)
          shared = shared || (from.home && from.sea[static_cast<size_t>(y.launch.y / 16) * 512 + y.launch.x / 16]);
        EXPECT_TRUE(shared) << c.templ << " " << seed << ": the shipyard at " << y.at.x << "," << y.at.y
                            << " stands where no soldier walks, and no shipyard of the strongholds' ground"
                            << " sails its sea";
      }
      DropMap();
    }
}

}  // namespace
