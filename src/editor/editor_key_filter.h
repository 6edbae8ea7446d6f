// The editor's keys and window groups.
//
// While the editor runs, EditorKeyFilter sees every key press (0x201) and
// release (0x202) on the window message queue before any window. The
// editor's shortcut actions (the action table of "data/znAction.xml", looked
// up as released keys) drive the map tools tree, hide and show all editor
// windows ("togglewnd": a tap switches, a hold longer than 500 ms switches
// back on release; the game's real-time clock), bring the next explorer or property window to the
// front ("nextwnd") and empty the folder under the mouse ("delobjects").
// Keys typed into a text field or a list stay with it.
//
// The groups: 1 the map tools dialog, 2 the minimap, 4 the explorer
// windows together with the object property dialogs. The explorer and
// property windows enter their lists here when they open (which shows what
// the toggle hid: every group for an explorer window, the explorer group
// for a property dialog) and leave when they close.
#pragma once

#include <cstdint>
#include <vector>

class CMessageHeap;
class CWindow;
struct HeapMessage;

enum : uint32_t {
  kEditorGroupMapTools = 1,
  kEditorGroupMiniMap = 2,
  kEditorGroupExplorers = 4,
  kEditorGroupAll = 7,
};

// What the filter reaches of windows other parts of the editor build; each
// member may be null.
struct EditorWindowHooks {
  // The map tools dialog, or null.
  CWindow* (*mapToolsDialog)() = nullptr;
  // Runs a tree action (the action number of the shortcut table) on the
  // map tools tree; false when there is no tree.
  bool (*toolTreeAction)(int32_t action) = nullptr;
  // Empties the explorer folder selected in `tree` when it is a tree
  // browser under the mouse; true when the key is consumed.
  bool (*deleteFolderIn)(CWindow* tree) = nullptr;
  // Checks the script of the front explorer window's panel ("compilescript");
  // true when a panel with a script took the key.
  bool (*checkScript)() = nullptr;
  // Makes the minimap when there is none (null: a plain CZNMiniMap on the
  // application's desktop).
  CWindow* (*createMiniMap)() = nullptr;
};
EditorWindowHooks& GetEditorWindowHooks();

void AddExplorerWindow(CWindow* window);
void RemoveExplorerWindow(CWindow* window);
void AddPropertyDialog(CWindow* window);
void RemovePropertyDialog(CWindow* window);
const std::vector<CWindow*>& ExplorerWindows();
const std::vector<CWindow*>& PropertyDialogs();

// 1 to let the message go on, 0 when it consumed it.
int32_t EditorKeyFilter(HeapMessage* msg);
// The queue's form of the filter, and its installation (Edit::Init) and
// removal (Edit::Done); installing resets the key state and hidden groups.
int32_t EditorKeyQueueFilter(HeapMessage* msg, int32_t* result);
void InstallEditorKeyFilter(CMessageHeap* queue);
void RemoveEditorKeyFilter(CMessageHeap* queue);
// While set, every message passes (the integrity test window runs).
void SetEditorKeyFilterDisabled(bool disabled);

void ToggleEditorWindows(uint32_t groups, bool together);
void ShowEditorWindows(uint32_t groups, bool onlyToggled);
void ActivateNextEditorWindow();
// The groups hidden by the toggle.
uint32_t EditorHiddenGroups();
