// Input and window events, in plain records.
//
// PollEvents takes every event that is waiting, without waiting. In the SDL
// backend they come from the system, translated here; in the headless backend
// only injected events exist. A quit signal recorded since the last call
// (quit_signal.h) comes first of all, as one Quit event; then injected events
// (both backends), in the order they were injected.
//
// Keys are Windows virtual-key numbers (kVk* below). The numeric keypad has
// its own numbers (kVkNumpad0..9, kVkMultiply, kVkAdd, kVkSubtract,
// kVkDecimal, kVkDivide), never those of the main keys; keypad Enter is
// kVkReturn with `keypad` set. A key-down of Backspace, Tab, Enter and Escape
// is followed by a TextInput event with the control character, as the system
// would translate it.
//
// Mouse positions are logical client coordinates of the event's window
// (window.h). Main thread only.
#pragma once

#include <cstdint>

namespace os {

class Window;

enum class EventType : uint8_t {
  None,
  Quit,               // the program was asked to end (PostQuit, the system, a quit signal)
  MouseMove,
  MouseDown,          // button, clicks (2 = double click)
  MouseUp,            // button
  MouseWheel,         // wheel: steps, positive away from the user
  KeyDown,            // vk, ch, mods, keypad, repeat
  KeyUp,              // vk, ch, mods, keypad
  TextInput,          // text: UTF-8 characters typed (fromInputMethod when composed)
  CompositionStart,   // the input method starts composing
  CompositionUpdate,  // text: the composition so far
  CompositionEnd,     // the composition ended (its result arrives as TextInput)
  FocusGained,        // the window got the keyboard focus
  FocusLost,
  MouseEnter,         // the pointer entered the window
  MouseLeave,
  Close,              // the user asked to close the window
  Moved,              // x, y: new client position on the screen
  Resized,            // width, height: new logical client size
  Exposed,            // the window must be shown again (Present)
  DisplayChanged,     // the display mode changed (window 0: every window)
};

enum MouseButton : uint8_t { kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3 };

// Modifier bits, as the game's key events carry them.
enum : uint32_t { kModAlt = 1, kModCtrl = 2, kModShift = 8 };

// Windows virtual-key numbers used by the game.
enum : uint16_t {
  kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04,
  kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D,
  kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
  kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
  kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
  kVkSelect = 0x29, kVkPrint = 0x2A, kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E,
  kVkHelp = 0x2F,
  // '0'..'9' are 0x30..0x39, 'A'..'Z' are 0x41..0x5A.
  kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D, kVkSleep = 0x5F,
  kVkNumpad0 = 0x60,  // ..kVkNumpad9 = 0x69
  kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C, kVkSubtract = 0x6D,
  kVkDecimal = 0x6E, kVkDivide = 0x6F,
  kVkF1 = 0x70,  // ..kVkF24 = 0x87
  kVkNumLock = 0x90, kVkScroll = 0x91,
  kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3,
  kVkLMenu = 0xA4, kVkRMenu = 0xA5,
  kVkOem1 = 0xBA,      // ;:
  kVkOemPlus = 0xBB,   // =+
  kVkOemComma = 0xBC,  // ,<
  kVkOemMinus = 0xBD,  // -_
  kVkOemPeriod = 0xBE, // .>
  kVkOem2 = 0xBF,      // /?
  kVkOem3 = 0xC0,      // `~
  kVkOem4 = 0xDB,      // [{
  kVkOem5 = 0xDC,      // \|
  kVkOem6 = 0xDD,      // ]}
  kVkOem7 = 0xDE,      // '"
  kVkOem102 = 0xE2,    // the extra key of European keyboards
};

struct Event {
  EventType type = EventType::None;
  uint32_t window = 0;  // Window::Id, 0 for none
  uint32_t time = 0;    // TickCountMs when taken
  int32_t x = 0, y = 0;            // mouse events; Moved
  int32_t width = 0, height = 0;   // Resized
  uint8_t button = 0;              // MouseDown, MouseUp
  uint8_t clicks = 0;              // MouseDown: 1 single, 2 double
  int32_t wheel = 0;               // MouseWheel
  uint16_t vk = 0;                 // KeyDown, KeyUp
  uint16_t ch = 0;                 // the key's character (KeyCharacter), 0 for none
  uint32_t mods = 0;               // kMod* bits at the time of the event
  bool keypad = false;             // the key lies on the numeric keypad
  bool repeat = false;             // KeyDown from auto-repeat
  bool right = false;              // the right-hand key of a Shift, Ctrl or Alt pair
  bool fromInputMethod = false;    // TextInput: the result of a composition
  char text[32] = {};              // UTF-8, zero-terminated (cut at a character)
};

// Takes every waiting event into `out` (at most `max`; the rest wait for the
// next call). Answers the number taken.
int32_t PollEvents(Event* out, int32_t max);
// Takes one waiting event; false when none waits.
bool PollEvent(Event* out);
// Waits until PollEvent has an event to answer (a quit signal, an injected
// event, an event from the system) or `timeoutMs` milliseconds have passed,
// without taking it; true when one waits. The SDL backend sleeps on the
// display connection meanwhile (no polling); headless runs have only
// injected events, so there the wait is a plain sleep unless one is queued.
// A quit signal ends the wait early.
bool WaitForEvent(uint32_t timeoutMs);
// Queues an event for PollEvents. Positions are logical client coordinates.
// A zero time is replaced by the current tick.
//
// Every event taken (injected or from the system) updates the input state
// below: mouse events move the pointer (their window becomes the window under
// the pointer, MouseLeave clears it), key and button events set the key
// states, focus events the focus window (injected focus events at once, when
// they are injected).
void InjectEvent(const Event& event);
// Queues a Quit event.
void PostQuit();

// The character that a key gives without modifiers, as the system's
// key-to-character mapping answers it: letters upper case, digits, the
// punctuation of the US layout, 8 Backspace, 9 Tab, 13 Enter, 27 Escape,
// 32 Space, the keypad's digits and operators; 0 for other keys.
uint16_t KeyCharacter(uint16_t vk);

// True while the key (virtual-key number; kVkShift, kVkControl and kVkMenu
// stand for either side, kVkLShift .. kVkRMenu for one side; kVkLButton,
// kVkRButton, kVkMButton for the buttons) is down, as the events taken so far
// say.
bool IsKeyDown(uint16_t vk);
// kMod* bits of the keys down now.
uint32_t CurrentModifiers();

// The window under the pointer and the pointer's position in its logical
// client coordinates; false (outputs 0) when the pointer is over no window of
// the program.
bool GetMouseState(uint32_t* window, int32_t* x, int32_t* y);
// Directs all mouse input to the window even outside it (null releases).
void CaptureMouse(Window* window);
// The window that holds the capture, 0 for none.
uint32_t MouseCaptureWindow();
// The window that has the keyboard focus, 0 for none.
uint32_t KeyboardFocusWindow();

}  // namespace os
