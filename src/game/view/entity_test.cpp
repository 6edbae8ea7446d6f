/*
 * Tests the reading of entity files, the entity cache and the names derived from entity paths. The
 * fixture writes three bitmaps into a test folder; the tests built on it add small XML files, load
 * them with EntityLoad and inspect the resulting CZNEntity. The cache is global, so the fixture
 * empties it after each test and keeps one test's entities out of the next. The last two tests
 * need no folder: one checks the name functions, the other the row mapping of remap images.
 */
#include "game/view/entity.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/map/zn_grid.h"
#include "game/view/entity_cache.h"
#include "game/view/remap_image.h"
#include "game/view/view_test_support.h"
#include "gfx/bitmap.h"
#include "storage/hpfs_test_file.h"

namespace {

class EntityTest : public ViewFolderTest {
 protected:
  EntityTest() {
    Bitmap("assets/units/a.bmp", 32, 32);
    Bitmap("assets/units/b.bmp", 8, 8);
    Bitmap("assets/units/tall.bmp", 16, 48);
  }
  ~EntityTest() override { UnloadAllEntities(); }

  void Bitmap(const std::string& path, int16_t w, int16_t h) {
    m_dir.Write(path + ".tmp", "");
    CBitmap b;
    ASSERT_EQ(b.Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    // The values start at 1 and differ from pixel to pixel for widths up to 32; the largest here
    // is 47 * 32 + 15 + 1 = 1520.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, uint32_t(x + y * 32 + 1));
    ASSERT_EQ(SaveBitmapFile(path.c_str(), &b, 1), nullptr);
  }
};

// Valid elements are mixed with ones outside each table: idx 33, 0 and -2 for images, 65 for
// points, 33 for layers, 9 for states, 29 for anims. Rejected elements must leave the accepted
// ones around them untouched.
const char kFile[] =
    "<entity name=\"AVeryLongEntityName\" type=\"unit\" variations=\"2\">"
    "<images>"
    "<image idx=\"1\" file=\"a.bmp\" rows=\"2\" columns=\"2\"/>"
    "<image idx=\"33\" file=\"a.bmp\"/><image idx=\"0\" file=\"a.bmp\"/>"
    "<image idx=\"-2\" file=\"a.bmp\"/>"
    "<image idx=\"3\" file=\"b.bmp\"/><image idx=\"3\" file=\"a.bmp\"/>"
    "<image idx=\"4\" file=\"missing.bmp\"/><image idx=\"5\" file=\"\"/>"
    "<image idx=\"6\" file=\"tall.bmp\" remaping=\"pingpong\" rows=\"5\"/>"
    "<image idx=\"7\" file=\"a.bmp\" drawmode=\"Shadow\"/>"
    "<image idx=\"8\" file=\"a.bmp\" drawmode=\"shadow\"/>"
    "<image idx=\"9\" file=\"tall.bmp\" remaping=\"reverse\" rows=\"3\"/>"
    "</images>"
    "<point idx=\"1\" type=\"3\" x=\"5\" y=\"6\"/><point idx=\"2\" type=\"0\"/>"
    "<point idx=\"65\" type=\"1\"/><point idx=\"3\" type=\"20\" x=\"1\"/>"
    "<point idx=\"4\" type=\"3\" x=\"7\" y=\"8\"/>"
    "<layer idx=\"1\" name=\"body\" image=\"1\" z=\"1000\" offsetx=\"-8\" offsety=\"-16\" "
    "percent=\"50\"/>"
    "<layer idx=\"2\" image=\"40\"/><layer idx=\"33\" image=\"1\"/>"
    "<state idx=\"1\" name=\"still\" image_idx=\"1\" image_row=\"2\" anim_idx=\"40\"/>"
    "<state idx=\"9\"/>"
    "<anim idx=\"1\" name=\"walk\" frames=\"100\" default_duration=\"50\" startstate=\"1\" "
    "endstate=\"12\">"
    "<frame idx=\"1\" duration=\"10\"/><frame idx=\"2\"/><frame idx=\"65\"/><frame idx=\"0\"/>"
    "<replace layer=\"1\" image=\"1\" offsetx=\"3\"/><replace layer=\"33\" image=\"1\"/>"
    "</anim>"
    "<anim idx=\"2\" frames=\"4\"/>"
    "<anim idx=\"29\" frames=\"4\"><frame idx=\"1\" duration=\"7\"/></anim>"
    "</entity>";

TEST_F(EntityTest, FileEdgeCases) {
  m_dir.Write("assets/units/k.ent.xml", kFile);
  CZNEntity* e = nullptr;
  ASSERT_EQ(EntityLoad("assets/units/k.ent.xml", &e), nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "AVeryLongEntity");
  EXPECT_STREQ(e->type, "unit");
  EXPECT_STREQ(e->fileName, "k.ent.xml");
  // The highest accepted idx is 9; idx 33 was refused and does not count, while the failed idx 4
  // and the unused idx 2 remain null slots.
  EXPECT_EQ(e->imageCount, 9);
  // Slots are idx - 1. Slot 2 keeps b.bmp with width 8, which shows that the second idx 3 was
  // refused.
  struct ImageCase {
    int slot;
    bool present;
    int32_t width;
  } images[] = {{0, true, 16}, {1, false, 0}, {2, true, 8},  {3, false, 0},
                {4, false, 0}, {5, true, 16}, {6, true, 32}, {8, true, 16}};
  for (const ImageCase& c : images) {
    EXPECT_EQ(e->images[c.slot] != nullptr, c.present) << c.slot;
    if (c.present && e->images[c.slot]) {
      TRect r;
      e->images[c.slot]->GetFrameRect(&r);
      // Rectangle edges are inclusive, so a 16-wide frame has right 15.
      EXPECT_EQ(r.right + 1, c.width) << c.slot;
    }
  }
  EXPECT_EQ(e->images[6]->GetKind(), 0);  // "Shadow" is no draw mode name
  EXPECT_EQ(e->images[7]->GetKind(), 4);
  // Ping-pong of 5 rows over a file of 3: rows 0, 1, 2, 1, 0.
  auto* ping = KindOf<CZNPingPongImage>(e->images[5]);
  ASSERT_NE(ping, nullptr);
  const int pingRows[] = {0, 1, 2, 1, 0};
  for (int r = 0; r < 5; ++r) {
    ping->SetFrame(0, r);
    EXPECT_EQ(ping->GetInner()->GetRow(), pingRows[r]) << r;
    EXPECT_EQ(ping->GetRow(), r);
  }
  EXPECT_EQ(ping->GetRows(), 5);
  TRect frame;
  ping->GetFrameRect(&frame);
  // The file is 48 high and holds 3 rows, so a frame is 48 / 3 = 16 high; the 5 rows seen from
  // outside do not enter.
  EXPECT_EQ(frame, (TRect{0, 0, 15, 15}));
  auto* reverse = KindOf<CZNReverseImage>(e->images[8]);
  ASSERT_NE(reverse, nullptr);
  reverse->SetFrame(0, 0);
  EXPECT_EQ(reverse->GetInner()->GetRow(), 2);

  EXPECT_EQ(e->pointCount, 4);
  // Bit 0 comes from point 3, whose type 20 was stored as 0.
  EXPECT_EQ(e->pointTypeMask, (1u << 3) | 1u);
  EXPECT_EQ(e->points[2].type, 0);
  TPoint pts[4];
  ASSERT_EQ(e->GetPoints(3, pts, 4), 2);
  EXPECT_EQ(pts[1].x, 7);
  EXPECT_EQ(e->GetPoints(3, pts, 1), 1);

  EXPECT_EQ(e->layerCount, 2);
  EXPECT_EQ(e->layers[0].image, 0);
  EXPECT_EQ(e->layers[0].z, 1000);
  EXPECT_EQ(e->layers[0].percent, 50);
  EXPECT_EQ(e->layers[1].image, -1);  // outside the table: none
  EXPECT_EQ(e->stateCount, 1);
  EXPECT_EQ(e->states[0].imageRow, 1);
  EXPECT_EQ(e->states[0].animIndex, 0xFFFF);
  EXPECT_EQ(e->states[1].image, -1);

  // Anim 29 was refused, and its frame child of duration 7 must not reach anim 2, whose sum stays
  // 0 below.
  EXPECT_EQ(e->animCount, 2);
  const CZNAnim* walk = e->anims[0];
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->frames, 64);
  EXPECT_EQ(walk->frameDuration[0], 10);
  EXPECT_EQ(walk->frameDuration[1], 50);
  // 10 from the first frame and the default 50 from the second; the other 62 frames have no
  // accepted element and add 0.
  EXPECT_EQ(walk->duration, 60);
  EXPECT_EQ(walk->startState, 0);
  EXPECT_EQ(walk->endState, -1);
  EXPECT_EQ(walk->replaceImage[0], 0);
  EXPECT_EQ(walk->replaceOffset[0][0], 3);
  EXPECT_EQ(e->anims[1]->duration, 0);
  // Bounds: layer 1's frame moved by (-8, -16); the replacement at (3, 0).
  EXPECT_EQ(e->bounds, (TRect{-8, -16, 18, 15}));
  EXPECT_EQ(e->footprint, nullptr);
}

TEST_F(EntityTest, BoundsWithoutStatesOrVariations) {
  m_dir.Write("assets/units/n.ent.xml",
              "<entity variations=\"0\"><image idx=\"1\" file=\"a.bmp\"/>"
              "<layer idx=\"1\" image=\"1\"/><state idx=\"1\"/></entity>");
  // Without a state the layer's own 32 x 32 image is not measured; it would stretch the bounds to
  // 31.
  m_dir.Write("assets/units/s.ent.xml",
              "<entity variations=\"1\"><image idx=\"1\" file=\"a.bmp\"/>"
              "<image idx=\"2\" file=\"b.bmp\"/><layer idx=\"1\" image=\"1\"/>"
              "<anim idx=\"1\" frames=\"3\"><replace layer=\"1\" image=\"2\" offsety=\"-4\"/></anim>"
              "</entity>");
  CZNEntity* e = nullptr;
  ASSERT_EQ(EntityLoad("assets/units/n.ent.xml", &e), nullptr);
  EXPECT_EQ(e->bounds, (TRect{0, 0, -1, -1}));
  ASSERT_EQ(EntityLoad("assets/units/s.ent.xml", &e), nullptr);
  // No state: only the anim's replacement (image 2, frames - 2 = 1 row).
  EXPECT_EQ(e->bounds, (TRect{0, -4, 7, 3}));
}

TEST_F(EntityTest, CacheReadsEachPathOnceAndAgainAfterUnload) {
  m_dir.Write("assets/a.ent.xml", "<entity name=\"one\"/>");
  CZNEntity *first = nullptr, *again = nullptr, *upper = nullptr;
  ASSERT_EQ(EntityLoad("assets/a.ent.xml", &first), nullptr);
  // The file changes on disk while its entity is cached, so the name "one" below can only come
  // from the cache.
  m_dir.Write("assets/a.ent.xml", "<entity name=\"two\"/>");
  ASSERT_EQ(EntityLoad("assets/a.ent.xml", &again), nullptr);
  EXPECT_EQ(first, again);
  EXPECT_STREQ(again->name, "one");
  // Another spelling is another key: the file (found in any case) is read again.
  ASSERT_EQ(EntityLoad("assets/A.ent.xml", &upper), nullptr);
  EXPECT_NE(upper, first);
  EXPECT_STREQ(upper->name, "two");
  EXPECT_EQ(EntityCacheSize(), 2u);
  EXPECT_STREQ(EntityPath(first), "assets/a.ent.xml");
  // first, again and upper point to destroyed entities from here on; again is loaded anew before
  // it is read.
  UnloadAllEntities();
  EXPECT_EQ(EntityCacheSize(), 0u);
  ASSERT_EQ(EntityLoad("assets/a.ent.xml", &again), nullptr);
  EXPECT_STREQ(again->name, "two");
}

TEST_F(EntityTest, ErrorsCacheNothing) {
  // Starts as a non-null dummy that is never dereferenced, so the test sees EntityLoad clear it on
  // failure.
  CZNEntity* e = reinterpret_cast<CZNEntity*>(1);
  EXPECT_NE(EntityLoad("assets/none.ent.xml", &e), nullptr);
  EXPECT_EQ(e, nullptr);
  // The text breaks off after a complete entity start tag, the case where a partly built entity
  // has to be dropped.
  m_dir.Write("assets/bad.ent.xml", "<entity name=\"x\"><image");
  EXPECT_NE(EntityLoad("assets/bad.ent.xml", &e), nullptr);
  EXPECT_EQ(EntityCacheSize(), 0u);
  // A file without an entity element: no entity, no error.
  m_dir.Write("assets/empty.ent.xml", "<nothing/>");
  EXPECT_EQ(EntityLoad("assets/empty.ent.xml", &e), nullptr);
  EXPECT_EQ(e, nullptr);
  // A path over 511 characters is refused, never cut.
  const std::string longPath = "assets/" + std::string(505, 'x') + ".ent.xml";
  // The length is 7 + 505 + 8 = 520 characters.
  EXPECT_EQ(EntityLoad(longPath.c_str(), &e), ERR_BADPARAMS);
  // Image paths over 511 characters are refused per element.
  m_dir.Write("assets/units/l.ent.xml", "<entity><image idx=\"1\" file=\"" + std::string(600, 'y') +
                                            ".bmp\"/><image idx=\"2\" file=\"a.bmp\"/></entity>");
  ASSERT_EQ(EntityLoad("assets/units/l.ent.xml", &e), nullptr);
  EXPECT_EQ(e->images[0], nullptr);
  EXPECT_NE(e->images[1], nullptr);
  EXPECT_EQ(e->imageCount, 2);
}

TEST_F(EntityTest, FootprintsFromPassFiles) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool kept;
  } cases[] = {{"ok", 2048, 2048, true}, {"small", 1024, 1024, false}, {"wide", 4096, 2048, false}};
  // Each round builds a grid, takes its file bytes, writes them beside an entity file and loads
  // that entity. Only the grid of exactly 2048 x 2048 is kept; one matching dimension is not
  // enough.
  for (const Case& c : cases) {
    ZNGrid16x1 grid;
    ASSERT_EQ(grid.Create(c.width, c.height), nullptr);
    grid.Set(3, 4, 1);
    std::string bytes;
    {
      auto* f = new CTestMemFile();
      f->SaveOnClose(&bytes);
      ASSERT_EQ(grid.Write(f), nullptr);
      // SaveOnClose fills bytes when the file object goes away, so the delete has to come before
      // bytes is written to the folder.
      delete f;
    }
    m_dir.Write(std::string("assets/units/") + c.name + ".grid", bytes);
    const std::string path = std::string("assets/units/") + c.name + ".ent.xml";
    m_dir.Write(path, std::string("<entity pass_file=\"") + c.name + ".grid\"/>");
    CZNEntity* e = nullptr;
    ASSERT_EQ(EntityLoad(path.c_str(), &e), nullptr);
    EXPECT_EQ(e->footprint != nullptr, c.kept) << c.name;
    if (e->footprint) {
      EXPECT_EQ(e->footprint->Get(3, 4), 1u);
    }
  }
  // A pass file that is not a grid, or missing: no footprint.
  m_dir.Write("assets/units/junk.grid", "DIRG....");
  m_dir.Write("assets/units/j.ent.xml", "<entity pass_file=\"junk.grid\"/>");
  m_dir.Write("assets/units/m.ent.xml", "<entity pass_file=\"missing.grid\"/>");
  CZNEntity* e = nullptr;
  // The load itself still succeeds, since a pass file that cannot be used does not reject its
  // entity.
  ASSERT_EQ(EntityLoad("assets/units/j.ent.xml", &e), nullptr);
  EXPECT_EQ(e->footprint, nullptr);
  ASSERT_EQ(EntityLoad("assets/units/m.ent.xml", &e), nullptr);
  EXPECT_EQ(e->footprint, nullptr);
}

TEST_F(EntityTest, RelativeFilesOfAPathWithoutFolder) {
  m_dir.Write("here.ent.xml", "<entity><image idx=\"1\" file=\"assets/units/b.bmp\"/></entity>");
  CZNEntity* e = nullptr;
  // No separator in the path means an empty directory, so the image name is used as it stands.
  ASSERT_EQ(EntityLoad("here.ent.xml", &e), nullptr);
  ASSERT_NE(e->images[0], nullptr);
  EXPECT_STREQ(e->fileName, "here.ent.xml");
}

TEST(EntityNames, IconAndOutlineNames) {
  // The icon name keeps case and variant ending, the outline name drops both. "units/x.xml" has no
  // ".ent.xml", so only its '/' changes.
  struct Case {
    const char* path;
    const char* icon;
    const char* outline;
  } cases[] = {
      {"assets/units/Knight.ent.xml", "units-Knight", "assets-units-knight"},
      {"assets/buildings/farm/farm.ent.xml", "buildings-farm-farm", "assets-buildings-farm-farm"},
      {"assets/Units/Archer w.ent.xml", "Units-Archer w", "assets-units-archer"},
      {"assets/units/archer_w.ent.xml", "units-archer_w", "assets-units-archer"},
      {"assets/units/Knight_as.ent.xml", "units-Knight_as", "assets-units-knight"},
      {"assets/units/Knight_A.ENT.XML", "units-Knight_A", "assets-units-knight"},
      {"units/x.xml", "units-x.xml", "units-x.xml"},
      {"a", "a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntityIconName(c.path), c.icon) << c.path;
    EXPECT_EQ(EntityOutlineName(c.path), c.outline) << c.path;
  }
}

TEST(RemapImage, PlainRemapCannotLoadAndMapsNothing) {
  CZNRemapImage plain;
  EXPECT_EQ(plain.Create("x.bmp", 1, 1, 0), ERR_NOTIMPL);
  EXPECT_EQ(plain.SetFrameGrid(1, 1), ERR_NOTIMPL);
  EXPECT_EQ(plain.MapRow(3), -1);
  EXPECT_EQ(plain.InnerRows(), -1);
  EXPECT_EQ(plain.Save(nullptr, false), ERR_NOTIMPL);
  // An even count repeats the middle row: 4 rows run 0, 1, 1, 0 over 2 file rows, where 5 run 0,
  // 1, 2, 1, 0 over 3. The mapping needs no loaded file.
  CZNPingPongImage four;
  four.SetFrameGrid(1, 4);
  const int rows[] = {0, 1, 1, 0};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(four.MapRow(r), rows[r]);
  EXPECT_EQ(four.InnerRows(), 2);
}

}  // namespace
