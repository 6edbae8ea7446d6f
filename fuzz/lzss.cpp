// Fuzz entry point: the LZSS decoder over any bytes (the first byte picks the
// variant), and a round trip of the same bytes through the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/lzss_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t param = data[0];
  const uint8_t* stream = data + 1;
  const uint32_t length = uint32_t(size - 1);
  std::vector<uint8_t> out(4096);
  uint32_t produced = uint32_t(out.size());
  LzssDecompress(stream, length, out.data(), &produced, param);

  if (!LzssValidParam(param)) return 0;
  std::vector<uint8_t> packed(length * 9 / 8 + 2);
  uint32_t packedLength = uint32_t(packed.size());
  if (LzssCompress(stream, length, packed.data(), &packedLength, param)) std::abort();
  std::vector<uint8_t> back(length + 1);
  uint32_t backLength = length;
  if (LzssDecompress(packed.data(), packedLength, back.data(), &backLength, param)) std::abort();
  if (backLength != length || std::memcmp(back.data(), stream, length) != 0) std::abort();
  return 0;
}
