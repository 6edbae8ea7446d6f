// The overview pictures of a 16384 map: the 512 x 512 minimap with 5000
// objects (goal: at most 10 ms), the zoom map's rebuild with 2000 units of
// eight players, fog on and off (goal: at most 5 ms; the full-map copy of
// the background is reported alone as its anchor), and the whole-map
// picture from tiles and masks (goal: at most 0.5 s).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/view/minimap.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"

namespace {

// Builds a 16384 map populated with houses and men of eight players, then times three kinds of
// overview picture drawn from it. World generates its script classes, starts the game and keeps
// the objects it creates; its destructor deletes them while the BenchGame base still stands. The
// benchmarks that use it check error before touching the map, because a failed start leaves the
// world unpopulated. The zoom map rebuild runs in stages that share one image: spans are built and
// applied over the background, then dots are collected and plotted on top.
struct World : bench::BenchGame {
  explicit World(int32_t objects) : BenchGame("dm_game_zoom_map_bench") {
    Write("s/idle.vs", "// void, Obj this\n{ }\n");
    Write("classes/house.sc.xml",
          "<class id='House' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
          "<properties selection_radius='100' sight='600'/></class>");
    Write("classes/man.sc.xml",
          "<class id='Man' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
          "<properties selection_radius='20' sight='400'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    Start(routines, 1, 16384);
    if (error) return;
    // The shift is 0, 5 or 10, giving 0x1F, 0x3E0 or 0x7C00, one full five-bit channel of a 555
    // pixel. Eight players thus share three colours; player 3 has that of player 0.
    for (int32_t p = 0; p < 8; ++p) game->GetPlayer(p)->SetColor(0x1F << (p % 3 * 5));
    CZNScriptClass* house = g_scRegistry->FindClass("House");
    CZNScriptClass* man = g_scRegistry->FindClass("Man");
    for (int32_t i = 0; i < objects; ++i) {
      // Every fifth object is a house, so 5000 objects make 4000 men and 1000 houses.
      const bool unit = i % 5 != 0;
      auto* o = new CZNScriptObj(unit ? man : house);
      o->health = 10;
      o->sight = unit ? 400 : 600;
      if (unit) o->AddFlags(kMapObjUnit);
      o->SetPlayer(i % 8);
      // Scatters the objects the same way in every run, with coordinates from 40 to 16339, inside
      // the map. Object 1 lands at 7959, 6969. The products fit 32 bits for the counts used here;
      // i above 20505 would overflow the second one.
      o->SetPos(TPoint{(i * 7919) % 16300 + 40, (i * 104729) % 16300 + 40}, true, false);
      all.push_back(o);
    }
    map->exploration->ExploreArea(8192, 8192, 6000, 1);
  }
  ~World() {
    for (CZNScriptObj* o : all) delete o;
  }
  std::vector<CZNScriptObj*> all;
};

// Items: minimap pictures.
void BM_Minimap512(benchmark::State& state) {
  World world(5000);
  if (world.error) return state.SkipWithError(world.error);
  // The same pointer goes into every pass by address, and the picture it holds at the end is
  // deleted once.
  CBitmap* image = nullptr;
  for (auto _ : state) BuildMinimapImage(*world.map, &image, 512, 512, true, false);
  delete image;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Minimap512)->Unit(benchmark::kMillisecond);

ZoomMapScale ScaleOf(const CZNMap& map) {
  ZoomMapScale s;
  s.imageWidth = 1024, s.imageHeight = 634;
  s.worldWidth = map.Width() - 32;
  // 181 / 256 is about 0.707, the cosine of 45 degrees, in integer arithmetic. A bottom of 16384
  // would give 11584, less 286, so 11298.
  s.worldHeight = ((map.rect.bottom * 181) >> 8) - 287 + 1;
  return s;
}

// Items: rebuilds. Arg: the fog on (1) or off (0). 2500 objects: 2000
// units and 500 buildings.
void BM_BuildZoomMap(benchmark::State& state) {
  World world(2500);
  if (world.error) return state.SkipWithError(world.error);
  const ZoomMapScale scale = ScaleOf(*world.map);
  CBitmap background, image;
  background.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0);
  image.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0);
  ZoomMapSpans spans;
  std::vector<ZoomMapDot> dots;
  for (auto _ : state) {
    BuildZoomMapSpans(*world.map, scale, 0, &spans);
    // Copies the background over the whole image, which also wipes the dots of the previous pass;
    // plotting therefore has to come after it.
    ApplyZoomMapSpans(spans, &background, &image, 0x3DC9);
    CollectZoomMapDots(*world.map, scale, 0, state.range(0) != 0, &dots);
    PlotZoomMapDots(dots, &image);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["dots"] = static_cast<double>(dots.size());
}
BENCHMARK(BM_BuildZoomMap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The anchor: copying the background alone.
void BM_ZoomMapCopyOnly(benchmark::State& state) {
  CBitmap background, image;
  background.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0);
  image.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0);
  ZoomMapSpans none;
  for (auto _ : state) ApplyZoomMapSpans(none, &background, &image, 0x3DC9);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoomMapCopyOnly)->Unit(benchmark::kMillisecond);

// Items: whole-map pictures of a 16384 map with tiles and masks for two
// terrain types in a checkerboard of 512-unit squares.
void BM_BuildZoomMapPicture(benchmark::State& state) {
  World world(200);
  if (world.error) return state.SkipWithError(world.error);
  CZNTerrain& t = *world.map->terrain;
  // Eight cells make one square: x = 7, y = 0 gets type 0, x = 8, y = 0 gets type 1, and x = 8, y
  // = 8 is type 0 again.
  for (uint32_t y = 0; y < t.types.CellsY(); ++y)
    for (uint32_t x = 0; x < t.types.CellsX(); ++x) t.types.Set(x, y, ((x / 8) + (y / 8)) & 1);
  for (uint32_t y = 0; y < t.light.CellsY(); ++y)
    for (uint32_t x = 0; x < t.light.CellsX(); ++x) t.light.Set(x, y, 10 + (x + y) % 12);
  for (uint32_t y = 0; y < t.heights.CellsY(); ++y)
    for (uint32_t x = 0; x < t.heights.CellsX(); ++x) t.heights.Set(x, y, (x * y) % 60);
  CZNTerrainType types[2];
  types[0].imageName = "assets/terrain/a.bmp";
  types[1].imageName = "assets/terrain/b.bmp";
  // Creates the whole chain of folders before the saves below, which use relative names and so
  // count on those resolving against the bench folder.
  std::filesystem::create_directories(world.folder.Path() / "assets/minimap/zoom16/terrain/transitions");
  for (int32_t i = 0; i < 2; ++i) {
    CBitmap tile;
    tile.Create(16, 16, PIXEL_TYPE_24, nullptr, 1, 0);
    // The sum binds tighter than the conditional, so tile b varies with x and tile a with y, each
    // only in its lowest byte.
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) tile.SetPixel(x, y, i ? 0x208040u + x : 0x804020u + y);
    SaveBitmapFile(i ? "assets/minimap/zoom16/terrain/b.bmp" : "assets/minimap/zoom16/terrain/a.bmp", &tile, 1);
  }
  for (int32_t m = 1; m <= 14; ++m)
    for (bool odd : {false, true}) {
      CBitmap mask;
      mask.Create(8, 6, PIXEL_TYPE_8, nullptr, 1, 0);
      // The mask keeps the low byte, so values wrap: x = 7, y = 1 gives 244, while x = 7, y = 2
      // gives 264 and is stored as 8.
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) mask.SetPixel(x, y, (x * 32 + y * 20) & 0xFF);
      SaveBitmapFile(ZoomMaskFileName(16, odd, m).c_str(), &mask, 1);
    }
  CZNView view;
  view.SetScrollBoundsFromRect(world.map->rect);
  ZoomPictureInput in;
  in.map = world.map;
  in.terrainTypes = types;
  in.terrainTypeCount = 2;
  in.scrollBounds = view.GetScrollBounds();
  for (auto _ : state) {
    // Each pass receives a new picture and deletes it, so allocation and release are timed too. A
    // nonzero result means failure.
    CBitmap* out = nullptr;
    if (MakeZoomMapPicture(in, &out)) return state.SkipWithError("picture");
    delete out;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildZoomMapPicture)->Unit(benchmark::kMillisecond);

}  // namespace
