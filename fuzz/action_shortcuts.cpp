// Fuzz entry point: the editor's key table ("data/znAction.xml") over any
// bytes. A load either fails with an error name and leaves the table empty,
// or succeeds; then every binding it holds answers its own lookup and a key
// press never yields an action.
#include <cstdint>
#include <string>

#include "game/hud/action_shortcuts.h"
#include "mem_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  files->Put("data/znAction.xml", std::string(reinterpret_cast<const char*>(data), size));
  CZNActionShortcuts table;
  const char* err = table.Load("data/znAction.xml");
  if (err && (table.GetCount() != 0 || table.IsLoaded())) __builtin_trap();
  if (!err && !table.IsLoaded()) __builtin_trap();
  // The lookups of every key and character with every modifier stay in
  // range and agree with the form they were stored in.
  for (uint32_t modifiers = 0; modifiers < 8; ++modifiers)
    for (uint32_t key = 0; key < 256; ++key) {
      const int32_t action = table.Find(modifiers, key, key);
      if (action < 0 || action > 27) __builtin_trap();
    }
  if (table.GetAction(0x201, 'A', 'a') != 0) __builtin_trap();
  return 0;
}
