// The registry rows of the icon rows, the selection name and health
// controls, the small controls and the combiner, read from templates.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "game/hud/combiner.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/queue_row.h"
#include "game/hud/selection_info.h"
#include "game/hud/small_controls.h"
#include "gfx/desktop.h"
#include "sprites/zn_image.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

// Writes small template texts into the test directory, loads them through GameControlRegistry, and
// checks what reached the controls' fields, the log, the resource lock counts and the screen. Load
// builds the dialog held in dlg, Child finds a control in it by numeric id, and Locks tells how
// often a resource is still held. LogOf wraps a load when its messages matter. dlg is shared by
// all of these and owned by the fixture, so a test that counts locks after release deletes it and
// sets it to null, which keeps the delete in TearDown harmless.
class HudRowLoaders : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    auto icon = uitest::MakeBitmap(8, 6, [](int x, int) { return x == 0 ? 0x7C1F : 0x7FFF; });
    SaveBmp("icon.bmp", icon.get());
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("box.apf", std::string(font.begin(), font.end()));
    // A game image file (the back image of the queue).
    CZNBmpImage back;
    // Reads icon.bmp, so the bitmap has to be saved before this point. Create and Save return an
    // error text, with null for success.
    ASSERT_EQ(back.Create("icon.bmp", 1, 1, 0), nullptr);
    const char* err = nullptr;
    CFile* file = FileOpen("back.img", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(back.Save(file, false), nullptr);
    delete file;
  }
  void TearDown() override {
    // The dialog was built on the host's desktop and holds resources read from the test directory,
    // so it goes before the base class tears down its set-up.
    delete dlg;
    uitest::UiFiles::TearDown();
  }
  // Returns null on success and an error text otherwise. The objects text continues the [t
  // Objects] section, so body has to open with a section header of its own. After a failed load
  // the new dialog stays in dlg, and the caller still has to get rid of it.
  const char* Load(const std::string& objects, const std::string& body) {
    delete dlg;
    dir.Write("t.ini", "[t]\nType=Dialog\nRectWH=0,0,320,240\n[t Objects]\n" + objects + body);
    dlg = new CUITemplateDlg(host.Desktop());
    return dlg->LoadLayout("t.ini", nullptr, nullptr, GameControlRegistry);
  }
  // Runs fn with log.txt open and closes the log before reading the file back. The check on Open
  // is an EXPECT because gtest's ASSERT macros need a function that returns void.
  std::string LogOf(const std::function<void()>& fn) {
    EXPECT_EQ(GetLog()->Open("log.txt"), nullptr);
    fn();
    GetLog()->Close();
    std::ifstream in(dir.Path() + "/log.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The dynamic_cast gives null when the child found is of another class, so a wrong Type mapping
  // shows up as a failed null check in the test.
  template <class T>
  T* Child(uint32_t id) {
    return dynamic_cast<T*>(dlg->FindChild(static_cast<int32_t>(id)));
  }
  int32_t Locks(uint32_t kind, const char* name) {
    return KindOf<CRLCache>(g_resourceLocator)->GetLockCount(kind, name);
  }

  CUIHeadlessHost host{320, 240};
  CUITemplateDlg* dlg = nullptr;
};

// Has no section header, so these keys join whichever section stands before them, and the closing
// newline lets another section follow. RowSizesStayInTheRangeOfWindowCoordinates searches for the
// exact texts "IconWidth=32" and "MinIconSpace=-16", so a change of those values has to be made
// there too.
const char kRowKeys[] =
    "Font=box.apf\nTextColor=10,20,30\nIconWidth=32\nIconHeight=30\nMinIconSpace=-16\nMaxIconSpace=4\n"
    "HealthWidth=28\nIconYPosition=2\nHealthBarYPosition=34\nNumberYPosition=40\nGradientImage=icon.bmp\n";

TEST_F(HudRowLoaders, BuildingQueueReadsItsKeysAndGivesItsResourcesBack) {
  EXPECT_EQ(Load("Q=\n", std::string("[Q]\nType=BuildingQueue\nId=7\nRectWH=0,0,200,50\n"
                                     "TrainFrameImage=icon.bmp\nWaitFrameImage=icon.bmp\nBackImage=back.img\n"
                                     "queue=\nShowVision=yes\nReverseDraw=0\n") +
                     kRowKeys),
            nullptr);
  auto* q = Child<CZNUIBuildingQueue>(7);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->iconWidth, 32);
  EXPECT_EQ(q->iconHeight, 30);
  EXPECT_EQ(q->minSpacing, -16);
  EXPECT_EQ(q->maxSpacing, 4);
  EXPECT_EQ(q->healthWidth, 28);
  EXPECT_EQ(q->iconY, 2);
  EXPECT_EQ(q->healthBarY, 34);
  EXPECT_EQ(q->numberY, 40);
  // TextColor=10,20,30 packs with the first number in the high byte: 10 is 0x0A, 20 is 0x14 and 30
  // is 0x1E.
  EXPECT_EQ(q->textColor, 0x0A141Eu);
  EXPECT_EQ(q->reverseDraw, 1);  // present, whatever its value
  EXPECT_EQ(q->relationMask, kHudShowVision);
  // The "queue=" line has no value; its presence is enough to set the mask.
  EXPECT_EQ(q->Condition().interfaceMask, kHudQueue);
  EXPECT_EQ(q->Condition().relationMask, kHudShowVision);
  EXPECT_NE(q->TrainFrame(), nullptr);
  // TrainFrameImage, WaitFrameImage and GradientImage all name icon.bmp, and each takes a lock of
  // its own.
  EXPECT_EQ(Locks(RES_TYPE_BITMAP, "icon.bmp"), 3);
  // The locks are given back when the controls die, so the dialog has to go before the counts are
  // read again.
  delete dlg;
  dlg = nullptr;
  EXPECT_EQ(Locks(RES_TYPE_BITMAP, "icon.bmp"), 0);
  EXPECT_EQ(Locks(RES_TYPE_WIDE_FONT, "box.apf"), 0);
}

TEST_F(HudRowLoaders, RowSizesStayInTheRangeOfWindowCoordinates) {
  std::string keys = kRowKeys;
  // The counts 12 and 16 are the lengths of the texts being replaced. If kRowKeys no longer held
  // one of them, find would return npos and replace would throw.
  keys.replace(keys.find("IconWidth=32"), 12, "IconWidth=99999");
  keys.replace(keys.find("MinIconSpace=-16"), 16, "MinIconSpace=-100000");
  EXPECT_EQ(Load("Q=\n", "[Q]\nType=BuildingQueue\nId=7\nTrainFrameImage=icon.bmp\nWaitFrameImage=icon.bmp\n"
                          "BackImage=back.img\n" + keys),
            nullptr);
  auto* q = Child<CZNUIBuildingQueue>(7);
  ASSERT_NE(q, nullptr);
  // The values are clamped to the signed 16-bit limits, not truncated: keeping just the low 16
  // bits would turn 99999 into -31073 and -100000 into 31072.
  EXPECT_EQ(q->iconWidth, 32767);
  EXPECT_EQ(q->minSpacing, -32768);
}

TEST_F(HudRowLoaders, EachMissingRowKeyIsReported) {
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"TrainFrameImage", "'TrainFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!"},
      {"WaitFrameImage", "'WaitFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!"},
      {"BackImage", "'BackImage' key not found or has invalid value while loading a 'BuildingQueue' control!"},
      {"IconWidth", "'IconWidth' key not found while loading a 'QueueVisualization' control!"},
      {"IconHeight", "'IconHeight' key not found while loading a 'QueueVisualization' control!"},
      {"MinIconSpace", "'MinIconSpace' key not found while loading a 'QueueVisualization' control!"},
      {"MaxIconSpace", "'MaxIconSpace' key not found while loading a 'QueueVisualization' control!"},
      {"IconYPosition", "'IconYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"HealthBarYPosition", "'HealthBarYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"NumberYPosition", "'NumberYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"GradientImage", "'GradientImage' key not found or has invalid value while loading a 'QueueVisualization' control!"},
  };
  const std::string all = std::string("TrainFrameImage=icon.bmp\nWaitFrameImage=icon.bmp\nBackImage=back.img\n") + kRowKeys;
  for (const Case& c : cases) {
    // The section without the key's line.
    std::string body = all;
    // The "=" ties the search to a key name followed by its value. The erase then takes the line
    // with its newline, so for IconWidth the 13 characters of "IconWidth=32\n" go and the
    // neighbouring lines stay intact.
    const size_t at = body.find(std::string(c.key) + "=");
    ASSERT_NE(at, std::string::npos) << c.key;
    body.erase(at, body.find('\n', at) - at + 1);
    const char* err = nullptr;
    const std::string log = LogOf([&] { err = Load("Q=\n", "[Q]\nType=BuildingQueue\nId=7\n" + body); });
    EXPECT_EQ(err, ERR_INVALIDFORMAT) << c.key;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.key << "\n" << log;
    // The failed load left its dialog in dlg. Deleting it first makes the next check cover images
    // that were locked before the missing key stopped the load.
    delete dlg;
    dlg = nullptr;
    EXPECT_LE(Locks(RES_TYPE_BITMAP, "icon.bmp"), 0) << c.key;  // -1: never loaded
  }
  // A missing TextColor is only reported.
  std::string body = all;
  const size_t at = body.find("TextColor=");
  body.erase(at, body.find('\n', at) - at + 1);
  const std::string log = LogOf([&] { EXPECT_EQ(Load("Q=\n", "[Q]\nType=BuildingQueue\nId=7\n" + body), nullptr); });
  EXPECT_NE(log.find("'TextColor' key not found while loading a 'QueueVisualization' control!"), std::string::npos);
}

TEST_F(HudRowLoaders, SelectionControlsAndSmallControls) {
  const std::string log = LogOf([&] {
    EXPECT_EQ(Load("N=\nT=\nH=\nB=\nS=\nP=\n",
                   "[N]\nType=SelectionName\nId=1\nFont=box.apf\nShowAll=yes\n"
                   "[T]\nType=SelectionHealthText\nId=2\nFont=box.apf\nhealth=\n"
                   "[H]\nType=SelectionHealth\nId=3\nGradientImage=icon.bmp\nArmyHealthBar=1\nFont=box.apf\narmyhealth=\n"
                   "[B]\nType=BrushSize\nId=4\nImage=icon.bmp\nItemWidth=2\nItemHeight=3\nFrames=123412341\n"
                   "[S]\nType=BmpScroll\nId=5\nImage=icon.bmp\nSpeed=-20\n"
                   "[P]\nType=Combiner\nId=6\nId1=S\nId2=4\n"),
              nullptr);
  });
  auto* n = Child<CZNUISelectionName>(1);
  auto* t = Child<CZNUISelectionHealthText>(2);
  auto* h = Child<CZNUISelectionHealth>(3);
  auto* b = Child<CZNUIBrushSize>(4);
  auto* s = Child<CZNUIBmpScrollCtl>(5);
  auto* p = Child<CZNUICombiner>(6);
  ASSERT_TRUE(n && t && h && b && s && p);
  EXPECT_EQ(n->Condition().relationMask, kHudShowAll);
  // Section N gives no Style, so these bits come from the loader. The mask tests the four bits of
  // 0x33 and ignores any others.
  EXPECT_EQ(n->GetStyle() & 0x33, 0x33u);
  EXPECT_EQ(t->Condition().interfaceMask, kHudHealth);
  EXPECT_TRUE(h->ArmyMode());
  EXPECT_EQ(h->Condition().interfaceMask, kHudArmyHealth);
  // "Frames" longer than 7 cells: cut and logged.
  EXPECT_EQ(b->CellCount(), 7);
  // "123412341" describes nine cells, so the last two are dropped. The load still succeeds, which
  // makes the log the one place where the cut is reported.
  EXPECT_NE(log.find("'Frames' of a 'BrushSize' control has more than 7 cells"), std::string::npos) << log;
  EXPECT_EQ(s->Period(), 10u);  // no UpdateTime
  EXPECT_EQ(s->Speed(), -20);
  // Id1=S names a section and resolves to that section's Id, 5, while Id2=4 is taken as the number
  // itself.
  EXPECT_EQ(p->FirstId(), 5u);  // by section name
  EXPECT_EQ(p->SecondId(), 4u);
  delete dlg;
  dlg = nullptr;
  EXPECT_EQ(Locks(RES_TYPE_BITMAP, "icon.bmp"), 0);
  EXPECT_EQ(Locks(RES_TYPE_WIDE_FONT, "box.apf"), 0);
}

// The upper bar stacks the building queue, the holder panel and the
// combiner that shares their area over its back, and shows every control
// when it is created. Icon rows draw only their icons, so the back shows
// where they draw none, a row under the other (or under the combiner) still
// shows its items, and an item taken away leaves the back, not its picture.
TEST_F(HudRowLoaders, RowsSharingAnAreaShowTheirIconsOverTheBarsBack) {
  const std::string rows =
      std::string("[Back]\nType=Background\nStyle=INACTIVE\nRectWH=0,0,320,240\nBkColor=0,0,128\n"
                  "[Q]\nType=BuildingQueue\nId=7\nRectWH=10,10,200,50\nShowAll=yes\n"
                  "TrainFrameImage=icon.bmp\nWaitFrameImage=icon.bmp\nBackImage=back.img\n") +
      kRowKeys +
      "[H]\nType=UIHolder\nId=8\nRectWH=10,10,200,50\nShowAll=yes\n"
      "SelFrameImage=icon.bmp\nNoSelFrameImage=icon.bmp\nBackImage=back.img\n" +
      kRowKeys + "[C]\nType=Combiner\nId=9\nId1=Q\nId2=H\nShowAll=yes\nRectWH=10,10,200,50\n";
  // Load always builds a CUITemplateDlg, and this test needs the real panel class, so it repeats
  // Load's steps. Storing the panel in dlg hands it to TearDown.
  delete dlg;
  dir.Write("t.ini", "[t]\nType=Dialog\nRectWH=0,0,320,240\n[t Objects]\nBack=\nQ=\nH=\nC=\n" + rows);
  auto* panel = new CZNInterfaceWnd(host.Desktop(), "t.ini");
  dlg = panel;
  panel->OnCreate();
  ASSERT_NE(Child<CZNUICombiner>(9), nullptr);
  auto* queue = Child<CZNUIQueueVisualization>(7);
  auto* holder = Child<CZNUIQueueVisualization>(8);
  ASSERT_TRUE(queue && holder);
  host.RepaintAll();
  const int32_t back = host.Pixel(20, 20);
  // (20,20) lies inside the area shared by the rows and the combiner, and (300,200) lies outside
  // it. Equal pixels show that the empty rows and the combiner leave the background untouched.
  ASSERT_EQ(host.Pixel(300, 200), back);
  auto picture = uitest::MakeBitmap(32, 30, [](int, int) { return 0x03E0; });
  QueueVisualizationItem item;
  // The item carries a raw pointer while picture keeps the ownership here. Both rows are cleared
  // inside the loop, before picture goes out of scope.
  item.icon = picture.get();
  // Both rows have the same rectangle, so going through them in turn tests the covered one as well
  // as the one above it.
  for (CZNUIQueueVisualization* row : {queue, holder}) {
    SCOPED_TRACE(row->RowType());
    row->AddItem(item);
    row->Invalidate(nullptr, true);
    host.Idle();
    // The picture's cell starts at the row's left edge, IconYPosition down.
    EXPECT_NE(host.Pixel(20, 20), back);
    // The cell spans x 10 to 41 and y 12 to 41: the row starts at (10,10), IconYPosition adds 2,
    // and the icon is 32 by 30. Both points are inside it, while x 60 in the next check is to its
    // right.
    EXPECT_EQ(host.Pixel(20, 20), host.Pixel(40, 38));
    EXPECT_EQ(host.Pixel(60, 20), back);
    row->ClearItems();
    row->Invalidate(nullptr, true);
    host.Idle();
    EXPECT_EQ(host.Pixel(20, 20), back);
  }
}

}  // namespace
