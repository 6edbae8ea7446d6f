/*
 * Keeps one process-wide switch for debugger output, set by SetDebugOutput or else decided by the
 * first query, and writes text to standard error while it is on.
 */
#include "os/debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

// -1 until first asked: then taken from DM_DEBUG_OUTPUT unless set before.
std::atomic<int> g_enabled{-1};

}  // namespace

void SetDebugOutput(bool enabled) { g_enabled.store(enabled ? 1 : 0); }

bool DebugOutputEnabled() {
  int state = g_enabled.load();
  if (state < 0) {
    const char* v = std::getenv("DM_DEBUG_OUTPUT");
    int fromEnv = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
    // Replaces only the undecided value, so a SetDebugOutput call made meanwhile on another thread
    // wins.
    g_enabled.compare_exchange_strong(state, fromEnv);
    state = g_enabled.load();
  }
  return state == 1;
}

void DebugOutput(const char* text) {
  if (!text || !DebugOutputEnabled()) return;
  std::fwrite(text, 1, std::strlen(text), stderr);
  std::fflush(stderr);
}

}  // namespace os
