// The holder panel and the inventory row on the game-screen fixture: groups
// of armies and mixed selections, marking and picking, attaching to a hero
// through the "attach" command, the inventory's items, drag rules, drops
// and glow; and the controller's hero rules (bar class, splitting an army).
#include "game/hud/holder_panel.h"
#include "game/hud/inventory_panel.h"

#include <gtest/gtest.h>

#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/hud/bars_test_support.h"
#include "game/objects/hero.h"
#include "game/objects/item_holder.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "ui/ui_test_support.h"

namespace {

using bars_test::BarsTest;

TShortRect HolderPanelR(int32_t l, int32_t t, int32_t r, int32_t b) {
  return TShortRect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
}

// Gives the tests one holder panel with two frame bitmaps. Helpers link armies, select objects and
// read the resulting row back as plain vectors, so that a test compares whole rows. The inventory
// fixture derives from it.
class HolderPanelTest : public BarsTest {
 protected:
  void SetUp() override {
    auto cls = [&](const char* file, const std::string& head, const char* props) {
      dir.Write(std::string("classes/") + file,
                head + "<method sig='idle' vs='s/idle.vs'/><properties " + props + "/></class>");
    };
    cls("spear.sc.xml", "<class id='Spearman' parent='Soldier' cpp_class='CZNUnit'>",
        "display_name='Spearman' display_name_plural='Spearmen' maxhealth='40' inventory_size='4' itemmanage='1'");
    cls("bow.sc.xml", "<class id='Bowman' parent='Soldier' cpp_class='CZNUnit'>",
        "display_name='Bowman' maxhealth='40' inventory_size='4' itemmanage='0'");
    cls("chief.sc.xml", "<class id='Chief' parent='Hero' cpp_class='CZNHero'>",
        "display_name='Ardan' maxhealth='90' max_army='12'");
    cls("lord.sc.xml", "<class id='Lord' parent='Hero' cpp_class='CZNHero'>", "display_name='Brenn' maxhealth='90' max_army='12'");
    cls("chest.sc.xml", "<class id='Chest' cpp_class='CZNItemHolder'>", "inventory_size='4'");
    // Comes after the class files, so that they exist when the base fixture sets itself up, and
    // before the panel, which needs the host's desktop.
    BarsTest::SetUp();
    holder = new CZNUIHolder(host->Desktop(), nullptr, kUiVisible, 0x9000);
    holder->SetRect(HolderPanelR(0, 600, 199, 649), false, false);
    holder->iconWidth = 32;
    holder->iconHeight = 40;
    // A negative minimum lets neighbouring icons overlap in a crowded row, here by up to 16 of
    // their 32 pixels.
    holder->minSpacing = -16;
    holder->maxSpacing = 4;
    holder->relationMask = kHudShowAll;
    sel = uitest::MakeBitmap(32, 40, [](int, int) { return 1; });
    nosel = uitest::MakeBitmap(32, 40, [](int, int) { return 2; });
    holder->SetFrames(sel.get(), nosel.get());
  }
  // The panel is given raw pointers to the frames, which the fixture owns, so they are taken away
  // while the panel still exists.
  void TearDown() override {
    holder->SetFrames(nullptr, nullptr);
    BarsTest::TearDown();
  }

  // Links both ways, because a selected hero is expanded to its army and a selected unit is
  // counted with its hero. The army keeps the order of the list, which decides the group order and
  // who is picked first.
  CZNHero* Hero(const char* cls, std::initializer_list<CZNUnit*> army, int32_t player = 0) {
    auto* h = New<CZNHero>(cls, player, 100);
    for (CZNUnit* u : army) {
      h->army.handles.push_back(static_cast<uint16_t>(u->handle));
      u->hero = static_cast<uint16_t>(h->handle);
    }
    return h;
  }
  void Select(std::initializer_list<CZNScriptObj*> list) {
    input.ClearSelection(true);
    SelectAll(list);
    holder->Refresh(true);
  }
  // A group that shows no number yields -1 here.
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < holder->ItemCount(); ++i) out.push_back(holder->ItemAt(i)->number);
    return out;
  }
  std::vector<std::string> Classes() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < holder->ItemCount(); ++i) out.push_back(holder->DescribeItem(i));
    return out;
  }

  CZNUIHolder* holder = nullptr;
  std::unique_ptr<CBitmap> sel, nosel;
};

// A hero selected alone is replaced by the classes of its army, in the order in which they first
// occur: Spearman, Bowman, Spearman, Spearman gives the groups Spearman 3 and Bowman 1.
TEST_F(HolderPanelTest, OneHerosArmyShowsClassGroups) {
  CZNUnit* s[3] = {New("Spearman", 0, 200), New("Spearman", 0, 210), New("Spearman", 0, 220)};
  CZNUnit* bow = New("Bowman", 0, 230);
  CZNHero* hero = Hero("Chief", {s[0], bow, s[1], s[2]});
  bow->health = 30;
  Select({hero});
  EXPECT_EQ(Classes(), (std::vector<std::string>{"Spearman", "Bowman"}));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(holder->ItemAt(1)->value, 30);
  EXPECT_EQ(holder->ItemAt(1)->maximum, bow->maxhealth);
  EXPECT_EQ(holder->ItemAt(0)->words[kHolderWordFlags], 0u);
  EXPECT_EQ(holder->ItemAt(0)->overlay, nosel.get());
  holder->OnItemClick(1, kRowHover);
  EXPECT_EQ(holder->HelpText(), "One Bowman");
  holder->OnItemClick(0, kRowHover);
  EXPECT_EQ(holder->HelpText(), "3 Spearmen");
  holder->OnItemClick(-1, kRowHover);
  EXPECT_EQ(holder->HelpText(), "");
  // A periodic refresh keeps the groups; a unit leaving the army shows.
  hero->army.handles.pop_back();
  // pop_back removed s[2], the last one listed, from the army; its own link is cut too, with
  // 0xFFFF meaning no hero.
  s[2]->hero = 0xFFFF;
  holder->Refresh(false);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 1}));
}

TEST_F(HolderPanelTest, MixedSelectionsGroupHeroesByArmy) {
  CZNUnit* a = New("Spearman", 0, 200);
  CZNUnit* b = New("Bowman", 0, 210);
  CZNHero* chief = Hero("Chief", {a, b});
  CZNHero* lord = Hero("Lord", {});
  Select({chief, lord});
  EXPECT_EQ(Classes(), (std::vector<std::string>{"Chief", "Lord"}));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, -1})) << "army sizes; an empty army shows no number";
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(holder->ItemAt(i)->words[kHolderWordFlags], kHolderHeroGroup | kHolderHeroCounted);
  holder->OnItemClick(0, kRowHover);
  EXPECT_EQ(holder->HelpText(), "Ardan (level 1)");
  // Army units of two classes count with their hero; a unit whose hero is
  // gone counts by its class and owner.
  CZNUnit* c = New("Spearman", 0, 220);
  // Only the unit's side of the link is set, to a handle that neither hero here has, so c cannot
  // join the chief's group: a and b count 2 under Chief, c counts 1 as Spearman.
  c->hero = 60000;
  Select({a, b, c});
  EXPECT_EQ(Classes(), (std::vector<std::string>{"Chief", "Spearman"}));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(holder->ItemAt(0)->words[kHolderWordFlags], kHolderHeroGroup) << "the hero itself is not counted";
  // Two units of one class: nothing to show.
  Select({a, c});
  // The shared class decides, although a belongs to the chief and c to a missing hero.
  EXPECT_EQ(holder->ItemCount(), 0);
  EXPECT_EQ(holder->GroupCount(), 0u);
}

TEST_F(HolderPanelTest, ClicksPickUnitsOfMarkedGroups) {
  std::vector<CZNUnit*> five;
  for (int i = 0; i < 5; ++i) five.push_back(New("Spearman", 0, 200 + 10 * i));
  CZNHero* hero = Hero("Chief", {five[0], five[1], five[2], five[3], five[4]});
  Select({hero});
  ASSERT_EQ(Numbers(), (std::vector<int32_t>{5}));
  // 16 and 17 are the virtual key codes of Shift and Ctrl. With both held, each Ctrl+click adds
  // one unit to the group's pick count, so three clicks give 3 of 5.
  host->Hold(16, true);
  host->Hold(17, true);
  for (int i = 0; i < 3; ++i) holder->OnItemClick(0, kRowClickCtrl);
  EXPECT_EQ(input.GetSelectionCount(), 1) << "nothing changes while Shift is held";
  EXPECT_EQ(holder->ItemAt(0)->words[kHolderWordPick], 3u);
  EXPECT_EQ(holder->ItemAt(0)->overlay, sel.get());
  host->Hold(17, false);
  host->Hold(16, false);
  // The picks are applied after Shift is up, on the notification for key 16: the selection goes
  // from the hero alone to three of its five units, beginning with the first of the army.
  holder->OnNotify(0x202, 16, 0);
  EXPECT_EQ(input.GetSelectionCount(), 3);
  EXPECT_TRUE(input.IsSelected(five[0]->handle));
  EXPECT_FALSE(input.IsSelected(hero->handle));
  // A plain click selects the whole group; marks are reset afterwards.
  Select({hero});
  holder->OnItemClick(0, kRowClick);
  EXPECT_EQ(input.GetSelectionCount(), 5);
  EXPECT_EQ(holder->ItemAt(0)->words[kHolderWordFlags] & kHolderMarked, 0u);
  // A single Ctrl+click without Shift selects one.
  Select({hero});
  host->Hold(17, true);
  holder->OnItemClick(0, kRowClickCtrl);
  host->Hold(17, false);
  EXPECT_EQ(input.GetSelectionCount(), 1);
  EXPECT_TRUE(input.IsSelected(five[0]->handle));
}

TEST_F(HolderPanelTest, ShiftRightClickOrdersTheSelectionToAttach) {
  CZNUnit* free1 = New("Spearman", 0, 200);
  CZNUnit* free2 = New("Spearman", 0, 210);
  CZNHero* chief = Hero("Chief", {});
  Select({chief, free1, free2});
  ASSERT_EQ(Classes(), (std::vector<std::string>{"Chief", "Spearman"}));
  // Shift stays down over the marking click and the right click, so the mark on the spearmen is
  // still pending when the hero is right-clicked.
  host->Hold(16, true);
  // Without an "attach" command nothing is queued (and the log says why).
  holder->OnItemClick(0, kRowRightClick);
  for (CZNCmdBase* c : Queued()) EXPECT_EQ(KindOf<CZNCmdUI>(c), nullptr);
  EXPECT_NE(LogText().find("'attach'"), std::string::npos);
  auto* info = new TUCmdInfo();
  info->name = "attach";
  g_cmdRegistry->AddCommandInfo(info);
  // Empties the local queue, so that the checks below see only what the following clicks produce;
  // the const_cast is needed because the pump hands out its queues as const.
  const_cast<NetTick&>(game->GetPump().GetLocalQueues()).DeleteCommands();
  // Mark the spearmen: they are the ones that attach.
  holder->OnItemClick(1, kRowClick);
  holder->OnItemClick(0, kRowRightClick);
  host->Hold(16, false);
  ASSERT_FALSE(Queued().empty());
  auto* attach = KindOf<CZNCmdUI>(Queued().back());
  ASSERT_NE(attach, nullptr);
  EXPECT_EQ(attach->info, info);
  EXPECT_EQ(attach->target, chief->handle);
  EXPECT_EQ(attach->player, game->GetPlayer(0));
  EXPECT_EQ(QueuedNames().substr(0, 15), "CZNCmdSelFilter") << "the marked units are committed first";
  // The chief and both spearmen: ordering with a part of the selection does not cost the player
  // the rest.
  EXPECT_EQ(input.GetSelectionCount(), 3) << "the old selection is back";
}

// The bar class depends on the army: without one the chief falls back to Unit, with one unit the
// leader keeps its own class Lord.
TEST_F(HolderPanelTest, TheBarAndSplittingFollowTheArmy) {
  CZNUnit* a = New("Spearman", 0, 200);
  CZNHero* lone = Hero("Chief", {});
  Select({lone});
  EXPECT_EQ(input.GetBarClass(), classes.FindClass("Unit")) << "a hero without army offers the unit commands";
  CZNHero* leader = Hero("Lord", {a});
  Select({leader});
  EXPECT_EQ(input.GetBarClass(), classes.FindClass("Lord"));
  // PageUp on a hero with an army of one selects half of one: nothing.
  input.HandleInputEvent(0x201, 0x21, 0);
  // Half of 1 rounds down to 0, and the hero leaves the selection too, so the count is 0 and not
  // 1.
  EXPECT_EQ(input.GetSelectionCount(), 0);
}

// ---- the inventory ----

class InventoryRowTest : public HolderPanelTest {
 protected:
  void SetUp() override {
    HolderPanelTest::SetUp();
    type.id = "Potion";
    type.description = "Heals";
    type.usecount = 2;
    cursed.id = "Skull";
    cursed.cursed = 1;
    inventory = new CZNUIInventory(host->Desktop(), nullptr, kUiVisible, kInventoryControlId);
    inventory->SetRect(HolderPanelR(0, 650, 199, 699), false, false);
    inventory->iconWidth = 32;
    inventory->iconHeight = 40;
    inventory->maxSpacing = 4;
    inventory->relationMask = kHudShowAll;
    back = uitest::MakeBitmap(32, 40, [](int, int) { return 3; });
    glow = uitest::MakeBitmap(32, 40, [](int, int) { return 4; });
    inventory->SetBackImages(back.get(), glow.get());
  }
  void TearDown() override {
    inventory->SetBackImages(nullptr, nullptr);
    HolderPanelTest::TearDown();
  }
  CZNItem* Give(CZNScriptObj* o, CZNItemType* t) {
    auto* item = new CZNItem(t);
    EXPECT_TRUE(o->AddItem(item));
    return item;
  }
  // The first word of a row entry, words[0], holds the handle of the item it shows.
  std::vector<uint32_t> Row() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < inventory->ItemCount(); ++i) out.push_back(inventory->ItemAt(i)->words[0]);
    return out;
  }
  // A point inside icon i: the step is 32 for the icon plus 4 for maxSpacing, so icon 1 gives x =
  // 46, within 36 to 67; y = 670 lies in the row's 650 to 699.
  TShortPoint Cell(int32_t i) const { return TShortPoint{int16_t(i * 36 + 10), 670}; }

  // Members rather than test locals, because items are built on pointers to them that must stay
  // valid through TearDown.
  CZNItemType type, cursed;
  CZNUIInventory* inventory = nullptr;
  std::unique_ptr<CBitmap> back, glow;
};

// The row follows the selection unit by unit, and within a unit the order in which its items were
// given: a and b of u, then c of v.
TEST_F(InventoryRowTest, OneIconPerCarriedItemInSelectionOrder) {
  CZNUnit* u = New("Spearman", 0, 200);
  CZNUnit* v = New("Spearman", 0, 210);
  CZNItem* a = Give(u, &type);
  CZNItem* b = Give(u, &type);
  CZNItem* c = Give(v, &type);
  b->usecount = 0;
  SelectAll({u, v});
  inventory->Refresh();
  EXPECT_EQ(Row(), (std::vector<uint32_t>{a->handle, b->handle, c->handle}));
  EXPECT_EQ(inventory->ItemAt(0)->number, 2);
  EXPECT_EQ(inventory->ItemAt(1)->number, -1) << "no uses left: no number";
  EXPECT_EQ(inventory->ItemAt(0)->maximum, 0) << "a full bar under every icon";
  inventory->OnItemClick(0, kRowHover);
  EXPECT_EQ(inventory->HelpText(), "Potion\nHeals");
  EXPECT_EQ(inventory->DescribeItem(2), "Potion");
}

TEST_F(InventoryRowTest, WhatMayBeDragged) {
  CZNUnit* u = New("Spearman", 0, 200);
  Give(u, &type);
  Give(u, &cursed);
  SelectAll({u});
  inventory->Refresh();
  // The caller owns the returned drag, hence the delete below. Its first datum is the item's
  // handle, its second the carrier's, the pair a drop needs.
  CDDObject* drag = inventory->CreateDrag(Cell(0));
  ASSERT_NE(drag, nullptr);
  EXPECT_STREQ(drag->GetType(), "Item");
  EXPECT_EQ(drag->GetData1(), inventory->ItemAt(0)->words[0]);
  EXPECT_EQ(drag->GetData2(), u->handle);
  delete drag;
  EXPECT_EQ(inventory->CreateDrag(Cell(1)), nullptr) << "cursed";
  EXPECT_EQ(inventory->CreateDrag(TShortPoint{10, 600}), nullptr) << "above the icons";
  // A class with "itemmanage" 0 lets no item go.
  CZNUnit* bow = New("Bowman", 0, 220);
  Give(bow, &type);
  input.ClearSelection(true);
  SelectAll({bow});
  inventory->Refresh();
  EXPECT_EQ(inventory->CreateDrag(Cell(0)), nullptr);
  // Another player's unit without shared control neither.
  CZNUnit* other = New("Spearman", 1, 230);
  Give(other, &type);
  input.ClearSelection(true);
  // Added straight to the current selection instead of through SelectAll. The class is Spearman,
  // whose itemmanage is 1, so the refusal comes from the owner alone.
  input.current.Add(other->handle);
  inventory->Refresh();
  EXPECT_EQ(inventory->CreateDrag(Cell(0)), nullptr);
}

// MakeItemDropCommand takes giver, item, target and point, and answers null for a drop that is not
// allowed; otherwise the caller owns the command, which is why the results go into unique_ptrs.
TEST_F(InventoryRowTest, DropsBecomeGiveCommands) {
  CZNUnit* carrier = New("Spearman", 0, 200);
  CZNUnit* friendUnit = New("Spearman", 0, 210);
  CZNUnit* enemy = New("Spearman", 1, 220);
  CZNItem* item = Give(carrier, &type);
  const uint16_t g = static_cast<uint16_t>(carrier->handle), i = static_cast<uint16_t>(item->handle);
  EXPECT_EQ(MakeItemDropCommand(g, i, g, TPoint{1, 1}), nullptr) << "on its own carrier";
  EXPECT_EQ(MakeItemDropCommand(g, i, static_cast<uint16_t>(enemy->handle), TPoint{1, 1}), nullptr);
  std::unique_ptr<CZNCmdGiveItem> give(MakeItemDropCommand(g, i, static_cast<uint16_t>(friendUnit->handle), TPoint{}));
  ASSERT_NE(give, nullptr);
  EXPECT_EQ(give->giver, g);
  EXPECT_EQ(give->item, i);
  EXPECT_EQ(give->taker, friendUnit->handle);
  EXPECT_EQ(give->player, game->GetPlayer(0));
  // 0xFFFF means that no object was hit: the item goes to the ground and the point becomes the
  // destination.
  std::unique_ptr<CZNCmdGiveItem> ground(MakeItemDropCommand(g, i, 0xFFFF, TPoint{640, 320}));
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->taker, 0xFFFF);
  EXPECT_EQ(ground->dest.x, 640);
  EXPECT_EQ(ground->dest.y, 320);
  // Into an item holder; and from one (the item lies on the map) to a unit.
  auto* chest = New<CZNItemHolder>("Chest", 0, 300);
  // Without the unit flag the chest counts as a thing on the map, which brings the stricter rule
  // for its items tested below.
  chest->RemoveFlags(kMapObjUnit);
  // A giver with health 0 is refused, as the last check shows, so the chest needs some health.
  chest->health = 10;
  std::unique_ptr<CZNCmdGiveItem> put(MakeItemDropCommand(g, i, static_cast<uint16_t>(chest->handle), TPoint{}));
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(put->taker, chest->handle);
  CZNItem* lying = Give(chest, &type);
  const uint16_t c = static_cast<uint16_t>(chest->handle), l = static_cast<uint16_t>(lying->handle);
  std::unique_ptr<CZNCmdGiveItem> take(MakeItemDropCommand(c, l, static_cast<uint16_t>(friendUnit->handle), TPoint{}));
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->giver, c);
  EXPECT_EQ(take->taker, friendUnit->handle);
  EXPECT_EQ(MakeItemDropCommand(c, l, static_cast<uint16_t>(enemy->handle), TPoint{}), nullptr);
  EXPECT_EQ(MakeItemDropCommand(c, l, 0xFFFF, TPoint{}), nullptr) << "an item on the map goes only to a unit";
  // A dead giver gives nothing.
  carrier->health = 0;
  EXPECT_EQ(MakeItemDropCommand(g, i, static_cast<uint16_t>(friendUnit->handle), TPoint{}), nullptr);
}

TEST_F(InventoryRowTest, AUsedItemGlowsForItsPeriodThenShowsTheBack) {
  CZNUnit* u = New("Spearman", 0, 200);
  CZNItem* item = Give(u, &type);
  SelectAll({u});
  inventory->Refresh();
  inventory->glowInterval = 200;
  inventory->glowPeriod = 1000;
  const uint32_t start = host->Now();
  inventory->StartItemGlow(static_cast<uint16_t>(item->handle));
  std::vector<uint32_t> flips;
  int32_t phase = inventory->GlowPhase();
  // Steps of 50 divide the interval of 200, so each flip is seen at its exact time. The first pass
  // advances by 0 to catch the flip at the start; running on to 1600 shows that nothing flips
  // after the period of 1000.
  for (uint32_t t = 0; t <= 1600; t += 50) {
    host->Advance(t == 0 ? 0 : 50);
    if (inventory->GlowPhase() != phase) {
      phase = inventory->GlowPhase();
      flips.push_back(host->Now() - start);
    }
    EXPECT_EQ(inventory->BackgroundOf(*inventory->ItemAt(0)), phase ? glow.get() : back.get());
  }
  // The glow is on from 0, 400 and 800 and off from 200, 600 and 1000: six flips that start from
  // the back image end on it again.
  EXPECT_EQ(flips, (std::vector<uint32_t>{0, 200, 400, 600, 800, 1000}));
  EXPECT_EQ(phase, 0) << "it ends on the back image";
  // An interval that would end on the glow still ends on the back image.
  inventory->glowInterval = 300;
  inventory->StartItemGlow(static_cast<uint16_t>(item->handle));
  host->Advance(2000);
  EXPECT_EQ(inventory->GlowPhase(), 0);
  EXPECT_EQ(inventory->ItemAt(0)->words[1], 0u);
}

}  // namespace
