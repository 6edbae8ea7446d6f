#include "game/shell/random_map_hooks.h"

#include "foundation/log.h"
#include "foundation/object.h"
#include "game/shell/setup_records.h"

namespace {
RandomMapHooks g_hooks;
}

void SetRandomMapHooks(const RandomMapHooks& hooks) { g_hooks = hooks; }
const RandomMapHooks& GetRandomMapHooks() { return g_hooks; }

const char* GenerateRandomMapThroughHook(TZNRandomMapSettings* settings, CZNMap** map, CRandomBase* random) {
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
    s.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
    s.race[i] = i < 2 ? 0 : TZNRandomMapSettings::kNoPlayer;
  }
  return GenerateRandomMapThroughHook(&s, map, random);
}
