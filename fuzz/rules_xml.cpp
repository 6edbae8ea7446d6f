// Fuzz entry: the three rules readers over any bytes, chosen by the first
// byte: the items reader (with use scripts compiled), the combat bonus
// table, the formation class registry. Each document is parsed by its
// reader as the XML handler, then asked what the game asks of it.
#include <cstdint>
#include <string>

#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "fresh_handles.h"
#include "game/gameplay/combat_bonus.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/movement/formation_class.h"
#include "game/scriptapi/object_types.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

namespace {

template <class Handler>
void Parse(Handler* handler, const uint8_t* data, size_t size) {
  CXmlReader reader(handler, CMemAllocator::Get());
  CTestMemFile file(std::string(reinterpret_cast<const char*>(data), size));
  reader.ParseFile(&file, 2048);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterItemFunctions};
    InitScriptHost(routines, 2, nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 20)) return 0;
  fuzz::FreshHandles();
  const uint8_t which = data[0] % 3;
  ++data;
  --size;
  if (which == 0) {
    CZNItemTypeList list;
    Parse(&list, data, size);
    for (int32_t i = 0; i < list.Count(); ++i) list.FindIndex(list.GetAt(i)->id.c_str());
    list.GetLastIndex();
  } else if (which == 1) {
    CZNCombatBonusTable table;
    Parse(&table, data, size);
    table.GetBonus(nullptr, nullptr);
  } else {
    CZNFCRegistry registry;
    Parse(&registry, data, size);
    registry.Find(registry.GetDefaultName().c_str());
  }
  return 0;
}
