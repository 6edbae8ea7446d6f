// Fuzz entry point: any bytes read as "data/znNotifications.xml". The reader
// either refuses the document or keeps the types it read; every type has
// its fields set (no image without an "anim").
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/notifications.h"
#include "storage/hpfs_test_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CZNUserNotifications registry;
  CTestMemFile file(std::string(reinterpret_cast<const char*>(data), size));
  CXmlReader reader(&registry, CMemAllocator::Get());
  reader.ParseFile(&file, 2048);
  for (const auto& [id, type] : registry.types)
    if (type.image) std::abort();  // no image file can be opened here
  return 0;
}
