// CompiledCodeStore: brings every running script thread back from a saved
// game with the exact code it was running, also code compiled at run time.
//
// While a game is saved or loaded the store is the current one
// (g_currentCodeStore). Every persisted script thread announces its
// interpreter and the id of its code; after the objects the store's Persist
// writes each distinct block once (in id order), then the state of every
// announced interpreter (in announcement order). Loading reads the blocks,
// hands each pending interpreter its block and lets it load its state; the
// store then owns the blocks, so a loaded store is kept while the restored
// interpreters run. Each loaded block is verified and prepared once, by
// its first interpreter, and its prepared form is shared by all of them.
//
// Saved form: "size" (i32 count), per block "id" (string), "codesize"
// (i32), "code" (codesize + 54 bytes); then each interpreter's section.
// Loading throws CZNPersistException: "INVALIDFORMAT" for a count beyond the
// bytes left, a code size that is not the block header's or does not fit,
// a block that fails verification, or an announced id without a block;
// "ALLOCFAIL"; the interpreters' own errors.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "persist/persistent.h"

class ScriptInterpreter;

class CompiledCodeStore : public CZNPersistent {
 public:
  CompiledCodeStore() = default;
  // Frees the blocks when they were loaded.
  ~CompiledCodeStore() override;
  CompiledCodeStore(const CompiledCodeStore&) = delete;
  CompiledCodeStore& operator=(const CompiledCodeStore&) = delete;

  // Saving: records the pair and the interpreter's block under the id.
  void AddRunningCode(const std::string& codeId, ScriptInterpreter* interpreter);
  // Loading: the interpreter gets its block when the store is loaded.
  void AddPendingInterpreter(const std::string& codeId, ScriptInterpreter* interpreter);
  // The interpreter is freed before the store is persisted (a thread listed
  // twice in a save keeps the later one): it leaves the announced list, so
  // nothing is handed to it or saved from it afterwards.
  void RemoveInterpreter(const ScriptInterpreter* interpreter);
  // Saving: the id under which code without a script name is announced,
  // one per distinct block, numbered in announcement order (a leading byte
  // 2 keeps it apart from script names and loaded ids).
  std::string AnonymousCodeId(const uint8_t* block);
  static bool IsAnonymousCodeId(const std::string& id) { return !id.empty() && id[0] == '\x02'; }
  // The form of a code id shown in the readable copy of a save, which has
  // no place for the control bytes that lead loaded and anonymous ids:
  // "\x01\x03Main.vs" (loaded, load count 3) -> "Main.vs (load 3)",
  // "\x02code 0" -> "code 0", a script name as it is.
  static std::string ReadableCodeId(const std::string& id);
  // Persists a code id under `tag`: the readable copy writes the readable
  // form, every other stream the id itself (saves keep the leading bytes:
  // they keep loaded code apart from the registry's).
  static void PersistCodeId(CZNPersistStream* stream, std::string* id, const char* tag);

  void Persist(CZNPersistStream* stream) override;

  size_t BlockCount() const { return m_blocks.size(); }
  size_t AnnouncedCount() const { return m_announced.size(); }

 private:
  void FreeBlocks();

  std::map<std::string, uint8_t*> m_blocks;
  std::vector<std::pair<ScriptInterpreter*, std::string>> m_announced;
  std::map<const uint8_t*, uint32_t> m_anonymous;
  bool m_ownsCode = false;
};

// The store of the save or load in progress, or of the loaded game; null
// when none.
extern CompiledCodeStore* g_currentCodeStore;
