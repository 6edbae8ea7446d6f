// The script editor: the first-line convention, compile and run results
// with the caret on errors, and the window's loading, switching, saving and
// title.
#include "editor/script_edit_wnd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "editor/editor_tools_prompt.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "script/compiler_test_support.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

using compiler_test::g_log;
class ScriptEditCompileTest : public compiler_test::CompilerTest {};

TEST_F(ScriptEditCompileTest, FirstLineConvention) {
  // The cases cover LF, CR LF and LF CR breaks, leading spaces, a parameter used by the body, and
  // a description with no body. A missing second slash or a break before the comment must fail.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"//void\nLog(1);", "Compilation successful"},
      {"// void\r\nLog(1);", "Compilation successful"},
      {"  //   void\n\rLog(1);", "Compilation successful"},
      {"// void, int x\nLog(x);", "Compilation successful"},
      {"// void", "Compilation successful"},
      {"void\nLog(1);", "first line should contain \"// <script description>\""},
      {"/ void\nLog(1);", "first line should contain \"// <script description>\""},
      {"", "first line should contain \"// <script description>\""},
      {"\n// void", "first line should contain \"// <script description>\""},
      {"// nonsense words\nLog(1);", "Incorrect script description"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptEditCompile(c.text, false).message, c.message) << c.text;
  EXPECT_TRUE(g_log.empty()) << "compiling runs nothing";
}

TEST_F(ScriptEditCompileTest, RunRunsOnlyVoidScripts) {
  EXPECT_EQ(ScriptEditCompile("// void\nLog(5); Log(6);", true).message, "Compilation successful");
  // Log records its argument, so the two entries in order prove that the whole body ran.
  EXPECT_EQ(g_log, (std::vector<int32_t>{5, 6}));
  // The same script compiles when no run is asked for, so the refusal comes from the return type
  // alone.
  EXPECT_EQ(ScriptEditCompile("// int\n7 * 6", true).message, "Cannot run non-void script");
  EXPECT_EQ(ScriptEditCompile("// int\n7 * 6", false).message, "Compilation successful");
}

TEST_F(ScriptEditCompileTest, ErrorPutsTheCaretOnTheBodyPosition) {
  // The body's line 2, column 7 is the whole text's 0-based line 2, column 6.
  const ScriptEditCompileResult r = ScriptEditCompile("// void\nLog(1);\nLog(1 2);", false);
  // The message keeps the compiler's own position in the body; only the caret fields are
  // converted.
  EXPECT_EQ(r.message, "(2, 7): Right bracket or comma expected");
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.column, 6);
  // Line -1 after a success is what tells the window to leave the caret where it is.
  EXPECT_EQ(ScriptEditCompile("// void\nLog(1);", false).line, -1);
}

// The ids match the window's constants. BufSize=64 is what makes the 100-byte big.vs too long for
// the text control. There are no buttons, so the tests call Save and Compile directly.
const char kLayout[] =
    "[ScriptEdit]\nType=Dialog\nRectWH=0, 0, 640, 480\n\n"
    "[ScriptEdit Objects]\nTitle=\nFiles=\nText=\nMessage=\n\n"
    "[Title]\nType=TextW\nId=0x1007F\nRectWH=0, 0, 600, 20\nFont=fonts/f.apf\n\n"
    "[Files]\nType=List\nId=0x4001\nRectWH=0, 30, 100, 400\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\n\n"
    "[Text]\nType=EditW\nId=0x3001\nRectWH=110, 30, 500, 380\nFont=fonts/f.apf\nBufSize=64\n"
    "Style=EDIT, MULTILINE\n\n"
    "[Message]\nType=TextW\nId=0x5001\nRectWH=110, 420, 500, 20\nFont=fonts/f.apf\n";

int32_t g_answer = kEditorAnswerCancel;
std::vector<std::string> g_asked;
// Stands in for the question box: it records each question and returns the answer the test has
// set. g_answer is not reset between tests, so a test that expects a question must set it first.
int32_t Answer(const char*, const char* text) {
  g_asked.push_back(text);
  return g_answer;
}

class ScriptEditWndTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    dir.Write("data/interface/common/ScriptEdit.ini", kLayout);
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("fonts/f.apf", std::string(font.begin(), font.end()));
    // The files are written out of order and with mixed case to check the sorting and the
    // extension match; notes.txt must not be listed.
    dir.Write("s/b.vs", "// void\nLog(2);");
    dir.Write("s/A.VS", "// void\nLog(1);");
    dir.Write("s/notes.txt", "x");
    dir.Write("s/big.vs", std::string(100, 'x'));
    static const ScriptRegistration kRoutines[] = {compiler_test::RegisterCompilerTestNatives};
    ASSERT_EQ(InitScriptHost(kRoutines, 1, nullptr), nullptr);
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetAppDesktop(host->Desktop());
    SetEditorToolsAsk(Answer);
    g_asked.clear();
    wnd = new CZNScriptEditWnd(host->Desktop(), "s");
    ASSERT_TRUE(wnd->Created());
    list = wnd->FindChildAs<CUISList>(CZNScriptEditWnd::kListId);
    text = wnd->FindChildAs<CUITextW>(CZNScriptEditWnd::kTextId);
  }
  void TearDown() override {
    // The question hook and the desktop are global, so both are cleared before the host behind
    // them is destroyed.
    SetEditorToolsAsk(nullptr);
    SetAppDesktop(nullptr);
    host.reset();
    FreeScriptHost();
    uitest::UiFiles::TearDown();
  }
  // Selects a row as a user would; the flush lets the window handle the selection before the test
  // goes on.
  void Pick(int32_t row) {
    list->SelectOnly(row, true, false);
    host->Flush();
  }
  void Type(const char* more) {
    text->SetCaretPos(text->GetLength(), false, false);
    // Widens byte by byte, so the added text must be plain ASCII.
    std::u16string w(more, more + std::strlen(more));
    text->Paste(w.c_str());
    host->Flush();
  }
  std::unique_ptr<CUIHeadlessHost> host;
  CZNScriptEditWnd* wnd = nullptr;
  CUISList* list = nullptr;
  CUITextW* text = nullptr;
};

TEST_F(ScriptEditWndTest, ListsScriptsLoadsAndMarksEdits) {
  ASSERT_EQ(list->GetCount(), 3u);
  EXPECT_STREQ(list->GetItem(0)->text, "A.VS");
  EXPECT_STREQ(list->GetItem(2)->text, "big.vs");
  EXPECT_EQ(wnd->Rect().left, 100);
  EXPECT_EQ(wnd->Rect().bottom, 580);
  EXPECT_EQ(wnd->Title(), "Script Editor ()");
  // Row 1 is b.vs in the sorted list; A.VS is row 0 and big.vs row 2.
  Pick(1);
  EXPECT_EQ(wnd->Current(), 1);
  EXPECT_EQ(text->GetTextUtf8(), "// void\nLog(2);");
  EXPECT_EQ(wnd->Title(), "Script Editor (b.vs)") << "loading is no edit";
  Type(" Log(3);");
  EXPECT_TRUE(wnd->Modified());
  EXPECT_EQ(wnd->Title(), "Script Editor (b.vs) *");
  ASSERT_EQ(wnd->Save(), nullptr);
  EXPECT_EQ(dir.Read("s/b.vs"), "// void\nLog(2); Log(3);");
  EXPECT_EQ(wnd->Title(), "Script Editor (b.vs)");
  // The save leaves no temporary file next to the script.
  EXPECT_FALSE(dir.Exists("s/b.vs.tmp"));
}

TEST_F(ScriptEditWndTest, SwitchingWithEditsAsks) {
  Pick(1);
  Type("X");
  g_answer = kEditorAnswerCancel;
  Pick(0);
  EXPECT_EQ(g_asked, std::vector<std::string>{"Save changes?"});
  EXPECT_EQ(wnd->Current(), 1) << "Cancel keeps the old file";
  // The click had already moved the selection to row 0, so the window has to put it back on the
  // file still being edited.
  EXPECT_EQ(list->GetFirstSelected(), 1);
  EXPECT_NE(text->GetTextUtf8().find('X'), std::string::npos);
  g_answer = kEditorAnswerNo;
  Pick(0);
  EXPECT_EQ(wnd->Current(), 0);
  EXPECT_EQ(dir.Read("s/b.vs"), "// void\nLog(2);") << "No drops the edits";
  Type("Y");
  g_answer = kEditorAnswerYes;
  // Yes must save A.VS, the file being left, before b.vs replaces its text.
  Pick(1);
  EXPECT_EQ(dir.Read("s/A.VS"), "// void\nLog(1);Y");
  EXPECT_EQ(wnd->Current(), 1);
}

TEST_F(ScriptEditWndTest, AFileTooLongForTheTextIsNotLoadedCut) {
  Pick(1);
  // There are no edits, so no question comes up. The 100 bytes do not fit, and the window must end
  // with no file instead of keeping b.vs or a cut text.
  Pick(2);
  EXPECT_EQ(wnd->Current(), -1);
  EXPECT_EQ(text->GetTextUtf8(), "");
  EXPECT_EQ(wnd->Title(), "Script Editor ()");
  EXPECT_EQ(wnd->Save(), nullptr) << "nothing to save";
  EXPECT_EQ(dir.Read("s/big.vs"), std::string(100, 'x'));
}

TEST_F(ScriptEditWndTest, CompileShowsTheMessage) {
  Pick(0);
  // The added line is the second of the body, and the unexpected 2 is its seventh character, hence
  // (2, 7). The text was not saved, so this also shows that compiling uses the control's text and
  // not the file.
  Type("\nLog(1 2);");
  wnd->Compile(false);
  EXPECT_EQ(wnd->FindChildAs<CUITextW>(CZNScriptEditWnd::kMessageId)->GetTextUtf8(),
            "(2, 7): Right bracket or comma expected");
}

}  // namespace
