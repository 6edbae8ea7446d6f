// HTTP requests (libcurl): one plain GET per call, on the calling thread.
//
// A request follows redirects (at most `maxRedirects`), checks certificates
// for https, speaks only http and https (also after a redirect), keeps no
// cookies and gives up after the connect and total time-outs. The body is
// read to its end; one longer than `maxBytes` (when not 0) is not kept and
// the request fails with "answer too large". `cancel`, when set by another
// thread, ends the transfer within about a second (libcurl's progress
// callback), so a worker waiting on a silent server can be joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct HttpRequest {
  std::string url;
  std::string userAgent;
  std::vector<std::string> headers;  // "Name: value" lines
  uint32_t connectTimeoutMs = 10000;
  uint32_t totalTimeoutMs = 60000;
  uint32_t maxRedirects = 5;
  uint64_t maxBytes = 0;
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  int32_t status = 0;  // the last answer's status; 0 when none came
  std::string body;    // empty unless the transfer completed
  std::string error;   // empty when the transfer completed
};

// True when the transfer completed (any status); false with `error` set
// (no connection, time-out, cancelled, too large, bad URL).
bool HttpGet(const HttpRequest& request, HttpResponse* response);

}  // namespace os
