// Help topics (see the header).
#include "game/hud/help.h"

#include "foundation/log.h"

namespace {
std::string g_lastTopic;
uint32_t g_openCount = 0;
}  // namespace

void OpenHelp(const char* topic) {
  // Null and empty both log as "(start)", while the record below stores "" for either.
  const char* shown = topic && *topic ? topic : "(start)";
  GetLog()->Error("Help topic: %s", shown);
  // Assigning a null pointer to a std::string is undefined, so null becomes "" first.
  g_lastTopic = topic ? topic : "";
  ++g_openCount;
}

const std::string& GetLastHelpTopic() { return g_lastTopic; }
uint32_t GetHelpOpenCount() { return g_openCount; }
void ResetHelpRecord() {
  g_lastTopic.clear();
  g_openCount = 0;
}
