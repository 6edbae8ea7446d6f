#include "game/shell/startup_failure.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_failure.h"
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
std::string g_refused;  // the last path whose open failed otherwise, and why
const char* g_refusedError = nullptr;
std::string g_noted;  // NoteFailedFile's text and error
const char* g_notedError = nullptr;
bool g_failed = false;

// Names in messages are cut: a name taken from data can be megabytes long.
constexpr size_t kLongestName = 200;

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
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!error || IsNotFound(error)) {
      g_missing = path;
    } else if (!(mode & FILE_MODE_WRITE)) {
      // (Some callers try to open for writing first, then for reading.)
      // A file that is there but cannot be opened (a damaged pack's
      // directory, a denied path): the message names it with this error.
      g_refused = path;
      g_refusedError = error;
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
  g_refused.clear();
  g_refusedError = nullptr;
  g_noted.clear();
  g_notedError = nullptr;
  ForgetXmlLoadFailure();
  ForgetFileReadFailure();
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

namespace {

// Cuts on a character boundary of UTF-8 text, with "..." after the cut.
std::string CutAt(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// A whole cause holds a few names and words.
std::string CutCause(const std::string& text) { return CutAt(text, 4 * kLongestName); }

}  // namespace

std::string CutName(const std::string& text) { return CutAt(text, kLongestName); }

std::string StartFailureCause(const char* error) {
  const std::string missing = LastMissingFile();
  if (IsNotFound(error) && !missing.empty()) return CutCause(NameInGamePack(CutName(missing))) + " is missing";
  if (!error) return std::string();
  std::string noted, refused;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (error == g_notedError) noted = g_noted;
    if (error == g_refusedError) refused = g_refused;
  }
  if (!noted.empty()) return CutCause(noted);
  const char* xmlError = nullptr;
  const std::string xml = LastXmlLoadFailure(&xmlError);
  if (error == xmlError && !xml.empty()) return CutCause(NameInGamePack(xml));
  if (!refused.empty()) return CutCause(NameInGamePack(CutName(refused))) + " cannot be opened";
  const char* readError = nullptr;
  bool ended = false;
  const std::string read = LastFileReadFailure(&readError, &ended);
  if (error == readError && !read.empty())
    return CutCause(NameInGamePack(CutName(read))) + (ended ? " ends too early" : " cannot be read");
  return std::string();
}

std::string GameCannotStartText(const char* error) {
  const char* name = error ? error : "UNKNOWN";
  const std::string cause = StartFailureCause(error);
  if (cause.empty()) return std::string("the game cannot start: ") + name;
  return "the game cannot start: " + cause + " (" + name + ")";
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
