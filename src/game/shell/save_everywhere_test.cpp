// Every save loads: the bundled skirmish of the built game folder runs a
// seeded script of orders (walks across the map, attacks, archers shooting,
// units dying, an item used, a spell cast, a ship sailing the lake, an area
// and an adventure exit checking for a party, a gate opening for a soldier,
// a catapult placed, built and manned, a druid healing, a wraith draining
// and a crow flying; the map's settlements producing,
// a recruit trained into a garrison, a house beaten down, burning and
// repaired, a mule of food sent off and supply set up; notes given to the
// quest log and one removed); the game is saved after every
// tick, each save is loaded into a fresh game and run on, and every tick's
// sync hashes and the state dump 30 ticks later must equal those of the run
// that never saved.
//
// The reference run records the hashes of every tick and the dumps. The
// checked run then goes tick by tick: the save of tick t is loaded (the
// dump must equal the one taken just before saving), runs 30 ticks against
// the reference, and the save of tick t + 1 is taken on the way, in memory.
//
// SaveAroundNetworkPause does the same at every step around and inside a
// pause of the network game.
//
// SaveEverywhere.RandomScripts (disabled; run it with
// --gtest_also_run_disabled_tests) does the same with random armies, orders
// and save ticks; DM_SAVE_SEED picks the first seed and DM_SAVE_ROUNDS the
// number of rounds. A failure names its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/item.h"
#include "game/gameplay/quest_log.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_graph_build.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/objects/area.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "persist/object_handles.h"
#include "persist/class_registry.h"

namespace {

uint32_t g_clock = 0;
uint32_t SteppedClock() { return g_clock; }

// --- The script ---

// A unit summoned before the first tick. Players are the skirmish's: 1 (the
// Gauls, local) and 2 (the Romans).
struct Recruit {
  const char* className;
  int32_t player;
  int32_t x, y;
  const char* item;  // an item type put in its inventory, or null
};

// What a row of the script does at its tick.
enum class Act {
  kMove,    // the units walk to (x, y)
  kAttack,  // the units attack unit `target`
  kAttach,  // the units join the army of hero `target` (the "attach" order)
  kUseItem, // unit units[0] (a hero) uses its first item
  kSpell,   // player `x` casts the global spell of type `y`
  kBuildingOrder,  // building `target` gets the command-bar order named `name`
  kWreck,   // building `target` takes `x` damage, spread as fire, as a blow would
  kMule,    // the store of building `target`'s settlement sends a mule of `x`
            // food to unload at building `y`
  kSupply,  // building `target`'s settlement supplies building `y`'s with food
  kNote,    // the quest log gets note `name` (defined here: on this map at
            // (x, y)); with target 1 the note is removed
  kOrderAt,  // the units get the command-bar order named `name` at (x, y)
  kOrderOn,  // the units get the command-bar order named `name` onto the
             // object standing at (x, y)
};

// A row: at pump tick `tick` (queued just before the tick starts) the
// player of units[0] gives the order. Units are indices into the army.
struct Order {
  uint32_t tick;
  Act act;
  std::vector<int> units;
  int32_t x = 0, y = 0;
  int target = -1;
  const char* name = nullptr;
};

// A building of the map, found by its class and place when the game starts.
struct Landmark {
  const char* className;
  int32_t x, y;
};

struct Script {
  std::vector<Recruit> army;
  std::vector<Order> orders;
  std::vector<Landmark> buildings;  // the targets of the building rows
};

// The CI script. Adding an object or an order to the game is adding a row
// here (a new kind of order: a new Act and its case in QueueOrder).
Script FixedScript() {
  Script s;
  s.army = {
      // 0-3: the pair of the walk north, and a pair walking south.
      {"GaulSoldier", 1, 2000, 3960, nullptr},
      {"RomanSoldier", 2, 2000, 4400, nullptr},
      {"GaulSoldier", 1, 2600, 3960, nullptr},
      {"RomanSoldier", 2, 2600, 4400, nullptr},
      // 4-9: a brawl in the middle of the map.
      {"GaulSoldier", 1, 3400, 3400, nullptr},
      {"GaulSoldier", 1, 3440, 3400, nullptr},
      {"GaulSoldier", 1, 3480, 3400, nullptr},
      {"RomanSoldier", 2, 3400, 3560, nullptr},
      {"RomanSoldier", 2, 3440, 3560, nullptr},
      {"RomanSoldier", 2, 3480, 3560, nullptr},
      // 10-13: archers of both sides within range of the brawl.
      {"GaulArcher", 1, 3300, 3200, nullptr},
      {"GaulArcher", 1, 3560, 3200, nullptr},
      {"RomanArcher", 2, 3300, 3760, nullptr},
      {"RomanArcher", 2, 3560, 3760, nullptr},
      // 14: a Gaulish hero with a draught of three uses.
      {"GaulHero", 1, 3000, 3000, "draught"},
      // 15-16: two soldiers that join the hero's army and march with him;
      // one leaves it again.
      {"GaulSoldier", 1, 3060, 3000, nullptr},
      {"GaulSoldier", 1, 3000, 3060, nullptr},
      // 17: a Gaulish ship on the lake (its repair thread, its hold).
      {"GaulShip", 1, 5120, 2816, nullptr},
      // 18-19: a named area and an exit checking (every second) for a party
      // this game does not have.
      {"Area", 1, 2000, 2000, nullptr},
      {"AdvArea", 1, 3000, 3000, nullptr},
      // 20-21: a Roman gate in the field and a Roman soldier who walks
      // through it (the grille rises for him and falls behind him).
      {"RomanGate", 2, 4400, 4800, nullptr},
      {"RomanSoldier", 2, 4400, 5200, nullptr},
      // 22: a Gaulish soldier who places a catapult near a Roman house,
      // builds and mans it (build frames, its crew's settlement).
      {"GaulSoldier", 1, 6700, 5950, nullptr},
      // 23-24: two more of his band, who join its crew.
      {"GaulSoldier", 1, 6640, 5950, nullptr},
      {"GaulSoldier", 1, 6700, 5890, nullptr},
      // 25-27: a Gaulish druid healing the brawl's wounded, a Roman wraith
      // draining the Gauls there, a crow taking off and circling.
      {"GaulDruid", 1, 3460, 3300, nullptr},
      {"Wraith", 2, 3440, 3320, nullptr},
      {"Crow", 1, 4200, 3000, nullptr},
  };
  s.orders = {
      {3, Act::kMove, {0}, 2000, 2200},
      {3, Act::kMove, {2}, 2600, 5600},
      {4, Act::kMove, {1}, 5200, 1200},
      {5, Act::kAttack, {4, 5, 6}, 0, 0, 7},
      {5, Act::kAttack, {7, 8, 9}, 0, 0, 4},
      {6, Act::kAttack, {10, 11}, 0, 0, 8},
      {6, Act::kAttack, {12, 13}, 0, 0, 5},
      {12, Act::kMove, {3}, 800, 7000},
      {20, Act::kUseItem, {14}},
      {50, Act::kUseItem, {14}},
      {80, Act::kUseItem, {14}},
      {25, Act::kSpell, {}, 1, 5},
      {30, Act::kMove, {0}, 6000, 2200},
      {40, Act::kAttack, {3}, 0, 0, 2},
      {55, Act::kMove, {10, 11}, 3430, 5000},
      {60, Act::kAttack, {0}, 0, 0, 1},
      {75, Act::kMove, {1}, 1000, 1000},
      {90, Act::kAttack, {12, 13}, 0, 0, 6},
      {100, Act::kMove, {2}, 7000, 7000},
      {8, Act::kAttach, {15, 16}, 0, 0, 14},
      {70, Act::kMove, {16}, 3000, 2600},
      // The hero, who never walked before, marches his army north in
      // formation (his Move leads it).
      {26, Act::kMove, {14}, 3000, 2400},
      {22, Act::kMove, {17}, 5300, 2700},
      {10, Act::kMove, {21}, 4400, 4300},
      {5, Act::kOrderAt, {22}, 6750, 6050, -1, "build_catapult"},
      {9, Act::kOrderOn, {23, 24}, 6750, 6050, -1, "build_catapult"},
      // The settlements of m1: a recruit trained into the Gaulish garrison
      // (paid from the store), a house beaten down (fire and smoke, its
      // "broken" order) and repaired, a mule of food from the Gaulish
      // store to the neutral village, supply from the village.
      {4, Act::kBuildingOrder, {}, 0, 0, 0, "trainGSwordsman"},
      {7, Act::kWreck, {}, 600, 0, 1},
      {10, Act::kMule, {}, 60, 3, 2},
      {15, Act::kWreck, {}, 150, 0, 4},
      {18, Act::kSupply, {}, 0, 2, 3},
      {35, Act::kBuildingOrder, {}, 0, 0, 1, "repair"},
      {60, Act::kBuildingOrder, {}, 0, 0, 5, "trainRSwordsman"},
      // The quest log: a note with a place (its ground explored), one
      // without, and the first removed again.
      {9, Act::kNote, {}, 3000, 3000, -1, "well"},
      {13, Act::kNote, {}, -1, -1, -1, "journey"},
      {45, Act::kNote, {}, 0, 0, 1, "well"},
  };
  s.buildings = {
      {"GaulBarracks", 1750, 900},  {"GaulHouse", 850, 1550},    {"GaulTownHall", 1100, 1000},
      {"GaulVillage", 2400, 5600},  {"RomanHouse", 7250, 6450}, {"RomanBarracks", 6400, 7150},
  };
  return s;
}

// A random script of `armySize` units and `orders` orders over `ticks`.
Script RandomScript(uint32_t seed, int armySize, int orders, uint32_t ticks) {
  std::mt19937 random(seed);
  auto range = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  static const char* const kClasses[2][2] = {{"GaulSoldier", "GaulArcher"}, {"RomanSoldier", "RomanArcher"}};
  Script s;
  for (int i = 0; i < armySize; ++i) {
    const int side = i % 2;
    s.army.push_back({kClasses[side][range(0, 3) == 0], side + 1, range(1500, 5500), range(1500, 5500), nullptr});
  }
  // A hero a side, each with a draught.
  for (int side = 0; side < 2; ++side)
    s.army.push_back({side ? "RomanHero" : "GaulHero", side + 1, range(1500, 5500), range(1500, 5500), "draught"});
  for (int i = 0; i < orders; ++i) {
    Order o;
    o.tick = static_cast<uint32_t>(range(2, static_cast<int32_t>(ticks)));
    const int kind = range(0, 9);
    o.act = kind < 5 ? Act::kMove : kind < 9 ? Act::kAttack : Act::kUseItem;
    const int first = o.act == Act::kUseItem ? armySize + range(0, 1) : range(0, armySize - 1);
    o.units.push_back(first);
    for (int n = o.act == Act::kUseItem ? 0 : range(0, 3); n > 0; --n) {
      const int other = range(0, armySize - 1);
      if (other % 2 == first % 2) o.units.push_back(other);
    }
    o.x = range(200, 7800);
    o.y = range(200, 7800);
    o.target = range(0, armySize - 1);
    s.orders.push_back(o);
  }
  if (range(0, 1)) s.orders.push_back({static_cast<uint32_t>(range(2, static_cast<int32_t>(ticks))), Act::kSpell, {}, 1, 5});
  std::stable_sort(s.orders.begin(), s.orders.end(), [](const Order& a, const Order& b) { return a.tick < b.tick; });
  return s;
}

// The lines around the first difference of two dumps.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t start = at;
  for (int lines = 0; start > 0 && lines < 6; --start)
    if (a[start - 1] == '\n') ++lines;
  return "loaded:\n" + a.substr(start, at - start + 300) + "\n...\nreference:\n" + b.substr(start, at - start + 300);
}

// --- The game ---

CZNCmdBase* NewCommand(const char* className) {
  for (int32_t id = 0; id < kCmdClassIdCount; ++id)
    if (std::string(GetCommandClassName(id)) == className) return g_cmdRegistry->CreateCommandObject(id);
  return nullptr;
}

CZNGame* SaveEverywhereGame() { return KindOf<CZNGame>(g_shell.game); }

// Queues a command of the player.
void SaveEverywhereQueue(CZNCmdBase* command, int32_t player) {
  ASSERT_NE(command, nullptr);
  command->SetPlayer(SaveEverywhereGame()->GetPlayer(player));
  SaveEverywhereGame()->QueueCommand(command);
}

class SaveEverywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(DM_GAME_DIR);
    g_clock = 0;
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    g_constIni = new CHashIni(32, 128, nullptr, false);
    ASSERT_EQ(g_constIni->Load("data/znConst.ini"), nullptr);
    // The spells' durations are read once per process: an earlier test's
    // constants must not time this game's spells.
    ForgetSpellDurations();
    CHashIni config(16, 64, nullptr, false);
    MountPacks(config.Load("Config.ini") ? nullptr : &config);
    SetRealTimeClock(SteppedClock);
    InstallGameShellHooks();
    RegisterGameClasses();
    ASSERT_EQ(InitGameData(), nullptr);
    m_ready = true;
  }

  void TearDown() override {
    EndGame();
    if (m_ready) {
      DoneGameData();
      DestroyClassRegistry();
    }
    SetRealTimeClock(nullptr);
    UnmountConfigPacks("Config.ini");
    delete g_constIni;
    g_constIni = nullptr;
    UnmountWin32FileService();
    FileMountTableFree();
    std::filesystem::current_path(m_previous);
  }

  void EndGame() {
    if (g_shell.game) {
      g_shell.game->End();
      g_shell.game->DoneGame();
      delete g_shell.game;
      g_shell.game = nullptr;
    }
    delete g_shell.settings;
    g_shell.settings = nullptr;
  }

  // A new game of data/settings.xml with the script's army (before the
  // first tick, so every run has it alike).
  // The handle of a scripted object standing exactly at (x, y), 0xFFFF when
  // none does.
  static uint16_t ObjectAt(int32_t x, int32_t y) {
    CZNMap* map = GetCurrentMap();
    if (!map) return 0xFFFF;
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
      for (MapSlotObj* o = map->slots[i].first; o; o = o->next) {
        auto* s = dynamic_cast<CZNScriptObj*>(o);
        if (s && s->x == x && s->y == y) return static_cast<uint16_t>(s->handle);
      }
    return 0xFFFF;
  }

  void StartGame(const Script& script) {
    EndGame();
    g_clock = 0;
    TZNBasicGameSettings* settings = nullptr;
    ASSERT_EQ(LoadSettingsFile("data/settings.xml", &settings), nullptr);
    g_shell.settings = settings;
    auto* game = new CZNGameSingle();
    g_shell.game = game;
    ASSERT_EQ(game->InitGame(), nullptr);
    ASSERT_EQ(game->Start(settings), nullptr);
    ASSERT_EQ(game->Resume(0), nullptr);
    m_army.clear();
    m_buildings.clear();
    m_selected.clear();
    m_tick = 0;
    for (const Landmark& l : script.buildings) {
      uint16_t found = 0xFFFF;
      CZNMap* map = GetCurrentMap();
      ASSERT_NE(map, nullptr);
      for (uint32_t i = 0; i < map->SlotRows() * 128 && found == 0xFFFF; ++i)
        for (MapSlotObj* o = map->slots[i].first; o; o = o->next) {
          auto* b = dynamic_cast<CZNBuilding*>(o);
          if (b && b->x == l.x && b->y == l.y && b->GetScriptClass() && b->GetScriptClass()->GetId() == l.className)
            found = b->handle;
        }
      ASSERT_NE(found, 0xFFFF) << "no " << l.className << " at " << l.x << "," << l.y;
      m_buildings.push_back(found);
    }
    for (const Recruit& r : script.army) {
      CZNScriptable* made = nullptr;
      ASSERT_EQ(g_scRegistry->CreateInstance(r.className, &made), nullptr) << r.className;
      auto* unit = KindOf<CZNScriptObj>(made);
      ASSERT_NE(unit, nullptr) << r.className;
      unit->SetPlayer(r.player);
      unit->SetPos(TPoint{r.x, r.y}, true, true);
      if (r.item) {
        CZNItem* item = CreateItemByType(r.item);
        ASSERT_NE(item, nullptr) << r.item;
        ASSERT_TRUE(unit->AddItem(item)) << r.className;
      }
      if (auto* area = KindOf<CZNArea>(unit)) {
        area->SetCircle(r.x, r.y, 400);
        area->SetName(("Area" + std::to_string(unit->handle)).c_str());
      }
      if (auto* exit = KindOf<CZNAdvArea>(unit)) exit->SetExit("m1", "Area0");
      m_army.push_back(unit->handle);
    }
  }

  // Queues the rows of one tick.
  void QueueOrders(const Script& script, uint32_t tick) {
    m_selected.clear();
    for (const Order& o : script.orders)
      if (o.tick == tick) QueueOrder(o);
  }

  void QueueOrder(const Order& o) {
    switch (o.act) {
      case Act::kMove:
      case Act::kOrderAt:
      case Act::kOrderOn:
      case Act::kAttach:
      case Act::kAttack: {
        auto* owner = KindOf<CZNScriptObj>(GetObjectByHandle(m_army[o.units[0]]));
        if (!owner) return;  // dead: nobody gives its order
        const int32_t player = owner->GetPlayerNumber();
        // The player's selection becomes the row's units.
        // (what the script selected last; orders of one tick queue together)
        auto* deselect = KindOf<CZNCmdSelRemove>(NewCommand("CZNCmdSelRemove"));
        ASSERT_NE(deselect, nullptr);
        if (!m_selected.count(player)) m_selected[player] = SaveEverywhereGame()->GetPlayer(player)->selection.CopyHandles();
        deselect->handles = m_selected[player];
        SaveEverywhereQueue(deselect, player);
        auto* select = KindOf<CZNCmdSelAdd>(NewCommand("CZNCmdSelAdd"));
        ASSERT_NE(select, nullptr);
        for (int u : o.units) select->handles.push_back(m_army[u]);
        m_selected[player] = select->handles;
        SaveEverywhereQueue(select, player);
        const bool ui = o.act == Act::kAttach || o.act == Act::kOrderAt || o.act == Act::kOrderOn;
        auto* order = KindOf<CZNCmdUser>(NewCommand(ui ? "CZNCmdUI" : "CZNCmdDefault"));
        ASSERT_NE(order, nullptr);
        order->replace = 1;
        if (o.act == Act::kOrderAt || o.act == Act::kOrderOn) {
          KindOf<CZNCmdUI>(order)->info = g_cmdRegistry->GetCommandInfoByName(o.name);
          ASSERT_NE(KindOf<CZNCmdUI>(order)->info, nullptr) << o.name;
          order->x = o.x;
          order->y = o.y;
          if (o.act == Act::kOrderOn) {
            order->target = ObjectAt(o.x, o.y);
            ASSERT_NE(order->target, 0xFFFF) << "nothing stands at " << o.x << "," << o.y;
          }
        } else if (o.act == Act::kAttach) {
          KindOf<CZNCmdUI>(order)->info = g_cmdRegistry->GetCommandInfoByName("attach");
          ASSERT_NE(KindOf<CZNCmdUI>(order)->info, nullptr) << "attach";
          order->target = m_army[o.target];
        } else if (o.act == Act::kMove) {
          order->x = o.x;
          order->y = o.y;
        } else {
          order->target = m_army[o.target];
          CHandleObject* target = GetObjectByHandle(order->target);
          auto* t = KindOf<CZNScriptObj>(target);
          if (t) {
            order->x = t->GetPos().x;
            order->y = t->GetPos().y;
          }
        }
        SaveEverywhereQueue(order, player);
        return;
      }
      case Act::kUseItem: {
        auto* owner = KindOf<CZNScriptObj>(GetObjectByHandle(m_army[o.units[0]]));
        if (!owner || owner->GetItemCount() == 0) return;
        auto* use = KindOf<CZNCmdUseItem>(NewCommand("CZNCmdUseItem"));
        ASSERT_NE(use, nullptr);
        use->item = owner->GetItem(0)->handle;
        SaveEverywhereQueue(use, owner->GetPlayerNumber());
        return;
      }
      case Act::kSpell:
        // Cast between frames, as a spell site's script would start it.
        if (g_globalSpells) g_globalSpells->StartSpell(kNoHandle, o.y, o.x);
        return;
      case Act::kBuildingOrder: {
        auto* b = KindOf<CZNBuilding>(GetObjectByHandle(m_buildings[o.target]));
        ASSERT_NE(b, nullptr);
        const int32_t player = b->GetPlayerNumber();
        auto* deselect = KindOf<CZNCmdSelRemove>(NewCommand("CZNCmdSelRemove"));
        ASSERT_NE(deselect, nullptr);
        if (!m_selected.count(player)) m_selected[player] = SaveEverywhereGame()->GetPlayer(player)->selection.CopyHandles();
        deselect->handles = m_selected[player];
        SaveEverywhereQueue(deselect, player);
        auto* select = KindOf<CZNCmdSelAdd>(NewCommand("CZNCmdSelAdd"));
        ASSERT_NE(select, nullptr);
        select->handles.push_back(b->handle);
        m_selected[player] = select->handles;
        SaveEverywhereQueue(select, player);
        auto* order = KindOf<CZNCmdUI>(NewCommand("CZNCmdUI"));
        ASSERT_NE(order, nullptr);
        order->info = g_cmdRegistry->GetCommandInfoByName(o.name);
        ASSERT_NE(order->info, nullptr) << o.name;
        order->replace = 1;
        SaveEverywhereQueue(order, player);
        return;
      }
      // The rows below act between frames, as scripts of the map would.
      case Act::kWreck: {
        auto* b = KindOf<CZNBuilding>(GetObjectByHandle(m_buildings[o.target]));
        ASSERT_NE(b, nullptr);
        b->Damage(o.x);
        b->SpreadFire(o.x);
        return;
      }
      case Act::kMule: {
        auto* from = KindOf<CZNBuilding>(GetObjectByHandle(m_buildings[o.target]));
        auto* to = KindOf<CZNBuilding>(GetObjectByHandle(m_buildings[o.y]));
        ASSERT_TRUE(from && to && from->GetStore());
        CZNWagon* mule = from->GetStore()->CreateWagon(o.x, kResourceFood, false);
        ASSERT_NE(mule, nullptr);
        CmdArgs args;
        args.target = to->handle;
        CZNCmd* unload = CreateCommand(mule, "unload", 2, args);
        ASSERT_NE(unload, nullptr);
        if (!mule->GiveCommand(unload, true)) delete unload;
        return;
      }
      case Act::kSupply: {
        auto* from = KindOf<CZNBuilding>(GetObjectByHandle(m_buildings[o.target]));
        auto* to = KindOf<CZNBuilding>(GetObjectByHandle(m_buildings[o.y]));
        ASSERT_TRUE(from && to && from->GetStore() && to->GetStore());
        from->GetStore()->supplyTarget.warehouse_handle = to->GetStore()->handle;
        from->GetStore()->supplyTarget.resource_type = kResourceFood;
        return;
      }
      case Act::kNote: {
        ASSERT_TRUE(g_questLog && g_mapNotes);
        if (o.target == 1) {
          g_questLog->RemoveNote(o.name);
          return;
        }
        CZNNote& note = g_mapNotes->map[o.name];
        note.text = std::string("The ") + o.name;
        note.mapname = SaveEverywhereGame()->GetMapName();
        note.x = o.x;
        note.y = o.y;
        g_questLog->GiveNote(o.name, true);
        return;
      }
    }
  }

  // The state the runs compare: the game's dump and the quest log.
  std::string State() {
    std::string text = SaveEverywhereGame()->DumpStateText(false);
    if (g_questLog)
      for (const auto& [id, n] : g_questLog->notes)
        text += "note " + id + " \"" + n.text + "\" " + n.mapname + " " + std::to_string(n.x) + "," +
                std::to_string(n.y) + " key " + std::to_string(n.key) + "\n";
    return text;
  }

  // Runs frames until the next tick starts (its commands executed).
  void RunTick() {
    GameTime& time = SaveEverywhereGame()->GetGameTime();
    const uint32_t before = time.GetTickCounter();
    for (int frame = 0; frame < 100 && time.GetTickCounter() == before; ++frame) {
      g_clock += 50;
      ASSERT_EQ(SaveEverywhereGame()->Frame(), nullptr);
    }
    ASSERT_NE(time.GetTickCounter(), before) << "no tick started";
    ++m_tick;
    // The cells' entry arrays copy their objects' positions and flags.
    if (CZNMap* map = GetCurrentMap()) {
      ASSERT_TRUE(SlotEntriesMatchObjects(*map)) << "at tick " << m_tick;
    }
  }

  // The ticks started since the game began (the game's own counter starts
  // again at a load).
  uint32_t Tick() const { return m_tick; }

  struct Reference {
    std::map<uint32_t, GameHashes> hashes;  // by tick
    std::map<uint32_t, std::string> dumps;  // by tick, the ticks compared
    bool spellRan = false;
  };

  // The run that never saves: ticks 1 .. last, with the dumps of `dumpTicks`.
  Reference RunReference(const Script& script, uint32_t last, const std::vector<uint32_t>& dumpTicks) {
    Reference ref;
    StartGame(script);
    while (Tick() < last && !HasFatalFailure()) {
      QueueOrders(script, Tick() + 1);
      RunTick();
      ref.hashes[Tick()] = GetGameHashes();
      ref.spellRan = ref.spellRan || (g_globalSpells && !g_globalSpells->Spells().empty());
      if (std::find(dumpTicks.begin(), dumpTicks.end(), Tick()) != dumpTicks.end())
        ref.dumps[Tick()] = State();
    }
    return ref;
  }

  // Loads `save` (taken at tick `at`, whose dump was `before`) into a fresh
  // game and runs it `ahead` ticks against the reference. With `next` the
  // save of the following tick is taken on the way (and its dump).
  void CheckSave(const Script& script, const Reference& ref, const std::vector<uint8_t>& save, uint32_t at,
                 const std::string& before, uint32_t ahead, std::vector<uint8_t>* next, std::string* nextDump,
                 const std::string& what) {
    ASSERT_EQ(LoadGameFromMemory(save), nullptr) << what;
    ASSERT_EQ(SaveEverywhereGame()->Resume(0), nullptr);
    m_tick = at;
    ASSERT_EQ(State(), before) << what << ": the load differs from the saved game";
    for (uint32_t k = 1; k <= ahead; ++k) {
      QueueOrders(script, Tick() + 1);
      RunTick();
      if (HasFatalFailure()) return;
      auto it = ref.hashes.find(Tick());
      ASSERT_NE(it, ref.hashes.end());
      auto dump = ref.dumps.find(Tick());
      ASSERT_TRUE(GetGameHashes() == it->second)
          << what << ": hashes differ at tick " << Tick() << " (" << k << " after the load)\nloaded:\n"
          << GetGameHashes().DumpText() << "reference:\n" << it->second.DumpText()
          << (dump == ref.dumps.end() ? std::string() : FirstDifference(State(), dump->second));
      if (k == 1 && next) {
        *nextDump = State();
        ASSERT_EQ(SaveGameToMemory(next), nullptr) << what << ": saving tick " << Tick();
      }
    }
    auto dump = ref.dumps.find(at + ahead);
    if (dump != ref.dumps.end()) {
      const std::string now = State();
      EXPECT_TRUE(now == dump->second) << what << ": dumps differ at tick " << Tick() << "\n"
                                       << FirstDifference(now, dump->second);
    }
  }

  std::vector<uint16_t> m_army;
  std::vector<uint16_t> m_buildings;  // the script's landmarks
  // By player: the selection as the orders queued for the coming tick
  // leave it (the game's own, until a row of the tick changes it).
  std::map<int32_t, std::vector<uint16_t>> m_selected;
  uint32_t m_tick = 0;

 private:
  std::filesystem::path m_previous;
  bool m_ready = false;
};

TEST_F(SaveEverywhere, EveryTickOfAScriptedFightLoadsAndGoesOnAlike) {
  constexpr uint32_t kLastSave = 120, kAhead = 30;
  const Script script = FixedScript();
  std::vector<uint32_t> dumpTicks;
  for (uint32_t t = 1; t <= kLastSave + kAhead; ++t) dumpTicks.push_back(t);
  const Reference ref = RunReference(script, kLastSave + kAhead, dumpTicks);
  ASSERT_FALSE(HasFatalFailure());

  // The script did what it is for: arrows flew, units died, the draught
  // was used and the spell ran.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  size_t arrows = 0;
  for (const auto& [tick, text] : ref.dumps) arrows += count(text, "ScriptClass = Arrow");
  EXPECT_GT(arrows, 0u) << "no arrow ever flew";
  EXPECT_LT(count(ref.dumps.at(kLastSave + kAhead), "[CZNUnit]"), count(ref.dumps.at(1), "[CZNUnit]"))
      << "nobody died";
  EXPECT_LT(count(ref.dumps.at(kLastSave + kAhead), "[CZNItem]"), count(ref.dumps.at(1), "[CZNItem]"))
      << "the draught was not used up";
  EXPECT_TRUE(ref.spellRan) << "the spell did not run";
  // Two soldiers joined the hero's army, one left it again.
  EXPECT_EQ(count(ref.dumps.at(40), "army unit="), 2u) << "the soldiers did not join the hero";
  EXPECT_EQ(count(ref.dumps.at(kLastSave + kAhead), "army unit="), 1u) << "an order did not take a soldier away";
  // The hero led his army's march to its end.
  EXPECT_EQ(count(ref.dumps.at(60), "ScriptClass = GaulHero\nx = 3000, y = 2400\n"), 1u) << "the hero did not march";
  // The settlements' rows did their part: a recruit and a mule in the
  // garrison, fire and smoke, a broken house that was repaired.
  const std::string& mid = ref.dumps.at(30);
  EXPECT_GT(count(mid, "ScriptClass = Trader"), 0u) << "no mule";
  EXPECT_GT(count(mid, "ScriptClass = Fire\n"), 0u) << "no fire";
  EXPECT_GT(count(mid, "ScriptClass = FireSmoke"), 0u) << "no smoke";
  EXPECT_GT(count(mid, "method=broken"), 0u) << "no broken building";
  EXPECT_EQ(count(ref.dumps.at(kLastSave + kAhead), "method=broken"), 0u) << "the house was not repaired";
  // The catapult was placed (its build frames, crew and threads go
  // through every save).
  size_t catapults = 0;
  for (const auto& [tick, text] : ref.dumps) catapults += count(text, "ScriptClass = Catapult\n");
  EXPECT_GT(catapults, 0u) << "no catapult placed";

  StartGame(script);
  QueueOrders(script, 1);
  RunTick();
  std::string dump = State();
  std::vector<uint8_t> save;
  ASSERT_EQ(SaveGameToMemory(&save), nullptr);
  for (uint32_t t = 1; t <= kLastSave; ++t) {
    std::vector<uint8_t> next;
    std::string nextDump;
    CheckSave(script, ref, save, t, dump, kAhead, &next, &nextDump, "save of tick " + std::to_string(t));
    if (HasFatalFailure()) return;
    save.swap(next);
    dump.swap(nextDump);
  }
}

// With NewPF 1 the smart pathfinder's graph is built by the map's script in
// game-time slices, one every 100 ms (at most two in a tick of 150 ms), over
// the first seconds of the game: a game saved half-way through each stage of
// the build (its areas, its rows of cells, its shortcut pairs) loads and
// goes on with every tick's hashes equal to those of the game that was not
// saved, and both end on the smart pathfinder.
TEST_F(SaveEverywhere, SavesDuringTheSmartPathfinderBuildLoadAlike) {
  struct NewPFGuard {
    NewPFGuard() { g_config.newPF = 1; }
    ~NewPFGuard() { g_config.newPF = 0; }
  } guard;
  constexpr uint32_t kLast = 50;
  const Script script = FixedScript();
  const Reference ref = RunReference(script, kLast, {kLast});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(g_pathfinder, nullptr);
  EXPECT_STREQ(g_pathfinder->GetClassName(), "CZNSmartPathfinder") << "the build did not finish";

  // The stage a tick ended in, when it ended half-way through one: 0 areas,
  // 1 rows, 2 pairs; -1 otherwise.
  auto halfWay = [] {
    const TSmartPathfinderInit* s = GetPathfinderInit();
    if (!s) return -1;
    if (!s->pf->data) return s->builder->areaCount > 0 ? 0 : -1;
    if (s->newLinks.empty()) return s->ly > 2 ? 1 : -1;
    return s->dwIdx > 0 && s->dwIdx < s->newLinks.size() ? 2 : -1;
  };
  struct Save {
    uint32_t tick;
    std::string dump;
    std::vector<uint8_t> bytes;
  };
  std::vector<Save> saves;
  StartGame(script);
  int32_t areas = 0, row = 0;
  uint32_t pairs = 0;
  while (Tick() < kLast && saves.size() < 3) {
    QueueOrders(script, Tick() + 1);
    RunTick();
    ASSERT_FALSE(HasFatalFailure());
    if (const TSmartPathfinderInit* s = GetPathfinderInit()) {
      // Two slices a tick at most, each of at most 64 areas, 64 rows or 16
      // quanta of ten pairs.
      EXPECT_LE(s->builder->areaCount - areas, 2 * 64) << "at tick " << Tick();
      EXPECT_LE(s->ly - std::max(row, 2), 2 * 64) << "at tick " << Tick();
      EXPECT_LE(s->dwIdx - pairs, 2u * 160u) << "at tick " << Tick();
      areas = s->builder->areaCount;
      row = s->ly;
      pairs = s->dwIdx;
    }
    if (halfWay() == int(saves.size())) {
      Save save{Tick(), State(), {}};
      ASSERT_EQ(SaveGameToMemory(&save.bytes), nullptr);
      saves.push_back(std::move(save));
    }
  }
  ASSERT_EQ(saves.size(), 3u) << "no tick ended half-way through each stage of the build";
  for (const Save& save : saves) {
    const std::string what = "save of tick " + std::to_string(save.tick);
    CheckSave(script, ref, save.bytes, save.tick, save.dump, kLast - save.tick, nullptr, nullptr, what);
    if (HasFatalFailure()) return;
    EXPECT_STREQ(g_pathfinder->GetClassName(), "CZNSmartPathfinder") << what << ": the loaded build did not finish";
  }
}

// A skirmish save cut inside the replay record's settings: the load fails
// once the game was replaced, and whatever the stream made is freed (the
// leak checker sees the rest); the program goes on.
TEST_F(SaveEverywhere, ASaveCutInsideTheReplaySettingsFailsWithoutLeaks) {
  // The file holds the body as it is (a save file need not be compressed).
  std::ifstream in(std::string(DM_TESTDATA) + "/saves/sav_bodycut19.body", std::ios::binary);
  std::vector<uint8_t> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(body.size(), 1000u);
  StartGame(Script{});
  // The fixture's fingerprints of the script function table and the class
  // table (bytes 12 to 19) become the running program's, taken from a save
  // of its own, so that the cut and not a table grown since decides.
  std::vector<uint8_t> own;
  ASSERT_EQ(SaveGameToMemory(&own), nullptr);
  ASSERT_GT(own.size(), 20u);
  ASSERT_EQ(std::vector<uint8_t>(own.begin(), own.begin() + 12), std::vector<uint8_t>(body.begin(), body.begin() + 12));
  // The body ends with its CRC-32 (zlib's), made again over the new bytes.
  auto crc32 = [&body]() {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < body.size(); ++i) {
      crc ^= body[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  auto stored = [&body]() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(body[body.size() - 4 + i]) << (8 * i);
    return v;
  };
  ASSERT_EQ(crc32(), stored());
  std::copy(own.begin() + 12, own.begin() + 20, body.begin() + 12);
  const uint32_t crc = crc32();
  for (int i = 0; i < 4; ++i) body[body.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  EXPECT_NE(LoadGameFromMemory(body), nullptr);
  EXPECT_TRUE(LastLoadChangedGame());
  // A new game starts as after any failed load.
  StartGame(FixedScript());
  RunTick();
}

// The network game's pause. A game with peers is never saved, so the
// transport's own steps are played here on the single game, in its order:
// at the real end of a tick the pump runs (only the local queues are
// submitted while paused), the pause is toggled, and the next tick starts,
// taking no game time while paused. The transport goes on ticking through
// the pause; the player's orders given during it (the script's orders of
// the next tick) wait in the execution queues for the resume. A game saved
// after any step around and inside the pause loads and goes on with equal
// hashes: a save taken while paused loads paused and stays so until the
// toggle back.
class SaveAroundNetworkPause : public SaveEverywhere {
 protected:
  enum class Step {
    kTick,        // the script's rows of the next tick, then the tick
    kPause,       // the rows, then a transport tick that toggles the pause
    kPausedTick,  // a transport tick while paused (orders given in it)
    kResume,      // a transport tick that toggles the pause back
  };

  // The step's result compared between runs.
  struct Mark {
    GameHashes hashes;
    std::string dump;
  };

  static std::vector<Step> Program(uint32_t pauseAt, uint32_t pausedTicks, uint32_t steps) {
    std::vector<Step> p(pauseAt, Step::kTick);
    p.push_back(Step::kPause);
    for (uint32_t i = 1; i < pausedTicks; ++i) p.push_back(Step::kPausedTick);
    p.push_back(Step::kResume);
    while (p.size() < steps) p.push_back(Step::kTick);
    return p;
  }

  // The player's orders of a tick (`orders`), or the rows that act on the
  // game between frames as the map's scripts would, which wait for game
  // time and so for the end of a pause.
  void GiveRows(const Script& script, uint32_t tick, bool orders) {
    if (orders) m_selected.clear();
    for (const Order& o : script.orders) {
      const bool order = o.act == Act::kMove || o.act == Act::kAttack || o.act == Act::kAttach ||
                         o.act == Act::kUseItem || o.act == Act::kBuildingOrder || o.act == Act::kOrderAt ||
                         o.act == Act::kOrderOn;
      if (o.tick == tick && order == orders) QueueOrder(o);
    }
  }

  // The network game's frames up to the tick's real end, then the
  // transport's advance.
  void NetworkAdvance(bool toggle) {
    GameTime& time = SaveEverywhereGame()->GetGameTime();
    for (int frame = 0; frame < 100 && !time.IsTickDone(); ++frame) {
      g_clock += 50;
      ASSERT_EQ(SaveEverywhereGame()->Play(), nullptr);
      time.Update(g_clock);
    }
    ASSERT_TRUE(time.IsTickDone());
    const bool paused = SaveEverywhereGame()->IsPaused();
    if (paused) {
      SaveEverywhereGame()->GetPump().SubmitAllLocal();
    } else {
      SaveEverywhereGame()->GetPump().Tick();
    }
    if (toggle) SaveEverywhereGame()->SetPause(paused ? 0 : 1);
    time.StartTick(CZNGameSingle::kTickLength, 0);
  }

  // While paused: the player gives the next tick's orders once; game time
  // stands still, and so does the tick's game span until the resume.
  void PausedAdvance(const Script& script, bool toggle) {
    ASSERT_TRUE(SaveEverywhereGame()->IsPaused());
    if (m_given != Tick() + 1) {
      GiveRows(script, Tick() + 1, true);
      m_given = Tick() + 1;
    }
    const GameTimeState before = SaveEverywhereGame()->GetGameTime().State();
    NetworkAdvance(toggle);
    const GameTimeState& after = SaveEverywhereGame()->GetGameTime().State();
    ASSERT_EQ(after.gameTime, before.gameTime) << "game time moved while paused";
    // The tick that follows the toggle back is the first to take game time.
    if (!toggle) {
      ASSERT_EQ(after.tickGameEnd, before.tickGameEnd) << "a paused tick took game time";
    }
  }

  void DoStep(const Script& script, Step step) {
    switch (step) {
      case Step::kTick:
        ASSERT_FALSE(SaveEverywhereGame()->IsPaused());
        if (m_given != Tick() + 1) GiveRows(script, Tick() + 1, true);
        GiveRows(script, Tick() + 1, false);
        m_given = 0;
        RunTick();
        return;
      case Step::kPause:
        ASSERT_FALSE(SaveEverywhereGame()->IsPaused());
        GiveRows(script, Tick() + 1, true);
        GiveRows(script, Tick() + 1, false);
        NetworkAdvance(true);
        ++m_tick;
        ASSERT_TRUE(SaveEverywhereGame()->IsPaused());
        return;
      case Step::kPausedTick:
        PausedAdvance(script, false);
        return;
      case Step::kResume:
        PausedAdvance(script, true);
        ASSERT_FALSE(SaveEverywhereGame()->IsPaused());
        return;
    }
  }

  // Pauses at step `pauseAt` for `pausedTicks` transport ticks; saves after
  // every step from two before the pause to three after it.
  void CheckPause(uint32_t pauseAt, uint32_t pausedTicks) {
    constexpr uint32_t kAhead = 10;
    const uint32_t firstSave = pauseAt - 2, lastSave = pauseAt + pausedTicks + 3;
    const Script script = FixedScript();
    const std::vector<Step> program = Program(pauseAt, pausedTicks, lastSave + kAhead + 1);
    ASSERT_EQ(program[pauseAt + pausedTicks], Step::kResume);

    // The reference: marks after every step (index i: after program[i]).
    std::vector<Mark> ref;
    StartGame(script);
    m_given = 0;
    for (Step step : program) {
      DoStep(script, step);
      ASSERT_FALSE(HasFatalFailure());
      ref.push_back(Take());
    }
    // The pause held the game from the pausing step through the resuming
    // one; the game went on after it.
    for (uint32_t i = pauseAt + 1; i <= pauseAt + pausedTicks; ++i)
      EXPECT_TRUE(ref[i].hashes == ref[pauseAt].hashes) << "the game changed in paused step " << i << "\n"
                                                   << FirstDifference(ref[i].dump, ref[pauseAt].dump);
    EXPECT_FALSE(ref[pauseAt + pausedTicks + 1].hashes == ref[pauseAt].hashes) << "the game did not go on";

    // A second run saves after each step from firstSave on; each save loads
    // into a fresh game that runs kAhead steps of the program against the
    // reference.
    struct Saved {
      std::vector<uint8_t> body;
      std::string dump;
      uint32_t step, tick, given;
      bool paused;
    };
    std::vector<Saved> saves;
    StartGame(script);
    m_given = 0;
    for (uint32_t i = 0; i <= lastSave; ++i) {
      DoStep(script, program[i]);
      ASSERT_FALSE(HasFatalFailure());
      if (i < firstSave) continue;
      saves.push_back(Saved{{}, State(), i, Tick(), m_given, SaveEverywhereGame()->IsPaused()});
      ASSERT_EQ(SaveGameToMemory(&saves.back().body), nullptr) << "saving after step " << i;
    }
    ASSERT_TRUE(saves[pauseAt - firstSave].paused);
    ASSERT_FALSE(saves[pauseAt + pausedTicks - firstSave].paused);

    for (const Saved& save : saves) {
      const std::string what = "save after step " + std::to_string(save.step) + (save.paused ? " (paused)" : "");
      ASSERT_EQ(LoadGameFromMemory(save.body), nullptr) << what;
      // A loaded game's time is paused; the network's pause keeps it so.
      ASSERT_TRUE(SaveEverywhereGame()->IsPaused()) << what;
      if (!save.paused) {
        ASSERT_EQ(SaveEverywhereGame()->Resume(0), nullptr);
      }
      m_tick = save.tick;
      m_given = save.given;
      ASSERT_EQ(State(), save.dump) << what << ": the load differs from the saved game";
      for (uint32_t i = save.step + 1; i <= save.step + kAhead; ++i) {
        DoStep(script, program[i]);
        ASSERT_FALSE(HasFatalFailure()) << what;
        ASSERT_TRUE(GetGameHashes() == ref[i].hashes)
            << what << ": hashes differ after step " << i << "\nloaded:\n"
            << GetGameHashes().DumpText() << "reference:\n" << ref[i].hashes.DumpText()
            << FirstDifference(State(), ref[i].dump);
      }
      const std::string now = State();
      EXPECT_TRUE(now == ref[save.step + kAhead].dump)
          << what << ": dumps differ\n" << FirstDifference(now, ref[save.step + kAhead].dump);
    }
  }

  Mark Take() { return Mark{GetGameHashes(), State()}; }

  // The tick whose rows were given during the pause (0: none).
  uint32_t m_given = 0;
};

TEST_F(SaveAroundNetworkPause, SavesBeforeInsideAndAfterThePauseLoadAlike) {
  // A long pause while the hero's companions walk, and a pause of one
  // transport tick (toggled and toggled back) in the middle of the attack
  // orders.
  const struct {
    uint32_t at, ticks;
  } cases[] = {{11, 4}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("pause at step " + std::to_string(c.at) + " for " + std::to_string(c.ticks));
    CheckPause(c.at, c.ticks);
    if (HasFatalFailure()) return;
  }
}

// Random armies and orders, saved at random ticks. Not in CI: run by hand.
TEST_F(SaveEverywhere, DISABLED_RandomScripts) {
  const char* seedText = std::getenv("DM_SAVE_SEED");
  const char* roundsText = std::getenv("DM_SAVE_ROUNDS");
  const uint32_t first = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 0)) : 1;
  const uint32_t rounds = roundsText ? static_cast<uint32_t>(std::strtoul(roundsText, nullptr, 0)) : 20;
  constexpr uint32_t kTicks = 160, kAhead = 20;
  for (uint32_t seed = first; seed < first + rounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (DM_SAVE_SEED=" + std::to_string(seed) + " DM_SAVE_ROUNDS=1)");
    std::mt19937 random(seed ^ 0x5A5A5A5Au);
    const Script script = RandomScript(seed, 20 + static_cast<int>(random() % 60), 60, kTicks);
    std::vector<uint32_t> saveTicks;
    for (int i = 0; i < 8; ++i) saveTicks.push_back(1 + random() % (kTicks - kAhead - 1));
    std::sort(saveTicks.begin(), saveTicks.end());
    saveTicks.erase(std::unique(saveTicks.begin(), saveTicks.end()), saveTicks.end());
    std::vector<uint32_t> dumpTicks;
    for (uint32_t t : saveTicks) dumpTicks.push_back(t + kAhead);
    const Reference ref = RunReference(script, kTicks, dumpTicks);
    ASSERT_FALSE(HasFatalFailure());
    // Saves of the reference run itself, each loaded and run on.
    std::vector<std::pair<std::vector<uint8_t>, std::string>> saves;
    StartGame(script);
    for (uint32_t t : saveTicks) {
      while (Tick() < t) {
        QueueOrders(script, Tick() + 1);
        RunTick();
        ASSERT_FALSE(HasFatalFailure());
      }
      saves.emplace_back();
      saves.back().second = State();
      ASSERT_EQ(SaveGameToMemory(&saves.back().first), nullptr) << "seed " << seed << " tick " << t;
    }
    for (size_t i = 0; i < saves.size(); ++i) {
      CheckSave(script, ref, saves[i].first, saveTicks[i], saves[i].second, kAhead, nullptr, nullptr,
                "seed " + std::to_string(seed) + " save of tick " + std::to_string(saveTicks[i]));
      ASSERT_FALSE(HasFatalFailure());
    }
  }
}

}  // namespace
