/*
 * Feeds small ini texts to the template reader and checks the answers, from single expressions up
 * to whole dialogs built on a headless desktop. Most tests follow one path: Ini loads a text into
 * a CHashIni, Init points a reader at one of its sections, and the getters or UICreateControls
 * read from there. The reader borrows the ini, so each test declares the ini first and lets it
 * outlive the reader. The creation test collects its callbacks in g_failures, which it clears
 * before the run. The last test reads real files, because template paths are checked only for
 * other files.
 */
#include "ui/template_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

// Reads the ini straight out of the string's own storage, so `text` has to stay alive until
// LoadFromFile returns. The caller owns the result and must keep it longer than the readers set on
// it.
std::unique_ptr<CHashIni> Ini(const std::string& text) {
  auto ini = std::make_unique<CHashIni>(100, 1000, nullptr, false);
  CBufFile file(const_cast<char*>(text.data()), int32_t(text.size()));
  EXPECT_EQ(ini->LoadFromFile(&file), nullptr);
  return ini;
}

// Turns a null error into "ok", so that success and failure can both be compared as strings and a
// mismatch prints something readable.
const char* Str(const char* e) { return e ? e : "ok"; }

// Operators have no precedence: 10+20*2 is 30*2 = 60. A minus sign cannot open an expression,
// which is why -5 fails and 0-5 works. Rectangles include their last pixel, so
// RectWH=10,10,200,100 has its right edge at 10+200-1 = 209.
TEST(UITemplateReader, EvaluatesExpressionsLeftToRight) {
  auto ini = Ini(
      "[T]\nX=1\n[Panel]\nRectWH=10, 10, 200, 100\nId=0x20\n[Plain]\nRect=5,6,7,8\n");
  CUITemplateReader r;
  r.Init(ini.get(), "", "T");
  struct Case {
    const char* text;
    const char* error;
    int32_t value;
  };
  const Case cases[] = {
      {"10+20*2", nullptr, 60},          {"10/0", nullptr, 0},
      {"7%0", nullptr, 0},               {"0x10|1", nullptr, 17},
      {"5+", nullptr, 5},                {"-5", ERR_INVALIDFORMAT, 0},
      {"2 + 3", nullptr, 5},             {"2+3*4", nullptr, 20},
      {"0-5", nullptr, -5},              {"12&10", nullptr, 8},
      {"2147483647+1", nullptr, INT_MIN}, {"0x80000000/0xFFFFFFFF", nullptr, INT_MIN},
      {"0x80000000%0xFFFFFFFF", nullptr, 0},
      {"width(Panel)-20", nullptr, 180}, {"right(Panel)", nullptr, 209},
      {"height(panel)", nullptr, 100},   {"LEFT ( Panel )", nullptr, 10},
      {"bottom(Plain)", nullptr, 8},     {"id(Panel)+1", nullptr, 33},
      {"wodth(Panel)", ERR_INVALIDFORMAT, 0}, {"width Panel", ERR_INVALIDFORMAT, 0},
      {"width()", ERR_INVALIDFORMAT, 0}, {"width(Panel", ERR_INVALIDFORMAT, 0},
      {"width(Nope)", ERR_INVALIDFORMAT, 0}, {"id(Plain)", ERR_INVALIDFORMAT, 0},
      {"3 4", ERR_INVALIDFORMAT, 0},     {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    // The odd start value shows up in the comparison if a successful call forgets to store its
    // result.
    int32_t v = -12345;
    const char* err = r.EvalExpression(c.text, &v);
    EXPECT_STREQ(Str(err), Str(c.error)) << c.text;
    if (!c.error) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Parameters are replaced before expressions are evaluated: #%P2%*2#px first becomes #5*2#px and
// then 10px. Self refers to itself and runs into the replacement limit, while Q is found only
// through the Template key of the parameter section.
TEST(UITemplateReader, ExpandsValuesAsTheTableSays) {
  auto ini = Ini(
      "[Root]\nPct=100%%\nHash=a##b\nGone=x%Nope%y\nChain=%P1%\nOpen=50%\nOpenHash=#1+\n"
      "Self=%S%\nFromBase=%Q%\nExpr=#%P2%*2#px\nTwo=#1+1#,#2+2#\nLong=%Big%%Big%\n"
      "[Root Params]\nTemplate=ParamBase\nP1=%P2%\nP2=5\nS=%S%\nBig=0123456789\n"
      "[ParamBase]\nQ=9\n");
  CUITemplateReader r;
  r.Init(ini.get(), "Root Params", "Root");
  struct Case {
    const char* key;
    const char* error;
    const char* value;
  };
  const Case cases[] = {
      {"Pct", nullptr, "100%"},        {"Hash", nullptr, "a#b"},
      {"Gone", nullptr, "xy"},         {"Chain", nullptr, "5"},
      {"Open", nullptr, "50%"},        {"OpenHash", nullptr, "#1+"},
      {"Self", ERR_INVALIDFORMAT, ""}, {"FromBase", nullptr, "9"},
      {"Expr", nullptr, "10px"},       {"Two", nullptr, "2,4"},
      {"Missing", ERR_NOTFOUND, ""},
  };
  for (const Case& c : cases) {
    std::string v;
    EXPECT_STREQ(Str(r.GetText(c.key, &v)), Str(c.error)) << c.key;
    if (!c.error) {
      EXPECT_EQ(v, c.value) << c.key;
    }
  }
  // Long expands to 20 characters and needs 21 bytes with its terminator, so 8 bytes are too few
  // and 32 are enough.
  char small[8];
  EXPECT_EQ(r.GetValue("Long", small, sizeof small), ERR_BUFFERTOOSMALL);
  char big[32];
  EXPECT_EQ(r.GetValue("Long", big, sizeof big), nullptr);
  EXPECT_STREQ(big, "01234567890123456789");
  // Expanded values are cached in the loaded copy under ";Key".
  EXPECT_STREQ(ini->GetString("Root", ";Chain"), "5");
  EXPECT_EQ(ini->GetString("Root", ";Missing"), nullptr);
}

// width(A) sees only what the loaded copy holds. Until A's Rect has been read, that is the raw
// text with %W% in it, which is no rectangle. Reading it stores 0,0,50,10 under ";Rect", and the
// width is then 50-0+1 = 51.
TEST(UITemplateReader, RectanglesOfSectionsReadEarlierComeFromTheirCache) {
  auto ini = Ini(
      "[Root]\n[Root Params]\nW=50\n[A]\nRect=0,0,%W%,10\n[B]\nX=#width(A)#\n"
      "[C]\nX=#width(D)#\n[D]\nRectWH=0,0,#5+5#,10\n");
  CUITemplateReader r;
  r.Init(ini.get(), "Root Params", "B");
  std::string v;
  EXPECT_EQ(r.GetText("X", &v), ERR_INVALIDFORMAT);  // A not read yet
  r.OpenSection("A");
  ASSERT_EQ(r.GetText("Rect", &v), nullptr);
  r.OpenSection("B");
  ASSERT_EQ(r.GetText("X", &v), nullptr);
  EXPECT_EQ(v, "51");
  r.OpenSection("C");
  EXPECT_EQ(r.GetText("X", &v), ERR_INVALIDFORMAT);  // D read later
}

// A key in the section itself wins over the template's, so Own is 1 and not 2. Only sits two
// templates away and is not found.
TEST(UITemplateReader, TemplateKeysFollowOneLevel) {
  auto ini = Ini(
      "[Ok]\nTemplate=StdButton\nOwn=1\n[StdButton]\nTemplate=Deeper\nColor=7\nOwn=2\n"
      "[Deeper]\nOnly=3\n[Bad]\nTemplate=Nowhere\n");
  CUITemplateReader r;
  r.Init(ini.get(), "", "Ok");
  uint32_t v = 0;
  EXPECT_TRUE(r.GetUInt("Color", &v));
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(r.GetUInt("Own", &v));
  EXPECT_EQ(v, 1u);
  EXPECT_FALSE(r.GetUInt("Only", &v));
  EXPECT_EQ(r.OpenSection("Bad"), ERR_NOTFOUND);
  EXPECT_EQ(r.OpenSection("Absent"), ERR_NOTFOUND);
  // A reader that was never given an ini answers ERR_UNKNOWN, which differs from a missing key.
  CUITemplateReader none;
  std::string s;
  EXPECT_EQ(none.GetText("X", &s), ERR_UNKNOWN);
}

// Numbers are cut to the width asked for: 4294967295 read as int32 is -1, and 0x12345 read as a
// short keeps 0x2345. A colour needs three parts of at most 255.
TEST(UITemplateReader, TypedGettersParseTheirForms) {
  auto ini = Ini(
      "[T]\nHex=0x1F\nDec=-7\nBig=4294967295\nJunk=abc\nShort=0x12345\nColor=255, 0, 0x10\n"
      "Color2=256,0,0\nColor3=1,2\nRef=Other\nRefNum=0x30\nRefBad=Nowhere\n[Other]\nId=0x20005\n");
  CUITemplateReader r;
  r.Init(ini.get(), "", "T");
  uint32_t u = 1;
  int32_t i = 1;
  int16_t s = 1;
  EXPECT_TRUE(r.GetUInt("Hex", &u));
  EXPECT_EQ(u, 0x1Fu);
  EXPECT_TRUE(r.GetInt("Dec", &i));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(r.GetInt("Big", &i));
  EXPECT_EQ(i, -1);
  // A failed read must leave the output alone, so callers can load their default beforehand.
  i = 42;
  EXPECT_FALSE(r.GetInt("Junk", &i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(r.GetShort("Short", &s));
  EXPECT_EQ(s, 0x2345);
  uint32_t c = 0;
  EXPECT_TRUE(r.GetColor("Color", &c));
  EXPECT_EQ(c, 0xFF0010u);
  EXPECT_FALSE(r.GetColor("Color2", &c));
  EXPECT_FALSE(r.GetColor("Color3", &c));
  EXPECT_TRUE(r.GetIdRef("Ref", &u));
  EXPECT_EQ(u, 0x20005u);
  EXPECT_TRUE(r.GetIdRef("RefNum", &u));
  EXPECT_EQ(u, 0x30u);
  EXPECT_FALSE(r.GetIdRef("RefBad", &u));
}

// HIDDEN works on the visible bit in reverse: it clears kUiVisible, and !HIDDEN sets it. Names
// ignore case, a semicolon separates as well as a comma, and an unknown name is skipped without
// spoiling the rest of the list.
TEST(UITemplateReader, StyleListsSetAndClearBits) {
  struct Case {
    const char* list;
    const UIStyleName* table;
    uint32_t before, after;
  };
  const Case cases[] = {
      {"HIDDEN, TABSTOP", g_uiControlStyles, kUiVisible, 0x400},
      {"!HIDDEN", g_uiControlStyles, 0, kUiVisible},
      {"0x20000", g_uiButtonStyles, kUiVisible, kUiVisible | 0x20000},
      {"!TABSTOP; disabled", g_uiControlStyles, kUiVisible | 0x400, kUiVisible | 0x200},
      {"HSCROLL", g_uiScrollStyles, kUiVisible, kUiVisible},
      {"bogus, TOGGLE", g_uiButtonStyles, kUiVisible, kUiVisible | 0x2000000},
      {"TIGHTSCROLL", g_uiListStyles, 0, 0x280000},
      {"EDIT", g_uiTextWStyles, kUiVisible, kUiVisible | 0x580000},
      {"MODAL", g_uiDialogStyles, kUiVisible, kUiVisible | 0x400},
  };
  for (const Case& c : cases) {
    uint32_t style = c.before;
    EXPECT_TRUE(ParseStyleList(c.list, &style, c.table));
    EXPECT_EQ(style, c.after) << c.list;
  }
  uint32_t style = 5;
  EXPECT_FALSE(ParseStyleList(nullptr, &style, g_uiControlStyles));
  EXPECT_EQ(style, 5u);
}

// UIFailureFn carries no user pointer, so the callback has to leave its records in a global.
std::vector<std::string> g_failures;
void RecordFailure(CWindow* control, CUITemplateReader* reader, const char* error) {
  g_failures.push_back(reader->GetSection() + ":" + (control ? "made" : "none") + ":" +
                       (error ? error : "ok"));
}

TEST(UITemplateReader, CreatesEveryControlOfTheObjectList) {
  auto ini = Ini(
      "[Menu]\nType=Dialog\nRectWH=10,20,300,200\nMinSize=200,100\nMaxSize=400,300\nEsc=Cancel\n"
      "[Menu Objects]\nFirst=\nMissing=\nOdd=\nCancel=\nZero=\n"
      "[First]\nType=Control\nRectWH=5,5,20,10\nId=1\nHelpText=First one\nUserData=9\n"
      "Style=TABSTOP\n"
      "[Odd]\nType=Gizmo\n[Cancel]\nType=control\nRect=0,0,9,9\nId=0x10081\nTargetId=First\n"
      "[Zero]\nType=Control\nId=4\nHAlign=0,0,0\nVAlign=2\n");
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  CUITemplateReader r;
  r.Init(ini.get(), "Menu Params", "Menu");
  g_failures.clear();
  EXPECT_EQ(UICreateControls(dlg, &r, RecordFailure, g_uiBasicControlTypes), ERR_NOTFOUND);
  // Missing is listed but has no section, so it is passed over without a callback. Odd has a
  // section with an unknown type, is reported without a control, and supplies the error the whole
  // run returns, although later controls succeed.
  EXPECT_EQ(g_failures, (std::vector<std::string>{"First:made:ok", "Odd:none:NOTFOUND",
                                                  "Cancel:made:ok", "Zero:made:ok"}));
  // The dialog's bottom is 20+200-1 = 219. Esc=Cancel names a section, so the escape id is that
  // section's Id.
  EXPECT_EQ(dlg->Rect().left, 10);
  EXPECT_EQ(dlg->Rect().bottom, 219);
  EXPECT_EQ(dlg->GetEscId(), 0x10081u);
  // The control listed last is the first child.
  auto* zero = KindOf<CUIControl>(dlg->FirstChild());
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->GetId(), 4);
  // An alignment list of zeros ends up with 1 in its first place, and VAlign=2, which gives one
  // number, leaves the third at 1.
  EXPECT_EQ(zero->GetHAlign()[0], 1);
  EXPECT_EQ(zero->GetHAlign()[2], 0);
  EXPECT_EQ(zero->GetVAlign()[0], 2);
  EXPECT_EQ(zero->GetVAlign()[2], 1);
  auto* first = KindOf<CUIControl>(dlg->LastChild());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Rect().left, 15);  // relative to the dialog
  EXPECT_EQ(first->Rect().right, 34);
  EXPECT_STREQ(first->GetHelpText(), "First one");
  EXPECT_EQ(first->GetUserData(), 9u);
  EXPECT_EQ(first->GetStyle() & (0x400 | kUiVisible), 0x400u | kUiVisible);
  auto* cancel = KindOf<CUIControl>(dlg->FindChild(0x10081));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->GetTargetId(), 1u);
  CUITemplateReader empty;
  EXPECT_EQ(UICreateControls(dlg, &empty, nullptr, g_uiBasicControlTypes), ERR_BADPARAMS);
  EXPECT_EQ(UICreateControls(dlg, &r, nullptr, nullptr), ERR_BADPARAMS);
}

// An unknown root type stops the run before the object list, so the valid section A must not
// produce a child.
TEST(UITemplateReader, TheRootLoaderErrorEndsTheLoad) {
  auto ini = Ini("[Menu]\nType=Nothing\n[Menu Objects]\nA=\n[A]\nType=Control\n");
  CUIHeadlessHost host(64, 48);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  CUITemplateReader r;
  r.Init(ini.get(), "", "Menu");
  EXPECT_EQ(UICreateControls(dlg, &r, nullptr, g_uiBasicControlTypes), ERR_NOTFOUND);
  EXPECT_EQ(dlg->FirstChild(), nullptr);
}

// The parameter name also stays within 39 characters: the root is cut to 32 so that the 7
// characters of " Params" fit.
TEST(UITemplateReader, RootAndParameterNamesComeFromThePath) {
  EXPECT_EQ(UITemplateRootName("MenuIni/Options.ini"), "Options");
  EXPECT_EQ(UITemplateRootName("a\\b\\c.d.ini"), "c");
  EXPECT_EQ(UITemplateRootName(std::string(50, 'x').c_str()), std::string(39, 'x'));
  EXPECT_EQ(UITemplateParamsName(std::string(39, 'y')), std::string(32, 'y') + " Params");
}

using UITemplateFiles = uitest::UiFiles;

// Absolute paths and paths that climb with ".." are refused when the section is opened. A template
// in another file is followed for one level too, so X in Deeper stays out of reach.
TEST_F(UITemplateFiles, TemplatesOfAnotherFileStayInTheGameFolders) {
  dir.Write("menuini/std.ini", "[StdButton]\nRows=2\nTemplate=Deeper\n[Deeper]\nX=1\n");
  dir.Write("menuini/test.ini",
            "[test]\nType=Dialog\nRectWH=0,0,100,50\n[test Objects]\nOk=\nBad=\nUp=\n"
            "[Ok]\nType=Control\nTemplate=menuini/std.ini, StdButton\nId=5\n"
            "[Bad]\nType=Control\nTemplate=/etc/std.ini, StdButton\n"
            "[Up]\nType=Control\nTemplate=../std.ini, StdButton\n");
  auto ini = std::make_unique<CHashIni>(100, 1000, nullptr, false);
  ASSERT_EQ(ini->Load("menuini/test.ini"), nullptr);
  CUITemplateReader r;
  r.Init(ini.get(), "", "Ok");
  int32_t rows = 0;
  EXPECT_TRUE(r.GetInt("Rows", &rows));
  EXPECT_EQ(rows, 2);
  EXPECT_FALSE(r.GetInt("X", &rows));
  EXPECT_EQ(r.OpenSection("Bad"), ERR_ACCESSDENIED);
  EXPECT_EQ(r.OpenSection("Up"), ERR_ACCESSDENIED);
  r.Release();

  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  EXPECT_EQ(dlg->LoadLayout("MenuIni/Test.ini", nullptr, nullptr, g_uiBasicControlTypes),
            nullptr);  // sections that cannot be opened are skipped
  EXPECT_NE(dlg->FindChild(5), nullptr);
  EXPECT_EQ(dlg->LoadLayout("", nullptr, nullptr, g_uiBasicControlTypes), ERR_BADPARAMS);
  EXPECT_NE(dlg->LoadLayout("menuini/none.ini", nullptr, nullptr, g_uiBasicControlTypes),
            nullptr);
}

}  // namespace
