// Fuzz entry point: a script class file (".sc.xml") over any bytes, read by
// the class as the XML reader's handler, then resolved as a root class and
// asked what its runners ask. Method files it names do not exist, so those
// paths report and go on.
#include <cstdint>
#include <string>

#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/script_class.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    ParseRunnerSignatures();
    g_scriptRegistry = new CompiledScriptRegistry();
    return true;
  }();
  (void)ready;
  CZNScriptClass cls;
  {
    CXmlReader reader(&cls, CMemAllocator::Get());
    CTestMemFile file(std::string(reinterpret_cast<const char*>(data), size));
    reader.ParseFile(&file, 2048);
  }
  cls.InheritProperties();
  cls.InheritMethods();
  cls.InheritCommandLists();
  std::string script;
  cls.GetBehaviorScript(0, &script);
  cls.EntityNameFor(2);
  cls.Verify("idle", nullptr);
  cls.VerifyOnObject("idle", nullptr, nullptr);
  cls.RunOnFinish("idle", nullptr, true);
  return 0;
}
