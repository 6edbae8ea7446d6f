/*
 * Runs the marker manager on the local thread manager at chosen game times and checks which
 * characters carry markers. Each test fills the constants, starts the manager, adds talk requests
 * and a selection, then advances time across refreshes. The last test also saves the manager,
 * loads it back and loads a damaged copy.
 */
#include "game/gameplay/conv_markers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/player.h"
#include "game/scriptapi/input_controls.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

class ConvMarkersTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterConvMarkerClasses();
    savedIni = g_constIni;
    // The manager reads its intervals through this global, so the fixture puts its own table there
    // and restores the old one in TearDown.
    g_constIni = &ini;
    CreateConvWaitList();
    // The local player commands its units: several go into one selection.
    game->GetPlayer(0)->relations[0] |= kRelShareControl;
    input = NewInputController(game->GetPlayer(0));
  }
  void TearDown() override {
    // The manager goes before the object world is torn down, because its destructor looks up its
    // markers by handle.
    DeleteConvMarkerMan();
    DeleteConvWaitList();
    DeleteInputController(input);
    g_constIni = savedIni;
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // Refresh looks for the marker class under exactly this name.
    dir.Write("classes/mark.sc.xml",
              "<class id='Exclamation_Mark' parent='Dummy' cpp_class='CZNMapObj'><properties desync_hash='0'/></class>");
    dir.Write("classes/trooper.sc.xml",
              "<class id='Trooper' parent='Dummy' cpp_class='CZNUnit'><properties desync_hash='0'/></class>");
  }
  // The constructor reads the intervals, so a test has to set its keys before calling this.
  void StartManager() {
    g_convMarkerMan = new CZNCFBMan(Local());
    g_convMarkerMan->Start();
  }
  ThreadManager* Local() { return game->GetLocalThreadManager(); }
  void RunLocal(uint32_t t) { Local()->RunUntil(t); }
  CZNUnit* Trooper(int32_t x, int32_t y) {
    auto* u = KindOf<CZNUnit>(New("Trooper"));
    u->SetPlayer(0);
    u->SetPos(TPoint{x, y}, true, false);
    return u;
  }
  static uint16_t H(const CZNMapObj* o) { return static_cast<uint16_t>(o->handle); }
  // The characters that carry a live marker, in the manager's order.
  std::vector<uint16_t> Marked() {
    std::vector<uint16_t> out;
    for (uint16_t m : g_convMarkerMan->markers.handles)
      if (auto* f = KindOf<CZNConvFeedback>(GetObjectByHandle(m))) out.push_back(f->following_unit);
    return out;
  }
  // Skips handles whose marker is gone, since the manager's list may hold them until its next
  // refresh.
  std::vector<uint16_t> MarkerHandles() {
    std::vector<uint16_t> out;
    for (uint16_t m : g_convMarkerMan->markers.handles)
      if (KindOf<CZNConvFeedback>(GetObjectByHandle(m))) out.push_back(m);
    return out;
  }

  CHashIni ini{8, 64, nullptr, false};
  CHashIni* savedIni = nullptr;
  UserInput* input = nullptr;
};

TEST_F(ConvMarkersTest, MarksVisibleFreeTargetsOnceAndStayLitAfterDeselection) {
  // Longer than the refresh interval of 666, so an unwanted marker lives through at least one
  // further refresh.
  ini.SetInt("GamePlay", "CFStayLitIvl", 1000);
  StartManager();
  CZNUnit* a = Trooper(1000, 1000);
  CZNUnit* b = Trooper(1050, 1000);
  CZNUnit* near = Trooper(1200, 1000);
  CZNUnit* far = Trooper(3500, 3500);    // out of sight
  CZNUnit* inside = Trooper(1100, 1100);  // held by another object
  inside->holder = H(near);
  g_convWaitList->AddRequest(H(a), H(near));
  g_convWaitList->AddRequest(H(b), H(near));  // two sources, one target
  g_convWaitList->AddRequest(H(a), H(far));
  g_convWaitList->AddRequest(H(a), H(inside));
  SelectInInput(a);
  SelectInInput(b);
  std::vector<uint16_t> selected;
  ASSERT_TRUE(GetInputSelection(&selected));
  ASSERT_EQ(selected.size(), 2u);
  RunLocal(665);
  EXPECT_TRUE(Marked().empty());  // not before the first refresh
  RunLocal(666);
  ASSERT_EQ(Marked(), std::vector<uint16_t>{H(near)});
  const std::vector<uint16_t> first = MarkerHandles();
  EXPECT_GE(first[0], kFirstAsyncHandle);
  auto* marker = KindOf<CZNConvFeedback>(GetObjectByHandle(first[0]));
  EXPECT_EQ(marker->cell, nullptr);
  // It follows its character.
  near->SetPos(TPoint{1300, 1000}, true, false);
  // The follow thread runs every 50 ms after 666, so it has picked up the new position by 716.
  RunLocal(800);
  EXPECT_EQ(marker->x, 1300);
  EXPECT_EQ(marker->y, 1000);
  // Deselected: still there after the next refresh (1332), for 1000 ms.
  ClearInputSelection();
  RunLocal(1332);
  EXPECT_EQ(Marked(), std::vector<uint16_t>{H(near)});
  // Selected again before it expires: the refresh at 1998 keeps it.
  SelectInInput(a);
  // The refresh at 1332 set the expiry for 2332. Being alive at 2400 shows that the refresh at
  // 1998 cancelled it.
  RunLocal(2400);
  EXPECT_EQ(MarkerHandles(), first);
  ClearInputSelection();
  // Deselected at 2400, the marker is first found unwanted at 2664 and is due to go at 3664. The
  // refresh at 3330 falls in between and must not postpone that, so it still exists at 3663.
  RunLocal(2664 + 999);
  EXPECT_EQ(MarkerHandles(), first);
  RunLocal(2664 + 1000);
  EXPECT_EQ(GetObjectByHandle(first[0]), nullptr);
}

TEST_F(ConvMarkersTest, StayLitZeroRemovesAtTheFirstRefreshThatDoesNotWant) {
  ini.SetInt("GamePlay", "CFStayLitIvl", 0);
  ini.SetInt("GamePlay", "CFRefreshIvl", 100);
  ini.SetInt("GamePlay", "CFUpdateIvl", -5);  // ignored: 50 stays
  StartManager();
  EXPECT_EQ(GetConvMarkerTimes().stayLit, 0);
  EXPECT_EQ(GetConvMarkerTimes().refresh, 100);
  EXPECT_EQ(GetConvMarkerTimes().update, 50);
  CZNUnit* a = Trooper(1000, 1000);
  CZNUnit* t = Trooper(1200, 1000);
  g_convWaitList->AddRequest(H(a), H(t));
  SelectInInput(a);
  RunLocal(100);
  ASSERT_EQ(Marked().size(), 1u);
  const uint16_t m = MarkerHandles()[0];
  ClearInputSelection();
  // The refresh at 200 deletes the marker itself instead of scheduling an expiry, so its handle
  // leaves the list in the same pass.
  RunLocal(200);
  EXPECT_EQ(GetObjectByHandle(m), nullptr);
  EXPECT_TRUE(g_convMarkerMan->markers.handles.empty());
}

TEST_F(ConvMarkersTest, SavedManagerKeepsItsMarkersAndRefusesForeignEntries) {
  StartManager();
  CZNUnit* a = Trooper(1000, 1000);
  CZNUnit* t1 = Trooper(1200, 1000);
  CZNUnit* t2 = Trooper(1000, 1200);
  g_convWaitList->AddRequest(H(a), H(t2));
  g_convWaitList->AddRequest(H(a), H(t1));
  SelectInInput(a);
  RunLocal(666);
  const std::vector<uint16_t> marked = Marked();
  const std::vector<uint16_t> handles = MarkerHandles();
  ASSERT_EQ(marked.size(), 2u);
  std::string bytes;
  auto save = [&](CZNCFBMan* man) {
    std::string out;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&out);
    CZNPersistStreamSave s;
    s.Attach(file, true);
    PersistConvMarkerMan(&s);
    // The memory file hands over its bytes on closing, so the stream is closed before the text is
    // returned.
    s.Close();
    (void)man;
    return out;
  };
  bytes = save(g_convMarkerMan);
  // Deleting the manager frees the markers' handles, so the load can give the same numbers back.
  DeleteConvMarkerMan();
  for (uint16_t h : handles) EXPECT_EQ(GetObjectByHandle(h), nullptr);
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    PersistConvMarkerMan(&load);
  }
  ASSERT_NE(g_convMarkerMan, nullptr);
  EXPECT_EQ(Marked(), marked);
  EXPECT_EQ(MarkerHandles(), handles);
  // It goes on: the next refresh keeps the same markers.
  RunLocal(1332);
  EXPECT_EQ(MarkerHandles(), handles);
  // A list entry that names another object than the one saved with it.
  std::string swapped = save(g_convMarkerMan);
  const size_t at = swapped.find(std::string(reinterpret_cast<const char*>(&handles[0]), 2));
  ASSERT_NE(at, std::string::npos);
  // One changed bit makes the first list entry differ from the handle of the marker saved with it,
  // which the load must refuse.
  swapped[at] ^= 1;
  DeleteConvMarkerMan();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(swapped), true);
  EXPECT_THROW(PersistConvMarkerMan(&load), CZNPersistException);
  // The refused load deletes none of the markers it read, so the stream has to free what it
  // created.
  load.DestroyCreatedObjects();
  // The exception leaves before the global is assigned, so it keeps the null set by
  // DeleteConvMarkerMan.
  EXPECT_EQ(g_convMarkerMan, nullptr);
}

}  // namespace
