/*
 * Shows the adventure's maps in a list and carries out the page's commands: new, import, switch
 * and delete. A vector of folder and name pairs runs parallel to the rows, and a row is turned
 * into its folder through it. New, import and delete end in a rescan that rereads the map folders
 * into the game's shared list, refills this list and broadcasts "MapsList", on which panels of
 * this class refill theirs. Switching empties and rebuilds the explorer trees and may destroy the
 * panel midway, so it works from local copies.
 */
#include "editor/maps_list_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/edit_game.h"
#include "editor/file_dlg.h"
#include "foundation/file_copy.h"
#include "foundation/file_service.h"
#include "foundation/translation_table.h"
#include "game/objects/inn.h"
#include "game/shell/game_description.h"
#include "game/shell/game_mount.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/shared_bitmap.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/list.h"

const char kCurMapIconFile[] = "EditorRes/curmap.bmp";
const char kNewMapTemplate[] = "Packs/newmap/Maps/1";

namespace {

constexpr uint32_t kApplyInterval = 500;
constexpr const char* kMapsFolder = "CurrentGame/Maps/";

// The row texts are made with strdup in FillMapsList, so they must go back through free and not
// delete.
void MapsListPanelFreeRowText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// A null font counts as height 0, which lets MeasureMapRow call this without a check of its own.
int32_t FontHeight(CWideFont* font) {
  if (!font) return 0;
  float m[14];
  font->GetMetrics(m);
  return static_cast<int32_t>(m[0] + m[4]);
}

// The drawing callbacks are given only the list, so the panel is found through the list's parent;
// null when that is some other window.
CUIMapsListPanel* PanelOfList(CUISList* list) {
  return list && list->Parent() ? dynamic_cast<CUIMapsListPanel*>(list->Parent()) : nullptr;
}

// The column is as wide for rows without the icon, so that all names line up. An icon 16 wide
// gives 18; no icon gives 0.
int32_t IconColumn(CUISList* list) {
  CUIMapsListPanel* panel = PanelOfList(list);
  CBitmap* icon = panel ? panel->GetIcon() : nullptr;
  return icon ? icon->GetWidth() + 2 : 0;
}

// Rows with the icon column: the icon of the loaded map, then the name.
void DrawMapRow(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  if (!item) return;
  const int32_t state = list->StateOf(index);
  // A back pixel of -1 means that the row's background is not filled.
  if (list->BackPixel(state) != -1) dc->FillRect(rect, static_cast<uint32_t>(list->BackPixel(state)));
  // The bottom edge belongs to the row, hence the 1: top 10 and bottom 29 make 20, and an icon 16
  // high is then drawn at 12.
  const int32_t height = rect.bottom - rect.top + 1;
  if (CBitmap* icon = item->icon) {
    const int32_t y = rect.top + (height - icon->GetHeight()) / 2;
    dc->Blit(icon, rect.left, y, icon->GetWidth(), icon->GetHeight(), 0, 0, icon->GetPixel(0, 0), nullptr);
  }
  if (item->text && list->GetFont() && (list->GetStyle() & kListTextOnly)) {
    const int32_t y = rect.top + (height - FontHeight(list->GetFont())) / 2;
    DrawTextW(dc, list->GetFont(), rect.left + IconColumn(list) + 2, y, item->text, -1,
              static_cast<uint32_t>(list->TextPixel(state)));
  }
}

void MeasureMapRow(CUISList* list, uint32_t index, TShortPoint* size) {
  const UIListItem* item = list->GetItem(index);
  if (!item) return;
  const int32_t textW = item->text && list->GetFont() ? MeasureTextW(list->GetFont(), item->text, -1) : 0;
  // DrawMapRow starts the name 2 past the icon column, so 4 leaves another 2 after it: a name 50
  // wide with a column of 18 gives 72.
  size->x = static_cast<int16_t>(textW + IconColumn(list) + 4);
  size->y = static_cast<int16_t>(std::max<int32_t>(FontHeight(list->GetFont()), list->GetItemHeight()));
}

std::string TranslateText(const char* text) {
  return g_gameTranslation ? g_gameTranslation->Translate(text, "") : std::string(text);
}

}  // namespace

// The page number fills the top byte of the control ids, so page 3 has the base 0x03000000. Each
// id this class looks up or compares is that base plus a kMaps constant.
CUIMapsListPanel::CUIMapsListPanel(uint32_t page, CWindow* parent, CBrowseable* owner)
    : CUIAdvPropertyPanel(parent, owner, kApplyInterval), m_pageBase(page << 24) {
  const char* err = nullptr;
  m_icon = AcquireSharedBitmap(kCurMapIconFile, &err);
}

CUIMapsListPanel::~CUIMapsListPanel() {
  // The rows point at the icon: they go before it.
  if (CUISList* list = GetMapsList()) list->DeleteItems(0, list->GetCount(), false);
  ReleaseSharedBitmap(m_icon);
  m_icon = nullptr;
}

CBitmap* CUIMapsListPanel::GetIcon() const { return m_icon ? m_icon->bitmap : nullptr; }

CUISList* CUIMapsListPanel::GetMapsList() {
  CWindow* w = FindChild(static_cast<int32_t>(m_pageBase + kMapsList));
  return w ? KindOf<CUISList>(w) : nullptr;
}

// A row below 0 or past the end gives an empty string, which the callers take as "no map". The
// folder, not the shown name, identifies a map.
std::string CUIMapsListPanel::RowFolder(int32_t row) const {
  return row >= 0 && static_cast<size_t>(row) < m_maps.size() ? m_maps[static_cast<size_t>(row)].first
                                                              : std::string();
}

// Refills from the game's shared list, which the sender has already brought up to date. It neither
// scans nor broadcasts again, so one change can't set off a chain of them.
void CUIMapsListPanel::OnChange(const std::string& text) {
  if (text == "MapsList") Refresh();
}

void CUIMapsListPanel::Refresh() {
  CUIAdvPropertyPanel::Refresh();
  FillMapsList();
}

// Rebuilds the rows and m_maps together, so that row i stays entry i. The selection is carried
// over by folder because row numbers can shift: if a new map lands above the selected row 2, row 3
// is selected afterwards.
const char* CUIMapsListPanel::FillMapsList() {
  CUISList* list = GetMapsList();
  if (!list) return "INVALIDFORMAT";
  // Must be read before m_maps is cleared, since RowFolder looks the row up there.
  const std::string selected = RowFolder(list->GetSelected());
  list->SetFreeCallback(MapsListPanelFreeRowText);
  list->DeleteItems(0, list->GetCount(), true);
  m_maps.clear();
  CZNEditGame* game = GetEditGame();
  if (game)
    for (const auto& entry : game->EditMapList()) m_maps.push_back(entry);
  CBitmap* icon = GetIcon();
  if (icon) {
    list->SetCallbacks(DrawMapRow, MeasureMapRow);
    list->SetStyle(list->GetStyle() | kListIconOnly, false);
  }
  const std::string current = game ? game->EditGameData().last_edited_map : std::string();
  int32_t reselect = -1;
  for (size_t i = 0; i < m_maps.size(); ++i) {
    char* text = strdup(m_maps[i].second.c_str());
    CBitmap* rowIcon = icon && m_maps[i].first == current ? icon : nullptr;
    // A result other than zero means the row was not added, so its text is still owned here and is
    // freed. Stopping at once keeps the rows already added in step with m_maps.
    if (list->InsertItem(text, rowIcon, i, 0, list->GetCount(), true)) {
      std::free(text);
      break;
    }
    if (!selected.empty() && m_maps[i].first == selected) reselect = static_cast<int32_t>(i);
  }
  // If the selected map is gone, no folder matched and nothing is selected anew.
  if (reselect >= 0) list->SelectOnly(reselect, false, true);
  return nullptr;
}

void CUIMapsListPanel::RescanMaps() {
  if (CZNEditGame* game = GetEditGame()) {
    game->EditMapList().clear();
    EnumerateMaps(kMapsFolder, &game->EditMapList());
  }
  FillMapsList();
  BroadcastChange(this, "MapsList");
}

// Returns the new map's folder, or an empty string when there is no game, no free number or the
// copy failed.
std::string CUIMapsListPanel::NewMap() {
  CZNEditGame* game = GetEditGame();
  if (!game) return std::string();
  const MapList& maps = game->EditMapList();
  std::string folder;
  // Takes the lowest free number up to 9999: with folders 1, 2 and 4 the new map becomes 3.
  for (int32_t n = 1; n < 10000 && folder.empty(); ++n)
    if (maps.find(std::to_string(n)) == maps.end()) folder = std::to_string(n);
  if (folder.empty()) return folder;
  const std::string target = kMapsFolder + folder;
  // A missing template would copy as an empty folder that no map loads from.
  FileFindData probe;
  const bool haveTemplate = FileFindFirst(&probe, kNewMapTemplate) == nullptr;
  if (haveTemplate) FileFindClose(&probe);
  // CopyDirectoryTree returns null on success. After a failure, whatever was already copied is
  // removed, so that the rescan below doesn't list half a map.
  if (!haveTemplate || CopyDirectoryTree(kNewMapTemplate, target.c_str(), true)) {
    DeleteDirectoryTree(target.c_str(), true, true);
    folder.clear();
  } else {
    CZNMapData data;
    const std::string description = target + "/map.xml";
    // Null means the description was read. It is loaded first so that only the name changes and
    // the template's other values are written back.
    if (!LoadDescriptionFile(&data, description.c_str())) {
      data.name = TranslateText("map template");
      data.WriteMapDescription(description.c_str());
    }
  }
  RescanMaps();
  return folder;
}

// References to the map are dealt with before its folder goes: the start map moves on and the inns
// on it are removed. The map being edited is never deleted.
void CUIMapsListPanel::DeleteSelectedMap() {
  CZNEditGame* game = GetEditGame();
  CUISList* list = GetMapsList();
  if (!game || !list) return;
  const int32_t row = list->GetSelected();
  const std::string folder = RowFolder(row);
  if (folder.empty()) return;
  CZNGameData& data = game->EditGameData();
  if (folder == data.last_edited_map) return;
  if (folder == data.start_map) {
    // The next row takes over, or the previous one when the last row is deleted: of three maps,
    // deleting row 2 makes row 1 the start map.
    const int32_t other = static_cast<size_t>(row) + 1 < m_maps.size() ? row + 1 : row - 1;
    data.start_map = RowFolder(other);
  }
  // Slots are looked up by number: a removal leaves the others where they are.
  const int32_t inns = GetInnCount();
  for (int32_t slot = 0; slot < inns; ++slot) {
    const std::string path = GetInnPath(slot);
    if (!path.empty() && ReadInnMapFolder(path) == folder) RemoveInn(path, nullptr);
  }
  DeleteDirectoryTree((kMapsFolder + folder).c_str(), true, true);
  game->SetModified();
  RescanMaps();
}

void CUIMapsListPanel::SwitchToMap(int32_t row) {
  CUISList* list = GetMapsList();
  if (!list || row < 0 || row >= static_cast<int32_t>(list->GetCount())) return;
  // Everything used after the trees are emptied is taken now: emptying them
  // deletes this panel when its item is the current-map item.
  const std::string folder = RowFolder(row);
  const uint32_t page = Page();
  const uint32_t listId = m_pageBase + kMapsList;
  CUITreeBrowseable* mine = KindOf<CUITreeBrowseable>(GetOwner());
  CBrowser* myTree = mine ? mine->GetBrowser() : nullptr;
  std::vector<int32_t> path(64, 0);
  CUIAdvExplorerDlg* home = nullptr;
  // A copy of the window list, so the loop doesn't depend on the original while the trees are
  // being emptied.
  const std::vector<CUIAdvPropertyDlg*> windows = OpenExplorerDlgs();
  for (CUIAdvPropertyDlg* w : windows) {
    CUIAdvExplorerDlg* explorer = KindOf<CUIAdvExplorerDlg>(w);
    CUITreeBrowser* browser = explorer ? explorer->GetBrowser() : nullptr;
    if (!browser) continue;
    // The item's path has to be noted before its tree is cleared, as the item itself may not
    // survive that. It is the only way back to the same place later.
    if (browser == myTree && mine) {
      int32_t* cursor = path.data();
      browser->GetItemPath(&cursor, mine);
      home = explorer;
    }
    ClearExplorerTree(browser);
  }
  // From here on `this` may be gone.
  if (CZNEditGame* game = GetEditGame()) game->ChangeMap(folder.c_str());
  // The windows are asked for again instead of using the earlier copy, as the map change lies in
  // between.
  for (CUIAdvPropertyDlg* w : OpenExplorerDlgs()) {
    CUIAdvExplorerDlg* explorer = KindOf<CUIAdvExplorerDlg>(w);
    if (!explorer || !explorer->GetBrowser()) continue;
    BuildCurMapTree(explorer->GetBrowser(), 0);
    if (explorer->Parent()) explorer->Parent()->BringToFront(explorer, true);
  }
  const auto& open = OpenExplorerDlgs();
  // The pointer is only compared until the window is known to be still open; nothing is read
  // through it before that.
  if (!home || std::find(open.begin(), open.end(), home) == open.end()) return;
  CUITreeBrowser* browser = home->GetBrowser();
  CUITreeBrowseable* item = KindOf<CUITreeBrowseable>(browser->FindItemByPath(path.data(), true));
  if (!item) return;
  browser->RevealItem(item->Node(), true);
  // The root item stays through the rebuild, selected and with its panel.
  if (browser->GetSelectedItem() != item) browser->SelectItem(item->Node());
  // The panel found here may be a new object, so page and list are set through the values saved at
  // the start and not through members.
  if (CUIAdvPropertyPanel* panel = home->GetPanel()) {
    panel->SelectPage(page);
    CWindow* w = panel->FindChild(static_cast<int32_t>(listId));
    if (CUISList* again = w ? KindOf<CUISList>(w) : nullptr) again->SelectOnly(row, false, true);
  }
}

int32_t CUIMapsListPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kListMsgDouble) {
    // The sender's pointer is a window only when its kind says so; otherwise it must not be cast.
    CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr) : nullptr;
    if (sender && sender == GetMapsList()) {
      SwitchToMap(static_cast<int32_t>(msg->param1));
      return 0;  // the panel may be gone
    }
  }
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id == m_pageBase + kMapsNew) {
      NewMap();
      return 0;
    }
    if (id == m_pageBase + kMapsImportAdventure || id == m_pageBase + kMapsImportScenario) {
      const bool adventure = id == m_pageBase + kMapsImportAdventure;
      // The list is rescanned whatever the dialog's outcome, so an import that was called off just
      // rereads the same folders.
      RunImportDialog(adventure ? "adventures/" : "scenarios/", "bfhp", adventure ? 1 : 0);
      RescanMaps();
      return 0;
    }
    if (id == m_pageBase + kMapsSwitch) {
      CUISList* list = GetMapsList();
      if (list) SwitchToMap(list->GetSelected());
      return 0;  // the panel may be gone
    }
    if (id == m_pageBase + kMapsDelete) {
      DeleteSelectedMap();
      return 0;
    }
  }
  // Other messages, among them a double click from a window other than the maps list, go on to the
  // base class.
  return CUIAdvPropertyPanel::OnMessage(msg);
}
