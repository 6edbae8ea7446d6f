// Game images: drawing by kind, the IMGRLE and IMGBMP files, the loading
// entry points and the blend tables.
//
// Design: a CZNRLEImage is a grid of frames, each a sprite block placed at
// its rectangle inside the cell. Drawing picks the extra argument of the
// block's blitter by kind: none (copy, shadow), 256 colours (indexed images,
// from the palette shader cache when params are given), or a blend table
// with the blend blitter table selected for that one blit. Everything read
// from a file is checked before it sizes an allocation: the grid, palette
// counts and each block (rle_block.h validates its rows).
#include "sprites/zn_image.h"

#include <climits>
#include <cstring>
#include <new>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "sprites/rle_block.h"
#include "sprites/rle_block_internal.h"
#include "sprites/rle_pack.h"

DM_DEFINE_CLASS(CZNImage)
DM_DEFINE_CLASS(CZNRLEImage)
DM_DEFINE_CLASS(CZNBmpImage)

int32_t CZNImage::IsTransparentAt(int32_t, int32_t) { return 0; }

// --- Blend tables ---------------------------------------------------------

namespace {

enum BlendFamily { kTranslucency, kLightening, kDarkening, kFamilies };
// One slot per family and percentage from 0 to 100, null until first asked for. The tables are
// shared by all images and belong to this array.
uint8_t* g_blendTables[kFamilies][101];

// Blends one 5-bit channel: s is the source, d the destination (both 0 to 31), a the percentage.
// With a = 50, translucency of 31 over 0 gives 15, lightening 10 by 31 gives 10 + 10 = 20, and
// darkening 20 by 0 gives 20 - 10 = 10. Adding 3099 rounds the darkening step up, so even a = 1
// takes 1 down to 0, while a source of 31 leaves d unchanged. Results stay within 0 to 31.
uint8_t Blend(BlendFamily family, int32_t s, int32_t d, int32_t a) {
  switch (family) {
    case kTranslucency: return static_cast<uint8_t>((s * a + d * (100 - a)) / 100);
    case kLightening: return static_cast<uint8_t>(d + s * a * (31 - d) / 3100);
    default: return static_cast<uint8_t>(d - (d * a * (31 - s) + 3099) / 3100);
  }
}

// Builds a table on first use and returns the stored one afterwards. Percentages outside 0 to 100
// are clamped, so 127 shares the slot of 100. A failed allocation returns null and leaves the slot
// null, so the next call tries again.
const uint8_t* BlendTable(BlendFamily family, int32_t percent) {
  const int32_t a = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  uint8_t*& table = g_blendTables[family][a];
  if (!table) {
    table = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(32 * 32));
    if (!table) return nullptr;
    for (int32_t s = 0; s < 32; ++s) {
      // The source channel picks the row of 32 and the destination channel the column; the
      // blitters' lookups must use the same order.
      for (int32_t d = 0; d < 32; ++d) table[s * 32 + d] = Blend(family, s, d, a);
    }
  }
  return table;
}

}  // namespace

const uint8_t* GetTranslucencyTable(int32_t percent) { return BlendTable(kTranslucency, percent); }
const uint8_t* GetLighteningTable(int32_t percent) { return BlendTable(kLightening, percent); }
const uint8_t* GetDarkeningTable(int32_t percent) { return BlendTable(kDarkening, percent); }

// Pointers returned by the table getters are dead after this call. Setting each slot back to null
// makes the next lookup build its table again.
void FreeZNBlendTables() {
  for (auto& family : g_blendTables) {
    for (uint8_t*& table : family) {
      CMemAllocator::Get()->Free(table);
      table = nullptr;
    }
  }
}

// --- Little helpers -------------------------------------------------------

namespace {

const char* WriteInt(CFile* file, int32_t value) {
  uint8_t b[4];
  RleStore32(b, static_cast<uint32_t>(value));
  return RleWrite(file, b, 4);
}

// The buffer holds five values, so count must not exceed 5; the largest request is the image
// header in CZNRLEImage::Load.
const char* ReadInts(CFile* file, int32_t* values, uint32_t count) {
  uint8_t b[4 * 5];
  if (const char* err = RleRead(file, b, 4 * count)) return err;
  for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(RleLoad32(b + 4 * i));
  return nullptr;
}

// 256 colours of a palette's 555 table (built when missing), zero-padded
// into `buffer` when the palette has fewer; null without a table.
const uint16_t* PaletteColours(CPalette* palette, uint16_t* buffer) {
  if (!palette) return nullptr;
  if (!palette->Get555Table() && palette->Build555Table()) return nullptr;
  ScopedMemLock table(palette->Get555Table());
  if (!table) return nullptr;
  // The buffer must hold 256 colours (512 bytes). A 16-colour palette fills entries 0 to 15 and
  // leaves 16 to 255 at zero, so any 8-bit index finds a value. Copying also lets the caller go on
  // using the colours once the lock on the table has ended.
  const uint32_t n = palette->GetCount() < 256 ? palette->GetCount() : 256;
  std::memset(buffer, 0, 512);
  std::memcpy(buffer, table.As<uint16_t>(), 2 * n);
  return buffer;
}

}  // namespace

// --- CZNRLEImage: frames and drawing --------------------------------------

CZNRLEImage::~CZNRLEImage() {
  FreeFrames();
  FreePalette();
}

// Relies on m_columns * m_rows being the length of m_frames, so the three change together. The
// bounds go back to an empty rectangle, which LoadFrames takes to mean that no frame has been
// counted yet.
void CZNRLEImage::FreeFrames() {
  if (m_frames) {
    for (int32_t i = 0; i < m_columns * m_rows; ++i) delete m_frames[i].block;
    delete[] m_frames;
  }
  m_frames = nullptr;
  m_columns = m_rows = 0;
  m_bounds = TRect{0, 0, -1, -1};
}

void CZNRLEImage::FreePalette() {
  delete m_palette;
  m_palette = nullptr;
}

// Stores the position unchecked, even before any frames exist; CurrentIndex clamps it at each use.
// It never reports an error.
const char* CZNRLEImage::SetFrame(int32_t column, int32_t row) {
  m_column = column;
  m_row = row;
  return nullptr;
}

// Frames are stored row by row. In a grid of 4 columns and 2 rows, column 9 and row 1 clamp to
// column 3, row 1 and give 1 * 4 + 3 = 7. The answer is -1 without frames, which callers must test
// before indexing.
int32_t CZNRLEImage::CurrentIndex() const {
  if (!m_frames || m_columns < 1 || m_rows < 1) return -1;
  const int32_t c = m_column < 0 ? 0 : m_column >= m_columns ? m_columns - 1 : m_column;
  const int32_t r = m_row < 0 ? 0 : m_row >= m_rows ? m_rows - 1 : m_row;
  return r * m_columns + c;
}

// Either output may be null when the caller does not want it. Without a current frame the block is
// null and the rectangle empty.
void CZNRLEImage::GetCurrentFrame(CRleBlock** block, TRect* rect) {
  const int32_t i = CurrentIndex();
  if (block) *block = i < 0 ? nullptr : m_frames[i].block;
  if (rect) *rect = i < 0 ? TRect{0, 0, -1, -1} : m_frames[i].rect;
}

void CZNRLEImage::GetFrameRect(TRect* out) { GetCurrentFrame(nullptr, out); }

// The point is given in cell coordinates and moved to the block's own origin. A frame without a
// block counts as transparent everywhere.
int32_t CZNRLEImage::IsTransparentAt(int32_t x, int32_t y) {
  CRleBlock* block;
  TRect rect;
  GetCurrentFrame(&block, &rect);
  return block ? block->IsTransparentAt(x - rect.left, y - rect.top) : 1;
}

void CZNRLEImage::BlitFrameToBitmap(CBitmap* bitmap, int32_t x, int32_t y,
                                    const ImageDrawParams* params) {
  if (bitmap) Blit(nullptr, bitmap, x, y, params);
}

void CZNRLEImage::BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams* params) {
  if (dc) Blit(dc, nullptr, x, y, params);
}

// Shared by both public blits, which pass exactly one non-null target. The kind decides what the
// block's blitter receives as its extra argument, and the argument must suit the blitter table in
// use: the normal table gets colours or null, the blend table gets a blend table alone or one
// paired with colours.
void CZNRLEImage::Blit(CDC* dc, CBitmap* bitmap, int32_t x, int32_t y,
                       const ImageDrawParams* params) {
  CRleBlock* block;
  TRect rect;
  GetCurrentFrame(&block, &rect);
  // Load keeps the kind just as the file gives it, so unknown values are sorted out here and draw
  // nothing.
  if (!block || m_kind < 0 || m_kind > ZN_KIND_BLEND || m_kind == ZN_KIND_INVALID) return;
  const int32_t dx = x + rect.left, dy = y + rect.top;
  auto draw = [&](const void* extra) {
    if (dc) {
      block->Draw(dc, dx, dy, 32000, 32000, 0, 0, extra);
    } else {
      block->DrawToBitmap(bitmap, dx, dy, 32000, 32000, 0, 0, extra);
    }
  };
  // Draws through the blend blitter table for this one blit.
  auto drawBlended = [&](const void* extra) {
    // The table pointer is global, so it must be put back after the draw; otherwise every later
    // blit would go through the blend blitters with an argument meant for the normal ones.
    RleBlitter* previous = g_rleBlitTable;
    g_rleBlitTable = g_rleBlendBlitTable;
    draw(extra);
    g_rleBlitTable = previous;
  };
  uint16_t buffer[256];
  if (m_kind == ZN_KIND_HICOLOR || m_kind == ZN_KIND_SHADOW ||
      ((m_kind == ZN_KIND_INDEXED || m_kind == ZN_KIND_PLAYER) && !m_palette)) {
    draw(nullptr);
  } else if (m_kind == ZN_KIND_BLEND) {
    // The top bit chooses darkening and the low seven bits give the strength: 0xB2 is darkening at
    // 50. Without params the mode is 100, lightening at full strength.
    const uint8_t mode = params ? params->blendMode : 100;
    const int32_t strength = mode & 0x7F;  // limited to 100 by the table lookup
    const uint8_t* table = (mode & 0x80) ? GetDarkeningTable(strength) : GetLighteningTable(strength);
    if (!table) return;
    // Blocks of type 1 need colours to turn their pixels into 555 values before blending. The
    // image's palette goes before the block's own, and nothing is drawn when neither yields
    // colours.
    if (block->GetType() == 1) {
      RleBlendExtra extra{table, PaletteColours(m_palette ? m_palette : block->GetPalette(), buffer)};
      if (extra.colours) drawBlended(&extra);
    } else {
      drawBlended(table);
    }
  } else {
    const uint8_t opacity = params ? params->opacity : 100;
    // No table is needed from 100 upwards, where the colours are simply copied. Opacity 0 still
    // goes through a table, whose entries all equal the destination.
    const uint8_t* table = opacity < 100 ? GetTranslucencyTable(opacity) : nullptr;
    const uint16_t* colours = nullptr;
    // The shader cache is asked first; when it has no answer, or there are no params, the plain
    // palette is used.
    if (params && g_paletteShaderCache) {
      colours = g_paletteShaderCache->Lookup(params->ops, m_palette, m_kind == ZN_KIND_PLAYER);
    }
    if (!colours) colours = PaletteColours(m_palette, buffer);
    if (!colours) return;
    if (!table) {
      draw(colours);
    } else if (block->GetType() == 1) {
      RleBlendExtra extra{table, colours};
      drawBlended(&extra);
    } else {
      // A block of 16-bit pixels (a damaged file can put one in any kind of
      // image) blends through the table alone, as the blend kind's do.
      drawBlended(table);
    }
  }
}

// --- CZNRLEImage: files ---------------------------------------------------

const char* CZNRLEImage::SavePalette(CFile* file) {
  // Writes the count, then four bytes per entry. An image without a palette writes a count of 0
  // and nothing else. The player kind adds its 555 table, two bytes per colour, which LoadPalette
  // expects for that kind alone, so the two methods must change together.
  const uint32_t count = m_palette ? m_palette->GetCount() : 0;
  if (const char* err = WriteInt(file, static_cast<int32_t>(count))) return err;
  if (!count) return nullptr;
  {
    ScopedMemLock entries(m_palette->GetEntries());
    if (!entries) return ERR_LOCKFAIL;
    if (const char* err = RleWrite(file, entries.As<void>(), 4 * count)) return err;
  }
  if (m_kind != ZN_KIND_PLAYER) return nullptr;
  if (!m_palette->Get555Table() && m_palette->Build555Table()) return ERR_LOCKFAIL;
  ScopedMemLock table(m_palette->Get555Table());
  if (!table) return ERR_LOCKFAIL;
  return RleWrite(file, table.As<void>(), 2 * count);
}

// Writes the magic, five header integers, each frame's rectangle and block, and the palette last.
// When mapped is set, the blocks' data goes to the pack through RlePackAppend, so a conversion
// must have a pack open for writing.
const char* CZNRLEImage::Save(CFile* file, bool mapped) {
  CallContextScope scope(" Save RLEIMG");
  if (!file) return ERR_BADPARAMS;
  if (const char* err = RleWrite(file, "IMGRLE", 6)) return err;
  // The order must match h[0] to h[4] in Load: kind, current column and row, then the grid size.
  const int32_t header[5] = {m_kind, m_column, m_row, m_frames ? m_columns : 0,
                             m_frames ? m_rows : 0};
  for (int32_t v : header) {
    if (const char* err = WriteInt(file, v)) return err;
  }
  for (int32_t i = 0; i < GetFrameCount(); ++i) {
    const ZNFrame& f = m_frames[i];
    uint8_t r[16];
    RleStore32(r, static_cast<uint32_t>(f.rect.left));
    RleStore32(r + 4, static_cast<uint32_t>(f.rect.top));
    RleStore32(r + 8, static_cast<uint32_t>(f.rect.right));
    RleStore32(r + 12, static_cast<uint32_t>(f.rect.bottom));
    if (const char* err = RleWrite(file, r, 16)) return err;
    // The reader expects a block exactly after a non-empty rectangle.
    if (f.rect.IsEmpty()) continue;
    if (const char* err = WriteRleBlock(file, f.block, !mapped, mapped ? RlePackAppend : nullptr)) {
      return err;
    }
  }
  return SavePalette(file);
}

// Reads one rectangle per cell and a block only where the rectangle is not empty, as Save writes
// them. On an error the frames read so far stay in place for Load to free. Mapped files resolve
// their blocks through the pack.
const char* CZNRLEImage::LoadFrames(CFile* file, bool mapped) {
  const int32_t count = m_columns * m_rows;
  for (int32_t i = 0; i < count; ++i) {
    int32_t r[4];
    if (const char* err = ReadInts(file, r, 4)) return err;
    ZNFrame& f = m_frames[i];
    f.rect = TRect{r[0], r[1], r[2], r[3]};
    if (f.rect.IsEmpty()) continue;
    // The first non-empty frame replaces the bounds instead of extending them, since a union with
    // the initial rectangle at the origin would pull in point (0, 0). Frames spanning 10 to 20 and
    // 15 to 30 then give 10 to 30.
    if (m_bounds.IsEmpty()) {
      m_bounds = f.rect;
    } else {
      m_bounds.left = f.rect.left < m_bounds.left ? f.rect.left : m_bounds.left;
      m_bounds.top = f.rect.top < m_bounds.top ? f.rect.top : m_bounds.top;
      m_bounds.right = f.rect.right > m_bounds.right ? f.rect.right : m_bounds.right;
      m_bounds.bottom = f.rect.bottom > m_bounds.bottom ? f.rect.bottom : m_bounds.bottom;
    }
    const char* err = nullptr;
    f.block = ReadRleBlock(file, &err, !mapped, mapped ? RlePackResolve : nullptr);
    if (!f.block) return err ? err : ERR_INVALIDFORMAT;
    // Edges are inclusive, so left 3 and right 10 mean a width of 8. The sums use 64 bits because
    // the edges come from the file and could overflow 32. Unequal sizes are refused, so the
    // rectangles that callers see always match what is drawn.
    if (int64_t{f.rect.right} - f.rect.left + 1 != f.block->GetWidth() ||
        int64_t{f.rect.bottom} - f.rect.top + 1 != f.block->GetHeight()) {
      return ERR_INVALIDFORMAT;
    }
  }
  return nullptr;
}

const char* CZNRLEImage::LoadPalette(CFile* file) {
  int32_t count;
  if (const char* err = ReadInts(file, &count, 1)) return err;
  // PaletteColours passes on at most 256 colours. The limit also keeps 4 * count small before it
  // is used as a read size.
  if (count < 0 || count > 256) return ERR_INVALIDFORMAT;
  if (!count) return nullptr;
  m_palette = new CPalette;
  if (const char* err = m_palette->SetCount(static_cast<uint32_t>(count))) return err;
  {
    ScopedMemLock entries(m_palette->GetEntries());
    if (!entries) return ERR_LOCKFAIL;
    if (const char* err = RleRead(file, entries.As<void>(), 4 * count)) return err;
  }
  // Builds the table for every kind, which also creates the storage that the player kind then
  // overwrites with the colours from its file.
  if (const char* err = m_palette->Build555Table()) return err;
  if (m_kind != ZN_KIND_PLAYER) return nullptr;
  ScopedMemLock table(m_palette->Get555Table());
  if (!table) return ERR_LOCKFAIL;
  return RleRead(file, table.As<void>(), 2 * count);
}

// Expects the file just after the six magic bytes, which OpenZNImageFile has already consumed.
// Earlier contents are dropped first, even when the file turns out to be null or damaged.
const char* CZNRLEImage::Load(CFile* file, bool mapped) {
  CallContextScope scope(" Load RLEIMG");
  FreeFrames();
  FreePalette();
  if (!file) return ERR_BADPARAMS;
  int32_t h[5];
  if (const char* err = ReadInts(file, h, 5)) return err;
  const int32_t columns = h[3], rows = h[4];
  // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  if (columns < 1 || rows < 1 || int64_t{columns} * rows > kZNMaxFrames) {
    RleReportFailure(RLE_HERE, ERR_INVALIDFORMAT);
    return ERR_INVALIDFORMAT;
  }
  m_frames = new (std::nothrow) ZNFrame[columns * rows];
  if (!m_frames) return ERR_ALLOCFAIL;
  m_kind = h[0];
  // The grid size is set only once the array exists, so FreeFrames never walks more frames than
  // were allocated.
  m_columns = columns;
  m_rows = rows;
  m_column = h[1] < 0 ? 0 : h[1] >= columns ? columns - 1 : h[1];
  m_row = h[2] < 0 ? 0 : h[2] >= rows ? rows - 1 : h[2];
  if (const char* err = LoadFrames(file, mapped)) {
    RleReportFailure(RLE_HERE, err);
    FreeFrames();
    return err;
  }
  return LoadPalette(file);
}

// --- CZNBmpImage ----------------------------------------------------------

const char* CZNBmpImage::SetFrame(int32_t column, int32_t row) {
  return m_image.SetFrame(column, row);
}

const char* CZNBmpImage::SetFrameGrid(int32_t columns, int32_t rows) {
  return m_image.SetFrameGrid(columns, rows);
}

const char* CZNBmpImage::SetProperty(uint32_t id, uintptr_t value) {
  return m_image.SetProperty(id, value);
}

uintptr_t CZNBmpImage::GetProperty(uint32_t id) { return m_image.GetProperty(id); }

// Loads the bitmap, accepts only 555 pixels, and makes the colour of the top left pixel the
// transparent one, so that pixel of the sheet must be background. On an error the object keeps
// what it has, and the caller deletes it.
const char* CZNBmpImage::Create(const char* fileName, int32_t columns, int32_t rows, int32_t kind) {
  if (const char* err = m_image.LoadFromFile(fileName, columns, rows)) return err;
  m_ownsBitmap = true;
  CBitmap* bitmap = m_image.GetBitmap();
  if (!bitmap || bitmap->GetPixelType() != PIXEL_TYPE_555) return ERR_BADPARAMS;
  m_kind = kind;
  m_image.SetProperty(IMAGE_PROP_TRANSPARENT, static_cast<uintptr_t>(static_cast<intptr_t>(
                                                  bitmap->GetPixel(0, 0))));
  m_image.SetFrame(0, 0);
  return nullptr;
}

void CZNBmpImage::GetFrameRect(TRect* out) {
  *out = TRect{0, 0, m_image.GetWidth() - 1, m_image.GetHeight() - 1};
}

void CZNBmpImage::GetBoundingRect(TRect* out) { GetFrameRect(out); }

// Does nothing: bitmap images are drawn only to a device context, and there the draw params are
// ignored.
void CZNBmpImage::BlitFrameToBitmap(CBitmap*, int32_t, int32_t, const ImageDrawParams*) {}

void CZNBmpImage::BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams*) {
  if (dc) m_image.Draw(dc, x, y, 32000, 32000, 0, 0);
}

int32_t CZNBmpImage::IsTransparentAt(int32_t x, int32_t y) {
  if (!m_image.HasTransparentColour() || !m_image.GetBitmap()) return 0;
  // Moves the point from the current cell into the whole sheet: with cells 32 wide, x = 5 in
  // column 2 becomes 5 + 64 = 69. Without a transparent colour every point counts as opaque.
  const int32_t px = x + m_image.GetWidth() * m_image.GetColumn();
  const int32_t py = y + m_image.GetHeight() * m_image.GetRow();
  return m_image.GetBitmap()->GetPixel(px, py) == m_image.GetTransparentColor() ? 1 : 0;
}

const char* CZNBmpImage::Save(CFile* file, bool) {
  CallContextScope scope(" Save BMPIMG");
  if (!file) return ERR_BADPARAMS;
  if (const char* err = RleWrite(file, "IMGBMP", 6)) return err;
  if (const char* err = WriteBitmap(file, m_image.GetBitmap(), 0)) return err;
  // Load reads these four values back in the same order but does not use the last one, since it
  // always takes ownership of its bitmap.
  const int32_t tail[4] = {m_image.GetTransparentColor(), m_image.GetColumns(), m_image.GetRows(),
                           m_ownsBitmap ? 1 : 0};
  for (int32_t v : tail) {
    if (const char* err = WriteInt(file, v)) return err;
  }
  return nullptr;
}

const char* CZNBmpImage::Load(CFile* file, bool) {
  CallContextScope scope(" Load BMP");
  if (!file) return ERR_BADPARAMS;
  const char* err = nullptr;
  CBitmap* bitmap = ReadBitmap(file, &err, false);
  if (!bitmap) return err ? err : ERR_INVALIDFORMAT;
  int32_t tail[4];
  // Until SetBitmap takes the bitmap over, this method owns it, so each early return has to delete
  // it.
  if ((err = ReadInts(file, tail, 4))) {
    delete bitmap;
    return err;
  }
  if (tail[1] < 1 || tail[2] < 1 || int64_t{tail[1]} * tail[2] > kZNMaxFrames) {
    delete bitmap;
    return ERR_INVALIDFORMAT;
  }
  // The image always takes the bitmap it read: it is nobody else's.
  m_image.SetBitmap(bitmap, tail[1], tail[2], true);
  m_ownsBitmap = true;
  m_image.SetProperty(IMAGE_PROP_TRANSPARENT, static_cast<uintptr_t>(static_cast<intptr_t>(tail[0])));
  m_image.SetFrame(0, 0);
  return nullptr;
}

// --- Opening and loading --------------------------------------------------

namespace {

// The length test comes first because name + n - t would otherwise point before the start of a
// short name.
bool EndsWith(const char* name, const char* tail, bool ignoreCase) {
  const uint32_t n = StrLength(name), t = StrLength(tail);
  if (n < t) return false;
  return ignoreCase ? StrICompare(name + n - t, tail) == 0 : StrCompare(name + n - t, tail) == 0;
}

// name + tail into buffer (size bytes); false when it does not fit.
bool Compose(char* buffer, uint32_t size, const char* name, const char* tail) {
  if (StrLength(name) + StrLength(tail) + 1 > size) return false;
  StrAppend(StrCopy(buffer, name), tail);
  return true;
}

}  // namespace

// While the pack is open, "x.rle" is replaced by "x.rle.mmp" if that file exists; otherwise the
// plain file is read. The six magic bytes then choose the class, not the file name. The image is
// handed out even when its Load fails, so the caller must test the error and still delete *out
// when it is not null.
const char* OpenZNImageFile(const char* fileName, CZNImage** out) {
  *out = nullptr;
  if (!fileName) return ERR_BADPARAMS;
  char sibling[2048];
  bool mapped = false;
  if (IsRLEPackOpen()) {
    // This applies only while the pack is open: a name of four characters or fewer has no room for
    // a stem before ".rle".
    if (StrLength(fileName) <= 4) return ERR_FILENOTFOUND;
    if (EndsWith(fileName, ".rle", true) && Compose(sibling, sizeof sibling, fileName, ".mmp") &&
        FileExists(sibling)) {
      fileName = sibling;
      mapped = true;
    }
  }
  const char* err = nullptr;
  CFile* file = FileOpen(fileName, FILE_MODE_READ, &err);
  if (!file) return err ? err : ERR_FILENOTFOUND;
  char magic[6];
  err = RleRead(file, magic, 6);
  if (!err) {
    CZNImage* image = nullptr;
    if (std::memcmp(magic, "IMGBMP", 6) == 0) {
      // Only the IMGRLE form has a mapped variant, so a bitmap image inside a ".mmp" sibling is
      // refused.
      if (mapped) {
        err = ERR_INVALIDFORMAT;
      } else {
        image = new CZNBmpImage;
      }
    } else if (std::memcmp(magic, "IMGRLE", 6) == 0) {
      image = new CZNRLEImage;
    } else {
      err = ERR_WHATAMESS;
    }
    if (image) {
      err = image->Load(file, mapped);
      *out = image;
    }
  }
  delete file;
  return err;
}

// Tries in order: an existing ".bmp", an existing ".rle", the name with ".rle" added, and last the
// name with ".bmp" added. The columns, rows and kind serve only bitmaps, as IMGRLE files carry
// their own. Several paths return an image together with an error, so a non-null *out does not
// mean success.
const char* LoadZNImage(const char* fileName, int32_t columns, int32_t rows, int32_t kind,
                        CZNImage** out) {
  CallContextScope scope("LoadZNImage");
  *out = nullptr;
  if (!fileName) return ERR_BADPARAMS;
  // 1015 characters plus ".rle.mmp" (8) and the terminator make exactly 1024, so the Compose calls
  // below cannot fail and their results are not tested.
  if (StrLength(fileName) > 1015) return ERR_BUFFERTOOSMALL;
  char name[1024];
  const bool exists = FileExists(fileName);
  if (exists && EndsWith(fileName, ".bmp", false)) {
    CZNBmpImage* image = new CZNBmpImage;
    if (const char* err = image->Create(fileName, columns, rows, kind)) {
      delete image;
      return err;
    }
    *out = image;
    return nullptr;
  }
  if (exists && EndsWith(fileName, ".rle", false)) {
    // The caller gets an image object on this path even when nothing could be read: the empty one
    // stands in, along with the error.
    CZNImage* empty = new CZNRLEImage;
    CZNImage* read = nullptr;
    const char* err = OpenZNImageFile(fileName, &read);
    if (read) {
      delete empty;
      *out = read;
    } else {
      *out = empty;
    }
    return err;
  }
  Compose(name, sizeof name, fileName, ".rle");
  char mappedName[1024];
  Compose(mappedName, sizeof mappedName, fileName, ".rle.mmp");
  // The converted file may exist without its plain ".rle", so both are looked for. The plain name
  // is passed on either way, because OpenZNImageFile finds the sibling itself.
  if (FileExists(name) || (IsRLEPackOpen() && FileExists(mappedName))) {
    return OpenZNImageFile(name, out);
  }
  Compose(name, sizeof name, fileName, ".bmp");
  // The last resort does not check that the file exists; a failed Create returns its error and
  // leaves the new image with the caller.
  CZNBmpImage* image = new CZNBmpImage;
  *out = image;
  return image->Create(name, columns, rows, kind);
}
