// Dialogs and template dialogs.
#include "ui/dialog.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "gfx/window_internal.h"
#include "os/clipboard.h"
#include "text/wide_font.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

DM_DEFINE_CLASS(CUIDialog)
const char CUITemplateDlg::s_className[] = "CUITemplateDlg";

namespace {

constexpr uint32_t kVkTab = 9, kVkEnter = 13, kVkEsc = 27, kDialogVkControl = 17;

bool CtrlHeld(CWindow* w) {
  CDesktop* d = w->Desktop();
  return d && d->GetSystem() && d->GetSystem()->IsKeyDown(kDialogVkControl);
}

// Frame code of a point of a detached dialog's OS window: its drag zone,
// whose masks are the window system's frame codes (21 caption).
int32_t DetachedHitTest(CSystemWindow* window, TShortPoint point, int32_t) {
  const TMsgAddress target = window->GetEventTarget();
  if (target.kind != kMsgAddrWindow || !target.ptr) return 0;
  CWindow* desktop = reinterpret_cast<CWindow*>(target.ptr);
  // The detached dialog is expected to be the first child of the OS window's desktop; a first
  // child of another class gives frame code 0.
  CUIDialog* dialog = KindOf<CUIDialog>(desktop->FirstChild());
  return dialog ? static_cast<int32_t>(dialog->GetDragZone(point)) : 0;
}

}  // namespace

CUIDialog::CUIDialog(CWindow* parent, const TShortRect* rect, uint32_t style)
    : CWindow(parent, rect, style & ~kUiCreated), m_layout(Rect()) {}

CUIDialog::~CUIDialog() {
  // Tells the holder of the watched variable that the dialog is gone, so that variable has to
  // outlive the dialog or m_watcher has to be cleared first.
  if (m_watcher) *m_watcher = 0;
}

// Children are placed before the dialog itself. Each is offered the new rect and the layout rect
// and, if it answers 0, is shifted by the dialog's own movement. An unchanged rect returns early,
// so no child hears of it.
void CUIDialog::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  const TShortRect old = Rect();
  if (rect.left == old.left && rect.top == old.top && rect.right == old.right &&
      rect.bottom == old.bottom)
    return;
  if (moveChildren) {
    TShortRect newRect = rect;
    TShortRect layout = m_layout;
    for (CWindow* c = LastChild(); c;) {
      CWindow* prev = c->Prev();
      if (!UIDeliver(c, kUiMsgParentResized, reinterpret_cast<uintptr_t>(&newRect),
                     reinterpret_cast<uintptr_t>(&layout)))
        c->SetRect(wnd::Offset(c->Rect(), rect.left - old.left, rect.top - old.top), false, true);
      c = prev;
    }
    invalidate = true;
  }
  CWindow::SetRect(rect, invalidate, false);
}

CWindow* CUIDialog::GetCursorAt(TShortPoint point, CCursor** cursor) {
  if (Cursor() && GetDragZone(point) != 0) {
    *cursor = Cursor();
    return this;
  }
  return CWindow::GetCursorAt(point, cursor);
}

bool CUIDialog::ClickButton(uint32_t id) {
  if (id == 0) return false;
  CUIButton* button = FindChildAs<CUIButton>(id);
  if (!button) return false;
  // Posts the button's usual click report to the button's own target; true means the button
  // exists, not that the report was received.
  button->NotifyTarget(kUiMsgNotify, id, static_cast<uintptr_t>(button->GetCheck()));
  return true;
}

int32_t CUIDialog::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case kMsgDesktopResized:
      if ((GetStyle() & kUiOwnOSWindow) && Desktop()) SetRect(Desktop()->Rect(), false, true);
      break;
    case kUiMsgTextEnter:
      ClickButton(m_enterId);
      break;
    default:
      break;
  }
  return 0;
}

void CUIDialog::OnNotify(uint32_t code, uintptr_t value1, uintptr_t) {
  // Accepts the key from the dialog itself or from a direct child, whose event arrives raised once
  // by 0x8000; a key that climbed two levels does not match.
  if (code != kUiKeyUp && code != kUiKeyUp + kUiPassedOn) return;
  const uint32_t key = static_cast<uint32_t>(value1 & 0xFFFF);
  if (key == kVkEsc) ClickButton(m_escId);
  else if (key == kVkEnter) ClickButton(m_enterId);
}

void CUIDialog::OnMouseNotify(uint32_t code, TShortPoint point) {
  CDesktop* desktop = Desktop();
  switch (code) {
    case kUiLDown:
      m_dragPoint = point;
      if (desktop) desktop->SetFocus(this);
      m_zone = GetDragZone(point);
      if (m_zone && desktop) desktop->SetCapture(this);
      [[fallthrough]];
    // A press on a child arrives here as 0x8111: it only raises the dialog and starts no drag or
    // focus change.
    case kUiLDown + kUiPassedOn:
      if (Parent() && Parent()->FirstChild() != this) Parent()->BringToFront(this, true);
      break;
    case kUiMouseMove:
      if (m_zone) DragTo(point);
      break;
    case kUiLUp:
      if (desktop && desktop->GetCapture() == this) desktop->SetCapture(nullptr);
      m_zone = 0;
      break;
    case kMouseCaptureLost:
      m_zone = 0;
      break;
    default:
      break;
  }
}

namespace {

// Moves one edge by `delta` and keeps the size within [minimum, maximum] by
// moving that edge back; answers true when it was clamped.
bool MoveEdge(int16_t* edge, int16_t other, int32_t delta, bool isFar, int16_t minimum,
              int16_t maximum) {
  *edge = static_cast<int16_t>(*edge + delta);
  // Edges are inclusive, hence the + 1. With left 0, right 299, a minimum of 200 and a delta of
  // 150, left becomes 150 and the size 150, so left is put back to 299 - 200 + 1 = 100.
  const int32_t size = isFar ? *edge - other + 1 : other - *edge + 1;
  int32_t limit = 0;
  if (size > maximum) limit = maximum;
  else if (size < minimum) limit = minimum;
  else return false;
  *edge = static_cast<int16_t>(isFar ? other + limit - 1 : other - limit + 1);
  return true;
}

}  // namespace

void CUIDialog::DragTo(TShortPoint point) {
  const int32_t dx = point.x - m_dragPoint.x, dy = point.y - m_dragPoint.y;
  TShortRect r = Rect();
  // After a clamp the reference point becomes the edge, not the pointer. With left held at 100 and
  // the pointer at 120, the next delta is measured from 100, so the edge stays until the pointer
  // comes back past it.
  TShortPoint next = point;
  // 21 must be tested first: as bits it is 16 + 4 + 1 and would otherwise drag the top and left
  // edges. In the other branch the bits combine, so 5 is the top left corner.
  if (m_zone == 21) {
    r = wnd::Offset(r, dx, dy);
  } else {
    if ((m_zone & 4) && MoveEdge(&r.top, r.bottom, dy, false, m_minH, m_maxH)) next.y = r.top;
    if ((m_zone & 8) && MoveEdge(&r.bottom, r.top, dy, true, m_minH, m_maxH)) next.y = r.bottom;
    if ((m_zone & 1) && MoveEdge(&r.left, r.right, dx, false, m_minW, m_maxW)) next.x = r.left;
    if ((m_zone & 2) && MoveEdge(&r.right, r.left, dx, true, m_minW, m_maxW)) next.x = r.right;
  }
  SetRect(r, true, true);
  m_dragPoint = next;
}

void CUIDialog::OnCreate() {
  // The baseline rect is fixed before the children store their anchors, so later resizes measure
  // layout and anchors from the same state.
  m_layout = Rect();
  for (CWindow* c = FirstChild(); c;) {
    CWindow* next = c->Next();
    UIDeliver(c, kUiMsgParentCreated, 0, 0);
    c = next;
  }
  Invalidate(nullptr, true);
  CDesktop* desktop = Desktop();
  if (desktop && (GetStyle() & kUiModal)) {
    desktop->SetModalWindow(this);
    if (m_focusId == 0) desktop->SetFocus(this);
  }
  if (desktop && m_focusId != 0) desktop->SetFocus(FindChild(static_cast<int32_t>(m_focusId)));
  ModifyStyle(kUiCreated, 0, true);
}

// Makes the current rects the new baseline, so the next resize shares out its change from here and
// not from the size at creation.
void CUIDialog::OnResized() {
  m_layout = Rect();
  for (CWindow* c = FirstChild(); c;) {
    CWindow* next = c->Next();
    UIDeliver(c, kUiMsgResizeFinished, 0, 0);
    c = next;
  }
}

int32_t CUIDialog::Close(int32_t result) {
  if ((GetStyle() & kUiOwnOSWindow) && m_osWindow) {
    // Destroying the OS window destroys its desktop and this dialog with it.
    CSystemWindow* window = m_osWindow;
    CSystem* system = window->GetSystem();
    if (system && system->IsMainWindow(window)) system->DestroyMainWindow(window);
    else delete window;
    return 0;
  }
  CWindow* parent = Parent();
  if (parent) {
    const int32_t answer =
        UISendMessage(this, parent, kUiMsgDialogClosing, static_cast<uintptr_t>(result), 0);
    // The parent is asked by a sent message, so its refusal is known before anything is torn down.
    if (answer != 0) return answer;
  }
  CDesktop* desktop = Desktop();
  Invalidate(nullptr, true);
  delete this;
  // parent and desktop are locals read before the delete, since no member can be used now. The
  // first remaining child of the parent with the modal bit becomes the modal window.
  if (parent && desktop) {
    for (CWindow* c = parent->FirstChild(); c; c = c->Next()) {
      if (c->GetStyle() & kUiModal) {
        desktop->SetModalWindow(c);
        break;
      }
    }
  }
  return 0;
}

const char* CUIDialog::DetachToOSWindow(const UIOSWindowDesc* desc) {
  if (!desc) return ERR_BADPARAMS;
  CWindow* oldParent = Parent();
  SetParent(nullptr, true);
  CSystemWindow* window = desc->system ? desc->system->CreateMainWindow() : nullptr;
  CDesktop* desktop = nullptr;
  if (window) {
    if (desc->title) window->SetTitle(desc->title);
    window->SetArea(desc->rect, 1);
    // The desktop is made only if Create answers 0. A failed window and a failed CDesktop
    // allocation both leave desktop null and share the cleanup below.
    if (!window->Create()) desktop = new (std::nothrow) CDesktop(window);
    if (!desktop) {
      if (desc->system->IsMainWindow(window)) desc->system->DestroyMainWindow(window);
      else delete window;
      window = nullptr;
    }
  }
  if (!desktop) {
    // Back under the old parent: a dialog left without one would never be
    // drawn or freed.
    if (oldParent) SetParent(oldParent, true);
    return ERR_NOTENOUGHMEM;
  }
  window->SetMinDrawingSize(m_minW, m_minH);
  if (m_maxW > 0 && m_maxH > 0) window->SetMaxDrawingSize(m_maxW, m_maxH);
  window->SetHitTestCallback(DetachedHitTest);
  SetParent(desktop, false);
  m_osWindow = window;
  // This bit switches Close to destroying the OS window and makes OnMessage follow the desktop's
  // size, so it is set only once m_osWindow is valid.
  ModifyStyle(kUiOwnOSWindow, 0, false);
  SetRect(desktop->Rect(), false, true);
  Invalidate(nullptr, true);
  return nullptr;
}

uint32_t CUIDialog::GetDragZone(TShortPoint) { return 0; }

void CUIDialog::ModifyChildStyle(uint32_t id, uint32_t set, uint32_t clear, bool redraw) {
  if (CWindow* child = CWindow::FindChild(static_cast<int32_t>(id)))
    child->ModifyStyle(set, clear, redraw);
}

CWindow* CUIDialog::FindChild(int32_t id, const char* className) {
  CWindow* child = CWindow::FindChild(id);
  return child && child->IsKindOf(className) ? child : nullptr;
}

// ---- template dialog ----

CUITemplateDlg::CUITemplateDlg(CWindow* parent) : CUIDialog(parent, nullptr, kUiVisible) {}

namespace {

// Bits 16 to 23: 0x20103 has role 2, a radio button, and 0x30002 role 3, a page button.
uint32_t IdRole(uint32_t id) { return (id >> 16) & 0xFF; }

// The buttons among the children whose ids agree with `id` above the low byte.
std::vector<CUIButton*> GroupButtons(CWindow* dialog, uint32_t id) {
  std::vector<CUIButton*> out;
  for (CWindow* c = dialog->FirstChild(); c; c = c->Next()) {
    CUIButton* b = KindOf<CUIButton>(c);
    // The page byte takes part too: 0x20103 and 0x20107 form one group, 0x1020103 belongs to
    // another.
    if (b && (static_cast<uint32_t>(b->GetId()) & ~0xFFu) == (id & ~0xFFu)) out.push_back(b);
  }
  return out;
}

}  // namespace

int32_t CUITemplateDlg::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id >= kUiIdCloseFirst && id <= kUiIdCloseLast) {
      Close(static_cast<int32_t>(id - kUiIdCloseFirst));
      return 0;  // the dialog may be gone
    }
    if (IdRole(id) == 2) {
      for (CUIButton* b : GroupButtons(this, id))
        b->SetCheck(static_cast<uint32_t>(b->GetId()) == id ? 1 : 0, true);
    } else if (IdRole(id) == 3) {
      SelectPage(id & 0xFFFF);
    }
  } else if (msg->id == kUiMsgTextChanged && (GetStyle() & kUiOwnOSWindow)) {
    CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr)
                                                         : nullptr;
    if (sender && sender == CWindow::FindChild(static_cast<int32_t>(kUiIdTitle))) CopyTitle();
  } else if (msg->id == kUiKeyUp + kUiPassedOn && ((msg->param1 >> 16) & 0xFFFF) == kVkTab) {
    NextTabStop();
    return 0;
  }
  return CUIDialog::OnMessage(msg);
}

void CUITemplateDlg::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if ((code == kUiKeyUp || code == kUiKeyUp + kUiPassedOn) && (value1 & 0xFFFF) == kVkTab &&
      Desktop() && Desktop()->GetFocus() && !CtrlHeld(this))
    NextTabStop();
  CUIDialog::OnNotify(code, value1, value2);
}

void CUITemplateDlg::OnCreate() {
  // Page 1 is chosen before the base sets the focus and kUiCreated, so the style bits already fit
  // the page by then.
  SelectPage(1);
  CUIDialog::OnCreate();
  if (GetStyle() & kUiOwnOSWindow) CopyTitle();
}

void CUITemplateDlg::CopyTitle() {
  CUITextW* title = FindChildAs<CUITextW>(kUiIdTitle);
  if (!title || !m_osWindow) return;
  std::u16string text(title->GetBuffer() ? title->GetBuffer() : u"",
                      static_cast<size_t>(std::min(title->GetLength(), 256)));
  const std::string utf8 = os::Utf16ToUtf8(text.data(), text.size());
  m_osWindow->SetTitle(utf8.c_str());
}

// Places the ornaments around the middle of the title. For a title of 100..299, w is 100 and c
// 200; text 80 wide gives h = 40 and d = 60, so the left ornament ends at 139 and the right one
// starts at 260. Longer text stops counting at half the title's width. Without a title or left
// ornament nothing moves; the right one is optional.
bool ArrangeTitleOrnaments(CUIDialog* dialog, uint32_t titleId, uint32_t leftId,
                           uint32_t rightId) {
  if (!dialog) return false;
  CUITextW* title = dialog->FindChildAs<CUITextW>(titleId);
  CUIControl* left = dialog->FindChildAs<CUIControl>(leftId);
  if (!title || !left) return false;
  CUIControl* right = rightId ? dialog->FindChildAs<CUIControl>(rightId) : nullptr;
  const TShortRect t = title->Rect();
  const int32_t w = (t.right - t.left + 1) / 2;
  const int32_t c = t.left + w;
  int32_t x0 = 0, x1 = 0;
  title->GetCharPos(0, &x0, nullptr, nullptr);
  title->GetCharPos(title->GetLength(), &x1, nullptr, nullptr);
  const int32_t h = (x1 - x0) / 2;
  const int32_t d = std::min(w, h) + 20;
  float metrics[14] = {};
  if (title->GetFont()) title->GetFont()->GetMetrics(metrics);
  const int32_t lineHeight = static_cast<int32_t>(metrics[0] + metrics[4]);
  auto place = [&](CUIControl* o, int32_t newLeft) {
    const TShortRect r = o->Rect();
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    const int32_t top = t.top + (lineHeight - (height + 1)) / 2;
    const TShortRect n{static_cast<int16_t>(newLeft), static_cast<int16_t>(top),
                       static_cast<int16_t>(newLeft + width), static_cast<int16_t>(top + height)};
    o->SetRect(n, true, true);
    // SetRect leaves the anchor alone, so without this the next parent resize would place the
    // ornament from its old anchor again.
    o->SetAnchorRect(n);
  };
  const TShortRect lr = left->Rect();
  place(left, c - d - 1 - (lr.right - lr.left));
  if (right) place(right, c + d);
  return true;
}

uint32_t CUITemplateDlg::GetDragZone(TShortPoint point) {
  // Zones are INACTIVE controls, so the window rule finds them, not HitTest.
  for (CWindow* c = FirstChild(); c; c = c->Next()) {
    if (!(c->GetStyle() & kUiVisible) || !wnd::Contains(c->Rect(), point)) continue;
    const uint32_t id = static_cast<uint32_t>(c->GetId());
    // The first visible child containing the point decides, so a control in front of a zone blocks
    // it. Ids 0x10001 to 0x10015 give zones 1 to 21, the values DragTo takes apart.
    return (id >= kUiIdDragFirst && id <= kUiIdDragLast) ? id - 0x10000 : 0;
  }
  return 0;
}

const char* CUITemplateDlg::CreateControls(CUITemplateReader* reader,
                                           const UIControlType* registry) {
  return UICreateControls(this, reader, nullptr, registry);
}

const char* CUITemplateDlg::LoadLayout(const char* path, const char* root, const char* params,
                                       const UIControlType* registry) {
  // Stays cleared until OnCreate runs, also when loading fails below.
  ModifyStyle(0, kUiCreated, false);
  if (!path || !*path) return ERR_BADPARAMS;
  const std::string rootName = root ? std::string(root) : UITemplateRootName(path);
  const std::string paramsName = params ? std::string(params) : UITemplateParamsName(rootName);
  CHashIni ini(100, 1000, nullptr, false);
  if (const char* err = ini.Load(path)) return err;
  CUITemplateReader reader;
  reader.Init(&ini, paramsName.c_str(), rootName.c_str());
  const char* err = CreateControls(&reader, registry);
  reader.Release();
  return err;
}

void CUITemplateDlg::SelectPage(uint32_t page) {
  // Collected first and raised after the loop, because BringToFront reorders the child list being
  // walked.
  std::vector<CWindow*> front;
  for (CWindow* c = FirstChild(); c; c = c->Next()) {
    const uint32_t id = static_cast<uint32_t>(c->GetId());
    const uint32_t style = c->GetStyle();
    // The top byte of an id is its page: 0x2000005 belongs to page 2, while ids up to 0xFFFFFF are
    // left alone here. kUiHiddenByPage marks what this method hid, so a control hidden for another
    // reason is not shown when its page returns.
    if (id > 0xFFFFFF) {
      if ((id >> 24) == page && (style & kUiHiddenByPage))
        c->SetStyle((style | kUiVisible) & ~kUiHiddenByPage, false);
      else if ((id >> 24) != page && (style & kUiVisible))
        c->SetStyle((style & ~kUiVisible) | kUiHiddenByPage, false);
    }
    CUIButton* b = KindOf<CUIButton>(c);
    if (b && IdRole(id) == 3) {
      const bool mine = (id & 0xFFFF) == page;
      // The chosen page's button gets check 0 and the others 1, the reverse of the radio groups.
      b->SetCheck(mine ? 0 : 1, true);
      if (mine) front.push_back(c);
    }
  }
  for (CWindow* c : front) BringToFront(c, true);
  // The whole dialog with its controls: the controls shown and hidden above
  // changed without a redraw of their own, so the area they cover must not
  // be left out as "covered by a child".
  Invalidate(nullptr, false);
  m_page = page;
}

int32_t CUITemplateDlg::GetRadioValue(uint32_t id) {
  for (CUIButton* b : GroupButtons(this, id))
    if (b->GetCheck() != 0) return static_cast<int32_t>(b->GetId() & 0xFF);
  return -1;
}

void CUITemplateDlg::SetRadioValue(uint32_t groupId, uint32_t value) {
  // Group 0x20100 with value 3 targets 0x20103; value 0 targets the button whose id is groupId
  // itself. If no id matches, the whole group ends up unchecked.
  const uint32_t target = value != 0 ? (groupId & ~0xFFu) | (value & 0xFF) : groupId;
  for (CUIButton* b : GroupButtons(this, groupId))
    b->SetCheck(static_cast<uint32_t>(b->GetId()) == target ? 1 : 0, true);
}

void CUITemplateDlg::NextTabStop() {
  CDesktop* desktop = Desktop();
  if (!desktop) return;
  CWindow* start = desktop->GetFocus();
  // A focus inside a combo box's drop-down counts as the combo box.
  if (start) {
    if (auto* drop = KindOf<CUIComboBox::CUIComboDlg>(start->Parent())) start = drop->Owner();
  }
  if (!start || start->Parent() != this) return;
  // Walks the siblings by Prev, wrapping from the first child to the last, until it is back at
  // start. New controls become the first child, so this is creation order unless something was
  // brought to the front. Ids without a page byte qualify whatever page is selected.
  for (CWindow* w = start->Prev() ? start->Prev() : LastChild(); w && w != start;
       w = w->Prev() ? w->Prev() : LastChild()) {
    const uint32_t id = static_cast<uint32_t>(w->GetId());
    if ((w->GetStyle() & kUiTabStop) && (id < 0x1000000 || (id >> 24) == m_page)) {
      desktop->SetFocus(w);
      return;
    }
  }
}
