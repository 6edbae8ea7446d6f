// Fuzz entry point: an arbitrary format string over a fixed typed argument
// list, through both formatters and several capacities. The output must stay
// inside its capacity and be terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/format.h"

namespace {

const char16_t kWide[] = u"w\u00E9\xD83D\xDE00\xD800";

void Check(uint32_t (*fn)(char*, uint32_t, const char*, const FmtArg*, uint32_t), const char* fmt,
           const FmtArg* args, uint32_t count, uint32_t capacity) {
  char out[600];
  std::memset(out, 0x5A, sizeof out);
  uint32_t n = fn(out, capacity, fmt, args, count);
  if (capacity == 0) {
    if (n != 0 || out[0] != 0x5A) std::abort();
    return;
  }
  if (n >= capacity || out[n] != 0 || std::strlen(out) != n) std::abort();
  if (out[capacity] != 0x5A) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fmt(reinterpret_cast<const char*>(data), size);  // terminated copy
  const FmtArg args[] = {-7,
                         4000000000u,
                         int64_t{-1234567890123},
                         UINT64_MAX,
                         3.25,
                         "text",
                         static_cast<const char*>(nullptr),
                         kWide,
                         static_cast<const void*>(&size),
                         nullptr,
                         'c',
                         1e300};
  const uint32_t count = sizeof args / sizeof args[0];
  const uint32_t capacities[] = {0, 1, 7, 64, 599};
  for (uint32_t cap : capacities) {
    Check(FormatV, fmt.c_str(), args, count, cap);
    Check(FormatCompactV, fmt.c_str(), args, count, cap);
    Check(FormatV, fmt.c_str(), args, 2, cap);  // conversions beyond the list
  }
  return 0;
}
