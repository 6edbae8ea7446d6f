/*
 * Checks the dragged picture through a headless main window, from mouse event to captured pixels.
 * The fixture builds tracker, system, main window, desktop and drag source in that order, and the
 * first Pump clears the initial painting so that later dirty counts start from zero. One test
 * follows a picture across a move, the other confirms that hover updates mark nothing while no
 * drag runs.
 */
#include "gfx/drag_image_desktop.h"

#include <gtest/gtest.h>

#include "os/display.h"
#include "os/window.h"
#include "gfx/bitmap.h"
#include "gfx/drag_drop.h"
#include "gfx/message_queue.h"
#include "gfx/os_window.h"
#include "gfx/system.h"

namespace {

// A source that drags a 4 x 3 picture with its hot spot at (1, 1).
class PictureSource : public CWindow, public CDragSource {
 public:
  // The colour 0x03E0 is full green in 555, which the captured frame shows as 0x00FF00.
  explicit PictureSource(CWindow* parent) : CWindow(parent, nullptr, kWsVisible) {
    EXPECT_EQ(bitmap.Create(4, 3, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) bitmap.SetPixel(x, y, 0x03E0);
    cursor.bitmap = &bitmap;
    cursor.hotSpotX = 1;
    cursor.hotSpotY = 1;
    cursor.transparentColor = 0xFFFFFFFFu;
  }
  CDDObject* CreateDrag(TShortPoint) override {
    auto* object = new CDDObject("Item", 1, 2);
    object->image = &cursor;
    return object;
  }
  CBitmap bitmap;
  CCursor cursor;
};

class DragImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::VideoShutdown();
    ASSERT_TRUE(os::VideoInit(os::VideoBackend::Headless));
    ASSERT_EQ(CreateDragTracker(&queue_), nullptr);
    system_ = new COSSystem(&queue_);
    main_ = KindOf<COSWindow>(system_->CreateMainWindow());
    main_->SetFullScreenFlag(false);
    main_->SetArea(TShortRect{0, 0, 199, 99}, 1);
    ASSERT_EQ(main_->Create(), nullptr);
    ASSERT_EQ(main_->SetPixelType(PIXEL_TYPE_555), nullptr);
    desktop_ = new CDragImageDesktop(main_);
    source_ = new PictureSource(desktop_);
    system_->Pump();
  }
  void TearDown() override {
    // The tracker and system both use queue_, a fixture member, so it outlives them here.
    delete system_;  // takes the desktop along
    DestroyDragTracker();
    os::VideoShutdown();
  }
  void MoveTo(int16_t x, int16_t y) {
    main_->SendEvent(kEvMouseMove, TShortPoint{x, y}.Pack(), 0, nullptr);
  }

  CMessageQueue queue_{CMessageQueue::kCapacity, CMessageQueue::kFilters};
  COSSystem* system_ = nullptr;
  COSWindow* main_ = nullptr;
  CDragImageDesktop* desktop_ = nullptr;
  PictureSource* source_ = nullptr;
};

TEST_F(DragImageTest, PictureFollowsThePointerAndMarksTwoAreas) {
  MoveTo(20, 20);
  GetDragTracker()->BeginDrag(source_, TShortPoint{20, 20}, kDragLeftPressed);
  desktop_->UpdateHover(true);
  EXPECT_EQ(desktop_->dragImagePos.x, 20);
  system_->Pump();  // repaints
  ASSERT_EQ(desktop_->GetDirtyCount(), 0);
  MoveTo(120, 60);
  desktop_->UpdateHover(true);
  ASSERT_EQ(desktop_->GetDirtyCount(), 2);
  // The hot spot (1, 1) puts the corner at (19, 19) for a pointer at (20, 20). Four columns and
  // three rows with inclusive edges then end at (22, 21).
  EXPECT_EQ(desktop_->GetDirtyRects()[0], (TShortRect{19, 19, 22, 21}));
  EXPECT_EQ(desktop_->GetDirtyRects()[1], (TShortRect{119, 59, 122, 61}));
  system_->Pump();
  os::Frame f;
  ASSERT_TRUE(main_->GetOsWindow()->CaptureFrame(&f));
  EXPECT_EQ(f.At(119, 59), 0x00FF00u);
  EXPECT_EQ(f.At(122, 61), 0x00FF00u);
  // One column past the picture's right edge, so it must stay black.
  EXPECT_EQ(f.At(123, 61), 0u);
  EXPECT_EQ(f.At(20, 20), 0u);  // the old place is repainted
}

TEST_F(DragImageTest, NothingIsDrawnOrMarkedWithoutADrag) {
  MoveTo(50, 50);
  system_->Pump();
  desktop_->UpdateHover(true);
  EXPECT_EQ(desktop_->GetDirtyCount(), 0);
  // Takes the picture as an argument and does not ask the tracker, so one area is marked even
  // without a drag.
  desktop_->InvalidateDragImage(&source_->cursor);
  ASSERT_EQ(desktop_->GetDirtyCount(), 1);
  EXPECT_EQ(CDragImageDesktop::PictureArea(nullptr, TShortPoint{1, 1}).IsEmpty(), true);
}

}  // namespace
