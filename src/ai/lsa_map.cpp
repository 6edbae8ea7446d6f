// The area build. The fills work on a byte-per-cell copy of the passability
// that doubles as the visited set, so every 16-unit cell is visited at most
// once over all fills; the per-fill mark of the slot cells reached keeps the
// list of cells it marked and clears only those afterwards.
#include "ai/lsa_map.h"

#include <algorithm>

#include "ai/global_ai.h"
#include "game/map/zn_grid.h"

CZNLSAMap::CZNLSAMap() = default;
CZNLSAMap::~CZNLSAMap() = default;

bool IsWaterAt(const LSAMapInput& in, int32_t x, int32_t y) {
  if (!in.types || x < 0 || y < 0 || static_cast<uint32_t>(x) >= in.width || static_cast<uint32_t>(y) >= in.height)
    return false;
  return in.types->GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == kWaterTerrainType;
}

// The fill state shared by all fills of one build.
class CZNLSAMap::Filler {
 public:
  Filler(const LSAMapInput& in, CZNLSAMap* owner) : m_owner(owner) {
    m_cols = in.width / 16;
    m_rows = in.height / 16;
    m_visited.assign(static_cast<size_t>(m_cols) * m_rows, 0);
    for (uint32_t cy = 0; cy < m_rows; ++cy)
      for (uint32_t cx = 0; cx < m_cols; ++cx)
        m_visited[static_cast<size_t>(cy) * m_cols + cx] = static_cast<uint8_t>(in.pass->Get(cx, cy));
    m_marks.assign(static_cast<size_t>(owner->resx) * owner->resy, 0);
  }

  bool Visited(uint32_t cx, uint32_t cy) const { return m_visited[static_cast<size_t>(cy) * m_cols + cx] != 0; }
  uint32_t Cols() const { return m_cols; }
  uint32_t Rows() const { return m_rows; }

  // Fills the area holding 16-unit cell (cx, cy) under index i; the slot
  // cells it newly owns get i in the area grid and are listed in `owned`.
  std::unique_ptr<TZNAreaInfo> Fill(uint32_t cx, uint32_t cy, uint16_t i, std::vector<uint32_t>* owned) {
    auto info = std::make_unique<TZNAreaInfo>();
    info->index = i;
    m_queue.clear();
    m_touched.clear();
    Push(cx, cy);
    const uint32_t resx = m_owner->resx;
    for (size_t head = 0; head < m_queue.size(); ++head) {
      const uint32_t u = m_queue[head] % m_cols, v = m_queue[head] / m_cols;
      const uint32_t slot = (v >> 3) * resx + (u >> 3);
      if (!m_marks[slot]) {
        m_marks[slot] = 1;
        m_touched.push_back(slot);
        m_owner->claims[slot].reached = 1;
      } else {
        if (info->sample.x < 0) info->sample = TPoint{static_cast<int32_t>(u * 16 + 8), static_cast<int32_t>(v * 16 + 8)};
        ++info->size;
      }
      if (u >= 1 && !Visited(u - 1, v)) Push(u - 1, v);
      if (v >= 1 && !Visited(u, v - 1)) Push(u, v - 1);
      if (u + 1 < m_cols && !Visited(u + 1, v)) Push(u + 1, v);
      if (v + 1 < m_rows && !Visited(u, v + 1)) Push(u, v + 1);
    }
    // Row-major order of the slot cells reached; only those can be reached
    // and not yet owned, since every earlier fill owned all it reached.
    std::sort(m_touched.begin(), m_touched.end());
    owned->clear();
    for (uint32_t slot : m_touched) {
      m_marks[slot] = 0;
      Claim& c = m_owner->claims[slot];
      if (c.reached && !c.owned) {
        ++info->slotCells;
        c.owned = 1;
        m_owner->grid[slot] = i;
        owned->push_back(slot);
      }
    }
    return info;
  }

 private:
  void Push(uint32_t cx, uint32_t cy) {
    m_visited[static_cast<size_t>(cy) * m_cols + cx] = 1;
    m_queue.push_back(cy * m_cols + cx);
  }

  CZNLSAMap* m_owner;
  uint32_t m_cols = 0, m_rows = 0;
  std::vector<uint8_t> m_visited;
  std::vector<uint8_t> m_marks;
  std::vector<uint32_t> m_queue;
  std::vector<uint32_t> m_touched;
};

const char* CZNLSAMap::Build(const LSAMapInput& in, CZNGlobalAI* ai) {
  grid.clear();
  areas.clear();
  claims.clear();
  resx = resy = 0;
  built = 0;
  areas.emplace_back(nullptr);
  const bool usable = in.pass && in.width >= 16 && in.height >= 16 && in.width <= 0x10000 * 128 &&
                      in.height <= 0x10000 * 128 && in.pass->width == in.width && in.pass->height == in.height &&
                      (!in.types || (in.types->width == in.width && in.types->height == in.height));
  if (!usable) {
    if (ai) FillLSARecords(in, ai);
    return "INVALIDPARAM";
  }
  resx = static_cast<uint16_t>(((in.width - 1) >> 7) + 1);
  resy = static_cast<uint16_t>(((in.height - 1) >> 7) + 1);
  grid.assign(static_cast<size_t>(resx) * resy, 0);
  claims.assign(grid.size(), Claim{});
  {
    Filler filler(in, this);
    ScanAreas(in, filler, true);
    ScanAreas(in, filler, false);
  }
  if (ai) FillLSARecords(in, ai);
  built = 1;
  return nullptr;
}

void CZNLSAMap::ScanAreas(const LSAMapInput& in, Filler& filler, bool sea) {
  uint16_t i = static_cast<uint16_t>(areas.size());
  std::vector<uint32_t> owned;
  for (uint32_t cy = 0; cy < filler.Rows(); ++cy) {
    for (uint32_t cx = 0; cx < filler.Cols(); ++cx) {
      if (filler.Visited(cx, cy)) continue;
      const bool water = IsWaterAt(in, static_cast<int32_t>(cx * 16 + 32), static_cast<int32_t>(cy * 16 + 32));
      if (water != sea) continue;
      std::unique_ptr<TZNAreaInfo> info = filler.Fill(cx, cy, i, &owned);
      if (info->size < kMinLSASize) {
        for (uint32_t slot : owned) grid[slot] = 0;
        continue;
      }
      areas.push_back(std::move(info));
      // More areas than 16-bit indices hold cannot be numbered.
      if (i == 0xFFFF) return;
      ++i;
    }
  }
}

void CZNLSAMap::FillLSARecords(const LSAMapInput& in, CZNGlobalAI* ai) const {
  const uint32_t n = static_cast<uint32_t>(areas.size());
  ai->LSAs.clear();
  for (uint32_t a = 0; a < n; ++a) ai->LSAs.emplace_back(new TLSA);
  std::vector<int32_t> sea(n, 0), all(n, 0);
  for (uint32_t cy = 0; cy < resy; ++cy) {
    for (uint32_t cx = 0; cx < resx; ++cx) {
      const uint16_t a = grid[cy * resx + cx];
      if (!a) continue;
      if (IsWaterAt(in, static_cast<int32_t>(cx * 128 + 64), static_cast<int32_t>(cy * 128 + 64))) ++sea[a];
      ++all[a];
    }
  }
  for (uint32_t a = 1; a < n; ++a) {
    TLSA& r = *ai->LSAs[a];
    r.type = (all[a] >> 1) < sea[a] ? 1 : 2;
    r.coverage = areas[a]->size;
  }
  // Coasts: slot cells of a sea and a land area that touch, diagonals too.
  std::vector<uint8_t> flags(static_cast<size_t>(n) * n, 0);
  static const int8_t kNeighbours[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
  for (int32_t cy = 0; cy < resy; ++cy) {
    for (int32_t cx = 0; cx < resx; ++cx) {
      const uint16_t g = AreaAt(cx, cy);
      if (!g) continue;
      for (const auto& d : kNeighbours) {
        const uint16_t l = AreaAt(cx + d[0], cy + d[1]);
        if (l && l != g && ai->LSAs[l]->type != ai->LSAs[g]->type) {
          flags[static_cast<size_t>(g) * n + l] = 1;
          flags[static_cast<size_t>(l) * n + g] = 1;
        }
      }
    }
  }
  for (uint32_t a = 1; a < n; ++a) {
    TLSA& r = *ai->LSAs[a];
    for (uint32_t b = 1; b < n; ++b)
      if (flags[static_cast<size_t>(a) * n + b]) r.adj.push_back(static_cast<uint16_t>(b));
    r.dists.assign(n, 0xFFFF);
    for (uint16_t b : r.adj) r.dists[b] = 1;
    r.dists[a] = 0;
  }
  // Fewest coast crossings between every two areas (k, then j, then i).
  for (uint32_t k = 1; k < n; ++k) {
    const std::vector<uint16_t>& rowK = ai->LSAs[k]->dists;
    for (uint32_t j = 1; j < n; ++j) {
      for (uint32_t i = 1; i < n; ++i) {
        std::vector<uint16_t>& rowI = ai->LSAs[i]->dists;
        const uint32_t sum = static_cast<uint32_t>(rowK[j]) + rowI[k];
        if (sum <= rowI[j]) rowI[j] = static_cast<uint16_t>(sum);
      }
    }
  }
}

void CZNLSAMap::ReleaseClaims() {
  claims.clear();
  claims.shrink_to_fit();
}

uint16_t CZNLSAMap::AreaAt(int32_t cx, int32_t cy) const {
  if (cx < 0 || cy < 0 || cx >= resx || cy >= resy) return 0;
  return grid[static_cast<uint32_t>(cy) * resx + cx];
}

const TZNAreaInfo* CZNLSAMap::Area(uint32_t index) const { return index < areas.size() ? areas[index].get() : nullptr; }
