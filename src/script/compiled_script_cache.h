// CompiledScriptCache: lookups of registered scripts kept for callers that
// run the same few scripts by name again and again (the computer player's
// runners, by player and file name).
//
// Each (key, name) a caller gives maps to the entry its own resolution found
// in a registry (or none) and the path it looked up. A kept answer counts
// only while that registry is unchanged: every registry's additions, forced
// recompilations and destruction advance CompiledScriptGeneration, so no
// call here is needed when scripts change. What a key stands for (a
// player's profile) is the caller's: it forgets the key's answers when that
// changes. Slots are picked by the name's address and key; the name's text
// decides, so a name at a new address or a collision costs a resolution,
// never a wrong answer. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class CompiledScriptRegistry;
struct CompiledScriptEntry;

// Advances whenever any registry adds a name, replaces a block or is
// destroyed; never 0.
extern uint64_t g_compiledScriptGeneration;
inline uint64_t CompiledScriptGeneration() { return g_compiledScriptGeneration; }

class CompiledScriptCache {
 public:
  // The kept answer for (key, name) from `registry`: true with *entryOut
  // (null when the name resolved to nothing) and *pathOut (valid until the
  // slot is stored again), false when none is kept.
  bool Find(const CompiledScriptRegistry& registry, uint32_t key, const char* name,
            const CompiledScriptEntry** entryOut, const char** pathOut) const {
    if (!name) return false;
    const Slot& slot = m_slots[SlotOf(key, name)];
    // The address picks the slot; the text decides (a name freed and made
    // again at the same address may say something else).
    if (slot.address != name || slot.key != key || slot.registry != &registry ||
        slot.generation != g_compiledScriptGeneration || std::strcmp(slot.name.c_str(), name) != 0) {
      return false;
    }
    *entryOut = slot.entry;
    *pathOut = slot.path.c_str();
    return true;
  }
  // Keeps an answer; returns the kept copy of `path`.
  const char* Store(const CompiledScriptRegistry& registry, uint32_t key, const char* name,
                    const CompiledScriptEntry* entry, const char* path);
  // Forgets every answer of a key, or all.
  void Forget(uint32_t key);
  void Clear();

 private:
  static constexpr uint32_t kSlots = 256;
  struct Slot {
    uint64_t generation = 0;  // 0: empty
    const CompiledScriptRegistry* registry = nullptr;
    const char* address = nullptr;
    uint32_t key = 0;
    std::string name;
    std::string path;
    const CompiledScriptEntry* entry = nullptr;
  };
  static uint32_t SlotOf(uint32_t key, const char* name) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(name);
    return static_cast<uint32_t>((a >> 3) ^ (a >> 11) ^ (uintptr_t{key} * 37u)) % kSlots;
  }
  Slot m_slots[kSlots];
};
