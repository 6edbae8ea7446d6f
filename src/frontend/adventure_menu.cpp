/*
 * Fills the list from the adventures folder, describes the selected entry and starts a game from
 * it. A listing builds each candidate's settings just to read the title and then discards them;
 * showing or starting an entry builds them afresh from the file stem its list item carries in
 * userData. OnCreate fills the list and selects the first row, after which OnMessage leads list
 * and button messages to ShowInfo, StartAdventure or the main menu.
 */
#include "frontend/adventure_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/file_service.h"
#include "frontend/frontend_internal.h"
#include "frontend/main_menu.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/game_description.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/text_w.h"

const char CZNUIAdventureMenu::s_className[] = "CZNUIAdventureMenu";

namespace {

constexpr const char* kDifficulties[] = {"Easy", "Normal", "Hard"};

// ASCII letters folded; other bytes compare as they are.
bool LessFolded(const std::string& a, const std::string& b) {
  // The first byte that differs after folding decides, so "abC" sorts before "ABd"; if one text is
  // a prefix of the other, the shorter comes first.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII even where plain char is signed.
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    const unsigned char fx = (x >= 'A' && x <= 'Z') ? x + 32 : x, fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    if (fx != fy) return fx < fy;
  }
  return a.size() < b.size();
}

bool IsBfhp(const char* name, std::string* stem) {
  // The last dot splits the name: "a.b.BFHP" gives the stem "a.b". The stem is written only on a
  // match.
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  std::string ext(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (ext != "bfhp") return false;
  *stem = std::string(name, static_cast<size_t>(dot - name));
  return true;
}

// Takes a stem without extension. The caller owns the result and must delete it; null means the
// settings could not be built.
TZNBasicGameSettings* BuildSettings(const std::string& file) {
  TZNBasicGameSettings* settings = nullptr;
  if (CreateGameSettings(("adventures/" + file).c_str(), &settings, kGameTypeSingle, nullptr)) {
    delete settings;
    return nullptr;
  }
  return settings;
}

// Releases the two blocks FillList attaches to an item: the text comes from strdup and needs
// free(), the stem comes from new and needs delete.
void FreeItem(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
  delete reinterpret_cast<std::string*>(item->userData);
  item->userData = 0;
}

}  // namespace

const char* ListAdventures(std::vector<AdventureEntry>* out) {
  out->clear();
  FileFindData record;
  const char* err = FileFindFirst(&record, "adventures");
  // A non-null text is an error, and the end of the listing arrives as one too, so this loop has a
  // single exit.
  while (!err) {
    std::string stem;
    if (!(record.attributes & FILE_ATTR_DIRECTORY) && record.name && IsBfhp(record.name, &stem)) {
      if (TZNBasicGameSettings* s = BuildSettings(stem)) {
        out->push_back({s->gamedata.name, stem});
        delete s;
      }
    }
    err = FileFindNext(&record);
  }
  FileFindClose(&record);
  // Sorting comes before the error is looked at, so entries gathered before a failure are in order
  // as well. Equal titles keep the order in which they were found.
  std::stable_sort(out->begin(), out->end(),
                   [](const AdventureEntry& a, const AdventureEntry& b) { return LessFolded(a.title, b.title); });
  // The end of the listing is no error.
  if (err == ERR_NOMOREFILES)
    return nullptr;
  return err;
}

const char* CZNUIAdventureMenu::LoadMenuLayout() {
  return LoadLayout("menuini/AdventureMenu.ini", nullptr, nullptr, GameControlRegistry);
}

void CZNUIAdventureMenu::OnCreate() {
  if (FixedMenuBackground) frontend::ChildStyle(this, kAdvDecoration, 0, kUiVisible);
  if (auto* combo = FindChildAs<CUIComboBox>(kAdvDifficulty)) {
    if (CUISList* list = combo->GetList()) {
      // These items own just their text and carry no stem, so they need a callback other than
      // FreeItem.
      list->SetFreeCallback([](CUISList*, UIListItem* item) {
        std::free(const_cast<char*>(item->text));
        item->text = nullptr;
      });
      // The position in kDifficulties becomes the selection index that StartAdventure stores as
      // the difficulty, so the order of the names matters.
      for (const char* d : kDifficulties)
        list->InsertItem(strdup(frontend::Translate(d, "Adventure difficulty level").c_str()), nullptr, 0, 0,
                         list->GetCount(), true);
    }
    combo->SetCurSel(1, false);
  }
  // A non-null result is an error and leads back to the main menu. An empty folder is none: the
  // menu stays, and ShowInfo sets an empty text.
  if (FillList()) {
    if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
  } else if (auto* list = FindChildAs<CUISList>(kAdvList)) {
    if (list->GetCount() > 0) list->SelectOnly(0, true, true);
    ShowInfo();
  }
  CUITemplateDlg::OnCreate();
}

const char* CZNUIAdventureMenu::FillList() {
  auto* list = FindChildAs<CUISList>(kAdvList);
  if (!list) return ERR_UNKNOWN;
  list->SetFreeCallback(FreeItem);
  list->DeleteItems(0, list->GetCount(), true);
  // Returns before any row is inserted, so a listing that broke off adds nothing to the list.
  if (const char* err = ListAdventures(&m_entries)) return err;
  for (const AdventureEntry& e : m_entries)
    list->InsertItem(strdup(e.title.c_str()), nullptr, reinterpret_cast<uintptr_t>(new std::string(e.file)), 0,
                     list->GetCount(), true);
  return nullptr;
}

namespace {

// Null without a list or when the index is negative, which stands for no selection.
const UIListItem* SelectedItem(CUISList* list) {
  if (!list) return nullptr;
  const int32_t i = list->GetFirstSelected();
  return i >= 0 ? list->GetItem(static_cast<uint32_t>(i)) : nullptr;
}

}  // namespace

void CZNUIAdventureMenu::ShowInfo() {
  const UIListItem* item = SelectedItem(FindChildAs<CUISList>(kAdvList));
  std::string text;
  // If the settings can no longer be built, the item's title serves as the text; without a
  // selected item the text is empty.
  TZNBasicGameSettings* s = item && item->userData ? BuildSettings(*reinterpret_cast<std::string*>(item->userData))
                                                   : nullptr;
  if (s) {
    text = s->gamedata.name + "\r\n\r\n" + frontend::Translate("Author", "") + ": " + s->gamedata.author +
           "\r\n\r\n" + s->gamedata.description;
  } else if (item && item->text) {
    text = item->text;
  }
  delete s;
  if (auto* info = FindChildAs<CUITextW>(kAdvInfo)) info->SetText(text.c_str(), true);
  const struct {
    uint32_t scroll, deco;
  } pairs[] = {{kAdvScroll1, kAdvScrollDeco1}, {kAdvScroll2, kAdvScrollDeco2}};
  for (const auto& p : pairs) {
    // Read after the new text is set. Each decoration is then made visible or hidden to match its
    // scroll bar, and a missing bar counts as hidden.
    CWindow* bar = FindChild(static_cast<int32_t>(p.scroll));
    const bool shown = bar && (bar->GetStyle() & kUiVisible);
    frontend::ChildStyle(this, p.deco, shown ? kUiVisible : 0, shown ? 0 : kUiVisible);
  }
}

const char* CZNUIAdventureMenu::StartAdventure() {
  const UIListItem* item = SelectedItem(FindChildAs<CUISList>(kAdvList));
  if (!item || !item->text || !item->userData) return ERR_UNKNOWN;
  TZNBasicGameSettings* s = BuildSettings(*reinterpret_cast<std::string*>(item->userData));
  if (!s) return ERR_UNKNOWN;
  if (auto* combo = FindChildAs<CUIComboBox>(kAdvDifficulty)) s->difficulty = combo->GetCurSel();
  g_shell.editor = false;
  // With a frame the settings go to StartGame and must not be deleted here; without one nobody
  // takes them over.
  if (g_menuFrame) g_menuFrame->StartGame(s);
  else delete s;
  return nullptr;
}

int32_t CZNUIAdventureMenu::OnMessage(HeapMessage* msg) {
  CWindow* list = FindChild(static_cast<int32_t>(kAdvList));
  // Ids 14 and 16 count only when the list itself is the sender; the buttons are told apart by the
  // control id in param1. Every message still goes on to the base class.
  const bool fromList = list && msg->sender.ptr == reinterpret_cast<uintptr_t>(list);
  if (msg->id == 14 && fromList) ShowInfo();
  else if (msg->id == 16 && fromList) StartAdventure();
  else if (msg->id == kUiMsgNotify && msg->param1 == kAdvStart) StartAdventure();
  else if (msg->id == kUiMsgNotify && msg->param1 == kAdvBack && g_menuFrame)
    g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
  return CUITemplateDlg::OnMessage(msg);
}
