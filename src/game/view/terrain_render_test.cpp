/*
 * Checks the terrain renderer, its shade tables, the transition masks and the terrain types by
 * building small scenes in code and comparing single pixels, whole images or loaded fields with
 * fixed results. A Scene owns the grids, types, masks and tables while its renderer only points at
 * them, so the scene has to outlive the renderer. Cases that blend types store their mask sources
 * and call Finish before they draw. Render makes an image of exactly the requested rectangle, so
 * screen pixel (x, y) sits at (y - top) * width + x - left.
 */
#include "game/view/terrain_render.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/file.h"
#include "game/view/terrain_test_support.h"
#include "game/view/view_test_support.h"
#include "sprites/color_routines.h"
#include "sprites/vq_image.h"
#include "storage/hpfs_test_file.h"

namespace {

using namespace terraintest;

// The bounds are inclusive, hence the + 1. The image starts as 0xDEAD, a value with bit 15 set,
// which 5-5-5 output leaves clear; a skipped pixel therefore stays recognisable.
std::vector<uint16_t> Render(TerrainRenderer& renderer, const TRect& rect) {
  const int32_t w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
  std::vector<uint16_t> image(size_t(w) * h, 0xDEAD);
  renderer.RenderRect(image.data(), w, rect, rect.left, rect.top, rect.right, rect.bottom);
  return image;
}

TEST(TerrainShade, TableValues) {
  // 31 + 31 * 15 / 20 is 54 and is clamped to 31; 20 at light 0 loses 20 * 16 / 20 = 16 and ends
  // at 4.
  EXPECT_EQ(ShadeTables::Shade(31, 31), 31);
  EXPECT_EQ(ShadeTables::Shade(20, 0), 4);
  for (int32_t v = 0; v < 32; ++v) EXPECT_EQ(ShadeTables::Shade(v, 16), v);
  ShadeTables tables;
  tables.Build();
  EXPECT_EQ(tables.Apply(0x7FFF, 16), 0x7FFF);
  EXPECT_EQ(tables.Apply(20 << 10 | 20 << 5 | 20, 0), 4 << 10 | 4 << 5 | 4);
  // At light 26 a green of 10 becomes 10 + 10 * 10 / 20 = 15, and nothing may spill into red or
  // blue.
  EXPECT_EQ(tables.Apply(10 << 5, 26), ShadeTables::Shade(10, 26) << 5);
}

// Only source rows 0 and 2 are stored; rows 4, 6 and 18 are produced from them by Finish, so Get
// has to come after it. One uniform source value gives 11, 10 and 19, so the strength depends on
// the animated row.
TEST(TerrainMasks, AnimatedRowsFromUniformSources) {
  TransitionMasks masks;
  for (int32_t column = 1; column <= 14; ++column) {
    masks.SetSource(0, column, UniformMask(200));
    masks.SetSource(2, column, UniformMask(200));
  }
  masks.Finish();
  EXPECT_EQ(masks.Get(4, 9)->pixels[0], 11);
  EXPECT_EQ(masks.Get(6, 9)->pixels[100], 10);
  // 64 * 44 is the first pixel of the last of the 45 rows, so the animated values have to reach
  // the bottom of the mask.
  EXPECT_EQ(masks.Get(18, 9)->pixels[64 * 44], 19);
  // Rows from the missing odd sources stay empty; so do columns 0 and 15.
  EXPECT_EQ(masks.Get(5, 9), nullptr);
  EXPECT_EQ(masks.Get(4, 0), nullptr);
  EXPECT_EQ(masks.Get(32, 1), nullptr);
  EXPECT_EQ(masks.Get(-1, 1), nullptr);
}

TEST(TerrainMasks, RowMarkersSmallMasksAndUnequalSources) {
  TransitionMasks masks;
  TerrainMask m = UniformMask(100);
  // Row 0 is nearly transparent and row 1 nearly opaque over the full width, so Finish replaces
  // each with a row marker. Row 2 mixes 7 and 100 and has to keep its single pixels.
  for (int x = 0; x < 64; ++x) {
    m.Row(0)[x] = 3;
    m.Row(1)[x] = 250;
  }
  m.Row(2)[5] = 7;
  masks.SetSource(1, 3, m);
  TerrainMask small = UniformMask(100);
  small.height = 44;
  small.pixels.resize(64 * 44);
  masks.SetSource(0, 3, small);
  TerrainMask wide = UniformMask(150);
  wide.width = 65;
  wide.pixels.assign(65 * 45, 150);
  masks.SetSource(3, 3, wide);
  masks.Finish();
  ASSERT_NE(masks.Get(1, 3), nullptr);
  EXPECT_EQ(masks.Get(1, 3)->Row(0)[17], TerrainMask::kTransparentRow);
  EXPECT_EQ(masks.Get(1, 3)->Row(1)[17], TerrainMask::kOpaqueRow);
  // The kept strengths fit a division by eight: 7 becomes 0 and 100 becomes 12.
  EXPECT_EQ(masks.Get(1, 3)->Row(2)[5], 0);
  EXPECT_EQ(masks.Get(1, 3)->Row(2)[6], 12);
  // With 44 rows instead of 45 the mask is not kept, and Get answers as for a source that was
  // never stored.
  EXPECT_EQ(masks.Get(0, 3), nullptr);
  // Sources of unequal size give no animated masks.
  EXPECT_EQ(masks.Get(5, 3), nullptr);
}

// Heights 0, light 16; type 0 blue, type 1 red in cell (1, 0); "c1011" all
// 128, "c0111" all 255, every other mask 0.
struct FlatFixture : Scene {
  FlatFixture() : Scene(512, 512) {
    types[0].SetTexture(Solid(0x001F));
    types[1].SetTexture(Solid(0x7C00));
    // A cell takes its corners from its own type and those of its right, lower right and lower
    // neighbours, so this one entry is the top right corner of cell (0, 0) and the top left corner
    // of cell (1, 0).
    cells.SetType(1, 0, 1);
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) masks.SetSource(row, column, UniformMask(0));
    // A code lists top left, top right, bottom right and bottom left, with 0 at the corners of the
    // type laid over the base: 1011 serves cell (0, 0), 0111 cell (1, 0). The masks go into row 2,
    // the row that type 1's default transition selects.
    masks.SetSource(2, Code("1011"), UniformMask(128));
    masks.SetSource(2, Code("0111"), UniformMask(255));
    masks.Finish();
  }
};

TEST(TerrainRender, FlatFixturePixels) {
  FlatFixture scene;
  TerrainRenderer renderer = scene.Renderer();
  const TRect rect{0, 0, 255, 99};
  const std::vector<uint16_t> image = Render(renderer, rect);
  // Mask value 128 mixes about half and half: red 16 and blue 15, which is 0x4000 | 0x000F.
  EXPECT_EQ(image[10 * 256 + 10], 0x400F);
  EXPECT_EQ(image[10 * 256 + 70], 0x7C00);
  EXPECT_EQ(image[10 * 256 + 130], 0x001F);
}

TEST(TerrainRender, CornerCodeSelectsTheMaskColumnAndParityRow) {
  // Corners (TL 3, TR 5, BR 5, BL 3): base 3, type 5 through column 9 of
  // row transition(5) + parity. Only that mask is opaque.
  for (int32_t parity = 0; parity < 2; ++parity) {
    Scene scene(512, 512);
    scene.types[3].SetTexture(Solid(0x001F));
    scene.types[5].SetTexture(Solid(0x03E0));
    scene.types[5].transition = 0;
    // The types meet between cell columns 1 and 2, so only cells of column 1 have mixed corners.
    for (int32_t c = 0; c < 8; ++c)
      for (int32_t r = 0; r < 8; ++r) scene.cells.SetType(c, r, c >= 2 ? 5 : 3);
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column)
        scene.masks.SetSource(row, column, UniformMask(0));
    // Column 9 is code 1001, the left corners keeping type 3. The remaining masks are 0, so
    // picking a wrong row or column would leave the blue base instead of green.
    scene.masks.SetSource(parity, 9, UniformMask(255));
    scene.masks.Finish();
    TerrainRenderer renderer = scene.Renderer();
    // Map rows 0 to 63 project to flat rows 0 to 44 and rows 64 to 127 to flat rows 45 to 89, so
    // 45 rows hold the cell for either parity.
    std::vector<uint16_t> flat(64 * 45);
    // Cell (1, parity): its right corners are type 5.
    renderer.RenderFlatStrip(flat.data(), 64, 64, 64 * parity, 127, 64 * parity + 63);
    EXPECT_EQ(flat[10 * 64 + 5], 0x03E0) << parity;
    // A cell of one type is its texture alone.
    renderer.RenderFlatStrip(flat.data(), 64, 0, 64 * parity, 63, 64 * parity + 63);
    EXPECT_EQ(flat[10 * 64 + 5], 0x001F) << parity;
  }
}

TEST(TerrainRender, TypesWithoutTextureOrOutsideTheTablesDrawBlackOrNothing) {
  Scene scene(512, 512);
  scene.types[0].SetTexture(Solid(0x001F));
  // Type 1 has no texture: it draws black as a base; type 2 names a
  // transition row and terrain outside the tables.
  scene.types[2].SetTexture(Solid(0x7C00));
  scene.types[2].transition = 40;
  scene.types[2].transitionTerrain = 99;
  scene.cells.SetType(0, 0, 1);
  // This is the top right corner of cell (3, 0), the cell whose pixel is checked below.
  scene.cells.SetType(4, 0, 2);
  for (int32_t c = 0; c < 8; ++c) scene.cells.SetType(c, 4, 1);
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 1; column <= 14; ++column)
      scene.masks.SetSource(row, column, UniformMask(255));
  scene.masks.Finish();
  TerrainRenderer renderer = scene.Renderer();
  const std::vector<uint16_t> image = Render(renderer, TRect{0, 0, 511, 99});
  // Cell (0, 0): type 1 blended opaquely over type 0 gives black.
  EXPECT_EQ(image[5 * 512 + 5], 0);
  // Cell (3, 0): type 2's mask row and transition terrain do not exist.
  EXPECT_EQ(image[5 * 512 + 64 * 3 + 5], 0x001F);
  // Cells of row 4 have type 1 as their base: black.
  const std::vector<uint16_t> low = Render(renderer, TRect{0, 200, 511, 210});
  // Image row 5 is screen row 205. Cell row 4 starts at map row 256, which projects to 181, and
  // ends before row 226, so the pixel lies in it.
  EXPECT_EQ(low[5 * 512 + 100], 0);
}

// Height row 0 = 32, the rest 0, light 16; texture row j has red j.
TEST(TerrainRender, ReliefLiftsAndResamplesBands) {
  Scene scene(256, 256);
  scene.types[0].SetTexture(Texture(64, 64, [](int32_t, int32_t y) { return uint16_t((y & 31) << 10); }));
  for (int32_t c = 0; c < scene.cells.vertexColumns; ++c) scene.cells.SetHeight(c, 0, 32);
  TerrainRenderer renderer = scene.Renderer();
  const std::vector<uint16_t> image = Render(renderer, TRect{0, 0, 127, 63});
  // The expected reds match a lift of one screen row per height unit: the top edge moves from 0 to
  // -32 while the bottom edge stays at 22. Screen row 0 is then 32 of 54 rows down the band and
  // shows texture row 32 * 22 / 54 = 13; row 21 shows 53 * 22 / 54 = 21.
  EXPECT_EQ(image[0 * 128 + 40] >> 10, 13);
  EXPECT_EQ(image[21 * 128 + 40] >> 10, 21);
  // Row 22 begins the next band, which has height 0 at both edges and so shows its texture rows
  // unscaled.
  EXPECT_EQ(image[22 * 128 + 40] >> 10, 22);
}

TEST(TerrainRender, BandFacingAwayDrawsNothingInThatColumn) {
  Scene scene(256, 256);
  scene.types[0].SetTexture(Solid(0x7FFF));
  // Vertex row 1 very high: band 0 (rows 0..32) rises so steeply that its
  // bottom edge projects above its top edge.
  for (int32_t c = 0; c < scene.cells.vertexColumns; ++c) scene.cells.SetHeight(c, 1, 100);
  TerrainRenderer renderer = scene.Renderer();
  std::vector<uint16_t> image(32 * 200, 0x1234);
  std::vector<uint16_t> strip(32 * 200);
  renderer.RenderFlatStrip(strip.data(), 32, 0, 0, 31, 31);
  // RenderColumn is called directly because RenderRect blackens pixels that no band reaches, which
  // would change the 0x1234 fill. The bottom edge goes from row 22 to about -78, well inside the
  // image rows -150 to 49, so a band drawn by mistake would show.
  renderer.RenderColumn(strip.data(), 0, 0, 31, 0, 0, image.data(), 32, TRect{0, -150, 31, 49},
                        -150, 49);
  for (uint16_t p : image) EXPECT_EQ(p, 0x1234);
}

TEST(TerrainRender, ShadedAndLiftedRenderingInPiecesEqualsWhole) {
  Scene scene(1024, 1024);
  scene.types[0].SetTexture(Texture(64, 64, [](int32_t x, int32_t y) { return uint16_t(x * 97 + y * 31) & 0x7FFF; }));
  // With 32 rows this texture is shorter than the 45 flat rows of a cell, so it repeats within
  // one.
  scene.types[1].SetTexture(Texture(64, 32, [](int32_t x, int32_t y) { return uint16_t(x * 7 + y * 1031) & 0x7FFF; }));
  scene.types[1].transitionTerrain = 0;
  scene.types[1].animateTransition = 1;
  uint32_t seed = 3;
  auto next = [&seed](uint32_t mod) {
    // The fixed seed gives the same scene on each run. The upper bits are used because the low
    // bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % mod;
  };
  for (int32_t r = 0; r < scene.cells.typeRows; ++r)
    for (int32_t c = 0; c < scene.cells.typeColumns; ++c) scene.cells.SetType(c, r, next(2));
  for (int32_t r = 0; r < scene.cells.vertexRows; ++r)
    for (int32_t c = 0; c < scene.cells.vertexColumns; ++c) {
      scene.cells.SetHeight(c, r, next(120));
      scene.cells.SetLight(c, r, next(32));
    }
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 1; column <= 14; ++column) {
      TerrainMask m = UniformMask(0);
      for (auto& v : m.pixels) v = static_cast<uint8_t>(next(256));
      scene.masks.SetSource(row, column, m);
    }
  scene.masks.Finish();
  TerrainRenderer renderer = scene.Renderer();
  renderer.SetAnimationStep(5);
  const TRect whole{0, 100, 511, 399};
  const std::vector<uint16_t> full = Render(renderer, whole);
  std::vector<uint16_t> pieces(full.size(), 0xDEAD);
  // The pieces meet at x 448, a multiple of 4, so the widening leaves their edges in place. The
  // cut between rows 250 and 251 goes through the relief and must not shift the sampling below it.
  renderer.RenderRect(pieces.data(), 512, whole, 0, 100, 447, 399);
  renderer.RenderRect(pieces.data(), 512, whole, 448, 100, 511, 250);
  renderer.RenderRect(pieces.data(), 512, whole, 448, 251, 511, 399);
  EXPECT_EQ(pieces, full);
  // Equality would also hold if both images kept 0xDEAD in the same places; a clear top bit rules
  // that out.
  for (uint16_t p : full) ASSERT_EQ(p & 0x8000, 0);
}

TEST(TerrainRender, VQTextureRendersLikeItsBitmap) {
  auto colour = [](int32_t x, int32_t y) { return uint16_t(((x / 4) * 3 + y * 5) % 7 * 0x0C63); };
  std::vector<uint16_t> codebook;
  std::vector<uint8_t> indices;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t bx = 0; bx < 4; ++bx) {
      // Each run of four pixels gets its own code, so 16 rows of 4 runs make 64 codes with indices
      // 0 to 63 and the coding loses nothing.
      for (int32_t p = 0; p < 4; ++p) codebook.push_back(colour(bx * 4 + p, y));
      indices.push_back(static_cast<uint8_t>(codebook.size() / 4 - 1));
    }
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  ASSERT_EQ(WriteVQImage(file, 16, 16, codebook.data(), 64, indices.data(), 0), nullptr);
  // SaveOnClose fills bytes when the file closes, so the file has to be deleted before bytes is
  // read.
  delete file;
  CTestMemFile in(bytes);
  VQImage* vq = nullptr;
  ASSERT_EQ(ReadVQImage(&in, &vq), nullptr);

  Scene a(256, 256), b(256, 256);
  a.types[0].SetTexture(Texture(16, 16, colour));
  b.types[0].SetTexture(vq);
  EXPECT_EQ(a.types[0].averageColor, b.types[0].averageColor);
  // One raised vertex tilts the bands around it, so the comparison covers resampled bands as well
  // as flat ones.
  a.cells.SetHeight(2, 2, 40);
  b.cells.SetHeight(2, 2, 40);
  TerrainRenderer ra = a.Renderer(), rb = b.Renderer();
  EXPECT_EQ(Render(ra, TRect{0, 0, 127, 127}), Render(rb, TRect{0, 0, 127, 127}));
}

using TerrainFiles = ViewFolderTest;

TEST_F(TerrainFiles, TerrainsFileReadsLayersAndTextures) {
  std::unique_ptr<CBitmap> texture(
      Texture(8, 12, [](int32_t, int32_t y) { return uint16_t(y < 6 ? 0x7C00 : 0x001F); }));
  m_dir.Write("assets/terrain/readme.txt", "textures");
  ASSERT_EQ(SaveBitmapFile("assets/terrain/t.bmp", texture.get(), 1), nullptr);
  m_dir.Write("assets/terrain/terrains.xml",
              "<terrains>"
              "<layer z=\"1\" image=\"t.bmp\" display=\"Grass\" minimap=\"g\" frames=\"2\" "
              "transition=\"1\" transition_terrain=\"3\" animate_transition=\"1\" type=\"4\" "
              "passable=\"0\" passable_water=\"1\" dark=\"1\"/>"
              "<LAYER IMAGE=\"assets/terrain/t.bmp\" frames=\"0\"/>"
              "<layer image=\"missing.vq\"/>"
              "</terrains>");
  CZNTerrainType table[CZNTerrainType::kTableSize];
  int32_t count = 0;
  // The missing third image makes the load return an error, yet reading goes on: the count is 3
  // and the first two layers are complete.
  EXPECT_NE(LoadTerrainTypes("assets/terrain/terrains.xml", table, &count), nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(table[0].frames, 2);
  EXPECT_EQ(table[0].frameHeight, 6);
  EXPECT_EQ(table[0].transition, 1);
  EXPECT_EQ(table[0].transitionTerrain, 3);
  EXPECT_EQ(table[0].animateTransition, 1);
  EXPECT_EQ(table[0].type, 4);
  EXPECT_EQ(table[0].passable, 0);
  EXPECT_EQ(table[0].passableWater, 1);
  EXPECT_EQ(table[0].dark, 1);
  EXPECT_EQ(table[0].displayName, "Grass");
  // Half of the rows are red and half blue, so each channel averages 31 / 2, cut to 15: 15 << 10 |
  // 15.
  EXPECT_EQ(table[0].averageColor, 0x3C0F);
  // Frame 1 starts at texture row 6.
  table[0].currentFrame = 1;
  EXPECT_EQ(table[0].PixelAt(0, 3), 0x001F);
  EXPECT_EQ(table[1].frames, 1);
  EXPECT_EQ(table[1].frameHeight, 12);
  // The kind follows from the extension before the load is tried, so it is 1 even though no
  // texture arrived.
  EXPECT_EQ(table[2].kind, 1);
  EXPECT_FALSE(table[2].HasTexture());
  EXPECT_EQ(table[2].PixelAt(3, 3), 0);
}

}  // namespace

namespace {

TEST(TerrainType, FramesBeyondTheTextureShowFrameZero) {
  terraintest::Scene scene(256, 256);
  CZNTerrainType& type = scene.types[0];
  type.SetTexture(terraintest::Texture(8, 8, [](int32_t, int32_t y) { return uint16_t(y + 1); }));
  type.frames = 4;  // changed after loading: frame height stays 8
  type.currentFrame = 3;
  // Frame 3 would need rows 24 to 31 of an 8-row texture, so frame 0 is shown, whose row 2 holds
  // 3.
  EXPECT_EQ(type.PixelAt(2, 0), 3);
  type.frames = 0;
  EXPECT_EQ(type.PixelAt(2, 0), 3);
}

}  // namespace
