// Fuzz entry point: any bytes loaded as a saved interpreter that owns its
// code (properties, header and code, stack, string values), then run for a
// few small slices, saved again and destroyed. Loading must refuse what it
// cannot run safely; running what it accepts must stay inside its stack,
// code and string table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/file.h"
#include "storage/hpfs_test_file.h"
#include "fresh_handles.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_string.h"
#include "script/script_test_natives.h"

namespace {

void IgnoreReport(const char*, void*) {}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static const ScriptRegistration routines[] = {script_test::RegisterTestNatives};
  if (InitScriptHost(routines, 1, nullptr)) std::abort();
  SetScriptErrorSink(IgnoreReport, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Setup();
  fuzz::FreshHandles();
  uint16_t stackHandle = kNoHandle;
  {
    ScriptInterpreter in;
    CZNPersistStreamLoad load;
    load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
    bool loaded = true;
    try {
      in.Persist(&load);
    } catch (CZNPersistException) {
      loaded = false;
    }
    if (loaded) {
      int32_t wait = 0;
      for (int i = 0; i < 4 && in.GetStatus() == kScriptRunning; ++i) in.RunInterpreter(64, &wait);
      std::string bytes;
      auto* out = new CTestMemFile();
      out->SaveOnClose(&bytes);
      CZNPersistStreamSave save;
      save.Attach(out, true);
      try {
        in.Persist(&save);
        save.Close();
      } catch (CZNPersistException) {
        // Code that wrote over its own chain links cannot be saved: an
        // error name, as for any damaged state.
      }
    }
    stackHandle = in.GetStackHandle();
  }
  // The stack gives its handle back with the interpreter.
  if (stackHandle != kNoHandle && GetObjectByHandle(stackHandle)) std::abort();
  // Damaged values may strand blocks; nothing holds an id any more.
  FreeAllScriptStrings();
  return 0;
}
