// The map tools dialog: a floating window with a tree of every map tool.
//
// Top level: "Terrains", "Height", "Decorations", the object class folders
// (each placeable class under its "edittree_pos" path), "Area" and "Edit
// objects". Selecting an item opens its settings panel and makes its tool
// current; closing the panel stores the panel's values for the next tool of
// the same kind. Built once by the editor's start, deleted at its end.
//
// This file also holds the editor's deletion of a map object and of a
// settlement with all its buildings, used by the tools and by the map's
// own removals.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

class CBrowseable;
class CUITreeBrowser;
class CZNMapObj;
class CZNSettlement;

class CZNMapToolsDlg : public CUITemplateDlg {
 public:
  explicit CZNMapToolsDlg(CWindow* parent) : CUITemplateDlg(parent) {}
  int32_t OnMessage(HeapMessage* msg) override;

  bool IsCollapsed() const { return m_collapsed != 0; }
  int32_t m_collapsed = 0;
  int16_t m_fullHeight = 0;
};

// Remembered settings of the brush tools (the next tool of the kind starts
// with them): decoration brush size index and density, terrain brush size
// index.
struct ToolSettingsMemory {
  int32_t decorBrushSize = 0;
  int32_t decorDensity = 25;
  int32_t terrainBrushSize = 0;
};
ToolSettingsMemory& GetToolSettingsMemory();

// Builds the dialog and the tree; null (logged) when the layout cannot be
// read.
CZNMapToolsDlg* CreateMapToolsDlg();
void CloseToolsDialog();
// Shows or hides the dialog (the command bar's button); builds it when
// there is none.
void ToggleMapToolsDialog();
CZNMapToolsDlg* GetMapToolsDlg();
CUITreeBrowser* GetToolTree();
CBrowseable* GetToolTreeRoot();
// Selects "Edit objects" (its panel opens, the selection tool becomes
// current) and refreshes the status line.
void UpdateToolStatus();
// The current tool's status, or the selected item's caption path.
void RefreshToolStatusLine();
void CollapseToolsDialog();
void ExpandToolsDialog();
// Adds the area tools' items under the "Area" folder while the tree is
// built (the area tools register it at start-up).
typedef void (*AreaItemsBuilder)(CBrowseable* areaFolder, CUITreeBrowser* tree);
void SetAreaItemsBuilder(AreaItemsBuilder builder);
// The palette's "Terrains" item (null without the dialog).
CBrowseable* GetTerrainsToolItem();
// Moves the palette's highlight to `item` without replacing the tool: the
// selected item's open settings panel is handed to it and it is selected
// without closing or opening panels. Nothing when it is already selected.
void HighlightToolItem(CBrowseable* item);
// Selects the tree item of the path of English captions joined by ">"
// ("Height>Raise/lower"); false when no item has that path.
bool SelectToolByPath(const std::string& path);

// A tree action of the editor's keys (the shortcut table's numbers 5 to
// 19: previous, next, up, down, the n-th sibling, the default tool); true
// once there is a tree (the key is consumed).
bool ToolTreeAction(int32_t action);

// Deletes a map object as the editor does: its properties dialog and its
// named-object entry go, it leaves the map (the pass grid under its
// footprint recomputed), the selection tool forgets it and it is deleted.
// Nothing for null.
void EditorOnObjectRemoved(CZNMapObj* object);
// Removes and deletes every building of the settlement, then the
// settlement itself.
void DeleteSettlementWithBuildings(CZNSettlement* settlement);
