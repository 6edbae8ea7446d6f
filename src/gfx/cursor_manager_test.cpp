/*
 * Runs CursorManager against a headless display and real files in a temporary folder. Each test
 * builds a manager, usually by writing an XML list and loading it, and then compares up to four
 * views of the result: the manager's current cursor, the window's, the system object's and the one
 * the display layer reports. The fixture owns the whole environment, and its set-up and tear-down
 * order matters because the manager's destructor still calls its targets.
 */
#include "gfx/cursor_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/call_context.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "os/cursor.h"
#include "os/display.h"
#include "gfx/bitmap.h"
#include "gfx/message_queue.h"
#include "gfx/os_window.h"
#include "gfx/system.h"
#include "gfx/win_cursor.h"
#include "testsupport/temp_dir.h"

namespace {

// A headless system object with one main window, and the game folder as the
// working folder mounted through the file hooks.
class CursorManagerTest : public ::testing::Test {
 protected:
  // The folder change comes before the mount, so that the relative paths used by the tests are
  // meant for the temporary folder. The system object is made last, once display and files are
  // ready.
  void SetUp() override {
    os::VideoShutdown();
    ASSERT_TRUE(os::VideoInit(os::VideoBackend::Headless));
    chdir_ = std::make_unique<ScopedChdir>(dir_.Path());
    FileMountTableInit(4);
    ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
    system_ = std::make_unique<COSSystem>(&queue_);
    main_ = system_->CreateMainWindow();
  }
  // The manager goes first: after a cursor was applied its destructor calls SetCursor on the
  // window and the system object, which must still exist.
  void TearDown() override {
    manager_.reset();
    system_.reset();
    FileMountTableFree();
    chdir_.reset();
    os::VideoShutdown();
  }
  const char* LoadXml(const std::string& xml) {
    dir_.Write("data/cursors.xml", xml);
    // On a second call within one test the new manager is constructed first, then the assignment
    // destroys the old one, which sets the targets to null. Load runs after that, so the new
    // default is not wiped out.
    manager_ = std::make_unique<CursorManager>(system_.get(), main_);
    return manager_->Load("data/cursors.xml");
  }

  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  // Declared before system_, which is given its address, so the queue is destroyed after the
  // system object.
  CMessageQueue queue_{CMessageQueue::kCapacity, CMessageQueue::kFilters};
  std::unique_ptr<COSSystem> system_;
  CSystemWindow* main_ = nullptr;
  std::unique_ptr<CursorManager> manager_;
};

// Six elements match "cursor" in some case. One has no name and two share "attack", which leaves
// four entries; "pointer" does not match at all.
const char kCursors[] =
    "<cursors>"
    "<cursor name=\"default\" id=\"IDC_ARROW\"/>"
    "<CURSOR NAME=\"wait\" Id=\"IDC_WAIT\" hotx=\"7\"/>"
    "<group><cursor name=\"move\" id=\"IDC_SIZEALL\"/></group>"
    "<cursor name=\"attack\" id=\"IDC_CROSS\"/>"
    "<cursor name=\"attack\" id=\"IDC_APPSTARTING\" id98=\"IDC_WAIT\"/>"
    "<pointer name=\"ignored\" id=\"IDC_WAIT\"/>"
    "<cursor id=\"IDC_WAIT\"/>"
    "</cursors>";

// EXPECT_NE does not end the function, so the null case returns a kind that the callers do not
// expect instead of dereferencing null.
os::SystemCursor ShownKind() {
  os::Cursor* c = os::CurrentCursor();
  EXPECT_NE(c, nullptr);
  return c ? c->Kind() : os::SystemCursor::No;
}

TEST_F(CursorManagerTest, ReadsCursorsAndAppliesTheDefault) {
  ASSERT_EQ(LoadXml(kCursors), nullptr);
  EXPECT_EQ(manager_->Count(), 4u);  // default, wait, move, attack
  EXPECT_EQ(manager_->GetCurrent(), manager_->Find("default"));
  EXPECT_EQ(main_->GetCursor(), manager_->Find("default"));
  EXPECT_EQ(system_->GetCursor(), manager_->Find("default"));
  EXPECT_EQ(ShownKind(), os::SystemCursor::Arrow);
  // Attribute names in any case; "hotx" changes nothing for a standard cursor.
  EXPECT_EQ(manager_->ApplyCursor("wait"), nullptr);
  EXPECT_EQ(ShownKind(), os::SystemCursor::Wait);
  EXPECT_EQ(manager_->Find("wait")->hotSpotX, 0);
  EXPECT_EQ(manager_->ApplyCursor("move"), nullptr);
  EXPECT_EQ(ShownKind(), os::SystemCursor::SizeAll);
  // The second element with the same name wins; id98 is not used here.
  EXPECT_EQ(manager_->ApplyCursor("attack"), nullptr);
  EXPECT_EQ(ShownKind(), os::SystemCursor::AppStarting);
  EXPECT_EQ(manager_->Find("ignored"), nullptr);
}

TEST_F(CursorManagerTest, UnknownNameSetsTheDefaultAndAnswersNotFound) {
  ASSERT_EQ(LoadXml(kCursors), nullptr);
  // Moving away from the default first makes the later fallback visible as a change.
  manager_->ApplyCursor("wait");
  // The constructor does not register the manager, so the test sets the global itself for the
  // static SetCursor.
  g_cursorManager = manager_.get();
  EXPECT_EQ(CursorManager::SetCursor("nosuch"), ERR_NOTFOUND);
  EXPECT_EQ(manager_->GetCurrent(), manager_->Find("default"));
  EXPECT_EQ(ShownKind(), os::SystemCursor::Arrow);
  EXPECT_EQ(CursorManager::SetCursor("wait"), nullptr);
  g_cursorManager = nullptr;
  EXPECT_EQ(CursorManager::SetCursor("wait"), ERR_NOTFOUND);
}

TEST_F(CursorManagerTest, WithoutDefaultNothingChanges) {
  EXPECT_EQ(LoadXml("<cursors><cursor name=\"wait\" id=\"IDC_WAIT\"/></cursors>"),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(manager_->ApplyCursor("wait"), nullptr);
  // The name is unknown and there is no default to fall back on, so "wait" from the line before
  // must remain.
  EXPECT_EQ(manager_->ApplyCursor("nosuch"), ERR_NOTFOUND);
  EXPECT_EQ(manager_->GetCurrent(), manager_->Find("wait"));
  EXPECT_EQ(ShownKind(), os::SystemCursor::Wait);
}

TEST_F(CursorManagerTest, MissingOrBrokenFilesLeaveNoDefault) {
  manager_ = std::make_unique<CursorManager>(system_.get(), main_);
  EXPECT_EQ(manager_->Load("data/none.xml"), ERR_INVALIDFORMAT);
  EXPECT_EQ(manager_->Count(), 0u);
  // A broken document keeps the cursors read before the fault.
  EXPECT_EQ(LoadXml("<cursors><cursor name=\"default\" id=\"IDC_ARROW\"/><cursor name="), nullptr);
  EXPECT_EQ(manager_->Count(), 1u);
  // The manager is a fresh one with an empty map, so the default of the previous document cannot
  // make this load succeed.
  EXPECT_EQ(LoadXml("\xFF\xFE garbage"), ERR_INVALIDFORMAT);
}

TEST_F(CursorManagerTest, UnknownIdShowsTheArrow) {
  ASSERT_EQ(LoadXml("<c><cursor name=\"default\" id=\"IDC_DEFAULT\"/></c>"), nullptr);
  // Load succeeded because the name was found; that the id gave no system cursor is not reported
  // as an error.
  EXPECT_EQ(manager_->Find("default")->GetOsCursor(), nullptr);
  EXPECT_EQ(os::CurrentCursor(), nullptr);  // the arrow
}

TEST_F(CursorManagerTest, PicturesComeFromTheNamedBmpFile) {
  // A 24-bit 3 x 2 picture: magenta (transparent) at (0, 0), white elsewhere.
  CBitmap picture;
  ASSERT_EQ(picture.Create(3, 2, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  // x | y is zero only at (0, 0), so just that pixel becomes magenta.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) picture.SetPixel(x, y, (x | y) ? 0xFFFFFF : 0xFF00FF);
  dir_.Write("data/readme.txt", "");
  ASSERT_EQ(SaveBitmapFile("data/arrow.bmp", &picture, -1), nullptr);
  ASSERT_EQ(LoadXml("<c><cursor name=\"default\" id=\"IDC_DEFAULT\" file=\"data/arrow.bmp\" "
                    "transpx=\"0\" transpy=\"0\" hotx=\"2\" hoty=\"9\"/></c>"),
            nullptr);
  CWinCursor* c = manager_->Find("default");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->bitmap, nullptr);
  EXPECT_EQ(c->hotSpotX, 2);
  // FromPicture limits hot spots only to 16 bits, so 9 reaches the cursor object and is cut there
  // to the last row, 2 - 1 = 1.
  EXPECT_EQ(c->hotSpotY, 1);  // clamped into the picture
  EXPECT_EQ(c->transparentColor, 0xFF00FFu);
  os::Cursor* shown = os::CurrentCursor();
  ASSERT_EQ(shown, c->GetOsCursor());
  ASSERT_EQ(shown->Width(), 3);
  // The transparent pixel comes out as 0, while its white neighbour is fully opaque.
  EXPECT_EQ(shown->Pixels()[0], 0u);
  EXPECT_EQ(shown->Pixels()[1], 0xFFFFFFFFu);
  EXPECT_EQ(shown->HotX(), 2);
}

TEST_F(CursorManagerTest, ReplacingTheCursorShownShowsTheNewOne) {
  ASSERT_EQ(LoadXml(kCursors), nullptr);
  ASSERT_EQ(manager_->ApplyCursor("wait"), nullptr);
  // Writable arrays, not literals, because the element structures take non-const character
  // pointers.
  char name[] = "name", wait[] = "wait", id[] = "Id", cross[] = "IDC_CROSS", tag[] = "Cursor";
  XmlAttribute attributes[2] = {{name, wait}, {id, cross}};
  XmlElement element{};
  element.name = tag;
  element.attributeCount = 2;
  element.attributes = attributes;
  // Calls the handler directly, as the reader would during a load; a null reader will do because
  // ReadCursor ignores that argument.
  manager_->OnElementStart(nullptr, &element);
  EXPECT_EQ(manager_->Count(), 4u);
  // "wait" was the cursor shown, so its replacement must reach all the targets without another
  // ApplyCursor.
  EXPECT_EQ(manager_->GetCurrent(), manager_->Find("wait"));
  EXPECT_EQ(main_->GetCursor(), manager_->Find("wait"));
  EXPECT_EQ(system_->GetCursor(), manager_->Find("wait"));
  EXPECT_EQ(ShownKind(), os::SystemCursor::Cross);
}

TEST_F(CursorManagerTest, LoadLeavesTheCallContextAsItWas) {
  CCallTrace trace(256);
  std::string before = trace.GetText();
  ASSERT_EQ(LoadXml(kCursors), nullptr);
  // Load appends the file name to the active trace inside its own scope; equal text shows that
  // nothing of it remains afterwards.
  EXPECT_EQ(std::string(trace.GetText()), before);
}

}  // namespace
