// The "LZSS" compressed file and its block codec: a bit-packed LZ77 whose
// parameter byte selects the variant. High nibble W (0xA, 0xB or 0xC): the
// offset width in bits, window 2^W bytes. Low nibble N (1 to 5): the length
// width in bits, matches of 2 to 2^N + 1 bytes. Bits are packed most
// significant first; a token is 1 + 8 bits (a literal byte) or 0 + W bits o +
// N bits n (a match of n + 2 bytes copied from 2^W - o bytes back; o = 0
// skips n + 2 bytes of the destination, leaving them as they are). There is
// no count and no end marker: decoding stops at the last input byte.
#pragma once

#include <cstdint>

#include "storage/compressed_file.h"

extern const char ERR_NOSUCHBITLENGTHS[];  // "NOSUCHBITLENGTHS": unknown variant

// The default variant of new files: a 4096-byte window, matches up to 17.
constexpr uint8_t kLzssDefaultParam = 0xC4;

// True for a parameter byte of a known variant.
bool LzssValidParam(uint8_t param);

// Compresses `length` bytes. *destLength: the capacity on entry, the bytes
// used on success (a partial last byte included). Errors:
// "NOSUCHBITLENGTHS", "BUFFERTOOSMALL" (output does not fit), "NOTENOUGHMEM".
// The worst case is length * 9 / 8 + 2 bytes.
const char* LzssCompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength, uint8_t param);
// Decodes a stream. *destLength: the capacity on entry, the bytes produced on
// success. Never reads or writes outside the two ranges: "INVALIDFORMAT" for a
// token cut by the end of the input or a match reaching before the start of
// the output, "BUFFERTOOSMALL" for output beyond the capacity,
// "NOSUCHBITLENGTHS" for an unknown variant. The destination may be the same
// buffer as the source when the source lies at its end with the codec's
// margin (length * 9 / 8 + 2 bytes in all).
const char* LzssDecompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                           uint32_t* destLength, uint8_t param);

class CLzssFile : public CCompressedFile {
  DM_DECLARE_CLASS(CLzssFile, CCompressedFile)

 public:
  // Reading construction over an existing "LZSS" file (see CCompressedFile;
  // an unknown variant in the header gives "NOSUCHBITLENGTHS"). The stored
  // file is deleted with this one when `ownsStored` is set.
  CLzssFile(CFile* stored, bool ownsStored);
  // Writing construction: empties `stored` and starts a new file with block
  // size B (1 to kCompressedMaxBlockSize) and the given variant; the file
  // stays unopened with "BADPARAMS" or "NOSUCHBITLENGTHS" otherwise.
  CLzssFile(CFile* stored, uint32_t blockSize, uint8_t param, bool ownsStored);
  // Flushes (errors are lost here: call Flush first to see them).
  ~CLzssFile() override;

  const char* Compress(const uint8_t* source, uint32_t length, uint8_t* destination,
                       uint32_t* destLength) override;
  const char* Decompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength) override;
};
