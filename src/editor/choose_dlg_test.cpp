// The choose dialog: the line splitter, picking and cancelling through the
// hooks' dialog table, a dialog lost with its desktop, and the list
// functions.
#include "editor/choose_dlg.h"

#include <gtest/gtest.h>

#include "game/scriptapi/debug_commands.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "persist/object_handles.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_string.h"
#include "game/view/terrain_type.h"
#include "ui/ui_test_support.h"

namespace {

using Rows = std::vector<std::string>;

// A break ends a row instead of separating two, so "a\n" is one row while "\n\nx" has two empty
// rows before the x. Two different break characters side by side count as one break and two equal
// ones as two, which is why "c\r\rd" has an empty row between c and d.
TEST(ChooseSplit, Breaks) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\n\rc\r\rd", {"a", "b", "c", "", "d"}},
      {"\n\nx", {"", "", "x"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitChooseLines(c.text), c.rows) << c.text;
  // A null text is taken like an empty one and gives no rows, not one empty row.
  EXPECT_EQ(SplitChooseLines(nullptr), Rows{});
}

// A line of exactly 126 characters stays whole. With "#abc" behind it the "#" stands at the cut
// and is dropped, leaving "abc" as the second row. A line feed in that position is the dropped
// character itself, so no empty row appears before "z".
TEST(ChooseSplit, LongLinesAreCutDroppingTheCharacterAtTheCut) {
  const std::string line(126, 'x');
  EXPECT_EQ(SplitChooseLines(line.c_str()), Rows{line});
  const std::string with130 = line + "#abc";
  EXPECT_EQ(SplitChooseLines(with130.c_str()), (Rows{line, "abc"}));
  const std::string atBreak = line + "\nz";
  EXPECT_EQ(SplitChooseLines(atBreak.c_str()), (Rows{line, "z"}));
  const std::string twice = line + "#" + line + "#q";
  EXPECT_EQ(SplitChooseLines(twice.c_str()), (Rows{line, line, "q"}));
}

// The title and list ids must equal kTitleId and kListId, since the tests find the controls by
// them; 0x10080 is the button the cancel tests click. The 320 by 480 size matches the expected
// place on the desktop: 100 + 320 = 420 and 100 + 480 = 580.
const char kLayout[] =
    "[ChooseDlg]\nType=Dialog\nRectWH=0, 0, 320, 480\n\n"
    "[ChooseDlg Objects]\nTitle=\nList=\nClose=\n\n"
    "[Title]\nType=TextW\nId=0x1007F\nRectWH=10, 10, 300, 20\nFont=fonts/f.apf\n\n"
    "[List]\nType=List\nId=0x3001\nRectWH=10, 40, 300, 380\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\n\n"
    "[Close]\nType=ImageButton\nImageType=AABBC\nId=0x10080\nRectWH=10, 440, 100, 24\nFont=fonts/f.apf\n"
    "Text=Close\nFontColor=40, 24, 8\nColorFill=200, 154, 88\nColorFill1=122, 84, 40\nColorFill2=110, 110, 104\n"
    "ColorLeft=240, 210, 150\nColorRight=60, 40, 16\nDisabledFontColor=90, 90, 90\n";

class ChooseDlgTest : public uitest::UiFiles {
 protected:
  // The layout, its font and the desktop must all be in place before a test opens a dialog,
  // because opening answers 0 without a desktop or a layout.
  void SetUp() override {
    uitest::UiFiles::SetUp();
    dir.Write("Commonini/ChooseDlg.ini", kLayout);
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("fonts/f.apf", std::string(font.begin(), font.end()));
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetAppDesktop(host->Desktop());
    InstallChooseDialogHooks();
  }
  // Dialogs are children of the host's desktop, so they are closed while it still exists. The
  // application's desktop pointer is cleared before the host goes, so that it never points at a
  // destroyed window.
  void TearDown() override {
    CloseAllChooseDialogs();
    SetAppDesktop(nullptr);
    host.reset();
    uitest::UiFiles::TearDown();
  }
  // The desktop's first child is its topmost window, so this finds the dialog opened last; it
  // answers null once no dialog is left.
  CChooseDlg* Front() { return KindOf<CChooseDlg>(host->Desktop()->FirstChild()); }
  std::unique_ptr<CUIHeadlessHost> host;
};

// Works through the hook table instead of the plain functions, so it also proves that
// InstallChooseDialogHooks filled all three entries.
TEST_F(ChooseDlgTest, PickingARowAnswersItsText) {
  DebugCommandHooks& hooks = GetDebugCommandHooks();
  const int32_t d = hooks.openChooseDialog("Pick", "one\ntwo\n\nfour");
  ASSERT_NE(d, 0);
  CChooseDlg* dlg = Front();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->Rect().left, 100);
  EXPECT_EQ(dlg->Rect().bottom, 580);
  EXPECT_EQ(dlg->FindChildAs<CUITextW>(CChooseDlg::kTitleId)->GetTextUtf8(), "Pick");
  CUISList* list = dlg->FindChildAs<CUISList>(CChooseDlg::kListId);
  ASSERT_EQ(list->GetCount(), 4u);
  // The blank line keeps its own empty row, so "four" is row 3 and not row 2.
  EXPECT_STREQ(list->GetItem(2)->text, "");
  EXPECT_EQ(hooks.chooseDialogAnswer(d), nullptr);
  list->Select(1, true, true, false);
  // The answer is looked up after the flush, so that messages queued for the dialog by the
  // selection have been handled.
  host->Flush();
  ASSERT_NE(hooks.chooseDialogAnswer(d), nullptr);
  EXPECT_STREQ(hooks.chooseDialogAnswer(d), "two");
  hooks.closeChooseDialog(d);
  EXPECT_EQ(Front(), nullptr);
  EXPECT_STREQ(hooks.chooseDialogAnswer(d), "") << "a number no longer open reads as cancelled";
}

// An empty lines text still opens a dialog, only with no rows. The button merely decides the
// answer: an empty text instead of null, which is how a waiting caller tells a cancel from "not
// yet".
TEST_F(ChooseDlgTest, CloseButtonCancelsAndTheDialogStays) {
  const int32_t d = OpenChooseDialog("T", "");
  ASSERT_NE(d, 0);
  CChooseDlg* dlg = Front();
  EXPECT_EQ(dlg->FindChildAs<CUISList>(CChooseDlg::kListId)->GetCount(), 0u);
  ASSERT_TRUE(dlg->ClickButton(0x10080));
  host->Flush();
  EXPECT_EQ(Front(), dlg) << "the owner deletes it, not the button";
  ASSERT_NE(ChooseDialogAnswer(d), nullptr);
  EXPECT_STREQ(ChooseDialogAnswer(d), "");
  CloseChooseDialog(d);
  CloseChooseDialog(d);  // twice is harmless
  EXPECT_EQ(Front(), nullptr);
}

TEST_F(ChooseDlgTest, ADialogDeletedElsewhereReadsAsCancelled) {
  const int32_t a = OpenChooseDialog("A", "x");
  const int32_t b = OpenChooseDialog("B", "y");
  ASSERT_NE(a, b);
  // Deletes the window without telling the table, as a vanishing desktop would. Number b must then
  // read as cancelled, while a, still on the desktop, stays undecided.
  delete Front();  // b, the topmost
  EXPECT_STREQ(ChooseDialogAnswer(b), "");
  EXPECT_EQ(ChooseDialogAnswer(a), nullptr);
  // Closing a number whose dialog is already gone must not delete it a second time.
  CloseChooseDialog(b);
}

TEST_F(ChooseDlgTest, NoDesktopOrNoLayoutOpensNothing) {
  SetAppDesktop(nullptr);
  EXPECT_EQ(OpenChooseDialog("T", "x"), 0);
  SetAppDesktop(host->Desktop());
  dir.Write("Commonini/ChooseDlg.ini", "");
  // With the layout file gone the load fails; the call must answer 0 and leave no half-built
  // dialog on the desktop.
  std::remove((dir.Path() + "/Commonini/ChooseDlg.ini").c_str());
  EXPECT_EQ(OpenChooseDialog("T", "x"), 0);
  EXPECT_EQ(Front(), nullptr);
}

TEST_F(ChooseDlgTest, FolderListings) {
  dir.Write("lst/A.XML", "");
  dir.Write("lst/b.xml", "");
  dir.Write("lst/c.txt", "");
  // This name is shorter than ".xml", so the extension test must not look for its suffix before
  // the start of the name.
  dir.Write("lst/ml", "");
  dir.Write("secret.xml", "");
  // Directory order is not fixed, so the rows are sorted before comparing. A stray trailing line
  // feed would show up as an extra empty row.
  auto lines = [](const std::string& text) {
    Rows rows;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // The extension matches without regard to case: ".xml" also finds "A.XML", and the name is
  // listed in its original spelling.
  EXPECT_EQ(lines(ListFolderText("lst", ".xml")), (Rows{"A.XML", "b.xml"}));
  EXPECT_EQ(lines(ListFolderText("lst", nullptr)), (Rows{"A.XML", "b.xml", "c.txt", "ml"}));
  const std::string all = ListFolderText("lst", nullptr);
  EXPECT_NE(all.back(), '\n');
  EXPECT_EQ(ListFolderText("lst", "xml.longer.than.any"), "");
  EXPECT_EQ(ListFolderText("missing", nullptr), "");
  // A folder that climbs upwards with ".." or begins at the file system root answers the empty
  // text, the same as a missing folder.
  EXPECT_EQ(ListFolderText("../x", nullptr), "");
  EXPECT_EQ(ListFolderText("lst/../..", nullptr), "");
  EXPECT_EQ(ListFolderText("/tmp", nullptr), "");
}

TEST(ChooseLists, TerrainsEndEachNameWithALineFeed) {
  // The terrain table is global, so it is emptied first to drop names left by other tests, and
  // again after the check.
  FreeGameTerrainTypes();
  EXPECT_EQ(ListTerrainsText(), "");
  g_terrainTypes[0].displayName = "Grass";
  g_terrainTypes[1].displayName = "Deep water";
  // Unlike a folder listing, this text ends with a line feed; SplitChooseLines still makes just
  // two rows of it.
  EXPECT_EQ(ListTerrainsText(), "Grass\nDeep water\n");
  FreeGameTerrainTypes();
  EXPECT_EQ(ListClassesText(), "") << "no class registry";
}

// A script waits on its dialog until a row is picked or the dialog is
// cancelled; the dialog goes with the answer and the script's texts are
// released.
TEST_F(ChooseDlgTest, ChooseBlocksTheScriptUntilAnAnswer) {
  ResetHandles();
  static const ScriptRegistration kRoutines[] = {RegisterChooseFunctions};
  // The routines are registered before compiling, because the script text calls them by name.
  ASSERT_EQ(InitScriptHost(kRoutines, 1, nullptr), nullptr);
  dir.Write("lst/alpha.txt", "");
  dir.Write("lst/beta.txt", "");
  uint32_t size = 0;
  // The inner call lists the two files, `_Choose` waits on those rows, and its answer becomes the
  // argument of `_ListFolder`. So one statement makes temporary texts on both sides of the wait.
  uint8_t* block = CompileScriptText("_ListFolder(_Choose(\"Pick\", _ListFolderEx(\"lst\", \".TXT\")));", "void", &size);
  ASSERT_NE(block, nullptr) << (GetScriptCompiler()->Messages().empty() ? "" : GetScriptCompiler()->Messages()[0]);
  // The first pass picks a row and the second cancels. Both run the same compiled block, which
  // must therefore come out of a run unchanged.
  for (int pick = 0; pick < 2; ++pick) {
    auto interp = std::make_unique<ScriptInterpreter>(block, nullptr, 0u);
    ASSERT_STREQ(interp->GetError(), nullptr);
    interp->RunInterpreter(1000, nullptr);
    // The second run resumes the waiting call, which must ask its existing dialog again. Had it
    // opened another, one would still be in front after the answer.
    interp->RunInterpreter(1000, nullptr);
    EXPECT_EQ(interp->GetStatus(), 0) << "waiting";
    CChooseDlg* dlg = Front();
    ASSERT_NE(dlg, nullptr) << "the script waits on its dialog";
    EXPECT_EQ(dlg->FindChildAs<CUITextW>(CChooseDlg::kTitleId)->GetTextUtf8(), "Pick");
    CUISList* list = dlg->FindChildAs<CUISList>(CChooseDlg::kListId);
    ASSERT_EQ(list->GetCount(), 2u);
    if (pick == 0) {
      list->Select(1, true, true, false);
    } else {
      ASSERT_TRUE(dlg->ClickButton(0x10080));
    }
    host->Flush();
    interp->RunInterpreter(1000, nullptr);
    EXPECT_EQ(interp->GetStatus(), 1) << "finished";
    EXPECT_EQ(Front(), nullptr) << "the dialog goes with the answer";
    interp.reset();
    // The code's own constants ("Pick", "lst", ".TXT") stay with its block;
    // every text the run made is gone.
    EXPECT_EQ(ScriptStringsInUse(), 3u);
  }
  // A script stopped while it waits leaves an orphan that goes at the next
  // sweep.
  {
    auto interp = std::make_unique<ScriptInterpreter>(block, nullptr, 0u);
    interp->RunInterpreter(1000, nullptr);
    ASSERT_NE(Front(), nullptr);
    CloseOrphanChooseDialogs();
    EXPECT_NE(Front(), nullptr) << "its script still waits";
    // Destroying the interpreter ends the waiting script but not its dialog; the window stays
    // until the next sweep finds its owner gone.
    interp.reset();
    EXPECT_EQ(ScriptStringsInUse(), 3u);
    CloseOrphanChooseDialogs();
    EXPECT_EQ(Front(), nullptr);
  }
  // The block is freed only after every interpreter running it has been destroyed.
  FreeCompiledScript(block);
  EXPECT_EQ(ScriptStringsInUse(), 0u) << "the constants go with the block";
  FreeScriptHost();
}

}  // namespace
