// The map analysis in a stable text form that end-to-end tests compare:
// every record in index order, numbers in decimal.
#include "game_ai_map.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ai/global_ai.h"

namespace {

// Writes "-" for an empty list, so each field keeps a value and the line's layout stays the same.
std::string Join(const std::vector<uint16_t>& values) {
  if (values.empty()) return "-";
  std::string out;
  for (uint16_t v : values) {
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
  return out;
}

// Starts at index 1, leaving out entry 0, so a count of 0 or 1 prints nothing. Neighbours and
// distances are joined in their stored order.
void PrintAreas(const CZNGlobalAI& g) {
  for (uint32_t i = 1; i < g.LSACount(); ++i) {
    const TLSA* a = g.GetLSA(i);
    std::printf("lsa %u type %d coverage %d adj %s dists %s\n", i, a->type, a->coverage, Join(a->adj).c_str(),
                Join(a->dists).c_str());
  }
}

void PrintZones(const CZNGlobalAI& g) {
  for (uint32_t i = 1; i < g.GAIKACount(); ++i) {
    const TGAIKA* z = g.GetGAIKA(i);
    std::printf("gaika %u box %d %d %d %d centre %d,%d lsa %u settlement %d coverage %u adj %s\n", i, z->left, z->top,
                z->right, z->bottom, z->ptm.x, z->ptm.y, unsigned(z->LSA), z->settlement, unsigned(z->coverage),
                Join(z->adj).c_str());
  }
}

// Builds each row as one string before printing it, with x running across and y down from 0.
void PrintGrid(const CZNGlobalAI& g) {
  for (uint32_t y = 0; y < g.slotresy; ++y) {
    std::string line = "row " + std::to_string(y);
    for (uint32_t x = 0; x < g.slotresx; ++x) line += ' ' + std::to_string(g.GetSlot(int32_t(x), int32_t(y)));
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

// Prints the heading even without an analysis, followed by "none".
void PrintAIMapAnalysis() {
  std::printf("[AI map]\n");
  const CZNGlobalAI* g = g_globalAI;
  if (!g) {
    std::printf("none\n");
    return;
  }
  // The totals leave out entry 0, as the loops do: a count of 5 prints 4. The zero test keeps an
  // empty table from printing a huge unsigned number.
  std::printf("slots %u x %u areas %u zones %u settlements %u\n", unsigned(g->slotresx), unsigned(g->slotresy),
              g->LSACount() ? g->LSACount() - 1 : 0, g->GAIKACount() ? g->GAIKACount() - 1 : 0,
              static_cast<unsigned>(g->setgaika.size()));
  PrintAreas(*g);
  PrintZones(*g);
  PrintGrid(*g);
  // Unlike the areas and zones, this list is printed from index 0.
  for (size_t i = 0; i < g->setgaika.size(); ++i) std::printf("setgaika %zu %d\n", i, g->setgaika[i]);
}
