/*
 * Generates a random map from player settings and a template, replacing the caller's current map.
 * Settings are checked before the old map is touched; then a new map gets its registries, masks
 * and sequences, and TemplateReader runs the template on it. Afterwards passability is rebuilt and
 * units that cannot stand where they were placed are removed. A summary of the latest run is kept
 * in one global, and InstallRandomMap hands the entry points to the shell as hooks.
 */
#include "randommap/random_map.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/call_context.h"
#include "foundation/object.h"
#include "foundation/random.h"
#include "foundation/timer.h"
#include "game/gameplay/conv_registry.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/random_map_hooks.h"
#include "game/shell/sequences.h"
#include "game/shell/setup_records.h"
#include "game/view/passability.h"
#include "game/view/slot_scan.h"
#include "persist/thread_manager.h"
#include "randommap/influence.h"
#include "randommap/rm_util.h"
#include "randommap/template_reader.h"
#include "randommap/terrain_finish.h"
#include "randommap/trees.h"

namespace {

// Reset at the start of each generation, so a reference obtained from LastRandomMapSummary shows
// the new run's values afterwards.
RandomMapSummary g_randomMapSummary;

constexpr uint32_t kUnitFlag = 0x400000;

// Two separate reasons count: a blocked cell under a class that leaves initial_z unset, or a water
// unit on anything but deep water. An object without a script class is left alone.
bool Misplaced(CZNMap* map, CZNScriptObj* obj) {
  CZNScriptClass* cls = obj->GetScriptClass();
  if (!cls) return false;
  const uint32_t x = static_cast<uint32_t>(obj->x), y = static_cast<uint32_t>(obj->y);
  if (map->pass.HasData() && map->pass.GetAt(x, y) && cls->GetInt(kClassPropInitialZ) == CZNScriptClass::kUnsetInt)
    return true;
  const int32_t water = cls->GetInt(kClassPropWaterUnit);
  // The unset marker has to be excluded explicitly, since a plain non-zero test could take it for
  // a water unit.
  return water != 0 && water != CZNScriptClass::kUnsetInt && map->terrain->types.GetAt(x, y) != kTerrainDeepWater;
}

}  // namespace

void RemoveMisplacedObjects(CZNMap* map) {
  // Objects are collected first and deleted after the scan, because deletion takes them out of the
  // slot lists being walked.
  std::vector<CZNScriptObj*> doomed;
  ForEachSlotObjInRect(*map, map->rect, kUnitFlag, [&](MapSlotObj* o) {
    if (!(o->dwFlags & kUnitFlag)) return;
    auto* obj = dynamic_cast<CZNScriptObj*>(o);
    if (obj && Misplaced(map, obj)) doomed.push_back(obj);
  });
  for (CZNScriptObj* obj : doomed) obj->Delete();
}

const char* CheckRandomMapSettings(const TZNRandomMapSettings& s) {
  if (!ValidMapSize(s.mapsize, s.mapsize)) return ERR_BADPARAMS;
  int32_t players = 0;
  for (int32_t i = 0; i < 8; ++i) {
    // A team of -1 marks an unused slot; its race is not checked, and at least one slot must be in
    // use.
    if (s.teams[i] == -1) continue;
    ++players;
    if (s.race[i] > 2) return ERR_BADPARAMS;
  }
  if (players == 0) return ERR_BADPARAMS;
  if (!RmSafePath(s.templ)) return ERR_ACCESSDENIED;
  return nullptr;
}

const RandomMapSummary& LastRandomMapSummary() { return g_randomMapSummary; }

const char* GenerateRandomMap(TZNRandomMapSettings* settings, CZNMap** map, CRandomBase* rng) {
  CallContextScope scope((std::string("GenerateRandomMap ") + settings->templ).c_str());
  g_randomMapSummary = RandomMapSummary();
  // Returning here leaves the caller's map as it was and takes nothing from rng.
  if (const char* err = CheckRandomMapSettings(*settings)) return err;
  // A constants file without the generator's keys fails before any draw.
  if (!settings->IsEmptyTemplate())
    if (const char* err = ReadTerrainConstants(nullptr)) return err;
  RmTrace("\n** Generating Random Map ...\n");
  // The choice is written back into the caller's settings, so a second run with the same object
  // keeps these races. Each random slot, used or not, takes a call to rng, which affects what the
  // template draws later.
  for (int32_t i = 0; i < 8; ++i)
    if (settings->race[i] == TZNRandomMapSettings::kRandomRace) settings->race[i] = static_cast<uint8_t>(rng->Range(0, 1));
  if (*map) {
    (*map)->DeleteAllObjects();
    delete *map;
    *map = nullptr;
  }
  // The caller's pointer is set before the template runs, so after a template error it refers to
  // the new, partly built map and not to null.
  CZNMap* fresh = new CZNMap(static_cast<uint32_t>(settings->mapsize), static_cast<uint32_t>(settings->mapsize));
  *map = fresh;
  SetCurrentMap(fresh);
  // What a map loaded from files gets: the conversation registries (a
  // listing error is logged inside), the terrain's transition masks and the
  // scripted sequences of the map and the game folder.
  CreateConvRegistries("CurrentGame/conversations", "CurrentMap/conversations");
  fresh->terrain->LoadTransitionMasks();
  fresh->sequences = new CZNSequenceManager(GetGameThreadManager(0), GetRunningMapName());
  fresh->sequences->LoadSequenceFile("CurrentMap/Sequences/sequences.xml", true);
  fresh->sequences->LoadSequenceFile("CurrentGame/Sequences/sequences.xml", false);
  fresh->sequences->FinishLoading();
  fresh->Clear();
  const char* err = nullptr;
  {
    TemplateReader state(fresh, settings, rng);
    // The error is held back until the summary has been copied, so a failed run still reports what
    // it had drawn; the reader is destroyed at the end of this block.
    err = state.RunTemplate();
    g_randomMapSummary.ridges = state.ridgesDrawn;
    g_randomMapSummary.decors = state.decorsPlaced;
    g_randomMapSummary.transform = state.Bitmaps.transform;
    // Copies at most one character less than the buffer holds, leaving the last byte as the reset
    // set it.
    strncpy(g_randomMapSummary.bitmap, state.Bitmaps.chosenBitmap.c_str(), sizeof g_randomMapSummary.bitmap - 1);
    for (int32_t s = 0; s < 8; ++s) {
      const RaceSlot& slot = state.RaceSlots[s];
      if (slot.player == -1) continue;
      g_randomMapSummary.hasStronghold[s] = true;
      g_randomMapSummary.strongholdX[s] = slot.townX;
      g_randomMapSummary.strongholdY[s] = slot.townY;
    }
  }
  if (err) return err;
  // Must come before the removal, which reads the passability grid to find units on blocked cells.
  RebuildPassability(fresh->rect.left, fresh->rect.top, fresh->rect.right, fresh->rect.bottom);
  RemoveMisplacedObjects(fresh);
  RmTrace("** Random Map generated\n");
  return nullptr;
}

void InstallRandomMap() {
  RandomMapHooks hooks;
  hooks.generate = GenerateRandomMap;
  hooks.smoothAllHeights = SmoothAllHeights;
  hooks.markFlatTerrain = MarkFlatTerrain;
  SetRandomMapHooks(hooks);
}
