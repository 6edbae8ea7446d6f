/*
 * Exercises the update check at two levels: table tests against an in-memory fetcher, and HTTP
 * tests against a real socket server on the local machine. The UpdateCheck fixture installs
 * FakeFetch, gives each test its own folder and collects the report lines, so a test sets
 * g_answers, calls Run and compares the result, the lines and the stored file. Tests that start
 * the real worker share the program's single update state and have to stop it again, or the next
 * start would do nothing. The HTTP tests leave the fetcher unset and so go through os::HttpGet.
 */
#include "net/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "os/file.h"
#include "os/http.h"
#include "os/socket.h"
#include "testsupport/temp_dir.h"

namespace {

// The fake server of the table tests: an answer per URL (404 for others).
struct FakeAnswer {
  // The defaults describe a completed transfer; a non-empty error turns the answer into a failed
  // one, whatever the status.
  int32_t status = 200;
  std::string body;
  std::string error;
};
std::map<std::string, FakeAnswer> g_answers;
// Neither container has a lock. Tests that use the worker fill g_answers before starting it and
// leave both alone until it is joined.
std::vector<os::HttpRequest> g_requests;

// Records the request, then answers from the table. An unknown URL is a completed transfer with
// status 404, so it returns true. An entry with an error returns false and keeps its status but
// drops the body, like a transfer that broke off after the headers.
bool FakeFetch(const os::HttpRequest& request, os::HttpResponse* response) {
  g_requests.push_back(request);
  *response = os::HttpResponse();
  auto it = g_answers.find(request.url);
  if (it == g_answers.end()) {
    response->status = 404;
    return true;
  }
  response->status = it->second.status;
  response->error = it->second.error;
  if (it->second.error.empty()) response->body = it->second.body;
  return it->second.error.empty();
}

const char kLang[] = "http://updates.test/dunmarrow/update/update.english.xml";
const char kNeutral[] = "http://updates.test/dunmarrow/update/update.xml";

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    g_answers.clear();
    g_requests.clear();
    SetUpdateFetcher(FakeFetch);
    // The trailing slash is deliberate input: the expected URLs hold a single slash there, so a
    // lost trim would turn the answers into 404.
    input.server = "http://updates.test/";
    input.language = "english";
    input.file = dir.Sub("update.xml");
    // A fixed clock value. It has no effect while the folder has no stored file; tests that write
    // one set now from that file's time.
    input.now = 2000000000;
  }
  // The fetcher is a global, so it is put back for the HTTP tests, which need the real one.
  void TearDown() override { SetUpdateFetcher(nullptr); }
  UpdateResult Run() {
    lines.clear();
    // The flag's address is passed just when it is set, so the other tests also cover a null
    // cancel pointer.
    return RunUpdateCheck(input, cancel.load() ? &cancel : nullptr,
                          [this](const std::string& l) { lines.push_back(l); });
  }
  // The age tests are computed from the time the file system really gave the file, not from the
  // clock of the test.
  int64_t WriteTime() {
    os::DirEntry info;
    int32_t err = 0;
    EXPECT_TRUE(os::Stat(input.file.c_str(), &info, &err));
    return info.writeTime;
  }
  TempDir dir;
  UpdateCheckInput input;
  std::vector<std::string> lines;
  std::atomic<bool> cancel{false};
};

TEST_F(UpdateCheck, WithoutALanguageDocumentTheNeutralOneIsStored) {
  g_answers[kNeutral] = {200, "<help>one</help>", ""};
  EXPECT_EQ(Run(), UpdateResult::Stored);
  // The failed language request is reported too, then the neutral one. The stored text is 6 + 3 +
  // 7 = 16 bytes long.
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("GET ") + kLang + " 404", std::string("GET ") + kNeutral + " 200",
                                             "stored 16 bytes"}));
  EXPECT_EQ(dir.Read("update.xml"), "<help>one</help>");
  EXPECT_FALSE(dir.Exists("update.xml.tmp"));
}

TEST_F(UpdateCheck, TheLanguageDocumentComesFirst) {
  g_answers[kLang] = {200, "english", ""};
  g_answers[kNeutral] = {200, "neutral", ""};
  EXPECT_EQ(Run(), UpdateResult::Stored);
  // One request shows that the neutral document is not fetched once the language's document has
  // answered.
  EXPECT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(dir.Read("update.xml"), "english");
}

TEST_F(UpdateCheck, TheHoldIsSeventyTwoHoursFromTheFilesTime) {
  dir.Write("update.xml", "old");
  g_answers[kNeutral] = {200, "new", ""};
  const int64_t written = WriteTime();
  const struct {
    int64_t now;
    UpdateResult result;
    const char* line;
  } table[] = {
      {written + 71 * 3600, UpdateResult::Skipped, "skipped update.xml is 71 hours old"},
      {written + kUpdateHoldSeconds - 1, UpdateResult::Skipped, "skipped update.xml is 71 hours old"},
      {written - 60, UpdateResult::Skipped, "skipped update.xml written in the future"},
      {written + kUpdateHoldSeconds, UpdateResult::Stored, "stored 3 bytes"},
  };
  for (const auto& t : table) {
    g_requests.clear();
    input.now = t.now;
    EXPECT_EQ(Run(), t.result) << t.line;
    EXPECT_EQ(lines.back(), t.line);
    // A skipped check must not touch the network, and one that is not skipped must ask at least
    // once.
    EXPECT_EQ(g_requests.empty(), t.result == UpdateResult::Skipped) << t.line;
  }
}

TEST_F(UpdateCheck, NothingIsAskedWhileAFindWasNotShownOrWithoutAServer) {
  input.newUpdate = 1;
  EXPECT_EQ(Run(), UpdateResult::Skipped);
  EXPECT_EQ(lines, (std::vector<std::string>{"skipped NewUpdate is set"}));
  input.newUpdate = 0;
  input.server.clear();
  EXPECT_EQ(Run(), UpdateResult::Skipped);
  EXPECT_EQ(lines, (std::vector<std::string>{"skipped no update server"}));
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(UpdateCheck, AnIdenticalAnswerLeavesTheFileAndItsTime) {
  dir.Write("update.xml", "same");
  const int64_t written = WriteTime();
  // Ten seconds past the hold, so the check reaches the comparison instead of being skipped.
  input.now = written + kUpdateHoldSeconds + 10;
  g_answers[kNeutral] = {200, "same", ""};
  EXPECT_EQ(Run(), UpdateResult::Unchanged);
  EXPECT_EQ(lines.back(), "unchanged");
  EXPECT_EQ(WriteTime(), written);
  // A longer answer that starts the same is new.
  g_answers[kNeutral] = {200, "same and more", ""};
  // The same now still passes the hold, because the unchanged run did not renew the file's time.
  EXPECT_EQ(Run(), UpdateResult::Stored);
  EXPECT_EQ(dir.Read("update.xml"), "same and more");
}

TEST_F(UpdateCheck, FailuresStoreNothing) {
  dir.Write("update.xml", "kept");
  // Exactly at the hold the check runs. now can stay fixed for the whole table, since no row
  // replaces the file.
  input.now = WriteTime() + kUpdateHoldSeconds;
  const struct {
    FakeAnswer lang, neutral;
    const char* line;
  } table[] = {
      {{404, "", ""}, {404, "", ""}, "failed no document (status 404)"},
      {{500, "", ""}, {0, "", "Could not connect"}, "failed Could not connect"},
      {{404, "", ""}, {200, "", "answer too large"}, "failed answer too large"},
      {{200, "", "Timeout was reached"}, {404, "", ""}, "failed Timeout was reached"},
  };
  for (const auto& t : table) {
    g_answers[kLang] = t.lang;
    g_answers[kNeutral] = t.neutral;
    EXPECT_EQ(Run(), UpdateResult::Failed) << t.line;
    EXPECT_EQ(lines.back(), t.line);
    EXPECT_EQ(dir.Read("update.xml"), "kept") << t.line;
  }
}

TEST_F(UpdateCheck, ACancelledCheckStoresNothing) {
  g_answers[kNeutral] = {200, "new", ""};
  // Set before the run. FakeFetch ignores the flag, so the language request is still made; the
  // loop then breaks before the neutral document that would have been stored.
  cancel = true;
  EXPECT_EQ(Run(), UpdateResult::Failed);
  EXPECT_EQ(lines.back(), "failed cancelled");
  EXPECT_FALSE(dir.Exists("update.xml"));
}

TEST_F(UpdateCheck, EveryRequestCarriesTheAgentTheHeadersAndTheLimits) {
  // With no answers prepared, both URLs give 404, so the run makes both requests and each can be
  // inspected.
  Run();
  ASSERT_EQ(g_requests.size(), 2u);
  for (const os::HttpRequest& r : g_requests) {
    EXPECT_EQ(r.userAgent, "Dunmarrow Updater");
    EXPECT_EQ(r.headers, (std::vector<std::string>{"Pragma: no-cache", "Cache-Control: no-cache"}));
    EXPECT_EQ(r.maxBytes, 65520u);
    EXPECT_EQ(r.maxRedirects, 5u);
    EXPECT_EQ(r.connectTimeoutMs, 10000u);
    EXPECT_EQ(r.totalTimeoutMs, 60000u);
  }
}

// The found flag and NewUpdate in the player options.
TEST_F(UpdateCheck, AFindReachesNewUpdateAndShowingItClearsBoth) {
  g_answers[kNeutral] = {200, "found", ""};
  StartUpdateCheckWith(input);
  WaitUpdateCheck();
  // Waiting has already joined the worker, but the stop is still needed: it clears started,
  // without which later tests could not start a worker.
  StopUpdateCheck();
  EXPECT_TRUE(UpdateFound());
  CHashIni options(8, 32, nullptr, false);
  // options has no NewUpdate yet, so the found flag alone makes this true.
  EXPECT_TRUE(IsUpdateAvailable(&options));
  CopyUpdateFindToOptions(&options);
  EXPECT_STREQ(options.GetString("Update", "NewUpdate"), "1");
  ShowUpdateInfo(&options);
  EXPECT_FALSE(UpdateFound());
  EXPECT_STREQ(options.GetString("Update", "NewUpdate"), "0");
  EXPECT_FALSE(IsUpdateAvailable(&options));
  // A find of an earlier run stays lit until it is shown.
  options.SetString("Update", "NewUpdate", "1");
  EXPECT_TRUE(IsUpdateAvailable(&options));
  // With the flag cleared and no options there is nothing left to consult.
  EXPECT_FALSE(IsUpdateAvailable(nullptr));
}

TEST_F(UpdateCheck, AFindNotYetShownIsKeptAtShutdown) {
  // The settings file is read and written through the file hooks, from the
  // program's folder.
  ScopedChdir here(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  const std::string settings = "znSettings.ini";
  dir.Write("znSettings.ini", "[Options]\r\nMusic=1\r\n[Update]\r\nNewUpdate=0\r\n");
  KeepUnshownUpdate(settings.c_str());  // nothing found: untouched
  EXPECT_NE(dir.Read("znSettings.ini").find("NewUpdate=0"), std::string::npos);
  g_answers[kNeutral] = {200, "found", ""};
  StartUpdateCheckWith(input);
  WaitUpdateCheck();
  StopUpdateCheck();
  KeepUnshownUpdate(settings.c_str());
  const std::string text = dir.Read("znSettings.ini");
  EXPECT_NE(text.find("NewUpdate=1"), std::string::npos) << text;
  // The unrelated key must survive, which shows that the settings are loaded before they are
  // saved.
  EXPECT_NE(text.find("Music=1"), std::string::npos) << text;
  // Clears the shared found flag so that this find does not carry over to a later test.
  ShowUpdateInfo(nullptr);
  FileMountTableFree();
}

// A TCP server on 127.0.0.1 (a port from the system) that keeps the
// requests it reads and answers each with `answer`, or never when
// `answer` is empty.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string answer) : m_answer(std::move(answer)) {
    os::Socket* s = nullptr;
    EXPECT_EQ(os::Socket::Open(2, &s), 0);
    m_listener.reset(s);
    // An IPv4 socket address: family in the first two bytes, port in the next two, then the host.
    // Port 0 lets the system choose a free one, and LocalAddr reads back which it was.
    uint8_t addr[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    EXPECT_EQ(s->Bind(addr), 0);
    EXPECT_EQ(s->LocalAddr(addr), 0);
    EXPECT_EQ(s->Listen(), 0);
    // The port is stored high byte first: bytes 31 and 144 give 31 * 256 + 144 = 8080.
    port = uint16_t(addr[2] << 8 | addr[3]);
    // Started in the constructor body, when the members declared after m_thread, which Serve uses,
    // have been constructed.
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    // Serve tests the flag in both of its loops, so the join ends after at most a short sleep or
    // the answer in progress.
    m_stop = true;
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
  }
  uint16_t port = 0;

 private:
  void Serve() {
    std::vector<std::unique_ptr<os::Socket>> held;  // silent connections stay open
    while (!m_stop) {
      os::Socket* c = nullptr;
      if (m_listener->Accept(&c) != 0 || !c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::unique_ptr<os::Socket> conn(c);
      std::string request;
      // Reads until the blank line that ends the HTTP headers. The count bounds the wait for a
      // client that never finishes its request.
      for (int i = 0; i < 2000 && !m_stop && request.find("\r\n\r\n") == std::string::npos; ++i) {
        char buf[1024];
        uint32_t got = 0;
        if (conn->RecvFrom(buf, sizeof buf, &got, nullptr) == 0 && got) request.append(buf, got);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded before the answer is sent, so a client that has its answer will find its
        // request in Requests.
        m_requests.push_back(request);
      }
      if (m_answer.empty()) {
        // Destroying conn would close the connection and end the client's wait; held keeps it open
        // until Serve returns.
        held.push_back(std::move(conn));
        continue;
      }
      uint32_t sent = 0;
      conn->SendTo(m_answer.data(), uint32_t(m_answer.size()), nullptr, &sent);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string m_answer;
  std::unique_ptr<os::Socket> m_listener;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_requests;
};

TEST(UpdateCheckHttp, TheServerSeesTheAgentAndBothNoCacheHeaders) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  TempDir dir;
  UpdateCheckInput input;
  input.server = server.Url();
  input.file = dir.Sub("update.xml");
  input.now = 2000000000;
  std::vector<std::string> lines;
  EXPECT_EQ(RunUpdateCheck(input, nullptr, [&](const std::string& l) { lines.push_back(l); }),
            UpdateResult::Stored);
  EXPECT_EQ(dir.Read("update.xml"), "hello");
  // No language is set, so the neutral document is the single request.
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string r = server.Requests()[0];
  // A search limited to position 0 tests that the request begins with this line.
  EXPECT_EQ(r.rfind("GET /dunmarrow/update/update.xml HTTP/1.1\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("User-Agent: Dunmarrow Updater\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Pragma: no-cache\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Cache-Control: no-cache\r\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("Cookie"), std::string::npos) << r;
}

TEST(UpdateCheckHttp, StoppingEndsAWaitForASilentServer) {
  LoopbackServer server("");
  TempDir dir;
  UpdateCheckInput input;
  input.server = server.Url();
  input.language = "english";
  input.file = dir.Sub("update.xml");
  input.now = 2000000000;
  StartUpdateCheckWith(input);
  // Waits up to 500 * 10 ms = 5 seconds for the request to arrive, so that the stop meets a
  // transfer in progress rather than one not yet begun.
  for (int i = 0; i < 500 && server.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.Requests().size(), 1u);
  // The worker waits on the answer; StopUpdateCheck must return (a hang
  // would fail here after 5 seconds rather than after the 60-second limit).
  auto stopped = std::async(std::launch::async, [] { StopUpdateCheck(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(UpdateFound());
  EXPECT_FALSE(dir.Exists("update.xml"));
}

}  // namespace

namespace {

TEST(UpdateCheckHttp, OnlyHttpAndHttpsAreSpoken) {
  // A local file the file:// form would read.
  TempDir dir;
  dir.Write("dunmarrow/update/update.xml", "<local/>");
  UpdateCheckInput input;
  for (const std::string& url : {"file://" + dir.Path() + "/dunmarrow/update/update.xml",
                                std::string("ftp://127.0.0.1:9/update.xml")}) {
    os::HttpResponse response;
    // Calls os::HttpGet directly with the request a check would make. The local file exists, so a
    // client that accepted the file scheme would return its text and fail the test on the body.
    EXPECT_FALSE(os::HttpGet(MakeUpdateRequest(url, input, nullptr), &response)) << url;
    EXPECT_EQ(response.body, "") << url;
    EXPECT_NE(response.error, "") << url;
  }
}

}  // namespace
