/*
 * Drives the command registry and the pump, mostly through running games on a hand-moved clock,
 * and checks saved bytes, counters, hashes and tick records. The CommandTest fixture replaces
 * global state (clock, constants, registry, shell game) before a test and restores or clears it
 * afterwards. RunTicks advances the clock frame by frame, while the save and load helpers turn a
 * stream call into bytes or an error. The replay tests record in m_game, swap its tick records
 * into a second game started with playdemo, and make that game current in g_shell until they
 * delete it.
 */
#include "game/shell/cmd_pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "persist/persist_stream_binary.h"
#include "persist/object_handles.h"
#include "persist/persistent.h"
#include "storage/hpfs_test_file.h"

namespace {

// SetRealTimeClock takes a plain function, which cannot reach the fixture, so the current time has
// to live in a global. SetUp returns it to 0 for each test.
uint32_t g_cmdPumpNow = 0;
uint32_t CmdPumpFakeClock() { return g_cmdPumpNow; }

// A running single-player game on a fake clock, with the command registry.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cmdPumpNow = 0;
    SetRealTimeClock(CmdPumpFakeClock);
    // Keeps the constants that were in place before the test; TearDown deletes the replacement
    // made here and puts this pointer back.
    m_savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    // No commands file here: the command classes are registered all the same.
    CreateCommandRegistry("data/commands.xml");
    auto* move = new TUCmdInfo();
    move->name = "Move";
    g_cmdRegistry->AddCommandInfo(move);
    m_game = new CZNGameSingle();
    g_shell.game = m_game;
    GetGroupDispatchStandIn() = GroupDispatchStandIn();
  }
  void TearDown() override {
    // The shell lets go of the game before it is deleted, and the game goes before the registry
    // and the constants, so both still exist while its destructor runs.
    g_shell.game = nullptr;
    delete m_game;
    DestroyCommandRegistry();
    delete g_constIni;
    g_constIni = m_savedIni;
    SetRealTimeClock(nullptr);
  }

  TZNGameSingleSettings* Settings() {
    // The fixture owns the latest settings, and a further call deletes the ones handed out before.
    // As a member, the last set outlives the game, which TearDown deletes earlier.
    auto* s = new TZNGameSingleSettings();
    m_settings.reset(s);
    return s;
  }
  void StartGame(int32_t playdemo = 0) {
    TZNGameSingleSettings* s = Settings();
    s->playdemo = playdemo;
    ASSERT_EQ(m_game->Start(s), nullptr);
    m_game->Resume(0);
  }
  CZNCmdDefault* Default(int32_t player) {
    auto* c = new CZNCmdDefault();
    c->SetPlayer(m_game->GetPlayer(player));
    return c;
  }
  // 50 ms frames until the pump has run `ticks` more ticks.
  void RunTicks(uint32_t ticks) {
    // Counts by the game's own tick counter, so a test does not depend on how many frames make up
    // one tick. The game must be running, or the counter never reaches the target.
    uint32_t target = m_game->GetGameTime().GetTickCounter() + ticks;
    while (m_game->GetGameTime().GetTickCounter() < target) {
      g_cmdPumpNow += 50;
      // A failed ASSERT returns from this helper alone; the test that called it carries on with
      // its next statement.
      ASSERT_EQ(m_game->Frame(), nullptr);
    }
  }

  CHashIni* m_savedIni = nullptr;
  CZNGameSingle* m_game = nullptr;
  std::unique_ptr<TZNBasicGameSettings> m_settings;
};

std::string CmdPumpSaveWith(const std::function<void(CZNPersistStream*)>& fn) {
  std::string bytes;
  auto* file = new CTestMemFile();
  // The string is filled through the file, so the stream is closed and destroyed in the inner
  // block before the string is returned.
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    fn(&save);
    save.Close();
  }
  return bytes;
}

const char* CmdPumpLoadWith(const std::string& bytes, const std::function<const char*(CZNPersistStream*)>& fn) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  // Stream code reports errors either by returning a text or by throwing. Both end up as the
  // return value here, so a test can compare them in one way; null means the load succeeded.
  try {
    return fn(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  // Read as unsigned char: a signed 0xff would widen to -1 and print as ffffffff instead of ff.
  for (unsigned char c : bytes) {
    // Four bytes hold the longest piece, a space, two digits and the terminator. The first byte
    // goes without the space, so 01 and 17 give "01 17".
    std::snprintf(b, sizeof(b), out.empty() ? "%02x" : " %02x", c);
    out += b;
  }
  return out;
}

TEST_F(CommandTest, IsKindOfTable) {
  // The user commands form a branch of their own: CZNCmdUser and the three classes below it refuse
  // the name of CZNCmdBase, while CZNCmdImmediate accepts it. Asking for the CZNCmdBase name
  // therefore does not recognise every command.
  CZNCmdBase base;
  CZNCmdUser user;
  CZNCmdUI ui;
  CZNCmdUIMultiple multiple;
  CZNCmdDefault def;
  CZNCmdImmediate immediate;
  CObject* objects[] = {&base, &user, &ui, &multiple, &def, &immediate};
  const char* names[] = {CZNCmdBase::s_className, CZNCmdUser::s_className,
                         CZNCmdUI::s_className,   CZNCmdUIMultiple::s_className,
                         CZNCmdDefault::s_className, CZNCmdImmediate::s_className,
                         CObject::s_className,    CZNPersistent::s_className};
  // Rows: objects; columns: names; 1 = accepted.
  const int accepts[6][8] = {
      {1, 0, 0, 0, 0, 0, 1, 0},  // CZNCmdBase
      {0, 1, 0, 0, 0, 0, 1, 0},  // CZNCmdUser
      {0, 1, 1, 0, 0, 0, 1, 0},  // CZNCmdUI
      {0, 1, 1, 1, 0, 0, 1, 0},  // CZNCmdUIMultiple
      {0, 1, 0, 0, 1, 0, 1, 0},  // CZNCmdDefault
      {1, 0, 0, 0, 0, 1, 1, 0},  // CZNCmdImmediate
  };
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(objects[r]->IsKindOf(names[c]) != nullptr, accepts[r][c] != 0)
          << objects[r]->GetClassName() << " / " << names[c];
  // Addresses, not texts: an equal text elsewhere is not accepted.
  const char copy[] = "CZNCmdUI";
  EXPECT_EQ(ui.IsKindOf(copy), nullptr);
}

TEST_F(CommandTest, ClassIdsAndSyncFlags) {
  std::unique_ptr<CZNCmdBase> stamped(Default(0));
  EXPECT_EQ(stamped->classId, 1);
  struct Row {
    int32_t id;
    const char* name;
    int32_t sync;
  };
  const Row rows[] = {{0, "CZNCmdUI", 1},          {1, "CZNCmdDefault", 1},
                      {3, "CZNCmdSetSpeed", 0},    {11, "", 0},
                      {12, "CZNCmdToggleFog", 0},  {15, "CZNCmdUIMultiple", 1},
                      {22, "CZNChatMessage", 1},   {23, "", 0}};
  for (const Row& r : rows) {
    EXPECT_STREQ(GetCommandClassName(r.id), r.name);
    EXPECT_EQ(g_cmdRegistry->IsSyncClassId(r.id), r.sync != 0) << r.id;
  }
  std::unique_ptr<CZNCmdBase> ui(g_cmdRegistry->CreateCommandObject(0));
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->classId, 0);
  EXPECT_NE(ui->IsKindOf(CZNCmdUI::s_className), nullptr);
  // Ids without a class give null rather than a bare base command, so a caller has to check the
  // result before using it.
  EXPECT_EQ(g_cmdRegistry->CreateCommandObject(11), nullptr);
  EXPECT_EQ(g_cmdRegistry->CreateCommandObject(200), nullptr);
  // The plain immediate class has no entry of its own in the registry, so looking up its id yields
  // -1 instead of the id of a related class.
  CZNCmdImmediate unregistered;
  g_cmdRegistry->AssignClassId(&unregistered);
  EXPECT_EQ(unregistered.classId, -1);
  // "Move" is the first description added in SetUp and so gets index 0. The lookup is
  // case-sensitive, which is why "move" finds nothing.
  EXPECT_EQ(g_cmdRegistry->FindCommandId("Move"), 0);
  EXPECT_EQ(g_cmdRegistry->FindCommandId("move"), -1);
  // SetUp fills in the name alone; the method is expected to read the same when none was given.
  EXPECT_EQ(g_cmdRegistry->GetCommandInfo(0)->method, "Move");
  EXPECT_EQ(g_cmdRegistry->GetCommandInfo(1), nullptr);
  EXPECT_EQ(g_cmdRegistry->GetCommandInfo(-1), nullptr);
}

TEST_F(CommandTest, PersistedBytesOfADefaultOrder) {
  struct Case {
    uint8_t replace, modifier;
    int32_t x, y;
    uint16_t target;
    const char* hex;
    int32_t loadedX, loadedY;
  };
  // The third byte says what follows: 1 modifier, 2 replace, 4 x, 8 y, 16 target. The first row
  // gives 1 + 2 + 4 + 16 = 0x17. Coordinates keep their low 16 bits, so 70000 becomes 70000 -
  // 65536 = 4464, stored as 70 11, and 65536 becomes 0 and is left out. A target of 0xFFFF is left
  // out as well.
  const Case cases[] = {
      {1, 1, 70000, 65536, 0x0123, "01 00 17 70 11 23 01", 4464, 0},
      {1, 0, 0, 0, 0xFFFF, "01 00 02", 0, 0},
      {0, 0, -2, 5, 0xFFFF, "01 00 0c fe ff 05 00", -2, 5},
  };
  for (const Case& c : cases) {
    CZNCmdBase* cmd = Default(0);
    auto* d = static_cast<CZNCmdDefault*>(cmd);
    d->replace = c.replace;
    d->modifier = c.modifier;
    d->x = c.x;
    d->y = c.y;
    d->target = c.target;
    std::string bytes =
        CmdPumpSaveWith([&](CZNPersistStream* s) { g_cmdRegistry->PersistCommand(s, &cmd); });
    EXPECT_EQ(Hex(bytes), c.hex);
    EXPECT_EQ(d->x, c.loadedX);  // after saving the point holds its saved form
    delete cmd;
    CZNCmdBase* loaded = nullptr;
    ASSERT_EQ(CmdPumpLoadWith(bytes, [&](CZNPersistStream* s) {
                return g_cmdRegistry->PersistCommand(s, &loaded);
              }),
              nullptr);
    auto* l = KindOf<CZNCmdDefault>(loaded);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->player, m_game->GetPlayer(0));
    EXPECT_EQ(l->replace, c.replace);
    EXPECT_EQ(l->modifier, c.modifier);
    EXPECT_EQ(l->x, c.loadedX);
    EXPECT_EQ(l->y, c.loadedY);
    EXPECT_EQ(l->target, c.target);
    delete loaded;
  }
}

TEST_F(CommandTest, Version120ReadsTheOlderForm) {
  // idx 32-bit, playerid, modifiers, x, y 32-bit, handle always.
  std::string bytes("\x01\x00\x00\x00\x02\x03\x70\x11\x01\x00\x00\x00\x01\x00\xFF\xFF", 16);
  // The load version is global state. In the old form the coordinates take four bytes, so 70 11 01
  // 00 is the full 70000, where the current form would keep 4464.
  SetPersistLoadVersion(120);
  CZNCmdBase* loaded = nullptr;
  const char* err = CmdPumpLoadWith(bytes, [&](CZNPersistStream* s) {
    const char* e = g_cmdRegistry->PersistCommand(s, &loaded);
    // Reading must stop exactly at the end, 4 + 1 + 1 + 4 + 4 + 2 = 16 bytes, or whatever follows
    // a command in a stream would be misread.
    EXPECT_EQ(s->GetFile()->Tell(), 16u);
    return e;
  });
  // Restored before the first ASSERT, because a failing one returns at once and would leave
  // version 120 set for later tests.
  SetPersistLoadVersion(kPersistCurrentVersion);
  ASSERT_EQ(err, nullptr);
  auto* d = KindOf<CZNCmdDefault>(loaded);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->player, m_game->GetPlayer(2));
  EXPECT_EQ(d->x, 70000);
  EXPECT_EQ(d->y, 65536);
  EXPECT_EQ(d->target, 0xFFFF);
  EXPECT_EQ(d->replace, 1);
  EXPECT_EQ(d->modifier, 1);
  delete loaded;
}

TEST_F(CommandTest, BadCommandsAreRefused) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // The lengths are given explicitly because the data contains zero bytes; built from the literal
  // alone, a string would end at the first of them.
  const Case cases[] = {
      {std::string("\x01\x10\x00", 3), ERR_INVALIDFORMAT},      // player 16
      {std::string("\x01\xFF\x00", 3), ERR_INVALIDFORMAT},      // player -1
      {std::string("\x00\x00\x00\x05", 4), ERR_INVALIDFORMAT},  // UIIdx 5: no description
      {std::string("\x0B\x00\x00", 3), ERR_UNKNOWN},            // id 11: no class
      {std::string("\x01\x00", 2), ERR_READFAIL},               // truncated
  };
  for (const Case& c : cases) {
    // Starts as a non-null value that must not be followed, so the check for null below proves
    // that a failed load clears the pointer itself.
    CZNCmdBase* loaded = reinterpret_cast<CZNCmdBase*>(1);
    const char* err = CmdPumpLoadWith(
        c.bytes, [&](CZNPersistStream* s) { return g_cmdRegistry->PersistCommand(s, &loaded); });
    EXPECT_NE(err, nullptr) << Hex(c.bytes);
    // For the truncated command it is enough that some error comes back. The other rows expect one
    // particular error, compared by address, since both sides are character pointers.
    if (c.error != ERR_READFAIL) {
      EXPECT_EQ(err, c.error) << Hex(c.bytes);
    }
    EXPECT_EQ(loaded, nullptr) << Hex(c.bytes);
  }
}

TEST_F(CommandTest, UIOrdersRoundTripWithTheirDescriptionAndCount) {
  auto* m = new CZNCmdUIMultiple();
  m->info = g_cmdRegistry->GetCommandInfo(0);
  m->count = 3;
  m->SetPlayer(m_game->GetPlayer(4));
  CZNCmdBase* cmd = m;
  std::string bytes =
      CmdPumpSaveWith([&](CZNPersistStream* s) { g_cmdRegistry->PersistCommand(s, &cmd); });
  // 0f is class 15, 04 the player and the last byte the count of 3; the description is stored by
  // its index, 0, and not by its name.
  EXPECT_EQ(Hex(bytes), "0f 04 00 00 03");
  delete cmd;
  CZNCmdBase* loaded = nullptr;
  ASSERT_EQ(CmdPumpLoadWith(bytes, [&](CZNPersistStream* s) {
              return g_cmdRegistry->PersistCommand(s, &loaded);
            }),
            nullptr);
  auto* l = KindOf<CZNCmdUIMultiple>(loaded);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->info, g_cmdRegistry->GetCommandInfo(0));
  EXPECT_EQ(l->count, 3);
  delete loaded;
}

TEST_F(CommandTest, MultipleOrdersDispatchCountTimes) {
  CZNPlayer* p = m_game->GetPlayer(0);
  CZNCmdUIMultiple m;
  m.info = g_cmdRegistry->GetCommandInfo(0);
  m.SetPlayer(p);
  m.count = 3;
  m.Execute();  // empty selection: nothing
  // The counter adds up over the whole test: 0 for the empty selection, 3 after a count of 3,
  // still 3 after a count of 0, and 4 after the default order.
  EXPECT_EQ(GetGroupDispatchStandIn().updateSelectionCalls, 0u);
  // Starts the handle table afresh, so the unit is the one object created in it and 777 can stand
  // for an object that no longer exists.
  ResetHandles();
  CZNScriptClass cls;
  CZNScriptObj unit(&cls, nullptr);
  ASSERT_NE(unit.handle, kNoHandle);
  unit.health = 10;
  unit.AddFlags(kMapObjUnit);
  unit.SetPlayer(0);
  p->selection.Add(unit.handle);
  ASSERT_EQ(p->selection.Count(), 1);
  m.Execute();
  EXPECT_EQ(GetGroupDispatchStandIn().updateSelectionCalls, 3u);
  m.count = 0;
  m.Execute();
  EXPECT_EQ(GetGroupDispatchStandIn().updateSelectionCalls, 3u);
  // A vanished object is refreshed out of the selection.
  p->selection.handles = {unit.handle, 777};
  CZNCmdDefault d;
  d.SetPlayer(p);
  d.Execute();
  EXPECT_EQ(p->selection.Count(), 1);
  EXPECT_EQ(GetGroupDispatchStandIn().updateSelectionCalls, 4u);
}

TEST_F(CommandTest, ThePumpExecutesAtTheSecondTickInPlayerOrder) {
  StartGame();
  RunTicks(1);
  // Clears whatever was folded so far, so the value checked below comes from these three commands
  // alone.
  GetGameHashes().Reset();
  // Queued as 3, 1, 3 but run as 1, 3, 3. From zero that gives 0x101, then 0x202 ^ 0x103 = 0x301,
  // then 0x602 ^ 0x103 = 0x701. Run in the order of queueing, the result would be 0x70D, so the
  // hash also proves the order.
  m_game->QueueCommand(Default(3));
  m_game->QueueCommand(Default(1));
  m_game->QueueCommand(Default(3));
  RunTicks(1);  // submitted
  // The tick has run its execution step before it submits, so nothing is counted or recorded yet.
  EXPECT_EQ(m_game->GetPump().GetCmdsProcessed(), 0);
  EXPECT_EQ(m_game->GetTickHistory()->ticks.size(), 0u);
  RunTicks(1);  // executed
  EXPECT_EQ(m_game->GetPump().GetCmdsProcessed(), 3);
  // ((1 << 8) ^ 1), then ((1 << 8) ^ 3) twice, each after a rotation.
  EXPECT_EQ(GetGameHashes().values[GameHashes::kNetCmds], 0x00000701u);
  const auto& ticks = m_game->GetTickHistory()->ticks;
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0]->tickExecTime, static_cast<int32_t>(m_game->GetGameTimeValue()));
  EXPECT_EQ(ticks[0]->hash, NetTick::kMarker);
  EXPECT_EQ(ticks[0]->lists[1].size(), 1u);
  EXPECT_EQ(ticks[0]->lists[3].size(), 2u);
  EXPECT_EQ(ticks[0]->hashes.values[GameHashes::kNetCmds], 0x701u);
  RunTicks(3);  // empty ticks add no record
  EXPECT_EQ(m_game->GetTickHistory()->ticks.size(), 1u);
}

TEST_F(CommandTest, AnAdventureKeepsNoHistory) {
  // StartGame has no switch for an adventure, so the start is written out here with its own
  // settings.
  TZNGameSingleSettings* s = Settings();
  s->gamedata.adventure = 1;
  ASSERT_EQ(m_game->Start(s), nullptr);
  m_game->Resume(0);
  m_game->QueueCommand(Default(0));
  RunTicks(3);
  // The count shows that the command did run; the empty history below then means it was not kept,
  // rather than never executed.
  EXPECT_EQ(m_game->GetPump().GetCmdsProcessed(), 1);
  EXPECT_TRUE(m_game->GetTickHistory()->ticks.empty());
}

TEST_F(CommandTest, CommandsWithoutPlayerAreNotQueued) {
  CZNCmdPump pump;
  // The new command is never deleted here: the pump takes ownership even when it refuses one.
  EXPECT_FALSE(pump.QueueLocal(new CZNCmdDefault()));
  EXPECT_FALSE(pump.Submit(new CZNCmdDefault()));
  EXPECT_TRUE(pump.GetLocalQueues().IsEmpty());
  EXPECT_TRUE(pump.GetExecutionQueues().IsEmpty());
}

TEST_F(CommandTest, DumpLines) {
  CZNCmdPump pump;
  pump.QueueLocal(Default(2));
  EXPECT_EQ(pump.DumpText(),
            "\n[CMDPUMP]\ncmdsprocessed = 00000000\n\nLocal Commands\ncmd0 = id(1),player(2)\n"
            "\nNet Commands\n");
}

TEST_F(CommandTest, PumpStateRoundTripsAndDamagedSetsChangeNothing) {
  CZNCmdPump pump;
  pump.QueueLocal(Default(2));
  pump.QueueLocal(Default(2));
  // Submitted directly, so the execution queues hold something too and the saved bytes cover both
  // sets.
  pump.Submit(Default(9));
  std::string bytes = CmdPumpSaveWith([&](CZNPersistStream* s) { pump.Persist(s); });
  // 2 x (32 hash bytes + 16 sizes) + commands (3 bytes each) + count.
  EXPECT_EQ(bytes.size(), 2u * (32 + 64) + 9 + 4);
  CZNCmdPump loaded;
  ASSERT_EQ(CmdPumpLoadWith(bytes, [&](CZNPersistStream* s) {
              loaded.Persist(s);
              return static_cast<const char*>(nullptr);
            }),
            nullptr);
  EXPECT_EQ(loaded.DumpText(), pump.DumpText());
  // Both sets read in full, then the trailing count cut short: the pump
  // keeps neither set nor the count.
  for (size_t cut : {size_t(1), size_t(4)}) {
    // One byte less leaves the count incomplete, four bytes less remove it entirely. A fresh pump
    // each time shows that nothing was taken over.
    CZNCmdPump refused;
    EXPECT_NE(CmdPumpLoadWith(bytes.substr(0, bytes.size() - cut), [&](CZNPersistStream* s) {
                refused.Persist(s);
                return static_cast<const char*>(nullptr);
              }),
              nullptr);
    EXPECT_TRUE(refused.GetLocalQueues().IsEmpty());
    EXPECT_TRUE(refused.GetExecutionQueues().IsEmpty());
  }
  // A size beyond the bytes left, and a size of commands that are not there.
  std::string big = bytes;
  // The first list's size starts at byte 32, after the hashes. Setting its lowest and highest byte
  // gives 0x7F00007F, a positive number, so the check for negative sizes lets it pass and the
  // check against the remaining bytes has to refuse it.
  big[32] = '\x7F';
  big[35] = '\x7F';
  NetTick set;
  EXPECT_EQ(CmdPumpLoadWith(big, [&](CZNPersistStream* s) {
              CZNCmdPump::PersistQueues(&set, s);
              return static_cast<const char*>(nullptr);
            }),
            ERR_INVALIDFORMAT);
  EXPECT_TRUE(set.IsEmpty());
  std::string badClass = bytes;
  badClass[32 + 4 * 2 + 0] = 1;  // list 2 still says 2 commands
  badClass[32 + 4 * 3] = 0;      // (unchanged layout) then class id 11 below
  badClass[32 + 64 + 0] = '\x0B';
  EXPECT_EQ(CmdPumpLoadWith(badClass, [&](CZNPersistStream* s) {
              CZNCmdPump::PersistQueues(&set, s);
              return static_cast<const char*>(nullptr);
            }),
            ERR_INVALIDFORMAT);
  EXPECT_TRUE(set.IsEmpty());
}

TEST_F(CommandTest, AReplayFoldsTheSameCommandsAtTheSameGameTimes) {
  StartGame();
  std::vector<std::pair<uint32_t, uint32_t>> recorded;  // (game time, netcmds)
  for (int32_t tick = 0; tick < 30; ++tick) {
    // Commands come every third and every seventh tick, and both at tick 0 and 21, so the history
    // mixes ticks with one command, with several and with none.
    if (tick % 3 == 0) m_game->QueueCommand(Default(tick % 16));
    if (tick % 7 == 0) m_game->QueueCommand(Default(5));
    RunTicks(1);
  }
  // A command needs one tick for submission and another for execution; these two bring the last
  // ones into the history.
  RunTicks(2);
  CZNReplayRecord& record = m_game->GetReplayRecord();
  ASSERT_GT(record.ticks.size(), 5u);
  for (NetTick* t : record.ticks)
    recorded.emplace_back(t->tickExecTime, t->hashes.values[GameHashes::kNetCmds]);
  uint32_t endTime = m_game->GetGameTimeValue();

  // Play the history back in a second game with "playdemo".
  auto* replay = new CZNGameSingle();
  // Commands run against the current game, so the shell has to point at the replaying one before
  // it starts.
  g_shell.game = replay;
  TZNGameSingleSettings* s = Settings();
  s->playdemo = 1;
  ASSERT_EQ(replay->Start(s), nullptr);
  // Swapping moves the records without copying, so each still has one owner. Their commands keep
  // pointing at players of m_game, which lives until TearDown, after the second game is gone.
  std::swap(replay->GetReplayRecord().ticks, record.ticks);
  // A replay pauses at its saved time, and the default is 0; without this it would stop before the
  // records are played.
  replay->GetReplayRecord().savedTime = static_cast<int32_t>(endTime);
  // The hashes are shared by both games and still hold the values of the recording, so playback
  // has to start them again from zero.
  GetGameHashes().Reset();
  replay->Resume(0);
  std::vector<std::pair<uint32_t, uint32_t>> played;
  uint32_t seen = 0;
  // The clock limit ends the loop if the replay stops short of the end time; the comparison below
  // then fails instead of the test hanging.
  while (replay->GetGameTimeValue() < endTime && g_cmdPumpNow < 100000) {
    g_cmdPumpNow += 50;
    ASSERT_EQ(replay->Frame(), nullptr);
    while (seen < static_cast<uint32_t>(replay->GetReplayRecord().currentTick)) {
      // The live hash is read after the frame, so it belongs to the record just played as long as
      // a frame plays no more than one.
      played.emplace_back(replay->GetReplayRecord().ticks[seen]->tickExecTime,
                          GetGameHashes().values[GameHashes::kNetCmds]);
      ++seen;
    }
  }
  EXPECT_EQ(played, recorded);
  g_shell.game = m_game;
  delete replay;
}

TEST_F(CommandTest, TheFuzzSeedIsASavedPump) {
  // fuzz/corpus/game_cmd_pump/commands.bin holds exactly this pump's save.
  for (const char* name : {"Attack", "Train"}) {
    // These become descriptions 1 and 2, after "Move" at 0; the saved bytes hold such indices, so
    // the order of adding matters.
    auto* info = new TUCmdInfo();
    info->name = name;
    g_cmdRegistry->AddCommandInfo(info);
  }
  CZNCmdPump pump;
  auto* d = static_cast<CZNCmdDefault*>(Default(0));
  d->replace = d->modifier = 1;
  d->x = 70000;
  d->y = 65536;
  d->target = 0x0123;
  pump.QueueLocal(d);
  for (int i = 0; i < 2; ++i) {
    auto* p = static_cast<CZNCmdDefault*>(Default(3));
    p->replace = 1;
    pump.QueueLocal(p);
  }
  auto* ui = new CZNCmdUI();
  ui->info = g_cmdRegistry->GetCommandInfo(1);
  ui->SetPlayer(m_game->GetPlayer(4));
  // Neither of the submitted commands is immediate, so Submit files them without running them and
  // the processed count stays 0.
  pump.Submit(ui);
  auto* m = new CZNCmdUIMultiple();
  m->info = g_cmdRegistry->GetCommandInfo(2);
  m->count = 3;
  m->SetPlayer(m_game->GetPlayer(5));
  pump.Submit(m);
  // The accessors give read-only sets; the cast lets the test fill in the hashes 1, 2, 3 and so
  // on, so that a misplaced value would show in the bytes.
  NetTick* sets[2] = {const_cast<NetTick*>(&pump.GetLocalQueues()),
                      const_cast<NetTick*>(&pump.GetExecutionQueues())};
  for (NetTick* set : sets)
    for (uint32_t i = 0; i < GameHashes::kCount; ++i) set->hashes.values[i] = i + 1;
  std::string bytes = CmdPumpSaveWith([&](CZNPersistStream* s) {
    pump.Persist(s);
  });
  // The processed count is private and still 0. It is the last thing saved, so its four bytes are
  // overwritten with 7, lowest byte first.
  bytes.replace(bytes.size() - 4, 4, std::string("\x07\x00\x00\x00", 4));
  std::FILE* f = std::fopen(DM_GAMEDATA "/../fuzz/corpus/game_cmd_pump/commands.bin", "rb");
  ASSERT_TRUE(f);
  // Reads up to 4096 bytes and then shrinks the string to what was there. A change of the save
  // format makes the comparison fail until the seed is written anew.
  std::string seed(4096, '\0');
  seed.resize(std::fread(seed.data(), 1, seed.size(), f));
  std::fclose(f);
  EXPECT_EQ(Hex(bytes), Hex(seed));
}

// Test stand-ins for two concrete classes: an immediate chat line (id 22)
// and a local speed change (id 3, not synchronised).
int g_chatRuns = 0, g_speedRuns = 0;
class TestChat : public CZNCmdImmediate {
  DM_CMD_CLASS_NAME
 public:
  // Handing other names on to CZNCmdImmediate is what makes the pump treat this class as
  // immediate; without it the command would wait for the tick.
  void* IsKindOf(const char* name) override {
    return name == s_className ? this : CZNCmdImmediate::IsKindOf(name);
  }
  void Execute() override { ++g_chatRuns; }
};
const char TestChat::s_className[] = "TestChat";
// Derived from the plain base, so Submit merely queues it and it runs in the tick.
class TestSpeed : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override {
    return name == s_className ? this : CZNCmdBase::IsKindOf(name);
  }
  void Execute() override { ++g_speedRuns; }
};
const char TestSpeed::s_className[] = "TestSpeed";
CZNCmdBase* MakeChat() { return new TestChat(); }
CZNCmdBase* MakeSpeed() { return new TestSpeed(); }

TEST_F(CommandTest, ImmediateAndLocalCommandsThroughRecordAndReplay) {
  // Registered before the first object is made, so that the objects receive these ids. The last
  // argument is the synchronised flag, 1 for the chat line and 0 for the speed change.
  g_cmdRegistry->RegisterCommandClass(kCmdIdChatMessage, TestChat::s_className, MakeChat, 1);
  g_cmdRegistry->RegisterCommandClass(kCmdIdSetSpeed, TestSpeed::s_className, MakeSpeed, 0);
  g_chatRuns = g_speedRuns = 0;
  StartGame();
  RunTicks(1);
  GetGameHashes().Reset();
  auto* chat = new TestChat();
  chat->SetPlayer(m_game->GetPlayer(2));
  EXPECT_EQ(chat->classId, kCmdIdChatMessage);
  auto* speed = new TestSpeed();
  speed->SetPlayer(m_game->GetPlayer(2));
  m_game->QueueCommand(chat);
  m_game->QueueCommand(speed);
  RunTicks(1);  // submission: the chat line runs now
  EXPECT_EQ(g_chatRuns, 1);
  EXPECT_EQ(g_speedRuns, 0);
  EXPECT_EQ(m_game->GetPump().GetCmdsProcessed(), 1);
  RunTicks(1);  // the tick: the speed change runs, the chat line not again
  EXPECT_EQ(g_chatRuns, 1);
  EXPECT_EQ(g_speedRuns, 1);
  EXPECT_EQ(m_game->GetPump().GetCmdsProcessed(), 2);
  // Neither folds: the chat line is immediate, the speed change local.
  EXPECT_EQ(GetGameHashes().values[GameHashes::kNetCmds], 0u);
  // Both commands sit in one record: running early or being local keeps a command out of the hash,
  // not out of the history.
  ASSERT_EQ(m_game->GetTickHistory()->ticks.size(), 1u);
  EXPECT_EQ(m_game->GetTickHistory()->ticks[0]->lists[2].size(), 2u);

  // Replayed: the chat line runs again (counted, not folded); the recorded
  // speed change is skipped but counted; the viewer's own one acts.
  CZNReplayRecord& record = m_game->GetReplayRecord();
  int32_t execTime = record.ticks[0]->tickExecTime;
  auto* replay = new CZNGameSingle();
  g_shell.game = replay;
  TZNGameSingleSettings* s = Settings();
  s->playdemo = 1;
  ASSERT_EQ(replay->Start(s), nullptr);
  std::swap(replay->GetReplayRecord().ticks, record.ticks);
  // Must lie beyond the 300 the loop below waits for; if the replay paused earlier, game time
  // would stand still and the loop would not end.
  replay->GetReplayRecord().savedTime = execTime + 1000;
  auto* own = new TestSpeed();
  own->SetPlayer(replay->GetPlayer(0));
  // Goes through the second game's own pump, where playback runs non-synchronised commands, and
  // not through the history.
  replay->QueueCommand(own);
  GetGameHashes().Reset();
  replay->Resume(0);
  g_chatRuns = g_speedRuns = 0;
  while (replay->GetGameTimeValue() < static_cast<uint32_t>(execTime) + 300) {
    g_cmdPumpNow += 50;
    ASSERT_EQ(replay->Frame(), nullptr);
  }
  EXPECT_EQ(replay->GetReplayRecord().currentTick, 1);
  EXPECT_EQ(g_chatRuns, 1);
  EXPECT_EQ(g_speedRuns, 1);  // the viewer's own
  // The recorded chat line, the recorded speed change that was skipped, and the viewer's own speed
  // change make 3.
  EXPECT_EQ(replay->GetPump().GetCmdsProcessed(), 3);
  EXPECT_EQ(GetGameHashes().values[GameHashes::kNetCmds], 0u);
  g_shell.game = m_game;
  delete replay;
}

TEST_F(CommandTest, ChatLinesAndMessagesThroughThePumpAndReplay) {
  StartGame();
  m_game->SetLocalPlayer(0);
  m_game->GetPlayer(2)->playername = "Cy";
  RunTicks(1);
  GetGameHashes().Reset();
  // The console lines are global, so what earlier steps or tests printed has to go before they are
  // compared as a whole.
  GetConsoleLines().clear();
  auto* chat = new CZNChatMessage();
  chat->message = "hi";
  chat->playersMask = 0xFFFF;
  chat->SetPlayer(m_game->GetPlayer(2));
  m_game->QueueCommand(chat);
  RunTicks(1);  // executed at submission, once
  EXPECT_EQ(GetConsoleLines(), (std::vector<std::string>{"Cy: hi"}));
  RunTicks(1);
  EXPECT_EQ(GetConsoleLines().size(), 1u);
  EXPECT_EQ(m_game->GetPump().GetCmdsProcessed(), 1);
  EXPECT_EQ(GetGameHashes().values[GameHashes::kNetCmds], 0u);  // not folded
  ASSERT_EQ(m_game->GetTickHistory()->ticks.size(), 1u);           // but recorded
  // A message of player 1 is synchronised: folded as class 14, player 1.
  auto* message = new CZNCmdMessage();
  // The hash is still 0 at this point, so rotation changes nothing and the result is just (14 <<
  // 8) ^ 1 = 0x0E01.
  message->message = "I'm a cheater. Just used the MiniMap.";
  message->SetPlayer(m_game->GetPlayer(1));
  m_game->QueueCommand(message);
  RunTicks(2);
  EXPECT_EQ(GetGameHashes().values[GameHashes::kNetCmds], 0x0E01u);

  // Played back: the chat line runs again.
  CZNReplayRecord& record = m_game->GetReplayRecord();
  const int32_t execTime = record.ticks[0]->tickExecTime;
  auto* replay = new CZNGameSingle();
  g_shell.game = replay;
  TZNGameSingleSettings* s = Settings();
  s->playdemo = 1;
  ASSERT_EQ(replay->Start(s), nullptr);
  replay->SetLocalPlayer(0);
  replay->GetPlayer(2)->playername = "Cy";
  std::swap(replay->GetReplayRecord().ticks, record.ticks);
  replay->GetReplayRecord().savedTime = execTime + 1000;
  replay->Resume(0);
  // Cleared after the start, so that the one line found below can come only from the frames played
  // in the loop.
  GetConsoleLines().clear();
  while (replay->GetGameTimeValue() < static_cast<uint32_t>(execTime) + 300) {
    g_cmdPumpNow += 50;
    ASSERT_EQ(replay->Frame(), nullptr);
  }
  EXPECT_EQ(GetConsoleLines(), (std::vector<std::string>{"Cy: hi"}));
  g_shell.game = m_game;
  delete replay;
}

TEST_F(CommandTest, AReplayPausesAtItsSavedTime) {
  TZNGameSingleSettings* s = Settings();
  s->playdemo = 1;
  ASSERT_EQ(m_game->Start(s), nullptr);
  // The history is empty, so the saved time alone can bring about the pause.
  m_game->GetReplayRecord().savedTime = 400;
  m_game->Resume(0);
  EXPECT_FALSE(m_game->IsPaused());
  // Forty frames move the clock by 2000, far past 400, so the checks also show that game time
  // stays put once the replay has paused.
  for (int i = 0; i < 40; ++i) {
    g_cmdPumpNow += 50;
    ASSERT_EQ(m_game->Frame(), nullptr);
  }
  EXPECT_TRUE(m_game->IsPaused());
  EXPECT_FALSE(m_game->IsPauseMenuShown());
  EXPECT_GE(m_game->GetGameTimeValue(), 400u);
  // The pause is noticed at a frame, which may overshoot by up to its 50, so the bound is a little
  // above 450 rather than exactly 400.
  EXPECT_LT(m_game->GetGameTimeValue(), 460u);
}

}  // namespace
