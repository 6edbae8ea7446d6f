#include "game/shell/startup_failure.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "foundation/xml_reader.h"
#include "game/shell/game_mount.h"
#include "game/shell/shell_services.h"
#include "os/program.h"

namespace {

std::mutex g_mutex;
FileOpenFn g_nextOpen = nullptr;
std::string g_missing;
std::string g_noted;  // NoteFailedFile's text and error
const char* g_notedError = nullptr;
bool g_failed = false;

bool IsNotFound(const char* error) {
  return error && (std::strcmp(error, ERR_FILENOTFOUND) == 0 ||
                   std::strcmp(error, ERR_PATHNOTFOUND) == 0);
}

CFile* WatchingOpen(const char* path, uint16_t mode, const char** errorOut) {
  const char* local = nullptr;
  const char** out = errorOut ? errorOut : &local;
  const char* before = *out;
  CFile* file = g_nextOpen(path, mode, out);
  // A file opened to be created is not looked for. The error-out stays
  // untouched when no mount serves the path.
  if (!file && path && !(mode & FILE_MODE_CREATE)) {
    const char* error = *out != before ? *out : nullptr;
    if (!error || IsNotFound(error)) {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_missing = path;
    }
  }
  return file;
}

std::string ProgramName() {
  std::string path = os::ProgramPath();
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.empty() ? std::string("dunmarrow") : base;
}

}  // namespace

void WatchMissingFiles() {
  if (FileOpen == WatchingOpen) return;
  g_nextOpen = FileOpen;
  FileOpen = WatchingOpen;
}

void ForgetMissingFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_missing.clear();
  g_noted.clear();
  g_notedError = nullptr;
  ForgetXmlLoadFailure();
}

void NoteFailedFile(const std::string& text, const char* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_noted = text;
  g_notedError = error;
}

std::string LastMissingFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_missing;
}

std::string GameCannotStartText(const char* error) {
  const char* name = error ? error : "UNKNOWN";
  const std::string missing = LastMissingFile();
  if (IsNotFound(error) && !missing.empty())
    return "the game cannot start: " + missing + " is missing (" + name + ")";
  std::string noted;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (error && error == g_notedError) noted = g_noted;
  }
  if (!noted.empty()) return "the game cannot start: " + noted + " (" + name + ")";
  const char* xmlError = nullptr;
  const std::string xml = LastXmlLoadFailure(&xmlError);
  if (error && error == xmlError && !xml.empty())
    return "the game cannot start: " + NameInGamePack(xml) + " (" + name + ")";
  return std::string("the game cannot start: ") + name;
}

void ReportGameCannotStart(const char* error) {
  g_failed = true;
  const std::string program = ProgramName();
  std::vector<std::string> lines = {GameCannotStartText(error)};
  for (const std::string& problem : StartupProblems()) lines.push_back(problem);
  for (const std::string& line : lines) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s", line.c_str());
  }
  std::fflush(stderr);
}

bool GameCouldNotStart() { return g_failed; }
void GameStarted() { g_failed = false; }
