// Run-length sprite blocks: one sprite frame stored as the bounding box of
// its non-transparent pixels, row by row as alternating runs of transparent
// pixels (skipped when drawing) and opaque pixels (stored and drawn).
//
// Encoded data (`GetData`, `GetDataSize` bytes, little-endian):
//  1. a row-offset table of `height` entries, 32-bit (wide offsets) or
//     16-bit, each the byte offset of its row from the start of the data;
//  2. the rows: pairs of (skip count uint8, copy count uint8, copy count
//     pixels of the block's pixel size). The counts of a row add up to
//     exactly `width`; each row ends with a complete pair.
// Every block that is read is validated once against these rules before it
// can be drawn or hit-tested, so the walkers below need no bounds checks.
//
// Stream form "RLE2": a 30-byte header (magic, width, height, type, data
// size, palette count, wide flag, key), the palette entries, then either the
// data inline or the marker "pamm" and a uint32 reference into the pack of
// converted images (rle_pack.h), which a resolve function turns into an
// address.
//
// Drawing goes through a table of blitters indexed by block type * 8 +
// destination pixel type; only 555 destinations (type 3) have blitters:
// type-1 blocks draw through 256 colours, type-3 blocks copy, type-7 (mask)
// blocks halve the destination (shadow). Blocks and the tables are used
// from the main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/object.h"

class CBitmap;
class CDC;
class CFile;
class CPalette;

// Pixel type of a mask block (no pixel values; shadows).
constexpr int16_t RLE_TYPE_MASK = 7;
// Largest width or height of a block (bitmaps have 16-bit sizes).
constexpr int32_t kRleMaxSide = 32767;

// Maps a reference of the mapped form to the address of `size` bytes of
// encoded data, or null when they do not all lie inside the pack.
typedef const uint8_t* (*RleResolveFn)(uint32_t reference, uint32_t size);
// Stores `size` bytes and answers their reference, or -1 on failure.
typedef int32_t (*RleAppendFn)(const void* data, uint32_t size);

class CRleBlock : public virtual CObject {
 public:
  CRleBlock() = default;
  // Frees the data when the block owns it, and deletes the palette.
  ~CRleBlock() override;
  CRleBlock(const CRleBlock&) = delete;
  CRleBlock& operator=(const CRleBlock&) = delete;

  // Encodes `rect` (inclusive; null: the whole bitmap) of `source`, pixels
  // equal to `key` being transparent (compared at the source's depth: the
  // low 8, 16, 24 bits or the whole value; other depths have no transparent
  // pixels). With `shadow` the block is a mask (type 7). Replaces whatever
  // the block held. Errors: "BADPARAMS" (no source, no pixels, a rectangle
  // that is empty or not inside the bitmap), "LOCKFAIL", "ALLOCFAIL"; the
  // block is then empty.
  const char* Create(CBitmap* source, int32_t key, const TRect* rect, bool shadow);

  // 1 when (x, y) is transparent or outside the block, 0 when opaque.
  int32_t IsTransparentAt(int32_t x, int32_t y) const;

  // Draws the block's part that starts at (sourceX, sourceY), at most
  // width x height pixels, with its top-left at logical (x, y) of the
  // context, clipped to the context's clip rectangle, through the blitter
  // table in use. `extra` is the blitter's (see below). Whole frames pass
  // width = height = 32000 and source (0, 0).
  void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY, const void* extra) const;
  // The same into a bitmap at bitmap coordinates; the caller keeps the area
  // inside the bitmap (it is still cut to the bitmap's edges).
  void DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceX, int32_t sourceY, const void* extra) const;

  const uint8_t* GetData() const { return m_data; }
  uint32_t GetDataSize() const { return m_dataSize; }
  bool OwnsData() const { return m_ownsData != 0; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int16_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  int16_t GetType() const { return m_type; }
  CPalette* GetPalette() const { return m_palette; }
  int32_t GetKey() const { return m_key; }
  bool HasWideOffsets() const { return m_wideOffsets != 0; }
  // Byte offset of a row's first pair (row inside 0 .. height - 1).
  uint32_t RowOffset(int32_t row) const;

 private:
  friend CRleBlock* ReadRleBlock(CFile*, const char**, bool, RleResolveFn);
  void Clear();
  const char* Encode(CBitmap* source, const TRect& rect);
  const char* NarrowOffsets();

  uint8_t* m_data = nullptr;
  int32_t m_ownsData = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int16_t m_bitsPerPixel = 0;
  int16_t m_type = 0;
  uint32_t m_dataSize = 0;
  CPalette* m_palette = nullptr;
  int32_t m_key = -1;
  int32_t m_wideOffsets = 1;
};

// Bytes per stored pixel of a block type: 1 (type 1), 2 (types 3 and 6),
// 3 (type 4), 4 (type 5), 0 (mask); -1 for any other type.
int32_t RleBytesPerPixel(int16_t type);

// Checks encoded data against the rules above: every row offset inside the
// data and past the table, every row's pairs and pixels inside the data and
// summing to exactly `width`. "INVALIDFORMAT" otherwise.
const char* ValidateRleData(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                            int16_t type, bool wideOffsets);

// Reads one "RLE2" block: a new block owned by the caller, or null with the
// error name in *errorOut (errorOut may be null). `inlineData` selects the
// form. Errors: "BADPARAMS" (no file); the file's read error; "INVALIDFORMAT"
// (wrong magic, header values out of range: width and height 1 to 32767, a
// known type, at most 256 palette entries, a data size that fits the table
// and the largest encoding of the rectangle; data that fails validation);
// "WHATAMESS" (mapped form without resolve function, or a reference that
// does not resolve). A mapped form whose marker is not "pamm" answers null
// with no error.
CRleBlock* ReadRleBlock(CFile* file, const char** errorOut, bool inlineData,
                        RleResolveFn resolve);
// Writes the block as "RLE2". Errors: "BADPARAMS" (no file or block),
// "LOCKFAIL" (no data, or palette entries that cannot be locked),
// "WHATAMESS" (mapped form without append function, or a failed append),
// or the first failing write's error.
const char* WriteRleBlock(CFile* file, const CRleBlock* block, bool inlineData,
                          RleAppendFn append);

// A blitter draws block rows sourceY .. sourceY + height - 1 and columns
// sourceX .. sourceX + width - 1 (already inside the block) with the block
// pixel (sourceX, sourceY) at destination (x, y) (already inside the
// bitmap). Destination pixels under transparent runs keep their value.
typedef void (*RleBlitter)(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                           int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                           const void* extra);

// The extra argument of the 8-bit blend blitter.
struct RleBlendExtra {
  const uint8_t* table;     // 32 x 32 blend table
  const uint16_t* colours;  // 256 colours
};

// extra ignored: copies 555 colours.
void BlitRle16Copy(const CRleBlock*, CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, const void* extra);
// extra: 256 16-bit colours, or null for the block's own palette (padded to
// 256 with 0; nothing drawn without one).
void BlitRle8Palette(const CRleBlock*, CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, const void* extra);
// extra ignored: each destination pixel under an opaque run is halved.
void BlitRleShadow(const CRleBlock*, CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, const void* extra);
// extra: a 32 x 32 blend table T; channel = T[source * 32 + destination].
void BlitRle16Blend(const CRleBlock*, CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t,
                    int32_t, const void* extra);
// extra: an RleBlendExtra; the index is looked up, then blended.
void BlitRle8Blend(const CRleBlock*, CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, const void* extra);

// The two tables (64 entries each) and the table in use (null until
// InstallRleBlitters). Drawing is not re-entrant: image drawing switches the
// table in use around a single blit.
extern RleBlitter g_rleDefaultBlitTable[64];
extern RleBlitter g_rleBlendBlitTable[64];
extern RleBlitter* g_rleBlitTable;

// Clears the default table, enters its three blitters and selects it.
void InstallRleBlitters();
// Clears the blend table and enters its two blitters.
void InstallRleBlendBlitters();
