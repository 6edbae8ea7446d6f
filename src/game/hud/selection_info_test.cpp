/*
 * Checks the text and numbers that the three selection controls show for units, heroes with and
 * without armies, groups and buildings. The fixture loads four small classes from files in a
 * temporary folder, builds objects from them and puts the controls on a headless desktop. A test
 * fills the controller's current selection, hands a message to the controls and reads back their
 * text, totals or pixels; changing the selection alone does not update the stored counts and
 * totals. Armies come from a global table through a replaceable lookup, which the tear-down has to
 * put back.
 */
#include "game/hud/selection_info.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/message_heap.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/hud/user_input.h"
#include "game/objects/hero.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "testsupport/temp_dir.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

using gameplay_test::GameplayTest;

// Hero-like fixture objects: a hero is an object with the hero flag whose
// army this table holds.
std::map<const CZNScriptObj*, std::vector<uint16_t>> g_armies;
// A miss in the table means "no hero". A hero without an army still has an entry, so for him the
// answer is true with an empty list.
bool ArmyOf(const CZNScriptObj* object, std::vector<uint16_t>* army) {
  auto it = g_armies.find(object);
  if (it == g_armies.end()) return false;
  *army = it->second;
  return true;
}

// Classes: 0 "Archer" (plural "Archers"), 1 "Spearman", 2 "Hall", 3 "Hero".
class SelectionInfoTest : public GameplayTest {
 protected:
  // The order matters: the class files are written and loaded by bare names, so the working folder
  // must be the temporary one and the file service mounted before the first Load.
  void SetUp() override {
    GameplayTest::SetUp();
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(16);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    const char* files[4] = {
        "<class id='Archer' cpp_class='CZNUnit'><properties display_name='Archer' "
        "display_name_plural='Archers'/></class>",
        "<class id='Spearman' cpp_class='CZNUnit'><properties display_name='Spearman' "
        "display_name_plural='Spearmen'/></class>",
        "<class id='Hall' cpp_class='CZNBuilding'><properties display_name='Hall'/></class>",
        "<class id='Hero' cpp_class='CZNUnit'><properties display_name='Hero'/></class>",
    };
    // A file's number is also its index in m_classes, which is the number Unit takes: Unit(1)
    // makes a Spearman from c1.sc.xml.
    for (int32_t i = 0; i < 4; ++i) {
      const std::string name = "c" + std::to_string(i) + ".sc.xml";
      dir.Write(name, files[i]);
      ASSERT_EQ(m_classes[i].Load(name.c_str()), nullptr);
    }
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
    SetHudArmyLookup(ArmyOf);
    name = new CZNUISelectionName(host.Desktop(), nullptr, 0x33u, 1u);
    health = new CZNUISelectionHealthText(host.Desktop(), nullptr, 0x33u, 2u);
    name->SetBuffer(nameBuffer, 256, &box.font, nullptr, 0);
    health->SetBuffer(healthBuffer, 64, &box.font, nullptr, 0);
    bar = new CZNUISelectionHealth(host.Desktop(), nullptr, kUiVisible, 3u);
    // Both edges belong to the rectangle, so the bar is 109 - 10 + 1 = 100 pixels wide and a level
    // in percent is also a distance in pixels.
    bar->SetRect(TShortRect{10, 100, 109, 109}, false, false);
  }
  // The army lookup and its table are global and would carry over into the next test. The table is
  // keyed by object addresses, so it is emptied before the base tear-down, and the selection is
  // cleared while the game that supplied it is still set up.
  void TearDown() override {
    bar->SetGradient(nullptr);
    SetHudArmyLookup(nullptr);
    g_armies.clear();
    input->current.Clear();
    GameplayTest::TearDown();
    FileMountTableFree();
    FileHooksReset();
    chdir.reset();
  }
  CZNScriptObj* Unit(int32_t cls, int32_t health = 10, int32_t maxhealth = 10) {
    CZNScriptObj* o = Make(&m_classes[cls], kMapObjUnit, 0);
    o->health = health;
    o->maxhealth = maxhealth;
    return o;
  }
  // Registers the hero in g_armies even when armySize is 0. Each member is an Archer at 30 of 40,
  // so an army of two sums to 60 of 80. The table key is the raw address, which stays the same
  // when the unique_ptr moves into m_objects.
  CZNScriptObj* Hero(const char* userName, int32_t armySize) {
    auto u = std::make_unique<CZNUnit>(&m_classes[3]);
    u->SetUserName(userName);
    u->AddFlags(kMapObjHero);
    u->SetPlayer(0);
    std::vector<uint16_t>& army = g_armies[u.get()];
    for (int32_t i = 0; i < armySize; ++i) army.push_back(Unit(0, 30, 40)->handle);
    m_objects.push_back(std::move(u));
    return m_objects.back().get();
  }
  // Replaces the selection without telling the controls; a test calls Send afterwards to make them
  // take it up.
  void Select(std::initializer_list<CZNScriptObj*> objects) {
    input->current.Clear();
    for (CZNScriptObj* o : objects) input->current.Add(o->handle);
  }
  // Calls OnMessage directly, so the effect is there when Send returns, with no queue in between.
  // The default p1 of 0 makes 0x17050002 a selection change.
  void Send(uint32_t code, uintptr_t p1 = 0) {
    for (CWindow* w : {static_cast<CWindow*>(name), static_cast<CWindow*>(health), static_cast<CWindow*>(bar)}) {
      HeapMessage msg;
      msg.id = code;
      msg.param1 = p1;
      w->OnMessage(&msg);
    }
  }

  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  char16_t nameBuffer[256] = {};
  char16_t healthBuffer[64] = {};
  UserInput* input = nullptr;
  CZNUISelectionName* name = nullptr;
  CZNUISelectionHealthText* health = nullptr;
  CZNUISelectionHealth* bar = nullptr;
};

TEST_F(SelectionInfoTest, NamesOneObjectAHeroAndGroups) {
  Select({Unit(0, 30, 40)});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "Archer");
  EXPECT_EQ(health->GetTextUtf8(), "30/40");
  Select({Hero("Ardan", 12)});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "Ardan/12 Units");
  EXPECT_EQ(health->GetTextUtf8(), "");
  Select({Hero("Ardan", 1)});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "Ardan/1 Unit");
  // A hero without an army is named and measured as any unit.
  CZNScriptObj* alone = Hero("Brenna", 0);
  alone->health = 7;
  alone->maxhealth = 9;
  Select({alone});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "Brenna");
  EXPECT_EQ(health->GetTextUtf8(), "7/9");
  // With nothing selected both texts become empty instead of keeping those of the last object.
  Select({});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "");
  EXPECT_EQ(health->GetTextUtf8(), "");
}

TEST_F(SelectionInfoTest, TheGamesHeroesNameTheirArmies) {
  // Null switches from the table to the game's own CZNHero objects, so this test covers the
  // default lookup that the other tests replace.
  SetHudArmyLookup(nullptr);
  auto hero = std::make_unique<CZNHero>(&m_classes[3]);
  hero->SetUserName("Ardan");
  hero->SetPlayer(0);
  CZNScriptObj* h = hero.get();
  m_objects.push_back(std::move(hero));
  Select({h});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "Ardan");
  // The hero stays selected while his army is filled directly; a repeated selection message is
  // enough to turn "Ardan" into "Ardan/2 Units".
  static_cast<CZNHero*>(h)->army.handles = {Unit(0)->handle, Unit(0)->handle};
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "Ardan/2 Units");
  static_cast<CZNHero*>(h)->army.handles.clear();
}

// The number before the slash is the live count, the one after it the stored count. Five are
// stored at the selection change; once two have left, 0x17050001 rebuilds the text without storing
// and gives 3/5.
TEST_F(SelectionInfoTest, AGroupKeepsItsCountUntilTheNextSelectionChange) {
  std::vector<CZNScriptObj*> five;
  for (int32_t i = 0; i < 5; ++i) five.push_back(Unit(0));
  Select({five[0], five[1], five[2], five[3], five[4]});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "5/5 Archers");
  EXPECT_EQ(health->GetTextUtf8(), "");
  input->current.Remove(five[3]->handle);
  input->current.Remove(five[4]->handle);
  Send(0x17050001);
  EXPECT_EQ(name->GetTextUtf8(), "3/5 Archers");
  // A refresh that is no selection change (p1 not 0) keeps the count too.
  Send(0x17050002, 1);
  EXPECT_EQ(name->GetTextUtf8(), "3/5 Archers");
  Select({Unit(0), Unit(1)});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "2/2 Units");
  // Two buildings (a selection only a script makes): "Buildings".
  CZNScriptObj* h1 = Make(&m_classes[2], kMapObjBuilding, 0);
  CZNScriptObj* h2 = Make(&m_classes[2], kMapObjBuilding, 0);
  CZNScriptObj* a = Unit(0);
  input->current.Clear();
  // Handles, classes and kind are set by hand. The count comes from the three handles, not the two
  // classes, and the kind decides the word "Buildings" although an Archer is among them.
  input->current.handles = {h1->handle, h2->handle, a->handle};
  input->current.classes = {&m_classes[2], &m_classes[0]};
  input->current.kind = CZNSelection::kKindBuilding;
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "3/3 Buildings");
  input->current.handles.clear();
  input->current.classes.clear();
}

// A group whose one class (or nearest common class) has no plural name in
// its class file is named as a group without one, never by the marker text
// of an unset property.
TEST_F(SelectionInfoTest, AGroupOfAClassWithoutAPluralIsNamedByItsKind) {
  CZNScriptObj* h1 = Make(&m_classes[2], kMapObjBuilding, 0);
  CZNScriptObj* h2 = Make(&m_classes[2], kMapObjBuilding, 0);
  input->current.Clear();
  input->current.handles = {h1->handle, h2->handle};
  input->current.classes = {&m_classes[2]};
  input->current.kind = CZNSelection::kKindBuilding;
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "2/2 Buildings");
  // Class 3 is used here without the hero flag and without a table entry, so these are three plain
  // units.
  Select({Unit(3), Unit(3), Unit(3)});
  Send(0x17050002);
  EXPECT_EQ(name->GetTextUtf8(), "3/3 Units");
  input->current.handles.clear();
  input->current.classes.clear();
}

TEST_F(SelectionInfoTest, TheBarsLevelAndItsTotal) {
  // 100 px, total 200, current 100, gradient 10: level left + 50, gradient
  // from left + 45; an empty total draws the level at left - 5.
  const TShortRect r{10, 0, 109, 9};
  EXPECT_EQ(CZNUISelectionHealth::LevelX(r, 100, 200, 10), 10 + 45);
  EXPECT_EQ(CZNUISelectionHealth::LevelX(r, 0, 0, 10), 10 - 5);
  // 64 bits: a large health times the width does not wrap.
  EXPECT_EQ(CZNUISelectionHealth::LevelX(r, 0x7FFFFFFF, 0x7FFFFFFF, 10), 10 + 95);
  CZNScriptObj* a = Unit(0, 100, 200);
  Select({a, Unit(0, 10, 50)});
  Send(0x17050002);
  EXPECT_EQ(bar->Total(), 250u);
  EXPECT_EQ(bar->Current(), 110u);
  // Army mode: a non-hero keeps the total at 0; a hero counts his army, and
  // a joining unit adds its maxhealth.
  bar->SetArmyMode(true);
  // The total is a stored value, so a selection change follows the switch to army mode before
  // Total is read.
  Send(0x17050002);
  EXPECT_EQ(bar->Total(), 0u);
  EXPECT_EQ(bar->Current(), 0u);
  CZNScriptObj* hero = Hero("Ardan", 2);
  Select({hero});
  Send(0x17050002);
  EXPECT_EQ(bar->Total(), 80u);
  EXPECT_EQ(bar->Current(), 60u);
  CZNScriptObj* joining = Unit(1, 20, 30);
  // The table changes before the message goes out, so the lookup already answers with the new army
  // when the bar reacts: 80 + 30 = 110.
  g_armies[hero].push_back(joining->handle);
  Send(0x17050005, joining->handle);
  EXPECT_EQ(bar->Total(), 110u);
  g_armies[hero].pop_back();
  Send(0x17050006, joining->handle);
  EXPECT_EQ(bar->Total(), 80u);
  g_armies[hero].clear();
  // Taking the unit's 30 off 80 would leave 50; the expected 0 shows that a hero with an empty
  // army has a total of 0.
  Send(0x17050006, joining->handle);
  EXPECT_EQ(bar->Total(), 0u);
}

TEST_F(SelectionInfoTest, TheBarPaintsFullGradientAndEmptyParts) {
  const uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F;
  // Column 0 supplies the colour of the full part and column 9 that of the empty part; the green
  // between them marks the gradient itself, so one pixel tells which part of the bar was drawn
  // there.
  auto gradient = uitest::MakeBitmap(10, 4, [&](int x, int) { return x == 0 ? kRed : x == 9 ? kBlue : kGreen; });
  bar->SetGradient(gradient.get());
  // Half health puts the level at 10 + 50 = 60, so the 10 pixel gradient covers x 55 to 64.
  Select({Unit(0, 100, 200)});
  Send(0x17050002);
  host.RepaintAll();
  // The middle row is 104. The image is 4 rows high, so a row 3 pixels higher already lies outside
  // the band.
  const int32_t y = (100 + 109) / 2;
  EXPECT_EQ(host.Pixel(10, y), kRed);
  EXPECT_EQ(host.Pixel(54, y), kRed);
  EXPECT_EQ(host.Pixel(55, y), kRed);  // the gradient's first column
  EXPECT_EQ(host.Pixel(56, y), kGreen);
  EXPECT_EQ(host.Pixel(64, y), kBlue);
  EXPECT_EQ(host.Pixel(109, y), kBlue);
  EXPECT_NE(host.Pixel(110, y), kBlue);  // clipped to the control
  EXPECT_NE(host.Pixel(60, y - 3), kGreen);  // the band is as high as the gradient
}

}  // namespace
