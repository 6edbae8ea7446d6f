// CZNScriptable: the base of every object that runs scripts.
//
// Declared here, below the script API, because the map is a scriptable
// object; the script API defines the class (scriptapi/scriptable.cpp).
//
// Script slot i runs as the game-time thread kScriptThreadBase + i of the
// object's thread manager: each time the thread comes due, one slice of at
// most kScriptSliceBudget instructions runs (ScriptThreadProcess), then the
// thread waits the script's call interval, or the pause a native asked for
// (SetScriptWait; -1 parks it until ResumeScript). A script that ends, or
// that a native stops, frees its slot and calls OnScriptFinished.
//
// A slot is empty, scheduled, running (inside its slice) or parked. Starting
// a script in a busy slot replaces the script there without
// OnScriptFinished. A script stopped or replaced from inside its own slice
// leaves the slot at once, but its interpreter is freed only after the slice
// returns.
//
// Persistence: section "Scriptable" with "MaxScripts" and "hashed", then the
// threads (threadable.h). A script thread saves "ThreadCallInterval" and
// "ScriptID"; with a current CompiledCodeStore (a game being saved or
// loaded) the interpreter goes to the store with its code, otherwise the
// thread saves the registry script's code "Hash" and its interpreter, and a
// load whose script is missing or changed throws "INVALIDFORMAT".
//
// For objects on the synchronised thread manager every slice folds the
// object handle, the slot, the running code's hash and the instructions
// executed into the "scriptstate" sync check. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "persist/threadable.h"

class ScriptInterpreter;
struct ScriptArg;

constexpr uint32_t kScriptThreadBase = 0x4BA74BD;
constexpr uint32_t kScriptSliceBudget = 15000;
// Slots an object may have; a saved count above it is refused.
constexpr int32_t kMaxScriptSlots = 1024;

// A script thread, owned by its thread record's first parameter.
struct ScriptThreadRecord {
  // The script's name: the registry name it was started under, or after a
  // load an owned copy (byte 1, a load count byte, the text); empty with
  // hasScriptId clear for code started directly.
  std::string scriptId;
  bool hasScriptId = false;
  ScriptInterpreter* interpreter = nullptr;  // owned
  int32_t callInterval = 0;                   // game-time ms between slices
  uint32_t codeHash = 0;                      // of the running block
  // Set while the interpreter runs a slice; a stop from inside then only
  // marks the record, and the slice frees it when the interpreter returns.
  bool running = false;
  bool released = false;
};

class CZNScriptable : public CZNThreadable {
  DM_DECLARE_CLASS(CZNScriptable, CZNThreadable)

 public:
  // The loading form.
  CZNScriptable() = default;
  CZNScriptable(ThreadManager* manager, bool hashed, bool takesHandle, bool sync);
  // Frees every script thread (their records and interpreters).
  ~CZNScriptable() override;

  void SetMaxScripts(int32_t count);
  int32_t GetMaxScripts() const { return m_maxScripts; }

  // Starts the registry's script of that name in the slot after `delay` ms,
  // then every `interval` ms. Null, "NOTFOUND" (no such script), "BADPARAMS"
  // (slot, or arguments that do not fit) or the interpreter's error; the
  // slot is unchanged on error.
  const char* StartScript(int32_t slot, const char* name, uint32_t delay, int32_t interval,
                          const ScriptArg* args, uint32_t count);
  // Starts code that is not registered; with ownsCode the interpreter frees
  // the block at its end.
  const char* StartScriptCode(int32_t slot, const uint8_t* code, bool ownsCode, uint32_t delay, int32_t interval,
                              const ScriptArg* args, uint32_t count);
  bool IsScriptRunning(int32_t slot);
  void StopScript(int32_t slot, bool notify, bool killed);
  void SuspendScript(int32_t slot);
  void ResumeScript(int32_t slot);
  // The lowest free slot from first to last (-1: the last slot).
  bool FindFreeScriptSlot(int32_t* slotOut, int32_t first, int32_t last = -1);
  ScriptThreadRecord* GetScriptThread(int32_t slot);

  // Hooks for the object classes.
  virtual void OnScriptFinished(int32_t slot, bool killed);
  virtual void OnScriptSliceStart(int32_t slot);
  // Non-zero: the object has taken over the thread (it may be gone).
  virtual int32_t OnScriptSliceEnd(int32_t slot, uint32_t executed);

  // Script ids to ScriptThreadProcess; others are reported as invalid.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  void OnThreadRemoved(ThreadRecord* record) override;
  void PersistThreadParams(CZNPersistStream* stream, ThreadRecord* record) override;
  void Persist(CZNPersistStream* stream) override;

  // One slice of the script thread of a record (its id a script slot).
  void ScriptThreadProcess(ThreadRecord* record);

  int32_t IsHashed() const { return m_hashed; }

 private:
  bool IsScriptThreadId(uint32_t id) const {
    return id >= kScriptThreadBase && id - kScriptThreadBase < static_cast<uint32_t>(m_maxScripts);
  }
  const char* StartThread(int32_t slot, ScriptThreadRecord* st, uint32_t delay);
  void PersistWithStore(CZNPersistStream* stream, ScriptThreadRecord* st);
  void PersistByName(CZNPersistStream* stream, ScriptThreadRecord* st);
  void FoldScriptState(int32_t slot, const ScriptThreadRecord* st, uint32_t executed);

  int32_t m_maxScripts = 0;
  int32_t m_hashed = 0;
};

// The object whose script runs a slice, or null.
extern CZNScriptable* CurrentScriptable;

// Frees a script thread record and its interpreter.
void FreeScriptThreadRecord(ScriptThreadRecord* record);
