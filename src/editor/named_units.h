// The explorer's "Named units" branch under the current map: one item per
// unit that the name registry holds, opening the unit's properties docked
// in the explorer window. Renaming a unit through its properties keeps the
// branch of every open explorer window in step.
#pragma once

#include <cstdint>

#include "editor/explorer.h"

class CZNScriptObj;

class CUIAdvNamedUnitBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdvNamedUnitBrowseable(const char* caption, uint16_t handle);
  // A CObjPropsDlg over the unit alone, section "AdvUnitProps".
  void OpenPanel() override;
};

// Explorer path of the branch node.
extern const char kNamedUnitsPath[];  // "CurMap/NamedUnits"

void BuildNamedUnitsBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
// Names the unit and keeps every tree's item in step (an emptied name
// leaves the item captioned "Unnamed").
void RenameNamedUnit(CZNScriptObj* object, const char* name);
// A registered item for a unit's handle, or null when it names no unit.
CBrowseable* MakeNamedUnitItem(uint16_t handle);
