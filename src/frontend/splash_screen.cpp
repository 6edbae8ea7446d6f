/*
 * Plays a splash script: a window reads numbered items from an ini section and shows the pictures
 * one after another. Timers, keys and clicks do not advance it directly but post kSplashMsgNext,
 * whose handler calls NextItem and, once nothing is left, End, which deletes the window.
 * RunSplashScreen creates the window and pumps messages until the destructor clears
 * g_splashRunning. That flag, the current window and the observer are shared by the whole file, so
 * it tracks one script at a time.
 */
#include "frontend/splash_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "frontend/menu_frame.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/game_loop.h"
#include "game/shell/shell_services.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "ui/control.h"

namespace {

// Set by the constructor and cleared by the destructor. The window deletes itself in End, so
// RunSplashScreen goes through this pointer; one of its own would be left dangling.
CSplashScreenWnd* g_splash = nullptr;
bool g_splashRunning = false;
SplashObserver g_observer;
std::set<std::string> g_moviesLogged;

void Report(const std::string& line) {
  if (g_observer) g_observer(line);
}

// Compares exactly five characters, and `word` must be in lower case. Setting bit 0x20 folds
// capitals ('M' 0x4D becomes 'm' 0x6D), and the zero check stops at the end of a shorter text.
bool SameWord(const char* text, const char* word) {
  for (int i = 0; i < 5; ++i) {
    const char a = text[i], b = word[i];
    if (!a || (a | 0x20) != b) return false;
  }
  return true;
}

// Keys named by a number in decimal ("7", not "07" or "+7").
bool KeyNumber(const char* name, int32_t* out) {
  if (!name || !*name) return false;
  char* end = nullptr;
  const long long v = std::strtoll(name, &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  // NextItem looks an item up again by std::to_string of its number, so only a key spelled exactly
  // that way could be found. "07" parses as 7 but fails this comparison.
  if (std::to_string(v) != name) return false;
  *out = int32_t(v);
  return true;
}

}  // namespace

bool ParseSplashItem(const char* value, SplashItem* out) {
  // Six characters with a comma at index 5 guarantee that value + 6 is still inside the string.
  // For "image," it is the terminator, and the empty file name is refused at the end.
  if (!value || std::strlen(value) < 6 || value[5] != ',') return false;
  SplashItem item;
  const char* rest = value + 6;
  if (SameWord(value, "movie")) {
    item.kind = SplashItem::Movie;
    item.file = rest;
  } else if (SameWord(value, "image")) {
    // With a second comma the part before it is the duration: "image,2,a.bmp" gives 2000 ms and
    // a.bmp. Without one, the rest is the file name and the default duration stays.
    const char* comma = std::strchr(rest, ',');
    if (!comma) {
      item.file = rest;
    } else {
      if (comma - rest >= 5 && SameWord(rest, "click")) {
        item.ms = kSplashClick;
      } else {
        const long long seconds = std::atoll(rest);
        // The clamp comes before the multiplication so that the product fits in 32 bits: at most
        // 2147483 seconds, or 2147483000 ms. Text that is no number reads as 0.
        item.ms = int32_t(std::clamp<long long>(seconds, 0, INT32_MAX / 1000) * 1000);
      }
      item.file = comma + 1;
    }
  } else {
    return false;
  }
  if (item.file.empty()) return false;
  *out = item;
  return true;
}

void SetSplashObserver(SplashObserver observer) { g_observer = std::move(observer); }

CSplashScreenWnd::CSplashScreenWnd(CWindow* parent, const char* iniPath, const char* section)
    : CWindow(parent, parent ? &parent->Rect() : nullptr, kWsVisible) {
  g_splash = this;
  m_section = section ? std::string(section).substr(0, 1023) : std::string();
  m_ini = new CHashIni(16, 64, nullptr, false);
  bool haveLast = false;
  // Load and GetInt both return null or zero on success, hence the negations. haveLast becomes
  // true only when the file loaded and "last" was read as a number.
  if (iniPath && !m_ini->Load(iniPath)) {
    m_ini->GetInt(m_section.c_str(), "first", &m_first);
    haveLast = !m_ini->GetInt(m_section.c_str(), "last", &m_last);
  }
  if (haveLast) {
    if (const char* base = m_ini->GetString(m_section.c_str(), "basepath"))
      m_basePath = std::string(base).substr(0, 1023);
    // NextItem has not run yet, so the current number is one before the first: first 3 gives 2,
    // and low is 3 again. A negative "first" leaves m_current at -1, so items start from 0.
    if (m_first >= 0) m_current = m_first - 1;
    const int32_t low = m_current + 1;
    for (IniKey* k = m_ini->FirstKeyOf(m_section.c_str()); k; k = m_ini->Next(k)) {
      int32_t n = 0;
      // The walk meets every key of the section, including "first", "last" and "basepath";
      // KeyNumber filters those out.
      if (KeyNumber(m_ini->KeyName(k), &n) && n >= low && n <= m_last) m_numbers.push_back(n);
    }
    // Keys come in the ini's order, which need not be numeric. After sorting, equal numbers are
    // neighbours, so unique leaves each item once.
    std::sort(m_numbers.begin(), m_numbers.end());
    m_numbers.erase(std::unique(m_numbers.begin(), m_numbers.end()), m_numbers.end());
  }
  g_splashRunning = true;
  TakeInput();
  // With nothing to show, the end is left to a posted message: its handler calls NextItem again,
  // gets false and calls End. Ending here would delete the window inside its own constructor.
  if (haveLast && NextItem()) PostWindowMessage(this, kSplashMsgPoll, 0, 0, 100);
  else PostNext(0);
}

CSplashScreenWnd::~CSplashScreenWnd() {
  delete m_ini;
  delete m_picture;
  // Focus and capture are given up only if this window still holds them, so another window's claim
  // is left alone.
  if (CDesktop* d = Desktop()) {
    if (d->GetFocus() == this) d->SetFocus(nullptr);
    if (d->GetCapture() == this) d->SetCapture(nullptr);
  }
  g_splashRunning = false;
  if (g_splash == this) g_splash = nullptr;
}

void CSplashScreenWnd::PostNext(uint32_t delay) {
  // The current number travels as the message's tag. The casts survive the round trip even for -1,
  // which goes out as 0xFFFFFFFF and comes back as -1 in OnMessage.
  PostWindowMessage(this, kSplashMsgNext, uintptr_t(uint32_t(m_current)), 0, delay);
}

void CSplashScreenWnd::TakeInput() {
  CDesktop* d = Desktop();
  if (!d) return;
  if (d->GetFocus() != this) d->SetFocus(this);
  if (d->GetCapture() != this) d->SetCapture(this);
}

bool CSplashScreenWnd::ShowPicture(int32_t number, const SplashItem& item) {
  const std::string path = m_basePath + item.file;
  const std::string what = "item " + std::to_string(number) + " image " + path;
  const char* err = nullptr;
  CBitmap* picture = LoadBitmapFile(path.c_str(), &err, false);
  if (!picture) {
    Report(what + " not loaded");
    return false;
  }
  // NextItem has already freed the previous picture; assigning over a live one would leak it.
  m_picture = picture;
  // The picture's rectangle, centred on the desktop (each centre the
  // integer mean of its edges).
  TShortRect r{0, 0, int16_t(picture->GetWidth() - 1), int16_t(picture->GetHeight() - 1)};
  if (CDesktop* d = Desktop()) {
    const TShortRect& dr = d->Rect();
    // Edges are inclusive. A 200 by 100 picture on a 640 by 480 desktop has its centre at 99, 49
    // and the desktop at 319, 239, so it moves by 220, 190.
    const int32_t dx = (dr.left + dr.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = (dr.top + dr.bottom) / 2 - (r.top + r.bottom) / 2;
    r = TShortRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx), int16_t(r.bottom + dy)};
  }
  SetRect(r, true, false);
  Invalidate(nullptr, true);
  // A click item posts no timer, so only input can move it on.
  if (item.ms == kSplashClick) {
    Report(what + " click");
  } else {
    Report(what + " for " + std::to_string(item.ms));
    PostNext(uint32_t(item.ms));
  }
  return true;
}

bool CSplashScreenWnd::NextItem() {
  delete m_picture;
  m_picture = nullptr;
  // The old rectangle is invalidated before ShowPicture changes it; otherwise the edges of a
  // larger picture could stay visible around a smaller one.
  if (CDesktop* d = Desktop()) d->Invalidate(&Rect(), true);
  // Items that cannot be shown are passed over within the same call, so they take no time on
  // screen. m_current moves with them, which makes the timers of earlier items stale.
  while (m_next < m_numbers.size()) {
    const int32_t number = m_numbers[m_next++];
    m_current = number;
    const char* value = m_ini->GetString(m_section.c_str(), std::to_string(number).c_str());
    SplashItem item;
    if (!ParseSplashItem(value, &item)) continue;
    if (item.kind == SplashItem::Movie) {
      PlayMovieFile((m_basePath + item.file).c_str());
      Report("item " + std::to_string(number) + " movie not played");
      continue;
    }
    if (ShowPicture(number, item)) return true;
  }
  return false;
}

void CSplashScreenWnd::End() {
  Report("end");
  CDesktop* d = Desktop();
  if (d) d->Invalidate(&Rect(), true);
  delete this;
}

int32_t CSplashScreenWnd::OnMessage(HeapMessage* msg) {
  if (msg->id == kSplashMsgPoll) {
    // The poll posts itself again, and it takes focus and capture back only while the application
    // is active, so as not to grab input from another program.
    PostWindowMessage(this, kSplashMsgPoll, 0, 0, 100);
    CDesktop* d = Desktop();
    if (d && d->GetSystem() && d->GetSystem()->IsApplicationActive()) TakeInput();
    return 0;
  }
  if (msg->id == kSplashMsgNext) {
    // Two quick clicks both carry the number of the item on screen. The first advances the script,
    // the second no longer matches, and no item is skipped unseen.
    if (int32_t(uint32_t(msg->param1)) != m_current) return 0;
    // End deletes this window, so no member may be touched after it.
    if (m_skipAll || !NextItem()) End();
    return 0;
  }
  return CWindow::OnMessage(msg);
}

void CSplashScreenWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  const uint32_t key = uint32_t(value1 & 0xFFFF);
  if (code == kUiKeyUp && (key == 13 || key == 27)) {
    // Esc only sets a flag; the window is deleted later, when the posted message is handled, not
    // in the middle of its own key notification.
    if (key == 27) m_skipAll = true;
    PostNext(0);
  } else if (code == kUiChar && value2 == 32) {
    PostNext(0);
  }
}

void CSplashScreenWnd::OnMouseNotify(uint32_t code, TShortPoint) {
  if (code == kUiLUp) PostNext(0);
}

void CSplashScreenWnd::Paint(CDC* dc, const TShortRect&) {
  const TShortRect& r = Rect();
  if (m_picture)
    dc->Blit(m_picture, r.left, r.top, m_picture->GetWidth(), m_picture->GetHeight(), 0, 0, -1, nullptr);
  else
    dc->FillRect(r, 0);
}

CWindow* CSplashScreenWnd::GetCursorAt(TShortPoint, CCursor** cursor) {
  if (cursor) *cursor = nullptr;
  return this;
}

CSplashScreenWnd* CurrentSplash() { return g_splash; }
bool SplashRunning() { return g_splashRunning; }

void RunSplashScreen(const char* iniPath, const char* section, CDesktop* desktop) {
  if (!desktop) desktop = FrontEndDesktop();
  if (!desktop) return;
  CSystem* system = desktop->GetSystem();
  if (system) system->HideCursor();
  // What the script shows goes to the log, with the time since its start.
  const bool logLines = !g_observer;
  if (logLines) {
    const uint32_t start = system ? system->GetTime() : 0;
    g_observer = [system, start](const std::string& line) {
      GetLog()->Write("\r\n Splash: %s at %u ms", line.c_str(), unsigned(system ? system->GetTime() - start : 0));
    };
  }
  new CSplashScreenWnd(desktop, iniPath, section);
  desktop->Repaint();
  bool closing = false;
  while (g_splashRunning && !closing) closing = !PumpMessagesOnce();
  // The pump reports a close request once: it is asked again for the loop
  // that follows, so that closing the window during the splash ends the
  // program.
  if (closing && system) system->Quit();
  // The program is closing with the script still running.
  delete g_splash;
  if (logLines) g_observer = nullptr;
  desktop->Repaint();
  if (system) system->ShowCursor();
}

bool PlayMovieFile(const char* path) {
  const std::string name = path ? path : "";
  // insert reports true only for a name not yet in the set, which gives one log line per file. A
  // null path counts as an empty name.
  if (g_moviesLogged.insert(name).second) GetLog()->Write("\r\n Movie %s not played", name.c_str());
  return false;
}

namespace {

// The two hooks differ in return type, hence two wrappers. Both pass a null desktop, which
// RunSplashScreen replaces with the front end's.
void RunShellSplash(const char* file, const char* section) { RunSplashScreen(file, section, nullptr); }

// The script function Splash (its path already confined to the game's
// folders).
const char* RunScriptSplash(const char* file, const char* section) {
  RunSplashScreen(file, section, nullptr);
  return nullptr;
}

}  // namespace

void InstallSplash() {
  GetShellHooks().runSplash = RunShellSplash;
  GetDebugCommandHooks().runSplash = RunScriptSplash;
}
