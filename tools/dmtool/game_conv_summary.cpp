/*
 * Prints the open conversation windows first, then the environment entries stored under the
 * registered conversation names. The window lines need no environment; without one the function
 * ends after them.
 */
#include "game_conv_summary.h"

#include <cstdio>
#include <set>
#include <string>

#include "game/gameplay/conv_registry.h"
#include "game/gameplay/conv_window.h"
#include "game/scriptapi/environment.h"
#include "ui/control.h"

void PrintConversationSummary() {
  for (CZNConvWindow* w : GetOpenConversations()) {
    std::string candidates;
    for (int32_t c : w->m_candidates) candidates += (candidates.empty() ? "" : ",") + std::to_string(c);
    if (candidates.empty()) candidates = "-";
    std::printf("conversation %s shown %d current %d phrase %d candidates %s finished %d\n", w->m_name.c_str(),
                (w->GetStyle() & kUiVisible) ? 1 : 0, GetCurrentConversation() == w ? 1 : 0, w->m_currentPhrase,
                candidates.c_str(), w->m_finished ? 1 : 0);
  }
  if (!g_environment) return;
  std::set<std::string> done;
  for (const CZNConvRegistry* registry : {GetGameConvRegistry(), GetMapConvRegistry()}) {
    if (!registry) continue;
    for (const auto& file : registry->Files()) {
      // A name found in both registries prints its entries once, at its first occurrence.
      if (!done.insert(file.first).second) continue;
      // The closing slash keeps "/ab/" from matching "/abc/x". Keys are sorted, so the loop starts
      // at the first match and ends at the first key without the prefix.
      const std::string prefix = "/" + file.first + "/";
      for (auto it = g_environment->Entries().lower_bound(prefix);
           it != g_environment->Entries().end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        std::printf("convenv %s %s\n", it->first.c_str(), it->second.c_str());
    }
  }
}
