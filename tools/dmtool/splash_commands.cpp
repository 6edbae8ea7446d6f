// dmtool splash: plays a splash script headless on a stepped clock.
//
//   splash play FOLDER INI SECTION [--events FILE] [--out DIR]
//
// FOLDER is mounted as the game's folder; the script's window runs on a
// headless desktop of 640 x 480 whose clock starts at 0. The event file's
// lines are `ui render`'s (move, ldown, lup, kdown, kup, char, wait MS,
// ...); when they run out the clock runs on until the script ends (at most
// 10 minutes: a picture waiting for a click is left waiting). Prints "item
// N image PATH for MS at T", "item N image PATH click at T", "item N image
// PATH not loaded at T", "item N movie not played at T", then "end at T" or
// "waiting at T". --out writes each shown frame as DIR/item_N.bmp.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "frontend/splash_screen.h"
#include "gfx/desktop.h"
#include "gfx/bitmap.h"
#include "tool_args.h"
#include "tool_file.h"
#include "ui/headless_host.h"

namespace {

bool WriteFrame(CUIHeadlessHost* host, const std::string& path) {
  host->RepaintAll();
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (file) {
    err = WriteBitmap(file, host->Surface(), -1);
    delete file;
  }
  if (err) ToolFail(err, path);
  return !err;
}

int Play(const ToolArgs& args) {
  std::string events, out;
  const std::vector<ToolOption> options = {ToolPathOption("--events", "FILE", &events),
                                           ToolPathOption("--out", "DIR", &out)};
  ToolArgs positional;
  if (int status = ParseToolArgs(args, 1, options, &positional)) return status;
  if (int status = CheckPositional(positional, 3, 3, "FOLDER INI SECTION")) return status;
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
  if (!out.empty()) std::filesystem::create_directories(out, ec);
  if (!std::filesystem::is_directory(positional[0], ec)) return ToolFailWhy(positional[0], "not a folder");
  const std::filesystem::path old = std::filesystem::current_path(ec);
  std::filesystem::current_path(positional[0], ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, positional[0]);
  FileMountTableInit(32);
  MountWin32FileService();
  int status = 0;
  {
    CUIHeadlessHost host(640, 480, 0);
    SetSplashObserver([&](const std::string& line) {
      std::printf("%s at %u\n", line.c_str(), unsigned(host.Now()));
      int number = 0;
      char kind[8] = {};
      if (!out.empty() && std::sscanf(line.c_str(), "item %d %7s", &number, kind) == 2 &&
          std::string(kind) == "image" && line.find(" not loaded") == std::string::npos &&
          !WriteFrame(&host, out + "/item_" + std::to_string(number) + ".bmp"))
        status = 1;
    });
    new CSplashScreenWnd(host.Desktop(), positional[1].c_str(), positional[2].c_str());
    host.Flush();
    for (const std::string& line : lines) {
      if (!SplashRunning()) break;
      if (!RunUiEventLine(&host, line)) {
        status = ToolFail(ERR_INVALIDFORMAT, "event line: " + line);
        break;
      }
      host.Flush();
    }
    for (uint32_t waited = 0; !status && SplashRunning() && waited < 600000; waited += 100) host.Advance(100);
    if (!status && SplashRunning()) std::printf("waiting at %u\n", unsigned(host.Now()));
    SetSplashObserver(nullptr);
    delete CurrentSplash();
  }
  std::fflush(stdout);
  UnmountWin32FileService();
  FileMountTableFree();
  std::filesystem::current_path(old, ec);
  return status;
}

}  // namespace

int RunSplashCommand(const ToolArgs& args) {
  if (!args.empty() && args[0] == "play") return Play(args);
  return 2;
}
