/*
 * Creates, fills and closes the single notes window. OpenNotesWindow builds the dialog and calls
 * OnCreate, which installs the list callbacks, fills the list through Refresh, centres the window
 * and takes the pause hold. A selection comes back to OnMessage as a message and leads to
 * ShowDetails, which looks the note up by the id stored in the item. GoToNote selects an item and
 * moves the view only for a note on the current map. The shared pointer g_notesDlg is set on
 * opening and cleared by the destructor.
 */
#include "game/hud/notes_dlg.h"

#include <cstring>

#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/message_heap.h"
#include "foundation/translation_table.h"
#include "game/gameplay/notes.h"
#include "game/gameplay/quest_log.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/hover_description.h"
#include "game/hud/quick_save.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_description.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "gfx/desktop.h"
#include "os/clipboard.h"
#include "text/language.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/wrapped_text.h"

// The window keeps nothing of the notes: the list items carry copies of
// the titles and ids, and every lookup goes to the quest log by id, so a
// note removed meanwhile (ClearNotes does not refresh the window) is simply
// not found.

namespace {

constexpr uint32_t kIdGoTo = 0x1000;
constexpr uint32_t kIdClose = 0x1001;
constexpr uint32_t kIdList = 0x1002;
constexpr uint32_t kIdDetails = 0x1003;
constexpr uint32_t kIdEmpty = 0x1010;
constexpr uint32_t kIdDescription = 0x1007F;
constexpr uint32_t kIdLeftOrnament = 30190;
constexpr uint32_t kIdRightOrnament = 30191;

CZNNotesDlg* g_notesDlg = nullptr;

// The copy, with its terminating zero, comes from CMemAllocator because FreeNoteItem gives it back
// there. The result is null when the allocation fails.
char* CopyText(const std::string& text) {
  const size_t n = text.size() + 1;
  auto* copy = static_cast<char*>(CMemAllocator::Get()->Alloc(static_cast<uint32_t>(n)));
  if (copy) std::memcpy(copy, text.c_str(), n);
  return copy;
}

void DrawNoteItem(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  if (!item || !item->text || !list->GetFont()) return;
  // The two marks combine into one colour index: 2 for a note of another map, plus 4 when bit 0 of
  // flags is set. An item with both gets state 6, a plain one 0.
  int32_t state = item->userData ? 2 : 0;
  if (item->flags & 1) state += 4;
  const std::u16string text = os::Utf8ToUtf16(item->text, std::strlen(item->text));
  DrawWrappedTextW(rect, nullptr, list->GetFont(), text.c_str(), -1, dc, list->TextPixel(state),
                   list->BackPixel(state), false, false, true, true);
}

// Frees the two strings an item owns: its title and the id kept in parameter. Besides serving as
// the list's free callback, it is called by Refresh for copies the list did not take.
void FreeNoteItem(CUISList*, UIListItem* item) {
  CMemAllocator::Get()->Free(const_cast<char*>(item->text));
  CMemAllocator::Get()->Free(reinterpret_cast<char*>(item->parameter));
  item->text = nullptr;
  item->parameter = 0;
}

const char* ItemId(const UIListItem* item) {
  return item ? reinterpret_cast<const char*>(item->parameter) : nullptr;
}

// Returns a copy instead of the item's pointer, so the id stays valid if the list is refilled
// while the caller still uses it.
std::string ItemIdText(const UIListItem* item) {
  const char* id = ItemId(item);
  return id ? std::string(id) : std::string();
}

const std::string& CurrentMapName() {
  // The function returns a reference, so it needs a string that outlives the call when there is no
  // game.
  static const std::string none;
  CZNBasicGame* game = GetGame();
  return game ? game->GetMapName() : none;
}

// The display name of the map called `mapname`, translated; empty when no
// map of the game's list has that name or its description cannot be read.
std::string MapHeading(const std::string& mapname) {
  CZNBasicGame* game = GetGame();
  if (!game) return "";
  // Notes carry the map's name, while the description lies under its folder. With the entry folder
  // "h" and name "hills", the path becomes CurrentGame/Maps/h/map.xml.
  for (const auto& [folder, name] : game->GetMapList()) {
    if (name != mapname) continue;
    CZNMapData data;
    const std::string path = "CurrentGame/Maps/" + folder + "/map.xml";
    // A non-null result from the loader means failure.
    if (LoadDescriptionFile(&data, path.c_str()) != nullptr || data.displayname.empty()) return "";
    // The game-wide table is used only when there is no local table at all, not when the local one
    // lacks an entry.
    if (g_localTranslation) return g_localTranslation->Translate(data.displayname.c_str(), "");
    if (g_gameTranslation) return g_gameTranslation->Translate(data.displayname.c_str(), "");
    return data.displayname;
  }
  return "";
}

bool InsideMap(const CZNNote& note) {
  CZNMap* map = GetCurrentMap();
  // All four edges count as inside; without a current map nothing does.
  return map && note.x >= map->rect.left && note.x <= map->rect.right && note.y >= map->rect.top &&
         note.y <= map->rect.bottom;
}

}  // namespace

CZNNotesDlg* GetNotesDlg() { return g_notesDlg; }

std::string GetNoteTitle(const char* id) {
  if (!id) return "";
  // The table is chosen by where the id is defined, not by where a title exists. An id the game
  // notes define but do not title yields the id itself, even if the map notes have a title for it.
  const CZNNotes* source = g_gameNotes && g_gameNotes->Contains(id) ? g_gameNotes : g_mapNotes;
  const std::string title = source ? source->TranslateTitle(id) : std::string();
  return title.empty() ? std::string(id) : title;
}

void OpenNotesWindow(const char* note) {
  // Every request is counted, including one that finds the window open or no desktop to put it on.
  ++GetGameScreenRequests().notes;
  if (!g_notesDlg) {
    CDesktop* desktop = GetAppDesktop();
    if (!desktop) return;
    g_notesDlg = new CZNNotesDlg(desktop);
    g_notesDlg->LoadLayout("menuini/Notes.ini", nullptr, nullptr, GameControlRegistry);
    g_notesDlg->ModifyStyle(kUiModal, 0, true);
    g_notesDlg->OnCreate();
  }
  // This comes after creation because GoToNote searches the list that OnCreate fills. For a window
  // already open it just moves the selection.
  if (note && *note) g_notesDlg->GoToNote(note);
}

void RefreshNotesWindow() {
  if (g_notesDlg) g_notesDlg->Refresh();
}

// Works on a local pointer because the destructor clears g_notesDlg. The area is invalidated
// first, while the window still exists.
void CloseNotesWindow() {
  CZNNotesDlg* dlg = g_notesDlg;
  if (!dlg) return;
  dlg->Invalidate(nullptr, true);
  delete dlg;
}

CZNNotesDlg::CZNNotesDlg(CWindow* parent) : CUITemplateDlg(parent) {}

CZNNotesDlg::~CZNNotesDlg() {
  if (g_notesDlg == this) g_notesDlg = nullptr;
  UnbindHoverDescription(this);
  // The count the game and options menus share: the game resumes only when
  // no other window holds it, and a game the player had paused stays so.
  if (m_heldPause) ReleaseGamePause();
  CZNBasicGame* game = GetGame();
  // Focus goes back only if the window was modal and the desktop, game and map window still exist,
  // since the window can also be closed while the game is ending.
  if ((GetStyle() & kUiModal) && Desktop() && game && game->GetMapWindow())
    Desktop()->SetFocus(game->GetMapWindow());
}

void CZNNotesDlg::OnCreate() {
  BindHoverDescription(this, kIdDescription, kIdLeftOrnament, kIdRightOrnament);
  if (Desktop()) Desktop()->SetFocus(this);
  if (auto* list = FindChildAs<CUISList>(kIdList)) {
    // The callbacks must be in place before Refresh inserts items, which own memory that
    // FreeNoteItem has to release.
    list->SetCallbacks(DrawNoteItem, MeasureItemIconAbove);
    list->SetFreeCallback(FreeNoteItem);
  }
  Refresh();
  TShortRect centred = Rect();
  if (CWindow* parent = Parent()) {
    const TShortRect d = parent->Rect();
    const TShortRect r = Rect();
    // Shifts the window by the difference of the two midpoints. For a parent from 0 to 1023 and a
    // window from 100 to 399, dx is 511 - 249 = 262, giving 362 to 661.
    const int32_t dx = (d.left + d.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = (d.top + d.bottom) / 2 - (r.top + r.bottom) / 2;
    centred = TShortRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx), int16_t(r.bottom + dy)};
  }
  CUITemplateDlg::OnCreate();
  // Applied after the base OnCreate, so the position computed above is the final one.
  SetRect(centred, true, true);
  // The player's own pause counts as a hold, as the game menu counts it:
  // closing the window then leaves the game paused.
  CZNBasicGame* game = GetGame();
  // Only with a count of 0 can the pause be the player's own; otherwise another window holds it.
  // The player's pause becomes 1 and this window's hold makes it 2, so closing returns to 1 and
  // the game stays paused.
  if (PauseHoldCount == 0 && game && game->IsPaused() && !IsNetworkGameWithPeers()) PauseHoldCount = 1;
  m_heldPause = HoldGamePause();
}

void CZNNotesDlg::Refresh() {
  auto* list = FindChildAs<CUISList>(kIdList);
  // Cleared before refilling; the selection message for item 0 brings new text, and an empty list
  // leaves it blank.
  if (auto* details = FindChildAs<CUITextW>(kIdDetails)) details->SetText("", true);
  if (!list) return;
  list->DeleteItems(0, list->GetCount(), false);
  if (g_questLog) {
    const std::string& current = CurrentMapName();
    for (const auto& [id, note] : g_questLog->notes) {
      // A note without a map name belongs to no particular map and is not marked as foreign.
      const bool otherMap = !note.mapname.empty() && note.mapname != current;
      UIListItem copies;
      copies.text = CopyText(GetNoteTitle(id.c_str()));
      copies.parameter = reinterpret_cast<uintptr_t>(CopyText(id));
      // The mark passed here arrives in DrawNoteItem as userData. A nonzero result means the list
      // did not take the item, so both copies are freed here.
      if (list->InsertItem(copies.text, nullptr, otherMap ? 1 : 0, copies.parameter, list->GetCount(), false))
        FreeNoteItem(list, &copies);
    }
  }
  list->SetItemCount(list->GetCount(), false);
  if (list->GetCount() > 0) {
    list->Select(0, true, true, false);
    list->EnsureVisible(0, false, false);
    // The second argument holds the style bits to add and the third those to remove, so this hides
    // the empty line.
    ModifyChildStyle(kIdEmpty, 0, kUiVisible, true);
  } else {
    ModifyChildStyle(kIdEmpty, kUiVisible, 0, true);
  }
}

void CZNNotesDlg::GoToNote(const char* id) {
  auto* list = FindChildAs<CUISList>(kIdList);
  if (!list || !id) return;
  int32_t index = -1;
  for (uint32_t i = 0; i < list->GetCount() && index < 0; ++i) {
    const char* itemId = ItemId(list->GetItem(i));
    if (itemId && std::strcmp(itemId, id) == 0) index = static_cast<int32_t>(i);
  }
  // An id that is not listed leaves both selection and view as they were.
  if (index < 0) return;
  list->SelectOnly(index, true, true);
  const CZNNote* note = g_questLog ? g_questLog->Find(id) : nullptr;
  // The map name must match as well, because another map's coordinates can fall inside this map's
  // rectangle. The item stays selected even when the view does not move.
  if (!note || !InsideMap(*note) || note->mapname != CurrentMapName()) return;
  const TPoint screen = MapToScreen(TPoint{note->x, note->y});
  if (g_view) g_view->CenterOn(screen.x, screen.y, nullptr);
  if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) {
    if (zoom->IsShown()) zoom->ResetCentre();
    else zoom->Show();
  }
}

void CZNNotesDlg::ShowDetails() {
  auto* list = FindChildAs<CUISList>(kIdList);
  const int32_t selected = list ? list->GetFirstSelected() : -1;
  // With nothing selected, or a note gone from the log, the earlier text and button state remain.
  if (selected < 0) return;
  const char* id = ItemId(list->GetItem(static_cast<uint32_t>(selected)));
  const CZNNote* note = g_questLog ? g_questLog->Find(id) : nullptr;
  if (!note) return;
  std::string details;
  if (!note->mapname.empty()) {
    const std::string heading = MapHeading(note->mapname);
    if (!heading.empty()) details = heading + "\n\n";
  }
  details += note->text;
  if (auto* text = FindChildAs<CUITextW>(kIdDetails)) text->SetText(details.c_str(), true);
  const bool canGo = note->HasLocation() && note->mapname == CurrentMapName();
  if (canGo) ModifyChildStyle(kIdGoTo, 0, kUiDisabled, true);
  else ModifyChildStyle(kIdGoTo, kUiDisabled, 0, true);
}

void CZNNotesDlg::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

int32_t CZNNotesDlg::OnMessage(HeapMessage* msg) {
  auto* list = FindChildAs<CUISList>(kIdList);
  // The sender is compared as well as the message id, so another control's message is not taken
  // for the list's. It also proves list non-null for the double-click branch.
  const bool fromList = list && msg->sender.ptr == reinterpret_cast<uintptr_t>(list);
  if (fromList && msg->id == kListMsgSelection) {
    ShowDetails();
  } else if (fromList && msg->id == kListMsgDouble) {
    const std::string id = ItemIdText(list->GetItem(static_cast<uint32_t>(msg->param1)));
    if (!id.empty()) GoToNote(id.c_str());
  } else if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kIdGoTo: {
        const int32_t selected = list ? list->GetFirstSelected() : -1;
        if (selected >= 0) {
          const std::string id = ItemIdText(list->GetItem(static_cast<uint32_t>(selected)));
          GoToNote(id.c_str());
        }
        // Runs after GoToNote so that text and button match the selected item even when the view
        // could not move.
        ShowDetails();
        break;
      }
      case kIdClose:
        // The window goes with this message; nothing of it is touched after.
        CloseNotesWindow();
        return 0;
      default: ShowDetails(); break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}
