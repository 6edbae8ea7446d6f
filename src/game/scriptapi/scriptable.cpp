#include "game/map/scriptable.h"

#include "foundation/call_context.h"
#include "foundation/log.h"
#include "foundation/sort_search.h"
#include "game/scriptapi/compiled_code_store.h"
#include "game/shell/game_hashes.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/bytecode.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "script/script_interpreter.h"

DM_DEFINE_CLASS(CZNScriptable)

CZNScriptable* CurrentScriptable = nullptr;

namespace {

ScriptThreadRecord* ScriptRecordOf(const ThreadRecord* record) {
  return reinterpret_cast<ScriptThreadRecord*>(record->dwParam1);
}

// The code hash of a block as the compiled-script registry computes it: the
// header's code size in bytes from the start of the block.
uint32_t BlockHash(const uint8_t* block) {
  ScriptCodeHeader header;
  if (!block || !ReadScriptHeader(block, &header) || header.codeSize < 0) return 0;
  return HashRotBytesMod(block, static_cast<uint32_t>(header.codeSize), 0xFFFFFFFFu);
}

// The registry key of a saved script id: an owned copy carries a byte 1
// and a load count before the name.
std::string RegistryKey(const std::string& id) {
  return id.size() >= 2 && id[0] == '\x01' ? id.substr(2) : id;
}

// A loaded id becomes an owned copy; a copy loaded again counts one more
// load (from 255 back to 1, never 0).
std::string OwnedCopy(const std::string& id) {
  if (id.size() >= 2 && id[0] == '\x01') {
    std::string out = id;
    const uint8_t count = static_cast<uint8_t>(out[1]);
    out[1] = static_cast<char>(count == 255 ? 1 : count + 1);
    return out;
  }
  return std::string("\x01\x01", 2) + id;
}

}  // namespace

void FreeScriptThreadRecord(ScriptThreadRecord* record) {
  if (!record) return;
  // A thread dropped while a game is saved or loaded leaves the store's list.
  if (g_currentCodeStore && record->interpreter) g_currentCodeStore->RemoveInterpreter(record->interpreter);
  delete record->interpreter;
  delete record;
}

CZNScriptable::CZNScriptable(ThreadManager* manager, bool hashed, bool takesHandle, bool sync)
    : CZNThreadable(manager, takesHandle, sync), m_hashed(hashed ? 1 : 0) {}

CZNScriptable::~CZNScriptable() {
  // The base releases records without OnThreadRemoved: the script records
  // must go while this part still exists.
  KillAllThreads();
}

void CZNScriptable::SetMaxScripts(int32_t count) {
  m_maxScripts = count < 0 ? 0 : count > kMaxScriptSlots ? kMaxScriptSlots : count;
  AllocThreadSlots();
}

uint32_t CZNScriptable::GetThreadCount() { return static_cast<uint32_t>(m_maxScripts); }

void CZNScriptable::OnScriptFinished(int32_t, bool) {}
void CZNScriptable::OnScriptSliceStart(int32_t) {}
int32_t CZNScriptable::OnScriptSliceEnd(int32_t, uint32_t) { return 0; }

const char* CZNScriptable::StartThread(int32_t slot, ScriptThreadRecord* st, uint32_t delay) {
  const uint32_t id = kScriptThreadBase + static_cast<uint32_t>(slot);
  ThreadRecord* record = FindThread(id);
  ScriptThreadRecord* old = record ? ScriptRecordOf(record) : nullptr;
  record = Schedule(id, delay);
  if (!record) {
    FreeScriptThreadRecord(st);
    return GetThreadManager() ? ERR_ALLOCFAIL : ERR_BADPARAMS;
  }
  record->dwParam1 = reinterpret_cast<uintptr_t>(st);
  // The replaced script neither runs again nor hears OnScriptFinished.
  if (old && old != st) {
    if (old->running) {
      old->released = true;
    } else {
      FreeScriptThreadRecord(old);
    }
  }
  return nullptr;
}

const char* CZNScriptable::StartScriptCode(int32_t slot, const uint8_t* code, bool ownsCode, uint32_t delay,
                                           int32_t interval, const ScriptArg* args, uint32_t count) {
  if (slot < 0 || slot >= m_maxScripts || !code) return ERR_BADPARAMS;
  auto* interpreter = new ScriptInterpreter(code, args, count);
  if (const char* error = interpreter->GetError()) {
    delete interpreter;
    return error;
  }
  interpreter->SetOwnCode(ownsCode);
  auto* st = new ScriptThreadRecord();
  st->interpreter = interpreter;
  st->callInterval = interval;
  st->codeHash = BlockHash(code);
  return StartThread(slot, st, delay);
}

const char* CZNScriptable::StartScript(int32_t slot, const char* name, uint32_t delay, int32_t interval,
                                       const ScriptArg* args, uint32_t count) {
  if (slot < 0 || slot >= m_maxScripts || !name) return ERR_BADPARAMS;
  const CompiledScriptEntry* entry = g_scriptRegistry ? g_scriptRegistry->FindCompiledScript(name) : nullptr;
  if (!entry) return ERR_NOTFOUND;
  auto* interpreter = new ScriptInterpreter(entry->block, args, count);
  if (const char* error = interpreter->GetError()) {
    delete interpreter;
    return error;
  }
  auto* st = new ScriptThreadRecord();
  st->scriptId = entry->name;
  st->hasScriptId = true;
  st->interpreter = interpreter;
  st->callInterval = interval;
  st->codeHash = entry->codeHash;
  return StartThread(slot, st, delay);
}

bool CZNScriptable::IsScriptRunning(int32_t slot) {
  if (slot < 0 || slot >= m_maxScripts) return false;
  const ThreadRecord* record = FindThread(kScriptThreadBase + static_cast<uint32_t>(slot));
  return record && record->targetTime != kThreadSuspended;
}

void CZNScriptable::StopScript(int32_t slot, bool notify, bool killed) {
  if (slot < 0 || slot >= m_maxScripts) return;
  KillThread(kScriptThreadBase + static_cast<uint32_t>(slot));
  if (notify) OnScriptFinished(slot, killed);
}

void CZNScriptable::SuspendScript(int32_t slot) {
  if (slot >= 0 && slot < m_maxScripts) SuspendThread(kScriptThreadBase + static_cast<uint32_t>(slot));
}

void CZNScriptable::ResumeScript(int32_t slot) {
  if (slot >= 0 && slot < m_maxScripts) ResumeThread(kScriptThreadBase + static_cast<uint32_t>(slot), 0);
}

bool CZNScriptable::FindFreeScriptSlot(int32_t* slotOut, int32_t first, int32_t last) {
  if (last == -1) last = m_maxScripts - 1;
  if (first < 0 || last >= m_maxScripts || first > last) return false;
  uint32_t id = 0;
  if (!FindFreeThreadId(&id, kScriptThreadBase + static_cast<uint32_t>(first),
                        kScriptThreadBase + static_cast<uint32_t>(last))) {
    return false;
  }
  if (slotOut) *slotOut = static_cast<int32_t>(id - kScriptThreadBase);
  return true;
}

ScriptThreadRecord* CZNScriptable::GetScriptThread(int32_t slot) {
  if (slot < 0 || slot >= m_maxScripts) return nullptr;
  const ThreadRecord* record = FindThread(kScriptThreadBase + static_cast<uint32_t>(slot));
  return record ? ScriptRecordOf(record) : nullptr;
}

void CZNScriptable::OnThread(ThreadRecord* record) { ScriptThreadProcess(record); }

void CZNScriptable::OnThreadRemoved(ThreadRecord* record) {
  if (!IsScriptThreadId(record->threadId)) {
    CZNThreadable::OnThreadRemoved(record);
    return;
  }
  ScriptThreadRecord* st = ScriptRecordOf(record);
  record->dwParam1 = 0;
  if (!st) return;
  // Stopped from inside its own slice: the interpreter is still running and
  // is freed by the slice when it returns.
  if (st->running) {
    st->released = true;
    return;
  }
  FreeScriptThreadRecord(st);
}

void CZNScriptable::FoldScriptState(int32_t slot, const ScriptThreadRecord* st, uint32_t executed) {
  if (GetGameThreadManagerIndex(GetThreadManager()) != 0) return;
  GameHashes& hashes = GetGameHashes();
  for (uint32_t v : {static_cast<uint32_t>(handle), static_cast<uint32_t>(slot), st->codeHash, executed}) {
    hashes.Fold(GameHashes::kScriptState, v);
  }
}

void CZNScriptable::ScriptThreadProcess(ThreadRecord* record) {
  const uint32_t id = record->threadId;
  if (id == kInvalidThreadId || !IsScriptThreadId(id)) {
    ReportInvalidThreadId(id);
    return;
  }
  ScriptThreadRecord* st = ScriptRecordOf(record);
  if (!st || !st->interpreter) return;  // nothing to run: the manager frees the record
  CallContextScope scope("ScriptThread::Process");
  const int32_t slot = static_cast<int32_t>(id - kScriptThreadBase);
  if (!st->interpreter->GetFunction()) {
    // An interpreter left without code (its block never came back) would
    // run nothing at the same time for ever: the thread ends as a stopped
    // script does.
    GetLog()->Error("Script thread %d of object %d has no code: ended", slot, static_cast<int32_t>(handle));
    KillThread(id);
    OnScriptFinished(slot, true);
    return;
  }
  if (!st->codeHash) {
    // A running interpreter marks the opcodes it executed in its block, so
    // a restored block no longer hashes as the script did when it started:
    // a registered script takes the registry's hash, as in the run that
    // saved it.
    const CompiledScriptEntry* entry =
        st->hasScriptId && g_scriptRegistry ? g_scriptRegistry->FindCompiledScript(RegistryKey(st->scriptId).c_str())
                                            : nullptr;
    st->codeHash = entry ? entry->codeHash : BlockHash(st->interpreter->GetFunction());
  }
  CurrentScriptable = this;
  OnScriptSliceStart(slot);
  int32_t wait = st->callInterval;
  st->running = true;
  const uint32_t executed = st->interpreter->RunInterpreter(kScriptSliceBudget, &wait);
  st->running = false;
  CurrentScriptable = nullptr;
  FoldScriptState(slot, st, executed);
  // Stopped or replaced during the slice: the slot no longer holds this
  // record, whose thread record is gone; only the interpreter is left.
  const bool released = st->released;
  const uint8_t status = st->interpreter->GetStatus();
  if (released) FreeScriptThreadRecord(st);
  if (OnScriptSliceEnd(slot, executed)) return;
  if (released) return;
  if (status == kScriptFinished || status == kScriptStopped) {
    KillThread(id);
    OnScriptFinished(slot, status == kScriptStopped);
  } else if (wait == -1) {
    SuspendThread(id);
  } else {
    // At least one game-time unit passes between slices: a slice that asks
    // for no pause (Sleep(0), a call interval of 0) would otherwise run
    // again at the same time for ever, and the game would never advance.
    RescheduleThread(record, wait < 1 ? 1u : static_cast<uint32_t>(wait));
  }
}

void CZNScriptable::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Scriptable");
  {
    TPersistXmlSection properties(stream, "properties");
    int32_t max = m_maxScripts;
    stream->PersistLong(&max, "MaxScripts");
    if (stream->IsLoading()) {
      if (max < 0 || max > kMaxScriptSlots) throw CZNPersistException(ERR_INVALIDFORMAT);
      // Threads of the old count go before the slot range changes.
      KillAllThreads();
      m_maxScripts = max;
    }
  }
  stream->PersistInt(&m_hashed, "hashed");
  CZNThreadable::Persist(stream);
}

void CZNScriptable::PersistThreadParams(CZNPersistStream* stream, ThreadRecord* record) {
  if (!IsScriptThreadId(record->threadId)) {
    CZNThreadable::PersistThreadParams(stream, record);
    return;
  }
  ScriptThreadRecord* st = ScriptRecordOf(record);
  if (stream->IsLoading()) {
    // A record listed twice in the stream keeps the later thread.
    OnThreadRemoved(record);
    st = new ScriptThreadRecord();
    record->dwParam1 = reinterpret_cast<uintptr_t>(st);  // freed with the record on failure
  } else if (!st || !st->interpreter) {
    throw CZNPersistException(ERR_WHATAMESS);
  }
  if (g_currentCodeStore) {
    PersistWithStore(stream, st);
  } else {
    PersistByName(stream, st);
  }
}

void CZNScriptable::PersistWithStore(CZNPersistStream* stream, ScriptThreadRecord* st) {
  stream->PersistLong(&st->callInterval, "ThreadCallInterval");
  if (!stream->IsLoading()) {
    // Code started without a name is announced under an id of its own
    // block, so two such threads never share one saved block.
    std::string id = st->hasScriptId ? st->scriptId : g_currentCodeStore->AnonymousCodeId(st->interpreter->GetFunction());
    CompiledCodeStore::PersistCodeId(stream, &id, "ScriptID");
    g_currentCodeStore->AddRunningCode(id, st->interpreter);
    return;
  }
  std::string id;
  stream->PersistString(&id, "ScriptID");
  st->interpreter = new ScriptInterpreter(GetScriptHost());
  g_currentCodeStore->AddPendingInterpreter(id, st->interpreter);
  st->codeHash = 0;  // known once the store gave the interpreter its code
  if (CompiledCodeStore::IsAnonymousCodeId(id)) return;
  st->scriptId = OwnedCopy(id);
  st->hasScriptId = true;
}

void CZNScriptable::PersistByName(CZNPersistStream* stream, ScriptThreadRecord* st) {
  if (!stream->IsLoading() && !st->hasScriptId) throw CZNPersistException(ERR_WHATAMESS);
  stream->PersistLong(&st->callInterval, "ThreadCallInterval");
  std::string id = st->scriptId;
  CompiledCodeStore::PersistCodeId(stream, &id, "ScriptID");
  const CompiledScriptEntry* entry =
      g_scriptRegistry ? g_scriptRegistry->FindCompiledScript(RegistryKey(id).c_str()) : nullptr;
  if (!entry) throw CZNPersistException(ERR_INVALIDFORMAT);
  uint32_t hash = entry->codeHash;
  stream->PersistDword(&hash, "Hash");
  if (stream->IsLoading()) {
    // The script changed since the save: its state would not fit the code.
    if (hash != entry->codeHash) throw CZNPersistException(ERR_INVALIDFORMAT);
    st->interpreter = new ScriptInterpreter(GetScriptHost(), entry->block);
    if (const char* error = st->interpreter->GetError()) throw CZNPersistException(error);
    st->scriptId = entry->name;
    st->hasScriptId = true;
    st->codeHash = entry->codeHash;
  }
  stream->PersistObjectRef(*st->interpreter, "interpreter");
}
