// The dialog editor: placement of inserted controls, the text insertion
// (whole or nothing), the section/entry jump, folder paths, and the window
// loading, saving, previewing and inserting.
#include "editor/dialog_editor_dlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "editor/editor_tools_prompt.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

// Edges are inclusive, so the width is 109 - 10 + 1 = 100 and the height 59 - 40 + 1 = 20. The
// only nonzero weight on both axes is the size weight, and the alignment columns of the placement
// table rely on that.
DialogControlGeometry Ref() {
  DialogControlGeometry g;
  g.left = 10, g.top = 40, g.right = 109, g.bottom = 59;  // 100 x 20
  g.hAlign[0] = 0, g.hAlign[1] = 1, g.hAlign[2] = 0;
  g.vAlign[0] = 0, g.vAlign[1] = 1, g.vAlign[2] = 0;
  return g;
}

// Worked with gap 5: above ends at 40 - 5 - 1 = 34 and starts 19 higher at 15, while left ends at
// 10 - 5 - 1 = 4 and starts at -95, since negative coordinates are not clamped. Inside shrinks the
// reference by the gap on all four sides. On the placement axis the size weight moves to the after
// slot (above, left) or the before slot (below, right); the other axis keeps the reference's
// weights.
TEST(DialogEditorPlacement, Table) {
  struct Case {
    int32_t placement;
    int32_t left, top, right, bottom;
    int32_t h[3], v[3];
  } cases[] = {
      {kPlaceAbove, 10, 15, 109, 34, {0, 1, 0}, {0, 0, 1}},
      {kPlaceBelow, 10, 65, 109, 84, {0, 1, 0}, {1, 0, 0}},
      {kPlaceLeft, -95, 40, 4, 59, {0, 0, 1}, {0, 1, 0}},
      {kPlaceRight, 115, 40, 214, 59, {1, 0, 0}, {0, 1, 0}},
      {kPlaceInside, 15, 45, 104, 54, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    DialogControlGeometry out;
    // Null means success. The assert stops here on an error, because the checks below would
    // otherwise compare an unfilled result.
    ASSERT_EQ(PlaceInsertedControl(Ref(), c.placement, 5, &out), nullptr);
    EXPECT_EQ((std::vector<int32_t>{out.left, out.top, out.right, out.bottom}),
              (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}))
        << c.placement;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out.hAlign[i], c.h[i]) << c.placement;
      EXPECT_EQ(out.vAlign[i], c.v[i]) << c.placement;
    }
  }
  // Below a 20-high control with gap 5: 25 lower, same size.
  DialogControlGeometry below;
  ASSERT_EQ(PlaceInsertedControl(Ref(), kPlaceBelow, 5, &below), nullptr);
  EXPECT_EQ(below.top - Ref().top, 25);
  EXPECT_EQ(below.bottom - below.top, Ref().bottom - Ref().top);
  // Weights swap only when the size weight is the largest.
  DialogControlGeometry flat = Ref();
  flat.vAlign[0] = 1, flat.vAlign[1] = 1, flat.vAlign[2] = 0;
  ASSERT_EQ(PlaceInsertedControl(flat, kPlaceBelow, 0, &below), nullptr);
  EXPECT_EQ(below.vAlign[0], 1);
  EXPECT_EQ(below.vAlign[1], 1);
  // Valid placements run from 0 to 4, so -1 and 5 are the nearest values outside the range.
  for (int32_t bad : {-1, 5, 99}) EXPECT_STREQ(PlaceInsertedControl(Ref(), bad, 5, &below), "BADPARAMS");
}

// RectWH holds left, top, width and height, so the inclusive right and bottom edges turn into
// sizes: 109 becomes 100 and 59 becomes 20. The blank line at the end separates the body from
// whatever section follows it.
TEST(DialogEditorPlacement, BodyFormat) {
  DialogControlGeometry g = Ref();
  EXPECT_EQ(FormatInsertedBody("Type=TextW\n", g, 0x2002),
            "Type=TextW\nRectWH = 10, 40, 100, 20\nHAlign = 0, 1, 0\nVAlign = 0, 1, 0\nId = 0x2002\n\n");
}

// Title has an entry and a section after it, while Ok is last in both places, so the two cover
// insertion in the middle and at the end. The first header sits at offset 0 with no newline before
// it, which the jump test uses.
const char kIni[] =
    "[Dlg]\nType=Dialog\n\n[Dlg Objects]\nTitle=\nOk=\n\n[Title]\nType=TextW\n\n[Ok]\nType=Button\n";

// The new section goes right before the next header, so the body has to bring its own blank line.
TEST(DialogEditorText, InsertsEntryAndSection) {
  std::string text = kIni;
  ASSERT_EQ(InsertControlText(&text, "New", "Type=TextW\n\n", "Title"), nullptr);
  EXPECT_EQ(text,
            "[Dlg]\nType=Dialog\n\n[Dlg Objects]\nTitle=\nNew=\nOk=\n\n[Title]\nType=TextW\n\n"
            "[New]\nType=TextW\n\n[Ok]\nType=Button\n");
  std::string last = kIni;
  // With the last control as reference, the entry still lands before the blank line that closes
  // the objects list. No header follows [Ok], so the section is appended to the end of the text.
  ASSERT_EQ(InsertControlText(&last, "Z", "K=1\n", "Ok"), nullptr);
  EXPECT_EQ(last,
            "[Dlg]\nType=Dialog\n\n[Dlg Objects]\nTitle=\nOk=\nZ=\n\n[Title]\nType=TextW\n\n[Ok]\nType=Button\n"
            "[Z]\nK=1\n");
}

// The last case matters most: the entry is found but its section is not, so an entry added before
// that check would be left behind.
TEST(DialogEditorText, FailuresChangeNothing) {
  struct Case {
    const char* text;
    const char* reference;
    const char* error;
  } cases[] = {
      {"[Dlg]\nTitle=\n[Title]\n", "Title", "BADPARAMS"},               // no objects list
      {kIni, "Tit", "BADPARAMS"},                                        // not a whole word
      {kIni, "Missing", "BADPARAMS"},
      {"[Dlg Objects]\nTitle=\n\n[Other]\n", "Title", "INVALIDFORMAT"},  // no section: nothing inserted
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_STREQ(InsertControlText(&text, "New", "X=1\n", c.reference), c.error) << c.reference;
    EXPECT_EQ(text, c.text);
  }
}

TEST(DialogEditorText, JumpBetweenEntryAndSection) {
  const std::string text = kIni;
  const int32_t entry = static_cast<int32_t>(text.find("Ok=\n"));
  const int32_t body = static_cast<int32_t>(text.find("Type=Button"));
  // From an entry the caret goes to the first line below the section header, not to the header
  // itself.
  EXPECT_EQ(FindSectionOrEntry(text, entry + 1), body);
  // The way back ends at the start of the entry's line, wherever in the section the caret was.
  EXPECT_EQ(FindSectionOrEntry(text, body + 3), entry);
  EXPECT_EQ(FindSectionOrEntry(text, 2), -1) << "before any \"\\n[\" header";
  // A caret beyond the end of the text is refused as well.
  EXPECT_EQ(FindSectionOrEntry(text, 1000), -1);
  // Offset 3 lies inside a header that has no closing bracket, so there is no name to look up.
  EXPECT_EQ(FindSectionOrEntry("x\n[Open", 3), -1);
}

// A trailing slash does not count as a level of its own, and a top folder is its own parent. The
// section name stops at the first dot, so "x.y.ini" gives "x" and not "x.y".
TEST(DialogEditorText, Paths) {
  EXPECT_EQ(ParentFolderPath("EditorIni/sub/"), "EditorIni/");
  EXPECT_EQ(ParentFolderPath("EditorIni/"), "EditorIni/");
  EXPECT_EQ(ParentFolderPath("a/b/c.ini"), "a/b/");
  EXPECT_EQ(DialogSectionName("EditorIni/OpenDlg.ini"), "OpenDlg");
  EXPECT_EQ(DialogSectionName("x.y.ini"), "x");
}

// The ids must match the constants of CDialogEditorDlg, which finds its controls by them. The
// radio buttons are numbered from 1 within their group: 0x20100 + 2 is Below.
const char kDialogEditorDlgLayout[] =
    "[DialogEdit]\nType=Dialog\nRectWH=0, 0, 500, 610\n\n"
    "[DialogEdit Objects]\nTitle=\nFiles=\nText=\nPath=\nRel=\nGap=\nPage=\nName=\nAbove=\nBelow=\n\n"
    "[Title]\nType=TextW\nId=0x1007F\nRectWH=0, 0, 400, 20\nFont=fonts/f.apf\n\n"
    "[Files]\nType=List\nId=0x1000001\nRectWH=0, 30, 200, 200\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\n\n"
    "[Text]\nType=EditW\nId=0x2000001\nRectWH=0, 30, 480, 200\nFont=fonts/f.apf\nBufSize=4096\n"
    "Style=EDIT, MULTILINE\n\n"
    "[Path]\nType=EditW\nId=0x3001\nRectWH=0, 240, 400, 20\nFont=fonts/f.apf\nBufSize=256\nStyle=EDIT\n\n"
    "[Rel]\nType=EditW\nId=0x5002\nRectWH=0, 270, 100, 20\nFont=fonts/f.apf\nBufSize=64\nStyle=EDIT\n\n"
    "[Gap]\nType=EditW\nId=0x5003\nRectWH=0, 300, 100, 20\nFont=fonts/f.apf\nBufSize=64\nStyle=EDIT\n\n"
    "[Page]\nType=EditW\nId=0x5004\nRectWH=0, 330, 100, 20\nFont=fonts/f.apf\nBufSize=64\nStyle=EDIT\n\n"
    "[Name]\nType=EditW\nId=0x5005\nRectWH=0, 360, 100, 20\nFont=fonts/f.apf\nBufSize=64\nStyle=EDIT\n\n"
    "[Above]\nTemplate=Radio\nId=0x20101\nRectWH=0, 390, 40, 20\n\n"
    "[Below]\nTemplate=Radio\nId=0x20102\nRectWH=50, 390, 40, 20\n\n"
    "[Radio]\nType=ImageButton\nImageType=AABBC\nYFrames=2\nRows=2\nFont=fonts/f.apf\nText=o\nColorFill=200, 154, 88\n";

// Global because Answer is a free function without access to the fixture. SetUp does not reset it,
// so a test that reaches the question sets it first.
int32_t g_answer = kEditorAnswerCancel;
int32_t Answer(const char*, const char*) { return g_answer; }

// Runs the real window on a headless desktop over files in a test folder. Tests call its methods
// directly or send input through the host, then compare the text control, the title and the files
// on disk.
class DialogEditorWndTest : public uitest::UiFiles {
 protected:
  // The files and the desktop must be ready before the window is constructed, because construction
  // loads the layout, fills the list and creates the template buttons.
  void SetUp() override {
    uitest::UiFiles::SetUp();
    dir.Write("Commonini/DialogEdit.ini", kDialogEditorDlgLayout);
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("fonts/f.apf", std::string(font.begin(), font.end()));
    dir.Write("fonts/DejaVuSans14b.apf", std::string(font.begin(), font.end()));
    dir.Write("interface/Label.tml", "Type=TextW\r\nFont=fonts/f.apf\r\n");
    dir.Write("interface/readme.txt", "");
    // Written with CRLF line ends so that the tests can see them dropped on loading and restored
    // on saving.
    dir.Write("ed/Sample.ini",
              "[Sample]\r\nType=Dialog\r\nRectWH=0, 0, 300, 200\r\n\r\n[Sample Objects]\r\nLabel1=\r\n\r\n"
              "[Label1]\r\nType=TextW\r\nFont=fonts/f.apf\r\nRectWH=10, 40, 100, 20\r\nId=0x100\r\n");
    dir.Write("ed/other.INI", "[other]\r\nType=Dialog\r\n");
    dir.Write("ed/skip.txt", "");
    dir.Write("ed/sub/inner.ini", "[inner]\r\nType=Dialog\r\n");
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetAppDesktop(host->Desktop());
    SetEditorToolsAsk(Answer);
    dlg = new CDialogEditorDlg(host->Desktop(), "ed/");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(dlg->Created());
    list = dlg->FindChildAs<CUISList>(CDialogEditorDlg::kFileListId);
    text = dlg->FindChildAs<CUITextW>(CDialogEditorDlg::kTextId);
  }
  // The window goes before its host and the test folder, since its destructor deletes a file
  // there. A test that deletes the window itself must null the pointer.
  void TearDown() override {
    delete dlg;
    SetEditorToolsAsk(nullptr);
    SetAppDesktop(nullptr);
    host.reset();
    uitest::UiFiles::TearDown();
  }
  void Field(uint32_t id, const char* value) { dlg->FindChildAs<CUITextW>(id)->SetText(value, false); }
  // Pastes at the end, so the text counts as edited. Each char is widened on its own, which limits
  // the input to ASCII.
  void Type(const char* more) {
    text->SetCaretPos(text->GetLength(), false, false);
    std::u16string w(more, more + std::strlen(more));
    text->Paste(w.c_str());
    host->Flush();
  }
  std::unique_ptr<CUIHeadlessHost> host;
  CDialogEditorDlg* dlg = nullptr;
  CUISList* list = nullptr;
  CUITextW* text = nullptr;
};

TEST_F(DialogEditorWndTest, BrowsesOpensAndSaves) {
  ASSERT_EQ(list->GetCount(), 2u);
  EXPECT_STREQ(list->GetItem(0)->text, "Sample.ini");
  EXPECT_STREQ(list->GetItem(1)->text, "other.INI");
  EXPECT_EQ(dlg->Rect().left, 500);
  EXPECT_NE(dlg->FindChild(0x7000), nullptr) << "one template button";
  EXPECT_EQ(dlg->FindChild(0x7001), nullptr);
  EXPECT_EQ(dlg->Title(), "Dialog Editor");
  // Selecting the row loads the file through messages, so the result shows only after the flush.
  list->SelectOnly(0, true, false);
  host->Flush();
  EXPECT_EQ(dlg->State(), 2);
  EXPECT_EQ(dlg->Path(), "ed/Sample.ini");
  EXPECT_EQ(text->GetTextUtf8().find('\r'), std::string::npos);
  EXPECT_EQ(dlg->Title(), "Dialog Editor (ed/Sample.ini)") << "loading is no edit";
  ASSERT_NE(dlg->Preview(), nullptr);
  Type("\n; note");
  EXPECT_EQ(dlg->Title(), "Dialog Editor (ed/Sample.ini) *");
  ASSERT_EQ(dlg->SaveEditedIni(nullptr), nullptr);
  EXPECT_EQ(dlg->Title(), "Dialog Editor (ed/Sample.ini)");
  const std::string saved = dir.Read("ed/Sample.ini");
  // The file ended in one line break and the typed text began with another; both are CRLF on disk.
  EXPECT_NE(saved.find("Id=0x100\r\n\r\n; note"), std::string::npos);
  // 300 is past kRefreshDelay (200), so the delayed refresh has run.
  host->Advance(300);  // the refresh rebuilds the preview
  EXPECT_NE(dlg->Preview(), nullptr);
}

TEST_F(DialogEditorWndTest, InsertsBelowWithTheNextId) {
  dlg->OpenPath("ed/Sample.ini");
  ASSERT_EQ(dlg->State(), 2);
  Field(CDialogEditorDlg::kNameId, "Label2");
  Field(CDialogEditorDlg::kRelativeId, "Label1");
  Field(CDialogEditorDlg::kGapId, "5");
  Field(CDialogEditorDlg::kPageId, "7");
  dlg->SetRadioValue(0x20100, 2);
  ASSERT_EQ(dlg->GetRadioValue(0x20100), 2);
  // The caption selects the template: "Create Label" uses interface/Label.tml. The new top is 40 +
  // 20 + 5 = 65.
  ASSERT_STREQ(dlg->InsertTemplateControl("Create Label"), nullptr);
  const std::string t = text->GetTextUtf8();
  EXPECT_NE(t.find("[Sample Objects]\nLabel1=\nLabel2=\n"), std::string::npos) << t;
  EXPECT_NE(t.find("[Label2]\nType=TextW\nFont=fonts/f.apf\nRectWH = 10, 65, 100, 20\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Id = 0x2002\n"), std::string::npos) << "no control on page 7";
  // A second insertion of the same name is refused and changes nothing.
  EXPECT_EQ(dlg->InsertTemplateControl("Create Label"), nullptr);
  // The refusal also returns null, so only the unchanged text proves that nothing was inserted.
  EXPECT_EQ(text->GetTextUtf8(), t);
  // A misspelt reference changes nothing either.
  Field(CDialogEditorDlg::kNameId, "Label3");
  // The name is new at this point, so the error comes from the reference and not from a duplicate.
  Field(CDialogEditorDlg::kRelativeId, "Nope");
  EXPECT_NE(dlg->InsertTemplateControl("Create Label"), nullptr);
  EXPECT_EQ(text->GetTextUtf8(), t);
  EXPECT_NE(dlg->InsertTemplateControl("Create Missing"), nullptr);
}

TEST_F(DialogEditorWndTest, ParentFolderAndDiscardQuestion) {
  dlg->OpenPath("ed/sub/");
  EXPECT_EQ(list->GetCount(), 1u);
  dlg->GoToParent();
  EXPECT_EQ(dlg->Path(), "ed/");
  EXPECT_EQ(list->GetCount(), 2u);
  dlg->OpenPath("ed/Sample.ini");
  Type("QQ");
  g_answer = kEditorAnswerCancel;
  dlg->OpenPath("ed/other.INI");
  EXPECT_EQ(dlg->Path(), "ed/Sample.ini") << "Cancel stays";
  g_answer = kEditorAnswerNo;
  // No drops the edit, so the next load asks nothing.
  dlg->OpenPath("ed/other.INI");
  EXPECT_EQ(dlg->Path(), "ed/other.INI");
  EXPECT_EQ(dir.Read("ed/Sample.ini").find("QQ"), std::string::npos);
  dlg->OpenPath("ed/missing.ini");
  EXPECT_EQ(dlg->Path(), "ed/other.INI") << "a failed load keeps the file";
  EXPECT_TRUE(dir.Exists("TempDlg.ini"));
  delete dlg;
  dlg = nullptr;
  EXPECT_FALSE(dir.Exists("TempDlg.ini")) << "closing deletes the scratch file";
}

TEST_F(DialogEditorWndTest, CtrlSSavesAndF2JumpsWhileTheTextHasTheFocus) {
  dlg->OpenPath("ed/Sample.ini");
  Type("\n; keyed");
  host->KeyDown('S');
  host->Flush();
  EXPECT_TRUE(dlg->Modified()) << "without the focus the keys are not the editor's";
  host->Desktop()->SetFocus(text);
  host->Hold(0x11, true);
  host->KeyDown('S');
  host->Hold(0x11, false);
  host->Flush();
  EXPECT_FALSE(dlg->Modified());
  EXPECT_NE(dir.Read("ed/Sample.ini").find("; keyed"), std::string::npos);
  const std::string t = text->GetTextUtf8();
  // Two characters into the entry's name, since the jump works from anywhere on the line.
  text->SetCaretPos(static_cast<int32_t>(t.find("Label1=")) + 2, false, false);
  host->KeyDown(0x71);
  host->Flush();
  // The dialog's own section has Type=Dialog, so the first match is the top line of [Label1].
  EXPECT_EQ(text->GetCaret(), static_cast<int32_t>(t.find("Type=TextW")));
}

}  // namespace
