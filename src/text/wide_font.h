// Wide-text fonts: the interface every font for 16-bit text implements, the
// anti-aliased glyph renderer with its cache of blend tables, and the two
// text calls the game uses (MeasureTextW, DrawTextW).
//
// Measurements are pixels. A glyph is drawn at a point that is the top-left
// of its text line (not the baseline); its box is relative to that point. A
// glyph's pixels carry coverage levels 0 (untouched) to 7 (the text colour);
// levels between blend the colour into what lies underneath.
//
// Characters are 16-bit units: text outside the Basic Multilingual Plane
// arrives as surrogate pairs, each unit drawn as the default character.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CBitmap;
class CDC;
class CPalette;
struct TColor;

// Selects a face: key1 and key3 compare as floats, key2 exactly.
struct FaceKey {
  float key1 = 0;
  int32_t key2 = 0;
  float key3 = 0;
};

// Texts longer than this (in 16-bit units, the terminator excluded: the
// limit itself is too long) are neither measured nor drawn.
constexpr int32_t kMaxLayoutChars = 2048;

// The wide-text font interface. It has no class name of its own.
class CWideFont : public CObject {
 public:
  CWideFont() = default;
  ~CWideFont() override = default;
  CWideFont(const CWideFont&) = delete;
  CWideFont& operator=(const CWideFont&) = delete;

  // Optional info blocks inside the header; null when absent.
  virtual const uint8_t* GetInfoBlockA() = 0;
  virtual const uint8_t* GetInfoBlockB() = 0;
  // The character drawn for characters the font does not cover.
  virtual uint32_t GetDefaultChar() = 0;
  // The current face's key (all 0 without a face).
  virtual void GetFaceKey(FaceKey* out) = 0;
  // Null when the face is now current; ERR_UNKNOWN when none matches or it
  // cannot be loaded (the old face stays).
  virtual const char* SelectFace(const FaceKey& key) = 0;
  virtual bool HasFace(const FaceKey& key) = 0;
  // The current face's 14 metrics (all 0 without a face). The line height is
  // metrics[0] + metrics[4].
  virtual void GetMetrics(float metrics[14]) = 0;
  virtual bool HasFlags(uint32_t mask) = 0;
  // True when the current face covers the character itself.
  virtual bool HasChar(uint32_t ch) = 0;
  // Space before, width of and space after the glyph; (0, 0, 0) without one.
  virtual void GetABC(float abc[3], uint32_t ch) = 0;
  // left, top, right, bottom (inclusive); (0, 0, -1, -1) without a glyph.
  virtual void GetGlyphBox(float box[4], uint32_t ch) = 0;
  // Kerning amount of a pair in pixels, 0 when not listed.
  virtual float GetKerning(uint32_t first, uint32_t second) = 0;
  // Draws one character at logical (x, y) in a pixel colour of the context.
  // ERR_UNKNOWN when the character has no glyph or there is no renderer.
  virtual const char* DrawGlyph(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t color) = 0;
  virtual int32_t ReservedOpEight(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                                  uintptr_t f, uintptr_t g, uintptr_t h) = 0;
  // Lays out `count` characters (-1: up to the terminator), which must be
  // below `capacity`. Each output array is optional: copy (count + 1 units,
  // terminated), indexes, positions (left edge of each glyph; positions[count]
  // is the text's width), ends (pen after the previous glyph; ends[count] is
  // the pen after the last glyph), classes (2 blank, 0 digit, -1 the
  // terminator, 1 other) each hold count + 1 entries. False for a null text
  // or a count not below the capacity.
  virtual bool LayoutText(const char16_t* text, int32_t count, char16_t* copy, int32_t* indexes,
                          int32_t* positions, int32_t* ends, int32_t* classes,
                          int32_t capacity) = 0;
  virtual int32_t ReservedOpThree(uintptr_t a, uintptr_t b, uintptr_t c);
  // Copies the text without terminator when its length is below `capacity`
  // and answers the destination; otherwise null and nothing is written.
  virtual char16_t* CopyText(const char16_t* text, char16_t* destination, int32_t capacity);
};

// Draws run-coded glyphs: one byte per run, bits 0-4 the run length - 1,
// bits 5-7 the coverage level; runs cover the box row by row.
class CGlyphRenderer {
 public:
  virtual ~CGlyphRenderer() = default;
  // Draws the glyph whose box (left, top, right, bottom, relative to (x, y))
  // is covered by `size` bytes of runs, clipped to the context's clip
  // rectangle. Surfaces of pixel types 1, 3, 4, 5 and 6 are drawn; others
  // are left alone. ERR_UNKNOWN without a bitmap, a lockable pixel block, or
  // (8-bit surfaces) a palette.
  virtual const char* DrawGlyph(CDC* dc, int32_t x, int32_t y, uint32_t color,
                                const int32_t box[4], const uint8_t* runs, uint32_t size);
};
extern CGlyphRenderer* g_glyphRenderer;

// Blend tables per (text colour, pixel type), 16 kept, least recently used
// replaced. A table gives, for each destination value and level 1-7, the
// value blended towards the text colour by level / 7, rounded to nearest:
//   type 1: 2,048 bytes, palette index for [entry * 8 + level];
//   type 3: 256 uint16 R[r5 * 8 + level] (already << 10), then 8,192 uint16
//           GB[(g5 << 5 | b5) * 8 + level];
//   type 6: as type 3 with R << 11 and 16,384 GB entries for 6-bit green;
//   types 4, 5: 3 x 2,048 bytes, red, green, blue, each [level * 256 + v].
class CGlyphBlendCache {
 public:
  static constexpr uint32_t kSlots = 16;
  CGlyphBlendCache() = default;
  ~CGlyphBlendCache();
  CGlyphBlendCache(const CGlyphBlendCache&) = delete;
  CGlyphBlendCache& operator=(const CGlyphBlendCache&) = delete;

  // The table for a colour on a surface type (the 32-bit type uses type 4's
  // table); the colour's fourth byte is cleared first. Null for an unknown
  // type, when memory runs out, or for type 1 without a usable palette.
  const uint8_t* GetTable(TColor* color, int16_t pixelType, CPalette* palette);

  // Diagnostics: the colour key (blue | green << 8 | red << 16) and type of
  // a slot; type 0 for an empty slot.
  uint32_t SlotKey(uint32_t slot) const { return m_slots[slot].key; }
  int16_t SlotType(uint32_t slot) const { return m_slots[slot].type; }

 private:
  struct Slot {
    uint32_t stamp = 0;
    uint32_t key = 0;
    int16_t type = 0;
    uint8_t* table = nullptr;
  };
  uint32_t m_counter = 0;
  uint32_t m_lastKey = 0;
  int16_t m_lastType = 0;
  const uint8_t* m_lastTable = nullptr;
  Slot m_slots[kSlots];
};
extern CGlyphBlendCache* g_glyphBlendCache;
// Creates the cache when it does not exist (the renderer also does so on
// first use); DestroyGlyphBlendCache frees it and every table.
void CreateGlyphBlendCache();
void DestroyGlyphBlendCache();

// Width in pixels of `count` UTF-8 characters of text (-1: all); 0 for a
// null font or text, or a text of kMaxLayoutChars units or more.
int32_t MeasureTextW(CWideFont* font, const char* text, int32_t count);
// Draws `count` UTF-8 characters (-1: all) with the text line's top-left at
// logical (x, y) in a pixel colour of the context.
void DrawTextW(CDC* dc, CWideFont* font, int32_t x, int32_t y, const char* text, int32_t count,
               uint32_t color);
