// The editor's commands: what the buttons of the command bar and info bar
// do (by control id), the editor's Quit and what the editor hands to a test
// play. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNEditGame;
class TZNBasicGameSettings;

// Control ids of the bars.
enum : uint32_t {
  kEdCmdZoomMap = 0x106,
  kEdCmdRandomMap = 0x1000,
  kEdCmdToolsDialog = 0x1001,
  kEdCmdMiniMap = 0x1002,
  kEdCmdExplorer = 0x1003,
  kEdCmdProperties = 0x1004,
  kEdCmdHideAll = 0x1005,
  kEdCmdNewScenario = 0x1010,
  kEdCmdNewAdventure = 0x1011,
  kEdCmdOpenAdventure = 0x1012,
  kEdCmdOpenScenario = 0x1013,
  kEdCmdSave = 0x1014,
  kEdCmdSaveAs = 0x1015,
  kEdCmdTestPlay = 0x1016,
  kEdCmdQuit = 0x1017,
  kEdCmdNextSeason = 0x1234,
};

// Runs the command of control `id` on the running editor game; other ids
// do nothing.
void OnEditorCommand(uint32_t id);
// The editor's Quit: asks about unsaved changes; No quits, Cancel stays,
// Yes saves (through the save dialog for a template or read-only pack) and
// quits.
void EditorQuit(CZNEditGame* game);
// Copies the editor's folder, animations, start player (the local player),
// last edited map and the 16 player set-ups into `settings`; nothing for
// null.
void CopyEditSettingsToGame(CZNEditGame* game, TZNBasicGameSettings* settings);
// The editor's window layout kept across a test play, while no editor game
// exists: the minimap (whether there was one, its rectangle), the map tools
// dialog (rectangle, folded, shown) and the explorer windows.
void SaveEditorUIState();
// Applies the kept layout to the new editor game's windows: the minimap is
// put back at its rectangle, or deleted when there was none.
void RestoreEditorUIState();
// Shows or hides the minimap; makes one when there is none.
void ToggleEditorMiniMap();

// Where a new explorer window opens: the top-left corners of the open ones
// each occupy the 25-pixel diagonal slot i when left / 25 = top / 25 = i
// (0..63; other corners occupy nothing); the first free slot i gives
// (i x 25, i x 25), 64 x 25 when all 64 are taken.
TShortPoint NextExplorerPosition(const std::vector<TShortPoint>& openCorners);

// The season after `season`: 1 -> 2 -> 3 -> 1, anything else 1.
int32_t NextEditorSeason(int32_t season);
