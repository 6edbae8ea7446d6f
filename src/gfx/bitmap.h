// Bitmaps, cursor records and BMP files.
//
// A bitmap is a rectangle of pixels of one pixel type kept in a movable
// memory handle (mem_handle.h). Pixel types (signed 16-bit codes, shared by
// all code that handles pixels):
//   1 8-bit palette index, 3 16-bit 555 (bit 15 zero), 4 24-bit (bytes blue,
//   green, red), 5 32-bit (blue bits 0-7, green 8-15, red 16-23, a fourth
//   byte above), 6 16-bit 565; 7 (16-bit 4444, alpha on top) exists only as a
//   conversion target of the pixel converters, never as a bitmap type.
// Rows are padded to whole 32-bit words: |pitch| = (bytes per pixel * width
// + 3) & ~3. A positive pitch stores row 0 first (top-down), a negative one
// stores the last row first (bottom-up); pixel (x, y) lies x * bytes per
// pixel into the row that starts at y * pitch (top-down) or (height-1-y) *
// |pitch| (bottom-up) from the block's start. Contents are undefined after
// Create until written.
//
// The bitmap owns its palette: re-creating or destroying it deletes the
// palette it holds.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/mem_handle.h"
#include "foundation/object.h"
#include "gfx/palette.h"

class CFile;

enum : int16_t {
  PIXEL_TYPE_NONE = 0,
  PIXEL_TYPE_8 = 1,     // palette index
  PIXEL_TYPE_555 = 3,   // the back buffer's type
  PIXEL_TYPE_24 = 4,
  PIXEL_TYPE_32 = 5,
  PIXEL_TYPE_565 = 6,
  PIXEL_TYPE_4444 = 7,  // conversion target only
};

// Bits per pixel of a bitmap pixel type (1, 3, 4, 5, 6), or 0.
int16_t BitsPerPixelOfType(int16_t pixelType);

class CBitmap : public CObject {
  DM_DECLARE_CLASS(CBitmap, CObject)

 public:
  CBitmap();
  ~CBitmap() override;
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  // Deletes the palette held so far (unless it is `palette`), frees the
  // pixel block, stores the sizes, type and the new palette (now owned), and
  // allocates |pitch| * height + extraBytes bytes. orientation 1: top-down,
  // -1: bottom-up. Errors: "BMPBADTYPE" for a type other than 1, 3, 4, 5, 6
  // (the bitmap keeps sizes and palette but no block); "BMPNOMEM" when the
  // block cannot be allocated; "BADPARAMS" for a negative size or one whose
  // pitch or byte size does not fit (pitch in 16 bits, bytes in 32 bits).
  virtual const char* Create(int16_t width, int16_t height, int16_t pixelType, CPalette* palette,
                             int16_t orientation, uint32_t extraBytes);
  // When the sign of orientation differs from the pitch's and a block
  // exists, reverses the stored rows and negates the pitch: the logical
  // picture stays, only the storage order flips. Returns null.
  virtual const char* SetOrientation(int16_t orientation);
  // Type 3 with a block only (else "BMPBADTYPE"): every 16-bit value v
  // becomes ((v >> 5) << 6) | (v & 0x1F); the type becomes 6.
  virtual const char* Convert555To565();
  // Address of pixel (x, y) while the block is locked, else null. No range
  // check.
  virtual void* PixelAddress(int32_t x, int32_t y);

  // The pixel value (8/16 bits, 24 bits as blue | green << 8 | red << 16, 32
  // bits), -1 outside the bitmap or without a block. Locks for the read.
  int32_t GetPixel(int32_t x, int32_t y);
  // Stores the low 8/16/24/32 bits; ignored outside the bitmap.
  void SetPixel(int32_t x, int32_t y, uint32_t value);
  // (0, 0, width - 1, height - 1).
  TShortRect GetRect() const;

  // Replaces the palette (deleting the old one unless it is the same); the
  // bitmap owns the new one. The derived tables are the palette's business.
  void SetPalette(CPalette* palette);

  MemHandle GetPixelBlock() const { return m_pixelBlock; }
  int16_t GetWidth() const { return m_width; }
  int16_t GetHeight() const { return m_height; }
  int16_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  int16_t GetBytesPerPixel() const { return static_cast<int16_t>(m_bitsPerPixel / 8); }
  int16_t GetPitch() const { return m_pitch; }
  uint32_t GetByteSize() const { return m_byteSize; }
  int16_t GetPixelType() const { return m_pixelType; }
  CPalette* GetPalette() const { return m_palette; }

 private:
  void Release();

  MemHandle m_pixelBlock = 0;
  int16_t m_width = 0;
  int16_t m_height = 0;
  int16_t m_bitsPerPixel = 0;
  int16_t m_pitch = 0;
  uint32_t m_byteSize = 0;
  int16_t m_pixelType = PIXEL_TYPE_NONE;
  CPalette* m_palette = nullptr;
};

// The record of a cursor image: the picture (not owned), the picture's pixel
// that lies on the pointer position, and the pixel value that is not drawn.
class CCursor : public CObject {
  DM_DECLARE_CLASS(CCursor, CObject)

 public:
  CBitmap* bitmap = nullptr;
  int16_t hotSpotX = 0;
  int16_t hotSpotY = 0;
  uint32_t transparentColor = 0xFFFFFFFFu;
};

// BMP files (uncompressed; 8, 16, 24 and 32 bits; every 16-bit file is taken
// as 555). Files are little-endian: a 14-byte file header ('B','M' in either
// byte order), an info header of 12 to 124 bytes, an optional palette of at
// most 256 records, then rows padded to 4 bytes.
//
// A new bitmap owned by the caller, or null with the error name in
// *errorOut (null on success; errorOut may be null). "NOBMPFILE" without a
// file; "BMP_BADFILEFORMAT" for a bad signature or header (info size out of
// 12..124, width or height 0 or out of 16 bits, a pixel data offset before
// the end of the headers, more than 256 palette records, a pitch beyond 16
// bits); "BMPBADTYPE" for a depth other than 8/16/24/32; "EOF" or the
// file's error when the file ends early. With headerOnly the bitmap gets its
// sizes and block but no pixels or palette are read. The BMP starts at the
// file's current position (it may follow other data); its offsets count
// from there.
CBitmap* ReadBitmap(CFile* file, const char** errorOut, bool headerOnly);
// Writes the bitmap as a BMP file. When orientation's low 16 bits are not 0
// the caller's bitmap is first turned to it (SetOrientation), so -1 leaves
// it bottom-up and writes a positive height. "NOBMPFILE", "BADPARAMS" (no
// bitmap, or no pixel block), "LOCKFAIL", or the first write error.
const char* WriteBitmap(CFile* file, CBitmap* bitmap, int32_t orientation);
// ReadBitmap on a file opened through FileOpen (read mode); the FileOpen
// error is left in *errorOut when it cannot be opened.
CBitmap* LoadBitmapFile(const char* path, const char** errorOut, bool headerOnly);
// WriteBitmap on a file opened through FileOpen (read, write, create always).
const char* SaveBitmapFile(const char* path, CBitmap* bitmap, int32_t orientation);
