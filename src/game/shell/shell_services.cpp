#include "game/shell/shell_services.h"

#include "foundation/log.h"
#include "game/shell/profile_hooks.h"
#include "os/message_box.h"

namespace {

std::vector<std::string> g_earlyLines;  // written before the log file opened
std::vector<std::string> g_problems;    // the "Start-up problem: " lines

}  // namespace

ShellHooks& GetShellHooks() {
  static ShellHooks hooks;
  return hooks;
}

std::string GetProfileFolder() {
  const char* folder = GetProfileHooks().folder ? GetProfileHooks().folder() : nullptr;
  return folder && *folder ? std::string(folder) : std::string("profiles/default");
}

void ShellShowMessageBox(const char* caption, const char* text, uint32_t) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s: %s", caption ? caption : "", text ? text : "");
  os::ShowMessageBox(caption, text, os::MessageBoxKind::Error);
}

void ShellStartupLine(const std::string& line) {
  if (line.rfind("Start-up problem: ", 0) == 0) g_problems.push_back(line);
  if (!GetLog()->HasFile()) g_earlyLines.push_back(line);
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", line.c_str());
}

const std::vector<std::string>& StartupProblems() { return g_problems; }

void FlushStartupLines() {
  // Called once the log file would be open: without one the lines have
  // reached the debugger output already and are dropped.
  std::vector<std::string> lines;
  lines.swap(g_earlyLines);
  if (!GetLog()->HasFile()) return;
  for (const std::string& line : lines) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s", line.c_str());
  }
}
