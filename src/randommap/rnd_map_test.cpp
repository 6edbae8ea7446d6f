/*
 * Exercises the settlement template library from reading to stamping, on a test map with a few
 * known object classes. Templates reach the library in two ways: through an XML list and terrain
 * grid written to disk and read back, or as ready-made records pushed straight into its vectors. A
 * test then stamps a record, or a single class, and checks what came of it: objects, settlements,
 * terrain types, the noise layer or the map's heights. The library object keeps its records and
 * weight buffer from one call to the next, so several tests stamp twice to check that the second
 * stamp is not disturbed by the first.
 */
#include "randommap/rnd_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/view/passability.h"
#include "randommap/noise_layer.h"
#include "randommap/settlement_test_support.h"

namespace {

using settlement_test::SettlementTest;

// Adds a library and the two output values of an import to the shared settlement fixture.
// GoogleTest builds a new fixture for each test, so records and object indices start at 0 every
// time, and tests may rely on that.
class RndMapTest : public SettlementTest {
 protected:
  // A record of one object per entry at the given offsets, centred at
  // (cx, cy) and `w` wide and high.
  int32_t AddRecord(const std::string& name, std::vector<CZNRndMap::TemplateObject> objs, int32_t cx = 0,
                    int32_t cy = 0, int32_t w = 200) {
    // Bypasses the XML reader. The offsets given are taken as already relative to the centre,
    // hence `centred = true`; with false, a later ImportSettlements could subtract the centre from
    // them. The width and height need not match the objects, which lets tests claim a box larger
    // or smaller than the real spread.
    CZNRndMap::SettlementRecord r;
    r.name = name;
    r.classoffirstbuilding = objs.empty() ? "" : objs[0].className;
    // Must be taken before the objects are appended: the record owns the run from firstObject to
    // firstObject + objectCount - 1 of the shared object vector.
    r.firstObject = static_cast<int32_t>(lib.objects.size());
    r.objectCount = static_cast<int32_t>(objs.size());
    r.centreX = cx, r.centreY = cy, r.width = w, r.height = w, r.centred = true;
    for (const auto& o : objs) lib.objects.push_back(o);
    lib.records.push_back(r);
    return static_cast<int32_t>(lib.records.size()) - 1;
  }
  const char* Import(int32_t index, int32_t x, int32_t y, int32_t player = 1, const char* cls = nullptr,
                     NoiseLayer* layer = nullptr) {
    // Both outputs are reset so that a value left by an earlier import cannot pass for a result of
    // this one. -7 is neither a settlement number nor the -1 that stands for "none made".
    last = nullptr;
    settlement = -7;
    return lib.ImportMapObjects(GetCurrentMap(), layer, 0.1f, index, x, y, player, &last, cls, &settlement);
  }
  // The map objects of the current map whose class is `cls`.
  std::vector<CZNMapObj*> Made(const char* cls) const {
    std::vector<CZNMapObj*> out;
    // Walks the whole range of synchronised handles, so the result is in handle order and covers
    // objects from every earlier stamp of the test, not just the last one.
    for (uint32_t h = 0; h < kSyncHandleCount; ++h)
      if (auto* m = KindOf<CZNMapObj>(GetObjectByHandle(h)))
        if (m->GetScriptClass() && m->GetScriptClass()->GetId() == cls) out.push_back(m);
    return out;
  }
  CZNRndMap lib;
  CZNScriptObj* last = nullptr;
  int32_t settlement = -7;
};

TEST_F(RndMapTest, LibraryKeepsSettlementsAndCentresTheirObjects) {
  // Holds one example of each thing the reader must skip: an object before any settlement, one
  // lacking y, and one nested in another element. The upper-case SETTLEMENT must still count as a
  // record.
  WriteLibrary("<scriptobj class='Hut' x='5' y='5'/>"
               "<settlement name='Gaul Town A' type='2' maxpopulation='30' icon='i' classoffirstbuilding='GHall'>"
               " <scriptobj class='GHall' x='1000' y='1000'/><scriptobj class='Hut' x='1200' y='1000'/>"
               " <scriptobj class='Footman' x='1100'/><group><scriptobj class='Hut' x='1' y='1'/></group>"
               "</settlement><SETTLEMENT name='Empty'/>");
  ASSERT_EQ(lib.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
  ASSERT_EQ(lib.records.size(), 2u);
  const CZNRndMap::SettlementRecord& r = lib.records[0];
  EXPECT_EQ(r.name, "Gaul Town A");
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.maxpopulation, 30);
  EXPECT_EQ(r.population, -1);
  EXPECT_EQ(r.gold, -1);
  EXPECT_EQ(r.icon, "i");
  EXPECT_EQ(r.objectCount, 2) << "objects outside a settlement, without y or below another element are not its";
  const TRect a = FootprintMapRect(buildingEntity.get(), 1000, 1000);
  const TRect b = FootprintMapRect(buildingEntity.get(), 1200, 1000);
  // The rectangles include their right and bottom edges, hence the + 1. The two objects stand side
  // by side in one row, so the union takes its left edge from the first and its right edge from
  // the second, while the height is that of one footprint.
  EXPECT_EQ(r.width, b.right - a.left + 1);
  EXPECT_EQ(r.height, a.bottom - a.top + 1);
  EXPECT_EQ(r.centreX, (a.left + b.right) / 2);
  EXPECT_EQ(r.centreY, (a.top + a.bottom) / 2);
  EXPECT_EQ(lib.objects[0].x, 1000 - r.centreX);
  EXPECT_EQ(lib.objects[1].y, 1000 - r.centreY);
  EXPECT_EQ(lib.maxWidth, r.width);
  EXPECT_EQ(lib.records[1].objectCount, 0);
  EXPECT_EQ(lib.records[1].width, 0);
  EXPECT_EQ(lib.LibraryType(0, 0), 15u) << "no grid: no types";
  // A second read appends and centres only the new records.
  ASSERT_EQ(lib.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
  ASSERT_EQ(lib.records.size(), 4u);
  // Centring the first record again would subtract the centre twice. Record 0 owns objects 0 and 1
  // and record 1 owns none, so object 2 is the first one of the second read.
  EXPECT_EQ(lib.objects[0].x, 1000 - lib.records[0].centreX);
  EXPECT_EQ(lib.objects[2].x, lib.objects[0].x);
}

TEST_F(RndMapTest, ObjectsWithoutFootprintTakeTheirRadiusOrTheirPoint) {
  WriteLibrary("<settlement name='Units'><scriptobj class='Footman' x='500' y='700'/></settlement>"
               "<settlement name='Ghosts'><scriptobj class='Ghostly' x='100' y='100'/>"
               "<scriptobj class='Ghostly' x='300' y='200'/></settlement>");
  ASSERT_EQ(lib.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
  // The radius reaches from 484 to 516 around x = 500, which is 16 + 1 + 16 = 33 units with both
  // ends counted.
  EXPECT_EQ(lib.records[0].width, 33) << "radius 16 on each side";
  EXPECT_EQ(lib.records[0].centreX, 500);
  EXPECT_EQ(lib.objects[0].x, 0);
  // Without footprint or radius each object counts as a point. The union runs from 100 to 300 in x
  // and 100 to 200 in y, so the centre is (200, 150), the width 201, and the first ghost's offset
  // 100 - 200 = -100.
  EXPECT_EQ(lib.records[1].centreX, 200);
  EXPECT_EQ(lib.records[1].centreY, 150);
  EXPECT_EQ(lib.objects[1].x, -100);
  EXPECT_EQ(lib.records[1].width, 201);
}

TEST_F(RndMapTest, ABrokenLibraryIsAnErrorNotACrash) {
  WriteLibrary("<settlement name='A'><scriptobj class='Hut' x='1' y='1'/></settlement>");
  ASSERT_EQ(lib.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
  // The settlement and its object are complete before the text breaks off, so the reader has
  // already met them when the error shows. They must be dropped again, or the library would keep
  // half a file.
  WriteText("data/random_map.obj.xml", "<l><settlement name='B'><scriptobj class='Hut' x='1' y='1'/>");  // cut short
  EXPECT_NE(lib.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
  EXPECT_NE(lib.ImportSettlements("data/missing.xml", "data/none.grid"), nullptr);
  ASSERT_EQ(lib.records.size(), 1u) << "a failed read adds nothing";
  EXPECT_EQ(lib.objects.size(), 1u);
  EXPECT_EQ(lib.records[0].name, "A");
}

TEST_F(RndMapTest, ImportRefusesBadRequests) {
  const int32_t hut = AddRecord("Huts", {{"Hut", 0, 0}});
  // 16384 units are 512 cells of 32, the full side of the weight buffer, and that is already too
  // wide.
  const int32_t wide = AddRecord("Wide", {{"Hut", 0, 0}}, 0, 0, 16384);
  // Here and in the "Edge" record a good Hut comes before the bad object. That no Hut appears
  // shows that the whole record is checked before its first object is made.
  const int32_t unknown = AddRecord("Unknown", {{"Hut", 0, 0}, {"Nothing", 100, 0}});
  const int32_t edge = AddRecord("Edge", {{"Hut", 0, 0}, {"Big", 0, 0}});
  const int32_t empty = AddRecord("Empty", {});
  struct Case {
    int32_t index, player;
    const char* cls;
    const char* error;
    size_t settlements;
  } cases[] = {
      {-1, 1, nullptr, ERR_BADPARAMS, 0},     // neither record nor class
      {hut, 1, "Hut", ERR_BADPARAMS, 0},      // both
      {hut, 0, nullptr, ERR_BADPARAMS, 0},    // players are 1 .. 16
      {hut, 17, nullptr, ERR_BADPARAMS, 0},
      {wide, 1, nullptr, ERR_BUFFERTOOSMALL, 0},
      {unknown, 1, nullptr, ERR_BADPARAMS, 1},  // checked before anything is made; the settlement stays
      {edge, 1, nullptr, ERR_BADPARAMS, 1},     // an object within its radius of the edge
      {-1, 1, "Ghostly", ERR_UNKNOWN, 0},        // a class without entity
      {-1, 1, "Nothing", ERR_BADPARAMS, 0},
      {empty, 1, nullptr, ERR_BADPARAMS, 0},  // a template without objects
  };
  for (const Case& c : cases) {
    // Some refused imports leave their settlement behind, so the count has to start from zero for
    // each case.
    map->DeleteSettlements();
    // EXPECT_EQ on two C strings compares addresses, not text: the library has to return the
    // shared ERR_ constants themselves.
    EXPECT_EQ(Import(c.index, 2048, 2048, c.player, c.cls), c.error) << c.index << " " << (c.cls ? c.cls : "");
    EXPECT_EQ(Settlements().size(), c.settlements) << c.index;
    EXPECT_TRUE(Made("Hut").empty()) << c.index;
    for (CZNSettlement* s : Settlements()) EXPECT_TRUE(s->buildinglist.Count() == 0);
  }
}

TEST_F(RndMapTest, ImportKeepsTheLatticeAndTheMap) {
  UseMap(8192);
  const int32_t lattice = AddRecord("L", {{"Hut", 0, 0}}, 5000, 0, 100);
  const int32_t wide = AddRecord("W", {{"Hut", 0, 0}}, 0, 0, 1000);
  // The point is rounded down to a multiple of 128 and the centre's remainder added: 5000 % 128 =
  // 8, so 1000 becomes 896 + 8 = 904 and 1100 becomes 1024 + 8 = 1032. The wide template has a
  // half-width of 500 and is held one unit inside the border, at 501 on the left and 8191 - 1 -
  // 500 = 7690 on the right. Neither is on the lattice, so the border takes precedence over it.
  struct Case {
    int32_t index, x, wantX;
  } cases[] = {{lattice, 1000, 904}, {lattice, 1100, 1032}, {wide, 300, 501}, {wide, 7900, 7690}};
  for (const Case& c : cases) {
    ASSERT_EQ(Import(c.index, c.x, 4096), nullptr) << c.x;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->x, c.wantX) << c.x;
  }
}

TEST_F(RndMapTest, ImportMakesTheSettlementWithItsBuildings) {
  const int32_t town = AddRecord("Town", {{"GHall", 0, 0}, {"Hut", 200, 0}, {"Footman", 100, 150}});
  lib.records[static_cast<size_t>(town)].maxpopulation = 40;
  ASSERT_EQ(Import(town, 2048, 2048, 3), nullptr);
  ASSERT_EQ(Settlements().size(), 1u);
  CZNSettlement* s = Settlements()[0];
  EXPECT_EQ(settlement, s->id);
  EXPECT_EQ(s->GetPlayerNumber(), 2);
  EXPECT_EQ(s->maxpop, 40);
  // The record has three objects, but the Footman is a unit and does not join the building list.
  EXPECT_EQ(s->buildinglist.Count(), 2);
  ASSERT_EQ(Made("GHall").size(), 1u);
  EXPECT_EQ(s->centralbuilding, Made("GHall")[0]->handle);
  ASSERT_EQ(Made("Footman").size(), 1u);
  // 2048 is a multiple of 128 and the centre is 0, so the lattice leaves the point alone and the
  // offset can be checked directly.
  EXPECT_EQ(Made("Footman")[0]->x, 2048 + 100);
  // A single building without record gets a settlement of its own.
  ASSERT_EQ(Import(-1, 1000, 1000, 16, "Hut"), nullptr);
  ASSERT_EQ(Settlements().size(), 2u);
  EXPECT_EQ(settlement, Settlements()[1]->id);
  EXPECT_EQ(Settlements()[1]->GetPlayerNumber(), 15);
  // A single unit gets none.
  ASSERT_EQ(Import(-1, 1000, 2000, 15, "Footman"), nullptr);
  EXPECT_EQ(Settlements().size(), 2u);
}

TEST_F(RndMapTest, WeightsFormDiamondsThatCombineBitwise) {
  // A footprint of 4 x 4 cells widened by 8: half-size 10, radius 14.
  ASSERT_EQ(Import(-1, 2048, 2048, 1, "Hut"), nullptr);
  // Reads the buffer relative to the settlement's point, which sits at column 255 of row 255; dx
  // and dy are in cells of 32 units.
  auto w = [&](int32_t dx, int32_t dy) {
    return lib.weights[static_cast<size_t>(255 + dy) * 512 + static_cast<size_t>(255 + dx)];
  };
  // Indexed by distance from the middle: full weight through 9, then 192 at 10 and 11, 128 at 12
  // and 13, 64 at 14, and 0 from 15 on.
  const uint8_t expected[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 192, 192, 128, 128, 64, 0};
  for (int32_t s = 0; s < 16; ++s) {
    EXPECT_EQ(w(s, 0), expected[s]) << s;
    EXPECT_EQ(w(-s, 0), expected[s]) << s;
    EXPECT_EQ(w(0, s), expected[s]) << s;
  }
  // Distance is Manhattan, so the diagonal cell (7, 7) lies at 14, on the rim, although it is
  // nearer in a straight line.
  EXPECT_EQ(w(7, 7), 64);
  // Two diamonds one cell apart: 128 of the first and 64 of the second.
  const int32_t pair = AddRecord("Pair", {{"Hut", 0, 0}, {"Hut", 64, 0}});
  ASSERT_EQ(Import(pair, 2048, 2048), nullptr);
  // 128 | 64 = 192, where taking the larger weight would give 128. Combining bits also keeps an
  // overlap of full weights at 255 instead of overflowing the byte.
  EXPECT_EQ(w(-13, 0), 192);
  EXPECT_EQ(w(-14, 0), 64);
  EXPECT_EQ(w(16, 0), 0);
}

TEST_F(RndMapTest, WideTemplatesStayInsideTheWeightBuffer) {
  // Objects far from the settlement point would draw past the buffer.
  const int32_t wide = AddRecord("Far", {{"Hut", -3000, 0}, {"Hut", 3000, 0}, {"Hut", 0, 9000}}, 0, 0, 2000);
  UseMap(16384);
  EXPECT_EQ(Import(wide, 8192, 4096), nullptr);
  EXPECT_EQ(lib.weights[255 * 512 + 0], 0);
}

// An import clears only what the stamps before it wrote; what it blends
// into the heights must still be what a fresh library would blend.
TEST_F(RndMapTest, EachImportStartsFromClearWeights) {
  UseMap(16384);
  const int32_t spread = AddRecord("Spread", {{"Hut", -2000, 0}, {"Hut", 2000, 300}, {"Hut", 0, 2500}}, 0, 0, 1500);
  std::unique_ptr<NoiseLayer> used(NoiseLayer::Create(512)), clean(NoiseLayer::Create(512));
  // A pattern of period 97 does not line up with the 512-cell rows, so neighbouring cells differ
  // and a wrongly blended cell is unlikely to go unnoticed.
  for (int32_t i = 0; i < used->Cells(); ++i) used->data[i] = clean->data[i] = static_cast<float>(i % 97) / 97.0f;
  ASSERT_EQ(Import(spread, 8192, 8192, 1, nullptr, used.get()), nullptr);
  // The first import has already blended the layer. Restoring it leaves stale weights as the one
  // thing that could make the two results differ.
  for (int32_t i = 0; i < used->Cells(); ++i) used->data[i] = static_cast<float>(i % 97) / 97.0f;
  ASSERT_EQ(Import(-1, 6000, 7000, 1, "Hut", used.get()), nullptr);
  CZNRndMap fresh;
  CZNScriptObj* made = nullptr;
  ASSERT_EQ(fresh.ImportMapObjects(GetCurrentMap(), clean.get(), 0.1f, -1, 6000, 7000, 1, &made, "Hut", nullptr), nullptr);
  EXPECT_TRUE(lib.weights == fresh.weights);
  for (int32_t i = 0; i < used->Cells(); ++i) ASSERT_EQ(used->data[i], clean->data[i]) << i;
}

TEST_F(RndMapTest, TerrainAndHeightsFollowTheTemplate) {
  // The library's grid: type 3 everywhere but one cell of type 7.
  {
    ZNGrid64x4 grid(4096, 4096);
    for (uint32_t y = 0; y < grid.CellsY(); ++y)
      for (uint32_t x = 0; x < grid.CellsX(); ++x) grid.Set(x, y, 3);
    grid.SetAt(1000, 1000, 7);
    FileMakeDir(".", "data");
    const char* err = nullptr;
    CFile* f = FileOpen("data/t.grid", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(grid.Write(f), nullptr);
    delete f;
  }
  WriteLibrary("<settlement name='T'><scriptobj class='Hut' x='1000' y='1000'/></settlement>");
  ASSERT_EQ(lib.ImportSettlements("data/random_map.obj.xml", "data/t.grid"), nullptr);
  EXPECT_EQ(lib.LibraryType(1000, 1000), 7u);
  EXPECT_EQ(lib.LibraryType(5000, 0), 15u);
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(128));
  for (int32_t i = 0; i < layer->Cells(); ++i) layer->data[i] = 0.5f;
  // A marker far from the template: it would move towards 0.5 if blending reached beyond the
  // stamped weights.
  layer->At(10, 10) = 0.0f;
  for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
    for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x) map->terrain->types.Set(x, y, 15);
  ASSERT_EQ(Import(0, 2048, 2048, 1, nullptr, layer.get()), nullptr);
  const int32_t cx = lib.records[0].centreX, cy = lib.records[0].centreY;
  // Repeats the lattice rule. Since px and cx leave the same remainder, px - cx is a multiple of
  // 128, and each 64-unit library cell lands exactly on one map cell. Sample point (1000, 1000) is
  // therefore found at px + 1000 - cx.
  const int32_t px = 2048 / 128 * 128 + cx % 128, py = 2048 / 128 * 128 + cy % 128;
  EXPECT_EQ(map->terrain->types.GetAt(static_cast<uint32_t>(px + 1000 - cx), static_cast<uint32_t>(py + 1000 - cy)), 7u);
  EXPECT_EQ(map->terrain->types.GetAt(static_cast<uint32_t>(px), static_cast<uint32_t>(py + 150)), 3u);
  EXPECT_EQ(map->terrain->types.GetAt(3000, 3000), 15u) << "outside the widened box nothing changes";
  // The ground (all samples 0.5) replaces the layer under full weight and
  // the untouched cell far away keeps its value.
  EXPECT_FLOAT_EQ(layer->At(px / 32, py / 32), 0.5f);
  EXPECT_FLOAT_EQ(layer->At(10, 10), 0.0f);
}

TEST_F(RndMapTest, GroundNeverSinksBelowTheWaterLevel) {
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(128));
  for (int32_t i = 0; i < layer->Cells(); ++i) layer->data[i] = 0.0f;
  ASSERT_EQ(lib.ImportMapObjects(map, layer.get(), 0.2f, -1, 2048, 2048, 1, &last, "Hut", &settlement), nullptr);
  // The layer is 0 everywhere, so the ground is raised to the water level, and full weight puts
  // that value in the middle cell, 2048 / 32 = 64.
  EXPECT_FLOAT_EQ(layer->At(64, 64), 0.2f);
  // Twelve cells out the weight is 128, so 0 moves 128 / 255 of the way to 0.2 and ends near
  // 0.1004. The water level limits the ground being blended in, not the finished cell, which may
  // stay lower.
  EXPECT_NEAR(layer->At(64 + 12, 64), 0.2f * 128 / 255, 1e-6);
}

TEST_F(RndMapTest, PlaceSettlementFindsOnlyTheExactName) {
  AddRecord("Gaul Town A", {{"GHall", 0, 0}, {"Hut", 200, 0}});
  // Neither a different case nor a mere prefix matches, unlike PickSettlementRecord, which works
  // by prefix.
  EXPECT_EQ(lib.PlaceSettlement(map, -1, "gaul town a", 2048, 2048, 1, true, false), ERR_NOTFOUND);
  EXPECT_EQ(lib.PlaceSettlement(map, -1, "Gaul Town", 2048, 2048, 1, true, false), ERR_NOTFOUND);
  EXPECT_EQ(lib.PlaceSettlement(map, 0, nullptr, 2048, 2048, 0, true, false), ERR_BADPARAMS);
  EXPECT_EQ(lib.PlaceSettlement(map, 5, nullptr, 2048, 2048, 1, true, false), ERR_BADPARAMS);
  AddRecord("Empty", {});
  EXPECT_EQ(lib.PlaceSettlement(map, -1, "Empty", 2048, 2048, 1, true, false), ERR_BADPARAMS);
  // Covers the refused calls above: none of them may leave an object on the map.
  EXPECT_TRUE(Made("GHall").empty());
  ASSERT_EQ(lib.PlaceSettlement(map, -1, "Gaul Town A", 2048, 2048, 2, true, false), nullptr);
  ASSERT_EQ(Made("GHall").size(), 1u);
  EXPECT_EQ(Made("GHall")[0]->x, 2048) << "no lattice on a finished map";
  ASSERT_EQ(Settlements().size(), 1u);
  EXPECT_EQ(Settlements()[0]->buildinglist.Count(), 2);
  // Without creating, only the ground changes.
  ASSERT_EQ(lib.PlaceSettlement(map, 0, nullptr, 1000, 1000, 2, false, true), nullptr);
  EXPECT_EQ(Made("GHall").size(), 1u);
}

TEST_F(RndMapTest, PlaceSettlementLevelsTheGroundUnderTheTemplate) {
  {
    ZNGrid64x4 grid(4096, 4096);
    for (uint32_t y = 0; y < grid.CellsY(); ++y)
      for (uint32_t x = 0; x < grid.CellsX(); ++x) grid.Set(x, y, 15);
    // Steps by one 64-unit cell and sets cells 12 to 18 each way, a block from 768 to 1215 around
    // the hut. The remaining 15s mean "no type here".
    for (uint32_t y = 800; y < 1200; y += 64)
      for (uint32_t x = 800; x < 1200; x += 64) grid.SetAt(x, y, 7);
    FileMakeDir(".", "data");
    const char* err = nullptr;
    CFile* f = FileOpen("data/t.grid", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(grid.Write(f), nullptr);
    delete f;
  }
  WriteLibrary("<settlement name='Yard'><scriptobj class='Hut' x='1000' y='1000'/></settlement>");
  ASSERT_EQ(lib.ImportSettlements("data/random_map.obj.xml", "data/t.grid"), nullptr);
  ZNGrid32x8& h = map->terrain->heights;
  for (uint32_t y = 0; y < h.CellsY(); ++y)
    for (uint32_t x = 0; x < h.CellsX(); ++x) h.Set(x, y, 100);
  // Type 2 is neither the block's 7 nor the library's 15, so a cell shows whether it was painted,
  // wrongly overwritten with "no type", or left alone.
  for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
    for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x) map->terrain->types.Set(x, y, 2);
  ASSERT_EQ(lib.PlaceSettlement(map, -1, "Yard", 2000, 2000, 1, false, false), nullptr);
  EXPECT_TRUE(Made("Hut").empty()) << "only the ground";
  const int32_t cx = lib.records[0].centreX, cy = lib.records[0].centreY;
  EXPECT_EQ(map->terrain->types.GetAt(static_cast<uint32_t>(2000 + 1000 - cx), static_cast<uint32_t>(2000 + 1000 - cy)), 7u);
  // There is no lattice here, so the centre lands exactly on 2000 and the sample point is shifted
  // by 2000 - cx. The ground there drops from 100 to 0.
  EXPECT_EQ(h.GetAt(static_cast<uint32_t>(2000 + 1000 - cx), static_cast<uint32_t>(2000 + 1000 - cy)), 0u);
  EXPECT_EQ(map->terrain->types.GetAt(2000 + 600, 2000), 2u) << "no library type: the map keeps its own";
  EXPECT_EQ(h.GetAt(100, 100), 100u) << "far away nothing changes";
  // Around the flattened ground the slope is limited.
  for (uint32_t x = 1; x < h.CellsX(); ++x) {
    // Follows the row through the template's centre. With at most 20 between neighbours, the climb
    // from 0 back to 100 needs at least five cells, so heights change well outside the painted
    // block.
    const int32_t a = static_cast<int32_t>(h.Get(x - 1, 2000 / 32)), b = static_cast<int32_t>(h.Get(x, 2000 / 32));
    EXPECT_LE(std::abs(a - b), 20) << x;
  }
}

TEST_F(RndMapTest, PickDrawsAmongTheRecordsOfThePrefix) {
  for (const char* n : {"Gaul Town A", "Rome Town A", "Gaul Town B", "Gaul Village"}) AddRecord(n, {{"Hut", 0, 0}});
  EXPECT_EQ(lib.PickSettlementRecord("Teuton", &rng), -1);
  const uint32_t before = rng.GetState();
  EXPECT_EQ(lib.PickSettlementRecord("Rome Town", &rng), 1);
  // Drawing for a single candidate would advance the generator and alter every later random choice
  // made from the same seed.
  EXPECT_EQ(rng.GetState(), before) << "one record: no draw";
  std::set<int32_t> seen;
  // With two candidates, 40 even draws would miss one of them about once in 2^39 runs. The set
  // also shows that "Gaul Village", record 3, does not match.
  for (int i = 0; i < 40; ++i) seen.insert(lib.PickSettlementRecord("Gaul Town", &rng));
  EXPECT_EQ(seen, (std::set<int32_t>{0, 2}));
  EXPECT_EQ(SettlementWeight(0, 14), 255);
  // The radius itself still counts as inside, with 64 at distance 14; 15 is the first distance
  // without weight.
  EXPECT_EQ(SettlementWeight(15, 14), 0);
}

}  // namespace
