/*
 * Shows and edits the properties of map objects in floating frames, each holding one dialog over a
 * set of object handles. OpenObjPropsDlg fronts a dialog already open on the same set, or picks a
 * layout section by object kind and loads frame and dialog. RefreshPages fills the controls from
 * the objects, while OnMessage passes control events to OnClick, OnSelection and OnText, which
 * write to the objects and announce the change. Inventory choices wait behind m_inventoryPending
 * until RebuildInventory writes them. Handles are looked up again at each use, so objects that are
 * gone drop out.
 */
#include "editor/obj_props.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/edit_game.h"
#include "editor/editor_key_filter.h"
#include "editor/groups_panel.h"
#include "editor/item_holders.h"
#include "editor/item_types_panel.h"
#include "editor/named_units.h"
#include "editor/obj_props_support.h"
#include "editor/tools/default_tool.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/small_controls.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/inn.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/map/game_paths.h"
#include "gfx/desktop.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "text/language.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CObjPropsDlg::s_className[] = "CObjPropsDlg";
const char CObjPropsFrame::s_className[] = "CObjPropsFrame";
const char kObjPropsLayout[] = "EditorIni/AdvObjProps.ini";

using namespace objprops;

namespace {

constexpr uint32_t kListSelChanged = 14, kListDoubleClick = 16;
// OnMessage treats both ids alike, as the moment a text field is left and its name gets trimmed.
constexpr uint32_t kTextEditLeft = 0x2BABDE7, kTextEditLeftToo = 0x2BB3DE7;
// These three are bits of dwFlags, changed through AddFlags and RemoveFlags. The two below are
// bits of dwUnitFlags, exist on units only and go through SetUnitFlags.
constexpr uint32_t kFlagBitA = 0x8000000, kFlagBitB = 0x4000000, kFlagBitC = 0x80000;
constexpr uint32_t kUnitFlagSet = 0x40000, kUnitFlagClear = 0x20000;
// A second value of maxpop, besides 0, for which the settlement page hides its population fields.
constexpr int32_t kNoMaxPopulation = -15000000;

// Holds the living frames only: each adds itself in its constructor and takes itself out in its
// destructor. Code that deletes frames must therefore not iterate over this vector while doing so.
std::vector<CObjPropsFrame*> g_frames;
// Shift of the next frame to open, so that new frames do not cover each other. It runs 0, 20, 40
// up to 140 and then starts again at 0.
int32_t g_cascade = 0;

// The three-state value of a bit over the objects: 0 all clear, 1 all set,
// 2 mixed or no object.
template <class Test>
int32_t ThreeState(const std::vector<CZNScriptObj*>& objects, Test test) {
  int32_t set = 0, clear = 0;
  // The conditional yields the counter itself, not a copy, so the increment lands on set or clear.
  for (CZNScriptObj* o : objects) (test(o) ? set : clear)++;
  if (set + clear == 0 || (set && clear)) return 2;
  return set ? 1 : 0;
}

void SetCheck(CWindow* panel, uint32_t id, int32_t state) {
  if (CUIButton* b = Child<CUIButton>(panel, id)) b->SetCheck(state, true);
}

// The flag is tested before the cast, so most objects are told apart without it. Null is accepted
// and gives null, which lets callers pass First() directly.
CZNUnit* AsUnitObj(CZNScriptObj* o) { return o && (o->dwFlags & kMapObjUnit) ? KindOf<CZNUnit>(o) : nullptr; }

CZNBuilding* AsBuildingObj(CZNScriptObj* o) {
  return o && (o->dwFlags & kMapObjBuilding) ? KindOf<CZNBuilding>(o) : nullptr;
}

// Falls back to an empty string when there is no object or no class, so the result can go straight
// into a text format.
const char* ClassNameOf(const CZNScriptObj* o) {
  const CZNScriptClass* c = o ? o->GetScriptClass() : nullptr;
  return c ? c->GetId().c_str() : "";
}

bool IsInnHall(CZNScriptObj* o) { return o && IsOfClass(o->GetScriptClass(), "Inn"); }

// The inn record of an inn town hall, made when it has none.
std::string InnRecordOf(CZNTownHall* hall) {
  std::string path = GetInnPathOf(hall);
  if (path.empty()) {
    path = AddInn(hall);
    // Only making a record changes the adventure. Looking up one that exists leaves the modified
    // mark as it was.
    if (CZNEditGame* game = GetEditGame()) game->SetModified();
  }
  return path;
}

// A refused path returns before the unit is touched, so the old picture stays. An empty file name
// passes the check and removes the picture.
void SetUnitPicture(CZNUnit* unit, const std::string& file) {
  // The picture is named by the user: it stays inside the game's folders.
  if (!file.empty() && CheckGamePath(file.c_str())) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Unit picture \"%s\" is outside the game's folders; ignored", file.c_str());
    return;
  }
  if (!unit->icon) unit->icon = new TUnitIcon();
  // The old bitmap gives back its share before the pointer is overwritten, or its reference would
  // be lost. The pointer is then cleared, so an empty file name leaves none behind.
  if (unit->icon->bitmap) ReleaseSharedBitmap(unit->icon->bitmap);
  unit->icon->bitmap = nullptr;
  unit->icon->file = file;
  if (!file.empty()) unit->icon->bitmap = AcquireSharedBitmap(file.c_str(), nullptr);
}

}  // namespace

// ---- shared helpers of the editor's object panels ----

namespace objprops {

// The text was made with strdup in AddRow and so has to go back through free, not delete. It
// follows that rows with text from elsewhere must not be put into lists that use this callback.
void FreeRowText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

void ClearRows(CUISList* list) {
  if (!list) return;
  // Set before the deletion, because the list frees the row texts through it. Without the callback
  // the copies would leak.
  list->SetFreeCallback(FreeRowText);
  list->DeleteItems(0, list->GetCount(), true);
}

// On success the list owns the copied text and releases it through FreeRowText. InsertItem returns
// non-zero on failure; the copy then still belongs to this function and is freed here.
bool AddRow(CUISList* list, const std::string& text, uintptr_t data) {
  if (!list) return false;
  list->SetFreeCallback(FreeRowText);
  char* copy = strdup(text.c_str());
  if (list->InsertItem(copy, nullptr, data, 0, list->GetCount(), true)) {
    std::free(copy);
    return false;
  }
  return true;
}

void ClearCombo(CUIComboBox* combo) {
  if (!combo) return;
  ClearRows(combo->GetList());
  // The old selection index would point at a row that is gone, so it is reset to none.
  combo->SetCurSel(-1, false);
}

bool AddComboRow(CUIComboBox* combo, const std::string& text, uintptr_t data) {
  return combo && AddRow(combo->GetList(), text, data);
}

// A missing list or row gives uintptr_t(-1). Handles are 16 bits wide, so the callers' test
// against 0xFFFF turns away both this value and data that cannot be a handle.
uintptr_t RowData(CUISList* list, int32_t index) {
  const UIListItem* item = list && index >= 0 ? list->GetItem(uint32_t(index)) : nullptr;
  return item ? item->userData : uintptr_t(-1);
}

int32_t SelectedRow(CUISList* list) { return list ? list->GetFirstSelected() : -1; }

// Without a game table the text comes back untranslated, so captions are still filled.
std::string Tr(const char* text, const char* context) {
  return g_gameTranslation ? g_gameTranslation->Translate(text, context) : std::string(text);
}

// Does not return null: when the game has no table, an empty static one does the formatting.
// Callers can chain Format without a check.
CTranslationTable* FormatTable() {
  static CTranslationTable empty;
  return g_gameTranslation ? g_gameTranslation : &empty;
}

// The digit after each format letter is the position of its argument, so a translation can change
// their order. The result is copied into the returned string before the local buffer ends. The
// object must not be null, since its coordinates are read directly.
std::string ObjectRowText(const CZNScriptObj* o) {
  char buffer[512];
  return FormatTable()->Format(buffer, sizeof buffer, "%s1 at (%d2, %d3)", ClassNameOf(o), o->x, o->y);
}

void SetFieldText(CWindow* panel, uint32_t id, const std::string& text) {
  if (CUITextW* t = Child<CUITextW>(panel, id)) t->SetText(text.c_str(), true);
}

// False means only that the control is missing; an empty field still returns true with an empty
// text. The limit counts UTF-8 bytes, not characters.
bool GetFieldText(CWindow* panel, uint32_t id, std::string* out, size_t limit) {
  CUITextW* t = Child<CUITextW>(panel, id);
  if (!t) return false;
  *out = t->GetTextUtf8();
  if (out->size() > limit) out->resize(limit);
  return true;
}

// Returns 0 for a field without the number style, which lets OnText call it before it knows the
// kind of field. Text without leading digits gives 0 as well, and "3000000000" is held at
// 2147483647 instead of wrapping.
int32_t FieldNumber(CWindow* panel, uint32_t id) {
  CUITextW* t = Child<CUITextW>(panel, id);
  if (!t || !(t->GetStyle() & kTextNumber)) return 0;
  const std::string text = t->GetTextUtf8();
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void SetEnabled(CWindow* panel, uint32_t id, bool on) {
  if (CWindow* w = panel->FindChild(static_cast<int32_t>(id))) {
    // ModifyStyle takes the bits to add first and those to remove second, as the frame functions
    // below show with kUiVisible. Bit 0x200 therefore marks a disabled control, and enabling means
    // removing it.
    if (on) w->ModifyStyle(0, 0x200, true);
    else w->ModifyStyle(0x200, 0, true);
  }
}

void SetShown(CWindow* panel, uint32_t id, bool on) {
  CWindow* w = panel->FindChild(static_cast<int32_t>(id));
  if (!w) return;
  // A control of a page not shown now keeps the page's mark instead, so
  // that selecting its page shows it (and a hidden one loses the mark).
  auto* dlg = KindOf<CUITemplateDlg>(panel);
  // The top byte of a control id is its page: 0x300000C is on page 3. Ids up to 0xFFFFFF belong to
  // no page and are shown at once.
  const bool paged = id > 0xFFFFFF && dlg && (id >> 24) != dlg->GetCurrentPage();
  // Both marks are taken off first, so that a control ends up with one of them when shown and with
  // neither when hidden.
  const uint32_t style = w->GetStyle() & ~(kUiVisible | kUiHiddenByPage);
  w->SetStyle(on ? style | (paged ? kUiHiddenByPage : kUiVisible) : style, false);
  w->Invalidate(nullptr, true);
}

// Climbs at most three windows from the sender and returns the first id that is not zero. A result
// of 0 means that no control was found; OnSelection and OnText do nothing for it.
int32_t ControlIdOf(const HeapMessage* msg) {
  if (msg->sender.kind != kMsgAddrWindow || !msg->sender.ptr) return 0;
  CWindow* w = reinterpret_cast<CWindow*>(msg->sender.ptr);
  // A combo's list reports through its combo.
  for (int depth = 0; w && depth < 3; ++depth, w = w->Parent())
    if (CUIControl* c = KindOf<CUIControl>(w))
      if (c->GetId() != 0) return c->GetId();
  return 0;
}

// Row 0 is "<None>" and row n is the type numbered n, counted from 1 until ItemTypeNameAt has no
// more names. Row index and row data are thus the same number, and ItemTypeComboIndex can be used
// directly as the selection. A type without a translation shows its id.
void FillItemTypeCombo(CUIComboBox* combo, const CZNItem* item) {
  if (!combo) return;
  ClearCombo(combo);
  AddComboRow(combo, Tr("<None>", nullptr), 0);
  for (int32_t n = 1;; ++n) {
    const char* id = ItemTypeNameAt(n);
    if (!id) break;
    // A standard id goes through the game's table, a custom one through
    // its list's table.
    const CZNItemType* type = FindItemType(id);
    std::string caption = id;
    if (StandardItemTypes()->FindByName(id)) caption = Tr(id, nullptr);
    else if (type && type->translation) caption = type->translation->Translate(id);
    AddComboRow(combo, caption, uintptr_t(n));
  }
  combo->SetCurSel(ItemTypeComboIndex(item), false);
}

int32_t ItemTypeComboIndex(const CZNItem* item) { return item && item->type ? IndexOfItemType(item->type) : 0; }

const char* ItemTypeNameAtComboIndex(int32_t index) { return index > 0 ? ItemTypeNameAt(index) : nullptr; }


}  // namespace objprops

// Takes off bytes up to 32 and the ideographic space U+3000, three bytes in UTF-8, in any mixture.
// The cast to uint8_t matters: where char is signed, the bytes of other UTF-8 characters are
// negative and would count as blanks. A text of blanks alone becomes empty.
std::string TrimLeadingBlanks(const std::string& utf8) {
  size_t at = 0;
  for (;;) {
    if (at < utf8.size() && static_cast<uint8_t>(utf8[at]) <= 32) {
      ++at;
    } else if (utf8.compare(at, 3, "\xE3\x80\x80") == 0) {
      at += 3;
    } else {
      break;
    }
  }
  return utf8.substr(at);
}

// The product is formed in 64 bits, as health times 100 can exceed int32_t. The division drops the
// fraction, so 299 of 300 gives 99, and a maximum of 0 gives 0 instead of a division by zero.
int32_t HealthPercent(int32_t health, int32_t maxhealth) {
  if (maxhealth == 0) return 0;
  return int32_t(int64_t(health) * 100 / maxhealth);
}

// ---- the dialog ----

namespace {

// Drops handles that no longer name an object or name one of another kind, and keeps the order of
// the rest. That order decides which object First() returns.
std::vector<uint16_t> ScriptObjHandles(const std::vector<uint16_t>& handles) {
  std::vector<uint16_t> out;
  for (uint16_t h : handles)
    if (KindOf<CZNScriptObj>(GetObjectByHandle(h))) out.push_back(h);
  return out;
}

}  // namespace

CObjPropsDlg::CObjPropsDlg(CWindow* parent, CBrowseable* owner, const std::vector<uint16_t>& handles)
    : CUIAdvObjListPanel(parent, owner, ScriptObjHandles(handles), 0, 0) {}

CObjPropsDlg::~CObjPropsDlg() {
  // Set before the names are trimmed, so that ApplyTrimmedNames writes only to the objects and
  // leaves the fields of the closing dialog alone. Both steps read child controls and therefore
  // run here, before the base class destructor.
  m_closing = true;
  ApplyTrimmedNames();
  if (m_inventoryPending) RebuildInventory();
}

// Looks at the front handle only. When that object is gone the result is null, even if later ones
// still exist, so each caller has to check it.
CZNScriptObj* CObjPropsDlg::First() const {
  return Objects().empty() ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(Objects().front()));
}

// Resolves the handles anew on each call and skips dead ones. The pointers are meant for immediate
// use; keeping them would lose the protection that the handles give.
std::vector<CZNScriptObj*> CObjPropsDlg::LiveObjects() const {
  std::vector<CZNScriptObj*> out;
  for (uint16_t h : Objects())
    if (CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h))) out.push_back(o);
  return out;
}

CZNSettlement* CObjPropsDlg::FirstSettlement() const {
  CZNBuilding* b = AsBuildingObj(First());
  return b ? b->GetSettlement() : nullptr;
}

// A page exists when the layout has a control with the id 0x30000 plus its number. The sections
// need not have all seven pages, so each page's refresh asks this first.
bool CObjPropsDlg::HasPage(int32_t page) { return FindChild(static_cast<int32_t>(0x30000 + page)) != nullptr; }

void CObjPropsDlg::OnChange(const std::string& text) {
  // Bit n stands for page n + 1, so 0x7F means all seven. "ItemTypes" sets bits 5 and 6, the
  // inventory and item pages. A handle text counts only when this dialog shows that object.
  uint32_t mask = 0;
  if (text == "ObjProps" || text == "Selection") mask = 0x7F;
  else if (text == "Groups") mask = 1u << 1;
  else if (text == "Settlements") mask = 1u << 2;
  else if (text == "ItemTypes") mask = (1u << 5) | (1u << 6);
  else if (text == "Players") mask = 1u | (1u << 2);
  else if (IsHandleText(text.c_str()) && ContainsObject(ParseHandleText(text.c_str()))) mask = 0x7F;
  if (!mask) return;
  RefreshPages(mask);
  // Filling the controls can raise the same events as typing does. They are thrown away here, or
  // the refill would come back as edits of the objects.
  DiscardControlEvents();
}

void CObjPropsDlg::RefreshPages(uint32_t mask) {
  // A choice not yet written must not be lost under the refilled boxes.
  if (m_inventoryPending && (mask & (1u << 5))) RebuildInventory();
  if (mask & 1u) RefreshObjPropsGeneral();
  if (mask & (1u << 1)) RefreshObjPropsGroups();
  if (mask & (1u << 2)) RefreshObjPropsSettlement();
  if (mask & (1u << 3)) RefreshObjPropsUnit();
  if (mask & (1u << 4)) RefreshObjPropsClass();
  if (mask & (1u << 5)) RefreshObjPropsInventory();
  if (mask & (1u << 6)) RefreshObjPropsItems();
}

void CObjPropsDlg::Refresh() {
  // The player rows are needed before RefreshPages, which selects an owner by using the player
  // number as the row index. A box that already has rows is not filled again.
  if (CZNUIPlayerComboBox* owner = Child<CZNUIPlayerComboBox>(this, kObjPropsOwner))
    if (!owner->GetList() || owner->GetList()->GetCount() == 0) owner->Fill(false);
  if (CZNUIPlayerComboBox* owner = Child<CZNUIPlayerComboBox>(this, kObjPropsSettlementOwner))
    if (!owner->GetList() || owner->GetList()->GetCount() == 0) owner->Fill(false);
  RefreshPages(0x7F);
  CUIAdvPropertyPanel::Refresh();
}

void CObjPropsDlg::RefreshObjPropsGeneral() {
  if (!HasPage(1)) return;
  const std::vector<CZNScriptObj*> objects = LiveObjects();
  // Both lookups use the same id, since a layout may have either a text or a list there. The one
  // whose type does not fit is null and is skipped below.
  CUITextW* text = Child<CUITextW>(this, kObjPropsText);
  CUISList* list = Child<CUISList>(this, kObjPropsText);
  ClearRows(list);
  if (text) text->SetText("", true);
  // Here -2 means no object seen yet and -1 means different owners. Owners 3, 3 give 3; owners 3,
  // 5, 5 give -1, which stays because no later player number matches it. The box shows no choice
  // for either value.
  int32_t owner = -2;
  for (CZNScriptObj* o : objects) {
    const std::string row = ObjectRowText(o);
    if (text) text->SetText(row.c_str(), true);
    else AddRow(list, row, o->handle);
    const int32_t p = o->GetPlayerNumber();
    owner = owner == -2 ? p : owner == p ? p : -1;
  }
  // The fields show the last object's values.
  if (CZNScriptObj* o = objects.empty() ? nullptr : objects.back()) {
    SetFieldText(this, kObjPropsName, o->GetName());
    SetFieldText(this, kObjPropsHealth, std::to_string(HealthPercent(o->health, o->maxhealth)));
    SetFieldText(this, kObjPropsUserName, (AsUnitObj(o) || AsBuildingObj(o)) ? o->GetUserName() : std::string());
    const bool inn = IsInnHall(o);
    SetShown(this, kObjPropsInn, inn);
    // The inn button works only for a hall with a name. The name setters below switch it in the
    // same way while the user types.
    if (inn) SetEnabled(this, kObjPropsInn, !o->GetName().empty());
  }
  if (objects.empty()) SetShown(this, kObjPropsInn, false);
  if (CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsOwner)) combo->SetCurSel(owner >= 0 ? owner : -1, false);
}

void CObjPropsDlg::RefreshObjPropsGroups() {
  if (!HasPage(2)) return;
  CUISList* list = Child<CUISList>(this, kObjPropsGroupList);
  CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsGroupName);
  ClearRows(list);
  ClearCombo(combo);
  NameRegistry* registry = GetGroupsRegistry();
  if (!registry) return;
  const std::vector<CZNScriptObj*> objects = LiveObjects();
  char buffer[512];
  for (const auto& [name, query] : registry->Entries()) {
    // The registry can hold other kinds of queries; they are passed over.
    CZNGroupQuery* group = KindOf<CZNGroupQuery>(query);
    if (!group) continue;
    const std::string shown = name.empty() ? Tr("(Unnamed)", nullptr) : name;
    // The combo gets every group, so that objects can be added to any of them, while the list gets
    // only groups that hold at least one of the objects. Both carry the group's handle as row
    // data, which lets OnSelection match a list row to its combo row.
    AddComboRow(combo, shown, group->handle);
    int32_t count = 0;
    for (CZNScriptObj* o : objects)
      if (group->ContainsObject(o)) ++count;
    if (count == 0) continue;
    if (Objects().size() == 1) {
      AddRow(list, shown, group->handle);
    } else {
      const std::string label = name.empty() ? Tr("(Unnamed)", "objprops") : name;
      // With several objects the row shows how many belong: two of five in group "guards" gives
      // "guards (2 / 5)".
      AddRow(list, FormatTable()->Format(buffer, sizeof buffer, "%s1 (%d2 / %d3)", label.c_str(), count,
                                         int32_t(Objects().size())),
             group->handle);
    }
  }
}

void CObjPropsDlg::RefreshObjPropsSettlement() {
  if (!HasPage(3)) return;
  CZNSettlement* s = FirstSettlement();
  if (!s) return;
  SetFieldText(this, kObjPropsSettlementName, s->name);
  if (CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsSettlementOwner))
    combo->SetCurSel(s->GetPlayerNumber(), false);
  if (CZNWarehouse* store = s->GetWarehouse()) {
    SetFieldText(this, kObjPropsGold, std::to_string(store->cur_gold));
    SetFieldText(this, kObjPropsFood, std::to_string(store->cur_food));
  }
  // A maximum of 0 or kNoMaxPopulation means that there is no population to edit, so the whole run
  // of ids up to the maximum field is hidden instead of filled.
  const bool population = s->maxpop != 0 && s->maxpop != kNoMaxPopulation;
  if (population) {
    SetFieldText(this, kObjPropsPopulation, std::to_string(s->population));
    SetFieldText(this, kObjPropsMaxPopulation, std::to_string(s->maxpop));
  } else {
    for (uint32_t id = 0x300000C; id <= kObjPropsMaxPopulation; ++id) SetShown(this, id, false);
  }
}

void CObjPropsDlg::RefreshObjPropsUnit() {
  if (!HasPage(4)) return;
  const std::vector<CZNScriptObj*> objects = LiveObjects();
  // Shows the percentage only when all objects share it: 50 and 50 give "50", while 50 and 80 give
  // a blank. Once blank it stays so, because no number text equals the empty string.
  std::string health;
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::string h = std::to_string(HealthPercent(objects[i]->health, objects[i]->maxhealth));
    if (i == 0) health = h;
    else if (h != health) health.clear();
  }
  SetFieldText(this, kObjPropsUnitHealth, health);
  std::vector<CZNScriptObj*> units;
  std::string level;
  for (CZNScriptObj* o : objects)
    if (CZNUnit* u = AsUnitObj(o)) {
      units.push_back(o);
      level = std::to_string(LevelFromExperience(u->experience));
    }
  SetFieldText(this, kObjPropsLevel, level);
  // The bit is captured through an initializer because C++17 lambdas cannot capture a structured
  // binding by name.
  for (auto [id, bit] : {std::pair{kObjPropsFlagA, kFlagBitA}, {kObjPropsFlagB, kFlagBitB}, {kObjPropsFlagC, kFlagBitC}})
    SetCheck(this, id, ThreeState(units, [bit = bit](CZNScriptObj* o) { return (o->dwFlags & bit) != 0; }));
  SetCheck(this, kObjPropsUnitFlagSet,
           ThreeState(units, [](CZNScriptObj* o) { return (AsUnitObj(o)->dwUnitFlags & kUnitFlagSet) != 0; }));
  // This box is inverted: it is ticked when the bit is clear. OnClick negates the box state to
  // match when it writes the bit back.
  SetCheck(this, kObjPropsUnitFlagClear,
           ThreeState(units, [](CZNScriptObj* o) { return (AsUnitObj(o)->dwUnitFlags & kUnitFlagClear) == 0; }));
  if (CZNWagon* wagon = KindOf<CZNWagon>(First())) {
    SetFieldText(this, kObjPropsWagonAmount, std::to_string(wagon->amount));
    // Wagon type 0 is gold and 1 is food, the same numbers that OnClick passes to SetType.
    SetCheck(this, kObjPropsWagonGold, wagon->type == 0 ? 1 : 0);
    SetCheck(this, kObjPropsWagonFood, wagon->type == 1 ? 1 : 0);
  }
}

void CObjPropsDlg::RefreshObjPropsClass() {
  if (!HasPage(5)) return;
  CZNUnit* unit = AsUnitObj(First());
  if (!unit) return;
  SetFieldText(this, kObjPropsImage, unit->icon ? unit->icon->file : std::string());
  CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsClass);
  if (!combo || !g_scRegistry) return;
  ClearCombo(combo);
  // The registry's map is in byte order of the names already.
  int32_t row = 0, selected = -1;
  const CZNEntity* entity = unit->GetEntity();
  for (const auto& [name, cls] : g_scRegistry->Classes()) {
    // Leaves out entries filed under a name other than their own id, classes that are not units,
    // and those without an entity. The row counter moves only for rows that are added, so selected
    // stays a valid combo index.
    if (!cls || cls->GetId() != name || !IsOfClass(cls, "Unit") || !cls->GetEntity()) continue;
    AddComboRow(combo, Tr(name.c_str(), nullptr), uintptr_t(row));
    if (cls->GetEntity() == entity) selected = row;
    ++row;
  }
  combo->SetCurSel(selected, false);
}

void CObjPropsDlg::RefreshObjPropsInventory() {
  if (!HasPage(6)) return;
  CZNUnit* unit = AsUnitObj(First());
  if (!unit) return;
  // One box for each of the four item slots. An empty slot selects row 0, "<None>".
  for (uint32_t i = 0; i < 4; ++i)
    FillItemTypeCombo(Child<CUIComboBox>(this, kObjPropsSlot0 + i), unit->GetItem(i));
}

void CObjPropsDlg::RefreshObjPropsItems() {
  if (!HasPage(7)) return;
  CUISList* list = Child<CUISList>(this, kObjPropsItems);
  ClearRows(list);
  char buffer[512];
  // Unlike the inventory page, which shows the first unit only, this one lists the items of every
  // unit in the dialog. The item's handle is kept as row data so that its carrier can be found
  // later.
  for (CZNScriptObj* o : LiveObjects()) {
    if (!AsUnitObj(o)) continue;
    for (int32_t i = 0; i < o->GetItemCount(); ++i) {
      CZNItem* item = o->GetItem(uint32_t(i));
      if (!item) continue;
      AddRow(list,
             FormatTable()->Format(buffer, sizeof buffer, "%s1  in %s2 at (%d3, %d4)",
                                   item->type ? item->type->id.c_str() : "", ClassNameOf(o), o->x, o->y),
             item->handle);
    }
  }
}

// ---- edits ----

void CObjPropsDlg::SetObjectNameFromDlg(const std::string& text) {
  NotifyAllObjectsChanged();
  CZNScriptObj* o = First();
  if (!o) return;
  if (FindChild(static_cast<int32_t>(kObjPropsInn)) && IsInnHall(o))
    if (CZNTownHall* hall = KindOf<CZNTownHall>(o)) {
      const std::string path = InnRecordOf(hall);
      if (g_environment && !path.empty()) {
        g_environment->SetValue(path + "name", text);
        // The display name is filled in only while it is empty, so one that the user has given
        // survives a change of the inn's name.
        if (g_environment->GetValue(path + "display_name").empty())
          g_environment->SetValue(path + "display_name", text);
      }
      SetEnabled(this, kObjPropsInn, !text.empty());
    }
  if (IsOfClass(o->GetScriptClass(), "Outpost")) {
    // An outpost also has a row in the explorer, which shows "Unnamed" for an empty name. The
    // object itself still gets the empty text from SetName below.
    RenameExplorerItemById("CurMap/Outposts", o->handle, text.empty() ? Tr("Unnamed", nullptr).c_str() : text.c_str());
  } else if (AsUnitObj(o)) {
    // Clearing a name that is already empty changes nothing. Other unit names go through
    // RenameNamedUnit and return before the plain SetName at the end.
    if (text.empty() && o->GetName().empty()) return;
    RenameNamedUnit(o, text.c_str());
    return;
  }
  o->SetName(text.c_str());
}

void CObjPropsDlg::SetObjectUserNameFromDlg(const std::string& text) {
  NotifyAllObjectsChanged();
  CZNScriptObj* o = First();
  if (!o) return;
  o->SetUserName(text.c_str());
  if (FindChild(static_cast<int32_t>(kObjPropsInn)) && IsInnHall(o))
    if (CZNTownHall* hall = KindOf<CZNTownHall>(o)) {
      const std::string path = InnRecordOf(hall);
      // The display name follows the user name on each edit, whereas SetObjectNameFromDlg only
      // fills an empty one.
      if (g_environment && !path.empty()) g_environment->SetValue(path + "display_name", text);
      SetEnabled(this, kObjPropsInn, !text.empty());
    }
}

// The value 0 selects gold and 1 food; others are ignored. The amount is held between 0 and the
// warehouse's own maximum: with a maximum of 500, 800 becomes 500 and -5 becomes 0.
void CObjPropsDlg::SetSettlementResource(int32_t which, int32_t amount) {
  CZNSettlement* s = FirstSettlement();
  CZNWarehouse* store = s ? s->GetWarehouse() : nullptr;
  if (!store || which < 0 || which > 1) return;
  const int32_t maximum = which == 0 ? store->max_gold : store->max_food;
  amount = std::max(0, std::min(amount, maximum));
  (which == 0 ? store->cur_gold : store->cur_food) = amount;
  NotifyChange("Settlements");
  NotifyAllObjectsChanged();
}

void CObjPropsDlg::ApplyTrimmedNames() {
  // Typing already wrote the texts; only a text that loses leading blanks
  // is written again. The fields of a dialog over several objects show the
  // last object's names, so writing them unchanged would copy that name
  // onto the first object.
  std::string raw;
  if (GetFieldText(this, kObjPropsName, &raw, 511)) {
    const std::string name = TrimLeadingBlanks(raw);
    if (name != raw) {
      if (!m_closing) SetFieldText(this, kObjPropsName, name);
      SetObjectNameFromDlg(name);
    }
  }
  if (GetFieldText(this, kObjPropsSettlementName, &raw, 511)) {
    const std::string name = TrimLeadingBlanks(raw);
    CZNSettlement* s = FirstSettlement();
    if (name != raw && s) {
      if (!m_closing) SetFieldText(this, kObjPropsSettlementName, name);
      s->name = name;
      NotifyChange("Settlements");
    }
  }
  ApplyNow();
}

void CObjPropsDlg::RebuildInventory() {
  // Cleared first, because RefreshPages calls this method while the flag is set. A refresh set off
  // by the item changes below then cannot start the rebuild again.
  m_inventoryPending = false;
  CZNUnit* unit = AsUnitObj(First());
  // Without a unit or the slot boxes there is nothing to rebuild from. Going on would empty the
  // unit and put nothing back.
  if (!unit || !Child<CUIComboBox>(this, kObjPropsSlot0)) return;
  while (unit->GetItemCount() > 0) unit->RemoveItem(0, true);
  for (uint32_t i = 0; i < 4; ++i) {
    CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsSlot0 + i);
    const int32_t sel = combo ? combo->GetCurSel() : -1;
    // A box with no selection ends the loop, whereas one set to "<None>" only skips its own slot.
    if (sel < 0) break;
    const char* id = ItemTypeNameAtComboIndex(int32_t(RowData(combo->GetList(), sel)));
    if (!id) continue;
    // An item the unit does not take still belongs to this function and is deleted here, or it
    // would leak.
    if (CZNItem* item = CreateItemByType(id))
      if (!unit->AddItem(item)) delete item;
  }
}

const char* CObjPropsDlg::Apply() {
  // The waiting inventory choice has to reach the unit before the base class applies the panel.
  if (m_inventoryPending) RebuildInventory();
  return CUIAdvPropertyPanel::Apply();
}

// ---- messages ----

void CObjPropsDlg::OnFlagClick(uint32_t id, uint32_t bit) {
  CUIButton* box = Child<CUIButton>(this, id);
  if (!box) return;
  // Only state 1 counts as on. A box left in the mixed state 2 takes the bit away from all
  // objects.
  const bool on = box->GetCheck() == 1;
  for (CZNScriptObj* o : LiveObjects()) {
    // Through the slot object's own setters: its cell's union and entry
    // copy follow the flag word.
    if (on) {
      o->AddFlags(bit);
    } else {
      o->RemoveFlags(bit);
    }
  }
}

// The name is read from the edit field and not from the selected row, so a new name can be typed.
// Adding creates a group that does not exist yet; removing from an unknown one does nothing.
void CObjPropsDlg::AddToGroup(bool add) {
  CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsGroupName);
  CUITextW* edit = combo ? combo->GetEdit() : nullptr;
  std::string name = edit ? edit->GetTextUtf8() : std::string();
  if (name.size() > 255) name.resize(255);
  if (name.empty()) return;
  NameRegistry* registry = GetGroupsRegistry();
  if (!registry) return;
  CZNAQuery* found = nullptr;
  registry->Find(name, &found);
  // This is null both when the name is unknown and when it belongs to a query that is not a group.
  CZNGroupQuery* group = KindOf<CZNGroupQuery>(found);
  if (!group) {
    if (!add) return;
    group = CreateNamedGroup(name);
    if (!group) return;
  }
  for (CZNScriptObj* o : LiveObjects()) {
    if (add) group->AddObject(o);
    else group->RemoveObject(o);
  }
  NotifyChange("Groups");
  RefreshObjPropsGroups();
  DiscardControlEvents();
}

// True when the click ended the handling by itself.
bool CObjPropsDlg::OnClick(uint32_t id) {
  switch (id) {
    case kObjPropsOpenSelected: {
      CUISList* list = Child<CUISList>(this, kObjPropsText);
      const uintptr_t h = RowData(list, SelectedRow(list));
      // With no row selected RowData returns its out-of-range value, and no dialog is opened.
      if (h <= 0xFFFF) OpenObjPropsDlg({uint16_t(h)}, nullptr, 1);
      return false;
    }
    case kObjPropsSelectAll: SelectObjectsOnMap(Objects(), true); return false;
    case kObjPropsSelectListed: {
      CUISList* list = Child<CUISList>(this, kObjPropsText);
      std::vector<uint16_t> listed;
      for (int32_t row = 0; list && row < static_cast<int32_t>(list->GetCount()); ++row)
        if (const uintptr_t h = RowData(list, row); h <= 0xFFFF) listed.push_back(uint16_t(h));
      SelectObjectsOnMap(listed, true);
      return false;
    }
    case kObjPropsInn: {
      if (CZNTownHall* hall = KindOf<CZNTownHall>(First())) OpenInnPositionsFor(hall);
      return false;
    }
    case kObjPropsGroupAdd: AddToGroup(true); return true;
    case kObjPropsGroupRemove: AddToGroup(false); return true;
    case kObjPropsFlagA: OnFlagClick(id, kFlagBitA); return false;
    case kObjPropsFlagB: OnFlagClick(id, kFlagBitB); return false;
    case kObjPropsFlagC: OnFlagClick(id, kFlagBitC); return false;
    case kObjPropsUnitFlagSet:
    case kObjPropsUnitFlagClear: {
      CUIButton* box = Child<CUIButton>(this, id);
      if (!box) return false;
      const bool on = box->GetCheck() == 1;
      // Objects that are not units are skipped, since these bits exist only on units. The second
      // box passes the negated state because it is ticked when its bit is clear.
      for (CZNScriptObj* o : LiveObjects())
        if (CZNUnit* u = AsUnitObj(o)) u->SetUnitFlags(id == kObjPropsUnitFlagSet ? kUnitFlagSet : kUnitFlagClear,
                                                       id == kObjPropsUnitFlagSet ? on : !on);
      return false;
    }
    case kObjPropsWagonGold:
    case kObjPropsWagonFood:
      if (CZNWagon* wagon = KindOf<CZNWagon>(First())) wagon->SetType(id == kObjPropsWagonGold ? 0 : 1);
      // The load is part of the adventure: it marks it modified.
      return false;
    case kObjPropsItemRemove: {
      NotifyAllObjectsChanged();
      CUISList* list = Child<CUISList>(this, kObjPropsItems);
      const int32_t row = SelectedRow(list);
      if (row >= 0) {
        list->SetFreeCallback(FreeRowText);
        list->DeleteItems(uint32_t(row), 1, true);
      }
      return true;
    }
    case kObjPropsItemCarrier: {
      CUISList* list = Child<CUISList>(this, kObjPropsItems);
      const uintptr_t h = RowData(list, SelectedRow(list));
      CZNItem* item = h <= 0xFFFF ? KindOf<CZNItem>(GetObjectByHandle(uint32_t(h))) : nullptr;
      // Opens the carrier on page 6, its inventory. An item without an owner opens nothing.
      if (item && item->owner) OpenObjPropsDlg({item->owner->handle}, nullptr, 6);
      return false;
    }
    // Unknown controls count as handled, so OnMessage announces no change for them.
    default: return true;
  }
}

void CObjPropsDlg::OnSelection(uint32_t id, int32_t index) {
  switch (id) {
    case kObjPropsText: {
      const uintptr_t h = RowData(Child<CUISList>(this, kObjPropsText), index);
      if (h <= 0xFFFF) SelectObjectsOnMap({uint16_t(h)}, true);
      return;
    }
    case kObjPropsGroupList: {
      const uintptr_t group = RowData(Child<CUISList>(this, kObjPropsGroupList), index);
      CUIComboBox* combo = Child<CUIComboBox>(this, kObjPropsGroupName);
      if (!combo || !combo->GetList()) return;
      // The list row's index cannot be used in the combo, which holds all groups while the list
      // holds some. The rows are matched by group handle, and the event that the selection raises
      // is then dropped.
      for (uint32_t r = 0; r < combo->GetList()->GetCount(); ++r)
        if (RowData(combo->GetList(), int32_t(r)) == group) combo->SetCurSel(int32_t(r), false);
      DiscardControlEvents();
      return;
    }
    case kObjPropsOwner:
      // Only the 16 players own objects.
      if (index < 0 || index > 15) return;
      for (CZNScriptObj* o : LiveObjects()) o->SetPlayer(index);
      break;
    case kObjPropsSettlementOwner:
      if (index < 0 || index > 15) return;
      if (CZNSettlement* s = FirstSettlement()) s->ChangeOwner(index);
      NotifyChange("Settlements");
      break;
    case kObjPropsClass: break;
    default:
      // The four slot boxes have consecutive ids. A choice only sets the flag; RebuildInventory
      // later reads all four boxes together.
      if (id >= kObjPropsSlot0 && id < kObjPropsSlot0 + 4) {
        m_inventoryPending = true;
        break;
      }
      return;
  }
  // Cases that break out of the switch arrive here and announce the change; those that return have
  // either changed nothing or only moved a selection.
  NotifyAllObjectsChanged();
}

void CObjPropsDlg::OnText(uint32_t id) {
  const int32_t number = FieldNumber(this, id);
  std::string text;
  GetFieldText(this, id, &text, 511);
  switch (id) {
    // The name setters announce the change themselves, so these cases return instead of going on
    // to the common call at the end.
    case kObjPropsName: SetObjectNameFromDlg(text); return;
    case kObjPropsUserName: SetObjectUserNameFromDlg(text); return;
    case kObjPropsHealth:
    case kObjPropsUnitHealth:
      // Turns the percentage back into points, with the product in 64 bits. Fractions are dropped:
      // 33 percent of 10 becomes 3, which a later refresh shows as 30.
      for (CZNScriptObj* o : LiveObjects()) o->SetHealth(int32_t(int64_t(number) * o->maxhealth / 100));
      break;
    case kObjPropsSettlementName:
      if (CZNSettlement* s = FirstSettlement()) s->name = text;
      NotifyChange("Settlements");
      return;
    case kObjPropsGold: SetSettlementResource(0, number); return;
    case kObjPropsFood: SetSettlementResource(1, number); return;
    case kObjPropsPopulation:
    case kObjPropsMaxPopulation:
      if (CZNSettlement* s = FirstSettlement()) {
        (id == kObjPropsPopulation ? s->population : s->maxpop) = std::clamp(number, 1, 10000);
        NotifyChange("Settlements");
      }
      break;
    case kObjPropsLevel: {
      // Units store experience, not a level. The level is first limited to 1 to 1000 and then
      // converted by ExperienceForLevel.
      const int32_t level = std::clamp(number, 1, 1000);
      for (CZNScriptObj* o : LiveObjects())
        if (CZNUnit* u = AsUnitObj(o)) u->SetExperience(ExperienceForLevel(level), true);
      break;
    }
    case kObjPropsWagonAmount:
      if (CZNWagon* wagon = KindOf<CZNWagon>(First())) wagon->SetAmount(std::clamp(number, 0, 10000));
      break;
    case kObjPropsImage:
      if (CZNUnit* u = AsUnitObj(First())) SetUnitPicture(u, text);
      break;
    default: return;
  }
  NotifyAllObjectsChanged();
}

int32_t CObjPropsDlg::OnMessage(HeapMessage* msg) {
  const uint32_t id = static_cast<uint32_t>(ControlIdOf(msg));
  // Trimming waits until the field is left, since doing it on each key would change the text under
  // the user's cursor. The message then goes on through the checks below.
  if ((msg->id == kTextEditLeft || msg->id == kTextEditLeftToo) &&
      (id == kObjPropsName || id == kObjPropsSettlementName))
    ApplyTrimmedNames();
  if (msg->id == kListDoubleClick) {
    // A double click acts like the matching button, but the result of OnClick is dropped, so no
    // change is announced.
    if (id == kObjPropsText) return OnClick(kObjPropsOpenSelected), 0;
    if (id == kObjPropsItems) return OnClick(kObjPropsItemCarrier), 0;
    if (id == kObjPropsGroupList) {
      const uintptr_t h = RowData(Child<CUISList>(this, kObjPropsGroupList), int32_t(msg->param1));
      if (CZNGroupQuery* g = h <= 0xFFFF ? KindOf<CZNGroupQuery>(GetObjectByHandle(uint32_t(h))) : nullptr)
        ShowGroupInExplorer(g);
    }
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    const uint32_t control = static_cast<uint32_t>(msg->param1);
    if (Desktop()) Desktop()->SetFocus(this);
    // OnClick returns false when the common announcement is still due. The message goes on to the
    // base class either way.
    if (!OnClick(control)) NotifyAllObjectsChanged();
    return CUIAdvPropertyPanel::OnMessage(msg);
  }
  if (msg->id == kListSelChanged || msg->id == kComboMsgSelection) {
    int32_t index = -1;
    // A combo is tried first, because ControlIdOf gives a combo's inner list the id of the combo.
    // Otherwise the id must be that of a plain list.
    if (CUIComboBox* combo = Child<CUIComboBox>(this, id)) index = combo->GetCurSel();
    else index = SelectedRow(Child<CUISList>(this, id));
    OnSelection(id, index);
    return 0;
  }
  if (msg->id == kTextMsgChanged) {
    OnText(id);
    return 0;
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

// ---- frames ----

CObjPropsFrame::CObjPropsFrame(CWindow* parent) : CUITemplateDlg(parent) {
  g_frames.push_back(this);
  AddPropertyDialog(this);
}

CObjPropsFrame::~CObjPropsFrame() {
  g_frames.erase(std::remove(g_frames.begin(), g_frames.end(), this), g_frames.end());
  RemovePropertyDialog(this);
}

// Searches the child windows, so the result is null until the dialog has been created in the
// frame.
CObjPropsDlg* CObjPropsFrame::GetDlg() const {
  for (CWindow* c = FirstChild(); c; c = c->Next())
    if (auto* dlg = KindOf<CObjPropsDlg>(c)) return dlg;
  return nullptr;
}

int32_t CObjPropsFrame::OnMessage(HeapMessage* msg) {
  // A click in the frame fronts it among the editor's windows.
  if (msg->id == kUiMsgNotify && Parent()) Parent()->BringToFront(this, true);
  return CUITemplateDlg::OnMessage(msg);
}

const std::vector<CObjPropsFrame*>& ObjPropsFrames() { return g_frames; }

void ShowAllObjPropsFrames() {
  for (CObjPropsFrame* f : g_frames) f->ModifyStyle(kUiVisible, 0, true);
}

// Only the visible bit changes. The frames and their dialogs stay alive and keep their contents
// until ShowAllObjPropsFrames sets the bit again.
void HideAllObjPropsFrames() {
  for (CObjPropsFrame* f : g_frames) f->ModifyStyle(0, kUiVisible, true);
}

// Each destructor takes its frame out of g_frames, which is what ends the loop. A loop with an
// iterator would be invalidated by the first deletion.
void CloseAllObjPropsFrames() {
  while (!g_frames.empty()) delete g_frames.back();
}

int32_t ObjPropsCascadeOffset() { return g_cascade; }
void ResetObjPropsCascade() { g_cascade = 0; }

// Order does not matter, but duplicates count: {1, 1, 2} and {1, 2, 2} differ, because the first 1
// is used up when the second one is looked for.
bool SameObjectSet(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  if (a.size() != b.size()) return false;
  std::vector<uint16_t> rest = b;
  for (uint16_t h : a) {
    auto it = std::find(rest.begin(), rest.end(), h);
    if (it == rest.end()) return false;
    rest.erase(it);
  }
  return true;
}

const char* ChooseObjPropsSection(const std::vector<uint16_t>& handles) {
  const std::vector<uint16_t> objects = ScriptObjHandles(handles);
  if (objects.empty()) return nullptr;
  // Two or more objects share one section whatever their kinds. For a single object the wagon test
  // comes before the unit flag, so a wagon that also has that flag gets its own section. Null
  // means that the object has no dialog.
  if (objects.size() >= 2) return "AdvMultipleUnitsProps";
  CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(objects[0]));
  if (o->dwFlags & kMapObjBuilding) return "AdvBuildingProps";
  if (KindOf<CZNWagon>(o)) return "AdvWagonProps";
  if (o->dwFlags & kMapObjUnit) return "AdvUnitProps";
  return nullptr;
}

// A non-null result is an error text. Null covers success as well as the cases with nothing to
// open: no valid object, no fitting section, no desktop, or a dialog already open on the same set,
// which is only brought to the front.
const char* OpenObjPropsDlg(const std::vector<uint16_t>& handles, CWindow*, int32_t page) {
  const std::vector<uint16_t> objects = ScriptObjHandles(handles);
  if (objects.empty()) return nullptr;
  for (CUIAdvPropertyPanel* panel : OpenPropertyPanels()) {
    auto* dlg = KindOf<CObjPropsDlg>(panel);
    if (!dlg || !SameObjectSet(dlg->Objects(), objects)) continue;
    if (CWindow* holder = dlg->Parent())
      if (holder->Parent()) holder->Parent()->BringToFront(holder, true);
    return nullptr;
  }
  const char* section = ChooseObjPropsSection(objects);
  CDesktop* desktop = GetAppDesktop();
  if (!section || !desktop) return nullptr;
  auto* frame = new CObjPropsFrame(desktop);
  if (const char* err = frame->LoadLayout(kObjPropsLayout, "AdvObjPropsParent", nullptr, GameControlRegistry)) {
    delete frame;
    return err;
  }
  frame->OnCreate();
  TShortRect r = frame->Rect();
  // The third frame in a row, with a cascade of 40, is moved 50 to the right and 120 down from its
  // layout position. Both edges of each axis move alike, so the size stays.
  const int16_t dx = static_cast<int16_t>(g_cascade + 10), dy = static_cast<int16_t>(g_cascade + 80);
  r = {static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy), static_cast<int16_t>(r.right + dx),
       static_cast<int16_t>(r.bottom + dy)};
  frame->SetRect(r, true, true);
  g_cascade += 20;
  if (g_cascade > 150) g_cascade = 0;
  auto* dlg = new CObjPropsDlg(frame, nullptr, objects);
  const char* err = dlg->LoadLayout(kObjPropsLayout, section, nullptr, GameControlRegistry);
  if (!err) {
    dlg->OnCreate();
    // Loading and creating can fail separately, so the error is asked for again once OnCreate has
    // run.
    err = dlg->GetCreateError();
  }
  if (err) {
    // A frame without its dialog would stay as an empty window.
    delete frame;
    return err;
  }
  if (page != 1) dlg->SelectPage(static_cast<uint32_t>(page));
  ShowEditorWindows(kEditorGroupExplorers, false);
  ShowAllObjPropsFrames();
  return nullptr;
}


namespace {
ObjPropsSelectionSource g_selectionSource = nullptr;
}  // namespace

void SetObjPropsSelectionSource(ObjPropsSelectionSource source) { g_selectionSource = source; }

void OpenSelectionObjProps() {
  // A source that has been set replaces the tool's selection altogether, even when it returns
  // nothing. Setting it to null goes back to the tool.
  const std::vector<uint16_t> handles = g_selectionSource ? g_selectionSource() : GetToolSelection();
  if (handles.empty()) return;
  OpenObjPropsDlg(handles, nullptr, 1);
}

void InstallObjectPanels() {
  SetExplorerBranchBuilder(kBranchNamedUnits, BuildNamedUnitsBranch);
  SetExplorerBranchBuilder(kBranchGroups, BuildGroupsBranch);
  SetExplorerBranchBuilder(kBranchItemTypes, BuildItemTypesBranch);
  // Two builders serve this one branch kind, so a lambda joins them: the locator item is built
  // first, then the holders.
  SetExplorerBranchBuilder(kBranchItemsLocator, [](CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind) {
    BuildItemsLocatorItem(browser, parent, rootKind);
    BuildItemHoldersBranch(browser, parent, rootKind);
  });
}

// Calls step for each script object found in the map's slots and stops the whole walk at the first
// false. Without a map or its slots, step is not called.
void objprops::VisitMapObjects(const std::function<bool(CZNScriptObj*)>& step) {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->slots) return;
  // Each slot row has 128 cells, and they lie one after another in a single array.
  for (uint32_t cell = 0; cell < map->SlotRows() * 128u; ++cell) {
    MapSlot& slot = map->slots[cell];
    if (!slot.flagUnion) continue;
    // The next pointer is read after step returns, so step must not delete the object it is given
    // or take it out of its cell. Callers that want to do so should collect the objects first.
    for (MapSlotObj* o = slot.first; o; o = o->next)
      if (CZNScriptObj* obj = KindOf<CZNScriptObj>(o->AsPersistent()))
        if (!step(obj)) return;
  }
}
