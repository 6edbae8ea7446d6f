// The inn positions window over an inn town hall and the environment's
// inn records.
#include "editor/inn_pos_dlg.h"

#include <gtest/gtest.h>

#include "editor/obj_props_test_support.h"
#include "game/objects/building_kinds.h"
#include "game/objects/inn.h"
#include "game/scriptapi/environment.h"

namespace {

using objprops_test::ObjPropsTest;

// The first two tests open the window on a hall and read the inn record back once the window is
// gone, because the place and state are written on destruction. The third checks the cases where
// no window opens. The fixture points the global environment at its own member for each test, so
// inn records never pass from one test to the next.
class InnPosTest : public ObjPropsTest {
 protected:
  void SetUp() override {
    ObjPropsTest::SetUp();
    // Saved after the base setup and put back before the base teardown, so the base class finds
    // the pointer it left.
    saved = g_environment;
    g_environment = &env;
  }
  void TearDown() override {
    g_environment = saved;
    ObjPropsTest::TearDown();
  }
  CZNTownHall* Hall() {
    auto* h = new CZNTownHall(classes.FindClass("Inn"), nullptr);
    h->SetPos(TPoint{800, 800}, true, true);
    Keep(h);
    return h;
  }
  // PlaceAt takes desktop points, so clicks are built from this corner: corner plus (120, 45) must
  // place the inn at (120, 45).
  TShortPoint AreaCorner(CUIInnPosDlg* dlg) {
    const TShortRect& r = dlg->FindChild(0x1001)->Rect();
    return TShortPoint{r.left, r.top};
  }
  CZNEnvironment env;
  CZNEnvironment* saved = nullptr;
};

TEST_F(InnPosTest, AHallWithoutAnInnGetsARecordThatTheWindowLoads) {
  CZNTownHall* hall = Hall();
  ASSERT_TRUE(GetInnPathOf(hall).empty());
  auto* dlg = new CUIInnPosDlg(host->Desktop(), hall);
  ASSERT_NE(dlg->FindChild(0x1001), nullptr);
  const std::string path = GetInnPathOf(hall);
  EXPECT_FALSE(path.empty());
  EXPECT_EQ(dlg->GetInnPath(), path);
  EXPECT_TRUE(game->IsModified());
  ASSERT_EQ(dlg->Positions().size(), 1u);
  EXPECT_TRUE(dlg->IsPlaced());
  EXPECT_EQ(dlg->OwnX(), 0);
  EXPECT_EQ(dlg->OwnState(), 3);
  // A click at the area's corner places it at (0, 0); another moves it.
  const TShortPoint corner = AreaCorner(dlg);
  EXPECT_TRUE(dlg->PlaceAt(corner));
  EXPECT_EQ(dlg->OwnX(), 0);
  EXPECT_EQ(dlg->OwnY(), 0);
  EXPECT_TRUE(dlg->PlaceAt(TShortPoint{int16_t(corner.x + 120), int16_t(corner.y + 45)}));
  // One pixel left of the area is refused, and the x of 120 from the click before must survive it.
  EXPECT_FALSE(dlg->PlaceAt(TShortPoint{int16_t(corner.x - 1), corner.y}));
  EXPECT_EQ(dlg->Positions()[0].x, 120);
  delete dlg;
  const TPoint p = ReadInnPosition(path);
  EXPECT_EQ(p.x, 120);
  EXPECT_EQ(p.y, 45);
  EXPECT_EQ(ReadInnState(path), 3);
}

TEST_F(InnPosTest, ClosingUnclickedWritesTheLoadedPlaceAndAClampedState) {
  CZNTownHall* hall = Hall();
  const std::string path = AddInn(hall);
  WriteInnPosition(path, TPoint{33, 44});
  // 7 lies above the state range 1..3, so it loads as 3 and is written back as 3.
  env.SetIntValue(path + "state", 7);
  auto* dlg = new CUIInnPosDlg(host->Desktop(), hall);
  EXPECT_EQ(dlg->OwnX(), 33);
  EXPECT_EQ(dlg->OwnState(), 3);
  // The close button deletes the window.
  ASSERT_TRUE(dlg->ClickButton(0x10082));
  host->Flush();
  EXPECT_EQ(env.GetIntValue(path + "state"), 3);
  EXPECT_EQ(ReadInnPosition(path).x, 33);
  EXPECT_EQ(ReadInnPosition(path).y, 44);
}

TEST_F(InnPosTest, OnlyAnAdventureOpensTheWindow) {
  CZNTownHall* hall = Hall();
  EXPECT_EQ(OpenInnPosDlg(hall), nullptr);  // the bare editor game is no adventure
  EXPECT_EQ(OpenInnPosDlg(nullptr), nullptr);
  // The window's constructor would have given the hall a record, so an empty path shows that no
  // window was built.
  EXPECT_TRUE(GetInnPathOf(hall).empty());
}

}  // namespace
