// The game map window's hand-over to the controls (view/map_window_input.h).
#include "game/view/map_window_input.h"

#include "game/hud/chat_wnd.h"
#include "game/hud/inventory_panel.h"
#include "game/hud/user_input.h"
#include "game/scriptapi/key_bindings.h"

void MapMouseToInput(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl) {
  if (UserInput* input = GetUserInput()) input->OnMapMouseEvent(event, x, y, n, shift, ctrl);
}

void MapKeyToInput(uint32_t message, uint32_t key, uint32_t modifiers) {
  if (UserInput* input = GetUserInput()) input->HandleInputEvent(message, key, modifiers);
}

CDropTarget* GetMapDropTarget() { return GetItemDropTarget(); }

void OpenMapChatWindow(bool location) { OpenChatWindow(location); }

void RunMapKeyBinding(uint16_t key) { RunKeyBoundScript(key); }
