// The game's saved state: what the game object and the playable game write
// through one persist stream, in the order that makes the save format, and
// the text dump of the synchronised state.
//
// Owners that later subsystems add (notes, the conversation wait list, unit
// bonuses, statistics, name registries, team status, formations, the store
// bin's objects, AI, the pathfinder, player bonuses, the feedback
// manager, the party) have their place in this order; until they
// exist their place writes nothing.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/log.h"
#include "game/gameplay/quest_log.h"
#include "game/gameplay/conv_markers.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/team_status.h"
#include "game/gameplay/item.h"
#include "game/gameplay/player_bonus.h"
#include "game/gameplay/unit_bonuses.h"
#include "foundation/translation_table.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/formation.h"
#include "game/movement/pathfinder.h"
#include "game/scriptapi/compiled_code_store.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/store_bin.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/game.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"
#include "game/shell/save_game.h"
#include "game/shell/game_screen.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "persist/persist_stream_xml.h"
#include "persist/persistent.h"
#include "persist/text_ring.h"
#include "persist/thread_manager.h"
#include "persist/threadable.h"
#include "game/view/game_wnd.h"
#include "sprites/palette_shader_cache.h"
#include "text/language.h"
#include "ui/message_box.h"
#include "ui/template_reader.h"

namespace {

// A file that appends every write to a text (object dumps).
class CTextSinkFile : public CFile {
 public:
  explicit CTextSinkFile(std::string* out) : m_out(out) {}
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    m_out->append(static_cast<const char*>(buffer), count);
    if (countOut) *countOut = count;
    return nullptr;
  }

 private:
  std::string* m_out;
};

// The code store of the last load: its blocks run in the restored
// interpreters.
CompiledCodeStore* g_loadedCodeStore = nullptr;

// The game's record of running spells, by pointer. A load replaces the
// record the data initialisation made; anything else in its place is refused.
void PersistGlobalSpells(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    stream->PersistObject(g_globalSpells, "globalspells");
    return;
  }
  CZNPersistent* loaded = stream->PersistObject(nullptr, "globalspells");
  auto* spells = KindOf<CZNGlobalSpells>(loaded);
  // Not freed: it may be another owner's object met again by reference.
  if (loaded && !spells) throw CZNPersistException(ERR_INVALIDFORMAT);
  delete g_globalSpells;
  g_globalSpells = spells;
  if (!spells) BloodlustActive = 0;
}

}  // namespace

void ShowMapNotTheSame(const std::string& gameName) {
  CTranslationTable identity;
  CTranslationTable* table = g_gameTranslation ? g_gameTranslation : &identity;
  const std::string pack = gameName + ".bfhp";
  char text[512];
  table->Format(text, sizeof(text),
                "The map you played this game on when the game was saved (%s1) is missing or has been changed",
                pack.c_str());
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
  // Without a desktop (tools, headless runs) the log line is all.
  if (CDesktop* desktop = GetAppDesktop())
    RunModalMessageBox(desktop, "MenuIni/TransErr.ini", text, 666, nullptr, nullptr, g_uiBasicControlTypes,
                       nullptr);
}

void ReleaseLoadedCodeStore() {
  delete g_loadedCodeStore;
  g_loadedCodeStore = nullptr;
}

// --- CZNBasicGame ---

void CZNBasicGame::PersistState(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  // Saves older than version 119 keep the handle table in its old form;
  // PersistHandles reads it at the start of PersistWorld, so nothing is
  // read here for it.
  // The fog layer's two states (the game's flags where there is none).
  int32_t fogVisible = m_fog ? (m_fog->IsVisible() ? 1 : 0) : m_fogOfWar;
  int32_t explVisible = m_fog ? (m_fog->IsExplVisible() ? 1 : 0) : m_explVisible;
  stream->PersistInt(&fogVisible, "fogvisible");
  stream->PersistInt(&explVisible, "explvisible");
  if (loading) {
    m_fogOfWar = fogVisible;
    m_explVisible = explVisible;
  }
  GameHashes& live = GetGameHashes();
  stream->PersistObjectRef(live, "hashes");
  // Folds made while the rest loads (thread records scheduled, cells
  // linked) are not the game's: the saved values come back at the end.
  const GameHashes saved = live;
  stream->PersistInt(&m_nextSeason, "nextseason");
  {
    TPersistSection section(stream, "Player");
    uint8_t id = m_localPlayer ? static_cast<uint8_t>(m_localPlayer->ID()) : 0;
    stream->PersistByte(&id, "id");
    if (loading) {
      if (id > 15) {
        GetLog()->Write("\r\n ");
        GetLog()->WriteLines("Invalid Player Index");
        throw CZNPersistException(ERR_INVALIDFORMAT);
      }
      SetLocalPlayer(id);
    }
  }
  {
    TPersistSection section(stream, "Game");
    std::string name = m_gameName;
    stream->PersistString(&name, "name");
    std::string mapName = m_mapName;
    {
      TPersistSection mapSection(stream, "Map");
      if (loading) {
        // The name is confined to the game's folders by the file service.
        UnmountGameFolder();
        bool ok = MountGameFolder(name.c_str()) == nullptr;
        if (ok) {
          stream->PersistString(&mapName, "name");
          UnmountMap();
          ok = MountMap(mapName.c_str()) == nullptr &&
               LoadDescriptionFile(&m_mapData, "CurrentMap/map.xml") == nullptr;
        }
        if (!ok) {
          ShowMapNotTheSame(name);
          throw CZNPersistException("MAPNOTTHESAME");
        }
      } else {
        stream->PersistString(&mapName, "name");
      }
    }
    // A game loaded on its own (Load after End) has no data yet: they are
    // built as a restoring start builds them, over an empty map of the
    // saved map's size.
    if (loading && !IsDataReady()) {
      if (!m_startSettings || !m_startSettings->restoring) throw CZNPersistException(ERR_WHATAMESS);
      m_startSettings->sizex = m_mapData.width;
      m_startSettings->sizey = m_mapData.height;
      if (const char* err = InitData(mapName, 0, m_gameData.season)) throw CZNPersistException(err);
    }
  }
  if (g_environment) {
    g_environment->Persist(stream);
  } else if (loading) {
    throw CZNPersistException(ERR_WHATAMESS);
  } else {
    CZNEnvironment empty;
    empty.Persist(stream);
  }
  {
    TPersistSection section(stream, "Settings");
    stream->PersistInt(&m_colorize, "colorize");
    stream->PersistInt(&m_animations, "animations");
    stream->PersistInt(&m_gameOver, "game_over");
  }
  {
    TPersistSection section(stream, "CmdIdSeed");
    stream->PersistInt(&m_cmdIdSeed, "seed");
  }
  {
    TPersistSection section(stream, "Timestats");
    stream->PersistDword(&m_frameCounter, "frame");
    stream->PersistDword(&m_lastPrintFrame, "lastprintframe");
    stream->PersistDword(&m_lastPrintTime, "lastprinttime");
    m_lastPrintTime = RealTimeNow();
    stream->PersistDword(&m_fps, "FPS");
  }
  PersistPlayerStats(stream);
  uint32_t syncSeed = m_syncRandom.GetState();
  uint32_t localSeed = m_localRandom.GetSeed();
  stream->PersistDword(&syncSeed, "seed");
  stream->PersistDword(&localSeed, "seed");
  if (loading) {
    m_syncRandom.SetSeed(syncSeed);
    m_localRandom.SetSeed(localSeed);
  }
  m_pump.Persist(stream);
  PersistWorld(stream);
  stream->PersistInt(&m_lastCmdStartTime, "lastcmdstarttime");
  stream->PersistObjectRef(m_party, "party");
  stream->PersistInt(&m_viewLocked, "viewlocked");
  if (loading) {
    live = saved;
    ApplyFogStates();
  }
}

void CZNBasicGame::PersistWorld(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  if (loading) {
    // Read for the real-time window; the persisted values replace it.
    m_gameTime.ReadSpeed(RealTimeNow());
  }
  m_gameTime.Persist(stream);
  PersistConvWaitList(stream);
  if (!g_unitBonuses) {
    if (!loading) throw CZNPersistException(ERR_WHATAMESS);
    CreateUnitBonuses();
  }
  g_unitBonuses->Persist(stream);
  if (!m_syncThreads || !m_localThreads) throw CZNPersistException(ERR_WHATAMESS);
  m_syncThreads->Persist(stream);
  m_localThreads->Persist(stream);
  for (CZNPlayer& p : m_players) p.Persist(stream);
  PersistGameAIHelper(stream);
  CZNMap* map = GetCurrentMap();
  if (!map) throw CZNPersistException(ERR_WHATAMESS);
  map->Persist(stream);
  PersistItemUseScripts(stream);
  PersistNameRegistries(stream);
  PersistTeamStatus(stream);
  if (loading) {
    // The loaded world's palettes and terrain start from fresh caches.
    delete g_paletteShaderCache;
    g_paletteShaderCache = new CPaletteShaderCache();
    if (map->terrain) map->terrain->LoadTransitionMasks();
  }
  PersistFormations(stream);
  ScriptObjStoreBin::Persist(stream);
  PersistGameAIState(stream);
}

std::string CZNBasicGame::DumpStateText(bool withTrace) const {
  std::string out = m_gameTime.DumpText();
  out += m_pump.DumpText();
  char seeds[96];
  std::snprintf(seeds, sizeof(seeds), "\n[SEEDS]\ncmdidseed = %08x\nsyncseed = %08x\n",
                static_cast<uint32_t>(m_cmdIdSeed), m_syncRandom.GetState());
  out += seeds;
  out += GetGameHashes().DumpText();
  if (withTrace) {
    const TextRing* ring = GetSyncTrace();
    for (uint32_t i = 0; i < ring->Count(); ++i) out += ring->Line(i);
  }
  CTextSinkFile sink(&out);
  for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
    CHandleObject* object = GetObjectByHandle(h);
    if (!object) continue;
    out += "\n[";
    out += object->GetClassName();
    out += "]\n";
    object->Dump(&sink);
  }
  return out;
}

const char* CZNBasicGame::DumpState(CFile* file) const {
  if (!file) return ERR_BADPARAMS;
  const std::string text = DumpStateText(true);
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

// --- CZNGame ---

void CZNGame::PersistState(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  const char* signature = "ZNGAME";
  stream->PersistConstCString(&signature, "signature");
  if (loading) {
    const bool ok = signature && std::strcmp(signature, "ZNGAME") == 0;
    delete[] signature;
    if (!ok) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  // Every thread record persisted from here on, in stream order: the
  // saved run order refers to records by this position.
  std::vector<ThreadRecord*> order;
  SetThreadPersistOrderList(&order);
  try {
    CZNBasicGame::PersistState(stream);
    {
      TPersistSection section(stream, "ViewPos");
      int32_t x = 0, y = 0;
      if (g_view) {
        const TRect& v = g_view->GetViewport();
        x = (v.left + v.right) / 2;
        y = (v.top + v.bottom) / 2;
      }
      stream->PersistLong(&x, "x");
      stream->PersistLong(&y, "y");
      if (loading) {
        CreateGameScreen();
        if (g_view) g_view->CenterOn(x, y, nullptr);
      }
    }
    // The input controller's selections, then the quest log.
    if (!m_userInput) m_userInput = NewInputController(m_localPlayer);
    PersistInput(m_userInput, stream);
    if (g_questLog) {
      g_questLog->Persist(stream);
    } else {
      CZNQuestLog none;
      none.Persist(stream);
    }
    if (loading && GetLoadedSaveVersion() < 112) {
      m_followedUnit = kNoHandle;
    } else {
      stream->PersistHandle(&m_followedUnit, "followed_unit");
    }
    if (loading) g_viewFollowHandle = m_followedUnit;
    RefreshViewDecors();
    if (!IsAdventure() || loading) {
      PersistGameSettingsRef(&m_replay, stream);
      PersistTickHistory(&m_replay, stream, static_cast<int32_t>(m_gameTime.GetGameTime()));
    } else {
      CZNReplayRecord empty;
      PersistGameSettingsRef(&empty, stream);
      PersistTickHistory(&empty, stream, static_cast<int32_t>(m_gameTime.GetGameTime()));
    }
  } catch (...) {
    SetThreadPersistOrderList(nullptr);
    throw;
  }
  SetThreadPersistOrderList(nullptr);
  // Threads due at one game time run in their scheduling order: the
  // buckets of managers 0 and 1, by the records' stream positions. A load
  // rebuilds them (load order would differ).
  TPersistSection section(stream, "ThreadOrder");
  ThreadManager* managers[2] = {m_syncThreads, m_localThreads};
  std::map<const ThreadRecord*, uint32_t> position;
  if (!loading)
    for (uint32_t i = 0; i < order.size(); ++i) position.emplace(order[i], i);
  for (ThreadManager* manager : managers) {
    if (!loading) {
      std::vector<uint32_t> listed;
      for (uint32_t b = 0; b < manager->GetBucketCount(); ++b)
        for (const ThreadRecord* r : manager->GetBucket(b)) {
          auto it = position.find(r);
          if (it != position.end()) listed.push_back(it->second);
        }
      uint32_t count = static_cast<uint32_t>(listed.size());
      stream->PersistDword(&count, "count");
      for (uint32_t& p : listed) stream->PersistDword(&p, "pos");
      continue;
    }
    uint32_t count = 0;
    stream->PersistDword(&count, "count");
    stream->CheckCount(count, 4);
    if (count > order.size()) throw CZNPersistException(ERR_INVALIDFORMAT);
    std::vector<ThreadRecord*> wanted;
    std::vector<bool> used(order.size(), false);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t p = 0;
      stream->PersistDword(&p, "pos");
      if (p >= order.size() || used[p] || !order[p]->owner ||
          order[p]->owner->GetThreadManager() != manager)
        throw CZNPersistException(ERR_INVALIDFORMAT);
      used[p] = true;
      wanted.push_back(order[p]);
    }
    manager->ReorderBuckets(wanted);
  }
}

namespace {

// The player bonus object: replaced by the saved one when loading.
void PersistPlayerBonus(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    stream->PersistObject(g_playerBonus, "playerbonus");
    return;
  }
  CZNPersistent* object = stream->PersistObject(nullptr, "playerbonus");
  auto* bonus = KindOf<CZNPlayerBonus>(object);
  if (object && !bonus) throw CZNPersistException(ERR_INVALIDFORMAT);
  if (bonus != g_playerBonus) delete g_playerBonus;
  g_playerBonus = bonus;
}

}  // namespace

void CZNGame::PersistWorld(CZNPersistStream* stream) {
  PersistHandles(stream);
  CompiledCodeStore* previous = g_currentCodeStore;
  auto* store = new CompiledCodeStore();
  g_currentCodeStore = store;
  try {
    CZNBasicGame::PersistWorld(stream);
    PersistPlayerBonus(stream);
    store->Persist(stream);
  } catch (...) {
    g_currentCodeStore = previous;
    delete store;
    throw;
  }
  g_currentCodeStore = previous;
  if (stream->IsLoading()) {
    // The restored interpreters run the loaded blocks: the store stays
    // until their game's data go, but is no longer the current one (a
    // current store would take over the persistence of scripts saved on
    // their own).
    ReleaseLoadedCodeStore();
    g_loadedCodeStore = store;
    // The restored map's notes ("CurrentMap/Notes.xml") with their titles.
    LoadMapNoteDefinitions();
  } else {
    delete store;
  }
  PersistGlobalSpells(stream);
  PersistConvMarkerMan(stream);
  // Feedback objects stand in no slot cell that would save them.
  PersistFeedbackObjects(stream);
  PersistPathfinder(stream);
  if (stream->IsLoading() && GetLoadedSaveVersion() <= 118) {
    RebuildSyncFreeList(0);
    RebuildAsyncFreeList(kFirstAsyncHandle);
  }
}

const char* CZNGame::Save(const char* path) {
  CZNPersistStreamSave stream;
  try {
    stream.Open(path);
    PersistState(&stream);
    stream.Close();
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

const char* CZNGame::Load(const char* path) {
  CZNPersistStreamLoad stream;
  const char* result = nullptr;
  // A file that cannot be opened leaves the running game as it is.
  try {
    stream.Open(path);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  if (IsDataReady()) End();
  // The data are rebuilt restoring (no map objects) once the saved map is
  // known.
  const int32_t wasRestoring = m_startSettings ? m_startSettings->restoring : 0;
  if (m_startSettings) m_startSettings->restoring = 1;
  try {
    PersistState(&stream);
    if (stream.GetRemainingBytes() != 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream.Close();
  } catch (const CZNPersistException& e) {
    result = e.error;
  }
  if (m_startSettings) m_startSettings->restoring = wasRestoring;
  return result;
}

const char* CZNGame::SaveXml(const char* path) {
  CZNPersistStreamSaveXML stream;
  try {
    stream.Open(path);
    PersistState(&stream);
    stream.Close();
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}
