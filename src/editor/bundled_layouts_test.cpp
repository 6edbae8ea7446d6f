// The bundled layouts of the developer windows load and carry the controls
// the program looks up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "editor/choose_dlg.h"
#include "editor/dialog_editor_dlg.h"
#include "editor/script_edit_wnd.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "persist/object_handles.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "game/scriptapi/input_controls.h"
#include "gfx/desktop.h"
#include "ui/combo_box.h"
#include "foundation/hash_ini.h"
#include "ui/template_reader.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

// Reads a bundled file, found relative to the test data folder. A file that cannot be opened gives
// an empty text, which SetUp checks for.
std::string Source(const std::string& rel) {
  std::ifstream in(std::string(DM_TESTDATA) + "/../gamedata/folder/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets up a folder with the real layouts and templates but generated fonts and pictures, and a
// headless desktop of 1024 by 768.
class BundledLayoutsTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    for (const char* f : {"menuini/std.ini", "Commonini/ChooseDlg.ini", "Commonini/DialogEdit.ini",
                          "data/interface/common/ScriptEdit.ini", "interface/Label.tml", "interface/Edit.tml",
                          "interface/Button.tml"}) {
      const std::string bytes = Source(f);
      ASSERT_FALSE(bytes.empty()) << f;
      dir.Write(f, bytes);
    }
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                          "fonts/DejaVuSansBold16.apf", "fonts/DejaVuSans14b.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    // The built pictures the templates name.
    auto frame = uitest::MakeBitmap(48, 48, [](int x, int y) { return (x + y) & 0x7FFF; });
    SaveBmp("interface/stdframe.bmp", frame.get());
    auto button = uitest::MakeBitmap(192, 40, [](int x, int y) { return (x * y) & 0x7FFF; });
    SaveBmp("interface/stdbutton.bmp", button.get());
    // EditorIni is the folder on which the tests open both editor windows; this puts one small
    // layout into it.
    dir.Write("EditorIni/a.ini", "[a]\r\nType=Dialog\r\n");
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    // OpenChooseDialog takes no parent but asks for the application's desktop, and returns 0 when
    // there is none.
    SetAppDesktop(host->Desktop());
  }
  void TearDown() override {
    // The order matters: the choose dialogs are closed while their desktop still exists, and the
    // application's pointer to the desktop is cleared before the host goes.
    CloseAllChooseDialogs();
    SetAppDesktop(nullptr);
    host.reset();
    uitest::UiFiles::TearDown();
  }
  std::unique_ptr<CUIHeadlessHost> host;
};

TEST_F(BundledLayoutsTest, DeveloperWindowsLoad) {
  const int32_t choose = OpenChooseDialog("t", "a\nb");
  EXPECT_NE(choose, 0);
  auto* script = new CZNScriptEditWnd(host->Desktop(), "EditorIni");
  EXPECT_TRUE(script->Created());
  for (uint32_t id : {0x2001u, 0x2002u, 0x2003u, 0x10080u, 0x5001u}) EXPECT_NE(script->FindChild(id), nullptr) << id;
  auto* dialog = new CDialogEditorDlg(host->Desktop(), "EditorIni/");
  EXPECT_TRUE(dialog->Created());
  for (uint32_t id : {0x3002u, 0x2000006u, 0x2000007u, 0x5002u, 0x5003u, 0x5004u, 0x5005u, 0x20101u, 0x20105u,
                      0x10080u, 0x7000u, 0x7001u, 0x7002u})
    EXPECT_NE(dialog->FindChild(id), nullptr) << std::hex << id;
  // The ids from 0x7000 end at 0x7002, so the next one must not be found.
  EXPECT_EQ(dialog->FindChild(0x7003), nullptr);
}

// The script functions open the windows only with the developer settings
// and only on folders inside the game.
TEST_F(BundledLayoutsTest, ScriptFunctionsOpenWindowsForDevelopersOnly) {
  ResetHandles();
  static const ScriptRegistration kRoutines[] = {RegisterScriptEditorFunctions, RegisterDialogEditorFunctions,
                                                 RegisterChooseFunctions};
  ASSERT_EQ(InitScriptHost(kRoutines, 3, nullptr), nullptr);
  // g_config is shared by the whole program, so it is kept here and put back at the end of the
  // test.
  const AppConfig saved = g_config;
  // Counts the desktop's direct children, so controls inside a window do not change the number.
  auto windows = [this] {
    int n = 0;
    for (CWindow* w = host->Desktop()->FirstChild(); w; w = w->Next()) ++n;
    return n;
  };
  // Compiles a script text and runs it to its end. A text that does not compile fails the test and
  // is not run.
  auto run = [](const char* source) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source, "void", &size);
    EXPECT_NE(block, nullptr) << source;
    if (block) RunCodeToCompletion(block, {});
    FreeCompiledScript(block);
  };
  // The first five calls name no folder or one inside the game. The last two leave it, one by
  // climbing up with ".." and one with an absolute path, which is why the second round expects
  // five new windows out of seven calls.
  const char* sources[] = {"_ScriptEditor();", "_ScriptEditor(\"EditorIni\");", "_DialogEditor();",
                           "_DialogEditor(\"EditorIni/\");", "_de();", "_ScriptEditor(\"../x\");",
                           "_DialogEditor(\"/tmp/\");"};
  g_config.console = 0;
  g_config.debugKeys = 0;
  const int before = windows();
  for (const char* source : sources) run(source);
  EXPECT_EQ(windows(), before) << "no developer settings: nothing opens";
  // debugKeys stays 0 in this round, so console alone has to be enough to open the windows.
  g_config.console = 1;
  for (const char* source : sources) run(source);
  EXPECT_EQ(windows(), before + 5) << "each call its own window; outside folders refused";
  g_config = saved;
  while (CWindow* w = host->Desktop()->FirstChild()) delete w;
  FreeScriptHost();
}

}  // namespace

namespace {

// Perceived brightness, 0 to 255, of a 0xRRGGBB colour.
int32_t Luma(uint32_t rgb) {
  // The weights add up to 1000, so white gives 255 and black 0. Full red, 0xFF0000, gives 299 *
  // 255 / 1000 = 76 after the integer division.
  return static_cast<int32_t>((299 * ((rgb >> 16) & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF)) / 1000);
}

}  // namespace

// Every combo box of the editor's panels draws its items in a colour that
// stands out from its ground: the panels' layouts give light text on the
// dark panel colour the boxes take. Each section that makes a combo box (its
// own Type, or the one of its template) is loaded as the panels load it,
// whether the layout places it at once or a panel makes it later from a
// template section.
TEST_F(BundledLayoutsTest, EditorComboBoxesDrawReadableText) {
  const std::string folder = std::string(DM_TESTDATA) + "/../gamedata/folder/";
  std::set<std::string> pictures;
  std::vector<std::pair<std::string, std::vector<std::string>>> layouts;
  for (const auto& e : std::filesystem::directory_iterator(folder + "EditorIni")) {
    const std::string name = "EditorIni/" + e.path().filename().string();
    const std::string text = Source(name);
    // The search also finds "PlayerCombobox", which ends in the same word.
    if (text.find("Combobox") == std::string::npos) continue;
    dir.Write(name, text);
    // Picture paths are gathered from the text itself, so that each one exists by the time a
    // section is loaded. The set keeps a picture named by several layouts from being made twice.
    const std::regex bmp("([A-Za-z0-9_/]+\\.bmp)");
    for (std::sregex_iterator m(text.begin(), text.end(), bmp), end; m != end; ++m) pictures.insert((*m)[1]);
    std::vector<std::string> sections;
    // With multiline the caret matches at the start of each line, so every "[Name]" head gives its
    // name, template sections included.
    const std::regex head("^\\[([^\\]\r\n]+)\\]", std::regex::multiline);
    for (std::sregex_iterator m(text.begin(), text.end(), head), end; m != end; ++m) sections.push_back((*m)[1]);
    layouts.emplace_back(name, sections);
  }
  // Too few layouts here would let the loops below pass with little or nothing checked.
  ASSERT_GE(layouts.size(), 10u);
  for (const std::string& p : pictures) {
    std::filesystem::create_directories(std::filesystem::path(dir.Path() + "/" + p).parent_path());
    // The contents hardly matter, since only the colours of the look are compared: one magenta
    // corner pixel on an even grey.
    SaveBmp(p.c_str(), uitest::MakeBitmap(48, 16, [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; }).get());
  }
  int32_t checked = 0;
  for (const auto& [name, sections] : layouts) {
    CHashIni ini(100, 1000, nullptr, false);
    ASSERT_STREQ(ini.Load(name.c_str()), nullptr) << name;
    int32_t combos = 0;
    for (const std::string& section : sections) {
      CUITemplateReader reader;
      reader.Init(&ini, nullptr, section.c_str());
      std::string type;
      // GetText returns an error for a section that has no Type; such sections and those of other
      // controls are skipped.
      if (reader.GetText("Type", &type) || (type != "Combobox" && type != "PlayerCombobox")) continue;
      SCOPED_TRACE(name + " [" + section + "]");
      // The table ends with a row without a name. An unknown type stops the walk there and fails
      // the check that follows.
      const UIControlType* row = GameControlRegistry;
      while (row->name && type != row->name) ++row;
      ASSERT_NE(row->name, nullptr);
      auto* dlg = new CUITemplateDlg(host->Desktop());
      CWindow* control = nullptr;
      EXPECT_STREQ(row->loader(&control, dlg, &reader), nullptr);
      CUIComboBox* c = control ? KindOf<CUIComboBox>(control) : nullptr;
      ASSERT_NE(c, nullptr);
      const UIComboLook& look = c->Look();
      // The difference is signed, so the text has to be lighter than its ground by at least 100;
      // dark text on a light ground fails too.
      EXPECT_GE(Luma(look.text) - Luma(look.back), 100) << std::hex << "text " << look.text << " on " << look.back;
      EXPECT_GE(Luma(look.selText) - Luma(look.selBack), 100) << std::hex << "selection " << look.selText << " on "
                                                               << look.selBack;
      ++combos;
      // The control is released through its own row while its parent dialog still exists.
      row->release(c);
      delete dlg;
    }
    // The layout mentions a combo box, so finding none in its sections means they were not read
    // properly.
    EXPECT_GT(combos, 0) << name;
    checked += combos;
  }
  EXPECT_GE(checked, 10);
}
