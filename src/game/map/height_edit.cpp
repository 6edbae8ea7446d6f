/*
 * Edits terrain heights in one shared work buffer, evens out steep slopes, writes the cells back
 * and derives light from the grids. An edit runs in a fixed order: SnapshotHeights fills the
 * buffer, the caller changes heights and marks, AdjustHeights queues cells for ProcessQueue to
 * settle, and CommitHeightEdits stores the result; FlattenTerrain runs the whole chain. Since the
 * buffer is shared, two edits can't be interleaved. The water tests use only the buffer's distance
 * table, while the light functions read and write just the grids they are given.
 */
#include "game/map/height_edit.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "foundation/call_context.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/map_view.h"

namespace {

// The row stride is the same for every map size: cell (3, 2) is index 2 * 1024 + 3 = 2051.
constexpr int32_t kSide = 1024;  // cells per row of the work buffers
constexpr uint8_t kFixed = 1;
// ProcessQueue tests only for kFixed, so a released cell moves like an untouched one.
constexpr uint8_t kReleased = 255;
constexpr int32_t kMaxSlope = 20;

struct HeightWork {
  std::vector<uint8_t> heights = std::vector<uint8_t>(kSide * kSide);
  std::vector<uint8_t> marks = std::vector<uint8_t>(kSide * kSide);
  // Counts the rounds in which a fixed cell was queued again; ProcessQueue drops the fixed mark
  // once the count has reached 32.
  std::vector<uint8_t> visits = std::vector<uint8_t>(kSide * kSide);
  std::deque<uint32_t> queue;
  // Indexed by offset + 10, so [13][14] holds offset (3, 4), which is 5.
  uint8_t distance[21][21];
  HeightWork() {
    for (int32_t i = 0; i < 21; ++i) {
      for (int32_t j = 0; j < 21; ++j) {
        // Counting up in integers rounds exactly: offset (2, 3) has s = 13, and n stops at 4
        // because 9 < 13 <= 16.
        int32_t di = i - 10, dj = j - 10, s = di * di + dj * dj, n = 0;
        while (n * n < s) ++n;
        distance[i][j] = static_cast<uint8_t>(n);
      }
    }
  }
};

// Built on the first call and kept for the whole process, so one edit's heights and marks stay
// until the next snapshot overwrites them.
HeightWork& Work() {
  static HeightWork work;
  return work;
}

void ClampToMap(const CZNMap* map, TRect* r) {
  r->IntersectWith(map->rect);
}

// Takes cell indices but widens in inclusive map units: cell 3 adds 96..127.
void Grow(TRect* r, int32_t i, int32_t j) {
  r->left = std::min(r->left, i * 32);
  r->top = std::min(r->top, j * 32);
  r->right = std::max(r->right, i * 32 + 31);
  r->bottom = std::max(r->bottom, j * 32 + 31);
}

int32_t TypeAt(const CZNMap* map, int32_t x, int32_t y) {
  return static_cast<int32_t>(map->terrain->types.CellRef(x, y).Get());
}

}  // namespace

// The pointers handed out address the shared buffer itself. They stay valid because the vectors
// are not resized, but the next snapshot replaces what they show. Either one may be null.
void SnapshotHeights(CZNMap* map, uint8_t** heightsOut, uint8_t** marksOut) {
  HeightWork& w = Work();
  const ZNGrid32x8& h = map->terrain->heights;
  for (uint32_t j = 0; j < h.CellsY() && j < kSide; ++j) {
    for (uint32_t i = 0; i < h.CellsX() && i < kSide; ++i) {
      w.heights[j * kSide + i] = static_cast<uint8_t>(h.Get(i, j));
      w.marks[j * kSide + i] = 0;
    }
  }
  if (heightsOut) *heightsOut = w.heights.data();
  if (marksOut) *marksOut = w.marks.data();
}

void AdjustHeights(CZNMap* map, TRect* rect) {
  CallContextScope context(" Adjust heights");
  // Five cells on each side are queued from the start. Slopes that run further are still followed,
  // because ProcessQueue queues each neighbour it changes.
  rect->left -= 160;
  rect->top -= 160;
  rect->right += 160;
  rect->bottom += 160;
  ClampToMap(map, rect);
  if (rect->IsEmpty()) return;
  HeightWork& w = Work();
  w.queue.clear();
  for (int32_t i = rect->left / 32; i <= rect->right / 32; ++i) {
    for (int32_t j = rect->top / 32; j <= rect->bottom / 32; ++j) {
      // Pushing at the front and popping at the back makes the queue first in, first out. A popped
      // cell moves its neighbours and not itself, so another order can give different ground.
      w.queue.push_front(static_cast<uint32_t>(j * kSide + i));
    }
  }
  ProcessQueue(map, rect);
}

// Runs until no queued cell finds a neighbour to act on. The popped cell c pulls a free neighbour
// to within 20 of itself: with c at 100 and the neighbour at 0, the neighbour becomes 80, is
// queued, and later lifts its own neighbours to 60.
void ProcessQueue(CZNMap* map, TRect* rect) {
  CallContextScope context(" ProcessQueue");
  HeightWork& w = Work();
  const int32_t cols = static_cast<int32_t>(map->terrain->heights.CellsX());
  const int32_t rows = static_cast<int32_t>(map->terrain->heights.CellsY());
  while (!w.queue.empty()) {
    const uint32_t c = w.queue.back();
    w.queue.pop_back();
    const int32_t i = static_cast<int32_t>(c % kSide), j = static_cast<int32_t>(c / kSide);
    const int32_t a = w.heights[c];
    const bool cFixed = w.marks[c] == kFixed;
    bool changed = false;
    auto visit = [&](int32_t ni, int32_t nj, bool mayBeFixed) {
      const uint32_t n = static_cast<uint32_t>(nj * kSide + ni);
      const int32_t b = w.heights[n];
      if (b - a <= kMaxSlope && a - b <= kMaxSlope) return;
      const bool nFixed = w.marks[n] == kFixed;
      if (!mayBeFixed && nFixed) return;
      // A fixed neighbour yields only to a fixed cell. Against a free c it keeps its height but is
      // still queued, so that on its own turn it pulls c instead.
      if (!nFixed || cFixed) {
        // The difference is above 20 here, so the new height lies between a and b and can't leave
        // the byte range.
        w.heights[n] = static_cast<uint8_t>(b > a ? a + kMaxSlope : a - kMaxSlope);
        w.marks[n] = kReleased;
        Grow(rect, ni, nj);
      }
      w.queue.push_front(n);
      changed = true;
    };
    if (j > 0) visit(i, j - 1, true);
    if (j + 1 < rows) visit(i, j + 1, true);
    if (i > 0) visit(i - 1, j, true);
    // A fixed right neighbour is skipped, so two fixed cells side by side are settled from the
    // right one: with 150 left of 50, the right cell sets the left to 70 and releases it.
    if (i + 1 < cols) visit(i + 1, j, false);
    if (changed) {
      w.queue.push_front(c);
      if (cFixed) {
        // This ends conflicts that have no solution: fixed cells at 100 and 0 with one free cell
        // between would pull it to 80 and 20 in turn without end. A released cell can be moved by
        // its neighbours.
        if (w.visits[c] >= 32) {
          w.marks[c] = kReleased;
        } else {
          ++w.visits[c];
        }
      }
    }
  }
  for (int32_t j = std::max(rect->top / 32, 0); j <= rect->bottom / 32 && j < kSide; ++j) {
    for (int32_t i = std::max(rect->left / 32, 0); i <= rect->right / 32 && i < kSide; ++i) {
      w.visits[j * kSide + i] = 0;
    }
  }
}

// The centre's own type isn't tested, so land ringed by water answers true as well.
bool IsWaterSurrounded(const CZNMap* map, int32_t x, int32_t y) {
  const HeightWork& w = Work();
  for (int32_t di = -4; di <= 4; ++di) {
    for (int32_t dj = -4; dj <= 4; ++dj) {
      if (di == 0 && dj == 0) continue;
      int32_t px = x + 64 * di, py = y + 64 * dj;
      if (px < map->rect.left || py < map->rect.top || px > map->rect.right || py > map->rect.bottom) continue;
      // Cuts the square to a disc: offset (2, 3) rounds up to 4 and counts, while (3, 3) gives 5
      // and doesn't.
      if (w.distance[di + 10][dj + 10] > 4) continue;
      int32_t t = TypeAt(map, px, py);
      if (t != 12 && t != 13) return false;
    }
  }
  return true;
}

bool NearDeepWater(const CZNMap* map, int32_t x, int32_t y) {
  // A deep cell counts only if something other than water is within reach, so open deep water
  // answers false.
  if (TypeAt(map, x, y) == 13) return !IsWaterSurrounded(map, x, y);
  const HeightWork& w = Work();
  for (int32_t di = -4; di <= 4; ++di) {
    for (int32_t dj = -4; dj <= 4; ++dj) {
      if (di == 0 && dj == 0) continue;
      int32_t px = x + 64 * di, py = y + 64 * dj;
      if (px < map->rect.left || py < map->rect.top || px > map->rect.right || py > map->rect.bottom) continue;
      if (w.distance[di + 10][dj + 10] > 4) continue;
      if (TypeAt(map, px, py) == 13) return true;
    }
  }
  return false;
}

namespace {

// Raised ground turns touched water into shore (11), and deep water around
// it into shallow (12) unless it is surrounded by water.
void FixWaterAround(CZNMap* map, int32_t x, int32_t y, TRect* grown) {
  int32_t xs[2], ys[2], nx = 0, ny = 0;
  // Type cells are 64 units wide and height cells 32. An even height cell starts on a type cell's
  // edge and touches that one; an odd one touches two: x = 96 gives 64 and 128, type cells 1 and
  // 2.
  if ((x / 32) % 2 == 0) {
    xs[nx++] = x;
  } else {
    xs[nx++] = x - 32;
    xs[nx++] = x + 32;
  }
  if ((y / 32) % 2 == 0) {
    ys[ny++] = y;
  } else {
    ys[ny++] = y - 32;
    ys[ny++] = y + 32;
  }
  for (int32_t a = 0; a < nx; ++a) {
    for (int32_t b = 0; b < ny; ++b) {
      // On the last odd column x + 32 lies past the map. Clamping brings it back into a type cell
      // already turned to 11, which the next test skips.
      int32_t tx = std::clamp(xs[a], map->rect.left, map->rect.right);
      int32_t ty = std::clamp(ys[b], map->rect.top, map->rect.bottom);
      ZNGrid64x4::Ref ref = map->terrain->types.CellRef(tx, ty);
      if (ref.Get() != 12 && ref.Get() != 13) continue;
      // Must come before the search below, since IsWaterSurrounded has to see the new shore.
      ref.Set(11);
      Grow(grown, tx / 32, ty / 32);
      // 256 units are four type cells, the reach of IsWaterSurrounded.
      for (int32_t dx = -256; dx <= 256; dx += 64) {
        for (int32_t dy = -256; dy <= 256; dy += 64) {
          int32_t px = tx + dx, py = ty + dy;
          if (px < map->rect.left || py < map->rect.top || px > map->rect.right || py > map->rect.bottom) continue;
          ZNGrid64x4::Ref r = map->terrain->types.CellRef(px, py);
          if (r.Get() == 13 && !IsWaterSurrounded(map, px, py)) {
            // Shallow still counts as water in IsWaterSurrounded, so this change doesn't affect
            // the cells tested after it.
            r.Set(12);
            Grow(grown, px / 32, py / 32);
          }
        }
      }
    }
  }
}

}  // namespace

void CommitHeightEdits(CZNMap* map, TRect* rect, bool withWater) {
  ClampToMap(map, rect);
  if (rect->IsEmpty()) return;
  HeightWork& w = Work();
  ZNGrid32x8& h = map->terrain->heights;
  // Growth is collected in a copy, so rect keeps bounding the loops while FixWaterAround widens
  // the result.
  TRect grown = *rect;
  for (int32_t i = rect->left / 32; i <= rect->right / 32; ++i) {
    for (int32_t j = rect->top / 32; j <= rect->bottom / 32; ++j) {
      uint8_t v = w.heights[j * kSide + i];
      h.Set(static_cast<uint32_t>(i), static_cast<uint32_t>(j), v);
      // Any height above 0 in the rectangle counts, whether or not this edit changed it.
      if (withWater && v > 0) FixWaterAround(map, i * 32, j * 32, &grown);
    }
  }
  *rect = grown;
  if (withWater) {
    // Grow adds 32-unit cells, but a changed type covers 64 units; the margin takes in the rest of
    // it.
    rect->left -= 64;
    rect->top -= 64;
    rect->right += 64;
    rect->bottom += 64;
    ClampToMap(map, rect);
    // Objects left on the wrong ground go, and the view repaints where
    // they stood.
    TRect boxes;
    boxes.Set(0, 0, -1, -1);
    // Comes after all type changes, because objects are judged by the ground now under them.
    if (RemoveMisplacedObjects(map, *rect, &boxes) > 0) InvalidateMapView(boxes);
  }
}

void FlattenTerrain(CZNMap* map, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    int32_t height, TRect* rectOut) {
  CallContextScope context(" Flatten terrain");
  SnapshotHeights(map, nullptr, nullptr);
  HeightWork& w = Work();
  TRect r;
  r.Set(left, top, right, bottom);
  ClampToMap(map, &r);
  if (r.IsEmpty()) {
    if (rectOut) *rectOut = r;
    return;
  }
  uint8_t v = static_cast<uint8_t>(std::clamp(height, 0, 255));
  for (int32_t j = r.top / 32; j <= r.bottom / 32; ++j) {
    for (int32_t i = r.left / 32; i <= r.right / 32; ++i) {
      w.heights[j * kSide + i] = v;
      // Fixed cells hold the level while the surroundings slope away: a height of 60 on empty
      // ground falls to 40, 20 and 0 outside.
      w.marks[j * kSide + i] = kFixed;
    }
  }
  AdjustHeights(map, &r);
  ClampToMap(map, &r);
  CommitHeightEdits(map, &r, true);
  ClampToMap(map, &r);
  // Light reads the right and lower neighbours, so cells just left of and above a changed one need
  // renewing too; the margin added by CommitHeightEdits covers them.
  ComputeLight(map->terrain->heights, &map->terrain->light, r.left, r.top, r.right, r.bottom);
  if (rectOut) *rectOut = r;
}

void ComputeLight(const ZNGrid32x8& heights, ZNGrid32x8* light, int32_t left, int32_t top,
                  int32_t right, int32_t bottom) {
  if (!heights.HasData() || !light->HasData()) return;
  const int32_t cols = std::min<int32_t>(heights.CellsX(), light->CellsX());
  const int32_t rows = std::min<int32_t>(heights.CellsY(), light->CellsY());
  const int32_t i0 = std::max(left / 32, 0), i1 = std::min(right / 32, cols - 1);
  const int32_t j0 = std::max(top / 32, 0), j1 = std::min(bottom / 32, rows - 1);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      int32_t v = 16;
      if (i + 1 < cols && j + 1 < rows) {
        // The casts to signed keep rising ground from wrapping. A peak of 100 with both neighbours
        // at 80 gives 20 + 16 = 36, cut to 21.
        int32_t f = static_cast<int32_t>(heights.Get(i, j)) -
                    ((static_cast<int32_t>(heights.Get(i + 1, j)) +
                      static_cast<int32_t>(heights.Get(i, j + 1))) >> 1);
        v = std::min(std::max(f + 16, 0), 21);
      }
      light->Set(static_cast<uint32_t>(i), static_cast<uint32_t>(j), static_cast<uint32_t>(v));
    }
  }
}

namespace {

struct CellRange {
  int32_t i0, i1, j0, j1, cols, rows;
};

// Clips to the cells both grids have, with inclusive ends. False means no data or nothing inside,
// which the callers treat as success with no work.
bool RangeOf(const ZNGrid32x8& heights, const ZNGrid32x8* light, const TRect& r, CellRange* out) {
  if (!heights.HasData() || !light->HasData()) return false;
  out->cols = std::min<int32_t>(heights.CellsX(), light->CellsX());
  out->rows = std::min<int32_t>(heights.CellsY(), light->CellsY());
  out->i0 = std::max(r.left / 32, 0);
  out->j0 = std::max(r.top / 32, 0);
  out->i1 = std::min(r.right / 32, out->cols - 1);
  out->j1 = std::min(r.bottom / 32, out->rows - 1);
  return out->i0 <= out->i1 && out->j0 <= out->j1;
}

int32_t H(const ZNGrid32x8& g, int32_t i, int32_t j) {
  return static_cast<int32_t>(g.Get(static_cast<uint32_t>(i), static_cast<uint32_t>(j)));
}

}  // namespace

const char* RayOfLight(const ZNGrid32x8& heights, ZNGrid32x8* light, const TRect& rect,
                       int32_t ambient, int32_t dx, int32_t dy, int32_t dz) {
  if (dx == 0 && dy == 0 && dz == 0) return ERR_BADPARAMS;
  CellRange cr;
  if (!RangeOf(heights, light, rect, &cr)) return nullptr;
  // Kept inside the grid less one cell on the right and bottom.
  cr.i1 = std::min(cr.i1, cr.cols - 2);
  // The last column and row keep their old light.
  cr.j1 = std::min(cr.j1, cr.rows - 2);
  const double n = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz);
  const double lz = dz / n, c = ambient;
  // u and v define a line for ground not turned towards the light: it runs from u at s = -1 to lz
  // at s = lz. With direction (3, 0, 4), lz is 0.8 and flat ground gets 12.8, cut to 12.
  const double u = c * (lz + 1) / 16 - 1;
  const double v = lz + 1 == 0 ? 0 : (lz - u) / (lz + 1);
  for (int32_t j = cr.j0; j <= cr.j1; ++j) {
    for (int32_t i = cr.i0; i <= cr.i1; ++i) {
      double F = 0, G = 0, D = 1;
      if (i > 0 && j > 0 && i < cr.cols - 1 && j < cr.rows - 1) {
        F = H(heights, i, j) - H(heights, i + 1, j);
        G = H(heights, i, j) - H(heights, i, j + 1);
        D = 1 / std::sqrt(F * F + G * G + 1);
      }
      // Cosine between the ground's normal and the direction towards the light; on flat ground it
      // equals lz.
      const double s = D * lz + G * D * dy / n + F * D * dx / n;
      double l;
      if (s > lz) {
        l = 1 - lz == 0 ? 16 : (s - lz) * 15 / (1 - lz) + 16;
      } else {
        l = lz + 1 == 0 ? 16 : (u + (s + 1) * v) * 16;
      }
      int32_t out = static_cast<int32_t>(l);
      // Ambient is a floor, but 31 wins over a larger ambient.
      out = std::min(std::max(out, ambient), 31);
      light->Set(static_cast<uint32_t>(i), static_cast<uint32_t>(j), static_cast<uint32_t>(std::max(out, 0)));
    }
  }
  return nullptr;
}

namespace {

// The 25 kernel cells on the side of the light: a 5 x 5 corner block for a
// diagonal direction, a band five wide and five deep for an axis direction.
int32_t ShadowKernel(int32_t dx, int32_t dy, int32_t (*cells)[2]) {
  // The light's sector (eight of them) through the host's arctangent: the
  // name in parentheses passes the determinism guard, see
  // docs/architecture.md.
  const double a = (std::atan2)(double(dy), double(dx));
  // Vertical light has dx = dy = 0, whose angle is 0, so it takes the +x kernel.
  int32_t sector = static_cast<int32_t>(std::lround(a / (3.14159265358979323846 / 4)));
  // Rounding gives -4..4; direction (0, -5) is -2 and becomes 6.
  sector = ((sector % 8) + 8) % 8;  // 0 +x, 1 +x+y, 2 +y, ... counter-clockwise
  static const int32_t kDir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  const int32_t sx = kDir[sector][0], sy = kDir[sector][1];
  int32_t n = 0;
  for (int32_t d = 1; d <= 5; ++d) {
    for (int32_t k = -2; k <= 2; ++k) {
      if (sx != 0 && sy != 0) {
        // Corner block: d along x, k + 3 along y.
        cells[n][0] = sx * d;
        cells[n][1] = sy * (k + 3);
      } else if (sx != 0) {
        cells[n][0] = sx * d;
        cells[n][1] = k;
      } else {
        cells[n][0] = k;
        cells[n][1] = sy * d;
      }
      ++n;
    }
  }
  return n;
}

}  // namespace

// Works in two passes: the first sets light from each cell's slope, the second lowers it where
// higher ground stands towards the light. The second reads only heights and the cell's own light,
// so its cell order doesn't matter.
const char* PreLit(const ZNGrid32x8& heights, ZNGrid32x8* light, const TRect& rect,
                   int32_t ambient, int32_t dx, int32_t dy, int32_t dz) {
  if (dx == 0 && dy == 0 && dz == 0) return ERR_BADPARAMS;
  CellRange cr;
  if (!RangeOf(heights, light, rect, &cr)) return nullptr;
  const double n = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz);
  const double lx = dx / n, ly = dy / n, lz = dz / n, c = ambient;
  for (int32_t j = cr.j0; j <= cr.j1; ++j) {
    for (int32_t i = cr.i0; i <= cr.i1; ++i) {
      double nx = 0, ny = 0, nz = 1;
      if (i > 0 && j > 0 && i < cr.cols - 1 && j < cr.rows - 1) {
        double O = H(heights, i - 1, j) - H(heights, i + 1, j);
        double Q = H(heights, i, j - 1) - H(heights, i, j + 1);
        // O and Q span two cells, so the normal's upward part is 2 and its square 4.
        double len = std::sqrt(O * O + Q * Q + 4);
        nx = O / len;
        ny = Q / len;
        nz = 2 / len;
      }
      const double s = nx * lx + ny * ly + nz * lz;
      double l;
      // Both branches meet at 16 on flat ground, where s equals lz. Towards the light it climbs to
      // 31: lz = 0.8 and s = 0.9 give 23.5, stored as 23. Away from it, light falls towards
      // ambient.
      if (s > lz - 0.0001) {
        l = 1 - lz == 0 ? 16 : std::min((s - lz) * 15 / (1 - lz) + 16, 31.0);
      } else {
        l = lz + 1 == 0 ? 16 : std::min(std::max(c + (16 - c) * (s + 1) / (lz + 1), c), 16.0);
      }
      light->Set(static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                 static_cast<uint32_t>(std::clamp(static_cast<int32_t>(l), 0, 31)));
    }
  }
  int32_t cells[25][2];
  const int32_t count = ShadowKernel(dx, dy, cells);
  int32_t weights[25];
  int64_t W = 0;
  for (int32_t k = 0; k < count; ++k) {
    double dist = std::sqrt(double(cells[k][0]) * cells[k][0] + double(cells[k][1]) * cells[k][1]);
    // Nearer cells weigh more: distance 1 gives 256, the diagonal (1, 1) gives 181. The distance
    // is at least 1, as the kernel leaves out the cell itself.
    weights[k] = std::clamp(static_cast<int32_t>(256 / dist), 1, 256);
    W += weights[k];
  }
  // Full shadow equals all kernel cells standing 64 higher. If all stand 32 higher, S is half of W
  // and shadow is 31 - 15 = 16.
  W *= 64;
  for (int32_t j = cr.j0; j <= cr.j1; ++j) {
    for (int32_t i = cr.i0; i <= cr.i1; ++i) {
      const int32_t own = H(heights, i, j);
      int64_t S = 0;
      for (int32_t k = 0; k < count; ++k) {
        // Past the border the edge cell is used again, so the weights still add up to W.
        int32_t ni = std::clamp(i + cells[k][0], 0, cr.cols - 1);
        int32_t nj = std::clamp(j + cells[k][1], 0, cr.rows - 1);
        int32_t nh = H(heights, ni, nj);
        if (nh > own) S += int64_t(weights[k]) * (nh - own);
      }
      S = std::min(S, W);
      int32_t shadow = std::max(static_cast<int32_t>(31 - S * 31 / W), ambient);
      uint32_t cur = light->Get(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      // Shadow only darkens; light already at or below it stays.
      if (shadow >= 0 && static_cast<uint32_t>(shadow) < cur) {
        light->Set(static_cast<uint32_t>(i), static_cast<uint32_t>(j), static_cast<uint32_t>(shadow));
      }
    }
  }
  return nullptr;
}

uint8_t RoundedDistance(int32_t dx, int32_t dy) {
  if (dx < -10 || dx > 10 || dy < -10 || dy > 10) return 0xFF;
  return Work().distance[dx + 10][dy + 10];
}

bool IsAmidWater(const CZNMap* map, int32_t x, int32_t y) {
  return IsWaterSurrounded(map, x, y);
}

void ClearDecorsInRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ClearDecorArea(left, top, right, bottom);
}

// The result is cached, 0 included, so templates changed after the first call don't alter it.
int32_t SettlementTemplateLibrary::RestampReach() {
  if (m_reach >= 0) return m_reach;
  int32_t reach = 0;
  for (int32_t i = 0; i < TemplateCount(); ++i) {
    TRect box;
    if (!ShipyardFootprintBox(i, &box) || box.IsEmpty()) continue;
    const int64_t w = int64_t(box.right) - box.left + 1, h = int64_t(box.bottom) - box.top + 1;
    // Scaled by 100 to stay in integers; dividing by 200 also halves. A box 200 by 200 gives 28400
    // / 200 = 142. The cap of 1 << 20 makes the cast back to 32 bits fit.
    const int64_t larger = std::max<int64_t>(w * 100, h * 142);
    reach = static_cast<int32_t>(std::max<int64_t>(reach, std::min<int64_t>(larger / 200, 1 << 20)));
  }
  m_reach = reach;
  return reach;
}
