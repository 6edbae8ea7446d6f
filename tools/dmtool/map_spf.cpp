// dmtool map spf: builds the smart pathfinder's area graph of a map as the
// game does with NewPF=2 and prints it.
//
//   map spf ROOT MAPBASE [--route X,Y X,Y]... [--areas OUT.bmp] [--stats]
//     ROOT and MAPBASE as for `map pass`; the map's grids (its pass grid
//     among them) are read as they are. Prints
//       "spf W N areas A links L complex C linkpoints P unreached U memory M"
//       "area I center X,Y cells N"            for every area
//       "link I J length L points K"           for every link (I < J)
//     and for every --route one sample route from the first point to the
//     second, over the graph and with the tile pathfinder:
//       "route X,Y X,Y success S length L points N"
//       "tileroute X,Y X,Y success S length L points N"
//     --areas writes a 24-bit BMP of W x W pixels, a pixel a cell, a colour
//     per area (black: no area). --stats prints the test window's four
//     statistics lines ("testpf"), the tile pathfinder standing for the
//     game's global pathfinder.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "map_spf.h"

#include "commands.h"
#include "map_folder.h"
#include "foundation/file.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/path_test_window.h"
#include "game/movement/smart_graph_build.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/movement/tile_pathfinder.h"
#include "tool_args.h"

namespace {

struct Route {
  int32_t x0, y0, x1, y1;
};

uint32_t AreaColour(uint32_t area) {
  uint32_t h = area * 2654435761u;
  h ^= h >> 13;
  return (h & 0xFFFFFF) | 0x202020;
}

bool WriteAreasBmp(const std::string& path, const std::vector<int32_t>& grid, int32_t w) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t row = uint32_t(w) * 3, pad = (4 - row % 4) % 4, data = (row + pad) * uint32_t(w);
  uint8_t h[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
  };
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(w));
  h[26] = 1;
  h[28] = 24;
  put32(34, data);
  bool ok = std::fwrite(h, 1, 54, f) == 54;
  std::vector<uint8_t> line(row + pad, 0);
  for (int32_t y = w - 1; y >= 0 && ok; --y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = grid[size_t(y) * size_t(w) + size_t(x)];
      const uint32_t c = v == kNoCell ? 0 : AreaColour(uint32_t(v) & 0xFFFF);
      line[size_t(x) * 3] = uint8_t(c);
      line[size_t(x) * 3 + 1] = uint8_t(c >> 8);
      line[size_t(x) * 3 + 2] = uint8_t(c >> 16);
    }
    ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  }
  return std::fclose(f) == 0 && ok;
}

void PrintRoute(const char* kind, CZNPathfinder* pf, const Route& r) {
  g_localTileMap.SetupCircle(r.x1, r.y1, 0, nullptr);
  g_localTileMap.AddSample(r.x1, r.y1);
  CZNSPath path;
  PathRequest req;
  req.startX = r.x0;
  req.startY = r.y0;
  req.path = &path;
  pf->FindPath(req);
  std::printf("%s %d,%d %d,%d success %d length %d points %zu\n", kind, r.x0, r.y0, r.x1, r.y1, path.success,
              path.GetRemaining(), path.points.size());
}

int BuildAndPrint(const std::string& base, const std::vector<Route>& routes, const std::string& areasOut,
                  bool stats) {
  ToolMapSession session;
  int status = session.Load(base);
  if (!status) {
    CZNMap* map = session.Map();
    uint32_t blockedBefore = 0, blockedAfter = 0;
    for (uint32_t y = 0; y < map->pass.CellsY(); ++y)
      for (uint32_t x = 0; x < map->pass.CellsX(); ++x) blockedBefore += map->pass.Get(x, y);
    // The steps of the synchronous build, keeping the builder's cells.
    TAreaBuilder builder;
    while (builder.FindAreaStep()) {
    }
    for (uint32_t y = 0; y < map->pass.CellsY(); ++y)
      for (uint32_t x = 0; x < map->pass.CellsX(); ++x) blockedAfter += map->pass.Get(x, y);
    CZNSmartPathfinder pf;
    if (!builder.abandoned()) {
      pf.data = new TSmartPathData(builder.areaCount, builder.grid, builder.W, builder.areaCenters, true);
      if (pf.data->abandoned) {
        delete pf.data;
        pf.data = nullptr;
      }
    }
    if (!pf.data) {
      status = ToolFailWhy(base, "the map has too many areas for the smart pathfinder");
    } else {
      const TSmartPathData& g = *pf.data;
      std::printf("spf W %d areas %zu links %zu complex %zu linkpoints %d unreached %u memory %lld\n", g.W,
                  g.areas.size(), g.links.size(), g.complexAreas.size(), g.linkPoints,
                  blockedAfter - blockedBefore, static_cast<long long>(g.MemoryEstimate()));
      std::vector<uint32_t> cells(g.areas.size(), 0);
      for (int32_t v : builder.grid)
        if (v != kNoCell && (uint32_t(v) & 0xFFFF) < cells.size()) ++cells[uint32_t(v) & 0xFFFF];
      for (size_t i = 0; i < g.areas.size(); ++i)
        std::printf("area %zu center %d,%d cells %u\n", i, g.areas[i].center.x, g.areas[i].center.y, cells[i]);
      std::vector<std::pair<uint16_t, uint16_t>> ends(g.links.size(), {0, 0});
      for (size_t i = 0; i < g.areas.size(); ++i)
        for (const TSmartAreaLink& l : g.areas[i].links)
          if (l.area > i && l.link < ends.size()) ends[l.link] = {uint16_t(i), l.area};
      for (size_t k = 0; k < g.links.size(); ++k)
        std::printf("link %u %u length %u points %zu\n", ends[k].first, ends[k].second, g.links[k].length,
                    g.links[k].points.size());
      CZNTilePathfinder tiles;
      for (const Route& r : routes) {
        PrintRoute("route", &pf, r);
        PrintRoute("tileroute", &tiles, r);
      }
      if (!areasOut.empty() && !WriteAreasBmp(areasOut, builder.grid, builder.W))
        status = ToolFail(ERR_WRITEFAIL, areasOut);
      if (stats)
        for (const std::string& line : PathStatisticsLines(ComputePathStatistics(&tiles, &pf)))
          std::printf("%s\n", line.c_str());
    }
    g_localTileMap.SetupCircle(0, 0, 0, nullptr);
  }
  session.Close();
  return status;
}

}  // namespace

int RunMapSpfCommand(const ToolArgs& args) {
  std::vector<Route> routes;
  std::string areasOut;
  bool stats = false;
  const std::vector<ToolOption> options = {
      {"--route", "X,Y X,Y",
       [&](const ToolArgs& v) {
         Route r{};
         int64_t a = 0, b = 0, c = 0, d = 0;
         if (v.size() < 2 || !ParseToolPair(v[0], ',', 0, 32767, &a, &b) ||
             !ParseToolPair(v[1], ',', 0, 32767, &c, &d))
           return std::string("not two map points X,Y X,Y");
         r = Route{int32_t(a), int32_t(b), int32_t(c), int32_t(d)};
         routes.push_back(r);
         return std::string();
       }},
      ToolPathOption("--areas", "OUT.bmp", &areasOut),
      ToolFlagOption("--stats", &stats),
  };
  ToolArgs words;
  if (int status = ParseToolArgs(args, 1, options, &words)) return status;
  return RunInMapFolder(words, [&](const std::string& base) { return BuildAndPrint(base, routes, areasOut, stats); });
}

void PrintPathfinderSummary() {
  std::printf("pathfinder %s\n", g_pathfinder ? g_pathfinder->GetClassName() : "none");
  if (auto* smart = KindOf<CZNSmartPathfinder>(g_pathfinder); smart && smart->data) {
    const TSmartPathData& g = *smart->data;
    size_t closed = 0;
    for (const TLinkData& l : g.links) closed += l.closed;
    std::printf("spf areas %zu links %zu complex %zu linkpoints %d closed %zu\n", g.areas.size(), g.links.size(),
                g.complexAreas.size(), g.linkPoints, closed);
  }
  if (const TSmartPathfinderInit* init = GetPathfinderInit())
    std::printf("spfbuild areas %d row %d pairs %u/%zu\n", init->builder ? init->builder->areaCount : 0, init->ly,
                init->dwIdx, init->newLinks.size());
}
