// The developer choose dialog and the list functions of developer scripts.
//
// `_Choose` (title, lines) shows CChooseDlg on the desktop and blocks the
// calling script until a row is picked (its text) or a close button pressed
// (the empty text). `_ListClasses`, `_ListFolder`, `_ListFolderEx` and
// `_ListTerrains` build such line lists ("\n" between lines). The dialogs a
// script waits for live in a small numbered table: a script's latent state
// holds the number (never a pointer), and a dialog that vanished (its
// desktop went away) reads as cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

class CWindow;
class ScriptHost;
struct ScriptApiRow;

// The rows of a lines text: a line ends at LF or CR (a CR LF or LF CR pair is
// one break); a line longer than 126 characters is cut into rows of 126,
// the character at each cut being dropped.
std::vector<std::string> SplitChooseLines(const char* text);

class CChooseDlg : public CUITemplateDlg {
 public:
  static constexpr uint32_t kListId = 0x3001;
  static constexpr uint32_t kTitleId = 0x1007F;
  static constexpr int32_t kMaxRowLength = 126;

  // Loads "Commonini/ChooseDlg.ini", fills the list and shows the dialog at
  // (100, 100, 420, 580). Created() is false when the layout failed.
  CChooseDlg(CWindow* desktop, const char* title, const char* lines);

  // Null while undecided; the picked row's text, or "" after a cancel.
  const char* GetResult() const { return m_decided ? m_result.c_str() : nullptr; }
  bool Created() const { return m_created; }

  int32_t OnMessage(HeapMessage* msg) override;

 private:
  std::string m_result;
  bool m_decided = false;
  bool m_created = false;
};

// The dialog table behind the hooks: Open answers a number (0: no desktop
// or no layout), Answer null while undecided (a vanished dialog answers ""),
// Close redraws its area and deletes it.
int32_t OpenChooseDialog(const char* title, const char* lines);
// The same for a waiting script, whose stack handle is `owner` (0: none): the
// dialog is closed once that script's thread is gone (see below).
int32_t OpenChooseDialogFor(const char* title, const char* lines, uint16_t owner);
const char* ChooseDialogAnswer(int32_t dialog);
void CloseChooseDialog(int32_t dialog);
// Deletes the dialogs whose waiting script was stopped before an answer (a
// new dialog does this first; a frame loop may call it too).
void CloseOrphanChooseDialogs();
// Deletes every dialog still open (the end of a game or the editor).
void CloseAllChooseDialogs();

// The list functions' texts.
std::string ListClassesText();
std::string ListFolderText(const char* folder, const char* extension);  // extension may be null
std::string ListTerrainsText();

// The registration routine of `_Choose` and the four list functions (returns
// 0) and its rows.
int32_t RegisterChooseFunctions(ScriptHost* host);
const ScriptApiRow* GetChooseFunctionRows(size_t* count);
// Fills the debug commands' and the environment listing's dialog hooks.
void InstallChooseDialogHooks();
