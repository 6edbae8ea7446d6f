/*
 * Asks a web server for an update document, replaces the stored copy when the answer differs, and
 * hands the find to the main thread as a flag. StartUpdateCheck gathers the input and starts one
 * worker, which runs RunUpdateCheck: skip tests, requests, comparison, replacement. The worker
 * leaves its report lines and the flag in g_update under the lock; the main thread logs the lines
 * and moves the flag into the options or the settings file. A started check must be ended with
 * StopUpdateCheck before the program exits, because destroying an unjoined thread object
 * terminates the process.
 */
#include "net/update_check.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/hud/help_wnd.h"
#include "game/shell/shell_services.h"
#include "os/file.h"
#include "os/http.h"
#include "os/time.h"
#include "text/language.h"

const char kUpdateFile[] = "update.xml";
const char kUpdateUserAgent[] = "Dunmarrow Updater";
const char kUpdatePath[] = "/dunmarrow/update/update";

namespace {

// Read by the worker without the lock, so it has to be set before a check starts and left alone
// until the worker is joined.
UpdateFetchFn g_fetch = nullptr;

bool Fetch(const os::HttpRequest& request, os::HttpResponse* response) {
  return g_fetch ? g_fetch(request, response) : os::HttpGet(request, response);
}

// The whole stored file; false when it cannot be read.
bool ReadStored(const std::string& path, std::string* bytes) {
  int32_t err = 0;
  std::unique_ptr<os::File> f(os::File::Open(path.c_str(), os::kAccessRead, os::Create::OpenExisting, 0, &err));
  uint64_t size = 0;
  // The size test comes before the resize, so an oversized file is never loaded. It counts as
  // unreadable, and RunUpdateCheck then replaces it.
  if (!f || !f->Size(&size, &err) || size > kUpdateMaxBytes) return false;
  bytes->resize(size_t(size));
  uint32_t done = 0;
  return f->Read(bytes->data(), uint32_t(size), &done, &err) && done == size;
}

// Writes `bytes` beside the file and moves them over it in one step.
bool Store(const std::string& path, const std::string& bytes, std::string* why) {
  const std::string temp = path + ".tmp";
  int32_t err = 0;
  os::File* f = os::File::Open(temp.c_str(), os::kAccessWrite, os::Create::CreateAlways, 0, &err);
  if (!f) {
    *why = "cannot create " + temp + " (error " + std::to_string(err) + ")";
    return false;
  }
  uint32_t done = 0;
  const bool written = f->Write(bytes.data(), uint32_t(bytes.size()), &done, &err) && f->Flush(&err);
  // Closed before the move, since an open handle can block a rename on Windows.
  delete f;
  if (written && os::ReplaceFile(temp.c_str(), path.c_str(), &err)) return true;
  *why = "cannot write " + path + " (error " + std::to_string(err) + ")";
  // The reason is already built, so Delete may overwrite err.
  os::Delete(temp.c_str(), &err);
  return false;
}

// A reason to skip the check, or empty.
std::string SkipReason(const UpdateCheckInput& in) {
  if (in.newUpdate != 0) return "NewUpdate is set";
  if (in.server.empty()) return "no update server";
  os::DirEntry info;
  int32_t err = 0;
  // A missing file, or one whose time cannot be read, gives no reason to skip, so a first run asks
  // the server at once.
  if (os::Exists(in.file.c_str()) && os::Stat(in.file.c_str(), &info, &err)) {
    if (info.writeTime > in.now) return std::string(kUpdateFile) + " written in the future";
    const int64_t age = in.now - info.writeTime;
    // Hours are rounded down: an age of 259199 seconds is still held and is reported as 71 hours,
    // while at 259200 the check goes ahead.
    if (age < kUpdateHoldSeconds)
      return std::string(kUpdateFile) + " is " + std::to_string(age / 3600) + " hours old";
  }
  return std::string();
}

// Trailing slashes are dropped because kUpdatePath begins with one. The caller appends the
// language and ".xml".
std::string BaseUrl(std::string server) {
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server + kUpdatePath;
}

// The program's worker and its found flag.
struct UpdateState {
  // Guards found and lines, which both threads use. cancel is atomic, so the worker can test it
  // without the lock.
  std::mutex lock;
  bool found = false;
  std::vector<std::string> lines;  // the worker's report, logged by the main thread
  std::atomic<bool> cancel{false};
  std::thread worker;
  bool started = false;
};
UpdateState g_update;

void LogWorkerLines() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(g_update.lock);
    // The swap empties the shared list in one short hold, so a line is logged once and the worker
    // does not wait behind log writes.
    lines.swap(g_update.lines);
  }
  for (const std::string& l : lines) GetLog()->Write("\r\n Update check: %s", l.c_str());
}

}  // namespace

os::HttpRequest MakeUpdateRequest(const std::string& url, const UpdateCheckInput& input,
                                  const std::atomic<bool>* cancel) {
  os::HttpRequest r;
  r.url = url;
  r.userAgent = kUpdateUserAgent;
  r.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
  r.connectTimeoutMs = input.connectTimeoutMs;
  r.totalTimeoutMs = input.totalTimeoutMs;
  r.maxRedirects = 5;
  r.maxBytes = kUpdateMaxBytes;
  r.cancel = cancel;
  return r;
}

void SetUpdateFetcher(UpdateFetchFn fetch) { g_fetch = fetch; }

UpdateResult RunUpdateCheck(const UpdateCheckInput& input, const std::atomic<bool>* cancel,
                            const UpdateReportFn& report) {
  const std::string skip = SkipReason(input);
  if (!skip.empty()) {
    report("skipped " + skip);
    return UpdateResult::Skipped;
  }
  const std::string base = BaseUrl(input.server);
  std::vector<std::string> urls;
  if (!input.language.empty()) urls.push_back(base + "." + input.language + ".xml");
  urls.push_back(base + ".xml");
  os::HttpResponse answer;
  bool answered = false;
  for (const std::string& url : urls) {
    Fetch(MakeUpdateRequest(url, input, cancel), &answer);
    report("GET " + url + " " + std::to_string(answer.status));
    if (cancel && cancel->load()) break;
    // Status 200 ends the search even if the transfer then broke off with an error; the check
    // fails in that case without trying the neutral document.
    if (answer.status == 200) {
      answered = true;
      break;
    }
  }
  // Tested before the answer is used, because a cancelled transfer may still have left status 200.
  // A cancel arriving after this test no longer prevents the store.
  if (cancel && cancel->load()) {
    report("failed cancelled");
    return UpdateResult::Failed;
  }
  if (!answered) {
    report("failed " + (answer.error.empty() ? "no document (status " + std::to_string(answer.status) + ")"
                                             : answer.error));
    return UpdateResult::Failed;
  }
  if (!answer.error.empty()) {
    report("failed " + answer.error);
    return UpdateResult::Failed;
  }
  std::string stored;
  // An equal answer leaves the file's write time alone, so the hold is not renewed and the next
  // run may ask again.
  if (ReadStored(input.file, &stored) && stored == answer.body) {
    report("unchanged");
    return UpdateResult::Unchanged;
  }
  std::string why;
  if (!Store(input.file, answer.body, &why)) {
    report("failed " + why);
    return UpdateResult::Failed;
  }
  report("stored " + std::to_string(answer.body.size()) + " bytes");
  return UpdateResult::Stored;
}

void StartUpdateCheckWith(const UpdateCheckInput& input) {
  if (g_update.started) return;
  g_update.started = true;
  g_update.cancel = false;
  {
    std::lock_guard<std::mutex> hold(g_update.lock);
    g_update.found = false;
    g_update.lines.clear();
  }
  // input is captured by copy because the caller's object may be gone while the worker runs.
  // Assigning to a joinable thread would terminate the program; the test of started prevents that,
  // as StopUpdateCheck joins before clearing it.
  g_update.worker = std::thread([input] {
    const UpdateResult r = RunUpdateCheck(input, &g_update.cancel, [](const std::string& line) {
      std::lock_guard<std::mutex> hold(g_update.lock);
      g_update.lines.push_back(line);
    });
    // Set once the new file is in place, so a main thread that sees the flag can open it.
    if (r == UpdateResult::Stored) {
      std::lock_guard<std::mutex> hold(g_update.lock);
      g_update.found = true;
    }
  });
}

void StartUpdateCheck() {
  if (g_update.started) return;
  UpdateCheckInput input;
  CHashIni config(16, 64, nullptr, false);
  if (!config.Load("Config.ini")) {
    if (const char* server = config.GetString("Update", "Server")) input.server = server;
  }
  if (input.server.empty()) {
    GetLog()->Write("\r\n Update check: no update server in Config.ini [Update] Server; no check");
    return;
  }
  CHashIni settings(16, 128, nullptr, false);
  if (!settings.Load("znSettings.ini")) settings.GetInt("Update", "NewUpdate", &input.newUpdate);
  if (const char* lang = GetCurrentLanguage()) input.language = lang;
  input.now = os::UnixTimeSeconds();
  StartUpdateCheckWith(input);
}

void WaitUpdateCheck() {
  // joinable is false without a worker and after an earlier join, so a repeated call just logs.
  if (g_update.worker.joinable()) g_update.worker.join();
  LogWorkerLines();
}

void StopUpdateCheck() {
  if (!g_update.started) return;
  // Cancel comes before the join; otherwise the join could last until the transfer's own time-out.
  g_update.cancel = true;
  WaitUpdateCheck();
  g_update.started = false;
}

bool UpdateFound() {
  std::lock_guard<std::mutex> hold(g_update.lock);
  return g_update.found;
}

void CopyUpdateFindToOptions(CHashIni* options) {
  LogWorkerLines();
  if (options && UpdateFound()) options->SetString("Update", "NewUpdate", "1");
}

bool IsUpdateAvailable(CHashIni* options) {
  if (UpdateFound()) return true;
  int32_t v = 0;
  return options && !options->GetInt("Update", "NewUpdate", &v) && v != 0;
}

const char* ShowUpdateInfo(CHashIni* options) {
  if (options) options->SetString("Update", "NewUpdate", "0");
  {
    // The flag is cleared along with NewUpdate because IsUpdateAvailable accepts either. The lock
    // is released before the help window opens.
    std::lock_guard<std::mutex> hold(g_update.lock);
    g_update.found = false;
  }
  if (!UpdateFileExists()) return nullptr;
  return OpenUpdateHelp(nullptr, "gameini/Help/Update.ini", kUpdateFile);
}

bool UpdateFileExists() { return os::Exists(kUpdateFile); }

void KeepUnshownUpdate(const char* settingsPath) {
  if (!UpdateFound()) return;
  CHashIni settings(16, 128, nullptr, false);
  // Loaded first so that the other settings are written back with the changed key.
  settings.Load(settingsPath);
  settings.SetString("Update", "NewUpdate", "1");
  if (const char* err = settings.Save(settingsPath))
    GetLog()->Write("\r\n Update check: %s not written: %s", settingsPath, err);
}

namespace {

// Shutdown: the worker stops, and a find that no main menu has taken into
// the player options yet is kept for the next run.
void StopAndKeepUpdate() {
  // The order matters: until it is joined the worker can still set found, and KeepUnshownUpdate
  // would miss that find.
  StopUpdateCheck();
  KeepUnshownUpdate("znSettings.ini");
}

}  // namespace

void InstallUpdateCheck() {
  ShellHooks& hooks = GetShellHooks();
  hooks.startUpdateCheck = StartUpdateCheck;
  hooks.stopUpdateCheck = StopAndKeepUpdate;
}
