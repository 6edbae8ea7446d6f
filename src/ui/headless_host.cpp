// The headless window system of the toolkit's tests and tools.
#include "ui/headless_host.h"

#include <set>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/system.h"
#include "gfx/system_window.h"

namespace {

class HostSystem : public CSystem {
 public:
  explicit HostSystem(CMessageHeap* queue) : CSystem(queue) {}
  uint32_t GetTime() override { return now; }
  bool IsKeyDown(uint32_t vk) override { return held.count(vk & 0xFFFF) != 0; }
  CSystemWindow* SetCapture(CSystemWindow* window) override {
    CSystemWindow* old = captured;
    captured = window;
    return old;
  }
  void SetModalWindow(CSystemWindow* window) override { m_modalWindow = window; }
  int32_t Pump() override {
    if (quit) return 0;
    IdleStep();
    return 1;
  }
  void Quit() override { quit = true; }

  bool quit = false;
  uint32_t now = 0;
  std::set<uint32_t> held;
  CSystemWindow* captured = nullptr;
};

class HostWindow : public CSystemWindow {
 public:
  HostWindow(CSystem* system, int16_t width, int16_t height)
      : CSystemWindow(system), m_width(width), m_height(height) {
    // A back buffer that cannot be made stays null: the host draws nothing
    // and Surface() answers null, so its user can report the failure.
    auto* bitmap = new CBitmap();
    if (bitmap->Create(width, height, PIXEL_TYPE_555, nullptr, 1, 0)) {
      delete bitmap;
      return;
    }
    m_backBuffer = bitmap;
    CMemoryDC dc(m_backBuffer);
    dc.FillRect({0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 0);
  }
  void GetArea(TShortRect* out, int32_t) override {
    *out = {0, 0, static_cast<int16_t>(m_width - 1), static_cast<int16_t>(m_height - 1)};
  }
  CDC* BeginDraw(bool) override { return m_backBuffer ? new CMemoryDC(m_backBuffer) : nullptr; }
  void EndDraw(CDC* context, const TShortRect*, int32_t) override { delete context; }
  const char* SetScreenRegion(const TShortRect*, int32_t) override { return nullptr; }

 private:
  int16_t m_width, m_height;
};

HostSystem* AsHost(CSystem* s) { return static_cast<HostSystem*>(s); }

uintptr_t Packed(int32_t x, int32_t y) {
  return TShortPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}.Pack();
}

}  // namespace

CUIHeadlessHost::CUIHeadlessHost(int16_t width, int16_t height, uint32_t startTime)
    : m_queue(new CMessageQueue(CMessageQueue::kCapacity, CMessageQueue::kFilters)),
      m_system(new HostSystem(m_queue.get())) {
  AsHost(m_system.get())->now = startTime;
  m_main = new HostWindow(m_system.get(), width, height);
  m_desktop = new CDesktop(m_main);
}

CUIHeadlessHost::~CUIHeadlessHost() {
  m_system->DestroyMainWindow(m_main);  // its announcement destroys the desktop
  m_system.reset();
}

CSystem* CUIHeadlessHost::System() const { return m_system.get(); }
uint32_t CUIHeadlessHost::Now() const { return AsHost(m_system.get())->now; }
void CUIHeadlessHost::SetTime(uint32_t now) { AsHost(m_system.get())->now = now; }

void CUIHeadlessHost::Event(uint32_t code, uintptr_t p1, uintptr_t p2) {
  m_main->SendEvent(code, p1, p2, nullptr);
}

void CUIHeadlessHost::Move(int32_t x, int32_t y) { Event(kEvMouseMove, Packed(x, y), 0); }
void CUIHeadlessHost::LDown(int32_t x, int32_t y) {
  Move(x, y);
  Event(kEvLButtonDown, Packed(x, y), 0);
}
void CUIHeadlessHost::LUp(int32_t x, int32_t y) {
  Move(x, y);
  Event(kEvLButtonUp, Packed(x, y), 0);
}
void CUIHeadlessHost::LDouble(int32_t x, int32_t y) {
  Move(x, y);
  Event(kEvLButtonDouble, Packed(x, y), 0);
}

namespace {
uint32_t Modifiers(CSystem* s) {
  uint32_t m = 0;
  if (s->IsKeyDown(16)) m |= kEvModShift;
  if (s->IsKeyDown(17)) m |= kEvModCtrl;
  if (s->IsKeyDown(18)) m |= kEvModAlt;
  return m;
}
}  // namespace

void CUIHeadlessHost::KeyDown(uint32_t vk) {
  Event(kEvKeyDown, (vk & 0xFFFF) << 16, Modifiers(m_system.get()));
}
void CUIHeadlessHost::KeyUp(uint32_t vk) {
  Event(kEvKeyUp, (vk & 0xFFFF) << 16, Modifiers(m_system.get()));
}
void CUIHeadlessHost::Char(char16_t unit) { Event(kEvChar, unit, Modifiers(m_system.get())); }

void CUIHeadlessHost::Hold(uint32_t vk, bool down) {
  if (down) AsHost(m_system.get())->held.insert(vk & 0xFFFF);
  else AsHost(m_system.get())->held.erase(vk & 0xFFFF);
}

void CUIHeadlessHost::Flush() {
  // Messages posted while handling others with no delay are due at once. The
  // passes are bounded like a platform pump's frames: a handler that keeps
  // reposting itself for this moment cannot hold the caller here.
  for (int pass = 0; pass < kFlushPasses; ++pass) {
    if (m_queue->GetCount() == 0 || static_cast<int32_t>(m_queue->NextTime() - Now()) > 0) break;
    m_queue->ProcessUntil(Now(), kMessagesPerPass);
  }
}

void CUIHeadlessHost::Advance(uint32_t ms) {
  HostSystem* host = AsHost(m_system.get());
  uint32_t left = ms;
  Flush();
  while (left != 0 && m_queue->GetCount() != 0) {
    // Every step moves the clock on by at least one millisecond, as the
    // platform clock does between pump passes. A first message still due
    // after a flush keeps reposting itself for this moment; it runs again
    // one millisecond later. Times compare across the clock's wrap-around
    // as the queue orders them.
    const uint32_t ahead = m_queue->NextTime() - host->now;
    const uint32_t step = static_cast<int32_t>(ahead) > 0 ? ahead : 1;
    if (step > left) break;
    host->now += step;
    left -= step;
    Flush();
  }
  host->now += left;
  Flush();
}

void CUIHeadlessHost::Quit() { m_system->Quit(); }

void CUIHeadlessHost::Idle() { Event(kEvIdle, 0, 0); }

void CUIHeadlessHost::Wheel(int32_t x, int32_t y, int32_t notches) {
  Event(kEvMouseWheel, Packed(x, y), static_cast<uintptr_t>(static_cast<intptr_t>(notches)));
}

void CUIHeadlessHost::RepaintAll() {
  m_desktop->UpdateRegion(false);
  m_desktop->Repaint();
  // The whole desktop, through every window on it (an invalidated desktop
  // would be trimmed by the opaque windows above it).
  CDC* dc = m_main->BeginDraw(true);
  if (!dc) return;
  m_desktop->PaintRect(dc, m_desktop->Rect(), m_desktop);
  m_main->EndDraw(dc, nullptr, 0);
}

CBitmap* CUIHeadlessHost::Surface() const { return m_main->GetBackBuffer(); }
int32_t CUIHeadlessHost::Pixel(int32_t x, int32_t y) const {
  CBitmap* surface = Surface();
  return surface ? surface->GetPixel(x, y) : -1;
}
