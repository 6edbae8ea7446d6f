/*
 * Tests the minimap from its arithmetic up to its window. The first tests check scale and shading
 * as plain functions. The fixture then sets up a desktop and an evenly lit map, on which tests
 * place terrain, decorations and objects, build the picture and read single pixels or count a
 * colour. The last tests open and close the window itself, checking its rectangle and what reaches
 * the screen. Pixel positions follow from the 8192 map on a 256 picture: map units shifted right
 * by 5.
 */
#include "game/view/minimap.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/app_desktop.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/objects_test_support.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/desktop_test_support.h"
#include "gfx/message_queue.h"
#include "testsupport/temp_dir.h"

namespace {

// The picture has 256 pixels across, or 512 when large, and the width must fit after the shift.
// For 12288 a shift of 5 would give 384, too wide for the small picture, so it takes 6 and uses
// 192; the large one can take 5.
TEST(MiniMapScale, ShiftIsTheSmallestPowerOfTwoCoveringTheWidth) {
  struct Case {
    int32_t width;
    bool large;
    int32_t shift;
  } cases[] = {{4096, false, 4}, {8192, false, 5}, {8192, true, 4}, {12288, false, 6},
               {12288, true, 5}, {16384, false, 6}, {32768, true, 6}, {1024, false, 2}};
  for (const Case& c : cases) EXPECT_EQ(MiniMapShift(c.width, c.large), c.shift) << c.width << " " << c.large;
}

// Light 16 leaves a component as it is. Darkness dims without going black (20 becomes 4, 31
// becomes 7), a component of 0 stays 0 however bright the light, and 31, the most five bits hold,
// is never exceeded.
TEST(MiniMapScale, LightShadesEachComponent) {
  struct Case {
    int32_t v, light, out;
  } cases[] = {{20, 26, 30}, {20, 0, 4}, {20, 16, 20}, {31, 31, 31}, {0, 31, 0}, {31, 0, 7}};
  for (const Case& c : cases) EXPECT_EQ(MiniMapShade(c.v, c.light), c.out) << c.v << " at " << c.light;
  // Each of the three components goes from 31 to 22, which packs to 0x5AD6.
  EXPECT_EQ(MiniMapDarken(0x7FFF), 0x5AD6);
  EXPECT_EQ(MiniMapDarken(0), 0);
}

// A game whose local player is player 0, a desktop and an 8192 map of
// light 16.
class MiniMapTest : public objects_test::ObjectsTest {
 protected:
  MiniMapTest() : queue(CMessageQueue::kCapacity, CMessageQueue::kFilters), system(&queue) {}
  void SetUp() override {
    main = new wtest::TestMainWindow(&system, 1024, 768);
    desktop = new CDesktop(main);
    SetAppDesktop(desktop);
    ObjectsTest::SetUp();
    game->SetLocalPlayer(0);
    dir.Write("box.sc.xml", "<class id='Box' cpp_class='CZNScriptObj'><properties selection_radius='100'/></class>");
    dir.Write("none.sc.xml", "<class id='Bare' cpp_class='CZNScriptObj'/>");
    ASSERT_EQ(m_classes[0].Load("box.sc.xml"), nullptr);
    ASSERT_EQ(m_classes[1].Load("none.sc.xml"), nullptr);
    m_map = new CZNMap(8192, 8192);
    SetCurrentMap(m_map);
    // At light 16 shading changes nothing, so untouched ground shows the exact average colour of
    // its type, 0x7FFF for type 0. Tests rely on this when they compare pixels.
    for (uint32_t y = 0; y < m_map->terrain->light.CellsY(); ++y)
      for (uint32_t x = 0; x < m_map->terrain->light.CellsX(); ++x) m_map->terrain->light.Set(x, y, 16);
    m_types[0].averageColor = 0x7FFF;
    m_types[1].averageColor = (20 << 10) | (20 << 5) | 20;
  }
  // The order matters: the window closes while the desktop is still set, and the objects are
  // released while the map they stand on still exists.
  void TearDown() override {
    CloseMiniMap();
    SetAppDesktop(nullptr);
    m_objects.clear();
    SetCurrentMap(nullptr);
    delete m_map;
    delete m_image;
    ObjectsTest::TearDown();
  }
  void Build(bool large = false) {
    const int32_t size = large ? 512 : 256;
    // The flag after `large` is the editor switch, off here; the last argument is the number of
    // entries in m_types.
    ASSERT_EQ(BuildMinimapImage(*m_map, &m_image, size, size, large, false, m_types, 2), nullptr);
  }
  CZNPlayer* P(int32_t n) { return game->GetPlayer(n); }
  // A live scripted object of `cls` with the flags, owned by `player`.
  CZNScriptObj* Make(CZNScriptClass* cls, uint32_t flags, int32_t player) {
    // The fixture owns the object through m_objects; the returned pointer is borrowed and ends
    // with TearDown. The health of 10 keeps the object from being skipped as dead.
    auto o = std::make_unique<CZNScriptObj>(cls, nullptr);
    o->health = 10;
    o->AddFlags(flags);
    o->SetPlayer(player);
    m_objects.push_back(std::move(o));
    return m_objects.back().get();
  }
  int32_t Pixel(int32_t x, int32_t y) { return m_image->GetPixel(x, y); }
  // Counting over the whole picture checks the size of a mark and also that its colour was drawn
  // nowhere else.
  int32_t CountColour(uint16_t colour) {
    int32_t n = 0;
    for (int32_t y = 0; y < m_image->GetHeight(); ++y)
      for (int32_t x = 0; x < m_image->GetWidth(); ++x) n += Pixel(x, y) == colour;
    return n;
  }

  // Declared ahead of system, which receives its address, so the queue is built first and
  // destroyed last.
  CMessageQueue queue;
  wtest::TestSystem system;
  wtest::TestMainWindow* main = nullptr;
  CDesktop* desktop = nullptr;
  CZNScriptClass m_classes[2];  // outlive the objects
  std::vector<std::unique_ptr<CZNScriptObj>> m_objects;
  CZNMap* m_map = nullptr;
  CBitmap* m_image = nullptr;
  CZNTerrainType m_types[2];
};

TEST_F(MiniMapTest, TerrainIsShadedByLightAndDecorationsDarkened) {
  // Type 1 on the cell at (64, 0) with light 26; light 0 under (0, 64).
  m_map->terrain->types.SetAt(64, 0, 1);
  // Component 20 at light 26 gives 30, as in the shading table above; at light 0 it gives 4.
  m_map->terrain->light.SetAt(64, 0, 26);
  m_map->terrain->types.SetAt(0, 64, 1);
  m_map->terrain->light.SetAt(0, 64, 0);
  m_map->decor.SetAt(4096, 4096, 1);  // sub-cell 0
  Build();
  // Map position 64 shifted right by 5 is pixel 2. In the same way the decoration at 4096 begins
  // at pixel 128.
  EXPECT_EQ(Pixel(2, 0), (30 << 10) | (30 << 5) | 30);
  EXPECT_EQ(Pixel(0, 2), (4 << 10) | (4 << 5) | 4);
  EXPECT_EQ(Pixel(5, 5), 0x7FFF);
  EXPECT_EQ(Pixel(128, 128), 0x5AD6);
  EXPECT_EQ(Pixel(128, 129), 0x5AD6) << "a decoration darkens two rows";
  EXPECT_EQ(Pixel(128, 130), 0x7FFF);
}

TEST_F(MiniMapTest, UnitAtTheRightEdgeStaysInsideAndDiamondsFollowTheSelectionRadius) {
  P(1)->SetColor(0x001F);
  P(2)->SetColor(0x03E0);
  CZNScriptObj* unit = Make(&m_classes[1], kMapObjUnit, 1);
  // 8191 >> 5 is 255, the last column. A unit's mark is two pixels wide, so it has to move left to
  // columns 254 and 255; 100 >> 5 puts it on rows 3 and 4.
  unit->SetPos(TPoint{8191, 100}, true, false);
  CZNScriptObj* box = Make(&m_classes[0], 0, 2);
  box->SetPos(TPoint{4000, 4000}, true, false);
  // This class sets no selection radius, so the object leaves no mark: the 13 pixels counted for
  // player 2 all belong to the box.
  CZNScriptObj* bare = Make(&m_classes[1], 0, 2);
  bare->SetPos(TPoint{2000, 2000}, true, false);
  Build();
  EXPECT_EQ(Pixel(254, 3), 0x001F);
  EXPECT_EQ(Pixel(255, 4), 0x001F);
  EXPECT_EQ(CountColour(0x001F), 4);
  EXPECT_EQ(CountColour(0x03E0), 13) << "selection radius 100 on shift 5: a 13-pixel diamond";
  // 4000 >> 5 is 125, the centre. The diamond holds pixels whose column and row distances add up
  // to at most 2, in rows of 1, 3, 5, 3 and 1: (126, 126) is in and (127, 127) is out.
  EXPECT_EQ(Pixel(125, 125), 0x03E0);
  EXPECT_EQ(Pixel(125, 127), 0x03E0);
  EXPECT_EQ(Pixel(126, 126), 0x03E0);
  EXPECT_EQ(Pixel(127, 127), 0x7FFF);
}

TEST_F(MiniMapTest, DeadAndHiddenObjectsAreSkippedOutsideTheEditor) {
  P(1)->SetColor(0x001F);
  CZNScriptObj* dead = Make(&m_classes[1], kMapObjUnit, 1);
  dead->SetPos(TPoint{1000, 1000}, true, false);
  dead->health = 0;
  CZNScriptObj* hidden = Make(&m_classes[1], kMapObjUnit | kMapObjTemplate, 1);
  hidden->SetPos(TPoint{3000, 1000}, true, false);
  Build();
  EXPECT_EQ(CountColour(0x001F), 0);
  ASSERT_EQ(BuildMinimapImage(*m_map, &m_image, 256, 256, false, true, m_types, 2), nullptr);
  // Four pixels are one unit's mark, so the dead unit stays hidden even in the editor.
  EXPECT_EQ(CountColour(0x001F), 4) << "the editor shows template objects";
}

TEST_F(MiniMapTest, ABadSizeFailsWithAllocFail) {
  // Errors come back as text and null means success; after a failure the image pointer must still
  // be null.
  EXPECT_STREQ(BuildMinimapImage(*m_map, &m_image, 0, 256, false, false, m_types, 2), "ALLOCFAIL");
  EXPECT_EQ(m_image, nullptr);
}

// The message the first toggle queues is checked with the command records
// (shell/running_game_test.cpp).
TEST_F(MiniMapTest, MiniMapTwiceOpensAndCloses) {
  ASSERT_EQ(GetMiniMap(), nullptr);
  ToggleMiniMap();
  CZNMiniMap* open = GetMiniMap();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->GetImage()->GetWidth(), 511) << "the area's size until a layout gives one";
  ToggleMiniMap();
  EXPECT_EQ(GetMiniMap(), nullptr);
}

TEST_F(MiniMapTest, TheRectangleIsClippedToTheScreenAndKeptBetweenOpenings) {
  // The screen is 1024 pixels wide and the right edge is inclusive, so 1300 becomes 1023, while
  // the top of -20 becomes 0.
  SetMiniMapRect(900, -20, 1300, 300);
  EXPECT_EQ(GetMiniMapRect().left, 900);
  EXPECT_EQ(GetMiniMapRect().top, 0);
  EXPECT_EQ(GetMiniMapRect().right, 1023);
  ToggleMiniMap();
  ASSERT_NE(GetMiniMap(), nullptr);
  EXPECT_EQ(GetMiniMap()->Rect().left, 900);
  EXPECT_EQ(GetMiniMap()->Rect().right, 1023) << "900 + 256 + 16 clipped";
  TShortRect moved{100, 120, 372, 411};
  GetMiniMap()->SetRect(moved, true, true);
  // The first toggle closes the moved window and the second opens a new one, which must take over
  // the remembered corner.
  ToggleMiniMap();
  ToggleMiniMap();
  ASSERT_NE(GetMiniMap(), nullptr);
  EXPECT_EQ(GetMiniMap()->Rect().left, 100);
  EXPECT_EQ(GetMiniMap()->Rect().top, 120);
}

}  // namespace

namespace {

TEST_F(MiniMapTest, ThePictureIsDrawnOverTheWindow) {
  P(1)->SetColor(0x001F);
  CZNScriptObj* unit = Make(&m_classes[1], kMapObjUnit, 1);
  unit->SetPos(TPoint{320, 320}, true, false);
  ToggleMiniMap();
  ASSERT_NE(GetMiniMap(), nullptr);
  desktop->Repaint();
  const TShortRect w = GetMiniMap()->Rect();
  const TRect& a = GetMiniMap()->GetArea();
  // A screen position is the window's corner plus the area's offset plus the picture pixel. The
  // unit at 320 is at pixel 10 (320 >> 5) and covers 10 and 11, so 12 is just outside its mark.
  EXPECT_EQ(main->Pixel(w.left + a.left + 10, w.top + a.top + 10), 0x001F);
  EXPECT_EQ(main->Pixel(w.left + a.left + 12, w.top + a.top + 12), 0);
}

}  // namespace
