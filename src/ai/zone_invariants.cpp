/*
 * Cross-checks the zone grid, zone records, settlement table and areas of a global AI and returns
 * a text naming the first mismatch, mostly with the index where it was found. One pass over the
 * grid counts the cells of each zone, and the zone pass compares those counts with the stored
 * coverage. Entry 0 of the zone and area lists is a placeholder, so the loops over real entries
 * start at 1.
 */
#include "ai/zone_invariants.h"

#include <algorithm>
#include <vector>

#include "ai/global_ai.h"

namespace {

std::string Fail(const char* what, uint32_t index) { return std::string(what) + " " + std::to_string(index); }

}  // namespace

std::string CheckZoneInvariants(const CZNGlobalAI& ai, uint32_t settlementCount) {
  const uint32_t zones = ai.GAIKACount(), areas = ai.LSACount();
  if (zones == 0 || areas == 0) return "no placeholder";
  // The product is formed in size_t, so large grid sides do not overflow 32 bits.
  if (ai.GAIKASlots.size() != static_cast<size_t>(ai.slotresx) * ai.slotresy) return "grid size";
  if (ai.setgaika.size() != settlementCount) return "settlement table size";
  std::vector<uint32_t> counted(zones, 0);
  for (int32_t cy = 0; cy < ai.slotresy; ++cy) {
    for (int32_t cx = 0; cx < ai.slotresx; ++cx) {
      const uint16_t z = ai.GetSlot(cx, cy);
      if (z >= zones) return Fail("grid cell names no zone:", z);
      // A cell of value 0 belongs to no zone, which is allowed, and is not counted.
      if (!z) continue;
      ++counted[z];
      const TGAIKA& g = *ai.GAIKAs[z];
      if (cx < g.left || cx > g.right || cy < g.top || cy > g.bottom) return Fail("cell outside its box: zone", z);
    }
  }
  for (uint32_t z = 1; z < zones; ++z) {
    const TGAIKA& g = *ai.GAIKAs[z];
    if (g.coverage != counted[z]) return Fail("coverage differs: zone", z);
    if (g.LSA == 0 || g.LSA >= areas) return Fail("zone without area:", z);
    // Sorted and without equal neighbours means strictly ascending, which the binary search for
    // the way back depends on.
    if (!std::is_sorted(g.adj.begin(), g.adj.end()) ||
        std::adjacent_find(g.adj.begin(), g.adj.end()) != g.adj.end())
      return Fail("adjacency not ascending: zone", z);
    for (uint16_t d : g.adj) {
      if (d == 0 || d >= zones || d == z) return Fail("bad neighbour: zone", z);
      const auto& back = ai.GAIKAs[d]->adj;
      if (!std::binary_search(back.begin(), back.end(), static_cast<uint16_t>(z)))
        return Fail("adjacency not symmetric: zone", z);
    }
  }
  for (uint32_t s = 0; s < ai.setgaika.size(); ++s) {
    const int32_t z = ai.setgaika[s];
    if (z < 0 || static_cast<uint32_t>(z) >= zones) return Fail("table entry names no zone: settlement", s);
    // Entry 0 means a settlement without a zone and passes.
    if (z && ai.GAIKAs[z]->settlement != static_cast<int32_t>(s)) return Fail("zone of another settlement:", s);
  }
  if (ai.LSAs[0]->type != 0 || !ai.LSAs[0]->dists.empty()) return "area placeholder";
  for (uint32_t a = 1; a < areas; ++a) {
    const TLSA& r = *ai.LSAs[a];
    if (r.type != 1 && r.type != 2) return Fail("area type:", a);
    // The row also has a column for the placeholder, so its size is the full area count; an area's
    // distance to itself is 0.
    if (r.dists.size() != areas || r.dists[a] != 0) return Fail("distance row:", a);
    for (uint16_t l : r.adj) {
      if (l == 0 || l >= areas || ai.LSAs[l]->type == r.type) return Fail("bad coast: area", a);
      const auto& back = ai.LSAs[l]->adj;
      if (!std::binary_search(back.begin(), back.end(), static_cast<uint16_t>(a)))
        return Fail("coast not symmetric: area", a);
      // Areas that touch are exactly one step apart.
      if (r.dists[l] != 1) return Fail("coast distance: area", a);
    }
    for (uint32_t b = 1; b < areas; ++b)
      if (r.dists[b] != ai.LSAs[b]->dists[a]) return Fail("distances not symmetric: area", a);
  }
  return {};
}
