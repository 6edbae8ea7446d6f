// The explorer's Areas branch: "Area properties" under the current map with
// one item per adventure area of the map, and the area panel
// ("EditorIni/AdvArea.ini") that names, reshapes, centres on and deletes an
// area.
//
// Items carry the area's handle as their id text and find the area through
// it, so an item never reaches an area that was deleted meanwhile. The map
// tools keep the branch in step (OnAreaCreated, OnAreaDeleted) and open an
// area's item (SelectAreaItem); the panel in turn hands the area to the
// edit-areas tool through AreaToolHooks.
#pragma once

#include <cstdint>
#include <string>

#include "editor/explorer.h"
#include "foundation/geometry.h"

class AreaEditState;
class CZNArea;
class CUITreeBrowser;

// Control ids of the area panel.
enum : uint32_t {
  kAreaName = 1,
  kAreaCentre = 3,
  kAreaCentreView = 4,
  kAreaDelete = 5,
  kAreaExitField = 8,
  kAreaExitBack = 9,
  kAreaNextMap = 0x107,
  kAreaCircular = 0x21001,
  kAreaRectangular = 0x21002,
  kAreaExitField2 = 0x5000,
  kAreaExitField3 = 0x5001,
};

// What the panel asks of the area tools; each member may be null (no
// tool then takes part).
struct AreaToolHooks {
  // Makes the edit-areas tool current (selecting "Edit areas" in the tools
  // palette) unless it is.
  void (*activateEditTool)() = nullptr;
  // True while the edit-areas tool is the current map tool.
  bool (*editToolCurrent)() = nullptr;
  // The current edit-areas tool selects the area.
  void (*selectInEditTool)(CZNArea* area) = nullptr;
  // The area's shape changed under the tool (its handles are rebuilt).
  void (*areaReshaped)(CZNArea* area) = nullptr;
  // The current edit-areas tool deletes its selected area (its delete key).
  void (*deleteSelectedArea)() = nullptr;
  // Writes the editor's status line.
  void (*showStatus)(const char* text) = nullptr;
};
AreaToolHooks& GetAreaToolHooks();

// The translation of "Unnamed" (context "advarea").
std::string UnnamedAreaText();

// Builds the branch under `parent` (the current-map item) as its first
// child: every area of the map, an unnamed one given the "Unnamed" text as
// its name, sorted by caption ignoring case.
void BuildAreasBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
// A new area: its name is cleared and an "Unnamed" item joins the branch of
// every explorer, which is sorted again.
void OnAreaCreated(CZNArea* area);
// The area's item leaves every explorer (its parent selected).
void OnAreaDeleted(CZNArea* area);
// Brings up the explorer showing the area's item (opening one when none does).
void SelectAreaItem(CZNArea* area);
// Gives a new area its first shape at the map point: a circle of radius 300
// or the 400 x 400 square (m.x - 199, m.y - 199, m.x + 200, m.y + 200).
void ShapeNewArea(CZNArea* area, const TPoint& m, bool circular);
// The place tool's click: a new object of the script class "AdvArea" owned
// by the local player at the point, shaped, listed (area list and explorer
// branch) and the editor marked modified. Null (nothing placed) when the
// class cannot be created; `create` replaces the class registry (tests).
CZNArea* PlaceAdventureArea(const TPoint& m, bool circular, CZNArea* (*create)() = nullptr);
// The edit tool's delete key: the selected area leaves the state, the area
// list and every explorer and is deleted; the editor is marked modified.
// False (nothing happens) without a selected area.
bool DeleteSelectedArea(AreaEditState* state);
// Registers the branch builder with the explorer.
void InstallAreasBranch();

class CUIAdvAreaBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdvAreaBrowseable(CZNArea* area, const char* caption);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  uint16_t AreaHandle() const { return m_handle; }
  // The area, or null when it is gone.
  CZNArea* Area() const;

 private:
  uint16_t m_handle;
};

class CUIAdvAreaPanel : public CUIAdvObjListPanel {
 public:
  // Hands the area to the edit-areas tool (made current when it is not).
  CUIAdvAreaPanel(CWindow* parent, CBrowseable* owner, uint16_t area);

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void Refresh() override;
  // Name and shape. A name the named-object registry refuses (one that
  // another object has) answers "WHATAMESS" and puts the registered name
  // back into the field and the item. The exit fields are left as they are.
  const char* Apply() override;
  void OnObjectChanged(uint16_t handle) override;
  CZNArea* Area() const;

 private:
  void RenameItem(const std::string& text);
  void DeleteArea();
  uint16_t m_area;
};

// The square of side 2r around a circle, and the circle (radius half the
// width) of a rectangle: the panel's shape switch.
TRect SquareOfCircle(int32_t cx, int32_t cy, int32_t r);
void CircleOfRect(const TRect& rect, int32_t* cx, int32_t* cy, int32_t* r);
