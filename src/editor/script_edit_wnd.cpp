/*
 * Implements a window that lists a folder's scripts, edits one, and saves, compiles or runs it,
 * plus the `_ScriptEditor` script functions that open it. Control messages arrive in OnMessage,
 * which sends a list selection to LoadFile, a text change to the modified flag, and Enter or the
 * buttons to Compile and Save. These methods share m_current, the list row of the loaded file or
 * -1, and m_modified. File paths are built from the row's text, so m_current must keep naming the
 * row whose file is in the text control. ScriptEditCompile uses no window state and can be called
 * alone.
 */
#include "editor/script_edit_wnd.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "editor/editor_tools_prompt.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/safe_write.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/script_api_table.h"
#include "game/shell/app_main.h"
#include "game/map/game_paths.h"
#include "gfx/desktop.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

namespace {

const char kCaption[] = "Script Editor";
const char kLayout[] = "data/interface/common/ScriptEdit.ini";
const char kDefaultFolder[] = "data/subai";
// The longest description, in bytes, taken from the first line; the rest is cut off before the
// signature is parsed.
constexpr size_t kMaxDescription = 254;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Frees the names FillList allocates with new[], so a row's text must come from there or be null.
void ScriptEditWndFreeRowText(CUISList*, UIListItem* item) {
  delete[] item->text;
  item->text = nullptr;
}

bool EndsWithVs(const std::string& name) {
  // Names shorter than the extension would make the substr start wrap around and throw.
  if (name.size() < 3) return false;
  const std::string tail = name.substr(name.size() - 3);
  return tail[0] == '.' && (tail[1] == 'v' || tail[1] == 'V') && (tail[2] == 's' || tail[2] == 'S');
}

// The whole file, or an error name.
const char* ReadWholeFile(const std::string& path, std::string* out) {
  const char* err = ERR_FILE;
  std::unique_ptr<CFile> file(FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, &err));
  if (!file) return err ? err : ERR_FILE;
  std::string bytes(file->GetSize(), '\0');
  uint32_t got = 0;
  if (const char* e = file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &got)) return e;
  // A short read counts as a failure, and `out` is assigned only after it, so the caller never
  // gets part of a file.
  if (got != bytes.size()) return ERR_READFAIL;
  *out = std::move(bytes);
  return nullptr;
}

const char* WriteWholeFile(const std::string& path, const std::string& bytes) {
  return WriteFileReplacing(path.c_str(), [&bytes](CFile* file) -> const char* {
    uint32_t written = 0;
    const char* err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // A write that reports no error but stores fewer bytes must still fail, or a cut script would
    // count as saved.
    return err ? err : (written != bytes.size() ? ERR_WRITEFAIL : nullptr);
  });
}

int32_t ScriptEditorDefault(ScriptStack*, const uint8_t*) {
  OpenScriptEditor(nullptr);
  return 0;
}
int32_t ScriptEditorOnFolder(ScriptStack* s, const uint8_t*) {
  const std::string folder = PopScriptText(s);
  OpenScriptEditor(folder.c_str());
  return 0;
}

constexpr uint16_t kStr = 11;
// Both rows carry the same script name and differ in their parameters: none opens the default
// folder, one string opens the folder it names.
const ScriptApiRow kRows[] = {
    {ScriptApiRowKind::kFunction, ScriptEditorDefault, "_ScriptEditor", kScriptVoid, {}, 0},
    {ScriptApiRowKind::kFunction, ScriptEditorOnFolder, "_ScriptEditor", kScriptVoid, {kStr}, 1},
};

}  // namespace

// Checks the first line, parses its description as the signature, then compiles the rest, and runs
// it if asked. Each failure returns early with its own message; line and column stay -1 unless the
// compiler itself rejects the body.
ScriptEditCompileResult ScriptEditCompile(const std::string& text, bool run) {
  ScriptEditCompileResult result;
  result.message = "Compilation successful";
  // The search stops at the first slash or line break, whichever comes first. "  // void" passes,
  // since text before the slashes is skipped, but "\n// void" fails, because the break is found
  // before the comment.
  const size_t first = text.find_first_of("\r\n/");
  if (first == std::string::npos || text[first] != '/' || first + 1 >= text.size() || text[first + 1] != '/') {
    result.message = "first line should contain \"// <script description>\"";
    return result;
  }
  size_t p = first + 2;
  while (p < text.size() && text[p] == ' ') ++p;
  size_t end = p;
  while (end < text.size() && !IsLineEnd(text[end])) ++end;
  const std::string description = text.substr(p, std::min(end - p, kMaxDescription));
  // The body starts after one line break: CR, LF, or a CR LF / LF CR pair.
  size_t body = end;
  if (body < text.size()) {
    const char c = text[body++];
    // Only a different second character belongs to the same break. In "// void\r\nLog(1);" the
    // break is at 7 and 8 and the body starts at 9; after "\n\n" the second LF stays in the body
    // as an empty line, which keeps line numbers right.
    if (body < text.size() && IsLineEnd(text[body]) && text[body] != c) ++body;
  }
  ScriptHost* host = GetScriptHost();
  ScriptSignature signature;
  // A missing script host ends in the same message as a description that does not parse.
  if (!host || !ParseSignature(*host, &signature, description.c_str())) {
    result.message = "Incorrect script description";
    return result;
  }
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(text.c_str() + body, description.c_str(), &size);
  if (!block) {
    const auto& messages = GetScriptCompiler()->Messages();
    result.message = messages.empty() ? "Compilation failed" : messages.front();
    while (!result.message.empty() && IsLineEnd(result.message.back())) result.message.pop_back();
    result.line = static_cast<int32_t>(g_scriptCompileLine);
    result.column = static_cast<int32_t>(g_scriptCompileColumn) - 1;
    return result;
  }
  // The return type is checked after compiling, so a non-void script still reports its compile
  // errors first.
  if (run && signature.returnType != kScriptVoid) {
    result.message = "Cannot run non-void script";
  } else if (run) {
    RunCodeToCompletion(block, {});
  }
  // The block is freed on the refused, the run and the compile-only path alike, and not before the
  // run has ended.
  FreeCompiledScript(block);
  return result;
}

CZNScriptEditWnd::CZNScriptEditWnd(CWindow* desktop, const char* folder)
    : CUITemplateDlg(desktop), m_folder(folder ? folder : kDefaultFolder) {
  if (const char* err = LoadLayout(kLayout, nullptr, nullptr, g_uiBasicControlTypes)) {
    GetLog()->Error("Can't load the script editor layout: %s", err);
    return;
  }
  m_list = FindChildAs<CUISList>(kListId);
  m_text = FindChildAs<CUITextW>(kTextId);
  m_title = FindChildAs<CUITextW>(kTitleId);
  m_message = FindChildAs<CUITextW>(kMessageId);
  // The list and the text are required. The title and message controls may be absent, so their
  // uses test for null.
  if (!m_list || !m_text) {
    GetLog()->Error("The script editor layout lacks its list or text");
    return;
  }
  // Must be set before OnCreate fills the list, so that each row's text has its owner from the
  // start.
  m_list->SetFreeCallback(ScriptEditWndFreeRowText);
  OnCreate();
  SetRect(TShortRect{100, 100, 740, 580}, true, true);
  UpdateTitle();
  m_created = true;
}

void CZNScriptEditWnd::OnCreate() {
  CUITemplateDlg::OnCreate();
  FillList();
}

void CZNScriptEditWnd::FillList() {
  if (!m_list) return;
  m_list->DeleteItems(0, m_list->GetCount(), false);
  std::vector<std::string> names;
  FileFindData find;
  if (!FileFindFirst(&find, m_folder.c_str())) {
    do {
      const std::string name = find.name ? find.name : "";
      if (EndsWithVs(name)) names.push_back(name);
    } while (!FileFindNext(&find));
    FileFindClose(&find);
  }
  // The order is by byte value, so upper case comes before lower case: "A.VS", "b.vs", "big.vs".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    char* copy = new char[name.size() + 1];
    name.copy(copy, name.size());
    copy[name.size()] = 0;
    // A non-zero result means the row was not added, so the list's free callback will not see the
    // copy and it is freed here.
    if (m_list->InsertItem(copy, nullptr, 0, 0, m_list->GetCount(), false)) delete[] copy;
  }
  m_list->SetItemCount(m_list->GetCount(), true);
}

// Gives an empty string for a negative or missing row, which LoadFile and Save treat as an error.
std::string CZNScriptEditWnd::FileName(int32_t index) const {
  const UIListItem* item = m_list && index >= 0 ? m_list->GetItem(static_cast<uint32_t>(index)) : nullptr;
  return item && item->text ? item->text : "";
}

std::string CZNScriptEditWnd::Title() const {
  const std::string name = m_current >= 0 ? FileName(m_current) : "";
  std::string title = "Script Editor (" + name + ")";
  if (m_current >= 0 && m_modified) title += " *";
  return title;
}

void CZNScriptEditWnd::UpdateTitle() {
  if (m_title) m_title->SetText(Title().c_str(), true);
}

bool CZNScriptEditWnd::ConfirmDropEdits() {
  // Without edits or without a current file nothing can be lost, so no question is asked.
  if (!m_modified || m_current < 0) return true;
  switch (EditorToolsAsk(kCaption, "Save changes?")) {
    case kEditorAnswerYes:
      return Save() == nullptr;  // a failed save keeps the edits and the file
    case kEditorAnswerNo:
      m_modified = false;
      return true;
    default:
      return false;
  }
}

bool CZNScriptEditWnd::LoadFile(int32_t index) {
  const std::string name = FileName(index);
  std::string bytes;
  const char* err = name.empty() ? ERR_BADPARAMS : ReadWholeFile(m_folder + "/" + name, &bytes);
  // Set before the text changes, so that the change message caused by loading is not taken for an
  // edit.
  m_justLoaded = true;
  if (!err) err = m_text->SetText(bytes.c_str(), true);
  if (err) {
    EditorToolsShowMessage(kCaption, "Error loading script");
    // With no current file, a later Save cannot write the emptied text over the script that failed
    // to load.
    m_current = -1;
    m_text->SetText("", true);
    m_modified = false;
    UpdateTitle();
    return false;
  }
  m_current = index;
  m_modified = false;
  UpdateTitle();
  return true;
}

const char* CZNScriptEditWnd::Save() {
  // Returns null as for a success, although nothing is written.
  if (m_current < 0) return nullptr;
  const std::string name = FileName(m_current);
  if (name.empty()) return ERR_BADPARAMS;
  if (const char* err = WriteWholeFile(m_folder + "/" + name, m_text->GetTextUtf8())) {
    EditorToolsShowMessage(kCaption, "Error saving script");
    return err;
  }
  m_modified = false;
  UpdateTitle();
  return nullptr;
}

void CZNScriptEditWnd::Compile(bool run) {
  const ScriptEditCompileResult r = ScriptEditCompile(m_text->GetTextUtf8(), run);
  // The caret moves only for a compile error. A compiler column of 0 would arrive as -1, so it is
  // raised to 0.
  if (r.line >= 0) m_text->SetCaretLineCol(r.line, std::max(r.column, 0), true, false);
  if (m_message) m_message->SetText(r.message.c_str(), true);
}

int32_t CZNScriptEditWnd::OnMessage(HeapMessage* msg) {
  const uintptr_t sender = msg->sender.ptr;
  if (m_list && sender == reinterpret_cast<uintptr_t>(m_list) && msg->id == kListMsgSelection) {
    const int32_t selected = m_list->GetFirstSelected();
    // Selecting the current row again does nothing, which keeps its edits and also ignores the
    // selection being put back below.
    if (selected >= 0 && static_cast<uint32_t>(selected) < m_list->GetCount() && selected != m_current) {
      if (!ConfirmDropEdits()) {
        if (m_current >= 0) m_list->SelectOnly(m_current, false, true);
        return 0;
      }
      LoadFile(selected);
    }
  } else if (m_text && sender == reinterpret_cast<uintptr_t>(m_text) && msg->id == kUiMsgTextChanged) {
    // The first change after a load only clears m_justLoaded; the next one marks the file as
    // modified and adds the star to the title.
    if (!m_modified && !m_justLoaded) {
      m_modified = true;
      UpdateTitle();
    } else {
      m_justLoaded = false;
    }
  } else if (m_text && sender == reinterpret_cast<uintptr_t>(m_text) && msg->id == kUiMsgTextEnter) {
    Compile(false);
  } else if (msg->id == kUiMsgNotify) {
    const uintptr_t id = msg->param1;
    if (id == kCompileId) Compile(false);
    else if (id == kRunId) Compile(true);
    else if (id == kSaveId) Save();
    else if (id >= 0x10080 && id <= 0x100FF && !ConfirmDropEdits()) return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

CZNScriptEditWnd* OpenScriptEditor(const char* folder) {
  // A developer window that writes files: only with the developer settings,
  // and only inside the game folder.
  return OpenDeveloperWindow<CZNScriptEditWnd>(folder);
}

int32_t RegisterScriptEditorFunctions(ScriptHost* host) {
  RegisterScriptApiRows(host, kRows, std::size(kRows), nullptr);
  return 0;
}

const ScriptApiRow* GetScriptEditorFunctionRows(size_t* count) {
  *count = std::size(kRows);
  return kRows;
}
