// Fuzz entry point: arbitrary bytes through Utf8ToWide and back. Decoding
// must never read past the terminator nor write past the capacity, and the
// decoded text (always well-formed) must survive WideToUtf8 and a second
// decoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);  // terminated copy
  const char* src = text.c_str();
  const uint32_t maxUnits = static_cast<uint32_t>(size) + 1;  // never more units than bytes

  std::vector<char16_t> wide(maxUnits);
  if (!Utf8ToWide(wide.data(), maxUnits, src, -1)) std::abort();
  uint32_t units = 0;
  while (wide[units]) ++units;

  // Exactly units + 1 fits, one less does not and leaves the output alone.
  std::vector<char16_t> tight(units + 1, u'#');
  if (!Utf8ToWide(tight.data(), units + 1, src, -1)) std::abort();
  if (units > 0) {
    std::vector<char16_t> small(units, u'#');
    if (Utf8ToWide(small.data(), units, src, -1)) std::abort();
    if (small[0] != u'#') std::abort();
  }

  std::vector<char> utf8(3 * (units + 1));
  if (!WideToUtf8(utf8.data(), static_cast<uint32_t>(utf8.size()), wide.data(), -1)) std::abort();
  std::vector<char16_t> again(units + 1);
  if (!Utf8ToWide(again.data(), units + 1, utf8.data(), -1)) std::abort();
  if (again != std::vector<char16_t>(wide.begin(), wide.begin() + units + 1)) std::abort();

  // Partial counts and the navigation helpers stay inside the text.
  std::vector<char16_t> part(4);
  Utf8ToWide(part.data(), 4, src, 2);
  const char* end = Utf8Advance(src, static_cast<int32_t>(size) + 1);
  if (end < src || end > src + size) std::abort();
  if (Utf8Advance(end, -static_cast<int32_t>(size) - 1, src) != src) std::abort();
  char copy[8];
  Utf8CopyChars(copy, src, sizeof copy);
  return 0;
}
