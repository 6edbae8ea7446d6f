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
#include "storage/lzis_file.h"

namespace {

// A file in memory that grows on write (seed making).
class CGrowingFile : public CFile {
 public:
  explicit CGrowingFile(std::vector<uint8_t>* bytes) : CFile(nullptr, true), data(*bytes) { m_open = 1; }
  const char* Read(void* b, uint32_t n, uint32_t* out) override {
    const uint32_t left = m_pos < data.size() ? static_cast<uint32_t>(data.size()) - m_pos : 0;
    const uint32_t k = n < left ? n : left;
    if (k) std::memcpy(b, data.data() + m_pos, k);
    m_pos += k;
    if (out) *out = k;
    return k == n || out ? nullptr : ERR_EOF;
  }
  const char* Write(const void* b, uint32_t n, uint32_t* out) override {
    if (m_pos + n > data.size()) data.resize(m_pos + n);
    if (n) std::memcpy(data.data() + m_pos, b, n);
    m_pos += n;
    if (out) *out = n;
    return nullptr;
  }
  const char* Seek(int32_t o, uint16_t mode) override {
    const int64_t base = mode == FILE_SEEK_CUR ? m_pos : mode == FILE_SEEK_END ? int64_t(data.size()) : 0;
    m_pos = static_cast<uint32_t>(base + o < 0 ? 0 : base + o);
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(data.size()); }
  uint32_t Tell() override { return m_pos; }
  const char* Flush() override { return nullptr; }
  const char* Truncate() override {
    data.resize(m_pos);
    return nullptr;
  }
  std::vector<uint8_t>& data;

 private:
  uint32_t m_pos = 0;
};

// A store holding "a.svg": a world body (any bytes) with its check.
std::vector<uint8_t> MakeStore(bool damaged) {
  std::vector<uint8_t> store;
  {
    auto* pool = new CBFHP();
    pool->CreateFile(new CGrowingFile(&store), 4096, kBfhpNoLimit);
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
  return store;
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
