/*
 * Turns the result of a game-list update into rows of a list control and shows the options of the
 * selected game. Creating the menu inserts a placeholder row, hooks the update's completion
 * callback, starts the update and posts the first of a chain of poll messages that keep the
 * network serviced. When the update ends, the callback refills the rows. A selection message then
 * leads through the row's user data back to the game's index.
 */
#include "frontend/listing_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frontend/frontend_internal.h"
#include "frontend/main_menu.h"
#include "frontend/setup_menu.h"
#include "game/hud/game_control_registry.h"
#include "net/game_spy_list.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CUIGameSpyServerList::s_className[] = "CUIGameSpyServerList";

namespace {

// Row texts come from strdup, so they go back through free. Both places that fill the list install
// this callback before they delete rows.
void ListingMenuFreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

void UpdateDone(CZNGameSpyList*, void* user) {
  // The menu may have been left while the update ran.
  auto* menu = static_cast<CUIGameSpyServerList*>(user);
  // The pointer is only compared until it proves to be the current menu, so a stale one is not
  // dereferenced.
  if (g_menuFrame && g_menuFrame->GetCurrentMenu() == menu) menu->FillGameSpyList();
}

}  // namespace

CUIGameSpyServerList::CUIGameSpyServerList(CZNUIMenuFrame* frame) : CZNUIMenu(frame) {
  StartFrontEndNetwork();
  m_list = AcquireGameSpyList();
}

CUIGameSpyServerList::~CUIGameSpyServerList() {
  // The callback holds this menu's address, so it is unhooked before the list is given up.
  m_list->SetUpdateDone(nullptr, nullptr);
  ReleaseGameSpyList();
}

const char* CUIGameSpyServerList::LoadMenuLayout() {
  return LoadLayout("menuini/gs_browse.ini", nullptr, nullptr, GameControlRegistry);
}

void CUIGameSpyServerList::OnCreate() {
  CUITemplateDlg::OnCreate();
  if (auto* list = FindChildAs<CUISList>(kListingGames)) {
    list->SetFreeCallback(ListingMenuFreeItemText);
    list->DeleteItems(0, list->GetCount(), true);
    // User data -1 marks a row with no game behind it; OnMessage tests for it before asking for
    // details.
    list->InsertItem(strdup("Searching for games..."), nullptr, static_cast<uintptr_t>(-1), 0, 0, true);
  }
  m_list->SetUpdateDone(UpdateDone, this);
  m_list->Refresh();
  PostWindowMessage(this, kSetupMsgNetPoll, 0, 0, kNetPollMs);
}

void CUIGameSpyServerList::FillGameSpyList() {
  auto* list = FindChildAs<CUISList>(kListingGames);
  if (!list || m_list->IsUpdating()) return;
  list->SetFreeCallback(ListingMenuFreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  for (int32_t i = 0; i < m_list->GetCount(); ++i) {
    TZNGameSpyInfo info;
    CTCPAddr* addr = nullptr;
    if (!m_list->GetGame(i, &info, &addr)) continue;
    delete addr;
    char text[128];
    std::snprintf(text, sizeof text, "%s  %d/%d", info.hostname, info.numplayers, info.maxplayers);
    // User data keeps the game's index because a skipped game makes row and index differ: if game
    // 1 can't be read, game 2 sits in row 1 but carries 2.
    list->InsertItem(strdup(text), nullptr, static_cast<uintptr_t>(i), 0, list->GetCount(), true);
  }
}

void CUIGameSpyServerList::ShowGameSpyDetails(int32_t index) {
  auto* text = FindChildAs<CUITextW>(kListingDetails);
  if (!text) return;
  // Cleared first, so a game that can't be read leaves no details of the previous one on screen.
  text->SetText("", true);
  TZNGameSpyInfo info;
  CTCPAddr* addr = nullptr;
  if (!m_list->GetGame(index, &info, &addr)) return;
  delete addr;
  auto yn = [](uint8_t v) { return v ? "Yes" : "No"; };
  char buf[160];
  std::snprintf(buf, sizeof buf, "Exploration: %sFog of war: %sShared control: %sShared support: %s", yn(info.expl),
                yn(info.fog), yn(info.ctrl), yn(info.supp));
  text->SetText(buf, true);
}

int32_t CUIGameSpyServerList::OnMessage(HeapMessage* msg) {
  if (msg->id == kSetupMsgNetPoll) {
    PollFrontEndNetwork();
    PostWindowMessage(this, kSetupMsgNetPoll, 0, 0, kNetPollMs);
    return 0;
  }
  auto* list = FindChildAs<CUISList>(kListingGames);
  if (list && msg->sender.ptr == reinterpret_cast<uintptr_t>(list) && msg->id == kListMsgSelection) {
    const int32_t sel = list->GetFirstSelected();
    if (sel >= 0 && static_cast<uint32_t>(sel) < list->GetCount()) {
      const uintptr_t value = list->GetItem(static_cast<uint32_t>(sel))->userData;
      if (value != static_cast<uintptr_t>(-1)) ShowGameSpyDetails(static_cast<int32_t>(value));
    }
  } else if (msg->id == kUiMsgNotify && static_cast<uint32_t>(msg->param1) == kListingBack) {
    if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
  }
  return CUITemplateDlg::OnMessage(msg);
}
