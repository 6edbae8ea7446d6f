// "ABCF" font files: proportional wide-text fonts with per-character A, B
// and C widths, kerning pairs and run-coded 8-level coverage glyphs, loaded
// a character range at a time from a file that stays open.
//
// File (little-endian, offsets from the file's start):
//   header (32 bytes): "ABCF", header block size, offsets of info blocks A
//     and B (0: absent), default character, flags, face count, face table
//     offset. The header block (header, info blocks, face table) is read
//     whole at load.
//   face entry (20): key1, key3, key2, face data offset, face data size.
//   face data: 14 metrics, range count, then per range (16): data offset,
//     data size, first character, character count; sorted, not overlapping.
//   range data: kerning table offset, pair count, run area offset, run area
//     size, then one 32-byte glyph record per character: A, B, C, box left,
//     top, right, bottom, run offset within the run area. A glyph's runs end
//     where the next glyph's start (the last at the run area's end).
//   kerning pair (12): first, second, amount; sorted by (first, second).
//
// Every offset, size and count is checked before use: the header block and
// face entries when the font loads, a face's range table when the face is
// selected, a range's kerning table and glyph records when the range is first
// used. A bad face or range simply has no glyphs; a bad header is no font.
#pragma once

#include <cstdint>
#include <vector>

#include "text/wide_font.h"

class CFile;

class CABCFont : public CWideFont {
 public:
  CABCFont() = default;
  // Frees every buffer and deletes the file when owned.
  ~CABCFont() override;

  // Empties the font, then reads and checks the header and header block of
  // `file` and selects face 0. On success the font keeps the file (deleting
  // it at the end when `owns`); on failure it keeps nothing and the caller
  // still owns the file.
  bool Load(CFile* file, bool owns);
  // Reads face i's data and makes it current (the old face's ranges are
  // freed). False for a bad index or unreadable / invalid data; the old face
  // then stays current.
  bool SelectFaceIndex(int32_t index);
  // The range of the current face that covers ch, or -1.
  int32_t FindRange(uint32_t ch);
  // Reads and checks range i of the current face when not yet loaded.
  bool LoadRange(int32_t index);

  const uint8_t* GetInfoBlockA() override;
  const uint8_t* GetInfoBlockB() override;
  uint32_t GetDefaultChar() override;
  void GetFaceKey(FaceKey* out) override;
  const char* SelectFace(const FaceKey& key) override;
  bool HasFace(const FaceKey& key) override;
  void GetMetrics(float metrics[14]) override;
  bool HasFlags(uint32_t mask) override;
  bool HasChar(uint32_t ch) override;
  void GetABC(float abc[3], uint32_t ch) override;
  void GetGlyphBox(float box[4], uint32_t ch) override;
  float GetKerning(uint32_t first, uint32_t second) override;
  const char* DrawGlyph(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t color) override;
  int32_t ReservedOpEight(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t) override {
    return 0;
  }
  bool LayoutText(const char16_t* text, int32_t count, char16_t* copy, int32_t* indexes,
                  int32_t* positions, int32_t* ends, int32_t* classes, int32_t capacity) override;

  // The renderer that draws the glyphs (g_glyphRenderer unless replaced).
  void SetRenderer(CGlyphRenderer* renderer) { m_renderer = renderer; }
  int32_t GetFaceCount() const;
  int32_t GetCurrentFaceIndex() const { return m_faceIndex; }
  uint32_t GetRangeCount() const { return m_rangeCount; }
  bool IsRangeLoaded(uint32_t index) const {
    return index < m_rangeCount && !m_ranges.empty() && m_ranges[index].state == kRangeReady;
  }

 private:
  struct Glyph {
    const uint8_t* record;  // 32-byte glyph record
    const uint8_t* runs;
    uint32_t runSize;
  };
  enum : uint8_t { kRangeNotLoaded = 0, kRangeReady = 1, kRangeBad = 2 };
  struct Range {
    std::vector<uint8_t> data;
    uint8_t state = kRangeNotLoaded;
  };

  void Clear();
  bool CheckHeader() const;
  bool CheckFaceData(const std::vector<uint8_t>& face) const;
  bool CheckRangeData(uint32_t index, const std::vector<uint8_t>& data) const;
  bool FaceMatches(int32_t index, const FaceKey& key) const;
  const uint8_t* RangeEntry(uint32_t index) const;
  // The glyph of ch, or of the default character when no range covers ch.
  bool GetGlyph(uint32_t ch, Glyph* out, int32_t* rangeOut);

  CFile* m_file = nullptr;
  bool m_ownsFile = false;
  uint32_t m_fileSize = 0;
  std::vector<uint8_t> m_header;
  CGlyphRenderer* m_renderer = g_glyphRenderer;
  int32_t m_faceIndex = -1;
  std::vector<uint8_t> m_face;
  uint32_t m_rangeCount = 0;
  std::vector<Range> m_ranges;  // created on the first range load
};

// Opens the file through FileOpen (read, shared), loads it and sets the
// renderer to g_glyphRenderer. Null when it cannot be opened or loaded (the
// file is then closed).
CABCFont* LoadABCFont(const char* fileName);

// ---- building ABCF files ----

struct AbcfGlyphSource {
  uint32_t code = 0;
  int32_t a = 0, b = 0, c = 0;
  // Box relative to the drawing point; an empty glyph has right = left - 1.
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  // Coverage 0..7 of the box's pixels, row by row.
  std::vector<uint8_t> levels;
};
struct AbcfKerningSource {
  uint32_t first = 0, second = 0;
  int32_t amount = 0;
};
struct AbcfFaceSource {
  int32_t key1 = 0, key2 = 0, key3 = 0;
  int32_t metrics[14] = {};
  std::vector<AbcfGlyphSource> glyphs;     // any order; codes unique
  std::vector<AbcfKerningSource> kerning;  // any order; pairs of listed glyphs
};
struct AbcfFontSource {
  uint32_t defaultChar = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> infoA, infoB;  // optional blocks (stored when not empty)
  std::vector<AbcfFaceSource> faces;
};

// Lays the font out as an ABCF file: glyphs sorted by code, consecutive codes
// grouped into ranges of at most `maxRangeChars` characters. "BADPARAMS"
// for a glyph whose levels do not match its box, a level above 7, a
// duplicated code or a kerning pair whose first character has no glyph.
const char* BuildABCFontData(const AbcfFontSource& source, std::vector<uint8_t>* out,
                             uint32_t maxRangeChars = 128);
