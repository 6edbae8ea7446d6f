// Fuzz entry point: the LZIS decoder over any bytes, and a round trip of the
// same bytes through the encoder at the level the first byte picks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/lzis_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<uint8_t> out(8192);
  uint32_t produced = uint32_t(out.size());
  LzisDecompress(data, uint32_t(size), out.data(), &produced);

  if (size == 0) return 0;
  const uint8_t level = uint8_t(1 + data[0] % 3);
  const uint32_t length = uint32_t(size);
  std::vector<uint8_t> packed(length * 4 / 3 + 218);
  uint32_t packedLength = uint32_t(packed.size());
  if (LzisCompress(data, length, packed.data(), &packedLength, level)) std::abort();
  std::vector<uint8_t> back(length + 1);
  uint32_t backLength = length;
  if (LzisDecompress(packed.data(), packedLength, back.data(), &backLength)) std::abort();
  if (backLength != length || std::memcmp(back.data(), data, length) != 0) std::abort();
  return 0;
}
