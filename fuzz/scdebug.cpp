// Fuzz entry point: the developer bindings file ("data/scdebug.xml") over
// any bytes. A read ends with an error name or none; every key it bound is
// one of the named keys, and a watch (no script class exists here) always
// ends the reading with the unknown error.
#include <cstdint>
#include <string>

#include "foundation/object.h"
#include "game/scriptapi/key_bindings.h"
#include "mem_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  const std::string text(reinterpret_cast<const char*>(data), size);
  files->Put("data/scdebug.xml", text);
  files->Put("data/key.vs", "pr(1)");
  ClearKeyBindings();
  const char* err = LoadKeyBindings("data/scdebug.xml");
  static const uint16_t kCodes[] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
                                    0x7B, 0x13, 0x6B, 0x6D, 0x6A, 0x2E, 0x2D, 0x44, 0x08, 0x09};
  for (const auto& [code, script] : GetKeyBindings()) {
    bool known = false;
    for (uint16_t k : kCodes) known = known || k == code;
    if (!known) __builtin_trap();
  }
  (void)err;
  ClearKeyBindings();
  return 0;
}
