// Fuzz entry: arbitrary bytes parsed as game.xml, map.xml and a player file
// by their handlers; the records read are written back.
#include <cstdint>
#include <vector>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/shell/game_description.h"
#include "game/shell/player_data.h"

namespace {

template <class H>
void Parse(H* handler, const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  CBufFile file(copy.data(), static_cast<int32_t>(copy.size()));
  CXmlReader reader(static_cast<CXmlHandler*>(handler), CMemAllocator::Get());
  reader.ParseFile(&file, 97);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CZNGameData game;
  Parse(&game, data, size);
  CZNMapData map;
  Parse(&map, data, size);
  CZNPlayerData player;
  Parse(&player, data, size);
  std::vector<uint8_t> out(1 << 16);
  CBufFile file(out.data(), static_cast<int32_t>(out.size()));
  player.WriteXml(&file);
  return 0;
}
