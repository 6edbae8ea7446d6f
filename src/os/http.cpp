/*
 * Runs one blocking GET on a libcurl handle that is created and freed within the call. During
 * curl_easy_perform, libcurl hands body chunks to Collect and polls Progress; both work on one
 * Transfer on HttpGet's stack, which has to outlive the perform. The body moves to the response
 * only on success; otherwise the Transfer's flag and the result code choose the error text.
 */
#include "os/http.h"

#include <curl/curl.h>

#include <mutex>

namespace os {

namespace {

// The global start-up runs once per process and its result is kept, so later calls do not retry a
// failed start.
std::once_flag g_curlInit;
bool g_curlReady = false;

struct Transfer {
  std::string body;
  uint64_t maxBytes = 0;
  bool tooLarge = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A limit of 0 means none. With maxBytes 10 and 8 bytes held, a chunk of 2 still fits and one of
  // 3 ends the transfer.
  if (t->maxBytes && t->body.size() + n > t->maxBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which HttpGet reports as
// cancelled.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

}  // namespace

bool HttpGet(const HttpRequest& request, HttpResponse* response) {
  *response = HttpResponse();
  std::call_once(g_curlInit, [] { g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!g_curlReady) {
    response->error = "the HTTP library did not start";
    return false;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    response->error = "no HTTP handle";
    return false;
  }
  Transfer t;
  t.maxBytes = request.maxBytes;
  t.cancel = request.cancel;
  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(request.maxRedirects));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.totalTimeoutMs));
  if (!request.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line cancel would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response->status = int32_t(status);
  if (code == CURLE_OK) {
    response->body = std::move(t.body);
  } else if (t.tooLarge) {
    // Tested before the general case, because libcurl's own code says only that writing failed.
    response->error = "answer too large";
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    response->error = "cancelled";
  } else {
    response->error = curl_easy_strerror(code);
  }
  // The handle refers to this list without copying it, so it is freed only after the perform.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return code == CURLE_OK;
}

}  // namespace os
