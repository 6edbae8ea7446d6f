// The "LZIS" compressed file and its block codec: LZ77 with a 32 KB window
// and canonical Huffman codes, close to Deflate with its own layout. Bits are
// packed most significant first:
//   2 bits k, then 286 literal/length code lengths of k + 2 bits;
//   2 bits k, then 60 distance code lengths of k + 2 bits;
//   symbols until symbol 285: 0-255 literal bytes; 256-284 match lengths
//   (Deflate's length table, one symbol lower) followed by a distance symbol
//   d and max(E[d / 2] - 1, 0) extra bits x, the distance being
//   Base[d / 2] + (d mod 2) + 2x with Deflate's distance Base and E;
//   then padding to the end of the last byte.
// Code lengths must form a complete code (or be all zero).
#pragma once

#include <cstdint>

#include "storage/compressed_file.h"

// Block size and level of the files the save streams write.
constexpr uint32_t kLzisSaveBlockSize = 131072;
constexpr uint8_t kLzisSaveLevel = 2;
// No stream decodes to more than this many bytes per byte it takes: both
// codes are complete, so every symbol costs at least one bit, and the
// longest match gives 258 bytes for two symbols. Readers of files written
// in one pass (every block stored, none left as a zero gap) check a
// header's claimed size against it before they allocate.
constexpr uint32_t kLzisMaxExpansion = 258 * 8 / 2;

// Compresses `length` bytes at level 1 (fastest) to 3 (smallest).
// *destLength: the capacity on entry, the bytes used on success (0 for an
// empty input). Errors: "BADPARAMS" (level outside 1 to 3), "BUFFERTOOSMALL"
// (a capacity of 5 bytes or less, or output that does not fit),
// "NOTENOUGHMEM".
const char* LzisCompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength, uint8_t level);
// Decodes a stream. *destLength: the capacity on entry, the bytes produced on
// success; an empty input gives 0 bytes. Never reads or writes outside the two
// ranges: "INVALIDFORMAT" for a bad code, a stream cut short or followed by
// unused bytes, a distance before the start of the output, or an input of 1 to
// 5 bytes; "BUFFERTOOSMALL" for output beyond the capacity. The destination
// may be the same buffer as the source when the source lies at its end with
// the codec's margin (length * 4 / 3 + 218 bytes in all).
const char* LzisDecompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                           uint32_t* destLength);

class CLzisFile : public CCompressedFile {
  DM_DECLARE_CLASS(CLzisFile, CCompressedFile)

 public:
  // Reading construction over an existing "LZIS" file (see CCompressedFile).
  CLzisFile(CFile* stored, bool ownsStored);
  // Writing construction: empties `stored` and starts a new file with block
  // size B (1 to kCompressedMaxBlockSize) and level 1 to 3; the file stays
  // unopened with "BADPARAMS" otherwise.
  CLzisFile(CFile* stored, uint32_t blockSize, uint8_t level, bool ownsStored);
  // Flushes (errors are lost here: call Flush first to see them).
  ~CLzisFile() override;

  const char* Compress(const uint8_t* source, uint32_t length, uint8_t* destination,
                       uint32_t* destLength) override;
  const char* Decompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength) override;
};
