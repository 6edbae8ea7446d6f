/*
 * Provides the editor's save, open and import windows together with the message boxes and pack
 * handling behind them. MakeDialog builds each window from a layout, and input handlers lead to
 * Accept, which checks the typed name and then imports, requests a load or save, or saves and
 * quits. Finish closes the window when Accept agrees or the user cancels. Save and open windows
 * are scheduled for deletion, while the import window runs its own message loop and is deleted by
 * the function that started it.
 */
#include "editor/file_dlg.h"

#include <algorithm>
#include <cstring>

#include "editor/edit_game.h"
#include "foundation/file_copy.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "foundation/text_convert.h"
#include "foundation/message_heap.h"
#include "foundation/translation_table.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "game/map/game_paths.h"
#include "gfx/desktop.h"
#include "os/message_question.h"
#include "storage/hpfs.h"
#include "text/language.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

// Hears each message after translation and before its box opens. Null means nobody is listening.
EditorMessageObserver g_observer = nullptr;
const char kCaption[] = "Dunmarrow editor";
const char kImportPrefix[] = "Temp2398/";

// Without a loaded translation table the text is returned as it is, so messages work before a
// language is set up.
std::string Translated(const char* text, const char* context) {
  return g_gameTranslation ? g_gameTranslation->Translate(text, context) : std::string(text);
}

// Looks at what follows the last dot, so "a.b.bfhp" is compared by "bfhp". A name without a dot
// never matches, and the extension is given without its dot.
bool EndsWithExtension(const char* name, const std::string& extension) {
  const char* dot = std::strrchr(name, '.');
  return dot && StrICompare(dot + 1, extension.c_str()) == 0;
}

// The settings are loaded before the one key is set, so that saving keeps the others. A failed
// save is logged and otherwise ignored, as the load or save of the map itself does not depend on
// it.
void RememberLastMap(const std::string& path) {
  CHashIni ini(16, 128, nullptr, false);
  ini.Load("znSettings.ini");
  ini.SetString("Editor", "LastMap", path.c_str());
  if (const char* err = ini.Save("znSettings.ini")) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("znSettings.ini: %s", err);
  }
}

// The highest decimal folder name of "CurrentGame/Maps/" (0 when none).
int32_t HighestMapNumber() {
  int32_t highest = 0;
  FileFindData record;
  // A non-zero result means that the search found nothing or failed. The record may still hold a
  // service then, and is closed if so.
  if (FileFindFirst(&record, "CurrentGame/Maps/")) {
    if (record.service) FileFindClose(&record);
    return 0;
  }
  do {
    // In a do-while loop, continue goes to the condition, so the search still moves on to the next
    // record.
    if (!(record.attributes & FILE_ATTR_DIRECTORY) || !record.name) continue;
    const int32_t n = static_cast<int32_t>(StrToLong(record.name));
    // Names are compared as numbers: folders "2" and "10" give 10, where a comparison of texts
    // would give 2.
    highest = std::max(highest, n);
  } while (!FileFindNext(&record));
  FileFindClose(&record);
  return highest;
}

}  // namespace

void SetEditorMessageObserver(EditorMessageObserver observer) { g_observer = observer; }

// The layout name is passed to the observer alone. The box the user sees is built from the text
// and the fixed caption.
void ShowEditorMessage(const char* layout, const char* text) {
  const std::string t = Translated(text, nullptr);
  if (g_observer) g_observer(layout, t.c_str());
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", t.c_str());
  os::MessageBox(kCaption, t.c_str(), os::MessageButtons::Ok);
}

// Returns 0 for yes, 1 for no and 2 for everything else, so a box closed in another way counts as
// cancel.
int32_t AskYesNoCancel(const char* text, const char* context) {
  const std::string t = Translated(text, context);
  if (g_observer) g_observer("EditorIni/yesnocancelmsgbox.ini", t.c_str());
  switch (os::MessageBox(kCaption, t.c_str(), os::MessageButtons::YesNoCancel)) {
    case os::MessageAnswer::Yes: return 0;
    case os::MessageAnswer::No: return 1;
    default: return 2;
  }
}

// Returns 3 when the caller may go on and 2 when it must stay. Going on covers three cases:
// nothing to save, the user declined to save, or the save succeeded.
int32_t AskSaveChanges() {
  CZNEditGame* game = GetEditGame();
  if (!g_shell.editor || !game || !game->IsModified()) return 3;
  const int32_t answer = AskYesNoCancel("Do you want to save the changes?");
  if (answer == 1) return 3;
  if (answer != 0) return 2;
  // A template is never saved over: the user names the game, and leaving
  // waits for that dialog.
  if (game->IsTemplate()) {
    OpenSaveDialog(game->GetGameData().adventure ? "adventures/" : "Scenarios/", "bfhp", true);
    return 2;
  }
  if (const char* err = game->Save(game->GetGameName().c_str())) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Saving before leaving the editor: %s", err);
    ShowEditorMessage("EditorIni/OkMsgBox.ini", "Error saving scenario/adventure file");
    return 2;
  }
  return 3;
}

// Keeps a typed name to a single path component, since callers append it to a folder. The bytes
// are read as unsigned, so UTF-8 bytes above 0x7F pass instead of turning negative and failing the
// test against 0x20.
bool IsValidTypedName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

std::vector<std::string> ListPackNames(const char* folder, const char* extension) {
  std::vector<std::string> names;
  if (!folder || !extension) return names;
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  FileFindData record;
  if (FileFindFirst(&record, dir.c_str())) {
    if (record.service) FileFindClose(&record);
    return names;
  }
  do {
    if ((record.attributes & FILE_ATTR_DIRECTORY) || !record.name) continue;
    if (!EndsWithExtension(record.name, extension)) continue;
    const size_t length = std::strlen(record.name);
    names.push_back(length > 5 ? std::string(record.name, length - 5) : std::string());
  } while (!FileFindNext(&record));
  FileFindClose(&record);
  // Sorting gives the list an order that does not depend on how the file system returns the names.
  std::sort(names.begin(), names.end());
  return names;
}

// Mounts the pack under a temporary prefix and copies its map folders behind the existing ones.
// Returns null on success or an error text. Once the mount has succeeded, each way out has to
// unmount it again.
const char* ImportMapsFromPack(const char* name, int32_t adventure) {
  if (!name || !*name) return ERR_BADPARAMS;
  if (!IsValidTypedName(name)) return ERR_ACCESSDENIED;
  const std::string path = std::string(adventure ? "adventures/" : "Scenarios/") + name + ".bfhp";
  if (const char* err = MountHpfsFile(kImportPrefix, path.c_str())) return err;
  if (!FileExists("Temp2398/Maps")) {
    UnmountHpfsFile(kImportPrefix);
    return ERR_INVALIDFORMAT;
  }
  // New folders continue after the highest number in use. With 7 as the highest, two imported
  // folders become 8 and 9, whatever they were called in the pack, so no existing map is
  // overwritten.
  int32_t next = HighestMapNumber();
  std::vector<std::string> folders;
  FileFindData record;
  // The names are gathered first and copied after the search is closed, so no search is open on
  // the folder during the copying.
  if (!FileFindFirst(&record, "Temp2398/Maps/")) {
    do {
      if ((record.attributes & FILE_ATTR_DIRECTORY) && record.name) folders.push_back(record.name);
    } while (!FileFindNext(&record));
  }
  if (record.service) FileFindClose(&record);
  std::sort(folders.begin(), folders.end());
  const char* result = nullptr;
  for (const std::string& folder : folders) {
    const std::string from = "Temp2398/Maps/" + folder;
    const std::string to = "CurrentGame/Maps/" + std::to_string(++next);
    // The first failed copy ends the loop, and its error is returned after the clean-up below.
    if ((result = CopyDirectoryTree(from.c_str(), to.c_str(), true))) break;
  }
  UnmountHpfsFile(kImportPrefix);
  if (CZNEditGame* game = GetEditGame()) {
    // The list is emptied and read again from disk, also after a failed copy, so it shows the
    // folders that are really there.
    game->EditMapList().clear();
    EnumerateMaps("CurrentGame/Maps/", &game->EditMapList());
    if (!result && !folders.empty()) game->SetModified();
  }
  return result;
}

// --- The dialog ---

CZNFileDlg::CZNFileDlg(CWindow* parent, int32_t openMode, int32_t importMode, int32_t adventure, int32_t quitAfter,
                       const char* folder, const char* extension)
    : CUITemplateDlg(parent),
      m_openMode(openMode),
      m_importMode(importMode),
      m_adventure(adventure),
      m_quitAfter(quitAfter),
      m_folder(folder ? folder : ""),
      m_extension(extension ? extension : "") {
  // The emptiness test has to come first, as back() may not be called on an empty string. The
  // closing slash lets Accept join folder and name directly.
  if (m_folder.empty() || m_folder.back() != '/') m_folder += '/';
}

void CZNFileDlg::FillList() {
  auto* list = FindChildAs<CUISList>(kFileDlgList);
  // Row i of the list shows m_names[i]. OnMessage relies on this when it turns a selected row into
  // a name, so both must be filled together.
  m_names = ListPackNames(m_folder.c_str(), m_extension.c_str());
  if (!list) return;
  list->DeleteItems(0, list->GetCount(), false);
  for (uint32_t i = 0; i < m_names.size(); ++i)
    list->InsertItem(m_names[i].c_str(), nullptr, i, 0, i, i + 1 == m_names.size());
}

// Returns 1 when the window may close and 0 when it must stay open, for instance to let the user
// correct the name.
int32_t CZNFileDlg::Accept() {
  auto* field = FindChildAs<CUITextW>(kFileDlgName);
  std::string name = field ? field->GetTextUtf8() : std::string();
  if (name.size() > 512) name.resize(512);
  if (name.empty()) return 0;
  if (!IsValidTypedName(name)) {
    ShowEditorMessage("EditorIni/OkMsgBox.ini", "The name may not hold a path.");
    return 0;
  }
  if (m_importMode) {
    // A failed import is logged, and the window still closes.
    if (const char* err = ImportMapsFromPack(name.c_str(), m_adventure)) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("Importing maps from %s: %s", name.c_str(), err);
    }
    return 1;
  }
  // The path has no extension. The load and save calls take it in this form, and the extension is
  // added just for the checks on disk.
  const std::string path = m_folder + name;
  if (m_openMode) {
    // A name that names no pack would end the editor with a failed load.
    if (!FileExists((path + "." + m_extension).c_str())) {
      ShowEditorMessage("EditorIni/OkMsgBox.ini", "There is no such file.");
      return 0;
    }
    if (AskSaveChanges() == 2) return 0;
    RequestLoadGame(path);
  } else {
    const std::string file = path + "." + m_extension;
    if (FileExists(file.c_str())) {
      char text[1024];
      // The pattern is translated before the name goes in, because the lookup needs the constant
      // text.
      const std::string pattern = Translated("Do you want to replace the existing file '%s1'?", nullptr);
      CTranslationTable plain;
      plain.Format(text, sizeof text, pattern.c_str(), name.c_str());
      if (g_observer) g_observer("EditorIni/yesnomsgbox.ini", text);
      if (os::MessageBox(kCaption, text, os::MessageButtons::YesNo) != os::MessageAnswer::Yes) return 0;
    }
    if (m_quitAfter) {
      // Saved now, not requested: the quit ends the loop before a request
      // would be served, and a failed save keeps the editor open.
      CZNEditGame* game = GetEditGame();
      if (!game || game->Save(path.c_str())) {
        ShowEditorMessage("EditorIni/OkMsgBox.ini", "Error saving scenario/adventure file");
        return 0;
      }
      RememberLastMap(path);
      game->Quit();
      return 1;
    }
    RequestSaveGame(path);
  }
  RememberLastMap(path);
  return 1;
}

// An import window just raises its flag, since RunImportDialog still reads it and deletes it
// afterwards.
void CZNFileDlg::Finish() {
  if (m_importMode) {
    m_done = 1;
    return;
  }
  // The dialog goes after the handler that closed it has returned.
  ModifyStyle(0, kUiVisible, true);
  ScheduleEditorWindowDelete(this);
}

int32_t CZNFileDlg::OnMessage(HeapMessage* msg) {
  auto* list = FindChildAs<CUISList>(kFileDlgList);
  const bool fromList = list && msg->sender.ptr == reinterpret_cast<uintptr_t>(list);
  if (fromList && msg->id == kListMsgSelection) {
    const int32_t i = list->GetFirstSelected();
    auto* field = FindChildAs<CUITextW>(kFileDlgName);
    // The index is checked against both ends because there may be no selected row.
    if (field && i >= 0 && size_t(i) < m_names.size()) field->SetText(m_names[size_t(i)].c_str(), true);
    return 0;
  }
  if (fromList && msg->id == kListMsgDouble) {
    // Accept runs in every mode, but a double click in the import window leaves it open, so
    // further packs can be picked.
    if (Accept() && !m_importMode) Finish();
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id == kFileDlgOk && !Accept()) return 0;
    // A notification from the name field keeps the window open. Any other control closes it, and
    // OK gets here after Accept has agreed.
    if (id != kFileDlgName) Finish();
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNFileDlg::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // The passed-on flag is masked out, so a key is handled the same whether it came directly or
  // through a child control.
  const uint32_t key = code & ~kUiPassedOn;
  if (key == kUiKeyDown && value1 == 0x0D) {
    if (Accept()) Finish();
    return;
  }
  if (key == kUiKeyDown && value1 == 0x1B) {
    Finish();
    return;
  }
  CUITemplateDlg::OnNotify(code, value1, value2);
}

namespace {

CZNFileDlg* MakeDialog(const char* layout, int32_t open, int32_t import, int32_t adventure, int32_t quitAfter,
                       const char* folder, const char* extension) {
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return nullptr;
  auto* dlg = new CZNFileDlg(desktop, open, import, adventure, quitAfter, folder, extension);
  if (const char* err = dlg->LoadLayout(layout, nullptr, nullptr, GameControlRegistry)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s", layout, err);
    // The window has not been shown yet and no one else holds it, so it is deleted here and the
    // caller gets null.
    delete dlg;
    return nullptr;
  }
  dlg->OnCreate();
  dlg->ModifyStyle(0x400 | kUiVisible, 0, true);
  // The name field and the list come from the layout, so focus and filling have to wait until it
  // is loaded.
  if (CWindow* field = dlg->FindChild(kFileDlgName)) desktop->SetFocus(field);
  dlg->FillList();
  desktop->BringToFront(dlg, true);
  return dlg;
}

}  // namespace

CZNFileDlg* OpenSaveDialog(const char* folder, const char* extension, bool quitAfter) {
  return MakeDialog("EditorIni/savedlg.ini", 0, 0, 0, quitAfter ? 1 : 0, folder, extension);
}

CZNFileDlg* OpenOpenDialog(const char* folder, const char* extension) {
  return MakeDialog("EditorIni/opendlg.ini", 1, 0, 0, 0, folder, extension);
}

void RunImportDialog(const char* folder, const char* extension, int32_t adventure) {
  CZNFileDlg* dlg = MakeDialog("EditorIni/opendlg.ini", 1, 1, adventure, 0, folder, extension);
  if (!dlg) return;
  // The loop ends when Finish sets the flag or when the message pump reports that it should stop.
  // Both ways lead to the delete below.
  while (!dlg->IsDone() && PumpMessagesOnce()) {
  }
  delete dlg;
}
