/*
 * Exercises the scripted map object by driving the game clock and checking what is left behind.
 * Scripts append numbers to the shared g_notes, so a test can tell which scripts ran, how often
 * and in what order. RunUntil moves time on, and deferred work such as deletion, rescue checks and
 * script slices shows its effect only after it. The last part saves an object to a byte string,
 * loads it back, and compares dumps and later behaviour with the original.
 */
#include "game/objects/script_obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "storage/hpfs_test_file.h"

namespace {

using objects_test::MakeEntity;
using scriptapi_test::g_notes;

class ScriptObjTest : public objects_test::ObjectsTest {
 protected:
  size_t Notes(int32_t value) const { return static_cast<size_t>(std::count(g_notes.begin(), g_notes.end(), value)); }
  // The object can delete itself during RunUntil, so tests that let it die keep its handle and
  // look that up instead of touching the pointer again.
  CZNScriptObj* Placed(const char* cls, int32_t player, TPoint at) {
    CZNScriptObj* o = New(cls);
    o->SetPlayer(player);
    o->SetPos(at, true, true);
    return o;
  }
};

// Damage returns whether the object is dead: 75 - 10 leaves 65 and false, then 100 more stops at 0
// and gives true. A hit on the dead object still returns true but does not run "ondie" again. The
// object remains reachable at time 1000 and is gone, with its map slot emptied, once 1001 has run.
TEST_F(ScriptObjTest, DamageDiesOnceAndTheObjectGoesWithoutDeathAnimation) {
  CZNScriptObj* o = Placed("Dummy", 0, TPoint{300, 300});
  const uint16_t h = o->handle;
  RunUntil(1000);
  EXPECT_FALSE(o->Damage(10));
  EXPECT_EQ(o->health, 65);
  EXPECT_TRUE(o->Damage(100));
  EXPECT_EQ(o->health, 0);
  EXPECT_EQ(Notes(99), 1u);  // "ondie" ran once
  EXPECT_EQ(o->GetAction(), kActionDying);
  EXPECT_TRUE(o->Damage(5));
  EXPECT_EQ(Notes(99), 1u);
  EXPECT_EQ(GetObjectByHandle(h), o);
  RunUntil(1001);
  EXPECT_EQ(GetObjectByHandle(h), nullptr);
  EXPECT_EQ(map->slots[129].first, nullptr);
}

// The messenger flag blocks the damage entirely, so health stays 75. ChangeHealth returns false
// while the object lives, and 50 + 100 is cut to the maximum of 75.
TEST_F(ScriptObjTest, MessengersTakeNoDamageAndHealingStopsAtMaximum) {
  CZNScriptObj* o = Placed("Dummy", 0, TPoint{300, 300});
  o->AddFlags(kMapObjMessenger);
  EXPECT_FALSE(o->Damage(100));
  EXPECT_EQ(o->health, 75);
  o->RemoveFlags(kMapObjMessenger);
  EXPECT_FALSE(o->ChangeHealth(-25));
  EXPECT_EQ(o->health, 50);
  EXPECT_FALSE(o->ChangeHealth(100));
  EXPECT_EQ(o->health, 75);
  o->Delete();
}

// The entity has animations 8, 9 and 11 but no 10, and 11 must never be picked: one that follows a
// gap does not count. The 24 deaths give both 8 and 9 ample chance to turn up.
TEST_F(ScriptObjTest, DeathAnimationsPickAmongThosePresent) {
  GiveEntity("Dummy", MakeEntity({{8, 0, 0, 200, 100}, {9, 0, 0, 200, 100}, {11, 0, 0, 200, 100}}));
  std::set<int32_t> picked;
  for (int i = 0; i < 24; ++i) {
    CZNScriptObj* o = Placed("Dummy", 0, TPoint{300 + i, 300});
    const uint16_t h = o->handle;
    const uint32_t t = Sync()->GetCurrentTime();
    o->Die();
    RunUntil(t + 1);
    EXPECT_EQ(o->GetAction(), kActionDead);
    picked.insert(o->GetTargetAnim());
    RunUntil(t + 300);
    EXPECT_EQ(GetObjectByHandle(h), nullptr);
  }
  EXPECT_EQ(picked, (std::set<int32_t>{8, 9}));
}

TEST_F(ScriptObjTest, DeleteFromItsOwnScriptWaitsForTheSliceEnd) {
  CZNScriptObj* o = Placed("Dummy", 0, TPoint{300, 300});
  const uint16_t h = o->handle;
  ASSERT_TRUE(o->GiveCommand(CreateCommand(o, "selfdelete", 0, CmdArgs()), false));
  // Running to the current time executes what is already due without advancing the clock, so the
  // deletion must happen at the end of this very slice.
  RunUntil(Sync()->GetCurrentTime());
  EXPECT_EQ(Notes(7), 1u);
  EXPECT_EQ(Notes(8), 1u);  // the slice ran on after the request
  EXPECT_EQ(GetObjectByHandle(h), nullptr);
}

TEST_F(ScriptObjTest, BehaviourScriptsStartAgainWhenTheyEnd) {
  CZNScriptObj* o = Placed("Busy", 0, TPoint{300, 300});
  RunUntil(1000);
  EXPECT_GE(Notes(50), 5u);  // returned and restarted many times
  EXPECT_EQ(Count(LogText(), "Restarting behavior script"), 0u);
  // Unlike a script that returns by itself, which restarts silently, one stopped from outside
  // leaves a single log line when it is started again.
  o->StopScript(1, true, true);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Restarting behavior script: "), 1u);
  EXPECT_TRUE(o->IsScriptRunning(1) || o->GetScriptThread(1));
  o->Delete();
}

TEST_F(ScriptObjTest, RescuedByAnotherPlayersUnitInSight) {
  game->GetPlayer(2)->control = kControlRescue;
  struct Case {
    const char* rescuerClass;
    int32_t rescuerPlayer;
    bool unit;
    int32_t expectedOwner;
  };
  // Only the first case rescues. The others each change one thing: player 14, class Animal, class
  // Wolf, no unit flag, or the same owner as the waiting object.
  const Case cases[] = {{"Walker", 1, true, 1}, {"Walker", 14, true, 2}, {"Animal", 1, true, 2},
                        {"Wolf", 1, true, 2},   {"Walker", 1, false, 2}, {"Walker", 2, true, 2}};
  for (const Case& c : cases) {
    CZNScriptObj* o = Placed("Dummy", 2, TPoint{1000, 1000});
    CZNScriptObj* r = Placed(c.rescuerClass, c.rescuerPlayer, TPoint{1100, 1000});
    if (c.unit) r->AddFlags(kMapObjUnit);
    const uint32_t t = Sync()->GetCurrentTime();
    RunUntil(t + 998);
    EXPECT_EQ(o->GetPlayerNumber(), c.expectedOwner) << c.rescuerClass << " " << c.rescuerPlayer;
    // Without a rescue the check goes on.
    EXPECT_EQ(o->FindThread(kThreadScriptObjRescue) != nullptr, c.expectedOwner == 2);
    // Both go before the next case, or a leftover rescuer would still stand 100 away from the new
    // object.
    o->Delete();
    r->Delete();
  }
}

TEST_F(ScriptObjTest, SetPlayerClearsTheOrdersOfAnOwnedObject) {
  CZNScriptObj* o = Placed("Dummy", 0, TPoint{300, 300});
  ASSERT_TRUE(o->GiveCommand(CreateCommand(o, "work", 0, CmdArgs()), false));
  ASSERT_TRUE(o->AddCommand(CreateCommand(o, "walk", 1, CmdArgs{TPoint{5, 5}}), false));
  EXPECT_EQ(o->GetCommandCount(), 2);
  o->SetPlayer(3);
  // The work and walk orders are dropped and one fresh "idle" takes their place. The low 16 bits
  // of dwFlags hold one bit per player, so player 3 gives 8.
  EXPECT_EQ(o->GetCommandCount(), 1);
  EXPECT_EQ(o->GetMethod(), "idle");
  EXPECT_EQ(o->dwFlags & 0xFFFF, 1u << 3);
  o->Delete();
}

TEST_F(ScriptObjTest, DebugMarksFollowTheGeneration) {
  CZNScriptObj* o = New("Dummy");
  o->SetDebug(true);
  EXPECT_EQ(static_cast<uint32_t>(o->GetDebugMark()), GetDebugGeneration());
  ClearDebug();
  EXPECT_NE(static_cast<uint32_t>(o->GetDebugMark()), GetDebugGeneration());
  // Unmarking stores the current generation minus one, a value that cannot equal the current
  // generation.
  o->SetDebug(false);
  EXPECT_EQ(static_cast<uint32_t>(o->GetDebugMark()), GetDebugGeneration() - 1);
  o->Delete();
}

// --- Saving and loading ------------------------------------------------------

std::string WithoutIds(std::string text) {
  // Cuts from "id=" up to the next space, or to the end of the text when no space follows.
  for (size_t at = text.find("id="); at != std::string::npos; at = text.find("id=", at)) {
    size_t end = text.find(' ', at);
    text.erase(at, end - at);
  }
  return text;
}

std::string SaveObject(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  // The bytes are handed over when the file closes, so Close must come before the return.
  save.Close();
  return bytes;
}

// Returns null on success and an error text otherwise.
const char* LoadObject(const std::string& bytes, CZNPersistent** out) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  return load.LoadObject(out, "obj");
}

TEST_F(ScriptObjTest, RoundTripDumpsAndRunsOnAlike) {
  CZNScriptObj* o = Placed("Dummy", 1, TPoint{700, 900});
  RunUntil(1000);
  ASSERT_TRUE(o->AddCommand(CreateCommand(o, "work", 0, CmdArgs()), false));
  ASSERT_TRUE(o->AddCommand(CreateCommand(o, "walk", 1, CmdArgs{TPoint{44, 55}}), false));
  o->DisableCommand(12);
  const std::string before = o->DumpText();
  const std::string bytes = SaveObject(o);
  // The original runs on: idle is aborted, then both orders run.
  o->KillCommand(0);
  RunUntil(3000);
  // Copied before g_notes is cleared, as the loaded object's run must produce the same sequence.
  const std::vector<int32_t> notes = g_notes;
  EXPECT_EQ(notes, (std::vector<int32_t>{10, 11, -2, 44}));
  const std::string after = WithoutIds(o->DumpText());
  o->Delete();
  g_notes.clear();
  RunUntil(1000);  // back to the moment of the save

  CZNPersistent* p = nullptr;
  ASSERT_EQ(LoadObject(bytes, &p), nullptr);
  CZNScriptObj* l = KindOf<CZNScriptObj>(p);
  ASSERT_NE(l, nullptr);
  // Ids are compared here too, since the load restores the saved ones.
  EXPECT_EQ(l->DumpText(), before);
  // Slots lie in rows of 128: y 900 falls in row 3 and x 700 in column 2.
  EXPECT_EQ(l->cell, &map->slots[3 * 128 + 2]);
  EXPECT_EQ(l->GetPlayerNumber(), 1);
  EXPECT_FALSE(l->IsCommandEnabled(12));
  // AddCommand kept the running "idle" at index 0, so "work" is 1 and "walk" is 2.
  EXPECT_EQ(l->GetCommand(2)->script, "s/walk.vs");
  l->KillCommand(0);
  RunUntil(3000);
  EXPECT_EQ(g_notes, notes);
  // Orders made after the save (the new "idle") draw later ids.
  EXPECT_EQ(WithoutIds(l->DumpText()), after);
  l->Delete();
}

TEST_F(ScriptObjTest, DamagedStreamsAreRefused) {
  CZNScriptObj* o = Placed("Dummy", 1, TPoint{700, 900});
  ASSERT_TRUE(o->AddCommand(CreateCommand(o, "walk", 1, CmdArgs{TPoint{44, 55}}), false));
  const std::string bytes = SaveObject(o);
  o->Delete();
  // Every truncation fails cleanly (the sanitizers watch for leaks and
  // stray reads); the whole stream loads.
  for (size_t n = 0; n < bytes.size(); n += 7) {
    CZNPersistent* p = nullptr;
    EXPECT_NE(LoadObject(bytes.substr(0, n), &p), nullptr) << n;
    EXPECT_EQ(p, nullptr);
  }
  CZNPersistent* p = nullptr;
  // Loading the full bytes shows that the failures above came from the cuts alone.
  ASSERT_EQ(LoadObject(bytes, &p), nullptr);
  KindOf<CZNScriptObj>(p)->Delete();
}

}  // namespace
