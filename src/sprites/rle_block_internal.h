// Helpers shared by the sprite-block and game-image files: little-endian
// field access (unaligned-safe, as mapped data may start anywhere) and the
// failure report of their readers.
#pragma once

#include <cstdint>
#include <cstring>

class CFile;

inline uint16_t RleLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t RleLoad32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void RleStore16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void RleStore32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads or writes exactly `count` bytes and advances the position (through
// the count-out form, which every kind of file advances with); a short
// transfer is "EOF" or "WRITEFAIL".
const char* RleRead(CFile* file, void* buffer, uint32_t count);
const char* RleWrite(CFile* file, const void* buffer, uint32_t count);

// Appends `label` to the call-context text (inside the caller's scope) and
// writes the context and the error name to the log.
void RleReportFailure(const char* label, const char* error);

// "file:line" of the failing check, for RleReportFailure.
#define RLE_STR2(x) #x
#define RLE_STR(x) RLE_STR2(x)
#define RLE_HERE __FILE__ ":" RLE_STR(__LINE__)
