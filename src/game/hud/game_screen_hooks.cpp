// The game screen's side of game/shell/game_screen.h: what the shell asks
// of the input controller, the console and the key table.
#include "game/shell/game_screen.h"

#include "game/hud/action_shortcuts.h"
#include "game/hud/console.h"
#include "game/hud/user_input.h"

// Like the other input forwarders below, this does nothing without a controller, so the shell can
// call it when none exists.
void SetInputPlayer(UserInput* input, CZNPlayer* player) {
  if (input) input->SetPlayer(player);
}

void RestoreInputSelection(UserInput* input) {
  if (input) input->RestoreSelectionFromPlayer();
}

void LoadInputCommandBars(UserInput* input) {
  if (input) input->LoadCommandBars();
}

void PersistInput(UserInput* input, CZNPersistStream* stream) {
  if (input) input->Persist(stream);
}

void ProcessInputPending(UserInput* input) {
  if (input) input->ProcessPending();
}

void BlockControllerInput(UserInput* input, bool block, bool hide) {
  if (input) input->BlockInput(block, hide);
}

void AddToInputSelection(UserInput* input, CZNScriptObj* object, bool refreshNow) {
  if (input) input->Select(object, refreshNow);
}

void EmptyInputSelection(UserInput* input, bool refreshNow) {
  if (input) input->ClearSelection(refreshNow);
}

void UpdateInputSelection(UserInput* input, bool refreshNow) {
  if (input) input->UpdateSelection(refreshNow);
}

// A null command stands for no pending command.
void CancelPendingInputCommand(UserInput* input) {
  if (input) input->SetPendingCommand(nullptr);
}

void RefreshInputBars(UserInput* input) {
  if (input) input->RefreshBars();
}

// Hiding is posted before showing; in the other order the menu would end up closed.
void ReopenGameMenu(UserInput* input) {
  if (!input) return;
  input->PostHideGameMenu();
  input->PostShowGameMenu();
}

void StartGameConsoleScroll(CZNConsole* console) {
  if (console) console->StartScroll();
}

// Null needs no check, because deleting a null pointer does nothing.
void DeleteGameConsole(CZNConsole* console) { delete console; }

// The caller owns the new line and gives it back through DeleteGameTextLine. The text is aligned
// left, so x is its left edge.
CZNTextLine* NewGameTextLine(int32_t x, int32_t y, CWideFont* font) {
  return new CZNTextLine(x, y, font, CZNTextLine::kAlignLeft);
}

void DeleteGameTextLine(CZNTextLine* line) { delete line; }

void SetGameTextLineText(CZNTextLine* line, const char* text) {
  if (line) line->SetText(text);
}

// Needs no controller: the shortcuts are loaded into the table that GetActionShortcuts returns.
void LoadActionShortcuts(const char* path) { GetActionShortcuts().Load(path); }
