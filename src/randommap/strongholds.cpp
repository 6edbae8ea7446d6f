// Stronghold placement: a randomised local search over assignments of
// template places to player slots that minimises the largest danger (enemies
// near, allies far). Every draw comes from the synchronised generator, so
// every peer chooses the same places.
#include <cmath>

#include "foundation/random.h"
#include "foundation/object.h"
#include "randommap/bitmap_template.h"
#include "randommap/noise_layer.h"
#include "foundation/int_math.h"
#include "randommap/rm_util.h"

// Takes indices into the stronghold places, so a slot's -1 must be filtered out by the caller.
double BitmapTemplateSet::PointDistance(int32_t i, int32_t j) const {
  const RmPoint& a = points[kPlayerStronghold][static_cast<size_t>(i)];
  const RmPoint& b = points[kPlayerStronghold][static_cast<size_t>(j)];
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  // On large maps, places in different regions count as 384 further apart: offsets of 30 and 40
  // give 50, or 434 across regions. A place without a region entry keeps the plain distance.
  if (mapExtent >= 0x4000 && static_cast<size_t>(i) < strongholdRegions.size() &&
      static_cast<size_t>(j) < strongholdRegions.size() &&
      strongholdRegions[static_cast<size_t>(i)] != strongholdRegions[static_cast<size_t>(j)])
    d += 384;
  return d;
}

// Gives each occupied slot a random place index and leaves empty slots at -1. A place held by an
// earlier slot is drawn again, so the number of draws varies with the collisions.
std::vector<int32_t> BitmapTemplateSet::RandomAssignment() {
  const int32_t count = static_cast<int32_t>(points[kPlayerStronghold].size());
  std::vector<int32_t> a(slotTeams.size(), -1);
  for (size_t s = 0; s < slotTeams.size(); ++s) {
    if (slotTeams[s] == -1) continue;
    // Bounded: Generate only searches when there are enough places.
    for (int32_t tries = 0; tries < 100000; ++tries) {
      const int32_t p = m_random->Range(0, count - 1);
      bool held = false;
      for (size_t e = 0; e < s; ++e) held = held || a[e] == p;
      a[s] = p;
      if (!held) break;
    }
  }
  return a;
}

// Returns the largest danger of any occupied slot and sets worst to that slot, the lowest one on a
// tie. An infinite result names the slot standing in the border margin, or -1 when two places are
// too close and no single slot is to blame.
float BitmapTemplateSet::EvaluateDanger(const std::vector<int32_t>& a, int32_t* worst) const {
  const int32_t T = CloseLimit(mapExtent), B = BorderMargin(mapExtent);
  const size_t n = a.size();
  for (size_t s = 0; s < n; ++s) {
    if (slotTeams[s] == -1) continue;
    const RmPoint& p = points[kPlayerStronghold][static_cast<size_t>(a[s])];
    if (p.x < B || p.x > kSide - 1 - B || p.y < B || p.y > kSide - 1 - B) {
      *worst = static_cast<int32_t>(s);
      return kInfiniteDanger;
    }
  }
  std::vector<double> dist(n * n, 0.0);
  double minAll = -1;
  for (size_t i = 0; i < n; ++i) {
    if (slotTeams[i] == -1) continue;
    for (size_t j = i + 1; j < n; ++j) {
      if (slotTeams[j] == -1) continue;
      const double d = PointDistance(a[i], a[j]);
      dist[i * n + j] = dist[j * n + i] = d;
      if (minAll < 0 || d < minAll) minAll = d;
    }
  }
  // Measured with the region bonus included, and a distance of exactly T is already too close.
  if (minAll >= 0 && minAll <= T) {
    *worst = -1;
    return kInfiniteDanger;
  }
  float best = -1;
  int32_t bestSlot = 0;
  for (size_t s = 0; s < n; ++s) {
    if (slotTeams[s] == -1) continue;
    double sumA = 0, minA = 0, sumE = 0, minE = 0;
    int32_t nA = 0, nE = 0;
    for (size_t o = 0; o < n; ++o) {
      if (o == s || slotTeams[o] == -1) continue;
      const double d = dist[s * n + o];
      if (slotTeams[o] == slotTeams[s]) {
        if (nA == 0 || d < minA) minA = d;
        sumA += d, ++nA;
      } else {
        if (nE == 0 || d < minE) minE = d;
        sumE += d, ++nE;
      }
    }
    float danger = 0;
    if (nA == 0 && nE == 0) {
      *worst = 0;
      return 0;
    } else if (nA == 0) {
      // Without allies only the nearest enemy counts: at distance 128 the danger is 0.5.
      danger = static_cast<float>(64.0 / minE);
    } else if (nE > 0) {
      // Distant allies raise the first factor, but a very near ally raises the danger too. With
      // all distances 256 this gives 1 * 2 * 2 * 2 = 8, doubled when the nearest ally is within 2
      // * T. A slot with allies but no enemies keeps danger 0.
      const double meanA = sumA / nA, meanE = sumE / nE;
      double d = std::sqrt(meanA / meanE) * (512.0 / minE) * (512.0 / minA) * (512.0 / minAll);
      if (minAll <= T) d *= T / minAll;
      if (minA <= T) d *= T / minA;
      if (minA <= 2 * T) d *= 2;
      danger = static_cast<float>(d);
    }
    if (danger > best) best = danger, bestSlot = static_cast<int32_t>(s);
  }
  *worst = bestSlot;
  return best < 0 ? 0 : best;
}

const char* BitmapTemplateSet::PlaceStrongholds() {
  const int32_t n = static_cast<int32_t>(slotTeams.size());
  const int32_t count = static_cast<int32_t>(points[kPlayerStronghold].size());
  const int32_t T = CloseLimit(mapExtent);
  std::vector<int32_t> current = RandomAssignment();
  int32_t population = 128, attempts = 500, stale = 0;
  // Only rounds that find a finite candidate count, so two slots get at most 12 of them.
  for (int32_t iteration = 0; iteration < n * n * 3;) {
    int32_t w = -1;
    const float D = EvaluateDanger(current, &w);
    std::vector<std::vector<int32_t>> candidates;
    if (w != -1) {
      for (int32_t i = 0; i < n; ++i) {
        // Swapping teammates would leave the same team on the same places, and an empty slot has
        // no place to give.
        if (slotTeams[static_cast<size_t>(i)] == -1 || slotTeams[static_cast<size_t>(i)] == slotTeams[static_cast<size_t>(w)]) continue;
        std::vector<int32_t> c = current;
        std::swap(c[static_cast<size_t>(i)], c[static_cast<size_t>(w)]);
        candidates.push_back(c);
      }
      for (int32_t k = 0; k < 24; ++k) {
        int32_t p = -1;
        for (int32_t draw = 0; draw < 100 && p < 0; ++draw) {
          const int32_t q = m_random->Range(0, count - 1);
          bool held = false;
          for (int32_t v : current) held = held || v == q;
          if (!held) p = q;
        }
        if (p < 0) break;
        std::vector<int32_t> c = current;
        c[static_cast<size_t>(w)] = p;
        candidates.push_back(c);
      }
    }
    // Fresh assignments let the search leave a local minimum, and are the only candidates when w
    // is -1. They also keep the list from being empty.
    for (int32_t k = 0; k < population; ++k) candidates.push_back(RandomAssignment());
    float bestDanger = 0;
    size_t best = 0;
    for (size_t c = 0; c < candidates.size(); ++c) {
      int32_t ignored = 0;
      const float d = EvaluateDanger(candidates[c], &ignored);
      if (c == 0 || d < bestDanger) bestDanger = d, best = c;
    }
    // A failed round keeps current and widens the next by two assignments. The budget of 500 is
    // shared by the whole search and is not refilled by a success.
    if (bestDanger >= kInfiniteDanger) {
      RmTrace("PLUSINF Maxdanger, attempt %d\n", attempts);
      if (attempts <= 0) return ERR_WHATAMESS;
      --attempts;
      population += 2;
      continue;
    }
    ++iteration;
    // Equal danger is no improvement, so current changes only for a strictly better candidate. 25
    // such rounds in a row end the search.
    if (!(bestDanger < D)) {
      RmTrace("NO IMPROVEMENT = Min of MaxDangers is %f\n", static_cast<double>(bestDanger));
      if (++stale >= 25) break;
    } else {
      RmTrace("Improvement = Min of MaxDangers is %f\n", static_cast<double>(bestDanger));
      current = candidates[best];
      stale = 0;
    }
  }
  // Checks again with plain distances: places 100 apart in different regions of a large map
  // counted as 484 in the search, and can still fail here.
  for (int32_t s = 0; s < n; ++s) {
    if (slotTeams[static_cast<size_t>(s)] == -1) continue;
    const RmPoint& p = points[kPlayerStronghold][static_cast<size_t>(current[static_cast<size_t>(s)])];
    RmTrace("Stronghold at %d, %d\n", p.x, p.y);
    for (int32_t o = 0; o < n; ++o) {
      if (o == s || slotTeams[static_cast<size_t>(o)] == -1) continue;
      const RmPoint& q = points[kPlayerStronghold][static_cast<size_t>(current[static_cast<size_t>(o)])];
      const int64_t dx = p.x - q.x, dy = p.y - q.y;
      const int64_t d = static_cast<int64_t>(IntDistance(dx, dy));
      RmTrace("-- Stronghold at %d, %d, distance = %d\n", q.x, q.y, static_cast<int32_t>(d));
      if (d < T) return ERR_WHATAMESS;
    }
  }
  // Written only on success, so an error leaves the earlier choice untouched. Empty slots stay -1.
  chosen = current;
  return nullptr;
}
