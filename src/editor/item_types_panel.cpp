/*
 * Lists item types in the explorer and edits them in a panel. Kind 0 is a standard type, 1 a
 * customized copy that takes a standard type's place, and 2 a custom type of its own; kinds 1 and
 * 2 share one list. Entries and panels hold a number and a kind and look the record up when
 * needed. An edit goes through CustomizeItemType, which first provides a writable record and then
 * lets AfterEdit inform the other panels and apply the fields. Map items point straight at their
 * type record, so replacing or freeing one means redirecting or removing those items first.
 */
#include "editor/item_types_panel.h"

#include <cstdio>
#include <map>
#include <vector>

#include "editor/obj_props_support.h"
#include "foundation/translation_table.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/hud/action_shortcuts.h"
#include "game/objects/item_holder.h"
#include "game/objects/unit.h"
#include "gfx/desktop.h"
#include "script/script_compiler.h"
#include "text/language.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/dialog.h"
#include "ui/text_w.h"

using namespace objprops;

// Serves both as the folder's id and as the start of entry paths such as "items/citemtype3".
const char kItemTypesPath[] = "items";

namespace {

// One row drives three steps: OnCreate sets the control's range, Refresh shows the value and Apply
// clamps and stores it. The pointer to member lets these loops reach the field without naming it.
struct NumberField {
  uint32_t id;
  int32_t minimum, maximum;
  int32_t CZNItemType::*field;
};
const NumberField kNumberFields[] = {
    {kItemBonusAttack, -100, 100, &CZNItemType::bonusAttack},
    {kItemBonusMaxAttack, -100, 100, &CZNItemType::bonusMaxAttack},
    {kItemBonusSlash, -100, 100, &CZNItemType::bonusDefenseSlash},
    {kItemBonusPierce, -100, 100, &CZNItemType::bonusDefensePierce},
    {kItemBonusLevel, 0, 10, &CZNItemType::bonusLevel},
    {kItemBonusExperience, 0, 1000, &CZNItemType::bonusExperience},
    {kItemBonusHealth, -100, 100, &CZNItemType::bonusHealth},
    {kItemUseCount, 0, 100, &CZNItemType::usecount},
};

// The page the last item type panel of each window showed; the next panel
// there opens on it.
std::map<const CWindow*, uint32_t>& LastPages() {
  // Windows serve only as keys here and are never reached through this map.
  static std::map<const CWindow*, uint32_t> pages;
  return pages;
}

// Kinds 1 and 2 search the same custom list. The number is compared with the record's index field,
// not with its place in the list, and the first match wins. Number and kind that match nothing
// give null.
CZNItemType* TypeByNumber(int32_t kind, uint32_t number) {
  CZNItemTypeList* list = kind == 0 ? StandardItemTypes() : CustomItemTypes();
  for (int32_t i = 0; list && i < list->Count(); ++i)
    if (CZNItemType* t = list->GetAt(i))
      if (t->index == int32_t(number)) return t;
  return nullptr;
}

// Standard and customized types share their ids and so their translation through Tr, while custom
// types use the table of the custom list. Without that table the bare id is shown.
std::string TypeName(const CZNItemType* t, int32_t kind) {
  if (!t || t->id.empty()) return Tr("Unnamed", "");
  if (kind != 2) return Tr(t->id.c_str(), nullptr);
  CTranslationTable* table = CustomItemTypes()->GetTranslation();
  return table ? table->Translate(t->id.c_str()) : t->id;
}

CBrowseable* MakeEntry(const std::string& caption, uint32_t number, int32_t kind) {
  return RegisterEditorTreeItem(new CUIAdvItemTypeBrowseable(caption, number, kind));
}

// Every (carrier, item) of the type on the map, units then holders per object.
std::vector<std::pair<CZNScriptObj*, CZNItem*>> CollectItemReferences(const CZNItemType* type) {
  // The pairs are collected before anything is changed, so callers may retype or remove the items
  // without upsetting the map walk. Types are compared by pointer: a standard type and its
  // customized copy share an id but are kept apart.
  std::vector<std::pair<CZNScriptObj*, CZNItem*>> found;
  VisitMapObjects([&](CZNScriptObj* o) {
    if (!KindOf<CZNUnit>(o) && !KindOf<CZNItemHolder>(o)) return true;
    for (int32_t i = 0; i < o->GetItemCount(); ++i)
      if (CZNItem* item = o->GetItem(uint32_t(i)))
        if (item->type == type) found.push_back({o, item});
    return true;
  });
  return found;
}

// Changes caption, number and kind of the matching entry in the explorer. The path has to be built
// from the old id, because SetType replaces the id the entry is found by.
void Retarget(const std::string& path, const std::string& caption, uint32_t number, int32_t kind) {
  VisitExplorerItems(path.c_str(), [&](CBrowseable* item) {
    if (auto* entry = dynamic_cast<CUIAdvItemTypeBrowseable*>(item)) {
      entry->SetCaption(caption.c_str());
      entry->SetType(number, kind);
    }
    return 1;
  });
}

}  // namespace

// Kinds 1 and 2 both get 'c', as their numbers come from the same list: number 5 gives
// "sitemtype5" for kind 0 and "citemtype5" for the others. Customizing a standard type therefore
// changes its id.
std::string FormatItemTypeId(int32_t kind, uint32_t number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%citemtype%u", kind == 0 ? 's' : 'c', unsigned(number));
  return buffer;
}

// Made to be appended to a type name, hence the leading space: an untranslated kind 1 gives "
// (Customized)".
std::string ItemKindLabel(int32_t kind) {
  const char* word = kind == 0 ? "Standard" : kind == 1 ? "Customized" : "Custom";
  return " (" + Tr(word, "") + ")";
}

// ---- entries ----

CUIAdvItemTypeBrowseable::CUIAdvItemTypeBrowseable(const std::string& caption, uint32_t number, int32_t kind)
    : CUIAdvBrowseable(caption.c_str(), "EditorIni/AdvItems.ini", FormatItemTypeId(kind, number).c_str(), true),
      m_number(number),
      m_kind(kind) {}

// The panel receives copies of number and kind. When it later changes its own, the entry has to be
// updated too, or the next panel would open on the old type.
CUIAdvPropertyPanel* CUIAdvItemTypeBrowseable::CreatePanel(CWindow* parent) {
  return new CUIAdvItemTypePanel(parent, this, m_number, m_kind);
}

// The id text is renewed along with the numbers, since explorer paths find the entry by its id.
void CUIAdvItemTypeBrowseable::SetType(uint32_t number, int32_t kind) {
  m_number = number;
  m_kind = kind;
  SetIdText(FormatItemTypeId(kind, number).c_str());
}

void BuildItemTypesBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t) {
  if (!browser || !parent) return;
  // Custom types standing for a standard type of the same id carry the
  // replace mark, so the standard one is left out of every listing.
  CZNItemTypeList* standard = StandardItemTypes();
  CZNItemTypeList* custom = CustomItemTypes();
  custom->MarkOverrides(*standard);
  auto* folder = new CUIAdvBrowseable("Item types", "", kItemTypesPath, false);
  RegisterEditorTreeItem(folder);
  browser->InsertItem(folder, parent, kInsertFirstChild);
  for (int32_t i = 0; i < standard->Count(); ++i) {
    CZNItemType* t = standard->GetAt(i);
    CZNItemType* over = custom->FindByName(t->id.c_str());
    // With a customized flask in the custom list, the standard flask is skipped here and the loop
    // below adds only the customized one.
    if (over && over->listed == 0) continue;
    browser->InsertItem(MakeEntry(TypeName(t, 0) + ItemKindLabel(0), uint32_t(t->index), 0), folder, kInsertLastChild);
  }
  for (int32_t i = 0; i < custom->Count(); ++i) {
    CZNItemType* t = custom->GetAt(i);
    // A listed value of 0 marks a record that stands for a standard type; other values mean a
    // custom type of its own.
    const int32_t kind = t->listed == 0 ? 1 : 2;
    browser->InsertItem(MakeEntry(TypeName(t, kind) + ItemKindLabel(kind), uint32_t(t->index), kind), folder,
                        kInsertLastChild);
  }
  // Number 0 with kind 2 is the placeholder entry; editing its panel creates a real type.
  browser->InsertItem(MakeEntry(Tr("New item type", ""), 0, 2), folder, kInsertLastChild);
  SortExplorerItemChildren(folder, true);
}

// ---- panel ----

CUIAdvItemTypePanel::CUIAdvItemTypePanel(CWindow* parent, CBrowseable* owner, uint32_t number, int32_t kind)
    : CUIAdvPropertyPanel(parent, owner, 500), m_number(number), m_kind(kind) {}

// Covers panels destroyed without passing through Retire.
CUIAdvItemTypePanel::~CUIAdvItemTypePanel() { KeepPage(); }

void CUIAdvItemTypePanel::Retire() {
  // A panel closed from its own handler goes later: its page counts now.
  KeepPage();
  CUIAdvPropertyPanel::Retire();
}

void CUIAdvItemTypePanel::KeepPage() {
  // Stores nothing without a parent window or outside pages 1 to 3, so a page remembered earlier
  // stays valid.
  if (Parent() && GetCurrentPage() >= 1 && GetCurrentPage() <= 3) LastPages()[Parent()] = GetCurrentPage();
}

// Null for the placeholder entry and for a type deleted meanwhile. The record is looked up at each
// call, so the panel never holds on to one that has been freed.
CZNItemType* CUIAdvItemTypePanel::GetType() const { return IsNewEntry() ? nullptr : TypeByNumber(m_kind, m_number); }

void CUIAdvItemTypePanel::UpdateItemTypeButtons() {
  // A customized type restores only when there is a standard type to go back to.
  const CZNItemType* t = GetType();
  SetShown(this, kItemRestore, m_kind == 1 && t && StandardItemTypes()->FindByName(t->id.c_str()));
  // Only a custom type can be deleted; a customized one is given up through the restore button.
  // Compiling needs an existing record.
  SetEnabled(this, kItemDelete, m_kind == 2 && !IsNewEntry());
  SetEnabled(this, kItemCompile, !IsNewEntry());
}

void CUIAdvItemTypePanel::ShowSignature(int32_t target) {
  SetFieldText(this, kItemSignature, IsNewEntry() ? std::string() : ItemScriptSignature(target));
}

// The control counts lines and columns from 0 and the display from 1, so a caret at the very start
// shows "1,1".
void CUIAdvItemTypePanel::ShowCaret() {
  CUITextW* script = Child<CUITextW>(this, kItemUseScript);
  if (!script) return;
  int32_t x = 0, line = 0, column = 0;
  script->GetCharPos(script->GetCaret(), &x, &line, &column);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d,%d", int(line + 1), int(column + 1));
  SetFieldText(this, kItemCaret, buffer);
}

// Prepares buttons, signature and number ranges before the base class runs. For the placeholder
// entry there is no record, so target 0 is assumed.
void CUIAdvItemTypePanel::OnCreate() {
  UpdateItemTypeButtons();
  const CZNItemType* t = GetType();
  ShowSignature(t ? t->scripttarget : 0);
  for (const NumberField& f : kNumberFields)
    if (CUITextW* field = Child<CUITextW>(this, f.id)) field->SetNumberRange(f.minimum, f.maximum);
  if (m_kind != 2) {
    // The id of a standard or customized type stays that of the standard one.
    if (CWindow* id = FindChild(static_cast<int32_t>(kItemId))) id->ModifyStyle(0, kTextEdit, true);
    SetShown(this, kItemCustomBack, false);
  } else {
    SetShown(this, kItemStandardBack, false);
  }
  CUIAdvPropertyPanel::OnCreate();
  // Goes back to the page last used in this window, unless that page is already showing.
  auto last = LastPages().find(Parent());
  if (last != LastPages().end() && last->second != GetCurrentPage()) SelectPage(last->second);
}

// Copies the record into the controls. Without a record, as for the placeholder entry, the fields
// are left untouched.
void CUIAdvItemTypePanel::Refresh() {
  if (const CZNItemType* t = GetType()) {
    SetFieldText(this, kItemId, t->id);
    SetFieldText(this, kItemDescription, t->sourceDescription);
    SetFieldText(this, kItemImage, t->image);
    SetFieldText(this, kItemSound, t->sound);
    if (CUIButton* b = Child<CUIButton>(this, kItemImportant)) b->SetCheck(t->important ? 1 : 0, true);
    for (const NumberField& f : kNumberFields) SetFieldText(this, f.id, std::to_string(t->*f.field));
    SetFieldText(this, kItemUseScript, t->usescript);
    // Target 1 picks radio value 0x0F, target 2 picks 0x11 and anything else 0. OnMessage feeds
    // the same group with the low byte of the clicked radio's id.
    SetRadioValue(kItemTargetNoneRadio, t->scripttarget == 1 ? 0x0F : t->scripttarget == 2 ? 0x11 : 0);
  }
  CUIAdvPropertyPanel::Refresh();
}

// Copies the controls back into the record. A control that cannot be read leaves its field as it
// was. The caret display is updated even when there is nothing to write.
const char* CUIAdvItemTypePanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  ShowCaret();
  CZNItemType* t = GetType();
  // A standard type is never written: its edits go to its customized copy.
  if (!t || m_kind == 0) return nullptr;
  // Kept to notice a new id further down, where the tree caption has to follow it.
  const std::string oldId = t->id;
  std::string text;
  if (GetFieldText(this, kItemId, &text, 4095)) t->id = text;
  if (GetFieldText(this, kItemDescription, &text, 4095)) t->description = t->sourceDescription = text;
  if (GetFieldText(this, kItemImage, &text, 4095)) t->image = text;
  if (GetFieldText(this, kItemSound, &text, 4095)) t->sound = text;
  if (CUIButton* b = Child<CUIButton>(this, kItemImportant)) t->important = b->GetCheck() ? 1 : 0;
  // Out-of-range input is pulled to the nearest limit: 500 typed as the attack bonus is stored as
  // 100.
  for (const NumberField& f : kNumberFields)
    if (Child<CUITextW>(this, f.id)) t->*f.field = std::clamp(FieldNumber(this, f.id), f.minimum, f.maximum);
  if (GetFieldText(this, kItemUseScript, &text, 65535)) t->usescript = text;
  auto checked = [this](uint32_t id) {
    CUIButton* b = Child<CUIButton>(this, id);
    return b && b->GetCheck() ? 1 : 0;
  };
  // The location radio counts 1 and the object radio 2, so neither gives 0. Should both read as
  // checked, the sum of 3 is cut down to kItemTargetObject.
  t->scripttarget = checked(kItemTargetLocationRadio) + 2 * checked(kItemTargetObjectRadio);
  if (t->scripttarget > kItemTargetObject) t->scripttarget = kItemTargetObject;
  // Only the caption changes: the entry's path is built from the type's number, so it stays valid
  // under a new id.
  if (m_kind == 2 && t->id != oldId) {
    const std::string caption = TypeName(t, 2) + ItemKindLabel(2);
    RenameExplorerItem((std::string(kItemTypesPath) + "/" + OwnId()).c_str(), caption.c_str());
    SortExplorerItemsByPath(kItemTypesPath, true);
  }
  return nullptr;
}

// The texts reach different listeners: the type's own id makes panels on the same type refresh,
// "SortItemTypes" sorts the folder again, and "ItemsLocator" renews the locator rows.
void CUIAdvItemTypePanel::AfterEdit() {
  NotifyChange(OwnId());
  SortExplorerItemsByPath(kItemTypesPath, true);
  NotifyChange("SortItemTypes");
  NotifyChange("ItemTypes");
  NotifyChange("ItemsLocator");
  ApplyNow();
}

// Makes sure there is a record that may be written, then publishes the edit. The placeholder entry
// becomes a new custom type and a standard type gets a customized copy; kinds 1 and 2 are already
// writable and go straight to AfterEdit. After a creation the kind is 2, so the copying branch is
// not entered as well.
void CUIAdvItemTypePanel::CustomizeItemType() {
  if (IsNewEntry()) CreateCustomItemType();
  if (m_kind == 0) {
    CZNItemType* standard = GetType();
    if (!standard) return;
    auto* copy = new CZNItemType();
    copy->CopyFrom(*standard);
    // Set after CopyFrom so the copied value cannot replace it; 0 marks the record as standing for
    // the standard type.
    copy->listed = 0;
    CustomItemTypes()->Append(copy);
    // The old path must be taken before number and kind change, because OwnId follows them.
    // Standard number 2 copied as custom number 7 turns "items/sitemtype2" into
    // "items/citemtype7".
    const std::string oldPath = std::string(kItemTypesPath) + "/" + OwnId();
    m_number = uint32_t(copy->index);
    m_kind = 1;
    Retarget(oldPath, TypeName(copy, 1) + ItemKindLabel(1), m_number, 1);
    UpdateItemTypeButtons();
    // Items already on the map switch to the copy, or they would keep the standard values while
    // the edit showed only in the panel.
    for (auto& [carrier, item] : CollectItemReferences(standard)) item->type = copy;
  }
  AfterEdit();
}

// Turns the panel's placeholder entry into a real custom type, adds a fresh placeholder to the
// same tree and inserts the type into the other explorer trees.
void CUIAdvItemTypePanel::CreateCustomItemType() {
  auto* type = new CZNItemType();
  CustomItemTypes()->Append(type);
  std::string id;
  // If the field cannot be read the id stays empty, and the caption becomes "Unnamed".
  GetFieldText(this, kItemId, &id, 4095);
  type->id = id;
  const std::string oldPath = std::string(kItemTypesPath) + "/" + OwnId();
  m_number = uint32_t(type->index);
  m_kind = 2;
  const std::string caption = TypeName(type, 2) + ItemKindLabel(2);
  auto* own = dynamic_cast<CUIAdvItemTypeBrowseable*>(GetOwner());
  CUITreeBrowser* ownTree = own && own->GetBrowser() ? own->GetBrowser()->AsTreeBrowser() : nullptr;
  if (own) {
    own->SetCaption(caption.c_str());
    own->SetType(m_number, 2);
    if (ownTree)
      if (CBrowseable* folder = own->GetParent()) ownTree->InsertItem(MakeEntry(Tr("New item type", ""), 0, 2), folder, kInsertLastChild);
  }
  const uint32_t number = m_number;
  InsertExplorerItem(
      kItemTypesPath,
      [ownTree, caption, number](CBrowseable* parent) -> CBrowseable* {
        // This window is skipped by returning null: its own entry was already converted above, and
        // a second one would be a duplicate.
        CBrowser* browser = parent ? parent->GetBrowser() : nullptr;
        if (browser && browser->AsTreeBrowser() == ownTree) return nullptr;
        return MakeEntry(caption, number, 2);
      },
      3);
  // The record now exists and is found by the new number, so the remaining fields can be stored in
  // it.
  Apply();
  UpdateItemTypeButtons();
  ShowSignature(type->scripttarget);
  ShowCaret();
  // Drops events caused by the field updates above, which OnMessage would otherwise take for edits
  // by the user.
  DiscardControlEvents();
}

// Gives up a customized copy and puts the standard type back in its place. Returns false and
// changes nothing unless the type is customized and a standard type with the same id exists.
bool CUIAdvItemTypePanel::RestoreStandardItemType() {
  CZNItemType* custom = m_kind == 1 ? GetType() : nullptr;
  CZNItemType* standard = custom ? StandardItemTypes()->FindByName(custom->id.c_str()) : nullptr;
  if (!standard) return false;
  const std::string oldPath = std::string(kItemTypesPath) + "/" + OwnId();
  // Items are redirected before the record is freed, so none is left pointing at it.
  for (auto& [carrier, item] : CollectItemReferences(custom)) item->type = standard;
  CustomItemTypes()->Take(custom);
  delete custom;
  // A second record under the same number would come back as this entry.
  while (CZNItemType* twin = TypeByNumber(1, m_number)) {
    for (auto& [carrier, item] : CollectItemReferences(twin)) item->type = standard;
    CustomItemTypes()->Take(twin);
    delete twin;
  }
  // Number and kind change before Refresh, so that the fields are filled from the standard record.
  m_kind = 0;
  m_number = uint32_t(standard->index);
  Refresh();
  Retarget(oldPath, TypeName(standard, 0) + ItemKindLabel(0), m_number, 0);
  BroadcastChange(this, "reind_items");
  NotifyChange("ItemTypes");
  NotifyChange("ItemsLocator");
  UpdateItemTypeButtons();
  ShowSignature(standard->scripttarget);
  ShowCaret();
  // Refresh has just rewritten the fields; if those changes arrived as edits, CustomizeItemType
  // would copy the type again at once.
  DiscardControlEvents();
  ApplyNow();
  return true;
}

// Works for custom types only. The record is freed before the broadcasts, so panels that look the
// type up in response get null and not a stale pointer.
void CUIAdvItemTypePanel::DeleteItemType() {
  CZNItemType* t = m_kind == 2 ? GetType() : nullptr;
  if (!t) return;
  // Every item of the type goes, from every inventory: none may keep a
  // pointer to the freed record.
  for (auto& [carrier, item] : CollectItemReferences(t)) {
    // The slot is searched anew for each item, as a removal shifts the later ones: with two such
    // items in slots 0 and 1, the second sits in slot 0 once the first is gone.
    const int32_t slot = carrier->FindItem(item);
    if (slot >= 0) carrier->RemoveItem(uint32_t(slot), true);
  }
  // Take only removes the record from the list; freeing it is left to the caller.
  CustomItemTypes()->Take(t);
  delete t;
  BroadcastChange(this, "reind_items");
  BroadcastChange(this, "ItemTypes");
  BroadcastChange(this, "ItemsLocator");
  BroadcastChange(this, OwnId());
  // Last: removing the entry closes this panel.
  RemoveExplorerItem((std::string(kItemTypesPath) + "/" + OwnId()).c_str(), true);
}

// Applies the fields first, so that the script being tested is the one on screen. The compiled
// code is freed at once, since only success matters here. Returns null on success or without a
// record, otherwise the message, whose pointer stays valid until m_compileMessage changes.
const char* CUIAdvItemTypePanel::CompileItemScript() {
  Apply();
  const CZNItemType* t = GetType();
  if (!t) return nullptr;
  uint32_t size = 0;
  uint8_t* code = CompileScriptText(t->usescript.c_str(), ItemScriptSignature(t->scripttarget), &size);
  if (code) {
    FreeCompiledScript(code);
    SetFieldText(this, kItemCompileResult, Tr("Compiled successfully", ""));
    return nullptr;
  }
  // The message without its "file(line,column): " prefix.
  const std::string& full = GetScriptCompiler()->LastMessage();
  const size_t colon = full.find(':');
  // In "use(3,5): expected" the colon is at 8, so the text from 10 on, "expected", remains. A
  // message without a colon, or one too short for substr, gives an empty text.
  m_compileMessage = colon == std::string::npos || colon + 2 > full.size() ? std::string() : full.substr(colon + 2);
  SetFieldText(this, kItemCompileResult, m_compileMessage);
  if (CUITextW* script = Child<CUITextW>(this, kItemUseScript)) {
    const int32_t line = g_scriptCompileLine > 0 ? int32_t(g_scriptCompileLine) - 1 : 0;
    const int32_t column = g_scriptCompileColumn > 0 ? int32_t(g_scriptCompileColumn) - 1 : 0;
    script->SetCaretLineCol(line, column, true, false);
    if (Desktop()) Desktop()->SetFocus(script);
  }
  return m_compileMessage.c_str();
}

void CUIAdvItemTypePanel::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // The "compilescript" shortcut (action 25 of the shortcut table) compiles
  // on the use script's page.
  constexpr int32_t kActCompileScript = 25;
  // A key release counts whether it comes directly or passed on from another control. The key code
  // is in the low 16 bits of value1.
  if ((code == kUiKeyUp || code == kUiKeyUp + kUiPassedOn) &&
      GetActionShortcuts().GetAction(kUiKeyUp, uint32_t(value1 & 0xFFFF), 0) == kActCompileScript) {
    if (GetCurrentPage() != 3) SelectPage(3);
    CompileItemScript();
    // The key is used up here and is not handed to the base class.
    return;
  }
  CUIAdvPropertyPanel::OnNotify(code, value1, value2);
}

void CUIAdvItemTypePanel::OnChange(const std::string& text) {
  if (text == OwnId()) Refresh();
  else if (text == "SortItemTypes") SortExplorerItemsByPath(kItemTypesPath, true);
  else if (text == "reind_items") UpdateItemTypeButtons();
}

// Field edits, button clicks and other messages take separate paths; the last merely update the
// caret display before the base class handles them.
int32_t CUIAdvItemTypePanel::OnMessage(HeapMessage* msg) {
  const uint32_t id = static_cast<uint32_t>(ControlIdOf(msg));
  if (msg->id == kTextMsgChanged || msg->id == kComboMsgSelection) {
    // The result of the last compilation no longer fits a changed script, so it is cleared.
    if (id == kItemUseScript) SetFieldText(this, kItemCompileResult, "");
    // The panel writes these three controls itself. Counting them as edits would customize a
    // standard type just because the caret moved.
    if (id != kItemCaret && id != kItemCompileResult && id != kItemSignature) CustomizeItemType();
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kItemImportant: CustomizeItemType(); break;
      case kItemRestore: RestoreStandardItemType(); break;
      case kItemDelete:
        DeleteItemType();
        // The panel may already be closed by the removal of its entry, so the base handler must
        // not run.
        return 0;
      case kItemCompile: CompileItemScript(); break;
      case kItemTargetNoneRadio:
      case kItemTargetLocationRadio:
      case kItemTargetObjectRadio: {
        // The radio group's check moves in the base handler: set it first.
        SetRadioValue(kItemTargetNoneRadio, static_cast<uint32_t>(msg->param1) & 0xFF);
        CustomizeItemType();
        // Taken from the clicked control: location gives 1, object 2 and the remaining radio 0,
        // the same numbers Apply stores in scripttarget.
        const int32_t target = msg->param1 == kItemTargetLocationRadio ? 1 : msg->param1 == kItemTargetObjectRadio ? 2 : 0;
        ShowSignature(target);
        DiscardControlEvents();
        break;
      }
      default: break;
    }
    return CUIAdvPropertyPanel::OnMessage(msg);
  }
  ShowCaret();
  return CUIAdvPropertyPanel::OnMessage(msg);
}
