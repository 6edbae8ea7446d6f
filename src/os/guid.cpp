/*
 * Makes random identifiers and, independently, breaks the system clock down into local date
 * fields. For an identifier the random bytes are drawn first and the marker bits set afterwards,
 * since the draw would overwrite them.
 */
#include "os/guid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {

bool ReadUrandom(uint8_t* out, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes also ends the loop; the short count then makes the result false.
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return done == size;
}

bool FillRandom(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // The fallback fills the buffer again from its start, replacing bytes already drawn.
    if (n <= 0) return ReadUrandom(out, size);
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool NewGuid(uint8_t out[16]) {
  uint8_t bytes[16];
  if (!FillRandom(bytes, sizeof bytes)) return false;
  // The layout of a random GUID in memory: Data3 is little-endian, so its
  // version nibble is the high half of byte 7; the variant is byte 8.
  bytes[7] = uint8_t((bytes[7] & 0x0F) | 0x40);
  // Keeps the low six bits: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  std::memcpy(out, bytes, sizeof bytes);
  return true;
}

DateStamp LocalDateTime() {
  DateStamp stamp{};
  time_t now = time(nullptr);
  struct tm parts;
  // On failure the stamp stays all zero, recognisable by month 0.
  if (!localtime_r(&now, &parts)) return stamp;
  stamp.year = uint16_t(parts.tm_year + 1900);
  stamp.month = uint16_t(parts.tm_mon + 1);
  stamp.day = uint16_t(parts.tm_mday);
  stamp.hour = uint16_t(parts.tm_hour);
  stamp.minute = uint16_t(parts.tm_min);
  stamp.second = uint16_t(parts.tm_sec);
  return stamp;
}

}  // namespace os
