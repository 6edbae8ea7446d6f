// Fuzz entry: any bytes as the adventure store a saved adventure carries
// (the block file "currentadv.bfhp" holding the stored world of every map
// the party has left). CheckAdventureStore opens it in memory, lists it and
// reads every stored world whole against its "check", as a loading save
// does before the running game changes: the answer is null or an error
// name, never a crash, a hang or a claimed size allocated.
//
// Seeds: a store holding one good stored world, and the same with one byte
// of that world changed (fuzz/corpus/adventure_store).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "game/shell/game_adv.h"
#include "storage/bfhp.h"
#include "storage/hpfs.h"
#include "storage/hpfs_test_file.h"
#include "storage/lzis_file.h"

namespace {

// A store holding "a.svg": a world body (any bytes) with its check.
std::vector<uint8_t> MakeStore(bool damaged) {
  std::string store;
  {
    auto* pool = new CBFHP();
    auto* file = new CTestMemFile();
    file->SaveOnClose(&store);
    pool->CreateFile(file, 4096, kBfhpNoLimit);
    CHPFS service(pool);
    CFile* f = service.Open("a.svg", FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, nullptr);
    std::string body;
    for (int i = 0; i < 400; ++i) body += "world " + std::to_string(i) + " ";
    const uint32_t check = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const uint8_t*>(body.data()), static_cast<uInt>(body.size())));
    for (int i = 0; i < 4; ++i) body += static_cast<char>(check >> (8 * i));
    if (damaged) body[100] ^= 0x20;
    {
      CLzisFile lzis(f, kLzisSaveBlockSize, kLzisSaveLevel, true);
      lzis.Write(body.data(), static_cast<uint32_t>(body.size()), nullptr);
      lzis.Flush();
    }
    pool->Flush();
  }
  return std::vector<uint8_t>(store.begin(), store.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool seeded = [] {
    if (const char* out = std::getenv("DM_FUZZ_SEED_OUT")) {
      std::filesystem::create_directories(out);
      for (bool damaged : {false, true}) {
        const std::vector<uint8_t> store = MakeStore(damaged);
        std::ofstream(std::filesystem::path(out) / (damaged ? "store_damaged" : "store_good"), std::ios::binary)
            .write(reinterpret_cast<const char*>(store.data()), static_cast<std::streamsize>(store.size()));
      }
    }
    return true;
  }();
  (void)seeded;
  if (size > (1u << 22)) return 0;
  const std::vector<uint8_t> blob(data, data + size);
  CheckAdventureStore(blob);
  return 0;
}
