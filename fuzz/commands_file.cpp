// Fuzz entry point: a commands file ("data/commands.xml") over any bytes,
// read by the command registry as the XML reader's handler, then resolved
// against an empty class registry and asked what the interface and the
// dispatch ask. Script files it names do not exist, so those paths log and
// go on.
#include <cstdint>
#include <string>

#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/cmd_registry.h"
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
  CCmdRegistry registry;
  {
    CXmlReader reader(&registry, CMemAllocator::Get());
    CTestMemFile file(std::string(reinterpret_cast<const char*>(data), size));
    reader.ParseFile(&file, 2048);
  }
  CZNSCRegistry classes;
  registry.Resolve(&classes);
  for (int32_t i = -1; i <= registry.GetCommandCount(); ++i) {
    TUCmdInfo* info = registry.GetCommandInfo(i);
    if (!info) continue;
    if (registry.FindCommandId(info->name.c_str()) > info->id) __builtin_trap();
    std::string text;
    info->GetRolloverText(&text);
    info->RunPlayerVerifier(0, &text);
  }
  return 0;
}
