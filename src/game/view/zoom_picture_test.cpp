/*
 * Checks the zoom map's pictures in stages, starting with size, zoom and mask-number arithmetic
 * that needs no files. Next come entity icons shrunk from drawings made in memory, then terrain
 * pictures built from tiny tiles and masks saved in a temporary folder, and last whole-map renders
 * through the view. The file-based tests rely on relative asset paths, so their fixture changes
 * into the temporary folder first. The render tests share the global config, terrain types and
 * view, and compare single pixels with a reference that draws the same spot again.
 */
#include "game/view/zoom_picture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/app_config.h"
#include "game/map/map.h"
#include "game/map/map_test_support.h"
#include "game/map/terrain.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_test_support.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "testsupport/temp_dir.h"

namespace {

// C spans the whole projected map and E just the scroll bounds. For 4096, C is 4096 / 4 = 1024 by
// (4096 * 181 / 256) / 4 = 724, while the bounds run over x 0..4063, so E is 4064 / 4 = 1016 wide.
// C stays the same in all three cases because zoom doubles with the map.
TEST(ZoomPictureSizes, ZoomAndStageSizesFollowTheMapAndTheScrollBounds) {
  struct Case {
    int32_t size, zoom, cw, ch, ew, eh;
  } cases[] = {{4096, 4, 1024, 724, 1016, 653}, {8192, 8, 1024, 724, 1020, 689}, {16384, 16, 1024, 724, 1022, 707}};
  for (const Case& c : cases) {
    CZNMap map(c.size, c.size);
    CZNView view;
    view.SetScrollBoundsFromRect(map.rect);
    const ZoomPictureSizes s = ZoomPictureSizesFor(map, view.GetScrollBounds());
    EXPECT_EQ(s.zoom, c.zoom) << c.size;
    EXPECT_EQ(s.width, c.cw) << c.size;
    EXPECT_EQ(s.height, c.ch) << c.size;
    EXPECT_EQ(s.finalWidth, c.ew) << c.size;
    EXPECT_EQ(s.finalHeight, c.eh) << c.size;
  }
  // The bound is strict: 8160 / 1024 is just under 8 and keeps zoom 8, but 8192 / 1024 is exactly
  // 8 and moves on to 16. For -5 the quotient is already below 1, so k stays 0 and the zoom is 1.
  EXPECT_EQ(ZoomPictureZoom(8159), 8) << "scroll width 8160: about 1020 pixels";
  EXPECT_EQ(ZoomPictureZoom(8191), 16);
  EXPECT_EQ(ZoomPictureZoom(-5), 1);
}

TEST(ZoomPictureSizes, OutlineZoomFollowsTheMapsRightEdge) {
  EXPECT_EQ(OutlineZoomOfMap(8191), 8);
  EXPECT_EQ(OutlineZoomOfMap(16383), 16);
  EXPECT_EQ(OutlineZoomOfMap(32767), 32);
  // Edges that fall below or between the listed ones give 0; they are not rounded to the nearest
  // zoom.
  EXPECT_EQ(OutlineZoomOfMap(4095), 0);
  EXPECT_EQ(OutlineZoomOfMap(12287), 0);
}

TEST(ZoomPictureMasks, MaskNumbersAndFilesFollowTheCornersAndTheRow) {
  // Type 3 holds corners 0 and 1, so its number is 8 + 4 = 12; type 1 holds corners 2 and 3,
  // giving 2 + 1 = 3. The file name takes the complement: 12 xor 15 = 3, written as the four
  // binary digits 0011.
  const uint8_t corners[4] = {3, 3, 1, 1};
  EXPECT_EQ(ZoomMaskNumber(corners, 3), 12);
  EXPECT_EQ(ZoomMaskNumber(corners, 1), 3);
  EXPECT_EQ(ZoomMaskFileName(8, false, ZoomMaskNumber(corners, 3) ^ 15),
            "assets/minimap/zoom8/terrain/transitions/c0011.bmp");
  EXPECT_EQ(ZoomMaskFileName(8, true, ZoomMaskNumber(corners, 3) ^ 15),
            "assets/minimap/zoom8/terrain/transitions/d0011.bmp");
}

// A 1536 x 1536 drawing with opaque pixels over x from..to (rows 760-776).
std::unique_ptr<CBitmap> Drawing(int32_t from, int32_t to, uint32_t pixel = 0xFF102030u) {
  auto d = std::make_unique<CBitmap>();
  // EXPECT is needed here, since gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_EQ(d->Create(1536, 1536, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
  // Every pixel is written, zeros included, so the drawing does not depend on what Create leaves
  // in the buffer. With from greater than to no x matches and the drawing is blank.
  for (int32_t y = 0; y < 1536; ++y)
    for (int32_t x = 0; x < 1536; ++x) d->SetPixel(x, y, x >= from && x <= to && y >= 760 && y <= 776 ? pixel : 0);
  return d;
}

TEST(EntityIcons, IconSizesFollowTheDrawingsHalfWidthRoundedUpToTheZoom) {
  // The drawing reaches 68 pixels left of the origin at 768. At zoom 8 that takes 9 blocks a side,
  // so 18 in all; at zoom 16 it takes 5 a side, so 10; at zoom 32 it takes 3 a side, so 6. Sizes
  // are therefore even, and the origin stays at the icon's centre.
  auto d = Drawing(700, 836);
  struct Case {
    int32_t zoom, width, height;
  } cases[] = {{8, 18, 4}, {16, 10, 2}, {32, 6, 2}};
  for (const Case& c : cases) {
    std::unique_ptr<CBitmap> icon(ShrinkEntityDrawing(d.get(), c.zoom));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetWidth(), c.width) << c.zoom;
    EXPECT_EQ(icon->GetHeight(), c.height) << c.zoom;
  }
  // The reversed range 1..0 matches no column, which gives a fully transparent drawing.
  auto empty = Drawing(1, 0);
  EXPECT_EQ(ShrinkEntityDrawing(empty.get(), 8), nullptr) << "nothing drawn: no icon";
}

TEST(EntityIcons, AnIconPixelAveragesAlphaAndTheOpaqueColours) {
  auto d = Drawing(760, 775, 0xFF204080u);
  // Half of one 8 x 8 block is shadow only (black at half alpha).
  for (int32_t y = 760; y < 764; ++y)
    for (int32_t x = 760; x < 768; ++x) d->SetPixel(x, y, 0x80000000u);
  std::unique_ptr<CBitmap> icon(ShrinkEntityDrawing(d.get(), 8));
  ASSERT_NE(icon, nullptr);
  // Block rows start at 768 - hh; the block over (760..767, 760..767).
  const int32_t hw = 8 + 8, hh = 8 + 8;
  const int32_t j = (760 - (768 - hw)) / 8, i = (760 - (768 - hh)) / 8;
  const uint32_t p = static_cast<uint32_t>(icon->GetPixel(j, i));
  EXPECT_EQ(p & 0xFFFFFF, 0x102040u) << "shadow pixels (alpha above 0x10) count as black";
  // 32 pixels have alpha 128 and 32 have 255, so the sum 12256 / 64 truncates to 191. The colour
  // is halved in the same way: 0x204080 averaged with as much black gives 0x102040.
  EXPECT_EQ(p >> 24, (32u * 0x80 + 32u * 0xFF) / 64u);
}

class ZoomPictureTest : public ::testing::Test {
 protected:
  // The mount table must exist before a file service can be mounted in it, and both must be in
  // place before a test saves or loads a tile.
  void SetUp() override {
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override {
    ClearMapZoomPicture();
    FileMountTableFree();
  }
  // Despite the parameter's name, the value reads as 0xRRGGBB: 0x0000F8 comes out blue and
  // 0xF80000 red. One flat colour fills the tile, so the warp cannot change which colour a test
  // pixel samples.
  void SaveTile(const std::string& path, uint32_t bgr) {
    CBitmap b;
    ASSERT_EQ(b.Create(16, 16, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) b.SetPixel(x, y, bgr);
    MakeParents(path);
    ASSERT_EQ(SaveBitmapFile(path.c_str(), &b, 1), nullptr);
    // The picture code skips a missing tile without an error, so a failed save would otherwise
    // show up later only as an unexplained black area.
    ASSERT_TRUE(FileExists(path.c_str())) << path;
  }
  // Makes the folders one level at a time, from the outermost in, because each call takes a parent
  // and one new name. "assets/minimap/a.bmp" leads to ("", "assets") and then ("assets",
  // "minimap"); the part after the last slash is the file and is not made.
  void MakeParents(const std::string& path) {
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
      const std::string d = path.substr(0, at);
      const size_t cut = d.find_last_of('/');
      FileMakeDir(cut == std::string::npos ? "" : d.substr(0, cut).c_str(),
                  cut == std::string::npos ? d.c_str() : d.substr(cut + 1).c_str());
    }
  }

  // The order of these two members matters: cd is built from dir's path, and as members are
  // destroyed in reverse, cd goes before dir.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

TEST_F(ZoomPictureTest, TilesShadeAndMissingFilesLeaveBlack) {
  CZNMap map(4096, 4096);
  for (uint32_t y = 0; y < map.terrain->light.CellsY(); ++y)
    for (uint32_t x = 0; x < map.terrain->light.CellsX(); ++x) map.terrain->light.Set(x, y, 16);
  // Type 1 (missing tile) over the right half.
  for (uint32_t y = 0; y < map.terrain->types.CellsY(); ++y)
    for (uint32_t x = 32; x < map.terrain->types.CellsX(); ++x) map.terrain->types.Set(x, y, 1);
  CZNTerrainType types[2];
  types[0].imageName = "assets/terrain/grass.bmp";
  types[1].imageName = "assets/terrain/deepwater.vq";
  // The folder is zoom4 because a 4096 map gets zoom 4, and the file name is that of the type's
  // image. Type 1 gets no tile on purpose.
  SaveTile("assets/minimap/zoom4/terrain/grass.bmp", 0x00F800);  // green 248
  CZNView view;
  view.SetScrollBoundsFromRect(map.rect);
  ZoomPictureInput in;
  in.map = &map;
  in.terrainTypes = types;
  in.terrainTypeCount = 2;
  in.scrollBounds = view.GetScrollBounds();
  CBitmap* out = nullptr;
  ASSERT_EQ(MakeZoomMapPicture(in, &out), nullptr);
  std::unique_ptr<CBitmap> picture(out);
  EXPECT_EQ(picture->GetWidth(), 1016);
  EXPECT_EQ(picture->GetHeight(), 653);
  // Picture x 100 is map x 400, in cell 6 of 64-unit cells and so in the grass; x 900 is map x
  // 3600, in cell 56 and so past the change at cell 32. Light 16 leaves the tile's green of 248 at
  // about 248 >> 3 = 31.
  const int32_t g = (picture->GetPixel(100, 300) >> 5) & 31;
  EXPECT_GE(g, 30) << "the grass tile, dithered";
  EXPECT_EQ(picture->GetPixel(100, 300) & 0x7C1F, 0);
  EXPECT_EQ(picture->GetPixel(900, 300), 0) << "no tile for the water: black";
  // Lighter light on the left brightens the tile, darker darkens it.
  for (uint32_t y = 0; y < map.terrain->light.CellsY(); ++y)
    for (uint32_t x = 0; x < 20; ++x) map.terrain->light.Set(x, y, 6);
  // out still holds the address of the first picture, which `picture` owns. The call overwrites
  // it, and the reset below then frees the first picture and takes the second.
  ASSERT_EQ(MakeZoomMapPicture(in, &out), nullptr);
  picture.reset(out);
  EXPECT_LT((picture->GetPixel(100, 300) >> 5) & 31, 20);
}

TEST_F(ZoomPictureTest, AHigherTypeBlendsThroughTheMaskOfItsCorners) {
  CZNMap map(4096, 4096);
  for (uint32_t y = 0; y < map.terrain->light.CellsY(); ++y)
    for (uint32_t x = 0; x < map.terrain->light.CellsX(); ++x) map.terrain->light.Set(x, y, 16);
  // Type 1 fills cell rows 0 to 31 and type 0 the rest, so row 31 is the one row whose cells have
  // both types at their corners.
  for (uint32_t y = 0; y < map.terrain->types.CellsY(); ++y)
    for (uint32_t x = 0; x < map.terrain->types.CellsX(); ++x) map.terrain->types.Set(x, y, y < 32 ? 1 : 0);
  CZNTerrainType types[2];
  types[0].imageName = "assets/terrain/a.bmp";
  types[1].imageName = "assets/terrain/b.bmp";
  SaveTile("assets/minimap/zoom4/terrain/a.bmp", 0x0000F8);  // blue
  SaveTile("assets/minimap/zoom4/terrain/b.bmp", 0xF80000);  // red
  // On the boundary row the cell has type 1 on its top corners: mask 1100
  // xor 15 = "0011" (row 31 is odd: the "d" set).
  CBitmap mask;
  ASSERT_EQ(mask.Create(8, 8, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  // A mask of 255 throughout lets the higher type cover the cell completely, so the test can
  // expect plain red instead of a mixture.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) mask.SetPixel(x, y, 255);
  MakeParents("assets/minimap/zoom4/terrain/transitions/d0011.bmp");
  ASSERT_EQ(SaveBitmapFile("assets/minimap/zoom4/terrain/transitions/d0011.bmp", &mask, 1), nullptr);
  CZNView view;
  view.SetScrollBoundsFromRect(map.rect);
  ZoomPictureInput in;
  in.map = &map;
  in.terrainTypes = types;
  in.terrainTypeCount = 2;
  in.scrollBounds = view.GetScrollBounds();
  in.icons = false;
  CBitmap* out = nullptr;
  ASSERT_EQ(MakeZoomMapPicture(in, &out), nullptr);
  std::unique_ptr<CBitmap> picture(out);
  // Row 31 of cells is at map y 1984..2047: picture y about 1984 * 181 / 256 / 4.
  const int32_t y = (2010 * 181 / 256) / 4;
  EXPECT_GE(picture->GetPixel(100, y) >> 10, 28) << "blended fully to type 1 (red)";
  EXPECT_GE(picture->GetPixel(100, 600) & 31, 28) << "below: type 0 (blue)";
  // Without the mask the boundary row keeps the lower type.
  ASSERT_EQ(FileDelete("assets/minimap/zoom4/terrain/transitions/d0011.bmp"), nullptr);
  ASSERT_EQ(MakeZoomMapPicture(in, &out), nullptr);
  picture.reset(out);
  EXPECT_GE(picture->GetPixel(100, y) & 31, 28) << "no mask: type 0 (blue) stays";
}

TEST_F(ZoomPictureTest, AGameWithoutAMapGetsBadParams) {
  EXPECT_STREQ(BuildZoomMapPicture(""), "BADPARAMS");
  ZoomPictureInput in;
  // A non-null start value shows that the failing call itself sets *out to null, so a caller never
  // deletes a stale pointer.
  CBitmap* out = reinterpret_cast<CBitmap*>(1);
  EXPECT_STREQ(MakeZoomMapPicture(in, &out), "BADPARAMS");
  EXPECT_EQ(out, nullptr);
}


// The whole-map picture drawn through the view: a relief map whose texture
// changes from pixel to pixel, so that a window drawn at the wrong place or
// a wrong average shows.
class WholeMapPictureTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    // Tests change the console and debug key switches in the global config, so a copy is kept for
    // TearDown to put back.
    saved = g_config;
  }
  void TearDown() override {
    g_config = saved;
    DestroyMapView();
    FreeGameTerrainTypes();
    MapTest::TearDown();
  }
  // Builds the map, its one terrain type and the view. Heights run from 0 to 59 and light from 12
  // to 19, both changing from cell to cell, so relief and shading also give away a misplaced
  // window. The masks must all be set before Finish is called.
  void MakeMap(uint32_t size) {
    map = NewMap(size, size);
    g_terrainTypes[0].SetTexture(terraintest::Texture(64, 64, [](int32_t x, int32_t y) {
      return static_cast<uint16_t>((x * 5 & 31) | (y * 3 & 31) << 5 | ((x + 2 * y) & 31) << 10);
    }));
    g_terrainTypeCount = 1;
    CZNTerrain* t = map->terrain;
    for (uint32_t c = 0; c < t->heights.CellsX(); ++c)
      for (uint32_t r = 0; r < t->heights.CellsY(); ++r) {
        t->heights.Set(c, r, (c * 13 + r * 7) % 60);
        t->light.Set(c, r, 12 + (c + r) % 8);
      }
    t->masks = new TransitionMasks;
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column)
        t->masks->SetSource(row, column, terraintest::UniformMask(0));
    t->masks->Finish();
    view = new CZNView;
    // 1024 x 634 pixels with inclusive edges, placed away from the origin so that a viewport left
    // unrestored by BuildMiniMap can be noticed.
    view->SetViewport(TRect{100, 200, 1123, 833}, nullptr);
  }
  std::unique_ptr<CBitmap> Load(const char* name) {
    const char* err = nullptr;
    return std::unique_ptr<CBitmap>(LoadBitmapFile(name, &err, false));
  }
  // The average of the b x b screen pixels from (sx, sy), each channel on
  // its own, as the view draws them at a viewport holding them.
  uint16_t Reference(int32_t sx, int32_t sy, int32_t b) {
    // The left edge is rounded down to a multiple of 4, and the wanted pixels are asked for 300
    // rows below the top. The scroll bounds may move this rectangle: for sy = 10 the top asked for
    // is -290. The viewport is therefore read back, and the drawing origin and pixel offsets use
    // that result. The view stays moved afterwards.
    view->SetViewport(TRect{sx & ~3, sy - 300, (sx & ~3) + 1023, sy - 300 + 633}, nullptr);
    const TRect v = view->GetViewport();
    CBitmap frame;
    EXPECT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    {
      // The inner scope ends the DC before the frame's pixels are read.
      CMemoryDC dc(&frame);
      dc.OffsetOrigin(static_cast<int16_t>(-v.left), static_cast<int16_t>(-v.top));
      std::vector<CZNDrawItem*> items;
      view->CollectDrawItems(&items, true);
      view->Draw(&dc, v, items.data(), static_cast<int32_t>(items.size()));
    }
    uint32_t r = 0, g = 0, bl = 0;
    for (int32_t y = sy; y < sy + b; ++y)
      for (int32_t x = sx; x < sx + b; ++x) {
        const uint32_t p = static_cast<uint32_t>(frame.GetPixel(x - v.left, y - v.top));
        r += p >> 10 & 31, g += p >> 5 & 31, bl += p & 31;
      }
    // Channels are summed apart because adding packed 555 words would carry from one channel into
    // the next. The division truncates, so reds of 31, 31, 30 and 30 give 122 / 4 = 30.
    const uint32_t n = static_cast<uint32_t>(b * b);
    return static_cast<uint16_t>((r / n) << 10 | (g / n) << 5 | (bl / n));
  }

  AppConfig saved;
  CZNMap* map = nullptr;
  CZNView* view = nullptr;
};

TEST_F(WholeMapPictureTest, AHalfSizePictureOfEveryWindowAndTheViewportPutBack) {
  MakeMap(4096);
  ASSERT_EQ(view->GetScrollBounds(), (TRect{0, 0, 4063, 2608}));
  ASSERT_EQ(BuildMiniMap("mini.bmp"), nullptr);
  // This has to come before the loop below, since Reference moves the viewport itself.
  EXPECT_EQ(view->GetViewport(), (TRect{100, 200, 1123, 833}));
  std::unique_ptr<CBitmap> picture = Load("mini.bmp");
  ASSERT_NE(picture, nullptr);
  // k = 2: (4063 >> 1) x (2608 >> 1), each pixel the average of 2 x 2.
  EXPECT_EQ(picture->GetWidth(), 2031);
  EXPECT_EQ(picture->GetHeight(), 1304);
  // Points in the first window, across window edges, and in the last
  // column and row of windows, which the scroll bounds push back.
  const TPoint points[] = {{3, 5}, {511, 300}, {512, 513}, {1530, 1100}, {2030, 1303}, {1700, 1200}};
  for (const TPoint& p : points)
    EXPECT_EQ(static_cast<uint16_t>(picture->GetPixel(p.x, p.y)), Reference(2 * p.x, 2 * p.y, 2))
        << p.x << "," << p.y;
}

TEST_F(WholeMapPictureTest, AMapNarrowerThanOneWindowIsDrawnAtFullSize) {
  MakeMap(1024);
  ASSERT_EQ(BuildMiniMap("small.bmp"), nullptr);
  std::unique_ptr<CBitmap> picture = Load("small.bmp");
  ASSERT_NE(picture, nullptr);
  // The scroll width of 991 gives 992 / 1024 < 1, so k is 0. It is raised to 1, the shift k - 1
  // becomes 0, and each picture pixel is a single screen pixel, hence the block size of 1 in
  // Reference.
  EXPECT_EQ(picture->GetWidth(), 991);
  EXPECT_EQ(picture->GetHeight(), 436);
  for (const TPoint& p : {TPoint{0, 0}, TPoint{990, 435}, TPoint{400, 200}})
    EXPECT_EQ(static_cast<uint16_t>(picture->GetPixel(p.x, p.y)), Reference(p.x, p.y, 1)) << p.x << "," << p.y;
}

TEST_F(WholeMapPictureTest, TheScriptFormNeedsConsoleOrDebugKeysAndStaysInTheFolder) {
  // The names cover a parent step, a rooted path, a drive letter and a path that starts inside the
  // folder but climbs out of it. The last case has an empty name with both switches off: the
  // switches are checked first, so the answer is ACCESSDENIED.
  MakeMap(1024);
  struct Case {
    int32_t console, debugKeys;
    const char* name;
    const char* error;
  } cases[] = {
      {0, 0, "m.bmp", "ACCESSDENIED"},     {1, 0, "../m.bmp", "ACCESSDENIED"},
      {1, 0, "/tmp/m.bmp", "ACCESSDENIED"}, {0, 1, "C:\\m.bmp", "ACCESSDENIED"},
      {1, 0, "a/../../m.bmp", "ACCESSDENIED"}, {0, 0, "", "ACCESSDENIED"},
  };
  for (const Case& c : cases) {
    g_config.console = c.console;
    g_config.debugKeys = c.debugKeys;
    EXPECT_STREQ(BuildMiniMapChecked(c.name), c.error) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Path()) / "m.bmp"));
  // Each pass sets exactly one of the two switches, to show that either is enough. The old file is
  // removed first so that each pass proves its own write; remove does not fail when there is no
  // file.
  for (const int32_t console : {0, 1}) {
    g_config.console = console;
    g_config.debugKeys = 1 - console;
    std::filesystem::remove(std::filesystem::path(dir.Path()) / "m.bmp");
    EXPECT_EQ(BuildMiniMapChecked("m.bmp"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.Path()) / "m.bmp"));
  }
  // The last pass left console on, so the empty name now gets past the access check and is refused
  // as a bad parameter.
  EXPECT_STREQ(BuildMiniMapChecked(""), "BADPARAMS");
}

}  // namespace
