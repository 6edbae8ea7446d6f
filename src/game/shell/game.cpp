#include "game/shell/game.h"
#include "game/shell/editor_hooks.h"
#include "game/gameplay/quest_log.h"
#include "game/gameplay/conv_markers.h"

#include "game/shell/ai_hooks.h"

#include "game/objects/script_obj.h"
#include <cstdio>

#include "game/objects/area.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/player_data.h"

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/map/map.h"
#include "game/gameplay/seasons.h"
#include "sound/ambient_sound.h"
#include "game/scriptapi/input_controls.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "sprites/color_routines.h"
#include "ui/dialog.h"
#include "ui/template_reader.h"
#include "game/map/projection.h"
#include "game/view/game_wnd.h"
#include "game/view/slot_scan.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/game_scripts.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/shell/script_api_registrations.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/save_game.h"
#include "game/shell/sequences.h"
#include "game/shell/profile_hooks.h"
#include "game/shell/shell_services.h"
#include "game/shell/game_screen.h"
#include "game/view/entity_cache.h"
#include "game/view/view.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "persist/class_registry.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNGame)
DM_DEFINE_CLASS(CZNGameSingle)

namespace {

bool g_fpsDisplay = false;

void GameLogLine(const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
}

}  // namespace

void SetFpsDisplay(bool on) { g_fpsDisplay = on; }
bool GetFpsDisplay() { return g_fpsDisplay; }

void CZNGame::SetFollowedUnit(uint16_t handle) {
  m_followedUnit = handle;
  g_viewFollowHandle = handle;
}

// --- CZNGame ---

CZNGame::~CZNGame() { HidePauseMenu(); }

const char* CZNGame::InitGame() { return CZNBasicGame::InitGame(); }
const char* CZNGame::DoneGame() { return CZNBasicGame::DoneGame(); }

const char* CZNGame::Start(TZNBasicGameSettings* settings) {
  auto* gameSettings = KindOf<TZNGameSettings>(settings);
  if (!gameSettings) return ERR_UNKNOWN;
  m_replay.Clear();
  m_replay.settings = KindOf<TZNGameSettings>(settings->Clone());
  m_colorize = gameSettings->colorize;
  m_syncRandom.SetSeed(static_cast<uint32_t>(gameSettings->syncseed));
  m_localRandom.SetSeed(static_cast<uint32_t>(gameSettings->normalseed));
  // The computer players' scripts are compiled before the data they start
  // over (a loaded game's AI runs them too).
  if (GetAIHooks().startOnGameStart) GetAIHooks().startOnGameStart();
  // The records start empty; the map's objects count for their owners as
  // they are placed, and the records are stamped once the players take
  // part (a player does from its first object on).
  ResetPlayerStats();
  if (const char* err = CZNBasicGame::Start(settings)) return err;
  KeepStartPointsOnMap();
  // The game folder is mounted: its notes are the game notes.
  LoadGameNoteDefinitions();
  InitPlayerStats(settings, KindOf<CZNGameMultiplayer>(this) != nullptr);
  // The next start-up takes the profile that played last.
  if (GetProfileHooks().saveDefault) GetProfileHooks().saveDefault();
  // Without player colours the two special owners (independent settlements,
  // Teutons, rescue) share the colour table's spare entry, the one the
  // set-up never offers to a seat.
  if (!m_colorize) {
    LoadPlayerColors();
    const auto colour = static_cast<uint32_t>(SlotColor555(12));
    for (int32_t p = 14; p < 16; ++p)
      if (CZNPlayer* player = GetPlayer(p)) player->SetColor(colour);
  }
  // The ambience takes the season's sounds; it starts anew for a new game
  // outside the editor (the editor stays quiet).
  if (m_ambientSound) {
    const bool restart = !IsEditorModeActive() && !settings->restoring;
    // Stopping forgets the suffix: it goes first.
    if (restart) m_ambientSound->Stop();
    m_ambientSound->SetSuffix(SeasonName(m_season));
    if (restart) m_ambientSound->Reset();
  }
  if (IsReplayPlayback()) m_gameTime.SetReplay(&m_replay, &m_pump);
  // Every script the start compiled (the computer players', the classes',
  // the map's) is verified and prepared now rather than on its first run
  // in play.
  if (g_scriptRegistry) g_scriptRegistry->PrepareScripts();
  return nullptr;
}

void CZNGame::KeepStartPointsOnMap() {
  const CZNMap* map = GetCurrentMap();
  if (!map) return;
  auto keep = [&](TPoint* p, const char* whose, int32_t player) {
    const TPoint was = *p;
    if (p->ClampToRect(map->rect)) return;
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Start point (%d, %d) of %s %d lies outside the map: moved to (%d, %d)", was.x, was.y,
                         whose, player, p->x, p->y);
  };
  for (int32_t n = 0; n < 16; ++n)
    if (CZNPlayer* player = GetPlayer(n)) keep(&player->startpoint, "player", n);
  TPoint start{m_mapData.startx, m_mapData.starty};
  keep(&start, "map", 0);
  m_mapData.startx = start.x;
  m_mapData.starty = start.y;
}

const char* CZNGame::End() {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Game ended at game time %d after %d command ticks",
                       static_cast<int32_t>(m_gameTime.GetGameTime()),
                       static_cast<int32_t>(m_gameTime.GetTickCounter()));
  m_gameTime.SetReplay(nullptr, nullptr);
  return CZNBasicGame::End();
}

const char* CZNGame::InitData(const std::string& startMap, int32_t loadObjects, int32_t season) {
  m_lastCmdStartTime = 0;
  // What the game-level script functions computed for another map (the
  // NoTents answer) is computed again for this one, and the end message of
  // an earlier game is not this game's; the window follows
  // this game's unit.
  ResetGameFunctionState();
  g_viewFollowHandle = m_followedUnit;
  if (const char* err = CZNBasicGame::InitData(startMap, loadObjects, season)) return err;
  // The map's notes; a restored state reloads them with the quest log.
  if (!m_startSettings || !m_startSettings->restoring) LoadMapNoteDefinitions();
  // The talk markers' manager: a restored game brings its own.
  if (!m_startSettings || !m_startSettings->restoring) CreateConvMarkerMan();
  if (loadObjects && m_localPlayer) m_localPlayer->status = kPlayerPlaying;
  // The sequences that may start do (a restored game has its own).
  if (CZNMap* map = GetCurrentMap(); map && map->sequences && loadObjects)
    map->sequences->RunPendingSequences();
  return nullptr;
}

const char* CZNGame::Play() {
  if (m_mapWindow) m_mapWindow->Update();
  FrameTimeProfileTrigger();
  uint32_t now = RealTimeNow();
  if (m_realTimeOrigin == 0xFFFFFFFF) m_realTimeOrigin = now;
  if (m_realThreads) m_realThreads->RunUntil(now - m_realTimeOrigin);
  ProcessInputPending(m_userInput);
  return nullptr;
}

void CZNGame::HidePauseMenu() {
  if (m_pauseDialog && m_pauseDialogAlive) {
    m_pauseDialog->SetWatcher(nullptr);
    delete m_pauseDialog;
  }
  m_pauseDialog = nullptr;
  m_pauseDialogAlive = 0;
  m_pauseMenuShown = false;
}

// The pause window: "menuini/Paused.ini" on the desktop, built with the
// game's control type registry. Without a desktop (tools, headless runs)
// or a template the game is paused all the same; a template that cannot be
// built is logged.
int32_t CZNGame::ShowPauseMenu() {
  m_pauseMenuShown = true;
  CDesktop* desktop = GetAppDesktop();
  if (!desktop || (m_pauseDialog && m_pauseDialogAlive)) return 1;
  auto* dialog = new CUITemplateDlg(desktop);
  if (const char* err = dialog->LoadLayout("menuini/Paused.ini", nullptr, nullptr, GameControlRegistry)) {
    GetLog()->Error("Pause window menuini/Paused.ini: %s", err);
    delete dialog;
    return 1;
  }
  dialog->OnCreate();
  m_pauseDialogAlive = 1;
  dialog->SetWatcher(&m_pauseDialogAlive);
  m_pauseDialog = dialog;
  return 1;
}

bool CZNGame::IsReplayPlayback() const {
  return m_replay.settings && m_replay.settings->playdemo != 0 &&
         dynamic_cast<const CZNGameSingle*>(this) != nullptr;
}

namespace {

// The first map object (slot grid order) of the player whose class is or
// derives from "BaseTownhall", or null.
const CZNMapObj* FirstTownHallOf(int32_t player) {
  const CZNMap* map = GetCurrentMap();
  if (!map || player < 0 || player > 15) return nullptr;
  const CZNMapObj* found = nullptr;
  ForEachSlotObjInRect(*map, map->rect, 1u << player, [&](MapSlotObj* o) {
    const auto* m = dynamic_cast<const CZNMapObj*>(o);
    if (!found && m && m->GetScriptClass() && IsOfClass(m->GetScriptClass(), "BaseTownhall")) found = m;
  });
  return found;
}

}  // namespace

// --- CZNGameSingle ---

void CZNGame::CenterFirstView(const TZNBasicGameSettings* settings) {
  // A new game on a drawn map opens at the local player's start point.
  CZNPlayer* local = GetLocalPlayer();
  if (settings && !settings->restoring && !settings->random && g_view && local) {
    const TPoint s = MapToScreen(local->startpoint);
    g_view->CenterOn(s.x, s.y, nullptr);
  }
  // A new random map opens at the local player's first town hall.
  if (settings && !settings->restoring && settings->random && g_view && local)
    if (const CZNMapObj* hall = FirstTownHallOf(local->ID())) {
      const TPoint s = MapToScreen(hall->GetPos());
      g_view->CenterOn(s.x, s.y, nullptr);
    }
}

const char* CZNGameSingle::Start(TZNBasicGameSettings* settings) {
  if (const char* err = CZNGame::Start(settings)) return err;
  CenterFirstView(settings);
  // The victory script's own errors are logged; the game goes on.
  // A restored game gets its running scripts back from the save.
  if (CZNMap* map = GetCurrentMap(); map && !settings->restoring)
    map->CompileVictoryScript(m_gameData.victory_condition, m_gameData.victory_threshold);
  return nullptr;
}

const char* CZNGameSingle::Pause(int32_t) {
  SetPause(1);
  return nullptr;
}
const char* CZNGameSingle::Resume(int32_t) {
  SetPause(0);
  return nullptr;
}
const char* CZNGameSingle::TogglePause(int32_t) {
  SetPause(!IsPaused());
  return nullptr;
}

const char* CZNGameSingle::Frame() {
  if (const char* err = Play()) return err;
  uint32_t before = m_gameTime.GetGameTime();
  if (IsReplayPlayback() && before >= static_cast<uint32_t>(m_replay.savedTime) &&
      m_replay.savedTime > 0 && !IsPaused()) {
    // The replay has ended: input is blocked with the bars hidden.
    BlockControllerInput(m_userInput, true, true);
    Pause(0);
    HidePauseMenu();
  }
  uint32_t now = RealTimeNow();
  m_gameTime.Update(now);
  if (m_gameTime.IsTickDone()) {
    m_gameTime.StartTick(kTickLength, 0);
    if (!m_gameOver) m_pump.Tick();
  }
  AddLocalGameTime(before);
  UpdateFps(now);
  return nullptr;
}

void CZNGame::ShowFpsText(const char* text) {
  m_fpsText = g_fpsDisplay ? text : "";
  SetGameTextLineText(m_fpsLine, m_fpsText.c_str());
}

void CZNGame::UpdateFps(uint32_t now) {
  if (now - m_lastPrintTime <= 1000) return;
  uint32_t elapsed = now - m_lastPrintTime;
  m_fps = (m_frameCounter - m_lastPrintFrame) * 100000u / elapsed;
  const GameTimeState& s = m_gameTime.State();
  char text[128];
  std::snprintf(text, sizeof(text), "FPS: %d.%02d Mem: %dK Tick: %d Prof:%d PF:%d",
                static_cast<int32_t>(m_fps / 100), static_cast<int32_t>(m_fps % 100), 0,
                static_cast<int32_t>(s.tickGameEnd - s.tickGameStart), 0, 0);
  ShowFpsText(text);
  m_lastPrintTime = now;
  m_lastPrintFrame = m_frameCounter;
}

// --- Start-up services ---

namespace {

CZNBasicGame* CreateGame(GameKind kind) {
  switch (kind) {
    case GameKind::Single:
      return new CZNGameSingle();
    case GameKind::Adventure:
      return new CZNGameAdv();
    case GameKind::Multiplayer:
      return new CZNGameMultiplayer();
    case GameKind::Editor:
      if (auto create = GetEditorHooks().createGame) return create();
      GameLogLine("The editor is not part of this program");
      return nullptr;
    default:
      GameLogLine("This kind of game is not built yet");
      return nullptr;
  }
}

bool TraceClock(ThreadTraceClock* out) {
  CZNBasicGame* game = GetGame();
  if (!game) return false;
  const GameTimeState& s = game->GetGameTime().State();
  out->gameTime = s.gameTime;
  out->ticksStarted = s.tickCounter;
  out->tickStartTime = s.tickGameStart;
  return true;
}

}  // namespace

const char* InitGameData() {
  RegisterMapObjectClasses();
  RegisterAreaClass();
  CFile* stats = nullptr;
  if (!g_config.scriptCompileStats.empty())
    stats = FileOpen(g_config.scriptCompileStats.c_str(),
                     FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr);
  if (const char* err =
          InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, stats))
    return err;
  if (!g_scriptRegistry) g_scriptRegistry = new CompiledScriptRegistry();
  // The runner signatures are parsed once; the class registry starts empty
  // and the first game's InitGame loads it.
  if (const char* err = ParseRunnerSignatures()) return err;
  if (!g_scRegistry) g_scRegistry = new CZNSCRegistry();
  return CreateCommandRegistry("data/commands.xml");
}

void DoneGameData() {
  DestroyCommandRegistry();
  FreeItemTypeLists();
  FreeGameScripts();
  delete g_scriptRegistry;
  g_scriptRegistry = nullptr;
  UnloadAllEntities();
  FreeScriptHost();
}

int32_t ShellCloseFilter(HeapMessage* msg, int32_t* result) {
  if (msg->id != kEvClose || msg->sender.kind != kMsgAddrMainWindow) return 1;
  *result = 0;
  // The editor asks about unsaved changes first (cancel keeps it open); a
  // test play closes back into the editor.
  if (g_shell.editor) {
    auto ask = GetEditorHooks().askSaveChanges;
    if (ask && ask() == 2) return 0;
  }
  CZNBasicGame* game = GetGame();
  CNetTransport* transport = GetNetTransport();
  if (game && !g_shell.editor && g_shell.testPlay) {
    RequestTestPlayToggle();
  } else if (KindOf<CZNGameMultiplayer>(game) && transport && transport->GetPeerMask() != 0) {
    // Peers still play: the end dialog tells them, then quits on its button
    // (a request while it is open is answered by the open dialog).
    if (!GetEndMultiplayerDialog()) OpenEndMultiplayerDialog();
  } else if (game) {
    // A player who closes the window mid-game is asked first, as the game
    // menu's Quit asks; a request made by the program's own test hook
    // (TakeScriptedCloseRequest) stands for a confirmed one.
    auto ask = GetGameMenuHooks().askQuitOnClose;
    if (TakeScriptedCloseRequest() || !ask || !ask()) game->Quit();
  } else if (CSystem* system = GetAppSystem()) {
    system->Quit();
  }
  return 0;
}

void InstallGameShellHooks() {
  ShellHooks& hooks = GetShellHooks();
  hooks.createGame = CreateGame;
  hooks.initGameData = InitGameData;
  hooks.doneGameData = DoneGameData;
  hooks.saveGame = SaveGameWithThumbnail;
  hooks.loadGame = LoadGame;
  hooks.loadReplay = LoadReplay;
  SetThreadTraceClock(TraceClock);
}
