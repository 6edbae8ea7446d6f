/*
 * Drives items end to end against a live script host and the synchronised threads: items are given
 * to a map object, used, spent, saved, loaded and deleted, and the notes their scripts leave are
 * compared with worked values. The fixture writes the item types and an owner class to a test
 * folder, and tests move game time on by hand to let a use finish. The save and load helpers put
 * the owner and the running uses in one stream, in the same order on both sides. A second fixture
 * checks that a unit spawned from a template gets items of its own.
 */
#include "game/gameplay/item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/gameplay/item_type.h"
#include "game/gameplay/removal_hooks.h"
#include "game/objects/objects_test_support.h"
#include "game/scriptapi/spawn.h"
#include "game/scriptapi/spawn_test_support.h"
#include "game/scriptapi/compiled_code_store.h"
#include "game/shell/order_hooks.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

class ItemTest : public objects_test::ObjectsTest {
 protected:
  // The script host has to stand before the item types are loaded: loading a type compiles its use
  // script at once, and that needs the script types and functions registered.
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterItemClasses();
    FreeScriptHost();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives, RegisterItemFunctions};
    ASSERT_EQ(InitScriptHost(routines, 4, nullptr), nullptr);
    // Notes the count before it spends, so a full item of 3 uses leaves 3, 2, 1 over three uses.
    dir.Write("draught.vs", "{ Note(GetUseCount()); ItemUsed(1); }");
    // One type for each case: a script from a file, one that spends 5 of its 2 uses, the two
    // target kinds, an unknown target name, no script at all, and one that sleeps 300 ms so that a
    // test can save in the middle of a use.
    dir.Write("items.xml",
              "<items><item id='draught' usecount='3' vs_file='draught.vs'/>"
              "<item id='big' usecount='2' usescript='{ ItemUsed(5); Note(GetUseCount()); }'/>"
              "<item id='at' usecount='1' usescript='{ Note(target.x); Note(target.y); }' scripttarget='Location'/>"
              "<item id='on' usecount='1' usescript='{ Note(1); }' scripttarget='Object'/>"
              "<item id='bad' usescript='{ }' scripttarget='Nowhere'/>"
              "<item id='mute' usecount='4'/>"
              "<item id='slow' usecount='3' usescript='{ Sleep(300); ItemUsed(1); Note(GetUseCount()); }'/></items>");
    ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
    TakeItemNotices();
  }
  // Items point at their types without owning them, so a test must have deleted its items and
  // their owners before the lists are freed here.
  void TearDown() override {
    FreeItemTypeLists();
    TakeItemNotices();
    ObjectsTest::TearDown();
  }
  // Two inventory slots: the third item given to a Bag is refused.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/bag.sc.xml",
              "<class id='Bag' parent='Dummy' cpp_class='CZNScriptObj'><properties inventory_size='2'/></class>");
  }
  // Moves the synchronised threads on from their current time; the use scripts run there, so tests
  // look at what a use did after this call.
  void Run(uint32_t ms) {
    ThreadManager* sync = game->GetSyncThreadManager();
    sync->RunUntil(sync->GetCurrentTime() + ms);
  }
  // The owner holds the item from here on, and deleting the owner deletes the item too.
  CZNItem* Give(CZNScriptObj* owner, const char* type) {
    CZNItem* item = CreateItemByType(type);
    EXPECT_NE(item, nullptr);
    EXPECT_TRUE(owner->AddItem(item));
    return item;
  }
};

TEST_F(ItemTest, DraughtIsGoneAfterThreeUses) {
  CZNScriptObj* bag = New("Bag");
  CZNItem* item = Give(bag, "draught");
  // Kept because the third use deletes the item; after that the pointer must not be read, but the
  // handle can still be looked up.
  const uint16_t handle = item->handle;
  EXPECT_EQ(item->usecount, 3);
  EXPECT_EQ(item->owner, bag);
  for (int use = 0; use < 3; ++use) {
    // The item must still be there before each use, with 3, 2 and then 1 left; spending the last
    // one takes it below 1.
    ASSERT_EQ(GetObjectByHandle(handle), item);
    ASSERT_EQ(UseItem(item, 0xFFFF, 0, 0), nullptr);
    EXPECT_EQ(ItemUseScripts().size(), 1u);
    Run(200);
    EXPECT_TRUE(ItemUseScripts().empty());  // the finished use deleted itself
  }
  EXPECT_EQ(g_notes, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_EQ(bag->GetItemCount(), 0);
  bag->Delete();
}

TEST_F(ItemTest, SpendingMoreThanLeftDeletesAndTheCountReadsAsAnError) {
  CZNScriptObj* bag = New("Bag");
  CZNItem* item = Give(bag, "big");
  const uint16_t handle = item->handle;
  // Spending 5 of 2 leaves less than 1, so the item is deleted while its own script is still
  // running, and the script goes on to GetUseCount.
  ASSERT_EQ(UseItem(item, 0xFFFF, 0, 0), nullptr);
  Run(200);
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_EQ(bag->GetItemCount(), 0);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0}));  // the item was gone
  bag->Delete();
}

TEST_F(ItemTest, TargetsReachTheScriptAndADeadTargetFailsSilently) {
  CZNScriptObj* bag = New("Bag");
  CZNScriptObj* other = New("Dummy");
  CZNItem* at = Give(bag, "at");
  // A Location item takes the point and needs no target handle; the script sees the point as
  // target.x and target.y.
  ASSERT_EQ(UseItem(at, 0xFFFF, 123, 456), nullptr);
  CZNItem* on = Give(bag, "on");
  EXPECT_STREQ(UseItem(on, 0x7777, 0, 0), "NOTFOUND");  // no such object
  // The one use counted is that of the Location item, which has not finished yet; the refused use
  // adds none.
  EXPECT_EQ(ItemUseScripts().size(), 1u);               // no script object left behind
  ASSERT_EQ(UseItem(on, other->handle, 0, 0), nullptr);
  Run(200);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{123, 456, 1}));
  // At health 0 the object still exists, and is deleted at the end, but it counts as dead and is
  // refused like a missing one.
  other->SetHealth(0);
  EXPECT_STREQ(UseItem(on, other->handle, 0, 0), "NOTFOUND");
  Run(200);
  // Still the three notes from before: the refused use ran no script.
  EXPECT_EQ(g_notes.size(), 3u);
  bag->Delete();
  other->Delete();
}

TEST_F(ItemTest, UnusableInvalidAndUnknownTypes) {
  CZNScriptObj* bag = New("Bag");
  CZNItem* mute = Give(bag, "mute");
  CZNItem* bad = Give(bag, "bad");
  EXPECT_FALSE(mute->IsUsable());
  EXPECT_EQ(UseItem(mute, 0xFFFF, 0, 0), nullptr);  // nothing happens, success
  EXPECT_TRUE(ItemUseScripts().empty());
  // "Nowhere" is no known target name, so loading the type gave it the invalid kind, 3.
  EXPECT_EQ(bad->type->scripttarget, 3);
  EXPECT_EQ(CreateItemByType("nothing"), nullptr);
  // A full inventory refuses a third item.
  CZNItem* third = CreateItemByType("mute");
  // The first two items fill both slots. A refused item gets no owner, so the test has to delete
  // it itself.
  EXPECT_FALSE(bag->AddItem(third));
  EXPECT_EQ(third->owner, nullptr);
  delete third;
  // Slots count from 0 in the order given: "mute" is 0 and "bad" is 1. A type the bag does not
  // hold gives -1.
  EXPECT_EQ(bag->FindItemByName("bad"), 1);
  EXPECT_EQ(bag->FindItemByName("draught"), -1);
  // Deleting an item takes it out of its owner's inventory.
  delete mute;
  // The later item moves up, from slot 1 to slot 0.
  EXPECT_EQ(bag->GetItemCount(), 1);
  EXPECT_EQ(bag->GetItem(0), bad);
  const uint16_t badHandle = bad->handle;
  bag->Delete();  // the owner's items go with it
  EXPECT_EQ(GetObjectByHandle(badHandle), nullptr);
}

TEST_F(ItemTest, ItemFunctionsOutsideAnItemScriptReportAndGiveZero) {
  // Run straight from the registry, so no item use stands behind the script. ItemUsed does not
  // stop it there: the Note after it still runs, with a count of 0.
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("outside", "{ ItemUsed(1); Note(GetUseCount()); }", "void", true),
            nullptr);
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("outside", {}), nullptr);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0}));
}

TEST_F(ItemTest, UseWithoutOwnerIsLoggedAndStillRuns) {
  // Created without Give, so no inventory holds it. The use spends 1 of 3, the item lives on, and
  // the test deletes it.
  CZNItem* item = CreateItemByType("draught");
  ASSERT_EQ(UseItem(item, 0xFFFF, 0, 0), nullptr);
  Run(200);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{3}));
  EXPECT_NE(LogText().find("Using Item without owner"), std::string::npos);
  delete item;
}

TEST_F(ItemTest, NoticesCarryHandlesOnlyForTheLocalSelection) {
  CZNScriptObj* bag = New("Bag");
  game->SetLocalPlayer(0);
  CZNItem* first = Give(bag, "mute");
  EXPECT_TRUE(TakeItemNotices().empty());  // not selected
  // From here on the bag is in the local player's selection, so changes to its items are reported.
  game->GetPlayer(0)->selection.handles.push_back(bag->handle);
  CZNItem* second = Give(bag, "draught");
  const uint16_t secondHandle = second->handle;
  // RemoveItem takes a slot, hence the lookup. With true the item is deleted as well, which is why
  // its handle was read beforehand.
  bag->RemoveItem(uint32_t(bag->FindItem(second)), true);
  const std::vector<ItemNotice> notices = TakeItemNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].message, kMsgItemAdded);
  EXPECT_EQ(notices[1].message, kMsgItemRemoved);
  EXPECT_EQ(notices[1].object, bag->handle);
  EXPECT_EQ(notices[1].item, secondHandle);
  EXPECT_EQ(GetObjectByHandle(secondHandle), nullptr);  // resolved later: gone
  (void)first;
  bag->Delete();
}

TEST_F(ItemTest, RemovalLeavesSelectionsAndControlGroups) {
  // Selections keep only live objects: the others are real objects too.
  CZNScriptObj* seven = New("Bag");
  CZNScriptObj* nine = New("Bag");
  seven->AddFlags(kMapObjUnit);  // selections hold units
  nine->AddFlags(kMapObjUnit);
  // The handle to remove is a bare number; s7 and s9 belong to live units and must stay where they
  // are.
  const uint16_t h = 321, s7 = seven->handle, s9 = nine->handle;
  for (int32_t p : {2, 5}) {
    game->GetPlayer(p)->selection.handles = {h, s7};
    game->GetPlayer(p)->groups[3].handles = {s9, h};
    game->GetPlayer(p)->groups[9].handles = {h};
  }
  // With these flags the handle leaves the selections but stays in the groups; the second call,
  // with the plain unit flag and 0, takes it out of the groups too.
  RemoveHandleFromSelections(h, 0x10000 | kMapObjUnit, 0x800000);  // keeps its groups
  EXPECT_EQ(game->GetPlayer(2)->selection.handles, (std::vector<uint16_t>{s7}));
  EXPECT_EQ(game->GetPlayer(5)->groups[3].handles, (std::vector<uint16_t>{s9, h}));
  RemoveHandleFromSelections(h, kMapObjUnit, 0);
  for (int32_t p : {2, 5}) {
    EXPECT_EQ(game->GetPlayer(p)->groups[3].handles, (std::vector<uint16_t>{s9}));
    EXPECT_TRUE(game->GetPlayer(p)->groups[9].handles.empty());
  }
  seven->Delete();
  nine->Delete();
  // A dying object leaves the groups too.
  CZNScriptObj* bag = New("Bag");
  game->GetPlayer(1)->groups[0].handles = {bag->handle};
  // The group is checked before Delete, so it is the death that empties it.
  bag->Die();
  EXPECT_TRUE(game->GetPlayer(1)->groups[0].handles.empty());
  bag->Delete();
}

// The orders' item questions reach the items themselves.
TEST_F(ItemTest, OrdersFindAndUseItemsDirectly) {
  // With a hook set, the questions below could be answered by it instead of by the items.
  ASSERT_EQ(GetOrderObjectHooks().itemOwner, nullptr);
  ASSERT_EQ(GetOrderObjectHooks().useItem, nullptr);
  CZNScriptObj* bag = New("Bag");
  CZNItem* draught = Give(bag, "draught");
  CZNItem* on = Give(bag, "on");
  uint16_t owner = 0;
  EXPECT_TRUE(HookItemOwner(draught->handle, &owner));
  EXPECT_EQ(owner, bag->handle);
  // Set to 0 so that the check below shows that a failed question leaves the caller's variable
  // alone.
  owner = 0;
  EXPECT_FALSE(HookItemOwner(bag->handle, &owner));  // an object, not an item
  EXPECT_FALSE(HookItemOwner(0x7777, &owner));
  EXPECT_EQ(owner, 0);
  CZNItem* loose = CreateItemByType("mute");
  // An item in no inventory is still an item: the answer is true, with 0xFFFF for no owner.
  EXPECT_TRUE(HookItemOwner(loose->handle, &owner));
  EXPECT_EQ(owner, 0xFFFF);
  delete loose;
  EXPECT_TRUE(HookUseItem(draught->handle, 0xFFFF, 0, 0));
  EXPECT_FALSE(HookUseItem(on->handle, 0x7777, 0, 0));  // a missing target fails
  EXPECT_FALSE(HookUseItem(0x7777, 0xFFFF, 0, 0));
  Run(200);
  // One of the three calls started a script: it noted 3 and spent one use, which leaves 2.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{3}));
  EXPECT_EQ(draught->usecount, 2);
  bag->Delete();
}

// The bag (with its inventory) and the running item uses, as a game saves
// them.
// With a code store (as a game saves) the use scripts' code is saved too.
std::string SaveInventory(CZNScriptObj* bag, bool withCode = false) {
  std::string bytes;
  auto* file = new CTestMemFile();
  // The bytes arrive when the file is closed, so Close has to come before the return.
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  CompiledCodeStore store;
  // Set before the uses are written, so that their code can be collected; the store itself is
  // written after them.
  if (withCode) g_currentCodeStore = &store;
  save.PersistObject(bag, "bag");
  PersistItemUseScripts(&save);
  if (withCode) store.Persist(&save);
  // The store is a local of this function, so the global must not keep pointing at it.
  g_currentCodeStore = nullptr;
  save.Close();
  return bytes;
}

// Loads what SaveInventory wrote: the bag, or null with the error name.
// A code store given is filled from the save; it must outlive the loaded
// uses.
CZNScriptObj* LoadInventory(const std::string& bytes, const char** error, CompiledCodeStore* store = nullptr) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  g_currentCodeStore = store;
  try {
    // Reads in the order of the save: the bag, the running uses, then the code store if there is
    // one.
    CZNPersistent* bag = load.PersistObject(nullptr, "bag");
    PersistItemUseScripts(&load);
    if (store) store->Persist(&load);
    load.Close();
    g_currentCodeStore = nullptr;
    *error = nullptr;
    return KindOf<CZNScriptObj>(bag);
  } catch (const CZNPersistException& e) {
    // The failing path clears the global too, since the store belongs to the caller.
    g_currentCodeStore = nullptr;
    *error = e.error;
    return nullptr;
  }
}

TEST_F(ItemTest, RunningUseSurvivesSaveAndLoad) {
  CZNScriptObj* bag = New("Bag");
  CZNItem* slow = Give(bag, "slow");
  Give(bag, "mute");
  const uint16_t slowHandle = slow->handle;
  ASSERT_EQ(UseItem(slow, 0xFFFF, 0, 0), nullptr);
  Run(100);  // the use sleeps
  ASSERT_EQ(ItemUseScripts().size(), 1u);
  const std::string bytes = SaveInventory(bag);
  // The uses and the bag with its items are cleared away first, so the load starts from nothing
  // and can give the saved handles out again.
  FreeItemUseScripts();
  bag->Delete();
  ASSERT_EQ(GetObjectByHandle(slowHandle), nullptr);

  // Starts as a non-null string, so the null check below proves that the load ran through to its
  // end.
  const char* error = "";
  CZNScriptObj* loaded = LoadInventory(bytes, &error);
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(ItemUseScripts().size(), 1u);
  EXPECT_EQ(SaveInventory(loaded), bytes);  // save, load, save: the same bytes
  ASSERT_EQ(loaded->GetItemCount(), 2);
  CZNItem* back = KindOf<CZNItem>(GetObjectByHandle(slowHandle));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->owner, loaded);
  // The script sleeps before it spends, so the count saved was still the full 3.
  EXPECT_EQ(back->usecount, 3);
  EXPECT_EQ(loaded->FindItemByName("mute"), 1);
  // The loaded use wakes and spends one use of the loaded item.
  Run(1000);
  // This script spends first and notes afterwards: 3 - 1 = 2.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{2}));
  EXPECT_EQ(back->usecount, 2);
  EXPECT_TRUE(ItemUseScripts().empty());
  loaded->Delete();
}

// A game saves the code of the running uses: a loaded use runs the code it
// was saved with even when its type's script changed since; saved by name
// only, the changed script refuses the load.
TEST_F(ItemTest, LoadedUseRunsTheCodeItWasSavedWith) {
  for (const bool withCode : {true, false}) {
    SCOPED_TRACE(withCode);
    g_notes.clear();
    // The second pass needs the first script back, because the pass before it ended with
    // changed.xml loaded.
    ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
    CZNScriptObj* bag = New("Bag");
    const uint16_t bagHandle = bag->handle;
    CZNItem* slow = Give(bag, "slow");
    ASSERT_EQ(UseItem(slow, 0xFFFF, 0, 0), nullptr);
    Run(100);
    const std::string bytes = SaveInventory(bag, withCode);
    FreeItemUseScripts();
    bag->Delete();
    dir.Write("changed.xml", "<items><item id='slow' usecount='3' usescript='{ Note(99); }'/></items>");
    // Loading deletes the old types, so the bag and its items have to be gone by now. From here
    // "slow" names a script that would note 99.
    ASSERT_EQ(StandardItemTypes()->Load("changed.xml"), nullptr);
    CompiledCodeStore store;
    const char* error = "";
    CZNScriptObj* loaded = LoadInventory(bytes, &error, withCode ? &store : nullptr);
    if (!withCode) {
      EXPECT_STREQ(error, "INVALIDFORMAT");
      // A refused load can leave behind the bag it had already read; it is found by its handle and
      // deleted before the test ends.
      if (auto* stray = KindOf<CZNScriptObj>(GetObjectByHandle(bagHandle))) stray->Delete();
      FreeItemUseScripts();
      continue;
    }
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(loaded, nullptr);
    Run(1000);
    // 2 and not 99: the saved code ran, not the changed script.
    EXPECT_EQ(g_notes, (std::vector<int32_t>{2}));
    EXPECT_TRUE(ItemUseScripts().empty());
    loaded->Delete();
  }
}

TEST_F(ItemTest, DamagedItemUseListIsRefused) {
  struct Row {
    uint32_t count;
    bool bagInstead;  // an object that is not an item use
  };
  // The first row claims 0x40000000 uses with nothing after the count; the second has a true count
  // of 1 but a bag where the use should be.
  for (const Row& r : {Row{0x40000000u, false}, Row{1, true}}) {
    SCOPED_TRACE(r.count);
    CZNScriptObj* bag = New("Bag");
    std::string bytes;
    {
      auto* file = new CTestMemFile();
      file->SaveOnClose(&bytes);
      CZNPersistStreamSave save;
      save.Attach(file, true);
      // A copy, because the row is const and the stream takes a pointer it can also load through.
      uint32_t count = r.count;
      save.PersistDword(&count, "count");
      if (r.bagInstead) save.PersistObject(bag, "script");
      save.Close();
    }
    const uint16_t bagHandle = bag->handle;
    // Deleted before the load, so a bag found under this handle afterwards can only have come from
    // the stream.
    bag->Delete();
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    // If the load throws nothing this stays null, and the comparison below fails.
    const char* error = nullptr;
    try {
      PersistItemUseScripts(&load);
    } catch (const CZNPersistException& e) {
      error = e.error;
    }
    EXPECT_STREQ(error, "INVALIDFORMAT");
    EXPECT_TRUE(ItemUseScripts().empty());
    // The stray object the damaged list held is the loader's to discard.
    if (CZNScriptObj* stray = KindOf<CZNScriptObj>(GetObjectByHandle(bagHandle))) stray->Delete();
  }
}

TEST(LocalDateTime, SixFieldsOfTheLocalClock) {
  LocalDateStamp stamp{};
  GetLocalDateTime(&stamp);
  EXPECT_GE(stamp.year, 2000);
  EXPECT_GE(stamp.month, 1);
  EXPECT_LE(stamp.month, 12);
  EXPECT_GE(stamp.day, 1);
  EXPECT_LE(stamp.hour, 23);
  // 60 and not 59, because the C library's seconds leave room for a leap second.
  EXPECT_LE(stamp.second, 60);
}

// A unit spawned from a template takes new items of the template's item
// types (GiveCopiesOfItems, through the script API's spawning).
class TemplateItemsTest : public spawn_test::SpawnTest {
 protected:
  void SetUp() override {
    SpawnTest::SetUp();
    dir.Write("items.xml", "<items><item id='ring'/><item id='sword'/><item id='axe'/></items>");
    ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
  }
  void TearDown() override {
    // The template and the spawned unit still hold items when the test ends, so the types those
    // point at stay until the base teardown is done.
    SpawnTest::TearDown();
    FreeItemTypeLists();
  }
};

TEST_F(TemplateItemsTest, ThreeItemsGiveThreeNewItems) {
  CZNUnit* t = Template(500, 500);
  for (const char* type : {"ring", "sword", "axe"}) ASSERT_TRUE(t->AddItem(CreateItemByType(type)));
  FindOrCreateGroup("I")->AddObject(t);
  ObjList& made = SpawnGroup(FindOrCreateGroup("I"));
  Keep(made);
  // One template in the group makes one unit.
  ASSERT_EQ(made.handles.size(), 1u);
  auto* u = KindOf<CZNUnit>(GetObjectByHandle(made.handles[0]));
  ASSERT_EQ(u->GetItemCount(), 3);
  const char* types[] = {"ring", "sword", "axe"};
  for (int32_t i = 0; i < 3; ++i) {
    // The same types in the same slots as the template, but other item objects, owned by the new
    // unit.
    EXPECT_EQ(u->GetItem(static_cast<uint32_t>(i))->type->id, types[i]);
    EXPECT_NE(u->GetItem(static_cast<uint32_t>(i)), t->GetItem(static_cast<uint32_t>(i)));
    EXPECT_EQ(u->GetItem(static_cast<uint32_t>(i))->owner, u);
  }
  EXPECT_EQ(t->GetItemCount(), 3) << "the template keeps its own";
}


}  // namespace
