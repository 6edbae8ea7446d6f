// Fuzz entry: any bytes as the adventure store a saved adventure carries
// (the block file "currentadv.bfhp" holding the stored world of every map
// the party has left). CheckAdventureStore opens it in memory, lists it and
// reads every stored world whole against its "check", as a loading save
// does before the running game changes: the answer is null or an error
// name, never a crash, a hang or a claimed size allocated.
//
// Seeds: a store holding one good stored world, and the same with one byte
// of that world changed (fuzz/corpus/adventure_store).
#include <cstdint>
#include <vector>

#include "game/shell/game_adv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  const std::vector<uint8_t> blob(data, data + size);
  CheckAdventureStore(blob);
  return 0;
}
