// Events: the injected queue, the translation of SDL's events, and the input
// state that the events taken so far describe.
#include "os/events.h"

#include <SDL.h>

#include <cstring>
#include <deque>

#include "os/clipboard.h"
#include "os/keymap.h"
#include "os/quit_signal.h"
#include "os/time.h"
#include "os/video_internal.h"

namespace os {

namespace {

// Events translated from one SDL event beyond the first wait here.
std::deque<Event>& Translated() {
  // WaitForEvent leaves its events here too, so PollEvent hands them out in arrival order. The
  // queue is not part of video::State, so resetting that state does not empty it; VideoShutdown
  // calls ClearTranslatedEvents for this.
  static std::deque<Event> queue;
  return queue;
}

// Copies as much of src as fits and always ends it with a zero byte, so room must be at least 1. A
// null src gives an empty string. With room 4 and two letters followed by a three-byte character,
// n starts at 3, which is inside that character, and steps back to 2: only the letters are copied.
void EventsCopyText(char* dst, size_t room, const char* src) {
  size_t n = src ? std::strlen(src) : 0;
  if (n >= room) {
    n = room - 1;
    // Never cut inside a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The KMOD masks cover the left and the right key, so either side sets the same bit.
uint32_t ModsFromSdl(uint16_t mod) {
  uint32_t m = 0;
  if (mod & KMOD_ALT) m |= kModAlt;
  if (mod & KMOD_CTRL) m |= kModCtrl;
  if (mod & KMOD_SHIFT) m |= kModShift;
  return m;
}

// The time is that of the translation, on the TickCountMs clock, and not SDL's own timestamp.
Event Make(EventType type, uint32_t window) {
  Event ev;
  ev.type = type;
  ev.window = window;
  ev.time = TickCountMs();
  return ev;
}

// Key and text events for an unknown window still go out, with window 0, while window and mouse
// events for one are dropped.
uint32_t OurId(uint32_t sdlId) {
  Window* w = video::FindBySdlId(sdlId);
  return w ? w->Id() : 0;
}

void TranslateWindowEvent(const SDL_WindowEvent& we, std::deque<Event>* out) {
  Window* w = video::FindBySdlId(we.windowID);
  if (!w) return;
  Event ev = Make(EventType::None, w->Id());
  switch (we.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      // The surface is refreshed before the event is queued, so whoever repaints on Exposed draws
      // into a current one.
      video::RefreshSurface(w);
      ev.type = EventType::Exposed;
      break;
    case SDL_WINDOWEVENT_MOVED:
      video::OnMoved(w, we.data1, we.data2);
      ev.type = EventType::Moved;
      ev.x = we.data1;
      ev.y = we.data2;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // OnRealResize decides whether the program hears of a new size; otherwise the window only
      // needs painting again.
      ev.type = video::OnRealResize(w, we.data1, we.data2, &ev.width, &ev.height)
                    ? EventType::Resized
                    : EventType::Exposed;
      break;
    case SDL_WINDOWEVENT_ENTER: ev.type = EventType::MouseEnter; break;
    case SDL_WINDOWEVENT_LEAVE: ev.type = EventType::MouseLeave; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = EventType::FocusGained; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = EventType::FocusLost; break;
    case SDL_WINDOWEVENT_TAKE_FOCUS:
      // The window manager offers the keyboard (WM_TAKE_FOCUS, as when the
      // window comes back from its icon): taking it brings the focus-gained
      // event; without this the keys that then arrive find no focus window.
      if (SDL_Window* sw = SDL_GetWindowFromID(we.windowID)) SDL_SetWindowInputFocus(sw);
      return;
    case SDL_WINDOWEVENT_CLOSE: ev.type = EventType::Close; break;
    default: return;
  }
  out->push_back(ev);
}

// Motion and button positions arrive in real window pixels and are converted by RealToLogical at
// the end. Buttons other than left, middle and right are dropped.
void TranslateMouse(const SDL_Event& e, std::deque<Event>* out) {
  uint32_t sdlId = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
  if (e.type == SDL_MOUSEWHEEL) sdlId = e.wheel.windowID;
  Window* w = video::FindBySdlId(sdlId);
  if (!w) return;
  Event ev = Make(EventType::MouseMove, w->Id());
  ev.mods = CurrentModifiers();
  if (e.type == SDL_MOUSEWHEEL) {
    ev.type = EventType::MouseWheel;
    // A flipped wheel reports the opposite sign, so negating it gives one direction convention for
    // both settings.
    ev.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
    // The wheel event takes the position last tracked from a mouse event, which was converted when
    // it was translated, so this branch returns before RealToLogical.
    ev.x = video::Get().mouseX;
    ev.y = video::Get().mouseY;
    out->push_back(ev);
    return;
  }
  if (e.type == SDL_MOUSEMOTION) {
    ev.x = e.motion.x;
    ev.y = e.motion.y;
  } else {
    uint8_t b = e.button.button;
    if (b != SDL_BUTTON_LEFT && b != SDL_BUTTON_MIDDLE && b != SDL_BUTTON_RIGHT) return;
    ev.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
    ev.button = b == SDL_BUTTON_LEFT ? kButtonLeft : b == SDL_BUTTON_RIGHT ? kButtonRight
                                                                             : kButtonMiddle;
    // The system's double click is every second click of a series.
    ev.clicks = (e.button.clicks >= 2 && e.button.clicks % 2 == 0) ? 2 : 1;
    ev.x = e.button.x;
    ev.y = e.button.y;
  }
  w->RealToLogical(&ev.x, &ev.y);
  out->push_back(ev);
}

// The control character that the system's key translation adds to a key
// press, or 0.
uint16_t ControlCharacter(uint16_t vk, uint32_t mods) {
  if (mods & kModAlt) return 0;
  // Ctrl+C gives 'C' - 'A' + 1 = 3. With Ctrl held, the keys of the switch below give nothing.
  if (mods & kModCtrl) return (vk >= 'A' && vk <= 'Z') ? uint16_t(vk - 'A' + 1) : 0;
  switch (vk) {
    case kVkBack: return 8;
    case kVkTab: return 9;
    case kVkReturn: return 13;
    case kVkEscape: return 27;
    default: return 0;
  }
}

void TranslateKey(const SDL_KeyboardEvent& ke, bool down, std::deque<Event>* out) {
  KeyTranslation t = TranslateSdlKey(ke.keysym.scancode, ke.keysym.sym);
  // Keys without a virtual key code are dropped.
  if (t.vk == 0) return;
  Event ev = Make(down ? EventType::KeyDown : EventType::KeyUp, OurId(ke.windowID));
  ev.vk = t.vk;
  ev.ch = t.ch;
  ev.keypad = t.keypad;
  ev.right = t.right;
  ev.repeat = ke.repeat != 0;
  ev.mods = ModsFromSdl(ke.keysym.mod);
  out->push_back(ev);
  // The character follows its KeyDown in the queue, so the program sees the key first. A key
  // release never adds one.
  uint16_t control = down ? ControlCharacter(t.vk, ev.mods) : 0;
  if (control) {
    Event text = Make(EventType::TextInput, ev.window);
    text.text[0] = char(control);
    text.mods = ev.mods;
    out->push_back(text);
  }
}

void TranslateText(const SDL_Event& e, std::deque<Event>* out) {
  video::State& s = video::Get();
  if (e.type == SDL_TEXTEDITING) {
    uint32_t id = OurId(e.edit.windowID);
    // Empty editing text means that the composition is over; without an open one nothing is sent.
    if (e.edit.text[0] == 0) {
      if (s.composing) out->push_back(Make(EventType::CompositionEnd, id));
      s.composing = false;
      return;
    }
    if (!s.composing) out->push_back(Make(EventType::CompositionStart, id));
    s.composing = true;
    Event ev = Make(EventType::CompositionUpdate, id);
    EventsCopyText(ev.text, sizeof ev.text, e.edit.text);
    out->push_back(ev);
    return;
  }
  uint32_t id = OurId(e.text.windowID);
  // Text that arrives during a composition is its result: it is marked as such, carries no
  // modifiers, and is queued before the CompositionEnd.
  bool composed = s.composing;
  Event ev = Make(EventType::TextInput, id);
  EventsCopyText(ev.text, sizeof ev.text, e.text.text);
  ev.fromInputMethod = composed;
  ev.mods = composed ? 0 : CurrentModifiers();
  out->push_back(ev);
  if (composed) out->push_back(Make(EventType::CompositionEnd, id));
  s.composing = false;
}

void TranslateSdl(const SDL_Event& e, std::deque<Event>* out) {
  switch (e.type) {
    case SDL_QUIT: out->push_back(Make(EventType::Quit, 0)); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window, out); break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: TranslateMouse(e, out); break;
    case SDL_KEYDOWN: TranslateKey(e.key, true, out); break;
    case SDL_KEYUP: TranslateKey(e.key, false, out); break;
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT: TranslateText(e, out); break;
    case SDL_DISPLAYEVENT: out->push_back(Make(EventType::DisplayChanged, 0)); break;
    default: break;
  }
}

// Injected events go before SDL's. SDL is asked only when both queues are empty, and never by the
// headless backend. The loop goes on because one SDL event may translate to nothing.
bool TakeNext(Event* out, bool* injected) {
  video::State& s = video::Get();
  *injected = !s.injected.empty();
  if (*injected) {
    *out = s.injected.front();
    s.injected.pop_front();
    return true;
  }
  std::deque<Event>& translated = Translated();
  if (translated.empty() && s.backend == video::Backend::Sdl) {
    SDL_Event e;
    while (translated.empty() && SDL_PollEvent(&e)) TranslateSdl(e, &translated);
  }
  if (translated.empty()) return false;
  *out = translated.front();
  translated.pop_front();
  return true;
}

void SetKey(uint16_t vk, bool down) {
  // Codes of 256 and above have no slot and are ignored, as IsKeyDown answers false for them.
  if (vk < 256) video::Get().keys[vk] = down;
}

// Shift, Control and Alt are kept as a left key, a right key and a common one that is down while
// either side is. With both Shifts held, releasing the left clears kVkLShift but leaves kVkShift
// down.
void TrackKey(const Event& ev, bool down) {
  bool* keys = video::Get().keys;
  uint16_t left = 0, right = 0;
  if (ev.vk == kVkShift) left = kVkLShift, right = kVkRShift;
  if (ev.vk == kVkControl) left = kVkLControl, right = kVkRControl;
  if (ev.vk == kVkMenu) left = kVkLMenu, right = kVkRMenu;
  if (left) {
    SetKey(ev.right ? right : left, down);
    SetKey(ev.vk, keys[left] || keys[right]);
  } else {
    SetKey(ev.vk, down);
  }
}

uint16_t ButtonKey(uint8_t button) {
  return button == kButtonLeft ? kVkLButton : button == kButtonRight ? kVkRButton : kVkMButton;
}

}  // namespace

namespace video {

void ClearTranslatedEvents() { Translated().clear(); }

// Applies an event to the input state that IsKeyDown, GetMouseState and KeyboardFocusWindow answer
// from.
void TrackEvent(const Event& ev) {
  State& s = Get();
  switch (ev.type) {
    case EventType::MouseDown:
    case EventType::MouseUp:
      SetKey(ButtonKey(ev.button), ev.type == EventType::MouseDown);
      // A button event also carries a position, so it updates the pointer like a move.
      [[fallthrough]];
    case EventType::MouseMove:
      s.mouseWindow = ev.window;
      s.mouseX = ev.x;
      s.mouseY = ev.y;
      break;
    case EventType::MouseWheel:
    case EventType::MouseEnter: s.mouseWindow = ev.window; break;
    case EventType::MouseLeave:
      // Entering one window may be reported before leaving another; a late leave must not clear
      // the newer window. FocusLost is handled the same way.
      if (s.mouseWindow == ev.window) s.mouseWindow = 0;
      break;
    case EventType::KeyDown: TrackKey(ev, true); break;
    case EventType::KeyUp: TrackKey(ev, false); break;
    case EventType::FocusGained: s.focusWindow = ev.window; break;
    case EventType::FocusLost:
      if (s.focusWindow == ev.window) s.focusWindow = 0;
      break;
    default: break;
  }
}

}  // namespace video

bool PollEvent(Event* out) {
  if (!out) return false;
  video::Ensure();
  // A recorded SIGTERM or SIGINT comes before everything else.
  if (TakeQuitSignalEvent()) {
    *out = Make(EventType::Quit, 0);
    return true;
  }
  bool injected = false;
  if (!TakeNext(out, &injected)) return false;
  // Injected focus changes took effect when they were injected.
  bool focus = out->type == EventType::FocusGained || out->type == EventType::FocusLost;
  // Applying them again could undo a later change: with focus injected for A and then B, taking
  // A's event would move the focus back to A.
  if (!(injected && focus)) video::TrackEvent(*out);
  return true;
}

bool WaitForEvent(uint32_t timeoutMs) {
  video::State& s = video::Get();
  video::Ensure();
  // The tick count may wrap past 2^32; the signed difference below stays right for timeouts under
  // 2^31 ms.
  const uint32_t due = TickCountMs() + timeoutMs;
  for (;;) {
    if (QuitSignal() || !s.injected.empty() || !Translated().empty()) return true;
    const int32_t left = static_cast<int32_t>(due - TickCountMs());
    if (left <= 0) return false;
    if (s.backend != video::Backend::Sdl) {
      // The loop then checks the queues and the quit signal once more before it reports a timeout.
      SleepUntilTick(due);
      continue;
    }
    // The event taken here is kept, translated, for PollEvent. A wait is cut
    // into slices so that a quit signal recorded meanwhile is seen soon even
    // if the system's wait does not wake for it.
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, left < 250 ? left : 250)) TranslateSdl(e, &Translated());
  }
}

// Stops at the first empty poll; a max of 0 or less takes nothing.
int32_t PollEvents(Event* out, int32_t max) {
  int32_t n = 0;
  while (n < max && PollEvent(&out[n])) ++n;
  return n;
}

void InjectEvent(const Event& event) {
  video::Ensure();
  Event ev = event;
  // A time of 0 means unset and gets the current tick; other times are kept.
  if (ev.time == 0) ev.time = TickCountMs();
  // Ends the text within its buffer even if the caller filled it completely.
  ev.text[sizeof ev.text - 1] = 0;
  // Focus moves at once, as the system's focus calls do.
  if (ev.type == EventType::FocusGained || ev.type == EventType::FocusLost) video::TrackEvent(ev);
  video::Get().injected.push_back(ev);
}

// Joins the end of the injected queue, so events injected earlier are taken first, unlike a quit
// signal, which PollEvent puts ahead of them.
void PostQuit() {
  Event ev;
  ev.type = EventType::Quit;
  InjectEvent(ev);
}

// The character of the key without modifiers, with letters in upper case and punctuation as on a
// US keyboard; 0 for keys without one. For example, kVkNumpad0 + 7 gives '7'.
uint16_t KeyCharacter(uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return uint16_t('0' + vk - kVkNumpad0);
  switch (vk) {
    case kVkBack: return 8;
    case kVkTab: return 9;
    case kVkReturn: return 13;
    case kVkEscape: return 27;
    case kVkSpace: return ' ';
    case kVkMultiply: return '*';
    case kVkAdd: return '+';
    case kVkSubtract: return '-';
    case kVkDecimal: return '.';
    case kVkDivide: return '/';
    case kVkOem1: return ';';
    case kVkOemPlus: return '=';
    case kVkOemComma: return ',';
    case kVkOemMinus: return '-';
    case kVkOemPeriod: return '.';
    case kVkOem2: return '/';
    case kVkOem3: return '`';
    case kVkOem4: return '[';
    case kVkOem5: return '\\';
    case kVkOem6: return ']';
    case kVkOem7: return '\'';
    default: return 0;
  }
}

bool IsKeyDown(uint16_t vk) { return vk < 256 && video::Get().keys[vk]; }

// Reads the common key codes that TrackKey maintains, so it describes the events taken so far and
// not those still queued.
uint32_t CurrentModifiers() {
  uint32_t m = 0;
  if (IsKeyDown(kVkMenu)) m |= kModAlt;
  if (IsKeyDown(kVkControl)) m |= kModCtrl;
  if (IsKeyDown(kVkShift)) m |= kModShift;
  return m;
}

bool GetMouseState(uint32_t* window, int32_t* x, int32_t* y) {
  const video::State& s = video::Get();
  // The window may have been deleted since the last mouse event; its id then finds nothing, and
  // the answer is false with zeros. Each out pointer may be null.
  bool inside = s.mouseWindow != 0 && Window::FromId(s.mouseWindow) != nullptr;
  if (window) *window = inside ? s.mouseWindow : 0;
  if (x) *x = inside ? s.mouseX : 0;
  if (y) *y = inside ? s.mouseY : 0;
  return inside;
}

void CaptureMouse(Window* window) {
  video::State& s = video::Get();
  // Recorded with either backend, so MouseCaptureWindow also answers in headless runs; null ends
  // the capture.
  s.captureWindow = window ? window->Id() : 0;
  if (s.backend == video::Backend::Sdl) SDL_CaptureMouse(window ? SDL_TRUE : SDL_FALSE);
}

uint32_t MouseCaptureWindow() { return video::Get().captureWindow; }

uint32_t KeyboardFocusWindow() { return video::Get().focusWindow; }

}  // namespace os
