// AIScriptSite: the kept lookups of one caller that always runs the same AI
// script by name (a runner and its file name).
//
// Per player -1 .. 15 it keeps the answer FindAIScript gave while that must
// still be the answer: no registry changed since (CompiledScriptGeneration),
// the program's registry is the one it came from and the player's AI (none
// counts as no profile) has the profile it was resolved under. The name is
// the caller's text of static storage and never changes, so a kept answer
// costs neither a hash nor a compare of the name. The check of a kept answer
// is inline: the runners ask once per script run, and the opponent runs its
// decision scripts many times a second. Other players go through
// FindAIScript each time. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ai/ai.h"
#include "script/compiled_script_cache.h"
#include "script/compiled_script_registry.h"

class AIScriptSite {
 public:
  explicit AIScriptSite(const char* name) : m_name(name) {}
  AIScriptSite(const AIScriptSite&) = delete;
  AIScriptSite& operator=(const AIScriptSite&) = delete;

  // FindAIScript(player, name) (without its path).
  const CompiledScriptEntry* Find(int32_t player) {
    const uint32_t key = static_cast<uint32_t>(player + 1);
    if (key < static_cast<uint32_t>(kPlayers)) {
      const Kept& kept = m_kept[key];
      // The generation is never 0, so nothing kept never matches; a kept
      // answer's registry is never null.
      if (kept.generation == CompiledScriptGeneration() && kept.registry == g_scriptRegistry) {
        const CZNAI* ai = GetPlayerAI(player);
        const size_t length = ai ? ai->profile.size() : 0;
        if (length == kept.profileLength &&
            (length == 0 || std::memcmp(m_profiles[key].data(), ai->profile.data(), length) == 0)) {
          return kept.entry;
        }
      }
    }
    return Resolve(player);
  }
  const char* Name() const { return m_name; }

 private:
  // Finds the answer and keeps it (out of Find's way).
  __attribute__((noinline)) const CompiledScriptEntry* Resolve(int32_t player);

  static constexpr int32_t kPlayers = 17;
  // What Find reads, apart from the profile's text (read only when the
  // player's AI has one).
  struct Kept {
    uint64_t generation = 0;  // 0: nothing kept
    const CompiledScriptRegistry* registry = nullptr;
    const CompiledScriptEntry* entry = nullptr;
    size_t profileLength = 0;
  };
  const char* const m_name;
  Kept m_kept[kPlayers];
  std::string m_profiles[kPlayers];
};
