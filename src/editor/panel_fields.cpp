/*
 * Finds a panel's controls by id and reads or changes them, with a missing panel or control
 * treated as nothing to do or as an empty result. List and combo rows own heap copies of their
 * texts, made with strdup and released by one free callback, so each function that fills or
 * empties a list installs that callback first. FieldMirror goes through the same lookups and
 * remembers the text each control held after its last Put or Take, which lets callers tell a
 * user's edit from text the program placed there.
 */
#include "editor/panel_fields.h"

#include <cstdlib>
#include <cstring>

#include "foundation/translation_table.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace panelfields {

namespace {

// Lets FieldMirror treat a plain text field and the edit part of a combo box alike.
CUITextW* TextOf(CWindow* panel, uint32_t id) {
  if (CUITextW* t = Child<CUITextW>(panel, id)) return t;
  if (CUIComboBox* c = Child<CUIComboBox>(panel, id)) return c->GetEdit();
  return nullptr;
}

}  // namespace

// Pairs with strdup, so a row whose text came from anywhere but malloc must not be in such a list.
// The pointer is nulled so that a second call frees nothing.
void FreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// On success the copy belongs to the list, on failure it is still ours and is freed here. A null
// result means success.
const char* AddListRow(CUISList* list, const std::string& text, uintptr_t data) {
  if (!list) return "BADPARAMS";
  list->SetFreeCallback(FreeItemText);
  char* copy = strdup(text.c_str());
  const char* err = list->InsertItem(copy, nullptr, data, 0, list->GetCount(), true);
  if (err) std::free(copy);
  return err;
}

// A missing combo becomes a null list, which AddListRow answers with "BADPARAMS".
const char* AddComboEntry(CUIComboBox* combo, const std::string& text, uintptr_t data) {
  return AddListRow(combo ? combo->GetList() : nullptr, text, data);
}

void ClearCombo(CUIComboBox* combo) {
  CUISList* list = combo ? combo->GetList() : nullptr;
  if (!list) return;
  list->SetFreeCallback(FreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  combo->SetCurSel(-1, false);
}

void SetText(CWindow* panel, uint32_t id, const std::string& text) {
  if (CUITextW* t = Child<CUITextW>(panel, id)) t->SetText(text.c_str(), true);
}

bool GetText(CWindow* panel, uint32_t id, std::string* out) {
  CUITextW* t = Child<CUITextW>(panel, id);
  if (!t) return false;
  *out = t->GetTextUtf8();
  return true;
}

// Without a table the text comes back as it is and the context is ignored.
std::string Tr(const char* text, const char* context) {
  return g_gameTranslation ? g_gameTranslation->Translate(text, context) : std::string(text);
}

void Enable(CWindow* panel, uint32_t id, bool on) {
  if (CWindow* w = panel ? panel->FindChild(static_cast<int32_t>(id)) : nullptr) {
    // ModifyStyle adds its first argument and removes its second, so enabling removes the disabled
    // bit, whereas Show adds the visible bit.
    if (on) w->ModifyStyle(0, kUiDisabled, true);
    else w->ModifyStyle(kUiDisabled, 0, true);
  }
}

void Show(CWindow* panel, uint32_t id, bool on) {
  if (CWindow* w = panel ? panel->FindChild(static_cast<int32_t>(id)) : nullptr) {
    if (on) w->ModifyStyle(kUiVisible, 0, true);
    else w->ModifyStyle(0, kUiVisible, true);
  }
}

bool IsChecked(CWindow* panel, uint32_t id) {
  CUIButton* b = Child<CUIButton>(panel, id);
  return b && b->GetCheck() != 0;
}

void SetChecked(CWindow* panel, uint32_t id, bool on) {
  if (CUIButton* b = Child<CUIButton>(panel, id)) b->SetCheck(on ? 1 : 0, true);
}

uint32_t SenderId(const HeapMessage* msg) {
  if (msg->sender.kind != kMsgAddrWindow || !msg->sender.ptr) return 0;
  CWindow* w = reinterpret_cast<CWindow*>(msg->sender.ptr);
  // Looks at the sender, its parent and its grandparent, and takes the first control with a
  // nonzero id. A part of a combo box without an id of its own is thus reported under the id of
  // the combo.
  for (int depth = 0; w && depth < 3; ++depth, w = w->Parent())
    if (CUIControl* c = KindOf<CUIControl>(w))
      if (c->GetId() != 0) return static_cast<uint32_t>(c->GetId());
  return 0;
}

void PutCaret(CWindow* panel, uint32_t id, int32_t line, int32_t column) {
  CUITextW* t = Child<CUITextW>(panel, id);
  if (!t) return;
  // Negative values become 0, so a caller may subtract 1 from a position that is already 0.
  t->SetCaretLineCol(line < 0 ? 0 : line, column < 0 ? 0 : column, true, false);
  if (CDesktop* d = t->Desktop()) d->SetFocus(t);
}

// Stops at the first copy or insertion that fails and keeps the rows added so far. Unlike
// ClearCombo it does not reset the selection, which is left to the caller.
void FillCombo(CWindow* panel, uint32_t id, const std::vector<std::string>& texts) {
  CUIComboBox* combo = Child<CUIComboBox>(panel, id);
  CUISList* list = combo ? combo->GetList() : nullptr;
  if (!list) return;
  list->SetFreeCallback(FreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  for (const std::string& text : texts) {
    char* copy = strdup(text.c_str());
    if (!copy) return;
    if (list->InsertItem(copy, nullptr, 0, 0, list->GetCount(), true)) {
      std::free(copy);
      return;
    }
  }
}

std::string ComboText(CWindow* panel, uint32_t id) {
  CUIComboBox* combo = Child<CUIComboBox>(panel, id);
  CUITextW* edit = combo ? combo->GetEdit() : nullptr;
  return edit ? edit->GetTextUtf8() : std::string();
}

void SetComboText(CWindow* panel, uint32_t id, const std::string& text) {
  CUIComboBox* combo = Child<CUIComboBox>(panel, id);
  if (CUITextW* edit = combo ? combo->GetEdit() : nullptr) edit->SetText(text.c_str(), true);
}

int32_t ComboSelection(CWindow* panel, uint32_t id) {
  CUIComboBox* combo = Child<CUIComboBox>(panel, id);
  return combo ? combo->GetCurSel() : -1;
}

void FieldMirror::Put(CWindow* panel, uint32_t id, const std::string& text) {
  CUITextW* t = TextOf(panel, id);
  if (!t) return;
  t->SetText(text.c_str(), true);
  // Records what the control holds, not what it was given: if "abcdef" is cut to "abcd", the
  // record is "abcd" and a later Take sees no edit.
  m_shown[id] = t->GetTextUtf8();
}

// The new text becomes the record, so a second Take without a further edit gives false. A field
// with no record counts as edited even when it is empty, unlike in Changed.
bool FieldMirror::Take(CWindow* panel, uint32_t id, std::string* value) {
  CUITextW* t = TextOf(panel, id);
  if (!t) return false;
  std::string now = t->GetTextUtf8();
  auto it = m_shown.find(id);
  if (it != m_shown.end() && it->second == now) return false;
  m_shown[id] = now;
  *value = std::move(now);
  return true;
}

bool FieldMirror::Changed(CWindow* panel, uint32_t id) const {
  CUITextW* t = TextOf(panel, id);
  if (!t) return false;
  auto it = m_shown.find(id);
  return it == m_shown.end() ? t->GetLength() > 0 : it->second != t->GetTextUtf8();
}

std::string FieldMirror::Now(CWindow* panel, uint32_t id) {
  CUITextW* t = TextOf(panel, id);
  return t ? t->GetTextUtf8() : std::string();
}

}  // namespace panelfields
