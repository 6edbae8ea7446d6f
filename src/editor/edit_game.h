// The editor's game object: the game that runs while the built-in editor is
// open.
//
// It mounts the edited adventure or scenario as a working pack (every change
// lands in the scratch file "tempadv.sdw" until a save, edited_game_mount.h),
// keeps the 16 player set-ups of the edited game, builds the editor's two
// bars over the map view and answers the shell's save, load, change-map and
// frame requests. No game logic runs: there are no command ticks; a frame
// only runs the three thread managers up to the elapsed time (animations)
// and repaints.
//
// The editor's module state (the modified flag, the current map tool, the
// undo buffer, the tools dialog) exists only between Start and End of this
// game. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "editor/sequence_store.h"
#include "game/shell/basic_game.h"
#include "game/shell/player_data.h"

class CHPFS;
class CWindow;
class CShadowFile;
class CZNEditorBar;
class CZNScriptObj;
class CZNTextLine;

class CZNEditGame : public CZNBasicGame {
 public:
  // The basic game's identity: the editor game has no class name of its own.
  CZNEditGame();
  ~CZNEditGame() override;

  // --- The loop's sequence ---
  const char* InitGame() override;  // "Edit::Init": clears the modified flag
  const char* DoneGame() override;  // "Edit::Done"
  // "Edit::Start": the basic game's Start (which mounts the working pack),
  // then the 16 player set-ups from the settings, fog and exploration off;
  // a template pack gets its texts translated ("map template").
  const char* Start(TZNBasicGameSettings* settings) override;
  const char* End() override;  // "Edit::End"
  // "Edit::Play": never fails. The first frame sets the clock, so elapsed
  // time starts at 0.
  const char* Frame() override;
  // Saves the current map, then loads `mapName`. A failed save is shown and
  // the editor stays on its map (its error returned).
  const char* ChangeMap(const char* mapName) override;
  // SaveAdventureAs (edited_game_mount.h).
  const char* Save(const char* name) override;
  // EditLoad (edited_game_mount.h).
  const char* Load(const char* name) override;
  const char* Pause(int32_t) override { return nullptr; }
  const char* Resume(int32_t) override { return nullptr; }
  const char* TogglePause(int32_t) override { return nullptr; }

  // The basic game's map loading, then the map's notes (the list form the
  // editor edits) and the fog and exploration display off.
  const char* InitData(const std::string& startMap, int32_t loadObjects, int32_t season) override;

  // --- Folder and map ---
  const char* MountGameFolder(const char* path) override;  // MountEditedGame
  const char* UnmountGameFolder() override;
  // The current map's notes, description, grids and objects; the first
  // error.
  const char* SaveMap() override;
  // The map view and console of the basic game, then the tool status line,
  // the brush size line and the two bars (command bar over the top 80
  // rows, info bar over the bottom 54, the desktop's width).
  const char* CreateGameScreen() override;
  const char* DestroyGameScreen() override;

  // --- What panels, tools and commands use ---
  void SetModified() { m_modified = true; }
  bool IsModified() const { return m_modified; }
  void ClearModified() { m_modified = false; }
  // Player set-up n for 0 <= n <= 15, else null.
  CZNPlayerData* GetEditPlayerData(int32_t n) { return n >= 0 && n < 16 ? &m_playerSetups[n] : nullptr; }
  bool IsPackReadOnly() const { return m_readOnly; }
  // The game folder is "packs/emptyadv" or "packs/emptyscn" (exactly).
  bool IsTemplate() const;
  // Centres the view on the object's screen point (left edge cut toward
  // zero to a multiple of 4); nothing for null.
  void CenterViewOnObject(const CZNScriptObj* object);
  // Another season (1..3): views, entities, shaders, terrain layers and
  // decorations are reloaded. Nothing for 0 or the current season; the
  // first error.
  const char* SetEditorSeason(int32_t season);
  CZNGameData& EditGameData() { return m_gameData; }
  MapList& EditMapList() { return m_mapList; }
  // The game's and the current map's sequences as the editor edits them.
  TZNSequenceList& GameSequences() { return m_gameSequences; }
  TZNSequenceList& MapSequences() { return m_mapSequences; }
  // Writes a list back (source 1 the game's, 0 the map's), its folder made
  // when missing. Nothing is written for a file that could not be read (a
  // damaged file stays as it is rather than being replaced by an empty
  // list) nor for an empty list where no file was. Null, or the error name.
  const char* SaveSequenceList(int32_t source);
  void SetGameName(const std::string& name) { m_gameName = name; }
  void MarkFolderMounted(bool on) { m_folderMounted = on; }
  int32_t GetAnimations() const { return m_animations; }
  bool HasStarted() const { return m_started; }
  uint32_t GetFirstFrameTime() const { return m_firstFrame; }
  uint32_t GetLastElapsed() const { return m_lastElapsed; }
  CZNEditorBar* GetCommandBar() const { return m_commandBar; }
  CZNEditorBar* GetInfoBar() const { return m_infoBar; }
  // The tool status line and the brush-size line (nothing before the
  // game screen exists).
  void SetToolLineText(const char* text);
  void SetBrushLineText(const char* text);

  // The working pack (edited_game_mount.cpp fills these).
  CHPFS* m_packService = nullptr;
  CShadowFile* m_workingFile = nullptr;
  bool m_readOnly = false;

 private:
  void TranslateTemplateTexts();

  void LoadSequenceList(int32_t source);

  CZNPlayerData m_playerSetups[16];
  bool m_modified = false;
  TZNSequenceList m_gameSequences, m_mapSequences;
  // Per list: 0 no file was read, 1 read, 2 a file that did not parse.
  int32_t m_gameSequencesState = 0, m_mapSequencesState = 0;
  bool m_started = false;
  uint32_t m_firstFrame = 0xFFFFFFFFu;
  uint32_t m_lastElapsed = 0;
  CZNEditorBar* m_commandBar = nullptr;
  CZNEditorBar* m_infoBar = nullptr;
  CZNTextLine* m_toolLine = nullptr;
  CZNTextLine* m_brushLine = nullptr;
};

// The viewport of the same size as `viewport` whose middle is the screen
// point, its left edge cut toward zero to a multiple of 4 (the right edge
// moved with it).
TRect CenteredViewport(const TRect& viewport, TPoint screenPoint);

// The running editor game, or null (no game, or another kind).
CZNEditGame* GetEditGame();
// Told when an editor game has started and after each save (tools print
// them). Members may be null.
struct EditorObservers {
  void (*started)(CZNEditGame* game) = nullptr;
  void (*saved)(const char* name, const char* err) = nullptr;
};
EditorObservers& GetEditorObservers();
// Deletes an editor window at the next frame (or when the editor ends): a
// window that closes itself from its own handler is deleted after it.
void ScheduleEditorWindowDelete(CWindow* window);
// The "delobjects" key over an explorer tree: runs the action of the tree's
// selected delete-all item; false (nothing done) for anything else.
bool DeleteExplorerFolderIn(CWindow* window);
