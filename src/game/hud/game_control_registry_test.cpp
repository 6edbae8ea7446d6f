/*
 * Checks the control registry on two levels: the row table and the condition keys are tested
 * directly, while the loaders run through real dialogs built from ini text on a headless desktop.
 * The GameLoaders fixture writes a bitmap and a font to disk; its Load helper wraps a test's
 * sections into a dialog template, loads it with GameControlRegistry and leaves the dialog in dlg,
 * where Child looks controls up by id. Messages are checked by opening the log around a load and
 * reading the file back. The translation table and the menu background hooks are global, so tests
 * that set them clear them again.
 */
#include "game/hud/game_control_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/hud/hud_condition.h"
#include "game/hud/info_controls.h"
#include "game/hud/interface_wnd.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

// The order is part of the contract: lookup takes the first match, and the index checks here and
// in TypeNamesIgnoreCase count on these positions.
TEST(GameControlRegistry, RowsInOrder) {
  const std::vector<std::string> expected = {
      "List",          "SpinButton",      "Spin",        "Window",      "Control",
      "Combobox",      "PlayerCombobox",  "Dialog",      "Button",      "TextW",
      "EditW",         "Text",            "Edit",        "Frame",       "Background",
      "DarkFrame",     "Scroll",          "ImageButton", "SelectionName", "SelectionHealth",
      "SelectionHealthText", "UIInventory", "BuildingQueue", "UIHolder", "ZNButton",
      "Icon",          "InfobarIcon",     "InfobarText", "Thumbnail",   "BrushSize",
      "BmpScroll",     "Combiner",        "ZNMenuBack"};
  std::vector<std::string> names;
  // The walk ends at the first row without a name, so a gap in the middle would shorten the list
  // and fail the comparison.
  for (const UIControlType* r = GameControlRegistry; r->name; ++r) names.push_back(r->name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(static_cast<int32_t>(names.size()), kGameControlTypeCount);
  EXPECT_EQ(GameControlRegistry[kGameControlTypeCount].loader, nullptr);
  // Releases of the basic types come from the basic registry.
  EXPECT_EQ(GameControlRegistry[0].release, UIFindControlType(g_uiBasicControlTypes, "List")->release);
  // Row 9 is TextW: a type whose loader translates still needs a release function.
  EXPECT_NE(GameControlRegistry[9].release, nullptr);
  // ImageButton takes the Button style names; InfobarText only the common ones.
  EXPECT_EQ(GameControlRegistry[17].styles, g_uiButtonStyles);
  EXPECT_EQ(GameControlRegistry[27].styles, g_uiControlStyles);
}

// The result is compared with the address of a table row, so the lookup has to return the row
// itself. Row 11 is Text and row 25 is Icon.
TEST(GameControlRegistry, TypeNamesIgnoreCase) {
  for (const char* name : {"text", "TEXT", "Text"})
    EXPECT_EQ(UIFindControlType(GameControlRegistry, name), &GameControlRegistry[11]) << name;
  EXPECT_EQ(UIFindControlType(GameControlRegistry, "icon"), &GameControlRegistry[25]);
  // The whole name has to match; a known type name with a letter added finds nothing.
  EXPECT_EQ(UIFindControlType(GameControlRegistry, "Texts"), nullptr);
}

// Condition keys of one section, as a table of cases.
TEST(GameControlRegistry, ConditionKeys) {
  struct Case {
    const char* keys;  // "key=value;..."
    // All bits set when no interface key is present, else the bits of the keys present. "queue=no"
    // still gives 0x2, because presence counts and not the value; the six keys of the "holder"
    // case add up to 0xF5.
    uint32_t interfaceMask;
    // The sum of the Show bits set to "yes" in any case: ShowVision (0x10) and ShowCeaseFire (0x1)
    // give 0x11, while "no" and "1" add nothing.
    uint32_t relationMask;
    // -1 when Value is absent or, as in "Value=x", not a number.
    int32_t valueIndex;
  } cases[] = {
      {"", 0xFFFFFFFFu, 0, -1},
      {"ShowVision=YES", 0xFFFFFFFFu, 0x10, -1},
      {"ShowVision=1", 0xFFFFFFFFu, 0, -1},
      {"ShowVision=yes;ShowCeaseFire=Yes;ShowCover=no", 0xFFFFFFFFu, 0x11, -1},
      {"ShowAll=yes;ShowSupport=yes;ShowControl=yes", 0xFFFFFFFFu, 0x80000024u, -1},
      {"queue=no", 0x2, 0, -1},
      {"holder=;items=1;thumbnail=x;health=;armyhealth=;empty=", 0xF5, 0, -1},
      {"Value=2;ShowAll=yes", 0xFFFFFFFFu, 0x80000000u, 2},
      {"Value=x", 0xFFFFFFFFu, 0, -1},
  };
  for (const Case& c : cases) {
    // A new ini for each case, so keys of one case can't show up in the next.
    CHashIni ini(8, 64, nullptr, false);
    ini.SetString("S", "Type", "Icon");
    std::stringstream keys(c.keys);
    std::string kv;
    while (std::getline(keys, kv, ';')) {
      // Splits at the first '=', so "holder=" stores an empty value under a key that is present.
      // An entry needs its '=': without one, npos + 1 wraps to 0 and the whole entry would become
      // both key and value.
      const size_t eq = kv.find('=');
      ini.SetString("S", kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
    CUITemplateReader reader;
    // The parameter section comes first, the control's own section second; the condition keys are
    // read from the latter.
    reader.Init(&ini, "", "S");
    HudCondition cond;
    ReadHudCondition(&reader, &cond);
    EXPECT_EQ(cond.interfaceMask, c.interfaceMask) << c.keys;
    EXPECT_EQ(cond.relationMask, c.relationMask) << c.keys;
    EXPECT_EQ(cond.valueIndex, c.valueIndex) << c.keys;
  }
}

class GameLoaders : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    // White with a magenta corner at (0, 0) and a blue pixel at (1, 0).
    auto icon = uitest::MakeBitmap(8, 6, [](int x, int y) {
      // 15-bit colours: 0x7C1F has red and blue at 31, 0x001F blue alone, 0x7FFF all three. The
      // two odd pixels show which point a loader sampled.
      return (x == 0 && y == 0) ? 0x7C1F : (x == 1 && y == 0) ? 0x001F : 0x7FFF;
    });
    SaveBmp("icon.bmp", icon.get());
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("box.apf", std::string(font.begin(), font.end()));
    // Saved here and restored in TearDown, so the global is put back even when an ASSERT leaves a
    // test early.
    m_savedTranslation = g_gameTranslation;
  }
  void TearDown() override {
    // The dialog goes while the base fixture is still up, since its controls give their images
    // back to the resource locator. Tests that delete it themselves set dlg to null, which makes
    // this a no-op.
    delete dlg;
    g_gameTranslation = m_savedTranslation;
    uitest::UiFiles::TearDown();
  }
  // `objects` holds the "Name=" lines that list the dialog's children, `body` their sections.
  // Answers LoadLayout's error, null on success; the dialog stays in dlg either way, so a failed
  // load can still be inspected.
  const char* Load(const std::string& objects, const std::string& body) {
    dir.Write("t.ini", "[t]\nType=Dialog\nRectWH=0,0,320,240\n[t Objects]\n" + objects + body);
    // Replaces the pointer without freeing the old dialog: a test that loads twice deletes the
    // first one itself.
    dlg = new CUITemplateDlg(host.Desktop());
    return dlg->LoadLayout("t.ini", nullptr, nullptr, GameControlRegistry);
  }
  // Runs `fn` with the log open and returns the file's bytes. The log is closed before reading,
  // and binary mode keeps the "\r\n" that one test searches for.
  std::string LogOf(const std::function<void()>& fn) {
    EXPECT_EQ(GetLog()->Open("log.txt"), nullptr);
    fn();
    GetLog()->Close();
    std::ifstream in(dir.Path() + "/log.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  template <class T>
  T* Child(uint32_t id) {
    // Null when no child has the id and also when the child is of another class, so callers assert
    // the result before use.
    return dynamic_cast<T*>(dlg->FindChild(static_cast<int32_t>(id)));
  }

  CUIHeadlessHost host{320, 240};
  CUITemplateDlg* dlg = nullptr;
  CTranslationTable* m_savedTranslation = nullptr;
};

TEST_F(GameLoaders, TextIsTranslatedInItsContextAndTheIniKeepsIt) {
  // "OK" has a plain entry besides the one for its context. Getting "Fine" therefore proves that
  // the context was used; "Plain" would mean it was dropped.
  dir.Write("lang.xml",
            "<?xml version=\"1.0\"?>\n<translationtable>\n"
            "<translationtableentry text=\"OK@Options Params:OkBtn\" result=\"Fine\"/>\n"
            "<translationtableentry text=\"OK\" result=\"Plain\"/>\n"
            "<translationtableentry text=\"Go@Options Params:Start\" result=\"Los\"/>\n"
            "</translationtable>\n");
  CTranslationTable table;
  ASSERT_EQ(table.Load("lang.xml"), nullptr);
  g_gameTranslation = &table;
  CHashIni ini(8, 64, nullptr, false);
  ini.SetString("Options", "Type", "Dialog");
  ini.SetString("Options Params", "Unused", "1");
  ini.SetString("Options Objects", "OkBtn", "");
  ini.SetString("Options Objects", "Start", "");
  ini.SetString("OkBtn", "Type", "Text");
  ini.SetString("OkBtn", "Id", "1");
  ini.SetString("OkBtn", "Font", "box.apf");
  ini.SetString("OkBtn", "Text", "OK");
  ini.SetString("Start", "Type", "Button");
  ini.SetString("Start", "HelpText", "Go");
  // The second pass reads the ini the first one changed. The text is by then "Fine", for which the
  // table has no entry, so it has to come through unaltered.
  for (int pass = 0; pass < 2; ++pass) {
    auto* root = new CUITemplateDlg(host.Desktop());
    CUITemplateReader reader;
    reader.Init(&ini, "Options Params", "Options");
    // Creating the controls directly from the test's own ini lets the values written back be read
    // below.
    UICreateControls(root, &reader, nullptr, GameControlRegistry);
    auto* text = dynamic_cast<CUITextW*>(root->FindChild(1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetTextUtf8(), "Fine") << pass;
    EXPECT_STREQ(ini.GetString("OkBtn", "Text"), "Fine") << pass;
    EXPECT_STREQ(ini.GetString("Start", "HelpText"), "Los") << pass;
    delete root;
  }
  // Cleared before `table` leaves scope, so the global doesn't point at a destroyed object.
  g_gameTranslation = nullptr;
}

TEST_F(GameLoaders, WithoutAParameterSectionTheContextStartsEmpty) {
  dir.Write("lang.xml",
            "<?xml version=\"1.0\"?>\n<translationtable>\n"
            "<translationtableentry text=\"OK@:OkBtn\" result=\"Bare\"/>\n"
            "</translationtable>\n");
  CTranslationTable table;
  ASSERT_EQ(table.Load("lang.xml"), nullptr);
  g_gameTranslation = &table;
  // Load gives no parameter section, so the context is ":OkBtn" and the entry looked up is
  // "OK@:OkBtn".
  EXPECT_EQ(Load("OkBtn=\n", "[OkBtn]\nType=TextW\nId=1\nFont=box.apf\nText=OK\n"), nullptr);
  auto* text = Child<CUITextW>(1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetTextUtf8(), "Bare");
  g_gameTranslation = nullptr;
}

TEST_F(GameLoaders, IconWithoutImageIsKeptAndReported) {
  std::string log = LogOf([&] {
    EXPECT_EQ(Load("A=\n", "[A]\nType=Icon\nId=1\nShowAll=yes\n"), ERR_INVALIDFORMAT);
  });
  EXPECT_NE(log.find("\r\n Icon not found while loading an 'Icon' control!"), std::string::npos) << log;
  // The control stays in the dialog, without its later keys (Id, condition).
  int32_t icons = 0;
  // Walks the children because the id was never read: Child(1) would not find this icon.
  for (CWindow* c = dlg->FirstChild(); c; c = c->Next())
    if (auto* icon = dynamic_cast<CZNUIIcon*>(c)) {
      ++icons;
      EXPECT_EQ(icon->GetId(), 0);
      EXPECT_EQ(icon->GetImage(), nullptr);
      EXPECT_EQ(icon->Condition().relationMask, kHudShowAll);  // the default, untouched
    }
  EXPECT_EQ(icons, 1);
}

TEST_F(GameLoaders, IconTakesItsTransparentColourFromThePoint) {
  // A names a point, B none, and C one with a negative y. A point counts when both coordinates are
  // 0 or more, so A alone gets a colour and the others keep -1.
  EXPECT_EQ(Load("A=\nB=\nC=\n",
                 "[A]\nType=Icon\nId=1\nImage=icon.bmp, 0, 0\nRectWH=10,20,8,6\nShowVision=yes\nitems=\n"
                 "[B]\nType=Icon\nId=2\nImage=icon.bmp\nValue=3\n"
                 "[C]\nType=Icon\nId=3\nImage=icon.bmp, 1, -1\n"),
            nullptr);
  auto* a = Child<CZNUIIcon>(1);
  auto* b = Child<CZNUIIcon>(2);
  auto* c = Child<CZNUIIcon>(3);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetTransparent(), 0x7C1F);
  EXPECT_EQ(b->GetTransparent(), -1);
  EXPECT_EQ(c->GetTransparent(), -1);
  EXPECT_EQ(a->GetStyle() & 0x33, 0x33u);
  EXPECT_EQ(a->Condition().relationMask, kHudShowVision);
  EXPECT_EQ(a->Condition().interfaceMask, kHudItems);
  EXPECT_EQ(b->Condition().valueIndex, 3);
  // Hit only on opaque pixels (the condition ignored: no game here).
  a->SetIgnoreCondition(true);
  EXPECT_FALSE(a->HitTest(TShortPoint{10, 20}));  // the transparent corner
  // The control starts at (10, 20), so (11, 20) is image pixel (1, 0), blue and opaque, and (17,
  // 25) is (7, 5), the last pixel of the 8 by 6 image.
  EXPECT_TRUE(a->HitTest(TShortPoint{11, 20}));
  EXPECT_TRUE(a->HitTest(TShortPoint{17, 25}));
  EXPECT_FALSE(a->HitTest(TShortPoint{18, 25}));  // beyond the control
  a->SetIgnoreCondition(false);
  EXPECT_FALSE(a->HitTest(TShortPoint{11, 20}));  // no controller: hidden
  // The image is shared through the cache and given back with the icons.
  EXPECT_EQ(KindOf<CRLCache>(g_resourceLocator)->GetLockCount(RES_TYPE_BITMAP, "icon.bmp"), 3);
  // Deleted by hand so the lock count can be checked while the cache still exists; null keeps
  // TearDown from deleting it again.
  delete dlg;
  dlg = nullptr;
  EXPECT_EQ(KindOf<CRLCache>(g_resourceLocator)->GetLockCount(RES_TYPE_BITMAP, "icon.bmp"), 0);
}

TEST_F(GameLoaders, InfoControlsReadTheirConditions) {
  // B has no Value key and C has one, which separates the starting index from one that was read.
  EXPECT_EQ(Load("A=\nB=\nC=\n",
                 "[A]\nType=InfobarIcon\nId=1\nValue=1\n"
                 "[B]\nType=InfobarText\nId=2\nFont=box.apf\nShowControl=yes\n"
                 "[C]\nType=InfobarText\nId=3\nFont=box.apf\nValue=2\n"),
            nullptr);
  auto* a = Child<CZNUIInfobarIcon>(1);
  auto* b = Child<CZNUIInfobarText>(2);
  auto* c = Child<CZNUIInfobarText>(3);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->Condition().valueIndex, 1);
  EXPECT_EQ(b->Condition().valueIndex, 0);  // InfobarText starts at entry 0
  EXPECT_EQ(b->Condition().relationMask, kHudShowControl);
  EXPECT_EQ(c->Condition().valueIndex, 2);
  EXPECT_EQ(b->GetStyle() & 0x33, 0x33u);
  // A text control answers the class name of its base.
  EXPECT_STREQ(b->GetClassName(), "CUITextW");
}

TEST_F(GameLoaders, FailuresAndStandInRows) {
  struct Case {
    // The two Thumbnail cases, a missing key and a missing file, must end in the same message.
    // BmpScroll gets a valid Image so that Speed is what fails.
    const char* section;
    const char* error;
    // Null skips the log check. ZNMenuBack answers "NOTFOUND" while no hooks are set, so this case
    // relies on other tests clearing theirs.
    const char* message;
  } cases[] = {
      {"Type=Thumbnail\nId=1\n", ERR_INVALIDFORMAT,
       "'BackImage' key not found or has invalid value while loading a 'Thumbnail' control!"},
      {"Type=Thumbnail\nId=1\nBackImage=missing.rle\n", ERR_INVALIDFORMAT,
       "'BackImage' key not found or has invalid value while loading a 'Thumbnail' control!"},
      {"Type=SelectionHealth\nId=1\n", ERR_INVALIDFORMAT,
       "'GradientImage' key not found or has invalid value while loading a 'SelectionHealth' control!"},
      {"Type=BmpScroll\nId=1\nImage=icon.bmp\n", ERR_INVALIDFORMAT,
       "'Speed' key not found or has invalid value while loading a 'BmpScroll' control!"},
      {"Type=ZNMenuBack\nId=1\n", ERR_NOTFOUND, nullptr},
  };
  for (const Case& c : cases) {
    delete dlg;
    dlg = nullptr;
    const char* err = nullptr;
    const std::string log = LogOf([&] { err = Load("A=\n", std::string("[A]\n") + c.section); });
    // Both sides are char pointers, so addresses are compared: a loader must return the shared
    // error constant, not an equal text.
    EXPECT_EQ(err, c.error) << c.section;
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << c.section << log;
    }
  }
}

}  // namespace

namespace {

// The menu background through the front end's hooks: a dark frame, a
// frame grown by its offsets, a centred text and two ornaments that ignore
// HUD conditions; a missing ornament is reported.
struct MenuBackRecord {
  // The members are static because the hooks are plain function pointers and can't carry an
  // object. The recorded pointers are to be read before the dialog is deleted.
  static inline CUIControl* back = nullptr;
  static inline ZNMenuBackParts parts;
  static inline int32_t arranged = 0;
  static CUIControl* Create(CWindow* parent) {
    // Created inactive so the test can see that the flag is gone after loading.
    back = new CUIControl(parent, nullptr, kUiVisible | kUiInactive, 0, 0, nullptr);
    return back;
  }
  static void Arrange(CUIControl*, const ZNMenuBackParts& p) {
    parts = p;
    ++arranged;
  }
};

TEST_F(GameLoaders, MenuBackgroundThroughTheFrontEndsHooks) {
  auto frame = uitest::MakeBitmap(30, 30, [](int, int) { return 0x1234; });
  SaveBmp("frame.bmp", frame.get());
  ZNMenuBackHooks hooks;
  hooks.create = MenuBackRecord::Create;
  hooks.arrange = MenuBackRecord::Arrange;
  SetZNMenuBackHooks(&hooks);
  // The counter is static and would keep its value if the test ran again in the same process.
  MenuBackRecord::arranged = 0;
  EXPECT_EQ(Load("M=\n",
                 "[M]\nType=ZNMenuBack\nId=9\nTextId=10\nRectWH=20,30,100,50\nImage=frame.bmp\n"
                 "Font=box.apf\nText=Title\ntopOffs=2\nleftOffs=3\nrightOffs=4\nbottomOffs=5\nTextYPos=6\n"
                 "BulletYPos=7\nBulletTextDist=8\nLeftImage=icon.bmp, 0, 0\nRightImage=icon.bmp\n"),
            nullptr);
  ASSERT_EQ(MenuBackRecord::arranged, 1);
  const ZNMenuBackParts& p = MenuBackRecord::parts;
  EXPECT_EQ(MenuBackRecord::back->GetId(), 9);
  EXPECT_EQ(MenuBackRecord::back->GetStyle() & kUiInactive, 0u);
  ASSERT_TRUE(p.darkFrame && p.frame && p.text && p.left && p.right);
  // RectWH=20,30,100,50 covers 20 to 119 across and 30 to 79 down, both ends included. The offsets
  // push each edge outwards: left 17, top 28, right 123, bottom 84.
  EXPECT_EQ(p.frame->Rect().left, 20 - 3);
  EXPECT_EQ(p.frame->Rect().top, 30 - 2);
  EXPECT_EQ(p.frame->Rect().right, 119 + 4);
  EXPECT_EQ(p.frame->Rect().bottom, 79 + 5);
  // Id goes to the background and TextId to the text; the frame keeps 0.
  EXPECT_EQ(p.frame->GetId(), 0);
  EXPECT_EQ(p.text->GetId(), 10);
  EXPECT_EQ(p.text->GetTextUtf8(), "Title");
  // TextYPos counts from the control's top, not from the grown frame: 30 + 6 = 36. The bottom is
  // one line and 2 more below, at 50.
  EXPECT_EQ(p.text->Rect().top, 30 + 6);
  EXPECT_EQ(p.text->Rect().bottom, 30 + 6 + 12 + 2);  // the box font's line is 12
  EXPECT_EQ(p.text->GetStyle() & 0x3000000u, 0x3000000u);
  EXPECT_EQ(p.bulletYPos, 7u);
  EXPECT_EQ(p.bulletTextDist, 8u);
  EXPECT_TRUE(p.left->IgnoresCondition());
  EXPECT_EQ(p.left->GetTransparent(), 0x7C1F);
  EXPECT_EQ(p.right->GetTransparent(), -1);
  delete dlg;
  dlg = nullptr;
  const std::string log = LogOf([&] {
    // RightImage is given, so the left ornament is the one that is missing.
    EXPECT_EQ(Load("M=\n", "[M]\nType=ZNMenuBack\nImage=frame.bmp\nFont=box.apf\nRightImage=icon.bmp\n"),
              ERR_INVALIDFORMAT);
  });
  // The message says "LeftIcon" and "MenuFrame", although the key is LeftImage and the type
  // ZNMenuBack.
  EXPECT_NE(log.find("LeftIcon not found while loading an 'MenuFrame' control!"), std::string::npos) << log;
  // FailuresAndStandInRows expects "NOTFOUND" from this row, which holds only without hooks.
  SetZNMenuBackHooks(nullptr);
}

}  // namespace
