/*
 * Connects the editor to the rest of the program by filling three tables of callbacks: the shell's
 * editor hooks, the debug command hooks and the integrity test's services. The shell hands games
 * over as CZNBasicGame, so entries that need the editor's own game narrow it with AsEditor.
 * Several debug and integrity entries instead look up the running editor game at the moment they
 * are called, and so cope with there being none. A test play saves the window layout in
 * PrepareTestPlay and gets it back through the testPlayEnded hook.
 */
#include "editor/editor_install.h"

#include "editor/edit_game.h"
#include "editor/edited_game_mount.h"
#include "editor/editor_commands.h"
#include "editor/choose_dlg.h"
#include "editor/conv_panel.h"
#include "editor/dialog_editor_dlg.h"
#include "editor/editor_tools_install.h"
#include "editor/editor_tools_prompt.h"
#include "editor/explorer.h"
#include "editor/file_dlg.h"
#include "editor/obj_props.h"
#include "editor/integrity/adventure_integrity.h"
#include "editor/script_edit_wnd.h"
#include "editor/settlements_panel.h"
#include "editor/tools/area_tools.h"
#include "editor/tools/areas_branch.h"
#include "editor/tools/decor_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/height_tool.h"
#include "editor/tools/terrain_tool.h"
#include "editor/tools/tool_wnd.h"
#include "editor/tools/tools_dialog.h"
#include "game/shell/game_mount.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/editor_hooks.h"
#include "game/shell/game_loop.h"

namespace {

// Gives null both for a null game and for a game of another kind.
CZNEditGame* AsEditor(CZNBasicGame* game) { return dynamic_cast<CZNEditGame*>(game); }

// Returns null on success and the error otherwise; folder and mapName are written only on success.
const char* PrepareTestPlay(CZNBasicGame* editor, std::string* folder, std::string* mapName) {
  CZNEditGame* game = AsEditor(editor);
  if (!game) return ERR_UNKNOWN;
  // The layout is read from the open windows, so it is kept first, before the pack is prepared and
  // the editor game goes away.
  SaveEditorUIState();
  if (const char* err = PrepareTestPlayPack(game)) return err;
  *folder = kTestPlayFolder;
  *mapName = game->GetMapName();
  return nullptr;
}

}  // namespace

void InstallEditor() {
  EditorHooks& hooks = GetEditorHooks();
  hooks.createGame = []() -> CZNBasicGame* { return new CZNEditGame(); };
  hooks.askSaveChanges = AskSaveChanges;
  // A game that is not the editor's counts as unmodified.
  hooks.isModified = [](CZNBasicGame* g) {
    CZNEditGame* game = AsEditor(g);
    return game && game->IsModified();
  };
  hooks.askYesNoCancel = [](const char* text) { return AskYesNoCancel(text); };
  hooks.prepareTestPlay = PrepareTestPlay;
  hooks.copySettingsToGame = [](CZNBasicGame* g, TZNBasicGameSettings* s) { CopyEditSettingsToGame(AsEditor(g), s); };
  hooks.testPlayEnded = [](CZNBasicGame*) { RestoreEditorUIState(); };
  hooks.testPlayAbandoned = DropKeptPack;
  DebugCommandHooks& debug = GetDebugCommandHooks();
  // Both are needed: the shell can be in editor mode while no editor game exists, as during a test
  // play.
  debug.inEditor = []() { return g_shell.editor && GetEditGame() != nullptr; };
  debug.requestTestPlayToggle = RequestTestPlayToggle;
  debug.saveEditorUI = SaveEditorUIState;
  debug.restoreEditorUI = RestoreEditorUIState;
  debug.changeSeason = [](int32_t season) {
    if (CZNEditGame* game = GetEditGame()) game->SetEditorSeason(season);
  };
  debug.openExplorer = [](int32_t x, int32_t y) { OpenExplorerDlg(x, y); };
  debug.toggleMapTools = ToggleMapToolsDialog;
  debug.undoMemory = []() {
    const CZNEditUndo* undo = GetEditUndo();
    return undo ? undo->GetMemoryInUse() : 0;
  };
  // The developer windows (choose dialog, script and dialog editors) and
  // their script functions, registered in every game mode so that function
  // ids never move.
  InstallEditorTools();
  hooks.registerScriptEditorFunctions = RegisterScriptEditorFunctions;
  hooks.registerDialogEditorFunctions = RegisterDialogEditorFunctions;
  hooks.registerChooseFunctions = RegisterChooseFunctions;
  // EditorToolsAnswer counts from 1, so the box's result is shifted by one: 2 becomes 3,
  // kEditorAnswerCancel.
  SetEditorToolsAsk([](const char*, const char* text) { return AskYesNoCancel(text) + 1; });
  // The integrity test works on the editor's map table and working pack.
  IntegrityEditorServices& integrity = GetIntegrityEditorServices();
  // The running editor game supplies its own map table; without one the maps are listed from the
  // current game's folder.
  integrity.getMapTable = [](std::map<std::string, std::string>* maps) {
    if (CZNEditGame* game = GetEditGame()) *maps = game->EditMapList();
    else EnumerateMaps("CurrentGame/Maps/", maps);
  };
  integrity.saveCurrentGameState = []() {
    if (CZNEditGame* game = GetEditGame()) SaveCurrentGameState(game);
  };
  integrity.applyAllPropertyDialogs = ApplyAllExplorerPanels;
  InstallExplorerPanels();
  InstallAreasBranch();
  InstallAreaTools();
  InstallDecorTool();
  InstallHeightTool();
  InstallTerrainTool();
  InstallObjectPanels();
  InstallStoryBranches();
}
