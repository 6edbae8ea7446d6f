// The main window over the os layer: the window procedure (os events into
// window messages), the screen image and its presentation.
#include "gfx/os_window.h"

#include <cstring>
#include <new>

#include "os/clipboard.h"
#include "os/cursor.h"
#include "os/display.h"
#include "os/events.h"
#include "os/window.h"
#include "gfx/bitmap.h"
#include "gfx/os_window_dc.h"
#include "gfx/system.h"
#include "gfx/win_cursor.h"

DM_DEFINE_CLASS(COSWindow)

namespace {

// Includes the closing zero, so SetTitle keeps at most 127 bytes.
constexpr size_t kTitleRoom = 128;

// Puts x in the low and y in the high 16 bits. Going through uint16_t stops a negative x from
// spilling into y: (-1, 2) packs to 0x0002FFFF.
uintptr_t PackPoint(int32_t x, int32_t y) {
  return uintptr_t(uint16_t(int16_t(x))) | (uintptr_t(uint16_t(int16_t(y))) << 16);
}

int32_t OsWindowWidth(const TShortRect& r) { return int32_t(r.right) - r.left + 1; }
int32_t OsWindowHeight(const TShortRect& r) { return int32_t(r.bottom) - r.top + 1; }

}  // namespace

COSWindow::COSWindow(CSystem* system) : CSystemWindow(system) {
  int32_t w = 0, h = 0;
  os::ScreenSize(&w, &h);
  m_drawingArea.Set(0, 0, int16_t(w - 1), int16_t(h - 1));
  m_windowRect = m_drawingArea;
}

// The OS window goes first and the OS cursor last. The cursor is deleted just when this object
// owns it; one that MakeOsCursor did not hand over is left alone.
COSWindow::~COSWindow() {
  if (m_osWindow) DetachOsWindow();
  CSystemWindow::Destroy();
  if (m_osCursorOwned) delete m_osCursor;
  m_osCursor = nullptr;
}

// Capture is given up before the window is deleted. Setting the pointer state to 0, outside, keeps
// Idle from sending a leave event for a window that is gone.
void COSWindow::DetachOsWindow() {
  if (m_system && m_system->GetModalWindow() == this) os::CaptureMouse(nullptr);
  delete m_osWindow;
  m_osWindow = nullptr;
  m_mouseState = 0;
}

// Makes the OS window if there is none; with a live window, a call just repeats the focus and
// cursor step for the modal window. Full screen takes its size from the drawing area, a normal
// window from m_windowRect, where -1 for left or top leaves that coordinate to the system.
const char* COSWindow::Create() {
  if (!m_osWindow) {
    os::WindowDesc d;
    d.title = m_title;
    d.fullScreen = IsFullScreen();
    if (d.fullScreen) {
      d.width = OsWindowWidth(m_drawingArea);
      d.height = OsWindowHeight(m_drawingArea);
    } else {
      d.x = m_windowRect.left == -1 ? os::kAnyPosition : m_windowRect.left;
      d.y = m_windowRect.top == -1 ? os::kAnyPosition : m_windowRect.top;
      d.width = OsWindowWidth(m_windowRect);
      d.height = OsWindowHeight(m_windowRect);
    }
    d.bordered = (m_style & kWinStyleCaption) != 0;
    d.resizable = (m_style & kWinStyleSizeFrame) != 0;
    d.alwaysOnTop = (m_exStyle & kWinExStyleTopmost) != 0;
    m_osWindow = os::Window::Create(d);
    if (!m_osWindow) return ERR_CREATINGWND;
    ResizeScreenImage();
  }
  if (m_system && m_system->GetModalWindow() == this) {
    m_system->SetFocusWindow(this);
    ApplyOsCursor();
  }
  return nullptr;
}

void COSWindow::Destroy() {
  if (m_osWindow) DetachOsWindow();
  CSystemWindow::Destroy();
}

// Takes off the client origin before the base class's step; DrawingToScreen undoes the two in
// reverse order. Without an OS window the origin counts as (0, 0).
void COSWindow::ScreenToDrawing(TShortPoint* point) {
  int32_t x = 0, y = 0;
  if (m_osWindow) m_osWindow->GetClientRect(&x, &y, nullptr, nullptr);
  point->x = int16_t(point->x - x);
  point->y = int16_t(point->y - y);
  CSystemWindow::ScreenToDrawing(point);
}

void COSWindow::DrawingToScreen(TShortPoint* point) {
  int32_t x = 0, y = 0;
  if (m_osWindow) m_osWindow->GetClientRect(&x, &y, nullptr, nullptr);
  CSystemWindow::DrawingToScreen(point);
  point->x = int16_t(point->x + x);
  point->y = int16_t(point->y + y);
}

// A title that does not fit is still copied in part and closed with a zero, along with the error.
// The zero needs room too: "abc" with length 3 gives "ab".
const char* COSWindow::GetTitle(char* buffer, uint32_t length) {
  if (!buffer || length == 0) return ERR_UNKNOWN;
  size_t n = std::strlen(m_title);
  if (n < length) {
    std::memcpy(buffer, m_title, n + 1);
    return nullptr;
  }
  std::memcpy(buffer, m_title, length - 1);
  buffer[length - 1] = 0;
  return ERR_BUFFERTOOSMALL;
}

// An overlong title is cut and still applied, so ERR_BUFFERTOOSMALL here reports a shortened
// title, not a refused one.
const char* COSWindow::SetTitle(const char* text) {
  if (!text) return ERR_UNKNOWN;
  size_t n = std::strlen(text);
  const char* result = nullptr;
  if (n >= kTitleRoom) {
    n = kTitleRoom - 1;
    result = ERR_BUFFERTOOSMALL;
  }
  std::memcpy(m_title, text, n);
  m_title[n] = 0;
  if (m_osWindow) m_osWindow->SetTitle(m_title);
  return result;
}

// With `which` non-zero, `rect` also sets the drawing area: its size, moved to (0, 0). With zero,
// the drawing area starts from its present value and `rect` describes just the window. In full
// screen m_windowRect becomes the screen whatever `rect` says. The OS window is touched only if it
// exists; otherwise Create reads the stored values later.
const char* COSWindow::SetArea(const TShortRect& rect, int32_t which) {
  TShortRect area = m_drawingArea;
  int32_t screenW = 0, screenH = 0;
  os::ScreenSize(&screenW, &screenH);
  TShortRect screen{0, 0, int16_t(screenW - 1), int16_t(screenH - 1)};
  if (which != 0) {
    area.Set(0, 0, int16_t(rect.right - rect.left), int16_t(rect.bottom - rect.top));
    m_windowRect = IsFullScreen() ? screen : rect;
  } else {
    m_windowRect = IsFullScreen() ? screen : rect;
  }
  if (m_osWindow) {
    int16_t w = int16_t(OsWindowWidth(area)), h = int16_t(OsWindowHeight(area));
    // A size below the stored minimum lowers that minimum instead of being refused.
    if (m_minW != -1 || m_minH != -1) {
      if (w < m_minW) m_minW = w;
      if (h < m_minH) m_minH = h;
    }
    if (m_maxW != -1 || m_maxH != -1) {
      if (w > m_maxW) m_maxW = w;
      if (h > m_maxH) m_maxH = h;
    }
    m_osWindow->SetFullScreen(IsFullScreen());
    if (IsFullScreen()) {
      // Desktop full screen shows the drawing area scaled with its aspect.
      m_osWindow->SetClientRect(os::kAnyPosition, os::kAnyPosition, OsWindowWidth(area), OsWindowHeight(area));
    } else {
      int32_t x = m_windowRect.left == -1 ? os::kAnyPosition : m_windowRect.left;
      int32_t y = m_windowRect.top == -1 ? os::kAnyPosition : m_windowRect.top;
      m_osWindow->SetClientRect(x, y, OsWindowWidth(m_windowRect), OsWindowHeight(m_windowRect));
    }
    if (m_exStyle & kWinExStyleTopmost) m_osWindow->SetAlwaysOnTop(true);
    if (IsFullScreen()) {
      int32_t cw = 0, ch = 0;
      m_osWindow->GetClientRect(nullptr, nullptr, &cw, &ch);
      // Centres the area in the client: one from 0 to 799 in a client 1920 wide gets offset 560
      // and becomes 560 to 1359. The clamps below cut it to the client when the client is smaller.
      int32_t offX = (cw - OsWindowWidth(area)) / 2, offY = (ch - OsWindowHeight(area)) / 2;
      area.Set(int16_t(area.left + offX), int16_t(area.top + offY), int16_t(area.right + offX),
               int16_t(area.bottom + offY));
      if (area.left < 0) area.left = 0;
      if (area.top < 0) area.top = 0;
      if (area.right > cw - 1) area.right = int16_t(cw - 1);
      if (area.bottom > ch - 1) area.bottom = int16_t(ch - 1);
    }
    ResizeScreenImage();
  }
  return ApplyDrawingArea(area);
}

void COSWindow::PlaceAfter(CSystemWindow*) {
  // The window system here keeps no z-order among the program's windows.
}

const char* COSWindow::SetScrollRange(int32_t totalWidth, int32_t totalHeight) {
  if (!m_osWindow) return ERR_NOTIMPL;
  // No bars are drawn, so none takes room from the drawing area.
  int32_t h = totalWidth - OsWindowWidth(m_drawingArea), v = totalHeight - OsWindowHeight(m_drawingArea);
  m_scrollH = int16_t(h > 0 ? (h > 32767 ? 32767 : h) : 0);
  m_scrollV = int16_t(v > 0 ? (v > 32767 ? 32767 : v) : 0);
  return nullptr;
}

const char* COSWindow::SetScrollPos(int32_t, int32_t) {
  return m_osWindow ? nullptr : ERR_NOTIMPL;
}

// A request for the back buffer falls through to the screen image when there is none. Null means
// no OS window or no memory, so callers must test the result.
CDC* COSWindow::BeginDraw(bool toBackBuffer) {
  if (toBackBuffer && m_backBuffer) return CSystemWindow::BeginDraw(true);
  if (!m_osWindow) return nullptr;
  return new (std::nothrow) COSWindowDC(this);
}

// Screen contexts are presented from their own record of changed areas, and `rects` is ignored.
// The list is fetched before the context that recorded it is deleted.
void COSWindow::EndDraw(CDC* context, const TShortRect* rects, int32_t count) {
  if (COSWindowDC* wdc = KindOf<COSWindowDC>(context)) {
    std::vector<TShortRect> changed = wdc->Changed();
    delete context;
    PresentScreenImage(changed.data(), int32_t(changed.size()));
    return;
  }
  CSystemWindow::EndDraw(context, rects, count);
}

int32_t COSWindow::ShowCursor(int32_t) {
  os::ShowCursor();
  return 1;
}

int32_t COSWindow::HideCursor(int32_t) {
  os::HideCursor();
  return 1;
}

// The new cursor is set before the old one is deleted, so the system is not left with a freed
// cursor. An equal CCursor pointer returns early, even when its contents have changed.
void COSWindow::SetCursor(CCursor* cursor) {
  if (cursor == m_cursor) return;
  bool owned = false;
  os::Cursor* made = MakeOsCursor(cursor, &owned);
  os::SetCursor(made);
  if (m_osCursorOwned) delete m_osCursor;
  m_cursor = cursor;
  m_osCursor = made;
  m_osCursorOwned = owned;
}

void COSWindow::ApplyOsCursor() { os::SetCursor(m_osCursor); }

const char* COSWindow::SetProperty(uint32_t id, intptr_t value) {
  switch (id) {
    case kWinPropStyle: m_style = uint32_t(value); return nullptr;
    case kWinPropClassName: {
      const char* name = reinterpret_cast<const char*>(value);
      if (!name) return ERR_UNKNOWN;
      std::strncpy(m_className, name, sizeof m_className - 1);
      m_className[sizeof m_className - 1] = 0;
      return nullptr;
    }
    case kWinPropExStyle:
      m_exStyle = uint32_t(value);
      if (m_osWindow) m_osWindow->SetAlwaysOnTop((m_exStyle & kWinExStyleTopmost) != 0);
      return nullptr;
    case kWinPropParent: m_parent = uintptr_t(value); return nullptr;
    case kWinPropMenuText:
    case kWinPropMenuCheck:
    case kWinPropMenuEnable: return ERR_UNKNOWN;  // there are no menus
    // Leaves the painting to Idle, so several invalidations before the next idle pass cost one
    // repaint.
    case kWinPropInvalidate: m_paintPending = true; return nullptr;
    case kWinPropComposition: {
      const auto* rec = reinterpret_cast<const CompositionWindow*>(value);
      if (!rec || !m_osWindow) return nullptr;
      if (rec->area) {
        const TShortRect& a = *rec->area;
        m_osWindow->SetTextInputArea(a.left, a.top, a.right + 1, a.bottom + 1);
      } else if (rec->position) {
        const TShortPoint& p = *rec->position;
        m_osWindow->SetTextInputArea(p.x, p.y, p.x + 1, p.y + 1);
      }
      return nullptr;
    }
    case kWinPropCancelComposition:
      if (m_osWindow) m_osWindow->CancelComposition();
      m_composing = false;
      return nullptr;
    default: return nullptr;  // menus from resources and icons: nothing to load
  }
}

// The class name comes back as an address inside this object and lasts no longer than it. An
// unknown id returns success and leaves `value` as it was.
const char* COSWindow::GetProperty(uint32_t id, intptr_t* value) {
  if (!value) return nullptr;
  switch (id) {
    case kWinPropStyle: *value = intptr_t(m_style); break;
    case kWinPropMenu: *value = 0; break;
    case kWinPropClassName: *value = reinterpret_cast<intptr_t>(m_className); break;
    case kWinPropExStyle: *value = intptr_t(m_exStyle); break;
    case kWinPropHandle: *value = reinterpret_cast<intptr_t>(m_osWindow); break;
    case kWinPropParent: *value = intptr_t(m_parent); break;
    default: break;
  }
  return nullptr;
}

// Polls the pointer besides the OS leave event. Whichever notices first sets m_mouseState to 0, so
// kEvMouseLeft is sent at most once per stay.
void COSWindow::Idle() {
  if (m_mouseState == 1) {
    TShortPoint p;
    if (!IsMouseOver(&p)) {
      m_mouseState = 0;
      SendEvent(kEvMouseLeft, 0, 0, nullptr);
    }
  }
  if (m_paintPending) PaintFromBackBuffer();
  CSystemWindow::Idle();
}

// ---- screen image

void COSWindow::ResizeScreenImage() {
  // Without an OS window the image shrinks to 1 x 1. A changed size clears it to 0, while an equal
  // size returns early and keeps the pixels.
  int32_t w = 1, h = 1;
  if (m_osWindow) m_osWindow->GetClientRect(nullptr, nullptr, &w, &h);
  if (w == m_screenW && h == m_screenH) return;
  m_screenW = w;
  m_screenH = h;
  m_screen.assign(size_t(w) * size_t(h), 0);
}

// The pointer goes stale when a size change reallocates m_screen, so fetch it anew for each
// drawing.
uint16_t* COSWindow::ScreenImage(int32_t* width, int32_t* height) {
  ResizeScreenImage();
  if (width) *width = m_screenW;
  if (height) *height = m_screenH;
  return m_screen.data();
}

// Empty rectangles are dropped. A non-zero count that leaves none presents nothing, whereas count
// 0 passes an empty list on, as PaintFromBackBuffer does for a full repaint.
void COSWindow::PresentScreenImage(const TShortRect* rects, int32_t count) {
  if (!m_osWindow || m_screen.empty()) return;
  std::vector<os::FrameRect> frame;
  for (int32_t i = 0; rects && i < count; ++i)
    if (!rects[i].IsEmpty())
      frame.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
  if (frame.empty() && count != 0) return;
  m_osWindow->Present(m_screen.data(), m_screenW * 2, m_screenW, m_screenH, frame.data(),
                      int32_t(frame.size()));
}

// Clears the flag first, so an invalidation raised while the paint runs stays pending for the next
// idle pass.
void COSWindow::PaintFromBackBuffer() {
  m_paintPending = false;
  if (!m_osWindow) return;
  ResizeScreenImage();
  // Black around the drawing area.
  for (int32_t y = 0; y < m_screenH; ++y) {
    for (int32_t x = 0; x < m_screenW; ++x) {
      bool inside = x >= m_drawingArea.left && x <= m_drawingArea.right &&
                    y >= m_drawingArea.top && y <= m_drawingArea.bottom;
      if (!inside) m_screen[size_t(y) * size_t(m_screenW) + size_t(x)] = 0;
    }
  }
  int32_t w = OsWindowWidth(m_drawingArea), h = OsWindowHeight(m_drawingArea);
  SendEvent(kEvPaint, 0, (uintptr_t(uint16_t(w - 1)) << 16) | uint16_t(h - 1), nullptr);
  if (m_osWindow && m_backBuffer && m_backBuffer->GetPixelBlock()) {
    COSWindowDC dc(this);
    // No region copies the whole back buffer; a single empty rectangle stands for an empty region
    // and copies nothing; otherwise each rectangle is copied to its own place.
    if (!m_region) {
      dc.Blit(m_backBuffer, 0, 0, w < 32000 ? w : 32000, h < 32000 ? h : 32000, 0, 0, -1, nullptr);
    } else if (!(m_regionCount == 1 && m_region[0].IsEmpty())) {
      for (int16_t i = 0; i < m_regionCount; ++i) {
        const TShortRect& r = m_region[i];
        dc.Blit(m_backBuffer, r.left, r.top, OsWindowWidth(r), OsWindowHeight(r), r.left, r.top, -1, nullptr);
      }
    }
  }
  PresentScreenImage(nullptr, 0);
}

// ---- the window procedure

void COSWindow::SendPoint(uint32_t code, int32_t x, int32_t y, uintptr_t param2) {
  // Shifts client coordinates to the drawing area: with its left edge at 560, client x = 600
  // becomes 40. Points left of or above it come out negative.
  SendEvent(code, PackPoint(x - m_drawingArea.left, y - m_drawingArea.top), param2, nullptr);
}

// Moves are dropped when the queue is crowded, from 512 records on with 1,024 slots. Buttons and
// the wheel are sent regardless, since a lost release would leave a button seeming held.
void COSWindow::HandleMouse(const os::Event& ev) {
  if (m_mouseState == 0) m_mouseState = 1;
  switch (ev.type) {
    case os::EventType::MouseMove: {
      // A flood of moves must not fill the queue: compact first, and drop
      // the move while the queue stays at least half full.
      CMessageHeap* queue = m_system ? m_system->GetQueue() : nullptr;
      if (queue && queue->GetCount() >= queue->GetCapacity() / 2) queue->Compact();
      if (queue && queue->GetCount() >= queue->GetCapacity() / 2) return;
      SendPoint(kEvMouseMove, ev.x, ev.y, 0);
      return;
    }
    case os::EventType::MouseWheel: SendPoint(kEvMouseWheel, ev.x, ev.y, uintptr_t(intptr_t(ev.wheel))); return;
    default: break;
  }
  bool down = ev.type == os::EventType::MouseDown;
  // Exactly 2 clicks count as a double, so a third in quick succession is sent as a plain press.
  // The middle button has no double event.
  bool twice = down && ev.clicks == 2;
  uint32_t code = 0;
  if (ev.button == os::kButtonLeft) code = down ? (twice ? kEvLButtonDouble : kEvLButtonDown) : kEvLButtonUp;
  if (ev.button == os::kButtonRight) code = down ? (twice ? kEvRButtonDouble : kEvRButtonDown) : kEvRButtonUp;
  if (ev.button == os::kButtonMiddle) code = down ? kEvMButtonDown : kEvMButtonUp;
  if (code) SendPoint(code, ev.x, ev.y, 0);
}

void COSWindow::ToggleFullScreen() {
  // Read before SetArea replaces the drawing area. For width 800 the rectangle runs from -1 to
  // 798, and 798 - (-1) + 1 is 800 again.
  const int32_t w = OsWindowWidth(m_drawingArea), h = OsWindowHeight(m_drawingArea);
  SetFullScreenFlag(!IsFullScreen());
  // (-1, -1): the system places the window; the inclusive size is the
  // drawing area's.
  SetArea(TShortRect{-1, -1, int16_t(w - 2), int16_t(h - 2)}, 1);
  PaintFromBackBuffer();
}

// Alt+Return toggles full screen once; repeats while it is held are swallowed. m_eatEnterUp then
// swallows the release even if Alt was let go first, so windows do not see a key-up without its
// key-down.
void COSWindow::HandleKey(const os::Event& ev) {
  if (ev.vk == os::kVkReturn) {
    const bool alt = (ev.mods & os::kModAlt) != 0;
    if (ev.type == os::EventType::KeyDown && alt) {
      if (!ev.repeat) ToggleFullScreen();
      m_eatEnterUp = true;
      return;
    }
    if (ev.type == os::EventType::KeyUp && m_eatEnterUp) {
      m_eatEnterUp = false;
      return;
    }
  }
  uint32_t code = ev.type == os::EventType::KeyDown ? kEvKeyDown : kEvKeyUp;
  SendEvent(code, (uintptr_t(ev.vk) << 16) | ev.ch, ev.mods & (kEvModAlt | kEvModCtrl | kEvModShift),
            nullptr);
}

void COSWindow::HandleText(const os::Event& ev) {
  // One kEvChar is sent per UTF-16 unit, so a character beyond U+FFFF arrives as two events, high
  // surrogate first. Text from an input method carries no modifiers.
  std::u16string units = os::Utf8ToUtf16(ev.text, std::strlen(ev.text));
  uintptr_t mods = ev.fromInputMethod ? 0 : (ev.mods & (kEvModAlt | kEvModCtrl | kEvModShift));
  for (char16_t u : units) SendEvent(kEvChar, u, mods, nullptr);
}

// A normal window's drawing area grows or shrinks with the client; in full screen it keeps its
// size and is centred afresh.
void COSWindow::HandleResize() {
  if (!m_osWindow) return;
  int32_t x = 0, y = 0, cw = 1, ch = 1;
  m_osWindow->GetClientRect(&x, &y, &cw, &ch);
  if (!IsFullScreen()) m_windowRect.Set(int16_t(x), int16_t(y), int16_t(x + cw - 1), int16_t(y + ch - 1));
  TShortRect area;
  if (IsFullScreen()) {
    int32_t w = OsWindowWidth(m_drawingArea), h = OsWindowHeight(m_drawingArea);
    int32_t offX = (cw - w) / 2, offY = (ch - h) / 2;
    area.Set(int16_t(offX), int16_t(offY), int16_t(offX + w - 1), int16_t(offY + h - 1));
  } else {
    area.Set(0, 0, int16_t(cw - 1), int16_t(ch - 1));
  }
  ResizeScreenImage();
  // Compared before ApplyDrawingArea can change m_drawingArea. With an equal area the image may
  // still have been cleared by the resize, so it is painted here.
  bool same = area == m_drawingArea;
  ApplyDrawingArea(area);
  if (same) PaintFromBackBuffer();
}

void COSWindow::HandleOsEvent(const os::Event& ev) {
  switch (ev.type) {
    case os::EventType::MouseMove:
    case os::EventType::MouseDown:
    case os::EventType::MouseUp:
    case os::EventType::MouseWheel: HandleMouse(ev); break;
    case os::EventType::KeyDown:
    case os::EventType::KeyUp: HandleKey(ev); break;
    case os::EventType::TextInput: HandleText(ev); break;
    case os::EventType::CompositionStart: {
      // The accept flag is passed whole (a pointer, never split).
      uint8_t accept = 0;
      m_composing = true;
      SendEvent(kEvCompositionStart, reinterpret_cast<uintptr_t>(&accept), 0, nullptr);
      if (accept == 0) SetProperty(kWinPropCancelComposition, 0);
      break;
    }
    case os::EventType::CompositionEnd:
      m_composing = false;
      SendEvent(kEvCompositionEnd, 0, 0, nullptr);
      break;
    case os::EventType::FocusGained:
      SendEvent(kEvActivated, 0, 0, nullptr);
      SendEvent(kEvFocusGained, 0, 0, nullptr);
      break;
    case os::EventType::FocusLost:
      SendEvent(kEvDeactivated, 0, 0, nullptr);
      SendEvent(kEvFocusLost, 0, 0, nullptr);
      break;
    case os::EventType::MouseEnter:
      if (m_mouseState == 0) m_mouseState = 1;
      break;
    case os::EventType::MouseLeave:
      if (m_mouseState == 1) {
        m_mouseState = 0;
        SendEvent(kEvMouseLeft, 0, 0, nullptr);
      }
      break;
    // The record is dispatched at once because its answer decides: non-zero destroys the window,
    // while zero or a missing queue leaves it open.
    case os::EventType::Close: {
      HeapMessage msg;
      SendEvent(kEvClose, 0, 0, &msg);
      CMessageHeap* queue = m_system ? m_system->GetQueue() : nullptr;
      if (queue && queue->FilterAndDispatch(&msg) != 0) Destroy();
      break;
    }
    case os::EventType::Moved:
      // A left edge of -1 means the system chose the place, so the rectangle is not tracked.
      // Otherwise right and bottom shift along: 100 to 299 moved to 150 becomes 150 to 349.
      if (!IsFullScreen() && m_windowRect.left != -1) {
        int16_t dx = int16_t(ev.x - m_windowRect.left), dy = int16_t(ev.y - m_windowRect.top);
        m_windowRect.Set(int16_t(ev.x), int16_t(ev.y), int16_t(m_windowRect.right + dx),
                         int16_t(m_windowRect.bottom + dy));
      }
      SendEvent(kEvMovedOrResized, 0, 0, nullptr);
      break;
    case os::EventType::Resized: HandleResize(); break;
    case os::EventType::Exposed: PaintFromBackBuffer(); break;
    case os::EventType::DisplayChanged: SendEvent(kEvDisplayChanged, 0, 0, nullptr); break;
    default: break;
  }
}
