// The game map window's hand-over to the controls (view/map_window_input.h).
#include "game/view/map_window_input.h"

#include "game/hud/chat_wnd.h"
#include "game/hud/console.h"
#include "game/hud/inventory_panel.h"
#include "game/hud/user_input.h"
#include "game/scriptapi/key_bindings.h"
#include "game/shell/basic_game.h"

namespace {

// The input controller behind MapControls; main thread only, so one
// adapter serves every caller.
class InputControls final : public MapControls {
 public:
  // The forwarding methods below use this pointer without a check, so GetMapControls must set it
  // before it hands the adapter out.
  UserInput* input = nullptr;
  bool IsSelected(uint16_t handle) override { return input->IsSelected(handle); }
  CHandleObject* GetFirstSelected() override { return input->GetFirstSelected(); }
  void EnterZoomMapMode() override { input->EnterZoomMapMode(); }
  void LeaveZoomMapMode() override { input->LeaveZoomMapMode(); }
  bool IsBlocked() override { return input->IsBlocked(); }
  // The map window learns only whether a command is pending, not which one; clearing it means
  // setting the pending command to null.
  bool HasPendingCommand() override { return input->GetPendingCommand() != nullptr; }
  void ClearPendingCommand() override { input->SetPendingCommand(nullptr); }
  int32_t OnIconMouseEvent(int32_t event, const TPoint& mapPoint, uint16_t handle) override {
    return input->OnIconMouseEvent(event, mapPoint, handle);
  }
  void OnHover(const TPoint& mapPoint, CZNScriptObj* target, bool ctrl) override {
    input->OnHover(mapPoint, target, ctrl);
  }
};

// Null covers both a missing game and a game without a console, so the caller needs one check.
CZNConsole* GameConsole() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetConsole() : nullptr;
}

}  // namespace

// The input is looked up again on each call because the static adapter outlives a game. Every
// caller gets the same object, so a call made after the game has gone also sets input to null for
// a pointer kept from earlier. Fetch it anew for each use.
MapControls* GetMapControls() {
  static InputControls controls;
  CZNBasicGame* game = GetGame();
  controls.input = game ? game->GetInput() : nullptr;
  return controls.input ? &controls : nullptr;
}

void DrawGameConsole(CDC* dc, int32_t x, int32_t y) {
  if (CZNConsole* console = GameConsole()) console->Draw(dc, x, y);
}

// Without an input controller the event is dropped silently, as are keys in MapKeyToInput.
void MapMouseToInput(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl) {
  if (UserInput* input = GetUserInput()) input->OnMapMouseEvent(event, x, y, n, shift, ctrl);
}

void MapKeyToInput(uint32_t message, uint32_t key, uint32_t modifiers) {
  if (UserInput* input = GetUserInput()) input->HandleInputEvent(message, key, modifiers);
}

CDropTarget* GetMapDropTarget() { return GetItemDropTarget(); }

void OpenMapChatWindow(bool location) { OpenChatWindow(location); }

void RunMapKeyBinding(uint16_t key) { RunKeyBoundScript(key); }
