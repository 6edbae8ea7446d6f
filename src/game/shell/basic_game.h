// The game object: the root of every game session.
//
// Exactly one game object exists at a time (GetGame). The loop over games
// creates it, then calls InitGame, Start(settings), Resume, one Frame per
// pass, and at the end End, DoneGame and the destructor. It owns what every
// session shares: the command pump, game time, the three game-time thread
// managers (0 synchronised, 1 local, 2 real time), the sixteen player
// records, the two random generators (the synchronised CLcgRandom seeded
// with "syncseed", from which only game logic draws; the local CRandom for
// everything else) and the scalars saved with a game.
//
// Game time advances only through GameTime::Update on the frame; commands
// reach the state only through the pump (QueueCommand). Every operation
// returns null for success or a static error name. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "foundation/random.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_time.h"
#include "game/shell/setup_records.h"

class CFile;
class CWideFont;
class CZNCmdBase;
class CZNConsole;
class CZNPersistStream;
class CZNScriptObj;
class UserInput;
class CZNMusicPlayer;
class CZNFog;
class CZNGameWnd;
class CZNTextLine;
class AmbientSoundHandle;
class CZNWater;
class CZNTerrainType;
class TextRing;
class ThreadManager;
class TZNBasicGameSettings;

// The save version this build writes.
constexpr int32_t kSaveVersion = 121;

class CZNBasicGame : public CObject {
  DM_DECLARE_CLASS(CZNBasicGame, CObject)
 public:
  // Game over and fog of war set, three thread managers (1000 buckets, 32
  // records per chunk; the synchronised one folds into the "threads" hash)
  // registered as the game's, the local generator seeded from the clock.
  CZNBasicGame();
  ~CZNBasicGame() override;
  CZNBasicGame(const CZNBasicGame&) = delete;
  CZNBasicGame& operator=(const CZNBasicGame&) = delete;

  // --- The loop's sequence ---
  // Loads the session's data (script classes, items, bonus table,
  // formations) and compiles "data/pathfinderinit.vs" ("WHATAMESS" when it
  // does not compile).
  virtual const char* InitGame();
  virtual const char* DoneGame();
  // Seeds, players (random races drawn from the synchronised generator),
  // game folder, InitData.
  virtual const char* Start(TZNBasicGameSettings* settings);
  virtual const char* End();
  // "Not implemented yet" here; each playable class has its own.
  virtual const char* Frame();
  virtual const char* ChangeMap(const char* mapName);
  virtual const char* Save(const char*) { return ERR_NOTIMPL; }
  virtual const char* Load(const char*) { return ERR_NOTIMPL; }
  // Pause, Resume and TogglePause ignore their argument; empty here.
  virtual const char* Pause(int32_t) { return nullptr; }
  virtual const char* Resume(int32_t) { return nullptr; }
  virtual const char* TogglePause(int32_t) { return nullptr; }
  // Refused (0) after game over unless a replay plays; the argument when the
  // state is already in force; otherwise pauses or resumes game time and
  // shows or hides the pause menu.
  virtual int32_t SetPause(int32_t on);
  virtual bool IsPaused() const { return m_gameTime.IsPaused(); }
  virtual void HidePauseMenu() {}
  virtual int32_t ShowPauseMenu() { return 0; }
  virtual bool IsPauseMenuShown() const { return false; }
  // Asks the platform to quit (the loop then ends).
  virtual void Quit();
  // Compiles a script line with the signature "void" and runs it; a bare
  // identifier becomes a call (see PromptText).
  virtual const char* Prompt(const char* text);

  // Reads the help line's place ([HelpText] x and y of the game constants;
  // a missing key is logged and its error returned) and builds the game
  // screen: the game map window over the game area (on the application's
  // desktop, when there is one), the help line, and the input controller's
  // bars and timers (UserInput::LoadCommandBars), then, on a desktop, the
  // zoom map with the map's picture ("ALLOCFAIL" when it cannot be made),
  // and, with a map view, the FPS line 400 pixels left of the map window's
  // right edge and 40 pixels above its bottom.
  virtual const char* CreateGameScreen();
  virtual const char* DestroyGameScreen();
  // The game map window, or null (headless runs without a desktop).
  CZNGameWnd* GetMapWindow() const { return m_mapWindow; }
  // The FPS line of the game screen, or null (no map view).
  CZNTextLine* GetFpsLine() const { return m_fpsLine; }
  // The ambient sound record (InitGame to DoneGame), or null.
  AmbientSoundHandle* GetAmbientSound() const { return m_ambientSound; }
  int32_t GetHelpTextX() const { return m_helpTextX; }
  int32_t GetHelpTextY() const { return m_helpTextY; }

  // --- Saved state (the order is the save format) ---
  // The game's whole state through one persist stream: fog states, the
  // restored sync hashes, player, game and map names, environment, scalars,
  // seeds, the command pump, PersistWorld, and the rest. A load restores the
  // eight saved hashes at its end (folds made while loading are dropped).
  virtual void PersistState(CZNPersistStream* stream);
  // The world: game time, the synchronised and local thread managers, the
  // players, the map and the owners that follow them.
  virtual void PersistWorld(CZNPersistStream* stream);
  // Game time, pump, seeds, hashes, the sync trace and every synchronised
  // object's dump, as text.
  std::string DumpStateText(bool withTrace = true) const;
  const char* DumpState(CFile* file) const;

  // --- Game data and folder (the data and map loading of the game) ---
  virtual std::string GetStartMap() { return m_gameData.start_map; }
  // Terrain types, the map (from "CurrentMap/", or an empty map of the
  // settings' size when a saved state is restored), the view, game speed
  // and exploration. A game without a folder (empty game path) loads no
  // terrain types and no map.
  virtual const char* InitData(const std::string& startMap, int32_t loadObjects, int32_t season);
  virtual const char* DoneData();
  // Mounts path + ".BFHP" as "CurrentGame/" and lists its maps. An empty
  // path mounts nothing (a game without a folder, as the game object's own
  // tests run it).
  virtual const char* MountGameFolder(const char* path);
  virtual const char* UnmountGameFolder();
  // "CurrentGame/Maps/<name>/" as "CurrentMap/"; "Unknown error" (logged
  // "Game not found!") when it cannot be mounted.
  virtual const char* MountMap(const char* name);
  virtual void UnmountMap();
  // The map's grids to "CurrentMap/terrain", then its objects to
  // "CurrentMap/map.obj.xml"; the first error.
  virtual const char* SaveMap();
  const MapList& GetMapList() const { return m_mapList; }
  const CZNMapData& GetMapData() const { return m_mapData; }
  int32_t GetTerrainTypeCount() const { return m_terrainTypeCount; }
  const CZNTerrainType* GetTerrainTypes() const { return m_terrainTypes; }
  CZNTerrainType* GetTerrainTypes() { return m_terrainTypes; }

  // --- Questions of the pump and game time ---
  virtual bool IsAdventure() const { return m_gameData.adventure != 0; }
  // A single-player game whose settings have "playdemo".
  virtual bool IsReplayPlayback() const { return false; }
  // The tick history of a playable game; null for others.
  virtual CZNReplayRecord* GetTickHistory() { return nullptr; }
  uint32_t GetGameTimeValue() const { return m_gameTime.GetGameTime(); }

  // --- Services other subsystems call ---
  // Hands a command (with its player) to the pump's local queue.
  void QueueCommand(CZNCmdBase* command);
  int32_t NewCommandId() { return m_cmdIdSeed++; }
  // The start time of the last described order (orders of one moment start
  // 8 ms apart).
  uint32_t GetLastCommandStartTime() const { return static_cast<uint32_t>(m_lastCmdStartTime); }
  void SetLastCommandStartTime(uint32_t t) { m_lastCmdStartTime = static_cast<int32_t>(t); }
  void SetLocalPlayer(int32_t n);
  CZNPlayer* GetLocalPlayer() const { return m_localPlayer; }
  // Player record n (0..15), or null.
  CZNPlayer* GetPlayer(int32_t n) { return n >= 0 && n < 16 ? &m_players[n] : nullptr; }
  // The 17 statistics records: the scratch record, then players 0 to 15.
  CZNPlayerStats* GetStatsBlock() { return m_playerStats; }
  void SetNextSeason(int32_t season) { m_nextSeason = season; }
  // The season of the running game (0 none, 1 spring, 2 autumn, 3 winter).
  int32_t GetSeason() const { return m_season; }
  // The game's difficulty (the settings' value at Start; 0, 1 or 2).
  int32_t GetDifficulty() const { return m_difficulty; }
  void SetDifficulty(int32_t difficulty) { m_difficulty = difficulty; }
  // The settings fix the game speed ("gamespeed" not -1): scripts do not
  // change it.
  bool IsSpeedFixed() const { return m_speedFromSettings != 0; }
  // The view lock flag (saved as "viewlocked"): while set, the player's
  // edge and key scrolling do not move the view.
  bool IsViewLocked() const { return m_viewLocked != 0; }
  void SetViewLocked(bool locked) { m_viewLocked = locked ? 1 : 0; }
  // Appends the player and, when its "allied" field is set, every other of
  // the first eight players allied with it both ways (bit 0 of both
  // relations) whose own "allied" field is set.
  void CollectTeamMembers(int32_t player, std::vector<int32_t>* out);

  // Fog of war and the colorize flag of the game.
  bool IsFogOfWarOn() const { return m_fogOfWar != 0; }
  // On: the fog layer's "visible" state unless the map says NoFog, its
  // "explvisible" state unless it says NoExplore, the fog recomputed. Off:
  // both states off, the terrain re-rendered, object visuals redrawn.
  // Neither changes game state.
  void FogOfWarOn();
  void FogOfWarOff();
  // The fog layer (made by InitData), or null.
  CZNFog* GetFog() const { return m_fog; }
  // The fog layer's states from the game's flags (after a load).
  void ApplyFogStates();
  void RefreshFog();
  bool IsColorize() const { return m_colorize != 0; }
  void SetColorize(bool on) { m_colorize = on ? 1 : 0; }

  // --- Victory and defeat (victory.cpp) ---
  // Player `index` (0..15) has lost (lost != 0) or its team has won:
  // statuses, the losers' orders stopped, and at the game's end game over,
  // the tick limit at the tick counter and the map revealed.
  virtual void PlayerDefeated(int32_t index, int32_t lost);
  // The game ended for this machine (outside the editor and adventures).
  void EndGameForLocalPlayer();
  // Times EndGameForLocalPlayer ran (the end-of-game menu opens once per
  // call).
  uint32_t GetEndGameCount() const { return m_endGameCount; }

  // --- The adventure party ---
  // The units of the hero party in order (adventure games); persisted by
  // reference as "party".
  ObjList& GetParty() { return m_party; }
  // The party hooks: the adventure game keeps the party; other games take
  // no party members.
  virtual void AddPartyMember(CZNScriptObj*) {}
  virtual void RemovePartyMember(CZNScriptObj*) {}

  CZNCmdPump& GetPump() { return m_pump; }
  GameTime& GetGameTime() { return m_gameTime; }
  CLcgRandom& GetSyncRandom() { return m_syncRandom; }
  CRandom& GetLocalRandom() { return m_localRandom; }
  ThreadManager* GetSyncThreadManager() const { return m_syncThreads; }
  ThreadManager* GetLocalThreadManager() const { return m_localThreads; }
  ThreadManager* GetRealTimeThreadManager() const { return m_realThreads; }
  const CZNGameData& GetGameData() const { return m_gameData; }
  const std::string& GetGameName() const { return m_gameName; }
  const std::string& GetMapName() const { return m_mapName; }
  bool IsGameOver() const { return m_gameOver != 0; }
  void SetGameOver(bool over) { m_gameOver = over ? 1 : 0; }
  bool IsDataReady() const { return m_dataReady != 0; }
  // The message console over the map view (made with the view in InitData,
  // deleted in DoneData); null before.
  CZNConsole* GetConsole() const { return m_console; }
  // The local input controller (made in InitData, deleted in DoneData).
  UserInput* GetInput() const { return m_userInput; }
  // Replaces the console (owned from then on; null deletes it): tests and
  // tools that run a game without a map view.
  void AdoptConsole(CZNConsole* console);
  static constexpr const char* kStandardFont = "fonts/DejaVuSans12.apf";
  uint32_t GetFrameCounter() const { return m_frameCounter; }
  uint32_t GetFps() const { return m_fps; }

 protected:
  const char* LoadGameTerrainTypes();
  const char* LoadGameMap(const std::string& startMap, bool loadObjects);
  // Starts the music player on the real-time manager (InitData).
  void StartMusic();
  void StopMusic();
  // Stops and deletes the ambient sound record.
  void DestroyAmbientSound();
  // Game time's speed: the settings' "gamespeed", or [GamePlay] NormalSpeed
  // of the game constants when that is -1, limited to 1..100000.
  void ReadGameSpeed();
  // Creates the formation class registry and the combat bonus table and
  // loads the standard items, the bonuses and the formation classes, in
  // this order; the first error name (logged with its file) fails.
  const char* LoadRulesData();
  static const char* RulesError(const char* file, const char* err);
  // Deletes the formation classes and the bonus table (DoneGame).
  void FreeRulesData();
  void CreateConsole();
  void DestroyConsole();
  // Unregisters (when still registered) and deletes the three managers.
  void ReleaseThreadManagers();

  TZNBasicGameSettings* m_startSettings = nullptr;  // the settings of Start

  std::string m_mapName;
  std::string m_gameName;
  CZNGameData m_gameData;
  CZNMapData m_mapData;
  MapList m_mapList;
  bool m_folderMounted = false;
  bool m_mapMounted = false;
  CZNTerrainType* m_terrainTypes = nullptr;  // 16 records, made by InitData
  int32_t m_terrainTypeCount = 0;
  int32_t m_colorize = 0;
  int32_t m_animations = 0;
  int32_t m_fogOfWar = 1;
  int32_t m_gameOver = 1;
  int32_t m_speedFromSettings = 0;
  uint32_t m_realTimeOrigin = 0;
  uint32_t m_frameCounter = 0;
  uint32_t m_lastPrintFrame = 0;
  uint32_t m_lastPrintTime = 0;
  uint32_t m_fps = 0;
  int32_t m_cmdIdSeed = 0;
  int32_t m_lastCmdStartTime = 0;
  int32_t m_difficulty = 0;
  CZNCmdPump m_pump;
  GameTime m_gameTime;
  int32_t m_dataReady = 0;
  ThreadManager* m_syncThreads = nullptr;
  ThreadManager* m_localThreads = nullptr;
  ThreadManager* m_realThreads = nullptr;
  CLcgRandom m_syncRandom;
  CRandom m_localRandom;
  CZNPlayer* m_localPlayer = nullptr;
  CZNPlayer m_players[16];
  CZNPlayerStats m_playerStats[17];
  int32_t m_nextSeason = 0;
  int32_t m_season = 0;
  CZNMusicPlayer* m_music = nullptr;
  CZNWater* m_water = nullptr;
  CZNGameWnd* m_mapWindow = nullptr;
  CZNTextLine* m_fpsLine = nullptr;
  AmbientSoundHandle* m_ambientSound = nullptr;
  CZNFog* m_fog = nullptr;
  int32_t m_helpTextX = 0;
  int32_t m_helpTextY = 0;
  CZNConsole* m_console = nullptr;
  UserInput* m_userInput = nullptr;  // the local input controller
  CWideFont* m_consoleFont = nullptr;  // the standard font, from the resource cache
  int32_t m_explVisible = 1;
  int32_t m_viewLocked = 0;
  uint32_t m_endGameCount = 0;
  ObjList m_party;
};

// The current game object, or null (the loop's).
CZNBasicGame* GetGame();
// Player record n of the current game, or null (no game, n outside 0..15).
CZNPlayer* GetGamePlayer(int32_t n);
// The sync trace: the last 20000 lines written by the thread managers and
// the command pump.
TextRing* GetSyncTrace();
// The text Prompt compiles: a bare identifier (a letter or '_' first, then
// letters, digits and '_') followed by "();", any other text unchanged.
std::string PromptText(const char* text);

// The message box of "MenuIni/TransErr.ini" (text 666) saying that the
// game's pack (gameName + ".bfhp") is missing or has changed, translated;
// also logged. Only logged without a desktop.
void ShowMapNotTheSame(const std::string& gameName);

// Frees the code blocks of the last loaded game state (its interpreters
// must be gone: DoneData).
void ReleaseLoadedCodeStore();

// Game data of the whole program, run once at start-up and shutdown:
// persistent classes, script host with the game's registration routines,
// compiled-script registry, command registry ("data/commands.xml").
const char* InitGameData();
void DoneGameData();
// Fills the shell's hooks with the game's: game creation, game data, and
// the game thread managers' trace clock.
void InstallGameShellHooks();
