// Vector-quantised terrain images (see vq_image.h).
#include "sprites/vq_image.h"

#include <cstring>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"

namespace {

// Eleven 32-bit fields of four bytes each; the reader and the writer both index the header as 4 *
// i for i from 0 to 10.
constexpr uint32_t kVqImageHeaderSize = 44;

// Turns a short read into ERR_EOF, so callers need to test only one result. A read error from the
// file itself is passed on first.
const char* ReadExactly(CFile* file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  const char* err = file->Read(buffer, count, &got);
  if (err) return err;
  return got == count ? nullptr : ERR_EOF;
}

}  // namespace

// Works in three stages: check the whole header against the format and the file size, allocate,
// then read the codebook and the indices in file order. Nothing is allocated until the sizes are
// known to fit the bytes left in the file.
const char* ReadVQImage(CFile* file, VQImage** out) {
  *out = nullptr;
  uint8_t h[kVqImageHeaderSize];
  if (const char* err = ReadExactly(file, h, kVqImageHeaderSize)) return err;
  int32_t f[11];
  for (int i = 0; i < 11; ++i) f[i] = static_cast<int32_t>(GetLE32(h + 4 * i));
  const int32_t indexWidth = f[1], entries = f[2], bytesPerIndex = f[3];
  const int32_t blockWidth = f[5], blockHeight = f[6], width = f[7], height = f[8];
  const int32_t across = f[9], down = f[10];
  if (static_cast<uint32_t>(f[0]) != kVQMagic || (indexWidth != 0 && indexWidth != 1))
    return ERR_INVALIDFORMAT;
  if (bytesPerIndex != indexWidth + 1 || blockWidth != 4 || blockHeight != 1)
    return ERR_INVALIDFORMAT;
  if (entries < 1 || entries > (indexWidth ? 65536 : 256)) return ERR_INVALIDFORMAT;
  if (width < 1 || height < 1 || across < 1 || down < 1) return ERR_INVALIDFORMAT;
  // Spare blocks are accepted, too few are not: 2 blocks across cover widths up to 8, so a width
  // of 9 fails. The product is taken in 64 bits because across can be any positive 32-bit value.
  if (int64_t(across) * 4 < width || int64_t(down) < height) return ERR_INVALIDFORMAT;
  const uint64_t codebookBytes = uint64_t(entries) * 4 * 2;
  const uint64_t indexBytes = uint64_t(bytesPerIndex) * uint64_t(across) * uint64_t(down);
  // The subtraction wraps when the position lies past the end, so the next test compares the
  // position with the size before it relies on this value.
  const uint64_t remaining = uint64_t(file->GetSize()) - file->Tell();
  if (file->Tell() > file->GetSize() || codebookBytes + indexBytes > remaining)
    return ERR_INVALIDFORMAT;

  auto* image = new VQImage;
  image->indexWidth = indexWidth;
  image->entryCount = entries;
  image->width = width;
  image->height = height;
  image->blocksAcross = across;
  image->blocksDown = down;
  image->blockWidth = blockWidth;
  image->blockHeight = blockHeight;
  image->bytesPerIndex = bytesPerIndex;
  CMemAllocator* heap = CMemAllocator::Get();
  image->buffers[1] = heap->Alloc(static_cast<uint32_t>(codebookBytes));
  image->buffers[0] = heap->Alloc(static_cast<uint32_t>(indexBytes + 16));
  *out = image;
  // The record has already been handed out, so the caller can release whichever buffer was
  // obtained, here and after the read errors below.
  if (!image->buffers[0] || !image->buffers[1]) return ERR_ALLOCFAIL;
  std::memset(static_cast<uint8_t*>(image->buffers[0]) + indexBytes, 0, 16);
  if (const char* err = ReadExactly(file, image->buffers[1], static_cast<uint32_t>(codebookBytes)))
    return err;
  // The codebook is little-endian on disk.
  auto* codebook = static_cast<uint16_t*>(image->buffers[1]);
  // Converts in place: both bytes of a pixel are read before the same two bytes are overwritten.
  for (uint64_t i = 0; i < codebookBytes / 2; ++i)
    codebook[i] = GetLE16(reinterpret_cast<const uint8_t*>(codebook + i));
  return ReadExactly(file, image->buffers[0], static_cast<uint32_t>(indexBytes));
}

const char* WriteVQImage(CFile* file, int32_t width, int32_t height, const uint16_t* codebook,
                         int32_t entryCount, const uint8_t* indices, int32_t indexWidth) {
  if (width < 1 || height < 1 || (indexWidth != 0 && indexWidth != 1) || entryCount < 1 ||
      entryCount > (indexWidth ? 65536 : 256))
    return ERR_BADPARAMS;
  // Rounds up to whole blocks: a width of 6 gives 9 / 4 = 2 blocks, whose last two pixels lie
  // outside the image.
  const int32_t across = (width + 3) / 4;
  std::vector<uint8_t> bytes(kVqImageHeaderSize);
  const int32_t header[11] = {static_cast<int32_t>(kVQMagic), indexWidth, entryCount,
                              indexWidth + 1, 0, 4, 1, width, height, across, height};
  for (int i = 0; i < 11; ++i) PutLE32(bytes.data() + 4 * i, static_cast<uint32_t>(header[i]));
  for (int32_t i = 0; i < entryCount * 4; ++i) {
    bytes.push_back(static_cast<uint8_t>(codebook[i]));
    bytes.push_back(static_cast<uint8_t>(codebook[i] >> 8));
  }
  // The caller must supply this many bytes of indices, 16-bit ones low byte first. A 6 x 2 image
  // with 16-bit indices needs 2 * 2 * 2 = 8.
  const size_t indexBytes = size_t(indexWidth + 1) * across * height;
  bytes.insert(bytes.end(), indices, indices + indexBytes);
  uint32_t written = 0;
  if (const char* err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written))
    return err;
  return written == bytes.size() ? nullptr : ERR_WRITEFAIL;
}

// Counts how often each entry is used, then adds up each used entry's pixels once, multiplied by
// its count, instead of visiting every pixel.
uint16_t VQAverageColor(const VQImage& image) {
  std::vector<uint32_t> histogram(image.entryCount, 0);
  const int64_t blocks = int64_t(image.blocksAcross) * image.blocksDown;
  for (int64_t b = 0; b < blocks; ++b) {
    uint32_t index = image.indexWidth
                         ? uint32_t(image.Indices()[b * 2] | image.Indices()[b * 2 + 1] << 8)
                         : image.Indices()[b];
    // Clamps as EntryAt does, so the average counts the colours that pixel lookups return and the
    // histogram is not indexed past its end.
    if (index >= uint32_t(image.entryCount)) index = uint32_t(image.entryCount - 1);
    ++histogram[index];
  }
  uint64_t red = 0, green = 0, blue = 0;
  for (int32_t e = 0; e < image.entryCount; ++e) {
    if (!histogram[e]) continue;
    uint32_t r = 0, g = 0, b = 0;
    for (int p = 0; p < 4; ++p) {
      const uint16_t c = image.Codebook()[e * 4 + p];
      r += (c >> 10) & 31;
      g += (c >> 5) & 31;
      b += c & 31;
    }
    red += uint64_t(r) * histogram[e];
    green += uint64_t(g) * histogram[e];
    blue += uint64_t(b) * histogram[e];
  }
  // Pixels of the padding in the last column of blocks count as well. An image without blocks
  // gives 0 rather than a division by zero.
  const uint64_t pixels = uint64_t(blocks) * 4;
  if (!pixels) return 0;
  return static_cast<uint16_t>((red / pixels) << 10 | (green / pixels) << 5 | (blue / pixels));
}
