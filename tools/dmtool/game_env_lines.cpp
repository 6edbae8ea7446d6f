/*
 * Holds the requested key prefix until the run prints, then writes the matching environment
 * entries.
 */
#include "game_env_lines.h"

#include <cstdio>

#include "game/scriptapi/environment.h"

namespace {

// Tells an empty prefix, which matches every key, from no request.
bool g_asked = false;
std::string g_prefix;

}  // namespace

void SetEnvLinesPrefix(const std::string& prefix) {
  g_asked = true;
  g_prefix = prefix;
}

void PrintEnvLines() {
  if (!g_asked || !g_environment) return;
  for (const auto& [key, value] : g_environment->Entries()) {
    if (key.compare(0, g_prefix.size(), g_prefix) != 0) continue;
    std::printf("env %s = \"%s\"\n", key.c_str(), value.c_str());
  }
}
