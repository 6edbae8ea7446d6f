/*
 * Passes random map requests to an installed generator and gives scripts the map size and a
 * terrain command. The command does not generate at once: it stores the template name in a single
 * shared request and schedules it on the game thread manager, whose later slice builds the map and
 * refreshes the view. Drawing from the game's synchronised generator keeps the result alike on
 * every machine.
 */
#include "game/shell/random_map_hooks.h"

#include <string>

#include "foundation/log.h"
#include "foundation/object.h"
#include "game/map/console_print.h"
#include "game/map/map.h"
#include "game/map/running_game.h"
#include "game/shell/setup_records.h"
#include "game/view/view.h"
#include "persist/thread_manager.h"
#include "persist/threadable.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {
RandomMapHooks g_hooks;
}

void SetRandomMapHooks(const RandomMapHooks& hooks) { g_hooks = hooks; }
const RandomMapHooks& GetRandomMapHooks() { return g_hooks; }

const char* GenerateRandomMapThroughHook(TZNRandomMapSettings* settings, CZNMap** map, CRandomBase* random) {
  // Without a generator the caller's map pointer is left as it was.
  if (!g_hooks.generate) {
    GetLog()->Error("Random maps: no generator in this program");
    return ERR_NOTIMPL;
  }
  return g_hooks.generate(settings, map, random);
}

const char* RandomTerrainFromTemplate(const char* templateName, CZNMap** map, CRandomBase* random) {
  TZNRandomMapSettings s;
  s.templ = templateName ? templateName : "";
  s.mapsize = 16384;
  for (int32_t i = 0; i < 8; ++i) {
    // Slots 0 and 1 get teams 1 and 2; slots 2 to 7 get team -1 and the no-player race.
    s.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
    s.race[i] = i < 2 ? 0 : TZNRandomMapSettings::kNoPlayer;
  }
  return GenerateRandomMapThroughHook(&s, map, random);
}

namespace {

// One pending regeneration on the synchronised manager: it runs after the
// slice that asked for it, at the same game time everywhere.
class RandomTerrainRequest : public CZNThreadable {
 public:
  RandomTerrainRequest() : CZNThreadable(GetGameThreadManager(0), false, true) { AllocThreadSlots(); }
  uint32_t GetThreadCount() override { return 1; }
  void OnThread(ThreadRecord*) override {
    CZNMap* map = GetCurrentMap();
    CRandomBase* random = GetGameSyncRandom();
    if (!random || RandomTerrainFromTemplate(name.c_str(), &map, random)) {
      ConsolePrintf("Error generating map with settings from '%s'.", name.c_str());
    }
    // This runs after a failure too, since the hook may already have replaced the map with a
    // partly generated one.
    if (map != GetCurrentMap()) SetCurrentMap(map);
    if (g_view) g_view->RebuildTerrain();
  }
  bool Pending() { return FindThread(0) != nullptr; }
  std::string name;
  // Remembered so that a later call can tell whether the request belongs to the present manager.
  ThreadManager* manager = GetGameThreadManager(0);
};

RandomTerrainRequest* g_request = nullptr;

int32_t ScriptGetMapSize(ScriptStack* s, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  ScriptPoint p{0, 0};
  // The rectangle's edges are inclusive, hence the + 1: 0 to 8191 is 8192 wide.
  if (map) p = ScriptPoint{map->rect.right - map->rect.left + 1, map->rect.bottom - map->rect.top + 1};
  s->PushPoint(p);
  return 0;
}

int32_t ScriptRandomTerrain2(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  // The text is copied before its script string is released.
  const std::string name = text ? text : "";
  ReleaseScriptString(id);
  if (!GetGameThreadManager(0)) {
    ConsolePrintf("Error generating map with settings from '%s'.", name.c_str());
    return 0;
  }
  // An idle request of an earlier game (or manager) is replaced.
  if (g_request && (!g_request->Pending() || g_request->manager != GetGameThreadManager(0))) {
    if (!g_request->Pending()) delete g_request;
    g_request = nullptr;
  }
  if (!g_request) g_request = new RandomTerrainRequest();
  g_request->name = name;
  // A request still waiting only takes the new name, so asking for "a" and then "b" before it runs
  // generates just "b".
  if (!g_request->Pending()) g_request->Schedule(0, 0);
  return 0;
}

}  // namespace

int32_t RegisterMapSizeFunctions(ScriptHost* h) {
  if (h->RegisterFunction(ScriptGetMapSize, "GetMapSize", kScriptPoint, {})) return -1;
  if (h->RegisterFunction(ScriptRandomTerrain2, "_RandomTerrain2", kScriptVoid, {kScriptStr})) return -1;
  return 0;
}
