// Bitmaps keep their pixels in a movable memory handle and are addressed only
// while it is locked; a drawing context (dc.h) keeps it locked for a pass.
// The BMP reader trusts nothing in a file: every header field is checked
// against the limits a bitmap can hold (16-bit sizes and pitch) and the bytes
// the file really has before anything is allocated, so a hostile or
// truncated file yields an error name.
#include "gfx/bitmap.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"

// Creates and addresses pixel blocks and moves them between memory and BMP files. Create fixes
// sizes, type and pitch, and the sign of the pitch then ties the rest together: PixelAddress finds
// rows by it, SetOrientation flips it, and WriteBitmap derives the sign of the file's height from
// it. Reading goes through ReadHeaders, ParseInfo, a size check, the optional palette, Create and
// one bulk read, which works because the block and the file's pixel area share one layout. Errors
// travel as name pointers with null for success, and ReadBitmap deletes a half-built bitmap.
DM_DEFINE_CLASS(CBitmap)
DM_DEFINE_CLASS(CCursor)

int16_t BitsPerPixelOfType(int16_t pixelType) {
  switch (pixelType) {
    case PIXEL_TYPE_8: return 8;
    case PIXEL_TYPE_555:
    case PIXEL_TYPE_565: return 16;
    case PIXEL_TYPE_24: return 24;
    case PIXEL_TYPE_32: return 32;
    // Create takes 0 as the sign of an unusable type; PIXEL_TYPE_4444 ends up here too.
    default: return 0;
  }
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap() {
  Release();
  delete m_palette;
}

// Zeroes pitch and byte size together with the handle, so a Create that fails afterwards leaves no
// stale layout. Sizes, type and palette stay as they are.
void CBitmap::Release() {
  MemHandleFree(m_pixelBlock);
  m_pixelBlock = 0;
  m_pitch = 0;
  m_byteSize = 0;
}

void CBitmap::SetPalette(CPalette* palette) {
  // Passing the palette already held must not delete it, or m_palette would point to freed memory.
  // Null just drops the old one.
  if (palette != m_palette) delete m_palette;
  m_palette = palette;
}

const char* CBitmap::Create(int16_t width, int16_t height, int16_t pixelType, CPalette* palette,
                            int16_t orientation, uint32_t extraBytes) {
  // Ownership passes before any check can fail, so after an error the caller must not delete the
  // palette; ReadBitmapBody relies on this.
  SetPalette(palette);
  Release();
  m_width = width;
  m_height = height;
  m_pixelType = pixelType;
  m_bitsPerPixel = BitsPerPixelOfType(pixelType);
  if (m_bitsPerPixel == 0) return ERR_BMPBADTYPE;
  if (width < 0 || height < 0) return ERR_BADPARAMS;
  // Rounds up to a multiple of 4: three 16-bit pixels take 6 bytes, 6 + 3 = 9, and clearing the
  // two low bits gives 8.
  const int32_t rowBytes = (m_bitsPerPixel / 8 * width + 3) & ~3;
  if (rowBytes > 0x7FFF) return ERR_BADPARAMS;  // the pitch is kept in 16 bits
  // Summed in 64 bits, because extraBytes alone may nearly fill 32 bits and the total would wrap
  // to a small block.
  const uint64_t byteSize = static_cast<uint64_t>(rowBytes) * static_cast<uint32_t>(height) +
                            extraBytes;
  if (byteSize > 0xFFFFFFFFu) return ERR_BADPARAMS;
  // An orientation of 0 counts as top-down here, while SetOrientation takes 0 as "leave it".
  m_pitch = static_cast<int16_t>(orientation < 0 ? -rowBytes : rowBytes);
  m_byteSize = static_cast<uint32_t>(byteSize);
  if (m_byteSize == 0) return nullptr;  // an empty picture has no block
  m_pixelBlock = MemHandleAlloc(m_byteSize);
  if (!m_pixelBlock) {
    m_byteSize = 0;
    return ERR_BMPNOMEM;
  }
  ScopedMemLock lock(m_pixelBlock);
  if (lock) std::memset(lock.As<void>(), 0, m_byteSize);
  return nullptr;
}

const char* CBitmap::SetOrientation(int16_t orientation) {
  if (orientation == 0 || !m_pixelBlock || (orientation < 0) == (m_pitch < 0)) return nullptr;
  ScopedMemLock lock(m_pixelBlock);
  if (!lock) return nullptr;
  uint8_t* block = lock.As<uint8_t>();
  const size_t rowBytes = static_cast<size_t>(m_pitch < 0 ? -m_pitch : m_pitch);
  // Swaps row k with its mirror row, so half the height is enough; with 5 rows, 0 and 4 then 1 and
  // 3 trade places and row 2 stays. Extra bytes behind the rows are not moved.
  for (int32_t k = 0; k < m_height / 2; ++k) {
    std::swap_ranges(block + k * rowBytes, block + (k + 1) * rowBytes,
                     block + (m_height - 1 - k) * rowBytes);
  }
  // The pitch changes only together with the rows; either one alone would turn the picture upside
  // down.
  m_pitch = static_cast<int16_t>(-m_pitch);
  return nullptr;
}

const char* CBitmap::Convert555To565() {
  if (m_pixelType != PIXEL_TYPE_555 || !m_pixelBlock) return ERR_BMPBADTYPE;
  ScopedMemLock lock(m_pixelBlock);
  if (!lock) return ERR_LOCKFAIL;
  uint8_t* p = lock.As<uint8_t>();
  // Runs over the whole block, row padding and extra bytes included; the bound i + 1 leaves a
  // single odd byte at the end untouched.
  for (uint32_t i = 0; i + 1 < m_byteSize; i += 2) {
    uint16_t v;
    std::memcpy(&v, p + i, 2);
    // Red and green move up one bit and blue stays, so the new lowest green bit is 0: 0x7FFF gives
    // 0x3FF << 6 | 0x1F = 0xFFDF.
    v = static_cast<uint16_t>(((v >> 5) << 6) | (v & 0x1F));
    std::memcpy(p + i, &v, 2);
  }
  m_pixelType = PIXEL_TYPE_565;
  return nullptr;
}

void* CBitmap::PixelAddress(int32_t x, int32_t y) {
  uint8_t* block = static_cast<uint8_t*>(MemHandleGetPtr(m_pixelBlock));
  if (!block) return nullptr;
  // Turns the logical row into the stored one. In a bottom-up bitmap of height 3, y = 2 is stored
  // row 0.
  const int32_t row = m_pitch >= 0 ? y : m_height - 1 - y;
  const int32_t rowBytes = m_pitch < 0 ? -m_pitch : m_pitch;
  return block + static_cast<ptrdiff_t>(row) * rowBytes +
         static_cast<ptrdiff_t>(x) * (m_bitsPerPixel / 8);
}

// The lock is taken first because PixelAddress yields null without it. A 32-bit pixel with its top
// bit set comes back as a negative number.
int32_t CBitmap::GetPixel(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
  ScopedMemLock lock(m_pixelBlock);
  const uint8_t* p = lock ? static_cast<const uint8_t*>(PixelAddress(x, y)) : nullptr;
  if (!p) return -1;
  switch (m_bitsPerPixel) {
    case 8: return p[0];
    case 16: return p[0] | (p[1] << 8);
    case 24: return p[0] | (p[1] << 8) | (p[2] << 16);
    case 32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<int32_t>(v);
    }
    default: return -1;
  }
}

void CBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  ScopedMemLock lock(m_pixelBlock);
  uint8_t* p = lock ? static_cast<uint8_t*>(PixelAddress(x, y)) : nullptr;
  if (!p) return;
  // Writes the lowest byte first, matching the order in which GetPixel puts the bytes of 8, 16 and
  // 24-bit pixels together.
  for (int32_t i = 0; i < m_bitsPerPixel / 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The right and bottom edges are inclusive, so a bitmap of width 0 has a right edge of -1.
TShortRect CBitmap::GetRect() const {
  return TShortRect{0, 0, static_cast<int16_t>(m_width - 1), static_cast<int16_t>(m_height - 1)};
}

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kMaxInfoBytes = 124;
constexpr uint32_t kCoreInfoBytes = 12;  // the old header with 16-bit sizes
constexpr uint32_t kMaxPaletteEntries = 256;

// Reads exactly count bytes: a short read is "EOF".
const char* ReadExact(CFile* file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  const char* err = file->Read(buffer, count, &got);
  if (err) return err;
  return got == count ? nullptr : ERR_EOF;
}

// Writes exactly count bytes: a short write is "WRITEFAIL".
const char* WriteExact(CFile* file, const void* buffer, uint32_t count) {
  uint32_t put = 0;
  const char* err = file->Write(buffer, count, &put);
  if (err) return err;
  return put == count ? nullptr : ERR_WRITEFAIL;
}

// What the headers say, after checking.
struct BmpHeader {
  uint32_t pixelOffset;
  uint32_t infoBytes;
  int32_t width;
  int32_t height;  // negative: top-down
  int16_t pixelType;
  uint32_t paletteEntries;
  uint32_t paletteEntryBytes;  // 4, or 3 in the core header
};

int16_t PixelTypeOfDepth(uint32_t bits) {
  switch (bits) {
    case 8: return PIXEL_TYPE_8;
    case 16: return PIXEL_TYPE_555;  // 16-bit files are taken as 555
    case 24: return PIXEL_TYPE_24;
    case 32: return PIXEL_TYPE_32;
    default: return PIXEL_TYPE_NONE;
  }
}

// Fills the rest of h from the info header. ReadHeaders must have set pixelOffset and infoBytes
// and checked them against each other first.
const char* ParseInfo(const uint8_t* info, BmpHeader* h) {
  uint32_t bits;
  if (h->infoBytes == kCoreInfoBytes) {
    // These 16-bit fields are read as unsigned, so a core header cannot ask for a top-down
    // picture.
    h->width = GetLE16(info + 4);
    h->height = GetLE16(info + 6);
    bits = GetLE16(info + 10);
    h->paletteEntryBytes = 3;
  } else {
    h->width = static_cast<int32_t>(GetLE32(info + 4));
    h->height = static_cast<int32_t>(GetLE32(info + 8));
    bits = GetLE16(info + 14);
    h->paletteEntryBytes = 4;
  }
  // The lower bound of -0x7FFF keeps the negated height within 16 bits for Create.
  if (h->width <= 0 || h->width > 0x7FFF || h->height == 0 || h->height < -0x7FFF ||
      h->height > 0x7FFF)
    return ERR_BMP_BADFILEFORMAT;
  h->pixelType = PixelTypeOfDepth(bits);
  if (h->pixelType == PIXEL_TYPE_NONE) return ERR_BMPBADTYPE;
  if (((bits / 8 * h->width + 3) & ~3) > 0x7FFF) return ERR_BMP_BADFILEFORMAT;
  // Cannot wrap below zero, since ReadHeaders refuses an offset before the end of the headers. The
  // palette size comes from this gap, not from a count field: offset 62 with a 40-byte header
  // leaves 8 bytes, two 4-byte records.
  const uint32_t gap = h->pixelOffset - kFileHeaderBytes - h->infoBytes;
  h->paletteEntries = gap / h->paletteEntryBytes;
  if (h->paletteEntries > kMaxPaletteEntries) return ERR_BMP_BADFILEFORMAT;
  return nullptr;
}

const char* ReadHeaders(CFile* file, BmpHeader* h) {
  uint8_t head[kFileHeaderBytes];
  if (const char* err = ReadExact(file, head, sizeof head)) return err;
  const uint16_t signature = GetLE16(head);
  // Read as little-endian, 'B','M' is 0x4D42 and 'M','B' is 0x424D.
  if (signature != 0x4D42 && signature != 0x424D) return ERR_BMP_BADFILEFORMAT;
  h->pixelOffset = GetLE32(head + 10);
  uint8_t info[kMaxInfoBytes];
  // The size field comes first on its own, because it decides how much more fits into info and has
  // to be read.
  if (const char* err = ReadExact(file, info, 4)) return err;
  h->infoBytes = GetLE32(info);
  // Below 16 bytes only the 12-byte core header holds a depth field.
  if (h->infoBytes > kMaxInfoBytes || (h->infoBytes < 16 && h->infoBytes != kCoreInfoBytes))
    return ERR_BMP_BADFILEFORMAT;
  if (h->pixelOffset < kFileHeaderBytes + h->infoBytes) return ERR_BMP_BADFILEFORMAT;
  if (const char* err = ReadExact(file, info + 4, h->infoBytes - 4)) return err;
  return ParseInfo(info, h);
}

const char* ReadPalette(CFile* file, const BmpHeader& h, CPalette** paletteOut) {
  // Handed out before anything can fail, so on an error the caller has the palette to delete.
  CPalette* palette = new CPalette;
  *paletteOut = palette;
  if (palette->SetCount(h.paletteEntries)) return ERR_PALNOMEM;
  ScopedMemLock lock(palette->GetEntries());
  if (!lock) return ERR_LOCKFAIL;
  // Sized for the largest palette ParseInfo lets through, 256 records of 4 bytes.
  uint8_t raw[kMaxPaletteEntries * 4];
  if (const char* err = ReadExact(file, raw, h.paletteEntries * h.paletteEntryBytes)) return err;
  TColor* entries = lock.As<TColor>();
  for (uint32_t i = 0; i < h.paletteEntries; ++i) {
    const uint8_t* p = raw + i * h.paletteEntryBytes;
    entries[i] = TColor{p[0], p[1], p[2], h.paletteEntryBytes == 4 ? p[3] : uint8_t{0}};
  }
  return nullptr;
}

const char* ReadBitmapBody(CFile* file, bool headerOnly, CBitmap** bitmapOut) {
  // The header's offsets count from the start of the BMP, which may follow
  // other data in the file (fonts and game images embed one).
  const uint64_t start = file->Tell();
  BmpHeader h{};
  if (const char* err = ReadHeaders(file, &h)) return err;
  const uint32_t rowBytes = (BitsPerPixelOfType(h.pixelType) / 8 * h.width + 3) & ~3u;
  const uint32_t height = static_cast<uint32_t>(h.height < 0 ? -h.height : h.height);
  // The file must hold every pixel before a block is allocated for them.
  const uint64_t fileSize = file->GetSize();
  // Also applies with headerOnly, so a file cut short in its pixels fails there too.
  if (start + h.pixelOffset + uint64_t{rowBytes} * height > fileSize) return ERR_EOF;
  CPalette* palette = nullptr;
  if (!headerOnly && h.pixelType == PIXEL_TYPE_8 && h.paletteEntries > 0) {
    if (const char* err = ReadPalette(file, h, &palette)) {
      // No bitmap owns the palette yet; from Create on, deleting the bitmap deletes it.
      delete palette;
      return err;
    }
  }
  CBitmap* bitmap = new CBitmap;
  *bitmapOut = bitmap;
  // A positive height in the file means that the bottom row comes first.
  const int16_t orientation = h.height < 0 ? 1 : -1;
  if (const char* err = bitmap->Create(static_cast<int16_t>(h.width), static_cast<int16_t>(height),
                                       h.pixelType, palette, orientation, 0))
    return err;
  if (headerOnly) return nullptr;
  // The pixels start at the offset the header gives, whatever lies between.
  if (start + h.pixelOffset > INT32_MAX) return ERR_SEEKFAIL;
  if (const char* err = file->Seek(static_cast<int32_t>(start + h.pixelOffset), FILE_SEEK_SET)) return err;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return ERR_LOCKFAIL;
  // One read fills all rows, as Create used the same padding and row order as the file.
  return ReadExact(file, lock.As<void>(), bitmap->GetByteSize());
}

}  // namespace

CBitmap* ReadBitmap(CFile* file, const char** errorOut, bool headerOnly) {
  const char* err = ERR_NOBMPFILE;
  CBitmap* bitmap = nullptr;
  if (file) err = ReadBitmapBody(file, headerOnly, &bitmap);
  if (err) {
    delete bitmap;
    bitmap = nullptr;
  }
  if (errorOut) *errorOut = err;
  return bitmap;
}

const char* WriteBitmap(CFile* file, CBitmap* bitmap, int32_t orientation) {
  if (!file) return ERR_NOBMPFILE;
  if (!bitmap) return ERR_BADPARAMS;
  if (static_cast<int16_t>(orientation) != 0)
    bitmap->SetOrientation(static_cast<int16_t>(orientation));
  CPalette* palette = bitmap->GetPalette();
  const uint32_t entries = palette ? palette->GetCount() : 0;
  // Keeps 4 * entries, and the pixel offset built from it, from wrapping in 32 bits.
  if (entries > 0x3FFFFFF0u / 4) return ERR_BADPARAMS;
  const uint32_t pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * entries;
  // Bytes not set below stay 0, among them the compression field at offset 30, where 0 means
  // uncompressed.
  uint8_t head[kFileHeaderBytes + kInfoHeaderBytes] = {'B', 'M'};
  PutLE32(head + 2, pixelOffset + bitmap->GetByteSize());
  PutLE32(head + 10, pixelOffset);
  PutLE32(head + 14, kInfoHeaderBytes);
  PutLE32(head + 18, static_cast<uint32_t>(bitmap->GetWidth()));
  // The reverse of the rule in ReadBitmapBody: a bottom-up bitmap gets a positive height.
  const int32_t height = bitmap->GetPitch() < 0 ? bitmap->GetHeight() : -bitmap->GetHeight();
  PutLE32(head + 22, static_cast<uint32_t>(height));
  PutLE16(head + 26, 1);
  PutLE16(head + 28, static_cast<uint32_t>(bitmap->GetBitsPerPixel()));
  PutLE32(head + 46, entries);
  PutLE32(head + 50, entries);
  if (const char* err = WriteExact(file, head, sizeof head)) return err;
  if (palette && entries > 0) {
    ScopedMemLock lock(palette->GetEntries());
    if (!lock) return ERR_LOCKFAIL;
    if (const char* err = WriteExact(file, lock.As<void>(), 4 * entries)) return err;
  }
  ScopedMemLock pixels(bitmap->GetPixelBlock());
  if (!pixels) return ERR_LOCKFAIL;
  return WriteExact(file, pixels.As<void>(), bitmap->GetByteSize());
}

CBitmap* LoadBitmapFile(const char* path, const char** errorOut, bool headerOnly) {
  const char* err = nullptr;
  CFile* file = FileOpen(path, FILE_MODE_READ, &err);
  if (!file) {
    if (errorOut) *errorOut = err ? err : ERR_FILENOTFOUND;
    return nullptr;
  }
  const char* readErr = nullptr;
  CBitmap* bitmap = ReadBitmap(file, &readErr, headerOnly);
  delete file;
  // Only a failed read is logged; a failed open reaches the caller through errorOut alone.
  if (readErr) GetLog()->Error("Cannot read bitmap \"%s\": %s\n", path, readErr);
  if (errorOut) *errorOut = readErr;
  return bitmap;
}

const char* SaveBitmapFile(const char* path, CBitmap* bitmap, int32_t orientation) {
  const char* err = nullptr;
  CFile* file = FileOpen(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS,
                         &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  err = WriteBitmap(file, bitmap, orientation);
  // Flushed before the file is deleted, so that an error in writing out the data can still be
  // returned. A write error takes precedence over it.
  const char* flushErr = file->Flush();
  delete file;
  return err ? err : flushErr;
}
