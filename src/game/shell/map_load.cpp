// The loading of a map folder (map_load.h) and what the map asks of the
// game that holds it (map/map_game.h).
#include "game/shell/map_load.h"

#include <string>

#include "foundation/call_context.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "game/map/map.h"
#include "game/map/map_game.h"
#include "game/map/map_objects_file.h"
#include "game/map/map_rules.h"
#include "game/map/terrain.h"
#include "game/shell/game_description.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_settings.h"
#include "game/shell/sequences.h"
#include "game/shell/startup_failure.h"
#include "persist/persist_stream.h"
#include "persist/thread_manager.h"

bool RestoringSavedStateOfAuthoredMap() {
  const TZNBasicGameSettings* settings = g_shell.settings;
  return settings && settings->restoring && !settings->random;
}

CZNSequenceManager* NewMapSequencesForLoading() { return new CZNSequenceManager(); }

void PersistMapSequences(CZNPersistStream* stream, CZNSequenceManager* sequences) {
  stream->PersistObjectRef(*sequences, "seqmgr");
}

void DeleteMapSequences(CZNSequenceManager* sequences) { delete sequences; }

const char* LoadCurrentMap(const CZNMapData& description, bool loadObjects, bool loadConversations) {
  if (!ValidMapSize(description.width, description.height)) {
    GetLog()->Error("Map size %d x %d refused", description.width, description.height);
    return ERR_INVALIDFORMAT;
  }
  if (CZNMap* old = GetCurrentMap()) {
    old->KillAllThreads();
    delete old;
    SetCurrentMap(nullptr);
  }
  CZNMap* map = new CZNMap(static_cast<uint32_t>(description.width), static_cast<uint32_t>(description.height));
  SetCurrentMap(map);
  if (loadConversations) {
    // The conversation registries (a listing error is logged inside and
    // loading goes on), then the terrain's transition masks.
    CreateConvRegistries("CurrentGame/conversations", "CurrentMap/conversations");
    map->terrain->LoadTransitionMasks();
  }
  // A grid file that cannot be read leaves its grid as constructed (zero
  // cells, light computed), so the result is only logged.
  if (const char* err = map->LoadGrids("CurrentMap/terrain")) {
    GetLog()->Error("Map grids: %s", err);
  }
  if (loadObjects) {
    if (const char* err = MapImport(map, "CurrentMap/map.obj.xml")) return err;
  }
  // The scripted sequences: the map's file first (its names win), then the
  // game folder's. A missing file is no error.
  delete map->sequences;
  map->sequences = new CZNSequenceManager(GetGameThreadManager(0), GetRunningMapName());
  map->sequences->LoadSequenceFile("CurrentMap/Sequences/sequences.xml", true);
  map->sequences->LoadSequenceFile("CurrentGame/Sequences/sequences.xml", false);
  map->sequences->FinishLoading();
  return nullptr;
}

const char* MapLoad(const char* descriptionFile, CZNMapData* description, bool loadObjects,
                    bool loadConversations) {
  CallContextScope context("Map.Load");
  if (const char* err = LoadDescriptionFile(description, descriptionFile)) return err;
  if (!ValidMapSize(description->width, description->height)) {
    // The size comes from the description file: a game that cannot start
    // names it (LoadCurrentMap refuses the size and logs it).
    NoteFailedFile(NameInGamePack(descriptionFile) + ": the map's size is not one the game can load (" +
                       std::to_string(description->width) + " x " + std::to_string(description->height) + ")",
                   ERR_INVALIDFORMAT);
  }
  return LoadCurrentMap(*description, loadObjects, loadConversations);
}
