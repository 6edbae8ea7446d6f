// The script editor: a developer window that lists the ".vs" files of one
// folder, edits one in a text control, saves it, and compiles (and runs) it
// on its own. Its first line names the script's signature as a comment
// ("// void, int count"); the rest is the body.
//
// Files are read and saved whole: a file the text control cannot hold is
// not loaded (no cut copy that a save would then write back).
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

class CUISList;
class CUITextW;
class ScriptHost;
struct ScriptApiRow;

// What a compile gives: the message line's text and, for a compile error,
// the caret's 0-based line and column in the whole text (else -1, -1).
struct ScriptEditCompileResult {
  std::string message;
  int32_t line = -1;
  int32_t column = -1;
};
ScriptEditCompileResult ScriptEditCompile(const std::string& text, bool run);

class CZNScriptEditWnd : public CUITemplateDlg {
 public:
  static constexpr uint32_t kListId = 0x4001;
  static constexpr uint32_t kTextId = 0x3001;
  static constexpr uint32_t kTitleId = 0x1007F;
  static constexpr uint32_t kMessageId = 0x5001;
  static constexpr uint32_t kCompileId = 0x2001;
  static constexpr uint32_t kSaveId = 0x2002;
  static constexpr uint32_t kRunId = 0x2003;

  // Loads "data/interface/common/ScriptEdit.ini" and lists the folder;
  // Created() is false when the layout failed.
  CZNScriptEditWnd(CWindow* desktop, const char* folder);

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  // Writes the text to the current file: "BADPARAMS" without one, else the
  // write's error (shown in a box) or null.
  const char* Save();
  void Compile(bool run);
  // Loads the list's row `index` (the "Error loading script" box and no
  // current file on failure).
  bool LoadFile(int32_t index);

  bool Created() const { return m_created; }
  int32_t Current() const { return m_current; }
  bool Modified() const { return m_modified; }
  std::string Title() const;
  const std::string& Folder() const { return m_folder; }

 private:
  void FillList();
  void UpdateTitle();
  std::string FileName(int32_t index) const;
  // The Yes/No/Cancel question before unsaved edits go: false for Cancel
  // (or a Yes whose save failed).
  bool ConfirmDropEdits();

  std::string m_folder;
  CUISList* m_list = nullptr;
  CUITextW* m_text = nullptr;
  CUITextW* m_title = nullptr;
  CUITextW* m_message = nullptr;
  int32_t m_current = -1;
  bool m_modified = false;
  bool m_justLoaded = false;
  bool m_created = false;
};

// Opens a script editor on `folder` ("data/subai" when null); null when not
// allowed (developer settings off, a folder outside the game) or without a
// desktop or layout.
CZNScriptEditWnd* OpenScriptEditor(const char* folder);

// The registration routine of `_ScriptEditor` (returns 0) and its rows.
int32_t RegisterScriptEditorFunctions(ScriptHost* host);
const ScriptApiRow* GetScriptEditorFunctionRows(size_t* count);
