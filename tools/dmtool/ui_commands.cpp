// dmtool ui: shows a UI template headless, for tests and for a person to
// look at.
//
//   ui render FOLDER TEMPLATE [--size WxH] [--events FILE] [--msgbox TEXTID TEXT]
//             [--game] --out FILE.bmp
//
// FOLDER is mounted as the game's folder (the working folder of the file
// service); a headless desktop (default 640 x 480, black) on a clock that
// starts at 0 gets a template dialog loaded from TEMPLATE with the basic
// control type registry (with --game: the game's registry, which
// translates texts and knows the in-game controls; HUD controls show
// nothing without a running game), which is then created. Event lines:
//   move X Y | ldown X Y | lup X Y | ldbl X Y    mouse at a desktop point
//   kdown VK | kup VK                            virtual keys (decimal or 0x)
//   char TEXT                                    UTF-8 text as characters
//   hold shift|ctrl|alt | free shift|ctrl|alt    held keys
//   wheel N                                      N wheel notches to the focus
//   paste TEXT                                   TEXT pasted into the focused
//                                                text control
//   wait MS                                      the clock runs to each due
//                                                message in turn, then to MS
// Output: "notify CODE P1 P2" (hex) for each toolkit notification reaching
// the root (controls, buttons, closing, combo and spin, scroll bars, lists,
// text controls, trees); "closed RESULT" when the root closes; then
// "root L,T,R,B" and per child in object-list order "control ID CLASS
// L,T,R,B", with "text ID "UTF-8"" for text controls, "scroll ID
// MIN..MAX POS THUMB" for scroll bars and "list ID COUNT TOP CURRENT
// SELECTED HOVER" for lists. With --msgbox the template runs as a
// message box (RunModalMessageBox) showing TEXT in text control TEXTID, the
// event lines being fed one per pass of its loop (the application quits
// when they run out), and "result R" is printed. The fonts of the folder's
// first language are mounted at "fonts/" as the game does. The desktop is
// written as a 16-bit 5-5-5 BMP. Exit 0; a load error prints its name and
// exits 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_args.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "foundation/text_convert.h"
#include "os/clipboard.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "text/font.h"
#include "text/wide_font.h"
#include "tool_file.h"
#include "game/hud/game_control_registry.h"
#include "ui/control.h"
#include "ui/dialog.h"
#include "text/language.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/scroll.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

namespace {

std::string Hex(uintptr_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

bool ReportedCode(uint32_t code) {
  return (code >= kUiMsgNotify && code <= kUiMsgButtonDouble) || code == kUiMsgDialogClosing ||
         (code >= 0x1A000000 && code <= 0x1A000005) || (code >= 0x23432301 && code <= 0x23432304) ||
         (code >= 11 && code <= 16) || (code >= 0x2BABDE1 && code <= 0x2BABDEB) ||
         (code >= 0xC100001 && code <= 0xC100008);
}

// The root dialog: prints what reaches it.
class RenderDialog : public CUITemplateDlg {
 public:
  explicit RenderDialog(CWindow* parent) : CUITemplateDlg(parent) {}
  int32_t OnMessage(HeapMessage* msg) override {
    if (ReportedCode(msg->id))
      std::printf("notify %s %s %s\n", Hex(msg->id).c_str(), Hex(msg->param1).c_str(),
                  Hex(msg->param2).c_str());
    return CUITemplateDlg::OnMessage(msg);
  }
};

// The root's parent: covers the desktop, takes no input, reports closing.
class RenderHolder : public CWindow {
 public:
  RenderHolder(CWindow* parent, const TShortRect& r) : CWindow(parent, &r, kUiVisible | kUiTransparent) {}
  bool HitTest(TShortPoint point) override {
    return FirstChild() && FirstChild()->HitTest(point) ? CWindow::HitTest(point) : false;
  }
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kUiMsgDialogClosing) std::printf("closed %d\n", int32_t(msg->param1));
    return 0;
  }
};

// Numbers of the event lines, in the command line's notation.
bool ParseNumber(const std::string& text, int64_t* out) { return ParseToolInteger(text, INT64_MIN, INT64_MAX, out); }

uint32_t ModifierKey(const std::string& name) {
  if (name == "shift") return 16;
  if (name == "ctrl") return 17;
  if (name == "alt") return 18;
  return 0;
}

// Runs one event line; false for a line it does not understand.
bool RunEvent(CUIHeadlessHost* host, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb.empty() || verb[0] == '#') return true;
  if (verb == "char") {
    std::string text = line.substr(line.find("char") + 4);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    std::vector<char16_t> units(text.size() + 1);
    // Utf8ToWide answers 1 on success, not a length: the typed text runs
    // to the terminator it writes.
    if (!Utf8ToWide(units.data(), uint32_t(units.size()), text.c_str(), -1)) return false;
    for (size_t i = 0; i < units.size() && units[i]; ++i) {
      host->Char(units[i]);
      host->Flush();
    }
    return true;
  }
  std::string a, b;
  in >> a >> b;
  int64_t x = 0, y = 0;
  if (verb == "hold" || verb == "free") {
    const uint32_t vk = ModifierKey(a);
    if (!vk) return false;
    host->Hold(vk, verb == "hold");
    return true;
  }
  if (verb == "paste") {
    std::string text = line.substr(line.find("paste") + 5);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    CUITextW* field = KindOf<CUITextW>(host->Desktop()->GetFocus());
    if (field) field->Paste(os::Utf8ToUtf16(text.c_str(), text.size()).c_str());
    host->Flush();
    return true;
  }
  if (verb == "wheel") {
    if (!ParseNumber(a, &x)) return false;
    const TShortPoint at = host->Desktop()->GetMousePosition();
    host->Wheel(at.x, at.y, int32_t(x));
    host->Flush();
    return true;
  }
  if (verb == "wait") {
    if (!ParseNumber(a, &x) || x < 0) return false;
    host->Advance(uint32_t(x));
    return true;
  }
  if (verb == "kdown" || verb == "kup") {
    if (!ParseNumber(a, &x)) return false;
    if (verb == "kdown") host->KeyDown(uint32_t(x));
    else host->KeyUp(uint32_t(x));
    host->Flush();
    return true;
  }
  if (!ParseNumber(a, &x) || !ParseNumber(b, &y)) return false;
  if (verb == "move") host->Move(int32_t(x), int32_t(y));
  else if (verb == "ldown") host->LDown(int32_t(x), int32_t(y));
  else if (verb == "lup") host->LUp(int32_t(x), int32_t(y));
  else if (verb == "ldbl") host->LDouble(int32_t(x), int32_t(y));
  else return false;
  host->Flush();
  return true;
}

std::string RectText(const TShortRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// The engine's file layer over the folder, the resource cache and the glyph
// blending, for one run.
struct EngineScope {
  std::filesystem::path old;
  bool ok = false;
  explicit EngineScope(const std::string& folder) {
    std::error_code ec;
    old = std::filesystem::current_path(ec);
    std::filesystem::current_path(folder, ec);
    if (ec) return;
    FileMountTableInit(32);
    MountWin32FileService();
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CreateGlyphBlendCache();
    FindToolLanguageFonts(false);
    ok = true;
  }
  ~EngineScope() {
    if (ok) {
      ReleaseLanguageFolders();
      DestroyGlyphBlendCache();
      DestroyResourceLocator();
      UnmountWin32FileService();
      FileMountTableFree();
    }
    std::error_code ec;
    std::filesystem::current_path(old, ec);
  }
};

void PrintControl(CWindow* c) {
  const std::string id = Hex(uint32_t(c->GetId()));
  std::printf("control %s %s %s\n", id.c_str(), c->GetClassName(), RectText(c->Rect()).c_str());
  if (CUITextW* t = KindOf<CUITextW>(c))
    std::printf("text %s \"%s\"\n", id.c_str(), t->GetTextUtf8().c_str());
  if (CUIList* l = KindOf<CUIList>(c))
    std::printf("list %s %u %u %d %d %d\n", id.c_str(), l->GetCount(), l->GetTopIndex(),
                l->GetCurrent(), l->GetFirstSelected(), l->GetHover());
  if (CUIScroll* s = KindOf<CUIScroll>(c))
    std::printf("scroll %s %d..%d %d %d\n", id.c_str(), s->GetMin(), s->GetMax(), s->GetPos(),
                s->GetThumbPos());
}

int UiCommandsWriteFrame(CUIHeadlessHost* host, const std::string& path, const std::string& name) {
  host->RepaintAll();
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (file) {
    err = WriteBitmap(file, host->Surface(), -1);
    delete file;
  }
  return err ? ToolFail(err, name) : 0;
}

// Feeds one event line per pass of the message box's loop; quits at the end.
struct MessageBoxFeed {
  CUIHeadlessHost* host;
  const std::vector<std::string>* lines;
  size_t next;
  bool bad;
  std::string path, name;
  bool written = false;
  int status = 0;
};

void FeedEvents(void* context) {
  auto* feed = static_cast<MessageBoxFeed*>(context);
  if (feed->bad || feed->next >= feed->lines->size()) {
    // The frame shows the box still open.
    if (!feed->bad && !feed->written) {
      feed->status = UiCommandsWriteFrame(feed->host, feed->path, feed->name);
      feed->written = true;
    }
    feed->host->Quit();
    return;
  }
  if (!RunEvent(feed->host, (*feed->lines)[feed->next++])) {
    feed->bad = true;
    feed->host->Quit();
  }
}

int Render(const ToolArgs& args) {
  int w = 640, h = 480;
  std::string events, out, boxText;
  int64_t boxId = -1;
  bool game = false;
  const std::vector<ToolOption> options = {
      ToolFlagOption("--game", &game),
      ToolPairOption("--size", "WxH", 'x', 1, 4096, "not a size WxH from 1x1 to 4096x4096", &w, &h),
      ToolPathOption("--events", "FILE", &events),
      ToolPathOption("--out", "FILE.bmp", &out),
      {"--msgbox", "ID TEXT",
       [&](const ToolArgs& v) -> std::string {
         if (!ParseToolInteger(v[0], 0, UINT32_MAX, &boxId)) return "not a message box id";
         boxText = v[1];
         return "";
       }},
  };
  ToolArgs words;
  if (int status = ParseToolArgs(args, 1, options, &words)) return status;
  if (int status = CheckPositional(words, 2, 2, "FOLDER TEMPLATE --out FILE.bmp")) return status;
  if (out.empty()) return ToolUsageError("--out FILE.bmp is missing");
  const std::string folder = words[0], tmpl = words[1];
  const UIControlType* registry = game ? GameControlRegistry : g_uiBasicControlTypes;
  std::vector<std::string> lines;
  if (!events.empty()) {
    std::string bytes;
    if (const char* err = ReadWholeFile(events, &bytes)) return ToolFail(err, events);
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  std::error_code ec;
  const std::string outPath = std::filesystem::absolute(out, ec).string();
  int status = 0;
  {
    EngineScope engine(folder);
    if (!engine.ok) return ToolFail(ERR_PATHNOTFOUND, folder);
    CUIHeadlessHost host(int16_t(w), int16_t(h), 0);
    if (boxId >= 0) {
      MessageBoxFeed feed{&host, &lines, 0, false, outPath, out};
      const int32_t result = RunModalMessageBox(host.Desktop(), tmpl.c_str(), boxText.c_str(),
                                                uint32_t(boxId), FeedEvents, &feed,
                                                registry, nullptr);
      if (feed.bad) return ToolFail(ERR_INVALIDFORMAT, "event line: " + lines[feed.next - 1]);
      std::printf("result %d\n", result);
      return feed.written ? feed.status : UiCommandsWriteFrame(&host, outPath, out);
    }
    auto* holder = new RenderHolder(host.Desktop(), host.Desktop()->Rect());
    auto* root = new RenderDialog(holder);
    int32_t alive = 1;
    root->SetWatcher(&alive);
    if (const char* err =
            root->LoadLayout(tmpl.c_str(), nullptr, nullptr, registry)) {
      delete holder;
      return ToolFail(err, tmpl);
    }
    root->OnCreate();
    host.Flush();
    for (const std::string& line : lines) {
      if (!RunEvent(&host, line)) {
        delete holder;
        return ToolFail(ERR_INVALIDFORMAT, "event line: " + line);
      }
    }
    host.Flush();
    if (alive) {
      std::printf("root %s\n", RectText(root->Rect()).c_str());
      for (CWindow* c = root->LastChild(); c; c = c->Prev()) PrintControl(c);
    }
    status = UiCommandsWriteFrame(&host, outPath, out);
    delete holder;
  }
  return status;
}

}  // namespace

bool RunUiEventLine(CUIHeadlessHost* host, const std::string& line) { return RunEvent(host, line); }

int RunUiCommand(const ToolArgs& args) {
  if (!args.empty() && args[0] == "render") return Render(args);
  return 2;
}
