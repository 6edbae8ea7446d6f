// The dialog editor: a developer window over the UI template ini files of a
// folder. It lists the ".ini" files, edits one in a text control with a
// live preview dialog built from the text, saves it, jumps between a
// control's entry in the objects list and its section, and inserts new
// controls next to an existing one from the control templates
// ("interface/*.tml"), computing their rectangle, alignment and id.
//
// Files are read and saved whole, and an insertion changes the text whole
// or not at all. The scratch file "TempDlg.ini" (game folder) feeds the
// preview and the insertion and is deleted when the window closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

class CUISList;
class CUITemplateDlg;
class CUITextW;
class ScriptHost;
struct ScriptApiRow;

// A control's rectangle (left, top, right, bottom, inclusive) and its
// alignment weights (before, size, after) on both axes.
struct DialogControlGeometry {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t hAlign[3] = {0, 0, 1};
  int32_t vAlign[3] = {0, 0, 1};
};

// Placements of a new control relative to the reference.
enum DialogPlacement : int32_t { kPlaceAbove = 0, kPlaceBelow, kPlaceLeft, kPlaceRight, kPlaceInside };

// The new control's geometry: "BADPARAMS" for an unknown placement.
const char* PlaceInsertedControl(const DialogControlGeometry& reference, int32_t placement, int32_t gap,
                                 DialogControlGeometry* out);
// The template text followed by the geometry lines and the id.
std::string FormatInsertedBody(const std::string& templateText, const DialogControlGeometry& g, uint32_t id);
// Adds `name` after `reference` in the objects list and its section
// (header and body) after the reference's section. "BADPARAMS" without an
// objects list or the reference in it, "INVALIDFORMAT" without the
// reference's section; the text is then unchanged.
const char* InsertControlText(std::string* text, const std::string& name, const std::string& body,
                              const std::string& reference);
// The caret position JumpSectionOrEntry moves to, or -1 for none.
int32_t FindSectionOrEntry(const std::string& text, int32_t caret);
// The parent folder of a browsed path ("EditorIni/sub/" -> "EditorIni/";
// "EditorIni/" stays).
std::string ParentFolderPath(const std::string& path);
// A file's template section: the name after the last '/' up to its first '.'.
std::string DialogSectionName(const std::string& path);

class CDialogEditorDlg : public CUITemplateDlg {
 public:
  static constexpr uint32_t kFileListId = 0x1000001;
  static constexpr uint32_t kTitleId = 0x1007F;
  static constexpr uint32_t kTextId = 0x2000001;
  static constexpr uint32_t kPathId = 0x3001;
  static constexpr uint32_t kParentId = 0x3002;
  static constexpr uint32_t kSaveId = 0x2000006;
  static constexpr uint32_t kJumpId = 0x2000007;
  static constexpr uint32_t kRelativeId = 0x5002;
  static constexpr uint32_t kGapId = 0x5003;
  static constexpr uint32_t kPageId = 0x5004;
  static constexpr uint32_t kNameId = 0x5005;
  static constexpr uint32_t kPlacementGroup = 0x201;
  static constexpr uint32_t kFirstTemplateId = 0x7000;
  static constexpr uint32_t kRefreshMsg = 0x18000013;
  static constexpr uint32_t kRefreshDelay = 200;

  CDialogEditorDlg(CWindow* desktop, const char* folder);
  // Deletes "TempDlg.ini" and a live preview.
  ~CDialogEditorDlg() override;

  int32_t OnMessage(HeapMessage* msg) override;

  const char* ListIniFiles(const char* folder);
  const char* LoadEditedIni(const char* path);
  // Null: the current file (the modified flag then clears).
  const char* SaveEditedIni(const char* file);
  void RebuildPreviewDlg();
  // False when Cancel was chosen (or a Yes whose save failed).
  bool ConfirmDiscardEdits();
  void JumpSectionOrEntry();
  const char* InsertTemplateControl(const char* caption);
  const char* InsertControlFromDialog(const std::string& templateText);
  void OpenPath(const std::string& text);
  void GoToParent();
  void UpdateEditorTitle();
  // Ctrl+S (save) and F2 (jump) while the text has the keyboard focus;
  // true when the key was taken.
  bool HandleEditorKey(uint32_t vk);

  bool Created() const { return m_created; }
  int32_t State() const { return m_state; }
  bool Modified() const { return m_modified; }
  const std::string& Path() const { return m_path; }
  std::string Title() const;
  CUITemplateDlg* Preview();

 private:
  const char* BuildInsertedControl(std::string* text, const std::string& templateText);
  void AddTemplateButton(int32_t n, const std::string& name);
  uint32_t NextId(uint32_t page);
  void ShowPath(const std::string& path);

  std::string m_path;
  int32_t m_state = 1;
  bool m_modified = false;
  bool m_justLoaded = false;
  bool m_created = false;
  CUISList* m_list = nullptr;
  CUITextW* m_title = nullptr;
  CUITextW* m_text = nullptr;
  CUITextW* m_pathField = nullptr;
  std::vector<std::string> m_templates;  // the ".tml" files, by button
  CUITemplateDlg* m_preview = nullptr;
  int32_t m_previewAlive = 0;  // cleared by the preview's destructor
};

// Opens the dialog editor on `folder` ("EditorIni/" when null); null when
// not allowed (developer settings off, a folder outside the game) or
// without a desktop or layout.
CDialogEditorDlg* OpenDialogEditor(const char* folder);

// The registration routine of `_DialogEditor` and `_de` (returns 0) and its
// rows.
int32_t RegisterDialogEditorFunctions(ScriptHost* host);
const ScriptApiRow* GetDialogEditorFunctionRows(size_t* count);
