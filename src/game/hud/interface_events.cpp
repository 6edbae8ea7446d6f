// The HUD's side of the players' calls to the interface (see
// gameplay/interface_events.h).
#include "game/gameplay/interface_events.h"

#include "game/hud/console.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "ui/control.h"

void RefreshInputSelections() {
  if (UserInput* input = GetUserInput()) input->RefreshSelections(false);
}

void ForgetInputObject(uint16_t handle) {
  if (UserInput* input = GetUserInput()) input->OnObjectRemoved(handle);
}

void PrintOnGameConsole(const char* text) {
  if (CZNConsole* console = GetGameConsole()) console->Print(text);
}

bool PostToUpperBar(uint32_t message, uint16_t object, uint16_t item) {
  UserInput* input = GetUserInput();
  CZNInterfaceWnd* bar = input ? input->GetUpperBar() : nullptr;
  if (!bar) return false;
  bar->PostWindowMessage(bar, message, object, item, 0);
  return true;
}

bool SendToUpperBar(uint32_t message, uint16_t unit) {
  UserInput* input = GetUserInput();
  CZNInterfaceWnd* bar = input ? input->GetUpperBar() : nullptr;
  if (!bar) return false;
  UIDeliver(bar, message, unit, 0);
  return true;
}
