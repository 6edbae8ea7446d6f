// Vector-quantised terrain images ("mbqv" files): a codebook of 4 x 1 blocks
// of 555 pixels and one 8- or 16-bit index per block, index rows following
// each other at the number of blocks across.
//
// File (little-endian), 44-byte header: magic 0x7671626D (bytes "mbqv"),
// index width (0: 8-bit indices, 1: 16-bit), codebook entry count, bytes per
// index, reserved, block width, block height, image width, image height,
// blocks across, blocks down; then the codebook (entries x block width x
// block height 16-bit pixels), then the index data (bytes per index x blocks
// across x blocks down).
//
// The reader accepts only what the terrain renderer can draw: index width 0
// or 1 with 1 or 2 bytes per index, 4 x 1 blocks, block counts that cover
// the image, 1 to 256 (8-bit) or 65,536 (16-bit) entries, and data that the
// file holds; everything else is "INVALIDFORMAT", checked before anything is
// allocated. Pixel lookups clamp indices into the codebook.
#pragma once

#include <cstdint>

class CFile;

// The two data buffers come first (FreeVQImage, color_routines.h, frees
// them): the index data, followed by 16 zero bytes, and the codebook.
struct VQImage {
  void* buffers[2] = {nullptr, nullptr};
  int32_t indexWidth = 0;
  int32_t entryCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t blocksAcross = 0;
  int32_t blocksDown = 0;
  int32_t blockWidth = 0;
  int32_t blockHeight = 0;
  int32_t bytesPerIndex = 0;

  const uint8_t* Indices() const { return static_cast<const uint8_t*>(buffers[0]); }
  const uint16_t* Codebook() const { return static_cast<const uint16_t*>(buffers[1]); }
  // The codebook entry (four pixels) holding pixel (x, y); x and y must lie
  // inside the image. An index past the codebook reads its last entry.
  const uint16_t* EntryAt(int32_t x, int32_t y) const {
    const int32_t position = y * blocksAcross + (x >> 2);
    uint32_t index = indexWidth ? uint32_t(Indices()[position * 2] | Indices()[position * 2 + 1] << 8)
                                : Indices()[position];
    if (index >= uint32_t(entryCount)) index = uint32_t(entryCount - 1);
    return Codebook() + index * 4;
  }
  uint16_t PixelAt(int32_t x, int32_t y) const { return EntryAt(x, y)[x & 3]; }
};

constexpr uint32_t kVQMagic = 0x7671626D;

// Reads a VQ image from the file's current position into a new record in
// *out (owned by the caller: FreeVQImage, then delete). Errors:
// "INVALIDFORMAT" (see above; *out null), the file's read error or "EOF"
// for a file that ends early (*out then holds the record made so far).
const char* ReadVQImage(CFile* file, VQImage** out);
// Writes a VQ image (4 x 1 blocks) of the given size. Errors: "BADPARAMS"
// for sizes that do not fit the format, the file's write error.
const char* WriteVQImage(CFile* file, int32_t width, int32_t height, const uint16_t* codebook,
                         int32_t entryCount, const uint8_t* indices, int32_t indexWidth);
// The average 555 colour: each entry's pixels weighted by how often the
// index data uses it, divided by 4 x the number of blocks.
uint16_t VQAverageColor(const VQImage& image);
