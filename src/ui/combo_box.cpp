// The combo box: its parts, the drop-down that carries them, opening,
// closing, selection, and the mouse and keys of the drop-down.
#include "ui/combo_box.h"

#include <algorithm>

#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "gfx/window_internal.h"
#include "os/clipboard.h"
#include "text/wide_font.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/text_w.h"

DM_DEFINE_CLASS(CUIComboBox)
const char CUIComboBox::CUIComboDlg::s_className[] = "CUIComboBox::CUIComboDlg";

namespace {

// Answers of PartAt; the drop-down treats both arrow buttons and the scroll bar as one part.
enum { kPartOther, kPartEdit, kPartList, kPartScroll, kPartButton };
constexpr uint32_t kVkControl = 17;

TShortRect Box(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
          static_cast<int16_t>(b)};
}

// Answers 12 without a font. The lower limit of 1 keeps row heights positive even when the metrics
// add up to less.
int32_t FontHeight(CWideFont* font) {
  if (!font) return 12;
  float m[14];
  font->GetMetrics(m);
  return std::max(1, static_cast<int32_t>(m[0] + m[4]));
}

}  // namespace

// ---- the drop-down ----

CUIComboBox::CUIComboDlg::CUIComboDlg(CWindow* parent, CUIComboBox* owner)
    : CUITemplateDlg(parent), m_owner(owner) {}

// Clears the combo box's pointer when the drop-down goes first, so ~CUIComboBox does not delete it
// twice. In the other order the combo box has already set m_owner to null and nothing is written
// back.
CUIComboBox::CUIComboDlg::~CUIComboDlg() {
  if (m_owner && m_owner->m_dropDown == this) m_owner->m_dropDown = nullptr;
}

// Derives the rect from the combo box and m_open, so it must run again after either changes. With
// top 10 and a drop height of 100 the open bottom is 109. It calls the base SetRect directly,
// because the override below would come back here endlessly.
void CUIComboBox::CUIComboDlg::Place() {
  if (!m_owner) return;
  TShortRect r = m_owner->Rect();
  if (m_owner->m_open) r.bottom = static_cast<int16_t>(r.top + m_owner->m_dropHeight - 1);
  CUITemplateDlg::SetRect(r, true, true);
}

// The rect passed in is ignored, so no caller can move the drop-down away from its combo box.
void CUIComboBox::CUIComboDlg::SetRect(const TShortRect&, bool, bool) { Place(); }

// The frame, the list background and the scroll frame count as kPartOther, as does a point over no
// child.
int32_t CUIComboBox::CUIComboDlg::PartAt(TShortPoint point) {
  CWindow* child = ChildFromPoint(point);
  if (!child || !m_owner) return kPartOther;
  if (child == m_owner->m_edit) return kPartEdit;
  if (child == m_owner->m_list) return kPartList;
  if (child == m_owner->m_button) return kPartButton;
  if (child == m_owner->m_scroll || child == m_owner->m_up || child == m_owner->m_down)
    return kPartScroll;
  return kPartOther;
}

// Two flags carry a press over to its release. m_opened marks the press that opened the list, so
// that its release over the button does not close it again; m_scrolling marks a press on a scroll
// part, whose release must neither select nor close.
void CUIComboBox::CUIComboDlg::OnMouseNotify(uint32_t code, TShortPoint point) {
  CUIComboBox* o = m_owner;
  if (!o) return;
  const uint32_t base = code & ~kUiPassedOn;
  const int32_t part = PartAt(point);
  switch (base) {
    case kUiMouseMove:
      // The highlight follows the pointer only for moves passed on from a child, and not while a
      // scroll part is held.
      if (code == kUiMouseMove + kUiPassedOn && o->m_open && part == kPartList && !m_scrolling) {
        const int32_t i = o->m_list->ItemFromPoint(point, nullptr);
        if (i >= 0 && i != o->m_list->GetCurrent()) o->m_list->SetCurrent(i, true, true);
        // Once the pointer has been over the list, a release outside it closes the list, even in
        // the gesture that opened it.
        m_opened = false;
      }
      break;
    case kUiLDown: {
      m_opened = m_scrolling = false;
      if (part == kPartScroll) {
        m_scrolling = true;
        break;
      }
      const bool editable = (o->GetStyle() & kComboEdit) != 0;
      if (part == kPartEdit && editable) {
        o->SetDropped(false);
      } else if (part == kPartButton || part == kPartEdit) {
        // Comes before SetDropped(true), which saves the current focus: closing then gives the
        // focus back to the edit field.
        if (!(o->GetStyle() & kComboNoFocus) && Desktop()) Desktop()->SetFocus(o->m_edit);
        if (o->m_open) {
          o->SetDropped(false);
        } else {
          // Starts the highlight at the committed selection, dropping one left behind when the
          // list was last closed without a choice.
          o->m_list->SetCurrent(o->m_selection, false, true);
          o->SetDropped(true);
          m_opened = true;
        }
      } else if (part != kPartList) {
        // A press on the list itself does nothing yet; the item is taken at the release.
        o->SetDropped(false);
      }
      break;
    }
    case kUiLUp:
      if (m_scrolling) {
        m_scrolling = false;
        break;
      }
      if (o->m_open) {
        if (part == kPartList) {
          o->SetCurSel(o->m_list->GetCurrent(), true);
          o->SetDropped(false);
        } else if (!m_opened) {
          o->SetDropped(false);
        }
      }
      m_opened = false;
      break;
    case kUiLDouble:
      // A double click takes the place of a second press, so it has to mark scrolling too, or its
      // release would close the list.
      if (part == kPartScroll) m_scrolling = true;
      break;
    default:
      break;
  }
}

// Enter, Space and the arrows act on key down and only while open; Esc and Tab act on key up. The
// key code is in the low 16 bits of value1.
void CUIComboBox::CUIComboDlg::OnNotify(uint32_t code, uintptr_t value1, uintptr_t) {
  CUIComboBox* o = m_owner;
  if (!o) return;
  const uint32_t base = code & ~kUiPassedOn;
  const uint32_t key = static_cast<uint32_t>(value1 & 0xFFFF);
  if (o->m_open && base == kUiKeyDown) {
    if (key == 13 || key == 32) {
      const int32_t current = o->m_list->GetCurrent();
      // An unchanged highlight closes the list without reporting a selection.
      if (current != o->m_selection) o->SetCurSel(current, true);
      o->SetDropped(false);
      return;
    }
    if (key == 38 || key == 40) {
      // Arrow keys commit and report the current item at once while the list stays open, so a
      // later Esc does not undo them.
      o->SetCurSel(o->m_list->GetCurrent(), true);
      return;
    }
  }
  if (base == kUiKeyUp) {
    if (key == 27 && o->m_open) {
      o->SetDropped(false);
      return;
    }
    const bool ctrl = Desktop() && Desktop()->GetSystem() && Desktop()->GetSystem()->IsKeyDown(kVkControl);
    if (key == 9 && !ctrl) {
      // 0x90000 is 9 << 16, the Tab key in the upper half of the parameter. Ctrl+Tab is not passed
      // on.
      if (Parent()) UISendMessage(this, Parent(), kUiKeyUp + kUiPassedOn, 0x90000, 0);
      return;
    }
  }
}

// Relays the edit field's messages as the combo box's own, unless the drop-down is inactive or
// disabled. A parent resize stops here, so the base class cannot lay the drop-down out by itself;
// the rest still reaches the base class.
int32_t CUIComboBox::CUIComboDlg::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgParentResized) return 1;  // the combo box places it
  CUIComboBox* o = m_owner;
  if (o && !(GetStyle() & (kUiInactive | kUiDisabled))) {
    if (msg->id == kTextMsgChanged) o->NotifyTarget(kComboMsgText, 0, 0);
    else if (msg->id == kTextMsgEnter) o->NotifyTarget(kComboMsgEnter, 0, 0);
    else if (msg->id == kUiMsgParentCreated && o->m_list)
      o->m_list->ModifyStyle(kListNoFocus, 0, false);
  }
  return CUITemplateDlg::OnMessage(msg);
}

// ---- the combo box ----

CUIComboBox::CUIComboBox(CWindow* parent)
    : CUIControl(parent, nullptr, kUiVisible, 0, 0, nullptr) {}

// m_dropDown is null here if the drop-down was destroyed first. Otherwise its owner pointer is
// cleared before the delete, so its destructor leaves this half-destroyed object alone.
CUIComboBox::~CUIComboBox() {
  RunRelease();
  if (m_dropDown) {
    m_dropDown->m_owner = nullptr;
    delete m_dropDown;
  }
}

// Needs the combo box's rect to be the full open size. For the rect 10, 10, 129, 109 and a 48 x 16
// button image with a font no taller than 16, the row is 16 + 4 = 20 high, the edit row ends at 29
// and the list starts at 30.
const char* CUIComboBox::BuildParts(const UIComboLook& look) {
  m_look = look;
  const TShortRect r = Rect();
  const int32_t lineH = FontHeight(look.font);
  const int32_t buttonH = look.button ? look.button->GetHeight() : 0;
  const int32_t row = std::max(buttonH, lineH) + 4;
  m_rowHeight = row;
  // Taken before the combo box is cut to its edit row below; afterwards the full height could no
  // longer be read from the rect.
  m_dropHeight = r.bottom - r.top + 1;
  m_dropDown = new CUIComboDlg(Parent(), this);
  CUIComboDlg* dd = m_dropDown;
  dd->ModifyStyle(kUiVisible, 0, false);
  dd->Place();
  const int32_t rowBottom = r.top + row - 1;
  m_frame = new CUIBkgnd(dd, nullptr, kUiVisible | kUiInactive, 50, 0);
  m_frame->SetRect(Box(r.left, r.top, r.right, rowBottom), false, false);
  m_frame->SetColors(&look.back, &look.frame[0], &look.frame[1], nullptr, nullptr);
  // Button images hold three frames side by side, matching "AABBC", so a width of 48 gives a
  // button of 16.
  const int32_t buttonW = look.button ? look.button->GetWidth() / 3 : 0;
  m_button = new CUIButton(dd, nullptr, kUiVisible, 2, 0);
  // An empty rect, right and bottom one less than left and top, which SetImage grows to the frame
  // size. With right 129 and width 16 the button covers 114 to 129.
  m_button->SetRect(Box(r.right - buttonW + 1, r.top + (row - buttonH) / 2, r.right - buttonW,
                        r.top + (row - buttonH) / 2 - 1),
                    false, false);
  m_button->SetImage(look.button, 0, 0, "AABBC", 1);
  const uint32_t editStyle = kUiVisible | ((GetStyle() & kComboEdit) ? kTextEdit : 0);
  m_edit = new CUITextW(dd, nullptr, editStyle, 51, 0);
  m_edit->SetRect(Box(r.left + 3, r.top + (row - lineH) / 2, r.right - buttonW - 1,
                      r.top + (row - lineH) / 2 + lineH - 1),
                  false, false);
  m_edit->SetBuffer(m_text, 256, look.font, nullptr, 0);
  m_edit->SetColors(&look.text, &look.selText, &look.selBack);
  const int32_t listTop = rowBottom + 1;
  m_listBack = new CUIBkgnd(dd, nullptr, kUiVisible | kUiInactive, 306, 0);
  m_listBack->SetRect(Box(r.left, listTop, r.right, r.bottom), false, false);
  m_listBack->SetColors(&look.back, &look.frame[2], &look.frame[3], nullptr, nullptr);
  // All four images or no scroll parts: if one is missing, the list takes the full width and the
  // scroll pointers stay null.
  const bool scrollParts = look.scrollUp && look.scrollDown && look.thumb && look.scrollBack;
  const int32_t sw = scrollParts ? look.scrollUp->GetWidth() / 3 : 0;
  m_list = new CUISList(dd, nullptr,
                        kUiVisible | kUiTransparent | kListSingle | kListRows | kListTightScroll |
                            kListTextOnly,
                        1, static_cast<uint32_t>(GetId()), scrollParts ? 3 : 0,
                        static_cast<int16_t>(r.right - r.left + 1 - sw - 2),
                        static_cast<int16_t>(lineH + 1));
  m_list->SetFonts(look.font, nullptr);
  // States 4-7 get the selection colours, the others a background of -1. The int64_t cast matters:
  // mixed with a uint32_t, -1 would turn into 0xFFFFFFFF.
  for (int32_t s = 0; s < 8; ++s)
    m_list->SetStateColors(s, s >= 4 ? look.selText : look.text, s >= 4 ? int64_t(look.selBack) : -1);
  m_list->SetRect(Box(r.left, listTop, r.right - sw, r.bottom), false, false);
  for (CUIControl* c : {static_cast<CUIControl*>(m_frame), static_cast<CUIControl*>(m_edit),
                        static_cast<CUIControl*>(m_listBack), static_cast<CUIControl*>(m_list)})
    c->SetHAlign(0, 1, 0);
  m_button->SetHAlign(1, 0, 0);
  if (scrollParts) {
    const int32_t upH = look.scrollUp->GetHeight(), downH = look.scrollDown->GetHeight();
    m_up = new CUIButton(dd, nullptr, kUiVisible, 4, 3);
    m_up->SetRect(Box(r.right - sw + 1, listTop, r.right - sw, listTop - 1), false, false);
    m_up->SetImage(look.scrollUp, 0, 0, "AABBC", 1);
    m_down = new CUIButton(dd, nullptr, kUiVisible, 5, 3);
    // Placed so that the grown button ends at r.bottom: with bottom 109 and an image 10 high it
    // covers 100 to 109.
    m_down->SetRect(Box(r.right - sw + 1, r.bottom - downH + 1, r.right - sw, r.bottom - downH),
                    false, false);
    m_down->SetImage(look.scrollDown, 0, 0, "AABBC", 1);
    // The strip between the arrows, shared by the scroll frame and the bar. With the list at 30 to
    // 109 and arrows 10 high it runs from 40 to 99.
    const TShortRect band = Box(r.right - sw + 1, listTop + upH, r.right, r.bottom - downH);
    m_scrollFrame = new CUIFrame(dd, &band, kUiVisible, 9, 0);
    m_scrollFrame->SetImage(look.scrollBack, -1, -1, 1, 0,
                            static_cast<int16_t>(look.scrollBack->GetWidth() - 1), look.tileY1,
                            look.tileY2);
    m_scroll = new CUIScroll(dd, &band,
                             kUiVisible | kScrollVertical | kScrollAutoMove | kScrollAutoHide, 3, 1);
    // 4, 5 and 9 are the ids given to the up button, the down button and the scroll frame above
    // and must change together with them.
    m_scroll->SetThumb(4, 5, look.thumb, 0, 0, "AABBC");
    m_scroll->SetBackgroundId(9);
    for (CUIControl* c : {static_cast<CUIControl*>(m_up), static_cast<CUIControl*>(m_down),
                          static_cast<CUIControl*>(m_scrollFrame), static_cast<CUIControl*>(m_scroll)})
      c->SetHAlign(1, 0, 0);
  }
  dd->OnCreate();
  // Cut only now, after all parts were measured and created at full size. The base SetRect is
  // enough because Place follows.
  CUIControl::SetRect(Box(r.left, r.top, r.right, rowBottom), false, false);
  dd->Place();
  dd->OnResized();
  if (Parent()) Parent()->BringToFront(dd, false);
  if (GetStyle() & kComboNoList) m_button->ModifyStyle(0, kUiVisible, false);
  return nullptr;
}

// Changes the list area's height by dy, negative to shrink. The parts grow at the bottom, the up
// button stays and the down button moves without changing size. Null parts are skipped, since a
// combo box may have no scroll parts.
void CUIComboBox::MoveListParts(int32_t dy) {
  if (dy == 0) return;
  auto grow = [dy](CWindow* w) {
    if (!w) return;
    TShortRect r = w->Rect();
    r.bottom = static_cast<int16_t>(r.bottom + dy);
    w->SetRect(r, true, false);
  };
  grow(m_listBack);
  grow(m_list);
  grow(m_scrollFrame);
  grow(m_scroll);
  if (m_down) m_down->SetRect(wnd::Offset(m_down->Rect(), 0, dy), true, false);
}

// Does nothing when disabled, when already in the wanted state or before BuildParts. Opening saves
// the modal window and the focus and moves the drop-down to the desktop; closing undoes this in
// reverse, so the two branches must stay matched.
void CUIComboBox::SetDropped(bool open) {
  if ((GetStyle() & kUiDisabled) || open == m_open || !m_dropDown || !m_list) return;
  CDesktop* desktop = Desktop();
  CUIComboDlg* dd = m_dropDown;
  if (open) {
    int32_t area = m_dropHeight - m_rowHeight;
    if (GetStyle() & kComboAutoSize) {
      const int32_t pitch = m_list->GetItemHeight() + 2;
      const int32_t lineH = FontHeight(m_look.font);
      area = static_cast<int32_t>(m_list->GetCount()) * pitch;
      // Keeps a strip of at least one text line plus 8 pixels when the list is empty.
      if (area <= lineH + 8) area = lineH + 8;
      if (desktop && Rect().bottom + area > desktop->Rect().bottom) {
        const int32_t fit = (desktop->Rect().bottom - Rect().bottom) / std::max(1, pitch);
        // Whole rows only, and at least two even if they overhang the desktop: with 20 pixels left
        // and a pitch of 15 one row fits, but the area becomes 30.
        area = std::max(2, fit) * pitch;
      }
    }
    // m_dropHeight still holds the height of the previous opening, which is what the parts are
    // laid out for; it must be read before it is overwritten.
    const int32_t oldArea = m_dropHeight - m_rowHeight;
    m_dropHeight = m_rowHeight + area;
    // Set before Place, which adds the drop height only while m_open is true.
    m_open = true;
    dd->Place();
    MoveListParts(area - oldArea);
    dd->OnResized();
    m_list->SetItemCount(m_list->GetCount(), true);
    if (desktop) {
      m_savedModal = desktop->GetModalWindow();
      m_savedFocus = desktop->GetFocus();
      desktop->SetModalWindow(dd);
      if (!(GetStyle() & kComboNoFocus)) desktop->SetFocus(m_list);
      dd->SetParent(desktop, true);
    }
    if (m_list->GetCurrent() >= 0) m_list->EnsureVisible(uint32_t(m_list->GetCurrent()), false, true);
  } else {
    m_open = false;
    if (desktop) {
      // With kComboNoFocus the opening left the focus alone, so there is nothing to give back.
      if (!(GetStyle() & kComboNoFocus)) desktop->SetFocus(m_savedFocus);
      desktop->SetModalWindow(m_savedModal);
    }
    if (Parent()) dd->SetParent(Parent(), true);
  }
  // On closing this is the step that shrinks the drop-down to the edit row, since m_open is now
  // false.
  dd->Place();
  if (dd->Parent()) dd->Parent()->BringToFront(dd, true);
  Invalidate(nullptr, true);
}

// An index outside the list, such as -1 or 9 with five items, clears the selection and the edit
// text and is reported as -1 cast to uintptr_t. With notify set the target is told even if the
// index did not change; callers that mind must compare first.
void CUIComboBox::SetCurSel(int32_t index, bool notify) {
  if (!m_list || !m_edit) return;
  m_list->Select(-1, false, false, true);
  if (index >= 0 && index < static_cast<int32_t>(m_list->GetCount())) {
    m_selection = index;
    m_list->Select(index, true, false, true);
    m_list->SetCurrent(index, false, true);
    m_list->EnsureVisible(static_cast<uint32_t>(index), false, true);
    const UIListItem* item = m_list->GetItem(static_cast<uint32_t>(index));
    m_edit->SetText(item && item->text ? item->text : "", true);
  } else {
    m_selection = -1;
    m_edit->SetText("", true);
  }
  if (notify) NotifyTarget(kComboMsgSelection, static_cast<uintptr_t>(m_selection), 0);
}

// m_selection does not follow removals from the list: an index of 4 with three items left answers
// -1.
int32_t CUIComboBox::GetCurSel() {
  return m_list && m_selection < static_cast<int32_t>(m_list->GetCount()) ? m_selection : -1;
}

void CUIComboBox::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  CUIControl::SetRect(rect, invalidate, moveChildren);
  if (m_dropDown) m_dropDown->Place();
}

// Mirrors the combo box's style onto its parts. They are null before BuildParts, hence the checks.
void CUIComboBox::SetStyle(uint32_t style, bool redraw) {
  if (m_button) {
    if (style & kComboNoList) {
      m_button->ModifyStyle(0, kUiVisible, redraw);
      SetDropped(false);
    } else if (!(style & kUiInactive)) {
      m_button->ModifyStyle(kUiVisible, 0, redraw);
    }
  }
  if (m_edit) {
    if (style & kComboEdit) m_edit->ModifyStyle(kTextEdit, 0, redraw);
    else m_edit->ModifyStyle(0, kTextEditBit, redraw);
  }
  if (m_dropDown) {
    // ModifyStyle takes the bits to set, then the bits to clear, so this pair copies kUiVisible in
    // either direction.
    m_dropDown->ModifyStyle(style & kUiVisible, ~style & kUiVisible, redraw);
    for (CWindow* w : {static_cast<CWindow*>(m_edit), static_cast<CWindow*>(m_list),
                       static_cast<CWindow*>(m_dropDown)}) {
      if (!w) continue;
      if (style & kUiInactive) w->ModifyStyle(kUiInactive, 0, redraw);
      else w->ModifyStyle(0, kUiInactive, redraw);
    }
    if (m_button && (style & kUiInactive)) {
      // An inactive combo box loses its drop button; the branch at the top shows it again once the
      // style is active and allows a list.
      m_button->ModifyStyle(kUiInactive, kUiVisible, redraw);
      SetDropped(false);
    } else if (m_button) {
      m_button->ModifyStyle(0, kUiInactive, redraw);
    }
  }
  if (m_button) m_button->ModifyStyle(style & kUiDisabled, ~style & kUiDisabled, redraw);
  // Stored last because SetDropped tests the stored style: if kUiDisabled were already in it, the
  // calls above could not close an open list.
  CUIControl::SetStyle(style, redraw);
}

// The drop-down is a sibling, not a child, so the combo box runs its creation and layout when the
// parent is created.
int32_t CUIComboBox::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgParentCreated && m_dropDown) {
    m_dropDown->OnCreate();
    m_dropDown->Place();
    m_dropDown->OnResized();
  }
  return CUIControl::OnMessage(msg);
}

// Passes focus on to the edit field, so the combo box does not keep it. A Tab release while a part
// of the drop-down has the focus goes to the combo box's parent instead; Ctrl+Tab takes the normal
// path.
void CUIComboBox::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  CDesktop* desktop = Desktop();
  if (code == kNotifyFocusGained && desktop && m_edit) {
    desktop->SetFocus(m_edit);
    return;
  }
  if (code == kUiKeyUp && (value1 & 0xFFFF) == 9 && desktop && desktop->GetFocus() &&
      m_dropDown && desktop->GetFocus()->Parent() == m_dropDown &&
      !(desktop->GetSystem() && desktop->GetSystem()->IsKeyDown(kVkControl))) {
    if (Parent()) Parent()->OnNotify(kUiKeyUp, 9, 0);
    return;
  }
  CUIControl::OnNotify(code, value1, value2);
}
