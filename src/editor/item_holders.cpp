/*
 * Ties the item holders and carried items of the current map to the editor's explorer tree and its
 * panels. Tree entries and rows remember objects by 16-bit handle and look them up again at each
 * use, so an object deleted in between yields null instead of a dangling pointer. A holder's panel
 * pulls name, position and items from the object in Refresh and writes them back in Apply. The
 * locator rebuilds its rows from a walk over the map. Code that deletes holders or takes items
 * announces "ItemsLocator", which makes open locators refresh, and entries are removed or added by
 * handle under kItemHoldersPath.
 */
#include "editor/item_holders.h"

#include <cstdio>
#include <vector>

#include "editor/edit_game.h"
#include "editor/obj_props.h"
#include "editor/obj_props_support.h"
#include "editor/tools/default_tool.h"
#include "editor/tools/object_feedback.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/hud/game_control_registry.h"
#include "game/objects/item_holder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/view/passability.h"
#include "persist/object_handles.h"
#include "gfx/dc.h"
#include "text/wide_font.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

using namespace objprops;

// The two parts are the ids that FindItemHoldersFolder searches for and the id
// BuildItemHoldersBranch gives its folder, so all three must change together.
const char kItemHoldersPath[] = "CurMap/IHolder";

namespace {

// Yields null for a handle whose object is gone or is of another kind, so callers test the result
// before using it.
CZNItemHolder* HolderOf(uint16_t handle) { return KindOf<CZNItemHolder>(GetObjectByHandle(handle)); }

// An empty name is replaced only for display: the object keeps its empty name while the tree shows
// the translated "Unnamed".
std::string HolderCaption(const std::string& name, const char* context) {
  return name.empty() ? Tr("Unnamed", context) : name;
}

CBrowseable* MakeHolderItem(uint16_t handle, const std::string& caption) {
  return RegisterEditorTreeItem(new CUIAdvItemHolderBrowseable(caption.c_str(), handle));
}

// The longest result, two negative ten-digit numbers with the comma and the terminator, takes 24
// bytes, so the buffer cannot cut it. A holder at 500, 500 gives "500,500".
std::string PositionText(const CZNScriptObj* o) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d,%d", int(o->x), int(o->y));
  return buffer;
}

// Deletes a map object as the editor does: visual, threads, object, then
// the passability under its footprint.
void DeleteMapObject(CZNScriptObj* o) {
  // Entity and position are read first because o no longer exists when the passability is rebuilt.
  CZNEntity* entity = o->GetEntity();
  const TPoint at = o->GetPos();
  o->DeleteVisual();
  o->KillAllThreads();
  delete o;
  if (entity) RebuildPassabilityForEntity(entity, at.x, at.y);
}

// The standard list is searched by id, not by pointer, so a customized copy that shares a standard
// type's id is also translated through Tr. Other types use their own translation table, or show
// the bare id when they have none. A null type gives an empty text.
std::string ItemTypeText(const CZNItemType* type) {
  if (!type) return "";
  if (StandardItemTypes()->FindIndex(type->id.c_str()) >= 0) return Tr(type->id.c_str(), nullptr);
  return type->translation ? type->translation->Translate(type->id.c_str()) : type->id;
}

// The carrier's own name wins; without one the translated id of its script class stands in, so an
// unnamed chest shows as "Chest". With neither, the column stays empty.
std::string CarrierText(const CZNScriptObj* o) {
  const std::string name = o->GetName();
  if (!name.empty()) return name;
  const CZNScriptClass* cls = o->GetScriptClass();
  return cls ? Tr(cls->GetId().c_str(), "") : std::string();
}

// A locator row: the item type, then after the TAB the carrier, each column
// from the left edge of its head control (0x50B, 0x50C) when there is one.
void DrawLocatorRow(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  CWideFont* font = list->GetFont();
  if (!item) return;
  const int32_t state = list->StateOf(index);
  // A back pixel of -1 means no fill, which leaves the background as it is.
  if (list->BackPixel(state) != -1) dc->FillRect(rect, static_cast<uint32_t>(list->BackPixel(state)));
  if (!item->text || !font) return;
  float metrics[14] = {};
  font->GetMetrics(metrics);
  // Centres the text vertically. The rectangle's edges are inclusive, hence the + 1: with top 10,
  // bottom 29 and a metrics sum of 14, y is 10 + (20 - 14) / 2 = 13.
  const int32_t y = rect.top + (rect.bottom - rect.top + 1 - int32_t(metrics[0] + metrics[4])) / 2;
  const std::string text = item->text;
  const size_t tab = text.find('\t');
  // Used when a head control is missing: in a row from 0 to 199 the half is 100, so the columns
  // start at 2 and 102.
  const int32_t half = (rect.right - rect.left + 1) / 2;
  for (int32_t column = 0; column < 2; ++column) {
    // Without a TAB, find returns npos, so the first column takes the whole text and the second
    // stays empty. "flask\tBrann" splits at 5 into "flask" and "Brann".
    const std::string part = column == 0 ? text.substr(0, tab) : tab == std::string::npos ? "" : text.substr(tab + 1);
    CWindow* head = list->Parent() ? list->Parent()->FindChild(static_cast<int32_t>(0x50B + column)) : nullptr;
    const int32_t x = head ? head->Rect().left : rect.left + 2 + column * half;
    DrawTextW(dc, font, x, y, part.c_str(), -1, static_cast<uint32_t>(list->TextPixel(state)));
  }
}

}  // namespace

// ---- holder entries ----

CUIAdvItemHolderBrowseable::CUIAdvItemHolderBrowseable(const char* caption, uint16_t handle)
    : CUIAdvBrowseable(caption, "EditorIni/AdvItemHolder.ini", nullptr, false) {
  // The handle becomes the entry's id, which OpenPanel parses back and by which the entry is later
  // renamed or removed.
  SetIdNumber(handle);
}

// Does nothing unless the entry sits in a tree browser with a parent window and its holder still
// exists. A panel already open for this entry is closed first, so m_panel refers to one panel at a
// time. OnCreate is called from here only when LoadLayout returns null.
void CUIAdvItemHolderBrowseable::OpenPanel() {
  CUITreeBrowser* tree = GetBrowser() ? GetBrowser()->AsTreeBrowser() : nullptr;
  CWindow* holder = tree ? tree->Parent() : nullptr;
  const uint16_t handle = ParseHandleText(GetIdText());
  if (!holder || !HolderOf(handle)) return;
  if (m_panel) ClosePanel();
  if (CZNEditGame* game = GetEditGame()) game->CenterViewOnObject(HolderOf(handle));
  auto* panel = new CUIAdvItemHolderPanel(holder, this, handle);
  m_panel = panel;
  if (panel->LoadLayout(m_layout, nullptr, nullptr, GameControlRegistry) == nullptr) panel->OnCreate();
}

CUIAdvItemHolderPanel::CUIAdvItemHolderPanel(CWindow* parent, CBrowseable* owner, uint16_t handle)
    : CUIAdvObjListPanel(parent, owner, handle) {}

// The panel works on the first handle of its object list. The result is null once that holder is
// deleted, and each caller has to cope with that.
CZNItemHolder* CUIAdvItemHolderPanel::GetHolder() const {
  return Objects().empty() ? nullptr : HolderOf(Objects().front());
}

// The class text is set here and not in Refresh, so it stays as it was when the panel opened. The
// slot boxes get their rows before the base class finishes the creation.
void CUIAdvItemHolderPanel::OnCreate() {
  if (CZNItemHolder* h = GetHolder()) {
    const CZNScriptClass* cls = h->GetScriptClass();
    SetFieldText(this, kHolderClass, cls ? cls->GetId() : std::string());
    SetFieldText(this, kHolderPos, PositionText(h));
  }
  FillItemSlotCombos(true);
  CUIAdvObjListPanel::OnCreate();
}

// Index 0 stands for an empty slot and also for a type the boxes do not list, so an item that maps
// to 0 is removed and the same slot is tried again. With an unlisted item followed by a flask, the
// first pass of slot 0 drops the unlisted one, the second finds the flask, and slot 1 ends at 0.
// Note that this can change the holder even when called from Refresh.
void CUIAdvItemHolderPanel::FillItemSlotCombos(bool refill) {
  CZNItemHolder* h = GetHolder();
  for (uint32_t i = 0; i < 4; ++i) {
    CUIComboBox* combo = Child<CUIComboBox>(this, kHolderSlot0 + i);
    if (refill && combo) FillItemTypeCombo(combo, nullptr);
    int32_t index = 0;
    // An item whose type is no longer listed leaves the holder; the next
    // item moves into its slot.
    while (h && int32_t(i) < h->GetItemCount()) {
      CZNItem* item = h->GetItem(i);
      index = ItemTypeComboIndex(item);
      if (!item || index != 0) break;
      h->RemoveItem(i, true);
    }
    if (combo) combo->SetCurSel(index, true);
  }
}

// Passing false keeps the rows of the boxes and moves only their selections to the holder's
// present items.
void CUIAdvItemHolderPanel::Refresh() {
  if (CZNItemHolder* h = GetHolder()) {
    SetFieldText(this, kHolderName, h->GetName());
    SetFieldText(this, kHolderPos, PositionText(h));
  }
  FillItemSlotCombos(false);
  CUIAdvPropertyPanel::Refresh();
}

// The items are rebuilt from scratch, so each use count starts again at its type's value even
// where the chosen type has not changed. With the boxes at none, flask, none, none the holder ends
// with a single flask in slot 0.
const char* CUIAdvItemHolderPanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  CZNItemHolder* h = GetHolder();
  if (!h) return nullptr;
  std::string name;
  // When the field cannot be read, both the name and the tree caption are left alone.
  if (GetFieldText(this, kHolderName, &name, 255)) {
    h->SetName(name.c_str());
    RenameExplorerItemById(kItemHoldersPath, h->handle, HolderCaption(name, "advitemholder").c_str());
  }
  while (h->GetItemCount() > 0) h->RemoveItem(0, true);
  for (uint32_t i = 0; i < 4; ++i) {
    CUIComboBox* combo = Child<CUIComboBox>(this, kHolderSlot0 + i);
    // The type is taken from the data of the selected row, not from the row's position. A missing
    // box or a selection of 0 or less leads to index 0, which adds no item.
    const int32_t sel = combo ? combo->GetCurSel() : 0;
    const char* id = ItemTypeNameAtComboIndex(sel > 0 ? int32_t(RowData(combo->GetList(), sel)) : 0);
    if (!id) continue;
    // An item the holder refuses still belongs to this method and is deleted here, or it would
    // leak.
    if (CZNItem* item = CreateItemByType(id))
      if (!h->AddItem(item)) delete item;
  }
  return nullptr;
}

// Reacts to the ids built by FormatItemTypeId, whose first letter varies: "sitemtype4" and
// "citemtype4" both match from position 1. The size test keeps compare from throwing on an empty
// text. The boxes are refilled because the edited type may have a new name.
void CUIAdvItemHolderPanel::OnChange(const std::string& text) {
  if (text.size() > 1 && text.compare(1, 8, "itemtype") == 0) FillItemSlotCombos(true);
}

void CUIAdvItemHolderPanel::OnObjectChanged(uint16_t handle) {
  if (!Objects().empty() && handle == Objects().front()) Refresh();
}

// Edits of the name or a slot box are announced and then passed on to the base class, as is the
// centre button. Deleting the holder is the exception that returns early.
int32_t CUIAdvItemHolderPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kTextMsgChanged || msg->id == kComboMsgSelection) {
    NotifyAllObjectsChanged();
  } else if (msg->id == kUiMsgNotify && msg->param1 == kHolderCenter) {
    if (CZNEditGame* game = GetEditGame())
      if (CZNItemHolder* h = GetHolder()) game->CenterViewOnObject(h);
  } else if (msg->id == kUiMsgNotify && msg->param1 == kHolderDelete) {
    CZNItemHolder* h = GetHolder();
    if (!h) return 0;
    // The handle is copied out because h is freed by the next call and the entry still has to be
    // found afterwards.
    const uint16_t handle = h->handle;
    DeleteMapObject(h);
    if (CZNEditGame* game = GetEditGame()) game->SetModified();
    BroadcastToPropertyDialogs("ItemsLocator");
    // Removing the entry closes this panel.
    RemoveExplorerItemById(kItemHoldersPath, handle, false);
    // The panel may be gone by now, so neither its members nor the base handler may be touched.
    return 0;
  }
  return CUIAdvObjListPanel::OnMessage(msg);
}

// ---- branch ----

void BuildItemHoldersBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t) {
  if (!browser || !parent) return;
  auto* folder = new CUIAdvDeleteAllBrowseable("Item holders", "IHolder", DeleteAllItemHolders);
  RegisterEditorTreeItem(folder);
  // The folder must be in the tree before its children. Each holder then goes in as first child,
  // so a walk over A and B lists B above A.
  browser->InsertItem(folder, parent, kInsertFirstChild);
  // Holders still being placed (the placement tool's previews) are left out.
  VisitMapObjects([&](CZNScriptObj* o) {
    if (auto* h = KindOf<CZNItemHolder>(o); h && !IsPlacementPreview(h))
      browser->InsertItem(MakeHolderItem(h->handle, HolderCaption(h->GetName(), nullptr)), folder, kInsertFirstChild);
    return true;
  });
}

void BuildItemsLocatorItem(CUITreeBrowser* browser, CBrowseable* parent, int32_t) {
  if (!browser || !parent) return;
  browser->InsertItem(RegisterEditorTreeItem(new CUIAdvItemsLocatorBrowseable()), parent, kInsertFirstChild);
}

// Goes down two levels, matching ids among direct children only. The inner function accepts a null
// parent, so a missing browser, root or "CurMap" entry falls through to a null result. Entries
// without an id text are passed over.
CBrowseable* FindItemHoldersFolder(CUITreeBrowser* browser) {
  CBrowseable* root = browser ? browser->GetRootItem() : nullptr;
  auto byId = [](CBrowseable* parent, const char* id) -> CBrowseable* {
    for (CBrowseable* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      if (auto* adv = KindOf<CUIAdvBrowseable>(c))
        if (adv->GetIdText() && std::string(adv->GetIdText()) == id) return c;
    return nullptr;
  };
  return byId(byId(root, "CurMap"), "IHolder");
}

// Deletes the holders, tells the open panels, then empties the folder in each explorer window. The
// argument is not used, so null is fine.
void DeleteAllItemHolders(CUIAdvBrowseable*) {
  // Handles are gathered first because deleting objects during the walk would change the
  // collection being walked.
  std::vector<uint16_t> handles;
  VisitMapObjects([&handles](CZNScriptObj* o) {
    if (KindOf<CZNItemHolder>(o)) handles.push_back(o->handle);
    return true;
  });
  for (uint16_t h : handles)
    if (CZNItemHolder* holder = HolderOf(h)) DeleteMapObject(holder);
  // The loop runs over a copy of the list, so a panel that opens or closes in response does not
  // disturb it. The same holds for the dialogs below.
  for (CUIAdvPropertyPanel* p : std::vector<CUIAdvPropertyPanel*>(OpenPropertyPanels())) p->NotifyChange("ItemsLocator");
  for (CUIAdvPropertyDlg* dlg : std::vector<CUIAdvPropertyDlg*>(OpenExplorerDlgs())) {
    auto* explorer = KindOf<CUIAdvExplorerDlg>(dlg);
    CUITreeBrowser* browser = explorer ? explorer->GetBrowser() : nullptr;
    CBrowseable* folder = FindItemHoldersFolder(browser);
    if (!folder) continue;
    while (CBrowseable* child = folder->GetFirstChild()) {
      // The selection moves to the folder before the selected entry is removed, so that window
      // ends on the folder and not on an entry that no longer exists.
      if (browser->GetSelectedItem() == child)
        if (auto* tree = KindOf<CUITreeBrowseable>(folder)) browser->SelectItem(tree->Node());
      browser->RemoveItem(child);
      // If the entry is still first after its removal, the loop stops instead of spinning forever.
      if (folder->GetFirstChild() == child) break;
    }
  }
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

// Objects that are not holders are ignored, so the caller need not check. The callback captures
// the handle by value and makes a new entry at each call, since windows cannot share one.
void OnItemHolderPlaced(CZNScriptObj* object) {
  if (!KindOf<CZNItemHolder>(object)) return;
  const uint16_t handle = object->handle;
  InsertExplorerItem(kItemHoldersPath, [handle](CBrowseable*) { return MakeHolderItem(handle, Tr("Unnamed", nullptr)); },
                     1);
}

// Reads the handle from the object, so it has to be called before the object is freed.
void OnItemHolderDeleted(CZNScriptObj* object) {
  if (object) RemoveExplorerItemById(kItemHoldersPath, object->handle, false);
}

void SelectItemHolderItem(CZNScriptObj* object) {
  if (object) SelectExplorerItem(FormatItemPath(kItemHoldersPath, object->handle).c_str());
}

// ---- locator ----

CUIAdvItemsLocatorBrowseable::CUIAdvItemsLocatorBrowseable()
    : CUIAdvBrowseable(Tr("Items", "editor").c_str(), "EditorIni/AdvItemsLocator.ini", "ItemsLocator", true) {}

CUIAdvPropertyPanel* CUIAdvItemsLocatorBrowseable::CreatePanel(CWindow* parent) {
  return new CUIAdvItemsLocatorPanel(parent, this);
}

CUIAdvItemsLocatorPanel::CUIAdvItemsLocatorPanel(CWindow* parent, CBrowseable* owner)
    : CUIAdvPropertyPanel(parent, owner, 500) {}

void CUIAdvItemsLocatorPanel::OnCreate() {
  CUIAdvPropertyPanel::OnCreate();
  CUISList* list = Child<CUISList>(this, kLocatorList);
  if (!list) {
    // The layout lacks the list: the panel cannot work.
    GetLog()->Error("EditorIni/AdvItemsLocator.ini: no list 0x1001");
    return;
  }
  list->SetFreeCallback(FreeRowText);
  // A row is one text with a TAB in it; DrawLocatorRow is what turns it into two columns.
  list->SetCallbacks(DrawLocatorRow, MeasureItemIconLeft);
  list->Invalidate(nullptr, true);
}

void CUIAdvItemsLocatorPanel::AddItemLocatorRows(CZNScriptObj* o) {
  CUISList* list = Child<CUISList>(this, kLocatorList);
  if (!list || (!KindOf<CZNUnit>(o) && !KindOf<CZNItemHolder>(o))) return;
  // The carrier's handle goes into the upper 16 bits of the row's data and the item's into the
  // lower: carrier 0x12 with item 0x34 gives 0x120034. OnMessage takes them apart again.
  for (int32_t i = 0; i < o->GetItemCount(); ++i) {
    CZNItem* item = o->GetItem(uint32_t(i));
    if (!item) continue;
    // The row keeps both handles: an item or carrier gone since shows nothing.
    AddRow(list, ItemTypeText(item->type) + "\t" + CarrierText(o), (uintptr_t(o->handle) << 16) | item->handle);
  }
}

// All rows are dropped and built again, so a row index taken before this call must not be used
// after it.
void CUIAdvItemsLocatorPanel::Refresh() {
  ClearRows(Child<CUISList>(this, kLocatorList));
  VisitMapObjects([this](CZNScriptObj* o) {
    AddItemLocatorRows(o);
    return true;
  });
  CUIAdvPropertyPanel::Refresh();
}

// "ItemsLocator" comes from code that deletes holders, takes items or changes item types;
// "ObjProps" is what this panel itself sends after taking an item from a unit.
void CUIAdvItemsLocatorPanel::OnChange(const std::string& text) {
  if (text == "ItemsLocator" || text == "ObjProps") Refresh();
}

// The buttons act on the selected row; without one the message goes straight to the base class.
int32_t CUIAdvItemsLocatorPanel::OnMessage(HeapMessage* msg) {
  CUISList* list = Child<CUISList>(this, kLocatorList);
  const int32_t row = SelectedRow(list);
  if (msg->id == kUiMsgNotify && row >= 0) {
    const uintptr_t data = RowData(list, row);
    CZNItem* item = KindOf<CZNItem>(GetObjectByHandle(uint32_t(data & 0xFFFF)));
    CZNScriptObj* carrier = KindOf<CZNScriptObj>(GetObjectByHandle(uint32_t((data >> 16) & 0xFFFF)));
    switch (static_cast<uint32_t>(msg->param1)) {
      case kLocatorSelect:
        if (carrier) SelectObjectsOnMap({uint16_t(carrier->handle)}, true);
        break;
      case kLocatorTake: {
        // The slot is looked up now, since the row may be older than the inventory. It is -1 when
        // item or carrier is gone or the item has left this carrier, and then nothing is removed.
        const int32_t slot = carrier && item ? carrier->FindItem(item) : -1;
        if (slot < 0) break;
        // Taken away for good: an item left without carrier would be shown
        // nowhere and never freed.
        carrier->RemoveItem(uint32_t(slot), true);
        // A holder's change is announced by its handle in decimal, a unit's by the general
        // "ObjProps" text, which open property dialogs follow.
        if (KindOf<CZNItemHolder>(carrier)) NotifyChangeF("%d", carrier->handle);
        else NotifyChange("ObjProps");
        Refresh();
        NotifyChange("ItemsLocator");
        ApplyNow();
        break;
      }
      case kLocatorOpen:
        // A holder opens through its own explorer entry, a unit through the object properties
        // dialog. A carrier that no longer exists matches neither branch.
        if (KindOf<CZNItemHolder>(carrier)) SelectItemHolderItem(carrier);
        else if (carrier) OpenObjPropsDlg({carrier->handle}, nullptr, 1);
        break;
      default: break;
    }
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}
