// Edge scrolling of the map view: a message filter on the window message
// queue, installed by StartGame and removed when the game ends.
//
// The mouse resting within `BorderWidth` pixels of a screen edge, or an
// arrow key held over the focused game map window, sets edge flags (bit 0
// down, 1 up, 2 right, 3 left) and posts a timed message to the map window;
// each timed message moves the viewport by a step of `StepAlignment`
// multiples, at a speed of 512 to 2048 map units a second chosen by the
// scroll-speed option, and posts itself again after `ScrollRefresh` ms. A
// generation counter makes messages posted before the flags changed stale.
// Times are milliseconds of the system object's clock (injectable for
// tests). Main thread only; the view is presentation, never game state.
#pragma once

#include <cstdint>

struct HeapMessage;
class CMessageHeap;

// The timed scroll message.
constexpr uint32_t kEdgeScrollMsg = 0x19A87453;

// Constants of "data/znConst.ini" [Scroll] and the filter's state.
struct EdgeScrollSettings {
  int32_t scrollSpeed = 0;
  int32_t stepMax = 64;
  int32_t refresh = 10;
  int32_t borderWidth = 3;
  int32_t delay = 10;
  int32_t alignment = 16;
};
struct EdgeScrollState {
  uint32_t flags = 0;       // bit 0 down, 1 up, 2 right, 3 left
  uint32_t generation = 0;
  uint32_t lastMouse = 0;   // x low 16 bits, y high 16 bits
  int32_t accumulated = 0;
  uint32_t lastStep = 0;
  int32_t fraction = 0;     // thousandths of a map unit not yet in `accumulated`
};

EdgeScrollSettings& GetEdgeScrollSettings();
EdgeScrollState& GetEdgeScrollState();

// Reads [Scroll] of the game constants (each key only when present), then
// normalises the alignment (a multiple of 4, at least 4) and the largest
// step (a multiple of the alignment, at least the alignment). ScrollRefresh
// and ScrollDelay below 1 read as 1.
void LoadScrollSettings();

// The filter: 1 handled, 0 for a timed message no longer current; other
// messages pass (answer 1 without consuming).
int32_t EdgeScrollFilter(HeapMessage* msg);
// The queue's filter form of EdgeScrollFilter (consumes only the timed
// message; mouse and key messages go on to the desktop).
int32_t EdgeScrollQueueFilter(HeapMessage* msg, int32_t* result);
// Adds / removes the queue filter on the application's message queue (or
// `queue` when given) and resets the state.
void InstallEdgeScroll(CMessageHeap* queue = nullptr);
void RemoveEdgeScroll(CMessageHeap* queue = nullptr);

// The scroll-speed option (percent, 0 to 100): the player's option
// "ScrollSpeed", which the front end sets; 50 until it is set (or after -1).
int32_t GetScrollSpeedOption();
void SetScrollSpeedOption(int32_t percent);

// Injectable clock (milliseconds); null restores the system object's.
void SetEdgeScrollClock(uint32_t (*clock)());
