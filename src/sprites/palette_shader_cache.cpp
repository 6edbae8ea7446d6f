// The palette shader cache: 256 preallocated entries, a hash index chained
// through the entries themselves (no allocation while drawing) and a usage
// list from newest to oldest for least-recently-used replacement.
#include "sprites/palette_shader_cache.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/format.h"
#include "foundation/log.h"
#include "sprites/color_routines.h"
#include "gfx/palette.h"

DM_DEFINE_CLASS(CPaletteShaderCache)

CPaletteShaderCache* g_paletteShaderCache = nullptr;
// Results already cached are not recomputed when this pointer changes; Reset drops them.
PlayerRampFn g_playerRampProvider = nullptr;

// The code goes into byte number count of the mask, cut to eight bits so that it cannot spill into
// its neighbour. The bounds test also keeps the shift and the array index valid if count was
// written directly.
void ShaderOpList::Add(uint32_t op, int32_t value) {
  if (count < 0 || count >= 4) return;
  mask |= (op & 0xFF) << (8 * count);
  values[count] = value;
  ++count;
}

// --- Palette operations ---------------------------------------------------

namespace {

inline int32_t Blue(uint16_t c) { return c & 0x1F; }
inline int32_t Green(uint16_t c) { return (c >> 5) & 0x1F; }
inline int32_t Red(uint16_t c) { return (c >> 10) & 0x1F; }
// Limits each channel to 0 to 31 before packing, since a larger value would run into the next
// channel. Bit 15 of the result is always clear.
inline uint16_t Make555(int32_t r, int32_t g, int32_t b) {
  auto lim = [](int32_t v) { return v < 0 ? 0 : v > 31 ? 31 : v; };
  return static_cast<uint16_t>((lim(r) << 10) | (lim(g) << 5) | lim(b));
}

// Takes 40 percent of the distance to white, cuts it to an integer and only then scales by k / 8.
// Black at k = 20 gives 31 * 40 / 100 = 12, then 12 * 20 / 8 = 30; another order of operations
// would round differently. Channels of 29 and above do not move, as their share rounds to 0.
void Lighten(uint16_t* colours, int32_t k) {
  auto up = [k](int32_t x) { return x + (31 - x) * 40 / 100 * k / 8; };
  for (int32_t i = 0; i < 256; ++i) {
    const uint16_t c = colours[i];
    colours[i] = Make555(up(Red(c)), up(Green(c)), up(Blue(c)));
  }
}

// Works like Lighten with 75 percent and on red alone: from 0 with k = 7, 31 * 75 / 100 = 23 and
// 23 * 7 / 8 = 20.
void Redden(uint16_t* colours, int32_t k) {
  for (int32_t i = 0; i < 256; ++i) {
    const uint16_t c = colours[i];
    colours[i] = Make555(Red(c) + (31 - Red(c)) * 75 / 100 * k / 8, Green(c), Blue(c));
  }
}

// Tints only colours that are close to grey and not too dark. The factors are in 256ths for red,
// green and blue, so grey 16 in band 12 becomes 20, 15, 10. A negative parameter arrives as a huge
// unsigned band and selects the last row.
void GreyTint(uint16_t* colours, uint32_t band) {
  if (band < 6) return;
  static const int32_t kFactors[3][3] = {{360, 380, 400}, {320, 240, 170}, {340, 300, 140}};
  const int32_t* f = kFactors[band < 12 ? 0 : band < 18 ? 1 : 2];
  for (int32_t i = 0; i < 256; ++i) {
    const uint16_t c = colours[i];
    const float r = static_cast<float>(Red(c)), g = static_cast<float>(Green(c)),
                b = static_cast<float>(Blue(c));
    const float y = 0.212f * r + 0.715f * g + 0.0721f * b;
    // Distance of the colour from the grey of the same brightness. For (20, 10, 10) the brightness
    // is about 12.1 and red alone is nearly 8 away, so it is left unchanged.
    const float distance = std::sqrt((r - y) * (r - y) + (g - y) * (g - y) + (b - y) * (b - y));
    // The weights sum to slightly less than 1, so a grey of exactly 8 falls just below the limit
    // and is not tinted.
    if (y > 8.0f && distance < 2.0f) {
      colours[i] = Make555(Red(c) * f[0] / 256, Green(c) * f[1] / 256, Blue(c) * f[2] / 256);
    }
  }
}

void ApplyOp(uint32_t op, int32_t value, bool playerColour, uint16_t* colours) {
  switch (op) {
    case SHADER_OP_PLAYER_RAMP:
      if (playerColour && g_playerRampProvider) {
        // 128 bytes are the 64 two-byte entries of a ramp. A null ramp leaves the colours as they
        // were.
        if (const uint16_t* ramp = g_playerRampProvider(value)) std::memcpy(colours, ramp, 128);
      }
      break;
    // Only the low 16 bits of the amount count, so a negative value acts as a very large one and
    // runs into the channel limit.
    case SHADER_OP_LIGHTEN: Lighten(colours, value & 0xFFFF); break;
    case SHADER_OP_REDDEN: Redden(colours, value & 0xFFFF); break;
    case SHADER_OP_COLOUR_RAMP: BuildShadeRamp(static_cast<uint16_t>(value), colours); break;
    case SHADER_OP_GREY_TINT: GreyTint(colours, static_cast<uint32_t>(value)); break;
    default: break;
  }
}

}  // namespace

void ShadePalette(const ShaderOpList& ops, CPalette* palette, bool playerColour,
                  uint16_t* colours) {
  // Clearing all 512 bytes first gives zeros for a missing palette, a failed table or entries
  // beyond the palette's count. The operations still run on those zeros.
  std::memset(colours, 0, 512);
  // Build555Table returns null on success, so the negation means the table is now there.
  if (palette && (palette->Get555Table() || !palette->Build555Table())) {
    ScopedMemLock table(palette->Get555Table());
    const uint32_t n = palette->GetCount() < 256 ? palette->GetCount() : 256;
    if (table) std::memcpy(colours, table.As<uint16_t>(), 2 * n);
  }
  const int32_t count = ops.count < 0 ? 0 : ops.count > 4 ? 4 : ops.count;
  // Operations run in list order on each other's results. A lighten listed before a colour ramp is
  // lost for entries 0 to 63, while one listed after it brightens the ramp.
  for (int32_t i = 0; i < count; ++i) {
    ApplyOp((ops.mask >> (8 * i)) & 0xFF, ops.values[i], playerColour, colours);
  }
  for (int32_t i = 0; i < 256; ++i) colours[i] &= 0x7FFF;
}

// --- The cache ------------------------------------------------------------

struct CPaletteShaderCache::Entry {
  // Part of the key and compared by address only, so a change to the palette's contents does not
  // refresh the entry.
  CPalette* palette = nullptr;
  ShaderOpList ops;
  uint16_t colours[256] = {};
  // Neighbours in the usage list, held as indices into m_entries with -1 for the end.
  int32_t newer = -1;
  int32_t older = -1;
  // The next entry of the same hash chain, or -1. This link is independent of the usage list.
  int32_t nextInBucket = -1;
};

namespace {

constexpr uint32_t kFirstBuckets = 193;

bool IsPrime(uint32_t n) {
  if (n < 2) return false;
  for (uint32_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

// The smallest prime of 193, 389, 769, 1543, ... (each the first prime
// above twice the previous) that is at least n.
uint32_t BucketCountFor(uint32_t n) {
  uint32_t p = kFirstBuckets;
  while (p < n) {
    // From 193 this tries 387, 388 and stops at 389.
    p = 2 * p + 1;
    while (!IsPrime(p)) ++p;
  }
  return p;
}

// Must compare everything the hash uses. The count is compared here but not hashed, which costs at
// most a shared chain.
bool SameKey(const CPalette* a, const ShaderOpList& x, const CPalette* b, const ShaderOpList& y) {
  return a == b && x.mask == y.mask && x.count == y.count && x.values[0] == y.values[0] &&
         x.values[1] == y.values[1] && x.values[2] == y.values[2] && x.values[3] == y.values[3];
}

}  // namespace

// Reset frees the old arrays first, which works here because the member initialisers have already
// set both pointers to null.
CPaletteShaderCache::CPaletteShaderCache() { Reset(); }

CPaletteShaderCache::~CPaletteShaderCache() {
  delete[] m_entries;
  char text[256];
  // Reads only the counters, so it can still run after the entries are gone.
  FormatStats(text, sizeof text);
  DebugTrace("%s", text);
  delete[] m_buckets;
}

void CPaletteShaderCache::Reset() {
  delete[] m_entries;
  delete[] m_buckets;
  m_entries = new (std::nothrow) Entry[m_capacity];
  m_buckets = nullptr;
  // With no old buckets and a count of 0, Rehash finds nothing to move and just builds an empty
  // index. It therefore never touches m_entries here, even if that allocation failed.
  m_bucketCount = 0;
  m_indexed = 0;
  Rehash(kFirstBuckets);
  m_used = 0;
  m_newest = m_oldest = -1;
}

void CPaletteShaderCache::FormatStats(char* buffer, uint32_t size) const {
  uint32_t at = Format(buffer, size, "\n[STAT] Palette Shader Cache:\n");
  if (m_used == m_capacity) {
    at += Format(buffer + at, size - at, "  Cache used at maximum capacity (%lu entries)\n", m_capacity);
  } else {
    at += Format(buffer + at, size - at, "  %lu (of %lu) entries was used\n", m_used, m_capacity);
  }
  // Leaves out the percentage before the first lookup, where it would divide by zero.
  if (m_lookups > 0) {
    Format(buffer + at, size - at, "  %0.2lf%% cache misses/calls\n", m_misses * 100 / m_lookups);
  }
}

// The result depends on m_bucketCount, which must not be 0, so changing the count means moving
// every indexed entry. Swapped values hash alike because of the exclusive or; SameKey tells them
// apart.
uint32_t CPaletteShaderCache::Bucket(CPalette* palette, const ShaderOpList& ops) const {
  // The palette address takes part in the hash only, cut to 32 bits.
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(palette));
  const uint32_t h = ops.mask ^ static_cast<uint32_t>(ops.values[0]) ^
                     static_cast<uint32_t>(ops.values[1]) ^ static_cast<uint32_t>(ops.values[2]) ^
                     static_cast<uint32_t>(ops.values[3]) ^ address;
  return h % m_bucketCount;
}

int32_t CPaletteShaderCache::Find(CPalette* palette, const ShaderOpList& ops) const {
  for (int32_t e = m_buckets[Bucket(palette, ops)]; e >= 0; e = m_entries[e].nextInBucket) {
    if (SameKey(m_entries[e].palette, m_entries[e].ops, palette, ops)) return e;
  }
  return -1;
}

void CPaletteShaderCache::Rehash(uint32_t buckets) {
  int32_t* fresh = new (std::nothrow) int32_t[buckets];
  if (!fresh) return;  // keep the old index: longer chains, same answers
  for (uint32_t i = 0; i < buckets; ++i) fresh[i] = -1;
  int32_t* old = m_buckets;
  const uint32_t oldCount = m_bucketCount;
  // Bucket uses m_bucketCount, so the new index must be in place before the entries are moved.
  m_buckets = fresh;
  m_bucketCount = buckets;
  for (uint32_t b = 0; b < oldCount; ++b) {
    for (int32_t e = old[b]; e >= 0;) {
      // Saved first, because linking the entry into its new chain overwrites the field.
      const int32_t next = m_entries[e].nextInBucket;
      const uint32_t to = Bucket(m_entries[e].palette, m_entries[e].ops);
      m_entries[e].nextInBucket = m_buckets[to];
      m_buckets[to] = e;
      e = next;
    }
  }
  delete[] old;
}

// Expects palette and ops to be set already, as they choose the chain. The index grows once there
// would be more entries than buckets, so the 194th entry raises 193 to 389.
void CPaletteShaderCache::IndexInsert(int32_t e) {
  if (static_cast<uint32_t>(m_indexed + 1) > m_bucketCount) Rehash(BucketCountFor(m_indexed + 1));
  const uint32_t b = Bucket(m_entries[e].palette, m_entries[e].ops);
  m_entries[e].nextInBucket = m_buckets[b];
  m_buckets[b] = e;
  ++m_indexed;
}

// Must run while the entry still holds its old key, or the wrong chain would be searched.
// Following a pointer to the link itself lets the first entry of a chain be removed in the same
// way as a later one.
void CPaletteShaderCache::IndexRemove(int32_t e) {
  int32_t* link = &m_buckets[Bucket(m_entries[e].palette, m_entries[e].ops)];
  while (*link >= 0 && *link != e) link = &m_entries[*link].nextInBucket;
  if (*link == e) {
    *link = m_entries[e].nextInBucket;
    --m_indexed;
  }
}

// Where a neighbour is missing, the entry was at an end of the list, and m_oldest or m_newest
// moves instead.
void CPaletteShaderCache::Unlink(int32_t e) {
  Entry& n = m_entries[e];
  if (n.older >= 0) m_entries[n.older].newer = n.newer; else m_oldest = n.newer;
  if (n.newer >= 0) m_entries[n.newer].older = n.older; else m_newest = n.older;
  n.newer = n.older = -1;
}

void CPaletteShaderCache::LinkNewest(int32_t e) {
  m_entries[e].older = m_newest;
  m_entries[e].newer = -1;
  if (m_newest >= 0) m_entries[m_newest].newer = e;
  m_newest = e;
  // In an empty list the entry is the oldest as well as the newest.
  if (m_oldest < 0) m_oldest = e;
}

// A hit moves the entry to the front of the usage list and returns its colours. A miss takes a
// free slot or the oldest one, computes the colours there and links the slot into both structures.
// The flag playerColour matters only on a miss and is not part of the key, so a palette should be
// looked up with the same flag each time.
const uint16_t* CPaletteShaderCache::Lookup(const ShaderOpList& ops, CPalette* palette,
                                            bool playerColour) {
  if (!m_entries || !m_buckets) return nullptr;
  m_lookups += 1;
  int32_t e = Find(palette, ops);
  if (e >= 0) {
    if (e != m_newest) {
      Unlink(e);
      LinkNewest(e);
    }
    return m_entries[e].colours;
  }
  m_misses += 1;
  if (m_used == m_capacity) {
    // The old key leaves the index and the usage list before it is overwritten below.
    e = m_oldest;
    IndexRemove(e);
    Unlink(e);
  } else {
    // Slots are handed out in order and not given back singly, so m_used is both the number in use
    // and the next free index.
    e = m_used++;
  }
  Entry& entry = m_entries[e];
  entry.palette = palette;
  entry.ops = ops;
  ShadePalette(ops, palette, playerColour, entry.colours);
  LinkNewest(e);
  // Comes after the key is stored, because the chain is chosen from it.
  IndexInsert(e);
  return entry.colours;
}
