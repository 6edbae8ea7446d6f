// Colour records, palettes and the nearest-colour search, plus the error
// names of the graphics classes (palettes, bitmaps, BMP files).
//
// A palette is `count` colour records kept in a movable memory handle. Besides
// the entries it can build four derived tables on demand:
//  - inverse table: 32,768 bytes, one entry index per 15-bit colour
//    (r5 << 10 | g5 << 5 | b5), the entry nearest to (r5*8, g5*8, b5*8);
//  - bucket table: 513 uint32 byte offsets (from the table's start) of the
//    candidate lists of the 8x8x8 cubes (cube = r/32*64 + g/32*8 + b/32),
//    each candidate a TColor whose `extra` byte is the entry index;
//  - 555 and 565 tables: `count` uint16 pixel values of the entries.
// They stay until SetCount changes the count or the palette is destroyed;
// SetEntry does NOT refresh them (a caller changing entries afterwards gets
// stale answers from the tables).
//
// Distance between colours: the largest of the three absolute channel
// differences.
#pragma once

#include <cstdint>

#include "foundation/mem_handle.h"
#include "foundation/object.h"

// The "GRAPHICS" group (palettes and bitmaps). BMPNOTLOCKED exists but is not
// returned by any operation.
#define DM_GRAPHICS_ERRORS(X) \
  X(GRAPHICS) X(PALNOMEM) X(PALBIGINDEX) X(BMPBADTYPE) X(BMPNOMEM) X(BMPNOTLOCKED)
// The BMP reader's and writer's own names (no group word).
#define DM_BMPFILE_ERRORS(X) X(NOBMPFILE) X(BMP_BADFILEFORMAT)

#define DM_DECLARE_ERROR(name) extern const char ERR_##name[];
DM_GRAPHICS_ERRORS(DM_DECLARE_ERROR)
DM_BMPFILE_ERRORS(DM_DECLARE_ERROR)
#undef DM_DECLARE_ERROR

// Holds one lock of a movable memory handle for a scope; `ptr` is null when
// the handle could not be locked (then nothing is unlocked).
class ScopedMemLock {
 public:
  explicit ScopedMemLock(MemHandle handle)
      : m_handle(handle), m_ptr(handle ? MemHandleLock(handle) : nullptr) {}
  ~ScopedMemLock() {
    if (m_ptr) MemHandleUnlock(m_handle);
  }
  ScopedMemLock(const ScopedMemLock&) = delete;
  ScopedMemLock& operator=(const ScopedMemLock&) = delete;
  template <class T>
  T* As() const {
    return static_cast<T*>(m_ptr);
  }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  MemHandle m_handle;
  void* m_ptr;
};

// A colour passed by address: blue, green, red and a fourth byte that is
// copied along but not interpreted (in bucket tables: the entry index).
struct TColor {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t extra = 0;
  bool operator==(const TColor&) const = default;
};
static_assert(sizeof(TColor) == 4, "a colour record is 4 bytes");

class CPalette : public CObject {
  DM_DECLARE_CLASS(CPalette, CObject)

 public:
  CPalette();
  ~CPalette() override;
  CPalette(const CPalette&) = delete;
  CPalette& operator=(const CPalette&) = delete;

  // Same count: nothing. Otherwise frees the entries and every derived table
  // and allocates 4*n bytes of (zeroed) entries. "PALNOMEM" on failure (the
  // count is then n with no entry block).
  const char* SetCount(uint32_t n);

  // "PALBIGINDEX" for index >= count, ERR_UNKNOWN without an entry block; the
  // out colour is unchanged on error.
  virtual const char* GetEntry(uint32_t index, TColor* colorOut);
  virtual const char* SetEntry(uint32_t index, const TColor& color);
  // Searches entries first..last (last lowered to count-1) starting from and
  // narrowing *bound; writes the winner's index only when one passed the
  // bound. "INDEXOUTOFRANGE" for first >= count, "BADPARAMS" for last <
  // first. Without an entry block nothing is searched (null).
  virtual const char* FindNearestInRange(const TColor& color, uint32_t first, uint32_t last,
                                         uint32_t* indexOut, int16_t* bound);
  // Always null. Uses the bucket table when built (searching only the cube's
  // candidates), else all entries; starting bound 32000.
  virtual const char* FindNearest(const TColor& color, uint32_t* indexOut);
  // Builders: ERR_UNKNOWN without entries; "ALLOCFAIL" when the inverse or
  // bucket table cannot be allocated, ERR_UNKNOWN for the 555/565 tables.
  // The bucket table serves palettes of at most 256 entries (an index is
  // kept in one byte); larger palettes get "BADPARAMS" from it, and the
  // inverse table then searches the first 256 entries only.
  virtual const char* BuildInverseTable();
  virtual const char* BuildBuckets();
  virtual const char* Build555Table();
  virtual const char* Build565Table();

  uint32_t GetCount() const { return m_count; }
  // Handles of the entry block and the derived tables; 0 when absent. Lock
  // them (MemHandleLock) to read; do not free or resize them.
  MemHandle GetEntries() const { return m_entries; }
  MemHandle GetInverseTable() const { return m_inverseTable; }
  MemHandle GetBucketTable() const { return m_bucketTable; }
  MemHandle Get555Table() const { return m_table555; }
  MemHandle Get565Table() const { return m_table565; }

 private:
  void FreeAll();
  const char* BuildPixelTable(MemHandle* table, bool is565);

  MemHandle m_entries = 0;
  uint32_t m_count = 0;
  MemHandle m_inverseTable = 0;
  MemHandle m_bucketTable = 0;
  MemHandle m_table555 = 0;
  MemHandle m_table565 = 0;
};

// The plain nearest-colour search: walks `count` records in order; a record
// whose three channel differences are all strictly below *bound wins for now
// (its 0-based position is written to *positionOut and *bound becomes its
// largest difference), so the first of equally near records wins. Nothing is
// written when no record passes the initial bound.
void FindNearestPaletteColor(const TColor* entries, uint32_t count, const TColor& color,
                             uint32_t* positionOut, int16_t* bound);
