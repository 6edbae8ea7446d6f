// Small helpers the conversation, sequence and note panels share: typed
// lookups of a panel's controls and a record of what each text field was
// last given, so that reading a field back changes nothing unless the user
// edited it. A text longer than its control's buffer is shown cut; thanks
// to the record the cut text never replaces the whole one at the next
// write, unless that field itself was edited.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/message_heap.h"
#include "foundation/object.h"
#include "gfx/window.h"

class CUIButton;
class CUIComboBox;
class CUISList;
class CUITextW;
struct UIListItem;

namespace panelfields {

template <class T>
T* Child(CWindow* panel, uint32_t id) {
  CWindow* w = panel ? panel->FindChild(static_cast<int32_t>(id)) : nullptr;
  return w ? KindOf<T>(w) : nullptr;
}

// Global translation table, empty context unless given.
std::string Tr(const char* text, const char* context = "");

// The text of a text control: set (shown at once), or read into *out
// (false, *out untouched, without the control).
void SetText(CWindow* panel, uint32_t id, const std::string& text);
bool GetText(CWindow* panel, uint32_t id, std::string* out);
// Lists whose rows hold heap copies of their texts: the free callback that
// releases a row's copy, a row appended with a copy of `text` (the list's
// error name, the copy freed, on failure), and a combo box emptied (its
// selection none).
void FreeItemText(CUISList* list, UIListItem* item);
const char* AddListRow(CUISList* list, const std::string& text, uintptr_t data);
const char* AddComboEntry(CUIComboBox* combo, const std::string& text, uintptr_t data);
void ClearCombo(CUIComboBox* combo);

void Enable(CWindow* panel, uint32_t id, bool on);
void Show(CWindow* panel, uint32_t id, bool on);
bool IsChecked(CWindow* panel, uint32_t id);
void SetChecked(CWindow* panel, uint32_t id, bool on);
// The id of the control that sent the message (a combo's parts report as
// the combo), or 0.
uint32_t SenderId(const HeapMessage* msg);
// The caret of a text control at 0-based (line, column), with the focus.
void PutCaret(CWindow* panel, uint32_t id, int32_t line, int32_t column);
// Empties a combo box's list and fills it with the texts (heap copies the
// list frees).
void FillCombo(CWindow* panel, uint32_t id, const std::vector<std::string>& texts);
// The edit text of a combo box (empty without one).
std::string ComboText(CWindow* panel, uint32_t id);
void SetComboText(CWindow* panel, uint32_t id, const std::string& text);
int32_t ComboSelection(CWindow* panel, uint32_t id);

class FieldMirror {
 public:
  // Puts the text into the control and remembers what it then holds.
  void Put(CWindow* panel, uint32_t id, const std::string& text);
  // Reads the control into *value when its text differs from what it was
  // last given (an edit); false, *value untouched, otherwise or without
  // the control.
  bool Take(CWindow* panel, uint32_t id, std::string* value);
  // Whether the control's text differs from what it was last given (a
  // control never given anything counts as changed when not empty).
  bool Changed(CWindow* panel, uint32_t id) const;
  // What the control holds now (no record involved).
  static std::string Now(CWindow* panel, uint32_t id);
  void Forget() { m_shown.clear(); }

 private:
  std::map<uint32_t, std::string> m_shown;
};

}  // namespace panelfields
