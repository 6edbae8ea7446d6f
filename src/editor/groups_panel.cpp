/*
 * Keeps the explorer's group items and the group panel in step with the group registry. An edit
 * changes the group or its registry entry first, then the items, which are found by paths built
 * from serial numbers, and then goes out as the change text "Groups", on which a panel refills
 * itself. A group leaves the serial table and the registry before it is deleted. Selecting or
 * removing an item can close the running panel, so the handlers do that last.
 */
#include "editor/groups_panel.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "editor/edit_game.h"
#include "editor/editor_key_filter.h"
#include "editor/obj_props.h"
#include "editor/obj_props_support.h"
#include "editor/tools/default_tool.h"
#include "foundation/translation_table.h"
#include "game/hud/game_control_registry.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "persist/object_handles.h"
#include "ui/list.h"
#include "ui/text_w.h"

using namespace objprops;

const char kGroupsPath[] = "CurMap/groups";

namespace {

constexpr uint32_t kListSelChanged = 14, kListDoubleClick = 16;

// Serial numbers of the groups' items: a group keeps its number while it
// lives; a new group object (even at a freed address or handle) gets a new
// one.
struct Serial {
  CZNGroupQuery* group;
  uint32_t number;
};
std::map<uint16_t, Serial> g_serials;
// Starts at 1 because 0 is taken twice: it marks an entry that GroupIdText has just created, and
// "0" is the id text of the null group.
uint32_t g_nextSerial = 1;

const std::string& NewGroupCaption() {
  static const std::string text = Tr("(New group)", "");
  return text;
}
const std::string& UnnamedCaption() {
  static const std::string text = Tr("(Unnamed)", "");
  return text;
}

// Erases only the group's own entry, since a reused handle may already belong to a newer group. It
// reads the handle, so it must run before the delete.
void ForgetSerial(CZNGroupQuery* group) {
  auto it = g_serials.find(group->handle);
  if (it != g_serials.end() && it->second.group == group) g_serials.erase(it);
}

// Gives "CurMap/groups/5" for serial 5. A group without a serial gets one here, so after
// ForgetSerial the path no longer leads to the old item.
std::string ItemPathOf(CZNGroupQuery* group) { return std::string(kGroupsPath) + "/" + GroupIdText(group); }

CBrowseable* MakeGroupItem(CZNGroupQuery* group) {
  return RegisterEditorTreeItem(new CUIAdvGroupBrowseable(group));
}

void InsertGroupItems(CZNGroupQuery* group) {
  InsertExplorerItem(kGroupsPath, [group](CBrowseable*) { return MakeGroupItem(group); }, 3);
  SortExplorerItemsByPath(kGroupsPath, true);
}

// Find answers null on success. A group's own name does not count as taken, so typing it again is
// no conflict.
bool NameTakenByOther(NameRegistry* registry, const std::string& name, const CZNGroupQuery* self) {
  CZNAQuery* found = nullptr;
  return registry->Find(name, &found) == nullptr && found != self;
}

// The name a new group registers under: the asked one, or for an empty
// name that another group has, the first free "Group%d".
std::string FreeGroupName(NameRegistry* registry, const std::string& name) {
  // Only an empty name that is in use reaches the numbering: the first unnamed group registers as
  // "", the next as "Group1", then "Group2".
  if (!NameTakenByOther(registry, name, nullptr) || !name.empty()) return name;
  for (int32_t n = 1;; ++n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Group%d", int(n));
    if (!NameTakenByOther(registry, buffer, nullptr)) return buffer;
  }
}

// Null means there is no registry and nothing was created. Whoever removes the group later must
// also delete it, as the delete paths below do.
CZNGroupQuery* NewRegisteredGroup(const std::string& name) {
  NameRegistry* registry = GetGroupsRegistry();
  if (!registry) return nullptr;
  auto* group = new CZNGroupQuery(nullptr);
  group->Start();
  registry->AddGroup(group, FreeGroupName(registry, name));
  return group;
}

// Refresh stores each member's handle as its row's data. A larger value cannot be a handle and
// gives null, so callers check the result.
CZNScriptObj* MemberAt(CUISList* list, int32_t row) {
  const uintptr_t h = RowData(list, row);
  return h <= 0xFFFF ? KindOf<CZNScriptObj>(GetObjectByHandle(uint32_t(h))) : nullptr;
}

}  // namespace

std::string GroupIdText(CZNGroupQuery* group) {
  if (!group) return "0";
  // An unknown handle gets a zeroed entry here, which the next line numbers. An entry of an
  // earlier group is replaced too: if it held 3 and the counter is at 8, the new group gets 8.
  Serial& s = g_serials[group->handle];
  if (s.group != group || s.number == 0) s = Serial{group, g_nextSerial++};
  return std::to_string(s.number);
}

std::string GetGroupCaption(CZNGroupQuery* group) {
  const std::string& unnamed = UnnamedCaption();
  if (!group) return NewGroupCaption();
  std::string name;
  NameRegistry* registry = GetGroupsRegistry();
  if (!registry || registry->GetNameOf(group, &name) || name.empty()) return unnamed;
  return name;
}

// ---- items ----

CUIAdvGroupBrowseable::CUIAdvGroupBrowseable(CZNGroupQuery* group)
    : CUIAdvBrowseable(GetGroupCaption(group).c_str(), "EditorIni/AdvGrpProps.ini", GroupIdText(group).c_str(),
                       true),
      m_group(group) {}

// The null group's item opens a panel without a group, while an item whose group has left the
// registry opens none. The pointer is looked up there before the panel may use it.
void CUIAdvGroupBrowseable::OpenPanel() {
  CUITreeBrowser* tree = GetBrowser() ? GetBrowser()->AsTreeBrowser() : nullptr;
  CWindow* holder = tree ? tree->Parent() : nullptr;
  if (!holder) return;
  if (m_panel) ClosePanel();
  // The item may outlive its group (deleted from another window).
  CZNGroupQuery* group = m_group && GetGroupsRegistry() && GetGroupsRegistry()->HasValue(m_group) ? m_group : nullptr;
  if (m_group && !group) return;
  auto* panel = new CUIAdvGroupPanel(holder, this, group);
  m_panel = panel;
  if (panel->LoadLayout(m_layout, nullptr, nullptr, GameControlRegistry) == nullptr) panel->OnCreate();
}

// ---- panel ----

CUIAdvGroupPanel::CUIAdvGroupPanel(CWindow* parent, CBrowseable* owner, CZNGroupQuery* group)
    : CUIAdvPropertyPanel(parent, owner, 500), m_group(group) {}

void CUIAdvGroupPanel::EnableButtons() {
  const bool row = SelectedRow(Child<CUISList>(this, kGrpMembers)) >= 0;
  SetEnabled(this, kGrpDelete, m_group != nullptr);
  for (uint32_t id : {kGrpGoTo, kGrpProps, kGrpRemove}) SetEnabled(this, id, row);
  SetEnabled(this, kGrpSelectMembers, m_group && !m_group->GetResult().handles.empty());
}

// Rebuilds the whole list, so it suits any change of membership. Without a group the name field is
// left alone and the list ends empty.
void CUIAdvGroupPanel::Refresh() {
  if (m_group) {
    std::string name;
    if (GetGroupsRegistry()) GetGroupsRegistry()->GetNameOf(m_group, &name);
    SetFieldText(this, kGrpName, name);
  }
  CUISList* list = Child<CUISList>(this, kGrpMembers);
  ClearRows(list);
  int32_t count = 0;
  if (m_group) {
    for (uint16_t h : m_group->GetResult().handles) {
      CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      // A handle that gives no script object gets no row and is not counted: 5 handles with 1 gone
      // show 4 rows and a count of 4.
      if (!o) continue;
      AddRow(list, ObjectRowText(o), h);
      ++count;
    }
  }
  EnableButtons();
  char buffer[256];
  SetFieldText(this, kGrpCount, FormatTable()->Format(buffer, sizeof buffer, "Objects in group: %d1", count));
  CUIAdvPropertyPanel::Refresh();
}

void CUIAdvGroupPanel::OnChange(const std::string& text) {
  if (text == "Groups") Refresh();
}

// Answers null whether or not a group was made, so callers test m_group afterwards. A panel
// without an owner item makes none.
const char* CUIAdvGroupPanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  if (!m_group && GetOwner()) CreateOwnGroup();
  return nullptr;
}

void CUIAdvGroupPanel::CreateOwnGroup() {
  CZNGroupQuery* group = NewRegisteredGroup("");
  if (!group) return;
  InsertGroupItems(group);
  m_group = group;
}

// Searches only the tree that holds this panel's item, and does nothing if the group's item is
// missing or is already the owner.
void CUIAdvGroupPanel::MoveToOwnItem() {
  // The new item's own panel takes over; selecting it closes this one.
  auto* owner = KindOf<CUIAdvBrowseable>(GetOwner());
  CUITreeBrowser* tree = owner && owner->GetBrowser() ? owner->GetBrowser()->AsTreeBrowser() : nullptr;
  auto* item = tree && m_group ? KindOf<CUITreeBrowseable>(FindExplorerItem(tree, ItemPathOf(m_group).c_str())) : nullptr;
  if (item && item != KindOf<CUITreeBrowseable>(owner)) tree->SelectItem(item->Node());
}

// The first text change in a panel without a group creates one. With groups "A" and "B", typing
// "A" in B's panel finds another group and the field returns to "B".
void CUIAdvGroupPanel::OnNameTyped() {
  const bool fresh = !m_group;
  if (fresh) Apply();
  NameRegistry* registry = GetGroupsRegistry();
  if (!m_group || !registry) return;
  std::string name;
  GetFieldText(this, kGrpName, &name, 126);
  // A name that another group has is refused: the registered one stays and
  // is shown again.
  if (NameTakenByOther(registry, name, m_group) || registry->Rename(m_group, name)) {
    // Reads the registered name back into name, so the items below are labelled with it and not
    // with the refused text.
    registry->GetNameOf(m_group, &name);
    SetFieldText(this, kGrpName, name);
    DiscardControlEvents();
  }
  RenameExplorerItem(ItemPathOf(m_group).c_str(), name.empty() ? UnnamedCaption().c_str() : name.c_str());
  SortExplorerItemsByPath(kGroupsPath, true);
  NotifyChange("Groups");
  // Last: the panel may be gone after it.
  if (fresh) MoveToOwnItem();
}

int32_t CUIAdvGroupPanel::OnMessage(HeapMessage* msg) {
  const uint32_t id = static_cast<uint32_t>(ControlIdOf(msg));
  if (msg->id == kListSelChanged) {
    EnableButtons();
    return 0;
  }
  if (msg->id == kListDoubleClick) {
    if (id == kGrpMembers) {
      if (CZNScriptObj* o = MemberAt(Child<CUISList>(this, kGrpMembers), int32_t(msg->param1)))
        OpenObjPropsDlg({o->handle}, nullptr, 1);
    }
    return 0;
  }
  if (msg->id == kTextMsgChanged && id == kGrpName) {
    OnNameTyped();
    return 0;
  }
  if (msg->id != kUiMsgNotify) return CUIAdvPropertyPanel::OnMessage(msg);
  CUISList* list = Child<CUISList>(this, kGrpMembers);
  CZNScriptObj* member = MemberAt(list, SelectedRow(list));
  switch (static_cast<uint32_t>(msg->param1)) {
    case kGrpDelete: {
      if (!m_group) break;
      CZNGroupQuery* group = m_group;
      // The path is built while the serial still exists. m_group is cleared before the delete, so
      // nothing called later can reach the dead group through this panel.
      const std::string path = ItemPathOf(group);
      m_group = nullptr;
      ForgetSerial(group);
      if (GetGroupsRegistry()) GetGroupsRegistry()->RemoveValue(group);
      delete group;
      BroadcastChange(this, "Groups");
      // Removing the item closes this panel: nothing of it is used after.
      RemoveExplorerItem(path.c_str(), true);
      return 0;
    }
    case kGrpGoTo:
      if (member) SelectObjectsOnMap({uint16_t(member->handle)}, true);
      break;
    case kGrpProps:
      if (member) OpenObjPropsDlg({member->handle}, nullptr, 1);
      break;
    case kGrpRemove:
      // A selected row whose object is gone has no member to remove, but Refresh still drops the
      // row.
      if (SelectedRow(list) < 0) break;
      if (m_group && member) m_group->RemoveObject(member);
      Refresh();
      NotifyChange("Groups");
      break;
    case kGrpAddSelection: {
      const bool fresh = !m_group;
      if (fresh) Apply();
      if (m_group) {
        // Objects already in the group are skipped, so adding the same selection twice changes
        // nothing the second time.
        for (uint16_t h : GetToolSelection())
          if (auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h)); o && !m_group->ContainsObject(o)) m_group->AddObject(o);
        Refresh();
        NotifyChange("Groups");
      }
      if (fresh) {
        MoveToOwnItem();
        // The panel may be closed by now, so the base handler must not run.
        return 0;
      }
      break;
    }
    case kGrpSelectMembers:
      if (m_group) SelectObjectsOnMap(std::vector<uint16_t>(m_group->GetResult().handles.begin(), m_group->GetResult().handles.end()), true);
      break;
    default: break;
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

// ---- branch ----

void BuildGroupsBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t) {
  if (!browser || !parent) return;
  auto* node = new CUIAdvDeleteAllBrowseable("Groups", "groups", DeleteAllGroups);
  RegisterEditorTreeItem(node);
  browser->InsertItem(node, parent, kInsertFirstChild);
  if (NameRegistry* registry = GetGroupsRegistry())
    for (const auto& entry : registry->Entries())
      if (CZNGroupQuery* group = KindOf<CZNGroupQuery>(entry.second))
        browser->InsertItem(MakeGroupItem(group), node, kInsertLastChild);
  // Added even without a registry, so a newly built folder has at least this child;
  // DeleteAllGroups stops at the last one left.
  browser->InsertItem(MakeGroupItem(nullptr), node, kInsertLastChild);
  SortExplorerItemChildren(node, true);
}

// Follows the two parts of kGroupsPath, comparing id texts, not captions, and looking only at
// direct children on each level.
CBrowseable* FindGroupsFolder(CUITreeBrowser* browser) {
  CBrowseable* root = browser ? browser->GetRootItem() : nullptr;
  if (!root) return nullptr;
  auto byId = [](CBrowseable* parent, const char* id) -> CBrowseable* {
    for (CBrowseable* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
      if (auto* adv = KindOf<CUIAdvBrowseable>(c))
        if (adv->GetIdText() && std::string(adv->GetIdText()) == id) return c;
    return nullptr;
  };
  CBrowseable* map = byId(root, "CurMap");
  return map ? byId(map, "groups") : nullptr;
}

void DeleteAllGroups(CUIAdvBrowseable*) {
  if (NameRegistry* registry = GetGroupsRegistry()) {
    // Collected first, because RemoveValue changes the registry being walked. Each pointer is kept
    // once, so a group entered under two names is not deleted twice.
    std::vector<CZNGroupQuery*> groups;
    for (const auto& entry : registry->Entries())
      if (CZNGroupQuery* g = KindOf<CZNGroupQuery>(entry.second))
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    for (CZNGroupQuery* g : groups) {
      ForgetSerial(g);
      registry->RemoveValue(g);
      delete g;
    }
  }
  for (CUIAdvPropertyDlg* dlg : std::vector<CUIAdvPropertyDlg*>(OpenExplorerDlgs())) {
    auto* explorer = KindOf<CUIAdvExplorerDlg>(dlg);
    CUITreeBrowser* browser = explorer ? explorer->GetBrowser() : nullptr;
    CBrowseable* folder = FindGroupsFolder(browser);
    if (!folder) continue;
    // With A, B and "(New group)", two rounds remove A and B and the third ends the loop. A
    // selected child hands the selection to the folder first.
    for (;;) {
      CBrowseable* child = folder->GetFirstChild();
      if (!child || !child->GetNextSibling()) break;  // the last one is "(New group)"
      if (browser->GetSelectedItem() == child)
        if (auto* tree = KindOf<CUITreeBrowseable>(folder)) browser->SelectItem(tree->Node());
      browser->RemoveItem(child);
      // Without this a child that RemoveItem leaves in place would keep the loop running forever.
      if (folder->GetFirstChild() == child) break;
    }
  }
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
  BroadcastToPropertyDialogs("Groups");
}

// Null without a registry. Registering comes before the items are made, because their captions are
// read from the registry.
CZNGroupQuery* CreateNamedGroup(const std::string& name) {
  CZNGroupQuery* group = NewRegisteredGroup(name);
  if (group) InsertGroupItems(group);
  return group;
}

// The explorer is opened before the lookup, so it stays open on "NOTFOUND", which a null group
// gets too.
const char* ShowGroupInExplorer(CZNGroupQuery* group) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(10, 10);
  CUITreeBrowser* browser = dlg ? dlg->GetBrowser() : nullptr;
  auto* item = browser && group ? KindOf<CUITreeBrowseable>(FindExplorerItem(browser, ItemPathOf(group).c_str())) : nullptr;
  if (!item) return "NOTFOUND";
  browser->SelectItem(item->Node());
  browser->RevealItem(item->Node(), true);
  dlg->TogglePanel(false);
  ShowEditorWindows(kEditorGroupExplorers, false);
  return nullptr;
}
