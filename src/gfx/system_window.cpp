// The neutral part of a main window: drawing area, back buffer, screen
// region, palette copy and event sending. Nothing here needs a window
// system; COSWindow adds the os window.
#include "gfx/system_window.h"

#include <cstring>
#include <new>

#include "foundation/rect_list.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/system.h"

const char ERR_CREATINGWND[] = "CREATINGWND";

namespace {

// Capacity in rectangles of the fixed arrays in this file. ClipToScreenRegion writes up to this
// many into `out`, so the caller's array must be at least this large; EndDraw cuts longer lists
// into slices of this size.
constexpr uint16_t kMaxRegion = 128;

// Disjoint inputs are not treated specially: columns 0..9 and 20..29 give left 20 and right 9, an
// inverted rectangle. Callers therefore have to test the result with IsEmpty.
TShortRect Intersect(const TShortRect& a, const TShortRect& b) {
  TShortRect r;
  r.left = a.left > b.left ? a.left : b.left;
  r.top = a.top > b.top ? a.top : b.top;
  r.right = a.right < b.right ? a.right : b.right;
  r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return r;
}

// Edges are inclusive, hence the + 1: 0..639 is 640 wide, and the initial 0..-1 has width 0.
int32_t SystemWindowWidth(const TShortRect& r) { return int32_t(r.right) - r.left + 1; }
int32_t SystemWindowHeight(const TShortRect& r) { return int32_t(r.bottom) - r.top + 1; }

}  // namespace

CSystemWindow::CSystemWindow(CSystem* system) : m_system(system) {
  m_drawingArea.Set(0, 0, -1, -1);
  m_windowRect.Set(0, 0, -1, -1);
  if (system) system->LinkMainWindow(this);
}

CSystemWindow::~CSystemWindow() {
  // A window deleted directly (not through DestroyMainWindow) leaves the list.
  if (m_system) m_system->UnlinkMainWindow(this);
  // Runs while the back buffer and region still exist, so handlers of the last event can still
  // reach them. Without a queue there is nothing to cancel and nobody to tell.
  if (CMessageHeap* queue = m_system ? m_system->GetQueue() : nullptr) {
    queue->CancelByKey(reinterpret_cast<uintptr_t>(this));
    // In a destructor this virtual call resolves to this class's SendEvent, not to an override in
    // a derived class.
    SendEvent(kEvWindowObjectDestroyed, 0, 0, nullptr);
  }
  DeleteBackBuffer();
  delete[] m_region;
}

void CSystemWindow::Idle() {
  if (m_system && m_system->GetQueue()) SendEvent(kEvIdle, 0, 0, nullptr);
}

// With `record` the message is only filled in, which works without a queue but still needs the
// system object for the time. Otherwise the call returns after the dispatch, with the dispatcher's
// answer.
int32_t CSystemWindow::SendEvent(uint32_t code, uintptr_t param1, uintptr_t param2,
                                 HeapMessage* record) {
  if (!m_system) return 0;
  CMessageHeap* queue = m_system->GetQueue();
  if (!record && !queue) return 0;
  HeapMessage msg;
  msg.target = m_eventTarget;
  msg.sender = TMsgAddress{kMsgAddrMainWindow, reinterpret_cast<uintptr_t>(this)};
  msg.id = code;
  msg.param1 = param1;
  msg.param2 = param2;
  msg.sentTime = msg.dueTime = m_system->GetTime();
  // A sequence number is drawn even when the message is only recorded.
  msg.sequence = CSystem::NextEventSequence();
  if (record) {
    *record = msg;
    return 0;
  }
  return queue->FilterAndDispatch(&msg);
}

// Resetting the pointer makes repeated calls harmless, for example Destroy followed by the
// destructor.
void CSystemWindow::DeleteBackBuffer() {
  delete m_backBuffer;
  m_backBuffer = nullptr;
}

// Brings the back buffer in line with a pixel type and the current drawing area. ApplyDrawingArea
// calls it again with the buffer's own type after each change of the area.
const char* CSystemWindow::SetPixelType(int16_t type) {
  if (type == -1) {
    type = 0;
    // Without a system object the type stays 0, so the request ends as "no back buffer".
    if (m_system) m_system->GetDisplayModeInfo(m_system->GetDisplayMode(), nullptr, nullptr, &type);
  }
  if (type == 0) {
    DeleteBackBuffer();
    return nullptr;
  }
  if (!m_backBuffer) m_backBuffer = new (std::nothrow) CBitmap;
  if (!m_backBuffer) return ERR_ALLOCFAIL;
  int32_t w = SystemWindowWidth(m_drawingArea), h = SystemWindowHeight(m_drawingArea);
  // An empty drawing area still gets a 1 x 1 bitmap. The buffer object then keeps its pixel type,
  // from which ApplyDrawingArea rebuilds it once there is a real size.
  if (w <= 0 || h <= 0) w = h = 1;
  // A buffer that already fits and has pixels is kept along with its contents, for instance when
  // the drawing area only moved.
  if (m_backBuffer->GetWidth() == w && m_backBuffer->GetHeight() == h &&
      m_backBuffer->GetPixelType() == type && m_backBuffer->GetPixelBlock())
    return nullptr;
  CPalette* palette = nullptr;
  if (type == PIXEL_TYPE_8) {
    // An existing palette is passed on to the rebuilt bitmap, so its colours are not replaced by a
    // fresh palette on a resize.
    palette = m_backBuffer->GetPalette();
    if (!palette) {
      palette = new (std::nothrow) CPalette;
      // SetCount answers an error name, so non-null means failure.
      if (!palette || palette->SetCount(256)) {
        delete palette;
        DeleteBackBuffer();
        return ERR_ALLOCFAIL;
      }
    }
  }
  const char* err = m_backBuffer->Create(int16_t(w), int16_t(h), type, palette, 1, 0);
  // After a failed Create the window has no back buffer at all, rather than one of the wrong size.
  if (err) DeleteBackBuffer();
  return err;
}

const char* CSystemWindow::Create() { return nullptr; }

void CSystemWindow::Destroy() {
  DeleteBackBuffer();
  // Sent after the deletion, so handlers already find GetBackBuffer null.
  SendEvent(kEvOsWindowDestroyed, 0, 0, nullptr);
}

// Subtracts the drawing area's origin: with left = 10, x = 25 becomes 15. DrawingToScreen is the
// exact inverse.
void CSystemWindow::ScreenToDrawing(TShortPoint* point) {
  point->x = int16_t(point->x - m_drawingArea.left);
  point->y = int16_t(point->y - m_drawingArea.top);
}

void CSystemWindow::DrawingToScreen(TShortPoint* point) {
  point->x = int16_t(point->x + m_drawingArea.left);
  point->y = int16_t(point->y + m_drawingArea.top);
}

const char* CSystemWindow::GetTitle(char*, uint32_t) { return nullptr; }
const char* CSystemWindow::SetTitle(const char*) { return nullptr; }

void CSystemWindow::GetArea(TShortRect* out, int32_t which) {
  if (!out) return;
  if (which != 0) {
    out->Set(0, 0, int16_t(SystemWindowWidth(m_drawingArea) - 1), int16_t(SystemWindowHeight(m_drawingArea) - 1));
  } else {
    *out = m_windowRect;
  }
}

// The event goes out even when the rebuild failed, because the new area is already stored by then;
// the error is still returned. An unchanged area neither rebuilds nor sends anything.
const char* CSystemWindow::ApplyDrawingArea(const TShortRect& area) {
  if (area == m_drawingArea) return nullptr;
  m_drawingArea = area;
  const char* err = m_backBuffer ? SetPixelType(m_backBuffer->GetPixelType()) : nullptr;
  SendEvent(kEvMovedOrResized, 0, 0, nullptr);
  return err;
}

const char* CSystemWindow::SetArea(const TShortRect& rect, int32_t which) {
  if (which == 0) {
    m_windowRect = rect;
    return nullptr;
  }
  TShortRect area;
  // Only the size of `rect` is used, its position is dropped: 50..149 becomes 0..99. The plain
  // difference is already the inclusive right edge.
  area.Set(0, 0, int16_t(rect.right - rect.left), int16_t(rect.bottom - rect.top));
  return ApplyDrawingArea(area);
}

void CSystemWindow::PlaceAfter(CSystemWindow*) {}
const char* CSystemWindow::SetScrollRange(int32_t, int32_t) { return ERR_NOTIMPL; }
const char* CSystemWindow::SetScrollPos(int32_t, int32_t) { return ERR_NOTIMPL; }

CDC* CSystemWindow::BeginDraw(bool toBackBuffer) {
  // Without an os window there is nothing else to draw on, so a request for the window itself
  // yields null here. EndDraw relies on that to skip the copy to the screen.
  if (!toBackBuffer || !m_backBuffer) return nullptr;
  if (!m_backBuffer->GetPixelBlock()) {
    // The pixels went away (or were never made): make them again.
    const char* err = m_backBuffer->Create(m_backBuffer->GetWidth(), m_backBuffer->GetHeight(),
                                           m_backBuffer->GetPixelType(),
                                           m_backBuffer->GetPalette(), 1, 0);
    if (err) return nullptr;
  }
  return new (std::nothrow) CMemoryDC(m_backBuffer);
}

int32_t CSystemWindow::ClipToScreenRegion(const TShortRect* rects, int32_t count,
                                          TShortRect* out) const {
  if (!rects || count <= 0) return 0;
  if (!m_region) {
    int32_t n = count < kMaxRegion ? count : kMaxRegion;
    std::memcpy(out, rects, sizeof(TShortRect) * size_t(n));
    return n;
  }
  // One empty rectangle is the mark for "copy nothing", set by SetScreenRegion; no region at all
  // means the opposite.
  if (m_regionCount == 1 && m_region[0].IsEmpty()) return 0;
  TShortRect collected[kMaxRegion];
  uint16_t n = 0;
  for (int32_t i = 0; i < count && n < kMaxRegion; ++i) {
    for (int16_t k = 0; k < m_regionCount && n < kMaxRegion; ++k) {
      // Each input is cut against each region rectangle, so one input can yield several pieces.
      TShortRect r = Intersect(rects[i], m_region[k]);
      if (!r.IsEmpty()) collected[n++] = r;
    }
  }
  TShortRect work[kMaxRegion];
  // The merge gets its own copy so that `collected` stays intact for the fallback below.
  std::memcpy(work, collected, sizeof(TShortRect) * n);
  // Passes the room in `out` to the merge and receives the resulting count.
  uint16_t merged = kMaxRegion;
  if (ShortRectListMerge(work, n, out, &merged) == nullptr) return merged;
  // If merging fails, the unmerged pieces serve as well; where they overlap, pixels are merely
  // copied twice.
  std::memcpy(out, collected, sizeof(TShortRect) * n);
  return n;
}

void CSystemWindow::EndDraw(CDC* context, const TShortRect* rects, int32_t count) {
  if (!context) return;
  // Must be determined before the context is deleted, since it asks the context for its bitmap.
  bool toBackBuffer = m_backBuffer && context->GetBitmap() == m_backBuffer;
  delete context;
  if (!toBackBuffer) return;
  CDC* window = BeginDraw(false);
  if (!window) return;
  TShortRect copy[kMaxRegion];
  // Large lists (beyond the region's 128) are copied in slices.
  for (int32_t first = 0; first < count; first += kMaxRegion) {
    // 300 rectangles are handled as slices of 128, 128 and 44.
    int32_t slice = count - first < kMaxRegion ? count - first : kMaxRegion;
    int32_t n = ClipToScreenRegion(rects + first, slice, copy);
    for (int32_t i = 0; i < n; ++i) {
      const TShortRect& r = copy[i];
      if (r.IsEmpty()) continue;
      // Source and destination position are the same, as the back buffer and the window context
      // both use drawing-area coordinates.
      window->Blit(m_backBuffer, r.left, r.top, SystemWindowWidth(r), SystemWindowHeight(r), r.left, r.top, -1, nullptr);
    }
  }
  // Releases the window context; with a count of 0 this nested call copies no rectangles.
  EndDraw(window, nullptr, 0);
}

// The pointer refers to the window's own list and is valid until the next SetScreenRegion or the
// window's end.
const TShortRect* CSystemWindow::GetScreenRegion(int16_t* count) const {
  if (count) *count = m_regionCount;
  return m_region;
}

const char* CSystemWindow::SetScreenRegion(const TShortRect* rects, int32_t count) {
  // The old region goes first, so after any error return the window has no region and everything
  // is copied.
  delete[] m_region;
  m_region = nullptr;
  m_regionCount = 0;
  if (count < 0 || (count > 0 && !rects)) return ERR_BADPARAMS;
  if (count == 0) {
    m_region = new (std::nothrow) TShortRect[1];
    if (!m_region) return ERR_ALLOCFAIL;
    m_region[0].Set(1, 1, 0, 0);
    m_regionCount = 1;
    return nullptr;
  }
  // The merge takes its count as 16 bits; a larger one would be cut by the cast below.
  if (count > 0xFFFF) return ERR_BADPARAMS;
  TShortRect* work = new (std::nothrow) TShortRect[size_t(count)];
  if (!work) return ERR_ALLOCFAIL;
  std::memcpy(work, rects, sizeof(TShortRect) * size_t(count));
  TShortRect merged[kMaxRegion];
  uint16_t n = kMaxRegion;
  const char* err = ShortRectListMerge(work, uint16_t(count), merged, &n);
  delete[] work;
  if (err) return err;
  TShortRect whole;
  GetArea(&whole, 1);
  // A region covering the whole drawing area is stored as no list, which keeps meaning
  // "everything" after a later resize. A stored list is not adapted when the area changes.
  if (n == 1 && merged[0] == whole) return nullptr;
  m_region = new (std::nothrow) TShortRect[n ? n : 1];
  if (!m_region) return ERR_ALLOCFAIL;
  if (n == 0) {
    // Everything lay outside: nothing is copied.
    m_region[0].Set(1, 1, 0, 0);
    n = 1;
  } else {
    std::memcpy(m_region, merged, sizeof(TShortRect) * n);
  }
  m_regionCount = int16_t(n);
  return nullptr;
}

const char* CSystemWindow::SetPalette(CPalette* palette, int32_t firstTarget, int32_t firstSource,
                                      int32_t count) {
  CPalette* target = m_backBuffer ? m_backBuffer->GetPalette() : nullptr;
  if (!palette || !target) return nullptr;
  if (firstTarget < 0 || uint32_t(firstTarget) >= target->GetCount() || firstSource < 0 ||
      uint32_t(firstSource) >= palette->GetCount())
    return ERR_BADPARAMS;
  uint32_t n = count < 0 ? 0 : uint32_t(count);
  uint32_t roomTarget = target->GetCount() - uint32_t(firstTarget);
  uint32_t roomSource = palette->GetCount() - uint32_t(firstSource);
  // The count is cut to what both palettes hold: 20 entries from target index 250 of 256 become 6.
  // A negative count copies nothing, but the event is still sent.
  if (n > roomTarget) n = roomTarget;
  if (n > roomSource) n = roomSource;
  for (uint32_t i = 0; i < n; ++i) {
    TColor c;
    if (palette->GetEntry(uint32_t(firstSource) + i, &c) == nullptr)
      target->SetEntry(uint32_t(firstTarget) + i, c);
  }
  SendEvent(kEvPaletteChanged, 0, 0, nullptr);
  return nullptr;
}

const char* CSystemWindow::ReadScreenPalette(CPalette* palette) {
  CPalette* source = m_backBuffer ? m_backBuffer->GetPalette() : nullptr;
  if (!palette || !source) return ERR_UNKNOWN;
  // Reading the palette into itself needs no work, and resizing it while it is the source is
  // avoided.
  if (palette == source) return nullptr;
  if (const char* err = palette->SetCount(source->GetCount())) return err;
  for (uint32_t i = 0; i < source->GetCount(); ++i) {
    TColor c;
    if (source->GetEntry(i, &c) == nullptr) palette->SetEntry(i, c);
  }
  return nullptr;
}

bool CSystemWindow::IsMouseOver(TShortPoint* point) {
  TShortPoint p{-1, -1};
  CSystemWindow* under = m_system ? m_system->MainWindowUnderCursor(&p) : nullptr;
  ScreenToDrawing(&p);
  // Filled in even when another window, or none, is under the pointer.
  if (point) *point = p;
  return under == this;
}

int32_t CSystemWindow::ShowCursor(int32_t) { return 0; }
int32_t CSystemWindow::HideCursor(int32_t) { return 0; }
CCursor* CSystemWindow::GetCursor() { return nullptr; }
void CSystemWindow::SetCursor(CCursor*) {}
const char* CSystemWindow::SetProperty(uint32_t, intptr_t) { return nullptr; }
const char* CSystemWindow::GetProperty(uint32_t, intptr_t*) { return nullptr; }

// Any pointer may be null. The limits are only stored and reported; SetArea in this class does not
// apply them.
void CSystemWindow::GetDrawingSizeLimits(int16_t* minW, int16_t* minH, int16_t* maxW,
                                         int16_t* maxH) const {
  if (minW) *minW = m_minW;
  if (minH) *minH = m_minH;
  if (maxW) *maxW = m_maxW;
  if (maxH) *maxH = m_maxH;
}
