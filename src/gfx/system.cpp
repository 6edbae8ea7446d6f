// The system object and its message pump.
//
// Design: the os layer (src/os) delivers plain event records; the pump takes
// every waiting one, drops mouse input for windows other than the modal main
// window, and hands the rest to the COSWindow that owns the os window, which
// turns it into window messages sent synchronously to its desktop. When no
// event waits, every main window gets its Idle (the desktop repaints on the
// idle tick) and the window message queue delivers at most 100 due messages.
// The application activation that Windows reports on its own is derived here
// from the keyboard focus: the program is active while one of its windows has
// the focus.
#include "gfx/system.h"

#include <new>
#include <vector>

#include "os/cursor.h"
#include "os/display.h"
#include "os/events.h"
#include "os/time.h"
#include "os/window.h"
#include "gfx/os_window.h"
#include "gfx/system_window.h"
#include "gfx/win_cursor.h"

DM_DEFINE_CLASS(COSSystem)

namespace {

// Shared by all system objects, so the numbers order events across them; it wraps to 0 after 2^32
// events.
uint32_t g_eventSequence = 0;

// A pass takes the waiting events; events that handlers queue meanwhile are
// taken too, but never more than this many in one pass.
constexpr int32_t kMaxEventsPerPass = 10000;
constexpr int32_t kMaxDueMessagesPerPass = 100;

bool IsMouseEvent(os::EventType t) {
  return t == os::EventType::MouseMove || t == os::EventType::MouseDown ||
         t == os::EventType::MouseUp || t == os::EventType::MouseWheel;
}

// Null stands for both no window and a window of another class, so callers need a single test.
COSWindow* AsOsWindow(CSystemWindow* w) { return w ? KindOf<COSWindow>(w) : nullptr; }

}  // namespace

// ---- CSystem

CSystem::CSystem(CMessageHeap* queue) : m_queue(queue) {}

// The loop ends because DestroyMainWindow unlinks the head each time. Messages queued under this
// object's address are cancelled last, after the windows' destructors have run, so none stays
// behind with the address of a dead object.
CSystem::~CSystem() {
  while (m_firstWindow) DestroyMainWindow(m_firstWindow);
  if (m_queue) m_queue->CancelByKey(reinterpret_cast<uintptr_t>(this));
}

uint32_t CSystem::NextEventSequence() { return g_eventSequence++; }

// New windows go to the head, so walks see the latest first. The window must not be linked
// already: linking the head again would make it its own successor and the walks would never end.
void CSystem::LinkMainWindow(CSystemWindow* window) {
  if (!window) return;
  window->SetNext(m_firstWindow);
  m_firstWindow = window;
}

// Unlinks without deleting, and also ends the modal state if this window held it, so m_modalWindow
// does not keep pointing at a window that left the list.
bool CSystem::UnlinkMainWindow(CSystemWindow* window) {
  if (!window) return false;
  CSystemWindow* prev = nullptr;
  for (CSystemWindow* w = m_firstWindow; w; prev = w, w = w->GetNext()) {
    if (w != window) continue;
    if (prev) {
      prev->SetNext(w->GetNext());
    } else {
      m_firstWindow = w->GetNext();
    }
    w->SetNext(nullptr);
    if (m_modalWindow == w) m_modalWindow = nullptr;
    return true;
  }
  return false;
}

// Compares addresses and never reads through the argument, so it can be asked about a window that
// has been destroyed. The loops over copied window lists depend on this.
bool CSystem::IsMainWindow(const CSystemWindow* window) const {
  for (CSystemWindow* w = m_firstWindow; w; w = w->GetNext())
    if (w == window) return true;
  return false;
}

void CSystem::IdleStep() {
  // An Idle may destroy main windows: each one is looked up again first.
  std::vector<CSystemWindow*> windows;
  for (CSystemWindow* w = m_firstWindow; w; w = w->GetNext()) windows.push_back(w);
  for (CSystemWindow* w : windows)
    if (IsMainWindow(w)) w->Idle();
  // Due messages run after the Idle calls, and the limit keeps a handler that keeps posting due
  // messages from holding up the pump.
  if (m_queue) m_queue->ProcessUntil(GetTime(), kMaxDueMessagesPerPass);
}

int32_t CSystem::Pump() {
  IdleStep();
  return 1;
}

// With `record` the event is only filled in for the caller and 0 is returned; otherwise it is
// dispatched before this returns, with the queue's result. Both ways use up a sequence number.
int32_t CSystem::SendEvent(uint32_t code, uintptr_t param1, uintptr_t param2,
                           HeapMessage* record) {
  HeapMessage msg;
  msg.target = m_eventTarget;
  msg.sender = TMsgAddress{kMsgAddrSystem, reinterpret_cast<uintptr_t>(this)};
  msg.id = code;
  msg.param1 = param1;
  msg.param2 = param2;
  msg.sentTime = msg.dueTime = GetTime();
  msg.sequence = NextEventSequence();
  if (record) {
    *record = msg;
    return 0;
  }
  return m_queue ? m_queue->FilterAndDispatch(&msg) : 0;
}

void CSystem::Quit() {}
CSystemWindow* CSystem::CreateMainWindow() { return nullptr; }

// The window leaves the list before it is deleted, so IsMainWindow already answers false while its
// destructor runs. A pointer this system does not hold is left alone, which makes a second call
// with the same pointer harmless.
void CSystem::DestroyMainWindow(CSystemWindow* window) {
  if (!window || !UnlinkMainWindow(window)) return;
  delete window;
}

CSystemWindow* CSystem::MainWindowAtPoint(TShortPoint) { return nullptr; }
CSystemWindow* CSystem::MainWindowUnderCursor(TShortPoint*) { return nullptr; }
void CSystem::ShowCursor() {}
void CSystem::HideCursor() {}
CSystemWindow* CSystem::SetCapture(CSystemWindow*) { return nullptr; }
CCursor* CSystem::GetCursor() { return nullptr; }
void CSystem::SetCursor(CCursor*) {}
void CSystem::SetModalWindow(CSystemWindow*) {}
bool CSystem::IsKeyDown(uint32_t) { return false; }
CSystemWindow* CSystem::GetFocusWindow() { return nullptr; }
void CSystem::SetFocusWindow(CSystemWindow*) {}
int32_t CSystem::GetDisplayMode() { return 0; }
bool CSystem::SetDisplayMode(int32_t) { return false; }
int32_t CSystem::NextDisplayMode(int32_t) { return 0; }
bool CSystem::GetDisplayModeInfo(int32_t, int32_t*, int32_t*, int16_t*) { return false; }
// The base clock stands at 0. Virtual calls made during ~CSystem arrive here, which is why
// ~COSSystem destroys its windows itself.
uint32_t CSystem::GetTime() { return 0; }
void CSystem::Beep() {}
intptr_t CSystem::SetProperty(uint32_t, intptr_t) { return 0; }
void CSystem::GetProperty(uint32_t, intptr_t*) {}

// Depth alone cannot tell the two 16-bit layouts apart, so 16 is reported as 555. Depths 24 and 32
// both give the 24-bit type, and an unknown depth gives 0.
int16_t PixelTypeFromDepth(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8: return 1;
    case 16: return 3;
    case 24:
    case 32: return 4;
    default: return 0;
  }
}

// ---- COSSystem

COSSystem::COSSystem(CMessageHeap* queue) : CSystem(queue) {
  os::VideoInit(os::VideoBackend::Auto);
  m_startTime = os::TickCountMs();
}

COSSystem::~COSSystem() {
  // The windows go while this is still a COSSystem, so that their last
  // events carry the platform clock.
  while (m_firstWindow) DestroyMainWindow(m_firstWindow);
  // The cursor is taken out of use before it is freed, and it is freed only if MakeOsCursor
  // reported it as owned.
  os::SetCursor(nullptr);
  if (m_osCursorOwned) delete m_osCursor;
  m_osCursor = nullptr;
  if (m_blockScreenSaver) os::SetScreenSaverBlocked(false);
}

CSystem* CreateWin32System(CMessageHeap* queue) { return new (std::nothrow) COSSystem(queue); }

// The handle is the address of the os::Window, not its id. Zero is refused first, since it would
// otherwise match a main window that has no os window.
CSystemWindow* COSSystem::FindMainWindow(uintptr_t handle) {
  if (!handle) return nullptr;
  for (CSystemWindow* w = m_firstWindow; w; w = w->GetNext()) {
    COSWindow* ow = AsOsWindow(w);
    if (ow && reinterpret_cast<uintptr_t>(ow->GetOsWindow()) == handle) return w;
  }
  return nullptr;
}

void COSSystem::DispatchOsEvent(const os::Event& ev) {
  if (ev.window == 0) {
    // Events for every window (display changes).
    std::vector<CSystemWindow*> windows;
    for (CSystemWindow* w = m_firstWindow; w; w = w->GetNext()) windows.push_back(w);
    for (CSystemWindow* w : windows) {
      // The handler of an earlier window may have destroyed this one, so membership is checked
      // before the cast reads the object.
      COSWindow* ow = IsMainWindow(w) ? AsOsWindow(w) : nullptr;
      if (ow) ow->HandleOsEvent(ev);
    }
    return;
  }
  os::Window* osw = os::Window::FromId(ev.window);
  // If the id no longer belongs to a window, the null passes through both lookups and the event is
  // dropped.
  COSWindow* target = AsOsWindow(FindMainWindow(reinterpret_cast<uintptr_t>(osw)));
  if (!target) return;
  // Only mouse input is held back from the other windows; keyboard, paint and similar events still
  // reach them while a modal window is set.
  if (m_modalWindow && m_modalWindow != target && IsMouseEvent(ev.type)) return;
  target->HandleOsEvent(ev);
}

// Runs once per pass, after the events are handled, so focus moving between two of our windows
// within a pass causes no deactivation. The new state is stored before the events go out, so a
// nested call from a handler does not send them again.
void COSSystem::UpdateApplicationActive() {
  os::Window* focus = os::Window::FromId(os::KeyboardFocusWindow());
  int32_t active = FindMainWindow(reinterpret_cast<uintptr_t>(focus)) ? 1 : 0;
  if (active == m_appActive) return;
  m_appActive = active;
  if (active) os::SetCursor(m_osCursor);
  std::vector<CSystemWindow*> windows;
  for (CSystemWindow* w = m_firstWindow; w; w = w->GetNext()) windows.push_back(w);
  for (CSystemWindow* w : windows)
    if (IsMainWindow(w)) w->SendEvent(active ? kEvAppActivated : kEvAppDeactivated, 0, 0, nullptr);
}

int32_t COSSystem::Pump() {
  os::Event ev;
  // The count is tested before PollEvent, so reaching the limit leaves the next event in the queue
  // instead of taking it and losing it.
  for (int32_t n = 0; n < kMaxEventsPerPass && os::PollEvent(&ev); ++n) {
    // Quit ends the pass at once: no activation check, no Idle, and later events stay queued.
    if (ev.type == os::EventType::Quit) return 0;
    DispatchOsEvent(ev);
  }
  UpdateApplicationActive();
  IdleStep();
  return 1;
}

void COSSystem::Quit() { os::PostQuit(); }

CSystemWindow* COSSystem::CreateMainWindow() { return new (std::nothrow) COSWindow(this); }

CSystemWindow* COSSystem::MainWindowAtPoint(TShortPoint p) {
  // The window under the pointer first: it is the topmost there.
  TShortPoint cursor;
  CSystemWindow* under = MainWindowUnderCursor(&cursor);
  if (under && cursor.x == p.x && cursor.y == p.y) return under;
  // Away from the pointer, the first visible window in list order wins, which need not be the
  // topmost. The right and bottom edges are excluded: x 100 with width 50 covers 100 to 149.
  for (CSystemWindow* w = m_firstWindow; w; w = w->GetNext()) {
    COSWindow* ow = AsOsWindow(w);
    if (!ow || !ow->GetOsWindow() || !ow->GetOsWindow()->IsVisible()) continue;
    int32_t x, y, cw, ch;
    ow->GetOsWindow()->GetClientRect(&x, &y, &cw, &ch);
    if (p.x >= x && p.x < x + cw && p.y >= y && p.y < y + ch) return w;
  }
  return nullptr;
}

CSystemWindow* COSSystem::MainWindowUnderCursor(TShortPoint* screenPoint) {
  uint32_t id = 0;
  int32_t x = 0, y = 0;
  bool inside = os::GetMouseState(&id, &x, &y);
  os::Window* osw = inside ? os::Window::FromId(id) : nullptr;
  if (!osw) return nullptr;
  int32_t cx, cy;
  osw->GetClientRect(&cx, &cy, nullptr, nullptr);
  // The mouse position is relative to the client area: (10, 5) in a client area at (100, 50) gives
  // (110, 55). The point is written even if the os window turns out not to be a main window; it
  // stays untouched when the pointer is over none.
  if (screenPoint) *screenPoint = TShortPoint{int16_t(cx + x), int16_t(cy + y)};
  return FindMainWindow(reinterpret_cast<uintptr_t>(osw));
}

void COSSystem::ShowCursor() { os::ShowCursor(); }
void COSSystem::HideCursor() { os::HideCursor(); }

// Returns the window that held the capture before. Null, or a window without an os window,
// releases the capture. The new holder gets mouse state 2 and the previous one 1; the early return
// keeps a window that already holds the capture from being set back to 1.
CSystemWindow* COSSystem::SetCapture(CSystemWindow* window) {
  os::Window* holder = os::Window::FromId(os::MouseCaptureWindow());
  CSystemWindow* previous = FindMainWindow(reinterpret_cast<uintptr_t>(holder));
  COSWindow* ow = AsOsWindow(window);
  if (ow && ow->GetOsWindow()) {
    if (previous == window) return previous;
    os::CaptureMouse(ow->GetOsWindow());
    ow->SetMouseState(2);
  } else {
    os::CaptureMouse(nullptr);
  }
  if (COSWindow* prev = AsOsWindow(previous)) prev->SetMouseState(1);
  return previous;
}

void COSSystem::SetCursor(CCursor* cursor) {
  if (cursor == m_cursor) return;
  bool owned = false;
  os::Cursor* made = MakeOsCursor(cursor, &owned);
  // The new cursor is installed before the old one is deleted, so the os layer is never left using
  // a freed cursor.
  os::SetCursor(made);
  if (m_osCursorOwned) delete m_osCursor;
  m_cursor = cursor;
  m_osCursor = made;
  m_osCursorOwned = owned;
}

// Clearing the modal window leaves focus and cursor as they are; only setting one moves them.
void COSSystem::SetModalWindow(CSystemWindow* window) {
  m_modalWindow = window;
  if (!window) return;
  SetFocusWindow(window);
  SetCursor(window->GetCursor());
}

bool COSSystem::IsKeyDown(uint32_t virtualKey) { return os::IsKeyDown(uint16_t(virtualKey)); }

CSystemWindow* COSSystem::GetFocusWindow() {
  return FindMainWindow(reinterpret_cast<uintptr_t>(os::Window::FromId(os::KeyboardFocusWindow())));
}

void COSSystem::SetFocusWindow(CSystemWindow* window) {
  COSWindow* ow = AsOsWindow(window);
  if (ow && ow->GetOsWindow() && !ow->GetOsWindow()->HasKeyboardFocus()) ow->GetOsWindow()->Raise();
}

// Mode numbers here are the os indices plus one, so that 0 can mean no mode.
int32_t COSSystem::GetDisplayMode() { return os::CurrentDisplayModeIndex() + 1; }

bool COSSystem::SetDisplayMode(int32_t mode) {
  if (mode == GetDisplayMode()) return true;
  return mode >= 1 && os::SetDisplayMode(mode - 1);
}

// A mode number equals the os index of the mode after it: for 3, index 3 is probed and 4 returned.
// Starting from 0 and feeding each result back visits every mode until 0 ends the walk.
int32_t COSSystem::NextDisplayMode(int32_t mode) {
  os::DisplayMode m;
  return os::GetDisplayMode(mode, &m) ? mode + 1 : 0;
}

bool COSSystem::GetDisplayModeInfo(int32_t mode, int32_t* width, int32_t* height,
                                   int16_t* pixelType) {
  os::DisplayMode m;
  if (mode < 1 || !os::GetDisplayMode(mode - 1, &m)) return false;
  if (width) *width = m.width;
  if (height) *height = m.height;
  if (pixelType) *pixelType = PixelTypeFromDepth(m.bitsPerPixel);
  return true;
}

uint32_t COSSystem::GetTime() { return os::TickCountMs(); }
void COSSystem::Beep() { os::Beep(); }

intptr_t COSSystem::SetProperty(uint32_t id, intptr_t value) {
  if (id != kSysPropBlockScreenSaver) return 0;
  // The setting is remembered so that the destructor lifts the block if it is still on.
  m_blockScreenSaver = value != 0;
  os::SetScreenSaverBlocked(m_blockScreenSaver);
  return value;
}
