// Test support (header only) for the conversation, sequence and note panels:
// the panel fixture with their layouts, their branches installed, both
// note containers, a map table of two maps ("CurrentMap/" is a plain folder), and an adventure (so the game's own branches are built).
#pragma once

#include "editor/conv_panel.h"
#include "editor/panel_test_support.h"
#include "game/gameplay/notes.h"
#include "storage/mount_lines.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace storytest {

class StoryPanelTest : public paneltest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    for (const char* f : {"EditorIni/AdvConverse.ini", "EditorIni/AdvSequence.ini", "EditorIni/AdvNotes.ini",
                          "EditorIni/AdvDeleteAll.ini"}) {
      const std::string bytes = paneltest::Source(f);
      ASSERT_FALSE(bytes.empty()) << f;
      dir.Write(f, bytes);
    }
    game->EditGameData().adventure = 1;
    dir.Write("CurrentGame/Maps/m1/map.xml", "<map name='First'/>");
    dir.Write("CurrentGame/Maps/m2/map.xml", "<map name='Second'/>");
    game->EditMapList() = {{"m1", "First"}, {"m2", "Second"}};
    CreateNoteDefinitions();
    InstallStoryBranches();
  }
  void TearDown() override {
    PanelTest::TearDown();
    for (int b = 0; b < kBranchCount; ++b) SetExplorerBranchBuilder(ExplorerBranch(b), nullptr);
    DestroyNoteDefinitions();
  }
  // Opens another explorer window and selects the item there.
  template <class T>
  T* SelectIn(CUIAdvExplorerDlg** window, const char* path) {
    *window = OpenExplorerDlg(-1, -1);
    if (!*window) return nullptr;
    CBrowseable* item = FindExplorerItem((*window)->GetBrowser(), path);
    if (!item) return nullptr;
    (*window)->GetBrowser()->SelectItem(static_cast<CUITreeBrowseable*>(item)->Node());
    host->Flush();
    return dynamic_cast<T*>((*window)->GetPanel());
  }
  // Captions of the children of the item at `path` in a window.
  std::vector<std::string> Children(CUIAdvExplorerDlg* window, const char* path) {
    std::vector<std::string> out;
    CBrowseable* node = FindExplorerItem(window->GetBrowser(), path);
    for (CBrowseable* c = node ? node->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      if (auto* t = KindOf<CUITreeBrowseable>(c)) out.push_back(t->GetCaption() ? t->GetCaption() : "");
    return out;
  }
  // Types into the edit field of a combo box.
  void TypeCombo(CWindow* panel, uint32_t id, const char* text) {
    CUIComboBox* combo = KindOf<CUIComboBox>(panel->FindChild(static_cast<int32_t>(id)));
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->GetEdit(), nullptr);
    combo->GetEdit()->SetText(text, true);
    host->Flush();
  }
  void Click(CUITemplateDlg* panel, uint32_t id) {
    ASSERT_TRUE(panel->ClickButton(id)) << std::hex << id;
    host->Flush();
  }
  bool Enabled(CWindow* panel, uint32_t id) {
    CWindow* w = panel->FindChild(static_cast<int32_t>(id));
    return w && !(w->GetStyle() & kUiDisabled);
  }
  bool Visible(CWindow* panel, uint32_t id) {
    CWindow* w = panel->FindChild(static_cast<int32_t>(id));
    return w && (w->GetStyle() & kUiVisible);
  }
  void Check(CWindow* panel, uint32_t id, bool on) {
    CUIButton* b = KindOf<CUIButton>(panel->FindChild(static_cast<int32_t>(id)));
    ASSERT_NE(b, nullptr);
    b->SetCheck(on ? 1 : 0, false);
    ASSERT_TRUE(static_cast<CUITemplateDlg*>(panel)->ClickButton(id));
    host->Flush();
  }
};

}  // namespace storytest
