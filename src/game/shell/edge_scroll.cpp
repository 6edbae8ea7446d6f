// Edge scrolling of the map view (see edge_scroll.h).
#include "game/shell/edge_scroll.h"

#include <algorithm>

#include "foundation/geometry.h"
#include "foundation/hash_ini.h"
#include "foundation/message_heap.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/display_mode.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "gfx/system_window.h"

namespace {

EdgeScrollSettings g_settings;
EdgeScrollState g_state;
// Null until SetEdgeScrollClock gives one; Now() then asks the system object, and answers 0 if
// there is none.
uint32_t (*g_clock)() = nullptr;
CMessageHeap* g_queue = nullptr;
int32_t g_speedOption = -1;  // -1: not set

enum : uint32_t { kDown = 1, kUp = 2, kRight = 4, kLeft = 8 };

CSystem* System() {
  if (CSystem* s = GetAppSystem()) return s;
  CDesktop* desktop = GetAppDesktop();
  return desktop ? desktop->GetSystem() : nullptr;
}

uint32_t Now() {
  if (g_clock) return g_clock();
  CSystem* s = System();
  return s ? s->GetTime() : 0;
}

CMessageHeap* Queue() {
  if (g_queue) return g_queue;
  CSystem* s = System();
  return s ? s->GetQueue() : nullptr;
}

// The timed message to the game map window, due after `delay` ms.
void PostStep(uint32_t delay) {
  CMessageHeap* queue = Queue();
  CZNBasicGame* game = GetGame();
  CWindow* window = game ? reinterpret_cast<CWindow*>(game->GetMapWindow()) : nullptr;
  // With no queue or no map window nothing is posted, so the flags can be set while no chain of
  // steps runs.
  if (!queue || !window) return;
  HeapMessage msg;
  msg.target = TMsgAddress{kMsgAddrWindow, reinterpret_cast<uintptr_t>(window)};
  msg.id = kEdgeScrollMsg;
  // The stamp that OnStep compares with the current generation; a message posted before the last
  // bump is dropped there.
  msg.param1 = g_state.generation;
  msg.sentTime = Now();
  msg.dueTime = msg.sentTime + delay;
  queue->Post(msg);
}

bool ViewLocked() {
  CZNBasicGame* game = GetGame();
  return game && game->IsViewLocked();
}

bool ZoomMapShown() {
  CZNZoomMapInterface* zoom = GetZoomMapInterface();
  return zoom && zoom->IsShown();
}

bool MapWindowHasFocus() {
  CZNBasicGame* game = GetGame();
  CDesktop* desktop = GetAppDesktop();
  if (!game || !game->GetMapWindow()) return false;
  return !desktop || desktop->GetFocus() == reinterpret_cast<CWindow*>(game->GetMapWindow());
}

void OnMousePosition(HeapMessage* msg) {
  const TShortPoint p = TShortPoint::Unpack(static_cast<uint32_t>(msg->param1));
  const int32_t x = p.x + g_display.offsetX, y = p.y + g_display.offsetY;
  const int32_t width = g_display.screenWidth > 0 ? g_display.screenWidth : 1024;
  const int32_t height = g_display.screenHeight > 0 ? g_display.screenHeight : 768;
  const int32_t b = g_settings.borderWidth;
  uint32_t flags = 0;
  if (x < b) flags |= kLeft;
  if (x > width - b) flags |= kRight;
  if (y < b) flags |= kUp;
  if (y > height - b) flags |= kDown;
  // Every position off the edges outdates the message still waiting, even when the flags were
  // already 0.
  if (flags == 0) ++g_state.generation;
  if (flags == g_state.flags) return;
  g_state.flags = flags;
  g_state.lastMouse = (uint32_t(uint16_t(x))) | (uint32_t(uint16_t(y)) << 16);
  if (!flags) return;
  // Going from one set of edges to another, say left to left and up, leaves the old chain's
  // message in the queue. The new number stops it, or two chains would post steps side by side.
  ++g_state.generation;
  PostStep(static_cast<uint32_t>(g_settings.delay));
  g_state.lastStep = Now();
  g_state.accumulated = 0;
  g_state.fraction = 0;
}

uint32_t ArrowBit(uint32_t key) {
  switch (key) {
    case 38: return kUp;
    case 39: return kRight;
    case 40: return kDown;
    case 37: return kLeft;
    default: return 0;
  }
}

void OnKey(HeapMessage* msg, bool down) {
  if (ViewLocked() || !MapWindowHasFocus()) return;
  const uint32_t bit = ArrowBit(static_cast<uint32_t>((msg->param1 >> 16) & 0xFFFF));
  if (!bit) return;
  if (!down) {
    // The generation stays as it is: once the last bit is gone, the waiting message finds no flags
    // and ends the chain without posting.
    g_state.flags &= ~bit;
    return;
  }
  const bool wasIdle = g_state.flags == 0;
  g_state.flags |= bit;
  // Key repeats and a second arrow only join the chain already running, which reads the flags anew
  // at each step.
  if (!wasIdle) return;
  ++g_state.generation;
  PostStep(static_cast<uint32_t>(g_settings.delay));
  g_state.lastStep = Now();
}

int32_t OnStep(HeapMessage* msg) {
  // Returning here posts no further message, so the chain ends; lastStep is left alone too.
  if (ViewLocked() || ZoomMapShown() || g_state.flags == 0 || msg->param1 != g_state.generation) return 0;
  const int64_t speed = 512 + int64_t(2048 - 512) * GetScrollSpeedOption() / 100;
  const uint32_t now = Now();
  // The time up to now goes into the accumulated amount once (what a step
  // leaves over stays there, and parts of a map unit wait in the fraction):
  // counting again from the last moving step would add the same
  // milliseconds once per message, so the speed would grow with the rate of
  // the timed messages.
  const int64_t gained = speed * int64_t(now - g_state.lastStep) + g_state.fraction;
  g_state.accumulated += static_cast<int32_t>(gained / 1000);
  g_state.fraction = static_cast<int32_t>(gained % 1000);
  g_state.lastStep = now;
  const int32_t a = g_settings.alignment;
  // What exceeds stepMax is dropped, not saved up, because the leftover is taken from h: after a
  // long gap the view moves one largest step and does not race to catch up.
  const int32_t h = std::min(g_settings.stepMax, g_state.accumulated);
  // Rounds to the nearest multiple of a. At alignment 16 and speed 1280, messages 10 ms apart go
  // like this: 12 gives 16 and leaves -4; 13 more make 9, which gives 16 and leaves -7; 13 more
  // make 6, which gives 0. The leftover stays at or above -a/2, so the step does not turn
  // negative.
  const int32_t step = a * ((h + a / 2) / a);
  g_state.accumulated = h - step;
  if (step != 0) {
    // Right wins over left, and down over up, when both bits are set.
    const int32_t dx = (g_state.flags & kRight) ? step : (g_state.flags & kLeft) ? -step : 0;
    const int32_t dy = (g_state.flags & kDown) ? step : (g_state.flags & kUp) ? -step : 0;
    if (g_view) {
      TRect r = g_view->GetViewport();
      r.OffsetBy(dx, dy);
      g_view->SetViewport(r, nullptr);
    }
    // The editor's frame compares the viewport with the last frame's and
    // moves its current map tool's pointer by the shift, so the step is not
    // reported to the tool from here (it would move twice).
  }
  // Posted even after a step of 0, or an interval too short for a whole step would end the
  // scrolling.
  PostStep(static_cast<uint32_t>(g_settings.refresh));
  return 1;
}

}  // namespace

EdgeScrollSettings& GetEdgeScrollSettings() { return g_settings; }
EdgeScrollState& GetEdgeScrollState() { return g_state; }

void LoadScrollSettings() {
  if (g_constIni) {
    g_constIni->GetInt("Scroll", "ScrollSpeed", &g_settings.scrollSpeed);
    g_constIni->GetInt("Scroll", "ScrollStepMax", &g_settings.stepMax);
    g_constIni->GetInt("Scroll", "ScrollRefresh", &g_settings.refresh);
    g_constIni->GetInt("Scroll", "BorderWidth", &g_settings.borderWidth);
    g_constIni->GetInt("Scroll", "ScrollDelay", &g_settings.delay);
    g_constIni->GetInt("Scroll", "StepAlignment", &g_settings.alignment);
  }
  // A delay below 1 would post the message into the pass that handles it.
  g_settings.refresh = std::max(g_settings.refresh, 1);
  g_settings.delay = std::max(g_settings.delay, 1);
  // Settled before stepMax, which is rounded down to a multiple of it: 70 at alignment 16 becomes
  // 64, and 8 becomes 16.
  g_settings.alignment = std::max(g_settings.alignment / 4 * 4, 4);
  const int32_t a = g_settings.alignment;
  g_settings.stepMax = g_settings.stepMax / a >= 1 ? a * (g_settings.stepMax / a) : a;
}

int32_t EdgeScrollFilter(HeapMessage* msg) {
  switch (msg->id) {
    case kEdgeScrollMsg: return OnStep(msg);
    case kEvMouseMove: OnMousePosition(msg); return 1;
    case kEvKeyDown: OnKey(msg, true); return 1;
    case kEvKeyUp: OnKey(msg, false); return 1;
    default: return 1;
  }
}

int32_t EdgeScrollQueueFilter(HeapMessage* msg, int32_t* result) {
  const int32_t answer = EdgeScrollFilter(msg);
  // Returning 1 lets the message go on and 0 consumes it; a stale step is consumed as well, with 0
  // as its result.
  if (msg->id != kEdgeScrollMsg) return 1;
  *result = answer;
  return 0;
}

void InstallEdgeScroll(CMessageHeap* queue) {
  g_queue = queue;
  g_state = EdgeScrollState();
  if (CMessageHeap* q = Queue()) {
    q->RemoveFilter(EdgeScrollQueueFilter);
    q->AddFilter(EdgeScrollQueueFilter, 0);
  }
}

void RemoveEdgeScroll(CMessageHeap* queue) {
  // Looked up before g_queue is cleared, as the filter sits on the queue given at installation.
  CMessageHeap* q = queue ? queue : Queue();
  if (q) q->RemoveFilter(EdgeScrollQueueFilter);
  g_state = EdgeScrollState();
  g_queue = nullptr;
}

int32_t GetScrollSpeedOption() { return g_speedOption < 0 ? 50 : g_speedOption; }

// Capped at 100, with every negative value stored as -1, so OnStep's speed stays within 512 to
// 2048.
void SetScrollSpeedOption(int32_t percent) { g_speedOption = percent < 0 ? -1 : std::min(percent, 100); }

void SetEdgeScrollClock(uint32_t (*clock)()) { g_clock = clock; }
