// dmtool game menu: runs the front end headless.
//
//   game menu FOLDER [--events FILE] [--size WxH] [--out FILE.bmp] [--ticks N]
//
// The front end (its frame and the main menu) runs on a headless desktop of
// W x H (default 1024 x 768) whose clock starts at 0; the event file is
// played into it, a line at a time, each followed by the delivery of the
// messages due. Output: "menu CLASS" whenever another menu is shown,
// "window CLASS open|closed" for the windows over the menus (options,
// confirmations), the dump lines, then "result quit" (the front end ended
// without a game, or the events ran out) or "result start PATH" with the
// settings it produced. With --ticks N that game then runs as `dmtool game
// run --hashes` does. The player options reach FOLDER/znSettings.ini as the
// program writes them.
#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command_line_files.h"
#include "commands.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "frontend/frontend_install.h"
#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "frontend/setup_start.h"
#include "game/shell/config_ini.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_description.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/shell_services.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "input_lines.h"
#include "text/font.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "tool_args.h"
#include "tool_file.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "net_commands.h"
#include "net/net_shell.h"
#include "os/time.h"

const char kGameMenuHelpNotes[] =
    "menu FOLDER [--events FILE] [--size WxH] [--out FILE.bmp] [--ticks N]\n"
    "  runs the front end of FOLDER headless on a desktop of W x H (default\n"
    "  1024x768) with a clock from 0, playing the event file: lines as for\n"
    "  `ui render` (move, ldown, lup, ldbl, kdown, kup, char, hold, free, wheel,\n"
    "  paste, wait MS), \"key ...\" and \"mouse ...\" lines, and\n"
    "    click ID          press and release at the centre of the topmost\n"
    "                      visible control ID\n"
    "    select ID INDEX   selects item INDEX of a list or combo box\n"
    "    choose ID TEXT    selects the item whose text is TEXT, as a click does\n"
    "    dump ID           prints \"dump ID CLASS\" with the control's text, check\n"
    "                      state, items and selection, rect L,T,R,B, disabled\n"
    "                      and visible flags\n"
    "  A line may start with \"T \" (50 ms frame T) or \"@MS \" (clock MS).\n"
    "  Prints \"menu CLASS\" at each switch, \"window CLASS open|closed\", then\n"
    "  \"result quit\", \"result load PATH\" (the load menu's choice in the\n"
    "  profile's folder) or \"result start PATH\" with the settings (\"settings\n"
    "  ...\" and a \"player ...\" line per player in use). --ticks N then runs\n"
    "  the game (or the saved game) N ticks as `game run --hashes` does. --out writes the last\n"
    "  frame of the front end as a 16-bit BMP.\n"
    "  Network set-up: --real-clock runs the clock on real time during \"wait MS\" and\n"
    "  these lines (MS real milliseconds; \"timeout LINE\" and exit 1 when it passes):\n"
    "    until menu CLASS MS        the frame shows a menu of that class\n"
    "    until ID enabled|checked MS  the control is enabled / its check state is set\n"
    "    until ID items N MS        the list or combo box holds N items\n"
    "    until ID text TEXT MS      the control's text or one of its items holds TEXT\n"
    "  --bind A.B.C.D is this machine's only address, --name NAME the player's name;\n"
    "  a network game then runs over UDP with --ticks, printing the transport's\n"
    "  \"tick T hash 0xH\" lines. The set-up's messages print as \"message TEXT\".\n";

namespace {

struct MenuOptions {
  std::string folder, events, out;
  int32_t width = 1024, height = 768;
  // -1 means the option was not given. 0 is a valid count and still starts the game.
  int64_t ticks = -1;
  bool realClock = false;
  std::string bind, name;
};

// Sends "wait MS" lines to RunUntilLine, which spends the time on the real clock; otherwise they
// go on to the later line readers.
bool g_realClock = false;
// Set by RunUntilLine when a wait runs out. It stops the event loop in RunFrontEnd and turns a
// status of 0 into 1.
bool g_timedOut = false;
// Lets RunRealTime report menu and window changes while it waits. The function refers to locals of
// RunFrontEnd, so it is cleared before that function returns.
std::function<void()> g_watchUpdate;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The lambda given to SetRealTimeClock captures nothing and reaches the host through this pointer.
// Null makes that clock read 0.
CUIHeadlessHost* g_menuClockHost = nullptr;

// A window counts as visible when it and each of its ancestors carry the flag; the desktop is
// exempt from the test.
bool VisibleChain(CWindow* w) {
  for (; w; w = w->Parent())
    if (!(w->GetStyle() & kUiVisible) && !KindOf<CDesktop>(w)) return false;
  return true;
}

// Topmost first: a window's children lie above it, earlier siblings above
// later ones.
CWindow* FindTopmost(CWindow* root, int32_t id) {
  // The root itself is not tested. A hidden window with the right id does not end the search, so a
  // visible one further on is still found.
  for (CWindow* c = root->FirstChild(); c; c = c->Next()) {
    if (CWindow* hit = FindTopmost(c, id)) return hit;
    if (c->GetId() == id && VisibleChain(c)) return c;
  }
  return nullptr;
}

void PrintSettings(const std::string& path, TZNBasicGameSettings* s) {
  std::printf("result start %s\n", path.c_str());
  auto* g = KindOf<TZNGameSettings>(s);
  // Settings that are not TZNGameSettings have no sync seed to show and print -1.
  std::printf("settings class %s game \"%s\" difficulty %d speed %d syncseed %d startplayer %d\n",
              s->GetClassName(), s->gamedata.name.c_str(), int(s->difficulty), int(s->gamespeed),
              g ? int(g->syncseed) : -1, int(s->gamedata.start_player));
  for (const CZNPlayerData& p : s->playerdata) {
    // An entry is skipped when it is neither in use nor has an id of 0 or more. An unused entry
    // with an id still prints, with inuse 0.
    if (!p.real && p.id < 0) continue;
    std::string relations;
    // Zero relations are left out; a value of 1 towards player 2 prints as " 2:1", and no values
    // print as " -".
    for (int i = 0; i < 16; ++i)
      if (p.relations[i]) relations += " " + std::to_string(i) + ":" + std::to_string(p.relations[i]);
    std::printf("player %d name \"%s\" control %d ai \"%s\" difficulty %d race %d color %d allied %d inuse %d "
                "relations%s\n",
                int(p.id), p.name.c_str(), int(p.control), p.AI.c_str(), int(p.difficulty), int(p.race),
                int(p.color), int(p.allied), int(p.real), relations.empty() ? " -" : relations.c_str());
  }
}

// The first window with the id, visible or not.
CWindow* FindAny(CWindow* root, int32_t id) {
  for (CWindow* c = root->FirstChild(); c; c = c->Next()) {
    if (CWindow* hit = FindAny(c, id)) return hit;
    if (c->GetId() == id) return c;
  }
  return nullptr;
}

void Dump(CUIHeadlessHost* host, int32_t id) {
  // A visible control wins over a hidden one with the same id. The hidden one is taken as a
  // fallback, and the visible flag at the end of the line tells which it was.
  CWindow* w = FindTopmost(host->Desktop(), id);
  if (!w) w = FindAny(host->Desktop(), id);
  if (!w) {
    std::printf("dump %d none\n", int(id));
    return;
  }
  std::string line = "dump " + std::to_string(id) + " " + w->GetClassName();
  if (auto* t = KindOf<CUITextW>(w)) line += " text " + Quoted(t->GetTextUtf8());
  if (auto* b = KindOf<CUIButton>(w)) line += " check " + std::to_string(b->GetCheck());
  CUISList* list = KindOf<CUISList>(w);
  // -2 marks a window that is no combo box. A combo box reports its own selection, other lists
  // their first selected item.
  int32_t selection = -2;
  if (auto* combo = KindOf<CUIComboBox>(w)) {
    list = combo->GetList();
    selection = combo->GetCurSel();
  }
  if (list) {
    line += " items " + std::to_string(list->GetCount());
    for (uint32_t i = 0; i < list->GetCount(); ++i) {
      const UIListItem* item = list->GetItem(i);
      line += " " + Quoted(item && item->text ? item->text : "");
    }
    line += " selection " + std::to_string(selection == -2 ? list->GetFirstSelected() : selection);
  }
  const TShortRect& r = w->Rect();
  line += " rect " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
          std::to_string(r.bottom);
  line += std::string(" disabled ") + ((w->GetStyle() & kUiDisabled) ? "1" : "0");
  line += std::string(" visible ") + (VisibleChain(w) ? "1" : "0");
  std::printf("%s\n", line.c_str());
}

// Selects item `index` of a list or combo box, notifying as a click does.
bool SelectItem(CWindow* w, int32_t index) {
  if (auto* combo = KindOf<CUIComboBox>(w)) {
    combo->SetCurSel(index, true);
    return true;
  }
  if (auto* list = KindOf<CUISList>(w)) {
    // A list keeps its current item and its selection apart, so both are set to the same index.
    list->SetCurrent(index, true, true);
    list->SelectOnly(index, true, true);
    return true;
  }
  return false;
}

// The whole text must match exactly, and the first such item wins. The result is -1 when nothing
// matches or the window is neither a list nor a combo box.
int32_t FindItem(CWindow* w, const std::string& text) {
  CUISList* list = KindOf<CUISList>(w);
  if (auto* combo = KindOf<CUIComboBox>(w)) list = combo->GetList();
  for (uint32_t i = 0; list && i < list->GetCount(); ++i) {
    const UIListItem* item = list->GetItem(i);
    if (item && item->text && text == item->text) return int32_t(i);
  }
  return -1;
}

// The menu verbs; false for a line that is not one (or is wrong).
bool RunMenuVerb(CUIHeadlessHost* host, const std::string& verb, std::istringstream& in, bool* handled) {
  // Other verbs ("char TEXT" among them) are not read here.
  *handled = verb == "dump" || verb == "click" || verb == "select" || verb == "choose";
  // True with *handled false passes the line on to the next reader, while a false result marks a
  // bad line and ends the run.
  if (!*handled) return true;
  int64_t id = 0;
  std::string a;
  in >> a;
  if (!ParseToolInteger(a, INT32_MIN, INT32_MAX, &id)) return false;
  if (verb == "dump") {
    Dump(host, int32_t(id));
    return true;
  }
  // Unlike dump, the verbs below find a control only if it is visible up to the desktop; a hidden
  // one counts as missing.
  CWindow* w = FindTopmost(host->Desktop(), int32_t(id));
  if (verb == "click") {
    // A missing control is reported but is no error, so the following lines still run.
    if (!w) return std::printf("click %d: no such control\n", int(id)), true;
    // The rectangle is copied and w is not used again, so the click does not depend on the control
    // surviving the messages delivered in between.
    const TShortRect r = w->Rect();
    // Integer division drops the half: edges 100 and 181 give 140.
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    host->Move(x, y);
    host->LDown(x, y);
    // The press is delivered before the release is queued, so its effects are in place when the
    // button goes up.
    host->Flush();
    host->LUp(x, y);
    host->Flush();
    return true;
  }
  if (verb == "select") {
    int64_t index = 0;
    std::string b;
    in >> b;
    // -1 is accepted as an index and handed to the control as it is.
    if (!ParseToolInteger(b, -1, INT32_MAX, &index)) return false;
    if (!w || !SelectItem(w, int32_t(index))) std::printf("select %d: no list\n", int(id));
    host->Flush();
    return true;
  }
  if (verb == "choose") {
    std::string text;
    std::getline(in, text);
    // One space separates the id from the text; further ones belong to the text. "choose 12"
    // followed by two spaces and "Easy" looks for " Easy".
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    // A missing control and a missing item both end as -1 and share one message.
    const int32_t index = w ? FindItem(w, text) : -1;
    if (index < 0) std::printf("choose %d: no item \"%s\"\n", int(id), text.c_str());
    else SelectItem(w, index);
    host->Flush();
    return true;
  }
  *handled = false;
  return true;
}

// The windows over the menus, by pointer, with their class names.
struct WindowWatch {
  // The pointers serve as keys and are not followed, since a window may be gone by the next
  // Update. The stored name is what the "closed" line prints.
  std::map<CWindow*, std::string> open;
  void Update(CDesktop* desktop) {
    std::map<CWindow*, std::string> now;
    // Looks at the desktop's direct children, leaving out the menu frame and classes whose name
    // does not begin with "CZNUI".
    for (CWindow* c = desktop->FirstChild(); c; c = c->Next())
      if (c != g_menuFrame && std::string(c->GetClassName()).rfind("CZNUI", 0) == 0) now[c] = c->GetClassName();
    // The name is compared as well as the pointer, so a window of another class created at a freed
    // address shows up as one closed and one opened. Closed lines come before open ones.
    for (const auto& [w, name] : open)
      if (!now.count(w) || now[w] != name) std::printf("window %s closed\n", name.c_str());
    for (const auto& [w, name] : now)
      if (!open.count(w) || open[w] != name) std::printf("window %s open\n", name.c_str());
    open = std::move(now);
  }
};

struct MenuWatch {
  CWindow* menu = nullptr;
  void Update() {
    CZNUIMenu* now = g_menuFrame ? g_menuFrame->GetCurrentMenu() : nullptr;
    if (now && now != menu) std::printf("menu %s\n", now->GetClassName());
    // Storing null while there is no menu makes the next one print again, even if it has the same
    // address or class as the last.
    menu = now;
  }
};

struct Line {
  // -1 means no time of that kind. SplitTime sets at most one of the two, and a line with neither
  // runs at once.
  int64_t frame = -1, ms = -1;
  std::string text;
};

bool SplitTime(const std::string& raw, Line* out) {
  std::istringstream in(raw);
  std::string first;
  in >> first;
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  int64_t v = 0;
  // "@250 click 5" gives ms 250 and the text "click 5"; "3 dump 7" gives frame 3 and "dump 7".
  if (!first.empty() && first[0] == '@' && ParseToolInteger(first.substr(1), 0, INT32_MAX, &v)) {
    out->ms = v, out->text = rest;
  } else if (!first.empty() && first[0] >= '0' && first[0] <= '9' && ParseToolInteger(first, 0, INT32_MAX, &v)) {
    out->frame = v, out->text = rest;
  } else {
    // Without a readable time the whole line is kept as the text, including any leading "@" word.
    out->text = raw;
  }
  return true;
}

// A missing frame counts as decided, so waits also stop once the frame is gone.
bool FrontEndDecided() { return !g_menuFrame || g_menuFrame->GetResult() != kMenuResultRunning; }

// Runs the front end on real time for up to `ms` or until `done`; false
// when the time passed first.
bool RunRealTime(CUIHeadlessHost* host, uint32_t ms, const std::function<bool()>& done) {
  const uint32_t start = os::TickCountMs();
  uint32_t last = start;
  for (;;) {
    // The condition is tested before the time, so one that already holds succeeds even with a
    // limit of 0 ms.
    if (done && done()) return true;
    // An empty `done` is a plain wait, for which an early end is a success. With a condition still
    // unmet it is a failure, so "until" prints its timeout line although time was left.
    if (FrontEndDecided()) return !done;
    const uint32_t now = os::TickCountMs();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    if (now - start >= ms) return !done;
    // The host's clock moves by the real time since the last pass, so it keeps pace with the real
    // clock however long a pass takes.
    if (now != last) host->Advance(now - last);
    last = now;
    host->Flush();
    if (g_watchUpdate) g_watchUpdate();
    // Without the flush, a reader of piped output might see the lines only after the wait.
    std::fflush(stdout);
    // The short sleep keeps the polling loop from occupying a processor.
    os::SleepMs(2);
  }
}

// A combo box gives the text of its edit field. A window without text gives an empty string.
std::string ControlText(CWindow* w) {
  if (auto* t = KindOf<CUITextW>(w)) return t->GetTextUtf8();
  if (auto* combo = KindOf<CUIComboBox>(w))
    if (CUITextW* edit = combo->GetEdit()) return edit->GetTextUtf8();
  return std::string();
}

// "until ..." and, on the real clock, "wait MS"; false for a bad line.
bool RunUntilLine(CUIHeadlessHost* host, const std::string& verb, std::istringstream& in, const std::string& text,
                  bool* handled) {
  *handled = verb == "until" || (verb == "wait" && g_realClock);
  if (!*handled) return true;
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  int64_t ms = 0;
  // The last word is the time limit, at most 3600000 ms or one hour. It is removed so that the
  // words left are the condition.
  if (words.empty() || !ParseToolInteger(words.back(), 0, 3600000, &ms)) return false;
  words.pop_back();
  // Stays empty for "wait", which makes RunRealTime treat the end of the time as success.
  std::function<bool()> done;
  if (verb == "wait") {
    if (!words.empty()) return false;
  } else if (words.size() == 2 && words[0] == "menu") {
    const std::string cls = words[1];
    done = [cls] {
      CZNUIMenu* m = g_menuFrame ? g_menuFrame->GetCurrentMenu() : nullptr;
      return m && cls == m->GetClassName();
    };
  } else {
    int64_t id = 0;
    if (words.size() < 2 || !ParseToolInteger(words[0], INT32_MIN, INT32_MAX, &id)) return false;
    const std::string what = words[1];
    // The control is looked up again at each test, because it may appear or be replaced while the
    // front end runs. A hidden one is accepted here; "enabled" checks visibility itself.
    auto control = [host, id] {
      CWindow* w = FindTopmost(host->Desktop(), int32_t(id));
      return w ? w : FindAny(host->Desktop(), int32_t(id));
    };
    if (what == "enabled" && words.size() == 2) {
      done = [control] {
        CWindow* w = control();
        return w && !(w->GetStyle() & kUiDisabled) && VisibleChain(w);
      };
    } else if (what == "checked" && words.size() == 2) {
      done = [control] {
        auto* b = KindOf<CUIButton>(control());
        return b && b->GetCheck() != 0;
      };
    } else if (what == "items" && words.size() == 3) {
      int64_t n = 0;
      if (!ParseToolInteger(words[2], 0, INT32_MAX, &n)) return false;
      done = [control, n] {
        CWindow* w = control();
        CUISList* list = KindOf<CUISList>(w);
        if (auto* combo = KindOf<CUIComboBox>(w)) list = combo->GetList();
        return list && int64_t(list->GetCount()) == n;
      };
    } else if (what == "text" && words.size() >= 3) {
      std::string want;
      // The words are joined with single spaces, so a run of spaces in the line matches one space
      // in the control's text.
      for (size_t i = 2; i < words.size(); ++i) want += (i > 2 ? " " : "") + words[i];
      done = [control, want] {
        CWindow* w = control();
        if (!w) return false;
        // Part of the text is enough. The control's own text is tried first, then the items of a
        // list or combo box.
        if (ControlText(w).find(want) != std::string::npos) return true;
        CUISList* list = KindOf<CUISList>(w);
        if (auto* combo = KindOf<CUIComboBox>(w)) list = combo->GetList();
        for (uint32_t i = 0; list && i < list->GetCount(); ++i) {
          const UIListItem* item = list->GetItem(i);
          if (item && item->text && std::string(item->text).find(want) != std::string::npos) return true;
        }
        return false;
      };
    } else {
      return false;
    }
  }
  // A timeout is not a bad line: the result stays true, and the flag ends the run with exit status
  // 1 unless another error came first.
  if (!RunRealTime(host, uint32_t(ms), done)) {
    std::printf("timeout %s\n", text.c_str());
    g_timedOut = true;
  }
  return true;
}

// Offers the line to the readers in a fixed order: real-time waits, menu verbs, tool input lines,
// then the general UI events. The first reader that knows the verb takes it, and false means the
// line is wrong.
bool RunLine(CUIHeadlessHost* host, const std::string& text) {
  std::istringstream in(text);
  std::string verb;
  in >> verb;
  if (verb.empty() || verb[0] == '#') return true;
  bool timed = false;
  if (!RunUntilLine(host, verb, in, text, &timed)) return false;
  if (timed) return true;
  bool handled = false;
  if (!RunMenuVerb(host, verb, in, &handled)) return false;
  if (handled) return true;
  if (IsToolInputVerb(verb)) {
    // The earlier readers may have used up words of `in`, so a fresh stream is read past the verb
    // again.
    std::istringstream again(text);
    again >> verb;
    ToolInputLine input;
    // The parser returns an error text, empty on success. The text is dropped here, and the caller
    // reports the whole line instead.
    if (!ParseToolInputLine(verb, again, &input).empty()) return false;
    DeliverToolInput(host, input);
    host->Flush();
    return true;
  }
  return RunUiEventLine(host, text);
}

int WriteMenuFrame(CUIHeadlessHost* host, const std::string& path, const std::string& name) {
  // The repaint brings the surface up to date before it is written.
  host->RepaintAll();
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (file) {
    err = WriteBitmap(file, host->Surface(), -1);
    delete file;
  }
  return err ? ToolFail(err, name) : 0;
}

// Holds the resources the front end draws with. The destructor takes down the glyph cache before
// the resource locator, the reverse of the order in which they were made.
struct MenuScope {
  MenuScope() {
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CreateGlyphBlendCache();
    FindToolLanguageFonts(false);
  }
  ~MenuScope() {
    ReleaseLanguageFolders();
    DestroyGlyphBlendCache();
    DestroyResourceLocator();
  }
};

// Runs the front end; *settings receives what it produced (null: quit).
int RunFrontEnd(const MenuOptions& o, const std::vector<std::string>& lines, TZNBasicGameSettings** settings,
                std::string* path) {
  // Declared before the host so that it is destroyed after it, and the host's desktop still has
  // its resources while it goes.
  MenuScope scope;
  CUIHeadlessHost host(int16_t(o.width), int16_t(o.height), 0);
  SetFrontEndDesktop(host.Desktop());
  // The front end's real-time clock is the desktop's stepped one, so the
  // seeds the menus draw repeat from run to run.
  g_menuClockHost = &host;
  SetRealTimeClock([] { return g_menuClockHost ? g_menuClockHost->Now() : 0u; });
  g_display.screenWidth = o.width, g_display.screenHeight = o.height;
  MenuWatch menus;
  WindowWatch windows;
  // The set-up's messages are printed, not waited for.
  SetSetupMessageBox([](const char* text) { std::printf("message %s\n", text); });
  g_watchUpdate = [&menus, &windows, &host] {
    menus.Update();
    windows.Update(host.Desktop());
  };
  OpenFrontEnd(settings);
  host.Flush();
  menus.Update();
  windows.Update(host.Desktop());
  int status = 0;
  uint32_t frame = 0;
  size_t next = 0;
  auto decided = [] { return !g_menuFrame || g_menuFrame->GetResult() != kMenuResultRunning; };
  // Each pass either moves the clock towards the next line's time or runs that line. A timed line
  // stays at `next` until its time is reached; a time already past runs at once.
  while (!decided() && next < lines.size() && !g_timedOut) {
    Line line;
    SplitTime(lines[next], &line);
    // One frame step is 50 ms, so "3 dump 7" as the first line runs after three passes, at 150 ms.
    // The counter rises only here, so time passed by "@MS" or a real-time wait adds no frames.
    if (line.frame >= 0 && line.frame > int64_t(frame)) {
      host.Advance(50);
      ++frame;
    } else if (line.ms >= 0 && line.ms > int64_t(host.Now())) {
      // Jumps the whole distance in one step: with the clock at 100, "@250" advances 150 ms.
      host.Advance(uint32_t(line.ms) - host.Now());
    } else {
      ++next;
      if (!RunLine(&host, line.text)) {
        // `next` has already moved on, so the faulty line is the one before it.
        status = ToolFail(ERR_INVALIDFORMAT, "event line: " + lines[next - 1]);
        break;
      }
      host.Flush();
    }
    if (g_menuReload && g_menuFrame) {
      // The flag is cleared before the front end is closed and opened anew, so one request causes
      // one reopening. The event lines carry on where they were.
      g_menuReload = false;
      CloseMenuFrame();
      OpenFrontEnd(settings);
      host.Flush();
    }
    menus.Update();
    windows.Update(host.Desktop());
  }
  host.Flush();
  menus.Update();
  windows.Update(host.Desktop());
  // The picture is taken before the menu frame closes, and not at all after a bad line.
  if (!status && !o.out.empty()) status = WriteMenuFrame(&host, std::filesystem::absolute(o.out).string(), o.out);
  // The result has to be read while the frame still exists.
  const bool start = g_menuFrame && g_menuFrame->GetResult() == 1;
  CloseMenuFrame();
  windows.Update(host.Desktop());
  // Windows left over the desktop go with it.
  for (CWindow* c = host.Desktop()->FirstChild(); c;) {
    // The next sibling is fetched first, since c cannot be asked after it is deleted.
    CWindow* n = c->Next();
    delete c;
    c = n;
  }
  // The desktop, the clock source and the watchers end with this function, so the global hooks to
  // them are cleared before it returns.
  SetFrontEndDesktop(nullptr);
  SetRealTimeClock(nullptr);
  g_menuClockHost = nullptr;
  g_watchUpdate = nullptr;
  SetSetupMessageBox(nullptr);
  // An earlier error keeps its own status.
  if (g_timedOut && !status) status = 1;
  if (!start) {
    // Settings left by a front end that did not start a game are discarded, and the null pointer
    // tells the caller so.
    delete *settings;
    *settings = nullptr;
  } else if (*settings) {
    *path = (*settings)->gamepath;
  }
  return status;
}

}  // namespace

// Gives code outside this file access to the same line reader.
bool RunToolEventLine(CUIHeadlessHost* host, const std::string& line) { return RunLine(host, line); }

int RunGameMenu(const ToolArgs& args) {
  MenuOptions o;
  const std::vector<ToolOption> options = {
      ToolPathOption("--events", "FILE", &o.events),
      ToolPairOption("--size", "WxH", 'x', 320, 1920, "not a size WxH from 320x200 to 1920x1200", &o.width,
                     &o.height),
      ToolPathOption("--out", "FILE.bmp", &o.out),
      ToolIntegerOption("--ticks", "N", 0, 10000000, "not a number of ticks", &o.ticks),
      ToolFlagOption("--real-clock", &o.realClock),
      ToolTextOption("--bind", "A.B.C.D", &o.bind),
      ToolTextOption("--name", "NAME", &o.name),
  };
  ToolArgs positional;
  if (int status = ParseToolArgs(args, 1, options, &positional)) return status;
  if (int status = CheckPositional(positional, 1, 1, "FOLDER")) return status;
  if (o.height < 200 || o.height > 1200) return ToolUsageError("--size: not a size WxH from 320x200 to 1920x1200");
  o.folder = positional[0];
  uint32_t bindHost = 0;
  if (!o.bind.empty()) {
    NetSockAddr a;
    a.SetFamily(2);
    if (NetStringToAddress(&a, o.bind.c_str())) return ToolUsageError("--bind: not an address A.B.C.D");
    CTCPAddr t;
    t.SetSockAddr(a);
    bindHost = t.GetHost();
    SetNetBindAddress(bindHost);
  }
  // Both globals are set again for each call, so nothing carries over from an earlier one.
  g_realClock = o.realClock;
  g_timedOut = false;
  std::vector<std::string> lines;
  if (!o.events.empty()) {
    std::string bytes;
    // The events are read whole before the current folder changes, while a relative path still
    // refers to the caller's folder.
    if (const char* err = ReadWholeFile(o.events, &bytes)) return ToolFail(err, o.events);
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
      // Files with CRLF line ends would otherwise leave "\r" on the last word of each line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  // Made absolute here for the same reason: the picture is written after the folder has changed.
  if (!o.out.empty()) o.out = std::filesystem::absolute(o.out).string();
  std::error_code ec;
  const std::filesystem::path old = std::filesystem::current_path(ec);
  if (!std::filesystem::is_regular_file(std::filesystem::path(o.folder) / "data" / "znConst.ini", ec))
    return ToolFailWhy(o.folder, "not a game folder (no data/znConst.ini in it)");
  const std::string folder = std::filesystem::absolute(o.folder).string();
  std::filesystem::current_path(folder, ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, o.folder);
  // No return follows until the end of the function, so whatever is set up from here on is undone
  // there. A new early return would skip that.
  FileMountTableInit(32);
  MountWin32FileService();
  MountCommandLineFiles();
  g_constIni = new CHashIni(32, 128, nullptr, false);
  g_constIni->Load("data/znConst.ini");
  CHashIni config(16, 64, nullptr, false);
  // Load returns an error, so the negation means the file was read. A missing file is accepted,
  // and the packs are then mounted without a configuration.
  const bool haveConfig = !config.Load("Config.ini");
  if (haveConfig) {
    const char* map = config.GetString("system", "SinglepalyerMap");
    // A missing entry gives an empty name, and a longer one is cut to 255 characters.
    g_config.singleplayerMap = map ? std::string(map).substr(0, 255) : std::string();
  }
  MountPacks(haveConfig ? &config : nullptr);
  InstallFrontEnd();
  // The current player profile, chosen as the program's start-up does.
  if (GetShellHooks().loadProfiles) GetShellHooks().loadProfiles(nullptr, o.name.c_str());
  TZNBasicGameSettings* settings = nullptr;
  std::string path;
  int status = RunFrontEnd(o, lines, &settings, &path);
  UnmountConfigPacks("Config.ini");
  // The load menu ends the front end with a load request instead of settings.
  const bool load = !status && !settings && (g_shell.requests.load || g_shell.requests.replay);
  // The path is copied first because the next statement resets the requests. The reset keeps this
  // request from being seen by the game run below.
  const std::string loadPath = g_shell.requests.path;
  g_shell.requests = ShellRequests();
  if (!status) {
    if (settings) PrintSettings(path, settings);
    else if (load) std::printf("result load %s\n", loadPath.c_str());
    else std::printf("result quit\n");
  }
  // Puts the result lines out before a game starts printing.
  std::fflush(stdout);
  // Network settings are tested first; the plain branch below would accept them as well.
  if (!status && settings && o.ticks >= 0 && KindOf<TZNGameMultiSettings>(settings)) {
    status = RunMenuNetworkGame(settings, uint32_t(o.ticks), bindHost);
    // The run has taken over the settings, so the pointer is cleared to keep the delete below from
    // freeing them again.
    settings = nullptr;
  } else if (!status && settings && o.ticks >= 0) {
    status = RunGameWithSettings(settings, uint32_t(o.ticks));
    settings = nullptr;
  } else if (load && o.ticks >= 0) {
    // A relative path is resolved against the game folder, which is still the current one.
    status = RunGameFromSave(std::filesystem::absolute(loadPath).string(), uint32_t(o.ticks));
  }
  // Frees settings that no game took over, as when --ticks was not given; for null it does
  // nothing.
  delete settings;
  if (GetShellHooks().releaseProfiles) GetShellHooks().releaseProfiles();
  delete g_constIni;
  g_constIni = nullptr;
  // The file services are taken down in the reverse of the order in which they were mounted, and
  // the caller's folder is restored last.
  UnmountCommandLineFiles();
  UnmountWin32FileService();
  FileMountTableFree();
  std::filesystem::current_path(old, ec);
  return status;
}
