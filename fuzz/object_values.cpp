// Fuzz entry point: the object script values. The first byte chooses the
// reader: 0 loads the rest as a saved interpreter that owns its code, with
// the object types, query functions and ObjList methods registered (stacks
// holding Obj, Query and ObjList values), runs it for a few small slices
// and saves it again; 1 loads the rest as a persisted object list and saves
// it again. Either gives an error name or succeeds, never a crash or a
// write outside a buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/file.h"
#include "fresh_handles.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_api_table.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_string.h"
#include "storage/hpfs_test_file.h"

namespace {

void IgnoreReport(const char*, void*) {}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions, RegisterObjListMethods};
  if (InitScriptHost(routines, 3, nullptr)) std::abort();
  SetScriptErrorSink(IgnoreReport, nullptr);
}

template <class T>
void SaveAgain(T* object) {
  std::string bytes;
  auto* out = new CTestMemFile();
  out->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(out, true);
  try {
    object->Persist(&save);
    save.Close();
  } catch (CZNPersistException) {
    // A damaged state that cannot be saved gives its error name.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  Setup();
  fuzz::FreshHandles();
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1)), true);
  if (data[0] == 1) {
    ObjList list;
    try {
      list.Persist(&load);
      SaveAgain(&list);
    } catch (CZNPersistException) {
    }
    return 0;
  }
  uint16_t stackHandle = kNoHandle;
  {
    ScriptInterpreter in;
    bool loaded = true;
    try {
      in.Persist(&load);
    } catch (CZNPersistException) {
      loaded = false;
    }
    if (loaded) {
      int32_t wait = 0;
      for (int i = 0; i < 4 && in.GetStatus() == kScriptRunning; ++i) in.RunInterpreter(64, &wait);
      SaveAgain(&in);
    }
    stackHandle = in.GetStackHandle();
  }
  if (stackHandle != kNoHandle && GetObjectByHandle(stackHandle)) std::abort();
  FreeAllScriptStrings();
  DeleteAllFreeLists();
  return 0;
}
