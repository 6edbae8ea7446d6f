// The view inside a running game, where it draws or switches the game's
// parts above it: the game's fog over the game's frames and the whole-map
// picture, the health bars of units carrying important items, the global
// spells' overlay in the view's bins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/objects_test_support.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_test_support.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "game/view/view_test_support.h"
#include "game/view/visual_test_support.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

// The game's own fog layer inside a running single-player game whose clock
// is the fake real-time clock: the game's frames run the real-time manager
// whether or not game time runs.
class GameFogTest : public gameplay_test::GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    map->exploration->ExploreAll();
    new CZNView();
    g_view->SetScrollBoundsFromRect(map->rect);
    g_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
    fog = m_game->GetFog();
    ASSERT_NE(fog, nullptr);
    // The game made its fog before this view existed; the initialisation
    // a loaded fog runs puts its layer into the view.
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(std::string("\1\0\0\0\1\0\0\0", 8)), true);
    ASSERT_NO_THROW(fog->Persist(&load));
    fog->VisibleOn();
    fog->ExplVisibleOn();
    fog->OnViewChanged();
  }
  void TearDown() override {
    DestroyMapView();
    SetCurrentMap(nullptr);
    delete map;
    FileMountTableFree();
    GameplayTest::TearDown();
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
  CZNMap* map = nullptr;
  CZNFog* fog = nullptr;
};

TEST_F(GameFogTest, FadesWhileTheGameIsPaused) {
  ASSERT_EQ(fog->Shown(32, 32), CZNFog::kExplored);
  m_game->SetPause(1);
  ASSERT_TRUE(m_game->IsPaused());
  const uint32_t gameTime = m_game->GetGameTimeValue();
  // Without the fog of war the explored ground becomes fully visible.
  fog->VisibleOff();
  std::vector<uint16_t> values{fog->Shown(32, 32)};
  for (int32_t frame = 0; frame < 30; ++frame) {
    gameplay_test::g_now += 50;
    ASSERT_EQ(m_game->Frame(), nullptr);
    if (fog->Shown(32, 32) != values.back()) values.push_back(fog->Shown(32, 32));
  }
  EXPECT_EQ(m_game->GetGameTimeValue(), gameTime) << "game time stood still";
  // Four equal steps of (15360 - 8192) / 4, one per 100 ms tick.
  EXPECT_EQ(values, (std::vector<uint16_t>{8192, 9984, 11776, 13568, 15360}));
}

TEST_F(GameFogTest, TheWholeMapPictureIsDrawnWithoutFogAndPutsItBack) {
  // White ground under explored, unseen fog: drawn through the fog it
  // would come out darkened.
  g_terrainTypes[0].SetTexture(terraintest::Solid(0x7FFF));
  g_terrainTypeCount = 1;
  CZNTerrain* t = map->terrain;
  for (uint32_t c = 0; c < t->light.CellsX(); ++c)
    for (uint32_t r = 0; r < t->light.CellsY(); ++r) t->light.Set(c, r, 16);
  delete t->masks;
  t->masks = new TransitionMasks;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 1; column <= 14; ++column) t->masks->SetSource(row, column, terraintest::UniformMask(0));
  t->masks->Finish();
  m_game->FogOfWarOn();
  ASSERT_TRUE(m_game->IsFogOfWarOn());
  Console()->Print("a line");
  ASSERT_EQ(Console()->GetUsedLines(), 1);
  const TRect viewport = g_view->GetViewport();
  ASSERT_EQ(BuildMiniMap("whole.bmp"), nullptr);
  const char* err = nullptr;
  std::unique_ptr<CBitmap> picture(LoadBitmapFile("whole.bmp", &err, false));
  ASSERT_NE(picture, nullptr) << err;
  EXPECT_EQ(picture->GetPixel(500, 300), 0x7FFF) << "no fog over the picture";
  EXPECT_EQ(Console()->GetUsedLines(), 0) << "the console was cleared";
  EXPECT_TRUE(m_game->IsFogOfWarOn());
  EXPECT_TRUE(fog->IsVisible());
  EXPECT_EQ(g_view->GetViewport(), viewport);
  FreeGameTerrainTypes();
}

// --- Health bars of scripted units ---

class ImportantItemBarTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    dir.Write("classes/carrier.sc.xml",
              "<class id='Carrier' parent='Dummy' cpp_class='CZNScriptObj'>"
              "<properties radius='10' inventory_size='2'/></class>");
  }
  void SetUp() override {
    ObjectsTest::SetUp();
    view = new CZNView;
    view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
    view->CreateLayers();
    body = visualtest::MakeEntity(visualtest::MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
    Class("Carrier")->SetEntity(body.get());
    unit = New("Carrier");
    ASSERT_NE(unit, nullptr);
    unit->AddFlags(kMapObjUnit);
    unit->SetPos(TPoint{1000, 1000}, true, true);
    bars = dynamic_cast<CZNVisibleObj*>(unit->visual);
    ASSERT_NE(bars, nullptr);
    bars->SetBar(0x03E0, 20, -30);
    g_healthBarMode = 1;
  }
  void TearDown() override {
    g_healthBarMode = 0;
    unit->DeleteVisual();
    DestroyMapView();
    Class("Carrier")->SetEntity(nullptr);
    ObjectsTest::TearDown();
  }
  // The bars drawn over a 0x1234 frame through the given clip (screen).
  void DrawBars(const TShortRect& clip) {
    ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    CMemoryDC dc(&frame);
    dc.FillRect(TShortRect{0, 0, 1023, 767}, 0x1234);
    dc.OffsetOrigin(int16_t(-500), int16_t(-300));
    dc.SetClipRect(clip);
    view->GetHealthBars()->Draw(&dc, nullptr);
  }
  int32_t Left() const { return bars->GetX() - 10 - 500; }
  int32_t BarY() const { return bars->GetY() - 30 - 300; }

  CZNView* view = nullptr;
  std::unique_ptr<CZNEntity> body;
  CZNScriptObj* unit = nullptr;
  CZNVisibleObj* bars = nullptr;
  CBitmap frame;
};

TEST_F(ImportantItemBarTest, AUnitCarryingAnImportantItemHasItsBarMarked) {
  const TShortRect all{500, 300, 1523, 1067};
  CZNItemType plain, important;
  important.important = 1;
  ASSERT_TRUE(unit->AddItem(new CZNItem(&plain)));
  DrawBars(all);
  EXPECT_EQ(frame.GetPixel(Left(), BarY()), 0x03E0u);
  EXPECT_EQ(frame.GetPixel(Left() - 2, BarY()), 0x1234u);  // no outline
  ASSERT_TRUE(unit->AddItem(new CZNItem(&important)));
  DrawBars(all);
  // The outline (left - 2, y - 1, left + 2, y + 1), the bar drawn over it.
  EXPECT_NE(frame.GetPixel(Left() - 2, BarY()), 0x1234u);
  EXPECT_NE(frame.GetPixel(Left() - 2, BarY() - 1), 0x1234u);
  EXPECT_NE(frame.GetPixel(Left() + 2, BarY() + 1), 0x1234u);
  EXPECT_EQ(frame.GetPixel(Left() + 5, BarY()), 0x03E0u);
  EXPECT_EQ(frame.GetPixel(Left() - 3, BarY()), 0x1234u);
  unit->RemoveItem(1, true);
  unit->RemoveItem(0, true);
}

TEST_F(ImportantItemBarTest, BarsOutsideTheDirtyRectangleAreLeftAlone) {
  const int32_t sx = bars->GetX(), sy = bars->GetY() - 30;
  // A clip that ends one row above the bar, then one that holds its last
  // pixel only.
  DrawBars(TShortRect{500, 300, 1523, int16_t(sy - 2)});
  EXPECT_EQ(frame.GetPixel(Left(), BarY()), 0x1234u);
  DrawBars(TShortRect{int16_t(sx + 9), int16_t(sy + 1), int16_t(sx + 9), int16_t(sy + 1)});
  EXPECT_EQ(frame.GetPixel(Left() + 19, BarY() + 1), 0x03E0u);
  EXPECT_EQ(frame.GetPixel(Left() + 18, BarY() + 1), 0x1234u);
}

// A view over a 4096 map in a temporary game folder with one z-bin.
class SpellsOverlayTest : public ViewFolderTest {
 protected:
  SpellsOverlayTest() {
    m_dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    m_view = new CZNView;
    m_view->SetScrollBoundsFromRect(TRect{0, 0, 4095, 4095});
  }
  ~SpellsOverlayTest() override { DestroyMapView(); }

  CZNView* m_view;
};

// The global spells' overlay lives in the view's bins but belongs to the
// spells: it follows the viewport, streaming never discards it, and the
// view going only unlinks it.
TEST_F(SpellsOverlayTest, TheSpellsOverlayFollowsTheViewportAndOutlivesTheView) {
  m_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  auto overlay = std::make_unique<CZNGlobalSpellsVisible>(nullptr);
  overlay->Resize(2);
  EXPECT_EQ(overlay->GetRect().left, 1023 - 300);
  EXPECT_EQ(overlay->GetRect().top, 10);
  int32_t linked = 0;
  m_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->visible != overlay.get()) return;
    ++linked;
    EXPECT_EQ(item->x, 1023 - 300);
  });
  EXPECT_EQ(linked, 1);
  // A jump far away: the overlay moves along instead of being discarded.
  m_view->SetViewport(TRect{2000, 1500, 3023, 2267}, nullptr);
  EXPECT_EQ(overlay->GetRect().left, 3023 - 300);
  EXPECT_EQ(overlay->GetRect().top, 1510);
  linked = 0;
  m_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->visible != overlay.get()) return;
    ++linked;
    EXPECT_EQ(item->x, 3023 - 300);
    EXPECT_EQ(item->y, 1510);
  });
  EXPECT_EQ(linked, 1);
  DestroyMapView();
  m_view = nullptr;
  EXPECT_EQ(overlay->GetRect().left, 3023 - 300);  // still alive
  overlay.reset();
}

}  // namespace
