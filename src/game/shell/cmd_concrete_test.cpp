/*
 * Runs the concrete commands against a small game world and checks what each one changes, what it
 * refuses and how it is stored. The fixture builds a command for a given player; a test fills in
 * its fields, calls Execute and reads the result from the game, a unit's queue, the console lines
 * or the log. The storage tests go through the command registry and an in-memory file, comparing
 * bytes or the returned error text. Item behaviour is supplied by hooks whose lambdas capture
 * nothing, so they share namespace variables with the tests, which must set those before executing
 * a command.
 */
#include "game/shell/cmd_concrete.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "game/gameplay/conv_wait_list.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/orders_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using orders_test::OrdersTest;

// Runs fn on a saving stream and returns what it wrote. The memory file gets the address of bytes
// before it is attached, and bytes is read only after Close and the end of the stream's scope, so
// the result is complete when it is returned.
std::string SaveWith(const std::function<void(CZNPersistStream*)>& fn) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    fn(&save);
    save.Close();
  }
  return bytes;
}

// Returns whatever fn returns, or the error text if the load throws, so one comparison with
// nullptr covers both ways of failing. The text is handed out after the exception is gone and must
// therefore outlive it, as a constant like ERR_INVALIDFORMAT does.
const char* LoadWith(const std::string& bytes, const std::function<const char*(CZNPersistStream*)>& fn) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    return fn(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
}

class ConcreteCommandTest : public OrdersTest {
 protected:
  // The console lines are one list reached by reference and outlive a test, so they are emptied
  // here; otherwise a test comparing the whole list would also see lines printed by an earlier
  // one.
  void SetUp() override {
    OrdersTest::SetUp();
    GetConsoleLines().clear();
  }
  // Gives a command with default fields, issued by the numbered player. The player is what Execute
  // checks the other fields against, so a refusal is tested simply by passing another number here.
  template <class T>
  std::unique_ptr<T> Make(int32_t player) {
    auto c = std::make_unique<T>();
    c->SetPlayer(game->GetPlayer(player));
    return c;
  }
  // Saved through the registry (class id, then Persist).
  static std::string Save(CZNCmdBase* c) {
    // PersistCommand takes the address of a pointer because loading fills it in; a local copy is
    // passed when saving so that the caller's pointer stays as it is.
    return SaveWith([c](CZNPersistStream* s) {
      CZNCmdBase* p = c;
      g_cmdRegistry->PersistCommand(s, &p);
    });
  }
};

// Every class persists and loads back to the same bytes, with its class.
TEST_F(ConcreteCommandTest, EveryClassRoundTrips) {
  // Positions in this list are not class ids, because two ids are skipped: ids 2..10 land at 0..8,
  // ids 12..14 at 9..11 and ids 16..22 at 12..18. For example all[10] is id 13, the summon
  // command, and all[18] is id 22, the chat message. Skipping or adding an id shifts the indices
  // used below.
  std::vector<std::unique_ptr<CZNCmdBase>> all;
  for (int32_t id = 2; id <= 22; ++id) {
    if (id == 11 || id == 15) continue;
    CZNCmdBase* c = g_cmdRegistry->CreateCommandObject(id);
    ASSERT_TRUE(c) << id;
    c->SetPlayer(game->GetPlayer(3));
    all.emplace_back(c);
  }
  // Fields other than the defaults.
  KindOf<CZNCmdCancelCmd>(all[0].get())->cmdId = 77;
  KindOf<CZNCmdSetSpeed>(all[1].get())->speed = 123;
  KindOf<CZNCmdSelAdd>(all[3].get())->handles = {1, 2, 65534};
  KindOf<CZNCmdSelRemove>(all[4].get())->handles = {9};
  KindOf<CZNCmdSelShortcut>(all[5].get())->number = 4;
  KindOf<CZNCmdUseItem>(all[7].get())->item = 12;
  KindOf<CZNCmdGiveItem>(all[8].get())->dest = TPoint{-5, 70000};
  KindOf<CZNCmdSummonObject>(all[10].get())->className = "Unit";
  KindOf<CZNCmdMessage>(all[11].get())->message = "I'm a cheater. Just used the MiniMap.";
  KindOf<CZNChatMessageOld>(all[12].get())->message = "old";
  KindOf<CZNDiplomacyChange>(all[13].get())->relations = 0x31;
  KindOf<CZNPlayerWantsToQuitOld>(all[14].get())->address[15] = 0xAB;
  KindOf<CZNNetworkSplit>(all[16].get())->forgetMask = 0x8001;
  KindOf<CZNPlayerWantsToQuit>(all[17].get())->playerToQuit = 2;
  KindOf<CZNChatMessage>(all[18].get())->playersMask = 0xFFFF;
  for (auto& c : all) {
    SCOPED_TRACE(c->GetClassName());
    const std::string bytes = Save(c.get());
    CZNCmdBase* loaded = nullptr;
    // The load must succeed before loaded is given an owner on the next step; the pointer starts
    // null, so a value in it can only come from this load.
    ASSERT_EQ(LoadWith(bytes, [&](CZNPersistStream* s) { return g_cmdRegistry->PersistCommand(s, &loaded); }),
              nullptr);
    std::unique_ptr<CZNCmdBase> owned(loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetClassName(), c->GetClassName());
    EXPECT_EQ(loaded->GetPlayerId(), 3);
    // Saving the loaded command again and comparing bytes stands in for a field by field
    // comparison: a field read back in another width or order gives a different second save.
    EXPECT_EQ(Save(loaded), bytes);
    // Cut short anywhere, a load fails cleanly.
    for (size_t n = 1; n < bytes.size(); ++n) {
      CZNCmdBase* part = nullptr;
      EXPECT_NE(LoadWith(bytes.substr(0, n), [&](CZNPersistStream* s) { return g_cmdRegistry->PersistCommand(s, &part); }),
                nullptr);
      delete part;
    }
  }
}

// Pins that IsKindOf does not simply follow C++ inheritance. CZNCmdSelRemove derives from
// CZNCmdSelAdd yet denies being one, and CZNCmdUseItem accepts CZNCmdUser but not CZNCmdBase. Code
// that picks a class through KindOf depends on these answers, so a changed row changes which
// branch a command takes.
TEST_F(ConcreteCommandTest, IsKindOfTable) {
  CZNCmdSelAdd add;
  CZNCmdSelRemove remove;
  CZNCmdUseItem use;
  CZNChatMessage chat;
  CZNCmdPlayerSurrender surrender;
  struct Row {
    CObject* object;
    const char* name;
    bool accepted;
  };
  const Row rows[] = {
      {&add, CZNCmdSelAdd::s_className, true},        {&add, CZNCmdBase::s_className, true},
      {&remove, CZNCmdSelRemove::s_className, true},  {&remove, CZNCmdSelAdd::s_className, false},
      {&remove, CZNCmdBase::s_className, true},       {&use, CZNCmdUser::s_className, true},
      {&use, CZNCmdBase::s_className, false},         {&chat, CZNCmdImmediate::s_className, true},
      {&chat, CZNCmdBase::s_className, true},         {&surrender, CZNCmdUser::s_className, false},
      {&surrender, CObject::s_className, true},
  };
  for (const Row& r : rows) EXPECT_EQ(r.object->IsKindOf(r.name) != nullptr, r.accepted) << r.object->GetClassName() << " " << r.name;
}

TEST_F(ConcreteCommandTest, HandleCountsAreCheckedAgainstTheBytesLeft) {
  auto add = Make<CZNCmdSelAdd>(0);
  add->handles = {1, 2};
  std::string bytes = Save(add.get());
  // "num_handles" follows the class id and the player: claim 60000.
  bytes[2] = static_cast<char>(0x60);
  bytes[3] = static_cast<char>(0xEA);
  CZNCmdBase* loaded = nullptr;
  EXPECT_STREQ(LoadWith(bytes, [&](CZNPersistStream* s) { return g_cmdRegistry->PersistCommand(s, &loaded); }),
               ERR_INVALIDFORMAT);
  // A failed load must not hand out a half-read command, since the caller would have no way to
  // tell it from a complete one.
  EXPECT_EQ(loaded, nullptr);
}

TEST_F(ConcreteCommandTest, TextLengthsAndAddressesAreCheckedAgainstTheBytesLeft) {
  auto message = Make<CZNCmdMessage>(0);
  message->message = "abc";
  std::string bytes = Save(message.get());
  // The length takes four bytes, low byte first, at offsets 2 to 5. Changing the first and last
  // turns 3 into 0x7F0000FF, which is still positive as a signed 32-bit number, so a test for
  // negative lengths alone would not stop it.
  bytes[2] = static_cast<char>(0xFF);  // the length: 0x7F0000FF
  bytes[5] = static_cast<char>(0x7F);
  CZNCmdBase* loaded = nullptr;
  EXPECT_STREQ(LoadWith(bytes, [&](CZNPersistStream* s) { return g_cmdRegistry->PersistCommand(s, &loaded); }),
               ERR_INVALIDFORMAT);
  auto quit = Make<CZNPlayerWantsToQuitOld>(0);
  bytes = Save(quit.get());
  bytes.resize(bytes.size() - 1);  // the address block cut short
  EXPECT_NE(LoadWith(bytes, [&](CZNPersistStream* s) { return g_cmdRegistry->PersistCommand(s, &loaded); }),
            nullptr);
  // One check serves both loads, as they share the pointer: neither may leave a command in it.
  EXPECT_EQ(loaded, nullptr);
}

TEST_F(ConcreteCommandTest, SpeedIsClamped) {
  // Each row is the speed asked for and the speed expected. 0 and -7 rise to 1, 200000 falls to
  // 100000, and the two limits themselves pass unchanged.
  const int32_t rows[][2] = {{0, 1}, {-7, 1}, {1, 1}, {500, 500}, {100000, 100000}, {200000, 100000}};
  for (const auto& r : rows) {
    auto c = Make<CZNCmdSetSpeed>(0);
    c->speed = r[0];
    c->Execute();
    EXPECT_EQ(game->GetGameTime().GetSpeed(), r[1]) << r[0];
  }
}

TEST_F(ConcreteCommandTest, SelectionCommands) {
  CZNScriptObj* a = NewUnit(0, 100, 100);
  CZNScriptObj* b = NewUnit(0, 200, 100);
  CZNPlayer* p = game->GetPlayer(0);
  auto add = Make<CZNCmdSelAdd>(0);
  // The list holds an unknown handle, 4321, and names a twice. Both are dropped without stopping
  // the rest, and the order of first mention is kept, which leaves a, b.
  add->handles = {a->handle, 4321, b->handle, a->handle};
  add->Execute();
  EXPECT_EQ(p->selection.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  auto store = Make<CZNCmdSelSetNum>(0);
  store->number = 3;
  store->Execute();
  // The group stored under 3 has to survive this refused store, as it is recalled further down.
  store->number = 10;  // no such group
  store->Execute();
  auto remove = Make<CZNCmdSelRemove>(0);
  remove->handles = {a->handle};
  remove->Execute();
  EXPECT_EQ(p->selection.handles, (std::vector<uint16_t>{b->handle}));
  auto recall = Make<CZNCmdSelShortcut>(0);
  recall->number = 3;
  // Only b is selected at this point. With add at 0 the recall yields the stored pair in its
  // stored order, a then b.
  recall->add = 0;
  recall->Execute();
  EXPECT_EQ(p->selection.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  // The object goes away while the selection was last seen holding its handle. After the filter
  // command only a may remain.
  delete b;
  Make<CZNCmdSelFilter>(0)->Execute();
  EXPECT_EQ(p->selection.handles, (std::vector<uint16_t>{a->handle}));
}

TEST_F(ConcreteCommandTest, SharedControlPassesUnitsOnlyWithColorize) {
  CZNScriptObj* u = NewUnit(1, 100, 100);
  // The grant is read from the owner's side: player 1's relation towards player 0, not the other
  // way round.
  game->GetPlayer(1)->relations[0] = kRelationShareControl;
  auto add = Make<CZNCmdSelAdd>(0);
  add->handles = {u->handle};
  add->Execute();
  EXPECT_EQ(u->GetPlayerNumber(), 1);
  // The same command runs twice and only this switch changes in between, so the change of owner
  // from 1 to 0 comes from colorize together with the shared control bit.
  game->SetColorize(true);
  add->Execute();
  EXPECT_EQ(u->GetPlayerNumber(), 0);
}

// The peer checks: a command acts only for its own player.
TEST_F(ConcreteCommandTest, PeerChecks) {
  CZNPlayer* p1 = game->GetPlayer(1);
  // Diplomacy: only player 1's own.
  for (int32_t sender : {2, 1}) {
    auto d = Make<CZNDiplomacyChange>(sender);
    d->player1 = 1;
    d->player2 = 4;
    d->relations = 0x33;
    d->Execute();
    EXPECT_EQ(p1->relations[4], sender == 1 ? 0x33 : 0) << sender;
  }
  // Here player2 keeps its default of -1, so the command changes the allied field alone and the
  // 0x33 set above has to stay.
  auto allied = Make<CZNDiplomacyChange>(1);
  allied->player1 = 1;
  allied->allied = 5;
  allied->Execute();
  EXPECT_EQ(p1->allied, 5);
  EXPECT_EQ(p1->relations[4], 0x33);
  // Cancelling: only orders of one's own objects, or of a player sharing
  // control.
  CZNScriptObj* u = NewUnit(1, 100, 100);
  CmdArgs args;
  CZNCmd* train = CreateCommand(u, "train", 0, args);
  ASSERT_TRUE(train);
  // The ids are set by hand because a cancel command names its order by id. With 41 and 42 queued,
  // cancelling 42 takes away the second order and leaves the first.
  train->id = 41;
  ASSERT_TRUE(u->GiveCommand(train, false));
  CZNCmd* second = CreateCommand(u, "train", 0, args);
  second->id = 42;
  ASSERT_TRUE(u->GiveCommand(second, false));
  struct Row {
    int32_t sender;
    int32_t share;
    int32_t left;
  };
  // share is what player 1 grants the sender and left is the number of orders remaining. The two
  // refused rows come first, since the accepted one removes order 42 and would leave nothing for a
  // later row to cancel. Bit 0x10 shows that some other relation bit is not enough.
  const Row rows[] = {{0, 0, 2}, {2, 0x10, 2}, {2, kRelationShareControl, 1}};
  for (const Row& r : rows) {
    p1->relations[r.sender] = r.share;
    auto c = Make<CZNCmdCancelCmd>(r.sender);
    c->object = u->handle;
    c->cmdId = 42;
    c->Execute();
    EXPECT_EQ(u->GetCommandCount(), r.left) << r.sender;
  }
  // Quitting: only oneself (player 2 asks for player 1: nothing happens).
  auto quit = Make<CZNPlayerWantsToQuit>(2);
  quit->quitPlayer = 1;
  quit->Execute();
}

// The default order onto a character that a talk request names sends a
// selected source unit to talk instead of attacking; without the request,
// or onto another unit, the default order runs. The choice is made when the
// order runs, so replays and peers make it too.
TEST_F(ConcreteCommandTest, DefaultOrderOntoARequestedCharacterGoesToTalk) {
  CZNPlayer* me = game->GetPlayer(0);
  CZNConvWaitList* saved = g_convWaitList;
  CZNConvWaitList list;
  // The global points at a list that lives only as long as this test, and the old pointer is put
  // back at the end. An ASSERT added in between would return early and leave the global dangling.
  g_convWaitList = &list;
  CZNScriptObj* talker = NewUnit(0, 1000, 1000);
  talker->sight = 400;  // the character must be in its sight
  CZNScriptObj* character = NewUnit(2, 1100, 1000);
  // This unit has the same owner as the character and stands equally far from the talker, 100
  // units away, so the request is what tells the two targets apart.
  CZNScriptObj* other = NewUnit(2, 1000, 1100);
  // The order replaces the queue: its method is the queue's only non-idle one.
  const auto order = [&](CZNScriptObj* target) {
    // The selection is rebuilt on every call, so each order starts from the talker alone whatever
    // the previous one did.
    me->selection.Clear();
    me->selection.Add(talker->handle);
    auto c = Make<CZNCmdDefault>(0);
    c->target = target->handle, c->x = target->x, c->y = target->y, c->replace = 1;
    c->Execute();
    // Names are joined without a separator, so a second order left in the queue also breaks the
    // comparison: Attack followed by Move would read "AttackMove".
    std::string got;
    for (const std::string& m : Queue(talker))
      if (m != "idle") got += m;
    return got;
  };
  EXPECT_EQ(order(character), "Attack") << "no request yet";
  list.AddRequest(static_cast<uint16_t>(talker->handle), static_cast<uint16_t>(character->handle));
  EXPECT_EQ(order(other), "Attack") << "the request names another character";
  EXPECT_EQ(order(character), "go_talk");
  // Sending the talker off does not use up the request; its entry is still there with the same
  // source and target.
  EXPECT_EQ(list.Entries().at(0).objsource, talker->handle);
  EXPECT_EQ(list.Entries().at(0).objtarget, character->handle);
  g_convWaitList = saved;
}

// Every command class that acts on objects, given by player 0 to a unit of
// each standing: its own, an enemy's, an ally's without shared control and
// an ally's that shares control. Selecting another player's unit is allowed
// (to look at it); only the last row and the own unit obey. The whole table
// run twice from one seed leaves the same trace and generator state.
uint16_t g_usedItemOwner = 0xFFFF;
// Raised by the useItem hook and lowered by the use item row just before it executes, so a true
// value means that this very command got through to the hook.
bool g_itemUsed = false;

TEST_F(ConcreteCommandTest, OrdersReachOnlyObjectsTheirPlayerMayOrder) {
  CZNPlayer* me = game->GetPlayer(0);
  CZNPlayer* other = game->GetPlayer(1);
  // The return value says whether the item exists, and only 900 does. The owner is taken from a
  // global that a row must set before executing, because the lambda has no captures.
  GetOrderObjectHooks().itemOwner = [](uint16_t item, uint16_t* owner) {
    *owner = g_usedItemOwner;
    return item == 900;
  };
  GetOrderObjectHooks().useItem = [](uint16_t, uint16_t, int32_t, int32_t) { return g_itemUsed = true; };
  // Whatever lacks the unit flag counts as a holder, which is what the fetch row relies on for the
  // object it creates with false as last argument.
  GetOrderObjectHooks().isItemHolder = [](CZNScriptObj* o) { return !(o->dwFlags & kMapObjUnit); };
  const auto count = [](const CZNScriptObj* u, const char* method) {
    int32_t n = 0;
    for (const std::string& m : Queue(u)) n += m == method;
    return n;
  };
  // Puts the unit straight into the player's selection instead of going through a selection
  // command. Another player's unit is therefore really selected when the order runs, and the order
  // itself has to refuse it. The ASSERT leaves only this lambda, not the test.
  const auto select = [&](CZNScriptObj* u) {
    me->selection.Clear();
    me->selection.Add(u->handle);
    ASSERT_EQ(me->selection.handles, (std::vector<uint16_t>{u->handle}));  // looking is allowed
  };
  struct OrderClass {
    const char* name;
    // Issues the order of player 0 for the unit; true when the unit obeyed.
    std::function<bool(CZNScriptObj* u)> order;
  };
  // Each entry judges obedience by an effect that a refused order does not have: an exact number
  // of queued methods, a script's notes or a hook's flag. The setup an order needs, such as a
  // target or a holder, is made afresh on every call.
  const OrderClass orderClasses[] = {
      {"CZNCmdDefault at a point (move)",
       [&](CZNScriptObj* u) {
         select(u);
         auto c = Make<CZNCmdDefault>(0);
         c->x = 3000, c->y = 3000, c->replace = 1;
         c->Execute();
         return count(u, "Move") == 1;
       }},
      {"CZNCmdDefault on a unit (attack)",
       [&](CZNScriptObj* u) {
         // The target belongs to a third player, so it stays the same kind of target whatever the
         // standing between players 0 and 1 in the current row.
         CZNScriptObj* foe = NewUnit(2, u->x + 100, u->y);
         select(u);
         auto c = Make<CZNCmdDefault>(0);
         c->target = foe->handle, c->x = foe->x, c->y = foe->y, c->replace = 1;
         c->Execute();
         return count(u, "Attack") == 1;
       }},
      {"CZNCmdUI move",
       [&](CZNScriptObj* u) {
         select(u);
         auto c = Make<CZNCmdUI>(0);
         c->info = Info("Move");
         c->x = 2500, c->y = 2500, c->replace = 1;
         c->Execute();
         return count(u, "Move") == 1;
       }},
      {"CZNCmdUI train",
       [&](CZNScriptObj* u) {
         select(u);
         auto c = Make<CZNCmdUI>(0);
         c->info = Info("Train");
         c->Execute();
         return count(u, "train") == 1;
       }},
      {"CZNCmdUI with a dispatch script",
       [&](CZNScriptObj* u) {
         select(u);
         // Notes from earlier rows are dropped first, since the whole list is compared below; the
         // 77 expected there is the x given to this command.
         scriptapi_test::g_notes.clear();
         auto c = Make<CZNCmdUI>(0);
         c->info = Info("Disp");
         c->x = 77;
         c->Execute();
         return scriptapi_test::g_notes == std::vector<int32_t>{1, 77, 1};
       }},
      {"CZNCmdUIMultiple train",
       [&](CZNScriptObj* u) {
         select(u);
         auto c = Make<CZNCmdUIMultiple>(0);
         c->info = Info("Train");
         c->count = 3;
         c->Execute();
         return count(u, "train") == 3;
       }},
      {"CZNCmdCancelCmd",
       [&](CZNScriptObj* u) {
         CmdArgs args;
         // These orders are given to the unit directly, with no player involved, so even a unit
         // that refuses player 0 has two of them. Cancelling 42 then leaves one if it is allowed
         // and two if not.
         for (int32_t id : {41, 42}) {
           CZNCmd* train = CreateCommand(u, "train", 0, args);
           train->id = id;
           EXPECT_TRUE(u->GiveCommand(train, false));
         }
         auto c = Make<CZNCmdCancelCmd>(0);
         c->object = u->handle;
         c->cmdId = 42;
         c->Execute();
         return count(u, "train") == 1;
       }},
      {"CZNCmdUseItem",
       [&](CZNScriptObj* u) {
         g_usedItemOwner = u->handle;
         g_itemUsed = false;
         auto c = Make<CZNCmdUseItem>(0);
         c->item = 900;
         c->Execute();
         return g_itemUsed;
       }},
      {"CZNCmdGiveItem drop",
       [&](CZNScriptObj* u) {
         g_usedItemOwner = u->handle;
         auto c = Make<CZNCmdGiveItem>(0);
         // No taker is set, so it keeps its default of 0xFFFF and the item goes to the point dest
         // instead of to an object.
         c->giver = u->handle, c->item = 900, c->dest = TPoint{7, 8};
         c->Execute();
         return count(u, "dropitem") == 1;
       }},
      {"CZNCmdGiveItem fetch from a holder",
       [&](CZNScriptObj* u) {
         // The holder belongs to player 0, so the giver's side always passes. The order goes to
         // the taker, which fetches the item, and it is therefore the taker's standing that
         // decides.
         CZNScriptObj* holder = NewUnit(0, u->x, u->y + 50, "Unit", false);
         g_usedItemOwner = holder->handle;
         auto c = Make<CZNCmdGiveItem>(0);
         c->giver = holder->handle, c->item = 900, c->taker = u->handle;
         c->Execute();
         return count(u, "getitem") == 1;
       }},
  };
  struct Standing {
    const char* name;
    int32_t owner;
    int32_t relation;  // of the owner towards player 0
    bool obeys;
  };
  // The third row grants several things but not control, and the fourth differs from it by
  // granting control instead of support. Together they show that being allied is not what makes a
  // unit obey.
  const Standing standings[] = {
      {"own unit", 0, 0, true},
      {"enemy unit", 1, 0, false},
      {"allied unit without shared control", 1, kRelCeaseFire | kRelShareView | kRelShareSupport, false},
      {"allied unit sharing control", 1, kRelCeaseFire | kRelShareView | kRelShareControl, true},
  };
  const auto runTable = [&]() {
    std::string trace;
    game->GetSyncRandom().SetSeed(1234);
    // Starts again in each run, so both runs place their units alike: the first at x = 260, and
    // the last of 10 orders times 4 standings at 200 + 40 * 60 = 2600.
    int32_t x = 200;
    for (const OrderClass& c : orderClasses) {
      for (const Standing& st : standings) {
        SCOPED_TRACE(std::string(c.name) + ", " + st.name);
        other->SetDiplomacy(me, st.relation);
        // Player 0 returns the same relation except for the control bit. If a check read the
        // relation in the wrong direction, the sharing row would be refused and the test would
        // fail.
        me->SetDiplomacy(other, st.relation & ~kRelShareControl);
        CZNScriptObj* u = NewUnit(st.owner, x += 60, 1000);
        const bool obeyed = c.order(u);
        EXPECT_EQ(obeyed, st.obeys);
        EXPECT_EQ(u->GetPlayerNumber(), st.owner);  // ordering never takes the unit over
        trace += std::to_string(obeyed) + ":";
        for (const std::string& m : Queue(u)) trace += m + ",";
        // The generator state is part of the trace, so an order that draws a different number of
        // random values shows up even when the queues are equal.
        trace += std::to_string(game->GetSyncRandom().GetState()) + "\n";
      }
    }
    return trace;
  };
  const std::string first = runTable();
  EXPECT_EQ(runTable(), first);
}

// Item holders and items are test stand-ins: handle 900 is an item owned by
// the giver of each row.
uint16_t g_itemOwner = 0xFFFF;
// Names the one object that counts as a holder at the moment; rows without a holder set it to
// 0xFFFF.
uint16_t g_holder = 0xFFFF;

TEST_F(ConcreteCommandTest, GiveItemOutcomes) {
  GetOrderObjectHooks().isItemHolder = [](CZNScriptObj* o) { return o->handle == g_holder; };
  GetOrderObjectHooks().itemOwner = [](uint16_t item, uint16_t* owner) {
    *owner = g_itemOwner;
    return item == 900;
  };
  // Hostility reads the relation (bit 1 at peace), a player's to itself too.
  game->GetPlayer(0)->relations[0] = 3;
  CZNScriptObj* giver = NewUnit(0, 100, 100);
  CZNScriptObj* friendUnit = NewUnit(0, 200, 100);
  CZNScriptObj* enemyUnit = NewUnit(1, 300, 100);
  CZNScriptObj* holder = NewUnit(0, 400, 100, "Unit", false);
  CZNScriptObj* holderGiver = NewUnit(0, 500, 100, "Unit", false);
  g_holder = holder->handle;
  struct Row {
    CZNScriptObj* giver;
    CZNScriptObj* taker;
    uint16_t holderHandle;
    CZNScriptObj* ordered;
    const char* method;
  };
  // ordered is the unit that ends up with the order. A holder giving makes the taker fetch, so the
  // order goes to the taker; in the other rows the giver acts, and the kind of taker decides
  // between giving, dropping and putting.
  const Row rows[] = {
      {holderGiver, friendUnit, holderGiver->handle, friendUnit, "getitem"},
      {giver, friendUnit, 0xFFFF, giver, "giveitem"},
      {giver, enemyUnit, 0xFFFF, giver, "dropitem"},  // hostile: never given
      {giver, holder, holder->handle, giver, "putitem"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method);
    g_holder = r.holderHandle;
    g_itemOwner = r.giver->handle;
    auto c = Make<CZNCmdGiveItem>(0);
    c->giver = r.giver->handle;
    c->item = 900;
    c->taker = r.taker->handle;
    c->dest = TPoint{7, 8};
    c->Execute();
    // The last three rows all order the same giver, yet its count is 1 each time, so a new order
    // takes the place of the previous one instead of queueing behind it.
    ASSERT_EQ(r.ordered->GetCommandCount(), 1);
    EXPECT_EQ(r.ordered->GetCommand(0)->method, r.method);
  }
  EXPECT_EQ(KindOf<CZNCmdItemPt>(giver->GetCommand(0)), nullptr);  // the last row's putitem
  // Another player's giver is not ordered.
  auto other = Make<CZNCmdGiveItem>(1);
  other->giver = friendUnit->handle;
  other->item = 900;
  other->taker = 0xFFFF;
  other->Execute();
  // The order this unit received in the first row must still be at the head of its queue.
  EXPECT_EQ(friendUnit->GetCommand(0)->method, "getitem");
}

TEST_F(ConcreteCommandTest, UseItemOfAMissingItemIsLogged) {
  auto use = Make<CZNCmdUseItem>(0);
  use->item = 4000;
  use->Execute();
  // The command reports nothing to its caller, so the refusal is read from the log, where the
  // message must appear exactly once.
  EXPECT_EQ(Count(LogText(), "No such Item!!!!"), 1u);
}

TEST_F(ConcreteCommandTest, ChatShowsOnlyToMaskedPlayersAndPrintsTextAsIs) {
  game->GetPlayer(2)->playername = "Ann";
  struct Row {
    uint16_t mask;
    const char* text;
    const char* shown;
  };
  // 0x0004 has only bit 2 set, which is the sender's own number, and still nothing shows here:
  // what counts is the bit of the local player. The percent signs in the first row would be taken
  // as conversions if the text served as the format.
  const Row rows[] = {{0xFFFF, "hello %s %d", "Ann: hello %s %d"}, {0x0004, "not for me", nullptr}, {0x0001, "", nullptr}};
  for (const Row& r : rows) {
    GetConsoleLines().clear();
    auto chat = Make<CZNChatMessage>(2);
    chat->message = r.text;
    chat->playersMask = r.mask;
    chat->Execute();
    if (r.shown) {
      EXPECT_EQ(GetConsoleLines(), (std::vector<std::string>{r.shown}));
    } else {
      EXPECT_TRUE(GetConsoleLines().empty()) << r.text;
    }
  }
}

TEST_F(ConcreteCommandTest, FogToggleAndSummon) {
  game->GetPlayer(0)->playername = "Bo";
  // The state is read first and compared afterwards, so the test holds whichever way the fog
  // starts.
  const bool on = game->IsFogOfWarOn();
  Make<CZNCmdToggleFog>(0)->Execute();
  EXPECT_NE(game->IsFogOfWarOn(), on);
  EXPECT_EQ(GetConsoleLines(), (std::vector<std::string>{"Bo toggles the fog"}));
  // 3 is the speed command, 12 the fog switch and 14 the plain message; only the last of them
  // counts as a synchronised class.
  EXPECT_FALSE(g_cmdRegistry->IsSyncClassId(12));
  EXPECT_FALSE(g_cmdRegistry->IsSyncClassId(3));
  EXPECT_TRUE(g_cmdRegistry->IsSyncClassId(14));
}

// fuzz/corpus/game_cmd_pump/all_classes.bin holds a pump with one command
// of every class, so the pump's fuzzer starts from each class's form. With
// DM_REGENERATE_SEEDS set the test writes the seed instead.
TEST_F(ConcreteCommandTest, TheFuzzSeedHoldsEveryClass) {
  CZNCmdPump pump;
  for (int32_t id = 0; id <= 22; ++id) {
    CZNCmdBase* c = g_cmdRegistry->CreateCommandObject(id);
    // Ids without a class give null and are passed over. The range starts at 0, so classes
    // registered outside the concrete set are taken along too.
    if (!c) continue;
    // Spreads the commands over players 0 to 7; id 22, for example, goes to player 6.
    c->SetPlayer(game->GetPlayer(id % 8));
    if (auto* ui = KindOf<CZNCmdUI>(c)) ui->info = Info("Move");
    if (auto* sel = KindOf<CZNCmdSelAdd>(c)) sel->handles = {5, 6};
    // Needs its own line although the class derives from CZNCmdSelAdd, because a remove command
    // does not answer to that name and the line above passes it by.
    if (auto* sel = KindOf<CZNCmdSelRemove>(c)) sel->handles = {5, 6};
    if (auto* m = KindOf<CZNChatMessage>(c)) m->message = "hi";
    // The command is handed to the pump here and not freed by the test.
    pump.QueueLocal(c);
  }
  const std::string bytes = SaveWith([&](CZNPersistStream* s) { pump.Persist(s); });
  const char* path = DM_GAMEDATA "/../fuzz/corpus/game_cmd_pump/all_classes.bin";
  // After writing, the test does not stop: it reads the file back and compares it like any other
  // run.
  if (std::getenv("DM_REGENERATE_SEEDS")) {
    std::FILE* out = std::fopen(path, "wb");
    ASSERT_TRUE(out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  std::FILE* f = std::fopen(path, "rb");
  ASSERT_TRUE(f);
  // At most 8192 bytes are read and the string is then cut to what arrived. If the saved pump ever
  // grows beyond that, the comparison fails even with a fresh seed, and this size has to grow with
  // it.
  std::string seed(8192, '\0');
  seed.resize(std::fread(seed.data(), 1, seed.size(), f));
  std::fclose(f);
  // The comparison is byte for byte, so any change to a command's stored form fails here until the
  // seed is written again.
  EXPECT_EQ(bytes, seed);
}

}  // namespace
