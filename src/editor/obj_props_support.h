// Small helpers shared by the editor's object panels (properties, groups,
// item holders, item types): rows that own a copy of their text, fields by
// id, and the item type listing of the slot boxes.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/window.h"

class CTranslationTable;
class CUIComboBox;
class CUISList;
class CZNItem;
class CZNScriptObj;
class CZNTownHall;
struct HeapMessage;
struct UIListItem;

namespace objprops {

template <class T>
T* Child(CWindow* panel, uint32_t id) {
  CWindow* w = panel ? panel->FindChild(static_cast<int32_t>(id)) : nullptr;
  return w ? KindOf<T>(w) : nullptr;
}

void FreeRowText(CUISList* list, UIListItem* item);
void ClearRows(CUISList* list);
bool AddRow(CUISList* list, const std::string& text, uintptr_t data);
void ClearCombo(CUIComboBox* combo);
bool AddComboRow(CUIComboBox* combo, const std::string& text, uintptr_t data);
// The row's data, all bits set for no row.
uintptr_t RowData(CUISList* list, int32_t index);
int32_t SelectedRow(CUISList* list);

std::string Tr(const char* text, const char* context);
// The game's table, or an empty one that formats without translating.
CTranslationTable* FormatTable();
// "%s1 at (%d2, %d3)": the script class name and the map position.
std::string ObjectRowText(const CZNScriptObj* object);

void SetFieldText(CWindow* panel, uint32_t id, const std::string& text);
// False when the field is missing; the text is cut to `limit` bytes.
bool GetFieldText(CWindow* panel, uint32_t id, std::string* out, size_t limit);
// The field's decimal number when it has the number style, else 0.
int32_t FieldNumber(CWindow* panel, uint32_t id);
// Style bit 0x200 off (enabled) or on.
void SetEnabled(CWindow* panel, uint32_t id, bool on);
void SetShown(CWindow* panel, uint32_t id, bool on);
// The id of the control a message comes from (a combo's list reports as its
// combo), 0 for none.
int32_t ControlIdOf(const HeapMessage* msg);

// "<None>" then the combined item type list (row data: the 1-based
// position), the item's type selected (0 for none or an unlisted type).
void FillItemTypeCombo(CUIComboBox* combo, const CZNItem* item);
int32_t ItemTypeComboIndex(const CZNItem* item);
const char* ItemTypeNameAtComboIndex(int32_t index);

}  // namespace objprops

// Opens the inn positions window of an inn town hall.
void OpenInnPositionsFor(CZNTownHall* hall);

#include <functional>

namespace objprops {
// Walks the current map's cells row by row, each row from the left, and
// calls the step for every script object linked in a cell; a step that
// answers false ends the walk.
void VisitMapObjects(const std::function<bool(CZNScriptObj*)>& step);
}  // namespace objprops
