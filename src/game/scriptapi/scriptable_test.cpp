/*
 * Drives the script threads of CZNScriptable with small scripts and checks which notes, slices and
 * finish notices come out. A recording subclass logs the hooks, and the tests move time forward
 * themselves through RunUntil, so the times they expect are exact. The later tests save objects
 * into strings and load them back, with a code store that carries the compiled blocks or by script
 * name and hash alone. On both sides the objects go through their stream before the store goes
 * through its own, with g_currentCodeStore set around the work. The last tests feed damaged store
 * bytes and run a thread whose code was taken away.
 */
#include "game/map/scriptable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scriptapi/compiled_code_store.h"
#include "game/scriptapi/scriptapi_test_support.h"
#include "game/shell/game_hashes.h"
#include "persist/persist_stream_binary.h"
#include "persist/persist_stream_xml.h"
#include "persist/thread_manager.h"
#include "script/bytecode.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

struct Slice {
  // The manager's time when the slice began, taken before the interpreter runs.
  uint32_t time;
  int32_t slot;
};

// Logs the hooks in the order they come. The manager form sets four slots, so the valid slots are
// 0 to 3; the default form gets its slot count from the loaded stream.
class TestScriptable : public CZNScriptable {
 public:
  TestScriptable() = default;  // the loading form
  explicit TestScriptable(ThreadManager* manager) : CZNScriptable(manager, true, true, true) { SetMaxScripts(4); }
  // A replaced script and a script stopped without notice leave no entry here, so an empty list is
  // itself a result the tests check.
  void OnScriptFinished(int32_t slot, bool killed) override { finished.push_back({slot, killed}); }
  void OnScriptSliceStart(int32_t slot) override {
    slices.push_back({GetThreadManager()->GetCurrentTime(), slot});
  }
  std::vector<std::pair<int32_t, bool>> finished;
  std::vector<Slice> slices;
};

std::vector<uint32_t> Times(const std::vector<Slice>& slices) {
  std::vector<uint32_t> out;
  for (const Slice& s : slices) out.push_back(s.time);
  return out;
}

// The tests' objects are locals of the test bodies and the managers are members here, so the
// managers still exist when an object's destructor kills its threads.
class ScriptableTest : public scriptapi_test::GameScriptTest {
 protected:
  void SetUp() override {
    GameScriptTest::SetUp();
    // FoldScriptState folds only for the manager with index 0, which is `sync` here; `local`
    // stands for work outside the synchronised game.
    SetGameThreadManagers(&sync, &local, nullptr);
    // The loop is long enough to outlast one slice's budget, so after the Sleep the script needs
    // several slices.
    Register("sleepy", "{ int i; Sleep(500); for (i = 0; i < 3000; i = i + 1) { Note(i); } }");
    Register("nap", "{ Sleep(500); Note(7); }");
    Register("kill", "{ Note(1); KillScript(); Note(2); }");
    Register("short", "{ Note(3); }");
    Register("forever", "{ while (true) { Sleep(100); } }");
    // Sleep(-1) leaves a wait of -1, which suspends the thread instead of rescheduling it, until
    // ResumeScript.
    Register("park", "{ Sleep(-1); Note(4); }");
    // StopSlot runs inside the script's own slice: the record is only marked released and the
    // slice goes on to its next pause. Note(6) is therefore still heard and Note(8) is not.
    Register("stopself", "{ Note(5); StopSlot(0); Note(6); Sleep(10); Note(8); }");
    // The same case by replacement: the old script runs on to its Sleep, and the new one in the
    // slot gets its own record.
    Register("replaceself", "{ Restart(0); Note(9); Sleep(10); Note(10); }");
    Register("restarted", "{ Note(11); }");
    Register("nopause", "{ while (true) { Sleep(0); } }");
    Register("busy", "{ int i; for (i = 0; i < 20000; i = i + 1) { } }");
  }
  void TearDown() override {
    // The managers belong to this fixture, so the game's pointers to them are taken back before it
    // goes.
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    GameScriptTest::TearDown();
  }
  void Register(const char* name, const char* text) {
    // Registering returns null on success and an error name otherwise. The last argument is false
    // for these new names and true where a test registers a name again.
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name, text, "void", false), nullptr) << name;
  }
  // Null on success, else the error name. The interval is the pause after a slice that ran out of
  // budget without a Sleep of its own.
  const char* Start(TestScriptable& o, int32_t slot, const char* name, uint32_t delay = 0, int32_t interval = 100) {
    return o.StartScript(slot, name, delay, interval, nullptr, 0);
  }

  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
};

TEST_F(ScriptableTest, SlicesFollowSleepAndTheCallInterval) {
  TestScriptable o(&sync);
  ASSERT_EQ(Start(o, 0, "sleepy"), nullptr);
  EXPECT_TRUE(o.IsScriptRunning(0));
  sync.RunUntil(5000);
  const std::vector<uint32_t> times = Times(o.slices);
  ASSERT_GE(times.size(), 3u);
  // The slice at 0 ends in Sleep(500), so the next begins at 500. That one uses up its budget
  // inside the loop and waits the call interval of 100, hence 600, 700 and so on.
  EXPECT_EQ(times[0], 0u);
  EXPECT_EQ(times[1], 500u);
  EXPECT_EQ(times[2], 600u);
  for (size_t i = 3; i < times.size(); ++i) EXPECT_EQ(times[i], times[i - 1] + 100);
  EXPECT_EQ(g_notes.size(), 3000u) << "each slice goes on where the last stopped";
  // The script came to its own end, so killed is false.
  EXPECT_EQ(o.finished, (std::vector<std::pair<int32_t, bool>>{{0, false}}));
  EXPECT_EQ(o.GetScriptThread(0), nullptr);
}

// A slice that asks for no pause, by Sleep(0) or a call interval of 0, runs
// again one game-time unit later, never again at the same time: the game
// goes on.
TEST_F(ScriptableTest, ASliceWithoutAPauseRunsAgainOneUnitLater) {
  TestScriptable o(&sync);
  ASSERT_EQ(Start(o, 0, "nopause"), nullptr);
  ASSERT_EQ(Start(o, 1, "busy", 0, 0), nullptr);
  sync.RunUntil(5);
  std::vector<uint32_t> zero, one;
  for (const Slice& s : o.slices) (s.slot == 0 ? zero : one).push_back(s.time);
  // Sleep(0) gives a wait of 0, which is raised to 1; RunUntil(5) includes time 5, so six slices
  // run.
  EXPECT_EQ(zero, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_GE(one.size(), 2u) << "the busy loop outlasts one slice's budget";
  // The call interval of 0 is raised to 1 in the same way, so slice i begins at time i.
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], i);
  EXPECT_TRUE(o.IsScriptRunning(0));
  o.KillAllThreads();
}

TEST_F(ScriptableTest, EndsKillsAndStops) {
  TestScriptable o(&sync);
  ASSERT_EQ(Start(o, 1, "kill"), nullptr);
  ASSERT_EQ(Start(o, 2, "short", 10), nullptr);
  sync.RunUntil(100);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 3}));
  // KillScript ends the script with the stopped status, reported as killed; "short" starts 10
  // later and ends by itself.
  EXPECT_EQ(o.finished, (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, false}}));

  // Stopped from its own slice: no reschedule, no OnScriptFinished.
  o.finished.clear();
  g_notes.clear();
  ASSERT_EQ(Start(o, 0, "stopself"), nullptr);
  sync.RunUntil(1000);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{5, 6}));
  EXPECT_TRUE(o.finished.empty());
  EXPECT_EQ(o.GetScriptThread(0), nullptr);
  // The slice returns before rescheduling once its record is released, so no thread stays behind.
  EXPECT_EQ(o.GetListedThreadCount(), 0u);

  // Replaced from its own slice: the new script runs, the old does not.
  g_notes.clear();
  ASSERT_EQ(Start(o, 0, "replaceself"), nullptr);
  sync.RunUntil(2000);
  // The 9 comes from the old script after it was replaced, the 11 from the new one. The single
  // notice below belongs to the new script.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{9, 11}));
  EXPECT_EQ(o.finished, (std::vector<std::pair<int32_t, bool>>{{0, false}}));

  // Stopped from outside, with and without notice.
  o.finished.clear();
  ASSERT_EQ(Start(o, 3, "forever"), nullptr);
  sync.RunUntil(2500);
  // The second argument asks for the notice, and the third is handed on to it unchanged as the
  // killed flag.
  o.StopScript(3, true, true);
  EXPECT_EQ(o.finished, (std::vector<std::pair<int32_t, bool>>{{3, true}}));
  EXPECT_FALSE(o.IsScriptRunning(3));
}

TEST_F(ScriptableTest, SlotsReplaceParkAndFill) {
  TestScriptable o(&sync);
  ASSERT_EQ(Start(o, 0, "forever"), nullptr);
  sync.RunUntil(50);
  // Started at time 50 with a delay of 100, so it runs at 150. The old "forever" thread is freed
  // at once because it is not inside a slice.
  ASSERT_EQ(Start(o, 0, "short", 100), nullptr);  // replaces without notice
  sync.RunUntil(1000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{3});
  EXPECT_EQ(o.finished, (std::vector<std::pair<int32_t, bool>>{{0, false}}));

  ASSERT_EQ(Start(o, 1, "park"), nullptr);
  sync.RunUntil(1100);
  // A suspended thread keeps its record and its slot; IsScriptRunning is false because its target
  // time is the suspended mark.
  EXPECT_NE(o.GetScriptThread(1), nullptr);
  EXPECT_FALSE(o.IsScriptRunning(1)) << "parked";
  o.ResumeScript(1);
  EXPECT_TRUE(o.IsScriptRunning(1)) << "scheduled";
  sync.RunUntil(1200);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{3, 4}));

  int32_t slot = -1;
  EXPECT_TRUE(o.FindFreeScriptSlot(&slot, 0));
  // Slot 0 is free again because "short" ended there and its thread was killed.
  EXPECT_EQ(slot, 0);
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(Start(o, i, "forever"), nullptr);
  EXPECT_FALSE(o.FindFreeScriptSlot(&slot, 0));
  EXPECT_FALSE(o.FindFreeScriptSlot(&slot, 2, 3));
  o.SuspendScript(2);
  EXPECT_FALSE(o.IsScriptRunning(2));

  // Slot 4 is one past the last of four, which is refused before the name is looked up.
  EXPECT_STREQ(Start(o, 4, "short"), "BADPARAMS");
  EXPECT_STREQ(Start(o, 0, "missing"), "NOTFOUND");
  ScriptArg extra = ScriptArg::Int(1);
  // "short" takes no arguments, so the interpreter reports an error and is deleted before
  // StartThread touches the slot.
  EXPECT_STREQ(o.StartScript(0, "short", 0, 100, &extra, 1), "BADPARAMS");
  EXPECT_TRUE(o.IsScriptRunning(0)) << "a failed start leaves the slot";
}

TEST_F(ScriptableTest, ScriptStateMovesForSynchronisedObjectsOnly) {
  TestScriptable onLocal(&local);
  ASSERT_EQ(Start(onLocal, 0, "short"), nullptr);
  // Taken after the start, since it is the slice that folds the state and not the start.
  const uint32_t before = GetGameHashes().values[GameHashes::kScriptState];
  local.RunUntil(10);
  EXPECT_EQ(GetGameHashes().values[GameHashes::kScriptState], before);
  TestScriptable onSync(&sync);
  ASSERT_EQ(Start(onSync, 0, "short"), nullptr);
  sync.RunUntil(10);
  EXPECT_NE(GetGameHashes().values[GameHashes::kScriptState], before);
}

// Saving and loading script threads -----------------------------------------

std::string SaveWith(CZNPersistent* a, CZNPersistent* b, CompiledCodeStore* store, std::string* storeBytes) {
  // `b` and `store` may be null; `storeBytes` is written only with a store. The objects must be
  // saved first, because each thread announces its running code to the store while it is saved,
  // and the store then writes the blocks announced.
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  g_currentCodeStore = store;
  a->Persist(&save);
  if (b) b->Persist(&save);
  // The file hands its content to `bytes` when it is closed, so this comes before the return.
  save.Close();
  if (store) {
    auto* storeFile = new CTestMemFile();
    storeFile->SaveOnClose(storeBytes);
    CZNPersistStreamSave s2;
    s2.Attach(storeFile, true);
    store->Persist(&s2);
    s2.Close();
  }
  // Records freed from now on must not look for a store that the test may already have destroyed.
  g_currentCodeStore = nullptr;
  return bytes;
}

// Loads objects from `bytes` and the store from `storeBytes`; the error name.
const char* LoadWith(CZNPersistent* a, CZNPersistent* b, const std::string& bytes, CompiledCodeStore* store,
                     const std::string& storeBytes) {
  // Set before the objects load: it decides whether a thread is read with the store or by name.
  // With a store the interpreters start without code and wait in its list until the store itself
  // is loaded below.
  g_currentCodeStore = store;
  const char* error = nullptr;
  try {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    a->Persist(&load);
    if (b) b->Persist(&load);
    if (store) {
      CZNPersistStreamLoad l2;
      l2.Attach(new CTestMemFile(storeBytes), true);
      store->Persist(&l2);
    }
  } catch (CZNPersistException e) {
    error = e.error;
  }
  // Reached after a failed load too, because the exception is caught above.
  g_currentCodeStore = nullptr;
  return error;
}

TEST_F(ScriptableTest, SavedCodeBringsThreadsBackWithTheirBlocks) {
  std::string bytes, storeBytes;
  {
    TestScriptable a(&sync), b(&sync);
    ASSERT_EQ(Start(a, 0, "nap"), nullptr);
    ASSERT_EQ(Start(b, 2, "nap"), nullptr);
    sync.RunUntil(200);
    CompiledCodeStore store;
    bytes = SaveWith(&a, &b, &store, &storeBytes);
    // Both threads run the script "nap" under one id, so they share one saved block while each
    // interpreter is announced.
    EXPECT_EQ(store.BlockCount(), 1u);
    EXPECT_EQ(store.AnnouncedCount(), 2u);
    // The store begins with its block count as four bytes, low byte first, followed by the first
    // id as a length of 3 and the letters.
    EXPECT_EQ(storeBytes.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(storeBytes.substr(4, 7), std::string("\x03\x00\x00\x00nap", 7));
  }
  // The script changes after the save: the store's block is what runs.
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("nap", "{ Note(99); }", "void", true), nullptr);
  g_notes.clear();
  TestScriptable a, b;
  CompiledCodeStore store;
  ASSERT_EQ(LoadWith(&a, &b, bytes, &store, storeBytes), nullptr);
  // Byte 1 marks an owned copy and the second byte counts the loads, here the first.
  EXPECT_EQ(a.GetScriptThread(0)->scriptId, std::string("\x01\x01nap", 5));
  // The store's block is prepared once and both threads run on that form.
  EXPECT_TRUE(a.GetScriptThread(0)->interpreter->SharesPreparedCode());
  EXPECT_TRUE(b.GetScriptThread(2)->interpreter->SharesPreparedCode());
  // The script began Sleep(500) at time 0 and was saved at 200; the loaded threads keep the target
  // time of 500.
  sync.RunUntil(499);
  EXPECT_TRUE(g_notes.empty());
  sync.RunUntil(500);
  // The value 7 comes from the saved block; the script now registered would note 99.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(a.finished, (std::vector<std::pair<int32_t, bool>>{{0, false}}));
  EXPECT_EQ(b.finished, (std::vector<std::pair<int32_t, bool>>{{2, false}}));
}

// A thread dropped while the objects load (an object loaded again, a
// record listed twice) leaves the store: the store then hands its block
// only to the threads that remain.
TEST_F(ScriptableTest, AThreadDroppedDuringALoadLeavesTheStore) {
  std::string bytes, storeBytes;
  {
    TestScriptable a(&sync);
    ASSERT_EQ(Start(a, 0, "nap"), nullptr);
    sync.RunUntil(200);
    CompiledCodeStore store;
    bytes = SaveWith(&a, nullptr, &store, &storeBytes);
  }
  g_notes.clear();
  TestScriptable a;
  CompiledCodeStore store;
  // Set by hand because both rounds must announce to the same store.
  g_currentCodeStore = &store;
  for (int32_t round = 0; round < 2; ++round) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(a.Persist(&load));
  }
  // The second round kills the thread of the first before reading its own, and freeing that record
  // takes its interpreter off the store's list. Otherwise two would be counted.
  EXPECT_EQ(store.AnnouncedCount(), 1u);
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(storeBytes), true);
    ASSERT_NO_THROW(store.Persist(&load));
  }
  g_currentCodeStore = nullptr;
  sync.RunUntil(500);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{7}));
}

TEST_F(ScriptableTest, EmptyStoreAndAnonymousCode) {
  CompiledCodeStore empty;
  TestScriptable idle(&sync);
  std::string storeBytes;
  SaveWith(&idle, nullptr, &empty, &storeBytes);
  // An empty store is just its block count of zero, in four bytes.
  EXPECT_EQ(storeBytes, std::string(4, '\0'));

  // Two blocks started from code keep two saved blocks.
  uint32_t size = 0;
  uint8_t* one = CompileScriptText("{ Sleep(300); Note(21); }", "void", &size);
  uint8_t* two = CompileScriptText("{ Sleep(300); Note(22); }", "void", &size);
  ASSERT_TRUE(one && two);
  std::string bytes;
  {
    TestScriptable o(&sync);
    // The interpreter owns the first block and frees it; the second stays the test's, which frees
    // it once the object is gone.
    ASSERT_EQ(o.StartScriptCode(0, one, true, 0, 100, nullptr, 0), nullptr);
    ASSERT_EQ(o.StartScriptCode(1, two, false, 0, 100, nullptr, 0), nullptr);
    sync.RunUntil(100);
    CompiledCodeStore store;
    bytes = SaveWith(&o, nullptr, &store, &storeBytes);
    // Code without a name is announced under an id of its own block, so the two do not merge as
    // the two "nap" threads do.
    EXPECT_EQ(store.BlockCount(), 2u);
    // Without the store, code without a name cannot be saved.
    EXPECT_THROW(SaveWith(&o, nullptr, nullptr, nullptr), CZNPersistException);
  }
  FreeCompiledScript(two);
  g_notes.clear();
  TestScriptable o;
  CompiledCodeStore store;
  ASSERT_EQ(LoadWith(&o, nullptr, bytes, &store, storeBytes), nullptr);
  // An anonymous id serves to find the block in the store and is not kept as a script name.
  EXPECT_FALSE(o.GetScriptThread(0)->hasScriptId);
  sync.RunUntil(300);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{21, 22}));
}

TEST_F(ScriptableTest, SavedByNameChecksTheScriptsHash) {
  std::string bytes;
  {
    TestScriptable o(&sync);
    ASSERT_EQ(Start(o, 0, "nap"), nullptr);
    sync.RunUntil(200);
    // Without a store the save holds the script's name and code hash, and the block itself must
    // come from the registry.
    bytes = SaveWith(&o, nullptr, nullptr, nullptr);
  }
  {
    TestScriptable o;
    ASSERT_EQ(LoadWith(&o, nullptr, bytes, nullptr, ""), nullptr);
    // Loading by name takes the registry entry's own name, without the owned mark and load count.
    EXPECT_EQ(o.GetScriptThread(0)->scriptId, "nap");
    sync.RunUntil(500);
    EXPECT_EQ(g_notes, std::vector<int32_t>{7});
  }
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("nap", "{ Sleep(500); Note(8); Note(8); }", "void", true), nullptr);
  TestScriptable o;
  // The registered code changed, so its hash differs from the saved one and the interpreter's
  // state is refused.
  EXPECT_STREQ(LoadWith(&o, nullptr, bytes, nullptr, ""), "INVALIDFORMAT");
  // Every cut of the save fails cleanly.
  for (size_t n = 0; n + 1 < bytes.size(); n += 3) {
    TestScriptable cut;
    EXPECT_NE(LoadWith(&cut, nullptr, bytes.substr(0, n), nullptr, ""), nullptr) << n;
  }
}

TEST_F(ScriptableTest, LoadedIdsCountTheirLoads) {
  TestScriptable o(&sync);
  ASSERT_EQ(Start(o, 0, "nap"), nullptr);
  std::string bytes, storeBytes;
  // First load: "nap" becomes the name with count 1. Second load: the id with count 1 comes back
  // with count 2.
  const std::string names[] = {std::string("\x01\x01nap", 5), std::string("\x01\x02nap", 5)};
  for (const std::string& expected : names) {
    CompiledCodeStore out;
    bytes = SaveWith(&o, nullptr, &out, &storeBytes);
    CompiledCodeStore* in = new CompiledCodeStore();
    ASSERT_EQ(LoadWith(&o, nullptr, bytes, in, storeBytes), nullptr);
    EXPECT_EQ(o.GetScriptThread(0)->scriptId, expected);
    // The loaded store stays with the interpreters it fed.
    o.KillAllThreads();
    delete in;
    ASSERT_EQ(Start(o, 0, "nap"), nullptr);
    // The registry knows the plain name only, so the script is started by that name and the loaded
    // id is put on its record for the next round to save.
    o.GetScriptThread(0)->scriptId = expected;
  }
  // The highest count a byte holds; OwnedCopy goes from it to 1, so that the count is never 0.
  o.GetScriptThread(0)->scriptId = std::string("\x01\xFFnap", 5);
  CompiledCodeStore out, in;
  bytes = SaveWith(&o, nullptr, &out, &storeBytes);
  o.KillAllThreads();
  ASSERT_EQ(LoadWith(&o, nullptr, bytes, &in, storeBytes), nullptr);
  EXPECT_EQ(o.GetScriptThread(0)->scriptId, std::string("\x01\x01nap", 5)) << "255 passes to 1";
  o.KillAllThreads();
}

// The readable copy names loaded and anonymous code readably: no control
// byte of an owned id (byte 1, the load count) or of an anonymous id (byte 2)
// reaches it, while the binary save keeps them.
TEST_F(ScriptableTest, TheReadableCopyShowsLoadedIdsByName) {
  uint32_t size = 0;
  uint8_t* code = CompileScriptText("{ Sleep(300); Note(21); }", "void", &size);
  ASSERT_NE(code, nullptr);
  std::string bytes, storeBytes;
  {
    TestScriptable o(&sync);
    ASSERT_EQ(Start(o, 0, "nap"), nullptr);
    ASSERT_EQ(o.StartScriptCode(1, code, true, 0, 100, nullptr, 0), nullptr);
    CompiledCodeStore store;
    bytes = SaveWith(&o, nullptr, &store, &storeBytes);
  }
  TestScriptable o;
  auto* loaded = new CompiledCodeStore();
  ASSERT_EQ(LoadWith(&o, nullptr, bytes, loaded, storeBytes), nullptr);
  ASSERT_EQ(o.GetScriptThread(0)->scriptId, std::string("\x01\x01nap", 5));
  std::string again, againStore;
  {
    CompiledCodeStore store;
    again = SaveWith(&o, nullptr, &store, &againStore);
  }
  // Saving writes the id as it stands; it is loading that raises the count.
  EXPECT_NE(again.find(std::string("\x01\x01nap", 5)), std::string::npos) << "the save keeps the owned id";
  CompiledCodeStore store;
  {
    CZNPersistStreamSaveXML xml;
    xml.Open("copy");
    g_currentCodeStore = &store;
    // The object goes first here as well, since it announces the code whose blocks the store
    // writes next.
    o.Persist(&xml);
    store.Persist(&xml);
    g_currentCodeStore = nullptr;
    xml.Close();
  }
  const std::string text = dir.Read("copy.debug.xml");
  // The bytes 1 and 1 before the name show as "load 1"; code started without a name shows as a
  // number.
  EXPECT_EQ(Count(text, "<ScriptID>nap (load 1)</ScriptID>\n"), 1u) << text;
  EXPECT_EQ(Count(text, "<ScriptID>code 0</ScriptID>\n"), 1u) << text;
  EXPECT_EQ(Count(text, "<id>nap (load 1)</id>\n"), 1u) << text;
  EXPECT_EQ(Count(text, "<id>code 0</id>\n"), 1u) << text;
  for (char c : text) EXPECT_FALSE(c == '\x01' || c == '\x02') << "a control byte in the copy";
  o.KillAllThreads();
  delete loaded;
}

TEST_F(ScriptableTest, BadStores) {
  TestScriptable o(&sync);
  ASSERT_EQ(Start(o, 0, "nap"), nullptr);
  std::string storeBytes;
  CompiledCodeStore out;
  const std::string bytes = SaveWith(&o, nullptr, &out, &storeBytes);
  o.KillAllThreads();  // the loads below restore its interpreter's handle
  // Loads the same good object bytes with the store bytes given, into a fresh object and store, so
  // the result depends on the store bytes alone.
  auto loadStore = [&](const std::string& s) {
    TestScriptable back;
    CompiledCodeStore in;
    return LoadWith(&back, nullptr, bytes, &in, s);
  };
  // The unchanged bytes load, so the errors below come from the changes made to them.
  ASSERT_EQ(loadStore(storeBytes), nullptr);
  // Announced, but no block saved under its id.
  EXPECT_STREQ(loadStore(std::string(4, '\0') + storeBytes.substr(4 + 7 + 4 + 54 + static_cast<uint8_t>(storeBytes[11]))),
               "INVALIDFORMAT");
  // "codesize" other than the header's, or beyond the bytes left.
  std::string wrong = storeBytes;
  // Byte 11 is the low byte of "codesize": 4 bytes of count and 7 of id come before it.
  wrong[11] = static_cast<char>(wrong[11] - 1);
  EXPECT_STREQ(loadStore(wrong), "INVALIDFORMAT");
  wrong = storeBytes;
  // Byte 14 is the high byte of the same field, which makes the size more than two thousand
  // million bytes.
  wrong[14] = '\x7F';
  EXPECT_STREQ(loadStore(wrong), "INVALIDFORMAT");
  // A count of 0x0FFFFFFF blocks with no bytes after it.
  EXPECT_STREQ(loadStore(std::string("\xFF\xFF\xFF\x0F", 4)), "INVALIDFORMAT");
  // A repeated id replaces (and frees) the block it names.
  const size_t blockEnd = 4 + 7 + 4 + 54 + static_cast<uint8_t>(storeBytes[11]);
  // The count and the first block, then that block again without the count, then the rest; the
  // count is set to 2 to match.
  std::string twice = storeBytes.substr(0, blockEnd) + storeBytes.substr(4, blockEnd - 4) + storeBytes.substr(blockEnd);
  twice[0] = 2;
  EXPECT_EQ(loadStore(twice), nullptr);
  // Every cut fails cleanly.
  for (size_t n = 0; n + 1 < storeBytes.size(); n += 5) EXPECT_NE(loadStore(storeBytes.substr(0, n)), nullptr) << n;
}

}  // namespace

namespace {

// Gives up a script thread after a number of slices, so that a thread that
// would be rescheduled for ever ends the walk all the same.
class BoundedScriptable : public TestScriptable {
 public:
  explicit BoundedScriptable(ThreadManager* manager) : TestScriptable(manager) {}
  // Counts the slices of all slots together. The first 50 return 0; from the 51st on the result is
  // 1, and ScriptThreadProcess then returns without rescheduling.
  int32_t OnScriptSliceEnd(int32_t, uint32_t) override { return ++ends > 50 ? 1 : 0; }
  int32_t ends = 0;
};

TEST_F(ScriptableTest, AThreadWithoutCodeEnds) {
  BoundedScriptable o(&sync);
  // Interval 0: a thread that runs nothing would come back at the same time.
  ASSERT_EQ(Start(o, 1, "forever", 0, 0), nullptr);
  ASSERT_EQ(Start(o, 2, "nap"), nullptr);
  ScriptThreadRecord* st = o.GetScriptThread(1);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(st->interpreter, nullptr);
  // Leaves the interpreter without a function, the state of a loaded one whose block never came.
  st->interpreter->AttachCode(nullptr, nullptr);
  sync.RunUntil(0);
  // Both threads are due at time 0, but the one without code is ended before its slice starts, so
  // it reaches neither slice hook.
  EXPECT_EQ(o.ends, 1) << "only the other slot's slice ran";
  EXPECT_EQ(o.GetScriptThread(1), nullptr);
  // A thread ended for lack of code is reported as killed, like a stopped script.
  EXPECT_EQ(o.finished, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
  // The other slot goes on as before; then the manager is empty.
  sync.RunUntil(1000);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{7}));
  EXPECT_EQ(o.GetListedThreadCount(), 0u);
  EXPECT_EQ(sync.GetScheduledCount(), 0u);
}

}  // namespace
