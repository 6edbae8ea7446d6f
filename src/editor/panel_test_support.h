// A fixture for the explorer's property panels: the bundled layouts over a
// headless desktop, and a bare editor game (not started) as the running
// game, whose data the panels edit.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/edit_game.h"
#include "editor/explorer.h"
#include "game/shell/game_loop.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace paneltest {

// A file that can't be opened gives an empty string and no error, which is why callers check for
// empty bytes. Binary mode keeps the bytes as they are on disk.
inline std::string Source(const std::string& rel) {
  std::ifstream in(std::string(DM_TESTDATA) + "/../gamedata/folder/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A panel that logs the change texts it receives.
class EarPanel : public CUIAdvPropertyPanel {
 public:
  // The log belongs to the test and must outlive the panel, which holds only the pointer.
  EarPanel(CWindow* parent, CBrowseable* owner, std::vector<std::string>* log)
      : CUIAdvPropertyPanel(parent, owner, 0), log(log) {}
  void OnChange(const std::string& text) override { log->push_back(text); }
  std::vector<std::string>* log;
};

// SetUp builds from the bottom up: files, then the desktop, then the game that the panels edit.
// TearDown goes the other way, so dialogs and tree items are gone before the game and desktop they
// may refer to. A derived fixture has to call both, its own objects being released before the base
// TearDown runs.
class PanelTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    for (const char* f : {"menuini/std.ini", "EditorIni/AdvExplorerDlg.ini", "EditorIni/AdvAdventure.ini",
                          "EditorIni/AdvCurMap.ini"}) {
      const std::string bytes = Source(f);
      ASSERT_FALSE(bytes.empty()) << f;
      dir.Write(f, bytes);
    }
    // One set of generated font bytes is stored under all four names, so text is laid out the same
    // in each font.
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                          "fonts/DejaVuSans13b.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    // The empty files are there for their folders, which would otherwise not exist in the test's
    // directory.
    dir.Write("interface/keep", "");
    dir.Write("EditorRes/keep", "");
    dir.Write("CurrentGame/Maps/keep", "");
    dir.Write("CurrentMap/keep", "");
    auto frame = uitest::MakeBitmap(48, 48, [](int x, int y) { return (x + y) & 0x7FFF; });
    SaveBmp("interface/stdframe.bmp", frame.get());
    auto button = uitest::MakeBitmap(192, 40, [](int x, int y) { return (x * y) & 0x7FFF; });
    SaveBmp("interface/stdbutton.bmp", button.get());
    auto thumb = uitest::MakeBitmap(48, 16, [](int x, int) { return x & 0x1F; });
    SaveBmp("interface/thumb.bmp", thumb.get());
    SaveBmp("interface/scrollup.bmp", thumb.get());
    SaveBmp("interface/scrollgrip.bmp", thumb.get());
    SaveBmp("interface/scrolltrack.bmp", frame.get());
    auto check = uitest::MakeBitmap(48, 32, [](int x, int y) { return (x ^ y) & 0x7FFF; });
    SaveBmp("interface/checkbox.bmp", check.get());
    // Two tiles of 8 by 8 pixels side by side, each in one colour.
    auto arrows = uitest::MakeBitmap(16, 8, [](int x, int) { return x < 8 ? 0x1F : 0x3E0; });
    SaveBmp("EditorRes/TreeArrows.bmp", arrows.get());
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetAppDesktop(host->Desktop());
    ResetExplorerCascade();
    game = std::make_unique<CZNEditGame>();
    // The shell only borrows the game. TearDown nulls this pointer before it frees the game
    // through the unique_ptr.
    g_shell.game = game.get();
  }
  void TearDown() override {
    CloseAllExplorerDlgs();
    DeleteEditorTreeItems();
    g_shell.game = nullptr;
    game.reset();
    SetAppDesktop(nullptr);
    host.reset();
    uitest::UiFiles::TearDown();
  }
  // Opens an explorer and selects the item at `path`; its panel as T.
  template <class T>
  T* Select(const char* path) {
    explorer = OpenExplorerDlg(0, 0);
    if (!explorer) return nullptr;
    CBrowseable* item = FindExplorerItem(explorer->GetBrowser(), path);
    if (!item) return nullptr;
    explorer->GetBrowser()->SelectItem(static_cast<CUITreeBrowseable*>(item)->Node());
    host->Flush();
    return dynamic_cast<T*>(explorer->GetPanel());
  }
  // Types into a text field as a user would: the change reaches the panel.
  void Type(CWindow* panel, uint32_t id, const char* text) {
    CUITextW* field = KindOf<CUITextW>(panel->FindChild(static_cast<int32_t>(id)));
    ASSERT_NE(field, nullptr) << std::hex << id;
    field->SetText(text, true);
    host->Flush();
  }
  std::string TextOf(CWindow* panel, uint32_t id) {
    CUITextW* field = KindOf<CUITextW>(panel->FindChild(static_cast<int32_t>(id)));
    // The marker keeps a missing field apart from an empty one in a failed comparison.
    return field ? field->GetTextUtf8() : "<none>";
  }

  std::unique_ptr<CUIHeadlessHost> host;
  std::unique_ptr<CZNEditGame> game;
  CUIAdvExplorerDlg* explorer = nullptr;
};

}  // namespace paneltest
