// Palettes answer nearest-colour questions. The plain search walks every
// entry; the bucket table narrows it to the entries that can win inside one
// 32-level cube of the colour space (an entry whose least possible distance
// to the cube is not below the smallest greatest distance of any entry can
// never be nearest), and the inverse table turns each 15-bit colour into one
// table read. Derived tables are built on first use and dropped when the
// entry count changes.
#include "gfx/palette.h"

#include <algorithm>
#include <cstring>

#include "foundation/mem_allocator.h"

#define DM_DEFINE_ERROR(name) const char ERR_##name[] = #name;
DM_GRAPHICS_ERRORS(DM_DEFINE_ERROR)
DM_BMPFILE_ERRORS(DM_DEFINE_ERROR)
#undef DM_DEFINE_ERROR

DM_DEFINE_CLASS(CPalette)

namespace {

constexpr uint32_t kCubeCount = 512;
constexpr uint32_t kOffsetBytes = (kCubeCount + 1) * 4;  // 2,052
constexpr uint32_t kBucketGrowth = 131072;
constexpr uint32_t kInverseBytes = 32768;
constexpr int16_t kSearchBound = 32000;

int32_t AbsDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// Least and greatest distance of one channel value to the four levels base,
// base + 8, base + 16, base + 24 of a cube.
void ChannelRange(int32_t value, int32_t base, int32_t* least, int32_t* greatest) {
  int32_t d = value - base;
  if (d < 0) {
    *least = -d;
    *greatest = -d + 24;
  } else if (d <= 24) {
    *least = 0;
    *greatest = std::max(d, 24 - d);
  } else {
    *least = d - 24;
    *greatest = d;
  }
}

// The candidates of the cube (entries that can be nearest to one of its 64
// colours), in entry order, each with its index in the fourth byte. `least`
// is scratch space of `count` values. Answers the number of candidates.
// An entry whose least distance equals the smallest greatest distance is
// kept too: it can tie for nearest, and keeping it makes the tables pick the
// lowest index among equally near entries, exactly as the plain search does.
uint32_t SelectBucketCandidates(uint32_t cube, const TColor* entries, uint32_t count,
                                int32_t* least, TColor* out) {
  const int32_t baseR = static_cast<int32_t>((cube >> 6) & 7) * 32;
  const int32_t baseG = static_cast<int32_t>((cube >> 3) & 7) * 32;
  const int32_t baseB = static_cast<int32_t>(cube & 7) * 32;
  int32_t smallestGreatest = 0x7FFFFFFF;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t lr, gr, lg, gg, lb, gb;
    ChannelRange(entries[i].red, baseR, &lr, &gr);
    ChannelRange(entries[i].green, baseG, &lg, &gg);
    ChannelRange(entries[i].blue, baseB, &lb, &gb);
    least[i] = std::max({lr, lg, lb});
    smallestGreatest = std::min(smallestGreatest, std::max({gr, gg, gb}));
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (least[i] <= smallestGreatest) {
      out[n] = entries[i];
      out[n].extra = static_cast<uint8_t>(i);
      ++n;
    }
  }
  return n;
}

}  // namespace

void FindNearestPaletteColor(const TColor* entries, uint32_t count, const TColor& color,
                             uint32_t* positionOut, int16_t* bound) {
  int32_t best = *bound;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t dr = AbsDiff(color.red, entries[i].red);
    if (dr >= best) continue;
    const int32_t dg = AbsDiff(color.green, entries[i].green);
    if (dg >= best) continue;
    const int32_t db = AbsDiff(color.blue, entries[i].blue);
    if (db >= best) continue;
    best = std::max({dr, dg, db});
    *positionOut = i;
  }
  *bound = static_cast<int16_t>(best);
}

CPalette::CPalette() = default;

CPalette::~CPalette() { FreeAll(); }

void CPalette::FreeAll() {
  for (MemHandle* h : {&m_entries, &m_inverseTable, &m_bucketTable, &m_table555, &m_table565}) {
    MemHandleFree(*h);
    *h = 0;
  }
}

const char* CPalette::SetCount(uint32_t n) {
  if (n == m_count) return nullptr;
  FreeAll();
  m_count = n;
  if (n == 0) return nullptr;
  if (n > 0x3FFFFFFFu) return ERR_PALNOMEM;  // 4 * n must fit 32 bits
  m_entries = MemHandleAlloc(4 * n);
  if (!m_entries) return ERR_PALNOMEM;
  ScopedMemLock lock(m_entries);
  if (lock) std::memset(lock.As<void>(), 0, 4 * n);
  return nullptr;
}

const char* CPalette::GetEntry(uint32_t index, TColor* colorOut) {
  if (index >= m_count) return ERR_PALBIGINDEX;
  ScopedMemLock lock(m_entries);
  if (!lock) return ERR_UNKNOWN;
  *colorOut = lock.As<TColor>()[index];
  return nullptr;
}

const char* CPalette::SetEntry(uint32_t index, const TColor& color) {
  if (index >= m_count) return ERR_PALBIGINDEX;
  ScopedMemLock lock(m_entries);
  if (!lock) return ERR_UNKNOWN;
  lock.As<TColor>()[index] = color;
  return nullptr;
}

const char* CPalette::FindNearestInRange(const TColor& color, uint32_t first, uint32_t last,
                                         uint32_t* indexOut, int16_t* bound) {
  if (first >= m_count) return ERR_INDEXOUTOFRANGE;
  last = std::min(last, m_count - 1);
  if (last < first) return ERR_BADPARAMS;
  ScopedMemLock lock(m_entries);
  if (!lock) return nullptr;
  uint32_t position = 0xFFFFFFFFu;
  FindNearestPaletteColor(lock.As<TColor>() + first, last - first + 1, color, &position, bound);
  if (position != 0xFFFFFFFFu) *indexOut = first + position;
  return nullptr;
}

const char* CPalette::FindNearest(const TColor& color, uint32_t* indexOut) {
  int16_t bound = kSearchBound;
  uint32_t position = 0xFFFFFFFFu;
  if (m_bucketTable) {
    ScopedMemLock lock(m_bucketTable);
    if (lock) {
      const uint8_t* table = lock.As<uint8_t>();
      uint32_t cube = (color.red >> 5) * 64u + (color.green >> 5) * 8u + (color.blue >> 5);
      uint32_t begin, end;
      std::memcpy(&begin, table + cube * 4, 4);
      std::memcpy(&end, table + cube * 4 + 4, 4);
      const TColor* candidates = reinterpret_cast<const TColor*>(table + begin);
      FindNearestPaletteColor(candidates, (end - begin) / 4, color, &position, &bound);
      if (position != 0xFFFFFFFFu) *indexOut = candidates[position].extra;
      return nullptr;
    }
  }
  ScopedMemLock lock(m_entries);
  if (!lock) return nullptr;
  FindNearestPaletteColor(lock.As<TColor>(), m_count, color, &position, &bound);
  if (position != 0xFFFFFFFFu) *indexOut = position;
  return nullptr;
}

const char* CPalette::BuildBuckets() {
  ScopedMemLock entries(m_entries);
  if (!entries) return ERR_UNKNOWN;
  if (m_count > 256) return ERR_BADPARAMS;  // indices are kept in one byte
  int32_t* least =
      static_cast<int32_t*>(CMemAllocator::Get()->Alloc(m_count * sizeof(int32_t)));
  if (!least) return ERR_ALLOCFAIL;
  uint32_t capacity = kOffsetBytes + kBucketGrowth;
  MemHandle table = MemHandleAlloc(capacity);
  uint32_t used = kOffsetBytes;
  for (uint32_t cube = 0; table && cube < kCubeCount; ++cube) {
    // One cube adds at most 256 candidates of 4 bytes.
    if (capacity - used < 1024) {
      capacity += kBucketGrowth;
      if (!MemHandleRealloc(table, capacity)) {
        MemHandleFree(table);
        table = 0;
        break;
      }
    }
    ScopedMemLock lock(table);
    uint8_t* base = lock.As<uint8_t>();
    if (!base) {
      MemHandleFree(table);
      table = 0;
      break;
    }
    std::memcpy(base + cube * 4, &used, 4);
    used += 4 * SelectBucketCandidates(cube, entries.As<TColor>(), m_count, least,
                                       reinterpret_cast<TColor*>(base + used));
  }
  CMemAllocator::Get()->Free(least);
  if (!table) return ERR_ALLOCFAIL;
  {
    ScopedMemLock lock(table);
    if (lock) std::memcpy(lock.As<uint8_t>() + kCubeCount * 4, &used, 4);
  }
  MemHandleRealloc(table, used);  // shrinking; the larger block stays valid on failure
  MemHandleFree(m_bucketTable);
  m_bucketTable = table;
  return nullptr;
}

const char* CPalette::BuildInverseTable() {
  ScopedMemLock entries(m_entries);
  if (!entries) return ERR_UNKNOWN;
  // Only the first 256 entries can be named by a byte of the table.
  const uint32_t count = std::min<uint32_t>(m_count, 256);
  CPtrPool* heap = CMemAllocator::Get();
  int32_t* least = static_cast<int32_t*>(heap->Alloc(count * sizeof(int32_t)));
  TColor* scratch = static_cast<TColor*>(heap->Alloc(count * sizeof(TColor)));
  MemHandle table = (least && scratch) ? MemHandleAlloc(kInverseBytes) : 0;
  ScopedMemLock tableLock(table);
  ScopedMemLock buckets(m_bucketTable);
  if (tableLock) {
    uint8_t* inverse = tableLock.As<uint8_t>();
    std::memset(inverse, 0, kInverseBytes);
    for (uint32_t cube = 0; cube < kCubeCount; ++cube) {
      const TColor* candidates = scratch;
      uint32_t n;
      if (buckets) {
        uint32_t begin, end;
        std::memcpy(&begin, buckets.As<uint8_t>() + cube * 4, 4);
        std::memcpy(&end, buckets.As<uint8_t>() + cube * 4 + 4, 4);
        candidates = reinterpret_cast<const TColor*>(buckets.As<uint8_t>() + begin);
        n = (end - begin) / 4;
      } else {
        n = SelectBucketCandidates(cube, entries.As<TColor>(), count, least, scratch);
      }
      const uint32_t r5 = ((cube >> 6) & 7) * 4, g5 = ((cube >> 3) & 7) * 4, b5 = (cube & 7) * 4;
      for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t r = r5 + (i >> 4), g = g5 + ((i >> 2) & 3), b = b5 + (i & 3);
        TColor color{static_cast<uint8_t>(b * 8), static_cast<uint8_t>(g * 8),
                     static_cast<uint8_t>(r * 8), 0};
        int16_t bound = 32767;
        uint32_t position = 0xFFFFFFFFu;
        FindNearestPaletteColor(candidates, n, color, &position, &bound);
        if (position != 0xFFFFFFFFu) inverse[(r << 10) | (g << 5) | b] = candidates[position].extra;
      }
    }
  }
  heap->Free(least);
  heap->Free(scratch);
  if (!tableLock) {
    MemHandleFree(table);
    return ERR_ALLOCFAIL;
  }
  MemHandleFree(m_inverseTable);
  m_inverseTable = table;
  return nullptr;
}

const char* CPalette::BuildPixelTable(MemHandle* table, bool is565) {
  ScopedMemLock entries(m_entries);
  if (!entries) return ERR_UNKNOWN;
  if (!*table) *table = MemHandleAlloc(m_count * 2);
  ScopedMemLock lock(*table);
  if (!lock) return ERR_UNKNOWN;
  const TColor* e = entries.As<TColor>();
  uint16_t* out = lock.As<uint16_t>();
  for (uint32_t i = 0; i < m_count; ++i) {
    const uint32_t v = is565 ? ((e[i].red >> 3) << 11) | ((e[i].green >> 2) << 5) | (e[i].blue >> 3)
                             : ((e[i].red >> 3) << 10) | ((e[i].green >> 3) << 5) | (e[i].blue >> 3);
    out[i] = static_cast<uint16_t>(v);
  }
  return nullptr;
}

const char* CPalette::Build555Table() { return BuildPixelTable(&m_table555, false); }

const char* CPalette::Build565Table() { return BuildPixelTable(&m_table565, true); }
