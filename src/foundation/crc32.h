// CRC-32 as zip, PNG and zlib compute it (reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF), for checksums that tools print
// and other programs check.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `crc`'s data followed by `size` bytes at `data`: 0 starts a
// new checksum, and the result of one call continues in the next, so a
// stream's checksum can be taken in pieces.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
