/*
 * Drives the map-window controller with synthetic mouse events on a small map and checks what
 * comes out. The fixture builds game, classes, map and view in that order; a test then places
 * units, clicks, and reads the controller's own selections, which change at once. Orders and
 * committed selections go further, as commands in the local queue, and reach the player's game
 * state when ticks run, so a test looks at the queue before it runs ticks. Later groups check
 * cursors, the zoom map, script calls, menu messages, window forwarding, the drawn selection ring
 * and the sounds. The clock is the fake gameplay_test::g_now, which moves when a test advances it.
 */
#include "game/hud/user_input.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/map/map.h"
#include "game/map/exploration.h"
#include "game/map/projection.h"
#include "game/scriptapi/object_functions.h"
#include "script/script_stack.h"
#include "sound/sound_manager.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/cmd_concrete.h"
#include "game/view/game_wnd.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/fog.h"
#include "game/view/visual_test_support.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/system_window.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

using gameplay_test::GameplayTest;

// Test classes: 0 and 1 plain units, 2 a "Hero", 3 derives from 0. Every
// class has a 16 x 60 body standing on its foot point and radius 20.
class UserInputTest : public GameplayTest {
 protected:
  // The order matters: the mount table exists before classes are loaded through it, the map before
  // the view takes its scroll bounds, and the input is touched last, once its player and view are
  // there.
  void SetUp() override {
    GameplayTest::SetUp();
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    const char* ids[4] = {"Footman", "Archer", "Hero", "Guard"};
    for (int32_t i = 0; i < 4; ++i) {
      const std::string name = "c" + std::to_string(i) + ".sc.xml";
      // Written into the temporary directory, which is the current directory, so Load finds the
      // file by its bare name, for example "c0.sc.xml" for Footman.
      dir.Write(name, std::string("<class id='") + ids[i] +
                          "' cpp_class='CZNScriptObj'><properties radius='20'/>"
                          "<sounds select='sel' command='cmd'/></class>");
      ASSERT_EQ(m_classes[i].Load(name.c_str()), nullptr);
    }
    // The parent is linked here because the XML names none. The double-click test relies on it to
    // count a Guard as a kind of Footman.
    m_classes[3].SetParent(&m_classes[0]);
    // With the offset (-8, -60) a foot at view point (100, 300) gives a picture over x 92 to 107
    // and y 240 to 299. The picking and box tests depend on these numbers.
    m_entity = visualtest::MakeEntity(visualtest::MakeImage(16, 60, 1, 1, TRect{0, 0, 15, 59}), TPoint{-8, -60}, 0);
    // The four classes share one entity that the fixture owns, so TearDown has to take it from
    // them again.
    for (auto& c : m_classes) c.SetEntity(m_entity.get());
    m_map = new CZNMap(4096, 4096);
    SetCurrentMap(m_map);
    // The pointer is not kept: the constructor makes the view reachable as g_view, and
    // DestroyMapView ends it in TearDown.
    new CZNView();
    g_view->SetScrollBoundsFromRect(m_map->rect);
    // Rectangle edges are inclusive, so this is a window of 1024 x 768 pixels.
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    // The game's fog layer would hide enemies and let targets be picked
    // only on explored ground; these tests pick anything on a map nobody
    // explored, as with the fog of war off.
    if (CZNFog* fog = GetFog()) {
      fog->VisibleOff();
      fog->ExplVisibleOff();
    }
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->GetPlayer(), P(0));
    P(0)->status = kPlayerPlaying;
    g_constIni->SetInt("GamePlay", "TrainMultipleCount", 5);
    // The counters are shared by all tests in the process. Zeroing them lets a test compare with
    // absolute numbers.
    GetUserInputSoundCounts() = UserInputSoundCounts();
    // Puts the mouse over the map before the first click, as the desktop's enter notification
    // would in the game.
    input->OnMapMouseEvent(kInputEnter, 10, 10, 0, false, false);
  }
  // Takes things down from user to used: the input drops its queue and pending command first, the
  // objects go before the view and the map, and the classes let go of the entity before the
  // fixture's members are destroyed. The mount table goes last because the base class may still
  // need it.
  void TearDown() override {
    input->SetMessageQueue(nullptr);
    input->SetPendingCommand(nullptr);
    m_objects.clear();
    DestroyMapView();
    SetCurrentMap(nullptr);
    delete m_map;
    for (auto& c : m_classes) c.ResetEntity();
    GameplayTest::TearDown();
    FileMountTableFree();
    FileHooksReset();
  }
  // Places a unit with its foot at a map point. m_objects keeps the ownership, so a test must not
  // delete the pointer without releasing it there first.
  CZNScriptObj* Unit(int32_t player, int32_t x, int32_t y, int32_t cls = 0, uint32_t flags = 0) {
    CZNScriptObj* o = Make(&m_classes[cls], kMapObjUnit | flags, player);
    o->SetPos(TPoint{x, y}, true, true);
    return o;
  }
  // The map-window point over a map point (the viewport starts at 0, 0).
  static TPoint Win(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  void Event(int32_t code, TPoint w, bool shift = false, bool ctrl = false) {
    input->OnMapMouseEvent(code, w.x, w.y, 0, shift, ctrl);
  }
  // Press and release at the same point, so no box is drawn out between them.
  void Click(int32_t x, int32_t y, bool shift = false) {
    Event(kInputLDown, Win(x, y), shift);
    Event(kInputLUp, Win(x, y), shift);
  }
  void RightPress(int32_t x, int32_t y, bool shift = false, bool ctrl = false) {
    Event(kInputRDown, Win(x, y), shift, ctrl);
  }
  // A copy of the list, but the commands still belong to the queue. The pointers are good until
  // ticks are run.
  std::vector<CZNCmdBase*> Queued() {
    const auto& q = m_game->GetPump().GetLocalQueues().lists[0];
    return std::vector<CZNCmdBase*>(q.begin(), q.end());
  }
  // The queued class names in order, joined by single spaces, so one string comparison checks both
  // which commands went out and their sequence.
  std::string Names() {
    std::string out;
    for (CZNCmdBase* c : Queued()) out += std::string(out.empty() ? "" : " ") + c->GetClassName();
    return out;
  }
  // The newest queued command as a T, or null when the queue is empty or the newest command is of
  // another type. Callers check for null, which catches both cases.
  template <class T>
  T* Last() {
    return Queued().empty() ? nullptr : dynamic_cast<T*>(Queued().back());
  }
  // Counts game ticks and not frames: the fake clock moves 50 per frame, and the loop goes on
  // until the tick counter has reached its target, however many frames that takes.
  void RunTicks(uint32_t ticks) {
    const uint32_t target = m_game->GetGameTime().GetTickCounter() + ticks;
    while (m_game->GetGameTime().GetTickCounter() < target) {
      gameplay_test::g_now += 50;
      ASSERT_EQ(m_game->Frame(), nullptr);
    }
  }
  // A command description owned by the registry.
  TUCmdInfo* Info(const char* name, const char* method) {
    auto* info = new TUCmdInfo();
    info->name = name;
    info->method = method;
    g_cmdRegistry->AddCommandInfo(info);
    return info;
  }
  // Made on the heap and never deleted by the tests: SetPendingCommand takes it over.
  CZNCmdUI* UICommand(TUCmdInfo* info) {
    auto* c = new CZNCmdUI();
    c->info = info;
    return c;
  }

  TempDir dir;
  // Declared after dir because it needs the path. Members are destroyed in reverse, so the process
  // leaves the directory before dir goes away.
  ScopedChdir cd{dir.Path()};
  std::unique_ptr<CZNEntity> m_entity;
  CZNMap* m_map = nullptr;
  UserInput* input = nullptr;
};

// With nothing selected and nothing committed earlier there is no difference to send, so no
// CZNCmdSelAdd follows the filter.
TEST_F(UserInputTest, AnUnchangedCommitQueuesOnlyTheFilter) {
  input->CommitSelection();
  EXPECT_EQ(Names(), "CZNCmdSelFilter");
}

// Follows one order all the way: the click changes the local selection, the right press first
// commits that selection as commands and then adds the order, and the ticks carry both into the
// player's state.
TEST_F(UserInputTest, ClickThenRightPressOnGroundOrdersTheUnit) {
  CZNScriptObj* u = Unit(0, 500, 500);
  Click(500, 500);
  EXPECT_EQ(input->current.handles, (std::vector<uint16_t>{u->handle}));
  EXPECT_TRUE(u->dwFlags & kMapObjSelected);
  EXPECT_EQ(GetUserInputSoundCounts().select, 1u) << "an own unit answers";
  EXPECT_TRUE(Queued().empty()) << "a click alone queues nothing";
  RightPress(900, 1000);
  EXPECT_EQ(Names(), "CZNCmdSelFilter CZNCmdSelAdd CZNCmdDefault");
  auto* add = dynamic_cast<CZNCmdSelAdd*>(Queued()[1]);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->handles, (std::vector<uint16_t>{u->handle}));
  auto* order = Last<CZNCmdDefault>();
  ASSERT_NE(order, nullptr);
  // 0xFFFF is the handle for no object, so this order is for the ground point.
  EXPECT_EQ(order->target, 0xFFFF);
  EXPECT_EQ(order->replace, 1);
  EXPECT_EQ(order->modifier, 0);
  EXPECT_EQ(order->x, 900);
  // The projection squeezes y, with map y 425 landing on view y 300, so one pixel spans about 1.4
  // map units. The way to the window and back can therefore miss by a unit or two, while x comes
  // back exact.
  EXPECT_NEAR(order->y, 1000, 2);
  EXPECT_EQ(GetUserInputSoundCounts().command, 1u);
  // Until now only the controller knew the selection. Running the queued commands is what fills
  // P(0)->selection.
  RunTicks(2);
  EXPECT_EQ(P(0)->selection.handles, (std::vector<uint16_t>{u->handle}));
  EXPECT_EQ(P(0)->selection.type, 3);
  EXPECT_EQ(P(0)->selection.kind, 1);
}

TEST_F(UserInputTest, ClicksPickThroughTheViewAndRightPressOnAnEnemyTargetsIt) {
  CZNScriptObj* u = Unit(0, 500, 500);
  CZNScriptObj* e = Unit(1, 900, 520);
  // Player 1 shares its view with player 0, which puts the enemy in sight of the local player and
  // so makes it a possible target.
  P(1)->SetDiplomacy(P(0), kRelShareView);
  // On the body, 40 pixels above the foot.
  const TPoint body = Win(500, 500);
  // The picture covers the 60 pixels above the foot, so a point 40 above it is on the unit
  // although the ground there is another map point.
  Event(kInputLDown, TPoint{body.x, body.y - 40});
  Event(kInputLUp, TPoint{body.x, body.y - 40});
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{u->handle}));
  EXPECT_EQ(input->GetObjectUnderMouse(), u->handle);
  RightPress(900, 520);
  auto* order = Last<CZNCmdDefault>();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->target, e->handle);
  EXPECT_EQ(input->GetClickMarkerCount(), 0u) << "a target flashes; no ground marker";
  // A viewport that scrolled: window points are relative to it.
  g_view->SetViewport(TRect{400, 200, 1423, 967}, nullptr);
  const TPoint s = Win(500, 500);
  // MapToScreen gives view coordinates that do not depend on scrolling. With the viewport's left
  // edge at 400, the unit at x 500 is found at window x 100.
  Event(kInputLDown, TPoint{s.x - 400, s.y - 200});
  Event(kInputLUp, TPoint{s.x - 400, s.y - 200});
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{u->handle}));
}

TEST_F(UserInputTest, ShiftAppendsAndCtrlIsTheModifier) {
  Unit(0, 500, 500);
  Click(500, 500);
  // Shift and ctrl act independently, so all four combinations are tried: shift turns replace to
  // 0, ctrl turns modifier to 1.
  struct Case {
    bool shift, ctrl;
    uint8_t replace, modifier;
  } cases[] = {{false, false, 1, 0}, {true, false, 0, 0}, {false, true, 1, 1}, {true, true, 0, 1}};
  for (const Case& c : cases) {
    RightPress(900, 900, c.shift, c.ctrl);
    // Orders pile up in the queue from case to case, so the one to check is the newest.
    auto* order = Last<CZNCmdDefault>();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->replace, c.replace) << c.shift;
    EXPECT_EQ(order->modifier, c.modifier) << c.ctrl;
  }
}

TEST_F(UserInputTest, ShiftClickTogglesAndAClickOnGroundClears) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 800, 500);
  Click(500, 500);
  // With shift an unselected unit is added behind those already selected, which is why the
  // expected order is a, then b.
  Click(800, 500, true);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  // The same shift click on a selected unit takes it out and clears its selected flag, while b
  // stays.
  Click(500, 500, true);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{b->handle}));
  EXPECT_FALSE(a->dwFlags & kMapObjSelected);
  // Plain ground without shift: the whole selection goes, along with the flag on the unit.
  Click(950, 1000);
  EXPECT_EQ(input->primary.Count(), 0);
  EXPECT_FALSE(b->dwFlags & kMapObjSelected);
}

TEST_F(UserInputTest, BoxesTakeOwnUnitsOnly) {
  CZNScriptObj* a = Unit(0, 300, 300);
  CZNScriptObj* b = Unit(0, 400, 400);
  Unit(1, 350, 350);
  Event(kInputLDown, Win(200, 200));
  // The box from (200, 200) to (600, 600) also encloses the enemy at (350, 350), yet the count is
  // 2. Moving fills the secondary selection, and the release turns it into the primary one.
  Event(kInputMove, Win(600, 600));
  EXPECT_EQ(input->secondary.Count(), 2) << "the box previews into the secondary selection";
  EXPECT_EQ(g_view->GetSelectionFrame().left, Win(200, 200).x);
  Event(kInputLUp, Win(600, 600));
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  EXPECT_TRUE(g_view->GetSelectionFrame().IsEmpty());
  // Enemies only: nothing, even in sight.
  P(1)->SetDiplomacy(P(0), kRelShareView);
  input->ClearSelection(true);
  CZNScriptObj* e = Unit(1, 900, 900);
  Event(kInputLDown, Win(850, 850));
  Event(kInputMove, Win(950, 950));
  Event(kInputLUp, Win(950, 950));
  EXPECT_EQ(input->primary.Count(), 0);
  // An enemy unit in sight clicked alone is shown, never ordered.
  Click(900, 900);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{e->handle}));
  EXPECT_EQ(input->primary.control, 0);
  EXPECT_EQ(GetUserInputSoundCounts().select, 1u) << "the box's first unit only; none for a foreign unit";
  // The selection holds a unit the player does not control, so the press sends nothing at all, not
  // even the commit that normally comes before an order.
  RightPress(100, 100);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(UserInputTest, ABoxHitsAUnitAtTwoFifthsOrTwoSeventhsOfItsHeight) {
  // Entity top -60 at view (100, 300): 300 - 24 = 276 and 300 - 17 = 283.
  CZNScriptObj* u = Unit(0, 100, 425);
  ASSERT_EQ(MapToScreen(u->GetPos()).x, 100);
  ASSERT_EQ(MapToScreen(u->GetPos()).y, 300);
  // Slides a box one pixel high down the body. It counts as a hit on just two rows: 60 * 2 / 5 =
  // 24 and 60 * 2 / 7 = 17 pixels above the foot. A row between them, such as 280, misses although
  // it crosses the picture.
  for (int32_t y = 270; y <= 290; ++y) {
    CZNSelection hits;
    hits.SetOwner(P(0));
    // Top equals bottom here, and since edges are inclusive this is one row and not an empty box.
    input->CollectBox(TRect{90, y, 110, y}, &hits);
    EXPECT_EQ(hits.Count(), (y == 276 || y == 283) ? 1 : 0) << y;
  }
  CZNSelection hits;
  // The picture spans x 92 to 107 and overlaps the box, but the foot's x of 100 is left of 101.
  // The horizontal test looks at the foot alone.
  input->CollectBox(TRect{101, 250, 140, 320}, &hits);
  EXPECT_EQ(hits.Count(), 0) << "the body reaches into the box but the foot lies beside it";
  // Left 110 lies right of right 90, so the rectangle holds no pixel and nothing is added to the
  // still empty selection.
  input->CollectBox(TRect{110, 250, 90, 320}, &hits);
  EXPECT_EQ(hits.Count(), 0) << "an empty rectangle";
}

// Six units, three of which qualify. The others each fail one condition: another class, another
// owner, or a place outside the viewport.
TEST_F(UserInputTest, DoubleClickSelectsTheClassAndItsDescendantsInView) {
  CZNScriptObj* a = Unit(0, 300, 300, 0);
  CZNScriptObj* b = Unit(0, 700, 400, 0);
  CZNScriptObj* g = Unit(0, 600, 600, 3);  // derives from class 0
  Unit(0, 500, 300, 1);
  Unit(1, 400, 600, 0);
  Unit(0, 3000, 3000, 0);  // out of the viewport
  Click(300, 300);
  // The press of the double click already shows the result in current, which combines primary and
  // secondary. The primary selection takes it over at the release.
  Event(kInputLDouble, Win(300, 300));
  std::vector<uint16_t> got = input->current.handles;
  // The order in which units are collected is not part of what is tested, so the found handles are
  // sorted and compared with the handles in order of creation.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<uint16_t>{a->handle, b->handle, g->handle}));
  Event(kInputLUp, Win(300, 300));
  // Unit a was already selected by the first click and is in the preview too. The merge keeps it
  // once, so the count is 3 and not 4.
  EXPECT_EQ(input->primary.Count(), 3) << "the release merges the preview";
  EXPECT_EQ(input->secondary.Count(), 0);
}

TEST_F(UserInputTest, WheelCyclesOwnHeroesByDescendingHandle) {
  CZNScriptObj* h1 = Unit(0, 300, 300, 2, kMapObjHero);
  CZNScriptObj* h2 = Unit(0, 900, 300, 2, kMapObjHero);
  CZNScriptObj* h3 = Unit(0, 300, 900, 2, kMapObjHero);
  Unit(1, 350, 350, 2, kMapObjHero);
  // Nothing selected: the hero nearest the mouse.
  input->OnMapMouseEvent(kInputWheel, Win(850, 300).x, Win(850, 300).y, 1, false, false);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{h2->handle}));
  // One own hero selected: descending handles, wrapping.
  std::vector<uint16_t> order{h3->handle, h2->handle, h1->handle};
  // Sorting through reverse iterators gives descending handles. The expected cycle is built from
  // the real handles, so the test does not depend on how they were handed out.
  std::sort(order.rbegin(), order.rend());
  std::vector<uint16_t> seen;
  for (int32_t i = 0; i < 3; ++i) {
    // The mouse is now in a far corner. With a hero selected its position no longer matters, and
    // each step goes on from the current hero.
    input->OnMapMouseEvent(kInputWheel, 10, 10, 1, false, false);
    seen.push_back(input->primary.handles.at(0));
  }
  const size_t at = std::find(order.begin(), order.end(), h2->handle) - order.begin();
  // Three steps from h2 visit the other two and come back. With h2 at index 1 that is order[2],
  // order[0], order[1].
  EXPECT_EQ(seen, (std::vector<uint16_t>{order[(at + 1) % 3], order[(at + 2) % 3], order[at]}));
  // The cycle stands at index at again, and one step back is at + 2 modulo 3, the same as at - 1
  // without going negative.
  input->OnMapMouseEvent(kInputWheel, 10, 10, -1, false, false);
  EXPECT_EQ(input->primary.handles.at(0), order[(at + 2) % 3]) << "the other way";
}

TEST_F(UserInputTest, BlockedInputAndPersistence) {
  CZNScriptObj* a = Unit(0, 500, 500);
  Click(500, 500);
  // Fills the committed selection too, so that all three selections have something to save.
  input->CommitSelection();
  // The second argument is false, so the input is blocked but not hidden. The difference matters
  // below, where the loaded copy is hidden as well.
  input->BlockInput(true, false);
  Click(1500, 1500);
  EXPECT_EQ(input->primary.Count(), 1) << "blocked input changes nothing";
  EXPECT_FALSE(input->IsInputHidden());
  std::string bytes;
  auto* file = new CTestMemFile();
  // The string receives the file's contents when the file is closed, so bytes may be read only
  // after save.Close().
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    input->Persist(&save);
    save.Close();
  }
  // A second controller in the same game: the saved handles and the player still refer to the
  // living objects, so the comparisons can be direct.
  UserInput loaded;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(loaded.Persist(&load));
  }
  EXPECT_TRUE(loaded.IsBlocked());
  EXPECT_TRUE(loaded.IsInputHidden()) << "blocked comes back blocked and hidden";
  EXPECT_EQ(loaded.primary.handles, (std::vector<uint16_t>{a->handle}));
  EXPECT_EQ(loaded.current.handles, (std::vector<uint16_t>{a->handle}));
  EXPECT_EQ(loaded.committed.handles, (std::vector<uint16_t>{a->handle}));
  EXPECT_EQ(loaded.GetPlayer(), P(0));
  // Cuts the saved data to 0, 5, 10 and so on bytes. Each shorter stream, the empty one included,
  // must end in an exception and not in a half-filled controller that passes as loaded.
  for (size_t n = 0; n < bytes.size(); n += 5) {
    UserInput cut;
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes.substr(0, n)), true);
    EXPECT_THROW(cut.Persist(&load), CZNPersistException) << n;
  }
  input->BlockInput(false, false);
}

TEST_F(UserInputTest, SharedControlRefreshesTheSelection) {
  CZNScriptObj* e = Unit(1, 500, 500);
  P(1)->SetDiplomacy(P(0), kRelShareView);
  Click(500, 500);
  EXPECT_EQ(input->primary.Count(), 1);
  EXPECT_EQ(input->primary.control, 0);
  // No frame is run between this call and the checks, so the refresh happens inside the diplomacy
  // change itself.
  P(1)->SetDiplomacy(P(0), kRelShareView | kRelShareControl);
  EXPECT_EQ(input->primary.control, 1) << "a local control change re-adds the selections";
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{e->handle}));
}

TEST_F(UserInputTest, OwnerChangesAreReEvaluatedOncePerFrame) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 700, 500);
  Click(500, 500);
  Click(700, 500, true);
  const uint32_t before = input->GetOwnerRefreshCount();
  // Player 2 shares its view beforehand. The units stay visible after they change hands, so what
  // follows is due to their owner and not to lost sight.
  P(2)->SetDiplomacy(P(0), kRelShareView);
  a->SetPlayer(2);
  b->SetPlayer(2);
  // Sets the owner it already has. Three calls are made in all, and the counter must still rise by
  // just one in the next frame.
  a->SetPlayer(2);
  EXPECT_EQ(input->GetOwnerRefreshCount(), before);
  gameplay_test::g_now += 50;
  ASSERT_EQ(m_game->Frame(), nullptr);
  EXPECT_EQ(input->GetOwnerRefreshCount(), before + 1);
  // Two foreign units cannot stay selected together: after the refresh one remains, for display.
  EXPECT_EQ(input->primary.control, 0) << "foreign units: one shown, not commanded";
  EXPECT_EQ(input->primary.Count(), 1);
}

TEST_F(UserInputTest, ARemovedObjectLeavesEverySelection) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 700, 500);
  Click(500, 500);
  Click(700, 500, true);
  P(0)->selection.Add(a->handle);
  P(0)->groups[4].Add(a->handle);
  P(0)->groups[4].Add(b->handle);
  // The handle is read now because the object must not be touched after Delete.
  const uint16_t gone = a->handle;
  // Gives up the list's ownership of a, since Delete destroys the object and clearing the list in
  // TearDown would free it again.
  for (auto& o : m_objects)
    if (o.get() == a) (void)o.release();
  a->Delete();
  EXPECT_FALSE(input->primary.Contains(gone));
  EXPECT_FALSE(input->current.Contains(gone));
  EXPECT_FALSE(P(0)->selection.Contains(gone));
  // Removal takes out the one handle and leaves the rest of the group in place.
  EXPECT_EQ(P(0)->groups[4].handles, (std::vector<uint16_t>{b->handle}));
}

TEST_F(UserInputTest, GroupsThatCannotBeCommandedAnswerZeroAfterCommitting) {
  CZNScriptObj* own = Unit(0, 500, 500);
  CZNScriptObj* foe = Unit(1, 900, 500);
  Click(500, 500);
  // Put straight into the group, without a selection. The foreign owner is what makes the group
  // one that cannot be commanded.
  P(0)->groups[2].Add(foe->handle);
  ASSERT_FALSE(P(0)->groups[2].IsCommandable());
  // The refusal comes late: by the time 0 is returned the old selection is gone and a commit has
  // been queued. A caller must not take 0 to mean that nothing happened.
  EXPECT_EQ(input->SelectGroup(2, false), 0);
  EXPECT_EQ(input->primary.Count(), 0) << "cleared before the test";
  EXPECT_EQ(Names(), "CZNCmdSelFilter") << "cleared, then committed: nothing changed for the record";
  // An empty group is commandable: it succeeds and is sent.
  EXPECT_EQ(input->SelectGroup(3, false), 1);
  EXPECT_EQ(Last<CZNCmdSelShortcut>()->number, 3);
  P(0)->groups[4].Add(own->handle);
  // On success both the local and the committed selection hold the group's units at once, without
  // running ticks.
  EXPECT_EQ(input->SelectGroup(4, false), 1);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{own->handle}));
  EXPECT_EQ(input->committed.handles, (std::vector<uint16_t>{own->handle}));
}

// The right button has two meanings. While a command waits for its target it cancels, and neither
// an order nor a selection commit reaches the queue.
TEST_F(UserInputTest, RightPressWithAPendingCommandOnlyCancelsIt) {
  Unit(0, 500, 500);
  Click(500, 500);
  TUCmdInfo* info = Info("attack_here", "attackpt");
  input->SetPendingCommand(UICommand(info));
  ASSERT_NE(input->GetPendingCommand(), nullptr) << "a command that needs a target waits";
  RightPress(900, 900);
  EXPECT_EQ(input->GetPendingCommand(), nullptr);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(UserInputTest, ATargetOrderGoesOutAtTheLeftPressWithItsModifiers) {
  Unit(0, 500, 500);
  Click(500, 500);
  TUCmdInfo* info = Info("attack_here", "attackpt");
  info->failtext = "Not there";
  struct Case {
    bool shift, ctrl;
    uint8_t replace, modifier;
  } cases[] = {{false, false, 1, 0}, {true, false, 0, 0}, {false, true, 1, 1}};
  for (const Case& c : cases) {
    // The press uses up the pending command, so each round needs a new one for the same
    // description.
    input->SetPendingCommand(UICommand(info));
    Event(kInputMove, Win(900, 900), c.shift, c.ctrl);
    Event(kInputHoverRefresh, TPoint{0, 0}, c.shift, c.ctrl);
    EXPECT_STREQ(input->GetHint(), "Not there") << "no hint and no verifier: the fail text";
    EXPECT_STREQ(input->GetCursorName(), "default");
    // The press alone sends the order. No release follows, and the press must not start a box or
    // change the selection.
    Event(kInputLDown, Win(900, 900), c.shift, c.ctrl);
    auto* order = Last<CZNCmdUI>();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->info, info);
    EXPECT_EQ(order->target, 0xFFFF);
    EXPECT_EQ(order->x, 900);
    EXPECT_EQ(order->replace, c.replace);
    EXPECT_EQ(order->modifier, c.modifier);
    EXPECT_EQ(input->GetPendingCommand(), nullptr);
  }
  // One marker for each of the three ground orders.
  EXPECT_EQ(input->GetClickMarkerCount(), 3u);
  EXPECT_EQ(input->primary.Count(), 1) << "the press gave the order; the selection stays";
}

TEST_F(UserInputTest, CommandsWithoutTargetGoOutAtOnce) {
  Unit(0, 500, 500);
  Click(500, 500);
  TUCmdInfo* dispatch = Info("halt", "halt");
  // With these two fields set the command needs no target. "attack_here" in the other tests leaves
  // them alone and waits for a click.
  dispatch->hasGroupDispatch = true;
  dispatch->voidGroupDispatch = 1;
  input->SetPendingCommand(UICommand(dispatch));
  EXPECT_EQ(input->GetPendingCommand(), nullptr);
  // Even a command sent at once has the selection committed before it, so it acts on the units the
  // player sees selected.
  EXPECT_EQ(Names(), "CZNCmdSelFilter CZNCmdSelAdd CZNCmdUI");
  // An item whose type takes no target.
  CZNItemType type;
  type.scripttarget = kItemTargetNone;
  // The command refers to the item by handle, so item and type have to live as long as a command
  // for them is pending.
  CZNItem item(&type);
  auto* use = new CZNCmdUseItem();
  use->item = item.handle;
  input->SetPendingCommand(use);
  EXPECT_EQ(input->GetPendingCommand(), nullptr);
  EXPECT_NE(Last<CZNCmdUseItem>(), nullptr);
  // One that takes a location waits and says so.
  type.scripttarget = kItemTargetLocation;
  use = new CZNCmdUseItem();
  use->item = item.handle;
  input->SetPendingCommand(use);
  EXPECT_EQ(input->GetPendingCommand(), use);
  EXPECT_STREQ(input->GetHint(), "Select a location to use the item on");
  // Drops the waiting command before the item and its type leave scope.
  input->SetPendingCommand(nullptr);
}

// Neither round holds shift, yet replace is 0 in both: a training order is added behind the
// earlier ones. Ctrl chooses the multiple form as well as setting the modifier.
TEST_F(UserInputTest, ATrainCommandWithCtrlTrainsSeveralAndNeverReplaces) {
  Unit(0, 500, 500);
  Click(500, 500);
  TUCmdInfo* train = Info("train_archer", "train");
  train->trainCommand = true;
  for (bool ctrl : {false, true}) {
    input->SetPendingCommand(UICommand(train));
    Event(kInputLDown, Win(800, 800), false, ctrl);
    auto* order = Last<CZNCmdUI>();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->replace, 0) << ctrl;
    // The multiple command is derived from CZNCmdUI, so Last finds either kind and this cast tells
    // them apart.
    auto* multiple = dynamic_cast<CZNCmdUIMultiple*>(order);
    EXPECT_EQ(multiple != nullptr, ctrl);
    if (multiple) {
      // The count is the "TrainMultipleCount" of 5 that SetUp wrote. The pending object was a
      // plain CZNCmdUI, so another object was sent, and description, modifier and player must have
      // been carried over to it.
      EXPECT_EQ(multiple->count, 5);
      EXPECT_EQ(multiple->info, train);
      EXPECT_EQ(multiple->modifier, 1);
      EXPECT_EQ(multiple->GetPlayerId(), 0);
    }
  }
}

// The order is still sent; just the marker is left out, unlike the ground orders given through a
// pending command.
TEST_F(UserInputTest, NoDefaultCommandMeansNoClickMarker) {
  Unit(0, 500, 500);
  Click(500, 500);
  RightPress(900, 900);
  EXPECT_NE(Last<CZNCmdDefault>(), nullptr);
  EXPECT_EQ(input->GetClickMarkerCount(), 0u) << "no class has a default command at the point";
}

TEST_F(UserInputTest, NearestObjectDistanceSquaresIn64Bits) {
  CZNScriptObj* a = Unit(0, 100, 100);
  CZNScriptObj* b = Unit(0, 4000, 4000);
  TPoint nearest{-1, -1};
  // 60000 units away: the square does not fit 32 bits.
  const int64_t far = NearestObjectDistance({a->handle}, TPoint{60100, 100}, INT64_MAX, &nearest);
  // 60000 squared is 3,600,000,000, above the largest signed 32-bit value of 2,147,483,647, so a
  // 32-bit product would wrap.
  EXPECT_EQ(far, int64_t{60000} * 60000);
  EXPECT_EQ(nearest.x, 100);
  EXPECT_EQ(nearest.y, 100);
  // Results are squared distances: b is 10 units away, which gives 100, and it beats a although a
  // comes first in the list.
  EXPECT_EQ(NearestObjectDistance({a->handle, b->handle}, TPoint{3990, 4000}, 0x7FFFFFFF, &nearest), 100);
  EXPECT_EQ(nearest.x, 4000);
  // The third argument is a limit to beat. 3,600,000,000 is not below 2,147,483,647, so the limit
  // comes back unchanged. The position pointer may be null.
  EXPECT_EQ(NearestObjectDistance({a->handle}, TPoint{60100, 100}, 0x7FFFFFFF, nullptr), 0x7FFFFFFF)
      << "nothing nearer than the start value";
  // A handle without an object is passed over, leaving the start value 7.
  EXPECT_EQ(NearestObjectDistance({0xFFFF}, TPoint{0, 0}, 7, nullptr), 7);
}

TEST_F(UserInputTest, CatapultPlacementWithoutItsClassIsLoggedAndRefusesNothing) {
  Unit(0, 500, 500);
  Click(500, 500);
  TUCmdInfo* build = Info("build_catapult", "build_catapult");
  input->SetPendingCommand(UICommand(build));
  // Placement mode depends on the pending command alone, so it is on even though no marker object
  // can be made.
  EXPECT_TRUE(input->IsPlacingCatapult());
  Event(kInputMove, Win(700, 700));
  EXPECT_EQ(input->GetCatapultMarker(), nullptr) << "no \"catapult_placing\" class";
  input->SetPendingCommand(nullptr);
  EXPECT_FALSE(input->IsPlacingCatapult());
}

TEST_F(UserInputTest, HoverWithoutACommandableSelectionClearsTheHint) {
  TUCmdInfo* info = Info("attack_here", "attackpt");
  info->failtext = "Not there";
  Unit(0, 500, 500);
  Click(500, 500);
  input->SetPendingCommand(UICommand(info));
  Event(kInputHoverRefresh, TPoint{0, 0});
  EXPECT_STREQ(input->GetHint(), "Not there");
  // Selection and command both go before the next hover refresh, which then has nothing to
  // describe and sets empty text and the plain cursor.
  input->SetPendingCommand(nullptr);
  input->ClearSelection(true);
  Event(kInputHoverRefresh, TPoint{0, 0});
  EXPECT_STREQ(input->GetHint(), "");
  EXPECT_STREQ(input->GetCursorName(), "default");
}

TEST_F(UserInputTest, RefreshesAndTimersAreMessagesOnTheQueue) {
  CMessageQueue queue(CMessageQueue::kCapacity, CMessageQueue::kFilters);
  input->SetMessageQueue(&queue);
  // Starts the two repeating timers. They post themselves again after running, so the count never
  // falls below 2 in this test.
  input->LoadCommandBars();
  EXPECT_EQ(queue.GetCount(), 2u) << "selection watch and hover refresh";
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 700, 500);
  input->Select(a, false);
  input->Select(b, false);
  // The second change finds a refresh already waiting and adds none: 2 timers and 1 refresh make
  // 3.
  EXPECT_EQ(queue.GetCount(), 3u) << "two changes, one refresh message";
  input->Select(b, false);
  EXPECT_EQ(queue.GetCount(), 3u) << "no change, no message";
  // Runs what is due now. The refresh is used up, and both timers put themselves back for a later
  // time.
  queue.ProcessUntil(gameplay_test::g_now, -1);
  EXPECT_EQ(queue.GetCount(), 2u) << "the refresh is done; the timers came back";
  EXPECT_EQ(queue.NextTime(), gameplay_test::g_now + 200);
  // A shown enemy that leaves the player's sight is dropped at the watch.
  input->ClearSelection(true);
  CZNScriptObj* e = Unit(1, 900, 500);
  P(1)->SetDiplomacy(P(0), kRelShareView);
  Click(900, 500);
  ASSERT_EQ(input->current.handles, (std::vector<uint16_t>{e->handle}));
  P(1)->SetDiplomacy(P(0), 0);
  // Moves the clock to the next timer. Losing sight does not drop the unit by itself; the periodic
  // watch does.
  gameplay_test::g_now += 200;
  queue.ProcessUntil(gameplay_test::g_now, -1);
  EXPECT_EQ(input->current.Count(), 0);
  input->SetMessageQueue(nullptr);
  // The queue is a local and the input outlives it, so they are parted here. The key is the
  // address of the CMsgHandler part, hence the cast: with several base classes it can differ from
  // the address of the object.
  queue.CancelByKey(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(input)));
}

TEST_F(UserInputTest, TheCommandListFollowsTheSelection) {
  Info("first", "first");
  TUCmdInfo* low = Info("second", "second");
  // Registered second but listed first below, so a higher priority goes ahead of the order in
  // which commands were added.
  low->priority = 3;
  // Class 0 offers both per object; class 3 (derived) inherits nothing here.
  m_classes[0].AddCommand(static_cast<uint32_t>(g_cmdRegistry->FindCommandId("first")));
  m_classes[0].AddCommand(static_cast<uint32_t>(g_cmdRegistry->FindCommandId("second")));
  Unit(0, 500, 500);
  Click(500, 500);
  EXPECT_EQ(input->GetCommandList(), (std::vector<int32_t>{g_cmdRegistry->FindCommandId("second"),
                                                           g_cmdRegistry->FindCommandId("first")}))
      << "sorted by priority";
  input->ClearSelection(true);
  // The list is worked out again when the selection goes, not kept from the last unit.
  EXPECT_TRUE(input->GetCommandList().empty());
}

}  // namespace

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which callers have to check for.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The values of attribute `attr` of the document's elements named `element`
// (every element when null), in document order, as the game's XML reader
// sees them (comments hold none).
class AttributeValues : public CXmlHandler {
 public:
  // Keeps the pointers and not copies, so the names must outlive the object. The callers pass
  // literals.
  AttributeValues(const char* element, const char* attr) : element_(element), attr_(attr) {}
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    const char* v = e->FindAttribute(attr_);
    if (v && (!element_ || std::string(e->name) == element_)) values.insert(v);
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  // Returns null on success and an error text otherwise, with "empty" also standing for a file
  // that could not be opened. The parser calls back into this object, so values is filled when it
  // returns.
  const char* Read(const std::string& path) {
    std::string text = ReadText(path);
    if (text.empty()) return "empty";
    CXmlReader reader(this, CMemAllocator::Get());
    CBufFile file(text.data(), static_cast<int32_t>(text.size()));
    return reader.ParseFile(&file, static_cast<uint32_t>(text.size()));
  }
  // A set, so a cursor named by many commands counts once and the comparison does not depend on
  // the order in the file.
  std::set<std::string> values;

 private:
  const char* element_;
  const char* attr_;
};

// The controller sets "default" and "select" and the commands' cursors by
// name: the bundled cursor list has every one of them.
TEST(UserInputContent, TheBundledCursorsCoverTheControllerAndTheCommands) {
  AttributeValues defined("cursor", "name"), used(nullptr, "cursor");
  ASSERT_EQ(defined.Read(DM_GAMEDATA "/folder/data/cursors.xml"), nullptr);
  ASSERT_EQ(used.Read(DM_GAMEDATA "/folder/data/commands.xml"), nullptr);
  // Both lists are compared exactly, so adding a cursor to either file means updating this test.
  // "target" and "wait" are defined although no command names them.
  EXPECT_EQ(used.values, (std::set<std::string>{"attack", "move"}));
  EXPECT_EQ(defined.values, (std::set<std::string>{"attack", "default", "move", "select", "target", "wait"}));
  std::set<std::string> needed = used.values;
  needed.insert({"default", "select"});
  for (const std::string& n : needed) EXPECT_EQ(defined.values.count(n), 1u) << n;
}
}  // namespace

namespace {

TEST_F(UserInputTest, ZoomMapIconsSelectAndOrder) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* e = Unit(1, 2500, 2500);
  // The same icon press is refused here and accepted after EnterZoomMapMode, so the mode decides
  // and not the icon.
  EXPECT_EQ(input->OnIconMouseEvent(kInputLDown, TPoint{500, 500}, a->handle), 0) << "not in zoom-map mode";
  input->EnterZoomMapMode();
  Click(500, 500);
  EXPECT_EQ(input->primary.Count(), 0) << "map clicks wait while the zoom map is open";
  // The press selects by itself, with no release. The icon supplies the handle, and the point is
  // in map units with no projection applied.
  EXPECT_EQ(input->OnIconMouseEvent(kInputLDown, TPoint{500, 500}, a->handle), 1);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{a->handle}));
  EXPECT_EQ(input->OnIconMouseEvent(kInputRDown, TPoint{2500, 2500}, e->handle), 1);
  auto* order = Last<CZNCmdDefault>();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->target, e->handle);
  // The enemy lies outside the viewport, which does not matter for an icon: the map position goes
  // into the order as given.
  EXPECT_EQ(order->x, 2500);
  input->LeaveZoomMapMode();
  // The mouse counts as off the map after the mode ends, until a new enter event arrives.
  EXPECT_FALSE(input->IsMouseOverMap());
}

}  // namespace

namespace {

TEST_F(UserInputTest, ACatapultIsPlacedOnlyNearTheSelectionOnExploredGround) {
  dir.Write("cp.sc.xml", "<class id='catapult_placing' cpp_class='CZNMapObj'/>");
  CZNSCRegistry registry;
  ASSERT_EQ(registry.AddClass("cp.sc.xml"), nullptr);
  // The marker's class is looked up in the global registry, so a local one with just that class
  // takes its place until the end of the test.
  CZNSCRegistry* saved = g_scRegistry;
  g_scRegistry = &registry;
  g_constIni->SetInt("GamePlay", "CatapultBuildDistance", 300);
  Unit(0, 500, 500);
  Click(500, 500);
  input->SetPendingCommand(UICommand(Info("build_catapult", "build_catapult")));
  // The unit stands at x 500 and the limit is 300. At 600 the distance of 100 is fine but the
  // ground is unexplored; after exploring, the same spot is accepted; 950 is 450 away and is
  // refused for distance alone.
  struct Case {
    int32_t x;
    bool explored, valid;
  } cases[] = {{600, false, false}, {600, true, true}, {950, true, false}};
  for (const Case& c : cases) {
    if (c.explored) m_map->exploration->ExploreAll();
    Event(kInputMove, Win(c.x, 500));
    CZNMapObj* marker = input->GetCatapultMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_GE(marker->handle, kFirstAsyncHandle) << "a local object";
    MapObjList found;
    // Asks for objects of any kind over the whole map, the widest query there is, and the marker
    // must still not turn up.
    m_map->ForEachObjInRect(&found, m_map->rect, 0xFFFFFFFFu, nullptr, 0, -1);
    for (MapSlotObj* o : found) EXPECT_NE(o, static_cast<MapSlotObj*>(marker)) << "hidden from every query";
    EXPECT_EQ(marker->GetPos().x, c.x);
    // The marker shows the verdict through its animation: 0 for an accepted spot, 1 for a refused
    // one.
    EXPECT_EQ(marker->GetClassAnim(), c.valid ? 0 : 1) << c.x;
    const size_t before = Queued().size();
    Event(kInputLDown, Win(c.x, 500));
    EXPECT_EQ(Queued().size() > before, c.valid) << c.x;
    // The accepted press used up the command, so the last case needs another. Its name differs but
    // its method is the same, and the marker still appears: placement goes by the method.
    if (c.valid) input->SetPendingCommand(UICommand(Info("build_catapult2", "build_catapult")));
    EXPECT_NE(input->GetPendingCommand(), nullptr) << "a refused spot keeps target mode";
  }
  // Ends placement and removes the marker while the local registry that owns its class still
  // exists.
  input->SetPendingCommand(nullptr);
  EXPECT_EQ(input->GetCatapultMarker(), nullptr);
  g_scRegistry = saved;
}

}  // namespace

namespace {

// Obj::Select, Obj::Deselect and ClearSelection act on this machine's
// controller, and only when the script names the local player (1-16).
TEST_F(UserInputTest, ScriptSelectionsTouchOnlyTheLocalController) {
  CZNScriptObj* a = Unit(0, 500, 500);
  // Calls a script function the way the interpreter would, with the arguments pushed in order on a
  // small stack. 0xFFFF as handle or a negative player means that argument is left out, since the
  // functions differ in what they take.
  auto call = [](int32_t (*fn)(ScriptStack*, const uint8_t*), uint16_t handle, int32_t player) {
    uint8_t cells[64] = {};
    ScriptStack st;
    st.base = st.sp = cells;
    st.end = cells + sizeof cells;
    if (handle != 0xFFFF) st.PushRef(ScriptRef{handle, 0});
    if (player >= 0) st.PushInt(player);
    fn(&st, nullptr);
  };
  // Scripts count players from 1, so 2 is P(1) and the local P(0) is 1.
  call(obj_fn::Select, a->handle, 2);
  EXPECT_EQ(input->primary.Count(), 0) << "another player's machine";
  call(obj_fn::Select, a->handle, 1);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{a->handle}));
  call(obj_fn::DeselectPlayer, a->handle, 3);
  EXPECT_EQ(input->primary.Count(), 1);
  // This form takes the object alone, with no player, and so acts on the local selection.
  call(obj_fn::DeselectAll, a->handle, -1);
  EXPECT_EQ(input->primary.Count(), 0);
  call(obj_fn::Select, a->handle, 1);
  call(obj_fn::ClearSelection, 0xFFFF, 1);
  EXPECT_EQ(input->primary.Count(), 0);
  EXPECT_TRUE(Queued().empty()) << "no game state changes";
}

}  // namespace

namespace {

TEST_F(UserInputTest, TheGameMenuTogglesThroughMessages) {
  CMessageQueue queue(CMessageQueue::kCapacity, CMessageQueue::kFilters);
  input->SetMessageQueue(&queue);
  input->ToggleGameMenu();
  // The toggle is posted for one millisecond ahead, so handling messages up to the present does
  // not reach it yet.
  queue.ProcessUntil(gameplay_test::g_now, -1);
  EXPECT_FALSE(input->IsGameMenuOpen()) << "due a millisecond later";
  queue.ProcessUntil(gameplay_test::g_now + 1, -1);
  EXPECT_TRUE(input->IsGameMenuOpen());
  // Asks for the menu while it is open. The message is handled, but the show count stays at 1.
  input->PostShowGameMenu();
  queue.ProcessUntil(gameplay_test::g_now + 2, -1);
  EXPECT_EQ(input->GetGameMenuShowCount(), 1u) << "an open menu is not made twice";
  input->ToggleGameMenu();
  queue.ProcessUntil(gameplay_test::g_now + 2, -1);
  EXPECT_FALSE(input->IsGameMenuOpen());
  // Right after a save or load menu opened from a key the toggle is spent.
  UserInput::SwallowMenuToggle();
  // The swallow mark is used up by one toggle: this call posts nothing and the next one posts
  // again.
  input->ToggleGameMenu();
  EXPECT_EQ(queue.GetCount(), 0u);
  input->ToggleGameMenu();
  EXPECT_EQ(queue.GetCount(), 1u);
  input->SetMessageQueue(nullptr);
  // One toggle is still waiting here, so it is cancelled before the local queue is destroyed.
  queue.CancelByKey(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(input)));
}

}  // namespace

namespace {

// The map window hands the desktop's enter and leave notifications and the
// wheel message (sent to the focus window) to the controller.
TEST_F(UserInputTest, GameWindowForwardsEnterLeaveAndWheel) {
  CZNScriptObj* hero = Unit(0, 900, 300, 2, kMapObjHero);
  UserInput* before = GetUserInput();
  // The window is not handed a controller, so the tested one is made the global one here and the
  // earlier one is put back at the end.
  SetUserInput(input);
  auto* wnd = new CZNGameWnd(nullptr, g_view, TShortRect{0, 0, 1023, 767});
  wnd->OnMouseNotify(kMouseLeave, TShortPoint{10, 10});
  EXPECT_FALSE(input->IsMouseOverMap());
  wnd->OnMouseNotify(kMouseEnter, TShortPoint{10, 10});
  EXPECT_TRUE(input->IsMouseOverMap());
  const TPoint at = Win(900, 300);
  HeapMessage wheel;
  wheel.id = kEvMouseWheel;
  // The wheel message carries the mouse position packed in the first parameter and the step in the
  // second. With nothing selected, the position decides which hero is taken.
  wheel.param1 = TShortPoint{static_cast<int16_t>(at.x), static_cast<int16_t>(at.y)}.Pack();
  wheel.param2 = 1;
  EXPECT_EQ(wnd->OnMessage(&wheel), 1);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{hero->handle}));
  delete wnd;
  SetUserInput(before);
}

}  // namespace

namespace {

// The bundled soldier's size ("radius", "selection_radius" and its sounds
// as shipped) on the test's body picture; its scripts are not needed here.
class UserInputMarkerTest : public UserInputTest {
 protected:
  void SetUp() override {
    UserInputTest::SetUp();
    const std::string shipped = ReadText(DM_GAMEDATA "/folder/data/classes/gaul_soldier.sc.xml");
    // Takes the first value of an attribute straight from the text. The space in front of the name
    // keeps "radius" from matching inside "selection_radius". If the name is not found the test
    // fails, but "0" is returned so the class file is still well formed.
    auto attribute = [&](const char* name) {
      const std::string key = std::string(" ") + name + "=\"";
      const size_t at = shipped.find(key);
      EXPECT_NE(at, std::string::npos) << name;
      if (at == std::string::npos) return std::string("0");
      const size_t from = at + key.size();
      return shipped.substr(from, shipped.find('"', from) - from);
    };
    dir.Write("soldier.sc.xml", "<class id='GaulSoldier' cpp_class='CZNScriptObj'><properties radius='" +
                                    attribute("radius") + "' selection_radius='" + attribute("selection_radius") +
                                    "'/><sounds select='" + attribute("select") + "' command='" +
                                    attribute("command") + "'/></class>");
    ASSERT_EQ(m_class.Load("soldier.sc.xml"), nullptr);
    m_soldier = &m_class;
    m_soldier->SetEntity(m_entity.get());
  }
  // The base clears the objects first, while their class still has its entity. m_soldier is null
  // if SetUp stopped before the class was loaded.
  void TearDown() override {
    UserInputTest::TearDown();
    if (m_soldier) m_soldier->ResetEntity();
  }
  // Draws what the view marked dirty, as the map window does, into frame.
  void DrawDirty(CBitmap* frame) {
    CMemoryDC dc(frame);
    std::vector<CZNDrawItem*> items;
    g_view->CollectDrawItems(&items, false);
    std::vector<TRect> rects(CZNView::kDirtyCapacity);
    for (int32_t n; (n = g_view->GetDirtyRects(rects.data(), CZNView::kDirtyCapacity)) > 0;)
      for (int32_t i = 0; i < n; ++i) g_view->Draw(&dc, rects[i], items.data(), static_cast<int32_t>(items.size()));
  }
  // Pixels of the marker colour in the rectangle.
  static int32_t MarkerPixels(CBitmap& frame, const TRect& r) {
    int32_t n = 0;
    for (int32_t y = r.top; y <= r.bottom; ++y)
      for (int32_t x = r.left; x <= r.right; ++x)
        if ((frame.GetPixel(x, y) & 0x7FFF) == 0x7FFF) ++n;
    return n;
  }

  CZNScriptClass m_class;  // outlives the objects (TearDown frees them)
  CZNScriptClass* m_soldier = nullptr;
};

// Selecting a soldier through the controller marks it; once the selection
// commands ran, its visual carries the game's selection colour and the
// next frame draws the ring around its feet, where its picture does not
// reach. Deselecting marks the ring's area to be drawn again.
TEST_F(UserInputMarkerTest, ASelectedSoldierShowsItsMarkerInTheFrame) {
  ASSERT_GT(m_soldier->GetInt(kClassPropSelectionRadius), 0);
  CZNScriptObj* u = Make(m_soldier, kMapObjUnit, 0);
  u->SetPos(TPoint{600, 600}, true, true);
  auto* v = dynamic_cast<CZNVisibleObj*>(u->visual);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetMarkerColour(), -1);
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  // Draws the unit unselected first, so the zero count below proves that white pixels found later
  // come from the ring.
  DrawDirty(&frame);
  const TPoint foot = Win(600, 600);
  const int32_t r = m_soldier->GetInt(kClassPropSelectionRadius);
  // Left and right of the body (8 pixels each side of the foot).
  const TRect left{foot.x - r - 2, foot.y - r, foot.x - 10, foot.y + r};
  // Each strip starts 10 pixels from the foot, clear of the 8 pixels of body, and runs 2 pixels
  // past the ring's radius.
  const TRect right{foot.x + 10, foot.y - r, foot.x + r + 2, foot.y + r};
  ASSERT_EQ(MarkerPixels(frame, left) + MarkerPixels(frame, right), 0);

  Click(600, 600);
  EXPECT_TRUE(u->dwFlags & kMapObjSelected);
  EXPECT_EQ(GetUserInputSoundCounts().select, 1u);
  // No order is given in this test, so the commit that a right press would make has to be asked
  // for.
  input->CommitSelection();
  EXPECT_EQ(Names(), "CZNCmdSelFilter CZNCmdSelAdd");
  // The marker colour comes with the executed selection commands, so the click alone is not enough
  // to see the ring.
  RunTicks(2);
  EXPECT_EQ(P(0)->selection.handles, (std::vector<uint16_t>{u->handle}));
  EXPECT_EQ(v->GetMarkerColour(), 0x7FFF);
  DrawDirty(&frame);
  EXPECT_GT(MarkerPixels(frame, left), 3);
  EXPECT_GT(MarkerPixels(frame, right), 3);

  // Deselected: no colour, and the ring's area is to be drawn again.
  input->ClearSelection(true);
  EXPECT_EQ(v->GetMarkerColour(), -1);
  // The clear takes effect locally, with no commit or ticks. The strips must be marked because the
  // ring reaches outside the picture, and redrawing the picture's own area would leave parts of it
  // behind.
  EXPECT_TRUE(g_view->IsRectDirty(left));
  EXPECT_TRUE(g_view->IsRectDirty(right));
}

// A selected soldier that changes owner is drawn again in its new colours
// where it stands.
TEST_F(UserInputMarkerTest, AnOwnerChangeRedrawsTheSoldier) {
  CZNScriptObj* u = Make(m_soldier, kMapObjUnit, 0);
  u->SetPos(TPoint{600, 600}, true, true);
  Click(600, 600);
  ASSERT_NE(u->visual, nullptr);
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  DrawDirty(&frame);
  const TRect body = u->visual->GetRect();
  // Makes sure the area is clean, so that the mark seen after SetPlayer comes from the owner
  // change.
  ASSERT_FALSE(g_view->IsRectDirty(body));
  // Two effects with different timing: the picture is marked at once, while the selection is
  // looked at again in the next frame, which this test never runs.
  u->SetPlayer(1);
  EXPECT_TRUE(g_view->IsRectDirty(body));
  EXPECT_EQ(input->GetOwnerRefreshCount(), 0u) << "the re-evaluation waits for the frame";
}

}  // namespace

namespace {

// A mono 16-bit RIFF WAVE file of `frames` quiet samples.
std::string QuietWav(uint32_t frames) {
  std::string s;
  // Writes the low byte first, as RIFF requires: 22050 is 0x5622, so four bytes give 22 56 00 00
  // in hex.
  auto put = [&s](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  s += "RIFF";
  // The size that follows "RIFF" leaves out the first 8 bytes: 4 for "WAVE", 24 for the format
  // chunk and 8 for the data header make 36, plus two bytes per sample. For 22050 frames that is
  // 44136.
  put(36 + frames * 2, 4);
  s += "WAVEfmt ";
  // A 16-byte format chunk: PCM, one channel, 22050 samples and 44100 bytes per second, 2 bytes
  // per frame, 16 bits. The byte rate is the sample rate times the frame size, so these values
  // have to change together.
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(22050, 4);
  put(44100, 4);
  put(2, 2);
  put(16, 2);
  s += "data";
  put(frames * 2, 4);
  // A low sawtooth from 0 to 63 * 8 = 504, not silence but far below the 16-bit peak of 32767.
  for (uint32_t i = 0; i < frames; ++i) put(i % 64 * 8, 2);
  return s;
}

// The shipped "Config.ini" gives the select and order sound types their
// channels: a soldier's select sound plays on a click, its order sound on
// the right press.
TEST_F(UserInputMarkerTest, SelectAndOrderSoundsPlayWithTheShippedConfig) {
  ASSERT_FALSE(m_soldier->GetSelectSound().empty());
  ASSERT_FALSE(m_soldier->GetCommandSound().empty());
  // The sounds are written under the names the class gives, so the lookup from class to file is
  // tested along with the playing.
  dir.Write(m_soldier->GetSelectSound(), QuietWav(22050));
  dir.Write(m_soldier->GetCommandSound(), QuietWav(22050));
  dir.Write("Config.ini", ReadText(DM_GAMEDATA "/folder/Config.ini"));
  // Created after the configuration and the sound files are in place, since the channel counts are
  // asked for right away. The null backend needs no sound device, and the manager still keeps
  // count of what plays.
  CZNSoundManager sound(os::AudioBackend::Null);
  ASSERT_TRUE(sound.IsSoundOn());
  ASSERT_GT(sound.GetChannelCount(), 0);
  constexpr uint16_t kSelectType = 7, kOrderType = 3;
  // Without a channel for these types nothing could play, so a configuration that gives them none
  // fails here and not in the counts below.
  ASSERT_GT(sound.GetTypeChannelCount(kSelectType), 0);
  ASSERT_GT(sound.GetTypeChannelCount(kOrderType), 0);
  CZNScriptObj* u = Make(m_soldier, kMapObjUnit, 0);
  u->SetPos(TPoint{600, 600}, true, true);
  Click(600, 600);
  EXPECT_EQ(sound.CountPlaying(kSelectType), 1);
  EXPECT_EQ(sound.CountPlaying(kOrderType), 0);
  // The order goes to plain ground and no class has a default command, yet the order sound plays:
  // it answers the press and does not wait for the order to run.
  RightPress(900, 900);
  EXPECT_EQ(GetUserInputSoundCounts().command, 1u);
  EXPECT_EQ(sound.CountPlaying(kOrderType), 1);
}

}  // namespace
