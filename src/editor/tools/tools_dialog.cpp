/*
 * Builds the editor's tool tree inside a dialog and moves the selection in it by path, by keyboard
 * action or back to the default item. The tree is filled from the decoration tables, the terrain
 * table and the script classes' properties, beside a few fixed items. The dialog, its tree and its
 * landmark items are kept in file-level pointers that are set in CreateMapToolsDlg and cleared
 * together in CloseToolsDialog; the other functions test them for null and do little or nothing
 * without a dialog. Removing map objects and whole settlements is also done here, since the
 * current tool must let go of an object before it is deleted.
 */
#include "editor/tools/tools_dialog.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "editor/explorer.h"
#include "editor/tools/default_tool.h"
#include "editor/tools/tool_hooks.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tool_wnd.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "game/view/decor_types.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"

namespace {

// These five pointers are valid from CreateMapToolsDlg to CloseToolsDialog. The settings memory
// and the hooks below them are not reset on closing, so they carry over to the next dialog.
CZNMapToolsDlg* g_dialog = nullptr;
CUITreeBrowser* g_tree = nullptr;
CZNPlaceObjItem* g_root = nullptr;
CZNDefaultToolItem* g_defaultItem = nullptr;
CZNTerrainItem* g_terrains = nullptr;
ToolSettingsMemory g_memory;
EditorToolHooks g_toolHooks;

// Returns its argument with the type kept, so an item can be created, registered and inserted in
// one expression.
template <class T>
T* Register(T* item) {
  RegisterEditorTreeItem(item);
  return item;
}

// The caption an item shows for an English caption.
std::string Shown(const std::string& english, const char* context) { return ToolTranslate(english.c_str(), context); }

// Looks at direct children only and compares the translated caption, so callers pass text through
// Shown first. A null parent gives null, and so does a first match that is not a tool item.
CZNToolItem* ChildByCaption(CBrowseable* parent, const std::string& shown) {
  for (CBrowseable* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
    auto* item = dynamic_cast<CUITreeBrowseable*>(c);
    if (item && item->GetCaption() && shown == item->GetCaption()) return dynamic_cast<CZNToolItem*>(c);
  }
  return nullptr;
}

// The child of that caption, or a clone of the parent appended under it.
CZNToolItem* FindOrAddChildItem(CZNToolItem* parent, const std::string& english, const char* context) {
  // The search uses the translated caption while Clone receives the English one. The type of a new
  // folder is up to the parent's Clone, which is why callers cast the result and cope with null.
  if (CZNToolItem* found = ChildByCaption(parent, Shown(english, context))) return found;
  CZNToolItem* made = parent->Clone(english.c_str());
  if (!made) return nullptr;
  Register(made);
  g_tree->InsertItem(made, parent, kInsertLastChild);
  return made;
}

// Each decoration goes under its group and, if it has one, its subgroup. Its id is added at every
// level on the way, so a folder holds the ids of all the decorations below it.
void BuildDecorItems(CZNDecorItem* decorations) {
  const DecorTypeTables& t = g_decorTypes;
  for (int32_t i = 0; i < t.listCount && i < 256; ++i) {
    const int32_t id = t.list[i];
    // The range test must stay in front, because id indexes the groups table in the same condition
    // and the other tables further down.
    if (id <= 0 || id > 255 || t.groups[id].empty()) continue;
    auto* group = dynamic_cast<CZNIdListItem*>(FindOrAddChildItem(decorations, t.groups[id], "editortree"));
    if (!group) continue;
    group->AddId(id);
    // Without a subgroup, or when its folder cannot be made, the entry hangs directly under the
    // group.
    CZNIdListItem* holder = group;
    if (!t.subgroups[id].empty()) {
      auto* sub = dynamic_cast<CZNIdListItem*>(FindOrAddChildItem(group, t.subgroups[id], "editortree"));
      if (sub) {
        sub->AddId(id);
        holder = sub;
      }
    }
    auto* entry = Register(new CZNDecorItem(t.names[id].c_str()));
    g_tree->InsertItem(entry, holder, kInsertLastChild);
    entry->AddId(id);
  }
}

void BuildTerrainItems(CZNTerrainItem* terrains) {
  static const char* const kTypeNames[] = {"Invalid", "Grass", "Ground", "Sand", "Water", "Rocks", "Roads"};
  const CZNTerrainType* table = TerrainTypeTable();
  // Walking by type outside and by layer inside orders the folders as in kTypeNames, whatever the
  // order of the table. A folder is made at the first named layer of its type, so a type without
  // one gets no folder. Type 0 appears only when the configuration asks for it.
  for (int32_t type = g_config.invalidTerrains ? 0 : 1; type <= 6; ++type)
    for (int32_t layer = 0; layer < CZNTerrainType::kTableSize; ++layer) {
      if (table[layer].type != type || table[layer].displayName.empty()) continue;
      auto* group = dynamic_cast<CZNIdListItem*>(FindOrAddChildItem(terrains, kTypeNames[type], "editortree"));
      if (!group) continue;
      group->AddId(layer);
      auto* entry = Register(new CZNTerrainItem(table[layer].displayName.c_str()));
      g_tree->InsertItem(entry, group, kInsertLastChild);
      entry->AddId(layer);
    }
}

// Every class once, under its own name.
std::vector<CZNScriptClass*> OwnClasses() {
  std::vector<CZNScriptClass*> out;
  if (!g_scRegistry) return out;
  for (const auto& [name, cls] : g_scRegistry->Classes())
    if (cls && cls->GetId() == name) out.push_back(cls);
  return out;
}

bool IsSet(const std::string& text) { return text != CZNScriptClass::kUnsetText; }

}  // namespace

ToolSettingsMemory& GetToolSettingsMemory() { return g_memory; }
EditorToolHooks& GetEditorToolHooks() { return g_toolHooks; }
CZNMapToolsDlg* GetMapToolsDlg() { return g_dialog; }
CUITreeBrowser* GetToolTree() { return g_tree; }
CBrowseable* GetToolTreeRoot() { return g_root; }

// Turns each class's tree position into a chain of folders: "/A/B" finds or adds A under the root,
// then B under A, and gives B the class. A folder on the way to one class may carry a class of its
// own.
void BuildObjectClassItems(CZNToolItem* root) {
  std::vector<std::pair<std::string, CZNScriptClass*>> entries;
  for (CZNScriptClass* cls : OwnClasses())
    if (IsSet(cls->GetText(kClassPropEditTreePos))) entries.emplace_back(cls->GetText(kClassPropEditTreePos), cls);
  // Stable, so classes with the same position keep the registry's order when SetClass runs on
  // their shared item.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, cls] : entries) {
    CZNToolItem* item = root;
    size_t at = path.empty() || path[0] != '/' ? 0 : 1;
    // For "/A/B" at goes 1, 3, 5 and the loop ends, as 5 is past the length 4. Empty parts from
    // doubled or trailing slashes are skipped.
    while (item && at <= path.size()) {
      size_t slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      const std::string part = path.substr(at, slash - at);
      at = slash + 1;
      if (part.empty()) continue;
      item = FindOrAddChildItem(item, part, nullptr);
    }
    // An empty path leaves item at the root, which must not receive a class.
    if (auto* place = dynamic_cast<CZNPlaceObjItem*>(item); place && place != root) place->SetClass(cls);
  }
}

// Adds one item per wall set whose name starts with the prefix, however many classes share that
// set. Does nothing without a stronghold item.
void AddDefenceItems(CBrowseable* stronghold, const std::string& prefix) {
  if (!stronghold) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (CZNScriptClass* cls : OwnClasses())
    if (IsSet(cls->GetText(kClassPropWallSet))) entries.emplace_back(cls->GetText(kClassPropWallSet), cls->GetId());
  std::sort(entries.begin(), entries.end());
  std::set<std::string> seen;
  for (const auto& [set, cls] : entries) {
    // The insert into seen stands last, so it runs just for names that passed the other tests; it
    // fails on a repeated name and skips it.
    if (set.empty() || set.compare(0, prefix.size(), prefix) != 0 || !seen.insert(set).second) continue;
    auto* item = Register(new CZNDefenceItem(set.c_str()));
    // Inserting at the front reverses the sorted order: the alphabetically last set ends up on
    // top.
    g_tree->InsertItem(item, stronghold, kInsertFirstChild);
  }
}

namespace {
// The area tools add their items under "Area" (area_tools.h).
AreaItemsBuilder g_addAreaItems = nullptr;
}  // namespace

// Takes effect the next time the dialog is created; a tree already built is not changed. With null
// the "Area" folder gets no items.
void SetAreaItemsBuilder(AreaItemsBuilder builder) { g_addAreaItems = builder; }

CZNMapToolsDlg* CreateMapToolsDlg() {
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return nullptr;
  // The pointers are about to be overwritten, so an open dialog has to go first. It comes after
  // the desktop test, so a call that fails there leaves the old dialog alone.
  CloseToolsDialog();
  g_root = Register(new CZNPlaceObjItem("Tools", ""));
  g_dialog = new CZNMapToolsDlg(desktop);
  // Fills g_tree, which every insertion below needs, including those made inside the Build
  // functions.
  SetupTreeBrowserDialog(g_dialog, TShortRect{10, 100, 312, 700}, &g_tree, "EditorIni/MapToolsDlg.ini", g_root);
  auto* decorations = Register(new CZNDecorItem("Decorations"));
  // Each fixed folder is put in front of the one before, giving Terrains, Height, Decorations from
  // the top. The folders for object classes, then "Area" and "Edit objects", are appended after
  // them. The three height items come out reversed in the same way.
  g_tree->InsertItem(decorations, g_root, kInsertFirstChild);
  BuildDecorItems(decorations);
  g_tree->InsertItem(Register(new CZNDecorDeleteItem("Delete decorations")), decorations, kInsertLastChild);
  auto* height = Register(new CZNFolderItem("Height"));
  g_tree->InsertItem(height, g_root, kInsertFirstChild);
  g_tree->InsertItem(Register(new CZNHeightItem("Raise/lower", 1)), height, kInsertFirstChild);
  g_tree->InsertItem(Register(new CZNHeightItem("Smooth", 3)), height, kInsertFirstChild);
  g_tree->InsertItem(Register(new CZNHeightItem("Set height", 4)), height, kInsertFirstChild);
  g_terrains = Register(new CZNTerrainItem("Terrains"));
  g_tree->InsertItem(g_terrains, g_root, kInsertFirstChild);
  BuildTerrainItems(g_terrains);
  BuildObjectClassItems(g_root);
  // This folder exists only if some class's position created it, so the search must follow
  // BuildObjectClassItems. A missing stronghold reaches AddDefenceItems as null.
  if (CZNToolItem* structures = ChildByCaption(g_root, Shown("Structures", "editor"))) {
    AddDefenceItems(ChildByCaption(structures, Shown("Stronghold (Gaul)", "editor")), "Wooden");
    AddDefenceItems(ChildByCaption(structures, Shown("Stronghold (Roman)", "editor")), "Stone");
  }
  auto* area = Register(new CZNFolderItem("Area"));
  g_tree->InsertItem(area, g_root, kInsertLastChild);
  if (g_addAreaItems) g_addAreaItems(area, g_tree);
  g_defaultItem = Register(new CZNDefaultToolItem("Edit objects"));
  g_tree->InsertItem(g_defaultItem, g_root, kInsertLastChild);
  g_tree->ExpandItem(g_root->Node(), false, false);
  g_tree->SelectItem(g_root->Node());
  return g_dialog;
}

CBrowseable* GetTerrainsToolItem() { return g_terrains; }

void HighlightToolItem(CBrowseable* item) {
  auto* entry = dynamic_cast<CZNToolItem*>(item);
  if (!g_tree || !entry) return;
  CBrowseable* selected = g_tree->GetSelectedItem();
  if (selected == entry) return;
  // The settings panel changes hands before the selection moves, while the old item can still be
  // found as the selected one.
  if (auto* from = dynamic_cast<CZNToolItem*>(selected)) entry->TakePanelFrom(from);
  g_tree->SelectItemOnly(entry->Node());
}

void CloseToolsDialog() {
  // The tool goes first, and the pointers are cleared before the dialog is deleted, so code that
  // runs during its destruction finds no dialog. Calling this with none open is harmless, as
  // deleting null does nothing.
  DeleteCurrentMapTool();
  CZNMapToolsDlg* d = g_dialog;
  g_dialog = nullptr;
  g_tree = nullptr;
  g_root = nullptr;
  g_defaultItem = nullptr;
  g_terrains = nullptr;
  delete d;
}

void ToggleMapToolsDialog() {
  if (!g_dialog) {
    CreateMapToolsDlg();
    return;
  }
  const uint32_t visible = kWsVisible;
  const bool shown = g_dialog->HasStyle(visible);
  // The first argument holds the styles to add, the second those to remove. Hiding the dialog here
  // keeps its tree, its selection and the current tool, unlike the hide in OnMessage, which goes
  // back to the default item.
  g_dialog->ModifyStyle(shown ? 0u : visible, shown ? visible : 0u, true);
}

// The current tool writes its own text; without a tool the line shows the path of the tree's
// selection, and without a tree it is emptied.
void RefreshToolStatusLine() {
  if (CZNToolWnd* tool = GetCurrentMapTool()) {
    tool->UpdateStatusText();
    return;
  }
  SetToolStatusText(g_tree ? g_tree->GetSelectionPath() : std::string());
}

// Does more than refresh the line: it first selects the "Edit objects" item, so the user's
// selection is lost.
void UpdateToolStatus() {
  if (g_tree && g_defaultItem) g_tree->SelectItem(g_defaultItem->Node());
  RefreshToolStatusLine();
}

void CollapseToolsDialog() {
  if (!g_dialog || g_dialog->m_collapsed) return;
  const TShortRect r = g_dialog->Rect();
  // Rectangles include their last row, hence the + 1: from 100 to 700 the height is 601, and
  // expanding gives 100 + 601 - 1 = 700 again. The guard above matters here, since a second
  // collapse would store the short height as the full one.
  g_dialog->m_fullHeight = static_cast<int16_t>(r.bottom - r.top + 1);
  for (uint32_t id : {0x4002u, 0x4003u, 0x4004u, 0x100BBu}) g_dialog->ModifyChildStyle(id, 0, kWsVisible, true);
  g_dialog->ModifyChildStyle(0x1000A, 0x200, kWsVisible, true);
  g_dialog->SetRect(TShortRect{r.left, r.top, r.right, static_cast<int16_t>(r.top + 172)}, true, true);
  g_dialog->m_collapsed = 1;
}

void ExpandToolsDialog() {
  if (!g_dialog || !g_dialog->m_collapsed) return;
  // Read afresh, so a dialog moved while collapsed opens downwards from where it is now.
  const TShortRect r = g_dialog->Rect();
  for (uint32_t id : {0x4002u, 0x4003u, 0x4004u, 0x100BBu}) g_dialog->ModifyChildStyle(id, kWsVisible, 0, true);
  g_dialog->ModifyChildStyle(0x1000A, kWsVisible, 0x200, true);
  g_dialog->SetRect(TShortRect{r.left, r.top, r.right, static_cast<int16_t>(r.top + g_dialog->m_fullHeight - 1)},
                    true, true);
  g_dialog->m_collapsed = 0;
}

int32_t CZNMapToolsDlg::OnMessage(HeapMessage* msg) {
  if (msg && msg->id == kUiMsgNotify) {
    const int32_t id = static_cast<int32_t>(msg->param1);
    if (id >= 0x10080 && id <= 0x100FF) {
      const uint32_t visible = kWsVisible;
      // Both arguments are worked out before the call changes the style, so the two HasStyle tests
      // agree.
      ModifyStyle(HasStyle(visible) ? 0u : visible, HasStyle(visible) ? visible : 0u, true);
      UpdateToolStatus();
      return 1;
    }
    if (id == 0x5000) {
      if (m_collapsed) ExpandToolsDialog();
      else CollapseToolsDialog();
      return 1;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

// Follows captions from the root's children down, without naming the root: "Height>Smooth" yields
// the parts "Height" and "Smooth". If a part is not found it returns false and leaves the
// selection as it was.
bool SelectToolByPath(const std::string& path) {
  if (!g_tree || !g_root) return false;
  CBrowseable* item = g_root;
  size_t at = 0;
  while (at <= path.size()) {
    size_t sep = path.find('>', at);
    if (sep == std::string::npos) sep = path.size();
    const std::string part = path.substr(at, sep - at);
    at = sep + 1;
    CBrowseable* next = nullptr;
    for (CBrowseable* c = item->GetFirstChild(); c && !next; c = c->GetNextSibling()) {
      auto* tool = dynamic_cast<CZNToolItem*>(c);
      auto* plain = dynamic_cast<CUITreeBrowseable*>(c);
      // A part may be the English or the displayed caption, so an English path works under any
      // translation.
      if ((tool && tool->EnglishCaption() == part) || (plain && plain->GetCaption() && part == plain->GetCaption()))
        next = c;
    }
    if (!next) return false;
    item = next;
  }
  auto* node = dynamic_cast<CUITreeBrowseable*>(item);
  if (!node || item == g_root) return false;
  for (CBrowseable* p = item->GetParent(); p; p = p->GetParent())
    if (auto* pn = dynamic_cast<CUITreeBrowseable*>(p)) g_tree->ExpandItem(pn->Node(), false, false);
  g_tree->SelectItem(node->Node());
  return true;
}

// Takes the object out of the editor and the map and then destroys it, so the caller's pointer is
// dead afterwards. The properties window, the explorer list and the default tool are dealt with
// while the object is still whole.
void EditorOnObjectRemoved(CZNMapObj* o) {
  if (!o) return;
  if (GetEditorToolHooks().closeObjPropsOf) GetEditorToolHooks().closeObjPropsOf(o);
  if (auto* so = KindOf<CZNScriptObj>(o); so && !GetObjectName(so).empty())
    RemoveExplorerItemById("CurMap/NamedUnits", static_cast<uint16_t>(o->handle), false);
  if (auto* tool = KindOf<CZNDefaultToolWnd>(GetCurrentMapTool())) tool->ForgetObject(o);
  // Position and entity are read before the object is moved off the map; the rebuild needs the old
  // place and must run once the object has left it. A negative x means there was no place to
  // rebuild.
  const TPoint old = o->GetPos();
  CZNEntity* entity = o->GetEntity();
  o->SetPos(TPoint{-1, -1}, true, true);
  if (entity && old.x >= 0) RebuildPassabilityForEntity(entity, old.x, old.y);
  if (auto* so = KindOf<CZNScriptObj>(o)) so->Delete();
  else delete o;
}

void DeleteSettlementWithBuildings(CZNSettlement* st) {
  CZNMap* map = GetCurrentMap();
  if (!st || !map) return;
  // Bounded: each pass removes one building, or stops when it cannot.
  for (size_t guard = st->buildinglist.handles.size() + 1; guard > 0 && !st->buildinglist.handles.empty(); --guard) {
    // Copied by value, because the list changes under the loop. If RemoveBuilding leaves this
    // handle in front, it is popped by hand so that the next pass meets another one.
    const uint16_t h = st->buildinglist.handles.front();
    st->RemoveBuilding(h);
    if (!st->buildinglist.handles.empty() && st->buildinglist.handles.front() == h)
      st->buildinglist.handles.pop_front();
    if (auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h))) EditorOnObjectRemoved(o);
  }
  map->DeleteSettlement(st->id);
}

// False means there is no tree; with one the answer is true even if the action had nothing to act
// on. Actions 5 and 6 step to the previous and next sibling, 7 goes up and collapses the parent, 8
// goes down, 9 to 18 pick a sibling by place, and 19 returns to the default item.
bool ToolTreeAction(int32_t action) {
  if (!g_tree) return false;
  CBrowseable* selected = g_tree->GetSelectedItem();
  auto select = [](CBrowseable* item) {
    if (auto* node = dynamic_cast<CUITreeBrowseable*>(item)) g_tree->SelectItem(node->Node());
    RefreshToolStatusLine();
  };
  if (action == 19) {
    UpdateToolStatus();
    return true;
  }
  if (!selected) return true;
  CBrowseable* parent = selected->GetParent();
  if (action == 8) {
    if (CBrowseable* first = selected->GetFirstChild()) {
      if (auto* node = dynamic_cast<CUITreeBrowseable*>(selected)) g_tree->ExpandItem(node->Node(), false, true);
      select(first);
    }
    return true;
  }
  if (!parent) return true;
  std::vector<CBrowseable*> siblings;
  for (CBrowseable* c = parent->GetFirstChild(); c; c = c->GetNextSibling()) siblings.push_back(c);
  const auto at = std::find(siblings.begin(), siblings.end(), selected) - siblings.begin();
  const auto n = static_cast<ptrdiff_t>(siblings.size());
  // Adding n keeps the dividend from going negative. With four siblings, stepping back from 0
  // gives (0 + 4 - 1) % 4 = 3, and stepping on from 3 gives 0.
  if (action == 5) select(siblings[static_cast<size_t>((at + n - 1) % n)]);
  else if (action == 6) select(siblings[static_cast<size_t>((at + 1) % n)]);
  else if (action == 7) {
    select(parent);
    if (auto* node = dynamic_cast<CUITreeBrowseable*>(parent)) g_tree->CollapseItem(node->Node(), false, true);
  } else if (action >= 9 && action <= 18 && action - 9 < n) {
    select(siblings[static_cast<size_t>(action - 9)]);
  }
  return true;
}
