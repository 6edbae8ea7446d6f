// The editor's file dialog and its questions.
//
// One small dialog lists the pack files of a folder (names shown without
// their extension, sorted by name) under a name field. In open mode
// accepting asks about unsaved changes and requests a load; in save mode it
// asks before replacing a file and requests a save; in import mode it copies
// the maps of the chosen pack into the edited game. The accepted path is
// remembered as "znSettings.ini" [Editor] LastMap. A typed name is one path
// element: empty, "/", "\", ":", ".." and control characters are refused.
//
// Questions go to the platform's message box (os/message_question.h): a
// headless run answers them from its queue. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

// Control ids of the dialog layouts "EditorIni/opendlg.ini" and
// "EditorIni/savedlg.ini".
enum : uint32_t { kFileDlgOk = 0x1001, kFileDlgList = 0x1004, kFileDlgName = 0x1006 };

class CZNFileDlg : public CUITemplateDlg {
 public:
  // mode: 1 open, 0 save; import: accepting imports maps from "adventures/"
  // (adventure) or "Scenarios/".
  CZNFileDlg(CWindow* parent, int32_t openMode, int32_t importMode, int32_t adventure, int32_t quitAfter,
             const char* folder, const char* extension);
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  // Refills the list from the folder.
  void FillList();
  // Runs the accept: 1 accepted, 0 not.
  int32_t Accept();
  bool IsDone() const { return m_done != 0; }
  const std::string& GetFolder() const { return m_folder; }

 private:
  void Finish();
  int32_t m_openMode, m_importMode, m_adventure, m_quitAfter;
  int32_t m_done = 0;
  std::string m_folder, m_extension;
  std::vector<std::string> m_names;
};

// Creates a save dialog ("EditorIni/savedlg.ini") or an open dialog
// ("EditorIni/opendlg.ini") on the application's desktop, shown in front;
// null when there is no desktop or the layout cannot be built.
CZNFileDlg* OpenSaveDialog(const char* folder, const char* extension, bool quitAfter);
CZNFileDlg* OpenOpenDialog(const char* folder, const char* extension);
// The import dialog: runs the shell's pump until it is done.
void RunImportDialog(const char* folder, const char* extension, int32_t adventure);

// The names of the files in `folder` (ending in "/") whose extension is
// `extension` in any case, without their last five characters, sorted.
std::vector<std::string> ListPackNames(const char* folder, const char* extension);
// Whether a typed name is one plain path element.
bool IsValidTypedName(const std::string& name);

// Yes/no/cancel in the layout "EditorIni/yesnocancelmsgbox.ini": the text
// translated (with `context`); 0 yes, 1 no, 2 cancel.
int32_t AskYesNoCancel(const char* text, const char* context = nullptr);
// Before the editor is left: 2 when the user cancels, 3 otherwise. Yes
// saves under the current name; a failed save is shown and answers 2 (the
// edits stay); on a template the save dialog opens (quitting after it) and
// the answer is 2.
int32_t AskSaveChanges();
// Copies every map folder of the pack ("adventures/" or "Scenarios/" + name
// + ".bfhp") into "CurrentGame/Maps/" as the numbers after the highest
// number there. "BADPARAMS" for an empty name, "ACCESSDENIED" for one that
// is not a plain name, the file layer's errors.
const char* ImportMapsFromPack(const char* name, int32_t adventure);
// Shows a text in the message box layout (an OK box) and logs it.
void ShowEditorMessage(const char* layout, const char* text);

// Called with the layout and text of every question and message before it
// is shown (tools print them); null for none.
typedef void (*EditorMessageObserver)(const char* layout, const char* text);
void SetEditorMessageObserver(EditorMessageObserver observer);
