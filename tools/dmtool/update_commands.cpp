// dmtool update: the update check, once, in the foreground.
//
//   update check FOLDER [--server URL] [--time-limit S]
//
// FOLDER is taken as the program's folder: "update.xml" and "znSettings.ini"
// are its files, the server is --server or its Config.ini [Update] Server,
// the language its znSettings.ini [Language] Default ("english" without
// one). Prints the check's lines ("update: skipped REASON", "update: GET URL
// STATUS" per request, then "update: stored N bytes", "update: unchanged"
// or "update: failed REASON"), then "found 0|1"; then, as the main menu's
// refresh does, a find is copied into znSettings.ini [Update] NewUpdate,
// printed as "NewUpdate N". Exit 0 whatever the check found; 1 when the
// settings cannot be written.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "net/update_check.h"
#include "os/time.h"
#include "tool_args.h"

namespace {

int RunUpdateCheckCommand(const ToolArgs& args) {
  std::string server;
  bool haveServer = false;
  int64_t limit = 60;
  const std::vector<ToolOption> options = {
      {"--server", "URL",
       [&](const ToolArgs& v) {
         server = v[0];
         haveServer = true;
         return std::string();
       }},
      ToolIntegerOption("--time-limit", "S", 1, 3600, "not a number of seconds from 1 to 3600", &limit),
  };
  ToolArgs positional;
  if (int status = ParseToolArgs(args, 1, options, &positional)) return status;
  if (int status = CheckPositional(positional, 1, 1, "FOLDER")) return status;
  std::error_code ec;
  if (!std::filesystem::is_directory(positional[0], ec)) return ToolFailWhy(positional[0], "not a folder");
  const std::filesystem::path old = std::filesystem::current_path(ec);
  std::filesystem::current_path(positional[0], ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, positional[0]);
  FileMountTableInit(32);
  MountWin32FileService();
  UpdateCheckInput input;
  if (haveServer) {
    input.server = server;
  } else {
    CHashIni config(16, 64, nullptr, false);
    if (!config.Load("Config.ini"))
      if (const char* s = config.GetString("Update", "Server")) input.server = s;
  }
  CHashIni settings(16, 128, nullptr, false);
  settings.Load("znSettings.ini");
  settings.GetInt("Update", "NewUpdate", &input.newUpdate);
  const char* lang = settings.GetString("Language", "Default");
  input.language = lang && *lang ? lang : "english";
  input.now = os::UnixTimeSeconds();
  input.totalTimeoutMs = uint32_t(limit * 1000);
  const UpdateResult result =
      RunUpdateCheck(input, nullptr, [](const std::string& line) { std::printf("update: %s\n", line.c_str()); });
  const bool found = result == UpdateResult::Stored;
  std::printf("found %d\n", found ? 1 : 0);
  int status = 0;
  if (found) {
    settings.SetString("Update", "NewUpdate", "1");
    if (const char* err = settings.Save("znSettings.ini")) status = ToolFail(err, "znSettings.ini");
  }
  int32_t now = 0;
  settings.GetInt("Update", "NewUpdate", &now);
  if (!status) std::printf("NewUpdate %d\n", int(now));
  std::fflush(stdout);
  UnmountWin32FileService();
  FileMountTableFree();
  std::filesystem::current_path(old, ec);
  return status;
}

}  // namespace

int RunUpdateCommand(const ToolArgs& args) { return RunUpdateCheckCommand(args); }
