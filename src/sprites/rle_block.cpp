// Sprite blocks: the encoder, the "RLE2" reader and writer, validation, the
// hit test, clipping and the blitters.
//
// Design: a block is trusted only after ValidateRleData has walked every row
// once (at creation the encoder guarantees the rules; at reading the
// validator checks them), so the hit test and the blitters walk rows with no
// bounds checks. Clipping happens once per draw in Draw/DrawToBitmap; the
// blitters share one row walker (WalkRows) that hands each visible part of
// an opaque run to a small per-blitter operation.
#include "sprites/rle_block.h"

#include <cstring>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "sprites/rle_block_internal.h"

namespace {

// The header is packed: 4 bytes of magic, then width, height, a 2-byte type, data size, palette
// count, wide flag and key, so 4 + 4 + 4 + 2 + 4 * 4 = 30. The 2-byte type leaves the fields after
// it unaligned, which is why they go through the load and store helpers.
constexpr uint32_t kHeaderSize = 30;
constexpr uint32_t kMaxPaletteCount = 256;

// Block data the class owns comes from this allocator and goes back to it in Clear, so a buffer
// put into m_data with m_ownsData set must be allocated here.
void* Alloc(uint32_t size) { return CMemAllocator::Get()->Alloc(size); }
void Free(void* block) { CMemAllocator::Get()->Free(block); }

// Largest encoding of a width x height rectangle (the encoder's buffer:
// (pixel bytes + 2) per pixel and 5 per row, the 32-bit table included).
uint64_t MaxEncodedSize(int32_t width, int32_t height, int32_t pixelBytes) {
  // The worst case is a pair for each pixel, since no pair the encoder writes covers less than
  // one. A 10 x 2 rectangle of 16-bit pixels gives (4 * 10 + 5) * 2 = 90 bytes. The sum is done in
  // 64 bits because the largest sides would overflow 32.
  return (static_cast<uint64_t>(pixelBytes + 2) * static_cast<uint64_t>(width) + 5) *
         static_cast<uint64_t>(height);
}

// There is no bounds check here: the caller must know that the table has an entry for the row.
inline uint32_t OffsetAt(const uint8_t* data, bool wide, int32_t row) {
  return wide ? RleLoad32(data + 4 * row) : RleLoad16(data + 2 * row);
}

}  // namespace

// Adds the label to the call trace, if there is one, before asking for the context text, so that
// the text can include it. A null error is allowed and logged as "(no error)"; ReadMappedData
// passes one when the marker is wrong.
void RleReportFailure(const char* label, const char* error) {
  if (CCallTrace* trace = GetCallTrace()) trace->Append(label);
  const char* context = CallContextText();
  GetLog()->Error("%s: %s", context ? context : label, error ? error : "(no error)");
}

// A short read counts as a failure even when the file reports none, so a null result means the
// buffer is full.
const char* RleRead(CFile* file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  const char* err = file->Read(buffer, count, &done);
  return err ? err : done != count ? ERR_EOF : nullptr;
}

const char* RleWrite(CFile* file, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  const char* err = file->Write(buffer, count, &done);
  return err ? err : done != count ? ERR_WRITEFAIL : nullptr;
}

// 0 is a valid answer (a mask stores no pixels), so callers must test for a negative value, not
// for zero.
int32_t RleBytesPerPixel(int16_t type) {
  switch (type) {
    case 1: return 1;
    case 3:
    case 6: return 2;
    case 4: return 3;
    case 5: return 4;
    case RLE_TYPE_MASK: return 0;
    default: return -1;
  }
}

const char* ValidateRleData(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                            int16_t type, bool wideOffsets) {
  const int32_t pixelBytes = RleBytesPerPixel(type);
  if (!data || pixelBytes < 0 || width < 1 || height < 1) return ERR_INVALIDFORMAT;
  const uint64_t table = static_cast<uint64_t>(height) * (wideOffsets ? 4 : 2);
  // Must come before the row loop, which reads an offset from the table for each row.
  if (table > size) return ERR_INVALIDFORMAT;
  for (int32_t r = 0; r < height; ++r) {
    uint64_t p = OffsetAt(data, wideOffsets, r);
    // An offset may not point back into the table or at the end of the data, since a row needs at
    // least one pair.
    if (p < table || p >= size) return ERR_INVALIDFORMAT;
    int64_t pos = 0;
    while (pos < width) {
      // The pair itself must be inside the data before its two counts are read. A pair of two
      // zeros does not move pos, but p still grows by 2, so the loop ends at this check at the
      // latest.
      if (p + 2 > size) return ERR_INVALIDFORMAT;
      const uint32_t copy = data[p + 1];
      pos += data[p] + copy;
      p += 2 + static_cast<uint64_t>(copy) * pixelBytes;
      // Going past the width is an error, not something to cut: with width 10, the pairs (4,3)
      // (2,1) end at exactly 10 and pass, while (4,3) (2,2) reach 11 and fail.
      if (pos > width || p > size) return ERR_INVALIDFORMAT;
    }
  }
  return nullptr;
}

CRleBlock::~CRleBlock() { Clear(); }

void CRleBlock::Clear() {
  // Data of the mapped form belongs to whoever resolved it, so only the owned form is freed. The
  // fields are then set back to their initial values, which makes a second Clear harmless and lets
  // Create reuse the object.
  if (m_ownsData) Free(m_data);
  delete m_palette;
  m_data = nullptr;
  m_ownsData = 0;
  m_width = m_height = 0;
  m_bitsPerPixel = m_type = 0;
  m_dataSize = 0;
  m_palette = nullptr;
  m_key = -1;
  m_wideOffsets = 1;
}

uint32_t CRleBlock::RowOffset(int32_t row) const { return OffsetAt(m_data, m_wideOffsets, row); }

// --- Encoding -------------------------------------------------------------

namespace {

// Source pixel equals the key, compared at the source's depth.
inline bool IsKey(const uint8_t* p, int32_t bytes, uint32_t key) {
  // The key is cut to the pixel's depth, so a key of -1 matches 0xFF in 8-bit pixels and 0xFFFF in
  // 16-bit ones.
  switch (bytes) {
    case 1: return p[0] == (key & 0xFF);
    case 2: return RleLoad16(p) == (key & 0xFFFF);
    case 3: return (p[0] | (p[1] << 8) | (p[2] << 16)) == static_cast<int32_t>(key & 0xFFFFFF);
    case 4: return RleLoad32(p) == key;
    default: return false;
  }
}

// Encodes one source row of `width` pixels at `src` into `out`; answers the
// bytes written.
uint32_t EncodeRow(const uint8_t* src, int32_t width, int32_t srcBytes, int32_t outBytes,
                   uint32_t key, uint8_t* out) {
  uint8_t* o = out;
  int32_t x = 0;
  while (x < width) {
    // Both counts are single bytes, so long runs are split: 300 transparent pixels followed by 5
    // opaque ones become (255,0) (45,5), and 300 opaque ones become (0,255) (0,45).
    uint32_t skip = 0;
    while (skip < 255 && x < width && IsKey(src + x * srcBytes, srcBytes, key)) ++skip, ++x;
    *o++ = static_cast<uint8_t>(skip);
    // The count's place is kept now and filled in after the run, when its length is known.
    uint8_t* copyCount = o++;
    uint32_t copy = 0;
    while (copy < 255 && x < width && !IsKey(src + x * srcBytes, srcBytes, key)) {
      // For a mask outBytes is 0: the pixels are counted but nothing is stored, while srcBytes
      // still steps through the source.
      std::memcpy(o, src + x * srcBytes, outBytes);
      o += outBytes;
      ++copy, ++x;
    }
    *copyCount = static_cast<uint8_t>(copy);
  }
  return static_cast<uint32_t>(o - out);
}

}  // namespace

const char* CRleBlock::Create(CBitmap* source, int32_t key, const TRect* rect, bool shadow) {
  CallContextScope scope(" RLE Create");
  // The old contents go first, so they are lost even when the parameters turn out to be bad. This
  // also leaves m_palette null, and nothing later in Create sets it.
  Clear();
  if (!source || !source->GetPixelBlock()) return ERR_BADPARAMS;
  // Rectangles are inclusive, hence the - 1 here and the + 1 when width and height are taken from
  // r.
  TRect r{0, 0, source->GetWidth() - 1, source->GetHeight() - 1};
  if (rect) {
    if (rect->IsEmpty() || rect->left < 0 || rect->top < 0 || rect->right > r.right ||
        rect->bottom > r.bottom) {
      return ERR_BADPARAMS;
    }
    r = *rect;
  }
  if (r.IsEmpty()) return ERR_BADPARAMS;
  m_width = r.right - r.left + 1;
  m_height = r.bottom - r.top + 1;
  m_key = key;
  m_type = shadow ? RLE_TYPE_MASK : source->GetPixelType();
  m_bitsPerPixel = shadow ? 1 : source->GetBitsPerPixel();
  const char* err = Encode(source, r);
  // The limit is tested on the size with the 32-bit table. Narrowing takes off at least 2 bytes,
  // so even at 65536 each offset afterwards fits in 16 bits.
  if (!err && m_dataSize <= 65536) err = NarrowOffsets();
  // A failed narrowing leaves the encoded data in place; Clear frees it along with the sizes set
  // above.
  if (err) Clear();
  return err;
}

const char* CRleBlock::Encode(CBitmap* source, const TRect& rect) {
  const int32_t srcBytes = source->GetBitsPerPixel() / 8;
  // Source and output sizes differ only for masks, which read real pixels to find the key but
  // store none.
  const int32_t outBytes = m_type == RLE_TYPE_MASK ? 0 : srcBytes;
  const uint64_t capacity = MaxEncodedSize(m_width, m_height, outBytes);
  // The allocator and m_dataSize work with 32-bit sizes, so a larger worst case is refused before
  // the cast below could cut it.
  if (capacity > 0xFFFFFFFFu) return ERR_ALLOCFAIL;
  uint8_t* buffer = static_cast<uint8_t*>(Alloc(static_cast<uint32_t>(capacity)));
  if (!buffer) return ERR_ALLOCFAIL;
  // The source must stay locked while its pixels are read, so the address of the first row is
  // taken only after this. The buffer is not yet in m_data and has to be freed by hand if the lock
  // fails.
  ScopedMemLock lock(source->GetPixelBlock());
  if (!lock) {
    Free(buffer);
    return ERR_LOCKFAIL;
  }
  const uint8_t* row = static_cast<const uint8_t*>(source->PixelAddress(rect.left, rect.top));
  // Offsets count from the start of the data, so the first row begins right after the 32-bit
  // table: at 40 for a height of 10.
  uint32_t at = 4 * static_cast<uint32_t>(m_height);
  for (int32_t y = 0; y < m_height; ++y, row += source->GetPitch()) {
    RleStore32(buffer + 4 * y, at);
    at += EncodeRow(row, m_width, srcBytes, outBytes, static_cast<uint32_t>(m_key), buffer + at);
  }
  // The shrinking reallocation may move the block: keep what it returns.
  uint8_t* shrunk = static_cast<uint8_t*>(CMemAllocator::Get()->Realloc(buffer, at));
  // When the reallocation gives null, the block goes on with the full-size buffer; m_dataSize
  // counts only the bytes used either way.
  m_data = shrunk ? shrunk : buffer;
  m_dataSize = at;
  m_ownsData = 1;
  m_wideOffsets = 1;
  return nullptr;
}

// Rewrites the 32-bit row-offset table as a 16-bit one (small blocks).
const char* CRleBlock::NarrowOffsets() {
  // The table loses 2 bytes per row, and each row moves forward by that total. With height 10 and
  // 200 bytes of data, shrink is 20, the new size 180, and a row at offset 40 is now at 20.
  const uint32_t shrink = 2 * static_cast<uint32_t>(m_height);
  const uint32_t newSize = m_dataSize - shrink;
  uint8_t* narrow = static_cast<uint8_t*>(Alloc(newSize));
  if (!narrow) return ERR_ALLOCFAIL;
  for (int32_t r = 0; r < m_height; ++r) RleStore16(narrow + 2 * r, RleLoad32(m_data + 4 * r) - shrink);
  // 2 * shrink is the size of the old table, so this copies the rows alone, unchanged.
  std::memcpy(narrow + shrink, m_data + 2 * shrink, m_dataSize - 2 * shrink);
  if (m_ownsData) Free(m_data);
  // The members change only after the copy is complete, so a failed allocation above leaves the
  // block as it was.
  m_data = narrow;
  m_ownsData = 1;
  m_dataSize = newSize;
  m_wideOffsets = 0;
  return nullptr;
}

// --- Hit test -------------------------------------------------------------

int32_t CRleBlock::IsTransparentAt(int32_t x, int32_t y) const {
  // An empty block answers transparent everywhere, so the walk below can rely on data and a valid
  // row.
  if (!m_data || x < 0 || x >= m_width || y < 0 || y >= m_height) return 1;
  const int32_t pixelBytes = RleBytesPerPixel(m_type);
  const uint8_t* p = m_data + RowOffset(y);
  int32_t pos = 0;
  // pos is the end of the run just passed. For the pairs (4,3) (2,1), x = 3 is below 4 and
  // transparent, x = 5 is below 7 and opaque, x = 8 is below 9 and transparent. A row adds up to
  // the width, so one of the tests answers before the loop runs out.
  while (pos < m_width) {
    pos += p[0];
    if (x < pos) return 1;
    pos += p[1];
    if (x < pos) return 0;
    p += 2 + p[1] * pixelBytes;
  }
  return 0;
}

// --- Stream form ----------------------------------------------------------

namespace {

// Holds the parsed values, not the byte layout: the compiler pads after the 16-bit type, so the
// raw header cannot be copied over it.
struct RleHeader {
  int32_t width, height;
  int16_t type;
  uint32_t dataSize, paletteCount;
  int32_t wide, key;
};

// Reads the fields by byte offset; the first 4 bytes are the magic, which the caller compares.
// Sizes become signed here, so 0xFFFFFFFF turns into -1 and fails the range check.
void ParseHeader(const uint8_t* h, RleHeader* out) {
  out->width = static_cast<int32_t>(RleLoad32(h + 4));
  out->height = static_cast<int32_t>(RleLoad32(h + 8));
  out->type = static_cast<int16_t>(RleLoad16(h + 12));
  out->dataSize = RleLoad32(h + 14);
  out->paletteCount = RleLoad32(h + 18);
  out->wide = static_cast<int32_t>(RleLoad32(h + 22));
  out->key = static_cast<int32_t>(RleLoad32(h + 26));
}

// Header values in range, checked before any of them sizes an allocation.
bool HeaderInRange(const RleHeader& h) {
  const int32_t pixelBytes = RleBytesPerPixel(h.type);
  if (pixelBytes < 0 || h.width < 1 || h.height < 1 || h.width > kRleMaxSide ||
      h.height > kRleMaxSide || h.paletteCount > kMaxPaletteCount) {
    return false;
  }
  const uint64_t table = static_cast<uint64_t>(h.height) * (h.wide ? 4 : 2);
  // A 10 x 2 block of type 3 with wide offsets needs at least 8 bytes for its table and at most 90
  // in all. This is only a bound on the size; ValidateRleData checks the contents later.
  return h.dataSize >= table && h.dataSize <= MaxEncodedSize(h.width, h.height, pixelBytes);
}

// The header has no field for the depth, so it is derived from the type. Types 4, 5 and 6 get 0;
// code that steps through pixels uses RleBytesPerPixel instead.
int16_t BitsPerPixelOfBlockType(int16_t type) {
  switch (type) {
    case 1: return 8;
    case 3: return 16;
    case RLE_TYPE_MASK: return 1;
    default: return 0;
  }
}

const char* ReadPaletteEntries(CFile* file, uint32_t count, CPalette** out) {
  CPalette* palette = new CPalette;
  const char* err = palette->SetCount(count);
  if (!err) {
    // The inner scope releases the lock before the palette may be deleted below. Entries take 4
    // bytes each.
    ScopedMemLock entries(palette->GetEntries());
    err = entries ? RleRead(file, entries.As<void>(), 4 * count) : ERR_LOCKFAIL;
  }
  if (err) {
    delete palette;
    return err;
  }
  *out = palette;
  return nullptr;
}

}  // namespace

// Reads the mapped form's marker and reference and resolves them.
static const char* ReadMappedData(CFile* file, RleResolveFn resolve, uint32_t size,
                                  const uint8_t** dataOut, bool* noMarker) {
  if (!resolve) {
    RleReportFailure("no resolve fun", ERR_WHATAMESS);
    return ERR_WHATAMESS;
  }
  uint8_t marker[4];
  const char* err = RleRead(file, marker, 4);
  // Two cases share this branch: a failed read returns its error, while a wrong marker returns
  // null and sets noMarker, so the caller must test both.
  if (err || std::memcmp(marker, "pamm", 4) != 0) {
    RleReportFailure("cantread -mmap-", err);
    *noMarker = err == nullptr;
    return err;
  }
  uint8_t ref[4];
  if ((err = RleRead(file, ref, 4))) {
    RleReportFailure("cantread dwtoken", err);
    return err;
  }
  *dataOut = resolve(RleLoad32(ref), size);
  if (!*dataOut) {
    RleReportFailure("cantresolve mmap", ERR_WHATAMESS);
    return ERR_WHATAMESS;
  }
  return nullptr;
}

CRleBlock* ReadRleBlock(CFile* file, const char** errorOut, bool inlineData,
                        RleResolveFn resolve) {
  CallContextScope scope(" Load RLE");
  const char* err = nullptr;
  CRleBlock* block = nullptr;
  // The common way out for failures: deleting the block also frees its palette and any data it
  // owns. A null label means the failure has already been reported.
  auto fail = [&](const char* label, const char* error) -> CRleBlock* {
    if (label) RleReportFailure(label, error);
    delete block;
    if (errorOut) *errorOut = error;
    return nullptr;
  };
  if (!file) return fail(RLE_HERE, ERR_BADPARAMS);
  uint8_t raw[kHeaderSize];
  // The steps follow the order of the stream: header, palette, then data. Each read moves the file
  // position, so they cannot be swapped.
  if ((err = RleRead(file, raw, kHeaderSize))) return fail(RLE_HERE, err);
  if (std::memcmp(raw, "RLE2", 4) != 0) return fail(RLE_HERE, ERR_INVALIDFORMAT);
  RleHeader h;
  ParseHeader(raw, &h);
  if (!HeaderInRange(h)) return fail(RLE_HERE, ERR_INVALIDFORMAT);
  block = new CRleBlock;
  block->m_width = h.width;
  block->m_height = h.height;
  block->m_type = h.type;
  block->m_bitsPerPixel = BitsPerPixelOfBlockType(h.type);
  block->m_dataSize = h.dataSize;
  block->m_key = h.key;
  block->m_wideOffsets = h.wide ? 1 : 0;
  if (h.paletteCount && (err = ReadPaletteEntries(file, h.paletteCount, &block->m_palette))) {
    return fail(RLE_HERE, err);
  }
  if (inlineData) {
    // The file must hold the data before a block is allocated for it.
    const uint32_t size = file->GetSize(), at = file->Tell();
    // Guards against a position past the end, where the subtraction would wrap. With a size of 100
    // and a position of 40, a data size of 61 is refused.
    if (h.dataSize > (size > at ? size - at : 0)) return fail(RLE_HERE, ERR_EOF);
    block->m_data = static_cast<uint8_t*>(Alloc(h.dataSize));
    if (!block->m_data) return fail(RLE_HERE, ERR_ALLOCFAIL);
    // Set before the read, so that a failed read frees the buffer when the block is deleted.
    block->m_ownsData = 1;
    if ((err = RleRead(file, block->m_data, h.dataSize))) return fail(RLE_HERE, err);
  } else {
    const uint8_t* mapped = nullptr;
    bool noMarker = false;
    if ((err = ReadMappedData(file, resolve, h.dataSize, &mapped, &noMarker)) || noMarker) {
      // ReadMappedData has logged the cause, so no label is passed. With a wrong marker err is
      // null, and the caller gets a null block and a null error.
      return fail(nullptr, err);
    }
    block->m_data = const_cast<uint8_t*>(mapped);  // never written, never freed
    // The block only points at the resolved memory, which must therefore outlive it.
    block->m_ownsData = 0;
  }
  // Runs for both forms, because the walkers follow offsets and counts without checking them.
  if ((err = ValidateRleData(block->m_data, h.dataSize, h.width, h.height, h.type, h.wide != 0))) {
    return fail(RLE_HERE, err);
  }
  // *errorOut is not touched on success, so callers should go by the returned pointer.
  return block;
}

const char* WriteRleBlock(CFile* file, const CRleBlock* block, bool inlineData,
                          RleAppendFn append) {
  CallContextScope scope(" Save RLE");
  if (!file || !block) return ERR_BADPARAMS;
  if (!block->GetData()) return ERR_LOCKFAIL;
  CPalette* palette = block->GetPalette();
  const uint32_t count = palette ? palette->GetCount() : 0;
  uint8_t h[kHeaderSize];
  std::memcpy(h, "RLE2", 4);
  RleStore32(h + 4, static_cast<uint32_t>(block->GetWidth()));
  RleStore32(h + 8, static_cast<uint32_t>(block->GetHeight()));
  RleStore16(h + 12, static_cast<uint16_t>(block->GetType()));
  RleStore32(h + 14, block->GetDataSize());
  RleStore32(h + 18, count);
  RleStore32(h + 22, block->HasWideOffsets() ? 1 : 0);
  RleStore32(h + 26, static_cast<uint32_t>(block->GetKey()));
  // Output goes straight to the file; a failure from here on leaves the parts already written.
  if (const char* err = RleWrite(file, h, kHeaderSize)) return err;
  if (count) {
    ScopedMemLock entries(palette->GetEntries());
    if (!entries) return ERR_LOCKFAIL;
    if (const char* err = RleWrite(file, entries.As<void>(), 4 * count)) return err;
  }
  if (inlineData) return RleWrite(file, block->GetData(), block->GetDataSize());
  if (!append) return ERR_WHATAMESS;
  if (const char* err = RleWrite(file, "pamm", 4)) return err;
  // The data goes to the append function and only its reference into this file. -1 is reserved for
  // failure and is never written.
  const int32_t ref = append(block->GetData(), block->GetDataSize());
  if (ref == -1) return ERR_WHATAMESS;
  uint8_t r[4];
  RleStore32(r, static_cast<uint32_t>(ref));
  return RleWrite(file, r, 4);
}

// --- Clipping -------------------------------------------------------------

namespace {

// One axis of a draw: destination position, length and source position.
struct Span {
  // 64-bit so that adding an origin, or a length such as 32000, to a 32-bit coordinate cannot
  // overflow.
  int64_t pos, len, src;
};

// The source-side steps: a negative source start moves the destination,
// and the length is cut to the block.
void ClipToBlock(Span* s, int32_t blockSize) {
  // A draw at 10 of length 20 from source -3 becomes position 13, length 17, source 0. A source
  // start beyond the block gives a length of zero or less, which callers test for.
  if (s->src < 0) {
    s->len += s->src;
    s->pos -= s->src;
    s->src = 0;
  }
  if (s->src + s->len > blockSize) s->len = blockSize - s->src;
}

// The destination-side steps against an inclusive range.
void ClipToRange(Span* s, int64_t low, int64_t high) {
  // Cutting the front moves the source along: position -5, length 24, source 0 against 0 .. 99
  // becomes position 0, length 19, source 5. Source plus length stays the same, so a span already
  // cut to the block remains inside it.
  if (s->pos < low) {
    s->len -= low - s->pos;
    s->src += low - s->pos;
    s->pos = low;
  }
  if (s->pos + s->len - 1 > high) s->len = high - s->pos + 1;
}

void BlitClipped(const CRleBlock* block, CBitmap* bitmap, Span sx, Span sy, const void* extra) {
  // Never write outside the bitmap, whatever the clip rectangle says.
  ClipToRange(&sx, 0, bitmap->GetWidth() - 1);
  ClipToRange(&sy, 0, bitmap->GetHeight() - 1);
  // Clipping may leave a negative length, and the table pointer is null until InstallRleBlitters
  // has run; in both cases nothing is drawn.
  if (sx.len <= 0 || sy.len <= 0 || !g_rleBlitTable) return;
  const int16_t type = block->GetType();
  const int16_t destType = bitmap->GetPixelType();
  // Keeps the index within the 64 entries of a table. A type-3 block on a 555 bitmap uses entry 3
  // * 8 + 3 = 27.
  if (type < 0 || type > 7 || destType < 0 || destType > 7) return;
  RleBlitter blit = g_rleBlitTable[type * 8 + destType];
  // A null entry means this pair of types has no blitter in the table in use, and the draw is
  // silently dropped.
  if (!blit) return;
  blit(block, bitmap, static_cast<int32_t>(sx.pos), static_cast<int32_t>(sy.pos),
       static_cast<int32_t>(sx.src), static_cast<int32_t>(sy.src), static_cast<int32_t>(sx.len),
       static_cast<int32_t>(sy.len), extra);
}

}  // namespace

void CRleBlock::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t sourceX, int32_t sourceY, const void* extra) const {
  if (!dc || !m_data) return;
  CBitmap* bitmap = dc->GetBitmap();
  if (!bitmap) return;
  TShortRect clip;
  TShortPoint origin;
  dc->GetClipRect(&clip);
  dc->GetOrigin(&origin);
  Span sx{x, width, sourceX};
  Span sy{y, height, sourceY};
  ClipToBlock(&sx, m_width);
  ClipToBlock(&sy, m_height);
  // Position and clip rectangle are both logical, so both get the origin added. With x = 10,
  // origin 100 and clip 0 .. 49, the draw starts at bitmap column 110 within 100 .. 149.
  sx.pos += origin.x;
  sy.pos += origin.y;
  ClipToRange(&sx, clip.left + origin.x, clip.right + origin.x);
  ClipToRange(&sy, clip.top + origin.y, clip.bottom + origin.y);
  if (sx.len <= 0 || sy.len <= 0) return;
  BlitClipped(this, bitmap, sx, sy, extra);
}

void CRleBlock::DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t sourceX, int32_t sourceY, const void* extra) const {
  if (!bitmap || !m_data) return;
  Span sx{x, width, sourceX};
  Span sy{y, height, sourceY};
  ClipToBlock(&sx, m_width);
  ClipToBlock(&sy, m_height);
  // There is no origin or clip rectangle here; the bitmap's edges, applied in BlitClipped, are the
  // only limit on the destination side.
  if (sx.len <= 0 || sy.len <= 0) return;
  BlitClipped(this, bitmap, sx, sy, extra);
}

// --- Blitters -------------------------------------------------------------

namespace {

// Walks block rows sourceY .. sourceY + height - 1 and hands every visible
// part of an opaque run to op(destination, source pixels, count). Stops a
// row once the position passes the last visible column, so nothing after a
// row's last pair is read.
template <int kPixelBytes, class Op>
inline void WalkRows(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                     int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, Op op) {
  // The lock has to be held before the pixel address is taken and until the last row is done;
  // without it nothing is drawn.
  ScopedMemLock lock(destination->GetPixelBlock());
  if (!lock) return;
  uint8_t* out = static_cast<uint8_t*>(destination->PixelAddress(x, y));
  const int32_t pitch = destination->GetPitch();
  const uint8_t* data = block->GetData();
  const bool wide = block->HasWideOffsets();
  // First block column past the visible part, in the same count as pos.
  const int32_t endColumn = sourceX + width;
  for (int32_t row = 0; row < height; ++row, out += pitch) {
    const uint8_t* p = data + OffsetAt(data, wide, sourceY + row);
    uint16_t* rowOut = reinterpret_cast<uint16_t*>(out);
    int32_t pos = 0;
    // Needs no test against the width: a valid row adds up to the width, and endColumn is at most
    // that, so one of the two breaks is always reached.
    for (;;) {
      pos += p[0];
      const int32_t count = p[1];
      const uint8_t* pixels = p + 2;
      // kPixelBytes must match the block type's stored pixel size, or p would land in the middle
      // of pixels instead of on the next pair. The blitter table pairs the two.
      p = pixels + count * kPixelBytes;
      if (pos >= endColumn) break;
      const int32_t runEnd = pos + count;
      if (runEnd > sourceX) {
        // Cuts the run to the visible columns. With sourceX 5 and endColumn 15, a run from 3 to 23
        // gives from 5 and to 15: ten pixels, starting at the run's third, drawn at the start of
        // the row.
        const int32_t from = pos < sourceX ? sourceX : pos;
        const int32_t to = runEnd < endColumn ? runEnd : endColumn;
        op(rowOut + (from - sourceX), pixels + (from - pos) * kPixelBytes, to - from);
      }
      pos = runEnd;
      if (pos >= endColumn) break;
    }
  }
}

inline uint16_t Blend555(const uint8_t* t, uint32_t s, uint32_t d) {
  // Each 5-bit channel is blended on its own, with the source as row and the destination as column
  // of the table; the highest index is 31 * 32 + 31 = 1023. Table values must stay within 0 .. 31,
  // or they would spill into the next channel.
  return static_cast<uint16_t>(t[(s & 0x1F) * 32 + (d & 0x1F)] |
                               (t[((s >> 5) & 0x1F) * 32 + ((d >> 5) & 0x1F)] << 5) |
                               (t[((s >> 10) & 0x1F) * 32 + ((d >> 10) & 0x1F)] << 10));
}

// A palette's 555 table padded to 256 entries with 0; false without one.
bool OwnColours(const CRleBlock* block, uint16_t* colours) {
  CPalette* palette = block->GetPalette();
  if (!palette) return false;
  // The 555 table is built on first use and then kept by the palette; a non-null result from the
  // build counts as failure.
  if (!palette->Get555Table() && palette->Build555Table()) return false;
  ScopedMemLock table(palette->Get555Table());
  if (!table) return false;
  // With 16 palette entries, 32 bytes are copied and the other 240 colours stay 0, so each
  // possible index byte finds an entry.
  const uint32_t n = palette->GetCount() < 256 ? palette->GetCount() : 256;
  std::memset(colours, 0, 512);
  std::memcpy(colours, table.As<uint16_t>(), 2 * n);
  return true;
}

}  // namespace

void BlitRle16Copy(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                   int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, const void*) {
  WalkRows<2>(block, destination, x, y, sourceX, sourceY, width, height,
              [](uint16_t* d, const uint8_t* s, int32_t n) { std::memcpy(d, s, 2 * n); });
}

void BlitRle8Palette(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                     int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                     const void* extra) {
  // Must live until WalkRows returns, since the lambda keeps only a pointer to the colours.
  uint16_t own[256];
  const uint16_t* colours = static_cast<const uint16_t*>(extra);
  if (!colours) {
    if (!OwnColours(block, own)) return;
    colours = own;
  }
  WalkRows<1>(block, destination, x, y, sourceX, sourceY, width, height,
              [colours](uint16_t* d, const uint8_t* s, int32_t n) {
                for (int32_t i = 0; i < n; ++i) d[i] = colours[s[i]];
              });
}

void BlitRleShadow(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                   int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, const void*) {
  WalkRows<0>(block, destination, x, y, sourceX, sourceY, width, height,
              [](uint16_t* d, const uint8_t*, int32_t n) {
                // The shift halves all three channels at once, and the mask clears bits 4 and 9,
                // where the lowest bit of the channel above lands. 0x7FFF becomes 0x3DEF: each
                // channel goes from 31 to 15.
                for (int32_t i = 0; i < n; ++i) d[i] = static_cast<uint16_t>((d[i] >> 1) & 0x3DEF);
              });
}

void BlitRle16Blend(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                    int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    const void* extra) {
  const uint8_t* table = static_cast<const uint8_t*>(extra);
  if (!table) return;
  WalkRows<2>(block, destination, x, y, sourceX, sourceY, width, height,
              [table](uint16_t* d, const uint8_t* s, int32_t n) {
                // Source pixels follow 2-byte pairs in a byte stream and may lie at odd addresses,
                // so they are loaded through the helper; the destination is read and written
                // directly.
                for (int32_t i = 0; i < n; ++i) d[i] = Blend555(table, RleLoad16(s + 2 * i), d[i]);
              });
}

void BlitRle8Blend(const CRleBlock* block, CBitmap* destination, int32_t x, int32_t y,
                   int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                   const void* extra) {
  const RleBlendExtra* e = static_cast<const RleBlendExtra*>(extra);
  // Unlike BlitRle8Palette, this does not fall back to the block's own palette: without colours
  // nothing is drawn.
  if (!e || !e->table || !e->colours) return;
  const uint8_t* table = e->table;
  const uint16_t* colours = e->colours;
  WalkRows<1>(block, destination, x, y, sourceX, sourceY, width, height,
              [table, colours](uint16_t* d, const uint8_t* s, int32_t n) {
                for (int32_t i = 0; i < n; ++i) d[i] = Blend555(table, colours[s[i]], d[i]);
              });
}

RleBlitter g_rleDefaultBlitTable[64];
RleBlitter g_rleBlendBlitTable[64];
RleBlitter* g_rleBlitTable = nullptr;

// Must run before the first draw. Calling it again gives the same table and makes the default one
// current again.
void InstallRleBlitters() {
  for (RleBlitter& b : g_rleDefaultBlitTable) b = nullptr;
  g_rleDefaultBlitTable[1 * 8 + PIXEL_TYPE_555] = BlitRle8Palette;
  g_rleDefaultBlitTable[3 * 8 + PIXEL_TYPE_555] = BlitRle16Copy;
  g_rleDefaultBlitTable[RLE_TYPE_MASK * 8 + PIXEL_TYPE_555] = BlitRleShadow;
  g_rleBlitTable = g_rleDefaultBlitTable;
}

// Fills the table but does not select it; the caller points g_rleBlitTable at it for a blended
// draw. The mask entry stays null, so shadows draw nothing through this table.
void InstallRleBlendBlitters() {
  for (RleBlitter& b : g_rleBlendBlitTable) b = nullptr;
  g_rleBlendBlitTable[3 * 8 + PIXEL_TYPE_555] = BlitRle16Blend;
  g_rleBlendBlitTable[1 * 8 + PIXEL_TYPE_555] = BlitRle8Blend;
}
