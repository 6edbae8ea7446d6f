// The update check: at start-up a worker thread looks on the update server
// for a newer update description and keeps it beside the program as
// "update.xml"; the main menu lights its update button for it, and the
// button opens it in the help viewer.
//
// The worker runs the steps of RunUpdateCheck once and only sets the found
// flag (under the update lock). The main thread copies a find into
// [Update] NewUpdate of the player options at the main menu's refresh
// (CopyUpdateFindToOptions), so the worker never touches an object the main
// thread owns. A find stays lit (IsUpdateAvailable consults NewUpdate on
// every call) until ShowUpdateInfo has shown it.
//
// Checks are at least 72 hours apart (the stored file's write time; a time
// in the future skips too) and none is made while NewUpdate is set. The
// server is Config.ini [Update] Server (scheme and host); empty means no
// check. StopUpdateCheck cancels a transfer in progress and joins the
// worker: nothing is killed, and "update.xml" is replaced in one step
// (temporary file and rename), so it is never left cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class CHashIni;

namespace os {
struct HttpRequest;
struct HttpResponse;
}  // namespace os

constexpr uint32_t kUpdateMaxBytes = 65520;      // longer descriptions are not stored
constexpr int64_t kUpdateHoldSeconds = 259200;   // 72 hours between checks
extern const char kUpdateFile[];                 // "update.xml"
extern const char kUpdateUserAgent[];            // "Dunmarrow Updater"
extern const char kUpdatePath[];                 // "/dunmarrow/update/update"

struct UpdateCheckInput {
  std::string server;      // scheme and host ("http://host:port"); empty: no check
  std::string language;    // the current language's folder name
  int32_t newUpdate = 0;   // [Update] NewUpdate when the check starts
  std::string file = kUpdateFile;  // the stored description (operating-system path)
  int64_t now = 0;         // seconds since 1970 UTC
  uint32_t connectTimeoutMs = 10000;
  uint32_t totalTimeoutMs = 60000;
};

enum class UpdateResult { Skipped, Failed, Unchanged, Stored };

// What RunUpdateCheck reports, one line at a time: "skipped REASON",
// "GET URL STATUS" per request, then "stored N bytes", "unchanged" or
// "failed REASON".
using UpdateReportFn = std::function<void(const std::string& line)>;

// The worker's steps once, on the calling thread: the NewUpdate and age
// tests, the language's document and then the language-neutral one (status
// 200 required), the comparison with the stored file and its replacement.
// `cancel` (may be null) ends a transfer and prevents the store.
UpdateResult RunUpdateCheck(const UpdateCheckInput& input, const std::atomic<bool>* cancel,
                            const UpdateReportFn& report);

// The request every check makes (user agent, no-cache headers, time-outs,
// at most 5 redirects, at most kUpdateMaxBytes), for `url`.
os::HttpRequest MakeUpdateRequest(const std::string& url, const UpdateCheckInput& input,
                                  const std::atomic<bool>* cancel);

// Where requests go: os::HttpGet unless a test sets another (null restores).
typedef bool (*UpdateFetchFn)(const os::HttpRequest& request, os::HttpResponse* response);
void SetUpdateFetcher(UpdateFetchFn fetch);

// Starts the worker once per run: Config.ini [Update] Server, znSettings.ini
// [Update] NewUpdate and the current language (an empty server is logged
// once and no worker starts).
void StartUpdateCheck();
// The same with the input given (tests, tools).
void StartUpdateCheckWith(const UpdateCheckInput& input);
// Cancels a transfer in progress and joins the worker; logs what it did.
// Does nothing without a worker.
void StopUpdateCheck();
// Waits for the worker to finish on its own (tests).
void WaitUpdateCheck();

// The found flag: set when this run stored a new description.
bool UpdateFound();
// Main thread: a find becomes [Update] NewUpdate=1 in `options` (the menu
// frame's player options; null: nothing).
void CopyUpdateFindToOptions(CHashIni* options);
// The found flag, or NewUpdate of `options` non-zero.
bool IsUpdateAvailable(CHashIni* options);
// NewUpdate=0 in `options`, the found flag cleared, and the stored
// description opened in the help viewer when it exists. Null, or the help
// window's error name.
const char* ShowUpdateInfo(CHashIni* options);
// True when "update.xml" can be opened for reading.
bool UpdateFileExists();

// After the worker has stopped: a find not yet shown becomes [Update]
// NewUpdate=1 in the settings file at `settingsPath`, so that a find made
// while no main menu refreshed (during a game) is not lost; the check is
// then held back by the stored file's time.
void KeepUnshownUpdate(const char* settingsPath);

// Fills the shell's update-check hooks (the stop hook keeps an unshown find).
void InstallUpdateCheck();
