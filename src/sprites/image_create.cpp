// Image creation: frame splitting, the colour histograms, the median-cut
// quantiser and the indexed and player-colour conversions.
//
// Design: every kind ends in SplitFrames over one working bitmap (the
// loaded bitmap, or an 8-bit bitmap made by the conversion), which finds
// each cell's bounding box of non-key pixels and encodes it as a block. The
// new frames replace the image's only when the whole creation succeeded.
#include "sprites/image_create.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "foundation/call_context.h"
#include "foundation/mem_str.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "sprites/rle_block.h"
#include "sprites/zn_image.h"

namespace {

// Raw pixel of a locked bitmap at its depth (24 bits: three bytes).
inline uint32_t RawPixel(const uint8_t* p, int32_t bytes) {
  // Builds the value byte by byte, lowest byte first, so p needs no alignment. Bytes 1, 2, 3 at 24
  // bits give 0x030201. An unsupported size reads as 0 without touching p.
  switch (bytes) {
    case 1: return p[0];
    case 2: return p[0] | (p[1] << 8);
    case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
    case 4: return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    default: return 0;
  }
}

// Key as GetPixel gives it, reduced to what RawPixel compares.
inline uint32_t KeyAtDepth(int32_t key, int32_t bytes) {
  // Bits above the pixel depth are masked off, because RawPixel never sets them and a key carrying
  // them would match nothing. A key of -1 becomes 0xFFFF at two bytes.
  const uint32_t k = static_cast<uint32_t>(key);
  return bytes == 1 ? k & 0xFF : bytes == 2 ? k & 0xFFFF : bytes == 3 ? k & 0xFFFFFF : k;
}

// The largest weighted component is 3 x 255 = 765, well within int16_t. MakePalette divides the
// same weights out again, so the two must change together.
ColourRecord RecordOf(int32_t red, int32_t green, int32_t blue, int32_t count) {
  ColourRecord r;
  r.c0 = static_cast<int16_t>(2 * red);
  r.c1 = static_cast<int16_t>(3 * green);
  r.c2 = static_cast<int16_t>(blue);
  r.count = count;
  return r;
}

int16_t Component(const ColourRecord& r, int32_t axis) {
  return axis == 0 ? r.c0 : axis == 1 ? r.c1 : r.c2;
}

// Needs first and count to be set and count to be at least 1, since the inverted starting bounds
// are only replaced by real records. SplitBox keeps this true by never producing an empty half.
void ComputeBounds(const ColourRecord* records, ColourBox* box) {
  for (int32_t a = 0; a < 3; ++a) {
    box->min[a] = INT16_MAX;
    box->max[a] = INT16_MIN;
  }
  for (int32_t i = box->first; i < box->first + box->count; ++i) {
    for (int32_t a = 0; a < 3; ++a) {
      box->min[a] = std::min(box->min[a], Component(records[i], a));
      box->max[a] = std::max(box->max[a], Component(records[i], a));
    }
  }
  // The score is zero exactly when all records of the box have the same colour, which marks it as
  // not splittable. Extents of 20, 30 and 10 score 400 + 900 + 100 = 1400.
  box->score = 0;
  for (int32_t a = 0; a < 3; ++a) {
    const int32_t e = box->max[a] - box->min[a];
    box->score += e * e;
  }
}

// Splits box b at the middle of its widest weighted axis; the upper part
// becomes box k.
void SplitBox(ColourRecord* records, ColourBox* boxes, int32_t b, int32_t k) {
  ColourBox& box = boxes[b];
  // On equal extents the second axis wins over the first, and the third is taken only when it is
  // strictly wider.
  int32_t axis = (box.max[0] - box.min[0]) > (box.max[1] - box.min[1]) ? 0 : 1;
  if (box.max[2] - box.min[2] > box.max[axis] - box.min[axis]) axis = 2;
  // Components are not negative, so the midpoint rounds down: bounds of 0 and 765 split at 382. As
  // the chosen axis has some extent, the minimum falls in the lower part and the maximum in the
  // upper, so both parts get at least one record.
  const int32_t split = (box.min[axis] + box.max[axis]) / 2;
  int32_t i = box.first, j = box.first + box.count - 1;
  // Partitions the run in place. After a swap i stays where it is, because the record brought in
  // from j has not been examined yet; when the loop ends, i is the first record of the upper part.
  while (i <= j) {
    if (Component(records[i], axis) <= split) {
      ++i;
    } else {
      std::swap(records[i], records[j]);
      --j;
    }
  }
  ColourBox& upper = boxes[k];
  upper.first = i;
  // Has to be computed before box.count shrinks on the next line. With first 10, count 8 and i at
  // 13, the upper box gets 5 records and the lower one keeps 3.
  upper.count = box.first + box.count - i;
  box.count = i - box.first;
  ComputeBounds(records, &box);
  ComputeBounds(records, &upper);
}

}  // namespace

int32_t ChooseBoxToSplit(const ColourBox* boxes, int32_t boxCount, int32_t target) {
  int32_t best = -1;
  for (int32_t i = 0; i < boxCount; ++i) {
    // A box with one record or one colour cannot be divided. If that holds for all boxes the
    // result stays -1, which ends the loop in MedianCut.
    if (boxes[i].score == 0 || boxes[i].count < 2) continue;
    // The comparisons below are strict, so the earlier box keeps its place on a tie. For a target
    // of 256 the record count decides up to 128 boxes, and the score from 129 on.
    if (best < 0) {
      best = i;
    } else if (2 * boxCount <= target ? boxes[i].count > boxes[best].count
                                      : boxes[i].score > boxes[best].score) {
      best = i;
    }
  }
  return best;
}

const char* MakeHistogram15(CBitmap* bitmap, std::vector<ColourRecord>* out) {
  out->clear();
  if (!bitmap || !bitmap->GetPixelBlock()) return ERR_UNKNOWN;
  if (bitmap->GetBitsPerPixel() != 16) return ERR_NOTIMPL;
  // One counter for each 15-bit colour; walking the table in order later gives the ascending
  // output without a sort.
  std::vector<int32_t> counts(32768, 0);
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return ERR_LOCKFAIL;
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(bitmap->PixelAddress(0, y));
    // The top bit is dropped, so 0x8000 and 0x0000 count as the same colour.
    for (int32_t x = 0; x < bitmap->GetWidth(); ++x, p += 2) ++counts[(p[0] | (p[1] << 8)) & 0x7FFF];
  }
  for (int32_t c = 0; c < 32768; ++c) {
    // Five-bit channels are scaled by 8 to the 8-bit range, so full red becomes 248 and is stored
    // weighted as 496. ColourOfPixel uses the same scale, which keeps palette and lookup
    // consistent.
    if (counts[c]) out->push_back(RecordOf(((c >> 10) & 31) * 8, ((c >> 5) & 31) * 8, (c & 31) * 8, counts[c]));
  }
  return out->empty() ? ERR_UNKNOWN : nullptr;
}

const char* MakeHistogram24(CBitmap* bitmap, std::vector<ColourRecord>* out) {
  out->clear();
  if (!bitmap || !bitmap->GetPixelBlock()) return ERR_UNKNOWN;
  const int32_t bytes = bitmap->GetBitsPerPixel() / 8;
  if (bytes != 3 && bytes != 4) return ERR_NOTIMPL;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return ERR_LOCKFAIL;
  std::unordered_map<uint32_t, uint32_t> slot;  // colour -> index in *out
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(bitmap->PixelAddress(0, y));
    for (int32_t x = 0; x < bitmap->GetWidth(); ++x, p += bytes) {
      // Only three bytes are read at either depth, so 32-bit pixels that differ just in their
      // fourth byte share one record.
      const uint32_t colour = RawPixel(p, 3);
      // try_emplace looks up and inserts in one step: a new colour is given the index its record
      // is about to take in *out.
      auto [it, added] = slot.try_emplace(colour, static_cast<uint32_t>(out->size()));
      if (added) {
        out->push_back(RecordOf(p[2], p[1], p[0], 1));
      } else {
        ++(*out)[it->second].count;
      }
    }
  }
  // Must wait until counting is done, because the indices in slot refer to the order before the
  // reversal.
  std::reverse(out->begin(), out->end());
  return out->empty() ? ERR_UNKNOWN : nullptr;
}

// Starts with one box over all records, splits it until there are m boxes or nothing is left to
// split, then averages each box into one colour. Boxes are runs of the same array, which SplitBox
// reorders, so the caller's record order is lost.
const char* MedianCut(std::vector<ColourRecord>* records, int32_t maxColours, BoxChooser chooser,
                      std::vector<ColourRecord>* out) {
  out->clear();
  const int32_t n = static_cast<int32_t>(records->size());
  // There can be no more boxes than records. An empty histogram or a maxColours below 1 gives m <
  // 1 and is refused.
  const int32_t m = std::min(maxColours, n);
  if (m < 1) return ERR_UNKNOWN;
  std::unique_ptr<ColourBox[]> boxes(new (std::nothrow) ColourBox[m]);
  if (!boxes) return ERR_ALLOCFAIL;
  ColourRecord* r = records->data();
  boxes[0].first = 0;
  boxes[0].count = n;
  ComputeBounds(r, &boxes[0]);
  int32_t k = 1;
  while (k < m) {
    // A null chooser selects the default rule.
    const int32_t b = chooser ? chooser(boxes.get(), k, m) : ChooseBoxToSplit(boxes.get(), k, m);
    // The chooser is a caller's function, so its answer is checked before it is used as an index.
    // Stopping here is not an error; the result just has fewer than m colours.
    if (b < 0 || b >= k || boxes[b].count < 2 || boxes[b].score == 0) break;
    SplitBox(r, boxes.get(), b, k++);
  }
  out->reserve(k);
  for (int32_t i = 0; i < k; ++i) {
    // The sums are 64-bit because a component of up to 765 times a pixel count passes 32 bits at
    // under three million pixels.
    int64_t sum[3] = {0, 0, 0}, total = 0;
    for (int32_t j = boxes[i].first; j < boxes[i].first + boxes[i].count; ++j) {
      for (int32_t a = 0; a < 3; ++a) sum[a] += int64_t{Component(r[j], a)} * r[j].count;
      total += r[j].count;
    }
    ColourRecord mean;
    if (total > 0) {
      // Adding half the total rounds to nearest. Three pixels at 10 and one at 20 give (50 + 2) /
      // 4 = 13.
      mean.c0 = static_cast<int16_t>((sum[0] + total / 2) / total);
      mean.c1 = static_cast<int16_t>((sum[1] + total / 2) / total);
      mean.c2 = static_cast<int16_t>((sum[2] + total / 2) / total);
    }
    mean.count = static_cast<int32_t>(total);
    out->push_back(mean);
  }
  return nullptr;
}

// The caller owns the returned palette. errorOut may be null; otherwise it receives null on
// success. The first error ends the loop and the half-filled palette is deleted.
CPalette* MakePalette(const ColourRecord* records, int32_t count, const char** errorOut) {
  CPalette* palette = new CPalette;
  const char* err = count < 0 ? ERR_BADPARAMS : palette->SetCount(static_cast<uint32_t>(count));
  for (int32_t k = 0; !err && k < count; ++k) {
    TColor c;
    c.blue = static_cast<uint8_t>(records[k].c2);
    // A box mean need not be a multiple of the weight, and the division rounds down: 500 / 3 gives
    // 166.
    c.green = static_cast<uint8_t>(records[k].c1 / 3);
    c.red = static_cast<uint8_t>(records[k].c0 / 2);
    err = palette->SetEntry(static_cast<uint32_t>(k), c);
  }
  if (errorOut) *errorOut = err;
  if (err) {
    delete palette;
    return nullptr;
  }
  return palette;
}

bool ColoursNearlyEqual(uint32_t red, uint32_t green, uint32_t blue) {
  for (int32_t shift = 16; shift >= 0; shift -= 8) {
    const int32_t r = (red >> shift) & 0xFF, g = (green >> shift) & 0xFF, b = (blue >> shift) & 0xFF;
    // The range is not symmetric, so the order of the differences matters. Red 100 against green
    // 108 gives -8 and passes, and 109 fails; green may be lower by up to 15.
    const int32_t d[3] = {r - g, r - b, b - g};
    for (int32_t v : d) {
      if (v < -8 || v > 15) return false;
    }
  }
  return true;
}

int32_t PlayerColourLevel(uint32_t red, uint32_t green, uint32_t blue) {
  int32_t sumS = 0, sumV = 0;
  // Each variant's pixel is turned into saturation (0 to 4096) and value (16 x largest channel),
  // and the three results are summed to be averaged below. Hue is ignored, since it is what
  // differs between the variants.
  for (uint32_t p : {red, green, blue}) {
    const int32_t c[3] = {static_cast<int32_t>(p & 0xFF), static_cast<int32_t>((p >> 8) & 0xFF),
                          static_cast<int32_t>((p >> 16) & 0xFF)};
    const int32_t mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    sumV += 16 * mx;
    // Black has no largest channel to divide by and counts as saturation 0.
    sumS += mx ? (mx - mn) * 4096 / mx : 0;
  }
  // The clamp keeps both steps within 0 to 7: (4000 - 256) / 534 = 7. Pure red, green and blue
  // pixels average 4096 and 4080, are both cut to 4000 and give 7 + 8 x 7 = 63.
  const int32_t s = std::clamp(sumS / 3, 256, 4000), v = std::clamp(sumV / 3, 256, 4000);
  return (s - 256) / 534 + 8 * ((v - 256) / 534);
}

// --- Frame splitting ------------------------------------------------------

namespace {

// Bounding box (absolute, inclusive) of the cell's pixels that differ from
// the key; empty when there are none.
TRect CellBox(CBitmap* bitmap, const TRect& cell, uint32_t key, int32_t bytes) {
  // Starts inside out, so the first differing pixel sets all four edges; if none is found the box
  // stays inverted, which SplitFrames sees as empty.
  TRect box{cell.right + 1, cell.bottom + 1, cell.left - 1, cell.top - 1};
  // At a depth RawPixel cannot read there is no key test, and the whole cell counts as drawn.
  const bool keyed = bytes >= 1 && bytes <= 4;
  for (int32_t y = cell.top; y <= cell.bottom; ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(bitmap->PixelAddress(cell.left, y));
    for (int32_t x = cell.left; x <= cell.right; ++x, p += bytes) {
      if (keyed && RawPixel(p, bytes) == key) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Also runs when a split stops halfway, so it relies on frames that were never filled having a
// null block.
void DeleteFrames(ZNFrame* frames, int32_t count) {
  for (int32_t i = 0; i < count; ++i) delete frames[i].block;
  delete[] frames;
}

}  // namespace

// Builds a complete new frame array first and touches the image's own frames only at the end. The
// callers guarantee that columns and rows are at least 1, which the divisions need.
const char* CZNRLEImage::SplitFrames(CBitmap* bitmap, int32_t columns, int32_t rows) {
  // The division rounds down, and leftover pixels at the right and bottom are ignored: a width of
  // 100 in 3 columns gives cells of 33 and leaves out the last pixel column.
  const int32_t cellWidth = bitmap->GetWidth() / columns;
  const int32_t cellHeight = bitmap->GetHeight() / rows;
  if (cellWidth < 1 || cellHeight < 1) return ERR_BADPARAMS;
  // The top-left pixel of the whole bitmap is the key for all cells, not just for the first one.
  const int32_t key = bitmap->GetPixel(0, 0);
  const int32_t bytes = bitmap->GetBitsPerPixel() / 8;
  ZNFrame* frames = new (std::nothrow) ZNFrame[columns * rows];
  if (!frames) return ERR_ALLOCFAIL;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) {
    delete[] frames;
    return ERR_LOCKFAIL;
  }
  TRect bounds{0, 0, -1, -1};
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const TRect cell{c * cellWidth, r * cellHeight, (c + 1) * cellWidth - 1, (r + 1) * cellHeight - 1};
      const TRect box = CellBox(bitmap, cell, KeyAtDepth(key, bytes), bytes);
      // Frames are stored row by row.
      ZNFrame& frame = frames[r * columns + c];
      if (box.IsEmpty()) {
        // An empty cell gets an inverted rectangle and no block, and is left out of the common
        // bounds.
        frame.rect = TRect{cellWidth, cellHeight, 0, 0};
        continue;
      }
      frame.block = new CRleBlock;
      // The box passed here is in bitmap coordinates. The shadow flag comes from m_kind, so the
      // kind must be set before frames are split.
      if (const char* err = frame.block->Create(bitmap, key, &box, m_kind == ZN_KIND_SHADOW)) {
        DeleteFrames(frames, columns * rows);
        return err;
      }
      // Stored relative to the cell: a box starting at x = 40 in a cell that starts at 32 gets
      // left = 8.
      frame.rect = TRect{box.left - cell.left, box.top - cell.top, box.right - cell.left,
                         box.bottom - cell.top};
      // The first drawn frame sets the bounds outright; merging it with the empty starting
      // rectangle would pull the left and top edges to 0.
      if (bounds.IsEmpty()) {
        bounds = frame.rect;
      } else {
        bounds = TRect{std::min(bounds.left, frame.rect.left), std::min(bounds.top, frame.rect.top),
                       std::max(bounds.right, frame.rect.right),
                       std::max(bounds.bottom, frame.rect.bottom)};
      }
    }
  }
  // Nothing after this point can fail, so an earlier error return leaves the old frames in place.
  FreeFrames();
  m_frames = frames;
  m_columns = columns;
  m_rows = rows;
  m_bounds = bounds;
  return nullptr;
}

// --- Creation by kind -----------------------------------------------------

namespace {

// A copy of an 8-bit source's palette.
CPalette* CopyPalette(CPalette* source, const char** errorOut) {
  *errorOut = ERR_BADPARAMS;
  // The error is set beforehand, so a missing or empty palette returns with ERR_BADPARAMS.
  if (!source || !source->GetCount()) return nullptr;
  auto copy = std::make_unique<CPalette>();
  if ((*errorOut = copy->SetCount(source->GetCount()))) return nullptr;
  ScopedMemLock from(source->GetEntries());
  ScopedMemLock to(copy->GetEntries());
  if (!from || !to) {
    *errorOut = ERR_LOCKFAIL;
    return nullptr;
  }
  std::memcpy(to.As<void>(), from.As<void>(), 4 * source->GetCount());
  *errorOut = nullptr;
  return copy.release();
}

// The quantised palette of a 24/32-bit or 555 bitmap, with its 555 table.
CPalette* ReducedPalette(CBitmap* source, int32_t maxColours, const char** errorOut) {
  std::vector<ColourRecord> histogram, colours;
  // A 16-bit bitmap is accepted only as 555, because the histogram and ColourOfPixel decode that
  // layout alone.
  const int32_t bytes = source->GetBitsPerPixel() / 8;
  if (bytes == 3 || bytes == 4) {
    *errorOut = MakeHistogram24(source, &histogram);
  } else if (source->GetPixelType() == PIXEL_TYPE_555) {
    *errorOut = MakeHistogram15(source, &histogram);
  } else {
    *errorOut = ERR_NOTIMPL;
  }
  // Each stage runs only if the one before left no error, and the first error is what the caller
  // sees.
  if (!*errorOut) *errorOut = MedianCut(&histogram, maxColours, ChooseBoxToSplit, &colours);
  if (*errorOut) return nullptr;
  CPalette* palette = MakePalette(colours.data(), static_cast<int32_t>(colours.size()), errorOut);
  if (palette && (*errorOut = palette->Build555Table())) {
    delete palette;
    palette = nullptr;
  }
  return palette;
}

inline TColor ColourOfPixel(const uint8_t* p, int32_t bytes) {
  TColor c;
  if (bytes == 2) {
    const uint32_t v = p[0] | (p[1] << 8);
    // Shifting by 3 gives the same 0 to 248 scale that MakeHistogram15 used for the palette
    // colours.
    c.blue = static_cast<uint8_t>((v & 0x1F) << 3);
    c.green = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
    c.red = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
  } else {
    c.blue = p[0];
    c.green = p[1];
    c.red = p[2];
  }
  return c;
}

// An 8-bit bitmap of the source's pixels mapped to the palette's nearest
// entries.
CBitmap* MapToPalette(CBitmap* source, CPalette* palette, const char** errorOut) {
  auto indexed = std::make_unique<CBitmap>();
  const int16_t w = source->GetWidth(), h = source->GetHeight();
  if ((*errorOut = indexed->Create(w, h, PIXEL_TYPE_8, nullptr, 1, 0))) return nullptr;
  // The buckets are prepared once, before the first FindNearest, rather than for each pixel.
  palette->BuildBuckets();
  ScopedMemLock from(source->GetPixelBlock());
  ScopedMemLock to(indexed->GetPixelBlock());
  if (!from || !to) {
    *errorOut = ERR_LOCKFAIL;
    return nullptr;
  }
  const int32_t bytes = source->GetBitsPerPixel() / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(source->PixelAddress(0, y));
    uint8_t* d = static_cast<uint8_t*>(indexed->PixelAddress(0, y));
    for (int32_t x = 0; x < w; ++x, s += bytes) {
      uint32_t index = 0;
      palette->FindNearest(ColourOfPixel(s, bytes), &index);
      // The index fits in a byte because the palette was reduced to at most 256 colours.
      d[x] = static_cast<uint8_t>(index);
    }
  }
  *errorOut = nullptr;
  return indexed.release();
}

}  // namespace

// Has two paths. An 8-bit source keeps its pixels and gets a copy of its palette; other sources
// are reduced to a new palette and mapped to an 8-bit bitmap first. In both, the image's palette
// is replaced only after SplitFrames succeeded, so frames and palette change together.
const char* CZNRLEImage::CreateIndexed(CBitmap* source, int32_t columns, int32_t rows) {
  CallContextScope scope(" Index RLEIMG");
  const char* err = nullptr;
  if (source->GetPixelType() == PIXEL_TYPE_8) {
    std::unique_ptr<CPalette> palette(CopyPalette(source->GetPalette(), &err));
    if (err || (err = palette->Build555Table()) || (err = SplitFrames(source, columns, rows))) return err;
    FreePalette();
    m_palette = palette.release();
    return nullptr;
  }
  std::unique_ptr<CPalette> palette(ReducedPalette(source, 256, &err));
  if (err) return err;
  std::unique_ptr<CBitmap> indexed(MapToPalette(source, palette.get(), &err));
  // The key is now a palette index, so source pixels mapped to the same entry as the top-left
  // pixel count as background too.
  if (err || (err = SplitFrames(indexed.get(), columns, rows))) return err;
  FreePalette();
  m_palette = palette.release();
  return nullptr;
}

namespace {

// The 256-entry player-colour palette: 555 values 0x6666 (placeholders and
// unused entries), Q's colours at 64 .. 64 + n - 1 and Q's first 64 entries
// at 0 .. 63; unused 32-bit entries stay 0.
CPalette* PlayerPalette(CPalette* q, const char** errorOut) {
  auto p = std::make_unique<CPalette>();
  // Build555Table is called here so that there is a table to overwrite below; its computed values
  // are not kept.
  if ((*errorOut = p->SetCount(256)) || (*errorOut = p->Build555Table())) return nullptr;
  const uint32_t n = q->GetCount();
  ScopedMemLock table(p->Get555Table()), qTable(q->Get555Table());
  ScopedMemLock entries(p->GetEntries()), qEntries(q->GetEntries());
  if (!table || !qTable || !entries || !qEntries) {
    *errorOut = ERR_LOCKFAIL;
    return nullptr;
  }
  uint16_t* t = table.As<uint16_t>();
  for (int32_t i = 0; i < 256; ++i) t[i] = 0x6666;
  // Needs n to be at most 192, since 64 + 192 fills the 256 entries. CreatePlayerColour ensures
  // this by asking for no more colours.
  std::memcpy(t + 64, qTable.As<uint16_t>(), 2 * n);
  TColor* e = entries.As<TColor>();
  std::memcpy(e + 64, qEntries.As<TColor>(), 4 * n);
  std::memcpy(e, qEntries.As<TColor>(), 4 * std::min<uint32_t>(n, 64));
  return p.release();
}

}  // namespace

// Works in two passes. The first compares the three variants and writes either a player level or
// the marker 64 to levels, with the ordinary colours going to colours. A palette is then made from
// colours, and the second pass replaces each marker by a palette index. The variants come in the
// order red, blue, green.
const char* CZNRLEImage::CreatePlayerColour(CBitmap* const* variants, int32_t columns, int32_t rows) {
  CallContextScope scope("Image.CreatePlayerCol");
  CBitmap* red = variants[0];
  CBitmap* blue = variants[1];
  CBitmap* green = variants[2];
  const int16_t w = red->GetWidth(), h = red->GetHeight();
  // All three must be 24-bit and equal in size, because one loop walks them in step, three bytes
  // at a time.
  for (CBitmap* v : {red, blue, green}) {
    if (v->GetPixelType() != PIXEL_TYPE_24 || !v->GetPixelBlock() || v->GetWidth() != w ||
        v->GetHeight() != h) {
      return ERR_BADPARAMS;
    }
  }
  auto colours = std::make_unique<CBitmap>();
  auto levels = std::make_unique<CBitmap>();
  const char* err = colours->Create(w, h, PIXEL_TYPE_24, nullptr, 1, 0);
  if (err || (err = levels->Create(w, h, PIXEL_TYPE_8, nullptr, 1, 0))) return err;
  {
    // These locks last only for this block, so they are released before ReducedPalette locks the
    // colours bitmap again.
    ScopedMemLock lr(red->GetPixelBlock()), lb(blue->GetPixelBlock()), lg(green->GetPixelBlock());
    ScopedMemLock lc(colours->GetPixelBlock()), li(levels->GetPixelBlock());
    if (!lr || !lb || !lg || !lc || !li) return ERR_LOCKFAIL;
    // Each variant has its own key, its top-left pixel, so the three backgrounds may differ in
    // colour.
    const uint32_t kR = RawPixel(static_cast<const uint8_t*>(red->PixelAddress(0, 0)), 3);
    const uint32_t kG = RawPixel(static_cast<const uint8_t*>(green->PixelAddress(0, 0)), 3);
    const uint32_t kB = RawPixel(static_cast<const uint8_t*>(blue->PixelAddress(0, 0)), 3);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* r = static_cast<const uint8_t*>(red->PixelAddress(0, y));
      const uint8_t* g = static_cast<const uint8_t*>(green->PixelAddress(0, y));
      const uint8_t* b = static_cast<const uint8_t*>(blue->PixelAddress(0, y));
      uint8_t* c = static_cast<uint8_t*>(colours->PixelAddress(0, y));
      uint8_t* i = static_cast<uint8_t*>(levels->PixelAddress(0, y));
      for (int32_t x = 0; x < w; ++x, r += 3, g += 3, b += 3, c += 3) {
        const uint32_t pR = RawPixel(r, 3), pG = RawPixel(g, 3), pB = RawPixel(b, 3);
        // Background in all three variants, or nearly the same colour in all three, means that the
        // player colour has no part in this pixel.
        const bool ordinary = (pR == kR && pG == kG && pB == kB) || ColoursNearlyEqual(pR, pG, pB);
        // Levels end at 63, so 64 is free to mark a pixel that still needs its palette index.
        i[x] = static_cast<uint8_t>(ordinary ? 64 : PlayerColourLevel(pR, pG, pB));
        // Player pixels are filled with the red variant's background colour, so they add no colour
        // of their own to the reduction.
        std::memcpy(c, ordinary ? r : static_cast<const uint8_t*>(red->PixelAddress(0, 0)), 3);
      }
    }
  }
  // 192 is what remains of 256 entries after the 64 player levels.
  std::unique_ptr<CPalette> q(ReducedPalette(colours.get(), 192, &err));
  if (err) return err;
  std::unique_ptr<CPalette> p(PlayerPalette(q.get(), &err));
  if (err) return err;
  q->BuildBuckets();
  {
    ScopedMemLock lc(colours->GetPixelBlock()), li(levels->GetPixelBlock());
    if (!lc || !li) return ERR_LOCKFAIL;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* c = static_cast<const uint8_t*>(colours->PixelAddress(0, y));
      uint8_t* i = static_cast<uint8_t*>(levels->PixelAddress(0, y));
      for (int32_t x = 0; x < w; ++x, c += 3) {
        // Values below 64 are finished player levels and must not be mapped.
        if (i[x] < 64) continue;
        uint32_t index = 0;
        q->FindNearest(ColourOfPixel(c, 3), &index);
        // The index is at most 191, so the sum ends at 255 and fits in a byte.
        i[x] = static_cast<uint8_t>(64 + index);
      }
    }
  }
  // The top-left pixel equals all three keys and is therefore ordinary, so the key index is at
  // least 64 and no player level is taken for background.
  if ((err = SplitFrames(levels.get(), columns, rows))) return err;
  FreePalette();
  m_palette = p.release();
  return nullptr;
}

const char* CZNRLEImage::CreateFromBitmaps(CBitmap* const* sources, int32_t sourceCount,
                                           int32_t columns, int32_t rows, int32_t kind) {
  // The product is formed in 64 bits so that large arguments cannot overflow and slip under the
  // limit.
  if (columns < 1 || rows < 1 || int64_t{columns} * rows > kZNMaxFrames || !sources) {
    return ERR_BADPARAMS;
  }
  const int32_t needed = kind == ZN_KIND_PLAYER ? 3 : 1;
  if (kind < 0 || kind > ZN_KIND_BLEND || kind == ZN_KIND_INVALID) return ERR_WHATAMESS;
  if (sourceCount != needed) return ERR_BADPARAMS;
  for (int32_t i = 0; i < needed; ++i) {
    if (!sources[i] || !sources[i]->GetPixelBlock()) return ERR_BADPARAMS;
  }
  // Set before any creation path runs, because SplitFrames reads it to choose shadow encoding.
  m_kind = kind;
  switch (kind) {
    case ZN_KIND_INDEXED: return CreateIndexed(sources[0], columns, rows);
    case ZN_KIND_PLAYER: return CreatePlayerColour(sources, columns, rows);
    case ZN_KIND_SHADOW: {
      CallContextScope scope(" Shadow RLEIMG");
      return SplitFrames(sources[0], columns, rows);
    }
    default: {
      CallContextScope scope(" Hicolor RLEIMG");
      return SplitFrames(sources[0], columns, rows);
    }
  }
}

namespace {

// "x.bmp" -> "x.<colour>.bmp"; false without a '.'.
bool VariantName(const char* fileName, const char* colour, std::string* out) {
  // The last dot counts, so "a.b.bmp" with "red" becomes "a.b.red.bmp".
  const char* dot = StrRChr(fileName, '.');
  if (!dot) return false;
  *out = std::string(fileName, dot) + "." + colour + dot;
  return true;
}

}  // namespace

// Loads the one bitmap, or the three variants of a player image, and passes them to
// CreateFromBitmaps. The kind is checked first, so no file is opened for a bad one.
const char* CZNRLEImage::Create(const char* fileName, int32_t columns, int32_t rows, int32_t kind) {
  if (!fileName) return ERR_BADPARAMS;
  if (kind < 0 || kind > ZN_KIND_BLEND || kind == ZN_KIND_INVALID) {
    m_kind = kind;
    return ERR_WHATAMESS;
  }
  std::vector<std::string> names;
  if (kind == ZN_KIND_PLAYER) {
    // The order must match what CreatePlayerColour expects in variants[0] to variants[2].
    for (const char* colour : {"red", "blue", "green"}) {
      std::string name;
      if (!VariantName(fileName, colour, &name)) return ERR_NOTFOUND;
      names.push_back(name);
    }
  } else {
    names.push_back(fileName);
  }
  std::vector<std::unique_ptr<CBitmap>> bitmaps;
  // Borrowed pointers only; bitmaps owns the loaded images and frees them on each return.
  std::vector<CBitmap*> sources;
  for (const std::string& name : names) {
    const char* err = nullptr;
    bitmaps.emplace_back(LoadBitmapFile(name.c_str(), &err, false));
    // Whatever the loader reported in err, the caller gets ERR_NOTFOUND.
    if (!bitmaps.back()) return ERR_NOTFOUND;
    sources.push_back(bitmaps.back().get());
  }
  return CreateFromBitmaps(sources.data(), static_cast<int32_t>(sources.size()), columns, rows, kind);
}
