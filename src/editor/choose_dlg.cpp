/*
 * Shows lines of text in a list dialog and returns the one the user picks. Each open dialog has a
 * number in g_dialogs: a caller opens one, asks ChooseDialogAnswer until it is no longer null, and
 * closes it by its number. Choose does this for a script across several calls and keeps the number
 * in the script's stack; debug commands and the environment listing use the same table through
 * hooks. The text builders list script classes, a folder or the terrains. Dialogs whose script is
 * gone are closed when the next one opens.
 */
#include "editor/choose_dlg.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

#include "foundation/byte_order.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/env_functions.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/map/game_paths.h"
#include "game/view/terrain_type.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

namespace {

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// The list calls this for each row it drops. The texts come from CopyText, made with new[], so
// they need delete[].
void FreeRowText(CUISList*, UIListItem* item) {
  delete[] item->text;
  item->text = nullptr;
}

char* CopyText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  text.copy(copy, text.size());
  // std::string::copy writes no terminating zero, so it is added here.
  copy[text.size()] = 0;
  return copy;
}

// One open dialog of the table. `alive` is cleared by the dialog's
// destructor (its watcher), so a dialog deleted with its desktop is noticed.
// `owner` is the waiting script's stack handle and `ownerObject` the object
// under it when the dialog opened: once the handle holds anything else the
// script thread is gone and the dialog is an orphan.
struct ChooseEntry {
  CChooseDlg* dialog = nullptr;
  int32_t alive = 0;
  uint16_t owner = 0;
  CHandleObject* ownerObject = nullptr;
};
// Entries are held by pointer because the dialog gets the address of alive before the entry moves
// into the map, and that address must not change.
std::map<int32_t, std::unique_ptr<ChooseEntry>> g_dialogs;
// Numbers start at 1, since 0 tells a caller that no dialog was opened.
int32_t g_nextDialog = 1;

// `_Choose`'s stack while it waits: title (str), lines (str), 4 bytes of
// state (the dialog number), the first-call flag. The arguments stay in
// place until the call finishes (a stopped script's interpreter releases
// them with its stack).
constexpr uint32_t kStrSize = 8;
constexpr uint16_t kChooseStateSize = 4;

// Runs once to open the dialog and then again each time the script is resumed, until it returns 0.
// Counted from the title at offset 0, the lines are at 8, the dialog number at 16 and the
// first-call flag at 20, with sp at 21.
int32_t Choose(ScriptStack* s, const uint8_t*) {
  const bool first = s->sp[-1] != 0;
  uint8_t* const state = s->sp - 1 - kChooseStateSize;
  uint8_t* const base = state - 2 * kStrSize;
  const ScriptStringId title = GetLE32(base), lines = GetLE32(base + kStrSize);
  // Releases both arguments, drops the whole frame and pushes the answer in its place, so title
  // and lines must not be used after it.
  auto finish = [&](const char* result) {
    ReleaseScriptString(title);
    ReleaseScriptString(lines);
    s->sp = base;
    PushScriptText(s, result ? result : "");
    return 0;
  };
  // The title's link leads past both owned arguments; the interpreter links
  // them again while the call waits, so each entry takes them out.
  s->Unlink(base + kStrSize - kScriptLinkSize);
  if (first) {
    const char* t = ScriptStringText(title);
    const char* l = ScriptStringText(lines);
    // The stack's handle goes along as the owner, so that the dialog can be recognised as an
    // orphan if the script ends before the user answers.
    const int32_t dialog = OpenChooseDialogFor(t ? t : "", l ? l : "", s->handle);
    PutLE32(state, static_cast<uint32_t>(dialog));
    if (dialog == 0) return finish("");  // nothing to show it on
    return 1;
  }
  const int32_t dialog = static_cast<int32_t>(GetLE32(state));
  // Null means the user has not decided yet. An empty text is an answer: a cancel, or a dialog
  // that no longer exists.
  const char* answer = ChooseDialogAnswer(dialog);
  if (!answer) return 1;
  // Copied first, because closing the dialog deletes the object the answer came from.
  const std::string result = answer;
  CloseChooseDialog(dialog);
  return finish(result.c_str());
}

int32_t ListClasses(ScriptStack* s, const uint8_t*) {
  PushScriptText(s, ListClassesText());
  return 0;
}
int32_t ListFolder(ScriptStack* s, const uint8_t*) {
  const std::string folder = PopScriptText(s);
  PushScriptText(s, ListFolderText(folder.c_str(), nullptr));
  return 0;
}
int32_t ListFolderEx(ScriptStack* s, const uint8_t*) {
  // The last argument lies on top of the stack, so the extension is popped before the folder.
  const std::string extension = PopScriptText(s);
  const std::string folder = PopScriptText(s);
  PushScriptText(s, ListFolderText(folder.c_str(), extension.c_str()));
  return 0;
}
int32_t ListTerrains(ScriptStack* s, const uint8_t*) {
  PushScriptText(s, ListTerrainsText());
  return 0;
}

constexpr uint16_t kStr = 11;
const ScriptApiRow kRows[] = {
    {ScriptApiRowKind::kLatent, Choose, "_Choose", kStr, {kStr, kStr}, 2, nullptr, kChooseStateSize},
    {ScriptApiRowKind::kFunction, ListClasses, "_ListClasses", kStr, {}, 0},
    {ScriptApiRowKind::kFunction, ListFolder, "_ListFolder", kStr, {kStr}, 1},
    {ScriptApiRowKind::kFunction, ListFolderEx, "_ListFolderEx", kStr, {kStr, kStr}, 2},
    {ScriptApiRowKind::kFunction, ListTerrains, "_ListTerrains", kStr, {}, 0},
};

// Folds only the letters A to Z, so "MAP.XML" ends with ".xml", while other characters have to
// match exactly.
bool EndsWithNoCase(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    char a = name[name.size() - ending.size() + i], b = ending[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The environment listing's dialogs go through the same table; the number
// travels in the pointer-sized handle.
void* OpenListing(const char* title, const std::string& listing) {
  const int32_t dialog = OpenChooseDialog(title, listing.c_str());
  // Number 0, no dialog, becomes a null handle, so the listing can tell that nothing was opened.
  return dialog ? reinterpret_cast<void*>(static_cast<intptr_t>(dialog)) : nullptr;
}
bool ListingAnswered(void* dialog) {
  return ChooseDialogAnswer(static_cast<int32_t>(reinterpret_cast<intptr_t>(dialog))) != nullptr;
}
void CloseListing(void* dialog) { CloseChooseDialog(static_cast<int32_t>(reinterpret_cast<intptr_t>(dialog))); }

}  // namespace

// Splits at LF, CR or a pair of both, and cuts lines longer than kMaxRowLength. "a", CR LF, LF,
// "b" gives the rows "a", an empty one and "b". A break at the very end adds no empty row, and a
// null text gives no rows.
std::vector<std::string> SplitChooseLines(const char* text) {
  std::vector<std::string> rows;
  if (!text) return rows;
  const std::string t = text;
  size_t pos = 0;
  while (pos < t.size()) {
    std::string row;
    while (pos < t.size() && !IsBreak(t[pos]) && row.size() < static_cast<size_t>(CChooseDlg::kMaxRowLength))
      row += t[pos++];
    rows.push_back(row);
    if (pos >= t.size()) break;
    // A row that is exactly full and followed by a break does not come in here, so it loses no
    // character.
    if (!IsBreak(t[pos])) {
      ++pos;  // a long line: the character at the cut is dropped
      continue;
    }
    const char c = t[pos++];
    // Only two different characters make a pair; two LF in a row remain two breaks.
    if (pos < t.size() && IsBreak(t[pos]) && t[pos] != c) ++pos;  // CR LF or LF CR
  }
  return rows;
}

CChooseDlg::CChooseDlg(CWindow* desktop, const char* title, const char* lines) : CUITemplateDlg(desktop) {
  // After a failed load m_created is not set, and OpenChooseDialogFor deletes the dialog and
  // returns 0.
  if (const char* err = LoadLayout("Commonini/ChooseDlg.ini", nullptr, nullptr, g_uiBasicControlTypes)) {
    GetLog()->Error("Can't load the choose dialog: %s", err);
    return;
  }
  CUISList* list = FindChildAs<CUISList>(kListId);
  if (list) list->SetFreeCallback(FreeRowText);
  OnCreate();
  const TShortRect rect{100, 100, 420, 580};
  SetRect(rect, true, true);
  if (auto* t = FindChildAs<CUITextW>(kTitleId)) t->SetText(title ? title : "", true);
  if (list) {
    const std::vector<std::string> rows = SplitChooseLines(lines);
    for (size_t i = 0; i < rows.size(); ++i) {
      char* copy = CopyText(rows[i]);
      // InsertItem returns nonzero when it refuses a row; the copy then still belongs to this
      // loop. Rows it accepts are freed later through FreeRowText.
      if (list->InsertItem(copy, nullptr, 0, 0, list->GetCount(), i + 1 == rows.size())) delete[] copy;
    }
  }
  m_created = true;
}

// Only records the decision, for the owner polls for it and closes the dialog. Picking a row
// stores its text, and another pick before the owner looks replaces it. A button with an id from
// 0x10080 to 0x100FF answers with an empty text.
int32_t CChooseDlg::OnMessage(HeapMessage* msg) {
  CUISList* list = FindChildAs<CUISList>(kListId);
  if (list && msg->sender.ptr == reinterpret_cast<uintptr_t>(list) && msg->id == kListMsgSelection) {
    const int32_t selected = list->GetFirstSelected();
    const UIListItem* item = selected >= 0 ? list->GetItem(static_cast<uint32_t>(selected)) : nullptr;
    if (item) {
      m_result = item->text ? item->text : "";
      m_decided = true;
    }
  } else if (msg->id == kUiMsgNotify && msg->param1 >= 0x10080 && msg->param1 <= 0x100FF) {
    // A cancel: the dialog stays until its owner deletes it.
    m_result.clear();
    m_decided = true;
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

// Owner 0 stands for no script, so a dialog opened this way never counts as an orphan.
int32_t OpenChooseDialog(const char* title, const char* lines) { return OpenChooseDialogFor(title, lines, 0); }

// Returns the new dialog's number, or 0 when there is no desktop or the layout does not load.
// Orphans are closed before anything else, even if no dialog can be opened after that.
int32_t OpenChooseDialogFor(const char* title, const char* lines, uint16_t owner) {
  CloseOrphanChooseDialogs();
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return 0;
  auto* dialog = new CChooseDlg(desktop, title, lines);
  if (!dialog->Created()) {
    delete dialog;
    return 0;
  }
  const int32_t number = g_nextDialog++;
  if (g_nextDialog <= 0) g_nextDialog = 1;
  auto entry = std::make_unique<ChooseEntry>();
  entry->dialog = dialog;
  entry->alive = 1;
  entry->owner = owner;
  entry->ownerObject = owner ? GetObjectByHandle(owner) : nullptr;
  dialog->SetWatcher(&entry->alive);
  g_dialogs[number] = std::move(entry);
  return number;
}

// An unknown number or a destroyed dialog gives an empty text instead of null, so a caller that
// polls comes to an end. Use the result before the dialog is closed.
const char* ChooseDialogAnswer(int32_t dialog) {
  auto it = g_dialogs.find(dialog);
  if (it == g_dialogs.end() || !it->second->alive) return "";
  return it->second->dialog->GetResult();
}

// An unknown number is ignored. For a dialog that was already destroyed only the entry is removed,
// since its pointer is no longer valid.
void CloseChooseDialog(int32_t dialog) {
  auto it = g_dialogs.find(dialog);
  if (it == g_dialogs.end()) return;
  if (it->second->alive) {
    CChooseDlg* d = it->second->dialog;
    d->SetWatcher(nullptr);
    // Done while the dialog still has its place on the desktop, so that the area it covered is
    // drawn again.
    d->Invalidate(nullptr, true);
    delete d;
  }
  g_dialogs.erase(it);
}

void CloseOrphanChooseDialogs() {
  // The numbers are collected first, because CloseChooseDialog erases from the map this loop
  // walks.
  std::vector<int32_t> orphans;
  for (const auto& [number, entry] : g_dialogs)
    if (entry->owner && GetObjectByHandle(entry->owner) != entry->ownerObject) orphans.push_back(number);
  for (int32_t number : orphans) CloseChooseDialog(number);
}

void CloseAllChooseDialogs() {
  while (!g_dialogs.empty()) CloseChooseDialog(g_dialogs.begin()->first);
}

std::string ListClassesText() {
  std::string text;
  if (!g_scRegistry) return text;
  // The registry's map is ordered by name (byte order).
  for (const auto& [name, cls] : g_scRegistry->Classes()) {
    if (!cls || name != cls->GetId() || !cls->GetEntity()) continue;  // aliases and classes without entity
    // The break goes in front of each name but the first, so the text does not end with one.
    if (!text.empty()) text += '\n';
    text += name;
  }
  return text;
}

std::string ListFolderText(const char* folder, const char* extension) {
  std::string text;
  // Listing is confined to the game folder like every path from a script.
  if (!folder || CheckGamePath(folder)) return text;
  FileFindData find;
  // A nonzero result means there is nothing to list; FileFindClose is reached only after a search
  // that started.
  if (FileFindFirst(&find, folder)) return text;
  // A flag, because an empty first name would leave the text empty and the break before the second
  // would be lost.
  bool first = true;
  do {
    const std::string name = find.name ? find.name : "";
    if (extension && !EndsWithNoCase(name, extension)) continue;
    if (!first) text += '\n';
    text += name;
    first = false;
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  return text;
}

// Lists the names in the table's order. Each is followed by a break, even the last, which
// SplitChooseLines does not turn into an extra row.
std::string ListTerrainsText() {
  std::string text;
  const CZNTerrainType* types = TerrainTypeTable();
  if (!types) return text;
  for (int32_t i = 0; i < CZNTerrainType::kTableSize; ++i) {
    if (types[i].displayName.empty()) continue;  // a slot no layer filled
    text += types[i].displayName;
    text += '\n';
  }
  return text;
}

int32_t RegisterChooseFunctions(ScriptHost* host) {
  RegisterScriptApiRows(host, kRows, std::size(kRows), nullptr);
  return 0;
}

// Hands out the same rows that RegisterChooseFunctions registers, so a caller can check them
// without a script host.
const ScriptApiRow* GetChooseFunctionRows(size_t* count) {
  *count = std::size(kRows);
  return kRows;
}

// The debug commands pass dialog numbers and get the functions themselves. The environment listing
// passes pointers, so it gets the wrappers that carry the number inside one.
void InstallChooseDialogHooks() {
  DebugCommandHooks& hooks = GetDebugCommandHooks();
  hooks.openChooseDialog = OpenChooseDialog;
  hooks.chooseDialogAnswer = ChooseDialogAnswer;
  hooks.closeChooseDialog = CloseChooseDialog;
  ListingDialogHooks listing;
  listing.open = OpenListing;
  listing.answered = ListingAnswered;
  listing.close = CloseListing;
  SetListingDialogHooks(listing);
}
