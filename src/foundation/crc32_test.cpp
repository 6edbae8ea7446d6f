#include "foundation/crc32.h"

#include <gtest/gtest.h>

#include <string>

TEST(Crc32, KnownChecksumsAndPieces) {
  // The standard check value, and values zlib's crc32 gives.
  const struct {
    std::string text;
    uint32_t crc;
  } cases[] = {{"", 0u}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u},
               {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const auto& c : cases) EXPECT_EQ(Crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
  // Taken in pieces of every split, the checksum is the whole one's.
  const std::string s = "123456789";
  for (size_t cut = 0; cut <= s.size(); ++cut)
    EXPECT_EQ(Crc32(Crc32(0, s.data(), cut), s.data() + cut, s.size() - cut), 0xCBF43926u) << cut;
}
