// What the game map window and the zoom map hand on to the player's
// controls, the console and the developer key bindings, which stand above
// the view: the view includes only this header, the controls define the
// functions (hud/map_window_input.cpp). Each does nothing (or answers null) while
// there is no input controller. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CDC;
class CDropTarget;
class CHandleObject;
class CZNScriptObj;

// Map mouse events (the point is a map-window point) and the controller's
// own timer codes.
enum UserInputEvent : int32_t {
  kInputEnter = 1,
  kInputLeave = 2,
  kInputMove = 0x101,
  kInputLDown = 0x111,
  kInputLUp = 0x112,
  kInputLDouble = 0x113,
  kInputRDown = 0x121,
  kInputMUp = 0x132,
  kInputWheel = 0x1200,
  kInputSelectionWatch = 0x17050012,
  kInputHoverRefresh = 0x17050014,
  kInputEdgeScroll = 0x19a87453,
};

// A mouse event on the map: (x, y) relative to the map window, n the
// event's count, with the Shift and Ctrl keys as held.
void MapMouseToInput(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl);
// A key event the map window received; modifiers: 1 Alt, 2 Ctrl, 8 Shift.
void MapKeyToInput(uint32_t message, uint32_t key, uint32_t modifiers);
// Where items dragged over the map are dropped.
CDropTarget* GetMapDropTarget();
// Opens the chat window (see OpenChatWindow in hud/chat_wnd.h).
void OpenMapChatWindow(bool location);
// Runs the developer script bound to the key, if any (see RunKeyBoundScript
// in scriptapi/key_bindings.h).
void RunMapKeyBinding(uint16_t key);

// The local input controller as the zoom map uses it (see UserInput in
// hud/user_input.h for each call).
class MapControls {
 public:
  virtual bool IsSelected(uint16_t handle) = 0;
  virtual CHandleObject* GetFirstSelected() = 0;
  virtual void EnterZoomMapMode() = 0;
  virtual void LeaveZoomMapMode() = 0;
  virtual bool IsBlocked() = 0;
  virtual bool HasPendingCommand() = 0;
  virtual void ClearPendingCommand() = 0;
  virtual int32_t OnIconMouseEvent(int32_t event, const TPoint& mapPoint, uint16_t handle) = 0;
  virtual void OnHover(const TPoint& mapPoint, CZNScriptObj* target, bool ctrl) = 0;

 protected:
  ~MapControls() = default;
};
// The running game's input controller, or null (no game, or none yet).
MapControls* GetMapControls();

// Draws the running game's console with its top-left at (x, y); clears it.
void DrawGameConsole(CDC* dc, int32_t x, int32_t y);
void ClearGameConsole();
