#include "game/hud/hud_condition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/hud/info_controls.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/game_loop.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "sprites/zn_image.h"
#include "testsupport/temp_dir.h"
#include "game/hud/help.h"
#include "game/hud/interface_wnd.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

using gameplay_test::GameplayTest;

// A back image that records the palette operations it is drawn with.
class RecordingImage : public CZNBmpImage {
 public:
  void BlitFrame(CDC*, int32_t x, int32_t y, const ImageDrawParams* params) override {
    drawnAt = {x, y};
    ops = params ? params->ops : ShaderOpList();
    ++draws;
  }
  TPoint drawnAt{0, 0};
  ShaderOpList ops;
  int32_t draws = 0;
};

// Classes: 0 "Footman" (interface 0x30), 1 "Archer" with the items flag and
// value entries, 2 "Hall" (a building), 3 "Guard" deriving from Archer.
class HudConditionTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(16);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    // Value scripts ("str OUT, Obj this") need the game's script types.
    FreeScriptHost();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    const char* files[4] = {
        "<class id='Footman' cpp_class='CZNScriptObj'><properties help='foot_help'/></class>",
        "<class id='Archer' cpp_class='CZNScriptObj'><properties interface='items'/>"
        "<value1 flags='16' help='range_help' script='return \"own\";'/>"
        "<value2 script='return \"archer\";' help='archer_help'/></class>",
        "<class id='Hall' cpp_class='CZNBuilding'/>",
        "<class id='Guard' cpp_class='CZNScriptObj'><value2 script='return \"guard\";'/></class>",
    };
    for (int32_t i = 0; i < 4; ++i) {
      const std::string name = "c" + std::to_string(i) + ".sc.xml";
      dir.Write(name, files[i]);
      ASSERT_EQ(m_classes[i].Load(name.c_str()), nullptr);
    }
    m_classes[3].SetParent(&m_classes[1]);
    m_map = new CZNMap(4096, 4096);
    SetCurrentMap(m_map);
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(GetUserInput(), input);
  }
  void TearDown() override {
    input->current.Clear();
    m_buildings.clear();
    m_objects.clear();
    SetCurrentMap(nullptr);
    delete m_map;
    GameplayTest::TearDown();
    FreeScriptHost();
    FileMountTableFree();
    FileHooksReset();
    chdir.reset();
  }
  CZNScriptObj* Unit(int32_t player, int32_t cls = 0) { return Make(&m_classes[cls], kMapObjUnit, player); }
  // A building of player 1 in a new settlement whose "canbecaptured" is as
  // given (-1: in no settlement).
  CZNScriptObj* Building(int32_t capturable) {
    auto b = std::make_unique<CZNBuilding>(&m_classes[2]);
    b->health = 10;
    b->SetPlayer(1);
    if (capturable >= 0) {
      const int32_t id = CZNSettlement::FirstFreeIndex(m_map);
      auto* st = new CZNSettlement(id, 1, nullptr, 0, 0, 0, 0, 0, 0, 0);
      if (static_cast<size_t>(id) >= m_map->settlements.size()) m_map->settlements.resize(static_cast<size_t>(id) + 1);
      m_map->settlements[static_cast<size_t>(id)] = st;
      st->deletebuildings = 0;
      st->canbecaptured = capturable;
      st->AddBuilding(b->handle);
    }
    m_buildings.push_back(std::move(b));
    return m_buildings.back().get();
  }
  // A view of one selected object with the given bar class.
  HudView View(CZNScriptObj* first, const CZNScriptClass* barClass) {
    HudView v;
    v.input = input;
    v.barClass = barClass;
    v.first = first;
    v.local = P(0);
    return v;
  }
  void Select(std::initializer_list<CZNScriptObj*> objects) {
    input->current.Clear();
    for (CZNScriptObj* o : objects) input->current.Add(o->handle);
  }

  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
  CZNMap* m_map = nullptr;
  UserInput* input = nullptr;
  std::vector<std::unique_ptr<CZNBuilding>> m_buildings;
};

TEST_F(HudConditionTest, ShowVisionFollowsTheOwnersViewSharing) {
  HudCondition vision;
  vision.relationMask = kHudShowVision;
  CZNScriptObj* enemy = Unit(1);
  CZNScriptObj* ally = Unit(2);
  P(1)->SetDiplomacy(P(0), 0);
  P(2)->SetDiplomacy(P(0), 0x1 | 0x10);
  EXPECT_FALSE(vision.TestWith(View(enemy, &m_classes[0])));
  EXPECT_TRUE(vision.TestWith(View(ally, &m_classes[0])));
  // One's own objects: every bit but cover.
  EXPECT_TRUE(vision.TestWith(View(Unit(0), &m_classes[0])));
  HudCondition cover;
  cover.relationMask = kHudShowCover;
  EXPECT_FALSE(cover.TestWith(View(Unit(0), &m_classes[0])));
}

TEST_F(HudConditionTest, MaskZeroShowsOnlyForAnUncapturableSettlementBuilding) {
  HudCondition none;
  none.relationMask = 0;
  struct Case {
    CZNScriptObj* first;
    bool shown;
    const char* what;
  } cases[] = {
      {Unit(0), false, "own unit"},
      {Building(0), true, "building, canbecaptured 0"},
      {Building(1), false, "building, canbecaptured 1"},
      {Building(-1), false, "building in no settlement"},
      {nullptr, false, "nothing selected"},
  };
  for (const Case& c : cases) EXPECT_EQ(none.TestWith(View(c.first, &m_classes[0])), c.shown) << c.what;
  // ShowAll shows whatever is selected.
  EXPECT_TRUE(HudConditionRelationTest(View(nullptr, &m_classes[0]), kHudShowAll));
}

TEST_F(HudConditionTest, InterfaceMaskAndValueEntryFlags) {
  HudCondition items;
  items.relationMask = kHudShowAll;
  items.interfaceMask = kHudItems;
  CZNScriptObj* own = Unit(0);
  EXPECT_FALSE(items.TestWith(View(own, &m_classes[0])));  // Footman lacks items
  EXPECT_TRUE(items.TestWith(View(own, &m_classes[1])));
  // A value index takes the entry's flags (value1: share view) instead.
  HudCondition value;
  value.relationMask = kHudShowAll;
  value.valueIndex = 1;
  CZNScriptObj* enemy = Unit(1);
  P(1)->SetDiplomacy(P(0), 0);
  EXPECT_FALSE(value.TestWith(View(enemy, &m_classes[1])));
  P(1)->SetDiplomacy(P(0), 0x10);
  EXPECT_TRUE(value.TestWith(View(enemy, &m_classes[1])));
  // No controller or no bar class: never shown.
  HudView noInput = View(own, &m_classes[1]);
  noInput.input = nullptr;
  EXPECT_FALSE(items.TestWith(noInput));
  EXPECT_FALSE(items.TestWith(View(own, nullptr)));
}

TEST_F(HudConditionTest, ThumbnailColourAndShading) {
  CUIHeadlessHost host(320, 240);
  auto* thumb = new CZNUIThumbnail(host.Desktop(), nullptr, kUiVisible, 1);
  thumb->SetRect(TShortRect{4, 6, 67, 69}, false, false);
  auto* back = new RecordingImage();
  thumb->SetBackImage(back);
  P(1)->SetDiplomacy(P(0), 0);
  P(2)->SetDiplomacy(P(0), 0);
  struct Case {
    std::vector<int32_t> owners;
    int32_t colour;
  } cases[] = {{{}, 15}, {{3, 3, 3}, 3}, {{1, 2, 1}, 15}, {{2}, 2}};
  for (const Case& c : cases) {
    // Handles set as they are: a look-only selection may mix owners.
    input->current.handles.clear();
    for (int32_t owner : c.owners) input->current.handles.push_back(Unit(owner)->handle);
    EXPECT_EQ(CZNUIThumbnail::OwnerColour(input), c.colour) << c.owners.size();
  }
  // A unit of player 3 (its class is the bar class): the back image is
  // shaded with player colour 3 + 1.
  Select({Unit(3)});
  host.RepaintAll();
  ASSERT_GE(back->draws, 1);
  EXPECT_EQ(back->drawnAt.x, 4);
  EXPECT_EQ(back->drawnAt.y, 6);
  ASSERT_EQ(back->ops.count, 1);
  EXPECT_EQ(back->ops.values[0], 4);
  EXPECT_EQ(back->ops.mask & 0xFF, SHADER_OP_PLAYER_RAMP);
  delete thumb;
}

TEST_F(HudConditionTest, ThumbnailPictureClass) {
  CZNScriptObj* a = Unit(0, 1);
  CZNScriptObj* b = Unit(0, 1);
  CZNScriptObj* c = Unit(0, 1);
  CZNScriptObj* d = Unit(0, 0);
  Select({a, b, c});
  EXPECT_EQ(CZNUIThumbnail::PictureClass(View(a, &m_classes[2])), &m_classes[1]);
  Select({a, b, d});
  EXPECT_EQ(CZNUIThumbnail::PictureClass(View(a, &m_classes[2])), &m_classes[2]);
  Select({d});
  EXPECT_EQ(CZNUIThumbnail::PictureClass(View(d, &m_classes[2])), &m_classes[0]);
}

TEST_F(HudConditionTest, ValueScriptsAndTheRunTimeWatch) {
  CZNScriptObj* guard = Unit(0, 3);
  // Guard's own entry 2 runs for a Guard bar class.
  EXPECT_EQ(HudValueClass(&m_classes[3], 2), &m_classes[3]);
  EXPECT_EQ(CZNUIInfobarText::RunValueScript(View(guard, &m_classes[3]), 2), "guard");
  EXPECT_EQ(CZNUIInfobarText::RunValueScript(View(nullptr, &m_classes[3]), 2), "guard");
  // A watch set at run time on the parent (state 2) wins over the class's own.
  const_cast<ClassValueDisplay&>(m_classes[1].GetValueDisplay(2)).defined = 2;
  EXPECT_EQ(HudValueClass(&m_classes[3], 2), &m_classes[1]);
  EXPECT_EQ(CZNUIInfobarText::RunValueScript(View(guard, &m_classes[3]), 2), "archer");
  // No script: empty text; no class or a bad index: nothing.
  EXPECT_EQ(CZNUIInfobarText::RunValueScript(View(guard, &m_classes[0]), 2), "");
  EXPECT_EQ(HudValueClass(nullptr, 2), nullptr);
  EXPECT_EQ(HudValueClass(&m_classes[1], 4), nullptr);
  EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// The info controls inside a panel over a real selection: the text shows
// its script's result, the right release opens the entry's help once the
// panel's help is ready, the thumbnail opens its class's help.
TEST_F(HudConditionTest, InfoControlsPaintAndOpenHelp) {
  CUIHeadlessHost host(320, 80, 1000);
  uitest::BoxFont font;
  std::vector<char16_t> buffer(128);
  auto* panel = new CZNInterfaceWnd(host.Desktop(), nullptr);
  panel->SetRect(TShortRect{0, 0, 319, 79}, false, false);
  auto* text = new CZNUIInfobarText(panel, nullptr, 0x33, 1);
  text->SetRect(TShortRect{10, 10, 109, 23}, false, false);
  text->SetBuffer(buffer.data(), 128, &font.font, nullptr, 0);
  text->Condition().valueIndex = 2;
  text->Condition().relationMask = kHudShowAll;
  auto* thumb = new CZNUIThumbnail(panel, nullptr, kUiVisible, 2);
  thumb->SetRect(TShortRect{200, 0, 263, 63}, false, false);
  panel->OnCreate();
  ResetHelpRecord();
  Select({Unit(0, 3)});
  host.RepaintAll();
  EXPECT_EQ(text->GetTextUtf8(), "guard");
  panel->OnMouseNotify(kMouseEnter, TShortPoint{50, 15});
  text->OnMouseNotify(kPanelMouseRUp, TShortPoint{50, 15});
  EXPECT_EQ(GetHelpOpenCount(), 0u) << "help before 500 ms";
  host.Advance(600);
  text->OnMouseNotify(kPanelMouseRUp, TShortPoint{50, 15});
  EXPECT_EQ(GetHelpOpenCount(), 0u) << "Guard's entry 2 has no help topic";
  // A watch on the parent's entry: its script and its help win.
  const_cast<ClassValueDisplay&>(m_classes[1].GetValueDisplay(2)).defined = 2;
  host.RepaintAll();
  EXPECT_EQ(text->GetTextUtf8(), "archer");
  text->OnMouseNotify(kPanelMouseRUp, TShortPoint{50, 15});
  EXPECT_EQ(GetLastHelpTopic(), "archer_help");
  Select({Unit(0, 0)});
  thumb->OnMouseNotify(kPanelMouseRUp, TShortPoint{210, 10});
  EXPECT_EQ(GetLastHelpTopic(), "foot_help");
  // In the editor the text is neither set nor painted: the footman's empty
  // value only shows once the editor is left.
  g_shell.editor = true;
  host.RepaintAll();
  g_shell.editor = false;
  EXPECT_EQ(text->GetTextUtf8(), "archer");
  host.RepaintAll();
  EXPECT_EQ(text->GetTextUtf8(), "");
  // Nothing selected: no bar class, the text is not painted anew.
  input->current.Clear();
  EXPECT_FALSE(text->Condition().Test());
  delete panel;
}

}  // namespace
