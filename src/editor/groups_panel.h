// The explorer's "Groups" branch under the current map and its panel: one
// item per group of the group registry and a last "(New group)" item. The
// panel renames a group, lists its members, adds the map selection,
// removes members and opens their properties. Group items carry a serial
// number as id text, given once per group object and never reused, so a
// stale item never matches a new group.
#pragma once

#include <cstdint>
#include <string>

#include "editor/explorer.h"

class CZNGroupQuery;

// Controls of "EditorIni/AdvGrpProps.ini".
enum : uint32_t {
  kGrpName = 0x1,
  kGrpDelete = 0x2,
  kGrpMembers = 0x3,
  kGrpGoTo = 0x4,
  kGrpProps = 0x5,
  kGrpRemove = 0x6,
  kGrpAddSelection = 0x7,
  kGrpSelectMembers = 0x8,
  kGrpCount = 0x301,
};

extern const char kGroupsPath[];  // "CurMap/groups"

class CUIAdvGroupBrowseable : public CUIAdvBrowseable {
 public:
  // A null group: the "(New group)" item.
  explicit CUIAdvGroupBrowseable(CZNGroupQuery* group);
  void OpenPanel() override;
  CZNGroupQuery* GetGroup() const { return m_group; }

 private:
  CZNGroupQuery* m_group;
};

class CUIAdvGroupPanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvGroupPanel(CWindow* parent, CBrowseable* owner, CZNGroupQuery* group);
  int32_t OnMessage(HeapMessage* msg) override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  // The "(New group)" panel makes its group here and moves to its item.
  const char* Apply() override;
  CZNGroupQuery* GetGroup() const { return m_group; }

 private:
  void EnableButtons();
  void OnNameTyped();
  void CreateOwnGroup();
  void MoveToOwnItem();
  CZNGroupQuery* m_group;
};

void BuildGroupsBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
// The group's registered name, "(Unnamed)" for none or empty, "(New group)"
// for a null group (translated).
std::string GetGroupCaption(CZNGroupQuery* group);
// The id text of a group's items; "0" for null.
std::string GroupIdText(CZNGroupQuery* group);
void DeleteAllGroups(CUIAdvBrowseable* item);
CBrowseable* FindGroupsFolder(CUITreeBrowser* browser);
// A new group registered under the name (an empty name, or one taken,
// registers as the first free "Group%d"), with its item in every tree.
CZNGroupQuery* CreateNamedGroup(const std::string& name);
// Opens an explorer window at (10, 10) with the group's item selected;
// "NOTFOUND" when its tree has no item for the group.
const char* ShowGroupInExplorer(CZNGroupQuery* group);
