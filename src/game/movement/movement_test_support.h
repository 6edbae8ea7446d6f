// Test helpers of the movement tests: a current map whose pass grid is
// drawn in text, one character a tile ('#' impassable), and clean-up of the
// global destination map and pathfinder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/map/map_test_support.h"
#include "game/movement/path.h"
#include "game/movement/path_scan.h"
#include "game/movement/pathfinder.h"
#include "game/movement/tile_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/unit.h"

class MovementTest : public MapTest {
 protected:
  void TearDown() override {
    g_localTileMap.SetupCircle(0, 0, 0, nullptr);
    SetRoutedUnit(nullptr);
    DestroyPathfinder();
    MapTest::TearDown();
  }
  // A size x size map; rows are drawn from tile (0, 0) on, the rest is free.
  CZNMap* DrawMap(uint32_t size, const std::vector<std::string>& rows) {
    CZNMap* map = NewMap(size, size);
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        map->pass.Set(uint32_t(x), uint32_t(y), rows[y][x] == '#' ? 1 : 0);
    return map;
  }
  // A map drawn in a text file of testdata/movement/ (the grid tool's text
  // form: a line a row of tiles, '0' passable, any other digit or letter
  // impassable); false when the file is missing or not rectangular.
  bool LoadTextMap(const char* name, uint32_t size) {
    FILE* f = std::fopen((std::string(DM_TESTDATA) + "/movement/" + name).c_str(), "rb");
    if (!f) return false;
    std::vector<std::string> rows(1);
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c == '\r') continue;
      if (c == '\n')
        rows.emplace_back();
      else
        rows.back() += char(c);
    }
    std::fclose(f);
    if (rows.back().empty()) rows.pop_back();
    for (const std::string& r : rows)
      if (r.size() != rows[0].size() || r.size() * 16 > size) return false;
    for (std::string& r : rows)
      for (char& c : r) c = c == '0' ? '.' : '#';
    DrawMap(size, rows);
    return true;
  }
  void Block(int32_t tx, int32_t ty, uint32_t bit = 1) {
    GetCurrentMap()->pass.Set(uint32_t(tx), uint32_t(ty), bit);
  }
  // Asks the global pathfinder for a route to the samples as every caller
  // does.
  int32_t Route(TPoint from, TPoint to, int32_t range, CZNUnit* unit, CZNSPath* path) {
    g_localTileMap.SetupCircle(to.x, to.y, range, unit);
    g_localTileMap.AddRing(to.x, to.y, range);
    PathRequest req;
    req.startX = from.x;
    req.startY = from.y;
    req.unit = unit;
    req.path = path;
    return g_pathfinder->FindPath(req);
  }
};

// Every leg of the route has a free tile line, traced from its far end back
// as the linearisation checks it (a digital line is not symmetric).
inline bool RouteLinesFree(const CZNSPath& path) {
  for (size_t i = 1; i < path.points.size(); ++i) {
    TileTrace t;
    TraceTileLine(path.points[i].x >> 4, path.points[i].y >> 4, path.points[i - 1].x >> 4,
                  path.points[i - 1].y >> 4, &t);
    if (!t.clear) return false;
  }
  return true;
}
