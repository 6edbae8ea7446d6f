#include "game/map/exploration.h"

#include <algorithm>
#include <climits>
#include <bit>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"


namespace {

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Level of a corner at distance d for the outer radius R: full inside the
// 96-unit fade ring, falling to 0 at R.
int32_t DistanceLevel(int64_t d, int32_t R) {
  if (d > R) return 0;
  if (d < R - 96) return 15;
  return static_cast<int32_t>((R - d) * 15 / 96);
}

// Bit 0 of each 4-bit level of w set where the level is below 15: the
// level's four bits of ~w folded onto its lowest.
uint32_t BelowFifteen(uint32_t w) {
  uint32_t x = ~w;
  x |= x >> 1;
  x |= x >> 2;
  return x & 0x11111111u;
}

// The number of levels whose bit 0 is set in a word of BelowFifteen: the
// multiplication adds the eight bits into the top level's four bits (a
// level's sum stays below 16, so nothing carries).
uint32_t CountLevelBits(uint32_t bits) { return (bits * 0x11111111u) >> 28; }

// Bit p set where the 2-bit state of player p (bits 2p, 2p + 1) has its
// low bit set, for the eight players of a cell's state.
uint32_t PlayerLowBits(uint32_t state) {
  uint32_t t = state & 0x5555u;
  t = (t | (t >> 1)) & 0x3333u;
  t = (t | (t >> 2)) & 0x0F0Fu;
  t = (t | (t >> 4)) & 0x00FFu;
  return t;
}

#if defined(__SSE2__)
// The eight levels of a detail word, level k at bits 4k, one to a byte
// (level k in byte k), and back.
uint64_t SpreadLevels(uint32_t word) {
  uint64_t x = word;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  return (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
}

uint32_t PackLevels(uint64_t x) {
  x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(x | (x >> 16));
}

struct PaintWeights {
  __m128i w00, w01, w10, w11;  // each weight in every 16-bit lane
};

// One word of a mask paint, all eight levels at once: level k reads the
// mask bytes top[2k], top[2k + 1], bottom[2k] and bottom[2k + 1] (16 bytes
// of each row are read, the rows being padded for it) and takes the greater
// of its value and the weighted sum >> 8; only levels lo to hi change.
// The sums stay below 15 * 256, so the 16-bit lanes compute exactly what
// the plain loop does.

uint32_t PaintWord(uint32_t word, const uint8_t* top, const uint8_t* bottom, const PaintWeights& w, int32_t lo,
                   int32_t hi) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
  __m128i v = _mm_mullo_epi16(_mm_and_si128(t, low), w.w00);
  v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_srli_epi16(t, 8), w.w01));
  v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_and_si128(b, low), w.w10));
  v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_srli_epi16(b, 8), w.w11));
  v = _mm_srli_epi16(v, 8);
  // Levels outside lo..hi take 0, which never raises a level.
  const uint64_t keep = (~0ull >> (8 * (7 - hi))) & (~0ull << (8 * lo));
  const __m128i grown = _mm_and_si128(_mm_packus_epi16(v, v), _mm_cvtsi64_si128(static_cast<int64_t>(keep)));
  const __m128i old = _mm_cvtsi64_si128(static_cast<int64_t>(SpreadLevels(word)));
  return PackLevels(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_max_epu8(old, grown))));
}
#endif

int32_t FloorTo(int32_t v, int32_t step) {
  int32_t q = v / step;
  if (v < 0 && q * step != v) --q;
  return q * step;
}

}  // namespace

int32_t ClassifyCellInCircle(const TRect& rc, int32_t cx, int32_t cy, int32_t r) {
  const int64_t x = cx, y = cy, rad = r, r2 = int64_t(r) * r;
  if (rc.right < x - rad || x + rad < rc.left || rc.bottom < y - rad || y + rad < rc.top) return -1;
  int64_t ax = Abs64(x - rc.right), bx = Abs64(x - rc.left);
  int64_t ay = Abs64(y - rc.bottom), by = Abs64(y - rc.top);
  int64_t farX = ax > bx ? ax : bx, nearX = ax > bx ? bx : ax;
  int64_t farY = ay > by ? ay : by, nearY = ay > by ? by : ay;
  if (farX * farX + farY * farY <= r2) return 1;
  if (nearX * nearX + nearY * nearY > r2) {
    bool wideH = rc.left - rad <= x && x <= rc.right + rad && rc.top <= y && y <= rc.bottom;
    bool wideV = rc.left <= x && x <= rc.right && rc.top - rad <= y && y <= rc.bottom + rad;
    return wideH || wideV ? 0 : -1;
  }
  return 0;
}

CZNExploration::CZNExploration(uint32_t sz, const TRect* bounds)
    : CZNThreadable(GetGameThreadManager(0), false, true), size(sz), m_bounds(bounds) {
  m_ownBounds.Set(0, 0, static_cast<int32_t>(sz) - 1, static_cast<int32_t>(sz) - 1);
  if (!m_bounds) m_bounds = &m_ownBounds;
  slotGrid.Create(sz, sz);
  pendingGrid.Create(sz, sz);
  const size_t cells = static_cast<size_t>(sz / kCell) * (sz / kCell);
  for (std::vector<ZNGrid32x4*>& index : m_detailIndex) index.assign(cells, nullptr);
  AllocThreadSlots();
}

CZNExploration::~CZNExploration() = default;

void CZNExploration::Start() {
  AllocThreadSlots();
  Schedule(kThreadExplorationUpdate, 0);
}

void CZNExploration::OnThread(ThreadRecord* record) {
  if (record->threadId != kThreadExplorationUpdate) {
    ReportInvalidThreadId(record->threadId);
    return;
  }
  Tidy();
  RescheduleThread(record, kTidyDelay);
}

bool CZNExploration::CellInside(int32_t cx, int32_t cy) const {
  if (cx < 0 || cy < 0 || cx >= static_cast<int32_t>(size) || cy >= static_cast<int32_t>(size)) {
    return false;
  }
  return cx >= m_bounds->left && cx <= m_bounds->right && cy >= m_bounds->top &&
         cy <= m_bounds->bottom;
}

uint32_t CZNExploration::GetState(int32_t x, int32_t y, int32_t player) const {
  if (!slotGrid.HasData() || x < 0 || y < 0 || x >= static_cast<int32_t>(size) ||
      y >= static_cast<int32_t>(size) || player < 0 || player > 7) {
    return 0;
  }
  return (slotGrid.GetAt(x, y) >> (2 * player)) & 3;
}

uint32_t CZNExploration::GetPending(int32_t x, int32_t y) const {
  if (!pendingGrid.HasData() || x < 0 || y < 0 || x >= static_cast<int32_t>(size) ||
      y >= static_cast<int32_t>(size)) {
    return 0;
  }
  return pendingGrid.GetAt(x, y);
}

ZNGrid32x4** CZNExploration::IndexSlot(int32_t cx, int32_t cy, int32_t player) {
  if (cx < 0 || cy < 0 || cx >= static_cast<int32_t>(size) || cy >= static_cast<int32_t>(size)) return nullptr;
  const size_t cell = static_cast<size_t>(cy / kCell) * (size / kCell) + static_cast<size_t>(cx / kCell);
  return cell < m_detailIndex[player].size() ? &m_detailIndex[player][cell] : nullptr;
}

ZNGrid32x4* CZNExploration::Detail(int32_t cx, int32_t cy, int32_t player, bool create) {
  ZNGrid32x4** slot = IndexSlot(cx, cy, player);
  if (slot && *slot) return *slot;
  Key key(static_cast<int16_t>(cx), static_cast<int16_t>(cy));
  if (!slot) {
    auto it = partGrids[player].find(key);
    if (it != partGrids[player].end()) return it->second.get();
  }
  if (!create) return nullptr;
  auto grid = std::make_unique<ZNGrid32x4>();
  if (grid->Create(kCell, kCell)) return nullptr;
  ZNGrid32x4* raw = grid.get();
  partGrids[player].emplace(key, std::move(grid));
  if (slot) *slot = raw;
  return raw;
}

const ZNGrid32x4* CZNExploration::FindDetail(int32_t x, int32_t y, int32_t player) const {
  if (player < 0 || player > 7 || x < 0 || y < 0) return nullptr;
  if (x < static_cast<int32_t>(size) && y < static_cast<int32_t>(size)) {
    const size_t cell = static_cast<size_t>(y / kCell) * (size / kCell) + static_cast<size_t>(x / kCell);
    if (cell < m_detailIndex[player].size()) return m_detailIndex[player][cell];
  }
  Key key(static_cast<int16_t>(x / kCell * kCell), static_cast<int16_t>(y / kCell * kCell));
  auto it = partGrids[player].find(key);
  return it == partGrids[player].end() ? nullptr : it->second.get();
}

void CZNExploration::DropDetail(int32_t cx, int32_t cy, int32_t player) {
  if (ZNGrid32x4** slot = IndexSlot(cx, cy, player)) *slot = nullptr;
  partGrids[player].erase(Key(static_cast<int16_t>(cx), static_cast<int16_t>(cy)));
}

void CZNExploration::DropAllDetails() {
  for (DetailMap& m : partGrids) m.clear();
  for (std::vector<ZNGrid32x4*>& index : m_detailIndex) std::fill(index.begin(), index.end(), nullptr);
}

// The mask of radius R as levels (a mask value / 512) in bytes: rows of
// 2s + 2 levels, the last column and one more row below the mask at 0, so a
// painter reads the neighbours right and below of any mask entry without a
// bounds check. A quarter of the int32 mask's bytes: a walking unit's paint
// reads every row of its mask, and the small copy stays in the first-level
// cache between paints. Null when a mask value is not a whole level (a fade
// this table cannot hold) or memory runs out: painting then reads the int32
// mask itself.
const uint8_t* CZNExploration::LevelMask(int32_t R) {
  const int32_t s = CircleMaskCache::SizeOf(R);
  LevelMaskEntry& slot = m_levelMasks[s];
  if (slot.built) return slot.levels.get();
  slot.built = true;
  const int32_t* mask = masks.Get(R);
  if (!mask) return nullptr;
  const int32_t stride = 2 * s + 2;
  // 16 bytes more: a painter reads 16 bytes of a row from any entry of it.
  std::unique_ptr<uint8_t[]> levels(new (std::nothrow) uint8_t[static_cast<size_t>(stride) * stride + 16]());
  if (!levels) return nullptr;
  for (int32_t r = 0; r <= 2 * s; ++r) {
    for (int32_t c = 0; c <= 2 * s; ++c) {
      const int32_t v = mask[r * CircleMaskCache::kColumns + c];
      if (v < 0 || v > 15 * 512 || v % 512 != 0) return nullptr;
      levels[static_cast<size_t>(r) * stride + c] = static_cast<uint8_t>(v / 512);
    }
  }
  slot.levels = std::move(levels);
  return slot.levels.get();
}

// Paints the round fall-off mask of radius R centred on (x, y) into the
// detail grid of the cell at (cx, cy): each 32-unit lattice point of the
// cell inside the box shrunk by 16 takes the mask's bilinear value if that
// is greater than its level.
//
// Lattice points step by 32 units, two mask columns, so the fractions
// (mx mod 16, my mod 16) are the same for every point of one paint and the
// mask rows and columns advance by two. Mask values are whole levels times
// 512, so the bilinear value (t + (b - t) * fy / 16) / 512 with t and b the
// row interpolations is exactly the weighted sum of the four levels with
// weights (16 - fx)(16 - fy), fx (16 - fy), (16 - fx) fy and fx fy, divided
// by 256: every division of the plain rule is exact but the last, whose
// dividend is never negative. A level of 15 can never be raised, so a word
// of eight levels at 15 is skipped at once and a row at 15 throughout is
// passed whole: a unit walking on repaints mostly ground it has already
// explored. Other words take the greater of each level and the mask's value
// and are written back once. Outside the circle the mask is zero and
// nothing can grow, so each row walks only the columns within the reach of
// its two mask rows.
void CZNExploration::PaintMask(ZNGrid32x4* grid, int32_t cx, int32_t cy, int32_t x, int32_t y,
                               int32_t R) {
  // The masks of the radius painted last (a unit's paint covers up to nine
  // cells for each of its players, all with one radius).
  if (m_paint.radius != R) {
    m_paint.mask = masks.Get(R);
    m_paint.reach = masks.RowReach(R);
    m_paint.levels = m_paint.mask && m_paint.reach ? LevelMask(R) : nullptr;
    m_paint.last = 2 * CircleMaskCache::SizeOf(R);
    m_paint.radius = m_paint.mask && m_paint.reach ? R : -1;
  }
  const int32_t* mask = m_paint.mask;
  const int8_t* reach = m_paint.reach;
  if (!mask || !reach) return;
  const int32_t last = m_paint.last;  // the mask's last row and column
  const int32_t h = (R / 16 + 2) * 16;
  const int32_t x0 = std::max(x - R + 16, cx), x1 = std::min(x + R - 16, cx + kCell - 1);
  const int32_t y0 = std::max(y - R + 16, cy), y1 = std::min(y + R - 16, cy + kCell - 1);
  const int32_t px0 = FloorTo(x0 + 31, 32), py0 = FloorTo(y0 + 31, 32);
  if (px0 > x1 || py0 > y1) return;
  // The shrunk box starts 16 units inside the mask's left-top (h > R), so
  // every offset is positive and the divisions below are exact floors.
  const int32_t mx0 = px0 - (x - h), my0 = py0 - (y - h);
  if (mx0 < 0 || my0 < 0) return;
  const int32_t fx = mx0 % 16, fy = my0 % 16;
  const int32_t gx0 = (px0 - cx) / 32, gx1 = (x1 - cx) / 32;
  const int32_t gy0 = (py0 - cy) / 32, gy1 = (y1 - cy) / 32;
  const uint32_t stride = grid->wordsPerRow;
  const uint8_t* levels = m_paint.levels;
  const int32_t levelStride = last + 2;
  const uint32_t w00 = static_cast<uint32_t>((16 - fx) * (16 - fy)), w01 = static_cast<uint32_t>(fx * (16 - fy));
  const uint32_t w10 = static_cast<uint32_t>((16 - fx) * fy), w11 = static_cast<uint32_t>(fx * fy);
#if defined(__SSE2__)
  const PaintWeights weights{_mm_set1_epi16(static_cast<int16_t>(w00)), _mm_set1_epi16(static_cast<int16_t>(w01)),
                             _mm_set1_epi16(static_cast<int16_t>(w10)), _mm_set1_epi16(static_cast<int16_t>(w11))};
#endif
  auto entry = [&](const int32_t* row, int32_t col) -> int32_t {
    return row && col <= last ? row[col] : 0;
  };
  for (int32_t gy = gy0; gy <= gy1; ++gy) {
    const int32_t r = my0 / 16 + 2 * (gy - gy0);
    if (r > last) break;  // the mask is 0 from here down: nothing grows
    uint32_t* words = grid->data + static_cast<uint32_t>(gy) * stride;
    // A row at 15 throughout (the usual row behind the edge of the explored
    // ground) is passed before its reach is worked out.
    uint32_t full = 0xFFFFFFFFu;
    if (stride == 4) {
      full = words[0] & words[1] & words[2] & words[3];
    } else {
      for (uint32_t k = 0; k < stride; ++k) full &= words[k];
    }
    if (full == 0xFFFFFFFFu) continue;
    // Only columns whose four entries are not all zero can raise a level:
    // c from s - far - 1 to s + far, far being the rows' greater reach.
    const int32_t far = r + 1 <= last && reach[r + 1] > reach[r] ? reach[r + 1] : reach[r];
    if (far < 0) continue;
    const int32_t s = last / 2, c0 = mx0 / 16;
    if (s + far < c0) continue;
    const int32_t first = c0 < s - far - 1 ? gx0 + (s - far - c0) / 2 : gx0;
    // The last column whose mask column is within the mask.
    const int32_t end = std::min(std::min(gx1, gx0 + (s + far - c0) / 2), gx0 + (last - c0) / 2);
    if (levels) {
      const uint8_t* top = levels + r * levelStride;
      const uint8_t* bottom = top + levelStride;
      for (int32_t w = first / 8; w <= end / 8; ++w) {
        uint32_t word = words[w];
        if (word == 0xFFFFFFFFu) continue;  // eight levels at 15
        const int32_t lo = std::max(first, w * 8), hi = std::min(end, w * 8 + 7);
#if defined(__SSE2__)
        // The mask column of the word's first level; the last word of a row
        // can start left of the mask (then the levels are worked one by one).
        const int32_t cw = c0 + 2 * (w * 8 - gx0);
        if (cw >= 0) {
          words[w] = PaintWord(word, top + cw, bottom + cw, weights, lo - w * 8, hi - w * 8);
          continue;
        }
#endif
        const int32_t c = c0 + 2 * (lo - gx0);
        const uint8_t* t = top + c;
        const uint8_t* b = bottom + c;
        const uint32_t stop = static_cast<uint32_t>(hi - w * 8) * 4;
        for (uint32_t shift = static_cast<uint32_t>(lo - w * 8) * 4;; shift += 4, t += 2, b += 2) {
          const uint32_t v = (w00 * t[0] + w01 * t[1] + w10 * b[0] + w11 * b[1]) >> 8;
          // The growth max(v - old, 0) without a branch (the ring's levels
          // grow here and there, unpredictably); v is at most 15, so adding
          // it stays within the level's four bits.
          const int32_t d = static_cast<int32_t>(v) - static_cast<int32_t>((word >> shift) & 15);
          word += static_cast<uint32_t>(d & ~(d >> 31)) << shift;
          if (shift == stop) break;
        }
        words[w] = word;
      }
      continue;
    }
    const int32_t* top = mask + r * CircleMaskCache::kColumns;
    const int32_t* bottom = r + 1 <= last ? top + CircleMaskCache::kColumns : nullptr;
    for (int32_t gx = first; gx <= end; ++gx) {
      uint32_t& word = words[gx / 8];
      if (word == 0xFFFFFFFFu) {
        gx |= 7;  // the rest of this word is at 15
        continue;
      }
      const uint32_t shift = static_cast<uint32_t>(gx % 8) * 4;
      const int32_t old = static_cast<int32_t>((word >> shift) & 15);
      if (old == 15) continue;
      const int32_t c = c0 + 2 * (gx - gx0);
      const int32_t e00 = top[c], e01 = entry(top, c + 1);
      const int32_t e10 = entry(bottom, c), e11 = entry(bottom, c + 1);
      const int32_t t = e00 + (e01 - e00) * fx / 16;
      const int32_t b = e10 + (e11 - e10) * fx / 16;
      const int32_t v = (t + (b - t) * fy / 16) / 512;
      if (v > old) word = (word & ~(15u << shift)) | (static_cast<uint32_t>(v) << shift);
    }
  }
}

// Paints levels from the distance of each detail cell's corners to the
// centre (for partly covered cells of ExploreArea).
void CZNExploration::PaintDistance(ZNGrid32x4* grid, int32_t cx, int32_t cy, int32_t x, int32_t y,
                                   int32_t R) {
  const int32_t boxLeft = x - R, boxTop = y - R;
  auto level = [&](int32_t px, int32_t py) {
    int64_t dx = px - x, dy = py - y;
    int64_t d2 = dx * dx + dy * dy;
    int64_t d = d2 > 0xFFFFFFFFll ? 0x10000 : IntSqrt(static_cast<uint32_t>(d2));
    return DistanceLevel(d, R);
  };
  int32_t x0 = std::max(boxLeft + 16, cx), x1 = std::min(x + R - 16, cx + kCell - 1);
  int32_t y0 = std::max(boxTop + 16, cy), y1 = std::min(y + R - 16, cy + kCell - 1);
  for (int32_t py = FloorTo(y0 + 31, 32); py <= y1; py += 32) {
    int32_t fy = ((py - boxTop) % 16 + 16) % 16;
    for (int32_t px = FloorTo(x0 + 31, 32); px <= x1; px += 32) {
      int32_t fx = ((px - boxLeft) % 16 + 16) % 16;
      int32_t l00 = level(px, py), l10 = level(px + 32, py);
      int32_t l01 = level(px, py + 32), l11 = level(px + 32, py + 32);
      int32_t top = l00 + (l10 - l00) * fx / 16;
      int32_t bottom = l01 + (l11 - l01) * fx / 16;
      int32_t v = top + (bottom - top) * fy / 16;
      uint32_t gx = static_cast<uint32_t>(px - cx) / 32, gy = static_cast<uint32_t>(py - cy) / 32;
      if (v > static_cast<int32_t>(grid->Get(gx, gy))) grid->Set(gx, gy, static_cast<uint32_t>(v));
    }
  }
}

void CZNExploration::ExploreAround(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
  playerMask &= 0xFF;
  if (radius <= 0 || playerMask == 0 || !slotGrid.HasData()) return;
  const int32_t R = radius + 48;
  const int32_t baseX = FloorTo(x, kCell), baseY = FloorTo(y, kCell);
  // The cells of the 3 x 3 around the point that reach into the circle's
  // box (x - R, x + R] x (y - R, y + R].
  const int32_t fromX = std::max(baseX - kCell, FloorTo(x - R, kCell)), toX = std::min(baseX + kCell, FloorTo(x + R, kCell));
  const int32_t fromY = std::max(baseY - kCell, FloorTo(y - R, kCell)), toY = std::min(baseY + kCell, FloorTo(y + R, kCell));
  for (int32_t cx = fromX; cx <= toX; cx += kCell) {
    for (int32_t cy = fromY; cy <= toY; cy += kCell) {
      if (!CellInside(cx, cy)) continue;
      uint32_t state = slotGrid.GetAt(cx, cy);
      // The players whose state here is 0 or 2 (states 1 and 3 have their
      // low bit set): only they can paint; a cell none of them is in stays
      // as it is.
      const uint32_t painting = playerMask & ~PlayerLowBits(state);
      if (!painting) continue;
      uint32_t pending = pendingGrid.GetAt(cx, cy);
      for (uint32_t bits = painting; bits != 0; bits &= bits - 1) {
        const int32_t p = std::countr_zero(bits);
        const uint32_t st = (state >> (2 * p)) & 3;
        ZNGrid32x4* grid = Detail(cx, cy, p, st == 0);
        if (!grid) continue;
        state = (state & ~(3u << (2 * p))) | (2u << (2 * p));
        PaintMask(grid, cx, cy, x, y, R);
        pending |= 1u << (2 * p);
      }
      slotGrid.SetAt(cx, cy, state);
      pendingGrid.SetAt(cx, cy, pending);
    }
  }
}

void CZNExploration::ExploreArea(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
  playerMask &= 0xFF;
  if (radius <= 0 || playerMask == 0 || !slotGrid.HasData()) return;
  const int32_t R = radius + 48, r = radius - 48;
  const int32_t left = FloorTo(x - R, kCell), top = FloorTo(y - R, kCell);
  const int32_t right = x + R, bottom = y + R;
  for (int32_t cx = left; cx <= right; cx += kCell) {
    for (int32_t cy = top; cy <= bottom; cy += kCell) {
      if (!CellInside(cx, cy)) continue;
      TRect rc;
      rc.Set(cx, cy, cx + kCell, cy + kCell);
      if (ClassifyCellInCircle(rc, x, y, R) < 0) continue;
      int32_t inner = r > 0 ? ClassifyCellInCircle(rc, x, y, r) : -1;
      if (inner < 0) continue;
      uint32_t state = slotGrid.GetAt(cx, cy);
      uint32_t pending = pendingGrid.GetAt(cx, cy);
      for (int32_t p = 0; p < 8; ++p) {
        if (!(playerMask & (1u << p))) continue;
        uint32_t st = (state >> (2 * p)) & 3;
        if (inner == 1) {
          if (st == 2) DropDetail(cx, cy, p);
          state |= 3u << (2 * p);
          pending &= ~(3u << (2 * p));
          continue;
        }
        if (st == 1 || st == 3) continue;
        ZNGrid32x4* grid = Detail(cx, cy, p, st == 0);
        if (!grid) continue;
        state = (state & ~(3u << (2 * p))) | (2u << (2 * p));
        PaintDistance(grid, cx, cy, x, y, R);
        pending |= 1u << (2 * p);
      }
      slotGrid.SetAt(cx, cy, state);
      pendingGrid.SetAt(cx, cy, pending);
    }
  }
}

bool CZNExploration::IsExplored(const TPoint& pt, int32_t player) const {
  if (player > 7) return true;
  if (player < 0) return false;
  uint32_t st = GetState(pt.x, pt.y, player);
  if (st == 0) return false;
  if (st == 3) return true;
  for (const auto& [key, grid] : partGrids[player]) {
    if (pt.x >= key.first && pt.x < key.first + kCell && pt.y >= key.second &&
        pt.y < key.second + kCell) {
      return grid->GetAt(static_cast<uint32_t>(pt.x - key.first),
                         static_cast<uint32_t>(pt.y - key.second)) != 0;
    }
  }
  return false;
}

void CZNExploration::ExploreAll() {
  allExplored = 1;
  for (uint32_t cy = 0; cy < slotGrid.CellsY(); ++cy) {
    for (uint32_t cx = 0; cx < slotGrid.CellsX(); ++cx) slotGrid.Set(cx, cy, 0xFFFF);
  }
  DropAllDetails();
  pendingGrid.Clear();
}

// Works the pending bits of player p in the cell under the cursor.
void CZNExploration::WorkCell(int32_t p) {
  uint32_t pending = pendingGrid.GetAt(scanX, scanY);
  ZNGrid32x4* grid = Detail(scanX, scanY, p, false);
  if (!grid) {
    pendingGrid.SetAt(scanX, scanY, pending & ~(3u << (2 * p)));
    return;
  }
  // A cell's levels are whole words of eight: counted and raised a word at
  // a time.
  const uint32_t words = grid->wordsPerRow * grid->CellsY();
  uint32_t below = 0;
  for (uint32_t k = 0; k < words; ++k) below += CountLevelBits(BelowFifteen(grid->data[k]));
  if (below == 0) {
    DropDetail(scanX, scanY, p);
    slotGrid.SetAt(scanX, scanY, slotGrid.GetAt(scanX, scanY) | (3u << (2 * p)));
    pendingGrid.SetAt(scanX, scanY, pending & ~(3u << (2 * p)));
    return;
  }
  uint32_t completing = (pending >> (2 * p + 1)) & 1;
  if (below <= 102 && grid->Get(0, 0) != 15 && grid->Get(31, 0) != 15 && grid->Get(0, 31) != 15 &&
      grid->Get(31, 31) != 15) {
    completing = 1;
  }
  if (completing) {
    // Each level under 15 gains one; none carries into the next.
    for (uint32_t k = 0; k < words; ++k) grid->data[k] += BelowFifteen(grid->data[k]);
  }
  pending &= ~(3u << (2 * p));
  pending |= completing << (2 * p + 1);
  pendingGrid.SetAt(scanX, scanY, pending);
}

void CZNExploration::Tidy() {
  if (!pendingGrid.HasData()) return;
  // Nothing pending anywhere: the scan below would go once round the map
  // and stop where it started, with the first player next.
  const uint32_t pendingWords = pendingGrid.wordsPerRow * pendingGrid.CellsY();
  uint32_t any = 0;
  for (uint32_t k = 0; k < pendingWords; ++k) any |= pendingGrid.data[k];
  if (any == 0) {
    scanPlayer = 0;
    return;
  }
  const int32_t startX = scanX, startY = scanY;
  const int32_t extent = static_cast<int32_t>(size);
  auto advance = [&] {
    scanPlayer = 0;
    scanX += kCell;
    if (scanX >= extent) {
      scanX = 0;
      scanY += kCell;
      if (scanY >= extent) scanY = 0;
    }
  };
  for (;;) {
    uint32_t pending = pendingGrid.GetAt(scanX, scanY);
    for (int32_t p = scanPlayer; p < 8; ++p) {
      if ((pending >> (2 * p)) & 3) {
        WorkCell(p);
        scanPlayer = p + 1;
        if (scanPlayer > 7) advance();
        return;
      }
    }
    advance();
    if (pendingGrid.GetAt(scanX, scanY) != 0) return;
    if (scanX == startX && scanY == startY) return;
  }
}

void CZNExploration::FeedFog(FogBufferView* fog, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, int32_t player) const {
  if (!fog || !fog->values || player > 7 || player < 0) return;
  left = std::max(left, m_bounds->left);
  top = std::max(top, m_bounds->top);
  right = std::min(right, std::min(m_bounds->right, static_cast<int32_t>(size) - 1));
  bottom = std::min(bottom, std::min(m_bounds->bottom, static_cast<int32_t>(size) - 1));
  // The detail grid of the cell last asked for: neighbouring lattice points
  // lie in the same cell but at its edges, so most reads skip the lookup.
  int32_t lastCellX = -1, lastCellY = -1;
  const ZNGrid32x4* lastDetail = nullptr;
  // Level x 1024 of a 32-unit lattice point, read from whichever cell holds it.
  auto levelAt = [&](int32_t px, int32_t py) -> int32_t {
    if (px < 0 || py < 0 || px >= static_cast<int32_t>(size) || py >= static_cast<int32_t>(size)) return 0;
    uint32_t st = GetState(px, py, player);
    if (st == 3) return 15 * 1024;
    if (st != 2) return 0;
    const int32_t cellX = px / kCell, cellY = py / kCell;
    if (cellX != lastCellX || cellY != lastCellY) {
      lastDetail = FindDetail(px, py, player);
      lastCellX = cellX;
      lastCellY = cellY;
    }
    const ZNGrid32x4* g = lastDetail;
    return g ? static_cast<int32_t>(g->GetAt(px % kCell, py % kCell)) * 1024 : 0;
  };
  for (int32_t j = 0; j < fog->rows; ++j) {
    int32_t my = fog->originY + 16 * j;
    if (my < top || my > bottom) continue;
    // Along a row the state changes only from one 1024-unit cell to the
    // next, and neighbouring entries share lattice points (two entries lie
    // between two lattice columns): both are read once and kept.
    int32_t stateColumn = INT32_MIN;
    uint32_t columnState = 0;
    int32_t keptX0 = INT32_MIN;
    int32_t l00 = 0, l10 = 0, l01 = 0, l11 = 0;
    for (int32_t i = 0; i < fog->columns; ++i) {
      int32_t mx = fog->originX + 16 * i;
      if (mx < left || mx > right) continue;
      uint16_t& entry = fog->values[j * fog->stride + i];
      uint32_t st;
      if (mx < 0) {
        st = GetState(mx, my, player);
      } else {
        if (mx / kCell != stateColumn) {
          stateColumn = mx / kCell;
          columnState = GetState(mx, my, player);
        }
        st = columnState;
      }
      if (st == 3) continue;
      if (st == 0) {
        entry = 0;
        continue;
      }
      int32_t x0 = FloorTo(mx, 32), y0 = FloorTo(my, 32);
      int32_t fx = mx - x0, fy = my - y0;
      if (x0 != keptX0) {
        if (keptX0 != INT32_MIN && x0 == keptX0 + 32) {
          l00 = l10;
          l01 = l11;
        } else {
          l00 = levelAt(x0, y0);
          l01 = levelAt(x0, y0 + 32);
        }
        l10 = levelAt(x0 + 32, y0);
        l11 = levelAt(x0 + 32, y0 + 32);
        keptX0 = x0;
      }
      int32_t t = l00 + (l10 - l00) * fx / 32;
      int32_t b = l01 + (l11 - l01) * fx / 32;
      int32_t v = t + (b - t) * fy / 32;
      if (v < entry) entry = static_cast<uint16_t>(v);
    }
  }
}

void CZNExploration::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "Exploration");
  CZNThreadable::Persist(stream);
  uint32_t savedSize = size;
  stream->PersistDword(&savedSize, "dwsize");
  if (stream->IsLoading() && savedSize != size) throw CZNPersistException(ERR_INVALIDFORMAT);
  stream->PersistObjectRef(slotGrid, "slotgrid");
  if (stream->IsLoading()) {
    if (slotGrid.width != size || slotGrid.height != size) throw CZNPersistException(ERR_INVALIDFORMAT);
    DropAllDetails();
    pendingGrid.Clear();
    scanX = scanY = scanPlayer = 0;
  }
  for (int32_t x = 0; x < static_cast<int32_t>(size); x += kCell) {
    for (int32_t y = 0; y < static_cast<int32_t>(size); y += kCell) {
      for (int32_t p = 0; p < 8; ++p) {
        if (((slotGrid.GetAt(x, y) >> (2 * p)) & 3) != 2) continue;
        ZNGrid32x4* grid = Detail(x, y, p, stream->IsLoading());
        if (!grid) throw CZNPersistException(ERR_ALLOCFAIL);
        stream->PersistObjectRef(*grid, "explslot");
        if (grid->width != kCell || grid->height != kCell) throw CZNPersistException(ERR_INVALIDFORMAT);
      }
    }
  }
}
