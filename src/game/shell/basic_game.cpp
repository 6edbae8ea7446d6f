// The game object and the start-up services that live with it.
//
// How the pieces meet: the loop over games (game_loop.h) creates the game
// through the shell hook installed by InstallGameShellHooks, then drives
// InitGame, Start, Resume and Frame. The game object owns game time, the
// command pump and the three thread managers; game time runs the local and
// synchronised managers as it advances, the real-time manager (music, the
// console) runs once per frame from Play. Commands queued through
// QueueCommand reach the state only at pump ticks. The sync hashes
// (game_hashes.h) are reset at Start; the synchronised manager folds its
// scheduling into "threads", the pump its commands into "netcmds".
#include "game/shell/basic_game.h"
#include "game/shell/edge_scroll.h"
#include "sound/ambient_sound.h"
#include "game/view/fog.h"
#include "game/view/highlights.h"

#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"

#include <cstdio>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/scriptapi/key_bindings.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/map_objects_file.h"
#include "game/shell/map_load.h"
#include "game/movement/pathfinder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/store_bin.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/game_scripts.h"
#include "game/scriptapi/sc_registry.h"
#include "game/gameplay/quest_log.h"
#include "game/gameplay/conv_markers.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/combat_bonus.h"
#include "game/gameplay/conv_registry.h"
#include "game/gameplay/conv_window.h"
#include "game/gameplay/computer_names.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/team_status.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/player_bonus.h"
#include "game/gameplay/unit_bonuses.h"
#include "game/movement/formation_class.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/app_main.h"
#include "game/view/entity_cache.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/music_player.h"
#include "game/shell/random_map_hooks.h"
#include "text/language.h"
#include "game/gameplay/notifications.h"
#include "foundation/resource_cache.h"
#include "text/wide_font.h"
#include "game/shell/shell_services.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "game/view/decor_types.h"
#include "game/view/game_wnd.h"
#include "game/view/object_visuals.h"
#include "game/view/minimap.h"
#include "game/view/zoom_map.h"
#include "game/view/zoom_picture.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_screen.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "os/events.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/text_ring.h"
#include "persist/thread_manager.h"
#include "script/bytecode.h"
#include "script/compiled_script_registry.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "sprites/palette_shader_cache.h"
#include "sound/sound_manager.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNBasicGame)

namespace {

ThreadManager* NewManager() { return new ThreadManager(1000, 32); }

}  // namespace

CZNBasicGame* GetGame() { return g_shell.game; }

CZNPlayer* GetGamePlayer(int32_t n) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetPlayer(n) : nullptr;
}

TextRing* GetSyncTrace() {
  static TextRing s_ring(20000);
  return &s_ring;
}

std::string PromptText(const char* text) {
  std::string s = text ? text : "";
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  bool bare = !s.empty() && letter(s[0]);
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) bare = false;
  return bare ? s + "();" : s;
}

CZNBasicGame::CZNBasicGame() : m_pump(this) {
  m_party.owned = 1;
  m_syncThreads = NewManager();
  m_localThreads = NewManager();
  m_realThreads = NewManager();
  m_syncThreads->SetChecksumSlot(&GetGameHashes().values[GameHashes::kThreads]);
  SetGameThreadManagers(m_syncThreads, m_localThreads, m_realThreads);
  m_gameTime.SetThreadManagers(m_localThreads, m_syncThreads);
  for (int32_t n = 0; n < 16; ++n) m_players[n].SetID(n);
  // The local generator only: its draws never reach game state.
  m_localRandom.SeedFromTime();
  // The editor's key table; a missing or bad file leaves it empty (the
  // reader logs why) and the game goes on.
  LoadActionShortcuts("data/znAction.xml");
}

CZNBasicGame::~CZNBasicGame() {
  // The players' bonus scripts run on this game's threads: a game deleted
  // without ending frees them here, before its thread managers go (a bonus
  // object left behind kept a dangling manager and leaked at the next game).
  if (g_playerBonus && g_playerBonus->GetThreadManager() == m_syncThreads) {
    delete g_playerBonus;
    g_playerBonus = nullptr;
  }
  // The map and the view go before the thread managers their objects use.
  DeleteInputController(m_userInput);
  m_userInput = nullptr;
  DestroyConsole();
  DestroyGameScreen();
  delete m_water;
  m_water = nullptr;
  if (g_view) DestroyMapView();
  delete g_paletteShaderCache;
  g_paletteShaderCache = nullptr;
  DestroyAmbientSound();
  if (CZNMap* map = GetCurrentMap()) {
    delete map;
    SetCurrentMap(nullptr);
  }
  if (m_folderMounted) UnmountGameFolder();
  delete[] m_terrainTypes;
  StopMusic();
  ReleaseThreadManagers();
}

void CZNBasicGame::ReleaseThreadManagers() {
  // The team status (game-time thread on the local manager) and the spells
  // (on the synchronised one) go before their managers.
  if (GetTeamStatus() && (GetTeamStatus()->GetThreadManager() == m_syncThreads ||
                          GetTeamStatus()->GetThreadManager() == m_localThreads))
    DestroyTeamStatus();
  if (g_convMarkerMan && g_convMarkerMan->GetThreadManager() == m_localThreads) DeleteConvMarkerMan();
  for (CZNFeedback* f : std::vector<CZNFeedback*>(LiveFeedbackObjects()))
    if (f->GetThreadManager() == m_localThreads) delete f;
  if (g_globalSpells && g_globalSpells->GetThreadManager() == m_syncThreads) {
    delete g_globalSpells;
    g_globalSpells = nullptr;
  }
  // Another game object may have registered its own managers since.
  if (m_syncThreads && GetGameThreadManager(0) == m_syncThreads)
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  m_gameTime.SetThreadManagers(nullptr, nullptr);
  // The fog layer and the highlight records run on the real-time manager:
  // they go before it (a game deleted without DoneData).
  ClearSelectionHighlights();
  delete m_fog;
  m_fog = nullptr;
  delete m_syncThreads;
  delete m_localThreads;
  delete m_realThreads;
  m_syncThreads = m_localThreads = m_realThreads = nullptr;
}

const char* CZNBasicGame::InitGame() {
  // The sub-cell offsets are filled at start-up (passability.h) and the
  // experience table below; the selection highlights are a list of their
  // own (highlights.h), emptied when the game ends. The ambient sound
  // record lives from here to DoneGame; Start gives it the season. The
  // global pathfinder is made with each map's data (InitData).
  if (!g_scriptRegistry) return ERR_WHATAMESS;
  // The quest log and the two note containers, empty until Start and
  // InitData read the notes files.
  CreateQuestLog();
  DestroyAmbientSound();
  m_ambientSound = new AmbientSoundHandle();
  // The script classes load before the items, bonuses and formations that
  // name them.
  if (const char* err = LoadGameScriptClasses()) return err;
  CreateEnvironment();
  if (const char* err = LoadRulesData()) return err;
  // The level thresholds of every unit, from this game's constants.
  BuildExperienceTable();
  if (g_cmdRegistry && g_cmdRegistry->Resolve(g_scRegistry)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Some commands may not work");
  }
  // Developer key bindings and watch scripts (the watches need the
  // classes). A game folder without the file has none.
  ClearKeyBindings();
  if (FileExists("data/scdebug.xml")) {
    if (const char* bindErr = LoadKeyBindings("data/scdebug.xml")) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("data/scdebug.xml: %s", bindErr);
    }
  }
  const char* err = g_scriptRegistry->LoadScriptFile("data/pathfinderinit.vs",
                                                     "data/pathfinderinit.vs", "void", true);
  if (err) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("data/pathfinderinit.vs: %s", err);
  }
  return err ? ERR_WHATAMESS : nullptr;
}

const char* CZNBasicGame::LoadRulesData() {
  delete g_formationClasses;
  g_formationClasses = new CZNFCRegistry();
  if (const char* err = StandardItemTypes()->Load("data/items.xml")) return RulesError("data/items.xml", err);
  delete g_combatBonus;
  g_combatBonus = new CZNCombatBonusTable();
  if (const char* err = g_combatBonus->Load("data/bonus.xml")) return RulesError("data/bonus.xml", err);
  if (const char* err = g_formationClasses->Load("data/formations.xml"))
    return RulesError("data/formations.xml", err);
  return nullptr;
}

const char* CZNBasicGame::RulesError(const char* file, const char* err) {
  GetLog()->Error("%s: %s", file, err);
  return err;
}

void CZNBasicGame::FreeRulesData() {
  delete g_formationClasses;
  g_formationClasses = nullptr;
  delete g_combatBonus;
  g_combatBonus = nullptr;
}

const char* CZNBasicGame::DoneGame() {
  CloseNotesWindow();
  DestroyChatWindow();
  CloseDiplomacyDialog();
  CloseTransportationMap();
  DestroyQuestLog();
  StopMusic();
  FreeRulesData();
  DestroyEnvironment();
  DestroyAmbientSound();
  ReleaseThreadManagers();
  return nullptr;
}

void CZNBasicGame::DestroyAmbientSound() {
  if (!m_ambientSound) return;
  m_ambientSound->Stop();
  delete m_ambientSound;
  m_ambientSound = nullptr;
}

const char* CZNBasicGame::Start(TZNBasicGameSettings* settings) {
  if (!settings) return ERR_UNKNOWN;
  SetPersistLoadVersion(kSaveVersion);
  m_fogOfWar = settings->fogofwar;
  m_cmdIdSeed = 0;
  GetGameHashes().Reset();
  if (m_syncThreads)
    m_syncThreads->SetChecksumSlot(&GetGameHashes().values[GameHashes::kThreads]);
  ResetHandles();
  bool restoring = settings->restoring != 0;
  if (const char* err = MountGameFolder(settings->gamepath.c_str())) {
    if (!restoring) return err;
    ShowMapNotTheSame(settings->gamepath);
    throw CZNPersistException("MAPNOTTHESAME");
  }
  m_gameData = settings->gamedata;
  m_animations = settings->animatedecors;
  m_difficulty = settings->difficulty;
  // A restoring start keeps the environment it restores; any other game
  // starts from its folder's "CurrentGame/env.42" (or empty without one).
  if (!restoring) {
    if (const char* err = LoadStartingEnvironment()) return err;
  }
  ResetComputerPlayerNames();
  for (int32_t n = 0; n < 16; ++n) {
    m_players[n].Reset();
    m_players[n].SetID(n);
    int32_t draw = m_syncRandom.Range(0, 1);
    CZNPlayerData& setup = settings->playerdata[n];
    if (n < 8 && setup.race == 2) setup.race = draw == 0 ? 1 : 0;
  }
  // Computer players without a name get one of their race's list, in player
  // order, from the synchronised generator.
  for (int32_t n = 0; n < 16; ++n) {
    CZNPlayerData& setup = settings->playerdata[n];
    if (setup.control == 1 && setup.name.empty())
      setup.name = PickComputerPlayerName(setup.race == 0, &m_syncRandom, g_constIni);
  }
  for (int32_t n = 0; n < 16; ++n) settings->playerdata[n].ApplyToPlayer(&m_players[n]);
  if (!restoring) SetLocalPlayer(g_shell.testPlay ? 0 : m_gameData.start_player);
  m_gameOver = 0;
  SetTickLimit(0);
  m_startSettings = settings;
  return InitData(GetStartMap(), !restoring, settings->season);
}

const char* CZNBasicGame::InitData(const std::string& startMap, int32_t loadObjects, int32_t season) {
  if (m_gameData.season == 0) m_gameData.season = 1;
  // A game without a folder has no terrain to show.
  if (m_folderMounted) {
    if (const char* err = LoadGameTerrainTypes()) return err;
  }
  // Entities are chosen by season: the cache's asset entities, with the
  // sprites they hold, outlive the game and serve the next one in the same
  // season. Another season empties the cache; whatever it destroys, the
  // classes' resolved entities go with it before the map loads.
  if (UseEntitySeason(season) && g_scRegistry) g_scRegistry->ResetEntities();
  m_season = season;
  // A missing decor file leaves the map without decorations; the game goes on.
  if (m_folderMounted) LoadDecors("assets/decors/decors.ini", season);
  if (m_syncThreads) m_syncThreads->RunUntil(0);
  if (m_localThreads) m_localThreads->RunUntil(0);
  if (m_realThreads) m_realThreads->RunUntil(0);
  StartMusic();
  delete m_water;
  m_water = new CZNWater();
  m_water->Start();
  CreateConvWaitList();
  CreateUnitBonuses();
  CreateGameArmies(this);
  // The one record of global spells, on the synchronised manager.
  delete g_globalSpells;
  g_globalSpells = m_syncThreads ? new CZNGlobalSpells(m_syncThreads) : nullptr;
  // The team status panes over the view, laid out every second.
  if (CZNTeamStatus* status = CreateTeamStatus()) status->Start();
  // The running game's own item types; a game folder need not have any.
  if (const char* err = CustomItemTypes()->Load("CurrentGame/itemsCustom.xml")) {
    if (err != ERR_FILENOTFOUND && err != ERR_NOTFOUND && err != ERR_PATHNOTFOUND)
      GetLog()->Error("CurrentGame/itemsCustom.xml: %s", err);
  }
  GetSyncTrace()->Clear();
  if (const char* err = LoadGameMap(startMap, loadObjects != 0)) return err;
  if (CZNMap* map = GetCurrentMap()) {
    if (!g_view) new CZNView();
    g_view->SetScrollBoundsFromRect(map->rect);
    CreateConsole();
  }
  if (!m_userInput) m_userInput = NewInputController(m_localPlayer);
  else SetInputPlayer(m_userInput, m_localPlayer);
  if (m_gameTime.ReadSpeed(RealTimeNow())) return ERR_UNKNOWN;
  delete g_paletteShaderCache;
  g_paletteShaderCache = new CPaletteShaderCache();
  m_realTimeOrigin = 0xFFFFFFFF;
  m_frameCounter = m_lastPrintFrame = m_lastPrintTime = m_fps = 0;
  const bool restoring = m_startSettings && m_startSettings->restoring;
  // The fog layer: view only, on the real-time manager.
  delete m_fog;
  m_fog = new CZNFog(m_realThreads);
  m_fog->Start();
  if (!restoring) {
    if (m_fogOfWar && !m_mapData.NoFog) m_fog->VisibleOn();
    else m_fog->VisibleOff();
    m_fog->ExplVisibleOn();
  }
  if (CZNMap* map = GetCurrentMap()) {
    if (!restoring && m_mapData.NoExplore) map->exploration->ExploreAll();
    if (!restoring && m_startSettings && !m_startSettings->exploration) map->exploration->ExploreAll();
  }
  // The editor has no pathfinder. A restored game's comes from its save.
  CreatePathfinder(g_shell.editor, restoring);
  // The settlements' starting gold and population (not for a restored
  // state, whose settlements come from the save as they were).
  if (CZNMap* map = GetCurrentMap(); map && m_startSettings && !restoring) {
    for (CZNSettlement* s : map->settlements) {
      if (!s || s->GetPlayerNumber() == 14) continue;
      CZNWarehouse* w = s->GetWarehouse();
      if (m_startSettings->startinggold != -1 && w) w->cur_gold = m_startSettings->startinggold;
      s->population = static_cast<int32_t>(int64_t(s->population) * m_startSettings->worldpop / 100);
    }
  }
  if (CZNMap* map = GetCurrentMap()) SizeGameSiegeLists(uint32_t(map->settlements.size()));
  // A new game runs each player's chosen bonus script once; a restored
  // one gets its bonus object from the save.
  if (!restoring && m_syncThreads) {
    delete g_playerBonus;
    g_playerBonus = new CZNPlayerBonus(m_syncThreads);
    StartBonusScripts(m_startSettings);
  }
  m_dataReady = 1;
  if (m_folderMounted) LoadNotifications();
  if (!restoring && m_folderMounted) {
    if (const char* err = CreateGameScreen()) return err;
  }
  ReadGameSpeed();
  StartGameAI(this, m_startSettings, restoring);
  return nullptr;
}

// Reads "assets/terrain/terrains.xml" into the game's 16 terrain types.
// Only the reader's error fails the game: a layer whose texture cannot be
// loaded is the layer's answer to the reader, which does not act on it, so
// it is logged and loading goes on.
const char* CZNBasicGame::LoadGameTerrainTypes() {
  static const char kPath[] = "assets/terrain/terrains.xml";
  if (!m_terrainTypes) m_terrainTypes = new CZNTerrainType[CZNTerrainType::kTableSize];
  m_terrainTypeCount = 0;
  const char* err = LoadTerrainTypes(kPath, m_terrainTypes, &m_terrainTypeCount);
  if (!err) return nullptr;
  CXmlReader check(static_cast<CXmlHandler*>(nullptr), CMemAllocator::Get());
  if (const char* readErr = check.LoadFile(kPath, 2048)) {
    GetLog()->Error("Error loading terrain layers\n");
    return readErr;
  }
  GetLog()->Error("Terrain layer texture: %s", err);
  return nullptr;
}

// The map of InitData: an empty map of the saved size when a saved state is
// restored, else the start map's folder loaded with or without objects.
const char* CZNBasicGame::LoadGameMap(const std::string& startMap, bool loadObjects) {
  // The name registries start empty; a restored game's block refills them.
  CreateNameRegistries();
  if (m_startSettings && m_startSettings->restoring) {
    if (CZNMap* old = GetCurrentMap()) delete old;
    SetCurrentMap(nullptr);
    if (!ValidMapSize(m_startSettings->sizex, m_startSettings->sizey)) return ERR_INVALIDFORMAT;
    SetCurrentMap(new CZNMap(static_cast<uint32_t>(m_startSettings->sizex),
                             static_cast<uint32_t>(m_startSettings->sizey)));
    return nullptr;
  }
  if (!m_folderMounted) return nullptr;  // a game without a folder has no map
  if (const char* err = MountMap(startMap.c_str())) return err;
  const bool randomMap = m_startSettings && m_startSettings->random;
  if (randomMap || !IsAdventure()) m_players[15].control = 3;
  if (randomMap) {
    // The start map's description names the map; its ground comes from the
    // generator, with draws of the synchronised generator.
    if (const char* err = LoadDescriptionFile(&m_mapData, "CurrentMap/map.xml")) return err;
    if (CZNMap* old = GetCurrentMap()) {
      old->KillAllThreads();
      delete old;
      SetCurrentMap(nullptr);
    }
    m_mapData.width = m_mapData.height = m_startSettings->rmsettings.mapsize;
    CZNMap* map = nullptr;
    const char* err = GenerateRandomMapThroughHook(&m_startSettings->rmsettings, &map, &m_syncRandom);
    if (map != GetCurrentMap()) SetCurrentMap(map);
    return err;
  }
  return MapLoad("CurrentMap/map.xml", &m_mapData, loadObjects, true);
}

void CZNBasicGame::ReadGameSpeed() {
  int32_t wanted = m_startSettings ? m_startSettings->gamespeed : -1;
  m_speedFromSettings = wanted != -1;
  if (wanted == -1) {
    if (!g_constIni || g_constIni->GetInt("GamePlay", "NormalSpeed", &wanted)) return;
  }
  // The player's game-speed option follows the speed the game starts at.
  if (auto setSpeedOption = GetShellHooks().setGameSpeedOption) setSpeedOption(wanted);
  if (wanted < 1) wanted = 1;
  if (wanted > 100000) wanted = 100000;
  m_gameTime.SetSpeed(wanted);
}

const char* CZNBasicGame::DoneData() {
  // The conversation windows go first, while what a shown one gives back
  // (pause, blocked input, view lock) still exists.
  CloseAllConversations();
  delete g_playerBonus;
  g_playerBonus = nullptr;
  DestroyTeamStatus();
  ShutdownGameAI();
  ClearSelectionHighlights();
  delete m_fog;
  m_fog = nullptr;
  DestroyAllQueries();
  DestroyPathfinder();
  UnloadNotifications();
  DeleteInputController(m_userInput);
  m_userInput = nullptr;
  UnmountMap();
  DestroyConsole();
  DestroyGameScreen();
  delete m_water;
  m_water = nullptr;
  if (g_view) DestroyMapView();
  // The palette cache goes with the map's images; deleting it writes its
  // statistics to the debug trace.
  delete g_paletteShaderCache;
  g_paletteShaderCache = nullptr;
  if (CZNMap* map = GetCurrentMap()) {
    map->KillAllThreads();
    // The kept objects go with the map they were kept on.
    ScriptObjStoreBin::DeleteAll();
    delete map;
    SetCurrentMap(nullptr);
  }
  ReleaseGameArmies(this);
  StopMusic();
  FreeItemUseScripts();
  // The talk markers and feedback objects run on the local manager.
  DeleteConvMarkerMan();
  DeleteFeedbackObjects();
  DeleteConvWaitList();
  if (m_syncThreads) m_syncThreads->KillAll();
  if (m_realThreads) m_realThreads->KillAll();
  if (m_localThreads) m_localThreads->KillAll();
  ReleaseLoadedCodeStore();
  m_dataReady = 0;
  delete g_globalSpells;
  g_globalSpells = nullptr;
  // After the map: its units leave the table as they go.
  DestroyUnitBonuses();
  return nullptr;
}

const char* CZNBasicGame::MountGameFolder(const char* path) {
  if (m_folderMounted) {
    GetLog()->Error("Game folder not unmounted cleanly. This is a warning.");
    UnmountGameFolder();
  }
  m_gameName = path ? path : "";
  m_mapList.clear();
  if (m_gameName.empty()) return nullptr;
  if (const char* err = MountCurrentGame(path)) {
    GetLog()->Error("Can't mount game folder");
    return err;
  }
  m_folderMounted = true;
  if (const char* err = EnumerateMaps("CurrentGame/Maps/", &m_mapList)) {
    GetLog()->Error("Could not open game folder or pack file, check your configuration files");
    return err;
  }
  return nullptr;
}

const char* CZNBasicGame::UnmountGameFolder() {
  UnmountMap();
  const char* err = nullptr;
  if (m_folderMounted) err = UnmountCurrentGame();
  m_folderMounted = false;
  m_gameName.clear();
  return err;
}

const char* CZNBasicGame::MountMap(const char* name) {
  m_mapName = name ? name : "";
  if (MountMapFolder(m_mapName.c_str())) return ERR_UNKNOWN;
  m_mapMounted = true;
  // The game's and the map's folders of the current language
  // ("LocalGameData/", "LocalMapData/"), when the game has them: the notes'
  // titles and texts are read there.
  MountLocalGameFolders(m_mapName.c_str());
  return nullptr;
}

void CZNBasicGame::UnmountMap() {
  if (m_mapMounted) {
    UnmountLocalGameFolders();
    UnmountMapFolder();
  }
  m_mapMounted = false;
}

const char* CZNBasicGame::SaveMap() {
  CZNMap* map = GetCurrentMap();
  if (!map) return ERR_NOTFOUND;
  if (const char* err = map->SaveGrids("CurrentMap/terrain")) return err;
  if (const char* err = ExportObjects(map, "CurrentMap/map.obj.xml")) return err;
  // The map's notes as the game holds them (the map form).
  return g_mapNotes ? g_mapNotes->WriteXml("CurrentMap/Notes.xml", false) : nullptr;
}

const char* CZNBasicGame::End() {
  if (g_soundManager) g_soundManager->StopAllChannels();
  DoneData();
  CloseAllConversations();
  DeleteConvRegistries();
  UnmountGameFolder();
  m_dataReady = 0;
  return nullptr;
}

const char* CZNBasicGame::Frame() { return ERR_NOTIMPL; }
const char* CZNBasicGame::ChangeMap(const char*) { return ERR_NOTIMPL; }

int32_t CZNBasicGame::SetPause(int32_t on) {
  if (m_gameOver && !IsReplayPlayback()) return 0;
  if ((on != 0) == m_gameTime.IsPaused()) return on;
  if (on) {
    m_gameTime.Pause();
    return ShowPauseMenu();
  }
  m_gameTime.Resume();
  HidePauseMenu();
  return 0;
}

void CZNBasicGame::Quit() {
  if (CSystem* system = GetAppSystem()) {
    system->Quit();
  } else {
    os::PostQuit();
  }
}

namespace {
constexpr int32_t kPromptScriptSlot = 8;
}  // namespace

const char* CZNBasicGame::Prompt(const char* text) {
  // Typed lines, like key-bound scripts, never run in a multiplayer game
  // with peers: they would change one machine's game only.
  if (!DebugScriptsAllowed()) return "ACCESSDENIED";
  std::string script = PromptText(text);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(script.c_str(), "void", &size);
  if (!block) return ERR_UNKNOWN;
  // Latent code (it waits) runs as a script thread of the map, in slot 8;
  // other code runs to completion at once.
  ScriptCodeHeader header;
  CZNMap* map = GetCurrentMap();
  if (map && ReadScriptHeader(block, &header) && header.latent) {
    if (map->GetMaxScripts() <= kPromptScriptSlot) map->SetMaxScripts(kPromptScriptSlot + 1);
    // A refused start may have handed the block to an interpreter already:
    // it is not freed here.
    if (const char* err = map->StartScriptCode(kPromptScriptSlot, block, true, 0, 0, nullptr, 0)) return err;
    return nullptr;
  }
  ScriptRunResult result;
  RunScriptForResults(block, {}, &result);
  FreeCompiledScript(block);
  return nullptr;
}

void CZNBasicGame::QueueCommand(CZNCmdBase* command) {
  if (command) m_pump.QueueLocal(command);
}

void CZNBasicGame::SetLocalPlayer(int32_t n) {
  m_localPlayer = GetPlayer(n);
  if (m_userInput) {
    SetInputPlayer(m_userInput, m_localPlayer);
    RestoreInputSelection(m_userInput);
    // The bars of the new player's race.
    LoadInputCommandBars(m_userInput);
  }
}

void CZNBasicGame::CollectTeamMembers(int32_t player, std::vector<int32_t>* out) {
  CZNPlayer* p = GetPlayer(player);
  if (!p) return;
  out->push_back(player);
  if (!p->allied) return;
  for (int32_t n = 0; n < 8; ++n) {
    if (n == player) continue;
    const CZNPlayer& other = m_players[n];
    if ((p->relations[n] & 1) && (other.relations[player] & 1) && other.allied) out->push_back(n);
  }
}

// The console: 12 lines at (10, 20) in the standard font, on real time.
void CZNBasicGame::CreateConsole() {
  DestroyConsole();
  if (!m_realThreads) return;
  CObject* font = nullptr;
  if (g_resourceLocator && !g_resourceLocator->Load(RES_TYPE_WIDE_FONT, kStandardFont, &font, -1))
    m_consoleFont = dynamic_cast<CWideFont*>(font);
  if (font && !m_consoleFont) g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  m_console = NewGameConsole(m_realThreads, m_consoleFont, 10, 20, 12);
  StartGameConsoleScroll(m_console);
}

void CZNBasicGame::AdoptConsole(CZNConsole* console) {
  if (console != m_console) DeleteGameConsole(m_console);
  m_console = console;
}

void CZNBasicGame::DestroyConsole() {
  DeleteGameConsole(m_console);
  m_console = nullptr;
  if (m_consoleFont && g_resourceLocator) {
    CObject* font = m_consoleFont;
    g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  }
  m_consoleFont = nullptr;
}

const char* CZNBasicGame::CreateGameScreen() {
  const char* err = g_constIni ? g_constIni->GetInt("HelpText", "x", &m_helpTextX) : ERR_NOTFOUND;
  if (err) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Can't Read lHelpTextX from GameConfig");
    return err;
  }
  if ((err = g_constIni->GetInt("HelpText", "y", &m_helpTextY))) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Can't Read lHelpTextY from GameConfig");
    return err;
  }
  LoadScrollSettings();
  CDesktop* desktop = GetAppDesktop();
  if (desktop && g_view && !m_mapWindow) {
    TRect area = g_display.gameArea;
    if (area.IsEmpty()) area = TRect{0, 0, 1023, 767};
    TShortRect rect;
    rect.Set(static_cast<int16_t>(area.left), static_cast<int16_t>(area.top),
             static_cast<int16_t>(area.right), static_cast<int16_t>(area.bottom));
    m_mapWindow = new CZNGameWnd(desktop, g_view, rect);
  }
  const TRect window = g_display.gameArea.IsEmpty() ? TRect{0, 0, 1023, 767} : g_display.gameArea;
  if (g_view) CreateGameHelpLine(m_helpTextX, m_helpTextY, window, m_consoleFont);
  LoadInputCommandBars(m_userInput);
  // The zoom map lives on the desktop: a run without one (tools, headless
  // tests) has none.
  if (desktop) {
    if (!CreateZoomMap(desktop, kZoomMapSpaceKey)) return ERR_ALLOCFAIL;
    if (m_mapWindow && !g_shell.editor) GiveZoomMapItsPicture(m_mapWindow->Rect());
  }
  // The FPS line sits in the view like the help line; it stays empty until
  // the frame prints into it.
  DeleteGameTextLine(m_fpsLine);
  m_fpsLine = nullptr;
  if (g_view) {
    m_fpsLine = NewGameTextLine(window.right - window.left + 1 - 400, window.bottom - window.top + 1 - 40,
                                m_consoleFont);
  }
  return nullptr;
}

void CZNBasicGame::FogOfWarOn() {
  if (m_fogOfWar) return;
  m_fogOfWar = 1;
  if (!m_fog) return;
  if (!m_mapData.NoFog) m_fog->VisibleOn();
  if (!m_mapData.NoExplore) m_fog->ExplVisibleOn();
  RefreshFog();
}

void CZNBasicGame::FogOfWarOff() {
  if (!m_fogOfWar) return;
  m_fogOfWar = 0;
  if (!m_fog) return;
  m_fog->VisibleOff();
  m_fog->ExplVisibleOff();
  if (g_view) g_view->RebuildTerrain();
  RefreshFog();
  // Every object visual is drawn again, now unhidden.
  InvalidateObjectVisuals();
}

void CZNBasicGame::ApplyFogStates() {
  if (!m_fog) return;
  if (m_fogOfWar) m_fog->VisibleOn();
  else m_fog->VisibleOff();
  if (m_explVisible) m_fog->ExplVisibleOn();
  else m_fog->ExplVisibleOff();
  RefreshFog();
}

// The fog over the view computed again at once, the objects hidden or
// shown by it and the view redrawn.
void CZNBasicGame::RefreshFog() {
  if (!m_fog || !g_view) return;
  const TRect r = m_fog->GetFogRect();
  m_fog->ComputeRect(r.left, r.top, r.right, r.bottom, true);
  m_fog->UpdateObjVisibility();
  g_view->InvalidateRect(g_view->GetViewport());
}

const char* CZNBasicGame::DestroyGameScreen() {
  CloseMiniMap();
  DestroyZoomMap();
  // The window belongs to the desktop's tree; deleting it unlinks it.
  if (m_mapWindow && CDesktop::IsLive(GetAppDesktop())) delete m_mapWindow;
  m_mapWindow = nullptr;
  DeleteGameTextLine(m_fpsLine);
  m_fpsLine = nullptr;
  DestroyGameHelpLine();
  return nullptr;
}

void CZNBasicGame::StartMusic() {
  StopMusic();
  if (!m_realThreads) return;
  m_music = new CZNMusicPlayer(this);
  m_music->Start();
}

void CZNBasicGame::StopMusic() {
  delete m_music;
  m_music = nullptr;
}
