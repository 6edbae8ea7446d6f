// ABCF fonts: loading, checking, glyph lookup and layout, and the writer
// used by the font tool.
//
// Design: the header block and the current face's data are held whole; a
// face's ranges are read on first use into one buffer each. Every number
// taken from the file is checked once, at the moment its buffer arrives
// (header at load, range table at face selection, glyph records and kerning
// table at range load), so the lookups and the renderer afterwards only
// index memory they know to be there. Widths, bearings and kerning amounts
// are limited to 16-bit magnitudes, so a layout of the longest text stays
// far inside 32-bit positions.
#include "text/abcf_font.h"

#include <algorithm>
#include <cmath>

#include "foundation/file.h"
#include "foundation/file_service.h"

namespace {

// The two fixed sizes follow from 32-bit fields: a face has 14 metrics and a range count, 15 * 4 =
// 60 bytes, and a range starts with four numbers, 16 bytes.
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kFaceEntrySize = 20;
constexpr uint32_t kFaceFixedSize = 60;
constexpr uint32_t kRangeEntrySize = 16;
constexpr uint32_t kRangeFixedSize = 16;
constexpr uint32_t kGlyphSize = 32;
constexpr uint32_t kKernSize = 12;
constexpr int32_t kMaxWidthValue = 32767;  // A, B, C and kerning magnitudes
constexpr int32_t kMaxBoxSide = 4096;      // glyph box width and height

// Assembles the value byte by byte, lowest first, so the host's byte order does not matter and p
// needs no alignment. Info blocks may have odd lengths, which puts the tables behind them at odd
// addresses.
uint32_t Rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t RdS32(const uint8_t* p) { return int32_t(Rd32(p)); }

// Subtracts instead of adding, so a huge offset plus size cannot wrap round and pass. With offset
// 90, size 20 and limit 100, the test 20 <= 10 fails.
bool Fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

bool InWidthRange(int32_t v) { return v >= -kMaxWidthValue && v <= kMaxWidthValue; }

// Reads exactly `size` bytes at `offset` into `out`.
bool ReadExact(CFile* file, uint32_t offset, uint32_t size, std::vector<uint8_t>* out) {
  // The buffer is allocated before reading, so callers compare size with the file's size first.
  out->assign(size, 0);
  if (size == 0) return true;
  uint32_t got = 0;
  // ReadAt reports an error by a nonzero result; a short read counts as a failure too, and the
  // half-filled buffer is dropped.
  if (file->ReadAt(out->data(), offset, size, &got) || got != size) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace

CABCFont::~CABCFont() { Clear(); }

// Returns the font to its unloaded state, for Load and the destructor. The renderer is kept, since
// it does not belong to the file.
void CABCFont::Clear() {
  if (m_file && m_ownsFile) delete m_file;
  m_file = nullptr;
  m_ownsFile = false;
  m_fileSize = 0;
  m_header.clear();
  m_faceIndex = -1;
  m_face.clear();
  m_rangeCount = 0;
  m_ranges.clear();
}

// The size test lets this be called on an empty font, which then has no faces and makes the loops
// over faces do nothing.
int32_t CABCFont::GetFaceCount() const {
  return m_header.size() >= kHeaderSize ? RdS32(&m_header[24]) : 0;
}

// Needs m_header to hold at least 32 bytes and m_fileSize to be set; Load sees to both before the
// call.
bool CABCFont::CheckHeader() const {
  const uint64_t size = m_header.size();
  // Offset 0 means the info block is absent. Only the start can be checked, because the file
  // stores no length for these blocks.
  for (uint32_t at : {8u, 12u}) {
    uint32_t block = Rd32(&m_header[at]);
    if (block != 0 && (block < kHeaderSize || block >= size)) return false;
  }
  int32_t faces = RdS32(&m_header[24]);
  if (faces < 0) return false;
  uint32_t table = Rd32(&m_header[28]);
  // The product is taken in 64 bits, so a large face count cannot wrap to a small table size.
  if (faces > 0 && (table < kHeaderSize || !Fits(table, uint64_t(faces) * kFaceEntrySize, size))) {
    return false;
  }
  for (int32_t i = 0; i < faces; i++) {
    const uint8_t* e = &m_header[table + uint64_t(i) * kFaceEntrySize];
    // Only the place and minimum size of the face data are checked here. The minimum of 60 bytes
    // is what lets CheckFaceData read the range count at offset 56.
    if (Rd32(e + 16) < kFaceFixedSize || !Fits(Rd32(e + 12), Rd32(e + 16), m_fileSize)) return false;
  }
  return true;
}

// Checks a face before it becomes current, so it works on the passed buffer and not on m_face.
bool CABCFont::CheckFaceData(const std::vector<uint8_t>& face) const {
  uint32_t ranges = Rd32(&face[56]);
  if (!Fits(kFaceFixedSize, uint64_t(ranges) * kRangeEntrySize, face.size())) return false;
  uint64_t nextFree = 0;  // first character a following range may start at
  for (uint32_t i = 0; i < ranges; i++) {
    const uint8_t* e = &face[kFaceFixedSize + i * kRangeEntrySize];
    uint32_t first = Rd32(e + 8);
    uint32_t count = Rd32(e + 12);
    if (!Fits(Rd32(e), Rd32(e + 4), m_fileSize)) return false;
    // The size must hold the range header and all records: 128 characters need 16 + 128 * 32 =
    // 4112 bytes.
    if (Rd32(e + 4) < kRangeFixedSize + uint64_t(count) * kGlyphSize) return false;
    if (first < nextFree) return false;
    // Kept in 64 bits because a range may end at the last code: first 0xFFFFFFFF with count 1
    // gives 0x100000000, which is still allowed. An empty range leaves nextFree at its own first
    // character.
    nextFree = uint64_t(first) + count;
    if (nextFree > 0x100000000ull) return false;
  }
  return true;
}

// Checks a range's bytes against its entry in the current face, so m_face must already be the face
// that the index belongs to.
bool CABCFont::CheckRangeData(uint32_t index, const std::vector<uint8_t>& data) const {
  const uint8_t* entry = RangeEntry(index);
  const uint32_t count = Rd32(entry + 12);
  const uint64_t size = data.size();
  if (size < kRangeFixedSize + uint64_t(count) * kGlyphSize) return false;
  const uint32_t kernAt = Rd32(&data[0]), pairs = Rd32(&data[4]);
  const uint32_t runAt = Rd32(&data[8]), runSize = Rd32(&data[12]);
  if (!Fits(kernAt, uint64_t(pairs) * kKernSize, size) || !Fits(runAt, runSize, size)) return false;
  uint32_t lastRun = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* g = &data[kRangeFixedSize + i * kGlyphSize];
    for (uint32_t k = 0; k < 3; k++) {
      if (!InWidthRange(RdS32(g + 4 * k))) return false;
    }
    int32_t left = RdS32(g + 12), top = RdS32(g + 16), right = RdS32(g + 20), bottom = RdS32(g + 24);
    if (!InWidthRange(left) || !InWidthRange(top)) return false;
    // Right and bottom are inclusive, hence the + 1: left 0 and right -1 make an empty box. The
    // sum is done in 64 bits because right and bottom have not been limited yet.
    int64_t width = int64_t(right) - left + 1, height = int64_t(bottom) - top + 1;
    if (width < 0 || height < 0 || width > kMaxBoxSide || height > kMaxBoxSide) return false;
    uint32_t run = Rd32(g + 28);
    // Run offsets may not go backwards, because GetGlyph takes the next glyph's start as this
    // one's end; a decreasing pair would make the unsigned length wrap.
    if (run < lastRun || run > runSize) return false;
    lastRun = run;
  }
  uint64_t previous = 0;
  for (uint32_t i = 0; i < pairs; i++) {
    const uint8_t* k = &data[kernAt + uint64_t(i) * kKernSize];
    uint64_t pair = uint64_t(Rd32(k)) << 32 | Rd32(k + 4);
    // GetKerning's binary search needs strictly rising pairs, which also rules out duplicates. The
    // first pair is exempt, since (0, 0) would equal the initial value of previous.
    if ((i > 0 && pair <= previous) || !InWidthRange(RdS32(k + 8))) return false;
    previous = pair;
  }
  return true;
}

// m_file stays null until the header has passed, and ownership is taken last, so no failing path
// can delete the caller's file.
bool CABCFont::Load(CFile* file, bool owns) {
  Clear();
  if (!file) return false;
  uint8_t header[kHeaderSize];
  uint32_t got = 0;
  // The fixed header goes to the stack first, because its block size decides how much to allocate
  // for m_header.
  if (file->ReadAt(header, 0, kHeaderSize, &got) || got != kHeaderSize) return false;
  if (header[0] != 'A' || header[1] != 'B' || header[2] != 'C' || header[3] != 'F') return false;
  const uint32_t blockSize = Rd32(header + 4);
  // Must be set before CheckHeader, which measures the face entries against it.
  m_fileSize = file->GetSize();
  if (blockSize < kHeaderSize || blockSize > m_fileSize || !ReadExact(file, 0, blockSize, &m_header) ||
      !CheckHeader()) {
    Clear();
    return false;
  }
  m_file = file;
  // A font with no faces still loads, with m_faceIndex at -1. When there are faces, an invalid
  // face 0 fails the whole load.
  if (GetFaceCount() > 0 && !SelectFaceIndex(0)) {
    m_file = nullptr;  // not ours yet: the caller keeps it
    Clear();
    return false;
  }
  m_ownsFile = owns;
  return true;
}

bool CABCFont::SelectFaceIndex(int32_t index) {
  if (!m_file || m_header.empty() || index < 0 || index >= GetFaceCount()) return false;
  if (index == m_faceIndex) return true;
  const uint8_t* e = &m_header[Rd32(&m_header[28]) + uint64_t(index) * kFaceEntrySize];
  // Reading into a local buffer and swapping only after the checks keeps the old face usable when
  // the new one fails.
  std::vector<uint8_t> face;
  if (!ReadExact(m_file, Rd32(e + 12), Rd32(e + 16), &face) || !CheckFaceData(face)) return false;
  // The loaded ranges belong to the old face's table. Emptying the vector makes LoadRange size it
  // anew; glyph pointers handed out earlier end here.
  m_ranges.clear();
  m_face.swap(face);
  m_faceIndex = index;
  m_rangeCount = Rd32(&m_face[56]);
  return true;
}

// Needs index < m_rangeCount. The pointer leads into m_face and holds until another face is
// selected or the font is cleared.
const uint8_t* CABCFont::RangeEntry(uint32_t index) const {
  return &m_face[kFaceFixedSize + index * kRangeEntrySize];
}

// Finds the last range that starts at or before ch, stopping early thanks to the sorted order,
// then checks that ch is inside it. With a range at 0x41 of 2 characters, 0x43 gives 0x43 - 0x41 =
// 2, which is not below 2, so the answer is -1.
int32_t CABCFont::FindRange(uint32_t ch) {
  int32_t found = -1;
  for (uint32_t i = 0; i < m_rangeCount && Rd32(RangeEntry(i) + 8) <= ch; i++) found = int32_t(i);
  if (found < 0) return -1;
  const uint8_t* e = RangeEntry(uint32_t(found));
  return ch - Rd32(e + 8) < Rd32(e + 12) ? found : -1;
}

bool CABCFont::LoadRange(int32_t index) {
  if (index < 0 || uint32_t(index) >= m_rangeCount || !m_file) return false;
  // Sized once per face. Later loads only fill elements, so pointers into ranges already loaded
  // stay valid.
  if (m_ranges.empty()) m_ranges.resize(m_rangeCount);
  Range& range = m_ranges[index];
  if (range.state == kRangeNotLoaded) {
    const uint8_t* e = RangeEntry(uint32_t(index));
    std::vector<uint8_t> data;
    if (!ReadExact(m_file, Rd32(e), Rd32(e + 4), &data)) return false;  // may be read later
    // A range that fails the check is marked bad and not read again, unlike a failed read, which
    // leaves the state unchanged for another try.
    range.state = CheckRangeData(uint32_t(index), data) ? kRangeReady : kRangeBad;
    if (range.state == kRangeReady) range.data.swap(data);
  }
  return range.state == kRangeReady;
}

// The default character stands in only when no range covers ch. If a range covers ch but cannot be
// loaded, the answer is false without trying the default.
bool CABCFont::GetGlyph(uint32_t ch, Glyph* out, int32_t* rangeOut) {
  int32_t r = FindRange(ch);
  if (r < 0) {
    // Replaces ch itself, since the record index below is counted from the character actually
    // used.
    ch = GetDefaultChar();
    r = FindRange(ch);
  }
  if (r < 0 || !LoadRange(r)) return false;
  const std::vector<uint8_t>& data = m_ranges[r].data;
  const uint8_t* e = RangeEntry(uint32_t(r));
  const uint32_t index = ch - Rd32(e + 8), count = Rd32(e + 12);
  const uint32_t runAt = Rd32(&data[8]), runSize = Rd32(&data[12]);
  out->record = &data[kRangeFixedSize + index * kGlyphSize];
  const uint32_t start = Rd32(out->record + 28);
  // The next record's run offset ends this glyph; the last record has no successor and uses the
  // run area's size.
  const uint32_t end = index + 1 < count ? Rd32(out->record + kGlyphSize + 28) : runSize;
  // Pointer arithmetic rather than indexing, because an empty glyph's runs may start exactly at
  // the end of the buffer.
  out->runs = data.data() + runAt + start;
  out->runSize = end - start;
  if (rangeOut) *rangeOut = r;
  return true;
}

// Points into m_header, so the result is valid until the font is cleared or loaded again.
const uint8_t* CABCFont::GetInfoBlockA() {
  if (m_header.empty() || Rd32(&m_header[8]) == 0) return nullptr;
  return &m_header[Rd32(&m_header[8])];
}

const uint8_t* CABCFont::GetInfoBlockB() {
  if (m_header.empty() || Rd32(&m_header[12]) == 0) return nullptr;
  return &m_header[Rd32(&m_header[12])];
}

uint32_t CABCFont::GetDefaultChar() { return m_header.empty() ? 0 : Rd32(&m_header[16]); }

// Asks for all bits of mask: flags 5 satisfy masks 1, 4 and 5 but not 2. Mask 0 is true for any
// loaded font.
bool CABCFont::HasFlags(uint32_t mask) {
  return !m_header.empty() && (Rd32(&m_header[20]) & mask) == mask;
}

void CABCFont::GetFaceKey(FaceKey* out) {
  *out = FaceKey();
  if (m_faceIndex < 0) return;
  const uint8_t* e = &m_header[Rd32(&m_header[28]) + uint64_t(m_faceIndex) * kFaceEntrySize];
  out->key1 = float(RdS32(e));
  // The file stores key3 before key2, so the offsets do not follow the names.
  out->key3 = float(RdS32(e + 4));
  out->key2 = RdS32(e + 8);
}

// Does not check index; callers pass one below the face count. The stored integers are compared as
// floats, so a fractional key1 or key3 matches no face.
bool CABCFont::FaceMatches(int32_t index, const FaceKey& key) const {
  const uint8_t* e = &m_header[Rd32(&m_header[28]) + uint64_t(index) * kFaceEntrySize];
  return float(RdS32(e)) == key.key1 && RdS32(e + 8) == key.key2 && float(RdS32(e + 4)) == key.key3;
}

// Null means success. The current face is tested first, so if several faces share a key the
// selected one stays.
const char* CABCFont::SelectFace(const FaceKey& key) {
  if (m_faceIndex >= 0 && FaceMatches(m_faceIndex, key)) return nullptr;
  for (int32_t i = 0; i < GetFaceCount(); i++) {
    // The first match decides: if its data is invalid, a later face with the same key is not
    // tried.
    if (FaceMatches(i, key)) return SelectFaceIndex(i) ? nullptr : ERR_UNKNOWN;
  }
  return ERR_UNKNOWN;
}

// Looks at keys only; a face found here may still fail in SelectFace when its data is read.
bool CABCFont::HasFace(const FaceKey& key) {
  for (int32_t i = 0; i < GetFaceCount(); i++) {
    if (FaceMatches(i, key)) return true;
  }
  return false;
}

void CABCFont::GetMetrics(float metrics[14]) {
  for (uint32_t i = 0; i < 14; i++) metrics[i] = m_faceIndex >= 0 ? float(RdS32(&m_face[4 * i])) : 0.f;
}

// Looks only at the range table: no default character and no loading. A covered character whose
// range data is bad therefore still answers true.
bool CABCFont::HasChar(uint32_t ch) { return FindRange(ch) >= 0; }

void CABCFont::GetABC(float abc[3], uint32_t ch) {
  Glyph g;
  bool ok = GetGlyph(ch, &g, nullptr);
  for (uint32_t i = 0; i < 3; i++) abc[i] = ok ? float(RdS32(g.record + 4 * i)) : 0.f;
}

void CABCFont::GetGlyphBox(float box[4], uint32_t ch) {
  Glyph g;
  if (!GetGlyph(ch, &g, nullptr)) {
    box[0] = box[1] = 0;
    // Inclusive corners 0 and -1 describe an empty box, as width is right - left + 1 = 0.
    box[2] = box[3] = -1;
    return;
  }
  for (uint32_t i = 0; i < 4; i++) box[i] = float(RdS32(g.record + 12 + 4 * i));
}

float CABCFont::GetKerning(uint32_t first, uint32_t second) {
  Glyph g;
  int32_t r = -1;
  // Pairs are stored with the range of their first character, so loading that glyph also brings in
  // the table to search.
  if (!GetGlyph(first, &g, &r)) return 0;
  const std::vector<uint8_t>& data = m_ranges[r].data;
  const uint8_t* table = data.data() + Rd32(&data[0]);
  uint32_t lo = 0, hi = Rd32(&data[4]);
  // Uses first as passed, even if GetGlyph fell back, so an uncovered character does not take on
  // the default character's pairs.
  const uint64_t want = uint64_t(first) << 32 | second;
  // The wanted pair, if present, lies in [lo, hi); each step drops mid as well, so the loop ends.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    const uint8_t* k = table + uint64_t(mid) * kKernSize;
    uint64_t pair = uint64_t(Rd32(k)) << 32 | Rd32(k + 4);
    if (pair == want) return float(RdS32(k + 8));
    if (pair < want) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return 0;
}

const char* CABCFont::DrawGlyph(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t color) {
  Glyph g;
  if (!m_renderer || !GetGlyph(ch, &g, nullptr)) return ERR_UNKNOWN;
  int32_t box[4];
  for (uint32_t i = 0; i < 4; i++) box[i] = RdS32(g.record + 12 + 4 * i);
  return m_renderer->DrawGlyph(dc, x, y, color, box, g.runs, g.runSize);
}

// Every output array may be null. Those given need count + 1 entries, the last one describing the
// end of the text.
bool CABCFont::LayoutText(const char16_t* text, int32_t count, char16_t* copy, int32_t* indexes,
                          int32_t* positions, int32_t* ends, int32_t* classes, int32_t capacity) {
  if (!text) return false;
  // With -1 the text is counted up to its terminator, looking at no more than capacity characters.
  if (count == -1) {
    count = 0;
    while (count < capacity && text[count]) count++;
  }
  // Equality is refused too, because of the extra end entry: four characters need a capacity of 5.
  if (count < 0 || count >= capacity) return false;
  if (copy) {
    for (int32_t i = 0; i < count; i++) copy[i] = text[i];
    copy[count] = 0;
  }
  if (indexes) {
    for (int32_t i = 0; i <= count; i++) indexes[i] = i;
  }
  // Set before the glyph loop so that empty text still gets its single entry.
  if (positions) positions[0] = 0;
  if (ends) ends[0] = 0;
  if ((positions || ends) && count > 0) {
    float abc[3];
    GetABC(abc, text[0]);
    float pen = abc[1];
    // A positive A moves the first glyph right; a negative one is dropped so that the text does
    // not start left of 0.
    if (abc[0] > 0) {
      if (positions) positions[0] = int32_t(abc[0]);
      pen = abc[0] + abc[1];
    }
    for (int32_t i = 1; i < count; i++) {
      // The pen stands at the right edge of the previous B. Its C must be added before GetABC
      // overwrites abc. For A (1, 5, 1) and V (0, 5, 0) kerned by -2: pen 6, end 6 + 1 - 2 = 5, V
      // at 5, pen 10.
      float end = pen + abc[2];
      end = end + GetKerning(text[i - 1], text[i]);
      GetABC(abc, text[i]);
      if (ends) ends[i] = int32_t(end);
      if (positions) positions[i] = int32_t(end + abc[0]);
      pen = end + abc[0] + abc[1];
    }
    // A negative last C would cut off part of the last glyph's width, so positions ignores it
    // while ends keeps it. Widths (-1, 3, -2) give a pen of 3, positions 3 and ends 1.
    if (positions) positions[count] = int32_t(pen + std::max(abc[2], 0.f));
    if (ends) ends[count] = int32_t(pen + abc[2]);
  }
  if (classes) {
    for (int32_t i = 0; i < count; i++) {
      char16_t c = text[i];
      // Classes: 2 for the space and the wide space U+3000, 0 for ASCII digits, -1 for a zero
      // character, 1 for the rest.
      classes[i] = (c == 0x20 || c == 0x3000) ? 2 : (c >= '0' && c <= '9') ? 0 : c == 0 ? -1 : 1;
    }
    classes[count] = -1;
  }
  return true;
}

CABCFont* LoadABCFont(const char* fileName) {
  if (!fileName) return nullptr;
  CFile* file = FileOpen(fileName, FILE_MODE_READ | FILE_MODE_SHARE_READ | FILE_MODE_SHARE_WRITE,
                         nullptr);
  if (!file) return nullptr;
  CABCFont* font = new CABCFont;
  if (!font->Load(file, true)) {
    delete font;
    // After a failed Load the font does not own the file, so deleting the font leaves it open.
    delete file;
    return nullptr;
  }
  font->SetRenderer(g_glyphRenderer);
  return font;
}

// ---- writer ----

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (uint32_t i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}
// Overwrites four bytes that must already exist; used for sizes and offsets known only after later
// data is written.
void Set32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (uint32_t i = 0; i < 4; i++) (*out)[at + i] = uint8_t(v >> (8 * i));
}

// Run-codes a glyph's levels: one byte per run of up to 32 equal levels.
void EncodeRuns(const std::vector<uint8_t>& levels, std::vector<uint8_t>* runs) {
  for (size_t i = 0; i < levels.size();) {
    size_t n = 1;
    while (n < 32 && i + n < levels.size() && levels[i + n] == levels[i]) n++;
    // The level takes the top three bits and the length minus one the lower five. Forty pixels of
    // level 7 become 0xFF (32 pixels) and 0xE7 (8 pixels). Runs may cross row ends.
    runs->push_back(uint8_t(levels[i] << 5 | (n - 1)));
    i += n;
  }
}

// Expects the glyphs sorted by code, since duplicates are found by comparing neighbours.
const char* CheckGlyphs(const std::vector<const AbcfGlyphSource*>& glyphs) {
  for (size_t i = 0; i < glyphs.size(); i++) {
    const AbcfGlyphSource& g = *glyphs[i];
    int64_t w = int64_t(g.right) - g.left + 1, h = int64_t(g.bottom) - g.top + 1;
    if (w < 0 || h < 0 || uint64_t(w * h) != g.levels.size()) return ERR_BADPARAMS;
    for (uint8_t level : g.levels) {
      if (level > 7) return ERR_BADPARAMS;
    }
    if (i > 0 && glyphs[i - 1]->code == g.code) return ERR_BADPARAMS;
  }
  return nullptr;
}

// Range data of glyphs [begin, end) with the kerning pairs of their codes.
void BuildRange(const std::vector<const AbcfGlyphSource*>& glyphs, size_t begin, size_t end,
                const std::vector<AbcfKerningSource>& kerning, std::vector<uint8_t>* out) {
  std::vector<uint8_t> runs;
  std::vector<AbcfKerningSource> pairs;
  const uint32_t first = glyphs[begin]->code, last = glyphs[end - 1]->code;
  for (const AbcfKerningSource& k : kerning) {
    // Only the first character selects the range; the second may lie in another one, as GetKerning
    // looks in the first one's table.
    if (k.first >= first && k.first <= last) pairs.push_back(k);
  }
  std::sort(pairs.begin(), pairs.end(), [](const AbcfKerningSource& a, const AbcfKerningSource& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  // The order is header, records, kerning pairs, runs. One glyph without pairs gives 16 + 32 = 48
  // for both offsets.
  const uint32_t kernAt = uint32_t(kRangeFixedSize + (end - begin) * kGlyphSize);
  Put32(out, kernAt);
  Put32(out, uint32_t(pairs.size()));
  Put32(out, uint32_t(kernAt + pairs.size() * kKernSize));
  Put32(out, 0);  // run area size, set below
  for (size_t i = begin; i < end; i++) {
    const AbcfGlyphSource& g = *glyphs[i];
    for (int32_t v : {g.a, g.b, g.c, g.left, g.top, g.right, g.bottom}) Put32(out, uint32_t(v));
    // Stored before the glyph's runs are appended, so it is their start.
    Put32(out, uint32_t(runs.size()));
    EncodeRuns(g.levels, &runs);
  }
  for (const AbcfKerningSource& k : pairs) {
    Put32(out, k.first);
    Put32(out, k.second);
    Put32(out, uint32_t(k.amount));
  }
  Set32(out, 12, uint32_t(runs.size()));
  out->insert(out->end(), runs.begin(), runs.end());
}

// Appends a face's data and its ranges at the end of `file`; answers the
// face data's offset and size through the face table entry at `entryAt`.
const char* BuildFace(const AbcfFaceSource& face, uint32_t maxRangeChars, size_t entryAt,
                      std::vector<uint8_t>* file) {
  // Sorts pointers, which leaves the caller's source unchanged and avoids copying the levels.
  std::vector<const AbcfGlyphSource*> glyphs;
  for (const AbcfGlyphSource& g : face.glyphs) glyphs.push_back(&g);
  std::sort(glyphs.begin(), glyphs.end(),
            [](const AbcfGlyphSource* a, const AbcfGlyphSource* b) { return a->code < b->code; });
  if (const char* err = CheckGlyphs(glyphs)) return err;
  for (const AbcfKerningSource& k : face.kerning) {
    bool listed = std::any_of(glyphs.begin(), glyphs.end(),
                              [&](const AbcfGlyphSource* g) { return g->code == k.first; });
    // Such a pair would fall into no range and be lost silently.
    if (!listed) return ERR_BADPARAMS;
  }
  std::vector<std::pair<size_t, size_t>> ranges;
  // A range ends at a gap in the codes or at the size limit. Codes 0x20, 0x3F, 0x41, 0x42, 0x56
  // give four ranges with a limit of 128 and five with a limit of 1.
  for (size_t i = 0; i < glyphs.size();) {
    size_t j = i + 1;
    while (j < glyphs.size() && j - i < maxRangeChars && glyphs[j]->code == glyphs[j - 1]->code + 1) j++;
    ranges.push_back({i, j});
    i = j;
  }
  const size_t faceAt = file->size();
  for (int32_t m : face.metrics) Put32(file, uint32_t(m));
  Put32(file, uint32_t(ranges.size()));
  // Makes room for the range table, whose offsets are known only as each range is appended.
  file->resize(file->size() + ranges.size() * kRangeEntrySize);
  for (size_t r = 0; r < ranges.size(); r++) {
    std::vector<uint8_t> data;
    BuildRange(glyphs, ranges[r].first, ranges[r].second, face.kerning, &data);
    // An index, not a pointer, because file grows and may move during the loop.
    const size_t e = faceAt + kFaceFixedSize + r * kRangeEntrySize;
    Set32(file, e, uint32_t(file->size()));
    Set32(file, e + 4, uint32_t(data.size()));
    Set32(file, e + 8, glyphs[ranges[r].first]->code);
    Set32(file, e + 12, uint32_t(ranges[r].second - ranges[r].first));
    file->insert(file->end(), data.begin(), data.end());
  }
  Set32(file, entryAt + 12, uint32_t(faceAt));
  Set32(file, entryAt + 16, uint32_t(kFaceFixedSize + ranges.size() * kRangeEntrySize));
  return nullptr;
}

}  // namespace

const char* BuildABCFontData(const AbcfFontSource& source, std::vector<uint8_t>* out,
                             uint32_t maxRangeChars) {
  if (!out || maxRangeChars == 0) return ERR_BADPARAMS;
  std::vector<uint8_t> file = {'A', 'B', 'C', 'F'};
  // Together with the four letters these seven numbers fill the 32-byte header; their values are
  // set once the block is complete.
  for (uint32_t i = 0; i < 7; i++) Put32(&file, 0);
  uint32_t blockA = 0, blockB = 0;
  if (!source.infoA.empty()) {
    blockA = uint32_t(file.size());
    file.insert(file.end(), source.infoA.begin(), source.infoA.end());
  }
  if (!source.infoB.empty()) {
    blockB = uint32_t(file.size());
    file.insert(file.end(), source.infoB.begin(), source.infoB.end());
  }
  const size_t table = file.size();
  for (const AbcfFaceSource& face : source.faces) {
    // Written in file order, key3 before key2. The two zeros are the face data's offset and size,
    // which BuildFace fills in.
    for (int32_t v : {face.key1, face.key3, face.key2, 0, 0}) Put32(&file, uint32_t(v));
  }
  // Taken before any face data is appended, so the block ends with the face table: 32 + 20 = 52
  // for one face and no info blocks.
  Set32(&file, 4, uint32_t(file.size()));
  Set32(&file, 8, blockA);
  Set32(&file, 12, blockB);
  Set32(&file, 16, source.defaultChar);
  Set32(&file, 20, source.flags);
  Set32(&file, 24, uint32_t(source.faces.size()));
  Set32(&file, 28, uint32_t(table));
  for (size_t f = 0; f < source.faces.size(); f++) {
    if (const char* err = BuildFace(source.faces[f], maxRangeChars, table + f * kFaceEntrySize, &file)) {
      return err;
    }
  }
  // Reached only on success, so an error leaves *out as it was.
  out->swap(file);
  return nullptr;
}
