// The HUD's side of the players' and the scripts' calls to the interface
// (see gameplay/interface_events.h and scriptapi/input_controls.h).
#include "game/gameplay/interface_events.h"
#include "game/scriptapi/input_controls.h"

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

// Queues the message with no delay, so the bar handles it later. True means that a bar exists; the
// result of the post itself is not checked.
bool PostToUpperBar(uint32_t message, uint16_t object, uint16_t item) {
  UserInput* input = GetUserInput();
  CZNInterfaceWnd* bar = input ? input->GetUpperBar() : nullptr;
  if (!bar) return false;
  bar->PostWindowMessage(bar, message, object, item, 0);
  return true;
}

// Hands the message straight to UIDeliver instead of posting it to the queue as PostToUpperBar
// does.
bool SendToUpperBar(uint32_t message, uint16_t unit) {
  UserInput* input = GetUserInput();
  CZNInterfaceWnd* bar = input ? input->GetUpperBar() : nullptr;
  if (!bar) return false;
  UIDeliver(bar, message, unit, 0);
  return true;
}

bool GetInputSelection(std::vector<uint16_t>* handles) {
  UserInput* input = GetUserInput();
  if (!input) {
    // Emptied so that a caller ignoring the result does not work on handles from an earlier call.
    handles->clear();
    return false;
  }
  *handles = input->GetSelection().CopyHandles();
  return true;
}

bool GetInputMouseMap(TPoint* point) {
  UserInput* input = GetUserInput();
  // Unlike GetInputSelection, this leaves the output untouched on failure, so the caller must
  // check the result before using the point.
  if (!input) return false;
  *point = input->GetMouseMap();
  return true;
}

void SelectInInput(CZNScriptObj* object) {
  if (UserInput* input = GetUserInput()) input->Select(object, true);
}

void DeselectInInput(uint16_t handle) {
  if (UserInput* input = GetUserInput()) input->Deselect(handle, true);
}

void ClearInputSelection() {
  if (UserInput* input = GetUserInput()) input->ClearSelection(true);
}

bool IsPlayerInputBlocked() {
  UserInput* input = GetUserInput();
  // With no input controller there is nothing to take input, which counts as blocked.
  return !input || input->IsInputBlocked();
}

void BlockPlayerInput(bool block, bool hide) {
  if (UserInput* input = GetUserInput()) input->BlockInput(block, hide);
}

UserInput* NewInputController(CZNPlayer* player) {
  auto* input = new UserInput();
  // The player is set before the controller is published, so code reaching it through GetUserInput
  // finds its player in place.
  input->SetPlayer(player);
  SetUserInput(input);
  return input;
}

void DeleteInputController(UserInput* input) {
  // Unregistered before the delete, so GetUserInput cannot return a dangling pointer. A different
  // registered controller is left alone.
  if (GetUserInput() == input) SetUserInput(nullptr);
  delete input;
}

void SetInputSelectionHandles(const std::vector<uint16_t>& handles) {
  // Replaces the handle list directly, without going through Select or Deselect for the handles
  // involved.
  if (UserInput* input = GetUserInput()) input->current.handles.assign(handles.begin(), handles.end());
}

// ClearGameConsole: hud/map_window_input.cpp.

int32_t GetGameConsoleLineCount() {
  CZNConsole* console = GetGameConsole();
  return console ? console->GetUsedLines() : 0;
}

const char* GetGameConsoleLine(int32_t i) {
  CZNConsole* console = GetGameConsole();
  const CZNTextLine* line = console ? console->GetLine(i) : nullptr;
  // Null covers both a missing console and a line the console does not have.
  return line ? line->GetText() : nullptr;
}

CZNConsole* NewGameConsole(ThreadManager* manager, CWideFont* font, int32_t x, int32_t y, int32_t lines) {
  // The new console is only returned, not registered here as the game console.
  return new CZNConsole(manager, font, x, y, lines);
}
