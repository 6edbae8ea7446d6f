// The HUD's side of the players' calls to the interface (see
// gameplay/interface_events.h).
#include "game/gameplay/interface_events.h"

#include "game/hud/console.h"
#include "game/hud/user_input.h"

void RefreshInputSelections() {
  if (UserInput* input = GetUserInput()) input->RefreshSelections(false);
}

void ForgetInputObject(uint16_t handle) {
  if (UserInput* input = GetUserInput()) input->OnObjectRemoved(handle);
}

void PrintOnGameConsole(const char* text) {
  if (CZNConsole* console = GetGameConsole()) console->Print(text);
}
