// Fuzz entry point: saved script threads with their compiled-code store.
//
// A fresh save is made in code when the entry starts (two objects, threads
// of a named script, of code started without a name and of owned code,
// parked and sleeping ones), so no seed holds bytecode of its own and the
// seeds stay valid when the function table changes. The save is the same
// on every run (fresh handles, a fresh manager), so it is made once and
// every input edits a copy. The input edits that save: its
// first two bytes give a length to cut it to (0: uncut), then each group of
// three bytes is a little-endian offset and a byte written there. The
// edited save is loaded like a game's; when it loads, the restored threads
// run for a while, and everything is destroyed.
#include <cstdint>
#include <string>

#include "fresh_handles.h"

#include "game/scriptapi/compiled_code_store.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/scriptable.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

namespace {

class FuzzScriptable : public CZNScriptable {
 public:
  FuzzScriptable() = default;
  explicit FuzzScriptable(ThreadManager* m) : CZNScriptable(m, true, true, true) { SetMaxScripts(4); }
};

std::string MakeSave(ThreadManager* manager) {
  FuzzScriptable a(manager), b(manager);
  a.StartScript(0, "walker", 0, 50, nullptr, 0);
  b.StartScript(1, "walker", 20, 70, nullptr, 0);
  uint32_t size = 0;
  uint8_t* code = CompileScriptText("{ int i; str s = \"x\"; for (i = 0; i < 50; i = i + 1) { s = s + \"y\"; Sleep(5); } }",
                                    "void", &size);
  uint8_t* shared = CompileScriptText("{ Sleep(-1); Sleep(30); }", "void", &size);
  if (code) a.StartScriptCode(2, code, true, 0, 10, nullptr, 0);
  if (shared) b.StartScriptCode(3, shared, false, 0, 10, nullptr, 0);
  manager->RunUntil(120);
  std::string bytes;
  {
    CompiledCodeStore store;
    g_currentCodeStore = &store;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    try {
      a.Persist(&save);
      b.Persist(&save);
      store.Persist(&save);
      save.Close();
    } catch (CZNPersistException) {
    }
    g_currentCodeStore = nullptr;
  }
  a.KillAllThreads();
  b.KillAllThreads();
  if (shared) FreeCompiledScript(shared);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    g_scriptRegistry->CompileAndRegisterScript("walker", "{ while (true) { Sleep(40); } }", "void", false);
    return true;
  }();
  (void)ready;
  static uint32_t savedAt = 0;  // the manager's time when it saved
  static const std::string saved = [] {
    ResetHandles();
    ThreadManager manager(1000, 32);
    SetGameThreadManagers(&manager, nullptr, nullptr);
    std::string made = MakeSave(&manager);
    savedAt = manager.GetCurrentTime();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    return made;
  }();
  // The restored threads run on a manager at the saving one's time.
  ThreadManager manager(1000, 32);
  SetGameThreadManagers(&manager, nullptr, nullptr);
  manager.RunUntil(savedAt);
  std::string bytes = saved;
  if (size >= 2) {
    const size_t cut = data[0] | (data[1] << 8);
    if (cut && cut < bytes.size()) bytes.resize(cut);
    for (size_t i = 2; i + 3 <= size; i += 3) {
      const size_t at = data[i] | (data[i + 1] << 8);
      if (at < bytes.size()) bytes[at] = static_cast<char>(data[i + 2]);
    }
  }
  // The loaded objects bind their saved handles (no free lists are loaded):
  // the table is repaired as far as the last input changed it.
  fuzz::FreshHandles();
  auto* store = new CompiledCodeStore();
  g_currentCodeStore = store;
  FuzzScriptable a, b;
  bool loaded = true;
  try {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    a.Persist(&load);
    b.Persist(&load);
    store->Persist(&load);
  } catch (CZNPersistException) {
    loaded = false;
  }
  g_currentCodeStore = nullptr;
  if (loaded) {
    a.ResumeScript(3);
    b.ResumeScript(3);
    manager.RunUntil(manager.GetCurrentTime() + 400);
  }
  a.KillAllThreads();
  b.KillAllThreads();
  delete store;
  SetGameThreadManagers(nullptr, nullptr, nullptr);
  return 0;
}
