// The bundled layouts of the tools dialog and the tool panels load with the
// game's control types and carry the controls the tools look up by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/panel_test_support.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/small_controls.h"
#include "ui/combo_box.h"
#include "ui/text_w.h"

namespace {

// Puts the layouts into the test directory and loads them through the game's control registry, so
// the game's own control types are created as well as the basic ones.
class ToolLayoutsTest : public paneltest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    for (const char* f : {"EditorIni/MapToolsDlg.ini", "EditorIni/PlaceObj.ini", "EditorIni/DefaultTool.ini",
                          "EditorIni/PlaceDefence.ini", "EditorIni/DecorSettings.ini", "EditorIni/DecorDelete.ini",
                          "EditorIni/TerrainSettings.ini", "EditorIni/HeightPaintSettings.ini",
                          "EditorIni/HeightBlurSettings.ini", "EditorIni/HeightSetSettings.ini"}) {
      const std::string bytes = paneltest::Source(f);
      // An empty source stops the set-up at once and names the layout, instead of failing later as
      // a missing control.
      ASSERT_FALSE(bytes.empty()) << f;
      dir.Write(f, bytes);
    }
    // The pixel pattern carries no meaning; the tests only need a bitmap to exist under this name.
    auto sizes = uitest::MakeBitmap(100, 40, [](int x, int y) { return (x * 7 + y) & 0x7FFF; });
    SaveBmp("EditorRes/BrushSizes.bmp", sizes.get());
  }
  // The layout loaded into a fresh dialog; null (a failure noted) when it
  // does not load.
  CUITemplateDlg* Load(const char* layout) {
    // The caller owns the dialog and deletes it before loading the next.
    auto* dlg = new CUITemplateDlg(host->Desktop());
    const char* err = dlg->LoadLayout(layout, nullptr, nullptr, GameControlRegistry);
    // EXPECT records a load error and lets the test go on to the remaining layouts.
    EXPECT_EQ(err, nullptr) << layout;
    return dlg;
  }
};

// Checks first that each id exists, then that selected controls have the right type. The second
// part matters because the tools look controls up with KindOf and silently skip one of another
// type.
TEST_F(ToolLayoutsTest, EveryToolLayoutCarriesItsControls) {
  struct Case {
    const char* layout;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"EditorIni/MapToolsDlg.ini", {0x100FA, 0x1007F, 0x4002, 0x4003, 0x5000, 0x5001, 0x1000A, 0x100BB, 0x10080}},
      {"EditorIni/PlaceObj.ini", {0x6000, 0x6660, 0x6661, 0x6662, 0x6663, 0x6664}},
      {"EditorIni/DefaultTool.ini", {}},
      {"EditorIni/PlaceDefence.ini", {0xA0004, 0xB001}},
      {"EditorIni/DecorSettings.ini", {16, 17}},
      {"EditorIni/DecorDelete.ini", {16}},
      {"EditorIni/TerrainSettings.ini", {16}},
      {"EditorIni/HeightPaintSettings.ini", {16, 0x6662}},
      {"EditorIni/HeightBlurSettings.ini", {16}},
      {"EditorIni/HeightSetSettings.ini", {16, 0x6662}},
  };
  for (const Case& c : cases) {
    CUITemplateDlg* dlg = Load(c.layout);
    // The id is printed in hex to match the table. A layout with an empty list, such as
    // DefaultTool.ini, is only checked for loading.
    for (uint32_t id : c.ids) EXPECT_NE(dlg->CWindow::FindChild(int32_t(id)), nullptr) << c.layout << " " << std::hex << id;
    delete dlg;
  }
  // The kinds the tools read.
  CUITemplateDlg* place = Load("EditorIni/PlaceObj.ini");
  EXPECT_NE(KindOf<CUIComboBox>(place->CWindow::FindChild(0x6000)), nullptr);
  EXPECT_NE(KindOf<CUITextW>(place->CWindow::FindChild(0x6662)), nullptr);
  EXPECT_EQ(KindOf<CUITextW>(place->CWindow::FindChild(0x6662))->GetTextUtf8(), "10");
  delete place;
  CUITemplateDlg* decor = Load("EditorIni/DecorSettings.ini");
  auto* brush = KindOf<CZNUIBrushSize>(decor->CWindow::FindChild(16));
  // ASSERT is needed here because the next line dereferences the pointer.
  ASSERT_NE(brush, nullptr);
  // Five cells give indices 0 to 4, and ReadBrushSizeControl treats index 4 as the special last
  // size.
  EXPECT_EQ(brush->CellCount(), 5);
  EXPECT_NE(KindOf<CUITextW>(decor->CWindow::FindChild(17)), nullptr);
  delete decor;
}

}  // namespace
