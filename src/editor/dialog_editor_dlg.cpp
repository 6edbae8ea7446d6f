/*
 * Lets a developer browse folders of ini files, edit one as text and see the dialog it describes
 * in a live preview. OpenPath and GoToParent move m_state between 1, the file list, and 2, an open
 * file. A text change posts a delayed message, on which RebuildPreviewDlg writes the text to a
 * scratch file and loads a new preview from it. A template button measures a reference control,
 * places a new one next to it and adds its entry and section to the text. Open editors share one
 * key filter, and script functions open the window.
 */
#include "editor/dialog_editor_dlg.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "editor/editor_tools_prompt.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/hud/game_control_registry.h"
#include "foundation/safe_write.h"
#include "game/scriptapi/debug_commands.h"
#include "game/view/view.h"
#include "game/scriptapi/script_api_table.h"
#include "game/shell/app_main.h"
#include "game/map/game_paths.h"
#include "foundation/message_heap.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

namespace {

const char kEditorCaption[] = "Dialog Editor";
const char kSaveCaption[] = "Script Editor";
// Shared by the open editors: rewritten for each preview and each inserted control, and deleted
// when an editor goes away.
const char kScratch[] = "TempDlg.ini";
const char kTemplateFolder[] = "interface/";
const char kDialogEditorDlgLayout[] = "Commonini/DialogEdit.ini";
const char kDefaultFolder[] = "EditorIni/";
const char kButtonFont[] = "fonts/DejaVuSans14b.apf";

// Changes ASCII letters alone, so the bytes of UTF-8 names pass through untouched.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool DialogEditorDlgEndsWithNoCase(const std::string& name, const char* ending) {
  const size_t n = std::strlen(ending);
  // Also keeps name.size() - n below from wrapping round.
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(name[name.size() - n + i]) != Lower(ending[i])) return false;
  return true;
}

// Row texts come from DialogEditorDlgCopyText, which uses new[], so they must be freed with
// delete[].
void DialogEditorDlgFreeRowText(CUISList*, UIListItem* item) {
  delete[] item->text;
  item->text = nullptr;
}

const char* ReadWholeFile(const std::string& path, std::string* out) {
  // Preset so that a failed open still gives an error. The output string is replaced on full
  // success and otherwise left alone.
  const char* err = ERR_FILE;
  std::unique_ptr<CFile> file(FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, &err));
  if (!file) return err ? err : ERR_FILE;
  std::string bytes(file->GetSize(), '\0');
  uint32_t got = 0;
  if (const char* e = file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &got)) return e;
  // A short read counts as a failure, since saving a cut text later would lose the rest of the
  // file.
  if (got != bytes.size()) return ERR_READFAIL;
  *out = std::move(bytes);
  return nullptr;
}

// The editor works on bare line feeds; searches for "\n[" and line ends depend on it. LFToCRLF
// puts the carriage returns back on writing.
std::string StripCR(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Expects text without carriage returns: an existing "\r\n" would come out as "\r\r\n".
std::string LFToCRLF(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A name at `pos` counts as a whole word when the character after it is a
// blank, a control character or the end (or '=' of an "Name=" entry), and
// the one before is a line start or a blank.
bool IsWholeWordAt(const std::string& text, size_t pos, size_t length) {
  // The cast keeps UTF-8 bytes above 0x7F from turning negative and passing for blanks where char
  // is signed.
  if (pos > 0 && static_cast<unsigned char>(text[pos - 1]) > ' ') return false;
  const size_t end = pos + length;
  return end >= text.size() || static_cast<unsigned char>(text[end]) <= ' ' || text[end] == '=';
}

// Goes on past partial hits: in "BOOK\nOK=" the word "OK" is refused at 2, where an 'O' stands
// before it, and found at 5.
size_t FindWholeWord(const std::string& text, const std::string& word, size_t from) {
  // An empty word would match at once at the starting position.
  if (word.empty()) return std::string::npos;
  for (size_t pos = text.find(word, from); pos != std::string::npos; pos = text.find(word, pos + 1))
    if (IsWholeWordAt(text, pos, word.size())) return pos;
  return std::string::npos;
}

// Text after the number is ignored, so "12px" reads as 12; a field that is empty or starts with a
// letter gives the fallback.
int32_t ParseInt(const std::string& text, int32_t fallback) {
  int32_t value = 0;
  return std::sscanf(text.c_str(), "%d", &value) == 1 ? value : fallback;
}

// The caller owns the copy until a list row takes it over.
char* DialogEditorDlgCopyText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = 0;
  return copy;
}

int32_t DialogEditorDefault(ScriptStack*, const uint8_t*) {
  // A null folder makes the constructor start in kDefaultFolder.
  OpenDialogEditor(nullptr);
  return 0;
}
int32_t DialogEditorOnFolder(ScriptStack* s, const uint8_t*) {
  const std::string folder = PopScriptText(s);
  OpenDialogEditor(folder.c_str());
  return 0;
}

constexpr uint16_t kDialogEditorDlgStr = 11;
// The name "_DialogEditor" has two rows, told apart by their parameters: none, or one string for
// the folder.
const ScriptApiRow kDialogEditorDlgRows[] = {
    {ScriptApiRowKind::kFunction, DialogEditorDefault, "_DialogEditor", kScriptVoid, {}, 0},
    {ScriptApiRowKind::kFunction, DialogEditorOnFolder, "_DialogEditor", kScriptVoid, {kDialogEditorDlgStr}, 1},
    {ScriptApiRowKind::kBySignature, DialogEditorDefault, "_de", 0, {}, 0, "void"},
};

// Ctrl+S and F2 typed into an editor's text: the text control does not
// know them, so a queue filter takes them before it while an editor is open.
std::vector<CDialogEditorDlg*> g_editors;
// Remembers the queue that got the filter, so the last editor to close removes it from that same
// queue.
CMessageHeap* g_keyQueue = nullptr;

// Returns 1 to let the message go on and 0 once an editor has used the key.
int32_t DialogEditorKeyFilter(HeapMessage* msg, int32_t* result) {
  if (msg->id != kUiKeyDown) return 1;
  // The key code sits in the upper half of param1: 0x710000 gives 0x71, the code of F2.
  const uint32_t vk = static_cast<uint32_t>(msg->param1 >> 16) & 0xFFFF;
  for (CDialogEditorDlg* editor : g_editors) {
    if (editor->HandleEditorKey(vk)) {
      *result = 0;
      return 0;
    }
  }
  return 1;
}

// Gives null when a link of the chain from window to queue is missing; the caller then adds no
// filter.
CMessageHeap* QueueOf(CWindow* window) {
  CDesktop* desktop = window ? window->Desktop() : nullptr;
  CSystem* system = desktop ? desktop->GetSystem() : nullptr;
  return system ? system->GetQueue() : nullptr;
}

// The preview may sit over the map: its area is drawn again by the view.
void DropPreview(CUITemplateDlg* preview) {
  // The watcher points at a member of the editor, so it is detached before the delete.
  // Invalidating comes first too, while the window still has its area.
  preview->SetWatcher(nullptr);
  preview->Invalidate(nullptr, true);
  TRect visible;
  if (g_view && g_view->GetViewRect(&visible)) g_view->InvalidateRect(visible);
  delete preview;
}

}  // namespace

// Edges are inclusive, so a size is right - left + 1. For a reference with top 50 and bottom 69
// and a gap of 5, the height is 20: above gives 25 to 44, leaving rows 45 to 49 free, and below
// gives 75 to 94, leaving 70 to 74.
const char* PlaceInsertedControl(const DialogControlGeometry& r, int32_t placement, int32_t g,
                                 DialogControlGeometry* out) {
  const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  DialogControlGeometry n = r;
  switch (placement) {
    case kPlaceAbove:
      n.top = r.top - g - h, n.bottom = r.top - g - 1;
      // A middle weight greater than both others moves to the last slot for above and left, and to
      // the first slot for below and right: 0, 100, 0 becomes 0, 0, 100 here. Other weights are
      // taken over as they are.
      if (n.vAlign[1] > n.vAlign[0] && n.vAlign[1] > n.vAlign[2]) std::swap(n.vAlign[1], n.vAlign[2]);
      break;
    case kPlaceBelow:
      n.top = r.top + g + h, n.bottom = r.bottom + g + h;
      if (n.vAlign[1] > n.vAlign[0] && n.vAlign[1] > n.vAlign[2]) std::swap(n.vAlign[0], n.vAlign[1]);
      break;
    case kPlaceLeft:
      n.left = r.left - g - w, n.right = r.right - g - w;
      if (n.hAlign[1] > n.hAlign[0] && n.hAlign[1] > n.hAlign[2]) std::swap(n.hAlign[1], n.hAlign[2]);
      break;
    case kPlaceRight:
      n.left = r.left + g + w, n.right = r.right + g + w;
      if (n.hAlign[1] > n.hAlign[0] && n.hAlign[1] > n.hAlign[2]) std::swap(n.hAlign[0], n.hAlign[1]);
      break;
    case kPlaceInside:
      // Shrinks the rectangle by the gap on each side and keeps the reference's weights.
      n.left = r.left + g, n.top = r.top + g, n.right = r.right - g, n.bottom = r.bottom - g;
      break;
    default:
      // The output is left untouched for a placement that is not one of the five.
      return ERR_BADPARAMS;
  }
  *out = n;
  return nullptr;
}

std::string FormatInsertedBody(const std::string& templateText, const DialogControlGeometry& g, uint32_t id) {
  // Ten decimal integers of at most 11 characters, the hex id and the labels stay below 256.
  char lines[256];
  // RectWH holds width and height, not the far edges: left 10 and right 94 are written as a width
  // of 85. The lines follow the template text directly, so that text has to end with a line break.
  std::snprintf(lines, sizeof lines, "RectWH = %d, %d, %d, %d\nHAlign = %d, %d, %d\nVAlign = %d, %d, %d\nId = 0x%X\n\n",
                g.left, g.top, g.right - g.left + 1, g.bottom - g.top + 1, g.hAlign[0], g.hAlign[1], g.hAlign[2],
                g.vAlign[0], g.vAlign[1], g.vAlign[2], id);
  return templateText + lines;
}

const char* InsertControlText(std::string* text, const std::string& name, const std::string& body,
                              const std::string& reference) {
  // Both insertions are made in a copy, so an error halfway leaves the caller's text whole.
  std::string t = *text;
  // The first letter is left out to match both "Objects]" and "objects]"; the 7 added below is the
  // length of this piece.
  const size_t objects = t.find("bjects]");
  if (objects == std::string::npos) return ERR_BADPARAMS;
  const size_t entry = FindWholeWord(t, reference, objects + 7);
  if (entry == std::string::npos) return ERR_BADPARAMS;
  // The new entry goes at the start of the next line, in the reference's form.
  const bool withEquals = entry + reference.size() < t.size() && t[entry + reference.size()] == '=';
  size_t lineEnd = t.find('\n', entry);
  std::string newEntry = name + (withEquals ? "=" : "") + "\n";
  if (lineEnd == std::string::npos) {
    lineEnd = t.size();
    // The reference is on the last line and has no line break after it, so the new entry brings
    // its own.
    newEntry = "\n" + newEntry;
  } else {
    ++lineEnd;
  }
  t.insert(lineEnd, newEntry);
  // Looked up after the entry has gone in, because that insertion shifts the positions behind it.
  const std::string header = "\n[" + reference + "]";
  const size_t at = t.find(header);
  if (at == std::string::npos) return ERR_INVALIDFORMAT;
  size_t p = at + header.size();
  while (p < t.size() && static_cast<unsigned char>(t[p]) <= ' ') ++p;
  // The new section goes in front of the header that follows the reference's section, or at the
  // end of the text.
  size_t next = t.find('[', p);
  if (next == std::string::npos) next = t.size();
  std::string section = "[" + name + "]\n" + body;
  // A header must start its own line, or the later searches for "\n[" would miss it.
  if (next > 0 && t[next - 1] != '\n') section = "\n" + section;
  t.insert(next, section);
  *text = std::move(t);
  return nullptr;
}

// Jumps both ways between an entry of the objects list and the section it names, returning -1 when
// there is no target. In "\n[D Objects]\nOK=\n[OK]\nId = 1" a caret at 13, on the entry, gives 22,
// the first text inside [OK]; a caret at 22 gives 13 again.
int32_t FindSectionOrEntry(const std::string& text, int32_t caret) {
  if (caret < 0 || static_cast<size_t>(caret) > text.size()) return -1;
  // The section at the caret: the last "\n[" header starting at or before it.
  size_t header = std::string::npos;
  for (size_t p = text.find("\n["); p != std::string::npos && p <= static_cast<size_t>(caret);
       p = text.find("\n[", p + 1))
    header = p;
  if (header == std::string::npos) return -1;
  const size_t close = text.find(']', header + 2);
  if (close == std::string::npos) return -1;
  const std::string section = text.substr(header + 2, close - header - 2);
  if (section.size() > 7 && DialogEditorDlgEndsWithNoCase(section, " objects")) {
    // The caret line names a control: go to its section.
    const size_t before = caret > 0 ? text.rfind('\n', static_cast<size_t>(caret) - 1) : std::string::npos;
    const size_t start = before == std::string::npos ? 0 : before + 1;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    const size_t eq = name.find('=');
    // Cuts the entry at '=' and the loops below trim blanks, so "OK = " yields "OK".
    if (eq != std::string::npos) name.resize(eq);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
    size_t lead = 0;
    while (lead < name.size() && static_cast<unsigned char>(name[lead]) <= ' ') ++lead;
    name = name.substr(lead);
    if (name.empty()) return -1;
    const std::string target = "\n[" + name + "]";
    const size_t at = text.find(target);
    if (at == std::string::npos) return -1;
    size_t p = at + target.size();
    while (p < text.size() && static_cast<unsigned char>(text[p]) <= ' ') ++p;
    return static_cast<int32_t>(p);
  }
  // Inside a control's section: its entry in the objects list.
  const size_t objects = text.find("bjects]");
  if (objects == std::string::npos) return -1;
  // The search starts behind the list's header, so the name is not matched in text before the
  // list.
  const size_t entry = FindWholeWord(text, section, objects + 7);
  return entry == std::string::npos ? -1 : static_cast<int32_t>(entry);
}

// "a/b/" and "a/x.ini" both give "a/". A path whose one slash is at its end, such as "a/", is
// already the top and comes back unchanged, as does a path without a slash.
std::string ParentFolderPath(const std::string& path) {
  std::string p = path;
  const size_t last = p.rfind('/');
  if (last != std::string::npos && last + 1 == p.size() && last != p.find('/')) p.pop_back();
  const size_t cut = p.rfind('/');
  return cut == std::string::npos ? p : p.substr(0, cut + 1);
}

// The dialog's section is named after its file, cut at the first dot: "interface/Main.ini" gives
// "Main".
std::string DialogSectionName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

CDialogEditorDlg::CDialogEditorDlg(CWindow* desktop, const char* folder)
    : CUITemplateDlg(desktop), m_path(folder ? folder : kDefaultFolder) {
  // Each early return here skips the last line, where m_created is set, and also the key filter,
  // so a half-built editor takes no keys.
  if (const char* err = LoadLayout(kDialogEditorDlgLayout, nullptr, nullptr, g_uiBasicControlTypes)) {
    GetLog()->Error("Can't load the dialog editor layout: %s", err);
    return;
  }
  m_list = FindChildAs<CUISList>(kFileListId);
  m_title = FindChildAs<CUITextW>(kTitleId);
  m_text = FindChildAs<CUITextW>(kTextId);
  m_pathField = FindChildAs<CUITextW>(kPathId);
  // The title is not required; UpdateEditorTitle tests for it on its own.
  if (!m_list || !m_text || !m_pathField) {
    GetLog()->Error("The dialog editor layout lacks its list, text or path field");
    return;
  }
  // Set before the first rows go in, so that their texts are freed with them.
  m_list->SetFreeCallback(DialogEditorDlgFreeRowText);
  OnCreate();
  SetRect(TShortRect{500, 80, 1000, 690}, true, true);
  ShowPath(m_path);
  ListIniFiles(m_path.c_str());
  std::vector<std::string> templates;
  FileFindData find;
  // The find functions return zero on success, hence the negations.
  if (!FileFindFirst(&find, kTemplateFolder)) {
    do {
      const std::string name = find.name ? find.name : "";
      if (DialogEditorDlgEndsWithNoCase(name, ".tml")) templates.push_back(name);
    } while (!FileFindNext(&find));
    FileFindClose(&find);
  }
  // The sorted order ties button to file: button n has the id kFirstTemplateId + n, and OnMessage
  // uses the same n as index into m_templates.
  std::sort(templates.begin(), templates.end());
  for (size_t n = 0; n < templates.size(); ++n) AddTemplateButton(static_cast<int32_t>(n), templates[n]);
  m_templates = std::move(templates);
  SelectPage(1);
  UpdateEditorTitle();
  // The first editor installs the filter for those opened after it. Without a queue the pointer
  // stays null and nothing is added.
  if (g_editors.empty() && (g_keyQueue = QueueOf(this))) g_keyQueue->AddFilter(DialogEditorKeyFilter, 0);
  g_editors.push_back(this);
  m_created = true;
}

bool CDialogEditorDlg::HandleEditorKey(uint32_t vk) {
  CDesktop* desktop = Desktop();
  // The focus test picks the editor being typed in and leaves keys alone in the file list or in
  // other fields.
  if (m_state != 2 || !desktop || !m_text || desktop->GetFocus() != m_text) return false;
  CSystem* system = desktop->GetSystem();
  // Needs Ctrl (0x11) held down; a plain S is not taken and reaches the text control.
  if ((vk == 'S' || vk == 's') && system && system->IsKeyDown(0x11)) {
    SaveEditedIni(nullptr);
    return true;
  }
  if (vk == 0x71) {  // F2
    JumpSectionOrEntry();
    return true;
  }
  return false;
}

CDialogEditorDlg::~CDialogEditorDlg() {
  // Also works for an editor that never got into the list, as nothing is then erased.
  g_editors.erase(std::remove(g_editors.begin(), g_editors.end(), this), g_editors.end());
  if (g_editors.empty() && g_keyQueue) {
    g_keyQueue->RemoveFilter(DialogEditorKeyFilter);
    g_keyQueue = nullptr;
  }
  FileDelete(kScratch);
  if (CUITemplateDlg* preview = Preview()) DropPreview(preview);
}

// m_preview should be read through this method: the window can go away by itself, and the watched
// flag is what shows that the pointer is stale.
CUITemplateDlg* CDialogEditorDlg::Preview() {
  if (m_preview && !m_previewAlive) m_preview = nullptr;  // the user closed it
  return m_preview;
}

void CDialogEditorDlg::ShowPath(const std::string& path) {
  if (m_pathField) m_pathField->SetText(path.c_str(), true);
}

// With a file open this reads like "Dialog Editor (EditorIni/a.ini) *", the star marking unsaved
// edits.
std::string CDialogEditorDlg::Title() const {
  if (m_state != 2) return kEditorCaption;
  const std::string shown = m_pathField ? m_pathField->GetTextUtf8() : m_path;
  return std::string(kEditorCaption) + " (" + shown + ")" + (m_modified ? " *" : "");
}

void CDialogEditorDlg::UpdateEditorTitle() {
  if (m_title) m_title->SetText(Title().c_str(), true);
}

void CDialogEditorDlg::AddTemplateButton(int32_t n, const std::string& name) {
  const std::string caption = "Create " + name.substr(0, name.find('.'));
  // Even n goes to the left column, odd n to the right, and each pair moves down 21: n = 3 lands
  // at 213, 237 + 21 = 258.
  const int32_t left = n % 2 == 0 ? 121 : 213;
  const int32_t top = 237 + 21 * (n / 2);
  // The button is described as a template section and built by the loader,
  // so it looks like every other image button.
  CHashIni ini(4, 32, nullptr, false);
  const char* s = "TemplateButton";
  char rect[64];
  std::snprintf(rect, sizeof rect, "%d, %d, %d, %d", left, top, 85, 18);
  ini.SetString(s, "Type", "ImageButton");
  ini.SetString(s, "ImageType", "AAAB");
  ini.SetString(s, "RectWH", rect);
  ini.SetInt(s, "Id", static_cast<int32_t>(kFirstTemplateId + n));
  ini.SetString(s, "Text", caption.c_str());
  ini.SetString(s, "Font", kButtonFont);
  ini.SetString(s, "FontColor", "0, 0, 0");
  ini.SetString(s, "ColorFill", "192, 192, 192");
  ini.SetString(s, "ColorFill1", "168, 168, 168");
  ini.SetString(s, "ColorLeft", "255, 255, 255");
  ini.SetString(s, "ColorRight", "0, 0, 0");
  CUITemplateReader reader;
  reader.Init(&ini, nullptr, s);
  CWindow* button = nullptr;
  if (const char* err = UICreateControl(&button, this, &reader, g_uiBasicControlTypes))
    GetLog()->Error("Dialog editor: template button %s: %s", name.c_str(), err);
  reader.Release();
}

const char* CDialogEditorDlg::ListIniFiles(const char* folder) {
  FileFindData find;
  if (const char* err = FileFindFirst(&find, folder)) return err;
  // The old rows go after the folder has been opened, so a bad folder leaves the list as it was.
  m_list->DeleteItems(0, m_list->GetCount(), false);
  std::vector<std::string> names;
  do {
    const std::string name = find.name ? find.name : "";
    if (DialogEditorDlgEndsWithNoCase(name, ".ini")) names.push_back(name);
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    char* copy = DialogEditorDlgCopyText(name);
    // A refused row never came under the list's care, so its copy is freed here.
    if (m_list->InsertItem(copy, nullptr, 0, 0, m_list->GetCount(), false)) delete[] copy;
  }
  m_list->SetItemCount(m_list->GetCount(), true);
  return nullptr;
}

const char* CDialogEditorDlg::LoadEditedIni(const char* path) {
  std::string bytes;
  const char* err = path ? ReadWholeFile(path, &bytes) : ERR_BADPARAMS;
  if (!err) {
    // Set before SetText, because the change message this causes must not count as an edit;
    // OnMessage clears it.
    m_justLoaded = true;
    err = m_text->SetText(StripCR(bytes).c_str(), true);
    // No text was set, so the flag is taken back, or the user's next edit would be ignored.
    if (err) m_justLoaded = false;
  }
  if (err) {
    EditorToolsShowMessage(kEditorCaption, "Error loading INI file");
    // Puts the path of the file still open back into the field. m_path and the modified mark
    // change on success alone.
    ShowPath(m_path);
    return err;
  }
  m_path = path;
  m_modified = false;
  ShowPath(m_path);
  UpdateEditorTitle();
  return nullptr;
}

// Null saves to the open file and clears the modified mark. A given name, as used for the preview,
// leaves the mark, since the real file is still behind the text.
const char* CDialogEditorDlg::SaveEditedIni(const char* file) {
  const std::string target = file ? file : m_path;
  const std::string bytes = LFToCRLF(m_text->GetTextUtf8());
  const char* err = WriteFileReplacing(target.c_str(), [&bytes](CFile* f) -> const char* {
    uint32_t written = 0;
    const char* e = f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    return e ? e : (written != bytes.size() ? ERR_WRITEFAIL : nullptr);
  });
  if (err) {
    EditorToolsShowMessage(kSaveCaption, "Error saving script");
    return err;
  }
  if (!file) {
    m_modified = false;
    UpdateEditorTitle();
  }
  return nullptr;
}

// True means the caller may drop the text. Cancel and a failed save both give false, so the edits
// stay.
bool CDialogEditorDlg::ConfirmDiscardEdits() {
  if (!m_modified) return true;
  switch (EditorToolsAsk(kSaveCaption, "Save changes?")) {
    case kEditorAnswerYes:
      return SaveEditedIni(nullptr) == nullptr;
    case kEditorAnswerNo:
      m_modified = false;
      UpdateEditorTitle();
      return true;
    default:
      return false;
  }
}

void CDialogEditorDlg::RebuildPreviewDlg() {
  // A right edge below the left one marks that there was no earlier preview to take a position
  // from.
  TShortRect remembered{0, 0, -1, -1};
  uint32_t page = 1;
  if (CUITemplateDlg* old = Preview()) {
    remembered = old->Rect();
    page = old->GetCurrentPage();
    DropPreview(old);
    m_preview = nullptr;
  }
  // In the file list this method does no more than remove the old preview, which is why the folder
  // paths call it as well.
  if (m_state != 2) return;
  const std::string section = DialogSectionName(m_path);
  const std::string params = section + " Params";
  // The preview is loaded from a scratch copy, so it shows unsaved edits without touching the open
  // file.
  if (SaveEditedIni(kScratch)) return;
  CWindow* desktop = Parent();
  if (!desktop) return;
  auto* preview = new CUITemplateDlg(desktop);
  preview->LoadLayout(kScratch, section.c_str(), params.c_str(), GameControlRegistry);  // errors show as an empty preview
  preview->OnCreate();
  if (remembered.right >= remembered.left && remembered.bottom >= remembered.top) {
    preview->SetRect(remembered, true, true);
  } else {
    TShortRect r = preview->Rect();
    // A first preview is moved 50 right and 100 down from its layout position; later ones keep the
    // place and page of the one before.
    r.left += 50, r.right += 50, r.top += 100, r.bottom += 100;
    preview->SetRect(r, true, true);
  }
  preview->SelectPage(page);
  m_preview = preview;
  m_previewAlive = 1;
  preview->SetWatcher(&m_previewAlive);
  // The new window came up over the editor; bringing the editor to the front and focusing the text
  // lets typing go on through a refresh.
  desktop->BringToFront(this, true);
  if (CDesktop* d = KindOf<CDesktop>(desktop)) d->SetFocus(m_text);
}

// A trailing slash decides between folder and file. Unsaved edits are asked about first, and
// m_state changes after the list or file has loaded, so a failure leaves the editor where it was.
void CDialogEditorDlg::OpenPath(const std::string& text) {
  if (!text.empty() && text.back() == '/') {
    if (m_state == 2 && !ConfirmDiscardEdits()) return;
    if (ListIniFiles(text.c_str())) {
      ShowPath(m_path);
      return;
    }
    m_path = text;
    m_state = 1;
    SelectPage(1);
    RebuildPreviewDlg();
    UpdateEditorTitle();
    return;
  }
  if (m_state == 2 && !ConfirmDiscardEdits()) return;
  if (LoadEditedIni(text.c_str())) return;
  m_state = 2;
  SelectPage(2);
  RebuildPreviewDlg();
  UpdateEditorTitle();
}

void CDialogEditorDlg::GoToParent() {
  // From an open file this is the folder holding it; from a folder it is the one above.
  const std::string parent = ParentFolderPath(m_path);
  if (m_state == 2 && !ConfirmDiscardEdits()) return;
  if (ListIniFiles(parent.c_str())) {
    ShowPath(m_path);
    return;
  }
  m_path = parent;
  m_state = 1;
  ShowPath(m_path);
  SelectPage(1);
  RebuildPreviewDlg();
  UpdateEditorTitle();
}

void CDialogEditorDlg::JumpSectionOrEntry() {
  const std::string text = m_text->GetTextUtf8();
  const int32_t target = FindSectionOrEntry(text, m_text->GetCaret());
  if (target >= 0) m_text->SetCaretPos(target, true, false);
}

const char* CDialogEditorDlg::InsertTemplateControl(const char* caption) {
  std::string name = caption ? caption : "";
  // Turns a button's caption back into its file: "Create Edit" leads to "interface/Edit.tml".
  if (name.rfind("Create ", 0) == 0) name = name.substr(7);
  std::string templateText;
  if (ReadWholeFile(kTemplateFolder + name + ".tml", &templateText)) {
    EditorToolsShowMessage(kEditorCaption, "Could not open template file!");
    return ERR_FILENOTFOUND;
  }
  // Problems already shown to the user come back as null, so the message below is not added to
  // them.
  const char* err = InsertControlFromDialog(StripCR(templateText));
  if (err)
    EditorToolsShowMessage(kEditorCaption,
                           "Error inserting control - check if 'Relative to' field is spelled correctly");
  return err;
}

const char* CDialogEditorDlg::InsertControlFromDialog(const std::string& templateText) {
  auto field = [this](uint32_t id) {
    CUITextW* t = FindChildAs<CUITextW>(id);
    return t ? t->GetTextUtf8() : std::string();
  };
  const std::string name = field(kNameId), reference = field(kRelativeId);
  if (name.empty() || reference.empty()) {
    EditorToolsShowMessage(kEditorCaption, "The 'Relative to' and 'Name' fields can't be empty!");
    return nullptr;
  }
  std::string text = m_text->GetTextUtf8();
  if (text.find("\n[" + name + "]") != std::string::npos) {
    EditorToolsShowMessage(kEditorCaption, "A control with that name already exists!");
    return nullptr;
  }
  const char* err = BuildInsertedControl(&text, templateText);
  if (!err) {
    // m_justLoaded is not set here, so the insertion counts as an edit and marks the file
    // modified.
    m_text->SetText(text.c_str(), true);
    RebuildPreviewDlg();
  }
  return err;
}

// One more than the highest id among the preview's direct children whose top byte is the page:
// 0x1000005 and 0x1000009 on page 1 give 0x100000A. With no such child, or no preview, the result
// is 0x2002.
uint32_t CDialogEditorDlg::NextId(uint32_t page) {
  uint32_t best = 0x2001;
  if (CUITemplateDlg* preview = Preview()) {
    bool found = false;
    for (CWindow* c = preview->FirstChild(); c; c = c->Next()) {
      const uint32_t id = static_cast<uint32_t>(c->GetId());
      if ((id >> 24) != page) continue;
      best = found ? std::max(best, id) : id;
      found = true;
    }
  }
  return best + 1;
}

// Works from the text now in the editor, not from the file on disk, and changes *text in the last
// call alone, after the earlier steps have succeeded.
const char* CDialogEditorDlg::BuildInsertedControl(std::string* text, const std::string& templateText) {
  auto field = [this](uint32_t id) {
    CUITextW* t = FindChildAs<CUITextW>(id);
    return t ? t->GetTextUtf8() : std::string();
  };
  const std::string name = field(kNameId), reference = field(kRelativeId);
  const int32_t gap = ParseInt(field(kGapId), 0);
  const int32_t page = ParseInt(field(kPageId), 0);
  // The radio value is one higher than the placement code.
  const int32_t placement = GetRadioValue(kPlacementGroup << 8) - 1;
  // The reference control, built alone from the current text, gives its
  // rectangle and weights.
  const std::string crlf = LFToCRLF(*text);
  if (const char* err = WriteFileReplacing(kScratch, [&crlf](CFile* f) -> const char* {
        uint32_t written = 0;
        const char* e = f->Write(crlf.data(), static_cast<uint32_t>(crlf.size()), &written);
        return e ? e : (written != crlf.size() ? ERR_WRITEFAIL : nullptr);
      }))
    return err;
  CHashIni ini(100, 1000, nullptr, false);
  if (const char* err = ini.Load(kScratch)) return err;
  const std::string section = DialogSectionName(m_path);
  CUITemplateReader reader;
  reader.Init(&ini, (section + " Params").c_str(), section.c_str());
  CUITemplateDlg scratch(nullptr);
  CWindow* control = nullptr;
  // Builds just the reference control, so an error in another control's section does not stop the
  // insertion.
  const char* err = reader.OpenSection(reference.c_str());
  if (!err) err = UICreateControl(&control, &scratch, &reader, GameControlRegistry);
  reader.Release();
  // A loader that reports no error but leaves no control is treated as a missing reference.
  if (!err && !control) err = ERR_NOTFOUND;
  DialogControlGeometry ref;
  if (!err) {
    // Relative to the dialog, as the RectWH of its section.
    const TShortRect r = control->Rect(), d = scratch.Rect();
    ref.left = r.left - d.left, ref.top = r.top - d.top, ref.right = r.right - d.left, ref.bottom = r.bottom - d.top;
    if (CUIControl* c = KindOf<CUIControl>(control)) {
      // A control of another kind has no weights to read, and ref keeps its initial ones.
      for (int i = 0; i < 3; ++i) ref.hAlign[i] = c->GetHAlign()[i], ref.vAlign[i] = c->GetVAlign()[i];
    }
  }
  if (err) return err;
  DialogControlGeometry placed;
  if (const char* e = PlaceInsertedControl(ref, placement, gap, &placed)) return e;
  const std::string body = FormatInsertedBody(templateText, placed, NextId(static_cast<uint32_t>(page)));
  return InsertControlText(text, name, body, reference);
}

int32_t CDialogEditorDlg::OnMessage(HeapMessage* msg) {
  const uintptr_t sender = msg->sender.ptr;
  if (sender == reinterpret_cast<uintptr_t>(m_list) && msg->id == kListMsgSelection && m_state == 1) {
    const int32_t selected = m_list->GetFirstSelected();
    const UIListItem* item = selected >= 0 ? m_list->GetItem(static_cast<uint32_t>(selected)) : nullptr;
    // In the list state m_path is a folder, so adding the row's name gives the file's path.
    if (item && item->text) OpenPath(m_path + item->text);
  } else if (sender == reinterpret_cast<uintptr_t>(m_text) && msg->id == kUiMsgTextChanged) {
    // The delay lets typing go on before the preview is rebuilt; a freshly loaded text needs no
    // refresh, because OpenPath rebuilds by itself.
    if (!m_justLoaded) PostWindowMessage(this, kRefreshMsg, 0, 0, kRefreshDelay);
    // After a load the first change message goes to the else branch and clears m_justLoaded; the
    // next one is a real edit and sets m_modified.
    if (!m_modified && !m_justLoaded) {
      m_modified = true;
      UpdateEditorTitle();
    } else {
      m_justLoaded = false;
    }
  } else if (msg->id == kRefreshMsg) {
    RebuildPreviewDlg();
    return 0;
  } else if (sender == reinterpret_cast<uintptr_t>(m_pathField) && msg->id == kUiMsgTextEnter) {
    OpenPath(m_pathField->GetTextUtf8());
  } else if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id >= kUiIdCloseFirst && id <= kUiIdCloseLast) {
      // Returning without the base class keeps the window open when the user cancels or the save
      // fails.
      if (m_state == 2 && !ConfirmDiscardEdits()) return 0;
    } else if (id >= kFirstTemplateId && id <= 0x7FFF && m_state == 2) {
      const size_t i = id - kFirstTemplateId;
      const std::string file = i < m_templates.size() ? m_templates[i] : std::string();
      // Rebuilds the button's caption, the form InsertTemplateControl expects.
      const std::string caption = "Create " + file.substr(0, file.find('.'));
      InsertTemplateControl(caption.c_str());
    } else if (id == kParentId) {
      GoToParent();
    } else if (id == kSaveId && m_state == 2) {
      SaveEditedIni(nullptr);
    } else if (id == kJumpId && m_state == 2) {
      JumpSectionOrEntry();
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

CDialogEditorDlg* OpenDialogEditor(const char* folder) { return OpenDeveloperWindow<CDialogEditorDlg>(folder); }

int32_t RegisterDialogEditorFunctions(ScriptHost* host) {
  RegisterScriptApiRows(host, kDialogEditorDlgRows, std::size(kDialogEditorDlgRows), nullptr);
  return 0;
}

// Hands out the static table that RegisterDialogEditorFunctions uses; the caller must not free it.
const ScriptApiRow* GetDialogEditorFunctionRows(size_t* count) {
  *count = std::size(kDialogEditorDlgRows);
  return kDialogEditorDlgRows;
}
