// The local input controller: what the player picked on the map and the
// first step of every order. It keeps four selections:
//   primary    what the user picked;
//   secondary  the live preview of a drag box or a same-class pick, merged
//              into the primary when the gesture ends;
//   committed  the copy last sent to the player record by selection
//              commands;
//   current    primary plus secondary: what is marked (0x10000) and shown.
// Before any order it commits: CZNCmdSelFilter, then CZNCmdSelRemove and
// CZNCmdSelAdd with the handles that changed, so the record's selection at
// the order's tick is the one the player saw.
//
// Orders: a right press becomes a CZNCmdDefault; a command chosen elsewhere
// (command bar, item, script) becomes the pending command, which goes out at
// once when it needs no target and otherwise waits in target mode for a left
// press. The hover keeps the hint line and the cursor up to date with what a
// press would do. Picks, boxes and hovers read this machine's view; state
// changes only through the queued commands. Sounds and feedback draw from
// the game's local generator.
//
// Timers and deferred work are messages the controller posts to itself on
// the application's message queue (a test may give it its own queue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/message_heap.h"
#include "game/gameplay/selection.h"
#include "game/objects/object_controls.h"
#include "game/shell/game_screen.h"
#include "game/view/map_window_input.h"

class CHandleObject;
class CDesktop;
class CWindow;
class CMessageHeap;
class CZNCmdBase;
class CZNCmdInterface;
class CZNCmdUI;
class CZNInterfaceWnd;
class CZNScriptClass;
class CZNUIEmptySelectionMenu;
class CZNMapObj;
class CZNPersistStream;
class CZNPlayer;
class CZNScriptObj;

// Messages the controller posts to itself.
enum : uint32_t {
  kUserInputMsgShowBars = 0x17050002,
  kUserInputMsgHideBars = 0x17050003,
  kUserInputMsgSelectionWatch = 0x17050012,
  kUserInputMsgRefresh = 0x17050013,
  kUserInputMsgHoverRefresh = 0x17050014,
  kUserInputMsgHideGameMenu = 0x17050016,
  kUserInputMsgShowGameMenu = 0x17050017,
};

class UserInput : public CMsgHandler {
 public:
  UserInput();
  // Cancels the controller's queued messages; deletes the pending command
  // and the catapult marker.
  ~UserInput() override;
  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;

  // Owner of the four selections: the local player record.
  void SetPlayer(CZNPlayer* player);
  CZNPlayer* GetPlayer() const { return m_player; }
  // The queue the controller posts to (default: the application system's).
  void SetMessageQueue(CMessageHeap* queue) { m_queue = queue; }
  // CMsgHandler: the controller's own messages.
  int32_t OnHeapMessage(HeapMessage* msg) override;
  int32_t OnMessage(uint32_t id, const HeapMessage* msg);

  // The game builds its screen anew (start, load, a map change of an
  // adventure, a new local player): the three bars of the local player's
  // race are made on the application's desktop (none without one), the
  // selections restart from the record (RestoreSelectionFromPlayer), the
  // GamePlay keys are read and the two 200 ms timers (selection watch,
  // hover refresh) are posted.
  void LoadCommandBars();

  // --- The game-screen bars (user_input_bars.cpp) ---
  // Selections restart for the player; the upper and command bars of its
  // race are made (ReadBarSettings).
  void LoadBarLayouts(CZNPlayer* player);
  // Moves the game console's lines (made at kConsoleX, kConsoleY of the map
  // window) below the upper bar where that bar covers the window's top.
  void PlaceConsoleBelowUpperBar();
  // Tells the view which rows of the map window the upper and command bars
  // cover (the screen's overlays keep to the rest) and places the help line
  // above the command bar.
  void CoverViewWithBars();
  // Makes the upper and command bars from their layouts, reads section
  // "UIBars" of the game constants and places the bars.
  void ReadBarSettings(const TShortRect& upper, const TShortRect& command, const char* upperFile,
                       const char* commandFile);
  // The bars' places on the desktop as it is now: the upper bar along the
  // top edge (80 pixels high), the command bar along the bottom edge (54
  // high), both as wide as the desktop, the empty-selection bar centred over
  // the command bar's row. Run when the bars are made and whenever the
  // desktop changes its size (a new screen size).
  void PlaceBars();
  // The upper and command bar rectangles for a desktop rectangle.
  static void BarRects(const TShortRect& desktop, TShortRect* upper, TShortRect* command);
  // After a selection change, blocking or target mode: which bars show,
  // their input, and the refresh message 0x17050002 to the two bars.
  void RefreshBars();
  // Auto-hide mode: fade the upper and command bars in or out after the
  // UIShowDelay / UIHideDelay milliseconds.
  void ShowBars();
  void HideBars();
  // Cancels the controller's queued messages and deletes the three bars.
  void DestroyBars();
  // The script class whose commands the bar offers for the current
  // selection ("Empty", "Unit", "WagonFood", "WagonGold", "Wagons",
  // "Multi" or the object's own class); null when the name is unknown.
  const CZNScriptClass* GetBarClass() const;
  CZNInterfaceWnd* GetUpperBar() const { return m_upperBar; }
  CZNCmdInterface* GetCommandBar() const { return m_cmdBar; }
  CZNUIEmptySelectionMenu* GetEmptyBar() const { return m_emptyBar; }
  bool AreBarsShown() const { return m_barsShown != 0; }
  // Settings read from "UIBars" (with their defaults when a key is missing).
  uint32_t GetShowDelay() const { return m_showDelay; }
  uint32_t GetHideDelay() const { return m_hideDelay; }
  uint32_t GetRefreshTime() const { return m_refreshTime; }
  uint32_t GetMaxButtons() const { return m_maxButtons; }
  // The layouts and button folder chosen for a race (0 Gaul, 1 Roman).
  struct BarFiles {
    const char* empty;
    const char* upper;
    const char* command;
    const char* buttons;
  };
  static BarFiles BarFilesForRace(int32_t race);

  // --- Keys of the game screen (user_input_keys.cpp) ---
  // A key event (0x201 down, 0x202 up) with the virtual key and the
  // modifier bits; Ctrl and Shift are read from the platform's key state.
  void HandleInputEvent(uint32_t event, uint32_t key, uint32_t modifiers);
  // The milliseconds and view units of the double group press (GamePlay
  // keys read by LoadCommandBars; 500 and 256 when missing).
  int32_t GetCenterSelectionWaitTime() const { return m_centerWaitTime; }
  int32_t GetViewDontChangeLimit() const { return m_dontChangeLimit; }
  int32_t GetLastGroupDigit() const { return m_lastGroupDigit; }
  static bool IsMenuToggleSwallowed() { return s_swallowMenuToggle != 0; }

  // Adds a visible, selectable object to the primary selection (with its
  // select sound when the local player controls it).
  void Select(CZNScriptObj* object, bool refreshNow);
  void Deselect(uint16_t handle, bool refreshNow);
  void ClearSelection(bool refreshNow);
  const CZNSelection& GetSelection() const { return current; }
  int32_t GetSelectionCount() const { return current.Count(); }
  int32_t GetSelectionKind() const { return current.kind; }
  CHandleObject* GetFirstSelected() const { return current.GetFirstObject(); }
  bool IsSelected(uint16_t handle) const { return current.Contains(handle); }
  // Rebuilds the current selection from primary and secondary and moves the
  // selected marks; true when its handles changed (the command list is then
  // rebuilt, at once or by a posted message).
  bool UpdateSelection(bool refreshNow);
  // Queues the selection commands that bring the record to the primary.
  void CommitSelection();
  // Group n (0-9) of the record: 1 when it could be selected.
  int32_t SelectGroup(int32_t n, bool add);
  // After a change of diplomacy: re-adds primary and secondary.
  void RefreshSelections(bool refreshNow);
  // A selected object changed owner: one re-evaluation at the next frame,
  // however many owners changed before it.
  void RequestOwnerRefresh() { m_ownerRefresh = 1; }
  // The frame's step: runs a requested re-evaluation.
  void ProcessPending();
  uint32_t GetOwnerRefreshCount() const { return m_ownerRefreshes; }
  // An object leaves the map: out of every selection at once.
  void OnObjectRemoved(uint16_t handle);
  // The record's selection becomes the primary (a new local player).
  void RestoreSelectionFromPlayer();
  // The ids of the commands offered for the current selection, by priority.
  void RebuildCommandList();
  const std::vector<int32_t>& GetCommandList() const { return m_commands; }

  // A map mouse event at a map-window point, with Shift and Ctrl held;
  // `n` is the wheel's notches (positive away from the user). Answers 1
  // when it was used.
  int32_t OnMapMouseEvent(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl);
  // The object under a screen point (pickable and shown), or null;
  // PickObjectAt also stores it as the object under the mouse.
  CZNScriptObj* PickObjectAt(const TPoint& screen);
  CZNScriptObj* FindTargetObject(const TPoint& screen) const;
  // Every pickable unit of the local player's sight whose body reaches into
  // the screen rectangle, into `into` (a drag box).
  void CollectBox(const TRect& screenRect, CZNSelection* into) const;
  // The zoom map opens (a drag ends, clicks come as icon events) and
  // closes; an icon click: left selects the object or gives the pending
  // order, right gives the default order (or leaves target mode).
  void EnterZoomMapMode();
  void LeaveZoomMapMode();
  int32_t OnIconMouseEvent(int32_t event, const TPoint& mapPoint, uint16_t handle);
  // Double-click and Ctrl release: the units of the clicked unit's class in
  // the viewport, into the secondary selection.
  void SelectSameClass();

  // --- Orders, target mode and hover ---
  // Takes ownership of the command (null leaves target mode).
  void SetPendingCommand(CZNCmdBase* command);
  CZNCmdBase* GetPendingCommand() const { return m_pending; }
  void ApplyCommandModifiers();
  // The default order of the selection at the point and target (0xFFFF:
  // none); 1 when queued, else 0.
  int32_t OrderAtObject(const TPoint& mapPoint, uint16_t target);
  void OrderAtPoint();
  int32_t OrderWithPendingCommand(const TPoint& mapPoint, uint16_t target);
  void UpdateCatapultPlacement();
  bool IsPlacingCatapult() const;
  // The marker, found by its handle: the map may have taken it down.
  CZNMapObj* GetCatapultMarker() const;
  // Click markers a default or target order asked for (tests).
  uint32_t GetClickMarkerCount() const { return m_clickMarkers; }
  void UpdateHover(bool ctrl);
  void OnHover(const TPoint& mapPoint, CZNScriptObj* target, bool ctrl);
  // The hint line's text and the last cursor name set (tests, tools).
  const char* GetHint() const;
  const char* GetCursorName() const { return m_cursor; }

  // The game menu: PostShowGameMenu opens it a millisecond later (the game
  // menu while the local player plays, else the end-of-game menu),
  // PostHideGameMenu closes it now; ToggleGameMenu posts the one that fits,
  // unless a save or load menu just opened from a key (SwallowMenuToggle),
  // which it only forgets.
  void PostShowGameMenu();
  void PostHideGameMenu();
  void ToggleGameMenu();
  static void SwallowMenuToggle() { s_swallowMenuToggle = 1; }
  bool IsGameMenuOpen() const { return m_menuOpen != 0; }
  uint32_t GetGameMenuShowCount() const { return m_menuShows; }

  // Section "UserInput": primary, current, committed, the blocked flag.
  void Persist(CZNPersistStream* stream);

  // Blocks input (scripts, conversations, a replay's end); hidden hides the
  // bars as well.
  void BlockInput(bool block, bool hide);
  void SetBlocked(bool blocked) { BlockInput(blocked, false); }
  bool IsBlocked() const { return m_blocked != 0; }
  bool IsInputBlocked() const { return m_blocked != 0; }
  bool IsInputHidden() const { return m_hidden != 0; }
  bool IsMouseOverMap() const { return m_mouseOverMap != 0; }
  const TPoint& GetMouseMap() const { return m_mouseMap; }
  uint16_t GetObjectUnderMouse() const { return m_underMouse; }

  CZNSelection primary;
  CZNSelection secondary;
  CZNSelection committed;
  CZNSelection current;

 private:
  bool LocalPlaying() const;
  void Mark(const std::vector<uint16_t>& handles, bool on);
  void EndDrag();
  void SecondarySound();
  void MergeSecondary();
  void HeroWheel(int32_t notches);
  void MoveDrag();
  void Post(uint32_t id, uint32_t due, uint32_t sent);
  uint32_t Now() const;
  void SetCursor(const char* name);
  void SetHint(const char* text);
  void QueuePending();
  void CommandFeedback(uint16_t target, const TPoint& point, bool defaultOrder, bool ctrl);
  bool ShiftHeld() const;
  bool CtrlHeld() const;
  CMessageHeap* MessageQueue() const;
  void CenterOnSelection();
  void SplitSelection(uint32_t key, bool ctrl);
  void GroupKey(int32_t n, bool ctrl, bool shift);
  void ShowHideBars(bool show);

  CZNPlayer* m_player = nullptr;
  CMessageHeap* m_queue = nullptr;
  int32_t m_selectionChanged = 1;
  int32_t m_refreshPosted = 0;
  int32_t m_zoomMapMode = 0;
  int32_t m_mouseOverMap = 0;
  TPoint m_mouseView{0, 0};
  TPoint m_mouseMap{0, 0};
  TPoint m_dragStartView{0, 0};
  TPoint m_dragStartMap{0, 0};
  uint16_t m_underMouse = 0xFFFF;
  int32_t m_blocked = 0;
  int32_t m_hidden = 0;
  int32_t m_dragging = 0;
  bool m_shift = false;
  bool m_ctrl = false;
  uint16_t m_catapult = 0xFFFF;  // the marker's (asynchronous) handle
  int32_t m_catapultValid = 0;
  uint32_t m_clickMarkers = 0;
  std::string m_hint;
  CZNCmdBase* m_pending = nullptr;
  CZNCmdUI* m_pendingUI = nullptr;
  std::vector<int32_t> m_commands;
  const char* m_cursor = "default";
  int32_t m_ownerRefresh = 0;
  uint32_t m_ownerRefreshes = 0;
  int32_t m_menuOpen = 0;
  CWindow* m_gameMenu = nullptr;  // the open game or end-game menu (owned)
  uint32_t m_menuShows = 0;
  // The bars (owned) and their settings.
  CZNInterfaceWnd* m_upperBar = nullptr;
  CZNCmdInterface* m_cmdBar = nullptr;
  CZNUIEmptySelectionMenu* m_emptyBar = nullptr;
  CDesktop* m_barDesktop = nullptr;  // the desktop the bars live on
  uint32_t m_showDelay = 0;
  uint32_t m_hideDelay = 0;
  uint32_t m_refreshTime = 200;
  uint32_t m_maxButtons = 16;
  int32_t m_autohide = 0;
  int32_t m_barsShown = 1;
  int32_t m_lastKind = 0;
  int32_t m_lastCommandable = 1;
  // The last group digit pressed and when (double press).
  int32_t m_centerWaitTime = 500;
  int32_t m_dontChangeLimit = 256;
  int32_t m_lastGroupDigit = -1;
  uint32_t m_lastGroupTime = 0;
  static inline int32_t s_swallowMenuToggle = 0;
};

// GetUserInput and SetUserInput (the running game's controller):
// game/shell/game_screen.h.

// The nearest of the objects to the point (squared distances in 64 bits):
// the smallest squared distance, at most `start` (0x7FFFFFFF in the
// catapult test), and the nearest object's position in *nearest.
int64_t NearestObjectDistance(const std::vector<uint16_t>& handles, const TPoint& point, int64_t start,
                              TPoint* nearest);
// Some class of the selection has a default command at the point without
// target.
bool CanDefaultCommandAt(const CZNSelection& selection, const TPoint& point, bool ctrl);
// The select sound of the object's class (priority 4500, type 7) and the
// command sound (priority 3000, type 3) at its position.
void PlaySelectSound(CZNScriptObj* object);
void PlayCommandSound(CZNScriptObj* object);
// PlayUnitTalkSound: game/objects/object_controls.h.
// Counts of the sounds asked for (tests; with or without a sound manager).
struct UserInputSoundCounts {
  uint32_t select = 0;
  uint32_t command = 0;
  uint32_t talk = 0;
};
UserInputSoundCounts& GetUserInputSoundCounts();
