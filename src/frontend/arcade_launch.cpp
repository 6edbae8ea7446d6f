/*
 * Joins the configured program name to the install folder and starts the result; each start builds
 * the arguments anew.
 */
#include "frontend/arcade_launch.h"

#include "foundation/hash_ini.h"
#include "os/file.h"
#include "os/process.h"
#include "os/program.h"

namespace {

std::string ArcadeProgram() {
  CHashIni ini(8, 64, nullptr, false);
  // A Config.ini that fails to load counts as no program configured.
  if (ini.Load("Config.ini")) return std::string();
  const char* v = ini.GetString("system", "ArcadeProgram");
  return v ? v : "";
}

}  // namespace

bool BuildArcadeCommandLine(std::vector<std::string>* argv) {
  const std::string program = ArcadeProgram();
  if (program.empty()) return false;
  std::string folder = os::ReadRegistryValue("Software\\GameSpy\\GameSpy Arcade", "InstDir");
  for (char& c : folder)
    if (c == '\\') c = '/';
  // With folder "C:/Arcade" and program "a.exe" this is "C:/Arcade/a.exe". argv is left untouched
  // unless that file exists.
  const std::string path = folder.empty() ? program : folder + "/" + program;
  if (!os::Exists(path.c_str())) return false;
  *argv = {path, "+svc", "dunmarrow"};
  return true;
}

bool StartArcadeClient() {
  std::vector<std::string> argv;
  return BuildArcadeCommandLine(&argv) && os::StartProgram(argv);
}
